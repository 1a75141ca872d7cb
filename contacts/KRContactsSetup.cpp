/*
 * Teaches the screen factories how to build five contacts screens, so other code can ask for one
 * by its kind without including its class. Each registration pairs a kind with a function that
 * makes a new screen, copies the arguments into it and returns it as a plain view controller. It
 * has to run before anyone asks the factories for one of these kinds.
 */
#include "contacts/KRContactsSetup.h"

#include "Utils/Common/KRScreenFactories.h"
#include "contacts/AddContactsEntryViewController.h"
#include "contacts/KRContactSelectVc.h"
#include "contacts/KRRecommendViewController.h"
#include "contacts/MyPbFriendsViewController.h"
#include "contacts/MyWbFriendsViewController.h"

namespace parlix {

void installContactsScreens() {
  KRScreenFactories::registerFactory(KRScreenFactories::kAddContactsEntry,
                                     [](const KRScreenFactories::NoArgs&) -> ui::ViewControllerPtr {
                                       return std::make_shared<AddContactsEntryViewController>();
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kMyPbFriends,
                                     [](const KRScreenFactories::GroupArgs& args) -> ui::ViewControllerPtr {
                                       auto screen = std::make_shared<MyPbFriendsViewController>();
                                       // Copied even when the caller gave no group, whereas the
                                       // members are replaced just when a list was passed.
                                       screen->groupInfo = args.groupInfo;
                                       if (args.members) screen->groupMembers = *args.members;
                                       return screen;
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kMyWbFriends,
                                     [](const KRScreenFactories::GroupArgs& args) -> ui::ViewControllerPtr {
                                       auto screen = std::make_shared<MyWbFriendsViewController>();
                                       screen->groupInfo = args.groupInfo;
                                       if (args.members) screen->groupMembers = *args.members;
                                       return screen;
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kRecommend,
                                     [](const KRScreenFactories::RecommendArgs& p) -> ui::ViewControllerPtr {
                                       auto screen = std::make_shared<KRRecommendViewController>();
                                       // Handed over before the screen is shown, so the block is
                                       // in place by the time the next button can be tapped.
                                       screen->setFinishBlock(p.finishBlock);
                                       return screen;
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kContactSelect,
                                     [](const KRScreenFactories::ContactSelectArgs& p) -> ui::ViewControllerPtr {
                                       auto picker = std::make_shared<KRContactSelectVc>();
                                       // These checks ask whether a value was given, not whether
                                       // it is true: a `bMultiSelect` of false still gets copied.
                                       // A setting left out keeps the picker's own default, such
                                       // as 19 for `maxCount`.
                                       if (p.bMultiSelect) picker->bMultiSelect = *p.bMultiSelect;
                                       if (p.bFilteFollowMe) picker->bFilteFollowMe = *p.bFilteFollowMe;
                                       if (p.bShowSelectGroupView) picker->bShowSelectGroupView = *p.bShowSelectGroupView;
                                       if (p.maxCount) picker->maxCount = *p.maxCount;
                                       // The picker keeps a weak pointer, so the caller must hold
                                       // on to its delegate while the picker is up.
                                       picker->delegate = p.delegate;
                                       picker->alreadyAddUser = p.alreadyAddUser;
                                       picker->titleText = p.titleText;
                                       // Skipped when no text was given, which leaves the row with
                                       // its default 选择群组.
                                       if (p.selectGroupLabelText) picker->setSelectGroupLabelText(p.selectGroupLabelText);
                                       return picker;
                                     });
}

}  // namespace parlix
