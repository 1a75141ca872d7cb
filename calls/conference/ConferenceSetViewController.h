#pragma once
// The organizer's management of a conference in progress: the members in the
// room but the organizer, ticked several at a time, then muted, unmuted or
// kicked through the call manager. A search over the members narrows the
// list. Keeps no conference state: the effects come back to the conference
// screen as member events. Main thread.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"

namespace parlix {

namespace ui {
class Button;
class Label;
}  // namespace ui

class KRGroupInfo;
class KRUserInfo;

class ConferenceSetViewController : public KRSuperViewController,
                                    public ui::TableViewDataSource,
                                    public ui::TableViewDelegate,
                                    public ui::SearchBarDelegate {
 public:
  static constexpr std::string_view kTitle = "会议设置";
  static constexpr std::string_view kMuteTip = "选中用户将被禁言";
  static constexpr std::string_view kUnmuteTip = "选中用户将被解除禁言";
  static constexpr std::string_view kKickTip = "选中用户将被踢出会议";
  static constexpr std::string_view kNoneChosen = "您还未选择成员";
  static constexpr std::string_view kRefused = "踢出失败,请重试";
  static constexpr std::string_view kMuteCaption = "禁言";
  static constexpr std::string_view kUnmuteCaption = "解除禁言";
  static constexpr std::string_view kKickCaption = "踢出会议";
  static constexpr std::string_view kNoResult = "没有找到相关成员";
  static constexpr double kBackDelay = 1.5;

  ConferenceSetViewController();
  ~ConferenceSetViewController() override;
  std::string className() const override { return "ConferenceSetViewController"; }
  static void registerScreen();

  // Set by the opener.
  std::shared_ptr<KRGroupInfo> groupInfo;
  std::vector<std::shared_ptr<KRUserInfo>> userInfoMuArr;
  std::string roomid;

  std::shared_ptr<ui::TableView> tableview;
  std::shared_ptr<ui::SearchBar> searchBar;
  std::shared_ptr<ui::Label> noResultTipLabel;
  std::shared_ptr<ui::Button> muteButton, unmuteButton, kickButton;

  void viewDidLoad() override;

  void stopSpeak();
  void cancelStop();
  void kickOut();
  // Runs the search over the members for the bar's text.
  void search();

  // The members whose name holds `text` (ignoring case) or whose pinyin
  // matches it; the group nickname is the name where the group shows them.
  static std::vector<std::shared_ptr<KRUserInfo>> searchMembers(
      const std::vector<std::shared_ptr<KRUserInfo>>& members, std::string_view text, bool showGroupNicknames);

  const std::vector<std::shared_ptr<KRUserInfo>>& selectedMembers() const { return selectedMembers_; }
  const std::vector<std::shared_ptr<KRUserInfo>>& searchGroups() const { return searchGroups_; }
  bool isSearching() const { return searching_; }

  int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

  void textDidChange(ui::SearchBar& bar, const std::string& text) override;
  void searchButtonClicked(ui::SearchBar& bar) override;
  void cancelButtonClicked(ui::SearchBar& bar) override;
  void textDidBeginEditing(ui::SearchBar& bar) override;

 private:
  // Mute 5, unmute 6, kick 4: one request for the ticked members.
  void command(int cmd);
  void closeSearch();
  bool isUnion() const;
  const std::vector<std::shared_ptr<KRUserInfo>>& shown() const { return searching_ ? searchGroups_ : userInfoMuArr; }

  std::vector<std::shared_ptr<KRUserInfo>> selectedMembers_;
  std::vector<std::shared_ptr<KRUserInfo>> searchGroups_;
  std::string searchContent_;
  bool searching_ = false;
};

}  // namespace parlix
