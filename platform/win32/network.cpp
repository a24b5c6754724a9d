#include "platform/network.h"

#include <fstream>
#include <system_error>

#include "platform/prefix.h"
#include "platform/win32/win32_support.h"
// After <windows.h>, which it needs.
#include <wininet.h>

namespace platform {

// The offline switch of the tests is the stand-in's marker file; the system's
// own state (InternetGetConnectedStateEx) answers otherwise. Wine answers
// 0x12 (LAN, with the RAS-installed bit) where Windows gives 0x12 or 0x52.
std::filesystem::path offlineMarkerPath() { return prefixRoot() / "run" / "offline"; }

bool internetConnectedState(uint32_t* flags, std::string* connectionName, size_t capacity) {
  std::error_code ec;
  if (std::filesystem::exists(offlineMarkerPath(), ec)) {
    if (flags) *flags = kInternetConnectionOffline;
    if (connectionName) connectionName->clear();
    return false;
  }
  DWORD state = 0;
  char name[512] = {0};
  const BOOL connected = ::InternetGetConnectedStateExA(&state, name, sizeof name, 0);
  if (flags) *flags = state;
  if (connectionName) {
    std::string text = name;
    if (capacity == 0) {
      text.clear();
    } else if (text.size() > capacity - 1) {
      text.resize(capacity - 1);
    }
    *connectionName = text;
  }
  return connected != FALSE;
}

bool setInternetOffline(bool offline) {
  const std::filesystem::path marker = offlineMarkerPath();
  std::error_code ec;
  if (!offline) {
    std::filesystem::remove(marker, ec);
    return !ec;
  }
  prefixDirectory("run");
  std::ofstream file(marker, std::ios::app);
  return static_cast<bool>(file);
}

}  // namespace platform
