/*
 * Turns a password into a self-describing hash text and checks passwords against such texts.
 * Hashing draws a fresh salt, derives the key and joins scheme, count, salt and hash with "$".
 * Checking splits that text again and derives with the salt and count found in it, so both
 * directions must agree on field order and hash length. No state is kept between calls.
 */
#include "service/PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <optional>
#include <vector>

#include "platform/base/ByteView.h"
#include "platform/base/Digest.h"

namespace parlix::service {
namespace password_hash {

constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
// Stored counts beyond these are refused: a forged row must not make a
// sign-in run for minutes.
constexpr int kMaxIterations = 10000000;

struct Parsed {
  int iterations = 0;
  std::vector<uint8_t> salt;
  std::vector<uint8_t> hash;
};

// Two digits make one byte, so "0aff" gives 0x0a and 0xff. Empty text and odd lengths are refused.
std::optional<std::vector<uint8_t>> fromHex(std::string_view hex) {
  if (hex.empty() || hex.size() % 2) return std::nullopt;
  std::vector<uint8_t> out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    auto [end, ec] = std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, out[i], 16);
    // from_chars stops quietly at the first character that isn't a digit: "0g" would read as 0
    // without an error. Comparing `end` catches that.
    if (ec != std::errc() || end != hex.data() + 2 * i + 2) return std::nullopt;
  }
  return out;
}

std::optional<Parsed> parse(std::string_view stored) {
  // Cuts off the text up to the next "$". Once the text is used up it yields empty parts, which
  // the checks below refuse, so missing fields need no test of their own.
  auto next = [&stored]() {
    size_t dollar = stored.find('$');
    std::string_view part = stored.substr(0, dollar);
    stored = dollar == std::string_view::npos ? std::string_view() : stored.substr(dollar + 1);
    return part;
  };
  if (next() != kPasswordHashScheme) return std::nullopt;
  Parsed p;
  std::string_view count = next();
  auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), p.iterations);
  if (ec != std::errc() || end != count.data() + count.size() || p.iterations < 1 || p.iterations > kMaxIterations) {
    return std::nullopt;
  }
  auto salt = fromHex(next());
  auto hash = fromHex(next());
  if (!salt || !hash || hash->size() != kHashBytes || !stored.empty()) return std::nullopt;
  p.salt = std::move(*salt);
  p.hash = std::move(*hash);
  return p;
}

std::optional<std::vector<uint8_t>> derive(std::string_view password, const std::vector<uint8_t>& salt,
                                           int iterations) {
  std::vector<uint8_t> out(kHashBytes);
  if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), salt.data(), int(salt.size()), iterations,
                        EVP_sha256(), int(out.size()), out.data()) != 1) {
    return std::nullopt;
  }
  return out;
}

}  // namespace password_hash

// `iterations` must lie between 1 and kMaxIterations, or parse refuses the result later. The empty
// text returned on failure is not a valid hash either and matches no password.
std::string hashPassword(std::string_view password, int iterations) {
  std::vector<uint8_t> salt(password_hash::kSaltBytes);
  if (RAND_bytes(salt.data(), int(salt.size())) != 1) return {};
  auto hash = password_hash::derive(password, salt, iterations);
  if (!hash) return {};
  return std::string(kPasswordHashScheme) + "$" + std::to_string(iterations) + "$" +
         base::hexString(base::ByteView(salt.data(), salt.size())) + "$" +
         base::hexString(base::ByteView(hash->data(), hash->size()));
}

bool passwordMatches(std::string_view password, std::string_view stored) {
  auto parsed = password_hash::parse(stored);
  if (!parsed) return false;
  auto hash = password_hash::derive(password, parsed->salt, parsed->iterations);
  // Both sides hold kHashBytes bytes: derive allocates that many and parse refuses other lengths.
  return hash && CRYPTO_memcmp(hash->data(), parsed->hash.data(), password_hash::kHashBytes) == 0;
}

bool isPasswordHash(std::string_view stored) { return password_hash::parse(stored).has_value(); }

}  // namespace parlix::service
