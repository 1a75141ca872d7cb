/*
 * Makes, signs and verifies store receipts with Ed25519 through OpenSSL. makeKeyPair() yields PEM
 * texts; sign() and verify() turn such a text back into a key with readKey(), so no key object
 * outlives a call. sign() lays out magic, length and JSON, then appends a signature over those
 * bytes. verify() walks the same layout in reverse and parses the JSON only once the signature
 * holds.
 */
#include "platform/sys/StoreReceipt.h"

#include <memory>

#include <nlohmann/json.hpp>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "platform/base/Json.h"

namespace parlix::sys {

namespace store_receipt {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// 4 magic bytes plus 2 length bytes: 6.
constexpr size_t kHeaderSize = StoreReceipt::kMagic.size() + 2;

// Only an Ed25519 key is taken: any other type would verify something else.
PKey readKey(std::string_view pem, bool isPrivate) {
  // The BIO reads straight from `pem` without a copy, so the text must stay alive until parsing is
  // done.
  Bio bio(BIO_new_mem_buf(pem.data(), int(pem.size())), &BIO_free);
  if (!bio) return PKey(nullptr, &EVP_PKEY_free);
  PKey key(isPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                     : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr),
           &EVP_PKEY_free);
  if (key && EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) key.reset();
  return key;
}

// Returns an empty string on failure, which makeKeyPair() checks for. No cipher is passed, so a
// private key is written unencrypted and readKey() needs no password.
std::string pemOf(EVP_PKEY* key, bool isPrivate) {
  Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
  if (!bio) return {};
  const int ok = isPrivate ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                           : PEM_write_bio_PUBKEY(bio.get(), key);
  if (ok != 1) return {};
  char* data = nullptr;
  // `data` points into memory the BIO owns, so the text is copied out before the BIO is freed on
  // return.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return size > 0 ? std::string(data, size_t(size)) : std::string();
}

}  // namespace store_receipt

std::optional<StoreReceipt::KeyPair> StoreReceipt::makeKeyPair() {
  using namespace store_receipt;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                  &EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1) return std::nullopt;
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_keygen(ctx.get(), &raw) != 1) return std::nullopt;
  // Keygen hands over ownership through `raw`; from here the smart pointer frees the key on each
  // return path.
  PKey key(raw, &EVP_PKEY_free);
  KeyPair pair{pemOf(key.get(), true), pemOf(key.get(), false)};
  if (pair.privateKeyPem.empty() || pair.publicKeyPem.empty()) return std::nullopt;
  return pair;
}

bool StoreReceipt::isPublicKey(std::string_view pem) { return store_receipt::readKey(pem, false) != nullptr; }

std::optional<base::Data> StoreReceipt::sign(const StoreReceiptStatement& statement, std::string_view privateKeyPem) {
  using namespace store_receipt;
  PKey key = readKey(privateKeyPem, true);
  if (!key) return std::nullopt;
  const std::string body = nlohmann::json{{"transactionId", statement.transactionId},
                                          {"productIdentifier", statement.productIdentifier},
                                          {"quantity", statement.quantity},
                                          {"purchaseDate", statement.purchaseDate},
                                          {"bundleId", statement.bundleId}}
                               .dump();
  // Leaves at most 2048 - 6 - 64 = 1978 bytes of JSON, so the length fits the two bytes below. A
  // 300-byte body is written as 0x01, 0x2C.
  if (kHeaderSize + body.size() + kSignatureSize > kMaxSize) return std::nullopt;
  base::Data out(kMagic.begin(), kMagic.end());
  out.push_back(uint8_t(body.size() >> 8));
  out.push_back(uint8_t(body.size() & 0xff));
  out.insert(out.end(), body.begin(), body.end());
  MdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  size_t signatureSize = kSignatureSize;
  base::Data signature(kSignatureSize);
  // Ed25519 hashes internally, so no digest is named and the message goes in as one call.
  // signatureSize enters as the buffer's capacity and comes back as the length written.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &signatureSize, out.data(), out.size()) != 1 ||
      signatureSize != kSignatureSize) {
    return std::nullopt;
  }
  out.insert(out.end(), signature.begin(), signature.end());
  return out;
}

std::optional<StoreReceiptStatement> StoreReceipt::verify(base::ByteView receipt, std::string_view publicKeyPem,
                                                          Refusal* refusal) {
  using namespace store_receipt;
  // Sets the reason only if the caller asked for it; on success `refusal` keeps its old value.
  auto refuse = [&](Refusal why) -> std::optional<StoreReceiptStatement> {
    if (refusal) *refusal = why;
    return std::nullopt;
  };
  if (receipt.size() > kMaxSize) return refuse(Refusal::TooLong);
  const uint8_t* bytes = receipt.data();
  // At least 6 + 64 = 70 bytes must be there before the magic and the length bytes are read.
  if (receipt.size() < kHeaderSize + kSignatureSize ||
      std::string_view(reinterpret_cast<const char*>(bytes), kMagic.size()) != kMagic) {
    return refuse(Refusal::Unsigned);
  }
  const size_t bodySize = (size_t(bytes[kMagic.size()]) << 8) | bytes[kMagic.size() + 1];
  // The sizes must match exactly, so a cut-off receipt and one with trailing bytes are both
  // refused.
  if (kHeaderSize + bodySize + kSignatureSize != receipt.size()) return refuse(Refusal::Unsigned);
  PKey key = readKey(publicKeyPem, false);
  if (!key) return refuse(Refusal::BadKey);
  const size_t signedSize = kHeaderSize + bodySize;
  MdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // OpenSSL reports success as 1 and failure as 0 or another value, hence the test against 1
  // rather than for non-zero.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestVerify(ctx.get(), bytes + signedSize, kSignatureSize, bytes, signedSize) != 1) {
    return refuse(Refusal::BadSignature);
  }
  // Signed by us, so well formed unless the key was misused; still checked.
  const nlohmann::json body =
      base::json::parse(std::string_view(reinterpret_cast<const char*>(bytes) + kHeaderSize, signedSize - kHeaderSize))
          .value_or(nullptr);
  if (!body.is_object()) return refuse(Refusal::BadStatement);
  // The pointer returned looks into `body`, so it is good only while `body` lives; the return
  // statement copies the strings.
  auto text = [&](const char* key) -> const std::string* {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  const std::string* transactionId = text("transactionId");
  const std::string* product = text("productIdentifier");
  const std::string* bundle = text("bundleId");
  auto quantity = body.find("quantity");
  auto date = body.find("purchaseDate");
  // quantity must be stored as an integer (1.0 is refused), while purchaseDate may be an integer
  // or a fraction. Extra keys are ignored.
  if (!transactionId || !product || !bundle || quantity == body.end() || !quantity->is_number_integer() ||
      date == body.end() || !date->is_number()) {
    return refuse(Refusal::BadStatement);
  }
  return StoreReceiptStatement{*transactionId, *product, quantity->get<int64_t>(), date->get<double>(), *bundle};
}

}  // namespace parlix::sys
