#include "platform/moves.h"

#include <system_error>

#include "platform/errors.h"
#include "platform/win32/win32_support.h"

namespace platform {

bool movePath(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (win32::faulted(FaultSite::FileMove, to)) return false;
  // Without MOVEFILE_REPLACE_EXISTING the move never replaces; without
  // MOVEFILE_COPY_ALLOWED it stays on its volume.
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  const DWORD error = ::GetLastError();
  setLastError(error == ERROR_FILE_EXISTS ? kAlreadyExists : static_cast<Status>(error));
  return false;
}

namespace {

bool flushOne(const std::filesystem::path& path) {
  win32::UniqueHandle file = win32::ownHandle(::CreateFileW(path.c_str(), GENERIC_WRITE,
                                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return win32::fail();
  if (!::FlushFileBuffers(file.get())) return win32::fail();
  return true;
}

}  // namespace

// Windows flushes a volume only for an administrator: the files below the
// path are flushed one by one, then the path itself.
bool flushFileSystem(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec) && !flushOne(it->path())) return false;
    }
    if (ec) {
      setLastError(kAccessDenied);
      return false;
    }
    return true;
  }
  return flushOne(path);
}

}  // namespace platform
