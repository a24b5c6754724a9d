/*
 * Sets up a simulated computer in a temporary prefix and runs its programs. HostComputer creates
 * the Favorites, data and icon folders, writes the settings and shortcut files, and builds the
 * /usr/bin/env command line that every program runs through. One-shot runs (registerPlugin, reg,
 * runHost) go through runProgram, and their output is split into a HostRun. HostProcess keeps a
 * host running on a pipe: a reader thread appends lines to output_ under mutex_ and signals
 * changed_, while waitFor, finish and output read that shared state from the test's thread. start
 * must succeed before send, waitFor or finish are of use.
 */
#include "tests/support/host_session.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/scramble.h"
#include "tests/support/child_process.h"

namespace testsupport {
namespace {

// getline drops each "\n" but keeps any "\r". A final line without a break is still kept, and
// empty text gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Missing parent folders are created first. The file is truncated, so a second write replaces its
// content.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace

size_t HostRun::count(const std::string& text) const {
  // This counts lines, not occurrences: a line holding the text twice counts once.
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find(text) != std::string::npos;
  }));
}

std::vector<std::string> HostRun::grep(const std::vector<std::string>& texts) const {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    for (const std::string& text : texts) {
      // The break stops at the first matching text, so a line that matches several texts is listed
      // once.
      if (line.find(text) != std::string::npos) {
        found.push_back(line);
        break;
      }
    }
  }
  return found;
}

std::string HostRun::joined() const {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

HostComputer::HostComputer() {
  std::filesystem::create_directories(favorites());
  std::filesystem::create_directories(dataFolder());
  // Icon files go into the computer's folder, not beside the built library.
  std::filesystem::create_directories(prefix() / "icons");
  // Written at construction, so every program run against this prefix sees the icon folder
  // setting.
  writeFile(dataFolder() / "bookmarks_Explorer2.cfg", "icons_folder=" + (prefix() / "icons").string() + "\r\n");
}

std::filesystem::path HostComputer::favorites() const { return prefix() / "profile" / "Favorites"; }

std::filesystem::path HostComputer::dataFolder() const {
  return prefix() / "profile" / "AppData" / "Roaming" / "BookmarkPlugin";
}

void HostComputer::writeSettings(const PluginSettings& s) const {
  auto line = [](const std::string& key, const std::string& value) { return key + "=" + value + "\r\n"; };
  // Numbers are written as decimal strings: enabled 1 gives "enabled=1\r\n". proxy.auth is always
  // written as 0.
  std::string text = line("enabled", std::to_string(s.enabled)) + line("server", s.server) +
                     line("server.port", std::to_string(s.port));
  // Empty credentials are left out of the file rather than written scrambled.
  if (!s.username.empty()) text += line("username", corvex::scrambleCredential(s.username));
  if (!s.password.empty()) text += line("password", corvex::scrambleCredential(s.password));
  text += line("sync.auto", std::to_string(s.syncAuto)) + line("sync.period", std::to_string(s.syncPeriod)) +
          line("sync.afterstart", std::to_string(s.syncAfterStart)) +
          line("sync.beforeexit", std::to_string(s.syncBeforeExit)) + line("proxy.auth", "0") +
          line("erroricon", std::to_string(s.errorIcon));
  writeFile(dataFolder() / "bookmarks_Explorer.cfg", text);
}

void HostComputer::writeShortcut(const std::string& relativeName, const std::string& url) const {
  writeFile(favorites() / (relativeName + ".url"), "[InternetShortcut]\r\nURL=" + url + "\r\n");
}

std::vector<std::string> HostComputer::commandLine(const std::filesystem::path& program,
                                                   const Environment& extra) const {
  // env -u removes the caller's proxy and related variables before the NAME=VALUE pairs below are
  // applied.
  std::vector<std::string> argv = {"/usr/bin/env",  "-u", "http_proxy", "-u", "HTTP_PROXY", "-u",
                                   "no_proxy",      "-u", "NO_PROXY",   "-u", "QUORVANE_PROXY_PAC_URL",
                                   "-u",            "QUORVANE_PROXY_AUTODETECT", "-u", "QUORVANE_FAULTS"};
  // These are the defaults for every program. extra is applied after them, so a test can replace
  // the clock or the UI backend.
  Environment environment = {{"QUORVANE_PREFIX", prefix().string()},
                             {"QUORVANE_CLOCK", "virtual"},
                             {"QUORVANE_UI", "script:/dev/null"},
                             {"LSAN_OPTIONS", std::string("suppressions=") + HOST_LSAN_SUPPRESSIONS}};
  // Under the sanitizers, full stacks, so that allocations of the load and
  // unload hooks are recognised (see host_lsan.supp).
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The option is appended to any ASAN_OPTIONS already set, with ":" only when that value is
  // non-empty. When the variable is unset, the result is just "fast_unwind_on_malloc=0". An
  // ASAN_OPTIONS in extra replaces this whole value.
  environment["ASAN_OPTIONS"] = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "fast_unwind_on_malloc=0";
  for (const auto& [name, value] : extra) environment[name] = value;
  // The map iterates in name order, so the variables appear sorted. The program path comes last,
  // where env expects the command.
  for (const auto& [name, value] : environment) argv.push_back(name + "=" + value);
  argv.push_back(program.string());
  return argv;
}

std::filesystem::path HostComputer::hostExecutable(const std::string& name) const {
  // The built host runs in place under its own name. Any other name gets a copy under prefix/bin,
  // overwritten on each call, so the copy always matches the current build.
  const std::filesystem::path built = binaryDir() / "iexplore.exe";
  if (name == "iexplore.exe") return built;
  const std::filesystem::path copy = prefix() / "bin" / name;
  std::filesystem::create_directories(copy.parent_path());
  std::filesystem::copy_file(built, copy, std::filesystem::copy_options::overwrite_existing);
  return copy;
}

HostRun HostComputer::registerPlugin(bool unregister, const std::filesystem::path& library) const {
  std::vector<std::string> argv = commandLine(binaryDir() / "regsvr32", {});
  if (unregister) argv.push_back("/u");
  // An empty library path falls back to the built libBookmark.so.
  argv.push_back((library.empty() ? binaryDir() / "libBookmark.so" : library).string());
  std::string output;
  HostRun run;
  // The program gets no input. runProgram reports -1 when the program did not exit normally.
  run.exitCode = runProgram(argv, "", &output);
  run.lines = splitLines(output);
  return run;
}

HostRun HostComputer::reg(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv = commandLine(binaryDir() / "reg", {});
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::string output;
  HostRun run;
  run.exitCode = runProgram(argv, "", &output);
  run.lines = splitLines(output);
  return run;
}

long HostComputer::lastSync() const {
  HostRun run = reg({"query", "HKCU\\Software\\Veltrane Inc.\\Quorvane\\Explorer", "/v", "lastsync"});
  if (run.exitCode != 0) return -1;
  for (const std::string& line : run.lines) {
    size_t at = line.find("REG_DWORD");
    // The hexadecimal number after "0x" on the first REG_DWORD line is parsed: "0x1f" gives 31.
    if (at != std::string::npos) return std::stol(line.substr(line.find("0x", at)), nullptr, 16);
  }
  return -1;
}

HostRun HostComputer::runHost(const std::string& script, const Environment& extra,
                              const std::string& executable) const {
  std::string output;
  HostRun run;
  // The script goes to the host's standard input, and the call returns once the host has ended.
  run.exitCode = runProgram(commandLine(hostExecutable(executable), extra), script, &output);
  run.lines = splitLines(output);
  return run;
}

// The host is killed and reaped first, so the reader thread reaches the end of output and the join
// below returns.
HostProcess::~HostProcess() {
  kill();
  process_.closeInput();
  joinReader();
}

bool HostProcess::start(const HostComputer& computer, const Environment& extra, const std::string& executable) {
  // A second start while the host runs is refused, so the running process and its reader thread
  // are never replaced.
  if (process_.running()) return false;
  ChildSetup setup;
  setup.inputPipe = true;
  if (!process_.start(computer.commandLine(computer.hostExecutable(executable), extra), setup))
    return false;
  reader_ = std::thread(&HostProcess::readOutput, this);
  return true;
}

void HostProcess::readOutput() {
  std::string line;
  for (;;) {
    // With a one-hour time-out, a false usually means the output has ended. A false while output
    // is still open just loops again.
    const bool got = process_.readLine(&line, std::chrono::hours(1));
    std::lock_guard<std::mutex> hold(mutex_);
    if (got) output_.lines.push_back(line);
    // ended_ is set only once the pipe has closed and every buffered line has been taken; then
    // every waiter is woken.
    if (!got && process_.outputEnded()) {
      ended_ = true;
      changed_.notify_all();
      break;
    }
    changed_.notify_all();
  }
}

void HostProcess::joinReader() {
  if (reader_.joinable()) reader_.join();
}

bool HostProcess::send(const std::string& line) { return process_.write(line + "\n"); }

bool HostProcess::waitFor(const std::string& text, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // waitedPast_ is kept across calls, so each line can satisfy at most one waitFor, and lines
    // scanned without a match are not checked again. For lines ["a", "ready"], waitFor("ready")
    // returns true and leaves waitedPast_ at 2.
    for (; waitedPast_ < output_.lines.size(); ++waitedPast_) {
      if (output_.lines[waitedPast_].find(text) != std::string::npos) {
        ++waitedPast_;
        return true;
      }
    }
    // This is checked after the scan, so lines printed just before the end still count.
    if (ended_) return false;
    // Spurious wakeups just rescan; only reaching the deadline ends the wait with false.
    if (changed_.wait_until(hold, deadline) == std::cv_status::timeout) return false;
  }
}

HostRun HostProcess::output() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return output_;
}

int HostProcess::finish(std::chrono::milliseconds timeout) {
  process_.closeInput();
  // For a host that was never started, or was already reaped by kill, the stored exitCode is
  // returned. It stays -1 unless an earlier finish set it.
  if (!process_.running()) return output().exitCode;
  {
    std::unique_lock<std::mutex> hold(mutex_);
    // This waits for the output to end rather than for the process, because the output pipe
    // belongs to the reader thread.
    changed_.wait_for(hold, timeout, [this] { return ended_; });
  }
  bool ended;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    ended = ended_;
  }
  // The wait above may have timed out with ended_ still false, so a host that keeps printing is
  // killed here.
  if (!ended) process_.kill(SIGKILL);  // still talking after the time-out
  // This reaps the process without a limit. The status is -1 for a killed host.
  const int status = process_.wait(std::chrono::milliseconds::max());
  // The reader is joined before exitCode is stored, so output() afterwards shows every line
  // together with the status.
  joinReader();
  std::lock_guard<std::mutex> hold(mutex_);
  output_.exitCode = status;
  return status;
}

void HostProcess::kill() {
  if (!process_.running()) return;
  process_.kill(SIGKILL);
  // Waiting right after SIGKILL reaps the process, so the destructor does not find it still
  // running.
  process_.wait(std::chrono::milliseconds::max());
}

}  // namespace testsupport
