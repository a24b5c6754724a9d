/*
 * Sets a process environment variable, or removes it when value is null, and records errno as the
 * last error when the call fails.
 */
#include "platform/environment.h"

#include <cerrno>
#include <cstdlib>

#include "platform/last_error.h"

namespace platform {

bool setEnvironmentVariable(const std::string& name, const char* value) {
  const int result = value ? ::setenv(name.c_str(), value, 1) : ::unsetenv(name.c_str());
  if (result != 0) setLastErrorFromErrno(errno);
  return result == 0;
}

}  // namespace platform
