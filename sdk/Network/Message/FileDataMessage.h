#pragma once
// File upload slices (sort 17, "15"): FileData with each slice's bytes and
// their MD5.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/Data.h"
#include "sdk/Network/Message/AbstractMessage.h"

namespace parlix {

class FileDataMessage : public AbstractMessage {
 public:
  struct Slice {
    int32_t index = 0;  // from 1
    int32_t limit = 0;  // the file's slice count
    base::Data data;
  };
  FileDataMessage(const std::string& fid, const std::vector<Slice>& slices);
};

}  // namespace parlix
