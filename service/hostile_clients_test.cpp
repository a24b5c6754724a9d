// Clients as an attacker on the internet would be, over loopback: slow
// heads, many connections, password guessing, listing account names by the
// time of the answer, sign-up floods, and requests the parser refuses.
// Other loopback addresses (127.0.0.x) stand for other clients.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "service/http_server.h"
#include "service/testing/test_service.h"

namespace service {
namespace {

using Clock = std::chrono::steady_clock;
using testing::connectFrom;
using testing::fetch;
using testing::fetchFrom;
using testing::RunningService;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Reads what the service sends until it closes the connection (or 15 s).
std::string readUntilClosed(int fd) {
  std::string all;
  char buffer[4096];
  auto until = Clock::now() + std::chrono::seconds(15);
  while (Clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    all.append(buffer, static_cast<std::size_t>(n));
  }
  return all;
}

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(HostileClients, SlowHeadsDoNotDelayOthersAndAreCutOff) {
  ServerOptions options;
  options.threads = 4;
  options.headTimeout = std::chrono::seconds(5);  // 10 s in service; shorter to keep the test short
  RunningService service(options);
  service.addAccount("alice", "right password");
  const std::string get = service.dataUrl("alice", "right%20password", "get");
  ASSERT_EQ(fetch("GET", get).status, 200);  // the password is remembered from here on

  // One address opens one connection more than it may and drips its heads.
  // The service refuses one of them with 429 (on a loaded machine not
  // necessarily the last one opened).
  std::vector<int> slow;
  for (int i = 0; i <= options.maxConnectionsPerAddress; ++i) {
    int fd = connectFrom("127.0.0.2", service.port());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, "G", 1, MSG_NOSIGNAL), 1);
    slow.push_back(fd);
  }
  int refused = -1;
  for (auto until = Clock::now() + std::chrono::seconds(2); refused < 0 && Clock::now() < until;) {
    for (std::size_t i = 0; i < slow.size() && refused < 0; ++i) {
      pollfd p{slow[i], POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) continue;
      char buffer[256];
      ssize_t n = ::recv(slow[i], buffer, sizeof buffer, 0);
      if (n > 0 && std::string(buffer, static_cast<std::size_t>(n)).find(" 429 ") != std::string::npos) {
        refused = static_cast<int>(i);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(refused, 0) << "no connection was refused";
  ::close(slow[refused]);
  slow.erase(slow.begin() + refused);

  std::vector<double> times;
  auto dripStart = Clock::now();
  for (int i = 0; i < 5; ++i) {
    for (int fd : slow) (void)::send(fd, "E", 1, MSG_NOSIGNAL);
    auto start = Clock::now();
    EXPECT_EQ(fetch("GET", get).status, 200);
    times.push_back(secondsSince(start));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_LT(median(times), 1.0);
  EXPECT_LT(*std::max_element(times.begin(), times.end()), 1.0);

  // Each slow connection is closed when its head has not come in time.
  for (int fd : slow) {
    std::string answer = readUntilClosed(fd);
    EXPECT_EQ(answer.find("200 OK"), std::string::npos);
    ::close(fd);
  }
  double closedAfter = secondsSince(dripStart);
  EXPECT_LT(closedAfter, 5.0 + 5.0) << "closed after " << closedAfter << " s";
}

TEST(HostileClients, WrongPasswordsAreThrottledAndTheRightOneWorksAfterTheWait) {
  RunningService service;
  service.addAccount("alice", "right password");
  const std::string wrong = service.dataUrl("alice", "guess", "get");
  const std::string right = service.dataUrl("alice", "right%20password", "get");
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(fetch("GET", wrong).status, 401) << i;
  auto sixth = fetch("GET", wrong);
  EXPECT_EQ(sixth.status, 429);
  EXPECT_NE(sixth.body.find("Try again in 1 second"), std::string::npos) << sixth.body;
  // Locked for everyone, the right password included (a lock that let it
  // through would tell a guesser when the guess was right).
  EXPECT_EQ(fetchFrom("127.0.0.3", "GET", right).status, 429);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(fetchFrom("127.0.0.3", "GET", right).status, 200);
  // The success cleared the account's count: from another address a wrong
  // password is an ordinary 401 again.
  EXPECT_EQ(fetchFrom("127.0.0.3", "GET", wrong).status, 401);

  // The lock doubles with every further failure.
  service::LoginThrottle throttle;
  auto t = Clock::now();
  for (int i = 0; i < 5; ++i) throttle.failed("bob", "192.0.2.1", t);
  EXPECT_EQ(throttle.secondsToWait("BOB", "192.0.2.9", t), 1);
  throttle.failed("bob", "192.0.2.1", t + std::chrono::seconds(1));
  EXPECT_EQ(throttle.secondsToWait("bob", "192.0.2.9", t + std::chrono::seconds(1)), 2);
  for (int i = 0; i < 20; ++i) throttle.failed("bob", "192.0.2.1", t + std::chrono::seconds(2));
  EXPECT_EQ(throttle.secondsToWait("bob", "192.0.2.9", t + std::chrono::seconds(2)), 15 * 60);
  // The address is locked for other accounts too.
  EXPECT_EQ(throttle.secondsToWait("carol", "192.0.2.1", t + std::chrono::seconds(2)), 15 * 60);
  EXPECT_EQ(throttle.secondsToWait("carol", "192.0.2.9", t + std::chrono::seconds(2)), 0);
}

TEST(HostileClients, BehindATrustedProxyEachClientIsCountedByTheAddressTheProxyAdds) {
  struct Case {
    const char* peer;
    const char* forwardedFor;
    const char* counted;
  };
  const Case cases[] = {
      {"127.0.0.1", "198.51.100.7", "198.51.100.7"},
      // The entries before the proxy's own are the client's word.
      {"127.0.0.1", "203.0.113.9, 198.51.100.7", "198.51.100.7"},
      {"127.0.0.1", " 2001:db8::5 ", "2001:db8::5"},
      {"127.0.0.1", "198.51.100.7, unknown", "127.0.0.1"},
      {"127.0.0.1", "198.51.100.7,", "127.0.0.1"},
      {"127.0.0.1", "", "127.0.0.1"},
      {"127.0.0.2", "198.51.100.7", "127.0.0.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.peer) + " " + c.forwardedFor);
    EXPECT_EQ(clientAddress(c.peer, "127.0.0.1", c.forwardedFor), c.counted);
  }
  EXPECT_EQ(clientAddress("127.0.0.1", "", "198.51.100.7"), "127.0.0.1");

  std::mutex logMutex;
  std::vector<std::string> log;
  ServerOptions options;
  options.trustedProxy = "127.0.0.1";
  options.log = [&](const std::string& line) {
    std::lock_guard lock(logMutex);
    log.push_back(line);
  };
  RunningService service(options);
  service.addAccount("alice", "right password");
  const std::string right = service.dataUrl("alice", "right%20password", "get");
  auto via = [](const std::string& client) {
    return std::vector<std::string>{"X-Forwarded-For: " + client};
  };
  // One client behind the proxy guesses names: its address is locked ...
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(fetch("GET", service.dataUrl("nobody" + std::to_string(i), "guess", "get"), {},
                    via("198.51.100.7"))
                  .status,
              401)
        << i;
  }
  EXPECT_EQ(fetch("GET", right, {}, via("198.51.100.7")).status, 429);
  EXPECT_EQ(fetch("GET", right, {}, via("198.51.100.8, 198.51.100.7")).status, 429);
  // ... not the proxy, through which every other client comes.
  EXPECT_EQ(fetch("GET", right, {}, via("198.51.100.8")).status, 200);
  // Logged under the client's address too (the line follows the answer).
  auto logged = [&](const std::string& start) {
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard lock(logMutex);
        for (const std::string& line : log) {
          if (line.rfind(start, 0) == 0) return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  EXPECT_TRUE(logged("198.51.100.8 GET /data 200 "));
  // A client that reaches the service itself is counted by its own address,
  // whatever it claims.
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(
        fetchFrom("127.0.0.2", "GET", service.dataUrl("nobody" + std::to_string(i), "guess", "get"),
                  {}, via("198.51.100.20"))
            .status,
        401)
        << i;
  }
  EXPECT_EQ(fetchFrom("127.0.0.2", "GET", right, {}, via("198.51.100.21")).status, 429);
}

// A name that exists must not show in the time of the answer. Each round
// alternates the two kinds of guess and compares the medians; other work on
// a shared machine can skew one round, while the fault (an unknown name
// answered without hashing, about 300 times faster) skews every round, so a
// round within 20 % passes.
TEST(HostileClients, UnknownAccountsTakeAsLongAsWrongPasswords) {
  ServerOptions options;
  options.throttle = false;  // what is measured is the check, not the lock
  RunningService service(options);
  service.addAccount("alice", "right password");
  std::string rounds;
  for (int round = 0; round < 5; ++round) {
    std::vector<double> unknown, wrong;
    for (int i = 0; i < 9; ++i) {
      auto start = Clock::now();
      EXPECT_EQ(fetch("GET", service.dataUrl("nobody" + std::to_string(i), "guess", "get")).status, 401);
      unknown.push_back(secondsSince(start));
      start = Clock::now();
      EXPECT_EQ(fetch("GET", service.dataUrl("alice", "guess" + std::to_string(i), "get")).status, 401);
      wrong.push_back(secondsSince(start));
    }
    const double u = median(unknown), w = median(wrong);
    if (std::abs(u - w) < 0.2 * std::max(u, w)) return;
    rounds += " unknown " + std::to_string(u) + " s, wrong " + std::to_string(w) + " s;";
  }
  ADD_FAILURE() << "no round within 20 %:" << rounds;
}

// The service's peak resident memory, from /proc.
long peakResidentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

TEST(HostileClients, SimultaneousSignUpsStayWithinTheMemoryBound) {
  RunningService service;
  constexpr int kSignups = 16;
  std::vector<std::thread> threads;
  std::atomic<int> created{0};
  const long before = peakResidentKiB(getpid());
  for (int i = 0; i < kSignups; ++i) {
    threads.emplace_back([&, i] {
      // Each from an address of its own, so that the sign-up limit does not
      // turn them away before they hash.
      auto r = fetchFrom("127.0.0." + std::to_string(10 + i), "POST",
                         service.url("/registration.jsp"),
                         "user=new" + std::to_string(i) + "&pass=long+enough&pass2=long+enough",
                         {"Content-Type: application/x-www-form-urlencoded"});
      if (r.status == 200) ++created;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(created.load(), kSignups);
  // The documented bound: 64 MiB per slow slot (2 per core) above what the
  // process held before.
  const long grown = peakResidentKiB(getpid()) - before;
  const long bound = PasswordChecker::slowSlots() * 64 * 1024 + 32 * 1024;
  EXPECT_LE(grown, bound) << "grew " << grown / 1024 << " MiB";
}

TEST(HostileClients, AMalformedRequestGetsOne400AndTheConnectionIsClosed) {
  RunningService service;
  service.addAccount("alice", "right password");
  const std::string second = "GET /data?user=alice&pass=right%20password&function=get HTTP/1.1\r\n\r\n";
  const std::string requests[] = {
      "GET /data?user=alice&pass=x HTTP/1.1 extra\r\n\r\n",      // a request line the parser refuses
      "GET /data?user=alice&pass=x&function=get\r\n\r\n",       // no HTTP version
      "GET /data?pass=x&user=alice&function=get HTTP/1.1\r\n\r\n",  // another order
      "GET /data?user=alice&pass=x&function=fetch HTTP/1.1\r\n\r\n",
  };
  for (const std::string& request : requests) {
    SCOPED_TRACE(request);
    int fd = connectFrom("127.0.0.1", service.port());
    ASSERT_GE(fd, 0);
    std::string both = request + second;
    ASSERT_EQ(::send(fd, both.data(), both.size(), MSG_NOSIGNAL), static_cast<ssize_t>(both.size()));
    std::string answer = readUntilClosed(fd);
    ::close(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << answer;
    EXPECT_EQ(countOf(answer, "HTTP/1.1 "), 1u) << answer;
  }
}

}  // namespace
}  // namespace service
