#pragma once
// A store receipt: a signed statement of one bought transaction. The store
// stand-in signs it with the deployment's private key; the service verifies
// it with the public half only.
//
// Layout: "PRX1", the statement's length (2 bytes, big-endian), the statement
// (compact JSON), then the 64-byte Ed25519 signature over everything before
// it. verify() checks size, layout and signature before it reads a byte of
// the statement.
//
// Thread-safe (no state).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/ByteView.h"
#include "platform/base/Data.h"

namespace parlix::sys {

struct StoreReceiptStatement {
  std::string transactionId;
  std::string productIdentifier;
  int64_t quantity = 1;
  // Seconds since 1970.
  double purchaseDate = 0;
  std::string bundleId;

  bool operator==(const StoreReceiptStatement&) const = default;
};

class StoreReceipt {
 public:
  static constexpr std::string_view kMagic = "PRX1";
  static constexpr size_t kSignatureSize = 64;
  // Larger receipts are refused unread.
  static constexpr size_t kMaxSize = 2048;

  struct KeyPair {
    std::string privateKeyPem;
    std::string publicKeyPem;
  };

  enum class Refusal { TooLong, Unsigned, BadKey, BadSignature, BadStatement };

  // A fresh Ed25519 pair as PEM texts; nullopt when OpenSSL cannot make one.
  static std::optional<KeyPair> makeKeyPair();

  // Whether `pem` is an Ed25519 public key verify() can use.
  static bool isPublicKey(std::string_view pem);

  // The signed receipt; nullopt when the key is not an Ed25519 private key or
  // the statement does not fit.
  static std::optional<base::Data> sign(const StoreReceiptStatement& statement, std::string_view privateKeyPem);

  // The statement of a receipt signed by the private half of `publicKeyPem`;
  // nullopt (with the reason in `refusal` when given) otherwise.
  static std::optional<StoreReceiptStatement> verify(base::ByteView receipt, std::string_view publicKeyPem,
                                                     Refusal* refusal = nullptr);
};

}  // namespace parlix::sys
