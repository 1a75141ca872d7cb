#pragma once
// A light scrambling of bytes with a 32-bit key, for data the SDK keeps or
// sends where only casual reading must be prevented. Not encryption in the
// cryptographic sense: the same key always gives the same stream.
//
// Every byte is XORed with a key-derived stream; block i (32 bytes) of the
// stream is SHA-256 over the key as 4 big-endian bytes followed by i as 4
// big-endian bytes. The result has the input's length, and applying the
// operation twice with the same key gives the input back, so encrypt and
// decrypt are the same transformation.

#include <cstdint>

#include "platform/base/Data.h"

namespace parlix {

class CryptUtil {
 public:
  static base::Data encrypt(const base::Data& data, int32_t key);
  static base::Data decrypt(const base::Data& data, int32_t key);
};

}  // namespace parlix
