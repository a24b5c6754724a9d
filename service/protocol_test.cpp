// The bookmark protocol over real HTTP against a running service.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "exchange/document.h"
#include "exchange/timestamp.h"
#include "service/testing/test_service.h"

namespace service {
namespace {

using testing::connectFrom;
using testing::fetch;
using testing::Reply;
using testing::RunningService;

// Builds a full upload around `items` with a fixed time stamp and the standard declaration. Item
// texts are inserted unescaped, so callers pass markup that is already well formed.
std::string listOf(const std::string& items) {
  return "<?xml version=\"1.0\"?>\n"
         "<!DOCTYPE bookmarks PUBLIC \"-//Veltrane Corp.//Lark-Fen Exchange//EN\" "
         "\"exchange.dtd\">\n"
         "<bookmarks timestamp=\"2005-03-07-09-05-00\" type=\"full\">" +
         items + "</bookmarks>\n";
}

// The name also serves as the link's path, so names must be safe in both element text and a URL.
std::string bookmark(const std::string& name) {
  return "<bookmark><name>" + name + "</name><link>http://example.org/" + name +
         "</link></bookmark>";
}

// The root of a downloaded document, read the way the engine reads it.
struct Answer {
  // Stays "(none)" for an attribute the root lacks, and empty when the body does not parse at all.
  std::string type, timestamp;
  // -1 marks a body that did not parse, kept apart from 0, which is a parsed list with no items.
  int items = -1;
  std::string firstName;
  bool uniform = true;  // every item has the first item's name
};

// Counts only element children of the root, taking each one's name child as its name; an item
// without a name counts with the name "".
Answer readAnswer(const std::string& body) {
  Answer a;
  exchange::UniqueXmlDoc doc = exchange::parseDocumentText(body);
  if (!doc) return a;
  xmlNode* root = exchange::rootElement(doc.get());
  a.type = exchange::attribute(root, "type").value_or("(none)");
  a.timestamp = exchange::attribute(root, "timestamp").value_or("(none)");
  a.items = 0;
  for (xmlNode* n = root->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    std::string name = exchange::childText(n, "name").value_or("");
    // The post-increment tests the count before adding, so only the first element records its
    // name. The comparison below can then never fail for that first item.
    if (a.items++ == 0) a.firstName = name;
    if (name != a.firstName) a.uniform = false;
  }
  return a;
}

// Each test gets its own running service holding one account; get and put always use the right
// password, and `extra` is appended to the query.
class Protocol : public ::testing::Test {
 protected:
  void SetUp() override { service.addAccount("alice", "s3cret"); }
  Reply get(const std::string& extra = {}) {
    return fetch("GET", service.dataUrl("alice", "s3cret", "get", extra));
  }
  Reply put(const std::string& body) {
    return fetch("PUT", service.dataUrl("alice", "s3cret", "put"), body);
  }
  RunningService service;
};

// Every row sends one request and checks its status, and whether an XML document or plain text
// came back. Error answers must still have a body.
TEST_F(Protocol, StatusTable) {
  struct Row {
    const char* label;
    const char* method;
    std::string url;
    std::string body;
    long status;
    bool xml;  // the body starts with "<?xml"
  };
  const std::string items = listOf(bookmark("a"));
  const Row rows[] = {
      {"get", "GET", service.dataUrl("alice", "s3cret", "get"), "", 200, true},
      {"put", "PUT", service.dataUrl("alice", "s3cret", "put"), items, 200, true},
      {"remove", "PUT", service.dataUrl("alice", "s3cret", "remove"), "", 200, true},
      {"wrong password", "GET", service.dataUrl("alice", "wrong", "get"), "", 401, false},
      {"empty password", "GET", service.dataUrl("alice", "", "get"), "", 401, false},
      {"unknown user", "GET", service.dataUrl("bob", "s3cret", "get"), "", 401, false},
      {"put, wrong password", "PUT", service.dataUrl("alice", "x", "put"), items, 401, false},
      {"no function", "GET", service.url("/data?user=alice&pass=s3cret"), "", 400, false},
      {"unknown function", "GET", service.dataUrl("alice", "s3cret", "fetch"), "", 400, false},
      {"put by GET", "GET", service.dataUrl("alice", "s3cret", "put"), "", 400, false},
      {"get by PUT", "PUT", service.dataUrl("alice", "s3cret", "get"), items, 400, false},
      {"body not XML", "PUT", service.dataUrl("alice", "s3cret", "put"), "bookmarks", 400, false},
      {"other root", "PUT", service.dataUrl("alice", "s3cret", "put"),
       "<?xml version=\"1.0\"?><x/>", 400, false},
      {"empty body", "PUT", service.dataUrl("alice", "s3cret", "put"), "", 400, false},
      {"other path", "GET", service.url("/datas?user=alice&pass=s3cret&function=get"), "", 404,
       false},
  };
  for (const Row& row : rows) {
    // Names the failing row in the assertion output, since all rows share the same lines.
    SCOPED_TRACE(row.label);
    Reply r = fetch(row.method, row.url, row.body);
    EXPECT_EQ(r.status, row.status) << r.error << r.body;
    // rfind starting at 0 only matches at the very start, so this tests a prefix.
    EXPECT_EQ(r.body.rfind("<?xml", 0) == 0, row.xml) << r.body;
    EXPECT_FALSE(r.body.empty());
  }
}

TEST_F(Protocol, AnAccountWithoutAListGetsAnEmptyFullList) {
  Answer a = readAnswer(get().body);
  EXPECT_EQ(a.type, "full");
  EXPECT_EQ(a.items, 0);
  // A stamp that parses to nonzero shows the empty answer still carries a real time, not a
  // placeholder.
  EXPECT_NE(exchange::parseTimestamp(a.timestamp), 0);
  // Its time stamp names the empty list like any other version.
  EXPECT_EQ(readAnswer(get("&timestamp=" + a.timestamp).body).type, "skip");
}

TEST_F(Protocol, SkipOnlyForTheStoredVersionAcrossTwoUploadsInOneSecond) {
  ASSERT_EQ(put(listOf(bookmark("first"))).status, 200);
  Answer first = readAnswer(get().body);
  ASSERT_EQ(put(listOf(bookmark("second") + bookmark("third"))).status, 200);
  Answer second = readAnswer(get().body);
  // Each version has its own time stamp, even within one second.
  EXPECT_NE(first.timestamp, second.timestamp);
  // Comparing the texts works because the fields are zero-padded to fixed widths, so text order is
  // time order.
  EXPECT_GT(second.timestamp, first.timestamp);

  // A client that holds the older stamp gets the whole current list, not a skip.
  Answer withOld = readAnswer(get("&timestamp=" + first.timestamp).body);
  EXPECT_EQ(withOld.type, "full");
  EXPECT_EQ(withOld.items, 2);
  EXPECT_EQ(withOld.firstName, "second");
  EXPECT_EQ(withOld.timestamp, second.timestamp);

  Answer withCurrent = readAnswer(get("&timestamp=" + second.timestamp).body);
  EXPECT_EQ(withCurrent.type, "skip");
  EXPECT_EQ(withCurrent.items, 0);
  EXPECT_EQ(withCurrent.timestamp, second.timestamp);

  // Unpadded fields name the same time; garbage names none.
  std::string unpadded;
  // Splits the stamp at each '-', and stoi drops the leading zeros. For example
  // "2005-03-07-09-05-00" becomes "2005-3-7-9-5-0". On the last field find gives npos and min
  // clamps it to size(), so start moves past the end and the loop stops.
  for (std::size_t start = 0; start < second.timestamp.size();) {
    std::size_t end = std::min(second.timestamp.find('-', start), second.timestamp.size());
    unpadded +=
        (start ? "-" : "") + std::to_string(std::stoi(second.timestamp.substr(start, end - start)));
    start = end + 1;
  }
  EXPECT_EQ(readAnswer(get("&timestamp=" + unpadded).body).type, "skip");
  // An unreadable stamp matches no version, so the answer is full.
  EXPECT_EQ(readAnswer(get("&timestamp=yesterday").body).type, "full");
}

TEST_F(Protocol, RemoveClearsTheListWithANewTimeStamp) {
  ASSERT_EQ(put(listOf(bookmark("a"))).status, 200);
  Answer before = readAnswer(get().body);
  ASSERT_EQ(fetch("PUT", service.dataUrl("alice", "s3cret", "remove")).status, 200);
  // Sending the old stamp shows the removal made a new version: a skip here would mean the stamp
  // was unchanged.
  Answer after = readAnswer(get("&timestamp=" + before.timestamp).body);
  EXPECT_EQ(after.type, "full");
  EXPECT_EQ(after.items, 0);
  EXPECT_GT(after.timestamp, before.timestamp);
}

TEST_F(Protocol, StoredListKeepsTextsAndCarriesTheStandardDeclaration) {
  // A foreign declaration is replaced; "&" and "<" survive; the answer's
  // root says full with the stored time whatever the upload said.
  std::string upload =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!DOCTYPE bookmarks SYSTEM \"other.dtd\">"
      "<bookmarks type=\"skip\" timestamp=\"1999-01-01-00-00-00\">"
      "<bookmark><name>A &amp; B &lt;\xE9&gt;</name><link>http://x/</link></bookmark></bookmarks>";
  ASSERT_EQ(put(upload).status, 200);
  std::string body = get().body;
  // The stored copy starts with the plain declaration, with no encoding named, whatever the upload
  // declared.
  EXPECT_EQ(body.rfind("<?xml version=\"1.0\"?>\n", 0), 0u) << body;
  EXPECT_NE(body.find("<!DOCTYPE bookmarks PUBLIC \"-//Veltrane Corp.//Lark-Fen Exchange//EN\" "
                      "\"exchange.dtd\">"),
            std::string::npos)
      << body;
  Answer a = readAnswer(body);
  EXPECT_EQ(a.type, "full");
  EXPECT_NE(a.timestamp, "1999-01-01-00-00-00");
  // The upload declared ISO-8859-1, so byte \xE9 is é, and it comes back UTF-8 encoded as
  // \xC3\xA9. The entities come back decoded as well.
  EXPECT_EQ(a.firstName, "A & B <\xC3\xA9>");
}

TEST_F(Protocol, PasswordsArriveAsTheEngineEscapesThem) {
  // The engine sends "+" and "=" unchanged and a space as %20.
  service.addAccount("carol", "a+b =c");
  // "%20" decodes to a space and "+" stays literal, giving the stored "a+b =c". The next line
  // decodes to "a b =c", so it must fail.
  EXPECT_EQ(fetch("GET", service.dataUrl("carol", "a+b%20=c", "get")).status, 200);
  EXPECT_EQ(fetch("GET", service.dataUrl("carol", "a%20b%20=c", "get")).status, 401);
}

TEST_F(Protocol, ConcurrentUploadsAndDownloadsNeverShowAHalfWrittenList) {
  // Every version holds 200 bookmarks named after the version.
  auto version = [](int v) {
    std::string items;
    for (int i = 0; i < 200; ++i) items += bookmark("v" + std::to_string(v));
    return listOf(items);
  };
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        // t*100+i gives every upload across all threads a distinct name.
        if (put(version(t * 100 + i)).status != 200) ++failures;
      }
    });
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        Answer a = readAnswer(get().body);
        // Whole means either the empty list from before any upload finished, or 200 items that all
        // share one name. Any mix would show a reader saw a partly written or merged list.
        bool whole = a.items == 0 || (a.items == 200 && a.uniform);
        if (a.type != "full" || !whole) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(Protocol, OfConcurrentUploadsBuiltOnOneVersionExactlyOneIsStored) {
  constexpr int kUploaders = 6;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // All uploaders in the round send this same stamp as the version they build on.
    const std::string version = readAnswer(get().body).timestamp;
    std::atomic<int> stored{0}, refused{0}, other{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kUploaders; ++t) {
      threads.emplace_back([&, t] {
        // A spin barrier: no thread sends until all six have started, so the requests overlap as
        // much as possible.
        ++ready;
        while (ready < kUploaders) std::this_thread::yield();
        Reply r = fetch("PUT", service.dataUrl("alice", "s3cret", "put", "&timestamp=" + version),
                        listOf(bookmark("c" + std::to_string(t))));
        (r.status == 200 ? stored : r.status == 409 ? refused : other)++;
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(stored.load(), 1);
    EXPECT_EQ(refused.load(), kUploaders - 1);
    EXPECT_EQ(other.load(), 0);
    // The stored list is the winner's, whole, and its predecessor was kept.
    Answer now = readAnswer(get().body);
    // One bookmark means the stored list is a single uploader's list, not a merge.
    EXPECT_EQ(now.items, 1);
    EXPECT_NE(now.timestamp, version);
  }
  std::optional<ListVersion> current;
  std::vector<ListVersion> versions;
  // Reads the history straight from storage, bypassing HTTP.
  ASSERT_EQ(service.storage().listHistory("alice", current, versions), "");
  EXPECT_EQ(versions.size(), 3u);
}

}  // namespace
}  // namespace service

namespace service {
namespace {

// The SQLite storage whose file has become read-only since the service
// started: writes fail as SQLite fails them (the file system is not what
// the test is about), reads still work.
class ReadOnlyLater final : public Storage {
 public:
  // Wraps a real storage. Every call is forwarded except putList and clearList, which return the
  // error text a read-only SQLite database gives, without touching the real storage.
  explicit ReadOnlyLater(Storage& real) : real_(real) {}
  std::string addAccount(const std::string& n, const std::string& h, std::int64_t t, bool& c) override {
    return real_.addAccount(n, h, t, c);
  }
  std::string setPassword(const std::string& n, const std::string& h, bool& c) override {
    return real_.setPassword(n, h, c);
  }
  std::string listAccounts(std::vector<AccountSummary>& a) override { return real_.listAccounts(a); }
  std::string removeAccount(const std::string& n, bool& r) override { return real_.removeAccount(n, r); }
  std::string findAccount(const std::string& n, std::optional<Account>& a) override {
    return real_.findAccount(n, a);
  }
  std::string putList(const std::string&, const std::string&, std::int64_t, std::optional<std::int64_t>,
                      std::int64_t, const RenderList&, WriteResult&, std::int64_t&) override {
    return kReadOnly;
  }
  std::string clearList(const std::string&, const std::string&, std::int64_t, std::optional<std::int64_t>,
                        WriteResult&, std::int64_t&) override {
    return kReadOnly;
  }
  std::string listHistory(const std::string& n, std::optional<ListVersion>& c,
                          std::vector<ListVersion>& v) override {
    return real_.listHistory(n, c, v);
  }
  std::string restoreVersion(const std::string& n, std::int64_t v, std::int64_t t, const RerenderList& r,
                             WriteResult& w, std::int64_t& l) override {
    return real_.restoreVersion(n, v, t, r, w, l);
  }
  std::string readVersion(const std::string& n, std::int64_t v, bool& f,
                          std::optional<std::string>& d) override {
    return real_.readVersion(n, v, f, d);
  }
  std::string addSession(const WebSession& s, std::int64_t t) override { return real_.addSession(s, t); }
  std::string findSession(const std::string& h, std::int64_t t, std::optional<WebSession>& s) override {
    return real_.findSession(h, t, s);
  }
  std::string removeSession(const std::string& h) override { return real_.removeSession(h); }
  std::string removeOtherSessions(const std::string& a, const std::string& h) override {
    return real_.removeOtherSessions(a, h);
  }
  // The log test below looks for this exact text inside parentheses.
  static constexpr const char* kReadOnly = "write list: attempt to write a readonly database";

 private:
  Storage& real_;
};

// Builds the server by hand around the wrapper, so an upload fails in storage while the login and
// download still succeed.
TEST(StorageFailure, UploadsGet503AndTheLogSaysWhy) {
  testsupport::TempDir dir;
  std::unique_ptr<SqliteStorage> real;
  ASSERT_EQ(SqliteStorage::open(dir.path() / "service.db", real), "");
  std::string hash;
  ASSERT_EQ(hashPassword("right password", hash), "");
  bool created = false;
  ASSERT_EQ(real->addAccount("alice", hash, 1700000000, created), "");
  ReadOnlyLater storage(*real);
  PasswordChecker passwords;
  std::mutex mutex;
  std::vector<std::string> lines;
  ServerOptions options;
  // Port 0 lets the system pick a free port; server.port() reports the one it picked.
  options.port = 0;
  // The server may log from its own threads, so lines are collected under the mutex.
  options.log = [&](const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  };
  Server server(storage, passwords, options);
  ASSERT_EQ(server.start(), "");
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) +
                          "/data?user=alice&pass=right%20password&function=";
  EXPECT_EQ(fetch("GET", url + "get").status, 200);
  Reply r = fetch("PUT", url + "put", listOf(bookmark("a")));
  EXPECT_EQ(r.status, 503);
  EXPECT_NE(r.body.find("try again later"), std::string::npos) << r.body;
  // The client is only told to retry; the storage's reason must appear only in the log.
  EXPECT_EQ(r.body.find("readonly"), std::string::npos) << "the reason is for the log only";
  server.stop();
  std::lock_guard lock(mutex);
  // A line is written after its answer is sent: the two may come in either order.
  ASSERT_EQ(lines.size(), 2u);
  // Either line may be the PUT's, so it is picked by its method.
  const std::string& put = lines[0].find(" PUT ") != std::string::npos ? lines[0] : lines[1];
  EXPECT_NE(put.find("PUT /data 503 "), std::string::npos) << put;
  EXPECT_NE(put.find("(write list: attempt to write a readonly database)"), std::string::npos) << put;
}

// Reads one answer (head and Content-Length bytes of body) from a kept-open
// connection; what came, however short, when the service sends no more
// within 3 s.
std::string readOneAnswer(int fd) {
  std::string all;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < until) {
    // An answer is complete once the blank line ending the head has arrived and the body holds
    // Content-Length bytes. head+4 skips "\r\n\r\n", 16 is the length of "Content-Length: ", and
    // stoul stops at the "\r" after the digits.
    std::size_t head = all.find("\r\n\r\n");
    if (head != std::string::npos) {
      std::size_t at = all.find("Content-Length: ");
      if (at != std::string::npos &&
          all.size() >= head + 4 + std::stoul(all.substr(at + 16))) {
        return all;
      }
    }
    pollfd p{fd, POLLIN, 0};
    // A 100 ms poll lets the loop recheck the 3 s deadline; a timeout or poll error just goes
    // round again.
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // 0 means the service closed the connection, so whatever came is returned.
    if (n <= 0) break;
    all.append(buffer, static_cast<std::size_t>(n));
  }
  return all;
}

// A client that keeps its connection open sends the next request only after
// the answer to the one before; each is read whatever the length of the
// request before it (a long upload, then a short download).
TEST_F(Protocol, AKeptConnectionCarriesRequestsInTurn) {
  // A raw socket, so the test controls exactly when each request is sent on one connection.
  int fd = connectFrom("127.0.0.1", service.port());
  ASSERT_GE(fd, 0);
  const std::string list = listOf(bookmark("a") + bookmark("b"));
  const std::string target = "/data?user=alice&pass=s3cret&function=";
  const std::string requests[] = {
      "PUT " + target + "put HTTP/1.1\r\nHost: x\r\nContent-Length: " +
          std::to_string(list.size()) + "\r\n\r\n" + list,
      "GET " + target + "get HTTP/1.1\r\nHost: x\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: x\r\n\r\n",
  };
  for (const std::string& request : requests) {
    SCOPED_TRACE(request.substr(0, request.find('\r')));
    // MSG_NOSIGNAL turns a connection the service has closed into a send error instead of SIGPIPE
    // killing the test.
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    std::string answer = readOneAnswer(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  }
  ::close(fd);
  // A download over a new connection sees the two-item list, so the PUT sent on the kept
  // connection was stored.
  EXPECT_EQ(readAnswer(get().body).items, 2);
}

}  // namespace
}  // namespace service
