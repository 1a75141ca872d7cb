/*
 * Tells the screen factories how to build the union screens, so that other code can open one by
 * its key and an argument struct without including its controller's header. A builder runs when
 * its screen is asked for: it makes the controller, copies the arguments into it and hands it back
 * unpushed. Where the group's id is needed and missing, the builder answers null instead, and the
 * caller has to be ready for that. The builders capture nothing, so one request leaves no trace in
 * the next.
 */
#include "unions/KRUnionsSetup.h"

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "unions/UnionMemberSearchViewController.h"
#include "unions/feed/UnionAnnouncementViewController.h"
#include "unions/feed/UnionNewDynamicViewController.h"
#include "unions/apply/SelectUnionViewController.h"
#include "unions/car/UnionCarViewController.h"
#include "unions/email/UnionSetEmailVerifyViewController.h"
#include "unions/manage/UnionGroupsManageViewController.h"
#include "unions/page/UnionGroupsViewController.h"
#include "unions/vip/GroupVIPViewController.h"

namespace parlix {

// Has to run before the first of these screens is asked for by its key.
void installUnionsScreens() {
  KRScreenFactories::registerFactory(KRScreenFactories::kUnionMemberSearch,
                                     [](const KRScreenFactories::UnionMemberSearchArgs& args) -> ui::ViewControllerPtr {
                                       // Without a group id the picker would open and stay empty,
                                       // because its loadCreators() and requestMemberPage() return
                                       // at once when there is none.
                                       if (!args.groupInfo || !args.groupInfo->groupId()) return nullptr;
                                       auto picker = UnionMemberSearchViewController::make();
                                       picker->setGroupInfo(args.groupInfo);
                                       // The picker locks this before use and so does not keep its
                                       // listener alive; the listener has to live until
                                       // setManagerFinish() to hear of the new managers.
                                       picker->delegate = args.delegate;
                                       picker->myRole = args.myRole;
                                       return picker;
                                     });
  KRScreenFactories::registerFactory(
      KRScreenFactories::kUnionGroupsManage,
      [](const KRScreenFactories::UnionGroupsManageArgs& args) -> ui::ViewControllerPtr {
        // The explicit id wins; the record is asked when that id is missing or empty. With unionId
        // "" and a record whose id is "77" the screen gets "77"; with neither there is no union to
        // manage.
        std::string unionId = args.unionId.value_or("");
        if (unionId.empty() && args.unionInfo) unionId = args.unionInfo->groupId().value_or("");
        if (unionId.empty()) return nullptr;
        using Screen = UnionGroupsManageViewController;
        auto screen = Screen::make();
        screen->unionId = unionId;
        // A missing or unknown mode picks groups like a message would; removing is asked for by name.
        const int mode = args.mode.value_or(Screen::kMessageMode);
        screen->comesType = mode == Screen::kManageMode || mode == Screen::kAllotMode || mode == Screen::kPictureMode ||
                                    mode == Screen::kWhisperMode
                                ? mode
                                : Screen::kMessageMode;
        // May be null, since a caller giving just unionId passes the check above; of the two,
        // unionId is the one sure to be set.
        screen->unionGroupInfo = args.unionInfo;
        screen->sendrMsgToUnionCallBack = args.sendToGroups;
        screen->sendPicToUnionCallBack = args.sendPicToGroups;
        screen->deletedGroup = args.deletedGroups;
        return screen;
      });
  KRScreenFactories::registerFactory(KRScreenFactories::kSelectUnion,
                                     [](const KRScreenFactories::GroupArgs& args) -> ui::ViewControllerPtr {
                                       // This builder has no null answer: a null groupInfo is
                                       // handed on as it came.
                                       auto chooser = SelectUnionViewController::make();
                                       chooser->groupInfo = args.groupInfo;
                                       // The listener takes no argument but the chooser's hook
                                       // passes one, so a lambda drops it. It keeps its own copy
                                       // of didFinish, because args need not outlive this call.
                                       if (args.didFinish)
                                         chooser->applyFinishFromVc = [told = args.didFinish](auto&) { told(); };
                                       return chooser;
                                     });
  // The e-mail suffixes of a union that admits by e-mail (groupInfo: the union).
  KRScreenFactories::registerFactory(KRScreenFactories::kUnionSetEmailVerify,
                                     [](const KRScreenFactories::GroupArgs& args) -> ui::ViewControllerPtr {
                                       if (!args.groupInfo || !args.groupInfo->groupId()) return nullptr;
                                       auto screen = UnionSetEmailVerifyViewController::make();
                                       screen->setGroupInfo(args.groupInfo);
                                       return screen;
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kUnionGroups,
                                     [](const KRScreenFactories::GroupArgs& args) -> ui::ViewControllerPtr {
                                       if (!args.groupInfo || !args.groupInfo->groupId()) return nullptr;
                                       auto page = UnionGroupsViewController::make();
                                       page->groupInfo = args.groupInfo;
                                       // The arguments hold the owner weakly; if it has gone by
                                       // now, the page still opens, just without one.
                                       if (auto owner = args.owner.lock()) page->setOwnerViewController(owner);
                                       return page;
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kUnionCar,
                                     [](const KRScreenFactories::GroupArgs& args) -> ui::ViewControllerPtr {
                                       if (!args.groupInfo || !args.groupInfo->groupId()) return nullptr;
                                       auto menu = UnionCarViewController::make();
                                       menu->setUnionGroupInfo(args.groupInfo);
                                       return menu;
                                     });
  // The through-train's feed screen and its composer.
  KRScreenFactories::registerFactory(KRScreenFactories::kUnionNewDynamic,
                                     [](const KRScreenFactories::GroupArgs& args) -> ui::ViewControllerPtr {
                                       if (!args.groupInfo || !args.groupInfo->groupId()) return nullptr;
                                       auto screen = UnionNewDynamicViewController::make();
                                       screen->unionGroupInfo = args.groupInfo;
                                       return screen;
                                     });
  KRScreenFactories::registerFactory(
      KRScreenFactories::kUnionAnnouncement,
      [](const KRScreenFactories::UnionAnnouncementArgs& args) -> ui::ViewControllerPtr {
        if (!args.groupInfo || !args.groupInfo->groupId()) return nullptr;
        using Composer = UnionAnnouncementViewController;
        // Pictures decide the kind of composer. With some, the unPublishType argument is not
        // looked at; without, the type is chosen below.
        auto composer = args.images.empty() ? Composer::init() : Composer::initWithImages(args.images);
        if (args.images.empty()) {
          // A missing type and one outside the three listed both become kTextMessage, so a stray
          // number does not reach the composer.
          const int mode = args.unPublishType.value_or(Composer::kTextMessage);
          composer->unPublishType = mode == Composer::kAnnouncement || mode == Composer::kTextFeed ||
                                            mode == Composer::kPictureFeed
                                        ? mode
                                        : Composer::kTextMessage;
        }
        composer->unionGroupInfo = args.groupInfo;
        return composer;
      });
  // A paid group's membership page; didFinish hears of a completed purchase.
  KRScreenFactories::registerFactory(KRScreenFactories::kGroupVIP,
                                     [](const KRScreenFactories::GroupArgs& args) -> ui::ViewControllerPtr {
                                       if (!args.groupInfo || !args.groupInfo->groupId()) return nullptr;
                                       auto page = GroupVIPViewController::make();
                                       page->groupInfo = args.groupInfo;
                                       // Adapted as for the union chooser; with no listener the
                                       // page's hook stays unset.
                                       if (args.didFinish)
                                         page->dredgeVIPFinishedVc = [told = args.didFinish](auto&) { told(); };
                                       return page;
                                     });
}

}  // namespace parlix
