/*
 * Wraps a named kernel mutex. The constructor creates it or opens an existing one and records
 * which happened; lock, tryLock and unlock wait on and release the held handle. The handle closes
 * when the object is destroyed or on close(), after which valid() is false and the other calls
 * fail with kInvalidHandle.
 */
#include "platform/named_mutex.h"

#include "platform/errors.h"
#include "platform/win32/win32_support.h"

namespace platform {
namespace {

std::wstring kernelName(const std::string& name) { return win32::wideOf(ansiToUtf16(name)); }

// A wait that ends with WAIT_ABANDONED owns the mutex all the same: its last
// owner died holding it, which is what the product's start-up guard wants to
// learn from it.
bool waited(DWORD result) { return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED; }

}  // namespace

struct NamedMutex::State {
  std::string name;
  win32::UniqueHandle handle;
  bool existed = false;
};

NamedMutex::NamedMutex(const std::string& name, bool initiallyOwned) : state_(std::make_unique<State>()) {
  state_->name = name;
  // When the name already exists, the initial-ownership flag is ignored and the caller does not
  // own the mutex.
  HANDLE handle = ::CreateMutexW(nullptr, initiallyOwned ? TRUE : FALSE, kernelName(name).c_str());
  // Read at once, before any other call can change it: a successful call that opened an existing
  // mutex leaves ERROR_ALREADY_EXISTS.
  const DWORD error = ::GetLastError();
  if (!handle) {
    setLastError(static_cast<Status>(error));
    return;
  }
  state_->handle.reset(handle);
  state_->existed = error == ERROR_ALREADY_EXISTS;
  // Success also sets the last error, to kAlreadyExists or kOk, so callers can tell the two cases
  // apart either way.
  setLastError(state_->existed ? kAlreadyExists : kOk);
}

NamedMutex::~NamedMutex() = default;

bool NamedMutex::valid() const { return state_->handle != nullptr; }

bool NamedMutex::alreadyExisted() const { return state_->existed; }

const std::string& NamedMutex::name() const { return state_->name; }

bool NamedMutex::lock() {
  if (!valid()) {
    setLastError(kInvalidHandle);
    return false;
  }
  const DWORD result = ::WaitForSingleObject(state_->handle.get(), INFINITE);
  if (waited(result)) return true;
  if (result == WAIT_FAILED) win32::fail();
  return false;
}

bool NamedMutex::tryLock() {
  if (!valid()) {
    setLastError(kInvalidHandle);
    return false;
  }
  // A zero timeout: WAIT_TIMEOUT means another owner holds it, reported as kTimeout.
  const DWORD result = ::WaitForSingleObject(state_->handle.get(), 0);
  if (waited(result)) return true;
  if (result == WAIT_TIMEOUT) setLastError(kTimeout);
  if (result == WAIT_FAILED) win32::fail();
  return false;
}

bool NamedMutex::unlock() {
  if (!valid()) {
    setLastError(kInvalidHandle);
    return false;
  }
  // ReleaseMutex fails when the calling thread does not own the mutex.
  if (::ReleaseMutex(state_->handle.get())) return true;
  return win32::fail();
}

void NamedMutex::close() { state_->handle.reset(); }

bool NamedMutex::exists(const std::string& name) {
  // Opening needs only SYNCHRONIZE, and the handle closes at once, so the answer holds only for
  // that moment.
  win32::UniqueHandle handle(::OpenMutexW(SYNCHRONIZE, FALSE, kernelName(name).c_str()));
  return handle != nullptr;
}

}  // namespace platform
