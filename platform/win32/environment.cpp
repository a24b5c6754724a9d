#include "platform/environment.h"

#include <cstdlib>

#include "platform/win32/win32_support.h"

namespace platform {

// The C runtime keeps its own copy of the environment, which getenv reads:
// _putenv_s changes both it and the process's (an empty value removes).
bool setEnvironmentVariable(const std::string& name, const char* value) {
  if (::_putenv_s(name.c_str(), value ? value : "") != 0) {
    setLastError(kInvalidParameter);
    return false;
  }
  return true;
}

}  // namespace platform
