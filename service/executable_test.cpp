// The quorvane-service program itself: administration commands, the port
// line for port 0, the request log and a clean stop on SIGTERM.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "quorvane_version.h"
#include "service/testing/test_service.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_prefix.h"
#include "tests/support/test_authority.h"

namespace service {
namespace {

using testing::fetch;

// The program with its standard input fed from `input` and its output and
// error sent to files.
class Child : public testsupport::ChildProcess {
 public:
  // Starts the program with a pipe as its standard input, writes all of `input` and closes the
  // pipe, so that a command reading a password line reaches end of input instead of waiting for
  // more. When start() fails the constructor just returns; the test then sees it through wait() or
  // through files that stay empty.
  Child(const std::vector<std::string>& args, const std::filesystem::path& out,
        const std::filesystem::path& err, const std::string& input = {}) {
    testsupport::ChildSetup setup;
    setup.inputPipe = true;
    setup.outputFile = out;
    setup.errorFile = err;
    if (!start(args, setup)) return;
    write(input);
    closeInput();
  }
  // The exit status, or -1 when the process did not end normally in time.
  int wait() { return ChildProcess::wait(std::chrono::seconds(30)); }
};

// Waits for the service's first line and returns its port, or 0.
int announcedPort(const std::filesystem::path& out) {
  // Reopens the file every 10 ms, up to 1000 times (about ten seconds), because the service writes
  // it while this loop reads; each pass replaces `line` with a fresh read of the first line.
  std::string line;
  for (int i = 0; i < 1000 && line.find('\n') == std::string::npos; ++i) {
    usleep(10000);
    std::ifstream in(out);
    std::getline(in, line);
    // A newline is put back only when getline stopped at one (the stream is still good). A partial
    // first line such as "listening on 127.0" hits end of file, so nothing is added and the loop
    // tries again. An empty or missing file leaves `line` empty.
    if (!in.eof() || !line.empty()) line += in.good() ? "\n" : "";
  }
  // rfind with position 0 is a prefix test: a wrong first line, or none within the time, gives
  // port 0.
  if (line.rfind("listening on 127.0.0.1:", 0) != 0) return 0;
  return std::stoi(line.substr(line.rfind(':') + 1));
}

// Reads the whole file as bytes. The polling loops below call it before the service has written
// anything and expect empty text then.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets its own temporary directory. Every run() reuses out.txt and err.txt, so a test
// reads them back before its next run.
class Executable : public ::testing::Test {
 protected:
  // The database option goes after the command's own words, e.g. {"adduser", "gina", "--database",
  // ".../accounts.db"}.
  int run(const std::vector<std::string>& args, const std::string& input = {}) {
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--database", db().string()});
    return runWithout(all, input);
  }
  // Without the --database that run() adds.
  int runWithout(const std::vector<std::string>& args, const std::string& input = {}) {
    // The program path comes first, as the child's argument zero.
    std::vector<std::string> all = {QUORVANE_SERVICE_BIN};
    all.insert(all.end(), args.begin(), args.end());
    Child child(all, out(), err(), input);
    return child.wait();
  }
  std::filesystem::path db() const { return dir.path() / "accounts.db"; }
  // Sets or clears the database file's immutable flag; the exit status.
  int chattr(const std::string& change) const {
    testsupport::ChildSetup quiet;
    quiet.errorFile = "/dev/null";
    testsupport::ChildProcess child;
    if (!child.start({"/usr/bin/chattr", change, db().string()}, quiet)) return -1;
    return child.wait();
  }
  std::filesystem::path out() const { return dir.path() / "out.txt"; }
  std::filesystem::path err() const { return dir.path() / "err.txt"; }
  testsupport::TempDir dir;
};

// Exit statuses: 0 on success, 1 when a command fails on the data (a taken name, a short password,
// an unknown user), 2 for a wrong command line (an unknown command, a missing NUMBER, a
// non-numeric --history).
TEST_F(Executable, AdministrationCommands) {
  EXPECT_EQ(run({"adduser", "gina"}, "pass word\n"), 0) << readFile(err());
  EXPECT_EQ(readFile(out()), "Created the account gina.\n");
  // "Gina" is refused after "gina", so names are compared without regard to case.
  EXPECT_EQ(run({"adduser", "Gina"}, "other one\n"), 1);
  EXPECT_NE(readFile(err()).find("exists already"), std::string::npos);
  // "short" has five characters, below the eight that the error text asks for.
  EXPECT_EQ(run({"adduser", "hal"}, "short\n"), 1);
  EXPECT_NE(readFile(err()).find("at least 8 characters"), std::string::npos);
  EXPECT_EQ(run({"export", "gina"}), 0);
  std::string document = readFile(out());
  EXPECT_EQ(document.rfind("<?xml", 0), 0u) << document;
  EXPECT_NE(document.find("type=\"full\""), std::string::npos);
  EXPECT_EQ(run({"passwd", "gina"}, "new pass word\n"), 0) << readFile(err());
  // A prefix test: the output may say more after its first sentence.
  EXPECT_EQ(readFile(out()).rfind("Changed the password of gina.", 0), 0u) << readFile(out());
  EXPECT_EQ(run({"passwd", "nobody"}, "new pass word\n"), 1);
  EXPECT_NE(readFile(err()).find("there is no user nobody"), std::string::npos);
  EXPECT_EQ(run({"users"}), 0) << readFile(err());
  EXPECT_NE(readFile(out()).find("gina "), std::string::npos) << readFile(out());
  EXPECT_NE(readFile(out()).find("1 account\n"), std::string::npos) << readFile(out());
  EXPECT_EQ(run({"deluser", "gina"}), 0);
  EXPECT_EQ(readFile(out()), "Deleted the account gina with its list and its versions.\n");
  EXPECT_EQ(run({"deluser", "gina"}), 1);
  EXPECT_EQ(run({"export", "gina"}), 1);
  EXPECT_EQ(run({"frobnicate", "gina"}), 2);
  // The usage text goes to standard output; the loop checks that it names the listen option, the
  // history and restore commands and the limits.
  EXPECT_EQ(run({"--help"}), 0);
  for (const char* word : {"--listen ADDRESS:PORT", "history NAME", "restore NAME NUMBER",
                           "--history N", "--max-list-mib N"}) {
    EXPECT_NE(readFile(out()).find(word), std::string::npos) << word;
  }
  EXPECT_EQ(run({"restore", "gina"}), 2);
  EXPECT_EQ(run({"--history", "x"}), 2);
}

// Each of these commands fails with status 1 and names the missing database file instead of
// creating an empty one.
TEST_F(Executable, OnlyServingAndAdduserCreateADatabase) {
  for (const std::vector<std::string>& command : {std::vector<std::string>{"deluser", "gina"},
                                                  {"export", "gina"},
                                                  {"passwd", "gina"},
                                                  {"users"},
                                                  {"history", "gina"},
                                                  {"restore", "gina", "1"}}) {
    SCOPED_TRACE(command[0]);
    EXPECT_EQ(run(command), 1);
    EXPECT_NE(readFile(err()).find("there is no database " + db().string()), std::string::npos)
        << readFile(err());
    EXPECT_FALSE(std::filesystem::exists(db()));
  }
  // adduser is the one administration command here that creates the file.
  EXPECT_EQ(run({"adduser", "gina"}, "pass word\n"), 0);
  EXPECT_TRUE(std::filesystem::exists(db()));
  // It holds password hashes: only its owner may read it.
  EXPECT_EQ(std::filesystem::status(db()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(Executable, HistoryAndRestoreOfAServedAccount) {
  ASSERT_EQ(run({"adduser", "jo"}, "pass word\n"), 0);
  const auto serviceOut = dir.path() / "service-out.txt";
  // Port 0 lets the system choose a free port; the service's first line announces the one it got.
  // --quiet is given, so no request log is expected in this test.
  Child service({QUORVANE_SERVICE_BIN, "--listen", "127.0.0.1:0", "--database", db().string(),
                 "--history", "2", "--quiet"},
                serviceOut, dir.path() / "service-err.txt");
  std::string line;
  for (int i = 0; i < 500 && line.find('\n') == std::string::npos; ++i) {
    usleep(10000);
    line = readFile(serviceOut);
  }
  ASSERT_EQ(line.rfind("listening on 127.0.0.1:", 0), 0u) << line;
  // The port is the text between the last colon and the newline; "pass%20word" is the URL encoding
  // of the password "pass word".
  const std::string url = "http://127.0.0.1:" +
                          line.substr(line.rfind(':') + 1, line.find('\n') - line.rfind(':') - 1) +
                          "/data?user=jo&pass=pass%20word&function=";
  // Three uploads: one item, two items, then an empty list.
  const char* lists[] = {"<bookmark><name>a</name></bookmark>",
                         "<bookmark><name>a</name></bookmark><bookmark><name>b</name></bookmark>",
                         ""};
  for (const char* items : lists) {
    ASSERT_EQ(fetch("PUT", url + "put", std::string("<bookmarks>") + items + "</bookmarks>").status,
              200);
  }
  // --history 2: the two lists before the last upload.
  ASSERT_EQ(run({"history", "jo"}), 0) << readFile(err());
  std::string table = readFile(out());
  std::istringstream rows(table);
  std::vector<std::string> firstWords;
  // Keeps the first word of each row: the header, the current list, the kept versions and the
  // closing line.
  for (std::string row, word; std::getline(rows, row);) {
    std::istringstream(row) >> word;
    firstWords.push_back(word);
  }
  // With --history 2 two older lists are kept, numbered 3 and 2 here, below the current list.
  EXPECT_EQ(firstWords, (std::vector<std::string>{"version", "current", "3", "2", "Make"}))
      << table;
  // The item count column of version 3 shows the two items of the second upload.
  EXPECT_NE(table.find("        2  "), std::string::npos) << table;  // version 3 had two items

  // The restore goes through the database file while the service keeps running; the following get
  // shows the running service serves the restored list.
  ASSERT_EQ(run({"restore", "jo", "3"}), 0) << readFile(err());
  EXPECT_NE(readFile(out()).find("Version 3 of jo is the current list now"), std::string::npos);
  auto r = fetch("GET", url + "get");
  EXPECT_NE(r.body.find("<name>b</name>"), std::string::npos) << r.body;
  // Version 1 is not among the kept ones, so the restore fails with status 1.
  EXPECT_EQ(run({"restore", "jo", "1"}), 1);
  EXPECT_NE(readFile(err()).find("has no version 1"), std::string::npos) << readFile(err());
  EXPECT_EQ(run({"history", "nobody"}), 1);
  EXPECT_NE(readFile(err()).find("there is no user nobody"), std::string::npos);
}

TEST_F(Executable, ServesOnTheAnnouncedPortLogsWithoutPasswordsAndStopsOnSigterm) {
  ASSERT_EQ(run({"adduser", "hank"}, "Sesame-Pw\n"), 0);
  const auto serviceOut = dir.path() / "service-out.txt";
  const auto serviceErr = dir.path() / "service-err.txt";
  Child service({QUORVANE_SERVICE_BIN, "--listen", "127.0.0.1:0", "--database", db().string()},
                serviceOut, serviceErr);
  ASSERT_GT(service.pid(), 0);
  std::string line;
  for (int i = 0; i < 500 && line.find('\n') == std::string::npos; ++i) {
    usleep(10000);
    line = readFile(serviceOut);
  }
  ASSERT_EQ(line.rfind("listening on 127.0.0.1:", 0), 0u) << line;
  // The announced port must be a real one, not the 0 that was asked for.
  int port = std::stoi(line.substr(line.rfind(':') + 1));
  ASSERT_GT(port, 0);
  std::string base = "http://127.0.0.1:" + std::to_string(port);

  auto r = fetch("GET", base + "/data?user=hank&pass=Sesame-Pw&function=get");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.rfind("<?xml", 0), 0u);
  // A wrong password is answered 401.
  EXPECT_EQ(fetch("GET", base + "/data?user=hank&pass=nope&function=get").status, 401);
  // The database is shared with the administration commands while it serves.
  ASSERT_EQ(run({"adduser", "ida"}, "second one\n"), 0) << readFile(err());
  EXPECT_EQ(fetch("GET", base + "/data?user=ida&pass=second%20one&function=get").status, 200);

  // SIGTERM must end the service with status 0, which also closes its error output for the log
  // checks below.
  ASSERT_EQ(kill(service.pid(), SIGTERM), 0);
  EXPECT_EQ(service.wait(), 0);
  std::string log = readFile(serviceErr);
  EXPECT_NE(log.find("GET /data 200 "), std::string::npos) << log;
  EXPECT_NE(log.find("GET /data 401 "), std::string::npos) << log;
  // The query strings held both passwords; the log must contain neither of them.
  EXPECT_EQ(log.find("Sesame"), std::string::npos) << log;
  EXPECT_EQ(log.find("nope"), std::string::npos) << log;
}

TEST_F(Executable, ASecondServiceOnAPortInUseFailsAtStart) {
  Child first({QUORVANE_SERVICE_BIN, "--listen", "127.0.0.1:0", "--database", db().string()},
              dir.path() / "first-out.txt", dir.path() / "first-err.txt");
  int port = announcedPort(dir.path() / "first-out.txt");
  ASSERT_GT(port, 0) << readFile(dir.path() / "first-err.txt");
  // The same port from a second process must fail at start with status 1, before any listening
  // line is printed.
  EXPECT_EQ(run({"--listen", "127.0.0.1:" + std::to_string(port)}), 1);
  EXPECT_NE(readFile(err()).find("address already in use"), std::string::npos) << readFile(err());
  EXPECT_EQ(readFile(out()), "");
}

TEST_F(Executable, SighupLeavesTheServiceRunning) {
  ASSERT_EQ(run({"adduser", "hank"}, "Sesame-Pw\n"), 0);
  const auto serviceOut = dir.path() / "service-out.txt";
  const auto serviceErr = dir.path() / "service-err.txt";
  Child service({QUORVANE_SERVICE_BIN, "--listen", "127.0.0.1:0", "--database", db().string()},
                serviceOut, serviceErr);
  int port = announcedPort(serviceOut);
  ASSERT_GT(port, 0);
  // With plain HTTP, SIGHUP only writes a log line; the pause gives the service time to handle the
  // signal before the request.
  ASSERT_EQ(kill(service.pid(), SIGHUP), 0);
  usleep(200000);
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/data?user=hank&pass=Sesame-Pw&function=get";
  EXPECT_EQ(fetch("GET", url).status, 200);
  EXPECT_NE(readFile(serviceErr).find("SIGHUP: plain HTTP: nothing to read again"), std::string::npos)
      << readFile(serviceErr);
  ASSERT_EQ(kill(service.pid(), SIGTERM), 0);
  EXPECT_EQ(service.wait(), 0);
}

TEST_F(Executable, ADatabaseThatCannotBeWrittenStopsServingAtStart) {
  ASSERT_EQ(run({"adduser", "hank"}, "Sesame-Pw\n"), 0);
  // Read-only for its owner, so that opening it for writing fails for an ordinary user.
  std::filesystem::permissions(db(), std::filesystem::perms::owner_read);
  // The superuser writes any file whose mode forbids it; an immutable one
  // it cannot.
  bool immutable = false;
  if (geteuid() == 0) {
    // The immutable flag is the one way to stop a root process from writing the file; without
    // chattr the test cannot make its point and is skipped.
    immutable = chattr("+i") == 0;
    if (!immutable) GTEST_SKIP() << "running as root without chattr";
  }
  int status = run({"--listen", "127.0.0.1:0"});
  // Read now, because the export run below replaces err.txt.
  std::string why = readFile(err());
  // Reading still works.
  int exported = run({"export", "hank"});
  // Cleared before the checks so that the temporary directory can still delete the file, whatever
  // the checks find.
  if (immutable) chattr("-i");
  EXPECT_EQ(status, 1);
  EXPECT_NE(why.find("cannot be written"), std::string::npos) << why;
  EXPECT_EQ(exported, 0);
}

TEST_F(Executable, ServesHttpsAndReadsTheCertificateAgainOnSighup) {
  testsupport::TestAuthority authority;
  ASSERT_EQ(testsupport::makeTestAuthority(dir.path(), authority), "");
  // A certificate or key that cannot be loaded stops it at start, named.
  EXPECT_EQ(run({"--listen", "127.0.0.1:0", "--tls-cert", (dir.path() / "missing.pem").string(),
                 "--tls-key", authority.key.string()}),
            1);
  EXPECT_NE(readFile(err()).find("cannot load the TLS certificate " + (dir.path() / "missing.pem").string()),
            std::string::npos)
      << readFile(err());
  // A certificate with a key that does not belong to it: the error names the key file.
  EXPECT_EQ(run({"--listen", "127.0.0.1:0", "--tls-cert", authority.certificate.string(), "--tls-key",
                 authority.untrustedKey.string()}),
            1);
  // A key of another certificate.
  EXPECT_NE(readFile(err()).find("cannot load the TLS key " + authority.untrustedKey.string()),
            std::string::npos)
      << readFile(err());

  ASSERT_EQ(run({"adduser", "hank"}, "Sesame-Pw\n"), 0);
  // Copies, so that the test can spoil them.
  const auto cert = dir.path() / "live.pem";
  const auto key = dir.path() / "live.key";
  // The service reads these copies, so the test can spoil and restore the certificate without
  // touching the authority's files.
  std::filesystem::copy_file(authority.certificate, cert);
  std::filesystem::copy_file(authority.key, key);
  const auto serviceOut = dir.path() / "service-out.txt";
  const auto serviceErr = dir.path() / "service-err.txt";
  Child service({QUORVANE_SERVICE_BIN, "--listen", "127.0.0.1:0", "--database", db().string(),
                 "--tls-cert", cert.string(), "--tls-key", key.string()},
                serviceOut, serviceErr);
  int port = announcedPort(serviceOut);
  ASSERT_GT(port, 0) << readFile(serviceErr);
  const std::string target = ":" + std::to_string(port) + "/data?user=hank&pass=Sesame-Pw&function=get";
  testing::trustAuthority(authority.authority.string());
  EXPECT_EQ(fetch("GET", "https://127.0.0.1" + target).status, 200);
  // Status 0 stands for no HTTP answer at all: the TLS port does not speak plain HTTP.
  EXPECT_EQ(fetch("GET", "http://127.0.0.1" + target).status, 0);  // no plain HTTP on a TLS port

  // A spoiled certificate file: on SIGHUP the service logs that it keeps the old certificate and
  // still answers over HTTPS.
  std::ofstream(cert, std::ios::trunc) << "not a certificate\n";
  ASSERT_EQ(kill(service.pid(), SIGHUP), 0);
  usleep(300000);
  EXPECT_NE(readFile(serviceErr).find("the certificate loaded before stays in use"), std::string::npos)
      << readFile(serviceErr);
  EXPECT_EQ(fetch("GET", "https://127.0.0.1" + target).status, 200);
  // With a good certificate back in place, the next SIGHUP loads it and logs so.
  std::filesystem::copy_file(authority.certificate, cert, std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(kill(service.pid(), SIGHUP), 0);
  usleep(300000);
  EXPECT_NE(readFile(serviceErr).find("SIGHUP: read the TLS certificate"), std::string::npos)
      << readFile(serviceErr);
  EXPECT_EQ(fetch("GET", "https://127.0.0.1" + target).status, 200);
  // An empty path is passed again before the service stops, undoing the trust set above.
  testing::trustAuthority("");
  ASSERT_EQ(kill(service.pid(), SIGTERM), 0);
  EXPECT_EQ(service.wait(), 0);
}

TEST_F(Executable, AConfigurationFileWithAMistakeIsRefusedAtItsLine) {
  const auto config = dir.path() / "service.conf";
  const std::string name = config.string();
  struct Case {
    const char* text;
    std::string error;
  };
  const Case cases[] = {
      {"listen = 127.0.0.1:8080\nlisen = 127.0.0.1:8081\n", name + ":2: unknown option \"lisen\""},
      {"--listen = 127.0.0.1:8080\n", name + ":1: unknown option \"--listen\""},
      {"config = other.conf\n", name + ":1: unknown option \"config\""},
      {"# threads\n\n  threads = many\n", name + ":3: threads needs a number from 1 to 1024"},
      {"history=100001\r\n", name + ":1: history needs a number from 0 to 100000"},
      // The comment is not part of the value.
      {"listen = nowhere # for now\n", name + ":1: listen needs ADDRESS:PORT"},
      {"path = data\n", name + ":1: path needs a path starting with /"},
      {"trusted-proxy = balancer.example\n", name + ":1: trusted-proxy needs an IP address"},
      {"no-signup = yes please\n", name + ":1: no-signup needs true or false, not \"yes please\""},
      {"database =\n", name + ":1: database needs a value"},
      {"history = 5\nquiet = true\nhistory = 6\n", name + ":3: history is set already on line 1"},
      {"listen 127.0.0.1:8080\n",
       name + ":1: expected NAME = VALUE, not \"listen 127.0.0.1:8080\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::ofstream(config, std::ios::binary | std::ios::trunc) << c.text;
    EXPECT_EQ(run({"--config", name, "users"}), 2);
    EXPECT_EQ(readFile(err()), "quorvane-service: " + c.error + "\n");
  }
  // An unreadable configuration file is also a command-line error, status 2, as is --config
  // without a file name.
  EXPECT_EQ(run({"--config", (dir.path() / "missing.conf").string(), "users"}), 2);
  EXPECT_NE(readFile(err()).find("cannot read the configuration file " +
                                 (dir.path() / "missing.conf").string()),
            std::string::npos)
      << readFile(err());
  EXPECT_EQ(run({"--config"}), 2);
  // No refused configuration got as far as creating the database.
  EXPECT_FALSE(std::filesystem::exists(db()));
}

TEST_F(Executable, ServesWithTheOptionsOfItsConfigurationFileAndTheCommandLineWins) {
  const auto config = dir.path() / "service.conf";
  const auto fileDb = dir.path() / "from-file.db";
  // Windows line ends, comments, blanks around the names and values.
  std::ofstream(config, std::ios::binary)
      << "# the bookmark service\r\n"
      << "listen = [::1]:1\r\n"
      << "  database=" << fileDb.string() << "   # the accounts\r\n"
      << "path = /from-file\r\n"
      << "\r\n"
      << "no-signup = true\r\n"
      << "quiet = false\r\n";
  // The commands take the database from the file too.
  ASSERT_EQ(runWithout({"adduser", "gina", "--config", config.string()}, "pass word\n"), 0)
      << readFile(err());
  EXPECT_TRUE(std::filesystem::exists(fileDb));
  EXPECT_FALSE(std::filesystem::exists(db()));

  const auto serviceOut = dir.path() / "service-out.txt";
  const auto serviceErr = dir.path() / "service-err.txt";
  // The command line overrides listen and path from the file, so /from-file answers 404 and /sync
  // serves the account from the file's database.
  Child service({QUORVANE_SERVICE_BIN, "--config", config.string(), "--listen", "127.0.0.1:0",
                 "--path", "/sync"},
                serviceOut, serviceErr);
  int port = announcedPort(serviceOut);
  ASSERT_GT(port, 0) << readFile(serviceErr);
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(fetch("GET", base + "/sync?user=gina&pass=pass%20word&function=get").status, 200);
  EXPECT_EQ(fetch("GET", base + "/from-file?user=gina&pass=pass%20word&function=get").status, 404);
  // With no-signup set in the file, the registration request is answered 404.
  EXPECT_EQ(fetch("GET", base + "/registration.jsp?action=Navigation&param=0").status, 404);
  ASSERT_EQ(kill(service.pid(), SIGTERM), 0);
  EXPECT_EQ(service.wait(), 0);
  // "quiet = false" leaves the request log on.
  EXPECT_NE(readFile(serviceErr).find("GET /sync 200 "), std::string::npos) << readFile(serviceErr);
}

TEST_F(Executable, PrintsItsVersion) {
  EXPECT_EQ(runWithout({"--version"}), 0);
  // The version line is the program name and the build's version string, on standard output.
  EXPECT_EQ(readFile(out()), "quorvane-service " QUORVANE_VERSION "\n");
}

}  // namespace
}  // namespace service
