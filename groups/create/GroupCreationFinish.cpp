/*
 * Ends a group creation by reading the service's reply, registering the new group and rebuilding
 * the navigation stack. A reply goes through createdGroupOf, which either reports the failure and
 * gives null or shows the check mark and gives the group; finishGroupCreation then joins that
 * group and shows its page. When the creating screen is gone, createdWithoutScreen joins the group
 * without touching the stack. Null groups, HUDs and stacks are tolerated throughout, each skipping
 * just its own step.
 */
#include "groups/create/GroupCreationFinish.h"

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "platform/base/Json.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/Common/KRScreenFactories.h"
#include "data/KRGroupsManager.h"
#include "groups/home/GroupHomePageViewController.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {

// Does nothing without a manager, a group or a group id. The record is added before the check by
// id, so the manager has been given the group when the check starts.
void joinCreatedGroup(const std::shared_ptr<KRGroupInfo>& group) {
  auto groups = KRGroupsManager::shareInstancePtr();
  if (!groups || !group || !group->groupId()) return;
  groups->addGroupInfo(group);
  groups->checkGroupWithGid(*group->groupId());
}

void finishGroupCreation(const std::shared_ptr<ui::NavigationController>& root,
                         const std::shared_ptr<KRGroupInfo>& group, bool insideUnion,
                         std::initializer_list<std::string_view> wizardScreens) {
  if (!group) return;
  joinCreatedGroup(group);
  showCreatedGroup(root, group, insideUnion, wizardScreens);
}

// The stack is rebuilt and set in one go, so the wizard's screens leave in the same transition
// that brings the new page. With [list, name, cover] and wizardScreens {name, cover} the result is
// [list, new page].
void showCreatedGroup(const std::shared_ptr<ui::NavigationController>& root, const std::shared_ptr<KRGroupInfo>& group,
                      bool insideUnion, std::initializer_list<std::string_view> wizardScreens) {
  if (!group) return;
  ui::ViewControllerPtr next;
  if (insideUnion) {
    KRScreenFactories::GroupArgs args;
    args.groupInfo = group;
    next = KRScreenFactories::make(KRScreenFactories::kUnionApprove, args);
  } else {
    auto home = GroupHomePageViewController::make();
    home->setGroupInfo(group);
    home->addGroupCover();
    next = home;
  }
  // A missing stack ends the work here, but finishGroupCreation has joined the group by then, so
  // it is not lost.
  if (!root || !next) return;
  std::vector<ui::ViewControllerPtr> stack;
  for (const auto& screen : root->viewControllers()) {
    const std::string name = screen ? screen->className() : std::string();
    if (std::find(wizardScreens.begin(), wizardScreens.end(), name) != wizardScreens.end()) continue;
    stack.push_back(screen);
  }
  next->setHidesBottomBarWhenPushed(true);
  stack.push_back(next);
  root->setViewControllers(std::move(stack), true);
}

namespace group_creation_finish {
// A missing reply is tested first, so callers may dereference the reply whenever this gives false.
bool failed(const std::optional<nlohmann::json>& reply) {
  return !reply || KorvaleEngine::getErrorMsgWithReponseDic(reply).has_value();
}

}  // namespace group_creation_finish

std::shared_ptr<KRGroupInfo> groupOfReply(const nlohmann::json& reply) {
  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupInfoByDic(base::json::dictForKey(reply, "result"));
  return group;
}

void createdWithoutScreen(const std::optional<nlohmann::json>& reply, const std::shared_ptr<ui::ProgressHUD>& hud) {
  if (!group_creation_finish::failed(reply)) joinCreatedGroup(groupOfReply(*reply));
  if (hud) hud->hide(true);
}

// The group is not joined here; the caller still has to pass it to finishGroupCreation or
// joinCreatedGroup.
std::shared_ptr<KRGroupInfo> createdGroupOf(const std::optional<nlohmann::json>& reply,
                                            const std::shared_ptr<ui::ProgressHUD>& hud,
                                            const std::shared_ptr<ui::NavigationController>& root, bool insideUnion,
                                            double markSeconds) {
  if (group_creation_finish::failed(reply)) {
    if (hud) hud->hide(true);
    reportCreationFailure(reply, root, insideUnion);
    return nullptr;
  }
  showCreatedMark(hud, markSeconds);
  return groupOfReply(*reply);
}

void showCreatedMark(const std::shared_ptr<ui::ProgressHUD>& hud, double seconds) {
  if (!hud) return;
  hud->setCustomView(std::make_shared<ui::ImageView>(ui::Image::named(utils::KRUIUtils::kCheckmarkPicture)));
  hud->setMode(ui::ProgressHUDMode::CustomView);
  hud->setLabelText("完成");
  hud->hide(true, seconds);
}

// Each source may give an empty text, which counts as no text and falls through to the next one.
void reportCreationFailure(const std::optional<nlohmann::json>& reply,
                           const std::shared_ptr<ui::NavigationController>& root, bool insideUnion) {
  std::string message = utils::KRUIUtils::getLocalErrorMsgWithJsonRet(reply).value_or("");
  if (message.empty()) message = KorvaleEngine::getErrorMsgWithReponseDic(reply).value_or("");
  if (message.empty()) message = std::string(kCreateFailed);
  // The alert holds the stack weakly, so an open alert does not keep it alive and a vanished stack
  // makes the button just close the alert.
  std::weak_ptr<ui::NavigationController> weak = root;
  KRAlertView::make("", message, "确定", [weak, insideUnion] {
    auto nav = weak.lock();
    if (!insideUnion || !nav) return;
    // The walk starts at the bottom of the stack and stops at the first match, so with two group
    // pages open the lower one is shown.
    for (const auto& screen : nav->viewControllers()) {
      if (screen && screen->className() == KRScreenFactories::kGroupHome.name) {
        nav->popToViewController(screen, true);
        return;
      }
    }
  })->show();
}

}  // namespace parlix
