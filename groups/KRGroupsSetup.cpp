#include "groups/KRGroupsSetup.h"

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "groups/home/GroupHomePageViewController.h"
#include "groups/members/GroupMembersManViewController.h"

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
  KRScreenFactories::registerFactory(KRScreenFactories::kGroupMembersMan,
                                     [](const KRScreenFactories::GroupArgs& args) -> ui::ViewControllerPtr {
                                       if (!args.groupInfo || !args.groupInfo->groupId()) return nullptr;
                                       auto list = GroupMembersManViewController::make();
                                       list->setGroupInfo(args.groupInfo);
                                       list->delegate = args.delegate;
                                       return list;
                                     });
}

}  // namespace parlix
