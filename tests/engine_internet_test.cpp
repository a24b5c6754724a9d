// The engine against a service on the open internet, over loopback: HTTPS
// with a certificate of the test's own authority, trusted through the
// prefix as an administrator trusts one, a certificate nobody trusts, and a
// password of every printable ASCII character.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "engine/client_app.h"
#include "tests/support/child_process.h"
#include "tests/support/engine_library.h"
#include "tests/support/scoped_env.h"
#include "tests/support/service_process.h"
#include "tests/support/temp_prefix.h"
#include "tests/support/test_authority.h"

namespace {

// Runs the engine over HTTPS and plain HTTP against the reference service on loopback. SetUp first
// creates a test authority; each test then starts the service with an account and optional TLS
// arguments, writes the engine's settings, and calls sync. The test checks the outcome against the
// run's return value, the list the service's export command prints, and the engine's log.
// startService must come before writeSettings, because writeSettings reads the port the started
// service listens on.
constexpr char kUser[] = "alice";

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string listDocument(const std::string& name) {
  return "<?xml version=\"1.0\"?>\n"
         "<!DOCTYPE bookmarks PUBLIC \"-//Veltrane Corp.//Lark-Fen Exchange//EN\" \"exchange.dtd\">\n"
         "<bookmarks>\n  <bookmark order=\"0\">\n    <name>" +
         name + "</name>\n    <link>http://" + name + ".example/</link>\n  </bookmark>\n</bookmarks>\n";
}

class EngineInternetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Any text other than "" ends the fixture and prints that text, so no test runs without the
    // certificate and key files.
    ASSERT_EQ(testsupport::makeTestAuthority(authorityDir_.path(), authority_), "");
  }
  void TearDown() override { engine_.reset(); }

  void startService(const std::string& password, const std::vector<std::string>& arguments) {
    ASSERT_TRUE(service_.addUser(kUser, password));
    ASSERT_TRUE(service_.start(0, arguments));
  }
  // The engine's settings file: server (with its scheme), the service's
  // port and the account.
  void writeSettings(const std::string& server, const std::string& password) {
    corvex::ClientApp app("Explorer");
    app.server = server;
    app.serverPort = service_.port();
    app.username = kUser;
    app.password = password;
  }
  struct Result {
    bool ok;
    std::string data;
    std::string error;
  };
  // The engine stays loaded between calls, so the two runs of one test share one loaded library.
  Result sync(const std::string& input) {
    if (!engine_) engine_ = std::make_unique<testsupport::EngineLibrary>(libraryDir_.path());
    EXPECT_TRUE(engine_->loaded()) << engine_->error();
    // data starts as the input because synchronize takes the host's list and overwrites it in
    // place; ok stays false until the call answers.
    Result result{false, input, ""};
    result.ok = engine_->synchronize(false, "Explorer", &result.data, &result.error);
    return result;
  }
  // The service's export command is run on its database, so the check reads what was stored, not
  // what the engine reported.
  std::string serviceList() {
    std::string out;
    EXPECT_EQ(testsupport::runProgram({(testsupport::binaryDir() / "quorvane-service").string(), "export",
                                       kUser, "--database", service_.database().string()},
                                      "", &out),
              0);
    return out;
  }
  std::string logText() const {
    return readText(prefix_.path() / "profile/AppData/Roaming/BookmarkPlugin/bookmarks.log");
  }

  testsupport::TempPrefix prefix_;
  testsupport::NoProxyEnvironment noProxy_;
  testsupport::TempDir authorityDir_;
  testsupport::TempDir serviceDir_;
  testsupport::TempDir libraryDir_;
  testsupport::TestAuthority authority_;
  // Members are built in declaration order, so serviceDir_ and authorityDir_ exist before service_
  // is constructed from serviceDir_'s path.
  testsupport::ServiceProcess service_{serviceDir_.path()};
  std::unique_ptr<testsupport::EngineLibrary> engine_;
};

TEST_F(EngineInternetTest, SynchronisesOverHttpsWithACertificateOfATrustedAuthority) {
  // The authority is trusted before the run, so the engine's certificate check can pass.
  testsupport::trustInPrefix(authority_);
  startService("s3cret pw", {"--tls-cert", authority_.certificate.string(), "--tls-key",
                             authority_.key.string()});
  writeSettings("https://127.0.0.1/data", "s3cret pw");
  const Result result = sync(listDocument("secure"));
  ASSERT_TRUE(result.ok) << result.error << "\n" << logText();
  EXPECT_NE(serviceList().find("<name>secure</name>"), std::string::npos);
  // The server setting names no port, yet the URL carries service_.port() from serverPort. The
  // password is logged only as "***".
  EXPECT_NE(logText().find("Requested url is: https://127.0.0.1:" + std::to_string(service_.port()) +
                           "/data?user=alice&pass=***&function=get.\n"),
            std::string::npos)
      << logText();
}

TEST_F(EngineInternetTest, ACertificateThatDoesNotVerifyFailsTheRunAndTheLogSaysWhy) {
  testsupport::trustInPrefix(authority_);
  // The service presents the untrusted certificate while the trusted authority stays installed, so
  // only the certificate itself can fail the check.
  startService("s3cret pw", {"--tls-cert", authority_.untrusted.string(), "--tls-key",
                             authority_.untrustedKey.string()});
  writeSettings("https://127.0.0.1/data", "s3cret pw");
  const Result result = sync(listDocument("secure"));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "Can't connect. Please check proxy and connection settings.");
  const std::string log = logText();
  EXPECT_NE(log.find("Downloading has been failed - SSL certificate problem: "), std::string::npos) << log;
  // The failed run stored nothing, so "secure" is absent from the service.
  EXPECT_EQ(serviceList().find("<name>secure</name>"), std::string::npos);
}

TEST_F(EngineInternetTest, PlainHttpWrittenOutWorksAsBefore) {
  startService("s3cret pw", {});
  writeSettings("http://127.0.0.1/data", "s3cret pw");
  const Result result = sync(listDocument("plain"));
  ASSERT_TRUE(result.ok) << result.error << "\n" << logText();
  EXPECT_NE(serviceList().find("<name>plain</name>"), std::string::npos);
}

TEST_F(EngineInternetTest, APasswordOfEveryPrintableAsciiCharacterSynchronises) {
  std::string password;
  // Starts at 0x20 and stops before 0x7f: space through '~', 95 characters, including '&', '=',
  // '%' and space.
  for (char c = 0x20; c < 0x7f; ++c) password += c;
  startService(password, {});
  // Without a scheme, the run goes out as plain HTTP, as in the other tests here.
  writeSettings("127.0.0.1/data", password);
  Result result = sync(listDocument("first"));
  ASSERT_TRUE(result.ok) << result.error << "\n" << logText();
  // A second run downloads what the first stored and uploads a change.
  result = sync(listDocument("second"));
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_NE(serviceList().find("<name>second</name>"), std::string::npos) << serviceList();
}

}  // namespace
