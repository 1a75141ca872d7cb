#include "unions/KRUnionsSetup.h"

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "unions/UnionMemberSearchViewController.h"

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
}

}  // namespace parlix
