#pragma once
// JSON notices over the channel: a notice to a user (sort 276, "NT-" + index)
// and the unread-number notice (sort 277, "UN-" + index).

#include <cstdint>
#include <string>

#include "sdk/Network/Message/AbstractMessage.h"

namespace parlix {

// {"from", "to", "type", "content"}.
class NoticeMessage : public AbstractMessage {
 public:
  NoticeMessage(unsigned long index, const std::string& from, const std::string& to, int32_t type,
                const std::string& content);
};

// {"type": type, "num": "<num>", "tag": tag} (the count travels as text).
class UnreadNumberMessage : public AbstractMessage {
 public:
  UnreadNumberMessage(unsigned long index, int32_t type, int32_t num, int32_t tag);
};

}  // namespace parlix
