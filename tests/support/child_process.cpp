/*
 * Starts and controls child processes for the tests, and helps them reach local network services.
 * ChildProcess either spawns a program, with its standard streams wired to pipes, files or
 * /dev/null, or forks and runs a function. It keeps the child's pid, the write end of its input
 * pipe, the read end of its output pipe, and a buffer shared by readLine and readAll. Callers
 * start or fork first, then write and close input, read, and finally wait or stop; the destructor
 * stops a child still running. runProgram does that whole sequence for one program, and two more
 * helpers find a free loopback port and wait for one to accept connections.
 */
#include "tests/support/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <thread>

// The process's own environment, which childEnvironment copies entry by entry.
extern char** environ;

// LeakSanitizer: libpacparser 1.3 keeps the escaped copy of every URL it is
// asked about (a few dozen bytes per automatic proxy lookup). Every test
// program links this file.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() { return "leak:pacparser_find_proxy\n"; }

namespace testsupport {
namespace {

// Owns one descriptor and closes it on destruction unless release() hands it over, so every early
// return in start closes the pipe ends made so far.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int release() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

using Clock = std::chrono::steady_clock;

// A deadline that a very long limit (milliseconds::max(): none) cannot
// overflow.
Clock::time_point deadlineAfter(std::chrono::milliseconds limit) {
  const auto now = Clock::now();
  // With milliseconds::max() the sum would overflow, so the farthest time point is returned;
  // bufferMore then clamps each poll to 1<<30 ms.
  if (limit >=
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now)) {
    return Clock::time_point::max();
  }
  return now + limit;
}

// The pointers refer into texts, which must outlive them and stay unresized; the trailing null
// ends the array as posix_spawn requires.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The test's environment with the setup's variables set or taken out.
std::vector<std::string> childEnvironment(const ChildSetup& setup) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // Any inherited variable named in setup.environment is dropped; below it is added back only if
    // it has a value, so a key with no value removes the variable from the child.
    for (const auto& [key, value] : setup.environment) replaced = replaced || key == name;
    if (!replaced) out.emplace_back(entry);
  }
  for (const auto& [key, value] : setup.environment) {
    if (value) out.push_back(key + "=" + *value);
  }
  return out;
}

}  // namespace

ChildProcess::~ChildProcess() {
  // The child is killed and reaped before its pipes are closed.
  stop();
  closeInput();
  if (out_ >= 0) ::close(out_);
}

bool ChildProcess::start(const std::vector<std::string>& argv, const ChildSetup& setup) {
  // A second start while a child still runs is refused.
  if (argv.empty() || pid_ > 0) return false;
  endSignal_ = 0;
  buffered_.clear();
  Fd inRead, inWrite, outRead, outWrite;
  int fds[2];
  if (setup.inputPipe) {
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    inRead.fd = fds[0];
    inWrite.fd = fds[1];
  }
  // A pipe is made for output only when it neither goes to a file nor is discarded.
  const bool outputPipe = setup.outputFile.empty() && !setup.discardOutput;
  if (outputPipe) {
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    outRead.fd = fds[0];
    outWrite.fd = fds[1];
  }
  // A descriptor that already has the child's number would keep its
  // close-on-exec flag through dup2; a fresh copy has another number.
  std::vector<int> copies;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (setup.inputPipe) {
    posix_spawn_file_actions_adddup2(&actions, inRead.fd, 0);
  } else {
    const std::string input = setup.inputFile.empty() ? "/dev/null" : setup.inputFile.string();
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  }
  if (outputPipe) {
    posix_spawn_file_actions_adddup2(&actions, outWrite.fd, 1);
  } else {
    const std::string output = setup.discardOutput ? "/dev/null" : setup.outputFile.string();
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  // File actions run in order, so fd 1 already points at the pipe or file when it is copied to 2;
  // with neither option set, the child inherits the test's standard error.
  if (setup.errorToOutput) {
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else if (!setup.errorFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, setup.errorFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  for (const auto& [childFd, testFd] : setup.descriptors) {
    int from = testFd;
    if (from == childFd) {
      copies.push_back(fcntl(testFd, F_DUPFD_CLOEXEC, 10));
      from = copies.back();
    }
    posix_spawn_file_actions_adddup2(&actions, from, childFd);
  }
  std::vector<std::string> args = argv;
  std::vector<std::string> environment = childEnvironment(setup);
  std::vector<char*> argPointers = pointersTo(args);
  std::vector<char*> envPointers = pointersTo(environment);
  pid_t pid = -1;
  // posix_spawn takes argv[0] as a path and does not search PATH.
  const int rc =
      posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  // The fresh copies only had to exist until the spawn; the child holds its own.
  for (int copy : copies) ::close(copy);
  if (rc != 0) return false;
  pid_ = pid;
  // The parent keeps only its own ends; the child's ends close when the Fd objects go out of
  // scope, so the child's exit ends the output and closing in_ gives the child end of input.
  if (setup.inputPipe) in_ = inWrite.release();
  if (outputPipe) out_ = outRead.release();
  return true;
}

bool ChildProcess::fork(const std::function<int()>& body) {
  if (pid_ > 0) return false;
  endSignal_ = 0;
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  // _exit skips the exit handlers and stream flushes of the copied parent state.
  if (pid == 0) _exit(body());
  pid_ = pid;
  return true;
}

bool ChildProcess::write(const std::string& text) {
  if (in_ < 0) return false;
  size_t written = 0;
  // Loops over partial writes and retries EINTR; any other failure, or a write of zero bytes,
  // closes the input and reports false.
  while (written < text.size()) {
    const ssize_t n = ::write(in_, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      closeInput();
      return false;
    }
    written += static_cast<size_t>(n);
  }
  return true;
}

void ChildProcess::closeInput() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

bool ChildProcess::readLine(std::string* line, std::chrono::milliseconds timeout) {
  const auto deadline = deadlineAfter(timeout);
  for (;;) {
    // A complete buffered line is returned first; once output has closed, the remainder without a
    // newline is the last line, and false means nothing is left.
    const size_t newline = buffered_.find('\n');
    if (newline != std::string::npos) {
      *line = buffered_.substr(0, newline);
      buffered_.erase(0, newline + 1);
      return true;
    }
    if (out_ < 0) {
      if (buffered_.empty()) return false;
      *line = buffered_;
      buffered_.clear();
      return true;
    }
    // At the output's end the loop comes round once more for the last line.
    if (!bufferMore(deadline) && out_ >= 0) return false;
  }
}

// Appends at most one chunk per call and returns true only when bytes arrived; end of output or a
// read error closes out_, a timeout leaves it open.
bool ChildProcess::bufferMore(Clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{out_, POLLIN, 0};
    // poll takes an int timeout, hence the clamp.
    const int ready = poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1 << 30)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[4096];
    const ssize_t got = ::read(out_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ::close(out_);
      out_ = -1;
      return false;
    }
    buffered_.append(chunk, static_cast<size_t>(got));
    return true;
  }
}

std::string ChildProcess::readAll(std::chrono::milliseconds timeout) {
  const auto deadline = deadlineAfter(timeout);
  // Reads until the output ends or the deadline passes; the result includes anything readLine left
  // buffered.
  while (out_ >= 0 && bufferMore(deadline)) {
  }
  std::string all = std::move(buffered_);
  buffered_.clear();
  return all;
}

// Returns the exit code, -1 for a signal death or a waitpid error, and -2 when not blocking and
// the child still runs; endSignal_ records the terminating signal.
int ChildProcess::reap(bool block) {
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (done == pid_) break;
    if (done == 0) return -2;  // still running
    if (errno != EINTR) {
      pid_ = -1;
      return -1;
    }
  }
  pid_ = -1;
  endSignal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int ChildProcess::wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  const auto deadline = deadlineAfter(limit);
  for (;;) {
    const int status = reap(false);
    if (status != -2) return status;
    // At the deadline the child is killed and reaped, so the result is -1 with endSignal_ set to
    // SIGKILL.
    if (Clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      return reap(true);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ChildProcess::kill(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

int ChildProcess::stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  // Allows about five seconds (500 checks, 10 ms apart) after SIGTERM before SIGKILL.
  for (int i = 0; i < 500; ++i) {
    const int status = reap(false);
    if (status != -2) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  return reap(true);
}

int runProgram(const std::vector<std::string>& argv, const std::string& input, std::string* output,
               const ChildSetup& setup) {
  ChildSetup piped = setup;
  // Input is always piped here, whatever the caller's setup says.
  piped.inputPipe = true;
  ChildProcess child;
  if (!child.start(argv, piped)) return -1;
  // Small inputs only: the pipe buffer holds them, so writing cannot block on
  // a child that is busy writing its own output.
  signal(SIGPIPE, SIG_IGN);
  child.write(input);
  child.closeInput();
  // Output is read to its end before waiting, so the child never stalls on a full output pipe.
  const std::string collected = child.readAll(std::chrono::milliseconds::max());
  if (output) *output = collected;
  return child.wait(std::chrono::milliseconds::max());
}

unsigned short freeLoopbackPort() {
  // Binding port 0 lets the kernel choose a free loopback port; the socket closes on return,
  // freeing the number for the caller to bind.
  Fd sock(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (sock.fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (bind(sock.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 0;
  socklen_t len = sizeof addr;
  if (getsockname(sock.fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

bool waitForPort(unsigned short port, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Connects every 20 ms and succeeds as soon as something listens on the port.
  while (std::chrono::steady_clock::now() < deadline) {
    Fd sock(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (connect(sock.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::filesystem::path binaryDir() { return QUORVANE_BIN_DIR; }

}  // namespace testsupport
