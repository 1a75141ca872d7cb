/*
 * Encrypts a short text with an RSA public key into base64, and does the reverse with the private
 * key. yondaGetAuthString takes the key from the deployment settings and hands it to encrypt;
 * generateKeyPair yields PEM texts that encrypt and decrypt can read. Both directions set their
 * padding through setOaep, so the two cannot drift apart. OpenSSL objects sit in unique_ptrs, and
 * an OpenSSL failure comes back as an empty optional.
 */
#include "sdk/Services/Auth/CredentialCipher.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <vector>

#include "platform/base/Base64.h"
#include "platform/base/Log.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix {
namespace credential_cipher {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

// The BIO reads the caller's memory without copying it, so the bytes must outlive it. The length
// is passed along, so the view needs no terminating zero.
Bio memoryBio(std::string_view bytes) {
  return Bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

// The pointer leads into the BIO's own buffer, which is freed with it, hence the copy.
std::string bioText(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

// Failures leave entries in OpenSSL's per-thread error queue; they are not
// ours to hand on, and left there they would confuse the next user.
struct ErrorQueueGuard {
  ~ErrorQueueGuard() { ERR_clear_error(); }
};

// OAEP is an RSA setting, so a key of another kind, such as an EC key, is turned away before a
// context is made for it.
bool isRsa(EVP_PKEY* key) { return key && EVP_PKEY_is_a(key, "RSA") == 1; }

// OAEP with SHA-1 for both the label hash and MGF1.
bool setOaep(EVP_PKEY_CTX* ctx) {
  // The padding mode comes first, as the two digests are settings of OAEP. The context must
  // already be initialised for encrypting or decrypting.
  return EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) > 0 &&
         EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1()) > 0 &&
         EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha1()) > 0;
}

}  // namespace credential_cipher

std::optional<std::string> CredentialCipher::yondaGetAuthString(const std::optional<std::string>& text) {
  // Only an absent text stops here; an empty one goes on to encrypt.
  if (!text) return std::nullopt;
  std::string pem = DeploymentSettings::credentialPublicKeyPem();
  if (pem.empty()) {
    PLX_LOG_ERROR("credential key missing from the deployment settings");
    return std::nullopt;
  }
  return encrypt(*text, pem);
}

std::optional<std::string> CredentialCipher::encrypt(std::string_view text, std::string_view publicKeyPem) {
  // Declared first, so it is destroyed last and also clears errors left while the key and context
  // are freed.
  credential_cipher::ErrorQueueGuard guard;
  credential_cipher::Bio bio = credential_cipher::memoryBio(publicKeyPem);
  credential_cipher::Pkey key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!credential_cipher::isRsa(key.get())) {
    PLX_LOG_ERROR("credential key is not an RSA public key");
    return std::nullopt;
  }
  credential_cipher::Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 || !credential_cipher::setOaep(ctx.get())) {
    PLX_LOG_ERROR("credential encryption could not start");
    return std::nullopt;
  }
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  size_t outLen = 0;
  // With a null output this call only asks for the buffer size, 256 bytes for a 2048-bit key; the
  // encryption happens in the second call.
  if (EVP_PKEY_encrypt(ctx.get(), nullptr, &outLen, in, text.size()) <= 0) return std::nullopt;
  std::vector<unsigned char> out(outLen);
  // OAEP with SHA-1 uses up 42 bytes of the key size, so a 2048-bit key takes at most 256 - 42 =
  // 214 bytes of text. It also mixes in random data, so the same text gives a different result
  // each time.
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &outLen, in, text.size()) <= 0) {
    // Mostly a text longer than the key allows; its content stays out of the log.
    PLX_LOG_ERROR("credential encryption failed ({} bytes of text)", text.size());
    return std::nullopt;
  }
  return base::base64::encode(base::ByteView(out.data(), outLen));
}

std::optional<std::string> CredentialCipher::decrypt(std::string_view base64Text,
                                                     std::string_view privateKeyPem) {
  credential_cipher::ErrorQueueGuard guard;
  auto cipher = base::base64::decode(base64Text);
  // Rejects invalid base64 and empty input before the private key is parsed.
  if (!cipher || cipher->empty()) return std::nullopt;
  credential_cipher::Bio bio = credential_cipher::memoryBio(privateKeyPem);
  credential_cipher::Pkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!credential_cipher::isRsa(key.get())) return std::nullopt;
  credential_cipher::Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0 || !credential_cipher::setOaep(ctx.get())) return std::nullopt;
  // The first call gives an upper bound, the second the true length: for a 5-byte text under a
  // 2048-bit key, outLen goes from 256 to 5. The string is therefore cut to outLen and not to
  // out.size().
  size_t outLen = 0;
  if (EVP_PKEY_decrypt(ctx.get(), nullptr, &outLen, cipher->data(), cipher->size()) <= 0) return std::nullopt;
  std::vector<unsigned char> out(outLen);
  if (EVP_PKEY_decrypt(ctx.get(), out.data(), &outLen, cipher->data(), cipher->size()) <= 0) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(out.data()), outLen);
}

std::optional<CredentialCipher::KeyPair> CredentialCipher::generateKeyPair(int bits) {
  credential_cipher::ErrorQueueGuard guard;
  credential_cipher::Pkey key(EVP_RSA_gen(static_cast<unsigned int>(bits)));
  if (!key) return std::nullopt;
  credential_cipher::Bio pub(BIO_new(BIO_s_mem()));
  credential_cipher::Bio priv(BIO_new(BIO_s_mem()));
  // The private key is written with no cipher or passphrase, which matches decrypt, where no
  // passphrase is supplied.
  if (!pub || !priv || PEM_write_bio_PUBKEY(pub.get(), key.get()) != 1 ||
      PEM_write_bio_PrivateKey(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return std::nullopt;
  }
  return KeyPair{credential_cipher::bioText(pub.get()), credential_cipher::bioText(priv.get())};
}

}  // namespace parlix
