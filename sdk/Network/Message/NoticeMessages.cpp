/*
 * Builds two JSON notices. Each constructor fills an object, writes it as text and frames it under
 * a callback id made of its prefix and the given index.
 */
#include "sdk/Network/Message/NoticeMessages.h"

#include <nlohmann/json.hpp>

#include "platform/base/Json.h"
#include "sdk/Network/Message/PacketSorts.h"

namespace parlix {

NoticeMessage::NoticeMessage(unsigned long index, const std::string& from, const std::string& to, int32_t type,
                             const std::string& content) {
  // The JSON library reads a list of pairs that start with strings as an object, not an array, so
  // each entry must keep that shape.
  nlohmann::json body = {{"from", from}, {"to", to}, {"type", type}, {"content", content}};
  warpPacket(kSortNotice, std::string(kNoticePrefix) + std::to_string(index), base::json::write(body));
}

UnreadNumberMessage::UnreadNumberMessage(unsigned long index, int32_t type, int32_t num, int32_t tag) {
  nlohmann::json body = {{"type", type}, {"num", std::to_string(num)}, {"tag", tag}};
  warpPacket(kSortUnreadNumber, std::string(kUnreadNumberPrefix) + std::to_string(index), base::json::write(body));
}

}  // namespace parlix
