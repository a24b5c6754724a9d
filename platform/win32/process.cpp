// The process-level calls of the portable parts: ending the process, telling
// whether code is still loaded, the tick count, the thread's window messages.
#include "platform/backend.h"
#include "platform/win32/win32_support.h"

namespace platform::backend {

void killThisProcess() {
  ::TerminateProcess(::GetCurrentProcess(), 137);
  ::ExitProcess(137);  // not reached
}

uint32_t systemTickCount() { return ::GetTickCount(); }

bool codeIsLoaded(const void* address) {
  HMODULE module = nullptr;
  return ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(address), &module) != 0;
}

unsigned dispatchSystemMessages() {
  unsigned count = 0;
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // The library's own quit request ends its loops; the system's has no
    // loop of its own to end here.
    if (message.message == WM_QUIT) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
    ++count;
  }
  return count;
}

}  // namespace platform::backend
