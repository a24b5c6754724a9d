// Two instances of the service on one PostgreSQL database, each on its own
// port, and two computers each talking to a different one: the overlapping
// runs of scenario_overlap_test lose nothing across instances either, and a
// password changed on the database is refused by an instance that had
// checked the old one a moment before.
#include <gtest/gtest.h>

#include <thread>

#include "platform/http_client.h"
#include "service/testing/postgres_server.h"
#include "tests/plugin_e2e_fixture.h"
#include "tests/support/relay.h"

namespace plugintest {
namespace {

using testsupport::HostRun;

constexpr char kOpen[] = "open\nui icon\nquit\n";

class InstancesTest : public PluginE2ETest {
 protected:
  void SetUp() override {
    QUORVANE_REQUIRE_DATABASE(database_);
    service_.useDatabase(database_.name());
    second_.useDatabase(database_.name());
    PluginE2ETest::SetUp();
    ASSERT_TRUE(second_.start());
  }

  // The status of a download from the second instance with that password.
  unsigned downloadFromSecond(const std::string& escapedPassword) const {
    platform::HttpSession session("test", platform::InternetAccess::Direct);
    platform::HttpConnection connection(session, "127.0.0.1", second_.port());
    platform::HttpRequest request(
        connection, "GET",
        std::string("/data?user=") + kUser + "&pass=" + escapedPassword + "&function=get", 0);
    if (!request.send("").empty()) return 0;
    return request.statusCode();
  }

  service::testing::TestDatabase database_{service::testing::Backend::Postgres};
  testsupport::TempDir secondFolder_;
  testsupport::ServiceProcess second_{secondFolder_.path()};
};

TEST_F(InstancesTest, OverlappingRunsThroughTwoInstancesLoseNothing) {
  // A talks to the first instance, B through a relay to the second.
  testsupport::Relay relay(second_.port());
  ASSERT_NE(relay.port(), 0);
  auto a = computer(startupSettings());
  testsupport::PluginSettings viaRelay = startupSettings();
  viaRelay.port = relay.port();
  auto b = computer(viaRelay);

  a->writeShortcut("Shared", "http://shared.example/");
  runHostOk(*a, kOpen);
  runHostOk(*b, kOpen);
  ASSERT_EQ(favoritesTree(*b), "Shared");
  relay.takeEvents();

  a->writeShortcut("FromA", "http://from-a.example/");
  b->writeShortcut("FromB", "http://from-b.example/");
  // B's download from the second instance is held while A runs from start
  // to end through the first; then B's run goes on with the list it had.
  relay.holdNextDownload();
  HostRun bRun;
  std::thread bSession([&] { bRun = b->runHost(kOpen); });
  const bool held = relay.waitUntilHeld();
  HostRun aRun;
  if (held) aRun = a->runHost(kOpen);
  relay.release();
  bSession.join();
  ASSERT_TRUE(held) << "B's run never downloaded:\n" << bRun.joined();
  EXPECT_EQ(aRun.exitCode, 0) << aRun.joined();
  EXPECT_EQ(bRun.exitCode, 0) << bRun.joined();
  EXPECT_EQ(missingItems("FromA", serviceTree()), "")
      << "B's upload through the second instance replaced what A had stored through the first";

  for (int round = 0; round < 2; ++round) {
    runHostOk(*a, kOpen);
    runHostOk(*b, kOpen);
  }
  const std::string expected = "FromA FromB Shared";
  EXPECT_EQ(serviceTree(), expected);
  EXPECT_EQ(favoritesTree(*a), expected);
  EXPECT_EQ(favoritesTree(*b), expected);

  // The second instance has just checked the password (and remembers it);
  // a new one set on the database is what counts there at once.
  ASSERT_EQ(downloadFromSecond("s3cret%20pw"), 200u);
  ASSERT_EQ(testsupport::runProgram({(testsupport::binaryDir() / "quorvane-service").string(),
                                     "passwd", kUser, "--database", database_.name()},
                                    "another pw\n"),
            0);
  EXPECT_EQ(downloadFromSecond("s3cret%20pw"), 401u);
  EXPECT_EQ(downloadFromSecond("another%20pw"), 200u);
}

}  // namespace
}  // namespace plugintest
