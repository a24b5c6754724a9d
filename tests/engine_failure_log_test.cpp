// What the engine's log tells a user whose download fails: the address
// tried, the status that came back or why none did, and the proxy that
// answered. The engine runs as a host has it against the reference service
// (and a real proxy) over loopback; the texts the host shows stay as they
// were, and the password never reaches the log.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "engine/client_app.h"
#include "tests/support/child_process.h"
#include "tests/support/engine_library.h"
#include "tests/support/proxy_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/service_process.h"
#include "tests/support/temp_prefix.h"

namespace {

constexpr char kUser[] = "alice";
constexpr char kServicePassword[] = "Serv1ceSide";
constexpr char kWrongPassword[] = "Wr0ngGuess";
constexpr char kNotXml[] =
    "Downloading has been failed. Maybe username and password are incorrect?";
constexpr char kCannotConnect[] = "Can't connect. Please check proxy and connection settings.";

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

constexpr char kList[] =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE bookmarks PUBLIC \"-//Veltrane Corp.//Lark-Fen Exchange//EN\" \"exchange.dtd\">\n"
    "<bookmarks>\n  <bookmark order=\"0\">\n    <name>kept</name>\n"
    "    <link>http://kept.example/</link>\n  </bookmark>\n</bookmarks>\n";

class EngineFailureLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.addUser(kUser, kServicePassword));
    ASSERT_TRUE(service_.start());
    ASSERT_TRUE(proxy_.start("bob", "pa55"));
  }
  void TearDown() override { engine_.reset(); }

  void writeSettings(const std::string& server, unsigned short port, const std::string& password) {
    corvex::ClientApp app("Explorer");  // written when it goes
    app.server = server;
    app.serverPort = port;
    app.username = kUser;
    app.password = password;
  }
  // One run; the error text the host would show.
  std::string syncError() {
    engine_ = std::make_unique<testsupport::EngineLibrary>(libraryDir_.path());
    EXPECT_TRUE(engine_->loaded()) << engine_->error();
    std::string data = kList;
    std::string error;
    EXPECT_FALSE(engine_->synchronize(false, "Explorer", &data, &error));
    engine_.reset();
    return error;
  }
  std::string logText() const {
    return readText(prefix_.path() / "profile/AppData/Roaming/BookmarkPlugin/bookmarks.log");
  }

  testsupport::TempPrefix prefix_;
  testsupport::NoProxyEnvironment noProxy_;
  testsupport::TempDir serviceDir_;
  testsupport::TempDir proxyDir_;
  testsupport::TempDir libraryDir_;
  testsupport::ServiceProcess service_{serviceDir_.path()};
  testsupport::ProxyProcess proxy_{proxyDir_.path()};
  std::unique_ptr<testsupport::EngineLibrary> engine_;
};

TEST_F(EngineFailureLogTest, TheLogNamesTheAddressAndWhatAnsweredButNeverThePassword) {
  const std::string servicePort = std::to_string(service_.port());
  const unsigned short downPort = testsupport::freeLoopbackPort();
  const std::string target = "host 127.0.0.1, port " + servicePort + ", path /data, user \"alice\"";
  struct Row {
    const char* label;
    std::string server;
    unsigned short port;
    std::string password;
    bool throughProxy;
    std::string shown;    // the host's text, as it always was
    std::string logLine;  // what the log now adds
  };
  const Row rows[] = {
      {"wrong password", "127.0.0.1/data", service_.port(), kWrongPassword, false, kNotXml,
       "Explorer: Downloading: the request to " + target +
           ", sent directly, was answered with HTTP status 401 (Unauthorized).\n"},
      {"wrong path", "127.0.0.1/datta", service_.port(), kServicePassword, false, kNotXml,
       "Explorer: Downloading: the request to host 127.0.0.1, port " + servicePort +
           ", path /datta, user \"alice\", sent directly, was answered with HTTP status 404 (Not "
           "Found).\n"},
      // The proxy's refusal page starts with "<?xml": the download passes
      // and the run fails later, as it always did; only the log is new.
      {"proxy wants its credentials", "127.0.0.1/data", service_.port(), kServicePassword, true, "",
       "Explorer: Downloading: the proxy " + proxy_.hostPort() +
           " answered HTTP status 407 (Proxy Authentication Required) to the request to " + target +
           ".\n"},
      {"service down", "127.0.0.1/data", downPort, kServicePassword, false, kCannotConnect,
       "Explorer: Downloading: no answer to the request to host 127.0.0.1, port " +
           std::to_string(downPort) +
           ", path /data, user \"alice\", sent directly: Failed to connect to 127.0.0.1 port " +
           std::to_string(downPort)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::filesystem::remove(prefix_.path() /
                            "profile/AppData/Roaming/BookmarkPlugin/bookmarks.log");
    writeSettings(row.server, row.port, row.password);
    std::unique_ptr<testsupport::ScopedEnv> proxySetting;
    if (row.throughProxy) {
      proxySetting =
          std::make_unique<testsupport::ScopedEnv>("http_proxy", "http://" + proxy_.hostPort());
    }
    const std::string error = syncError();
    if (!row.shown.empty()) {
      EXPECT_EQ(error, row.shown);
    }
    const std::string log = logText();
    EXPECT_NE(log.find(row.logLine), std::string::npos) << log;
    EXPECT_EQ(log.find(row.password), std::string::npos) << log;
    EXPECT_NE(log.find("pass=***"), std::string::npos) << log;
  }
}

}  // namespace
