// The process's environment variables, which the stand-in's settings
// (QUORVANE_PREFIX, QUORVANE_CODEPAGE, ...) are read from when used.
#pragma once

#include <string>

#include "platform/export.h"

namespace platform {

// Sets the variable for this process and the programs it starts; a null
// value removes it. False when the system refuses the name or value.
PLATFORM_API bool setEnvironmentVariable(const std::string& name, const char* value);

}  // namespace platform
