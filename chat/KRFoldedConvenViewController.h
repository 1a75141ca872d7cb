#pragma once
// The common pattern of the two folded lists of the messages tab (chat rooms,
// shielded groups): rows taken from the message manager, pinned first and
// newest first, following the manager's listener calls with the first change
// applied at once and later ones coalesced into one rebuild 0.3 s after the
// first of them; swipe buttons for the push mode and deletion; a tapped row
// opens the chat. The subclasses say which conversations belong and what
// differs. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/ChatSetDelegate.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Views/JDTableViewCell.h"
#include "chat/ConversationSwipeActions.h"
#include "chat/KRRefreshCoalescer.h"
#include "data/KRMessageListener.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/TableView.h"

namespace parlix {

namespace base {
class Timer;
}

class ConversationCell;
class KRConversationInfo;
class KRGroupInfo;
class KRMsgNoticeActionSheet;

class KRFoldedConvenViewController : public KRSuperViewController,
                                     public KRMessageListener,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate,
                                     public ConversationSwipeActions,
                                     public ChatSetDelegate {
 public:
  using ConversationPtr = std::shared_ptr<KRConversationInfo>;

  static constexpr double kRefreshDelay = 0.3;
  static constexpr std::string_view kCellIdentifier = "ConversationCell";
  static constexpr std::string_view kDraftChangedNotification = "KR_CONVERSATION_DRAFT_CHANGEED_NOTIFICATION";

  ~KRFoldedConvenViewController() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  const std::vector<ConversationPtr>& rows() const { return rows_; }
  std::shared_ptr<ui::TableView> tableView() const { return tableView_; }
  int rebuildCountForTesting() const { return rebuilds_; }
  int refreshState() const { return refreshState_; }

  // The filtered list: pinned first, each group newest first.
  std::vector<ConversationPtr> getSortedCvs();
  // Asks for a coalesced refresh.
  void requestRefresh();
  void handleMsgsChange();

  void getPeerNameAndAvatar(const ConversationPtr& conversation);
  void getPeerUserInfoBy(const std::string& uid, const ConversationPtr& conversation);
  void openChatView(const std::string& peerId, const std::optional<std::string>& name,
                    const std::optional<std::string>& avatar);

  // Swipe actions.
  void deleteMessageConversation() override;
  // ChatSetDelegate: the chats opened from here tell of a new group name.
  void ChatSetChangeGroupName(const std::optional<std::string>& name) override;

  // KRMessageListener
  void msgsAdded(const std::vector<MsgPtr>& msgs, const ConversationPtr& conversation) override;
  void msgsUpdated(const std::vector<MsgPtr>& msgs, const ConversationPtr& conversation) override;
  void msgsDeleted(const std::vector<std::string>& ids, const ConversationPtr& conversation) override;
  void conversationAdded(const ConversationPtr& conversation) override;
  void conversationDeleted(const ConversationPtr& conversation) override;
  void conversationUpdate(const ConversationPtr& conversation) override;
  void conversationsClear() override;
  void conversationUnreadedNumChange(const ConversationPtr& conversation) override;

  // Table
  int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                      const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;

  // Swipeable rows

 protected:
  // What differs between the two lists.
  virtual std::string listTitle() const = 0;
  virtual std::vector<ConversationPtr> candidates() = 0;
  virtual bool belongs(const ConversationPtr& conversation) const = 0;
  // Kept as a row (the shielded list also asks for messages or unread ones).
  virtual bool keeps(const ConversationPtr& conversation) const { return belongs(conversation); }
  virtual void markFolderRead() = 0;
  std::shared_ptr<ui::View> swipeOwnerView() override { return view(); }
  std::weak_ptr<ConversationSwipeActions> swipeSelf() override { return sharedAs<KRFoldedConvenViewController>(); }
  virtual void beforeDelete(const ConversationPtr&) {}
  virtual void openRow(const ConversationPtr& conversation) = 0;
  // The chat's peer id for a group record, and the last set-up of the chat.
  virtual std::string chatIdFor(const KRGroupInfo& group) const = 0;
  virtual void setUpChat(KRScreenFactories::ChatArgs& params, const ConversationPtr& conversation,
                         const std::shared_ptr<KRGroupInfo>& group) = 0;
  virtual void didLoadRows() {}
  virtual void conversationsUnreadChanged(const ConversationPtr& conversation);
  void reloadRowOf(const ConversationPtr& conversation);

  std::vector<ConversationPtr> rows_;
  std::shared_ptr<ui::TableView> tableView_;
  std::vector<base::ScopedObservation> observations_;

 private:

  int refreshState_ = 0;
  int rebuilds_ = 0;
  // Above zero while the table asks for a row.
  int makingRow_ = 0;
  KRRefreshCoalescer refresh_{kRefreshDelay};
};

}  // namespace parlix
