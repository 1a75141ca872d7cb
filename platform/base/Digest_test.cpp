/*
 * Pins the digests to known test vectors and checks that input is hashed by its full length,
 * whatever type it arrives as. Most comparisons go through the hex forms, so they cover hexString
 * along with the hashing.
 */
#include "platform/base/Digest.h"

#include <gtest/gtest.h>

namespace parlix::base {
namespace digest_test {

TEST(DigestTest, KnownVectors) {
  EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  EXPECT_EQ(md5("abc").size(), 16u);
  EXPECT_EQ(sha1("abc").size(), 20u);
  EXPECT_EQ(hexString(sha256("abc")), sha256Hex("abc"));
}

TEST(DigestTest, BytesAndTextInputsAgreeIncludingEmbeddedNul) {
  // The explicit length keeps all three bytes; built from the literal alone, the string would stop
  // at the NUL and hash the same as "a".
  const std::string withNul("a\0b", 3);
  const Data bytes{'a', 0, 'b'};
  EXPECT_EQ(sha1(withNul), sha1(bytes));
  EXPECT_NE(sha1(withNul), sha1("a"));
  EXPECT_EQ(md5(Data{}), md5(""));
}

TEST(DigestTest, HmacVectors) {
  // RFC 2202 / RFC 4231 case 2, a key longer than the block size (hashed
  // first), and an empty key.
  EXPECT_EQ(hexString(hmacSha1("Jefe", "what do ya want for nothing?")),
            "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  EXPECT_EQ(hexString(hmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // The 80 key bytes exceed SHA-1's 64-byte block.
  EXPECT_EQ(hexString(hmacSha1(Data(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First")),
            "aa4ae5e15272d00e95705637ce8a3b55ed402112");
  EXPECT_EQ(hexString(hmacSha256("", "")),
            "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

}  // namespace
}  // namespace parlix::base
