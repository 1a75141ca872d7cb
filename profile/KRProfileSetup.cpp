/*
 * Connects screen keys to the functions that build the profile feature's screens. Each function
 * receives the argument struct of its key and hands back a view controller, so a caller needs the
 * key and the struct but not the screen's header. The functions capture nothing and take all they
 * need from their arguments. Most of the work is in the profile screen, whose many optional
 * arguments are copied onto the page after it is made.
 */
#include "profile/KRProfileSetup.h"

#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "profile/BindingWbViewController.h"
#include "profile/FriendRecSetVc.h"
#include "profile/KREditProfileVc.h"
#include "profile/KRGroupNotifySetVc.h"
#include "profile/PersonalProfileViewController.h"

namespace parlix {

void installProfileScreens() {
  // The uid is chosen in order: the one given outright, then the one inside userInfo, then an
  // empty string when neither is there.
  KRScreenFactories::registerFactory(KRScreenFactories::kProfile,
                                     [](const KRScreenFactories::ProfileArgs& p) -> ui::ViewControllerPtr {
                                       // A public account's settings tell the chat it was opened from.
                                       auto screen = PersonalProfileViewController::getProfileInstanceBy(
                                           p.uid.value_or(p.userInfo && p.userInfo->uid ? *p.userInfo->uid : ""),
                                           p.userInfo, p.chatDelegate);
                                       // getProfileInstanceBy may answer with a screen of another
                                       // class. The cast then gives null, and that screen is
                                       // returned as it came, without the settings below.
                                       auto page = std::dynamic_pointer_cast<PersonalProfileViewController>(screen);
                                       if (!page) return screen;
                                       // A missing userInfo is skipped, while groupInfo is handed
                                       // on even when it is null.
                                       if (p.userInfo) page->setUserInfo(p.userInfo);
                                       page->setGroupInfo(p.groupInfo);
                                       page->setBforceVerify(p.bforceVerify);
                                       page->setBfromInvite(p.bfromInvite);
                                       // These three are optional: one that was not given leaves
                                       // the page's own value alone, where passing a default would
                                       // overwrite it.
                                       if (p.sourceComing) page->setSourceComing(*p.sourceComing);
                                       if (p.msgFromID) page->setMsgFromID(*p.msgFromID);
                                       if (p.isSponsor) page->setIsSponsor(*p.isSponsor);
                                       page->setDeleteFollowingBlock(p.deleteFollowingBlock);
                                       page->setSourceType(p.sourceType);
                                       page->setSourceValue(p.sourceValue);
                                       page->setDelagte(p.delegate);
                                       return page;
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kBindingWb,
                                     [](const KRScreenFactories::BindingWbArgs& a) -> ui::ViewControllerPtr {
                                       return BindingWbViewController::make(a.queryTag, a.finishedBoundAction);
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kEditProfile,
                                     [](const KRScreenFactories::EditProfileArgs& args) -> ui::ViewControllerPtr {
                                       return std::make_shared<KREditProfileVc>(args);
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kGroupNotifySet,
                                     [](const KRScreenFactories::NoArgs&) -> ui::ViewControllerPtr {
                                       return std::make_shared<KRGroupNotifySetVc>();
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kFriendRecSet,
                                     [](const KRScreenFactories::FriendRecSetArgs& args) -> ui::ViewControllerPtr {
                                       auto screen = std::make_shared<FriendRecSetVc>();
                                       // A caller that gives no fromID gets a screen with an empty
                                       // one.
                                       screen->setFromID(args.fromID.value_or(""));
                                       return screen;
                                     });
}

}  // namespace parlix
