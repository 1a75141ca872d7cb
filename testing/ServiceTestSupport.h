#pragma once
// Helpers shared by the local service's tests.

#include <string>

#include "platform/base/Json.h"
#include "sdk/Services/Auth/CredentialCipher.h"
#include "sdk/proto/Fenro.pb.h"

namespace parlix::service::test {

// One key pair per test program: generating RSA keys is slow.
inline const std::string& suitePrivateKey() {
  static const std::string pem = [] {
    auto pair = CredentialCipher::generateKeyPair();
    return pair ? pair->privatePem : std::string();
  }();
  return pem;
}

// A text chat item as a client writes it.
inline wire::Meta textItem(const std::string& index, const std::string& text) {
  wire::Meta m;
  m.set_index(index);
  m.set_type(std::string(1, '\x01'));
  m.set_content(base::json::write({{"id", 1}, {"body", {{"text", text}}}}));
  return m;
}

}  // namespace parlix::service::test
