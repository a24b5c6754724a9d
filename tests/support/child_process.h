// Child processes for tests, the one way every test starts a program (or a
// forked copy of itself): arguments and environment, standard input from a
// pipe, a file or nothing, standard output on a pipe that the test reads or
// in a file, a time limit on the wait, and a kill. The destructor ends a
// process still running (SIGTERM, then SIGKILL) and reaps it, so a test
// leaves nothing running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// How a child's standard streams, descriptors and environment are set up.
struct ChildSetup {
  // Standard input: a pipe the test writes (write, closeInput) when true;
  // else the file, when one is named; else /dev/null.
  bool inputPipe = false;
  std::filesystem::path inputFile;
  // Standard output: a pipe the test reads (readLine, readAll), unless it
  // goes to the file (created or emptied) or is discarded.
  std::filesystem::path outputFile;
  bool discardOutput = false;
  // Standard error: the test's own, unless it goes to the file or joins
  // the standard output.
  std::filesystem::path errorFile;
  bool errorToOutput = false;
  // Variables set over the test's environment; a variable without a value
  // is taken out of it.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  // Further descriptors the child gets: {the child's number, the test's
  // descriptor}. The test's copies stay the test's to close.
  std::vector<std::pair<int, int>> descriptors;
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0] (a path) with the arguments. False when it cannot start.
  bool start(const std::vector<std::string>& argv, const ChildSetup& setup = {});
  // Runs body in a forked copy of this process, which exits with its result
  // at once (no exit handlers run): for what a child that did not exec
  // inherits. Nothing is piped.
  bool fork(const std::function<int()>& body);

  // Writes to the standard input pipe; false when it is closed.
  bool write(const std::string& text);
  void closeInput();

  // The next line of its standard output (without the line break); false at
  // end of output or when none comes within the time-out.
  bool readLine(std::string* line, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // True once the output has ended and every line was read.
  bool outputEnded() const { return out_ < 0 && buffered_.empty(); }
  // The rest of the output, up to its end or the time-out.
  std::string readAll(std::chrono::milliseconds timeout = std::chrono::seconds(60));

  // Waits for the end, killing the process (SIGKILL) once the limit has
  // passed; the exit status, or -1 when it did not exit normally.
  int wait(std::chrono::milliseconds limit = std::chrono::seconds(60));
  // Sends the signal (the process is reaped by wait or stop).
  void kill(int signal);
  // Sends SIGTERM and waits (SIGKILL after 5 seconds); the exit status, or -1.
  int stop();
  // The signal that ended the process, 0 when it exited (or has not ended).
  int endSignal() const { return endSignal_; }

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  int reap(bool block);
  // Waits until the deadline for output and appends what comes to
  // buffered_; false when nothing came in time or the output ended (then
  // out_ is closed).
  bool bufferMore(std::chrono::steady_clock::time_point deadline);
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int endSignal_ = 0;
  std::string buffered_;
};

// Runs a program to its end with the text on its standard input; *output
// (may be null) receives its standard output. The exit status, or -1.
int runProgram(const std::vector<std::string>& argv, const std::string& input,
               std::string* output = nullptr, const ChildSetup& setup = {});

// A TCP port on 127.0.0.1 that was free a moment ago.
unsigned short freeLoopbackPort();

// True once something accepts connections on 127.0.0.1:port (polls until the
// time-out).
bool waitForPort(unsigned short port, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The folder of the project's built programs and libraries (build/bin).
std::filesystem::path binaryDir();

}  // namespace testsupport
