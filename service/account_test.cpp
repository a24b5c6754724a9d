// The account page over loopback, as a browser uses it: cookies kept between
// requests, forms posted with their tokens, over plain HTTP and over HTTPS
// with a test authority.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <map>
#include <thread>

#include "exchange/document.h"
#include "exchange/testing/notation.h"
#include "platform/text.h"
#include "service/account_page.h"
#include "service/testing/test_service.h"
#include "service/throttle.h"
#include "tests/support/test_authority.h"

namespace service {
namespace {

using testing::Reply;
using testing::RunningService;

// Form values: pairs in the order posted.
using Fields = std::vector<std::pair<std::string, std::string>>;

// Percent-encodes each byte except ASCII letters, digits, '-', '_' and '.', taking the high nibble
// first. For example '&' (0x26) becomes "%26", a space becomes "%20" and each byte of a multi-byte
// UTF-8 character is encoded separately. Casting to unsigned char keeps std::isalnum defined for
// bytes above 127.
std::string urlEncode(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += platform::hexDigit(c >> 4, true);
      out += platform::hexDigit(c & 15, true);
    }
  }
  return out;
}

// The value of a hidden input of the page ("" when there is none).
std::string hiddenValue(const std::string& page, const std::string& name) {
  // Finds the input only when its name attribute is directly followed by its value attribute. The
  // +7 skips the seven characters of value=", and the value is cut at the next quote without
  // unescaping.
  std::size_t at = page.find("name=\"" + name + "\" value=\"");
  if (at == std::string::npos) return {};
  at = page.find("value=\"", at) + 7;
  return page.substr(at, page.find('"', at) - at);
}

// A browser's share of the conversation: its cookies and its own address.
class Browser {
 public:
  Browser(RunningService& service, std::string source = "127.0.0.1")
      : service_(service), source_(std::move(source)) {}

  Reply get(const std::string& target) { return send("GET", target, {}, {}); }

  // Every form goes to kAccountPath. Fields keep their given order, and only the values are
  // URL-encoded, so names must already be safe in a form body.
  Reply post(const Fields& fields) {
    std::string body;
    for (const auto& [k, v] : fields) body += (body.empty() ? "" : "&") + k + "=" + urlEncode(v);
    return send("POST", kAccountPath, body, {"Content-Type: application/x-www-form-urlencoded"});
  }

  // A form with a file, as a browser uploads one.
  Reply postFile(const Fields& fields, const std::string& fileName, const std::string& file) {
    // The boundary is fixed and field values are not escaped, so no value or file may contain it.
    // The file is always the part named "file", sent as text/html, and the body ends with the
    // closing "--" boundary.
    const std::string boundary = "----QuorvaneTestBoundary7MA4YWxkTrZu0gW";
    std::string body;
    for (const auto& [k, v] : fields) {
      body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + k + "\"\r\n\r\n" + v +
              "\r\n";
    }
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
            fileName + "\"\r\nContent-Type: text/html\r\n\r\n" + file + "\r\n--" + boundary + "--\r\n";
    return send("POST", kAccountPath, body, {"Content-Type: multipart/form-data; boundary=" + boundary});
  }

  // Signs in through the form; the answer to the sign-in POST.
  Reply signIn(const std::string& name, const std::string& password) {
    // The GET comes first so that send stores the sign-in cookie the form's token is paired with.
    // Without that cookie the POST is refused, as the stranger in the token test shows.
    Reply form = get(kAccountPath);
    return post({{"action", "signin"}, {"csrf", hiddenValue(form.body, "csrf")}, {"user", name},
                 {"pass", password}});
  }

  // The token of the signed-in page's forms.
  std::string token() { return hiddenValue(get(kAccountPath).body, "csrf"); }

  // Returned by reference so tests can read the jar, and can also put back a cookie value after
  // the service has told the browser to drop it.
  std::map<std::string, std::string>& cookies() { return cookies_; }

 private:
  // Cookies are sent as one header in the map's order of names, whatever their Path or Secure
  // attributes. From each Set-Cookie line only the name=value before the first ';' is kept. A line
  // containing Max-Age=0 removes the cookie: "quorvane_session=x; Path=/account; Max-Age=0" erases
  // quorvane_session.
  Reply send(const std::string& method, const std::string& target, const std::string& body,
             std::vector<std::string> headers) {
    std::string jar;
    for (const auto& [k, v] : cookies_) jar += (jar.empty() ? "" : "; ") + k + "=" + v;
    if (!jar.empty()) headers.push_back("Cookie: " + jar);
    Reply reply = testing::fetchFrom(source_, method, service_.url(target), body, headers);
    for (const std::string& line : reply.header("Set-Cookie")) {
      std::string pair = line.substr(0, line.find(';'));
      std::string name = pair.substr(0, pair.find('='));
      // Removal is the only attribute honoured. A cookie whose Max-Age has run out on the injected
      // clock is still sent, so the expiry test checks that the service itself refuses the old
      // session.
      if (line.find("Max-Age=0") != std::string::npos) {
        cookies_.erase(name);
      } else {
        cookies_[name] = pair.substr(pair.find('=') + 1);
      }
    }
    return reply;
  }

  RunningService& service_;
  std::string source_;
  std::map<std::string, std::string> cookies_;
};

// An empty string stands for an absent header, so the EXPECT_NE(…, "") checks test for presence.
std::string firstHeader(const Reply& reply, const std::string& name) {
  auto values = reply.header(name);
  return values.empty() ? "" : values.front();
}

// rfind at position 0 is a prefix test on the name followed by '='. The whole Set-Cookie line is
// returned, attributes included, so callers can compare the part from the first ';' on.
std::string cookieLine(const Reply& reply, const std::string& name) {
  for (const std::string& line : reply.header("Set-Cookie")) {
    if (line.rfind(name + "=", 0) == 0) return line;
  }
  return {};
}

// The notation of a document text's list ("unparsable" when it is not one).
std::string listOf(const std::string& document) {
  // Compares lists by their notation, so a test can check a download, restore or import round trip
  // with one equality against kFirstList.
  exchange::UniqueXmlDoc doc = exchange::parseDocumentText(document);
  if (!doc) return "unparsable";
  return exchange::testing::describeList(exchange::rootElement(doc.get()));
}

// The root is marked "full" so that the PUT in upload replaces the stored list with the notation's
// list.
std::string documentText(const std::string& notation) {
  exchange::UniqueXmlDoc doc = exchange::documentWithRoot(exchange::testing::parseList(notation));
  exchange::setAttribute(exchange::rootElement(doc.get()), exchange::kTypeAttribute, "full");
  return exchange::documentToText(doc.get());
}

// Folder groups nested two deep and one empty, ampersands in a name and a URL, and a non-ASCII
// name. These must all come back unchanged through restore, HTML download and import.
const char* const kFirstList =
    "News#0:[ Daily#1=daily.example/?a&b~Every_day Deep#2:[ R&D#3=rd.example/ ] "
    "Empty#4:[ ] ] Lark#5=lark.example/ Zoë#6=zoe.example/";
const char* const kSecondList = "Other#0=other.example/";

// Runs every case over HTTP and over HTTPS.
class AccountPage : public ::testing::TestWithParam<bool> {
 protected:
  // The test authority is made once for the whole suite and kept in static pointers, because it
  // must outlive each test's service; TearDownTestSuite deletes it. An empty string from
  // makeTestAuthority means success.
  static void SetUpTestSuite() {
    authorityDir_ = new testsupport::TempDir;
    authority_ = new testsupport::TestAuthority;
    ASSERT_EQ(testsupport::makeTestAuthority(authorityDir_->path(), *authority_), "");
  }
  static void TearDownTestSuite() {
    delete authority_;
    delete authorityDir_;
  }

  // Each case gets a fresh service whose time comes from clock, with the single account alice.
  // Under HTTPS the service receives the authority's certificate and key, and the test client
  // trusts the authority.
  void SetUp() override {
    ServerOptions options;
    options.now = [this] { return clock.load(); };
    if (GetParam()) {
      options.tlsCertificate = authority_->certificate.string();
      options.tlsKey = authority_->key.string();
      testing::trustAuthority(authority_->authority.string());
    }
    service = std::make_unique<RunningService>(options);
    service->addAccount("alice", "Correct-Horse");
  }
  // Clearing the trust keeps one parameter's authority from carrying over into the next case.
  void TearDown() override { testing::trustAuthority(""); }

  // Uploads a list as a computer does; returns the stored version's time stamp.
  std::string upload(const std::string& notation) {
    Reply r = testing::fetch("PUT", service->dataUrl("alice", "Correct-Horse", "put"),
                             documentText(notation));
    EXPECT_EQ(r.status, 200) << r.body;
    clock += 60;
    exchange::UniqueXmlDoc doc = exchange::parseDocumentText(r.body);
    return doc ? exchange::attribute(exchange::rootElement(doc.get()), "timestamp").value_or("") : "";
  }

  // Starts at the real current second; tests move the service's time by adding to it, for example
  // past kSessionSeconds, without waiting.
  std::atomic<std::int64_t> clock{static_cast<std::int64_t>(std::time(nullptr))};
  std::unique_ptr<RunningService> service;
  static testsupport::TempDir* authorityDir_;
  static testsupport::TestAuthority* authority_;
};

testsupport::TempDir* AccountPage::authorityDir_ = nullptr;
testsupport::TestAuthority* AccountPage::authority_ = nullptr;

// Both cookies must carry Max-Age=1800, which is kSessionSeconds (30 × 60), together with HttpOnly
// and SameSite=Strict, plus Secure only in the HTTPS run.
TEST_P(AccountPage, SignInGivesAStrictHttpOnlySessionAndWrongPasswordsAreThrottled) {
  const std::string secure = GetParam() ? "; Secure" : "";
  Browser guesser(*service, "127.0.0.2");
  Reply form = guesser.get(kAccountPath);
  EXPECT_EQ(form.status, 200) << form.body;
  std::string signinCookie = cookieLine(form, kSigninCookie);
  EXPECT_EQ(signinCookie.substr(signinCookie.find(';')),
            "; Path=/account; Max-Age=1800; HttpOnly; SameSite=Strict" + secure);
  // Each attempt repeats the GET, so every wrong password is posted with a valid token and fails
  // on the password alone, with 401.
  for (int i = 0; i < LoginThrottle::kFreeFailures; ++i) {
    Reply wrong = guesser.signIn("alice", "guess" + std::to_string(i));
    EXPECT_EQ(wrong.status, 401);
    EXPECT_NE(wrong.body.find("Unknown user name or wrong password."), std::string::npos);
  }
  // Locked: even the right password is not checked.
  Reply locked = guesser.signIn("alice", "Correct-Horse");
  // A lock answers 429 with a Retry-After header and sets no session cookie, even though this
  // password is correct.
  EXPECT_EQ(locked.status, 429);
  EXPECT_NE(firstHeader(locked, "Retry-After"), "");
  EXPECT_FALSE(guesser.cookies().count(kSessionCookie));
  // The protocol shares the lock.
  EXPECT_EQ(testing::fetchFrom("127.0.0.2", "GET", service->dataUrl("alice", "Correct-Horse", "get"))
                .status,
            429);

  // This sleeps in real time and leaves clock unchanged. The owner then signs in from a third
  // address and must get 303.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  Browser owner(*service, "127.0.0.3");
  Reply in = owner.signIn("alice", "Correct-Horse");
  EXPECT_EQ(in.status, 303) << in.body;
  EXPECT_EQ(firstHeader(in, "Location"), "/account");
  std::string session = cookieLine(in, kSessionCookie);
  EXPECT_EQ(session.substr(session.find(';')),
            "; Path=/account; Max-Age=1800; HttpOnly; SameSite=Strict" + secure);
  Reply page = owner.get(kAccountPath);
  EXPECT_NE(page.body.find("Signed in as <strong>alice</strong>"), std::string::npos) << page.body;
  EXPECT_EQ(firstHeader(page, "Cache-Control"), "no-store");

  // Signing out ends the session on the service, not only in the browser.
  std::string value = owner.cookies()[kSessionCookie];
  Reply out = owner.post({{"action", "signout"}, {"csrf", hiddenValue(page.body, "csrf")}});
  EXPECT_EQ(out.status, 303);
  EXPECT_FALSE(owner.cookies().count(kSessionCookie));
  // Putting back the value the sign-out removed shows that the service no longer accepts that
  // session: the page shows the sign-in form again.
  owner.cookies()[kSessionCookie] = value;
  EXPECT_NE(owner.get(kAccountPath).body.find("Sign in to your Quorvane account"), std::string::npos);
}

// The stamp is the second upload's. Asking with it gets a "skip" reply, because the computer
// already holds the current list.
TEST_P(AccountPage, RestoredVersionReachesAComputerAsFullAndNothingIsLost) {
  upload(kFirstList);
  std::string stamp = upload(kSecondList);
  // The computer holds the second list.
  EXPECT_NE(testing::fetch("GET", service->dataUrl("alice", "Correct-Horse", "get",
                                                   "&timestamp=" + stamp))
                .body.find("type=\"skip\""),
            std::string::npos);

  Browser browser(*service);
  ASSERT_EQ(browser.signIn("alice", "Correct-Horse").status, 303);
  Reply page = browser.get(kAccountPath);
  // Version 1 is the empty list of the new account, 2 the first upload.
  EXPECT_NE(page.body.find("id=\"restore-2\""), std::string::npos) << page.body;
  // "1 item, " matches a one-item list such as kSecondList, the current list at this point.
  EXPECT_NE(page.body.find("1 item, "), std::string::npos) << page.body;
  // token() fetches the page again, so each post carries the token of the current session's page.
  Reply restored = browser.post({{"action", "restore"}, {"version", "2"}, {"csrf", browser.token()}});
  EXPECT_EQ(restored.status, 303) << restored.body;
  EXPECT_EQ(firstHeader(restored, "Location"), "/account?done=restored");

  Reply arrived = testing::fetch("GET", service->dataUrl("alice", "Correct-Horse", "get",
                                                         "&timestamp=" + stamp));
  // After the restore, the same stamp is answered with a "full" list holding the first upload, so
  // the computer replaces its copy.
  EXPECT_NE(arrived.body.find("type=\"full\""), std::string::npos) << arrived.body;
  EXPECT_EQ(listOf(arrived.body), kFirstList);
  // The list it replaced is kept: restoring it back works too.
  page = browser.get("/account?done=restored");
  EXPECT_NE(page.body.find("The version was restored"), std::string::npos);
  EXPECT_NE(page.body.find("id=\"restore-3\""), std::string::npos);
  // A version number with no kept version is refused with 404 rather than leaving the current list
  // unchanged with a 303.
  EXPECT_EQ(browser.post({{"action", "restore"}, {"version", "99"}, {"csrf", browser.token()}}).status,
            404);
}

// Version 2 is the first upload once the second has been stored, so its download must equal the
// earlier download of the current list byte for byte.
TEST_P(AccountPage, BookmarksFilesOfTheListAndOfOldVersionsImportBackWithNothingLost) {
  upload(kFirstList);
  Browser browser(*service);
  ASSERT_EQ(browser.signIn("alice", "Correct-Horse").status, 303);
  Reply current = browser.get(kAccountDownloadPath);
  EXPECT_EQ(current.status, 200);
  EXPECT_EQ(firstHeader(current, "Content-Disposition"), "attachment; filename=\"bookmarks.html\"");
  EXPECT_NE(current.body.find("<!DOCTYPE NETSCAPE-Bookmark-file-1>"), std::string::npos);

  upload(kSecondList);
  Reply old = browser.get(std::string(kAccountDownloadPath) + "?version=2");
  EXPECT_EQ(old.status, 200);
  EXPECT_EQ(firstHeader(old, "Content-Disposition"),
            "attachment; filename=\"bookmarks-version-2.html\"");
  EXPECT_EQ(old.body, current.body);
  EXPECT_EQ(browser.get(std::string(kAccountDownloadPath) + "?version=42").status, 404);

  // Importing the old file makes the first list current again as a "full" document, and the second
  // list it replaces becomes version 3.
  Reply imported = browser.postFile({{"action", "import"}, {"csrf", browser.token()}},
                                    "bookmarks.html", old.body);
  EXPECT_EQ(imported.status, 303) << imported.body;
  Reply full = testing::fetch("GET", service->dataUrl("alice", "Correct-Horse", "get"));
  EXPECT_NE(full.body.find("type=\"full\""), std::string::npos);
  EXPECT_EQ(listOf(full.body), kFirstList);
  // The list the import replaced is in the history.
  EXPECT_NE(browser.get(kAccountPath).body.find("id=\"restore-3\""), std::string::npos);

  Reply notBookmarks = browser.postFile({{"action", "import"}, {"csrf", browser.token()}}, "page.html",
                                        "<html><body>Hello</body></html>");
  // An HTML file that is not a bookmarks file is refused with 400 and an explanation.
  EXPECT_EQ(notBookmarks.status, 400);
  EXPECT_NE(notBookmarks.body.find("The file is not a bookmarks HTML file."), std::string::npos);
}

// The cases run in order on one session. The first three fail and leave "Correct-Horse" in place;
// only the last changes the password, and it expects 303 with an empty message.
TEST_P(AccountPage, PasswordChangeTakesTheNewOneAndEndsOtherSessions) {
  Browser browser(*service), other(*service, "127.0.0.4");
  ASSERT_EQ(browser.signIn("alice", "Correct-Horse").status, 303);
  ASSERT_EQ(other.signIn("alice", "Correct-Horse").status, 303);
  struct Case {
    const char* current;
    const char* fresh;
    const char* again;
    long status;
    const char* says;
  };
  const Case cases[] = {
      {"wrong-one", "Battery-Staple", "Battery-Staple", 403, "The current password is wrong."},
      {"Correct-Horse", "Battery-Staple", "Battery-Stable", 400, "The passwords differ."},
      {"Correct-Horse", "short", "short", 400, "The password is too short"},
      {"Correct-Horse", "Battery-Staple", "Battery-Staple", 303, ""},
  };
  for (const Case& c : cases) {
    // Labels any failure with the new password and its repetition, the part that tells the cases
    // apart.
    SCOPED_TRACE(c.fresh + std::string("/") + c.again);
    Reply r = browser.post({{"action", "password"}, {"csrf", browser.token()}, {"current", c.current},
                            {"new", c.fresh}, {"new2", c.again}});
    EXPECT_EQ(r.status, c.status);
    // An empty expected text is always found, because find("") returns 0, so the successful case
    // checks only its status.
    EXPECT_NE(r.body.find(c.says), std::string::npos) << r.body;
  }
  // After the change the protocol refuses the old password and takes the new one. The session that
  // made the change stays signed in, while the other session is refused with 401.
  EXPECT_EQ(testing::fetch("GET", service->dataUrl("alice", "Correct-Horse", "get")).status, 401);
  EXPECT_EQ(testing::fetch("GET", service->dataUrl("alice", "Battery-Staple", "get")).status, 200);
  EXPECT_NE(browser.get(kAccountPath).body.find("Signed in as"), std::string::npos);
  EXPECT_EQ(other.get(kAccountDownloadPath).status, 401);
}

TEST_P(AccountPage, FormsWithoutTheirTokenAndExpiredSessionsAreRefused) {
  upload(kFirstList);
  upload(kSecondList);
  Browser browser(*service);
  ASSERT_EQ(browser.signIn("alice", "Correct-Horse").status, 303);
  const std::string token = browser.token();
  const std::string missing;
  // A string of '0' characters as long as the real token, posted alongside an empty token; both
  // must be refused with 403 for restore and import alike.
  const std::string forged(token.size(), '0');
  for (const std::string& given : {missing, forged}) {
    Reply r = browser.post({{"action", "restore"}, {"version", "2"}, {"csrf", given}});
    EXPECT_EQ(r.status, 403);
    r = browser.postFile({{"action", "import"}, {"csrf", given}}, "b.html", "<DL><p></DL>");
    EXPECT_EQ(r.status, 403);
  }
  // A sign-in form posted from elsewhere has no sign-in cookie to match.
  Browser stranger(*service, "127.0.0.5");
  // The stranger never fetched the form, so it holds no sign-in cookie and the post is refused,
  // whatever token it carries.
  EXPECT_EQ(stranger.post({{"action", "signin"}, {"csrf", forged}, {"user", "alice"},
                           {"pass", "Correct-Horse"}})
                .status,
            403);
  // The current list is still the second upload, so none of the refused forms changed anything.
  EXPECT_EQ(listOf(testing::fetch("GET", service->dataUrl("alice", "Correct-Horse", "get")).body),
            kSecondList);

  // Moving the injected clock one second past the session's lifetime ends it. The browser still
  // sends the cookie, and the page falls back to the sign-in form.
  clock += kSessionSeconds + 1;
  Reply page = browser.get(kAccountPath);
  EXPECT_NE(page.body.find("Sign in to your Quorvane account"), std::string::npos);
  // A post with the old token is refused with 401 and a session-expired message, and the download
  // is refused as well.
  Reply late = browser.post({{"action", "restore"}, {"version", "2"}, {"csrf", token}});
  EXPECT_EQ(late.status, 401);
  EXPECT_NE(late.body.find("Your session has expired"), std::string::npos);
  EXPECT_EQ(browser.get(kAccountDownloadPath).status, 401);
  EXPECT_EQ(listOf(testing::fetch("GET", service->dataUrl("alice", "Correct-Horse", "get")).body),
            kSecondList);
}

// Runs each case once over HTTP (false) and once over HTTPS (true), with test names ending in Http
// and Https.
INSTANTIATE_TEST_SUITE_P(Transport, AccountPage, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Https" : "Http";
                         });

}  // namespace
}  // namespace service
