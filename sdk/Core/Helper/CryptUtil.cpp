/*
 * XORs bytes with a SHA-256 stream made from the key and a block counter; both public calls run
 * the same transformation.
 */
#include "sdk/Core/Helper/CryptUtil.h"

#include <array>

#include "platform/base/Digest.h"
#include "platform/base/Log.h"

namespace parlix {
namespace crypt_util {

// Shifts fix the byte order whatever the machine's own: 0x01020304 gives 1, 2, 3, 4.
void putBigEndian(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v >> 24);
  out[1] = static_cast<uint8_t>(v >> 16);
  out[2] = static_cast<uint8_t>(v >> 8);
  out[3] = static_cast<uint8_t>(v);
}

base::Data transform(const base::Data& data, int32_t key) {
  base::Data out(data.size());
  // The first four bytes hold the key throughout; the last four are rewritten for each block.
  std::array<uint8_t, 8> seed{};
  putBigEndian(seed.data(), static_cast<uint32_t>(key));
  base::Data block;
  for (size_t i = 0; i < data.size(); ++i) {
    size_t offset = i % 32;
    // A new digest is needed every 32 bytes: byte 40 uses block 1 at offset 8.
    if (offset == 0) {
      putBigEndian(seed.data() + 4, static_cast<uint32_t>(i / 32));
      block = base::sha256(base::ByteView(seed.data(), seed.size()));
    }
    out[i] = data[i] ^ block[offset];
  }
  return out;
}

}  // namespace crypt_util

base::Data CryptUtil::encrypt(const base::Data& data, int32_t key) {
  PLX_LOG_VERBOSE("CryptUtil encrypt");
  return crypt_util::transform(data, key);
}

base::Data CryptUtil::decrypt(const base::Data& data, int32_t key) {
  PLX_LOG_VERBOSE("CryptUtil decrypt");
  return crypt_util::transform(data, key);
}

}  // namespace parlix
