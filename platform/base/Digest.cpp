/*
 * Hashes bytes with MD5, SHA-1 or SHA-256, plain or keyed, and can spell the result as lower-case
 * hex. The functions that return raw bytes pick an OpenSSL algorithm and hand it to one of two
 * helpers, which own the output buffer and the error handling; the hex forms pass the raw digest
 * on to hexString. No state is kept between calls.
 */
#include "platform/base/Digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>

namespace parlix::base {
namespace digest_helpers {

Data digest(const EVP_MD* md, ByteView data) {
  // Sized for the longest digest OpenSSL can write, then cut to the length it reports, so SHA-256
  // leaves 32 bytes and no padding reaches the caller.
  Data out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  // Fails only when OpenSSL itself is broken (out of memory); nothing sensible
  // can continue without hashing.
  if (EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr) != 1) std::abort();
  out.resize(length);
  return out;
}

Data hmac(const EVP_MD* md, ByteView key, ByteView data) {
  Data out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  static const uint8_t kEmpty = 0;
  // HMAC() wants a non-null key pointer even for an empty key.
  const void* keyBytes = key.empty() ? &kEmpty : key.data();
  if (!HMAC(md, keyBytes, static_cast<int>(key.size()), data.data(), data.size(), out.data(), &length)) {
    std::abort();
  }
  out.resize(length);
  return out;
}

}  // namespace digest_helpers

Data md5(ByteView data) { return digest_helpers::digest(EVP_md5(), data); }
Data sha1(ByteView data) { return digest_helpers::digest(EVP_sha1(), data); }
Data sha256(ByteView data) { return digest_helpers::digest(EVP_sha256(), data); }

std::string md5Hex(ByteView data) { return hexString(md5(data)); }
std::string sha1Hex(ByteView data) { return hexString(sha1(data)); }
std::string sha256Hex(ByteView data) { return hexString(sha256(data)); }

Data hmacSha1(ByteView key, ByteView data) { return digest_helpers::hmac(EVP_sha1(), key, data); }
Data hmacSha256(ByteView key, ByteView data) { return digest_helpers::hmac(EVP_sha256(), key, data); }

std::string hexString(ByteView data) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (std::size_t i = 0; i < data.size(); ++i) {
    // High half first: the byte 0xaf gives 10 and 15, so "af".
    out.push_back(kHex[data.data()[i] >> 4]);
    out.push_back(kHex[data.data()[i] & 15]);
  }
  return out;
}

}  // namespace parlix::base
