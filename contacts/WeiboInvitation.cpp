#include "contacts/WeiboInvitation.h"

#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRUIUtils.h"
#include "platform/base/Log.h"

namespace parlix {

namespace {
// The invitation kinds of the configured texts: 0 is the SMS one.
constexpr int kWeiboInvitation = 1;
}  // namespace

bool sendWeiboInvitation(KorvaleEngine& engine, const std::vector<std::string>& wbUids, int32_t tag) {
  base::Error error;
  if (engine.inviteWeiboWithUids(wbUids, utils::KRUIUtils::documentOfInviteMsg(kWeiboInvitation), tag, &error))
    return true;
  PLX_LOG_WARN("Weibo invitation not sent: {}", error.description);
  return false;
}

}  // namespace parlix
