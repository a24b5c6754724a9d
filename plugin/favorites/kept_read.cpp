/*
 * Keeps the document of a Favorites read between runs and sends it again while the folder stays
 * unchanged. readFavoritesAndKeep fingerprints the tree before and after a read. When both agree
 * and no entry is too recent, it saves the document and a state file beside it. unchangedRead
 * parses that state and fingerprints the tree again with the stored icon files. It then checks the
 * document's size and SHA-256 and returns the document with a fresh root timestamp. When any of
 * these checks fails, the kept pair is removed or ignored and the folder is read anew.
 */
#include "plugin/favorites/kept_read.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "exchange/root_stamp.h"
#include "exchange/timestamp.h"
#include "platform/codepage.h"
#include "platform/digest.h"
#include "platform/directory.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "plugin/favorites/favorites_log.h"
#include "plugin/favorites/icons.h"
#include "plugin/favorites/last_error_text.h"
#include "plugin/favorites/menu_order.h"
#include "plugin/favorites/reader.h"

namespace favorites {
namespace {

constexpr char kVersion[] = "1";

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class Fingerprinter {
 public:
  explicit Fingerprinter(platform::Sha256* digest) : digest_(*digest) {}

  void entry(const platform::DirectoryEntry& entry) {
    // The kind flags go in as bits, followed by size, both times and file ID, so a change to any
    // of this metadata changes the digest.
    digest_.updateNumber((entry.directory ? 1 : 0) | (entry.symbolicLink ? 2 : 0) | (entry.special ? 4 : 0));
    digest_.updateNumber(entry.size);
    digest_.updateNumber(static_cast<uint64_t>(entry.writeTime));
    digest_.updateNumber(static_cast<uint64_t>(entry.changeTime));
    digest_.updateNumber(entry.fileId);
    newest_ = std::max({newest_, entry.writeTime, entry.changeTime});
  }

  // A folder's entries, its menu order and, depth first, its sub-folders.
  bool folder(const std::filesystem::path& path, const std::u16string& relativePath) {
    menuOrder(relativePath);
    std::vector<platform::DirectoryEntry> entries;
    if (!platform::listDirectory(path, &entries)) return false;
    digest_.updateNumber(entries.size());
    for (const platform::DirectoryEntry& item : entries) {
      const std::string name = item.name.string();
      if (name == "." || name == "..") continue;
      digest_.updateField(name);
      entry(item);
      if (item.directory && !item.symbolicLink &&
          !folder(path / item.name, relativePath + u"\\" + platform::pathToUtf16(item.name))) {
        return false;
      }
    }
    return true;
  }

  void iconFile(const std::filesystem::path& path) {
    digest_.updateField(path.string());
    platform::DirectoryEntry found;
    if (platform::describePath(path, &found)) {
      entry(found);
    } else {
      // A path that cannot be described hashes the all-ones marker instead, so a file that appears
      // later changes the digest.
      digest_.updateNumber(~uint64_t{0});
    }
  }

  int64_t newest() const { return newest_; }

 private:
  // The stored menu order as bytes: the read turns it into positions.
  void menuOrder(const std::u16string& relativePath) {
    platform::RegKey key;
    platform::RegValue value;
    // The value "Order" is read under the key that menuOrderKeyPath gives for the folder's
    // relative path, in the current user's registry. Its type and bytes are hashed; a missing key
    // or value hashes the marker.
    if (platform::RegKey::open(platform::RegRoot::CurrentUser, menuOrderKeyPath(relativePath), &key) ==
            platform::kOk &&
        key.readValue("Order", &value) == platform::kOk) {
      digest_.updateNumber(value.type);
      digest_.updateField(value.data);
    } else {
      digest_.updateNumber(~uint64_t{0});
    }
  }

  platform::Sha256& digest_;
  int64_t newest_ = 0;
};

// The value of the line "key=value" at `at`, which moves past it.
bool headerValue(const std::string& text, size_t* at, const std::string& key, std::string* value) {
  const size_t end = text.find('\n', *at);
  // "key=" must start exactly at *at and a line feed must follow: for "version=1\nfingerprint=..."
  // and key "version", the value is "1" and *at moves to 10.
  if (end == std::string::npos || text.compare(*at, key.size() + 1, key + "=") != 0) return false;
  *value = text.substr(*at + key.size() + 1, end - *at - key.size() - 1);
  *at = end + 1;
  return true;
}

struct KeptState {
  std::string fingerprint;
  std::string document;  // "<size> <digest>"
  std::vector<std::filesystem::path> iconFiles;
  std::string readSetText;
};

std::string sizeAndDigest(const std::string& bytes) {
  return std::to_string(bytes.size()) + " " + platform::sha256Hex(bytes);
}

std::string stateText(const KeptState& state) {
  // The layout is the version, fingerprint, document and icon-count lines, then one "<byte length>
  // <path>" line per icon file, then a readset line with the size and digest of the rest, then the
  // read set text itself.
  std::string text = std::string("version=") + kVersion + "\nfingerprint=" + state.fingerprint +
                     "\ndocument=" + state.document + "\nicons=" + std::to_string(state.iconFiles.size()) + "\n";
  for (const std::filesystem::path& file : state.iconFiles) {
    const std::string bytes = file.string();
    text += std::to_string(bytes.size()) + " " + bytes + "\n";
  }
  text += "readset=" + sizeAndDigest(state.readSetText) + "\n";
  text += state.readSetText;
  return text;
}

std::optional<KeptState> parseState(const std::string& text) {
  KeptState state;
  size_t at = 0;
  std::string version, icons, readSet;
  if (!headerValue(text, &at, "version", &version) || version != kVersion ||
      !headerValue(text, &at, "fingerprint", &state.fingerprint) ||
      !headerValue(text, &at, "document", &state.document) || !headerValue(text, &at, "icons", &icons)) {
    return std::nullopt;
  }
  char* end = nullptr;
  const unsigned long long count = std::strtoull(icons.c_str(), &end, 10);
  if (icons.empty() || *end != '\0' || count > text.size()) return std::nullopt;
  for (unsigned long long i = 0; i < count; ++i) {
    const unsigned long long length = std::strtoull(text.c_str() + at, &end, 10);
    const size_t pathAt = static_cast<size_t>(end - text.c_str()) + 1;
    // Each path must be exactly its stated length and end in a line feed, or the whole state is
    // refused.
    if (*end != ' ' || length > text.size() || pathAt + length >= text.size() || text[pathAt + length] != '\n') {
      return std::nullopt;
    }
    state.iconFiles.emplace_back(text.substr(pathAt, length));
    at = pathAt + length + 1;
  }
  if (!headerValue(text, &at, "readset", &readSet)) return std::nullopt;
  state.readSetText = text.substr(at);
  // The read set is whatever follows; if its size and digest differ from the header, as in a
  // cut-short file, the state is rejected.
  if (sizeAndDigest(state.readSetText) != readSet) return std::nullopt;
  return state;
}

// Sorted and without repeats: the fingerprint must not depend on how often
// or in which order a read looked at a file.
std::vector<std::filesystem::path> distinct(std::vector<std::filesystem::path> files) {
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

void dropKept() {
  for (const std::filesystem::path& path : {keptStatePath(), keptDocumentPath()}) {
    if (!path.empty() && platform::fileExists(path)) platform::removeFile(path);
  }
}

}  // namespace

std::filesystem::path keptDocumentPath() {
  const std::filesystem::path folder = pluginDataFolder();
  return folder.empty() ? folder : folder / "favoritesread.xml";
}

std::filesystem::path keptStatePath() {
  const std::filesystem::path folder = pluginDataFolder();
  return folder.empty() ? folder : folder / "favoritesread.dat";
}

FolderFingerprint fingerprintFavorites(const std::vector<std::filesystem::path>& iconFiles) {
  FolderFingerprint result;
  const std::filesystem::path favorites = platform::findSpecialFolder(platform::SpecialFolder::Favorites);
  platform::DirectoryEntry top;
  if (favorites.empty() || !platform::describePath(favorites, &top)) return result;
  platform::Sha256 digest;
  // A label, the ANSI code page and the folder path go in first, so a change to any of them gives
  // a new fingerprint even when the entries are the same.
  digest.updateField("favorites fingerprint 1");
  digest.updateNumber(platform::ansiCodePage());
  digest.updateField(favorites.string());
  Fingerprinter walk(&digest);
  walk.entry(top);
  // A failed walk leaves tree and digest empty, and readFavoritesAndKeep does not count an empty
  // tree as settled.
  if (!walk.folder(favorites, std::u16string())) return result;
  const std::string tree = digest.hexDigest();
  platform::Sha256 whole;
  whole.updateField(tree);
  Fingerprinter icons(&whole);
  whole.updateNumber(iconFiles.size());
  for (const std::filesystem::path& file : iconFiles) icons.iconFile(file);
  result.tree = tree;
  result.digest = whole.hexDigest();
  result.newest = std::max(walk.newest(), icons.newest());
  return result;
}

std::optional<KeptRead> unchangedRead() {
  const std::filesystem::path statePath = keptStatePath();
  const std::filesystem::path documentPath = keptDocumentPath();
  if (statePath.empty() || !platform::fileExists(statePath) || !platform::fileExists(documentPath)) {
    return std::nullopt;
  }
  std::string text;
  if (!platform::readWholeFile(statePath, &text)) return std::nullopt;
  std::optional<KeptState> state = parseState(text);
  text = std::string();
  // The stored icon files are fingerprinted again, so a changed, added or removed icon file
  // discards the kept read.
  if (!state || fingerprintFavorites(state->iconFiles).digest != state->fingerprint) return std::nullopt;
  KeptRead kept;
  if (!platform::readWholeFile(documentPath, &kept.documentText) ||
      sizeAndDigest(kept.documentText) != state->document) {
    return std::nullopt;
  }
  // The document carries the time its read started.
  const std::optional<exchange::TextSpan> stamp = exchange::rootTimestampSpan(kept.documentText);
  const std::string now = exchange::formatTimestamp(std::time(nullptr));
  // The new stamp must be as long as the old one, so replacing it in place keeps the rest of the
  // document byte for byte.
  if (!stamp || stamp->length != now.size()) return std::nullopt;
  kept.documentText.replace(stamp->begin, stamp->length, now);
  kept.readSetText = std::move(state->readSetText);
  logNote("Favorites: nothing changed since the last read; its document is sent again.");
  return kept;
}

std::u16string readFavoritesAndKeep(std::string* documentText, ReadSet* read) {
  const int64_t start = nowNs();
  // The icon files are not known before the read, so only the tree part of this fingerprint is
  // compared.
  const FolderFingerprint before = fingerprintFavorites({});
  // This ledger stays in scope for the whole read, so every icon path embedIcon tries is recorded
  // in it.
  IconFilesRead icons;
  ReadSet carried;
  std::u16string error = readFavorites(documentText, &carried);
  if (!error.empty()) return error;
  const std::vector<std::filesystem::path> iconFiles = distinct(icons.files());
  const FolderFingerprint after = fingerprintFavorites(iconFiles);
  // The read is settled when the tree did not change during it and the newest time is older than
  // the start by more than the timestamp resolution. With a 2-second resolution and a start at 100
  // s, an entry written at 98.5 s blocks keeping, because a later change could carry the same
  // time.
  const bool settled = !before.tree.empty() && before.tree == after.tree &&
                       after.newest < start - platform::fileTimeResolution();
  if (!settled) {
    // Any older kept pair is removed, so the next run reads the folder again.
    dropKept();
  } else {
    KeptState state;
    state.fingerprint = after.digest;
    state.document = sizeAndDigest(*documentText);
    state.iconFiles = iconFiles;
    state.readSetText = carried.toText();
    const std::filesystem::path documentPath = keptDocumentPath();
    const std::filesystem::path statePath = keptStatePath();
    // The document is written before the state that names its digest; if either write fails, both
    // are dropped. Files are created with mode 0600.
    if (documentPath.empty() || !platform::replaceFileContents(documentPath, *documentText, 0600) ||
        !platform::replaceFileContents(statePath, stateText(state), 0600)) {
      logNote("Favorites: the read could not be kept for the next run (" + platform::utf16ToUtf8(lastErrorText16()) +
              "); it reads the folder again.");
      dropKept();
    }
  }
  if (read) *read = std::move(carried);
  return error;
}

}  // namespace favorites
