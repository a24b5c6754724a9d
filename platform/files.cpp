/*
 * Wraps POSIX file calls so that each failure records a status in the calling thread's last error
 * and returns false. Injected faults are looked up by path before the real call. Writes go through
 * writeFile and writeAll: open with O_CLOEXEC, loop until every byte is written, then check close.
 * Reads loop until end of file. replaceFileContents reuses writeAll with a uniquely named
 * temporary file, fsync and rename. failOn turns a missing path into "path not found" or "file not
 * found" for every call that opens or stats a path.
 */
#include "platform/files.h"

#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/fault_points.h"
#include "platform/folders.h"
#include "platform/last_error.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

// Must run right after the failing call, before anything else can change errno.
bool fail() {
  setLastErrorFromErrno(errno);
  return false;
}

// As fail(), for a call on a path: a missing folder on the way is "path not
// found" (3), a missing last component "file not found" (2), as CreateFile
// tells them apart.
bool failOn(const std::filesystem::path& path) {
  // errno is saved first because the stat below may overwrite it. For example, opening "a/b/c.txt"
  // when "a/b" is missing, or is a plain file, gives kPathNotFound; when "a/b" is a folder, ENOENT
  // is mapped as usual.
  int err = errno;
  if (err == ENOENT && path.has_parent_path()) {
    struct stat st;
    if (::stat(path.parent_path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      setLastError(kPathNotFound);
      return false;
    }
  }
  setLastErrorFromErrno(err);
  return false;
}

// True (with the last error set) when an injected fault fails the call.
bool faulted(FaultSite site, const std::filesystem::path& path) {
  // kOk means no fault is injected for this site and path.
  Status status = injectedFault(site, path.string());
  if (status == kOk) return false;
  setLastError(status);
  return true;
}

// write may take fewer bytes than asked, so the pointer and count advance until nothing is left.
// EINTR is retried; any other error leaves errno for the caller's fail(). Empty data writes
// nothing and succeeds.
bool writeAll(int fd, std::string_view data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// flags adds O_TRUNC or O_APPEND to the open; mode only matters when the file is created. UniqueFd
// closes the descriptor on an early return; on success it is released so that close's own result
// can be checked.
bool writeFile(const std::filesystem::path& path, const std::string& data, int flags,
               unsigned mode) {
  if (faulted(FaultSite::FileWrite, path)) return false;
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, mode));
  if (!fd.valid()) return failOn(path);
  if (!writeAll(fd.get(), data)) return fail();
  // A full disk may show only when the data reaches it.
  if (::close(fd.release()) != 0) return fail();
  return true;
}

// stat follows symbolic links, so the helpers below judge the target, not the link.
bool statPath(const std::filesystem::path& path, struct stat* st) {
  return ::stat(path.c_str(), st) == 0;
}

}  // namespace

// The fstat size is only a reserve hint: reading goes on until read returns 0, so a file that
// reports size 0 or grows meanwhile is still read whole. *data is assigned only after the loop
// succeeds.
bool readWholeFile(const std::filesystem::path& path, std::string* data) {
  if (faulted(FaultSite::FileRead, path)) return false;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return failOn(path);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return fail();
  // A directory opens read-only without error on POSIX, so it is refused here.
  if (S_ISDIR(st.st_mode)) {
    setLastError(kAccessDenied);
    return false;
  }
  std::string content;
  if (st.st_size > 0) content.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail();
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  *data = std::move(content);
  return true;
}

bool writeWholeFile(const std::filesystem::path& path, const std::string& data, unsigned mode) {
  return writeFile(path, data, O_TRUNC, mode);
}

// A disk-full fault is held back until after the open, so the file exists (or is truncated) and
// the result is NotWritten. Any other fault stops the call before anything is touched, giving
// NotCreated.
FileWriteResult createAndWriteFile(const std::filesystem::path& path, const std::string& data, unsigned mode) {
  const Status fault = injectedFault(FaultSite::FileWrite, path.string());
  if (fault != kOk && fault != kDiskFull) {
    setLastError(fault);
    return FileWriteResult::NotCreated;
  }
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (!fd.valid()) {
    failOn(path);
    return FileWriteResult::NotCreated;
  }
  if (fault == kDiskFull) {
    setLastError(fault);
    return FileWriteResult::NotWritten;
  }
  // close is attempted only when the write succeeded; otherwise the UniqueFd destructor closes the
  // descriptor.
  if (!writeAll(fd.get(), data) || ::close(fd.release()) != 0) {
    fail();
    return FileWriteResult::NotWritten;
  }
  return FileWriteResult::Written;
}

bool replaceFileContents(const std::filesystem::path& path, const std::string& data, unsigned mode) {
  const Status fault = injectedFault(FaultSite::FileWrite, path.string());
  if (fault != kOk && fault != kDiskFull) {
    setLastError(fault);
    return false;
  }
  // A name of this process and call: O_EXCL never takes over another's
  // file; one left by a killed process of the same pid is stepped over.
  static std::atomic<unsigned> counter{0};
  // For "/data/cfg.json" in process 4242, the first name tried is "/data/cfg.json.tmp-4242-0",
  // then "-1" and so on. The counter is shared by all threads, and its atomic increment gives each
  // attempt its own number.
  const std::string stem = path.string() + ".tmp-" + std::to_string(::getpid()) + "-";
  std::string temp;
  UniqueFd fd;
  // Up to 100 names are tried. EEXIST moves on to the next number; any other error stops the loop,
  // and failOn reports it against the final path.
  for (int attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
    temp = stem + std::to_string(counter++);
    fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!fd.valid() && errno != EEXIST) break;
  }
  if (!fd.valid()) return failOn(path);

  // From here every failure removes the temporary file and keeps the error
  // of the step that failed.
  auto abandon = [&](int err) {
    // The descriptor is closed before the file is unlinked.
    fd.reset();
    ::unlink(temp.c_str());
    // abandon(0) leaves the last error for the caller to set, as the disk-full branch does.
    if (err) setLastErrorFromErrno(err);
    return false;
  };
  if (fault == kDiskFull) {
    abandon(0);
    setLastError(kDiskFull);
    return false;
  }
  if (!writeAll(fd.get(), data)) return abandon(errno);
  // The data reaches the disk before the name points at it, so a crash after the rename cannot
  // expose a truncated file.
  if (::fsync(fd.get()) != 0) return abandon(errno);
  if (::close(fd.release()) != 0) return abandon(errno);
  // rename replaces an existing file at the path in one step; readers see either the old or the
  // new contents.
  if (::rename(temp.c_str(), path.c_str()) != 0) return abandon(errno);

  // The rename itself reaches the disk with the folder. The new contents are
  // whole whether or not this succeeds, so its failure is not the caller's.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
  return true;
}

bool appendToFile(const std::filesystem::path& path, const std::string& data) {
  return writeFile(path, data, O_APPEND, 0644);
}

// Each write with O_APPEND goes to the current end. A failure partway leaves the pieces already
// written in the file.
bool appendPiecesToFile(const std::filesystem::path& path, std::initializer_list<std::string_view> pieces) {
  if (faulted(FaultSite::FileWrite, path)) return false;
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_APPEND, 0644));
  if (!fd.valid()) return failOn(path);
  for (std::string_view piece : pieces) {
    if (!writeAll(fd.get(), piece)) return fail();
  }
  if (::close(fd.release()) != 0) return fail();
  return true;
}

bool fileSize(const std::filesystem::path& path, uint64_t* size) {
  if (faulted(FaultSite::FileRead, path)) return false;
  struct stat st;
  if (!statPath(path, &st)) return failOn(path);
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

// Any non-directory counts, including special files; links are followed.
bool fileExists(const std::filesystem::path& path) {
  struct stat st;
  return statPath(path, &st) && !S_ISDIR(st.st_mode);
}

bool directoryExists(const std::filesystem::path& path) {
  struct stat st;
  return statPath(path, &st) && S_ISDIR(st.st_mode);
}

bool makeDirectory(const std::filesystem::path& path, unsigned mode) {
  if (faulted(FaultSite::FileWrite, path)) return false;
  if (::mkdir(path.c_str(), mode) == 0) return true;
  switch (errno) {
    case EEXIST: setLastError(kAlreadyExists); break;
    case ENOENT: setLastError(kPathNotFound); break;
    default: setLastErrorFromErrno(errno); break;
  }
  return false;
}

// Example: for "a/b/c" when only "a" exists, the call recurses to create "a/b", then creates
// "a/b/c". The parent_path() != path check stops the recursion at a root such as "/", whose parent
// is itself. A single relative component has an empty parent and skips the recursion.
bool ensureDirectory(const std::filesystem::path& path, unsigned mode) {
  if (faulted(FaultSite::FileWrite, path)) return false;
  if (directoryExists(path)) return true;
  if (path.has_relative_path() && path.has_parent_path() && path.parent_path() != path) {
    std::filesystem::path parent = path.parent_path();
    if (!parent.empty() && !directoryExists(parent) && !ensureDirectory(parent, mode)) return false;
  }
  if (::mkdir(path.c_str(), mode) == 0) return true;
  // Another process may have made it meanwhile.
  if (errno == EEXIST && directoryExists(path)) return true;
  // Something that is not a directory already holds the name.
  if (errno == EEXIST) {
    setLastError(kAlreadyExists);
    return false;
  }
  return fail();
}

// lstat is used so that a link to a directory is unlinked like any file, while a real directory is
// refused with kAccessDenied.
bool removeFile(const std::filesystem::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    setLastError(kAccessDenied);
    return false;
  }
  if (::unlink(path.c_str()) != 0) return failOn(path);
  return true;
}

bool createTempFile(const std::string& namePrefix, std::filesystem::path* path) {
  std::filesystem::path folder = specialFolder(SpecialFolder::Temp);
  if (folder.empty()) return false;
  std::string name = (folder / (namePrefix + "XXXXXX.tmp")).string();
  if (faulted(FaultSite::FileWrite, name)) return false;
  UniqueFd fd(::mkostemps(name.data(), 4, O_CLOEXEC));
  if (!fd.valid()) return fail();
  *path = name;
  return true;
}

std::filesystem::path modulePath(const void* addressInModule) {
  Dl_info info{};
  link_map* map = nullptr;
  if (::dladdr1(addressInModule, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
      !map) {
    setLastError(kInvalidParameter);
    return {};
  }
  // The main program has an empty name in the link map.
  if (!map->l_name || !*map->l_name) {
    // readlink does not add a terminating NUL, so only the n bytes it returns are used; the size -
    // 1 limit caps the path at 4095 bytes.
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
      fail();
      return {};
    }
    return std::filesystem::path(std::string(self, static_cast<size_t>(n)));
  }
  std::error_code ec;
  // l_name may be relative to the working directory. It is made absolute and normalized; if that
  // fails, it is returned as it stands.
  std::filesystem::path absolute = std::filesystem::absolute(map->l_name, ec);
  return ec ? std::filesystem::path(map->l_name) : absolute.lexically_normal();
}

}  // namespace platform
