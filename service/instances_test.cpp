// Two instances of the service on one PostgreSQL database, each with its own
// storage pool and its own memory of checked passwords, as a deployment
// behind a load balancer runs them.
#include <gtest/gtest.h>

#include "service/account_page.h"
#include "service/testing/postgres_server.h"
#include "service/testing/test_service.h"

namespace service {
namespace {

using testing::Reply;
using testing::RunningService;

// The value of a hidden input of the page ("" when there is none).
std::string hiddenValue(const std::string& page, const std::string& name) {
  std::size_t at = page.find("name=\"" + name + "\" value=\"");
  if (at == std::string::npos) return {};
  at = page.find("value=\"", at) + 7;
  return page.substr(at, page.find('"', at) - at);
}

// The "name=value" of the cookie the answer sets, or "".
std::string cookieOf(const Reply& reply) {
  for (const std::string& line : reply.header("Set-Cookie")) {
    if (line.find("Max-Age=0") == std::string::npos) return line.substr(0, line.find(';'));
  }
  return {};
}

Reply post(const RunningService& service, const std::string& cookie, const std::string& body) {
  std::vector<std::string> headers = {"Content-Type: application/x-www-form-urlencoded"};
  if (!cookie.empty()) headers.push_back("Cookie: " + cookie);
  return testing::fetch("POST", service.url(kAccountPath), body, headers);
}

Reply page(const RunningService& service, const std::string& cookie, const char* path) {
  return testing::fetch("GET", service.url(path), {}, {"Cookie: " + cookie});
}

class Instances : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORVANE_REQUIRE_DATABASE(db);
    for (auto& instance : instances) {
      std::unique_ptr<Storage> storage;
      ASSERT_EQ(db.open(storage), "");
      instance = std::make_unique<RunningService>(std::move(storage));
    }
    instances[0]->addAccount("alice", "Correct-Horse");
  }
  Reply download(int instance, const std::string& password) {
    return testing::fetch("GET", instances[instance]->dataUrl("alice", password, "get"));
  }
  // Signs in through the account page of one instance; the session cookie.
  std::string signIn(int instance, const std::string& password) {
    RunningService& service = *instances[instance];
    Reply form = testing::fetch("GET", service.url(kAccountPath));
    Reply in = post(
        service, cookieOf(form),
        "action=signin&csrf=" + hiddenValue(form.body, "csrf") + "&user=alice&pass=" + password);
    EXPECT_EQ(in.status, 303) << in.body;
    return cookieOf(in);
  }

  testing::TestDatabase db{testing::Backend::Postgres};
  std::unique_ptr<RunningService> instances[2];
};

TEST_F(Instances, APasswordChangedThroughOneIsRefusedByTheOtherAtOnce) {
  // Both have checked the password and remember it.
  for (int i : {0, 1, 0, 1}) ASSERT_EQ(download(i, "Correct-Horse").status, 200) << i;
  const std::string onA = signIn(0, "Correct-Horse");
  const std::string onB = signIn(1, "Correct-Horse");
  ASSERT_FALSE(onA.empty());
  // A session opened on one instance is served by the other.
  Reply pageOnB = page(*instances[1], onA, kAccountPath);
  EXPECT_NE(pageOnB.body.find("Signed in as"), std::string::npos) << pageOnB.body;

  Reply changed = post(*instances[0], onA,
                       "action=password&csrf=" + hiddenValue(pageOnB.body, "csrf") +
                           "&current=Correct-Horse&new=Battery-Staple&new2=Battery-Staple");
  ASSERT_EQ(changed.status, 303) << changed.body;
  for (int i : {1, 0}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(download(i, "Correct-Horse").status, 401);
    EXPECT_EQ(download(i, "Battery-Staple").status, 200);
  }
  // The change ended the session opened on the other instance, not its own.
  EXPECT_EQ(page(*instances[1], onB, kAccountDownloadPath).status, 401);
  EXPECT_NE(page(*instances[1], onA, kAccountPath).body.find("Signed in as"), std::string::npos);
}

}  // namespace
}  // namespace service
