// The title bar of the chat screen: title and marks, back button, the two
// right buttons by conversation kind and view type, and the mention and
// attention sheet.
#include "chat/ChatViewController.h"

#include <algorithm>
#include <limits>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Views/KRActionSheet.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "data/KRMsgManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextLayout.h"

namespace parlix {

namespace chat_view_controller_title {
// Replaces the button's tap handler instead of adding to it. The title bar sets the same button up
// repeatedly, and without the removals one tap would run the old action as well as the new one. An
// empty action leaves the owner with no handler. Callers capture the screen weakly, so an action
// stored in the button does not keep the screen alive.
void bindAction(ui::Button& button, const std::shared_ptr<const void>& owner, std::function<void()> action) {
  button.removeTarget({}, ui::ControlEvent::TouchUpInside);
  button.removeTarget(owner, ui::ControlEvent::TouchUpInside);
  if (!action) return;
  button.addTarget(owner, [action](ui::Control&, const ui::ControlEventInfo&) { action(); },
                   ui::ControlEvent::TouchUpInside);
}
}  // namespace chat_view_controller_title

// Sets the title, then configures the right buttons along one of three paths: single chat,
// temporary group or other group. In the group path, bTempGroup and groupInfo must be settled
// before resizeTitleFrame, which reads both to choose the mark.
void ChatViewController::initTitlebar() {
  auto& c = conversation();
  setTitle(c->peerName().value_or(""));
  if (regionLabel) regionLabel->setHidden(true);
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  auto& manager = KRMsgManager::shareInstance();

  if (!isGroupChat()) {
    if (chatViewType_ == 0 && topLeftBtn) topLeftBtn->setTitle(std::string(kBackTitle));
    updateTitleRightToolBarBtn("s_n_toolbar_one_person", "s_n_toolbar_one_person_hover",
                               "s_n_toolbar_one_person_disable", [weak] {
                                 if (auto s = weak.lock()) s->setAction();
                               });
    showChatTopGrip(false);
    hideTitleBarTopRight2();
    // Must come after updateTitleRightToolBarBtn, which always makes the button visible again.
    if (chatViewType_ == 1 && toolBarRightBtn) toolBarRightBtn->setHidden(true);
  } else {
    // A group with a missing or empty name is titled by its id: peer id "123" gives "群聊-123".
    if (!c->peerName() || c->peerName()->empty()) setTitle("群聊-" + peerId);
    std::string gid = c->groupId();
    groupInfo = KRGroupsManager::shareInstance().getGroupInfoByGid(gid);
    // Chat rooms and subscriptions never count as temporary, nor does a known group of another
    // category. The manager is asked only when the group is unknown or its own category says
    // temporary.
    if (conversationType_ == KRConversationInfo::kTypeChatRoom ||
        conversationType_ == KRConversationInfo::kTypeSubscription)
      bTempGroup = false;
    else if (groupInfo && groupInfo->cat1() != KRGroupInfo::kCatTempGroupChat)
      bTempGroup = false;
    else
      bTempGroup = manager.isTempGroup(gid);
    // An unknown group gets a placeholder, so the code below has an object to work with. Temporary
    // groups keep it; the other groups look the info up again further down.
    if (!groupInfo) {
      groupInfo = std::make_shared<KRGroupInfo>();
      groupInfo->setGroupId(KRCommonUtils::GroupIdFromGroupChatId(peerId));
    }
    resizeTitleFrame();
    if (chatViewType_ == 2)
      updateTitleRightToolBarBtn(std::string(kAttentionSetTitle), [weak] {
        if (auto s = weak.lock()) s->AttentionSetAction();
      });
    if (bTempGroup) {
      if (chatViewType_ != 2 && toolBarRightBtn) toolBarRightBtn->setHidden(true);
      if (chatViewType_ != 0) hideTitleBarTopRight2();
      initChatTopGrid();
    } else {
      if (chatViewType_ != 2)
        updateTitleRightToolBarBtn("s_n_chat_timeline_icon", "s_n_chat_timeline_icon_hover",
                                   "s_n_chat_timeline_icon_disable", [weak] {
                                     if (auto s = weak.lock()) s->timeLineAction();
                                   });
      auto again = KRGroupsManager::shareInstance().getGroupInfoByGid(gid);
      if (!again) {
        again = std::make_shared<KRGroupInfo>();
        again->setGroupId(gid);
      }
      groupInfo = again;
      // The manager's mark settings are copied onto the group info because
      // doActionSheetWithButtonIndex looks there first for the user's name in the group.
      groupInfo->setBshowMark(manager.groupShowMark(gid));
      groupInfo->setUserMarkname(manager.groupUserMark(gid));
      // Outside view type 0 a group that is not temporary ends up here with both right buttons
      // hidden, even if view type 2 has just been given its text button. A later navBarViewSet
      // call shows the first one again.
      if (chatViewType_ != 0) {
        hideTitleBarTopRight2();
        if (toolBarRightBtn) toolBarRightBtn->setHidden(true);
      }
    }
  }
  hideChatTop4SingleChat();
}

// Adapts the bar to a view type: 2 gets the attention title and its settings button, 3 gets the
// search title, and other values keep the current title. The resize comes last because the title's
// width depends on the new text.
void ChatViewController::navBarViewSet(int viewType) {
  if (toolBarRightBtn) toolBarRightBtn->setHidden(false);
  if (viewType == 2) {
    std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
    updateTitleRightToolBarBtn(std::string(kAttentionSetTitle), [weak] {
      if (auto s = weak.lock()) s->AttentionSetAction();
    });
    setTitle(std::string(kAttentionTitle));
  } else if (viewType == 3) {
    setTitle(std::string(kSearchTitle));
  }
  resizeTitleFrame();
}

// Text form of the right button. Images are cleared for all three states, since an icon set
// earlier by the other overload would otherwise stay with the text.
void ChatViewController::updateTitleRightToolBarBtn(const std::string& title, std::function<void()> action) {
  if (!toolBarRightBtn) return;
  auto& b = *toolBarRightBtn;
  b.setHidden(false);
  for (unsigned state : {ui::ControlState::Normal, ui::ControlState::Highlighted, ui::ControlState::Disabled})
    b.setImage(nullptr, state);
  b.setTitle(title);
  chat_view_controller_title::bindAction(b, self(), std::move(action));
  ui::Rect f = b.frame();
  ui::Size text = ui::TextLayout::sizeWithFont(title, b.titleLabel()->font(), {kRightButtonMaxWidth, f.height()});
  // The button only grows, and its right edge stays put. With x 270, width 40 and text 64 wide,
  // the right edge is 310, so the new x is 246.
  if (text.width > f.width()) b.setFrame({f.maxX() - text.width, f.y(), text.width, f.height()});
}

// Icon form of the right button, clearing the text in each state. The qualified call picks the
// base class's setTitle rather than the one of the button's own class. The frame is left alone, so
// a width gained from an earlier text remains.
void ChatViewController::updateTitleRightToolBarBtn(const std::string& image, const std::string& hoverImage,
                                                    const std::string& disableImage, std::function<void()> action) {
  if (!toolBarRightBtn) return;
  auto& b = *toolBarRightBtn;
  b.setHidden(false);
  for (unsigned state : {ui::ControlState::Normal, ui::ControlState::Highlighted, ui::ControlState::Disabled})
    b.ui::Button::setTitle("", state);
  b.setImage(ui::Image::named(image), ui::ControlState::Normal);
  b.setImage(ui::Image::named(hoverImage), ui::ControlState::Highlighted);
  b.setImage(ui::Image::named(disableImage), ui::ControlState::Disabled);
  chat_view_controller_title::bindAction(b, self(), std::move(action));
}

// With the second button gone, the first moves to 10 from the right edge: in a view 320 wide, a
// button 40 wide lands at x 270. Before the view is loaded there is no width to measure against,
// so only the hiding is done.
void ChatViewController::hideTitleBarTopRight2() {
  if (toolBarRightBtn2) toolBarRightBtn2->setHidden(true);
  if (!toolBarRightBtn || !isViewLoaded()) return;
  ui::Rect f = toolBarRightBtn->frame();
  toolBarRightBtn->setFrame({view()->bounds().width() - 10 - f.width(), f.y(), f.width(), f.height()});
}

// Lays out the group mark, the title and the muted icon as one row. Marks and the muted icon
// appear only in view type 0, and hidden ones take no width, which leaves their room to the title.
void ChatViewController::resizeTitleFrame() {
  if (!titleLabel || !privateImg || !notifyTypeImg) return;
  const bool normalView = chatViewType_ == 0;
  bool marked = false;
  if (normalView && !bTempGroup && isGroupChat() && groupInfo) {
    auto& manager = KRMsgManager::shareInstance();
    const std::string gid = conversation()->groupId();
    bool isPrivate = manager.isPrivateGroup(gid);
    if (!isPrivate && groupInfo->cat1() == KRGroupInfo::kCatPrivateGroup) {
      // Cached so the conversation list marks it too.
      manager.setLocalGroupCat(groupInfo, gid);
      isPrivate = true;
    }
    // Union groups and subscriptions take precedence, so a group that is also private shows the
    // union mark.
    if (groupInfo->cat2 == KRGroupInfo::kCat2Union || conversationType_ == KRConversationInfo::kTypeSubscription) {
      privateImg->setImage(ui::Image::named("s_n_group_union_mark_icon"));
      marked = true;
    } else if (isPrivate) {
      privateImg->setImage(ui::Image::named("s_n_group_privite_mark_icon"));
      marked = true;
    }
  }
  const bool shielded = normalView && conversation()->msgNotifyType() == KRConversationInfo::kNotifyShielded;
  privateImg->setHidden(!marked);
  notifyTypeImg->setHidden(!shielded);
  if (shielded) notifyTypeImg->setImage(ui::Image::named("s_n_group_shield_mark_icon"));

  const double markW = marked ? privateImg->frame().width() : 0, markGap = marked ? kTitleMarkGap : 0;
  const double mutedW = shielded ? notifyTypeImg->frame().width() : 0, mutedGap = shielded ? kTitleMutedGap : 0;
  ui::Size text = ui::TextLayout::sizeWithFont(titleLabel->text(), titleLabel->font(), {1000, 1000},
                                               titleLabel->lineBreakMode());
  const double width = std::min(kTitleMaxWidth - (markGap + markW + mutedW + mutedGap), text.width);
  auto super = titleLabel->superview();
  const double superW = super ? super->frame().width() : 320;
  ui::Rect t = titleLabel->frame();
  // Mark and title are centred together, while the muted icon only reduces the title's maximum
  // width. With a superview of 320, a title of 100, a mark of 16 and a gap of 4, x is 120 and the
  // mark starts at 100, so the pair spans 100 to 220, centred on 160.
  const double x = (superW - width + markGap + markW) / 2;
  titleLabel->setFrame({x, t.y(), width, t.height()});
  ui::Rect m = privateImg->frame();
  privateImg->setFrame({x - m.width() - markGap, t.midY() - m.height() / 2, m.width(), m.height()});
  ui::Rect n = notifyTypeImg->frame();
  notifyTypeImg->setFrame({x + width + 2, n.y(), n.width(), n.height()});
  // A screen held by a GroupContainer passes the change on; with another owner, or none, the cast
  // gives null and nothing happens.
  if (auto container = std::dynamic_pointer_cast<GroupContainer>(owner_.lock())) container->refreshTitle();
}

// Only whether the height is positive matters, not its size. The offset is stored even when there
// is no table yet.
void ChatViewController::titleButtonFrameChanged(double height) {
  delTopOffset = height > 0 ? kTitleButtonsOffset : 0;
  if (!tableView) return;
  const double top = delTopOffset + tableContentInsetValue;
  ui::EdgeInsets inset = tableView->contentInset();
  const double previousTop = inset.top;
  inset.top = top;
  tableView->setContentInset(inset);
  ui::EdgeInsets indicator = tableView->scrollIndicatorInsets();
  // When embedded, the scroll indicator's inset is reduced by the height of the title bar, unlike
  // the content inset.
  indicator.top = top - (isEmbedded() && titleNavBar ? titleNavBar->frame().height() : 0);
  tableView->setScrollIndicatorInsets(indicator);
  ui::Point offset = tableView->contentOffset();
  // A list resting at its top follows the new inset; one scrolled further down stays where it is.
  // If the top goes from 64 to 104, an offset of -64 becomes -104, while an offset of 200 is
  // untouched. The old top has to be saved before the inset changes for this test to work.
  if (offset.y <= -top || offset.y <= -previousTop)
    tableView->setContentOffset({offset.x, -top});
}

// The bottom tool bar is hidden in both directions; only the table's scroll-to-top setting follows
// the flag.
void ChatViewController::switchViewToShow(bool shown) {
  hideChatBottomToolBar();
  if (tableView) tableView->setScrollsToTop(shown);
}

void ChatViewController::createPopMenu() { chatMenu->createPopMenu(); }

// The order of the two titles is tied to the indexes in doActionSheetWithButtonIndex: 0 is the
// mention entry and 1 the attention entry. Reordering them means changing both places.
void ChatViewController::moreAction() {
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  auto sheet = KRActionSheet::make(
      "",
      [weak](int index) {
        if (auto s = weak.lock()) s->doActionSheetWithButtonIndex(index);
      },
      std::string(kCancelTitle), "", {std::string(kMentionMeTitle), std::string(kMyAttentionTitle)});
  sheet->showInView(view());
}

void ChatViewController::doActionSheetWithButtonIndex(int index) {
  if (index == 0) {
    auto& manager = KRMsgManager::shareInstance();
    // The name is taken from the first source that has a non-empty one: the group info, the
    // manager, then the user's own nickname. "Ann" searches for "@Ann"; with no name at all the
    // search is for a bare "@".
    std::optional<std::string> mark = groupInfo ? groupInfo->userMarkname() : std::nullopt;
    if (!mark || mark->empty()) mark = manager.groupUserMark(conversation()->groupId());
    if (!mark || mark->empty()) {
      auto engine = KorvaleEngine::shareInstancePtr();
      auto me = engine ? engine->userInfo() : nullptr;
      mark = me ? me->nickName() : std::nullopt;
    }
    beginSearchChatMSgWithSendedString(mark && !mark->empty() ? "@" + *mark : std::string("@"));
  } else if (index == 1) {
    // A new chat screen for the same peer is pushed on top, so this one keeps its own view type.
    auto vc = make(peerId, peerName, conversation()->peerAvatar(), 2);
    if (auto nav = chatNavigationController()) nav->pushViewController(vc, true);
  }
}

// Does nothing outside a group or without a group id, since the settings screen is built from the
// group info. The factory may also return no screen, in which case nothing is pushed.
void ChatViewController::AttentionSetAction() {
  if (!isGroupChat() || !groupInfo || !groupInfo->groupId()) return;
  KRScreenFactories::GroupArgs args;
  args.groupInfo = groupInfo;
  auto screen = KRScreenFactories::make(KRScreenFactories::kSetAttention, args);
  if (!screen) return;
  if (auto nav = chatNavigationController()) nav->pushViewController(screen, true);
}

}  // namespace parlix
