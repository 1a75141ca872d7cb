#pragma once
// The membership page of a paid group: its picture, whether the user is a
// member and until when, and its fees. Tapping a fee buys (or renews) the
// membership through the store-purchase service; a user outside the group
// applies to join first. The store's receipt goes to the service; only once
// the service has accepted it is the membership recorded, the opener told and
// the payment announced. Going back is refused while a
// purchase is on its way.
//
// The table has no rows: its header (the picture and the expiry line) and
// footer (title line, fee grid, share option) carry everything. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Shell/KRProductManager.h"
#include "platform/base/Date.h"
#include "platform/ui/GridView.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class Button;
class ImageView;
class Label;
class ProgressHUD;
}  // namespace parlix::ui

namespace parlix {

class KRGroupInfo;

class GroupVIPViewController : public KRSuperViewController,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate,
                               public ui::GridViewDataSource,
                               public ui::GridViewDelegate {
 public:
  static constexpr std::string_view kTitle = "会员";
  static constexpr std::string_view kLoading = "获取信息...";
  static constexpr std::string_view kRequesting = "请求中...";
  static constexpr std::string_view kVerifying = "验证中...";
  // A receipt the service turned down without a text of its own.
  static constexpr std::string_view kReceiptRefused = "收据校验失败";
  // The service's product type of a paid group's membership.
  static constexpr uint32_t kMembershipProductType = 1;
  static constexpr std::string_view kExpiry = "你的会员到期时间为%@";
  static constexpr std::string_view kRenewTitle = "续费";
  static constexpr std::string_view kJoinTitle = "您还不是%@VIP会员，开通会员获得特权";
  static constexpr std::string_view kRenewTip = "点击下方任一项即可续费";
  static constexpr std::string_view kPriceLine = "￥%@元/%@";
  static constexpr std::string_view kMonthUnit = "月";
  static constexpr std::string_view kYearUnit = "年";
  static constexpr std::string_view kMonthPicture = "1.8_vip_month_btn.png";
  static constexpr std::string_view kYearPicture = "1.8_vip_year_btn.png";
  static constexpr std::string_view kPlaceholder = "s_n_feed_img_large";
  static constexpr std::string_view kShareToWb = "开通后分享到微博";
  static constexpr std::string_view kChecked = "s_n_creatgroup_share_wb_on";
  static constexpr std::string_view kUnchecked = "s_n_creatgroup_share_wb";
  static constexpr std::string_view kProtocolLink = "会员协议";
  static constexpr std::string_view kPowerLink = "会员特权";
  // The two pages live on the service's video web host (a deployment setting).
  static constexpr std::string_view kVideoHostSetting = "web.videoHost";
  static constexpr std::string_view kProtocolPath = "/mobile_video/member/agreement.html";
  static constexpr std::string_view kPowerPath = "/mobile_video/member/index.html";
  static constexpr std::string_view kPaySuccessNotification = KRProductManager::kMemberPaySuccessNotification;
  // An application the service already holds: the purchase goes on.
  static constexpr int kAlreadyAppliedCode = 20732;

  static constexpr double kPictureSide = 320;
  static constexpr double kZoomStart = 50;
  static constexpr double kFeeWidth = 145;
  static constexpr double kFeeHeight = 53;
  static constexpr double kFeeSpacing = 8;
  static constexpr double kGridGap = 10;
  static constexpr double kFooterGap = 10;
  static constexpr double kMemberBottomSpace = 30;
  static constexpr double kLinksHeight = 44;

  static std::shared_ptr<GroupVIPViewController> make();
  std::string className() const override { return "GroupVIPViewController"; }

  // ---- Set by the opener ----
  std::shared_ptr<KRGroupInfo> groupInfo;
  // The opener's dredgeVIPFinishedVc:, when it answers it.
  std::function<void(GroupVIPViewController&)> dredgeVIPFinishedVc;

  // ---- State ----
  nlohmann::json vipFeesArray = nlohmann::json::array();
  nlohmann::json vipPowerArray = nlohmann::json::array();
  bool isVip = false;
  std::optional<base::Date> expiredTime;
  bool bPurchasing = false;
  std::shared_ptr<ui::ProgressHUD> progressHud;

  // ---- Views ----
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::View> headView;
  std::shared_ptr<ui::View> footerView;
  std::shared_ptr<ui::ImageView> bkImageView;
  std::shared_ptr<ui::View> memberExpiredDateContainerView;
  std::shared_ptr<ui::Label> memberExpiredDateLabel;
  std::shared_ptr<ui::View> vipView;
  std::shared_ptr<ui::Label> vipNameLabel;
  std::shared_ptr<ui::GridView> gridVipView;
  std::shared_ptr<ui::Label> vipRenewLabel;
  std::shared_ptr<ui::View> vipProtocolView;
  std::shared_ptr<ui::View> shareToWbContainerView;
  std::shared_ptr<ui::ImageView> shareToWbCheckImageView;

  // The unit and cell picture of a fee's "valid" period.
  static std::string unitOfValid(int valid);
  static std::string_view pictureOfValid(int valid);
  // Rows of two: rows × (53 + 8) − 8, 0 without fees.
  static double gridHeightForFees(size_t fees);

  bool shareToWbChecked() const { return shareChecked_; }
  bool shareToWbShown() const;

  void refreshTableHeadAndFooter();
  void shareToWbAction(ui::Control* sender);
  void groupProtocolAction(ui::Control* sender);
  void vipPowerAction(ui::Control* sender);
  void renewVipAction(ui::Control* sender) {}
  void backAction(ui::Control* sender) override;
  // A tap on the fee at `index`.
  void feeTapped(int index);

  void viewDidLoad() override;
  void viewDidUnload() override;
  void initNormalTitleNavBarSubviews() override;

  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;

  int numberOfItemsInGridView(ui::GridView& gridView) override;
  ui::GridViewCellPtr gridViewCellForItemAtIndex(ui::GridView& gridView, int index) override;
  void gridViewDidTapItemAtIndex(ui::GridView& gridView, int index) override;

 private:
  GroupVIPViewController() = default;
  void buildViews();
  void reloadFees();
  void requestExpiredTime();
  void requestGroup();
  void purchase(const std::string& feeId);
  void purchaseAnswered(const std::string& feeId, bool success, const std::optional<base::Error>& error);
  void receiptAnswered(const std::string& feeId, const std::optional<nlohmann::json>& reply);
  void purchaseEnded(const std::string& tip);
  void membershipBought();
  void openLink(std::string_view path);
  void hideHud();

  bool shareChecked_ = true;
};

}  // namespace parlix
