#pragma once
// "添加联系人": every way of finding people and groups in one list, with a
// search field for a phone number or account id. The screen checks only the
// preconditions (a search text that is not the user's own, a usable camera)
// and hands on to the screen that does the work. Main thread.

#include <memory>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"

namespace parlix {

class KRSearchBar;

class AddContactsEntryViewController : public KRSuperViewController,
                                       public ui::SearchBarDelegate,
                                       public ui::TableViewDataSource,
                                       public ui::TableViewDelegate {
 public:
  static constexpr std::string_view kTitle = "添加联系人";
  static constexpr std::string_view kEmptyText = "号码不能为空";
  static constexpr std::string_view kSelfText = "您找的是您自己！";
  static constexpr std::string_view kArrowImage = "s_n_card_arrow@2x.png";
  static constexpr std::string_view kLineImage = "s_n_set_line";
  static constexpr double kRowHeight = 48;

  struct Row {
    std::string_view icon;
    std::string_view text;
  };
  // Five sections of 1, 3, 1, 2 and 2 rows.
  static constexpr Row kRows[5][3] = {
      {{"13_icon_add_search@2x.png", "搜索手机号或Fenro号"}},
      {{"13_icon_addwb@2x.png", "添加微博互粉"},
       {"13_icon_addlinkman@2x.png", "添加通讯联系人"},
       {"13_icon_add_ruzodu@2x.png", "添加RuZodu好友"}},
      {{"1.6_group_barcode@2x.png", "扫描二维码"}},
      {{"s_contact_join_group", "加入群组"}, {"s_contact_creat_group", "创建群组"}},
      {{"s_contact_radar@2x.png", "雷达加人"}, {"s_contact_nearby", "附近的人"}},
  };
  static constexpr int kRowCounts[5] = {1, 3, 1, 2, 2};
  // Whose unread messages are the greetings people nearby counts.
  static constexpr std::string_view kGreetingsPeer = "6";

  std::string className() const override { return "AddContactsEntryViewController"; }

  std::shared_ptr<ui::TableView> tableview;
  std::shared_ptr<KRSearchBar> searchView;

  void initNormalTitleNavBarSubviews() override;
  void viewDidLoad() override;
  void beginSearchPeople();
  void creatGroupAction();
  // Sends the user's own card to a RuZodu friend (scene 0, one chat).
  void shareCard2Rz(int scene);
  static constexpr std::string_view kCardTitle = "我的Fenro名片";
  static constexpr std::string_view kCardQuestion = "是否把Fenro名片发送给RuZodu好友";
  static constexpr std::string_view kCardFallbackImage = "s_n_sheet_share_friend";

  void searchButtonClicked(ui::SearchBar& bar) override;

  int numberOfSectionsInTableView(ui::TableView& table) override { return 5; }
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
  double tableViewHeightForHeaderInSection(ui::TableView&, int section) override { return section == 0 ? 14 : 19; }
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView& table, int section) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;

 private:
  void push(const ui::ViewControllerPtr& screen, bool hideTabBar);
};

}  // namespace parlix
