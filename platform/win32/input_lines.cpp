#include "platform/input_lines.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/win32/win32_support.h"

namespace platform {

// A pipe or console cannot be waited on with a time limit the way poll does:
// a reader thread blocks in ReadFile and hands over what it reads. It owns
// the shared part, so an InputLines destroyed while it waits leaves it
// nothing to touch; it ends with the input or the process.
struct InputLines::State {
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::string buffer;
    bool ended = false;
  };
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  HANDLE input = nullptr;  // the file opened, when not standard input
  bool started = false;

  void start() {
    HANDLE handle = input ? input : ::GetStdHandle(STD_INPUT_HANDLE);
    std::thread([handle, shared = shared] {
      char chunk[4096];
      for (;;) {
        DWORD n = 0;
        const bool ok = handle && handle != INVALID_HANDLE_VALUE && ::ReadFile(handle, chunk, sizeof chunk, &n, nullptr);
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (!ok || n == 0) {
          shared->ended = true;
          shared->changed.notify_all();
          return;
        }
        shared->buffer.append(chunk, n);
        shared->changed.notify_all();
      }
    }).detach();
    started = true;
  }
};

InputLines::InputLines() : state_(std::make_unique<State>()) {}

InputLines::~InputLines() = default;  // the reader closes nothing it may still read

std::string InputLines::open(const std::filesystem::path& path) {
  if (path.empty()) return {};
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    win32::fail();
    std::string text;
    if (!systemErrorText(lastError(), &text)) text = "error " + std::to_string(lastError());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
    return text;
  }
  state_->input = file;
  return {};
}

InputLines::Result InputLines::next(std::string* line, int timeoutMs) {
  if (!state_->started) state_->start();
  State::Shared& s = *state_->shared;
  std::unique_lock<std::mutex> lock(s.mutex);
  auto ready = [&] { return s.ended || s.buffer.find('\n') != std::string::npos; };
  if (timeoutMs < 0) {
    s.changed.wait(lock, ready);
  } else if (!s.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
    return Result::Timeout;
  }
  if (size_t end = s.buffer.find('\n'); end != std::string::npos) {
    *line = s.buffer.substr(0, end);
    s.buffer.erase(0, end + 1);
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return Result::Line;
  }
  if (s.buffer.empty()) return Result::End;
  *line = std::move(s.buffer);
  s.buffer.clear();
  return Result::Line;
}

}  // namespace platform
