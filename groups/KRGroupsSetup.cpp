#include "groups/KRGroupsSetup.h"

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "groups/edit/GroupHomePageEditViewController.h"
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
  KRScreenFactories::registerFactory(KRScreenFactories::kGroupEdit,
                                     [](const KRScreenFactories::GroupEditArgs& args) -> ui::ViewControllerPtr {
                                       if (!args.groupInfo || !args.groupInfo->groupId()) return nullptr;
                                       auto editor = GroupHomePageEditViewController::make();
                                       editor->setGroupInfo(args.groupInfo);
                                       editor->bFromChatSet = args.bFromChatSet;
                                       editor->editFinished = args.editFinished;
                                       return editor;
                                     });
}

}  // namespace parlix
