// The local time of day: a point in time broken down in the computer's time
// zone, with its daylight saving rule. Thread-safe, unlike std::localtime.
#pragma once

#include <ctime>

#include "platform/export.h"

namespace platform {

// *local receives the broken-down local time of `when`; false (and *local
// unchanged) when the time cannot be represented.
PLATFORM_API bool localTime(std::time_t when, std::tm* local);

}  // namespace platform
