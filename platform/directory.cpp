/*
 * Lists directories with readdir and lstat, describes each entry as a DirectoryEntry, and matches
 * names against wildcards for file searches. listEntries opens and reads a directory and passes
 * each entry to classify, which fills its attributes. listDirectory consults fault injection first
 * and then lists with times; findMatches lists without them and filters by the pattern. Failures
 * go to the thread's last error, with a missing folder or file mapped to its own code, and outputs
 * are written only on success.
 */
#include "platform/directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/errors.h"
#include "platform/fault_points.h"
#include "platform/last_error.h"

namespace platform {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the last star is remembered: on a mismatch that star swallows one more name character and
// matching resumes after it. Example: "a*b*c" against "aXbY". The second star starts at "Y", and
// "c" fails against "Y", so the star takes "Y". The name then ends with "c" unmatched, so the
// result is false.
bool matchFrom(const std::string& pattern, size_t p, const std::string& name, size_t n) {
  // Iterative match with one backtrack point for the last "*" seen.
  size_t starP = std::string::npos;
  size_t starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || asciiLower(pattern[p]) == asciiLower(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Fills the attributes of one entry without following a link for the
// directory attribute of the link itself.
// Size and write time only when asked for: a file search does without them.
void classify(const std::filesystem::path& dir, const dirent* ent, bool withTimes, DirectoryEntry* entry) {
  // d_type is DT_UNKNOWN on file systems that do not report it, and then lstat decides the type.
  // If that lstat fails, the type stays unknown and the entry counts as special.
  unsigned char type = ent->d_type;
  std::string full = (dir / ent->d_name).string();
  struct stat st;
  // Without times and with a known type, no lstat is made, so size, times and fileId stay zero.
  if ((withTimes || type == DT_UNKNOWN) && lstat(full.c_str(), &st) == 0) {
    entry->size = static_cast<uint64_t>(st.st_size);
    entry->writeTime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    entry->changeTime = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    // The inode number is XORed with the device number shifted into the top 16 bits.
    entry->fileId = static_cast<uint64_t>(st.st_ino) ^ (static_cast<uint64_t>(st.st_dev) << 48);
    if (type == DT_UNKNOWN) {
      if (S_ISDIR(st.st_mode))
        type = DT_DIR;
      else if (S_ISLNK(st.st_mode))
        type = DT_LNK;
      else if (S_ISREG(st.st_mode))
        type = DT_REG;
      else
        type = DT_FIFO;  // some special file
    }
  }
  switch (type) {
    case DT_DIR:
      entry->directory = true;
      break;
    case DT_REG:
      break;
    case DT_LNK:
      entry->symbolicLink = true;
      // stat follows the link. A link to a directory is also a directory; a dangling link, or one
      // to anything but a regular file, is special.
      if (stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        entry->directory = true;
      } else if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        entry->special = true;
      }
      break;
    default:
      entry->special = true;
      break;
  }
}

bool listEntries(const std::filesystem::path& dir, bool withTimes, std::vector<DirectoryEntry>* entries) {
  DirHandle handle(opendir(dir.c_str()));
  if (!handle) {
    // A search in a missing folder reports the path, not a file, as missing.
    if (errno == ENOENT) {
      setLastError(kPathNotFound);
    } else {
      setLastErrorFromErrno(errno);
    }
    return false;
  }
  std::vector<DirectoryEntry> result;
  for (;;) {
    // errno is cleared before each readdir because a null result means either the end or an error,
    // and only errno tells them apart.
    errno = 0;
    const dirent* ent = readdir(handle.get());
    if (!ent) {
      if (errno != 0) {
        setLastErrorFromErrno(errno);
        return false;
      }
      break;
    }
    DirectoryEntry entry;
    entry.name = ent->d_name;
    classify(dir, ent, withTimes, &entry);
    result.push_back(std::move(entry));
  }
  *entries = std::move(result);
  return true;
}

}  // namespace

bool listDirectory(const std::filesystem::path& dir, std::vector<DirectoryEntry>* entries) {
  // A fault injected for reading this path fails the listing with that status before the directory
  // is opened.
  if (Status status = injectedFault(FaultSite::FileRead, dir.string()); status != kOk) {
    setLastError(status);
    return false;
  }
  return listEntries(dir, true, entries);
}

bool describePath(const std::filesystem::path& path, DirectoryEntry* entry) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    const int err = errno;
    // ENOTDIR, a file standing where a folder is expected in the path, also counts as nothing
    // there.
    if (err == ENOENT || err == ENOTDIR) {
      setLastError(kFileNotFound);
    } else {
      setLastErrorFromErrno(err);
    }
    return false;
  }
  DirectoryEntry found;
  found.name = path.filename();
  found.size = static_cast<uint64_t>(st.st_size);
  found.writeTime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  found.changeTime = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  found.fileId = static_cast<uint64_t>(st.st_ino) ^ (static_cast<uint64_t>(st.st_dev) << 48);
  if (S_ISDIR(st.st_mode)) {
    found.directory = true;
  } else if (S_ISLNK(st.st_mode)) {
    found.symbolicLink = true;
    struct stat target;
    if (stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
      found.directory = true;
    } else if (stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) {
      found.special = true;
    }
  } else if (!S_ISREG(st.st_mode)) {
    found.special = true;
  }
  *entry = std::move(found);
  return true;
}

int64_t fileTimeResolution() {
  constexpr int64_t kDefault = 2'000'000'000;
  const char* text = std::getenv("QUORVANE_FILE_TIME_RESOLUTION_MS");
  if (!text || !*text) return kDefault;
  char* end = nullptr;
  const long long ms = std::strtoll(text, &end, 10);
  // The whole text must be a number from 0 to 3 600 000 ms. For example "5" gives 5 000 000 ns,
  // while "5s" or "-1" gives the 2 s default.
  if (*end != '\0' || ms < 0 || ms > 3'600'000) return kDefault;
  return ms * 1'000'000;
}

bool wildcardMatch(const std::string& pattern, const std::string& name) {
  // This shortcut lets names without a dot, such as "README", match; the plain matcher would need
  // a dot.
  if (pattern == "*.*") return true;
  return matchFrom(pattern, 0, name, 0);
}

bool findMatches(const std::filesystem::path& pattern, std::vector<DirectoryEntry>* matches) {
  std::filesystem::path folder = pattern.parent_path();
  // A bare pattern such as "*.ico" searches the current folder.
  if (folder.empty()) folder = ".";
  const std::string last = pattern.filename().string();
  std::vector<DirectoryEntry> entries;
  // Listed without times and, unlike listDirectory, without consulting fault injection.
  if (!listEntries(folder, false, &entries)) return false;
  std::vector<DirectoryEntry> found;
  for (DirectoryEntry& entry : entries) {
    const std::string name = entry.name.string();
    if (name == "." || name == "..") continue;
    if (wildcardMatch(last, name)) found.push_back(std::move(entry));
  }
  if (found.empty()) {
    setLastError(kFileNotFound);
    return false;
  }
  // matches may be null, which asks only whether anything matches.
  if (matches) *matches = std::move(found);
  return true;
}

std::u16string shortName(const std::filesystem::path&) { return std::u16string(); }

}  // namespace platform
