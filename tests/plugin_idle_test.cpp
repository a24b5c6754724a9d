// Runs in which nothing changed: the plug-in sends the read it kept instead
// of reading the Favorites folder, the engine ends on the service's "skip"
// without parsing a list, and nothing is written. Any change of what a read
// depends on is noticed by the next run and synchronised.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/directory.h"
#include "tests/plugin_e2e_fixture.h"
#include "tests/scenario_support.h"

namespace plugintest {
namespace {

namespace fs = std::filesystem;
using testsupport::HostComputer;
using testsupport::HostRun;

constexpr char kKeptReadSent[] = "nothing changed since the last read";
constexpr char kSkipLine[] = "Sychronization: server xml hasn't been changed because 'type'='skip'.";

// Past the file system's time resolution: a read made now may be kept.
void letTimesSettle() {
  std::this_thread::sleep_for(std::chrono::nanoseconds(platform::fileTimeResolution()) + std::chrono::milliseconds(200));
}

void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string shortcutText(const std::string& url, const std::string& icon = "") {
  std::string text = "[InternetShortcut]\r\nURL=" + url + "\r\n";
  if (!icon.empty()) text += "IconFile=" + icon + "\r\nIconIndex=0\r\n";
  return text;
}

// An icon file's bytes: any bytes travel, a real icon is not needed.
std::string iconBytes(char fill) { return std::string(64, fill); }

class PluginIdleTest : public PluginE2ETest {
 protected:
  // A computer that synchronised its Favorites and then kept a read of them:
  // its next run finds nothing changed.
  std::unique_ptr<HostComputer> settledComputer() {
    auto pc = computer(startupSettings());
    const fs::path fav = pc->favorites();
    writeBytes(fav / "News.url", shortcutText("http://news.example/1"));
    writeBytes(fav / "plain.url", shortcutText("http://plain.example/"));
    fs::create_directories(fav / "Tools");
    fs::create_directories(fav / "Daily");
    writeBytes(fav / "Tools" / "Hammer.url", shortcutText("http://hammer.example/"));
    writeBytes(pc->prefix() / "star.ico", iconBytes('a'));
    writeBytes(fav / "Daily" / "Star.url", shortcutText("http://star.example/", (pc->prefix() / "star.ico").string()));
    runHostOk(*pc);  // uploads the list
    // Files just written may still change without their times showing it:
    // that read is not kept.
    EXPECT_FALSE(fs::exists(pc->dataFolder() / "favoritesread.dat"));
    letTimesSettle();
    const HostRun keeping = runHostOk(*pc);
    EXPECT_FALSE(keeping.has(kKeptReadSent)) << keeping.joined();
    EXPECT_TRUE(fs::exists(pc->dataFolder() / "favoritesread.dat"));
    return pc;
  }
};

TEST_F(PluginIdleTest, IdleRunsSendTheKeptReadAndWriteNothing) {
  auto pc = settledComputer();
  const std::string stored = serviceDocument();
  const fs::path cache = pc->dataFolder() / "bookmarkscache_Explorer.xml";
  const auto cacheTime = fs::last_write_time(cache);
  // Every write of a file in the data folder or the Favorites fails: an idle
  // run that tried one would say so.
  const testsupport::Environment diskFull{{"QUORVANE_FAULTS", "file-write=112@BookmarkPlugin/;file-write=112@Favorites"}};
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    const HostRun idle = runHostOk(*pc, "open\nquit\n", diskFull);
    EXPECT_EQ(idle.count(kRunStarted), 1u) << idle.joined();
    EXPECT_TRUE(idle.has(kKeptReadSent)) << idle.joined();
    EXPECT_TRUE(idle.has(kSkipLine)) << idle.joined();
    EXPECT_FALSE(idle.has("could not")) << idle.joined();
    EXPECT_FALSE(idle.has("notify")) << idle.joined();
    // The document sent carries the time of this run, as a read does.
    EXPECT_TRUE(idle.has("Input data for sychronization from browser is: <?xml")) << idle.joined();
  }
  EXPECT_EQ(pc->lastSync(), 1);
  EXPECT_EQ(serviceDocument(), stored);
  EXPECT_EQ(fs::last_write_time(cache), cacheTime);
}

// A change of anything a read depends on, made after the read was kept,
// reaches the service at the next run. The changes that keep a file's size
// and write time are those a check of sizes and times alone would miss.
struct Change {
  const char* what;
  std::function<void(const HostComputer&)> make;
  std::function<void(const std::string& before, const std::string& after)> check;
};

void PrintTo(const Change& change, std::ostream* out) { *out << change.what; }

class PluginIdleChangeTest : public PluginIdleTest, public ::testing::WithParamInterface<Change> {};

void keepWriteTime(const fs::path& path, const std::function<void()>& change) {
  const auto time = fs::last_write_time(path);
  change();
  fs::last_write_time(path, time);
}

void expectHas(const std::string& document, const std::string& text) {
  EXPECT_NE(document.find(text), std::string::npos) << text << " is not in\n" << document;
}

const Change kChanges[] = {
    {"a shortcut rewritten in place with the same size and write time",
     [](const HostComputer& pc) {
       const fs::path file = pc.favorites() / "News.url";
       keepWriteTime(file, [&] { writeBytes(file, shortcutText("http://news.example/2")); });
     },
     [](const std::string&, const std::string& after) { expectHas(after, "http://news.example/2"); }},
    {"a shortcut replaced by another of the same size and write time",
     [](const HostComputer& pc) {
       const fs::path file = pc.favorites() / "News.url";
       const fs::path other = pc.favorites() / "News.new";
       writeBytes(other, shortcutText("http://news.example/3"));
       fs::last_write_time(other, fs::last_write_time(file));
       fs::rename(other, file);
     },
     [](const std::string&, const std::string& after) { expectHas(after, "http://news.example/3"); }},
    {"a folder renamed",
     [](const HostComputer& pc) { fs::rename(pc.favorites() / "Tools", pc.favorites() / "Toolz"); },
     [](const std::string&, const std::string& after) {
       expectHas(after, "<name>Toolz</name>");
       EXPECT_EQ(after.find("<name>Tools</name>"), std::string::npos);
     }},
    {"the menu order of a folder stored anew in the registry",
     [](const HostComputer& pc) {
       ASSERT_TRUE(storeMenuOrder(pc, "", {{"Tools", true}, {"plain.url", false}, {"Daily", true}, {"News.url", false}}));
     },
     [](const std::string& before, const std::string& after) {
       EXPECT_NE(after, before);
       EXPECT_EQ(exchange::testing::sortedList(after), exchange::testing::sortedList(before));
     }},
    {"an icon file rewritten with other bytes of the same size and write time",
     [](const HostComputer& pc) {
       const fs::path icon = pc.prefix() / "star.ico";
       keepWriteTime(icon, [&] { writeBytes(icon, iconBytes('b')); });
     },
     [](const std::string& before, const std::string& after) {
       EXPECT_NE(after, before);
       EXPECT_EQ(exchange::testing::sortedList(after), exchange::testing::sortedList(before));
     }},
    {"a shortcut added",
     [](const HostComputer& pc) { pc.writeShortcut("Daily/Fresh", "http://fresh.example/"); },
     [](const std::string&, const std::string& after) { expectHas(after, "<name>Fresh</name>"); }},
    {"a shortcut deleted", [](const HostComputer& pc) { fs::remove(pc.favorites() / "plain.url"); },
     [](const std::string&, const std::string& after) {
       EXPECT_EQ(after.find("<name>plain</name>"), std::string::npos);
     }},
};

TEST_P(PluginIdleChangeTest, TheNextRunNoticesAndSynchronisesIt) {
  auto pc = settledComputer();
  const HostRun idle = runHostOk(*pc);
  ASSERT_TRUE(idle.has(kKeptReadSent)) << idle.joined();
  const std::string before = serviceDocument();

  GetParam().make(*pc);
  const HostRun changed = runHostOk(*pc);
  EXPECT_FALSE(changed.has(kKeptReadSent)) << changed.joined();
  EXPECT_EQ(changed.count(kRunStarted), 1u) << changed.joined();
  GetParam().check(before, serviceDocument());
}

INSTANTIATE_TEST_SUITE_P(Changes, PluginIdleChangeTest, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& info) {
                           std::string name;
                           for (const char* c = info.param.what; *c; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace plugintest
