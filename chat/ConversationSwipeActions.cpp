/*
 * Handles the swipe buttons of conversation rows and keeps at most one row open at a time. A swipe
 * records the open row in editingCell_; a pressed button stores its conversation in operateCvs_,
 * which has to stay set until the sheet or alert is answered. Deleting itself is left to
 * cancelDelete and deleteMessageConversation.
 */
#include "chat/ConversationSwipeActions.h"

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/KRAlertView.h"
#include "chat/ConversationCell.h"
#include "Utils/Views/KRMsgNoticeActionSheet.h"
#include "data/KRGroupsManager.h"
#include "platform/ui/TableView.h"

namespace parlix {

void ConversationSwipeActions::hideEditingCell() {
  // The row is held weakly, so one that no longer exists is simply forgotten.
  if (auto cell = editingCell_.lock()) cell->hideUtilityButtonsAnimated(animatesClosing());
  editingCell_.reset();
}

void ConversationSwipeActions::swipeableTableViewCellScrollingToState(JDTableViewCell& cell, int state) {
  // Another row starting to move closes the open one. The same row must be left alone, or it would
  // close under the finger.
  if (editingCell_.lock().get() != &cell) hideEditingCell();
  if (state == kCellStateRight) {
    editingCell_ = std::dynamic_pointer_cast<ConversationCell>(cell.shared_from_this());
  } else {
    cell.hideUtilityButtonsAnimated(false);
  }
}

void ConversationSwipeActions::swipeableTableViewCellDidTriggerRightUtilityButtonWithIndex(JDTableViewCell& cell,
                                                                                         int index) {
  auto row = dynamic_cast<ConversationCell*>(&cell);
  // Cells of another type, or without a conversation, are ignored and operateCvs_ keeps its value.
  if (!row || !row->conversationInfo()) return;
  operateCvs_ = row->conversationInfo();
  // Only the first button of a group that is not a chat room opens the notice sheet. Its other
  // buttons, and every button of a chat room or one-to-one chat, lead to the delete prompt.
  if (operateCvs_->groupChat() && operateCvs_->conversationType() != KRConversationInfo::kTypeChatRoom &&
      index == 0) {
    popActionSheet();
  } else {
    beforeDeleteActionConfirmActionSheetWithTag();
  }
}

void ConversationSwipeActions::popActionSheet() {
  if (!operateCvs_) return;
  const std::string gid = operateCvs_->groupId();
  auto group = KRGroupsManager::shareInstance().getGroupInfoByGid(gid);
  // The sheet takes a group record, so an unknown group gets one holding just its id.
  if (!group) {
    group = std::make_shared<KRGroupInfo>();
    group->setGroupId(gid);
  }
  // Built once and reused. Its callback reads operateCvs_ when it runs, so it acts on the latest
  // row and not the one it was built for.
  if (!msgNoticeActionSheet_) {
    auto weak = swipeSelf();
    msgNoticeActionSheet_ = KRMsgNoticeActionSheet::initWithOwnerView(
        swipeOwnerView(), false, [weak](int mode, bool, const std::optional<std::string>&) {
          if (auto s = weak.lock()) s->changeMsgNotifyTypeActionBlock(mode);
        });
  }
  msgNoticeActionSheet_->showWithGroupInfo(group);
}

void ConversationSwipeActions::changeMsgNotifyTypeActionBlock(int mode) {
  // A negative mode changes nothing, but the stored conversation is released either way.
  if (mode >= 0 && operateCvs_) operateCvs_->changeMsgNotifyStyle(mode);
  operateCvs_.reset();
}

void ConversationSwipeActions::beforeDeleteActionConfirmActionSheetWithTag() {
  auto weak = swipeSelf();
  auto alert = KRAlertView::make(
      "", deleteMessage(), "取消",
      [weak] {
        if (auto s = weak.lock()) s->cancelDelete();
      },
      "确认",
      [weak] {
        if (auto s = weak.lock()) s->deleteMessageConversation();
      });
  alert->show();
}

std::shared_ptr<ui::TableViewCell> ConversationSwipeActions::conversationRow(
    ui::TableView& table, const std::shared_ptr<ui::TableView>& owner, const ConversationPtr& conversation) {
  auto cell = std::dynamic_pointer_cast<ConversationCell>(table.dequeueReusableCell(std::string(ConversationCell::kInterfaceName)));
  // The queue may be empty or return another cell type; both cases get a new cell.
  if (!cell) cell = std::make_shared<ConversationCell>();
  cell->configCell4Table(owner);
  cell->setDelegate(std::static_pointer_cast<JDTableViewCellDelegate>(swipeSelf().lock()));
  cell->setConversationInfo(conversation);
  // Without a content view to measure, the standard row height is used.
  cell->setCellHeight(cell->contentView() ? cell->contentView()->frame().height() : ConversationCell::kRowHeight);
  return cell;
}

}  // namespace parlix
