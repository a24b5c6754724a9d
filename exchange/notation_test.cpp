// The tests' list notation: what it reads, how it writes it back, and what it
// refuses, so that a test comparing two trees compares what it means to.
#include "exchange/testing/notation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "exchange/document.h"

namespace exchange {
namespace {

using testing::describeList;
using testing::documentText;
using testing::parseList;
using testing::sortedList;

// Notations that read back as written.
TEST(Notation, DescribesWhatItParsed) {
  for (const char* text : {
           "",
           "a",
           "a#0=http://a/~note f#1:[ b c ] g:! | *",
           "f:[ ]",
           "f:[ g:[ h:[ x ] ] ] |#3 ?weird",
           "a=\"http://a.example/path?q=1\"",
           "\"Lark Fen\"=http://lark.example/ \"My Site\":[ \"Daily news\" ]",
           "\"a\\\"b\" \"back\\\\slash\" \"*\" \"\" \"?not\" \"c:d\" \"[x]\"",
           "a=\"http://a/with space\"~\"two words\" b#\"0 1\"",
       }) {
    SCOPED_TRACE(text);
    const UniqueXmlNode list = parseList(text);
    ASSERT_TRUE(list);
    EXPECT_EQ(describeList(list.get()), text);
  }
}

// What quoting puts into the document: the text between the quotes with its
// escapes undone, markers inside taken as they stand.
TEST(Notation, QuotedTextIsTakenAsItStands) {
  struct Case {
    const char* notation;
    const char* name;  // null: the item has no name element
    const char* link;
  } cases[] = {
      {"\"Lark Fen\"", "Lark Fen", nullptr},
      {"\"a#b=c~d\"=x", "a#b=c~d", "x"},
      {"\"say \\\"hi\\\"\"", "say \"hi\"", nullptr},
      {"\"C:\\\\dir\"", "C:\\dir", nullptr},
      {"\"*\"", "*", nullptr},
      {"*", nullptr, nullptr},
      {"\"\"=http://x/", "", "http://x/"},
      {"a=\"http://x/ y\"", "a", "http://x/ y"},
      {"pre\"mid dle\"post", "premid dlepost", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notation);
    const UniqueXmlNode list = parseList(c.notation);
    ASSERT_TRUE(list);
    const xmlNode* item = firstChildElement(list.get(), kBookmarkElement);
    ASSERT_TRUE(item);
    EXPECT_EQ(childText(item, kNameElement),
              c.name ? std::optional<std::string>(c.name) : std::nullopt);
    EXPECT_EQ(childText(item, kLinkElement),
              c.link ? std::optional<std::string>(c.link) : std::nullopt);
    EXPECT_EQ(item->next, nullptr) << "one item";
  }
}

TEST(Notation, MalformedIsRefused) {
  for (const char* text : {
           "f:[ a",         // folder not closed
           "a ]",           // a close without a folder
           "a:b",           // ":" in a bookmark name
           "a[b",           // a reserved marker in a bookmark
           "|x",            // a separator with a name
           "\"open",        // quote not closed
           "\"a\" \"b",     // the second quote not closed
           "f:[ \"] ]\" ",  // the quoted close is a name: the folder stays open
       }) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseList(text));
    EXPECT_EQ(documentText(text), "");
  }
}

// sortedList writes names as describeList does and sorts each level by the
// names as they stand, so a sorted tree of a document and a notation written
// by hand compare as text.
TEST(Notation, SortedListQuotesAndSortsByName) {
  const std::string text = documentText(
      "\"Lark Fen\"=http://lark/ z \"My Site\":[ \"b c\"=\"http://b/ c\" a ] \"*\" * F10 F1:[ ] "
      "F1");
  EXPECT_EQ(sortedList(text), "\"*\" * F1 F1:[ ] F10 \"Lark Fen\" \"My Site\":[ a \"b c\" ] z");
  EXPECT_EQ(sortedList(text, testing::Shown::Links),
            "\"*\" * F1 F1:[ ] F10 \"Lark Fen\"=http://lark/ \"My Site\":[ a \"b c\"=\"http://b/ "
            "c\" ] z");
  EXPECT_EQ(testing::sortedNotation("z F1:[ b a ] \"Lark Fen\""), "F1:[ a b ] \"Lark Fen\" z");
  EXPECT_EQ(testing::sortedNotation("f:["), "<bad notation>");
}

}  // namespace
}  // namespace exchange
