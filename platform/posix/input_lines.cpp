/*
 * Splits a descriptor's bytes into lines. Reads of up to 4096 bytes are buffered, and poll bounds
 * each wait for input by the caller's timeout.
 */
#include "platform/input_lines.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

struct InputLines::State {
  // Descriptor 0 is standard input and also marks that no file was opened, so it is never closed.
  int fd = 0;
  std::string buffer;
  bool ended = false;
};

InputLines::InputLines() : state_(std::make_unique<State>()) {}

InputLines::~InputLines() {
  if (state_->fd != 0) ::close(state_->fd);
}

std::string InputLines::open(const std::filesystem::path& path) {
  if (path.empty()) return {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  if (state_->fd != 0) ::close(state_->fd);
  state_->fd = fd;
  return {};
}

InputLines::Result InputLines::next(std::string* line, int timeoutMs) {
  State& s = *state_;
  for (;;) {
    if (size_t end = s.buffer.find('\n'); end != std::string::npos) {
      *line = s.buffer.substr(0, end);
      s.buffer.erase(0, end + 1);
      return Result::Line;
    }
    // After the end of input, a last fragment with no line break is handed out once as a Line:
    // "a\nb" gives Line "a", Line "b", then End.
    if (s.ended) {
      if (s.buffer.empty()) return Result::End;
      *line = std::move(s.buffer);
      s.buffer.clear();
      return Result::Line;
    }
    pollfd p{s.fd, POLLIN, 0};
    int ready = ::poll(&p, 1, timeoutMs);
    if (ready == 0) return Result::Timeout;
    // A signal during poll starts the wait again with the full timeout.
    if (ready < 0 && errno == EINTR) continue;
    char chunk[4096];
    ssize_t n = ready < 0 ? -1 : ::read(s.fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // A poll failure other than EINTR, a read error and a zero-length read all mark the input as
    // ended.
    if (n <= 0) {
      s.ended = true;
      continue;
    }
    s.buffer.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace platform
