#pragma once
// The history search of one conversation: a search bar, a table of found
// text messages (50 a page, a more button in the footer for the next page)
// and a dimming view that the host fades. The host lays the screen's view
// over its own (the chat screen or KRChatSearchManageVc) and closes it when
// told; a chosen row goes to the host.
//
// A text equal to a group member's nickname (or group nickname, where the
// group shows them) also finds that member's messages; the match is exact.
// The store searches on a background queue and answers on the main queue;
// everything else runs on the main thread. Search answers hold the screen
// weakly; the member-list and sender requests keep it until they answer.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace parlix {

class FindChatMsgCell;
class KRConversationInfo;
class KRGroupInfo;
class KRGroupMemberInfo;
class KRMsgItemInfo;
class KRUserInfo;
namespace ui {
class ActivityIndicator;
class Button;
class Label;
}  // namespace ui

class ChatMsgSearchVcDelegate {
 public:
  virtual ~ChatMsgSearchVcDelegate() = default;
  // The search is to close.
  virtual void chatMsgSearchBarCancelButtonClicked() = 0;
  // A found message was chosen.
  virtual void chatMsgTableViewCellButtonClicked(const std::shared_ptr<KRMsgItemInfo>& msg) = 0;
};

class KRChatMsgSearchViewController : public ui::ViewController,
                                      public ui::SearchBarDelegate,
                                      public ui::TableViewDataSource,
                                      public ui::TableViewDelegate {
 public:
  using MsgPtr = std::shared_ptr<KRMsgItemInfo>;
  using UserPtr = std::shared_ptr<KRUserInfo>;

  static constexpr int kPageSize = 50;
  static constexpr std::string_view kCellIdentifier = "FindChatMsgCell";
  static constexpr std::string_view kMoreButtonImage = "s_n_new_grayborder_btn";
  static constexpr std::string_view kMyAvatarPlaceholder = "defaultavatar_110x110@2x.png";
  static constexpr std::string_view kAvatarPlaceholder = "defaultavatar_110x110";
  static constexpr std::string_view kNoResultText = "没有找到相关的聊天记录";
  static constexpr std::string_view kMoreTitle = "查看更多";
  static constexpr std::string_view kPlaceholder = "搜索";
  // Text rows: 16-point expression label, 30 x 30 pictures, measured at the
  // table's width less 120, 25 to 82 high, plus 30 above and 8 below.
  static constexpr double kTextFontSize = 16;
  static constexpr double kTextWidthMargin = 120;
  static constexpr double kTextMinHeight = 25;
  static constexpr double kTextMaxHeight = 82;
  static constexpr double kRowExtraHeight = 30 + 8;
  static constexpr int kTextLabelTag = 100;

  KRChatMsgSearchViewController() = default;
  std::string className() const override { return "KRChatMsgSearchViewController"; }

  // Set by the host before the view loads.
  std::shared_ptr<KRConversationInfo> conversation;
  std::shared_ptr<KRGroupInfo> groupInfo;  // group conversations
  UserPtr peerInfo;                        // one-to-one conversations
  std::string peerId;
  std::weak_ptr<ChatMsgSearchVcDelegate> delagte;
  std::weak_ptr<ui::ViewController> containerVc;

  bool bTempGroup = false;
  std::shared_ptr<ui::View> searchMaskVew;
  std::shared_ptr<ui::SearchBar> searchBar;
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::Label> noResultTipLabel;
  std::shared_ptr<ui::View> footView;
  std::shared_ptr<ui::Button> findMoreBtn;
  std::shared_ptr<ui::ActivityIndicator> loadingIndicator;
  std::vector<MsgPtr> searchedChatMsgArr;
  MsgPtr nextMsgInfo;
  std::string searchContent;
  std::map<std::string, UserPtr> peerUserInfoIdDic;
  std::vector<std::shared_ptr<KRGroupMemberInfo>> groupMembers;
  std::optional<std::string> searchSenderUid;

  void viewDidLoad() override;

  void doSearchAction();
  void findMoreAction();
  void searchTextChangeAction();
  void backToPreViewController();
  void parseGroupMembers(const nlohmann::json& reply);
  UserPtr getPeerChatUserInfoByUid(const std::optional<std::string>& uid);
  void getPeerUserInfoBy(const std::optional<std::string>& uid, const MsgPtr& msg);
  // The row height of a text at a table width.
  static double rowHeightFor(const std::string& text, double tableWidth);

  // Search bar.
  bool searchBarShouldBeginEditing(ui::SearchBar& bar) override { return true; }
  void textDidChange(ui::SearchBar& bar, const std::string& text) override;
  void searchButtonClicked(ui::SearchBar& bar) override;
  void cancelButtonClicked(ui::SearchBar& bar) override;

  // Table.
  int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                      const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;

 private:
  bool isGroup() const { return groupInfo != nullptr; }
  std::string groupId() const;
  void loadGroupMembers();
  void search(const MsgPtr& cursor);
  // The more footer while there is a next page, else none.
  void updateFooter();
  void fillSender(FindChatMsgCell& cell, const MsgPtr& msg);
};

}  // namespace parlix
