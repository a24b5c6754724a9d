/*
 * Resolves the temp, favorites and application-data folders. folderPath does the lookup and can
 * create the folder; specialFolder asks for creation and then confirms that the path exists, while
 * findSpecialFolder creates nothing and also requires the path to be a directory.
 */
#include "platform/folders.h"

#include "platform/errors.h"
#include "platform/win32/win32_support.h"
// After <windows.h>, which it needs.
#include <shlobj.h>

namespace platform {
namespace {

std::filesystem::path folderPath(SpecialFolder folder, bool create) {
  if (folder == SpecialFolder::Temp) {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
    // GetTempPathW returns the length without the terminator, or the size it needs when the buffer
    // is too small, so anything over MAX_PATH is treated as failure.
    if (n == 0 || n > MAX_PATH) {
      win32::fail();
      return {};
    }
    std::filesystem::path path = std::wstring(buffer, n);
    // "C:\Temp\" has no filename, so the trailing separator is dropped and "C:\Temp" is returned.
    if (path.has_filename() == false) path = path.parent_path();
    // The result is ignored: specialFolder checks existence afterwards.
    if (create) ::CreateDirectoryW(path.c_str(), nullptr);
    return path;
  }
  // Every folder other than Temp and Favorites maps to the application-data folder.
  const int csidl = folder == SpecialFolder::Favorites ? CSIDL_FAVORITES : CSIDL_APPDATA;
  wchar_t buffer[MAX_PATH];
  const HRESULT hr = ::SHGetFolderPathW(nullptr, csidl | (create ? CSIDL_FLAG_CREATE : 0), nullptr,
                                        SHGFP_TYPE_CURRENT, buffer);
  // Any other HRESULT, S_FALSE included, is reported as kPathNotFound.
  if (hr != S_OK) {
    setLastError(kPathNotFound);
    return {};
  }
  return std::filesystem::path(buffer);
}

}  // namespace

std::filesystem::path specialFolder(SpecialFolder folder) {
  std::filesystem::path path = folderPath(folder, true);
  if (!path.empty() && ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    win32::fail();
    return {};
  }
  return path;
}

std::filesystem::path findSpecialFolder(SpecialFolder folder) {
  std::filesystem::path path = folderPath(folder, false);
  if (path.empty()) return path;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    setLastError(kPathNotFound);
    return {};
  }
  return path;
}

}  // namespace platform
