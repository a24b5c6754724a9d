// The file time resolution setting, the same on every system.
#include <cstdint>
#include <cstdlib>

#include "platform/directory.h"

namespace platform {

int64_t fileTimeResolution() {
  constexpr int64_t kDefault = 2'000'000'000;
  const char* text = std::getenv("QUORVANE_FILE_TIME_RESOLUTION_MS");
  if (!text || !*text) return kDefault;
  char* end = nullptr;
  const long long ms = std::strtoll(text, &end, 10);
  if (*end != '\0' || ms < 0 || ms > 3'600'000) return kDefault;
  return ms * 1'000'000;
}

}  // namespace platform
