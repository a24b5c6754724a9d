// The process-level calls of the portable parts: ending the process, telling
// whether code is still mapped, the monotonic clock, window messages (none
// here: the stand-in's windows are the UI backends').
#include <dlfcn.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/backend.h"

namespace platform::backend {

void killThisProcess() {
  ::kill(::getpid(), SIGKILL);
  std::abort();  // not reached: SIGKILL cannot be caught
}

uint32_t systemTickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Milliseconds in 64 bits, cut to 32: the count wraps as GetTickCount does.
  uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

bool codeIsLoaded(const void* address) {
  Dl_info info;
  return dladdr(address, &info) != 0;
}

unsigned dispatchSystemMessages() { return 0; }

}  // namespace platform::backend
