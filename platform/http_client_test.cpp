#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <vector>

#include "platform/last_error.h"
#include "tests/support/child_process.h"
#include "tests/support/http_test_server.h"
#include "tests/support/proxy_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_prefix.h"

namespace {

using platform::HttpConnection;
using platform::HttpRequest;
using platform::HttpSession;
using platform::InternetAccess;

// Most requests reuse the connection and leave 3xx unfollowed, so a redirect reaches the test as
// the server sent it.
constexpr uint32_t kFlags = platform::kInternetFlagExistingConnect | platform::kInternetFlagNoAutoRedirect;

// Routes of the recording server used below.
testsupport::TestResponse answer(const testsupport::SeenRequest& request) {
  testsupport::TestResponse response;
  // The query is cut off before routing, so "/big?user=a%20b&x=1" is answered as "/big".
  const std::string path = request.target.substr(0, request.target.find('?'));
  if (path == "/redirect") {
    response.status = 302;
    response.headers["Location"] = "/elsewhere";
    response.body = "moved";
  } else if (path == "/big") {
    // 5000 bytes plus "end" make 5003, the size that the chunk, size-limit and download tests
    // check.
    response.body = std::string(5000, 'b') + "end";
  } else if (path == "/missing") {
    response.status = 404;
  } else {
    // Every path not matched above, such as "/data" or "/elsewhere", gets this small body; the
    // tests expect status 200 for it.
    response.body = "<?xml version=\"1.0\"?><ok/>";
  }
  return response;
}

// Drains the body, relying on read() returning 0 only at its end.
std::string readAll(HttpRequest& request) {
  std::string body;
  char chunk[1024];
  size_t got;
  while ((got = request.read(chunk, sizeof chunk)) != 0) body.append(chunk, got);
  return body;
}

class HttpClientTest : public ::testing::Test {
 protected:
  // The handler is installed before each test; tests that need other answers replace it with
  // setHandler.
  void SetUp() override { server_.setHandler(answer); }
  testsupport::TempPrefix prefix_;
  testsupport::NoProxyEnvironment noProxy_;
  testsupport::HttpTestServer server_;
};

TEST_F(HttpClientTest, GetSendsObjectAndHeadersAndReadsTheBodyInChunks) {
  HttpSession session("Agent/1.0", InternetAccess::Preconfigured);
  HttpConnection connection(session, "127.0.0.1", server_.port());
  HttpRequest request(connection, "GET", "/big?user=a%20b&x=1", kFlags);
  ASSERT_TRUE(request.valid());
  EXPECT_TRUE(request.addHeaders("X-One: first", platform::kHttpAddReqFlagAddIfNew));
  // The name differs only in case, so AddIfNew treats it as the same header and refuses it; the
  // server later sees only "first".
  EXPECT_FALSE(request.addHeaders("x-one: second", platform::kHttpAddReqFlagAddIfNew));
  EXPECT_EQ(platform::lastError(), platform::kHttpHeaderAlreadyExists);
  ASSERT_EQ(request.send(), "");
  EXPECT_EQ(request.statusCode(), 200u);
  char chunk[1024];
  // The first read fills the whole buffer, leaving 5003 - 1024 = 3979 bytes for readAll.
  EXPECT_EQ(request.read(chunk, sizeof chunk), 1024u);
  std::string rest = readAll(request);
  EXPECT_EQ(rest.size(), 5003u - 1024u);
  EXPECT_EQ(request.read(chunk, sizeof chunk), 0u);

  auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/big?user=a%20b&x=1");
  EXPECT_EQ(seen[0].headers["user-agent"], "Agent/1.0");
  EXPECT_EQ(seen[0].headers.count("x-one"), 1u);
  EXPECT_EQ(seen[0].headers["x-one"], "first");
  // No Accept header is sent unless the caller adds one.
  EXPECT_EQ(seen[0].headers.count("accept"), 0u);
}

TEST_F(HttpClientTest, PutSendsTheBodyWithItsLength) {
  HttpSession session("Agent/1.0", InternetAccess::Direct);
  HttpConnection connection(session, "127.0.0.1", server_.port());
  {
    HttpRequest empty(connection, "PUT", "/data?function=remove", kFlags);
    // A zero-length body can be announced and ended without any writeBody; the request still goes
    // out with Content-Length 0.
    ASSERT_EQ(empty.beginSend(0), "");
    ASSERT_EQ(empty.endSend(), "");
  }
  HttpRequest request(connection, "PUT", "/data?function=put", kFlags);
  // 7 is the length of "<a/>" (4) plus "xyz" (3), written in two parts.
  ASSERT_EQ(request.beginSend(7), "");
  ASSERT_EQ(request.writeBody("<a/>"), "");
  ASSERT_EQ(request.writeBody("xyz"), "");
  ASSERT_EQ(request.endSend(), "");
  EXPECT_EQ(request.statusCode(), 200u);

  auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "PUT");
  EXPECT_EQ(seen[0].body, "");
  EXPECT_EQ(seen[0].headers["content-length"], "0");
  EXPECT_EQ(seen[1].body, "<a/>xyz");
  EXPECT_EQ(seen[1].headers["content-length"], "7");
  // No Expect header is sent, so the server gets the body without a 100-continue round.
  EXPECT_EQ(seen[1].headers.count("expect"), 0u);
  // The second request reused the first one's connection.
  EXPECT_EQ(seen[0].remotePort, seen[1].remotePort);
}

TEST_F(HttpClientTest, BodyLongerOrShorterThanAnnouncedFails) {
  HttpSession session("Agent/1.0", InternetAccess::Direct);
  HttpConnection connection(session, "127.0.0.1", server_.port());
  HttpRequest longer(connection, "PUT", "/data", kFlags);
  ASSERT_EQ(longer.beginSend(2), "");
  // Writing 3 bytes after announcing 2 fails at once in writeBody; writing 3 of 5 fails only when
  // endSend finds the body short.
  EXPECT_NE(longer.writeBody("abc"), "");
  HttpRequest shorter(connection, "PUT", "/data", kFlags);
  ASSERT_EQ(shorter.beginSend(5), "");
  ASSERT_EQ(shorter.writeBody("abc"), "");
  EXPECT_NE(shorter.endSend(), "");
  // Neither body arrived as announced, so the recording server logged no request.
  EXPECT_TRUE(server_.seen().empty());
}

TEST_F(HttpClientTest, WithoutExistingConnectEachRequestOpensItsOwnConnection) {
  HttpSession session("Agent/1.0", InternetAccess::Direct);
  HttpConnection connection(session, "127.0.0.1", server_.port());
  for (int i = 0; i < 2; ++i) {
    // Without kInternetFlagExistingConnect, the two requests come from different client ports,
    // which shows two separate connections.
    HttpRequest request(connection, "GET", "/data", platform::kInternetFlagNoAutoRedirect);
    ASSERT_EQ(request.send(), "");
  }
  auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0].remotePort, seen[1].remotePort);
}

TEST_F(HttpClientTest, RedirectIsNotFollowedWithTheFlag) {
  HttpSession session("Agent/1.0", InternetAccess::Direct);
  HttpConnection connection(session, "127.0.0.1", server_.port());
  HttpRequest request(connection, "GET", "/redirect", kFlags);
  ASSERT_EQ(request.send(), "");
  EXPECT_EQ(request.statusCode(), 302u);
  EXPECT_EQ(readAll(request), "moved");
  EXPECT_EQ(server_.seen().size(), 1u);

  // Without kInternetFlagNoAutoRedirect, the client follows Location to "/elsewhere". That route
  // answers 200, and it is the last target the server saw.
  HttpRequest follows(connection, "GET", "/redirect", platform::kInternetFlagExistingConnect);
  ASSERT_EQ(follows.send(), "");
  EXPECT_EQ(follows.statusCode(), 200u);
  EXPECT_EQ(server_.seen().back().target, "/elsewhere");
}

TEST_F(HttpClientTest, ResponseOverTheLimitFailsAndKeepsNothing) {
  HttpSession session("Agent/1.0", InternetAccess::Direct);
  HttpConnection connection(session, "127.0.0.1", server_.port());
  HttpRequest request(connection, "GET", "/big", kFlags);
  // The limit is one byte below the 5003-byte body, so the exchange fails with a text naming 5002.
  // Afterwards read() yields nothing.
  request.setMaxResponseBytes(5002);
  const std::string error = request.send();
  EXPECT_NE(error, "");
  EXPECT_NE(error.find("5002"), std::string::npos) << error;
  char chunk[16];
  EXPECT_EQ(request.read(chunk, sizeof chunk), 0u);

  HttpRequest fits(connection, "GET", "/big", kFlags);
  // A limit equal to the body's length passes, so a body of exactly maxResponseBytes is allowed.
  fits.setMaxResponseBytes(5003);
  EXPECT_EQ(fits.send(), "");
  EXPECT_EQ(readAll(fits).size(), 5003u);
}

TEST_F(HttpClientTest, RefusedConnectionFailsWithItsOwnText) {
  // The connection goes to a loopback port with no listener. The failure must carry its own text
  // within kInternetErrorTextMax and set kInternetCannotConnect.
  const uint16_t closed = testsupport::freeLoopbackPort();
  HttpSession session("Agent/1.0", InternetAccess::Direct);
  HttpConnection connection(session, "127.0.0.1", closed);
  HttpRequest request(connection, "GET", "/data", kFlags);
  const std::string error = request.send();
  EXPECT_NE(error, "");
  EXPECT_LE(error.size(), platform::kInternetErrorTextMax);
  EXPECT_EQ(platform::lastError(), platform::kInternetCannotConnect) << error;
}

TEST_F(HttpClientTest, SilentServerFailsAfterTheLowSpeedWindow) {
  testsupport::SilentServer silent;
  // T = 300 makes the low-speed window 300 ms and the deadline 3000 ms. Since the silent server
  // sends nothing, the low-speed limit ends the request first.
  testsupport::ScopedEnv timeout("QUORVANE_NET_TIMEOUT_MS", "300");
  HttpSession session("Agent/1.0", InternetAccess::Direct);
  HttpConnection connection(session, "127.0.0.1", silent.port());
  for (const char* method : {"GET", "PUT"}) {
    SCOPED_TRACE(method);
    HttpRequest request(connection, method, "/data", kFlags);
    const auto started = std::chrono::steady_clock::now();
    // The 4-byte PUT body counts toward the 1024 bytes but is far short of them, so the upload
    // fails the same way.
    const std::string error = request.send(std::string(method) == "PUT" ? "<a/>" : "");
    EXPECT_EQ(error, "The operation timed out: fewer than 1024 bytes moved in 300 ms.");
    EXPECT_EQ(platform::lastError(), platform::kInternetTimeout) << error;
    EXPECT_EQ(request.limitHit(), platform::HttpLimit::LowSpeed);
    // Generous bound: only "not the 60 seconds default" matters here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  }
}

TEST_F(HttpClientTest, TrickleAndEndlessAnswersEndAtTheirLimit) {
  HttpSession session("Agent/1.0", InternetAccess::Direct);
  // connectMs 2000, lowSpeedBytes 1024, lowSpeedWindowMs 400, deadlineMs 1500.
  session.setLimits({2000, 1024, 400, 1500});
  HttpConnection connection(session, "127.0.0.1", server_.port());
  // Answers that hold a request without ever falling silent: a byte every
  // 50 ms, and 16 KB every 5 ms without end.
  using std::chrono::milliseconds;
  struct Row {
    const char* label;
    std::string part;
    milliseconds pause;
    const char* method;
    platform::HttpLimit limit;
    const char* error;
  };
  // A byte every 50 ms moves about 8 bytes per 400 ms window, well under 1024, so LowSpeed is hit.
  // 16384 bytes every 5 ms is far above the rate, so only the 1500 ms deadline can end it.
  const Row rows[] = {
      {"trickle", "x", milliseconds(50), "GET", platform::HttpLimit::LowSpeed,
       "The operation timed out: fewer than 1024 bytes moved in 400 ms."},
      {"trickling answer to an upload", "x", milliseconds(50), "PUT", platform::HttpLimit::LowSpeed,
       "The operation timed out: fewer than 1024 bytes moved in 400 ms."},
      {"endless", std::string(16384, 'x'), milliseconds(5), "GET", platform::HttpLimit::Deadline,
       "The operation timed out: the transfer did not end within 1500 ms."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The handler captures row by reference; it is valid because each request finishes within the
    // loop iteration.
    server_.setHandler([&row](const testsupport::SeenRequest&) {
      testsupport::TestResponse response;
      response.stream = testsupport::repeatParts(row.part, row.pause);
      return response;
    });
    HttpRequest request(connection, row.method, "/data", kFlags);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(request.send(std::string(row.method) == "PUT" ? "<a/>" : ""), row.error);
    EXPECT_EQ(platform::lastError(), platform::kInternetTimeout);
    EXPECT_EQ(request.limitHit(), row.limit);
    char chunk[16];
    // A request ended by a limit leaves no body to read, even though bytes had arrived.
    EXPECT_EQ(request.read(chunk, sizeof chunk), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  }
  // The script download of the automatic proxy has the same limits.
  testsupport::ScopedEnv timeout("QUORVANE_NET_TIMEOUT_MS", "300");
  server_.setHandler([](const testsupport::SeenRequest&) {
    testsupport::TestResponse response;
    response.stream = testsupport::repeatParts("x", milliseconds(50));
    return response;
  });
  testsupport::TempDir dir;
  const std::string url = "http://127.0.0.1:" + std::to_string(server_.port()) + "/proxy.pac";
  EXPECT_EQ(platform::downloadUrlToFile(url, dir.path() / "proxy.pac"),
            "The operation timed out: fewer than 1024 bytes moved in 300 ms.");
}

TEST(HttpLimits, TestTimeoutShortensAllButTheByteCount) {
  HttpSession session("Agent/1.0", InternetAccess::Direct);
  // The four values are connectMs, lowSpeedBytes, lowSpeedWindowMs and deadlineMs, in the order
  // limitsOf returns them.
  session.setLimits({5000, 2048, 6000, 70000});
  auto limitsOf = [&session] {
    const platform::HttpLimits limits = session.limits();
    return std::vector<unsigned>{limits.connectMs, limits.lowSpeedBytes, limits.lowSpeedWindowMs,
                                 limits.deadlineMs};
  };
  {
    // With the variable unset, the session's own limits come back unchanged.
    testsupport::ScopedEnv timeout("QUORVANE_NET_TIMEOUT_MS", nullptr);
    EXPECT_EQ(limitsOf(), (std::vector<unsigned>{5000, 2048, 6000, 70000}));
  }
  {
    testsupport::ScopedEnv timeout("QUORVANE_NET_TIMEOUT_MS", "300");
    // T = 300 gives connect 300, window 300 and deadline 10 * 300 = 3000, while the byte count
    // stays 2048.
    EXPECT_EQ(limitsOf(), (std::vector<unsigned>{300, 2048, 300, 3000}));
  }
  {
    testsupport::ScopedEnv timeout("QUORVANE_NET_TIMEOUT_MS", "0");
    // "0" is not a positive number, so the override is ignored.
    EXPECT_EQ(limitsOf(), (std::vector<unsigned>{5000, 2048, 6000, 70000}));
  }
}

TEST_F(HttpClientTest, ExplicitProxyAndItsBypassList) {
  testsupport::TempDir dir;
  testsupport::ProxyProcess proxy(dir.path());
  ASSERT_TRUE(proxy.start());
  {
    HttpSession session("Agent/1.0", InternetAccess::Proxy, proxy.hostPort(), "other.example");
    HttpConnection connection(session, "127.0.0.1", server_.port());
    HttpRequest request(connection, "GET", "/data?a=1&b=%22", kFlags);
    ASSERT_EQ(request.send(), "");
    EXPECT_EQ(request.statusCode(), 200u);
  }
  {
    HttpSession session("Agent/1.0", InternetAccess::Proxy, proxy.hostPort(), "<local>;127.0.0.1");
    HttpConnection connection(session, "127.0.0.1", server_.port());
    HttpRequest request(connection, "GET", "/direct", kFlags);
    ASSERT_EQ(request.send(), "");
  }
  const std::vector<std::string> lines = proxy.requestLines();
  ASSERT_EQ(lines.size(), 1u);
  // The proxy saw only the first request, in absolute form with the query kept as written. The
  // server saw both requests, one through the proxy and one directly.
  EXPECT_EQ(lines[0], "GET http://127.0.0.1:" + std::to_string(server_.port()) + "/data?a=1&b=%22 HTTP/1.1");
  EXPECT_EQ(server_.seen().size(), 2u);
}

// What answered, for the caller's log: the status line's reason, the proxy
// the request went through, and a proxy's refusal of an HTTPS tunnel, which
// fails the request before the server is reached.
TEST_F(HttpClientTest, TellsWhatAnsweredAndThroughWhichProxy) {
  testsupport::TempDir dir;
  testsupport::ProxyProcess proxy(dir.path());
  // The proxy demands credentials that no request carries, so it answers 407 to everything.
  ASSERT_TRUE(proxy.start("bob", "pa55"));
  struct Row {
    const char* label;
    bool throughProxy;
    uint32_t flags;
    const char* object;
    bool fails;
    unsigned status;
    unsigned proxyStatus;
    const char* reason;
  } rows[] = {
      {"direct", false, kFlags, "/data", false, 200, 0, "OK"},
      {"direct, missing", false, kFlags, "/missing", false, 404, 0, "Not Found"},
      {"proxy wants credentials", true, kFlags, "/data", false, 407, 0,
       "Proxy Authentication Required"},
      {"proxy refuses the tunnel", true, kFlags | platform::kInternetFlagSecure, "/data", true, 0,
       407, "Proxy Authentication Required"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    HttpSession session("Agent/1.0",
                        row.throughProxy ? InternetAccess::Proxy : InternetAccess::Direct,
                        row.throughProxy ? proxy.hostPort() : "");
    HttpConnection connection(session, "127.0.0.1", server_.port());
    HttpRequest request(connection, "GET", row.object, row.flags);
    EXPECT_EQ(request.send().empty(), !row.fails);
    EXPECT_EQ(request.statusCode(), row.status);
    EXPECT_EQ(request.proxyStatusCode(), row.proxyStatus);
    EXPECT_EQ(request.statusText(), row.reason);
    EXPECT_EQ(request.proxyUsed(), row.throughProxy ? proxy.hostPort() : "");
  }
  // Only the two direct rows reached the server.
  EXPECT_EQ(server_.seen().size(), 2u);  // the proxy passed nothing on
}

TEST_F(HttpClientTest, PreconfiguredAccessUsesTheManualProxy) {
  testsupport::TempDir dir;
  testsupport::ProxyProcess proxy(dir.path());
  ASSERT_TRUE(proxy.start());
  // The http_proxy variable stands for the system's manual proxy, which Preconfigured access
  // follows.
  testsupport::ScopedEnv manual("http_proxy", "http://" + proxy.hostPort() + "/");
  HttpSession session("Agent/1.0", InternetAccess::Preconfigured);
  HttpConnection connection(session, "127.0.0.1", server_.port());
  HttpRequest request(connection, "GET", "/data", kFlags);
  ASSERT_EQ(request.send(), "");
  EXPECT_EQ(proxy.requestLines().size(), 1u);

  HttpSession direct("Agent/1.0", InternetAccess::Direct);
  HttpConnection directConnection(direct, "127.0.0.1", server_.port());
  HttpRequest directRequest(directConnection, "GET", "/data", kFlags);
  ASSERT_EQ(directRequest.send(), "");
  // A Direct session ignores that setting, so the proxy's count stays at 1.
  EXPECT_EQ(proxy.requestLines().size(), 1u);
}

TEST_F(HttpClientTest, DownloadUrlToFile) {
  testsupport::TempDir dir;
  const auto target = dir.path() / "script.pac";
  const std::string url = "http://127.0.0.1:" + std::to_string(server_.port()) + "/big";
  ASSERT_EQ(platform::downloadUrlToFile(url, target), "");
  std::ifstream in(target);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.size(), 5003u);

  const auto copy = dir.path() / "copy.pac";
  // A file URL copies the downloaded file, and the copy has the same 5003 bytes.
  ASSERT_EQ(platform::downloadUrlToFile("file://" + target.string(), copy), "");
  EXPECT_EQ(std::filesystem::file_size(copy), 5003u);

  // A 404 answer is reported as a failure with a non-empty error text.
  EXPECT_NE(platform::downloadUrlToFile(
                "http://127.0.0.1:" + std::to_string(server_.port()) + "/missing", copy),
            "");
}

TEST(ParseUrl, Table) {
  struct Row {
    const char* url;
    bool ok;
    const char* scheme;
    bool isHttp;
    const char* host;
    uint16_t port;
    const char* object;
  };
  // The scheme is lowered but the host keeps its case. A query without a path gets "/" in front,
  // and user info and fragment are dropped. IPv6 brackets are removed. A missing host or scheme, a
  // port above 65535, a non-digit port and the empty text all fail.
  const Row rows[] = {
      {"http://example.org:8080/data?user=a&pass=b", true, "http", true, "example.org", 8080, "/data?user=a&pass=b"},
      {"http://example.org/data", true, "http", true, "example.org", 80, "/data"},
      {"HTTP://Example.org", true, "http", true, "Example.org", 80, "/"},
      {"http://example.org?x=1", true, "http", true, "example.org", 80, "/?x=1"},
      {"https://example.org/", true, "https", false, "example.org", 443, "/"},
      {"http://u:p@example.org:81/a#frag", true, "http", true, "example.org", 81, "/a"},
      {"http://[::1]:8080/x", true, "http", true, "::1", 8080, "/x"},
      {"http:///data", false, "", false, "", 0, ""},
      {"example.org/data", false, "", false, "", 0, ""},
      {"http://example.org:99999/", false, "", false, "", 0, ""},
      {"http://example.org:8a/", false, "", false, "", 0, ""},
      {"", false, "", false, "", 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    platform::UrlParts parts;
    ASSERT_EQ(platform::parseUrl(row.url, &parts), row.ok);
    // A failed parse leaves no parts worth checking.
    if (!row.ok) continue;
    EXPECT_EQ(parts.scheme, row.scheme);
    EXPECT_EQ(parts.isHttp, row.isHttp);
    EXPECT_EQ(parts.host, row.host);
    EXPECT_EQ(parts.port, row.port);
    EXPECT_EQ(parts.object, row.object);
  }
}

}  // namespace
