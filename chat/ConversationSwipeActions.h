#pragma once
// What the conversation lists share for their swiped rows: one row open at a
// time, the group reminder sheet behind the first button of a group row, and
// the delete confirmation behind the other buttons. The list says how it
// closes rows, what the confirmation asks and what deleting does.
#include <memory>
#include <string>

#include "Utils/Views/JDTableViewCell.h"

namespace parlix {

namespace ui {
class TableView;
class TableViewCell;
class View;
}  // namespace ui

class ConversationCell;
class KRConversationInfo;
class KRMsgNoticeActionSheet;

class ConversationSwipeActions : public JDTableViewCellDelegate {
 public:
  using ConversationPtr = std::shared_ptr<KRConversationInfo>;

  void hideEditingCell();
  std::shared_ptr<ConversationCell> editingCell() const { return editingCell_.lock(); }
  const ConversationPtr& operateCvs() const { return operateCvs_; }
  void popActionSheet();
  void changeMsgNotifyTypeActionBlock(int mode);
  void beforeDeleteActionConfirmActionSheetWithTag();
  virtual void deleteMessageConversation() = 0;

  void swipeableTableViewCellDidTriggerRightUtilityButtonWithIndex(JDTableViewCell& cell, int index) override;
  void swipeableTableViewCellScrollingToState(JDTableViewCell& cell, int state) override;
  bool swipeableTableViewCellShouldHideUtilityButtonsOnSwipe(JDTableViewCell&) override { return true; }
  bool swipeableTableViewCellCanSwipeToState(JDTableViewCell&, int state) override { return state == kCellStateRight; }

 protected:
  virtual bool animatesClosing() const = 0;
  virtual std::string deleteMessage() const = 0;
  virtual void cancelDelete() = 0;
  // The list's view (the sheet's owner) and the list itself, held weakly by the sheet and the alert.
  virtual std::shared_ptr<ui::View> swipeOwnerView() = 0;
  virtual std::weak_ptr<ConversationSwipeActions> swipeSelf() = 0;

  // A conversation row of `owner` (dequeued from `table`) showing `conversation`, with this list as its swipe delegate.
  std::shared_ptr<ui::TableViewCell> conversationRow(ui::TableView& table, const std::shared_ptr<ui::TableView>& owner,
                                                     const ConversationPtr& conversation);

  ConversationPtr operateCvs_;
  std::weak_ptr<ConversationCell> editingCell_;

 private:
  std::shared_ptr<KRMsgNoticeActionSheet> msgNoticeActionSheet_;
};

}  // namespace parlix
