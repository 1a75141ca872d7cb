/*
 * Checks that the scrambling undoes itself at many lengths and keys, then pins the exact stream so
 * that data already scrambled stays readable.
 */
#include "sdk/Core/Helper/CryptUtil.h"

#include <gtest/gtest.h>

#include "platform/base/Digest.h"

namespace parlix {
namespace crypt_util_test {

base::Data pattern(size_t n) {
  base::Data d(n);
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(i * 7 + 3);
  return d;
}

TEST(CryptUtilTest, SameLengthAndItsOwnInverse) {
  // 31, 32 and 33 surround the block edge, where a new digest begins.
  const size_t sizes[] = {0, 1, 31, 32, 33, 64, 1000};
  const int32_t keys[] = {0, 1, -1, 0x12345678, INT32_MIN};
  for (size_t n : sizes) {
    for (int32_t key : keys) {
      base::Data plain = pattern(n);
      base::Data scrambled = CryptUtil::encrypt(plain, key);
      EXPECT_EQ(scrambled.size(), n);
      EXPECT_EQ(CryptUtil::decrypt(scrambled, key), plain) << n << " " << key;
      EXPECT_EQ(CryptUtil::encrypt(scrambled, key), plain) << "encrypt undoes itself";
      // Empty data always equals its result, and very short data could match by chance; from 16
      // bytes on that is negligible.
      if (n >= 16) {
        EXPECT_NE(scrambled, plain);
        EXPECT_NE(CryptUtil::encrypt(plain, key ^ 1), scrambled) << "the key matters";
      }
    }
  }
}

TEST(CryptUtilTest, StreamIsSha256OfKeyAndBlockCounter) {
  // Zeros show the stream itself: block i = SHA-256(key BE32 || i BE32).
  const int32_t key = 0x01020304;
  // XOR with zero leaves the stream as it is. 40 bytes take all 32 of block 0 and the first 8 of
  // block 1.
  base::Data stream = CryptUtil::encrypt(base::Data(40, 0), key);
  const uint8_t block0[] = {1, 2, 3, 4, 0, 0, 0, 0};
  const uint8_t block1[] = {1, 2, 3, 4, 0, 0, 0, 1};
  base::Data expected = base::sha256(base::ByteView(block0, 8));
  base::Data second = base::sha256(base::ByteView(block1, 8));
  expected.insert(expected.end(), second.begin(), second.begin() + 8);
  EXPECT_EQ(stream, expected);
}

}  // namespace
}  // namespace parlix
