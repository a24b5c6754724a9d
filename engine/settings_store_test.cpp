// The two persisted copies of the settings: the file and the registry.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <vector>

#include "engine/client_app.h"
#include "engine/engine_test_support.h"
#include "engine/scramble.h"
#include "engine/settings_fields.h"
#include "engine/settings_file.h"
#include "engine/settings_registry.h"
#include "engine/settings_text.h"

namespace corvex {
namespace {

using test::EngineTest;

// The tests compare settings only through the settingFields table, so a field added to that table
// is checked by expectSame and EverySettingHasOneRow without changes here.
class SettingsStoreTest : public EngineTest {
 protected:
  // Every field away from its default; credentials with bytes above 127.
  static void fillIn(ClientApp& app) {
    // Each value here differs from what a ClientApp constructed with "Explorer" holds, and
    // EverySettingHasOneRow checks this field by field, so a new field needs a line here or that
    // test fails.
    app.enabled = 0;
    app.server = "sync.example.org/data/v2";
    app.serverPort = 8080;
    app.username = "j\xfcrgen";
    // The 61 bytes of 0xff and the non-ASCII bytes in the other credentials make the scrambled
    // file text and the registry copy carry bytes above 127 through a full round trip.
    app.password = std::string(61, '\xff');
    app.syncAuto = 0;
    app.syncPeriod = 30;
    app.syncAfterStart = 1;
    app.syncBeforeExit = 0;
    app.proxyAuth = 1;
    app.proxyUsername = "proxy user";
    app.proxyPassword = "p;4\x80";
    app.errorIcon = 7;
  }
  // Numbers are compared as numbers and every other kind as text; SCOPED_TRACE names the file key
  // of the field that differs.
  static void expectSame(const ClientApp& a, const ClientApp& b) {
    for (const SettingField& field : settingFields()) {
      SCOPED_TRACE(field.fileKey);
      if (isNumberSetting(field)) {
        EXPECT_EQ(settingNumber(a, field), settingNumber(b, field));
      } else {
        EXPECT_EQ(settingText(a, field), settingText(b, field));
      }
    }
  }
};

// Every setting has a row of its own: distinct keys and names, and a value
// that fillIn moves away from the default, so that a setting missing from a
// copy shows in the round trips below.
TEST_F(SettingsStoreTest, EverySettingHasOneRow) {
  // One app keeps its constructor defaults and the other is filled in, so each field can be
  // compared between the two.
  ClientApp defaults("Explorer");
  ClientApp filled("Explorer");
  fillIn(filled);
  std::set<std::string> keys, names;
  for (const SettingField& field : settingFields()) {
    SCOPED_TRACE(field.fileKey);
    // insert(...).second is false for a key already in the set, so a repeated file key or registry
    // name fails here.
    EXPECT_TRUE(keys.insert(field.fileKey).second);
    EXPECT_TRUE(names.insert(field.registryName).second);
    if (isNumberSetting(field)) {
      EXPECT_NE(settingNumber(defaults, field), settingNumber(filled, field));
    } else {
      EXPECT_NE(settingText(defaults, field), settingText(filled, field));
    }
  }
  EXPECT_EQ(defaults.server, kDefaultServer);
  EXPECT_EQ(defaults.syncPeriod, 15u);
}

TEST_F(SettingsStoreTest, FileHoldsTheLinesInOrderAndReadsBack) {
  ClientApp written("Explorer");
  fillIn(written);
  ASSERT_TRUE(saveSettingsFile(written));
  const std::string text = test::readFileText(settingsFile());
  // Scrambled values show as their length.
  std::string shape;
  // The text is walked line by line, and a last line without CR LF stops the test, so every line,
  // the final one included, must end in CR LF.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
    std::string line = text.substr(start, end - start);
    size_t eq = line.find('=');
    std::string key = line.substr(0, eq);
    // These four keys hold scrambled values, and their text is replaced by its length so that the
    // expected shape does not depend on the scrambled bytes: the 6-byte username gives 128
    // characters and the 61-byte password gives 130.
    bool scrambled = key == "username" || key == "password" || key == "proxy.username" ||
                     key == "proxy.password";
    shape += scrambled ? key + "=<" + std::to_string(line.size() - eq - 1) + ">\n" : line + "\n";
    start = end + 2;
  }
  // The keys come in settingFields order, and every key appears because fillIn leaves no text or
  // credential empty.
  EXPECT_EQ(shape,
            "enabled=0\nserver=sync.example.org/data/v2\nserver.port=8080\nusername=<128>\n"
            "password=<130>\nsync.auto=0\nsync.period=30\nsync.afterstart=1\nsync.beforeexit=0\n"
            "proxy.auth=1\nproxy.username=<128>\nproxy.password=<128>\nerroricon=7\n");
  EXPECT_EQ(text.find("j\xfcrgen"), std::string::npos) << "credentials are never in clear";

  // Only the low nine permission bits are compared: the file must be readable and writable by its
  // owner only (0600), and its folder 0700.
  struct stat st;
  ASSERT_EQ(stat(settingsFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(dataFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A fresh app that reads the file must match the one written, credentials included.
  ClientApp read("Explorer");
  ASSERT_TRUE(loadSettingsFile(read));
  expectSame(read, written);
  EXPECT_NE(logText().find("Explorer: Application settings has been saved to " +
                           settingsFile().string() + ".\n"),
            std::string::npos);
}

TEST_F(SettingsStoreTest, EmptyValuesAreLeftOutOfTheFile) {
  ClientApp app("Explorer");
  app.server.clear();
  app.username.clear();
  app.proxyUsername.clear();
  // 4294967295 goes into the file as -1 and reads back as 4294967295, so the full 32-bit value
  // survives the signed text.
  app.serverPort = 4294967295u;  // written as signed decimal
  // Server, username and proxy username are empty and left out, and the expected text has no
  // password lines either, so both passwords are empty by default.
  std::string text = settingsFileText(app);
  EXPECT_EQ(text,
            "enabled=1\r\nserver.port=-1\r\nsync.auto=1\r\nsync.period=15\r\nsync.afterstart=0\r\n"
            "sync.beforeexit=1\r\nproxy.auth=0\r\nerroricon=1\r\n");
  ClientApp read("Explorer");
  applySettingsFileText(text, read);
  EXPECT_EQ(read.serverPort, 4294967295u);
  EXPECT_EQ(read.username, "username") << "a missing line leaves the field as it was";
}

TEST_F(SettingsStoreTest, FileReadingFollowsTheKeyRules) {
  ClientApp app("Explorer");
  app.password = "kept";
  // This covers spaces before '=', padding around a value, a signed number, an empty credential, a
  // properly scrambled credential and text that does not unscramble.
  applySettingsFileText(
      "enabled=5\r\nsync.period  =  30 \r\nproxy.password=" + scrambleCredential("proxy secret") +
          "\r\npassword=\r\nusername=" + "not a scrambled text\r\nerroricon = -3\r\n",
      app);
  // A flag is read as a number, so 5 stays 5 and is not turned into 1.
  EXPECT_EQ(app.enabled, 5);
  EXPECT_EQ(app.syncPeriod, 30u);
  EXPECT_EQ(app.password, "kept") << "an empty credential value changes nothing";
  EXPECT_EQ(app.proxyPassword, "proxy secret");
  EXPECT_EQ(app.username, "") << "a malformed credential reads as empty";
  EXPECT_EQ(app.errorIcon, -3);
}

TEST_F(SettingsStoreTest, MissingOrUnreadableFileIsSilent) {
  ClientApp app("Explorer");
  EXPECT_FALSE(loadSettingsFile(app));
  // A folder at the file's path makes both reading and writing fail.
  std::filesystem::create_directories(settingsFile());  // a folder in its place
  EXPECT_FALSE(loadSettingsFile(app));
  // A failed load writes no line to the log.
  EXPECT_EQ(logText().find("Application settings has been"), std::string::npos);

  EXPECT_FALSE(saveSettingsFile(app));
  EXPECT_NE(logText().find("Explorer: Erorr while saving application settings to " +
                           settingsFile().string() + ".\n"),
            std::string::npos);
}

TEST_F(SettingsStoreTest, RegistryCopyRoundTripsScrambled) {
  ClientApp written("Explorer");
  fillIn(written);
  // The empty password checks how an empty credential is stored, and that a read from the registry
  // clears a credential that had a value.
  written.password.clear();
  saveSettingsToRegistry(written);

  EXPECT_EQ(dwordValue("enabled"), 0u);
  // Registry strings keep their terminating NUL: the 24 characters of the server give 25 bytes.
  EXPECT_EQ(rawValue("server"), std::string("sync.example.org/data/v2", 25));
  EXPECT_EQ(dwordValue("server_port"), 8080u);
  EXPECT_EQ(dwordValue("error_icon"), 7u);
  EXPECT_EQ(rawValue("password"), std::string(1, '\0')) << "empty credential: the empty text";
  std::string username = rawValue("username");
  // 128 scrambled characters plus the terminating NUL.
  ASSERT_EQ(username.size(), 129u);
  EXPECT_EQ(unscrambleCredential(username.substr(0, 128)), "j\xfcrgen");

  ClientApp read("Explorer");
  // Unlike the file, the registry copy carries the empty password, so the read must clear this
  // value for expectSame to pass.
  read.password = "to be emptied";
  EXPECT_TRUE(loadSettingsFromRegistry(read));
  expectSame(read, written);
}

TEST_F(SettingsStoreTest, RegistryReadStopsAtTheFirstMissingOrOversizedValue) {
  {
    // The block ends the key object's lifetime before loadSettingsFromRegistry runs.
    platform::RegKey key = createKey();
    key.setDword("enabled", 0);
    key.setString("server", "first/data");
    key.setDword("server_port", 81);
    key.setString("username", std::string(1100, 'A'));  // beyond the 1024-byte buffer
    // This value is written after the failing one, so its 5 must never reach the app.
    key.setDword("sync_period", 5);
  }
  ClientApp app("Explorer");
  EXPECT_FALSE(loadSettingsFromRegistry(app));
  // Values stored before the oversized one are taken.
  EXPECT_EQ(app.enabled, 0);
  EXPECT_EQ(app.server, "first/data");
  EXPECT_EQ(app.serverPort, 81u);
  EXPECT_EQ(app.username, "username");
  EXPECT_EQ(app.syncPeriod, 15u) << "values after the failing one are not read";

  // An app name with no registry copy fails to load and keeps its defaults.
  ClientApp other("Missing");
  EXPECT_FALSE(loadSettingsFromRegistry(other));
  EXPECT_EQ(other.server, "localhost/data");
}

}  // namespace
}  // namespace corvex
