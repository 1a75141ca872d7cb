#include "contacts/WeiboInvitation.h"

#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRUIUtils.h"
#include "platform/base/Log.h"

namespace parlix {

namespace weibo_invitation {
// The invitation kinds of the configured texts: 0 is the SMS one.
constexpr int kWeiboInvitation = 1;
}  // namespace weibo_invitation

bool sendWeiboInvitation(KorvaleEngine& engine, const std::vector<std::string>& wbUids, int32_t tag) {
  base::Error error;
  if (engine.inviteWeiboWithUids(wbUids, utils::KRUIUtils::documentOfInviteMsg(weibo_invitation::kWeiboInvitation), tag, &error))
    return true;
  PLX_LOG_WARN("Weibo invitation not sent: {}", error.description);
  return false;
}

}  // namespace parlix
