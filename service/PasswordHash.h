#pragma once
// Passwords at rest: PBKDF2-HMAC-SHA256 with a random salt per password, kept
// as one text "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>". The
// iteration count travels with each hash, so a stronger setting applies to
// new passwords without breaking the stored ones.

#include <string>
#include <string_view>

namespace parlix::service {

inline constexpr std::string_view kPasswordHashScheme = "pbkdf2-sha256";
inline constexpr int kDefaultPasswordIterations = 100000;

// A new salted hash of `password`; empty only when no random salt could be made.
std::string hashPassword(std::string_view password, int iterations = kDefaultPasswordIterations);
// Whether `password` is the one `stored` was made from (compared in constant
// time). A stored text that is not a hash of this scheme never matches.
bool passwordMatches(std::string_view password, std::string_view stored);
// Whether `stored` is a hash of this scheme (and not a password kept as is).
bool isPasswordHash(std::string_view stored);

}  // namespace parlix::service
