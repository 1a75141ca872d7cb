/*
 * Declares the screen and the row cell it shows, with the screen acting as data source and
 * delegate of its own table. One reply is expected; it is taken apart into the source lists, from
 * which the two shown sections are built. A row therefore exists both in a section and in a source
 * list, and peopleListOfRow and groupListOfRow lead from the row back to that list. finishCount
 * catching up with callServerCount marks the end of loading.
 */
#pragma once
// "添加联系人" at the end of sign-up: people from the phone book and Weibo
// and groups to join, all chosen at first; "下一步" follows the chosen
// people, applies to the chosen groups, invites the chosen Weibo friends and
// calls the finish block without waiting for the replies. Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/base/Error.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace parlix {

// Names alone are enough here because a shared_ptr may point to an incomplete type. A file that
// looks inside one, as the test does with the labels, includes the real header itself.
class KRGroupInfo;
class KRUserInfo;
namespace ui {
class Button;
class ImageView;
class Label;
class ProgressHUD;
}  // namespace ui

// People and groups share this cell. The line under the name holds the source of a person, such as
// 微博互粉, or the intro of a group, such as 周末爬山.
class KRRecommendCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kReuseIdentifier = "KRRecommendCell";
  static constexpr std::string_view kAvatarPlaceholder = "s_n_feed_img_small";
  static constexpr std::string_view kChosenImage = "add_friend_hover@2x.png";
  static constexpr std::string_view kNotChosenImage = "add_friend@2x.png";

  KRRecommendCell();
  std::string className() const override { return "KRRecommendCell"; }

  void setIsSelected(bool chosen);
  bool isSelected() const { return chosen_; }
  void setImageUrl(const std::optional<std::string>& url);
  void setName(const std::string& name);
  void setDescription(const std::string& text);

  std::shared_ptr<ui::ImageView> chooseImageView;
  std::shared_ptr<ui::ImageView> avatarImageView;
  std::shared_ptr<ui::Label> nameLabel;
  std::shared_ptr<ui::Label> descripeLabel;

 private:
  // The class has no reset for reuse, so a cell taken from the queue still has the choice of the
  // row it showed before until setIsSelected is called for the new one.
  bool chosen_ = false;
};

class KRRecommendViewController : public KRSuperViewController,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate {
 public:
  using UserPtr = std::shared_ptr<KRUserInfo>;
  using GroupPtr = std::shared_ptr<KRGroupInfo>;

  static constexpr std::string_view kTitle = "添加联系人";
  static constexpr std::string_view kLoadingText = "正在获取推荐好友及群组...";
  static constexpr std::string_view kNoRecommendText = "无法获取推荐数据，请直接点击下一步";
  static constexpr std::string_view kPhoneFriendText = "通讯录好友";
  static constexpr std::string_view kWeiboFriendText = "微博互粉";
  static constexpr std::string_view kNextTitle = "下一步";
  static constexpr std::string_view kPeopleHeader = "你可能认识的人";
  static constexpr std::string_view kGroupsHeader = "推荐群组";
  static constexpr double kRowHeight = 69;

  std::string className() const override { return "KRRecommendViewController"; }
  void initNormalTitleNavBarSubviews() override;
  void viewDidLoad() override;

  void setFinishBlock(std::function<void()> block) { finishBlock = std::move(block); }
  void nextStepAction();

  std::vector<UserPtr> pxPhoneFriendArray;
  std::vector<UserPtr> pxWBFriendArray;
  std::vector<UserPtr> wbFriendArray;
  std::vector<GroupPtr> unionArray;
  std::vector<GroupPtr> groupArray;
  // The two shown sections, built once after the last reply.
  std::vector<UserPtr> peopleSection;
  std::vector<GroupPtr> groupsSection;
  size_t pxPhoneUserCount = 0;
  size_t pxWBUserCount = 0;
  size_t unionGroupCount = 0;
  // Starts at 1 while finishCount starts at 0, so the two differ before the first reply and
  // loading cannot look finished too early.
  int callServerCount = 1;
  int finishCount = 0;
  std::shared_ptr<ui::ProgressHUD> hud;
  std::function<void()> finishBlock;

  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::Button> nextButton;

  // Both sections exist even when nothing was recommended; they then have 0 rows.
  int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView& table, int section) override;
  double tableViewHeightForHeaderInSection(ui::TableView& table, int section) override { return 30; }
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

 private:
  // A reference to the optional needs no more than the forward declaration in json_fwd.hpp. A data
  // member of that type would need the full json header.
  void recommendArrived(const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error);
  void refreshTable();
  // The list an entry of the shown sections belongs to.
  std::vector<UserPtr>& peopleListOfRow(size_t row);
  // Hands out a reference, so a change by the caller reaches the list itself. It has no way to say
  // "no list", so the row has to be one that is shown.
  std::vector<GroupPtr>& groupListOfRow(size_t row);
};

}  // namespace parlix
