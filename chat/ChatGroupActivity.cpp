/*
 * Runs the creation of an activity in two halves joined by a callback. createActivity shows a tip
 * unless both role checks pass, and otherwise pushes the creator; createActivityViewController
 * runs when the creator reports, going back first and joining afterwards. Each half locks the weak
 * chat pointer anew, because the screen may have gone in between.
 */
#include "chat/ChatGroupActivity.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRRecordValues.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "chat/ChatViewController.h"
#include "platform/base/Log.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

bool ChatGroupActivity::isAllowNormalPublishFeed(const std::shared_ptr<KRGroupInfo>& group) {
  return group && group->roleReaches(KRGroupInfo::kStatusWriteRole);
}

bool ChatGroupActivity::isAllowNormalPublishActivity(const std::shared_ptr<KRGroupInfo>& group) {
  return group && group->roleReaches(KRGroupInfo::kActivityWriteRole);
}

void ChatGroupActivity::createActivity() {
  auto chat = chat_.lock();
  if (!chat) return;
  if (!isAllowNormalPublishFeed(chat->groupInfo) || !isAllowNormalPublishActivity(chat->groupInfo)) {
    utils::KRUIUtils::showCommonTip(kNoRightTip, chat->view());
    return;
  }
  auto nav = chat->navigationController();
  if (!nav) return;
  KRScreenFactories::CreateActivityArgs args;
  args.groupInfo = chat->groupInfo;
  // The creator stores this callback, so a strong pointer would keep the object alive with it.
  // Once the object is gone the answer is dropped, the way back included.
  std::weak_ptr<ChatGroupActivity> weak = weak_from_this();
  args.didCreate = [weak](ui::ViewController& creator, const std::shared_ptr<KRFeedInfo>& activity) {
    if (auto self = weak.lock()) self->createActivityViewController(creator, activity ? activity->feedId : std::nullopt);
  };
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kCreateActivity, args), true);
}

void ChatGroupActivity::createActivityViewController(ui::ViewController&, const std::optional<std::string>& feedId) {
  auto chat = chat_.lock();
  if (!chat) return;
  std::shared_ptr<ui::ViewController> back = chat->ownerViewController();
  if (!back) back = chat;
  // Popping comes before the id is checked, so the user returns even when the creator reports no
  // activity or an empty id; just the join is skipped then.
  if (auto nav = back->navigationController()) nav->popToViewController(back, true);
  if (!feedId || feedId->empty()) return;
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  base::Error error;
  if (!engine->activityFeedJoinWithActivityId(*feedId, engine->getConnectTag(), &error))
    PLX_LOG_WARN("joining the created activity {} failed: {}", *feedId, error.description);
}

}  // namespace parlix
