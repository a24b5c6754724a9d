// A private PostgreSQL server for the tests of one executable, and a storage
// of either backend for one test.
//
// The server is Debian's (/usr/lib/postgresql/<version>/bin), made with
// initdb in a temporary folder at the first use and listening only on a Unix
// socket in that folder; it is stopped and the folder removed when the
// executable ends. As root it runs as "nobody", since the server refuses to
// run as root. Each test gets a database of its own, dropped after it.
// Under CTest, where every test is a process, one server started before
// them serves all (QUORVANE_TEST_POSTGRES names its folder).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

#include "service/storage.h"
#include "tests/support/temp_prefix.h"

namespace service::testing {

class PostgresServer {
 public:
  // The server of this executable, started at the first call; null when it
  // cannot be started, `why` then says why.
  static PostgresServer* shared(std::string& why);
  // A server left running in `folder` (a short path: it holds the socket),
  // for the QUORVANE_TEST_POSTGRES of processes to come; stopIn stops it
  // and removes the folder.
  static std::string startIn(const std::string& folder);
  static void stopIn(const std::string& folder);

  ~PostgresServer();

  // Creates a new, empty database; `name` receives its name, `uri` its
  // libpq URI.
  std::string createDatabase(std::string& name, std::string& uri);
  // The URI of a database of the server, as its superuser.
  std::string uri(const std::string& database) const;
  // Runs SQL (no result wanted) in a database of the server as superuser.
  std::string execute(const std::string& database, const std::string& sql) const;

 private:
  PostgresServer() = default;
  std::string start();

  // data/, the socket and the log. Short and in /tmp: the socket's path
  // must fit the 107 bytes of a Unix socket address.
  std::string folder_;
  bool owned_ = false;  // removed at the end
  std::string bin_;
  std::string runuser_;
  bool asNobody_ = false;
  bool running_ = false;
  int databases_ = 0;
};

enum class Backend { Sqlite, Postgres };

// For INSTANTIATE_TEST_SUITE_P: "Sqlite", "Postgres".
std::string backendName(Backend backend);
inline void PrintTo(Backend backend, std::ostream* out) { *out << backendName(backend); }

// One test's database: a file in a temporary folder, or a fresh database on
// the shared server.
class TestDatabase {
 public:
  explicit TestDatabase(Backend backend);
  ~TestDatabase();
  // Why the backend cannot be had here (the test is skipped), or empty. In
  // CI (the environment variable CI set) the server must start: the reason
  // is then a failure, not a skip.
  const std::string& unavailable() const { return unavailable_; }
  // The --database value that names it.
  const std::string& name() const { return name_; }
  // The database's name on the shared server (PostgreSQL only).
  const std::string& serverDatabase() const { return serverDatabase_; }
  // A new storage on it (another one, as another instance would have).
  std::string open(std::unique_ptr<Storage>& out, std::int64_t historyLimit = 50) const;

 private:
  testsupport::TempDir dir_;
  std::string name_;
  std::string serverDatabase_;
  std::string unavailable_;
};

}  // namespace service::testing

// Skips the test (fails it in CI) when the database cannot be had.
#define QUORVANE_REQUIRE_DATABASE(db)                      \
  do {                                                     \
    if (!(db).unavailable().empty()) {                     \
      if (std::getenv("CI")) FAIL() << (db).unavailable(); \
      GTEST_SKIP() << (db).unavailable();                  \
    }                                                      \
  } while (false)
