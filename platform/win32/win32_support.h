// Internal to the Win32 backend: handle owners and the error of the call
// that just failed.
#pragma once

#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/codepage.h"
#include "platform/fault_points.h"
#include "platform/last_error.h"

namespace platform::win32 {

// The system's own error of the failed call: Win32 codes are this library's
// codes.
inline bool fail() {
  setLastError(static_cast<Status>(::GetLastError()));
  return false;
}

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;
inline UniqueHandle ownHandle(HANDLE h) { return UniqueHandle(h == INVALID_HANDLE_VALUE ? nullptr : h); }

// True (with the last error set) when an injected fault fails the call.
inline bool faulted(FaultSite site, const std::filesystem::path& path) {
  Status status = injectedFault(site, pathToUtf8(path));
  if (status == kOk) return false;
  setLastError(status);
  return true;
}

// 100-nanosecond intervals since 1601 to nanoseconds since 1970.
inline int64_t fileTimeToUnixNanoseconds(LARGE_INTEGER t) {
  constexpr int64_t kEpochDifference = 116444736000000000LL;
  return (t.QuadPart - kEpochDifference) * 100;
}
inline int64_t fileTimeToUnixNanoseconds(FILETIME t) {
  LARGE_INTEGER value;
  value.LowPart = t.dwLowDateTime;
  value.HighPart = static_cast<LONG>(t.dwHighDateTime);
  return fileTimeToUnixNanoseconds(value);
}

inline std::wstring wideOf(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }
inline std::u16string u16Of(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace platform::win32
