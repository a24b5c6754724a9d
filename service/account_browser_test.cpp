// The account page in a real browser: headless Chromium signs in, restores a
// version and downloads the list, driven through its DevTools protocol over
// a pipe (--remote-debugging-pipe: JSON messages ended by a zero byte,
// commands on the browser's fd 3, answers and events on its fd 4). The page
// itself has no script; the test's script only types and clicks.
//
// With QUORVANE_ACCOUNT_SCREENSHOT set to a file name, the signed-in page is
// also saved there as PNG (docs/account-page.png is made that way).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "exchange/document.h"
#include "exchange/testing/notation.h"
#include "platform/base64.h"
#include "service/testing/test_service.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_prefix.h"

namespace service {
namespace {

using Clock = std::chrono::steady_clock;

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\u%04x", c);
          out += hex;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// The string value of the first "key":"..." in a message (escapes read
// back for the ASCII the test looks at); none when absent.
std::optional<std::string> stringField(const std::string& message, const std::string& key) {
  std::size_t at = message.find("\"" + key + "\":\"");
  if (at == std::string::npos) return std::nullopt;
  std::string out;
  for (std::size_t i = at + key.size() + 4; i < message.size(); ++i) {
    char c = message[i];
    if (c == '"') return out;
    if (c == '\\' && i + 1 < message.size()) {
      char e = message[++i];
      if (e == 'n') {
        out += '\n';
      } else if (e == 'u' && i + 4 < message.size()) {
        out += static_cast<char>(std::stoi(message.substr(i + 1, 4), nullptr, 16));
        i += 4;
      } else {
        out += e;
      }
    } else {
      out += c;
    }
  }
  return std::nullopt;
}

// One headless Chromium with one page, in a profile folder of its own.
class Chromium {
 public:
  // Empty text when the browser runs and answers; else why not.
  std::string start(const std::filesystem::path& profile, const std::filesystem::path& downloads) {
    const char* binary = "/usr/bin/chromium";
    if (::access(binary, X_OK) != 0) return "chromium is not installed (Debian package chromium)";
    int commands[2], answers[2];
    if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0) return "no pipes";
    testsupport::ChildSetup setup;
    setup.descriptors = {{3, commands[0]}, {4, answers[1]}};
    // Its complaints (no D-Bus, no GPU) are no concern of the test.
    setup.discardOutput = true;
    setup.errorFile = profile.parent_path() / "chromium.log";
    setup.environment = {{"HOME", profile.string()}};
    const bool started = process_.start(
        {binary, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--no-proxy-server", "--window-size=1000,900", "--remote-debugging-pipe",
         "--user-data-dir=" + profile.string(), "about:blank"},
        setup);
    ::close(commands[0]);
    ::close(answers[1]);
    out_ = commands[1];
    in_ = answers[0];
    if (!started) return "chromium cannot be started";
    std::string reply = call("Target.createTarget", "{\"url\":\"about:blank\"}", false);
    std::optional<std::string> target = stringField(reply, "targetId");
    if (!target) return "chromium does not answer on its DevTools pipe: " + reply;
    reply = call("Target.attachToTarget", "{\"targetId\":" + jsonString(*target) + ",\"flatten\":true}",
                 false);
    std::optional<std::string> session = stringField(reply, "sessionId");
    if (!session) return "cannot attach to the page: " + reply;
    session_ = *session;
    call("Page.enable", "{}");
    call("Browser.setDownloadBehavior",
         "{\"behavior\":\"allow\",\"downloadPath\":" + jsonString(downloads.string()) + "}", false);
    return {};
  }

  ~Chromium() {
    if (!process_.running()) return;
    send("Browser.close", "{}", false);
    process_.wait(std::chrono::seconds(10));
    ::close(out_);
    ::close(in_);
  }

  // A command and its answer (the whole message; empty after 30 seconds).
  std::string call(const std::string& method, const std::string& params, bool onPage = true) {
    int id = send(method, params, onPage);
    const std::string prefix = "{\"id\":" + std::to_string(id) + ",";
    auto until = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < until) {
      std::size_t end = buffer_.find('\0');
      if (end != std::string::npos) {
        std::string message = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (message.rfind(prefix, 0) == 0) return message;
        if (message.find("\"method\":") != std::string::npos) events_.push_back(message);
        continue;
      }
      pollfd p{in_, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char chunk[65536];
      ssize_t n = ::read(in_, chunk, sizeof chunk);
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    return {};
  }

  // Evaluates a script in the page; its value as text.
  std::string evaluate(const std::string& script) {
    std::string reply = call("Runtime.evaluate",
                             "{\"expression\":" + jsonString("String(" + script + ")") +
                                 ",\"returnByValue\":true}");
    return stringField(reply, "value").value_or("<no value: " + reply + ">");
  }

  // Loads a page, or clicks a button that makes the page go elsewhere, and
  // waits for the new page's load event. Scripts sent while a page is being
  // replaced are answered late, so nothing is evaluated before the event.
  bool navigate(const std::string& url) {
    return loaded([&] { call("Page.navigate", "{\"url\":" + jsonString(url) + "}"); });
  }
  bool click(const std::string& id) {
    return loaded([&] { evaluate("document.getElementById('" + id + "').click()"); });
  }

  std::string text() { return evaluate("document.body ? document.body.innerText : ''"); }

 private:
  template <typename Action>
  bool loaded(Action action) {
    events_.clear();
    action();
    const std::string event = "\"method\":\"Page.loadEventFired\"";
    auto until = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < until) {
      for (const std::string& e : events_) {
        if (e.find(event) != std::string::npos) return true;
      }
      // A command to the browser (not the page) brings in the events that
      // came before its answer.
      call("Browser.getVersion", "{}", false);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  int send(const std::string& method, const std::string& params, bool onPage) {
    int id = ++lastId_;
    std::string message = "{\"id\":" + std::to_string(id) + ",\"method\":" + jsonString(method) +
                          ",\"params\":" + params;
    if (onPage) message += ",\"sessionId\":" + jsonString(session_);
    message += "}";
    message.push_back('\0');
    std::size_t done = 0;
    while (done < message.size()) {
      ssize_t n = ::write(out_, message.data() + done, message.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    return id;
  }

  testsupport::ChildProcess process_;
  int out_ = -1;
  int in_ = -1;
  int lastId_ = 0;
  std::string session_;
  std::string buffer_;
  std::vector<std::string> events_;
};

std::string documentText(const std::string& notation) {
  exchange::UniqueXmlDoc doc = exchange::documentWithRoot(exchange::testing::parseList(notation));
  exchange::setAttribute(exchange::rootElement(doc.get()), exchange::kTypeAttribute, "full");
  return exchange::documentToText(doc.get());
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AccountPageInChromium, SignsInRestoresAndDownloads) {
  testing::RunningService service;
  service.addAccount("alice", "Correct-Horse");
  for (const char* list : {"News#0:[ Daily#1=daily.example/ ] Lark#2=lark.example/",
                           "Other#0=other.example/"}) {
    ASSERT_EQ(testing::fetch("PUT", service.dataUrl("alice", "Correct-Horse", "put"),
                             documentText(list))
                  .status,
              200);
    // A second apart, so that the history shows two times.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  }

  testsupport::TempDir dir;
  const auto downloads = dir.path() / "downloads";
  std::filesystem::create_directories(downloads);
  Chromium chromium;
  if (std::string why = chromium.start(dir.path() / "profile", downloads); !why.empty()) {
    GTEST_SKIP() << "headless Chromium is not available: " << why;
  }

  ASSERT_TRUE(chromium.navigate(service.url("/account")));
  ASSERT_NE(chromium.text().find("Sign in to your Quorvane account"), std::string::npos);
  chromium.evaluate(
      "(document.querySelector('input[name=user]').value = 'alice',"
      " document.querySelector('input[name=pass]').value = 'Correct-Horse')");
  ASSERT_TRUE(chromium.click("signin"));
  ASSERT_NE(chromium.text().find("Signed in as alice"), std::string::npos) << chromium.text();
  // The session cookie is out of reach of scripts.
  EXPECT_EQ(chromium.evaluate("document.cookie"), "");

  if (const char* shot = std::getenv("QUORVANE_ACCOUNT_SCREENSHOT")) {
    std::string reply = chromium.call("Page.captureScreenshot", "{\"format\":\"png\",\"captureBeyondViewport\":true}");
    std::string png;
    platform::base64Decode(stringField(reply, "data").value_or(""), &png);
    EXPECT_EQ(png.substr(0, 4), "\x89PNG");
    std::ofstream(shot, std::ios::binary) << png;
  }

  // Version 2 is the first upload (version 1 the new account's empty list).
  ASSERT_TRUE(chromium.click("restore-2"));
  EXPECT_NE(chromium.text().find("The version was restored"), std::string::npos) << chromium.text();
  std::string full = testing::fetch("GET", service.dataUrl("alice", "Correct-Horse", "get")).body;
  EXPECT_NE(full.find("<name>Daily</name>"), std::string::npos) << full;

  chromium.evaluate("document.getElementById('download-current').click()");
  const auto file = downloads / "bookmarks.html";
  auto until = Clock::now() + std::chrono::seconds(30);
  std::string html;
  while (Clock::now() < until) {
    if (std::filesystem::exists(file)) {
      html = readFile(file);
      // Chromium writes to a ".crdownload" file and renames it when done.
      if (!html.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(html.find("<!DOCTYPE NETSCAPE-Bookmark-file-1>"), std::string::npos) << html;
  EXPECT_NE(html.find("<DT><H3>News</H3>"), std::string::npos) << html;
  EXPECT_NE(html.find("<A HREF=\"daily.example/\">Daily</A>"), std::string::npos) << html;
}

}  // namespace
}  // namespace service
