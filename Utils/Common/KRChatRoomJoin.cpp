/*
 * Tells from cached group data whether a room is entered, and otherwise asks the engine to join
 * it. A join registers its reply block under a new tag before sending the request with that tag;
 * the block hides the HUD and then either runs the caller's callback or shows an alert.
 */
#include "Utils/Common/KRChatRoomJoin.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "data/KRGroupsManager.h"
#include "platform/base/Log.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {

bool KRChatRoomJoin::isEntered(const std::string& roomGroupId) {
  auto group = KRGroupsManager::shareInstance().getGroupInfoByGid(roomGroupId);
  // A group without a remind mode counts as not entered; this also guards the dereference below.
  if (!group || !group->groupremind()) return false;
  std::string remind = *group->groupremind();
  std::transform(remind.begin(), remind.end(), remind.begin(), [](unsigned char c) { return std::tolower(c); });
  return remind != "ignore";
}

void KRChatRoomJoin::join(const std::string& roomGroupId, const std::shared_ptr<ui::View>& hudView,
                          std::function<void()> joined) {
  join(roomGroupId, hudView, std::move(joined), Texts{});
}

void KRChatRoomJoin::join(const std::string& roomGroupId, const std::shared_ptr<ui::View>& hudView,
                          std::function<void()> joined, Texts texts) {
  auto engine = KorvaleEngine::shareInstancePtr();
  // Without an engine nothing happens: no HUD, no callback, no alert.
  if (!engine) return;
  auto hud = hudView ? utils::KRUIUtils::showProcessHud(texts.joining, hudView) : nullptr;
  const int32_t tag = engine->getConnectTag();
  // The failure text is copied into a string because Texts holds only views, which may be gone
  // when the reply arrives.
  engine->addOnAppServiceBlock(
      [hud, failed = std::string(texts.failed), joined = std::move(joined)](int32_t, const std::optional<nlohmann::json>& reply,
                                        const std::optional<base::Error>&) {
        if (hud) hud->hide(true);
        auto error = KorvaleEngine::getErrorMsgWithReponseDic(reply);
        // Success needs a reply without an error; a missing reply is a failure.
        if ((reply && !error) || KorvaleEngine::getErrorCodeWithReponseDic(reply) == kAlreadyInRoomCode) {
          if (joined) joined();
          return;
        }
        std::string text = failed;
        // No reply names no error: the network is the likely cause.
        if (auto at = text.find("%@"); at != std::string::npos)
          text.replace(at, 2, error.value_or(std::string(utils::KRUIUtils::kNetworkError)));
        utils::KRUIUtils::showAlertWithMsg(text);
      },
      tag);
  base::Error error;
  if (!engine->groupApplyAddWitGroupId(roomGroupId, std::nullopt, tag, &error))
    PLX_LOG_WARN("chat room join not sent: {}", error.description);
}

}  // namespace parlix
