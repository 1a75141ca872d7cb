/*
 * Builds the frame in the constructor, with the index as decimal text: 42 becomes "42".
 */
#include "sdk/Network/Message/AppServiceMessage.h"

#include "sdk/Network/Message/PacketSorts.h"

namespace parlix {

AppServiceMessage::AppServiceMessage(unsigned long index, const std::string& jsonRequest) {
  warpPacket(kSortAppService, std::to_string(index), jsonRequest);
}

}  // namespace parlix
