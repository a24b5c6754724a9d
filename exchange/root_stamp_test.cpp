/*
 * Tests the root timestamp scanner on hand-written texts and on a text made by the document
 * writer. Then checks that the digest ignores only the stamp value: a changed body, or text added
 * after the stamp, must change it.
 */
#include "exchange/root_stamp.h"

#include <gtest/gtest.h>

#include <ctime>

#include "exchange/document.h"
#include "exchange/timestamp.h"

namespace exchange {
namespace {

// A prolog with an XML declaration and a public doctype without an internal subset, which the
// scanner must step over.
constexpr char kProlog[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE bookmarks PUBLIC \"-//Veltrane Corp.//Lark-Fen Exchange//EN\" \"exchange.dtd\">\n";

TEST(RootStamp, FindsTheRootsValueOnlyWhereTheScannerIsSure) {
  struct Row {
    std::string text;
    const char* value;  // nullptr: none found
  };
  const std::string doc = kProlog;
  // Each row pairs a text with the expected value. The rows cover single quotes and spaces around
  // "=", an empty value, a prolog of a comment and a processing instruction, "timestamp=" text
  // after the start tag (never searched), a longer root name, another root, an internal subset, an
  // unclosed value, and non-XML text.
  const Row rows[] = {
      {doc + "<bookmarks timestamp=\"2026-12-13-10-00-00\" type=\"full\"><bookmark/></bookmarks>",
       "2026-12-13-10-00-00"},
      {doc + "<bookmarks type='full'  timestamp = '2026-01-02-03-04-05'>", "2026-01-02-03-04-05"},
      {"<!-- a > b --><?pi x?>\n<bookmarks timestamp=\"\"/>", ""},
      {doc + "<bookmarks type=\"full\"><name>timestamp=\"x\"</name></bookmarks>", nullptr},
      {doc + "<bookmarksX timestamp=\"1\">", nullptr},
      {doc + "<other timestamp=\"1\">", nullptr},
      {"<!DOCTYPE bookmarks [<!ENTITY e \"x\">]><bookmarks timestamp=\"1\">", nullptr},
      {doc + "<bookmarks timestamp=\"unterminated", nullptr},
      {"", nullptr},
      {"not xml", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const std::optional<TextSpan> span = rootTimestampSpan(row.text);
    // Whether a span was found must match the row before the value is compared.
    ASSERT_EQ(span.has_value(), row.value != nullptr);
    if (span) {
      EXPECT_EQ(row.text.substr(span->begin, span->length), row.value);
    }
  }
}

TEST(RootStamp, WhatTheDocumentWriterMakesIsFound) {
  UniqueXmlDoc doc = newDocument();
  // The stamp comes from the real formatter, and the attributes are set in the writer's order,
  // timestamp before type.
  const std::string stamp = formatTimestamp(std::time(nullptr));
  setAttribute(rootElement(doc.get()), kTimestampAttribute, stamp);
  setAttribute(rootElement(doc.get()), kTypeAttribute, kFullType);
  const std::string text = documentToText(doc.get());
  const std::optional<TextSpan> span = rootTimestampSpan(text);
  ASSERT_TRUE(span);
  EXPECT_EQ(text.substr(span->begin, span->length), stamp);
}

TEST(RootStamp, DigestIgnoresOnlyTheRootsTimeStamp) {
  const std::string a = std::string(kProlog) + "<bookmarks timestamp=\"2026-12-13-10-00-00\"><name>a</name></bookmarks>";
  std::string b = a;
  // Only the time part of the stamp changes, so the digests must match.
  b.replace(b.find("10-00-00"), 8, "11-59-59");
  std::string c = a;
  // A change in the list body must change the digest.
  c.replace(c.find("<name>a"), 7, "<name>b");
  EXPECT_EQ(digestWithoutRootTimestamp(a), digestWithoutRootTimestamp(b));
  EXPECT_NE(digestWithoutRootTimestamp(a), digestWithoutRootTimestamp(c));
  // The stamp's position counts: moving text across it is a change.
  const std::string d = std::string(kProlog) + "<bookmarks x=\"1\" timestamp=\"\"><name>a</name></bookmarks>";
  // e only appends a space after the end tag, outside the stamp, so the digests must differ.
  const std::string e = std::string(kProlog) + "<bookmarks x=\"1\" timestamp=\"\"><name>a</name></bookmarks> ";
  EXPECT_NE(digestWithoutRootTimestamp(d), digestWithoutRootTimestamp(e));
  // Texts with no stamp fall back to hashing the whole text.
  EXPECT_NE(digestWithoutRootTimestamp("x"), digestWithoutRootTimestamp("y"));
}

}  // namespace
}  // namespace exchange
