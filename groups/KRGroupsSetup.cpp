#include "groups/KRGroupsSetup.h"

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "groups/create/SetGroupNameVc.h"
#include "groups/home/GroupHomePageViewController.h"

namespace parlix {

void installGroupsScreens() {
  KRScreenFactories::registerFactory(KRScreenFactories::kGroupHome,
                                     [](const KRScreenFactories::GroupHomeArgs& args) -> ui::ViewControllerPtr {
                                       if (!args.groupInfo || !args.groupInfo->groupId()) return nullptr;
                                       auto page = GroupHomePageViewController::make();
                                       page->setGroupInfo(args.groupInfo);
                                       page->setCmtDlg(args.cmtDlg);
                                       return page;
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kSetGroupName,
                                     [](const KRScreenFactories::SetGroupNameArgs& args) -> ui::ViewControllerPtr {
                                       auto screen = std::make_shared<SetGroupNameVc>();
                                       screen->setHighGroupType(args.highGroupType.value_or(0));
                                       screen->setUnionId(args.unionId);
                                       screen->setUnionType(args.unionType.value_or(0));
                                       return screen;
                                     });
}

}  // namespace parlix
