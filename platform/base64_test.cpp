/*
 * Checks the Base64 encoder and decoder against fixed rows and against a round trip of every byte
 * value. Each row gives the bytes with their unpadded and padded encodings, and both encodings
 * must decode back to the same bytes.
 */
#include "platform/base64.h"

#include <gtest/gtest.h>

namespace {

using platform::base64Decode;
using platform::base64Encode;
using platform::Base64Padding;

// Icons go without the padding, proxy credentials with it; both decode.
TEST(Base64Test, EncodesWithAndWithoutPaddingAndDecodesBoth) {
  // One leftover byte gives two characters and "==", two give three characters and "=". For
  // example "bob:pa55" is 8 = 2·3 + 2 bytes, so 11 characters plus one "=".
  struct Row {
    std::string bytes;
    std::string unpadded;
    std::string padded;
  } rows[] = {
      {"", "", ""},
      {"a", "YQ", "YQ=="},
      {"ab", "YWI", "YWI="},
      {"abc", "YWJj", "YWJj"},  // three bytes: four characters
      {"abcd", "YWJjZA", "YWJjZA=="},
      {std::string("\x00\xff\xfe", 3), "AP/+", "AP/+"},
      {"\xff\xfe\xfd", "//79", "//79"},
      {"username:", "dXNlcm5hbWU6", "dXNlcm5hbWU6"},
      {"bob:pa55", "Ym9iOnBhNTU", "Ym9iOnBhNTU="},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.padded);
    EXPECT_EQ(base64Encode(row.bytes, Base64Padding::Without), row.unpadded);
    EXPECT_EQ(base64Encode(row.bytes, Base64Padding::With), row.padded);
    for (const std::string& text : {row.unpadded, row.padded}) {
      std::string decoded;
      ASSERT_TRUE(base64Decode(text, &decoded));
      EXPECT_EQ(decoded, row.bytes);
    }
  }
}

TEST(Base64Test, DecodingSkipsWhatIsNotInTheAlphabet) {
  std::string decoded;
  ASSERT_TRUE(base64Decode("YW\r\nJj ZA==", &decoded));
  EXPECT_EQ("abcd", decoded);
  // "YWJjZ" is one full group and then a single character, a final group that is refused.
  EXPECT_FALSE(base64Decode("YWJjZ", &decoded));  // a lone final character
  std::string all;
  // All 256 byte values, including 0 and the high ones, must survive an unpadded round trip.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  ASSERT_TRUE(base64Decode(base64Encode(all, Base64Padding::Without), &decoded));
  EXPECT_EQ(all, decoded);
}

}  // namespace
