#pragma once
// "送我礼物的人": the people who gave the signed-in user gifts, in the
// service's order, twenty a page, each with the total value given. The first
// two places are marked by position. Only a tap on the avatar opens that
// person's profile; the bar's right button opens the gift records.
//
// Main thread; the engine's replies come back on the main queue.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/TableView.h"

namespace parlix {

class GiftPagedList;

class GiverListVc : public KRSuperViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  static constexpr std::string_view kTitle = "送我礼物的人";
  static constexpr std::string_view kRecordsButton = "礼物记录";
  static constexpr std::string_view kValueFormat = "赠送礼物总价值：%@Fenro币";
  static constexpr std::string_view kFirstMark = "gift_rank_1";
  static constexpr std::string_view kSecondMark = "gift_rank_2";
  static constexpr std::string_view kCellIdentifier = "cellID";
  static constexpr double kRowHeight = 82;
  static constexpr int kAvatarTag = 101;
  static constexpr int kNameTag = 102;
  static constexpr int kValueTag = 103;
  static constexpr int kMarkTag = 104;

  static std::shared_ptr<GiverListVc> make();
  ~GiverListVc() override;
  std::string className() const override { return "GiverListVc"; }
  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;

  void getGiftSenderList();
  // Pushes the gift records.
  void toGiftRecord();
  // The tapped avatar's giver's profile.
  void headerClick(ui::View& avatar);
  std::optional<ui::IndexPath> prp_indexPathForRowContainingView(const ui::View& view) const;

  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

  const std::vector<nlohmann::json>& giversArray() const;
  const std::shared_ptr<GiftPagedList>& list() const { return list_; }
  std::shared_ptr<ui::TableView> tableView;

 private:
  GiverListVc();
  std::shared_ptr<GiftPagedList> list_;
};

}  // namespace parlix
