// The sign-up page over real HTTP.
#include <gtest/gtest.h>

#include "service/signup_page.h"
#include "service/testing/test_service.h"

namespace service {
namespace {

using testing::fetch;
using testing::RunningService;

// Sent with every POST so that the body is parsed as a URL-encoded form.
const std::vector<std::string> kForm = {"Content-Type: application/x-www-form-urlencoded"};

// Opens the exact address the plug-in uses, query included, and looks for the form's target and
// its three field names.
TEST(Signup, ThePlugInsAddressShowsTheForm) {
  RunningService service;
  auto r = fetch("GET", service.url("/registration.jsp?action=Navigation&param=0"));
  EXPECT_EQ(r.status, 200);
  for (const char* part : {"<form method=\"post\" action=\"/registration.jsp\"", "name=\"user\"",
                           "name=\"pass\"", "name=\"pass2\""}) {
    EXPECT_NE(r.body.find(part), std::string::npos) << part;
  }
}

// Posts a password made of URL-reserved characters plus a two-byte UTF-8 letter, then reads the
// data URL with that password as the engine would encode it.
TEST(Signup, AnyPasswordWorksAndBothSpellingsOfALetterMatch) {
  RunningService service;
  // "p+q r&s=t?u%v#w" and an e with acute accent, as a browser posts them.
  auto r = fetch("POST", service.url("/registration.jsp"),
                 "user=dora&pass=p%2Bq+r%26s%3Dt%3Fu%25v%23w%C3%A9&pass2=p%2Bq+r%26s%3Dt%3Fu%25v%23w%C3%A9",
                 kForm);
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("Account created"), std::string::npos) << r.body;
  // As the engine writes it: reserved characters as they are, a space as
  // %20, "%" and "#" escaped, the letter in its code page (1252: E9) or in
  // UTF-8.
  EXPECT_EQ(fetch("GET", service.dataUrl("dora", "p+q%20r&s=t?u%25v%23w%E9", "get")).status, 200);
  // The UTF-8 spelling of the letter is accepted, as is the single-byte spelling in the request
  // before it.
  EXPECT_EQ(fetch("GET", service.dataUrl("dora", "p+q%20r&s=t?u%25v%23w%C3%A9", "get")).status, 200);
  // Without the letter the password differs, so the request is refused with 401.
  EXPECT_EQ(fetch("GET", service.dataUrl("dora", "p+q%20r&s=t?u%25v%23w", "get")).status, 401);
}

// Each row posts one bad form and expects status 400, the reason text, the form again and no
// unescaped script tag.
TEST(Signup, RefusedAttemptsShowTheFormAgainWithTheReason) {
  RunningService service;
  service.addAccount("erin", "pw");
  struct Row {
    const char* body;
    const char* reason;
  };
  // ERIN passes the exact-name lookup and is refused by the case-insensitive insert in storage.
  // The row ending in %00 fails the ASCII rule, and its <script> must come back escaped.
  const Row rows[] = {
      {"user=erin&pass=long+enough&pass2=long+enough", "The user name is taken."},
      {"user=ERIN&pass=long+enough&pass2=long+enough", "The user name is taken."},
      {"user=fred&pass=long+enough&pass2=long+enougH", "The passwords differ."},
      {"user=fred&pass=&pass2=", "Please fill in all fields."},
      {"user=&pass=long+enough&pass2=long+enough", "Please fill in all fields."},
      {"", "Please fill in all fields."},
      {"user=f%26red&pass=long+enough&pass2=long+enough", "The user name may hold only"},
      {"user=fr%C3%A9d&pass=long+enough&pass2=long+enough", "The user name may hold only"},
      {"user=%3Cscript%3E%00&pass=long+enough&pass2=long+enough", "The user name may hold only"},
      {"user=+fred&pass=long+enough&pass2=long+enough", "may not begin or end with a space"},
      {"user=fred+&pass=long+enough&pass2=long+enough", "may not begin or end with a space"},
      {"user=fred&pass=7+chars&pass2=7+chars", "at least 8 characters"},
      // Eight characters, eleven bytes: long enough.
      {"user=fred&pass=tab%09tab%09tab&pass2=tab%09tab%09tab", "control characters"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    auto r = fetch("POST", service.url("/registration.jsp"), row.body, kForm);
    EXPECT_EQ(r.status, 400);
    EXPECT_NE(r.body.find(row.reason), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("<form"), std::string::npos);
    EXPECT_EQ(r.body.find("<script>"), std::string::npos);  // the typed name is escaped
  }
  // Eight characters in eleven bytes are enough.
  auto r = fetch("POST", service.url("/registration.jsp"),
                 "user=fred&pass=%C3%A9%C3%A9%C3%A9abcde&pass2=%C3%A9%C3%A9%C3%A9abcde", kForm);
  // Three two-byte letters and five ASCII letters make eight characters, so this password is
  // accepted.
  EXPECT_EQ(r.status, 200) << r.body;
  std::vector<AccountSummary> accounts;
  ASSERT_EQ(service.storage().listAccounts(accounts), "");
  // Only erin and this fred exist, which shows that no refused row created an account.
  EXPECT_EQ(accounts.size(), 2u);
}

TEST(Signup, IsThrottledPerAddressAndCanBeTurnedOff) {
  RunningService service;
  auto signUp = [&](int n) {
    std::string name = "user" + std::to_string(n);
    return fetch("POST", service.url("/registration.jsp"),
                 "user=" + name + "&pass=long+enough&pass2=long+enough", kForm);
  };
  // All sign-ups come from the test client's one address. The first kPerHour succeed and the next
  // one is refused.
  for (int n = 0; n < SignupLimit::kPerHour; ++n) EXPECT_EQ(signUp(n).status, 200) << n;
  auto refused = signUp(99);
  EXPECT_EQ(refused.status, 429);
  EXPECT_NE(refused.body.find("Too many accounts were created from this address"), std::string::npos)
      << refused.body;

  // With sign-up turned off, both GET and POST of the sign-up path answer 404 with a notice
  // instead of the form.
  ServerOptions closed;
  closed.signup = false;
  RunningService without(closed);
  for (const char* method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    auto r = fetch(method, without.url("/registration.jsp?action=Navigation&param=0"),
                   "user=x&pass=long+enough&pass2=long+enough", kForm);
    EXPECT_EQ(r.status, 404);
    EXPECT_NE(r.body.find("Sign-up is turned off"), std::string::npos) << r.body;
  }
}

}  // namespace
}  // namespace service
