/*
 * Reads, writes and removes the agreed-state record as "key=value" lines, and computes the account
 * digest and cache identity that tie a record to one account and one cache file. readAgreedState
 * turns anything doubtful into no record: a missing file, one over kMaxRecordSize, another
 * version, or fields of the wrong shape. writeAgreedState emits the same five lines that
 * parseLines splits. An empty path, which agreedStatePath gives when there is no data folder,
 * makes reads give nothing, writes fail and forgets succeed.
 */
#include "engine/agreed_state.h"

#include <cstdlib>
#include <map>

#include "engine/client_app.h"
#include "exchange/data_folder.h"
#include "platform/digest.h"
#include "platform/directory.h"
#include "platform/files.h"

namespace corvex {
namespace {

constexpr char kVersion[] = "1";
// A record is a few hundred bytes; anything much larger is not one.
constexpr uint64_t kMaxRecordSize = 4096;

// Splits at line breaks, taking the text before the first '=' as the key; lines without '=' are
// dropped, and emplace keeps the first value of a repeated key. Text after the last line break is
// ignored, so "time=5" without its line break yields no time and the record is rejected.
std::map<std::string, std::string> parseLines(const std::string& text) {
  std::map<std::string, std::string> values;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // a record always ends with a line break
    const std::string line = text.substr(at, end - at);
    const size_t equals = line.find('=');
    if (equals != std::string::npos) values.emplace(line.substr(0, equals), line.substr(equals + 1));
    at = end + 1;
  }
  return values;
}

}  // namespace

std::filesystem::path agreedStatePath(const ClientApp& app) {
  const std::filesystem::path folder = exchange::dataFolder();
  if (folder.empty()) return {};
  // For example, appName "Explorer" gives "bookmarksagreed_Explorer.txt".
  return folder / ("bookmarksagreed_" + app.appName + ".txt");
}

std::string accountDigest(const ClientApp& app) {
  platform::Sha256 digest;
  // Only server, port and user name go into the digest, in this order; the password does not, so
  // changing it keeps the same account digest.
  digest.updateField(app.server);
  digest.updateNumber(app.serverPort);
  digest.updateField(app.username);
  return digest.hexDigest();
}

std::string cacheFileIdentity(const std::filesystem::path& cachePath) {
  platform::DirectoryEntry entry;
  // A directory, a special file or a failed look gives empty text, which readAgreedState would
  // reject as a cache identity.
  if (cachePath.empty() || !platform::describePath(cachePath, &entry) || entry.directory || entry.special) return {};
  return std::to_string(entry.size) + " " + std::to_string(entry.writeTime) + " " +
         std::to_string(entry.changeTime) + " " + std::to_string(entry.fileId);
}

std::optional<AgreedState> readAgreedState(const std::filesystem::path& path) {
  uint64_t size = 0;
  // The size is checked before reading, so an oversized file is never read whole.
  if (path.empty() || !platform::fileExists(path) || !platform::fileSize(path, &size) || size > kMaxRecordSize) {
    return std::nullopt;
  }
  std::string text;
  if (!platform::readWholeFile(path, &text)) return std::nullopt;
  const std::map<std::string, std::string> values = parseLines(text);
  auto value = [&](const char* key) {
    const auto found = values.find(key);
    return found == values.end() ? std::string() : found->second;
  };
  AgreedState state;
  state.localDigest = value("local");
  state.accountDigest = value("account");
  state.cacheIdentity = value("cache");
  const std::string time = value("time");
  char* end = nullptr;
  // strtoll leaves end after the digits; the check below rejects "12x" through *end, and rejects
  // "" through time.empty(), since strtoll would give 0 there.
  state.listTime = static_cast<std::time_t>(std::strtoll(time.c_str(), &end, 10));
  // Only the lengths of the digests are checked (64, a hex SHA-256), not their characters.
  if (value("version") != kVersion || state.localDigest.size() != 64 || state.accountDigest.size() != 64 ||
      state.cacheIdentity.empty() || time.empty() || *end != '\0') {
    return std::nullopt;
  }
  return state;
}

bool writeAgreedState(const std::filesystem::path& path, const AgreedState& state) {
  if (path.empty()) return false;
  const std::string text = std::string("version=") + kVersion + "\nlocal=" + state.localDigest +
                           "\naccount=" + state.accountDigest + "\ncache=" + state.cacheIdentity +
                           "\ntime=" + std::to_string(static_cast<long long>(state.listTime)) + "\n";
  return platform::replaceFileContents(path, text, 0600);
}

bool forgetAgreedState(const std::filesystem::path& path) {
  // A missing file counts as already forgotten.
  if (path.empty() || !platform::fileExists(path)) return true;
  return platform::removeFile(path);
}

}  // namespace corvex
