#pragma once
// Whether a page of stored history may be shown above the table, or has gaps
// and must give way to the service's page. Server message ids count up with
// a sequence in their low digits: two ids whose quotients by 100,000,000
// differ by less than 2 are taken as neighbours. Pure functions of copies:
// safe on any thread.

#include <cstdint>
#include <memory>
#include <vector>

namespace parlix {

class KRMsgItemInfo;

class ChatHistoryContinuity {
 public:
  using MsgPtr = std::shared_ptr<KRMsgItemInfo>;
  static constexpr uint64_t kIdQuotient = 100000000;

  // The two quotients, taken as 32-bit integers, differ by less than 2.
  static bool isMessageIDContinuous(uint64_t msgId, uint64_t after);
  // Both messages carry the same sequence tag.
  static bool isContinuous(const KRMsgItemInfo& msg, const KRMsgItemInfo& overMsg);
  // `page` oldest first; `firstRow` the table's first message (null for an
  // empty table). Without an authorisation the local page always stands.
  static bool isNeedGiveUpLocalMessages(const std::vector<MsgPtr>& page, const MsgPtr& firstRow, bool authorised);
};

}  // namespace parlix
