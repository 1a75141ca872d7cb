#pragma once
// Filters the user's conversations by a typed text while the user types: by
// name, peer id, or the pinyin of the name (a fragment or the initials). A
// chosen result opens on the host's navigation stack (the chat screen,
// joining a chat room first when needed, or a system peer's notice list) and
// the search closes. Main thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Controllers/ConversationsSearchVCDelegate.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace parlix {

class KRConversationInfo;
namespace ui {
class Label;
}  // namespace ui

class ConversationSearchViewController : public ui::ViewController,
                                         public ui::SearchBarDelegate,
                                         public ui::TableViewDataSource,
                                         public ui::TableViewDelegate {
 public:
  using ConversationPtr = std::shared_ptr<KRConversationInfo>;

  static constexpr std::string_view kPageName = "conversationSearch";
  static constexpr std::string_view kNoResultText = "没有找到相关的会话";
  static constexpr std::string_view kGroupChatEvent = "message_groupchat";
  static constexpr std::string_view kSingleChatEvent = "message_singlechat";
  // System conversations that are never searched.
  static constexpr std::string_view kHiddenPeers[] = {"1", "3", "4", "6", "7"};

  ConversationSearchViewController() = default;
  std::string className() const override { return "ConversationSearchViewController"; }

  std::weak_ptr<ConversationsSearchVCDelegate> delagte;
  std::weak_ptr<ui::ViewController> containerVc;

  std::shared_ptr<ui::View> searchMaskVew;
  std::shared_ptr<ui::SearchBar> searchBar;
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::Label> noResultTipLabel;
  std::map<std::string, std::string> fetchingInfoDic;
  std::vector<ConversationPtr> allConversation;
  std::vector<ConversationPtr> searchedConvasation;

  void viewDidLoad() override;

  void doSearchAction();
  void backToPreViewController();
  void showJoinChatRoomNotice(const ConversationPtr& conversation);
  void joinChatRoom(const ConversationPtr& conversation);
  void openChatView(const ConversationPtr& conversation);
  void getPeerNameAndAvatar(const ConversationPtr& conversation);
  void getPeerUserInfoBy(const std::optional<std::string>& uid, const ConversationPtr& conversation);

  // Search bar.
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
  std::shared_ptr<ui::NavigationController> hostNavigation() const;
};

}  // namespace parlix
