#pragma once
// The signed-in user's gifts: a head with the avatar and the total value of
// the gifts received, a grid of the first received gifts and a line of the
// people who gave them. From here the user opens the records, the whole
// grid, the givers' ranking and the own profile. Every opening and every
// pull-to-refresh asks the service again; nothing is cached. Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/Common/KREngineRequests.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/GridView.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class ImageView;
class Label;
class PullToRefreshView;
}  // namespace parlix::ui

namespace parlix {

class KorvaleEngine;
class KRUserInfo;

class MyGiftVc : public KRSuperViewController,
                 public ui::TableViewDataSource,
                 public ui::TableViewDelegate,
                 public ui::GridViewDataSource,
                 public ui::GridViewDelegate {
 public:
  static constexpr std::string_view kTitle = "我的礼物";
  static constexpr std::string_view kRecordTitle = "礼物记录";
  static constexpr std::string_view kGiversTitle = "送给我礼物的人";
  static constexpr std::string_view kCurrencyName = "Fenro币";
  static constexpr std::string_view kValueCaption = "收到礼物总价值";
  static constexpr std::string_view kNoGiftText = "还没有收到过礼物\n快去和朋友们聊聊吧";
  static constexpr std::string_view kGiftsRowId = "GIFTID_table";
  static constexpr std::string_view kGiversRowId = "GIVERID_table";
  static constexpr std::string_view kGiftItemId = "GIFTID";
  static constexpr std::string_view kGiverItemId = "GIVERID";
  static constexpr std::string_view kLinePicture = "s_n_set_line";
  static constexpr std::string_view kArrowPicture = "s_n_card_arrow_dark";
  static constexpr std::string_view kHeadPicture = "s_n_gift_head_bg";
  static constexpr std::string_view kReceiveClass = "receive";
  static constexpr int32_t kGiftCount = 8;
  static constexpr int32_t kGiverCount = 5;
  static constexpr int kGiftGridTag = 101;
  static constexpr int kGiverAvatarTag = 101;

  static constexpr double kWidth = 320;
  static constexpr double kHeadHeight = 139;
  static constexpr double kGiftsRowHeight = 225;
  static constexpr double kGiversRowHeight = 139;
  // Where the head's value pair sits while the value is narrow.
  static constexpr ui::Rect kHeadBackFrame{65, 0, 190, 139};
  static constexpr ui::Rect kNoGiftFrame{88, 140, 144, 104};

  static std::shared_ptr<MyGiftVc> make();
  std::string className() const override { return "MyGiftVc"; }

  // The head's value container for a value text `w` points wide: re-centred
  // and widened once value, name and margin (135 + w) pass 190, else `kept`.
  static ui::Rect headBackFrameForValueWidth(double w, const ui::Rect& kept);

  // ---- Set by the opener ----
  std::shared_ptr<KRUserInfo> userInfo() const { return userInfo_; }
  void setUserInfo(std::shared_ptr<KRUserInfo> user) { userInfo_ = std::move(user); }

  // ---- State ----
  std::vector<nlohmann::json> giftArray;
  std::vector<nlohmann::json> giverArray;
  int32_t apiResponseCount() const { return apiResponseCount_; }

  // ---- Views ----
  std::shared_ptr<ui::View> headView;
  std::shared_ptr<ui::View> headBackView;
  std::shared_ptr<ui::ImageView> headImageView;
  std::shared_ptr<ui::ImageView> headBKImageVew;
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::Label> numPayLabel;
  std::shared_ptr<ui::Label> fenrobiTitleLabel;
  std::shared_ptr<ui::GridView> giftListGridView;
  std::shared_ptr<ui::GridView> giverGridView;
  std::shared_ptr<ui::Label> noReGiftLabel;
  std::shared_ptr<ui::PullToRefreshView> refreshControl;

  // ---- Requests and actions ----
  void getMyGiftValue();
  void getMyreceiveGift();
  void getGiver();
  void checkCircleAnimate();
  void dropViewDidBeginRefreshing();
  void headerClick();
  void toGiftRecord(ui::Control* sender = nullptr);
  void toGiftList();
  void toGiverList();

  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;

  // ---- Table ----
  int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

  // ---- Grids ----
  int numberOfItemsInGridView(ui::GridView& gridView) override;
  ui::GridViewCellPtr gridViewCellForItemAtIndex(ui::GridView& gridView, int index) override;

 private:
  MyGiftVc() = default;
  void buildViews();
  // A reply of one of the three requests came (whatever it says).
  void countReply();
  // One of the three: counted, checked, then `apply` with the reply's result.
  void request(std::string_view what, const std::function<bool(KorvaleEngine&, int32_t tag)>& send,
               std::function<void(MyGiftVc&, const nlohmann::json& result)> apply);

  std::shared_ptr<KRUserInfo> userInfo_;
  int32_t apiResponseCount_ = 0;
};

}  // namespace parlix
