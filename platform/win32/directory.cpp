/*
 * Lists and describes file-system entries on Windows. listEntries searches dir\* with
 * FindFirstFileExW and FindNextFileW. fill sets the directory, link and device flags from the
 * attributes and, when times are wanted, also the size, the write time, and the change time and
 * file index that identify reads through a handle on the entry itself. listDirectory and
 * describePath fill times, while findMatches lists without them and filters the UTF-8 names with
 * wildcardMatch. Failures go through setLastError, with the not-found codes adjusted.
 */
#include "platform/directory.h"

#include "platform/errors.h"
#include "platform/win32/win32_support.h"

namespace platform {
namespace {

using win32::UniqueHandle;

// Search handles must be closed with FindClose, not CloseHandle.
struct FindCloser {
  void operator()(HANDLE h) const { ::FindClose(h); }
};
using UniqueFind = std::unique_ptr<void, FindCloser>;

// The change time (FILE_BASIC_INFO) and the file index of an entry, read
// through a handle on the entry itself (a reparse point's own).
void identify(const std::filesystem::path& path, DirectoryEntry* entry) {
  // Backup semantics let directories open, and the reparse-point flag opens a link itself instead
  // of its target.
  UniqueHandle handle = win32::ownHandle(::CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  // If the entry cannot be opened, changeTime and fileId keep their prior values.
  if (!handle) return;
  FILE_BASIC_INFO basic{};
  if (::GetFileInformationByHandleEx(handle.get(), FileBasicInfo, &basic, sizeof basic)) {
    entry->changeTime = win32::fileTimeToUnixNanoseconds(basic.ChangeTime);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(handle.get(), &info)) {
    entry->fileId = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  }
}

void fill(const std::filesystem::path& full, DWORD attributes, uint64_t size, FILETIME writeTime, bool withTimes,
          DirectoryEntry* entry) {
  entry->directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  entry->symbolicLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  entry->special = (attributes & FILE_ATTRIBUTE_DEVICE) != 0;
  if (!withTimes) return;
  // Directories always report size 0.
  entry->size = entry->directory ? 0 : size;
  entry->writeTime = win32::fileTimeToUnixNanoseconds(writeTime);
  identify(full, entry);
}

bool listEntries(const std::filesystem::path& dir, bool withTimes, std::vector<DirectoryEntry>* entries) {
  const std::filesystem::path pattern = dir / L"*";
  WIN32_FIND_DATAW data;
  UniqueFind find(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
  if (find.get() == INVALID_HANDLE_VALUE) {
    // INVALID_HANDLE_VALUE is not null, so the pointer is released to keep FindClose from being
    // called on it.
    find.release();
    const DWORD error = ::GetLastError();
    // A search in a missing folder reports the path, not a file, as missing.
    setLastError(error == ERROR_FILE_NOT_FOUND ? kPathNotFound : static_cast<Status>(error));
    return false;
  }
  std::vector<DirectoryEntry> result;
  do {
    DirectoryEntry entry;
    entry.name = std::filesystem::path(data.cFileName);
    const uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    // "." and ".." are listed but never opened through identify.
    const bool dots = entry.name == L"." || entry.name == L"..";
    fill(dir / entry.name, data.dwFileAttributes, size, data.ftLastWriteTime, withTimes && !dots, &entry);
    result.push_back(std::move(entry));
  } while (::FindNextFileW(find.get(), &data));
  // The loop ends when FindNextFileW fails, and only ERROR_NO_MORE_FILES counts as a normal end;
  // on any other error entries is left unchanged.
  if (::GetLastError() != ERROR_NO_MORE_FILES) return win32::fail();
  *entries = std::move(result);
  return true;
}

}  // namespace

bool listDirectory(const std::filesystem::path& dir, std::vector<DirectoryEntry>* entries) {
  // When win32::faulted returns true for this path, the listing fails before any search.
  if (win32::faulted(FaultSite::FileRead, dir)) return false;
  return listEntries(dir, true, entries);
}

bool describePath(const std::filesystem::path& path, DirectoryEntry* entry) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    const DWORD error = ::GetLastError();
    // A missing parent folder is reported as a missing file.
    setLastError(error == ERROR_PATH_NOT_FOUND ? kFileNotFound : static_cast<Status>(error));
    return false;
  }
  DirectoryEntry found;
  found.name = path.filename();
  const uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  fill(path, data.dwFileAttributes, size, data.ftLastWriteTime, true, &found);
  *entry = std::move(found);
  return true;
}

bool findMatches(const std::filesystem::path& pattern, std::vector<DirectoryEntry>* matches) {
  std::filesystem::path folder = pattern.parent_path();
  // A pattern with no folder part searches the current directory.
  if (folder.empty()) folder = L".";
  const std::string last = pathToUtf8(pattern.filename());
  std::vector<DirectoryEntry> entries;
  if (!listEntries(folder, false, &entries)) return false;
  std::vector<DirectoryEntry> found;
  for (DirectoryEntry& entry : entries) {
    const std::string name = pathToUtf8(entry.name);
    // The dot entries are skipped, so "*" never matches them.
    if (name == "." || name == "..") continue;
    if (wildcardMatch(last, name)) found.push_back(std::move(entry));
  }
  // A search with no matches fails with kFileNotFound rather than returning an empty list.
  if (found.empty()) {
    setLastError(kFileNotFound);
    return false;
  }
  // A null matches pointer still reports whether anything matched.
  if (matches) *matches = std::move(found);
  return true;
}

std::u16string shortName(const std::filesystem::path& path) {
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD n = ::GetShortPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
  // A result of buffer size or more is the length the path would need, so a short name longer than
  // MAX_PATH gives an empty string, just like a failure.
  if (n == 0 || n >= buffer.size()) return std::u16string();
  buffer.resize(n);
  // Only the last component of the short path is returned.
  return win32::u16Of(std::filesystem::path(buffer).filename().native());
}

}  // namespace platform
