// corvex-client and the engine's other test programs as the multi-process
// tests talk to them: commands on standard input, answers on standard
// output, in the current environment (so in the test's prefix). At the end
// the input closes, so that corvex-client quits as a host does and unloads
// the engine, and the program is waited for (killed after a minute).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace corvex::test {

class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::ChildSetup setup;
    setup.inputPipe = true;
    process_.start(argv, setup);
  }
  ~ChildProcess() {
    process_.closeInput();
    wait();
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return process_.running() || status_ != kNotEnded; }

  void send(const std::string& line) { process_.write(line + "\n"); }

  // The next line of output, without its line break; "<eof>" or "<timeout>".
  std::string readLine(int timeoutMs = 30000) {
    std::string line;
    if (!process_.readLine(&line, std::chrono::milliseconds(timeoutMs))) {
      return process_.outputEnded() ? "<eof>" : "<timeout>";
    }
    output_ += line + "\n";
    return line;
  }

  // Sends a command to corvex-client and returns its answer (after "= ").
  std::string ask(const std::string& command) {
    send(command);
    for (;;) {
      std::string line = readLine();
      if (line == "<eof>" || line == "<timeout>") return line;
      if (line.rfind("= ", 0) == 0) return line.substr(2);
    }
  }

  void closeInput() { process_.closeInput(); }

  // Waits for the end (killing the child after the timeout); its exit status,
  // or -1 when it did not exit normally.
  int wait(int timeoutMs = 60000) {
    if (process_.running()) status_ = process_.wait(std::chrono::milliseconds(timeoutMs));
    return status_ == kNotEnded ? -1 : status_;
  }

  // Everything read so far plus the rest, once the child has ended.
  std::string allOutput() {
    for (std::string line = readLine(); line != "<eof>" && line != "<timeout>"; line = readLine()) {
    }
    return output_;
  }

 private:
  static constexpr int kNotEnded = -2;
  testsupport::ChildProcess process_;
  int status_ = kNotEnded;
  std::string output_;
};

}  // namespace corvex::test
