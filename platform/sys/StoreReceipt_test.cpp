/*
 * Tests receipts from key making through signing to verifying, with fresh keys in each test. One
 * test covers which key half may do what; the other damages a good receipt or feeds in broken
 * layouts and checks the refusal. Reasons are compared as well as results, since they show which
 * check in verify() stopped the receipt.
 */
#include "platform/sys/StoreReceipt.h"

#include <gtest/gtest.h>

namespace parlix::sys {
namespace store_receipt_test {

// The date carries a fraction to show that it survives the trip through JSON; .5 is exact in
// binary, so == is fair.
const StoreReceiptStatement kStatement{"100000000000042", "vip.month", 1, 1765000000.5, "com.parlix.client"};

TEST(StoreReceiptTest, ASignedStatementVerifiesWithItsPublicHalfOnly) {
  auto keys = StoreReceipt::makeKeyPair();
  auto other = StoreReceipt::makeKeyPair();
  ASSERT_TRUE(keys && other);
  EXPECT_NE(keys->publicKeyPem, other->publicKeyPem);
  auto receipt = StoreReceipt::sign(kStatement, keys->privateKeyPem);
  ASSERT_TRUE(receipt);
  EXPECT_LE(receipt->size(), StoreReceipt::kMaxSize);

  auto read = StoreReceipt::verify(*receipt, keys->publicKeyPem);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, kStatement);

  StoreReceipt::Refusal why{};
  EXPECT_FALSE(StoreReceipt::verify(*receipt, other->publicKeyPem, &why));
  EXPECT_EQ(why, StoreReceipt::Refusal::BadSignature);
  // The private half is no public key; a public half cannot sign.
  EXPECT_FALSE(StoreReceipt::verify(*receipt, keys->privateKeyPem, &why));
  EXPECT_EQ(why, StoreReceipt::Refusal::BadKey);
  EXPECT_FALSE(StoreReceipt::sign(kStatement, keys->publicKeyPem));
  EXPECT_FALSE(StoreReceipt::sign(kStatement, "not a key"));
  EXPECT_TRUE(StoreReceipt::isPublicKey(keys->publicKeyPem));
  EXPECT_FALSE(StoreReceipt::isPublicKey(keys->privateKeyPem));
  EXPECT_FALSE(StoreReceipt::isPublicKey(""));
}

TEST(StoreReceiptTest, AnyChangedByteOrBrokenLayoutIsRefused) {
  auto keys = StoreReceipt::makeKeyPair();
  ASSERT_TRUE(keys);
  const base::Data good = *StoreReceipt::sign(kStatement, keys->privateKeyPem);
  // Every byte: magic, length, statement and signature.
  for (size_t i = 0; i < good.size(); ++i) {
    // Starts from a fresh copy, so exactly one bit differs each time. A flip in the magic or
    // length breaks the layout checks; one in the statement or signature fails the signature.
    base::Data changed = good;
    changed[i] ^= 0x01;
    EXPECT_FALSE(StoreReceipt::verify(changed, keys->publicKeyPem)) << "byte " << i;
  }
  struct Case {
    const char* name;
    base::Data bytes;
    StoreReceipt::Refusal why;
  };
  base::Data longer = good;
  longer.push_back(0);
  base::Data shorter(good.begin(), good.end() - 1);
  // The statement here is 139 bytes of JSON, so this is 145 bytes long. That passes the 70-byte
  // minimum and is refused because the length field calls for 6 + 139 + 64 = 209.
  base::Data unsignedOnly(good.begin(), good.end() - StoreReceipt::kSignatureSize);
  const Case cases[] = {
      {"empty", {}, StoreReceipt::Refusal::Unsigned},
      {"statement without signature", unsignedOnly, StoreReceipt::Refusal::Unsigned},
      {"one byte more", longer, StoreReceipt::Refusal::Unsigned},
      {"one byte less", shorter, StoreReceipt::Refusal::Unsigned},
      {"too long", base::Data(StoreReceipt::kMaxSize + 1, 'A'), StoreReceipt::Refusal::TooLong},
      {"plain text", base::dataFromString("receipt of a purchase, trust me, it is fine and long enough........"),
       StoreReceipt::Refusal::Unsigned},
  };
  for (const auto& c : cases) {
    StoreReceipt::Refusal why{};
    EXPECT_FALSE(StoreReceipt::verify(c.bytes, keys->publicKeyPem, &why)) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
  }
}

}  // namespace store_receipt_test
}  // namespace parlix::sys
