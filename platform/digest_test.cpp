/*
 * Checks the digests of "" and "abc" against known values. Also checks that pieces, an empty one
 * included, give the same digest as the whole, and that length-prefixed fields keep different
 * splits apart.
 */
#include "platform/digest.h"

#include <gtest/gtest.h>

namespace {

TEST(Digest, KnownValuesAndPieces) {
  EXPECT_EQ(platform::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(platform::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  platform::Sha256 pieces;
  pieces.update("a");
  pieces.update("");
  pieces.update("bc");
  EXPECT_EQ(pieces.hexDigest(), platform::sha256Hex("abc"));
  // Fields carry their length: "ab" + "c" is not "a" + "bc".
  platform::Sha256 first, second;
  first.updateField("ab");
  first.updateField("c");
  second.updateField("a");
  second.updateField("bc");
  EXPECT_NE(first.hexDigest(), second.hexDigest());
}

}  // namespace
