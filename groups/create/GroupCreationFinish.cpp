#include "groups/create/GroupCreationFinish.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "data/KRGroupsManager.h"
#include "groups/home/GroupHomePageViewController.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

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

}  // namespace parlix
