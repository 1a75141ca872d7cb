#pragma once
// "朋友推荐设置": whether phone-book matching and Weibo friend matching feed
// the friend recommendations, each row opening the binding screen in the
// matching mode (Weibo binding first when no Weibo account is bound), and
// clearing the recommendation notices of the conversation it was opened
// from after asking. The state texts are read again whenever the screen
// appears, so a change made on the binding screen shows on return.
//
// Main thread.

#include <memory>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/TableView.h"

namespace parlix {

class KRAlertView;

class FriendRecSetVc : public KRSuperViewController,
                       public ui::TableViewDataSource,
                       public ui::TableViewDelegate {
 public:
  static constexpr std::string_view kTitle = "朋友推荐设置";
  static constexpr std::string_view kPhoneBookRow = "匹配手机通讯录好友";
  static constexpr std::string_view kWeiboRow = "匹配微博好友";
  static constexpr std::string_view kCleanRow = "清空好友推荐消息";
  static constexpr std::string_view kEnabled = "已启用";
  static constexpr std::string_view kDisabled = "未启用";
  static constexpr std::string_view kNoWeiboTitle = "未绑定微博帐号";
  static constexpr std::string_view kNoWeiboMessage =
      "点击确定绑定微博，Fenro会帮你找到微博好友中注册了Fenro的朋友。";
  static constexpr std::string_view kCleanTitle = "提示";
  static constexpr std::string_view kCleanMessage = "确定要清空所有好友推荐消息？";
  static constexpr std::string_view kCancel = "取消";
  static constexpr std::string_view kConfirm = "确定";
  static constexpr std::string_view kFooterNote = "开启匹配后，通讯录和微博里已经注册Fenro的朋友会出现在新朋友的推荐中。";
  static constexpr double kRowHeight = 44;
  static constexpr double kFirstHeaderHeight = 15;

  std::string className() const override { return "FriendRecSetVc"; }
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  // The peer id of the system conversation whose messages clearing deletes.
  const std::string& fromID() const { return fromID_; }
  void setFromID(std::string peerId) { fromID_ = std::move(peerId); }

  std::shared_ptr<ui::TableView> tableView;

  // Reads both matching states from the settings store.
  void updateMatchLabel();
  const std::string& pbMatchText() const { return pbMatchText_; }
  const std::string& wbMatchText() const { return wbMatchText_; }

  void matchContact();
  void matchWeibo();
  void matchCleanHistory();

  int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
  int tableViewNumberOfRowsInSection(ui::TableView&, int section) override { return section == 0 ? 2 : 1; }
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
  double tableViewHeightForHeaderInSection(ui::TableView& table, int section) override;
  double tableViewHeightForFooterInSection(ui::TableView& table, int section) override;
  ui::ViewPtr tableViewViewForFooterInSection(ui::TableView& table, int section) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

 private:
  void rowTapped(const ui::IndexPath& indexPath);
  void openBinding(int32_t queryTag);

  std::string fromID_;
  std::string pbMatchText_;
  std::string wbMatchText_;
};

}  // namespace parlix
