#pragma once
// The list of one system peer's notices (peer ids are short numbers): "1"
// system notices, "2" group messages, "3" my messages, "4" new friends, "6"
// greetings, "7" meal invitations, any other number plain notices. Rows come
// from the local store page by page, de-duplicated by business key (and, for
// "4" and "6", by "ext1"), follow the message manager's live changes, and
// carry action buttons whose requests the service names in the notice.
//
// Threads: everything runs on the main queue except reading and
// de-duplicating a next page, which runs on a global queue from a cursor and
// a copy of the list taken on the main queue; the result is applied on the
// main queue. The list itself is touched on the main queue only.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "data/KRMessageListener.h"
#include "platform/ui/Color.h"
#include "platform/ui/TableView.h"

namespace parlix {

class KRBadgeView;
class KRConversationInfo;
class KRMsgDataBase;
class KRMsgManager;
class KRMsgItemInfo;
namespace ui {
class Button;
class ImageView;
class InfiniteScrollView;
class Label;
class ProgressHUD;
class View;
}  // namespace ui

// Told by pages opened from a notice that their subject is gone.
class KRSysNotifyVcDlg {
 public:
  virtual ~KRSysNotifyVcDlg() = default;
  virtual void backWithErrorCode(int code) {}
};

class KRSysNotifyVc : public KRSuperViewController,
                      public ui::TableViewDataSource,
                      public ui::TableViewDelegate,
                      public KRMessageListener,
                      public KRSysNotifyVcDlg {
 public:
  using MsgPtr = std::shared_ptr<KRMsgItemInfo>;

  static constexpr int kPageSize = 20;
  static constexpr int64_t kNoCursor = INT64_MAX;
  static constexpr int kMoreButtonTag = 10;
  static constexpr int kExtButtonBaseTag = 1000;
  static constexpr int kReadNoticeType = 1001;

  // msgModifyState values.
  static constexpr int kStateIdle = 0;
  static constexpr int kStateAdded = 1;
  static constexpr int kStateDeleted = 2;
  static constexpr int kStateCleared = 3;
  static constexpr int kStateLoading = 4;
  static constexpr int kStateApplied = 5;

  // Codes with which an opened page reports that the notice's subject is gone.
  static constexpr int kGoneCodes[] = {20430, 20704, 20727};
  static constexpr int kDeletedNoticeCode = 20704;

  static constexpr std::string_view kMoreReadComments = "展开已读的评论";
  static constexpr std::string_view kClearTitle = "清空";
  static constexpr std::string_view kSettingsTitle = "设置";
  static constexpr std::string_view kCancelTitle = "取消";
  // The screen factories' kind; the peer id is passed as SysNotifyArgs::uid.
  static constexpr auto kScreenKind = KRScreenFactories::kSysNotify;

  static std::shared_ptr<KRSysNotifyVc> initWithUserID(const std::string& peerId);
  explicit KRSysNotifyVc(const std::string& peerId);
  ~KRSysNotifyVc() override;
  std::string className() const override { return "KRSysNotifyVc"; }

  // Texts by peer.
  static std::string titleForPeer(const std::string& peerId, const std::string& peerName);
  static std::optional<std::string> rightButtonTitleForPeer(const std::string& peerId);
  static std::string clearButtonTitleForPeer(const std::string& peerId);

  // Peer predicates.
  const std::string& peerId() const { return peerId_; }
  bool msgFromFoodFree() const { return peerId_ == "7"; }
  bool isCanDeleteOldMessage() const { return peerId_ != "4" && peerId_ != "6"; }
  bool deduplicates() const;
  bool ignoreSender = false;

  // Views.
  std::shared_ptr<ui::TableView> systemMsgTable;
  std::shared_ptr<KRBadgeView> unReadBadge;
  std::shared_ptr<ui::Label> sysTitle;
  std::shared_ptr<ui::View> tablefootv;
  std::shared_ptr<ui::Button> moreBtn;
  std::shared_ptr<ui::ImageView> emptyShowImageView;
  std::shared_ptr<ui::InfiniteScrollView> infiniteScroll;
  std::shared_ptr<ui::ProgressHUD> progressHud;

  bool bViewDisappear = true;
  std::shared_ptr<KRConversationInfo> conversation;
  int msgModifyState = kStateIdle;
  uint64_t selectMsgID = 0;
  std::vector<MsgPtr> actionDealSet;
  std::map<int, std::string> actionSheetIndexSelDic;

  // The rows, newest first. Main queue only.
  const std::vector<MsgPtr>& allMessages() const;

  // ---- Lifecycle ----
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void backAction(ui::Control* sender) override;

  // ---- Pages ----
  std::vector<MsgPtr> getHistoryPageTo(int64_t time, int64_t msgId, int count);
  void initialMsgData();
  void clickLoadMore();
  void loadMore();
  // The index of the first entry of `list` that matches `msg`, or -1.
  int containSameBusinessIdMessage(const MsgPtr& msg, const std::vector<MsgPtr>& list) const;
  static int containSameBusinessIdMessage(const MsgPtr& msg, const std::vector<MsgPtr>& list, bool matchExt1);

  // ---- Empty states ----
  void showEmptyImage(bool show);
  void showEmptyFriend(bool show);
  void refrehBadgeView();

  // ---- Listener ----
  void msgsAdded(const std::vector<MsgPtr>& msgs, const ConversationPtr& conversation) override;
  void msgsUpdated(const std::vector<MsgPtr>& msgs, const ConversationPtr& conversation) override;
  void msgsDeleted(const std::vector<std::string>& ids, const ConversationPtr& conversation) override;
  void conversationDeleted(const ConversationPtr& conversation) override;
  void conversationClearAllMsgs(const ConversationPtr& conversation) override;

  // ---- Taps and links ----
  void handleRoleHrefAt(const ui::IndexPath& indexPath);
  void handleRightAvatarAt(const ui::IndexPath& indexPath);
  void handleRoleHref(const std::optional<std::string>& href);
  // What a page opened from a notice is told (its delegate, the profile's
  // origin), given to it as it is made.
  KRScreenArgsEdits openedScreenEdits();
  void tapAvatarAt(const ui::IndexPath& indexPath, int tag);
  MsgPtr getCurrentSelectedMessage() const;
  void backWithErrorCode(int code) override;

  // ---- Clearing ----
  void clearSysMsgs(ui::Control* sender);
  void ask2Clear();
  void doActionSheetSelectorWithButtonIndex(int index);
  void clearSysMsgs();

  // ---- Actions ----
  void handleDealAction(const std::optional<ui::IndexPath>& indexPath);
  void handleDealExtActions(const std::optional<ui::IndexPath>& indexPath, int extIndex);
  void handleDealActionDict(const nlohmann::json& action, const std::optional<ui::IndexPath>& indexPath);
  // The reply of an action request (static: the screen may be gone).
  static void handleActionReply(const std::weak_ptr<KRSysNotifyVc>& weak, const MsgPtr& msg,
                                const std::string& label, const nlohmann::json& params, const std::string& peerId,
                                const std::shared_ptr<KRConversationInfo>& conversation,
                                const std::optional<nlohmann::json>& reply);
  bool isDealing(const MsgPtr& msg) const;
  void showProcessHud(const std::string& text);

  // ---- Table ----
  int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                      const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  void tableViewCommitEditingStyle(ui::TableView& tableView, ui::TableViewCellEditingStyle style,
                                   const ui::IndexPath& indexPath) override;
  bool respondsToCommitEditingStyle() const override { return true; }
  void tableViewWillBeginEditingRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  void tableViewDidEndEditingRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;

  // Row height of a plain or meal notice (the text measured at its width).
  double sysMsgRowHeight(const MsgPtr& msg) const;
  double sysMsgTextWidth(const MsgPtr& msg) const;

  // Accesses of the list made off the main queue (always 0 when sound).
  static int offMainListAccessesForTesting();
  // Runs on the page's background queue after the store was read.
  std::function<void()> pageReadForTesting;

 private:
  std::vector<MsgPtr>& messages();
  void setListFooter(bool shown);
  void applyPage(std::vector<MsgPtr> list, size_t oldCount, size_t appended);
  void sendReadNotice();
  void markListRead();
  std::optional<ui::IndexPath> indexPathOf(const MsgPtr& msg) const;

  std::string peerId_;
  std::vector<MsgPtr> allMessages_;
  ui::Color backgroundColor_ = ui::Color::whiteColor();
  std::weak_ptr<ui::NavigationController> navigationForLinks_;
  std::weak_ptr<KRMsgManager> listenedManager_;
};

}  // namespace parlix
