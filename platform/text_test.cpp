/*
 * Tests the ASCII-only helpers in platform/text.h against table rows and single cases, including
 * bytes above 0x7F, embedded NUL bytes and empty input, and also checks dwordFromBytes from the
 * registry header. Where both an owning and a view form exist, each case checks both of them.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include "platform/registry.h"

namespace {

// Each row gives its own trim set, so one helper covers kAsciiSpace and a header's spaces-and-tabs
// set. The last row shows that a NUL inside the text survives, because lengths, not terminators,
// bound the views.
TEST(TextTest, TrimmedTakesOnlyTheGivenCharactersOffTheEnds) {
  struct Row {
    std::string text;
    std::string_view spaces;
    std::string expected;
  } rows[] = {
      {" \t\r\n\v\fa b\f\v\n\r\t ", platform::kAsciiSpace, "a b"},
      {"", platform::kAsciiSpace, ""},
      {" \t \n", platform::kAsciiSpace, ""},
      {"\xA0x\xA0", platform::kAsciiSpace, "\xA0x\xA0"},  // no-break space in a code page: a letter
      {"\r\n x \r\n", " \t", "\r\n x \r\n"},              // header values: spaces and tabs only
      {std::string(" a\0b ", 5), " ", std::string("a\0b", 3)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(platform::trimmed(row.text, row.spaces), row.expected);
    EXPECT_EQ(platform::trimmedView(row.text, row.spaces), row.expected);
  }
}

TEST(TextTest, CaseIsFoldedForAsciiLettersOnly) {
  EXPECT_EQ(platform::asciiLowered("HTTPS://Host/ÄÖ\xC4"), "https://host/ÄÖ\xC4");
  EXPECT_TRUE(platform::equalsNoCase("Content-Disposition", "content-DISPOSITION"));
  EXPECT_FALSE(platform::equalsNoCase("Content-Type", "Content-Typ"));
  EXPECT_FALSE(platform::equalsNoCase("\xC4", "\xE4"));  // Ä and ä in code page 1252 stay apart
  EXPECT_FALSE(platform::equalsNoCase("[", "{"));        // 0x5B and 0x7B differ by the case bit
  EXPECT_TRUE(platform::startsWithNoCase("HTTPS://h", "https://"));
  EXPECT_TRUE(platform::startsWithNoCase("proxy 1.2.3.4:8", "PROXY"));
  EXPECT_FALSE(platform::startsWithNoCase("http", "http://"));
  EXPECT_TRUE(platform::startsWithNoCase("anything", ""));
}

TEST(TextTest, HexDigitValues) {
  const std::string digits = "0123456789abcdefABCDEF";
  const int values[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                        11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  for (size_t i = 0; i < digits.size(); ++i)
    EXPECT_EQ(platform::hexDigitValue(digits[i]), values[i]);
  // The length of ten is given explicitly so that the NUL and 0xFF bytes are included. Each
  // character sits just outside a digit or letter range.
  for (char c : std::string("gG/:@`x \0\xFF", 10))
    EXPECT_EQ(platform::hexDigitValue(c), -1) << int(c);
}

TEST(TextTest, DwordBytesAreLeastSignificantFirst) {
  const unsigned char bytes[] = {0x78, 0x56, 0x34, 0x12, 0xFF};
  // Only the first four bytes count: the trailing 0xFF does not reach the result.
  EXPECT_EQ(platform::dwordFromBytes(bytes), 0x12345678u);
  const unsigned char high[] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(platform::dwordFromBytes(high), 0xFFFFFFFFu);
}

}  // namespace
