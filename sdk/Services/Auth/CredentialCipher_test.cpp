#include "sdk/Services/Auth/CredentialCipher.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <nlohmann/json.hpp>

#include "platform/base/Base64.h"
#include "platform/base/Log.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix {
namespace credential_cipher_test {

class CredentialCipherTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pair_ = CredentialCipher::generateKeyPair();
    other_ = CredentialCipher::generateKeyPair();
  }
  void TearDown() override { DeploymentSettings::reset(); }

  static inline std::optional<CredentialCipher::KeyPair> pair_;
  static inline std::optional<CredentialCipher::KeyPair> other_;
};

// Decrypts with OAEP using the given digest, independently of the code under test.
std::optional<std::string> oaepDecrypt(const std::string& b64, const std::string& privatePem, const EVP_MD* md) {
  auto cipher = base::base64::decode(b64);
  if (!cipher) return std::nullopt;
  BIO* bio = BIO_new_mem_buf(privatePem.data(), static_cast<int>(privatePem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  std::optional<std::string> out;
  size_t len = 512;
  unsigned char buf[512];
  if (EVP_PKEY_decrypt_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) > 0 &&
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx, md) > 0 && EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, md) > 0 &&
      EVP_PKEY_decrypt(ctx, buf, &len, cipher->data(), cipher->size()) > 0) {
    out = std::string(reinterpret_cast<char*>(buf), len);
  }
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(key);
  return out;
}

TEST_F(CredentialCipherTest, RoundTripsTextsUpToTheKeysLimit) {
  ASSERT_TRUE(pair_);
  EXPECT_TRUE(pair_->publicPem.starts_with("-----BEGIN PUBLIC KEY-----"));
  EXPECT_TRUE(pair_->privatePem.starts_with("-----BEGIN PRIVATE KEY-----"));
  // RSA-2048 with OAEP-SHA-1 takes at most 256 - 2*20 - 2 = 214 bytes.
  for (const std::string& text : {std::string(), std::string("secret"), std::string("\xe5\xaf\x86\xe7\xa0\x81 123"),
                                 std::string(214, 'a')}) {
    auto b64 = CredentialCipher::encrypt(text, pair_->publicPem);
    ASSERT_TRUE(b64) << text.size();
    EXPECT_EQ(b64->find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(base::base64::decode(*b64)->size(), 256u);
    EXPECT_EQ(CredentialCipher::decrypt(*b64, pair_->privatePem), text);
  }
  EXPECT_FALSE(CredentialCipher::encrypt(std::string(215, 'a'), pair_->publicPem));
}

TEST_F(CredentialCipherTest, UsesOaepWithSha1AndRandomPadding) {
  auto a = CredentialCipher::encrypt("pw", pair_->publicPem);
  auto b = CredentialCipher::encrypt("pw", pair_->publicPem);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(oaepDecrypt(*a, pair_->privatePem, EVP_sha1()), "pw");
  EXPECT_FALSE(oaepDecrypt(*a, pair_->privatePem, EVP_sha256()));
}

TEST_F(CredentialCipherTest, RefusesWrongKeysAndBadInput) {
  auto b64 = CredentialCipher::encrypt("pw", pair_->publicPem);
  ASSERT_TRUE(b64);
  EXPECT_FALSE(CredentialCipher::decrypt(*b64, other_->privatePem));
  EXPECT_FALSE(CredentialCipher::decrypt(*b64, pair_->publicPem));
  EXPECT_FALSE(CredentialCipher::decrypt("not base64 !!", pair_->privatePem));
  EXPECT_FALSE(CredentialCipher::decrypt("", pair_->privatePem));
  std::string tampered = *b64;
  tampered[10] = tampered[10] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(CredentialCipher::decrypt(tampered, pair_->privatePem));

  EXPECT_FALSE(CredentialCipher::encrypt("pw", ""));
  EXPECT_FALSE(CredentialCipher::encrypt("pw", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"));
  EXPECT_FALSE(CredentialCipher::encrypt("pw", pair_->privatePem));
}

TEST_F(CredentialCipherTest, AuthStringUsesTheConfiguredKeyAndNeverLogsSecrets) {
  base::Log::addCaptureSink();
  base::Log::clearCaptured();
  EXPECT_FALSE(CredentialCipher::yondaGetAuthString(std::nullopt));

  DeploymentSettings::overrideForTests({{"credentials", {{"rsaPublicKeyPem", pair_->publicPem}}}});
  auto auth = CredentialCipher::yondaGetAuthString(std::string("hunter2-pass"));
  ASSERT_TRUE(auth);
  EXPECT_EQ(CredentialCipher::decrypt(*auth, pair_->privatePem), "hunter2-pass");

  // Failures log, but neither the text nor the key.
  std::string tooLong(300, 'z');
  tooLong += "hunter2-pass";
  EXPECT_FALSE(CredentialCipher::yondaGetAuthString(tooLong));
  DeploymentSettings::overrideForTests({{"credentials", {{"rsaPublicKeyPem", "garbage-key-material"}}}});
  EXPECT_FALSE(CredentialCipher::yondaGetAuthString(std::string("hunter2-pass")));
  DeploymentSettings::overrideForTests({{"credentials", nullptr}});
  EXPECT_FALSE(CredentialCipher::yondaGetAuthString(std::string("hunter2-pass")));

  auto lines = base::Log::capturedLines();
  EXPECT_FALSE(lines.empty());
  for (const auto& line : lines) {
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    EXPECT_EQ(line.find("garbage-key"), std::string::npos) << line;
    EXPECT_EQ(line.find("zzzz"), std::string::npos) << line;
  }
  base::Log::removeCaptureSink();
}

}  // namespace
}  // namespace parlix
