// Store receipts as the service reads them, on arbitrary bytes: nothing may
// crash, and no receipt verifies unless it is exactly one the key signed.
// The first byte chooses: even, the rest is a receipt (as Base64 text, then
// as bytes); odd, the rest is XORed onto a signed receipt, which must then
// verify only when nothing changed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/base/Base64.h"
#include "platform/sys/StoreReceipt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace parlix;
  static const sys::StoreReceipt::KeyPair keys = *sys::StoreReceipt::makeKeyPair();
  static const base::Data signedReceipt =
      *sys::StoreReceipt::sign({"100000000000001", "vip.month", 1, 1765000000, "com.parlix.client"}, keys.privateKeyPem);
  if (size == 0) return 0;
  const uint8_t* rest = data + 1;
  const size_t restSize = size - 1;
  if (data[0] % 2 == 0) {
    std::string_view text(reinterpret_cast<const char*>(rest), restSize);
    if (auto bytes = base::base64::decode(text)) {
      if (sys::StoreReceipt::verify(*bytes, keys.publicKeyPem) && *bytes != signedReceipt) std::abort();
    }
    base::Data raw(rest, rest + restSize);
    if (sys::StoreReceipt::verify(raw, keys.publicKeyPem) && raw != signedReceipt) std::abort();
    return 0;
  }
  base::Data changed = signedReceipt;
  bool same = true;
  for (size_t i = 0; i < restSize && i < changed.size(); ++i) {
    changed[i] ^= rest[i];
    same = same && rest[i] == 0;
  }
  if (sys::StoreReceipt::verify(changed, keys.publicKeyPem).has_value() != same) std::abort();
  return 0;
}
