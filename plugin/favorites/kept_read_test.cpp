/*
 * Checks the text form of a ReadSet and the kept read of the Favorites folder. A read is kept only
 * once its file times have settled. It comes back with a fresh time stamp. It is refused after a
 * menu order change or after any damage to the two kept files. Each KeptReadTest case reads
 * through readFavoritesAndKeep before it asks unchangedRead.
 */
#include "plugin/favorites/kept_read.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/directory.h"
#include "platform/registry.h"
#include "plugin/favorites/favorites_test_util.h"
#include "plugin/favorites/menu_order.h"

namespace {

using namespace favorites;
using namespace favorites_test;

TEST(ReadSetText, RoundTripsAnyPathAndRefusesDamage) {
  testsupport::TempDir dir;
  ReadSet read;
  platform::DirectoryEntry folder;
  folder.directory = true;
  platform::DirectoryEntry file;
  file.size = 1234;
  file.writeTime = -5;
  read.add("News", folder);
  read.add("News/with space\nand a line break.url", file);
  const std::string text = read.toText();
  ReadSet back;
  ASSERT_TRUE(back.fromText(text));
  EXPECT_EQ(back.toText(), text);
  EXPECT_TRUE(back.holds("News/with space\nand a line break.url", file));
  platform::DirectoryEntry other = file;
  other.size = 1235;
  EXPECT_FALSE(back.holds("News/with space\nand a line break.url", other));

  // Each variant must be refused: the text cut by its last byte, the text with its first byte
  // replaced, the complete text with an extra line after it, and a lone line on its own.
  for (const std::string& damaged : {text.substr(0, text.size() - 1), "X" + text.substr(1), text + "F 1 2 99 a\n",
                                     std::string("F 1 2 3 ab\n")}) {
    SCOPED_TRACE(damaged);
    ReadSet refused;
    EXPECT_FALSE(refused.fromText(damaged));
  }
  ReadSet empty;
  // An empty text counts as an empty set, not as damage.
  EXPECT_TRUE(empty.fromText(""));
}

class KeptReadTest : public FavoritesTest {
 protected:
  // Waits past the file time resolution, with 100 ms to spare, so every time written so far lies
  // far enough before the next read's start for that read to be kept.
  void settle() {
    std::this_thread::sleep_for(std::chrono::nanoseconds(platform::fileTimeResolution()) +
                                std::chrono::milliseconds(100));
  }
  std::string readAndKeep() {
    std::string text;
    ReadSet read;
    EXPECT_EQ(readFavoritesAndKeep(&text, &read), u"");
    return text;
  }
};

TEST_F(KeptReadTest, KeptOnlyOnceSettledAndSentBackWithANewStamp) {
  const fs::path fav = favoritesFolder();
  writeFile(fav / "a.url", "[InternetShortcut]\r\nURL=http://a.example/\r\n");
  readAndKeep();
  EXPECT_FALSE(unchangedRead()) << "files written just now may change unseen";
  settle();
  const std::string text = readAndKeep();
  std::optional<KeptRead> kept = unchangedRead();
  ASSERT_TRUE(kept);
  // The kept copy must equal the fresh document except for the 19 characters after timestamp=",
  // which hold each run's own stamp.
  const size_t stamp = text.find("timestamp=\"") + 11;
  EXPECT_EQ(kept->documentText.substr(0, stamp), text.substr(0, stamp));
  EXPECT_EQ(kept->documentText.substr(stamp + 19), text.substr(stamp + 19));
  ReadSet read;
  EXPECT_TRUE(kept->readSet(&read));
  EXPECT_EQ(read.size(), 1u);

  // The stored menu order counts, although it has no time.
  platform::RegKey key;
  ASSERT_EQ(platform::kOk, platform::RegKey::create(platform::RegRoot::CurrentUser, menuOrderKeyPath(u""), &key));
  ASSERT_EQ(platform::kOk, key.setValue("Order", platform::kRegBinary, "x", 1));
  EXPECT_FALSE(unchangedRead());
}

TEST_F(KeptReadTest, ADamagedOrMismatchedCopyMeansAFullRead) {
  const fs::path fav = favoritesFolder();
  writeFile(fav / "a.url", "[InternetShortcut]\r\nURL=http://a.example/\r\n");
  settle();
  readAndKeep();
  ASSERT_TRUE(unchangedRead());
  const std::string state = readFile(keptStatePath());
  const std::string document = readFile(keptDocumentPath());

  // The size stays the same, so only the digest in the state file can show that the copy changed.
  writeFile(keptDocumentPath(), document.substr(0, document.size() - 1) + " ");  // same size, other bytes
  EXPECT_FALSE(unchangedRead());
  writeFile(keptDocumentPath(), document);
  // A refused match leaves the kept files in place, so restoring the bytes makes the copy match
  // again.
  ASSERT_TRUE(unchangedRead());
  // Cuts the state at its start, inside its header, just before the icon list and just short of
  // its end; each cut must be refused.
  for (size_t cut : {size_t{0}, size_t{8}, state.find("icons="), state.size() - 2}) {
    SCOPED_TRACE(cut);
    writeFile(keptStatePath(), state.substr(0, cut));
    EXPECT_FALSE(unchangedRead());
  }
  fs::remove(keptStatePath());
  EXPECT_FALSE(unchangedRead());
}

}  // namespace
