// The input bar of the chat screen: keyboard and panel frames, text growth,
// the "@" mention of a group member, whole-expression deletion, sending on
// return, and the user record the rows show for an id.
#include "chat/ChatViewController.h"

#include <algorithm>
#include <cmath>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "data/KRMsgManager.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

namespace chat_view_controller_input {
// Distance kept between the bottom of the gift button and the bottom of the table;
// applyContainerFrames and growingTextViewWillChangeHeight both use it, so the button sits the
// same way after either.
constexpr double kGiftGap = 10;
constexpr double kLayoutDuration = 0.2;

// Changes only the vertical position and keeps x, width and height. A null view is skipped.
void setY(const std::shared_ptr<ui::View>& v, double y) {
  if (!v) return;
  ui::Rect f = v->frame();
  v->setFrame({f.x(), y, f.width(), f.height()});
}
}  // namespace chat_view_controller_input

// Records the mode and updates the button, but moves no frames: a caller that opens or closes the
// panel follows with reLayoutViews. The flag is set before the check for the button, so the state
// is right even when the button does not exist yet.
void ChatViewController::setShowExpression(bool on) {
  showExpression_ = on;
  // The picker is built the first time it is needed; later calls find one of the two members set
  // and reuse it.
  if (on && !expressionPicker && !stickerPanels) showExpressionPicker();
  if (!expressionBtn) return;
  expressionBtn->setImage(ui::Image::named(on ? "s_n_chat_bottom_btn_text@2x.png" : "s_n_chat_bottom_btn_face@2x.png"),
                          ui::ControlState::Normal);
  if (on) expressionBtn->setImage(ui::Image::named("s_n_chat_bottom_btn_text_hover@2x.png"), ui::ControlState::Highlighted);
  if (!on) setGrowingTextViewColor(true);
}

// The record button and the text input with its background are shown in turn: whichever mode is on
// hides the other. The text itself is left alone.
void ChatViewController::setShowTalk(bool on) {
  showTalk_ = on;
  if (!talkBtn) return;
  talkBtn->setImage(ui::Image::named(on ? "s_n_chat_bottom_btn_text@2x.png" : "s_n_chat_bottom_btn_speech@2x.png"),
                    ui::ControlState::Normal);
  if (on) talkBtn->setImage(ui::Image::named("s_n_chat_bottom_btn_text_hover@2x.png"), ui::ControlState::Highlighted);
  if (audioRecBtn) audioRecBtn->setHidden(!on);
  if (growingTextView) growingTextView->setHidden(on);
  if (inputViewBgImageView) inputViewBgImageView->setHidden(on);
}

// The bar, the table (and its overlay), both panels and the gift button for a bar at barY.
void ChatViewController::applyContainerFrames(double barY, bool animated, double duration) {
  double t = toolbarContainerView->frame().height();
  ui::Rect table = tableView->frame();
  // The table keeps its top and ends where the bar begins. With a table top of 64 and barY 220 the
  // height is 156; a bar 44 high then puts both panels at 264.
  ui::Rect newTable{table.x(), table.y(), table.width(), barY - table.y()};
  // Captures barY, t and newTable by value, so the block does not depend on this call's locals.
  auto apply = [=, this] {
    chat_view_controller_input::setY(toolbarContainerView, barY);
    tableView->setFrame(newTable);
    if (cloudExpressionView) cloudExpressionView->setFrame(newTable);
    chat_view_controller_input::setY(expressionView, barY + t);
    chat_view_controller_input::setY(moreFunctionsView, barY + t);
    chat_view_controller_input::setY(giftButton, newTable.maxY() - giftButton->frame().height() - chat_view_controller_input::kGiftGap);
  };
  if (animated)
    ui::View::animate(duration, apply);
  else
    apply();
}

// The keyboard and the panels exclude each other, so both panel flags are cleared here. If one
// stayed set, the next keyboardWillHide would return early and leave the bar raised.
void ChatViewController::keyboardWillShow(const base::Notification& n) {
  if (bViewDisappear || !containerView) return;
  if (showExpression_) setShowExpression(false);
  showMoreFunctions_ = false;
  // The owner's scroll view is held still while the keyboard is up; reLayoutViews decides again
  // once editing ends.
  if (auto owner = owner_.lock())
    if (auto scroll = std::dynamic_pointer_cast<ui::ScrollView>(owner->view())) scroll->setScrollEnabled(false);
  // Defaults for a notification that carries no user info or lacks one of the keys.
  double k = ui::Keyboard::kHeight;
  double duration = ui::Keyboard::kAnimationDuration;
  if (n.userInfo.is_object()) {
    auto it = n.userInfo.find(std::string(ui::kKeyboardFrameEndUserInfoKey));
    if (it != n.userInfo.end()) k = ui::Keyboard::rectFromUserInfo(*it).height();
    auto d = n.userInfo.find(std::string(ui::kKeyboardAnimationDurationUserInfoKey));
    if (d != n.userInfo.end() && d->is_number()) duration = d->get<double>();
  }
  double c = containerView->bounds().height();
  double t = toolbarContainerView->frame().height();
  // In a container 480 high, a bar of 44 and a keyboard of 216 give barY 220, so the bar's bottom
  // edge meets the keyboard's top at 264.
  applyContainerFrames(c - t - k, true, duration);
  scrollToLastLine();
}

// With a panel open the bar must stay above that panel, so the notification is ignored;
// reLayoutViews places the bar in that case.
void ChatViewController::keyboardWillHide(const base::Notification& n) {
  if (bViewDisappear || showExpression_ || showMoreFunctions_ || !containerView) return;
  double duration = ui::Keyboard::kAnimationDuration;
  if (n.userInfo.is_object()) {
    auto d = n.userInfo.find(std::string(ui::kKeyboardAnimationDurationUserInfoKey));
    if (d != n.userInfo.end() && d->is_number()) duration = d->get<double>();
  }
  double c = containerView->bounds().height();
  double t = toolbarContainerView->frame().height();
  double barY = c - t;
  // The table briefly takes its final, taller frame so that the scroll to the last row is worked
  // out for that height. The old frame is then put back, so the animation starts from what is on
  // screen.
  ui::Rect old = tableView->frame();
  tableView->setFrame({old.x(), old.y(), old.width(), barY - old.y()});
  scrollToLastLine();
  tableView->setFrame(old);
  applyContainerFrames(barY, true, duration);
}

// Places the bar for the current mode and is called after the panel flags change. View types 1, 2
// and 3 only scroll the table and return without touching the bar.
void ChatViewController::reLayoutViews() {
  if (!tableView) return;
  if (chatViewType_ == 3) {
    double h = titleNavBar ? titleNavBar->frame().height() : 0;
    // A negative offset of the title bar's height starts the content just below that bar; without
    // a title bar it is 0.
    tableView->setContentOffset({0, -h}, true);
    return;
  }
  if (chatViewType_ == 2) {
    scrollToLastLine();
    return;
  }
  if (chatViewType_ == 1) {
    if (searchResultMsgItem) {
      int i = getMsgIndexFor(searchResultMsgItem->msgId);
      // getMsgIndexFor can give a negative index, in which case the table stays where it is.
      if (i >= 0) tableView->scrollToRowAtIndexPath({0, i}, ui::TableViewScrollPosition::Top, false);
    }
    return;
  }
  bool editing = growingTextView && growingTextView->isFirstResponder();
  if (auto owner = owner_.lock())
    if (auto scroll = std::dynamic_pointer_cast<ui::ScrollView>(owner->view()))
      scroll->setScrollEnabled(!showExpression_ && !showMoreFunctions_ && !editing);
  // While the input has focus, the keyboard handlers own the frames. A caller that wants the bar
  // moved must end editing first, as hideChatBottomToolBar does.
  if (editing) return;
  double c = containerView->bounds().height();
  double t = toolbarContainerView->frame().height();
  double barY = c - t;
  if (showExpression_) {
    // The panel's bottom lands on the container's bottom: with c 480, a panel of 216 and a bar of
    // 44, barY is 220 and the panel runs from 264 to 480.
    barY = c - (expressionView->frame().height() + t);
    containerView->bringSubviewToFront(expressionView);
    if (faceSenderBtn) setSenderBtnVisible(faceSenderBtn->frame().maxX() <= expressionView->bounds().width());
  } else if (showMoreFunctions_) {
    barY = c - (moreFunctionsView->frame().height() + t);
    containerView->bringSubviewToFront(moreFunctionsView);
  }
  // True when the bar returns to the bottom, since barY + t then equals c. An open panel of 10 or
  // more makes it false. Only in the first case is the last row scrolled to at the final height
  // before the animation, as in keyboardWillHide.
  if (barY + t + 10 > c) {
    ui::Rect old = tableView->frame();
    tableView->setFrame({old.x(), old.y(), old.width(), barY - old.y()});
    scrollToLastLine();
    tableView->setFrame(old);
  }
  applyContainerFrames(barY, true, chat_view_controller_input::kLayoutDuration);
  scrollToLastLine();
  toolbarContainerView->layer().borderWidth = 0.5;
  toolbarContainerView->layer().borderColor = ui::Color::white(0.788, 1);
}

// Closes whatever is open below the bar. With no panel and no focus it only hides the quick
// buttons.
void ChatViewController::hideChatBottomToolBar() {
  bool editing = growingTextView && growingTextView->isFirstResponder();
  if (showExpression_ || showMoreFunctions_ || editing) {
    if (showExpression_ && growingTextView) draftTextMsg = growingTextView->text();
    // The order matters: with the flags cleared, a keyboard-hide notification is no longer
    // ignored, and with editing ended, reLayoutViews gets past its focus check and lowers the bar.
    setShowExpression(false);
    showMoreFunctions_ = false;
    if (view()) view()->endEditing(true);
    reLayoutViews();
  }
  hideLastQuickButtonsContainerFrame(nullptr);
}

void ChatViewController::topViewTouchDown() { hideChatBottomToolBar(); }

void ChatViewController::scrollViewWillBeginDragging(ui::ScrollView& scrollView) {
  if (&scrollView == tableView.get()) hideChatBottomToolBar();
}

void ChatViewController::scrollToLastLine() {
  if (!tableView) return;
  int rows = tableView->numberOfRowsInSection(0);
  // An empty table has no last row, and rows - 1 would be -1. The jump is not animated, because
  // callers swap the table's frame around it.
  if (rows > 0) tableView->scrollToRowAtIndexPath({0, rows - 1}, ui::TableViewScrollPosition::Bottom, false);
}

void ChatViewController::blockToolbarAction(bool block) {
  if (containerView) containerView->setUserInteractionEnabled(!block);
  if (tableView) tableView->setUserInteractionEnabled(!block);
}

// Must run while the input still has its old height, because the change is measured against its
// current frame. Growing from 36 to 56 gives d = -20: the bar starts 20 higher and is 20 taller,
// so its bottom stays put, and the table loses 20.
void ChatViewController::growingTextViewWillChangeHeight(double height) {
  if (!growingTextView || !toolbarContainerView) return;
  double d = growingTextView->frame().height() - height;
  if (d == 0) return;
  ui::Rect bar = toolbarContainerView->frame();
  toolbarContainerView->setFrame({bar.x(), bar.y() + d, bar.width(), bar.height() - d});
  normalToolBarHeight = bar.height() - d;
  ui::Rect table = tableView->frame();
  tableView->setFrame({table.x(), table.y(), table.width(), table.height() + d});
  // A finished burst has dropped its layer.
  if (cloudExpressionView) cloudExpressionView->setFrame(tableView->frame());
  chat_view_controller_input::setY(giftButton, tableView->frame().maxY() - giftButton->frame().height() - chat_view_controller_input::kGiftGap);
  scrollToLastLine();
}

// Fits the input to its text between inputMinHeight and the height of kInputMaxLines lines. If
// those were 30 and 80, a natural height of 20 would give 30, 50 would stay 50, and 100 would give
// 80 with scrolling on.
void ChatViewController::fitInputHeight() {
  if (!growingTextView) return;
  auto& input = *growingTextView;
  const double natural = input.heightForText(input.text());
  // Never below the minimum, because std::clamp needs its lower bound to be no greater than its
  // upper one.
  const double most = std::max(inputMinHeight, input.heightForLines(kInputMaxLines));
  const double h = std::clamp(natural, inputMinHeight, most);
  const bool atMost = natural > most;
  input.setScrollEnabled(atMost);
  if (!atMost) input.setContentOffset({0, 0});
  // The tolerance keeps rounding differences from causing a new layout on each keystroke.
  if (std::abs(input.frame().height() - h) > 0.01) {
    growingTextViewWillChangeHeight(h);
    // The bar has moved; the input follows it unless it sits outside one.
    ui::Rect f = input.frame();
    if (std::abs(f.height() - h) > 0.01) input.setFrame({f.x(), f.y(), f.width(), h});
  }
  // Past the limit only part of the text shows, so the part with the caret is brought into view.
  if (atMost) input.scrollRangeToVisible(input.selectedRange());
}

void ChatViewController::rememberSelection() {
  if (growingTextView) textRange = growingTextView->selectedRange();
}

void ChatViewController::textViewDidEndEditing(ui::TextView&) { rememberSelection(); }
void ChatViewController::textViewDidChangeSelection(ui::TextView&) { rememberSelection(); }

void ChatViewController::textViewDidChange(ui::TextView& tv) {
  const std::string& text = tv.text();
  fitInputHeight();
  setSendBtnState(!text.empty());
  auto& c = conversation();
  std::string draft = c->draft.value_or("");
  // Text equal to the stored draft is not new typing, for instance when the draft itself was just
  // loaded. The height and the send button have already been updated by then.
  if (text == draft) return;
  std::u16string text16 = base::text::toUtf16(text);
  bool mention = false;
  // The caret has already moved past the typed character when the system
  // reports the change after the selection (7.0 on): look one earlier.
  bool upper = KRCommonUtils::isUpperSDK();
  // On older systems textRange still holds the caret from before the change, so it must be read
  // before rememberSelection below. Typing "@" after "hi " gives location 3 there, and 4 with the
  // newer order; both lead to index 3.
  ui::TextRange16 r = upper ? tv.selectedRange() : textRange;
  // Only growth by exactly one UTF-16 unit can be a typed "@"; longer pastes and deletions fail
  // here.
  if (text16.size() == base::text::toUtf16(draft).size() + 1 && r.found() && text16.size() >= r.end()) {
    // With the newer order, location 0 has no character before it, and the subtraction would wrap
    // in size_t.
    if (!upper || r.location >= 1) {
      size_t pos = upper ? r.location - 1 : r.location;
      mention = pos < text16.size() && text16[pos] == u'@';
    }
  }
  c->draft = text;
  if (!showTalk_) draftTextMsg = text;
  rememberSelection();
  if (mention && !bLoadDraft) popSelectReply();
}

// Returning false stops the system from applying the edit, because the work has been done here
// instead.
bool ChatViewController::shouldChangeTextInRange(ui::TextView& tv, ui::TextRange16 range,
                                                 const std::string& replacement) {
  if (replacement == "\n") {
    doSendText();
    return false;
  }
  // deleteBtnClick removes the text itself, so the system's own deletion is refused.
  // deletingByButton_ lets through edits made during that call, which would otherwise lead back
  // here.
  if (replacement.empty() && range.length == 1 && !deletingByButton_) {
    const std::string& text = tv.text();
    if (!text.empty() && text.back() == ']') {
      deleteBtnClick();
      return false;
    }
  }
  return true;
}

void ChatViewController::selectExpressionText(const std::string& text) {
  if (!growingTextView) return;
  utils::KRUIUtils::insertText(text, growingTextView);
  rememberSelection();
}

void ChatViewController::deleteBtnClick() {
  if (!growingTextView) return;
  deletingByButton_ = true;
  utils::KRUIUtils::deleteBackword(growingTextView);
  deletingByButton_ = false;
  rememberSelection();
}

void ChatViewController::popSelectReply() {
  if (!isGroupChat()) return;
  KRScreenFactories::SelectMemberArgs params;
  params.groupId = conversation()->groupId();
  // The picker's callback holds the chat weakly, so it does not keep the screen alive, and an
  // answer that comes after the chat is gone is dropped.
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  params.selectReplyMember = [weak](const UserPtr& member) {
    if (auto s = weak.lock()) s->selectReplyMember(member);
  };
  auto picker = KRScreenFactories::make(KRScreenFactories::kSelectMember, params);
  if (auto nav = chatNavigationController())
    nav->presentViewController(picker, true, nullptr);
  else
    presentViewController(picker, true, nullptr);
}

// The "@" is already in the text, so only the name and a space are added: "hi @" becomes "hi @Wang
// ". The group nickname is used only if the group shows such names and it is not empty.
void ChatViewController::selectReplyMember(const UserPtr& member) {
  if (!member) return;
  std::string name;
  std::string gid = conversation()->groupId();
  if (KRMsgManager::shareInstance().groupShowMark(gid) && member->groupNickName && !member->groupNickName->empty())
    name = *member->groupNickName;
  else
    name = member->realNickName().value_or("");
  selectExpressionText(name + " ");
  if (growingTextView) growingTextView->becomeFirstResponder();
}

// Looks in the cache, then the contacts, then, for groups, the member data. A cached record is
// updated in place, so holders of the pointer see the new values too.
ChatViewController::UserPtr ChatViewController::getPeerChatUserInfoByUid(const std::optional<std::string>& uid) {
  if (!uid) return nullptr;
  UserPtr record;
  if (auto it = peerUserInfoIdDic.find(*uid); it != peerUserInfoIdDic.end()) record = it->second;
  auto contact = KRContactsManager::shareInstance().getContactByUserId(*uid);
  if (record) {
    if (contact) {
      record->setMark(contact->mark());
      record->setRealNickName(contact->realNickName());
      record->gender = contact->gender;
      record->setBirthdayDate(contact->birthdayDate());
    } else {
      // Without a contact, only the mark is refreshed; the other fields keep their cached values.
      record->setMark(KRMsgManager::getSenderUserMarknameBy(*uid, "-1"));
    }
  } else {
    record = contact;
  }
  if (!isGroupChat()) {
    if (record) peerUserInfoIdDic[*uid] = record;
    return record;
  }
  std::string gid = conversation()->groupId();
  if (record) {
    if (!bTempGroup) record->groupNickName = KRMsgManager::getSenderUserGroupNicknameBy(*uid, gid);
  } else {
    if (!bTempGroup) {
      if (auto brief = KRMsgManager::getMemberFromGroup(*uid, gid)) {
        record = std::make_shared<KRUserInfo>();
        record->setBriefUinfoDic(base::PlistValue(*brief).toJson());
      }
    }
    // Reached when the group lookup found nobody or was skipped for a temporary group; "-1" takes
    // the place of the group id.
    if (!record) {
      if (auto brief = KRMsgManager::getMemberFromGroup(*uid, "-1")) {
        record = std::make_shared<KRUserInfo>();
        record->setBriefUinfoDic(base::PlistValue(*brief).toJson());
      }
    }
  }
  // Only found records are cached, so an unknown id is looked up again on the next call.
  if (record) peerUserInfoIdDic[*uid] = record;
  return record;
}

}  // namespace parlix
