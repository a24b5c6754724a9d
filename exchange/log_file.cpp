/*
 * Builds log entries and appends them to the shared log file. Each entry gets a local date, time
 * and module prefix. Before writing, a file already past the size limit is deleted, so the entry
 * starts a fresh file. Both writers swallow any exception and then return an empty string, so a
 * failed log never reaches the caller.
 */
#include "exchange/log_file.h"

#include "exchange/data_folder.h"
#include "platform/files.h"

namespace exchange {

std::filesystem::path logFilePath() {
  const std::filesystem::path folder = dataFolder();
  // An unknown data folder gives the empty path, which the writers take as "skip the file".
  if (folder.empty()) return folder;
  return folder / "bookmarks.log";
}

std::string logPrefix(const char* module, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char date[16];
  char time[16];
  std::strftime(date, sizeof date, "%m/%d/%y", &local);
  std::strftime(time, sizeof time, "%H:%M:%S", &local);
  std::string prefix;
  prefix.append(date).append(" ").append(time).append(": ");
  // A null module falls back to the unknown-module text.
  prefix.append(module ? module : kUnknownModule).append(": ");
  return prefix;
}

namespace {

// The log file, emptied first when it has grown past the limit; empty when
// the data folder is unknown.
std::filesystem::path logFileForEntry() {
  const std::filesystem::path path = logFilePath();
  uint64_t size = 0;
  // A file whose size cannot be read is left as it is and still appended to.
  if (!path.empty() && platform::fileExists(path) && platform::fileSize(path, &size) && size > kLogSizeLimit) {
    platform::removeFile(path);
  }
  return path;
}

}  // namespace

std::string appendLogEntry(const char* module, const std::string& text) {
  try {
    std::string entry = logPrefix(module, std::time(nullptr)) + text;
    if (const std::filesystem::path path = logFileForEntry(); !path.empty()) platform::appendToFile(path, entry);
    return entry;
  } catch (...) {
    return std::string();
  }
}

std::string appendLogEntryAround(const char* module, std::string_view head, std::string_view body,
                                 std::string_view tail) {
  try {
    std::string prefix = logPrefix(module, std::time(nullptr));
    if (const std::filesystem::path path = logFileForEntry(); !path.empty()) {
      platform::appendPiecesToFile(path, {prefix, head, body, tail});
    }
    return prefix;
  } catch (...) {
    return std::string();
  }
}

}  // namespace exchange
