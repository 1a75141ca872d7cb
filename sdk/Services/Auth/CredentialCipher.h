#pragma once
// Credentials sent to the service (passwords and the like) travel encrypted
// with the service's RSA public key: RSA-OAEP with SHA-1 and MGF1-SHA-1 over
// the UTF-8 text, then base64 on one line. The key is a deployment setting.
//
// Neither texts nor keys are ever logged.

#include <optional>
#include <string>
#include <string_view>

namespace parlix {

class CredentialCipher {
 public:
  // The credential text of `text` with the service's key; nothing for
  // nothing, or when the key is missing or bad, or the text too long for it.
  static std::optional<std::string> yondaGetAuthString(const std::optional<std::string>& text);

  // The same with a given public key (PEM, "BEGIN PUBLIC KEY").
  static std::optional<std::string> encrypt(std::string_view text, std::string_view publicKeyPem);
  // The receiving side: the text back from the base64 credential, or nothing
  // when it is not base64 or was not made for this private key (PEM).
  static std::optional<std::string> decrypt(std::string_view base64Text, std::string_view privateKeyPem);

  struct KeyPair {
    std::string publicPem;
    std::string privatePem;
  };
  // A fresh RSA key pair (for the local service and tests).
  static std::optional<KeyPair> generateKeyPair(int bits = 2048);
};

}  // namespace parlix
