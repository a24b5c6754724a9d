/*
 * Wraps localtime_r and writes *local only after a successful conversion.
 */
#include "platform/local_time.h"

namespace platform {

bool localTime(std::time_t when, std::tm* local) {
  std::tm result{};
  if (!localtime_r(&when, &result)) return false;
  *local = result;
  return true;
}

}  // namespace platform
