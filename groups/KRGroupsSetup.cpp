/*
 * Registers factories for the group screens, so that other code can open one by its key and an
 * argument struct without including the screen's class. A factory creates the screen, copies the
 * arguments into it and returns it; where a screen cannot do without an argument, the factory
 * returns null instead. Installing builds no screen: the lambdas run when a screen is asked for,
 * so installGroupsScreens() has to run before the first request for one of these keys.
 */
#include "groups/KRGroupsSetup.h"

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRGroupContainerScreens.h"
#include "Utils/Common/KRScreenFactories.h"
#include "groups/container/KRGroupMainViewController.h"
#include "groups/container/KRPluginItemViewController.h"
#include "groups/attention/SetAttentionViewController.h"
#include "groups/create/SetGroupCoverVc.h"
#include "groups/create/SetGroupNameVc.h"
#include "platform/base/Dispatch.h"
#include "groups/edit/GroupHomePageEditViewController.h"
#include "groups/home/GroupHomePageViewController.h"
#include "groups/invite/KRInviteFriendVc.h"
#include "groups/members/GroupMembersManViewController.h"
#include "groups/members/KRGroupMemberSelectVc.h"
#include "groups/mine/MineGroupViewController.h"
#include "groups/replypick/KRSelectMemberVc.h"
#include "groups/weibo/KRConvenVc.h"
#include "groups/create/UnionApproveViewController.h"
#include "groups/search/ContactJoinGroupViewController.h"
#include "groups/search/GroupSearchViewController.h"
#include "groups/select/KRGroupSelectVc.h"
#include "groups/sort/GroupSortViewController.h"

namespace parlix {

// The registered lambdas capture nothing, so no state passes from one opening to the next: each
// call makes a new screen whose input comes from `args` alone.
void installGroupsScreens() {
  // The key and the argument struct belong together: an opener hands the same struct to make(), as
  // groupPlaceScreen() does with kMapChoose and MapChooseArgs.
  KRScreenFactories::registerFactory(KRScreenFactories::kGroupHome,
                                     [](const KRScreenFactories::GroupHomeArgs& args) -> ui::ViewControllerPtr {
                                       // A record without an id is refused just like a missing
                                       // record. The pointer has to be tested first, because
                                       // groupId() is called through it.
                                       if (!args.groupInfo || !args.groupInfo->groupId()) return nullptr;
                                       auto page = GroupHomePageViewController::make();
                                       page->setGroupInfo(args.groupInfo);
                                       page->setCmtDlg(args.cmtDlg);
                                       return page;
                                     });
  KRScreenFactories::registerFactory(KRGroupContainerScreens::kGroupMain,
                                     [](const KRGroupContainerScreens::GroupMainArgs& args) -> ui::ViewControllerPtr {
                                       if (!args.groupInfo || !args.groupInfo->groupId()) return nullptr;
                                       auto container = KRGroupMainViewController::make();
                                       // The fields are filled before the container is returned,
                                       // so the opener never holds a half-configured one.
                                       container->groupInfo = args.groupInfo;
                                       // Only an absent initialTag becomes 0; a given one passes
                                       // unchanged, so 2 stays 2.
                                       container->initialTag = args.initialTag.value_or(0);
                                       container->isCreatGroupGoIn = args.isCreatGroupGoIn;
                                       container->cmtDlg = args.cmtDlg;
                                       container->chatDelegate = args.chatDelegate;
                                       return container;
                                     });
  KRScreenFactories::registerFactory(KRGroupContainerScreens::kPluginItem,
                                     [](const KRGroupContainerScreens::PluginListArgs& args) -> ui::ViewControllerPtr {
                                       // Only the record is required here, not its id, so the list
                                       // can open for a group that the main container above would
                                       // refuse.
                                       if (!args.groupInfo) return nullptr;
                                       auto list = KRPluginItemViewController::make();
                                       list->groupInfo = args.groupInfo;
                                       list->setLocalPluginsActivity(args.localActivity, args.localVip);
                                       // The arguments hold the owner weakly and it may be gone by
                                       // now; the list then opens without one.
                                       if (auto owner = args.owner.lock()) list->setOwnerViewController(owner);
                                       return list;
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kSetGroupName,
                                     [](const KRScreenFactories::SetGroupNameArgs& args) -> ui::ViewControllerPtr {
                                       auto screen = std::make_shared<SetGroupNameVc>();
                                       // An absent highGroupType or unionType is passed on as 0,
                                       // so the screen cannot tell "not given" from a given 0. No
                                       // argument is required, and this factory never returns
                                       // null.
                                       screen->setHighGroupType(args.highGroupType.value_or(0));
                                       screen->setUnionId(args.unionId);
                                       screen->setUnionType(args.unionType.value_or(0));
                                       return screen;
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kSetGroupCover,
                                     [](const KRScreenFactories::SetGroupCoverArgs& args) -> ui::ViewControllerPtr {
                                       auto cover = std::make_shared<SetGroupCoverVc>();
                                       // These setters run before the block below is queued, so
                                       // updataGroupCover() finds the place, names and types
                                       // already in the screen.
                                       cover->setLocation(args.latitude, args.longitude);
                                       cover->setGroupAddress(args.groupAddress);
                                       cover->setAddressPoiid(args.addressPoiid);
                                       cover->setGroupName(args.groupName);
                                       cover->setDescripName(args.descripName);
                                       cover->setGroupType(args.groupType);
                                       cover->setHighGroupType(args.highGroupType);
                                       cover->setUnionId(args.unionId);
                                       // The opener pushes it in this turn; the sheet comes after.
                                       std::weak_ptr<SetGroupCoverVc> weak = cover;
                                       // The block holds the screen weakly so that the queue does
                                       // not keep it alive: if the opener drops the screen first,
                                       // lock() gives null and nothing happens. Calling
                                       // updataGroupCover() directly here would run it before the
                                       // opener has even received the screen.
                                       base::MainQueue::shared().async([weak] {
                                         if (auto screen = weak.lock()) screen->updataGroupCover();
                                       });
                                       return cover;
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kContactJoinGroup,
                                     [](const KRScreenFactories::NoArgs&) -> ui::ViewControllerPtr {
                                       // This screen needs no input; NoArgs just keeps the lambda
                                       // in the one-argument shape that the other factories have.
                                       return std::make_shared<ContactJoinGroupViewController>();
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kGroupSearch,
                                     [](const KRScreenFactories::GroupSearchArgs& args) -> ui::ViewControllerPtr {
                                       auto search = std::make_shared<GroupSearchViewController>();
                                       // The title and the tags go over unchecked, so the search
                                       // screen has to cope with whatever the opener left unset.
                                       search->setTitleName(args.titleName);
                                       search->setTagArray(args.tagArray);
                                       return search;
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kGroupSort,
                                     [](const KRScreenFactories::GroupSortArgs& args) -> ui::ViewControllerPtr {
                                       auto screen = std::make_shared<GroupSortViewController>();
                                       // Unlike the optional arguments elsewhere, bUnion gets no
                                       // fallback here; its value is whatever GroupSortArgs holds.
                                       screen->setBUnion(args.bUnion);
                                       return screen;
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kGroupMembersMan,
                                     [](const KRScreenFactories::GroupArgs& args) -> ui::ViewControllerPtr {
                                       if (!args.groupInfo || !args.groupInfo->groupId()) return nullptr;
                                       auto list = GroupMembersManViewController::make();
                                       list->setGroupInfo(args.groupInfo);
                                       // GroupArgs serves several factories, and each reads only
                                       // part of it. This one takes groupInfo and delegate, so a
                                       // members list, bFromChatSet or didFinish set by the opener
                                       // has no effect on this screen.
                                       list->delegate = args.delegate;
                                       return list;
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kGroupMemberSelect,
                                     [](const KRScreenFactories::GroupMemberSelectArgs& args) -> ui::ViewControllerPtr {
                                       if (!args.groupInfo || !args.groupInfo->groupId()) return nullptr;
                                       auto picker = KRGroupMemberSelectVc::make();
                                       picker->setGroupInfo(args.groupInfo);
                                       // The fallback is 3 here, not 0 as for the optional numbers
                                       // above. value_or() replaces only an absent value, so an
                                       // opener that passes 0 does get 0.
                                       picker->sourceType = args.sourceType.value_or(3);
                                       // Written only when given, so that the picker's own initial
                                       // value stands otherwise. A given false still overwrites
                                       // it.
                                       if (args.isChatRoom) picker->isChatRoom = *args.isChatRoom;
                                       // Several members can be picked unless the opener says
                                       // otherwise; a single choice needs an explicit false.
                                       picker->bMultiSelect = args.bMultiSelect.value_or(true);
                                       picker->hadSelectedMembers = args.selectedMembers;
                                       picker->didSelectContacts = args.didSelectContacts;
                                       picker->didCancel = args.didCancel;
                                       return picker;
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kInviteFriend,
                                     [](const KRScreenFactories::GroupArgs& args) -> ui::ViewControllerPtr {
                                       if (!args.groupInfo || !args.groupInfo->groupId()) return nullptr;
                                       auto screen = KRInviteFriendVc::make();
                                       screen->setGroupInfo(args.groupInfo);
                                       // Both arguments are applied only when present, which
                                       // leaves the screen's own defaults in place otherwise. A
                                       // list that is present but empty is still handed over, so
                                       // "no list given" and "a list with nobody in it" stay
                                       // distinct.
                                       if (args.members) screen->setGroupMembers(*args.members);
                                       if (args.bFromChatSet) screen->setBFromChatSet(*args.bFromChatSet);
                                       return screen;
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kConven,
                                     [](const KRScreenFactories::ConvenArgs& args) -> ui::ViewControllerPtr {
                                       auto screen = KRConvenVc::make();
                                       // Either id may be absent and then becomes an empty string.
                                       // Nothing is refused here, so the screen can open with both
                                       // empty and has only the strings to tell which one was
                                       // given.
                                       screen->groupId = args.groupId.value_or("");
                                       screen->importGroupId = args.importGroupId.value_or("");
                                       return screen;
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kGroupEdit,
                                     [](const KRScreenFactories::GroupArgs& args) -> ui::ViewControllerPtr {
                                       if (!args.groupInfo || !args.groupInfo->groupId()) return nullptr;
                                       auto editor = GroupHomePageEditViewController::make();
                                       editor->setGroupInfo(args.groupInfo);
                                       // An absent bFromChatSet is written as false here, whereas
                                       // the invite screen above keeps its own value in that case.
                                       editor->bFromChatSet = args.bFromChatSet.value_or(false);
                                       // The opener's didFinish continues under another name: the
                                       // editor knows it as editFinished.
                                       editor->editFinished = args.didFinish;
                                       return editor;
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kMineGroup,
                                     [](const KRScreenFactories::MineGroupArgs& args) -> ui::ViewControllerPtr {
                                       auto screen = std::make_shared<MineGroupViewController>();
                                       // kGroupMode applies only when the opener names no type; a
                                       // given type is passed on without a range check.
                                       screen->setGroupType(args.groupType.value_or(MineGroupViewController::kGroupMode));
                                       return screen;
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kUnionApprove,
                                     [](const KRScreenFactories::GroupArgs& args) -> ui::ViewControllerPtr {
                                       if (!args.groupInfo || !args.groupInfo->groupId()) return nullptr;
                                       auto page = std::make_shared<UnionApproveViewController>();
                                       // Of GroupArgs only the group reaches this page; a delegate
                                       // or didFinish given along with it is dropped.
                                       page->setGroupInfo(args.groupInfo);
                                       return page;
                                     });
  // Special attention and the reply-member picker.
  KRScreenFactories::registerFactory(KRScreenFactories::kSetAttention,
                                     [](const KRScreenFactories::GroupArgs& args) -> ui::ViewControllerPtr {
                                       if (!args.groupInfo || !args.groupInfo->groupId()) return nullptr;
                                       auto screen = SetAttentionViewController::make();
                                       // As with the approval page, the group is the only part of
                                       // GroupArgs that is used.
                                       screen->setGroupInfo(args.groupInfo);
                                       return screen;
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kSelectMember,
                                     [](const KRScreenFactories::SelectMemberArgs& args) -> ui::ViewControllerPtr {
                                       // The group comes as an id here, not as a record, so both
                                       // an absent and an empty id are refused. Absence has to be
                                       // tested first, since empty() is called on the string
                                       // itself; the same check makes the dereference below valid.
                                       if (!args.groupId || args.groupId->empty()) return nullptr;
                                       auto picker = KRSelectMemberVc::make();
                                       picker->selectReplyMember = args.selectReplyMember;
                                       picker->groupId = *args.groupId;
                                       return picker;
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kGroupSelect,
                                     [](const KRScreenFactories::GroupSelectArgs& args) -> ui::ViewControllerPtr {
                                       auto picker = std::make_shared<KRGroupSelectVc>();
                                       picker->delegate = args.delegate;
                                       // The flags are assigned without conditions, so they
                                       // replace the picker's own initial values even when the
                                       // opener touched none of them. The defaults that count are
                                       // therefore those of GroupSelectArgs, and changing one in
                                       // KRGroupSelectVc has no effect on a picker opened through
                                       // this key.
                                       picker->bContainPrivateGroup = args.bContainPrivateGroup;
                                       picker->bContainPersonSelectCell = args.bContainPersonSelectCell;
                                       picker->bContainTempGroup = args.bContainTempGroup;
                                       picker->showRecentlyGroupCount = args.showRecentlyGroupCount;
                                       picker->isSyncToGroup = args.isSyncToGroup;
                                       picker->isForward = args.isForward;
                                       picker->isSelectUnion = args.isSelectUnion;
                                       // The names differ on the two sides: titleText in the
                                       // arguments becomes titleLabelText in the picker.
                                       picker->titleLabelText = args.titleText;
                                       picker->personSelectLabelText = args.personSelectLabelText;
                                       return picker;
                                     });
}

}  // namespace parlix
