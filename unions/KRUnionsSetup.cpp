#include "unions/KRUnionsSetup.h"

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "unions/UnionMemberSearchViewController.h"
#include "unions/page/UnionGroupsViewController.h"

namespace parlix {

void installUnionsScreens() {
  KRScreenFactories::registerFactory(KRScreenFactories::kUnionMemberSearch,
                                     [](const KRScreenFactories::UnionMemberSearchArgs& args) -> ui::ViewControllerPtr {
                                       if (!args.groupInfo || !args.groupInfo->groupId()) return nullptr;
                                       auto picker = UnionMemberSearchViewController::make();
                                       picker->setGroupInfo(args.groupInfo);
                                       picker->delegate = args.delegate;
                                       picker->myRole = args.myRole;
                                       return picker;
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kUnionGroups,
                                     [](const KRScreenFactories::GroupArgs& args) -> ui::ViewControllerPtr {
                                       if (!args.groupInfo || !args.groupInfo->groupId()) return nullptr;
                                       auto page = UnionGroupsViewController::make();
                                       page->groupInfo = args.groupInfo;
                                       if (auto owner = args.owner.lock()) page->setOwnerViewController(owner);
                                       return page;
                                     });
}

}  // namespace parlix
