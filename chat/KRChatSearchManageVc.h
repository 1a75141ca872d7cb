#pragma once
// "查找聊天记录": the history search of one conversation as a screen of its
// own. Its search bar never edits; touching it brings the search screen up
// over this one (covering the title bar). "更多" offers the search for
// mentions of the user and the chat of the members the user pays special
// attention to. A chosen result opens the chat at that message; the search
// stays open beneath it. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"
#include "chat/KRChatMsgSearchViewController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"

namespace parlix {

class KRConversationInfo;
class KRGroupInfo;
class KRSearchBar;
class KRUserInfo;

class KRChatSearchManageVc : public KRSuperViewController,
                             public ui::SearchBarDelegate,
                             public ui::TableViewDataSource,
                             public ChatMsgSearchVcDelegate {
 public:
  static constexpr std::string_view kTitle = "查找聊天记录";
  static constexpr std::string_view kMoreTitle = "更多";
  static constexpr std::string_view kMentionMeTitle = "@我的";
  static constexpr std::string_view kMyAttentionTitle = "我关注的";
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr std::string_view kNoticeText = "可搜索文字消息，或输入成员昵称查找其发言";

  KRChatSearchManageVc() = default;
  std::string className() const override { return "KRChatSearchManageVc"; }

  // Set by the opener before the push.
  std::shared_ptr<KRGroupInfo> groupInfo;
  std::shared_ptr<KRUserInfo> peerInfo;
  std::string peerId;
  std::shared_ptr<KRConversationInfo> conversation;

  std::shared_ptr<KRSearchBar> searchBar;
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::Label> noticeLabel;
  std::shared_ptr<KRChatMsgSearchViewController> chatMsgSearchVc;

  void initNormalTitleNavBarSubviews() override;
  void viewDidLoad() override;

  // Brings up a new search screen; with a text it is filled in and run.
  void beginSearchChatMSgWithSendedString(const std::optional<std::string>& text);
  void moreAction(ui::Control* sender);
  void doActionSheetWithButtonIndex(int index);
  // "@" and the name the user goes by in the group ("@" alone without one).
  static std::string mentionSearchText(const std::shared_ptr<KRGroupInfo>& group, const std::string& groupId);

  bool searchBarShouldBeginEditing(ui::SearchBar& bar) override;

  int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 0; }
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

  void chatMsgSearchBarCancelButtonClicked() override;
  void chatMsgTableViewCellButtonClicked(const std::shared_ptr<KRMsgItemInfo>& msg) override;
};

}  // namespace parlix
