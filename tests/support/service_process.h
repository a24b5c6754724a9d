// The reference service for tests: build/bin/quorvane-service on a free
// loopback port with its database in a folder of the test's.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace testsupport {

class ServiceProcess {
 public:
  // Keeps its database (service.db) in the folder, which must exist.
  explicit ServiceProcess(const std::filesystem::path& folder);
  ~ServiceProcess();

  // Another database instead of the folder's file, before addUser and
  // start: e.g. a postgresql:// URI that several services share.
  void useDatabase(const std::string& database) { database_ = database; }

  // Creates an account (before or after start).
  bool addUser(const std::string& name, const std::string& password);
  // On a free port, or on the given one (a service started again where its
  // computers expect it).
  // `arguments` are added to the command line (e.g. --tls-cert FILE).
  bool start(unsigned short port = 0, const std::vector<std::string>& arguments = {});
  void stop();

  unsigned short port() const { return port_; }
  // The --database value (a file, or what useDatabase gave).
  const std::filesystem::path& database() const { return database_; }

 private:
  std::filesystem::path database_;
  unsigned short port_ = 0;
  ChildProcess process_;
};

}  // namespace testsupport
