/*
 * Win32 file operations for the portable layer: whole-file reads and writes, a replace that goes
 * through a temporary file and a rename, appends, size and existence checks, directory creation,
 * temporary files and a module's path. Each reading or writing entry point first asks the fault
 * hook (faulted or injectedFault) about its path and returns before touching the disk when a fault
 * is reported. Handles are held in UniqueHandle, so every early return closes them. The trailing
 * unsigned mode arguments are ignored, in line with fileModesApply returning false.
 */
#include "platform/files.h"

#include <atomic>
#include <string_view>

#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/win32/win32_support.h"

namespace platform {
namespace {

using win32::fail;
using win32::faulted;
using win32::UniqueHandle;

// Readers share everything, so other processes may write, rename or delete the file while
// readWholeFile holds it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Other opens may read or delete the file but not write it while this handle lives, so a second
// writer fails to open.
UniqueHandle openForWrite(const std::filesystem::path& path, DWORD disposition, DWORD access = GENERIC_WRITE) {
  return win32::ownHandle(::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                        disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool writeAll(HANDLE file, std::string_view data) {
  while (!data.empty()) {
    // WriteFile takes a DWORD count, so each call is capped at 1 << 30 bytes; a 3 GiB string takes
    // three calls, and a short write is resumed from the bytes actually written.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, data.data(), chunk, &written, nullptr)) return false;
    data.remove_prefix(written);
  }
  return true;
}

// False for a missing or unreadable path, with *attributes left as INVALID_FILE_ATTRIBUTES.
bool attributes(const std::filesystem::path& path, DWORD* attributes) {
  *attributes = ::GetFileAttributesW(path.c_str());
  return *attributes != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool readWholeFile(const std::filesystem::path& path, std::string* data) {
  if (faulted(FaultSite::FileRead, path)) return false;
  UniqueHandle file = win32::ownHandle(
      ::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return fail();
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) return fail();
  std::string content;
  // The size is only a hint: reading goes on until ReadFile returns 0 bytes, so a file that grows
  // or shrinks meanwhile is read to its real end.
  content.reserve(static_cast<size_t>(size.QuadPart));
  char buffer[65536];
  // *data is assigned only after the loop, so any failure leaves the caller's string as it was.
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) return fail();
    if (n == 0) break;
    content.append(buffer, n);
  }
  *data = std::move(content);
  return true;
}

bool writeWholeFile(const std::filesystem::path& path, const std::string& data, unsigned) {
  if (faulted(FaultSite::FileWrite, path)) return false;
  // CREATE_ALWAYS truncates an existing file, and a write that fails part way leaves that partial
  // file in place.
  UniqueHandle file = openForWrite(path, CREATE_ALWAYS);
  if (!file) return fail();
  if (!writeAll(file.get(), data)) return fail();
  return true;
}

// An injected kDiskFull still creates (and truncates) the file before reporting NotWritten, as a
// full disk would; any other injected fault returns NotCreated before the file is touched.
FileWriteResult createAndWriteFile(const std::filesystem::path& path, const std::string& data, unsigned) {
  const Status fault = injectedFault(FaultSite::FileWrite, pathToUtf8(path));
  if (fault != kOk && fault != kDiskFull) {
    setLastError(fault);
    return FileWriteResult::NotCreated;
  }
  UniqueHandle file = openForWrite(path, CREATE_ALWAYS);
  if (!file) {
    fail();
    return FileWriteResult::NotCreated;
  }
  if (fault == kDiskFull) {
    setLastError(fault);
    return FileWriteResult::NotWritten;
  }
  if (!writeAll(file.get(), data)) {
    fail();
    return FileWriteResult::NotWritten;
  }
  return FileWriteResult::Written;
}

// The target is replaced only by the final rename, after the data is written and flushed; any
// failure deletes the temporary file and leaves the target as it was.
bool replaceFileContents(const std::filesystem::path& path, const std::string& data, unsigned) {
  const Status fault = injectedFault(FaultSite::FileWrite, pathToUtf8(path));
  if (fault != kOk && fault != kDiskFull) {
    setLastError(fault);
    return false;
  }
  // A name of this process and call: CREATE_NEW never takes over another's
  // file; one left by a killed process of the same id is stepped over.
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp;
  UniqueHandle file;
  // Up to 100 names are tried, such as "data.json.tmp-4120-7"; only ERROR_FILE_EXISTS moves on to
  // the next counter value, and any other error ends the loop.
  for (int attempt = 0; attempt < 100 && !file; ++attempt) {
    temp = path;
    temp += ".tmp-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++);
    file = openForWrite(temp, CREATE_NEW, GENERIC_WRITE | DELETE);
    if (!file && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (!file) return fail();

  // From here every failure removes the temporary file and keeps the error
  // of the step that failed.
  auto abandon = [&](DWORD error) {
    file.reset();
    ::DeleteFileW(temp.c_str());
    setLastError(static_cast<Status>(error));
    return false;
  };
  if (fault == kDiskFull) return abandon(kDiskFull);
  if (!writeAll(file.get(), data)) return abandon(::GetLastError());
  // The data reaches the disk before the rename makes it visible under the target's name.
  if (!::FlushFileBuffers(file.get())) return abandon(::GetLastError());
  file.reset();
  // MOVEFILE_WRITE_THROUGH returns only once the rename is on the disk.
  if (!::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return abandon(::GetLastError());
  }
  return true;
}

// A single-piece call to appendPiecesToFile.
bool appendToFile(const std::filesystem::path& path, const std::string& data) {
  return appendPiecesToFile(path, {data});
}

// OPEN_ALWAYS creates a missing file, and FILE_APPEND_DATA without GENERIC_WRITE puts each write
// at the current end, even with other processes appending. Pieces go in order, and a failure
// leaves the earlier ones written.
bool appendPiecesToFile(const std::filesystem::path& path, std::initializer_list<std::string_view> pieces) {
  if (faulted(FaultSite::FileWrite, path)) return false;
  UniqueHandle file = win32::ownHandle(::CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return fail();
  for (std::string_view piece : pieces) {
    if (!writeAll(file.get(), piece)) return fail();
  }
  return true;
}

bool fileSize(const std::filesystem::path& path, uint64_t* size) {
  if (faulted(FaultSite::FileRead, path)) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return fail();
  *size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

bool fileExists(const std::filesystem::path& path) {
  DWORD a;
  // A missing path and a directory both give false.
  return attributes(path, &a) && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool directoryExists(const std::filesystem::path& path) {
  DWORD a;
  return attributes(path, &a) && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Only the last component is created, and an existing directory counts as a failure, unlike
// ensureDirectory.
bool makeDirectory(const std::filesystem::path& path, unsigned) {
  if (faulted(FaultSite::FileWrite, path)) return false;
  if (::CreateDirectoryW(path.c_str(), nullptr)) return true;
  return fail();
}

bool ensureDirectory(const std::filesystem::path& path, unsigned mode) {
  if (faulted(FaultSite::FileWrite, path)) return false;
  if (directoryExists(path)) return true;
  // Parents are made first, recursively: for "C:\a\b" with neither existing, "C:\a" is made, then
  // "C:\a\b". A root such as "C:\" has no relative path, so the recursion stops there.
  if (path.has_relative_path() && path.has_parent_path() && path.parent_path() != path) {
    std::filesystem::path parent = path.parent_path();
    if (!parent.empty() && !directoryExists(parent) && !ensureDirectory(parent, mode)) return false;
  }
  if (::CreateDirectoryW(path.c_str(), nullptr)) return true;
  // Another process may have made it meanwhile.
  if (::GetLastError() == ERROR_ALREADY_EXISTS && directoryExists(path)) return true;
  return fail();
}

bool removeFile(const std::filesystem::path& path) {
  if (::DeleteFileW(path.c_str())) return true;
  return fail();
}

// The unsigned mode arguments of this file's functions have no effect on this platform.
bool fileModesApply() { return false; }

bool createTempFile(const std::string& namePrefix, std::filesystem::path* path) {
  std::filesystem::path folder = specialFolder(SpecialFolder::Temp);
  if (folder.empty()) return false;
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // The tick count XOR the process id shifted left 12, plus a per-process counter; masking to 24
    // bits keeps six hex digits, so n = 0x1A2B3C4D gives "2B3C4D".
    const unsigned n = (::GetTickCount() ^ (::GetCurrentProcessId() << 12)) + counter++;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%06X", n & 0xFFFFFF);
    std::filesystem::path name = folder / pathFromUtf8(namePrefix + suffix + ".tmp");
    if (faulted(FaultSite::FileWrite, name)) return false;
    // CREATE_NEW never reuses an existing file. The new file is empty and is closed when the
    // handle goes out of scope; only its path is returned.
    UniqueHandle file = openForWrite(name, CREATE_NEW);
    if (file) {
      *path = name;
      return true;
    }
    if (::GetLastError() != ERROR_FILE_EXISTS) return fail();
  }
  return fail();
}

std::filesystem::path modulePath(const void* addressInModule) {
  HMODULE module = nullptr;
  // FROM_ADDRESS finds the module containing the address, and UNCHANGED_REFCOUNT means no
  // FreeLibrary is owed.
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(addressInModule), &module)) {
    fail();
    return {};
  }
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) {
      fail();
      return {};
    }
    // A result equal to the buffer size means the name was cut off, so the buffer doubles (260,
    // 520, 1040, ...) until it fits.
    if (n < name.size()) {
      name.resize(n);
      return std::filesystem::path(name);
    }
    name.resize(name.size() * 2);
  }
}

}  // namespace platform
