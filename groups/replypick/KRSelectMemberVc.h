#pragma once
// The member to address in a group chat, picked from the group's cached
// members sorted by the pinyin of their names with an A–Z index. The service
// is asked only the first time the picker opens for a group, when the cache
// is empty, or on the refresh button. Presented modally; its back button
// dismisses it without a pick.

#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class ProgressHUD;
}  // namespace parlix::ui

namespace parlix {

class KRGroupMemberInfo;
class KRUserInfo;

class KRSelectMemberVc : public KRSuperViewController,
                         public ui::TableViewDataSource,
                         public ui::TableViewDelegate {
 public:
  using Member = std::shared_ptr<KRGroupMemberInfo>;
  static constexpr std::string_view kTitle = "选择提醒的人";
  static constexpr std::string_view kRefresh = "刷新";
  static constexpr std::string_view kLoading = "正在获取群成员";
  static constexpr std::string_view kOtherTitle = "#";

  static std::shared_ptr<KRSelectMemberVc> make();
  std::string className() const override { return "KRSelectMemberVc"; }

  std::string groupId;
  std::function<void(const std::shared_ptr<KRUserInfo>&)> selectReplyMember;

  // The sort key of a member: the pinyin of his group nickname when the
  // group shows them and he has one, else the pinyin of his display name.
  static std::string sortKeyOf(KRGroupMemberInfo& member, bool showMark);
  // Members with a uid first; then by key: empty keys last, keys starting
  // with a letter before others, case ignored; two empty keys by uid.
  // `keys` receives the sort keys in the returned order.
  static std::vector<Member> sortMembers(std::vector<Member> members, bool showMark, std::vector<std::string>* keys);
  struct Index {
    std::vector<std::string> titles;
    std::map<std::string, int> rows;
  };
  // The letters met, ascending, then "#" at the first key that starts with
  // something else (the walk ends there); empty keys are passed over.
  static Index indexFor(const std::vector<std::string>& keys);

  std::shared_ptr<ui::TableView> memberTable;
  std::shared_ptr<ui::Control> refreshBtn;
  std::vector<Member> gmembers;
  std::vector<std::string> indexGroupMembers;
  std::map<std::string, int> characterIndexMap;
  std::shared_ptr<ui::ProgressHUD> prepareHud;

  void loadFromLocal();
  void refreshGroupMembers(ui::Control* sender);
  // The member list's reply: stored as the group's member cache, shown.
  void refreshFinished(const std::optional<nlohmann::json>& reply);
  // The display name of a row: the group nickname when shown, else the own nickname.
  std::string displayNameOf(KRGroupMemberInfo& member) const;

  int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
  int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return int(gmembers.size()); }
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
  std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView&) override { return indexGroupMembers; }
  int tableViewSectionForSectionIndexTitle(ui::TableView& table, const std::string& title, int index) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;

  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;

 private:
  KRSelectMemberVc() = default;
  // Shows `members` (the signed-in user already left out) in key order.
  void show(std::vector<Member> members);
  void showProcessHud(std::string_view text);
  bool showMark_ = false;
};

}  // namespace parlix
