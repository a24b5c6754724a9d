// The Favorites folder in the list notation: what writeFavorites makes on
// disk reads back through favoritesTree as the same tree, so that the tests
// comparing trees compare what is on disk.
#include "tests/support/favorites_tree.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/plugin_e2e_fixture.h"

namespace testsupport {
namespace {

using exchange::testing::Shown;

TEST(FavoritesTree, WrittenTreesReadBack) {
  for (const char* tree : {
           "",
           "a=http://a/",
           "\"Lark Fen\"=http://lark/ News:[ Daily=http://daily/ Empty:[ ] Tech:[ "
           "LWN=https://lwn.net/ ] ] z=http://z/",
           "\"My Site\"=\"http://x/?q=1\" \"say \\\"hi\\\"\"=http://hi/",
       }) {
    SCOPED_TRACE(tree);
    HostComputer pc;
    ASSERT_TRUE(writeFavorites(pc, tree));
    EXPECT_EQ(favoritesTree(pc, Shown::Links), tree);
  }
}

TEST(FavoritesTree, DefaultLinksFoldersWithoutChildrenAndOtherFiles) {
  HostComputer pc;
  ASSERT_TRUE(writeFavorites(pc, "b a G:!"));
  std::ofstream(pc.favorites() / "desktop.ini") << "x";
  EXPECT_EQ(favoritesTree(pc), "G:[ ] a b ?desktop.ini");
  EXPECT_EQ(favoritesTree(pc, Shown::Links),
            "G:[ ] a=http://a.example/ b=http://b.example/ ?desktop.ini");
}

// What a folder of files cannot hold is refused rather than left out.
TEST(FavoritesTree, WhatFilesCannotHoldIsRefused) {
  for (const char* tree :
       {"f:[ a", "a |", "* ", "a#1", "a~note", "\"a/b\"", "\"\"=http://x/", "?kind"}) {
    SCOPED_TRACE(tree);
    HostComputer pc;
    EXPECT_FALSE(writeFavorites(pc, tree));
  }
}

}  // namespace
}  // namespace testsupport

namespace plugintest {
namespace {

// The kill tests' "nothing lost" check: every item of the expected tree at
// its place, of its kind; more is allowed.
TEST(MissingItems, FindsWhatIsLostAtItsPlace) {
  struct Case {
    const char* actual;
    const char* missing;
  } cases[] = {
      {"a F:[ b ]", ""},    {"d F:[ c b ] a", ""},    {"a", "F\n"},
      {"a F:[ ]", "F/b\n"}, {"a b F:[ x ]", "F/b\n"}, {"a F", "F\n"},  // a bookmark is no folder
      {"F:[ b a ]", "a\n"}, {"", "a\nF\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.actual);
    EXPECT_EQ(missingItems("a F:[ b ]", c.actual), c.missing);
  }
}

}  // namespace
}  // namespace plugintest
