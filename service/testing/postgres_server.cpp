/*
 * Starts, reaches and stops a throwaway PostgreSQL server for tests, and gives each test either a
 * database of its own on that server or an SQLite file. shared makes one attempt per process and
 * keeps the result in gShared, under gSharedMutex, until exit. That attempt either adopts a server
 * whose socket is already in the folder named by QUORVANE_TEST_POSTGRES, or runs start in a new
 * /tmp folder. The destructor does whatever cleanup the flags ask for: running_ makes it stop the
 * server with pg_ctl, and owned_ makes it delete the folder. startIn and stopIn build a
 * short-lived instance and set those flags so that destroying it either leaves the server running
 * or stops it.
 */
#include "service/testing/postgres_server.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "service/postgres_storage.h"
#include "service/sqlite_storage.h"
#include "tests/support/child_process.h"

namespace service::testing {
namespace {

// The newest version's bin folder under Debian's /usr/lib/postgresql.
std::string findBinaries() {
  std::error_code ec;
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
    if (std::filesystem::exists(entry.path() / "bin/initdb", ec)) found.push_back(entry.path());
  }
  // Empty when the folder is missing or has no initdb; start then reports that no server is
  // installed.
  if (found.empty()) return {};
  // Folder names are compared as numbers, so "16" sorts after "9", which a text sort would not do;
  // a name with no leading digits counts as 0.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return std::atoi(a.filename().c_str()) < std::atoi(b.filename().c_str());
  });
  return (found.back() / "bin").string();
}

// runuser (util-linux) by its path: programs are started without a PATH
// search.
std::string runuserProgram() {
  std::error_code ec;
  for (const char* path : {"/usr/sbin/runuser", "/sbin/runuser", "/usr/bin/runuser"}) {
    if (std::filesystem::exists(path, ec)) return path;
  }
  return {};
}

// Keeps only the last 2000 bytes of the log, so a startup failure message stays short; a file that
// cannot be read gives an empty string.
std::string tail(const std::string& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  std::string all = text.str();
  return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

std::mutex gSharedMutex;
std::unique_ptr<PostgresServer> gShared;
std::string gSharedError;
// Set by the first call of shared, so later calls repeat that outcome (gShared and gSharedError)
// without trying again.
bool gTried = false;

}  // namespace

PostgresServer* PostgresServer::shared(std::string& why) {
  std::lock_guard lock(gSharedMutex);
  if (!gTried) {
    gTried = true;
    std::unique_ptr<PostgresServer> server(new PostgresServer());
    // A server that CTest started for all the tests of the run (see
    // test_postgres_main.cpp), when it is there; else one of our own.
    const char* given = std::getenv("QUORVANE_TEST_POSTGRES");
    std::error_code ec;
    // A folder is adopted only if it already holds the server's socket. owned_ and running_ both
    // stay false, so this process neither stops that server nor deletes its folder.
    if (given && std::filesystem::exists(std::string(given) + "/.s.PGSQL.5432", ec)) {
      server->folder_ = given;
    } else {
      // mkdtemp fills in the XXXXXX in place, which gives a short unique path and keeps the socket
      // path within the Unix socket address limit.
      char tmpl[] = "/tmp/quorvane-pg-XXXXXX";
      if (mkdtemp(tmpl)) {
        server->folder_ = tmpl;
        server->owned_ = true;
        gSharedError = server->start();
      } else {
        gSharedError = "cannot make a temporary folder";
      }
    }
    // Kept even when it failed, so that its folder is removed at exit.
    gShared = std::move(server);
  }
  why = gSharedError;
  // Null on any failure, with why holding the same reason on every call.
  return gSharedError.empty() ? gShared.get() : nullptr;
}

std::string PostgresServer::startIn(const std::string& folder) {
  stopIn(folder);  // what a run that was killed left
  PostgresServer server;
  server.folder_ = folder;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::string error = server.start();
  // Left running for the tests; stopIn ends it.
  server.running_ = false;
  return error;
}

void PostgresServer::stopIn(const std::string& folder) {
  PostgresServer server;
  server.folder_ = folder;
  server.owned_ = true;
  server.bin_ = findBinaries();
  server.asNobody_ = geteuid() == 0;
  server.runuser_ = runuserProgram();
  std::error_code ec;
  // Nothing more is needed here. When server is destroyed, owned_ being set makes it stop the
  // server if the pid file exists, and then remove the whole folder.
  server.running_ = std::filesystem::exists(folder + "/data/postmaster.pid", ec);
}

std::string PostgresServer::start() {
  bin_ = findBinaries();
  if (bin_.empty()) {
    return "no PostgreSQL server is installed (/usr/lib/postgresql/*/bin/initdb; Debian package "
           "postgresql)";
  }
  asNobody_ = geteuid() == 0;
  if (asNobody_) {
    runuser_ = runuserProgram();
    if (runuser_.empty()) return "running as root and runuser (util-linux) is missing";
    passwd* nobody = getpwnam("nobody");
    // The folder is handed to nobody so that initdb and the server, which run as nobody, can write
    // data/, the log and the socket there.
    if (!nobody || chown(folder_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
      return "running as root and cannot hand the server's folder to the user nobody";
    }
  }
  // Wraps each program in runuser -u nobody when running as root. The output is collected and
  // dropped; only the exit status is checked.
  auto command = [this](std::vector<std::string> argv) {
    if (asNobody_) argv.insert(argv.begin(), {runuser_, "-u", "nobody", "--"});
    std::string output;
    return testsupport::runProgram(argv, "", &output);
  };
  const std::string data = folder_ + "/data";
  // Trust authentication for the postgres superuser means uri needs no password, and the C locale
  // with UTF8 keeps behaviour independent of the machine.
  if (command({bin_ + "/initdb", "-D", data, "-A", "trust", "-U", "postgres", "-E", "UTF8",
               "--locale=C", "--no-sync"}) != 0) {
    return "initdb failed in " + folder_;
  }
  // Durability is not what these tests are about: fsync off saves seconds.
  const std::string log = folder_ + "/server.log";
  // listen_addresses='' turns TCP off, so the socket in folder_ is the only way in. -w -t 60 makes
  // pg_ctl wait up to 60 seconds for the server to accept connections.
  if (command({bin_ + "/pg_ctl", "-D", data, "-l", log, "-w", "-t", "60", "-o",
               "-c listen_addresses='' -c unix_socket_directories=" + folder_ +
                   " -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
                   " -c max_connections=200",
               "start"}) != 0) {
    return "the PostgreSQL server did not start:\n" + tail(log);
  }
  // Only from here on does the destructor stop the server.
  running_ = true;
  return {};
}

PostgresServer::~PostgresServer() {
  // Immediate mode stops without waiting for open sessions, and the stop runs as the same user
  // that started the server.
  if (running_ && !bin_.empty()) {
    std::vector<std::string> argv = {
        bin_ + "/pg_ctl", "-D", folder_ + "/data", "-m", "immediate", "-w", "stop"};
    if (asNobody_) argv.insert(argv.begin(), {runuser_, "-u", "nobody", "--"});
    std::string output;
    testsupport::runProgram(argv, "", &output);
  }
  if (owned_ && !folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
}

std::string PostgresServer::uri(const std::string& database) const {
  return "postgresql:///" + database + "?host=" + folder_ + "&user=postgres";
}

std::string PostgresServer::execute(const std::string& database, const std::string& sql) const {
  PGconn* c = PQconnectdb(uri(database).c_str());
  std::string error;
  if (PQstatus(c) != CONNECTION_OK) {
    error = PQerrorMessage(c);
  } else {
    PGresult* r = PQexec(c, sql.c_str());
    ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) error = PQresultErrorMessage(r);
    PQclear(r);
  }
  PQfinish(c);
  // Empty on success. Otherwise the statement is followed by the server's message, so a failing
  // test shows what it ran; any result rows are discarded.
  return error.empty() ? error : sql + ": " + error;
}

std::string PostgresServer::createDatabase(std::string& name, std::string& uri) {
  {
    std::lock_guard lock(gSharedMutex);
    // Unique among the processes that share the server.
    name = "test_" + std::to_string(getpid()) + "_" + std::to_string(++databases_);
  }
  // For process 4242, the third call gives test_4242_3. On failure the name is already set, but
  // uri is left untouched.
  if (std::string error = execute("postgres", "CREATE DATABASE " + name); !error.empty()) {
    return error;
  }
  uri = this->uri(name);
  return {};
}

std::string backendName(Backend backend) {
  return backend == Backend::Sqlite ? "Sqlite" : "Postgres";
}

TestDatabase::~TestDatabase() {
  // Only a PostgreSQL database has a server name; an SQLite file goes away with dir_. IF EXISTS
  // covers a name that was chosen but whose CREATE DATABASE failed.
  if (serverDatabase_.empty()) return;
  std::string why;
  if (PostgresServer* server = PostgresServer::shared(why)) {
    // FORCE ends connections a test left open.
    server->execute("postgres", "DROP DATABASE IF EXISTS " + serverDatabase_ + " WITH (FORCE)");
  }
}

TestDatabase::TestDatabase(Backend backend) {
  if (backend == Backend::Sqlite) {
    name_ = (dir_.path() / "service.db").string();
    return;
  }
  // shared writes its reason straight into unavailable_, and the reason is then given a prefix.
  PostgresServer* server = PostgresServer::shared(unavailable_);
  if (!server) {
    unavailable_ = "no PostgreSQL server for this test: " + unavailable_;
    return;
  }
  // Empty on success, in which case name_ holds a libpq URI rather than a file path.
  unavailable_ = server->createDatabase(serverDatabase_, name_);
}

std::string TestDatabase::open(std::unique_ptr<Storage>& out, std::int64_t historyLimit) const {
  return openStorage(name_, out, true, false, historyLimit);
}

}  // namespace service::testing
