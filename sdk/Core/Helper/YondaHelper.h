#pragma once
// Sizes of what the SDK stores, for its statistics.

#include <cstdint>

#include <nlohmann/json_fwd.hpp>

namespace parlix {

class YondaHelper {
 public:
  // Bytes of the keyed archive (binary property list) that holds `dict`: the
  // dictionary is the archive's root, nested dictionaries become nested
  // archives, arrays typed arrays, integers 64-bit, reals doubles, binary
  // values data. Null entries carry nothing and are left out. 0 when `dict`
  // is not a dictionary (none) or can't be archived.
  static uint64_t BytesForDictionary(const nlohmann::json& dict);
};

}  // namespace parlix
