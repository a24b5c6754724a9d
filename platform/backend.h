// Internal to the platform library: the few system calls that the portable
// parts (the virtual clock, the timer table, fault injection) need from the
// backend of the system built for (posix/ or win32/).
#pragma once

#include <cstdint>

namespace platform::backend {

// Ends the calling process at once, as a power cut or a killed browser would
// end it: no handler, no flush, no unload.
[[noreturn]] void killThisProcess();

// The system's millisecond count since an arbitrary start, cut to 32 bits.
uint32_t systemTickCount();

// True when the address lies in a module that is still loaded.
bool codeIsLoaded(const void* address);

// Dispatches the calling thread's pending window messages (real windows
// only); the number dispatched.
unsigned dispatchSystemMessages();

}  // namespace platform::backend
