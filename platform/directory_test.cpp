/*
 * Checks listing, describePath, the wildcard matcher and findMatches against real files in
 * temporary directories. find looks entries up by name and gives null when the name is missing,
 * and touch makes a one-byte file. The tests cover the flags for each kind of entry, and that the
 * change time and file number reveal changes that size and write time hide. They also cover the
 * error codes of failed calls, and that a failed listing leaves its output vector alone.
 */
#include "platform/directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "platform/errors.h"
#include "platform/last_error.h"
#include "tests/support/temp_prefix.h"

namespace {

namespace fs = std::filesystem;

// Writes "x", so every touched file is one byte long, which the size checks rely on.
void touch(const fs::path& path) { std::ofstream(path) << "x"; }

const platform::DirectoryEntry* find(const std::vector<platform::DirectoryEntry>& entries,
                                     const std::string& name) {
  auto it = std::find_if(entries.begin(), entries.end(),
                         [&](const platform::DirectoryEntry& e) { return e.name == name; });
  return it == entries.end() ? nullptr : &*it;
}

TEST(DirectoryTest, ListsEntriesWithTheirAttributes) {
  testsupport::TempDir dir;
  fs::create_directory(dir.path() / "News");
  touch(dir.path() / "a.url");
  testsupport::TempDir outside;
  // A link to a directory outside the listed one must carry both the directory and the
  // symbolic-link flag.
  fs::create_directory_symlink(outside.path(), dir.path() / "linked");
  fs::create_symlink(dir.path() / "missing", dir.path() / "dangling.url");
  ASSERT_EQ(0, mkfifo((dir.path() / "pipe.url").c_str(), 0600));

  std::vector<platform::DirectoryEntry> entries;
  ASSERT_TRUE(platform::listDirectory(dir.path(), &entries));
  ASSERT_NE(nullptr, find(entries, "."));
  ASSERT_NE(nullptr, find(entries, ".."));
  const auto* news = find(entries, "News");
  ASSERT_NE(nullptr, news);
  EXPECT_TRUE(news->directory);
  EXPECT_FALSE(news->symbolicLink);
  const auto* file = find(entries, "a.url");
  ASSERT_NE(nullptr, file);
  EXPECT_FALSE(file->directory);
  EXPECT_FALSE(file->special);
  const auto* link = find(entries, "linked");
  ASSERT_NE(nullptr, link);
  EXPECT_TRUE(link->directory);
  EXPECT_TRUE(link->symbolicLink);
  EXPECT_TRUE(find(entries, "dangling.url")->special);
  EXPECT_TRUE(find(entries, "pipe.url")->special);
  // Seven entries: ".", "..", News, a.url, linked, dangling.url and pipe.url.
  EXPECT_EQ(7u, entries.size());
}

// A file rewritten with the same size and its write time set back, or
// replaced by another, still shows a change: its change time or its number.
TEST(DirectoryTest, EntriesTellAChangeThatKeepsSizeAndWriteTime) {
  testsupport::TempDir dir;
  const fs::path file = dir.path() / "a.url";
  touch(file);
  platform::DirectoryEntry before;
  ASSERT_TRUE(platform::describePath(file, &before));
  EXPECT_EQ(before.size, 1u);
  EXPECT_NE(before.changeTime, 0);
  EXPECT_NE(before.fileId, 0u);
  std::vector<platform::DirectoryEntry> entries;
  ASSERT_TRUE(platform::listDirectory(dir.path(), &entries));
  const platform::DirectoryEntry* listed = find(entries, "a.url");
  ASSERT_NE(nullptr, listed);
  // The listing and describePath must give the same times and number for the same file.
  EXPECT_EQ(listed->writeTime, before.writeTime);
  EXPECT_EQ(listed->changeTime, before.changeTime);
  EXPECT_EQ(listed->fileId, before.fileId);

  usleep(20000);  // past the clock tick that stamps file times
  const auto written = fs::last_write_time(file);
  // "y" keeps the one-byte size, and the old write time is then restored, so only the change time
  // can show the rewrite.
  std::ofstream(file) << "y";
  fs::last_write_time(file, written);
  platform::DirectoryEntry rewritten;
  ASSERT_TRUE(platform::describePath(file, &rewritten));
  EXPECT_EQ(rewritten.size, before.size);
  EXPECT_EQ(rewritten.writeTime, before.writeTime);
  EXPECT_NE(rewritten.changeTime, before.changeTime);

  const fs::path other = dir.path() / "b.tmp";
  touch(other);
  // The rename puts another file at the same name, so its file number differs.
  fs::rename(other, file);
  platform::DirectoryEntry replaced;
  ASSERT_TRUE(platform::describePath(file, &replaced));
  EXPECT_NE(replaced.fileId, before.fileId);

  platform::DirectoryEntry missing;
  EXPECT_FALSE(platform::describePath(dir.path() / "none", &missing));
  EXPECT_EQ(platform::lastError(), platform::kFileNotFound);
}

TEST(DirectoryTest, ListingMissingFolderFailsWithPathNotFound) {
  testsupport::TempDir dir;
  // The vector starts with one element, and its size staying 1 shows the failed listing left it
  // unchanged.
  std::vector<platform::DirectoryEntry> entries(1);
  EXPECT_FALSE(platform::listDirectory(dir.path() / "missing", &entries));
  EXPECT_EQ(platform::kPathNotFound, platform::lastError());
  EXPECT_EQ(1u, entries.size());
}

TEST(DirectoryTest, WildcardsMatchAsTheFileSearchDoes) {
  // Rows include "*" matching the empty name, "icon?.ico" needing exactly one character where "?"
  // stands, and "*.*" matching a name with no dot.
  struct Row {
    const char* pattern;
    const char* name;
    bool match;
  } rows[] = {
      {"*.url", "News.url", true},
      {"*.url", "News.URL", true},
      {"*.url", "a.url.txt", false},
      {"*.url", "url", false},
      {"*.*", "README", true},
      {"icon?.ico", "icon1.ico", true},
      {"icon?.ico", "icon.ico", false},
      {"Favorites*", "FavoritesIcons1a", true},
      {"*", "", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.pattern) + " ~ " + row.name);
    EXPECT_EQ(row.match, platform::wildcardMatch(row.pattern, row.name));
  }
}

TEST(DirectoryTest, FindMatchesReportsNothingFound) {
  testsupport::TempDir dir;
  touch(dir.path() / "icon1a.ico");
  touch(dir.path() / "other.txt");
  std::vector<platform::DirectoryEntry> matches;
  ASSERT_TRUE(platform::findMatches(dir.path() / "*.ico", &matches));
  ASSERT_EQ(1u, matches.size());
  EXPECT_EQ("icon1a.ico", matches[0].name);
  // No vector is given here, so only the result and the last error are checked.
  EXPECT_FALSE(platform::findMatches(dir.path() / "icon2*"));
  EXPECT_EQ(platform::kFileNotFound, platform::lastError());
  // This file system has no short names, so the answer is empty even for an existing file.
  EXPECT_TRUE(platform::shortName(dir.path() / "icon1a.ico").empty());
}

}  // namespace
