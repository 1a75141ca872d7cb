/*
 * Checks the codec from both sides: fixed text pairs are encoded and decoded, binary buffers go
 * through encode and straight back through decode, and malformed text must give nullopt. The
 * line-break form is compared with the flat form cut into pieces by hand.
 */
#include "platform/base/Base64.h"

#include <gtest/gtest.h>

namespace parlix::base {
namespace base64_test {

TEST(Base64Test, Rfc4648Vectors) {
  const struct {
    std::string_view plain;
    std::string_view encoded;
  } cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(base64::encode(c.plain), c.encoded);
    auto decoded = base64::decode(c.encoded);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(stringFromData(*decoded), c.plain);
  }
}

TEST(Base64Test, EveryByteValueRoundTrips) {
  Data all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
  // These lengths leave 2, 0 and 1 bytes over after groups of three (254 = 84 * 3 + 2), so both
  // padded endings and the unpadded one are covered.
  for (size_t len : {254u, 255u, 256u}) {
    Data d(all.begin(), all.begin() + len);
    EXPECT_EQ(base64::decode(base64::encode(d)), d);
    EXPECT_EQ(base64::decode(base64::encode(d, true)), d);
  }
}

TEST(Base64Test, LineBreaksEvery64ColumnsWithoutTrailingBreak) {
  // 48 bytes fill exactly one line; 100 bytes need 136 characters.
  std::string oneLine = base64::encode(Data(48, 0xAB), true);
  EXPECT_EQ(oneLine.size(), 64u);
  EXPECT_EQ(oneLine.find('\r'), std::string::npos);

  std::string text = base64::encode(Data(100, 0x5A), true);
  std::string flat = base64::encode(Data(100, 0x5A));
  ASSERT_EQ(flat.size(), 136u);
  // 34 groups of four characters make 136: two full lines of 64 and a rest of 8.
  EXPECT_EQ(text, flat.substr(0, 64) + "\r\n" + flat.substr(64, 64) + "\r\n" + flat.substr(128));
}

TEST(Base64Test, DecodeIsLenientAboutWhitespaceAndPadding) {
  const struct {
    std::string_view encoded;
    std::string_view plain;
  } cases[] = {
      {"Zm9v\r\nYmFy", "foobar"}, {" Zm9 vYmE= \n", "fooba"}, {"Zm9vYg", "foob"},
      {"Zm9vYmE", "fooba"},       {"Zm9vYg=", "foob"},         {"\t\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    auto decoded = base64::decode(c.encoded);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(stringFromData(*decoded), c.plain);
  }
}

TEST(Base64Test, DecodeRefusesInvalidInput) {
  // "Zm9vY" leaves one character after a full group; its 6 bits cannot make a byte.
  for (std::string_view bad : {"Zm9v!", "Zm9v-_", "Zg==Zg==", "Z", "Zm9vY", "=Zg", "Zg===", "Zm9v=",
                               "Zm9v\xc3\xa9"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(base64::decode(bad), std::nullopt);
  }
  // The explicit length keeps the NUL inside the view; a view of the bare literal would end before
  // it.
  EXPECT_EQ(base64::decode(std::string_view("Zm\0v", 4)), std::nullopt);
}

}  // namespace
}  // namespace parlix::base
