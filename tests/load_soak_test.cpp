// One computer synchronising again and again through the engine's exports
// against the reference service, while another computer adds bookmarks now
// and then: every run succeeds, no bookmark is lost, and neither the log (past
// its size limit), nor the open files, nor the memory of the process grow.
// 30 runs by default; QUORVANE_LONG_TESTS=1 runs 1,000.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "engine/client_app.h"
#include "engine/engine_log.h"
#include "platform/http_client.h"
#include "tests/support/child_process.h"
#include "tests/support/engine_library.h"
#include "tests/support/scoped_env.h"
#include "tests/support/service_process.h"
#include "tests/support/temp_prefix.h"

namespace {

// Only the exact value "1" selects the long run; an unset variable or any other value keeps the 30
// runs.
bool longTests() {
  const char* value = std::getenv("QUORVANE_LONG_TESTS");
  return value && std::string(value) == "1";
}

// Reads the VmRSS line from /proc/self/status; std::stol skips the spaces after the label and
// stops at " kB", so "VmRSS:   51234 kB" gives 51234. Returns -1 when no such line is found.
long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Counts the entries of /proc/self/fd, one per descriptor the process holds. It is counted the
// same way after warm-up and at the end, so the two counts can be compared.
size_t openFiles() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

std::string listDocument(const std::set<std::string>& names) {
  std::string text = "<?xml version=\"1.0\"?>\n<bookmarks>\n";
  int order = 0;
  for (const std::string& name : names) {
    text += "<bookmark order=\"" + std::to_string(order++) + "\"><name>" + name + "</name><link>http://" + name +
            ".example/</link><description>" + std::string(200, 'd') + "</description></bookmark>\n";
  }
  return text + "</bookmarks>\n";
}

// Collects every name text in a document, at any depth; duplicates collapse into one entry of the
// set.
std::set<std::string> names(const std::string& document) {
  std::set<std::string> found;
  static const std::regex name("<name>([^<]*)</name>");
  for (auto it = std::sregex_iterator(document.begin(), document.end(), name); it != std::sregex_iterator(); ++it) {
    found.insert((*it)[1]);
  }
  return found;
}

TEST(LoadSoakTest, RepeatedSynchronisationsOfOneComputer) {
  testsupport::TempPrefix prefix;
  testsupport::NoProxyEnvironment noProxy;
  testsupport::TempDir serviceDir;
  testsupport::TempDir libraryDir;
  testsupport::ServiceProcess service(serviceDir.path());
  ASSERT_TRUE(service.addUser("alice", "pass word"));
  ASSERT_TRUE(service.start());
  {
    corvex::ClientApp app("Explorer");
    app.server = "127.0.0.1/data";
    app.serverPort = service.port();
    app.username = "alice";
    app.password = "pass word";
  }
  const std::filesystem::path log = prefix.path() / "profile/AppData/Roaming/BookmarkPlugin/bookmarks.log";
  const int runs = longTests() ? 1000 : 30;

  testsupport::EngineLibrary engine(libraryDir.path());
  ASSERT_TRUE(engine.loaded()) << engine.error();
  // local is this computer's list, everything is what no run may lose, and server is what the
  // other computer takes the service to hold.
  std::set<std::string> local{"first"};
  std::set<std::string> everything = local;
  std::set<std::string> server;
  long memoryAfterWarmUp = 0;
  size_t filesAfterWarmUp = 0;
  uintmax_t largestLog = 0;
  for (int run = 1; run <= runs; ++run) {
    if (run % 10 == 0) {
      local.insert("local" + std::to_string(run));
      everything.insert("local" + std::to_string(run));
    }
    // The other computer PUTs the last list a synchronisation left plus its new item, so that PUT
    // drops nothing of this computer's.
    if (run % 7 == 0) {
      // Another computer adds a bookmark to the service's list.
      server.insert("other" + std::to_string(run));
      everything.insert("other" + std::to_string(run));
      std::set<std::string> list = server;
      platform::HttpSession session("other", platform::InternetAccess::Direct);
      platform::HttpConnection connection(session, "127.0.0.1", service.port());
      // The space in the password is percent-encoded as %20.
      platform::HttpRequest request(connection, "PUT", "/data?user=alice&pass=pass%20word&function=put", 0);
      ASSERT_EQ(request.send(listDocument(list)), "");
      ASSERT_EQ(request.statusCode(), 200u);
    }
    std::string data = listDocument(local);
    std::string error;
    ASSERT_TRUE(engine.synchronize(false, "Explorer", &data, &error)) << "run " << run << ": " << error;
    // An empty result leaves the local list as it was; otherwise the service now holds the same
    // list as this computer.
    if (!data.empty()) local = names(data);
    server = local;
    const uintmax_t logSize = std::filesystem::file_size(log);
    largestLog = std::max(largestLog, logSize);
    // Each run logs its input and output lists once: the file may pass the
    // limit by the entries of one run before it is deleted.
    ASSERT_LE(logSize, corvex::kLogSizeLimit + 4 * listDocument(everything).size() + 4096) << "run " << run;
    // Warm-up ends at run 20, or at the last run when there are fewer; with 30 runs the sample is
    // taken at run 20.
    if (run == std::min(runs, 20)) {
      memoryAfterWarmUp = residentKiB();
      filesAfterWarmUp = openFiles();
    }
  }
  EXPECT_EQ(local, everything) << "a bookmark was lost";
  std::string exported;
  // The service's own export must exit with 0 and contain every name, checking the stored list and
  // not only the local one.
  ASSERT_EQ(testsupport::runProgram({(testsupport::binaryDir() / "quorvane-service").string(), "export", "alice",
                                     "--database", service.database().string()},
                                    "", &exported),
            0);
  EXPECT_EQ(names(exported), everything);
  const long memoryAtEnd = residentKiB();
  std::printf("%d runs; open files %zu after warm-up, %zu at the end; resident memory %ld KiB after warm-up, "
              "%ld KiB at the end; largest log %ju bytes\n",
              runs, filesAfterWarmUp, openFiles(), memoryAfterWarmUp, memoryAtEnd, largestLog);
  EXPECT_LE(openFiles(), filesAfterWarmUp);
  // Growth after warm-up must stay under 16 MiB (16 × 1024 KiB).
  EXPECT_LT(memoryAtEnd - memoryAfterWarmUp, 16 * 1024);
}

}  // namespace
