/*
 * Runs the service program as a child process for tests, with database_ as its --database value
 * for both one-off adduser runs and the long-running server. start launches it on loopback and
 * reads its output until the listening line reports the bound port, which port() then returns. The
 * destructor stops any running child.
 */
#include "tests/support/service_process.h"

namespace testsupport {
namespace {

std::string serviceProgram() { return (binaryDir() / "quorvane-service").string(); }

}  // namespace

ServiceProcess::ServiceProcess(const std::filesystem::path& folder)
    : database_(folder / "service.db") {}

ServiceProcess::~ServiceProcess() { stop(); }

bool ServiceProcess::addUser(const std::string& name, const std::string& password) {
  // The password goes to runProgram followed by a newline, and only exit status 0 counts as
  // success.
  return runProgram({serviceProgram(), "adduser", name, "--database", database_.string()},
                    password + "\n") == 0;
}

bool ServiceProcess::start(unsigned short port, const std::vector<std::string>& arguments) {
  const std::string listen = "127.0.0.1:" + std::to_string(port);
  std::vector<std::string> argv = {serviceProgram(), "--listen", listen, "--database",
                                   database_.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  if (!process_.start(argv)) {
    return false;
  }
  // The first line names the port: "listening on 127.0.0.1:PORT".
  std::string line;
  while (process_.readLine(&line)) {
    const std::string marker = "listening on 127.0.0.1:";
    const size_t at = line.find(marker);
    if (at == std::string::npos) continue;
    port_ = static_cast<unsigned short>(std::stoul(line.substr(at + marker.size())));
    return port_ != 0;
  }
  // The output ended without the marker, so the child is stopped rather than left running.
  process_.stop();
  return false;
}

void ServiceProcess::stop() { process_.stop(); }

}  // namespace testsupport
