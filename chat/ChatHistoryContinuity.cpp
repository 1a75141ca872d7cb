/*
 * Judges a local page by walking it from newest to oldest against the table's first row, exempting
 * messages from the id comparison for as long as they share that row's sequence tag.
 */
#include "chat/ChatHistoryContinuity.h"

#include "Engine/Model/KRMsgItemInfo.h"

namespace parlix {

bool ChatHistoryContinuity::isMessageIDContinuous(uint64_t msgId, uint64_t after) {
  const auto a = static_cast<int32_t>(msgId / kIdQuotient);
  const auto b = static_cast<int32_t>(after / kIdQuotient);
  // Ids 199,999,999 and 200,000,000 give 1 and 2, neighbours; quotients 1 and 3 are a gap.
  // Subtracting in 64 bits cannot overflow.
  const int64_t d = int64_t(a) - int64_t(b);
  return d < 2 && d > -2;
}

bool ChatHistoryContinuity::isContinuous(const KRMsgItemInfo& msg, const KRMsgItemInfo& overMsg) {
  return msg.msgSequece() == overMsg.msgSequece();
}

bool ChatHistoryContinuity::isNeedGiveUpLocalMessages(const std::vector<MsgPtr>& page, const MsgPtr& firstRow,
                                                      bool authorised) {
  if (!authorised) return false;
  if (page.empty()) return true;
  if (!firstRow || firstRow->svrMsgIDNum == 0) return false;
  uint64_t reference = firstRow->svrMsgIDNum;
  bool sameSequence = true;
  for (auto it = page.rbegin(); it != page.rend(); ++it) {
    const KRMsgItemInfo& m = **it;
    if (sameSequence && isContinuous(m, *firstRow)) {
      reference = m.svrMsgIDNum;
      continue;
    }
    // One differing tag ends the exemption for all older messages, even if the tag matches again.
    sameSequence = false;
    if (!isMessageIDContinuous(m.svrMsgIDNum, reference)) return true;
    reference = m.svrMsgIDNum;
  }
  return false;
}

}  // namespace parlix
