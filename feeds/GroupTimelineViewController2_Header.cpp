// The group timeline's header and the entries that concern the whole group:
// the header's layout and content, the picture following the offset, the
// group's home page, members, invitation and card, the group chat inside the
// timeline, the group picture, and the callbacks that keep the group fresh.

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/KRHostedScreen.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRTextFormat.h"
#include "Utils/KRUserGuideConfig.h"
#include "Utils/MyStatusBarManager.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "feeds/GroupTimelineViewController2.h"
#include "media/GroupCoverSheet.h"
#include "platform/base/Clock.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace parlix {
namespace group_timeline_view_controller_header {

// Draws the group's header and opens the screens that hang from it. refreshGroupheadView sets
// sizes and places, refreshGroupheadContent fills in texts and pictures, and layoutHeadPicture
// moves the picture with the scroll offset, measured against the edge strip that the first one
// placed. The chat is built on the first tap, kept, and then flipped in and out of containerView.
// Callbacks that bring a new name, count or group record store it in groupInfo before they call
// refreshGroupInfoShow, so the header is redrawn from the new state. Answers that come later hold
// the controller weakly and give up when it is gone.
constexpr double kEdgeHeight = 50;

// Moves a view and keeps its size, so the sizes given when the header was built survive each new
// layout.
void place(ui::View& v, double x, double y) {
  ui::Rect f = v.frame();
  v.setFrame(ui::Rect(x, y, f.width(), f.height()));
}

// Gives null when the named picture does not exist. The caps keep the corners from being stretched
// when the button is wider than the picture.
std::shared_ptr<ui::Image> stretchable(std::string_view name, int left, int top) {
  auto image = ui::Image::named(name);
  return image ? image->stretchableImage(left, top) : nullptr;
}

}  // namespace group_timeline_view_controller_header

namespace gtvch = group_timeline_view_controller_header;

// ---- Layout and content ------------------------------------------------------------------------------

void GroupTimelineViewController2::refreshGroupheadView() {
  // A header that exists is taken to be complete: its labels, buttons and pictures are used below
  // without further tests, so they must be created together with headView.
  if (!headView) return;
  const ui::Rect f = headView->frame();
  if (timeLineType == kStandAlone) {
    headView->setFrame(ui::Rect(f.x(), f.y(), f.width(), kStandAloneHeadHeight));
    bkImageView->setHidden(true);
    headEdgeview->setHidden(true);
    groupCoverBtn->setHidden(true);
    // One strip: the owner head, the members line and the chat entry, the two buttons.
    gtvch::place(*ownerHeadImageView, 10, 5);
    gtvch::place(*ownerHeadButton, 10, 5);
    gtvch::place(*membersLabel, 78, 12);
    gtvch::place(*membersButton, 78, 8);
    gtvch::place(*groupChatButton, 78, 36);
    gtvch::place(*addMembersBtn, 172, 20);
    gtvch::place(*shareGroupBtn, 246, 20);
    // The header is handed to the table again only if the table already carries it. This keeps the
    // stand-alone layout from installing a header that was taken out or not yet put in.
    if (tableView && tableView->tableHeaderView() == headView) tableView->setTableHeaderView(headView);
    refreshTableViewContentInset();
    return;
  }
  // An owner who is still alone in the group gets a header height of its own. Without groupInfo
  // this is false and the usual height applies. As soon as memberCount reaches 2, the next call
  // goes back to the usual height.
  const bool newOwnerAlone = groupInfo && groupInfo->memberCount <= 1 && myRole == KRGroupInfo::kRoleOwner;
  const double h = newOwnerAlone ? kNewGroupTabHeadHeight : kTabHeadHeight;
  headView->setFrame(ui::Rect(f.x(), f.y(), f.width(), h));
  bkImageView->setHidden(false);
  headEdgeview->setHidden(false);
  groupCoverBtn->setHidden(false);
  // The top of the white strip, from which the entries below are measured. With a header 250 high
  // the edge is 200: the strip covers 200 to 250, the owner's head starts at 175 and so overlaps
  // the picture, the members line is at 206, the chat entry at 224 and the two buttons at 210. The
  // cover button ends at the edge, so it does not cover the strip's entries.
  const double edge = h - gtvch::kEdgeHeight;
  headEdgeview->setFrame(ui::Rect(0, edge, headView->bounds().width(), gtvch::kEdgeHeight));
  groupCoverBtn->setFrame(ui::Rect(0, 0, headView->bounds().width(), edge));
  gtvch::place(*ownerHeadImageView, 10, edge - 25);
  gtvch::place(*ownerHeadButton, 10, edge - 25);
  gtvch::place(*membersLabel, 78, edge + 6);
  gtvch::place(*membersButton, 78, edge + 2);
  gtvch::place(*groupChatButton, 78, edge + 24);
  gtvch::place(*addMembersBtn, 172, edge + 10);
  gtvch::place(*shareGroupBtn, 246, edge + 10);
  // Set again so the table takes the new height.
  if (tableView) tableView->setTableHeaderView(headView);
}

// Fills the header from groupInfo and membersArray and moves nothing, so it can run whenever
// either changes. A missing group counts as 0 members of at most 0.
void GroupTimelineViewController2::refreshGroupheadContent() {
  if (!headView) return;
  const bool isUnion = isUnionGroup();
  auto background = gtvch::stretchable(kActionBackground, 5, 5);
  addMembersBtn->setBackgroundImage(background, ui::ControlState::Normal);
  shareGroupBtn->setBackgroundImage(background, ui::ControlState::Normal);
  addMembersBtn->setTitle(std::string(isUnion ? kAddUnionMembersTitle : kAddGroupMembersTitle),
                          ui::ControlState::Normal);
  shareGroupBtn->setTitle(std::string(isUnion ? kShareUnionTitle : kShareGroupTitle), ui::ControlState::Normal);
  // Tested on its own because this button belongs to the publishing panel and not to the header.
  if (publishAnnouncementButton) {
    publishAnnouncementButton->setTitle(std::string(isUnion ? kUnionAnnouncementTitle : kGroupAnnouncementTitle),
                                        ui::ControlState::Normal);
  }
  view()->setBackgroundColor(ui::Color::whiteColor());
  headEdgeview->setBackgroundColor(ui::Color::whiteColor());
  const int count = groupInfo ? groupInfo->memberCount : 0;
  // The union text takes the count only, the group text the count and the maximum, so each format
  // must keep its own number of places.
  membersLabel->setText(isUnion ? KRTextFormat::withNumbers(kUnionMembersFormat, {count})
                                : KRTextFormat::withNumbers(kGroupMembersFormat, {count, groupInfo ? groupInfo->maxMembers : 0}));
  // The first member in the list stands for the owner here, so membersArray has to be ordered with
  // the owner in front. With an empty list the picture shown before stays.
  if (!membersArray.empty() && membersArray.front()) {
    const auto url = membersArray.front()->smallAvatarUrl();
    KRImageLoader::shared().setImage(ownerHeadImageView, url.value_or(""), ui::Image::named(kOwnerHeadPlaceholder));
  }
  const auto avatarUrl = groupInfo ? groupInfo->avatarUrl() : std::nullopt;
  if (avatarUrl) {
    KRImageLoader::shared().setImage(bkImageView, *avatarUrl, ui::Image::named(kHeadPicturePlaceholder));
  } else {
    // A download still under way for an earlier address would otherwise arrive later and replace
    // the local picture set below.
    KRImageLoader::shared().cancel(*bkImageView);
    const bool owner = groupInfo && groupInfo->role() == KRGroupInfo::kRoleOwner;
    bkImageView->setImage(ui::Image::named(owner ? kOwnerEmptyHeadPicture : kEmptyHeadPicture));
  }
}

// Gives the 320 point picture its place for the current offset; no scroll view counts as offset 0.
// Down to a pull of 50 points the picture only slides, beyond that it grows. It reads the frame of
// headEdgeview, so refreshGroupheadView has to run first after a change of height.
void GroupTimelineViewController2::layoutHeadPicture(const ui::ScrollView* scrollView) {
  if (!bkImageView) return;
  const double y = scrollView ? scrollView->contentOffset().y : 0;
  const double k = y < 0 ? 0.8 : 1.0;
  // Half of what the picture is taller than the space above the edge, as a negative offset, which
  // centres it there. With the edge at 200 this is (200 - 320) * 0.5 = -60, so 60 points are
  // hidden at the top and 60 at the bottom.
  const double b = headEdgeview ? (headEdgeview->frame().y() - 320) * 0.5 : -160;
  if (y > -50) {
    // While the top of the picture is at or above 0 it follows a pull at 0.8 of the speed: with b
    // = -60 and y = -40 it stands at -60 + 32 = -28. Once the top would pass 0 it follows the pull
    // in full: with b = -30 and y = -45 it stands at -37.5 + 45 = 7.5. Both formulas give 0 at y =
    // b / k, so there is no jump between them.
    const double t = b - k * y <= 0 ? b - k * y : b / k - y;
    bkImageView->setFrame(ui::Rect(0, t, 320, 320));
  } else {
    // The pull beyond 50 points is added to both sides, and half of it is taken off the left to
    // keep the picture centred. At y = -90, e is 40 and the frame is (-20, -3, 360, 360). At
    // exactly -50, e is 0 and the size is still 320.
    const double e = -(y + 50);
    bkImageView->setFrame(ui::Rect(-e / 2, -3, 320 + e, 320 + e));
  }
}

// Takes the notice out of its parent without marking it as seen, so refreshNotifyView may put it
// back later.
void GroupTimelineViewController2::hideNotifyView() {
  if (notifyView && notifyView->superview()) notifyView->removeFromSuperview();
}

// Decides afresh whether the announcement notice shows, and is safe to repeat: it either removes
// the notice or sets its text, place and alpha again. It depends on the role, the publish button,
// the panel and the guide's mark, so it should be called after any of these changes.
void GroupTimelineViewController2::refreshNotifyView() {
  if (!notifyView || !containerView || !publicFeedBtn) return;
  const bool manager = myRole == KRGroupInfo::kRoleAdministrator || myRole == KRGroupInfo::kRoleOwner;
  const bool buttonShows = !publicFeedBtn->isHidden() && publicFeedBtn->superview() == containerView;
  // publishFeedActon sets the mark for this key when the panel opens; from then on the person is
  // taken to know the entries.
  const bool found = !KRUserGuideConfig::newPeopleGuideShowForVcType(kAnnouncementNoticeGuideKey);
  if (found || !manager || !buttonShows || isPublishViewShown()) {
    if (notifyView->superview()) notifyView->removeFromSuperview();
    return;
  }
  if (notifyButton) {
    notifyButton->setTitle(std::string(isUnionGroup() ? kUnionAnnouncementNotice : kGroupAnnouncementNotice),
                           ui::ControlState::Normal);
  }
  const ui::Rect b = publicFeedBtn->frame();
  const ui::Rect f = notifyView->frame();
  // Right edges line up and 6 points stay free above the button. With the button at x 250, y 400
  // and 60 wide, a notice of 120 by 30 goes to x 310 - 120 = 190 and y 400 - 30 - 6 = 364.
  notifyView->setFrame(ui::Rect(b.maxX() - f.width(), b.y() - f.height() - 6, f.width(), f.height()));
  // The button may be faded by setPublishViewsAlpha at this moment, and the notice must not stand
  // out beside it.
  notifyView->setAlpha(publicFeedBtn->alpha());
  if (notifyView->superview() != containerView) containerView->insertSubviewAbove(notifyView, publicFeedBtn);
}

void GroupTimelineViewController2::showAlertWithMsg(const std::string& text) {
  KRAlertView::make("", text, std::string(kOkTitle))->show();
}

// ---- Entries --------------------------------------------------------------------------------------------------

void GroupTimelineViewController2::rightButtonAction(ui::Control*) {
  auto nav = timelineNavigationController();
  if (!nav || !groupInfo) return;
  const auto& stack = nav->viewControllers();
  // Searched from the top, so the nearest home page of this same group is used again. Going back
  // to it keeps the stack from growing when someone moves between home page and timeline; a home
  // page of another group is passed over.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if ((*it)->className() != KRScreenFactories::kGroupHome.name) continue;
    if (KRConversationScreen::groupIdOf(**it) != groupInfo->groupId().value_or("")) continue;
    nav->popToViewController(*it, true);
    return;
  }
  KRScreenFactories::GroupHomeArgs args;
  args.groupInfo = groupInfo;
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kGroupHome, args), true);
}

// Opens a second timeline of the same group in the stand-alone form, which refreshGroupheadView
// lays out as a single strip.
void GroupTimelineViewController2::ownerHeadAction(ui::Control*) {
  auto nav = timelineNavigationController();
  if (!nav) return;
  KRScreenFactories::GroupTimelineArgs args;
  args.groupInfo = groupInfo;
  args.timeLineType = kStandAlone;
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kGroupTimeline, args), true);
}

void GroupTimelineViewController2::membersClickAction(ui::Control*) {
  auto nav = timelineNavigationController();
  if (!nav) return;
  KRScreenFactories::GroupArgs args;
  args.groupInfo = groupInfo;
  // As the delegate, this timeline hears of deleted members and changed roles through the two
  // groupMembersMan callbacks below, which keep the count in the header right.
  args.delegate = me<GroupMembersManDelegate>();
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kGroupMembersMan, args), true);
}

void GroupTimelineViewController2::addMemberAction(ui::Control*) {
  auto nav = timelineNavigationController();
  if (!nav) return;
  KRScreenFactories::GroupArgs args;
  args.groupInfo = groupInfo;
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kInviteFriend, args), true);
}

void GroupTimelineViewController2::shareGroupAction(ui::Control*) {
  auto nav = timelineNavigationController();
  if (!nav) return;
  KRScreenFactories::BarcodeCardArgs args;
  args.groupInfo = groupInfo;
  args.showShareView = true;
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kBarcodeCard, args), true);
}

// ---- The group chat inside the timeline -------------------------------------------------------------------------

void GroupTimelineViewController2::groupChatAction(ui::Control*) {
  if (!groupInfo) return;
  if (!isExistWithGroup()) {
    // A visitor is asked to apply, unless he applied within the last day.
    auto& applied = KRGroupsManager::shareInstance().hasApplyGroupIds();
    const auto it = applied.find(groupInfo->groupId().value_or(""));
    // An entry that is missing or not a number does not hold the visitor back, so he is asked.
    if (it != applied.end() && it->second.is_number() &&
        base::Clock::now() - it->second.get<double>() < kApplyAgainAfter)
      return;
    std::weak_ptr<GroupTimelineViewController2> weak = me<GroupTimelineViewController2>();
    KRAlertView::make("", std::string(kApplyQuestion), std::string(kCancelTitle), nullptr, std::string(kApplyTitle),
                      [weak] {
                        auto s = weak.lock();
                        if (!s) return;
                        auto owner = s->ownerViewController.lock();
                        // Only the group's main screen can take the application. When the timeline
                        // sits in another owner, or the owner is gone by the time of the tap, the
                        // answer is dropped.
                        if (!owner || owner->className() != "KRGroupMainViewController") return;
                        if (auto container = std::dynamic_pointer_cast<GroupContainer>(owner))
                          container->applyToJoinGroup();
                      })
        ->show();
    return;
  }
  // The notice sits in containerView as well and would otherwise be turned over together with the
  // chat.
  hideNotifyView();
  // Built once and kept in chatViewController, so a later tap finds the same chat again, with its
  // state. Group data is passed at this moment only; a later change of groupInfo does not reach
  // these arguments.
  if (!chatViewController) {
    KRScreenFactories::ChatArgs args;
    args.peerId = KRCommonUtils::GroupChatIdFromGroupId(groupInfo->groupId().value_or(""));
    args.peerName = groupInfo->name();
    if (groupInfo->avatar().is_string()) args.avatar = groupInfo->avatar().get<std::string>();
    if (isUnionGroup()) args.conversationType = 3;
    args.groupInfo = groupInfo;
    args.chatDelegate = me<ChatSetDelegate>();
    args.owner = self();
    chatViewController = KRScreenFactories::make(KRScreenFactories::kChat, args);
    const ui::Rect b = view()->bounds();
    chatViewController->view()->setFrame(ui::Rect(b.x(), kChatTop, b.width(), b.height()));
  }
  auto chatView = chatViewController->view();
  if (chatView->superview()) {
    chatView->removeFromSuperview();
    // Swapping subviews inside one container is not a change of screen, so the timeline's own
    // appear and disappear steps are called by hand. They have to stay in pairs: this one answers
    // the viewWillDisappear in the other branch.
    viewWillAppear(false);
    if (tableView) tableView->setScrollsToTop(true);
  } else {
    // The table lies hidden behind the chat and should not take the tap that scrolls to the top.
    if (tableView) tableView->setScrollsToTop(false);
    closeKeyboardOrExpressView();
    viewWillDisappear(false);
    // Adding the view may lay it out anew; the frame with its top at kChatTop is put back if that
    // happened.
    const ui::Rect before = chatView->frame();
    containerView->addSubview(chatView);
    if (chatView->frame() != before) chatView->setFrame(before);
  }
  // The views have already been swapped above, so the transition gets no block and only plays the
  // flip.
  ui::View::transitionWithView(containerView, kChatFlipDuration,
                               ui::AnimationOption::TransitionFlipFromRight | ui::AnimationOption::CurveEaseInOut,
                               nullptr);
}

// ---- The group picture -------------------------------------------------------------------------------------------

void GroupTimelineViewController2::addGroupPeople() {
  isCreatGroupGoIn = true;
  showGroupPictureSheet();
}

// The panel closes for everyone who taps the picture, but the sheet opens only for the owner.
void GroupTimelineViewController2::setGroupImageAction(ui::Control*) {
  hidePublishFeedView();
  if (myRole == KRGroupInfo::kRoleOwner) showGroupPictureSheet();
}

void GroupTimelineViewController2::showGroupPictureSheet() {
  std::weak_ptr<GroupTimelineViewController2> weak = me<GroupTimelineViewController2>();
  showGroupCoverSheet(
      kGroupPictureSheetTitle, {{true, kTakePhotoTitle}, {false, kFromAlbumTitle}}, kCancelTitle,
      [weak]() -> ui::ViewControllerPtr {
        // Asked for the presenting screen. If the timeline is gone there is none; otherwise the
        // navigation controller is preferred and the timeline itself is the fallback.
        auto s = weak.lock();
        if (!s) return nullptr;
        // This picker is for the group's picture and not for a feed, so the mark that
        // publishFeedFromCameraAction sets must not remain from an earlier visit.
        s->publishImagePicker = false;
        if (auto nav = s->timelineNavigationController()) return nav;
        return s;
      },
      [weak](const ui::ImagePtr& image, bool fromCamera) {
        if (auto s = weak.lock()) s->groupPicturePicked(image, fromCamera);
      },
      true);
}

// Shows the picture at once and uploads it afterwards. A refused upload redraws the header from
// groupInfo, which still holds the old address; a good one hands the updated record to the groups
// manager. Without an engine the new picture stays on screen and nothing is sent.
void GroupTimelineViewController2::groupPicturePicked(const ui::ImagePtr& image, bool fromCamera) {
  if (!image || !groupInfo || !groupInfo->groupId()) return;
  bkImageView->setImage(image);
  const base::Data jpeg = keepGroupCoverPicture(*image, fromCamera);
  auto* e = KorvaleEngine::shareInstancePtr().get();
  if (!e) return;
  const std::string gid = *groupInfo->groupId();
  std::weak_ptr<GroupTimelineViewController2> weak = me<GroupTimelineViewController2>();
  sendEngineRequest(
      *e,
      [weak](const KREngineReply& reply) {
        auto s = weak.lock();
        if (!s) return;
        if (!isGoodReply(reply)) {
          utils::KRUIUtils::showErrorMsgWithJsonRet(reply, s->view(), nullptr);
          // The group's own picture comes back.
          s->refreshGroupInfoShow();
          return;
        }
        const auto* result = base::json::find(*reply, "result");
        if (!result || !result->is_object()) return;
        // A new record is filled from the answer instead of changing groupInfo in place, and the
        // manager gets it. groupsManagerReset is where this timeline changes over to the manager's
        // record.
        auto updated = std::make_shared<KRGroupInfo>();
        updated->setGroupInfoByDic(*result);
        KRGroupsManager::shareInstance().updateGroupInfo(updated);
      },
      [&](int32_t tag, base::Error* error) {
        return e->groupUpdateAvatarWitGroupId(gid, kGroupAvatarType, jpeg, tag, error);
      },
      "group picture upload");
}

// ---- Callbacks ----------------------------------------------------------------------------------------------------

void GroupTimelineViewController2::ChatSetChangeGroupName(const std::optional<std::string>& name) {
  if (groupInfo) groupInfo->setName(name);
  refreshGroupInfoShow();
}

void GroupTimelineViewController2::ChatSetdidDelGroup() { refreshGroupInfoShow(); }

// Only the count is used, not the members themselves: listCount is the size after the deletion and
// replaces memberCount instead of being subtracted from it.
void GroupTimelineViewController2::groupMembersManDeletedMembers(
    const std::vector<std::shared_ptr<KRGroupMemberInfo>>&, int listCount) {
  if (groupInfo) groupInfo->setMemberCount(listCount);
  refreshGroupInfoShow();
}

// A change of role also brings the current count, so it is stored in the same way.
void GroupTimelineViewController2::groupMembersManRoleChangedMembers(
    const std::vector<std::shared_ptr<KRGroupMemberInfo>>&, int listCount) {
  if (groupInfo) groupInfo->setMemberCount(listCount);
  refreshGroupInfoShow();
}

// The list passed in is ignored and the manager's full list is searched by group id. On a match
// the timeline changes to the manager's own object, so later changes made there are seen here.
// Without a match the old record stays and nothing is redrawn.
void GroupTimelineViewController2::groupsManagerReset(const std::vector<KRGroupsManagerListener::GroupPtr>&) {
  if (!groupInfo || !groupInfo->groupId()) return;
  auto groups = KRGroupsManager::shareInstancePtr();
  if (!groups) return;
  for (const auto& g : groups->allGroups()) {
    if (g && g->groupId() == groupInfo->groupId()) {
      groupInfo = g;
      refreshGroupInfoShow();
      return;
    }
  }
}

void GroupTimelineViewController2::msgsAdded(const std::vector<KRMessageListener::MsgPtr>&,
                                             const KRMessageListener::ConversationPtr& conversation) {
  // The peer of a group chat is not the bare group id, so the id is converted before the
  // comparison. Messages of other chats leave this badge alone.
  if (conversation && groupInfo &&
      conversation->peerId == KRCommonUtils::GroupChatIdFromGroupId(groupInfo->groupId().value_or("")))
    refreshBadgeView();
  // Runs for every conversation; the filter for the one that matters is inside.
  refreshBottomBadgeWithConversation(conversation, true);
}

void GroupTimelineViewController2::refreshBottomBadgeWithConversation(
    const std::shared_ptr<KRConversationInfo>& conversation, bool isMendacious) {
  // Only the notices of "my messages".
  constexpr std::string_view kMyMessagesPeer = "3";
  // A conversation with peer "3" goes on, one with peer "57" ends here. No conversation at all is
  // let through and looked up below.
  if (conversation && conversation->peerId != kMyMessagesPeer) return;
  auto notices = conversation;
  if (!notices) {
    if (auto msgs = KRMsgManager::shareInstancePtr()) notices = msgs->getConversationByUserId(std::string(kMyMessagesPeer));
  }
  // Without isMendacious the call has no effect. With it, the latest notice, if there is one, is
  // passed on as a provisional feed message.
  if (!notices || !isMendacious) return;
  if (auto latest = notices->latestMsg()) feedMsgAddMendaciousFrom(latest);
}

}  // namespace parlix
