// Lines of commands read from standard input or a file while the reading
// thread also runs its timers: a read waits at most a given time, so the
// caller can dispatch its messages between lines.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/export.h"

namespace platform {

class PLATFORM_API InputLines {
 public:
  enum class Result { Line, Timeout, End };

  InputLines();
  ~InputLines();
  InputLines(const InputLines&) = delete;
  InputLines& operator=(const InputLines&) = delete;

  // Reads the file from now on; an empty path keeps standard input. Empty
  // on success, otherwise the system's reason.
  std::string open(const std::filesystem::path& path);
  // The next line without its line break, waiting at most timeoutMs
  // milliseconds (a negative time waits for ever). The last line of the
  // input may lack its line break; End once everything was handed out.
  Result next(std::string* line, int timeoutMs);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
