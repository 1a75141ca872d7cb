#include "unions/KRUnionsSetup.h"

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "unions/UnionMemberSearchViewController.h"
#include "unions/apply/SelectUnionViewController.h"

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
  KRScreenFactories::registerFactory(KRScreenFactories::kSelectUnion,
                                     [](const KRScreenFactories::GroupArgs& args) -> ui::ViewControllerPtr {
                                       auto chooser = SelectUnionViewController::make();
                                       chooser->groupInfo = args.groupInfo;
                                       if (args.didFinish)
                                         chooser->applyFinishFromVc = [told = args.didFinish](auto&) { told(); };
                                       return chooser;
                                     });
}

}  // namespace parlix
