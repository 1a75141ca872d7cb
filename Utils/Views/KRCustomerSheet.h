#pragma once
// The bottom sheet of the timelines and the QR card: a dimmed backdrop over
// the whole screen and a panel that slides up from the bottom edge with an
// optional share row (a fixed list of targets), an optional operation row
// (item dictionaries) and a cancel button. The sheet itself does nothing: it
// closes and tells its delegate which item was tapped, at most once.
//
// An item's tag is its row's base (10 share, 20 operations) plus its index,
// and a tap is decoded from the tag, so a row holds at most ten items; the
// items past the tenth are left out (and logged) rather than being laid out
// under a tag that reads as another row.
//
// Main thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/ui/IndexPath.h"
#include "platform/ui/View.h"

namespace parlix::ui {
class ActivityIndicator;
class Button;
class ScrollView;
}  // namespace parlix::ui

namespace parlix {

// Optional.
class KRCustomerSheetDelg {
 public:
  virtual ~KRCustomerSheetDelg() = default;
  // Section 1: the share row, row = position among the targets shown, no
  // action. Section 2: the operation row, row = index in operateArray,
  // action = that item's "action" (none when it has none).
  virtual void customerSheetClickAt(const ui::IndexPath& indexPath, const std::optional<std::string>& action) {}
};

class KRCustomerSheet : public ui::View {
 public:
  static constexpr std::string_view kInterfaceName = "KRCustomerSheet";
  // Item dictionary keys.
  static constexpr std::string_view kOpKey = "op";
  static constexpr std::string_view kIconKey = "icon";
  static constexpr std::string_view kIconHighLightKey = "iconHighLight";
  static constexpr std::string_view kActionKey = "action";
  static constexpr std::string_view kDisabledKey = "disabled";
  // Share targets, in row order.
  static constexpr std::string_view kUnionTitle = "Fenro联盟";
  static constexpr std::string_view kUnionIcon = "17_barcode_share_to_union";
  static constexpr std::string_view kGroupTitle = "Fenro群组";
  static constexpr std::string_view kGroupIcon = "17_barcode_share_to_group";
  static constexpr std::string_view kFriendTitle = "Fenro好友";
  static constexpr std::string_view kFriendIcon = "17_barcode_share_to_friend";
  static constexpr std::string_view kFriendCircleTitle = "Fenro圈";
  static constexpr std::string_view kFriendCircleIcon = "17_barcode_share_to_fenro_circle";
  static constexpr std::string_view kWeiboTitle = "微博";
  static constexpr std::string_view kWeiboIcon = "s_n_sheet_share_wb";
  static constexpr std::string_view kRzFriendTitle = "RuZodu好友";
  static constexpr std::string_view kRzFriendIcon = "s_n_sheet_share_rz";
  static constexpr std::string_view kRzMomentsTitle = "朋友圈";
  static constexpr std::string_view kRzMomentsIcon = "s_n_sheet_share_circle";
  static constexpr std::string_view kCancelImage = "s_n_cancel_bg";
  static constexpr std::string_view kCancelHoverImage = "s_n_cancel_bg_hover";
  static constexpr std::string_view kCancelTitle = "取消";

  static constexpr int kShareSection = 1;
  static constexpr int kOperateSection = 2;
  static constexpr int kShareTagBase = 10;
  static constexpr int kOperateTagBase = 20;
  static constexpr int kMaxItemsPerRow = 10;
  static constexpr int kScrollingItemCount = 5;  // from this many items a row scrolls
  static constexpr double kPanelWidth = 320;
  static constexpr double kPanelHeight = 180;  // without the share row
  static constexpr double kItemStartX = 11;
  static constexpr double kItemStep = 72;
  static constexpr double kIconSide = 54;
  static constexpr double kLabelWidth = 74;
  static constexpr double kLabelHeight = 12;
  static constexpr double kCancelX = 11;
  static constexpr double kCancelGap = 10;
  static constexpr int kCancelCap = 11;
  static constexpr double kAnimationDuration = 0.2;
  static constexpr int kPanelGrey = 248;
  static constexpr int kLabelGrey = 80;
  static constexpr int kDisabledLabelGrey = 187;

  static void registerInterface();
  // The sheet from its interface file, its outlets in place.
  static std::shared_ptr<KRCustomerSheet> load();
  std::string className() const override { return "KRCustomerSheet"; }

  // ---- Set before setCustomerSheet ----
  std::weak_ptr<KRCustomerSheetDelg> sheetDelg;
  bool bShowShareSection = false;
  bool bHideShareToFriendCircle = false;
  bool bHideShareToUnion = false;
  nlohmann::json operateArray = nlohmann::json::array();

  // ---- Outlets ----
  // Spun by the sheet's users while they load; the interface file keeps it.
  std::weak_ptr<ui::ActivityIndicator> loadIndicator;
  std::shared_ptr<ui::View> sheetShareView;    // its height is the share row's
  std::shared_ptr<ui::View> sheetOperateView;
  std::shared_ptr<ui::Button> sheetCancelBtn;
  std::shared_ptr<ui::ScrollView> sheetScrollOP;
  std::shared_ptr<ui::ScrollView> sheetShareScrollOP;

  // The share items shown, built by setCustomerSheet.
  nlohmann::json shareToItemArray = nlohmann::json::array();
  // The sliding panel; null before setCustomerSheet.
  std::shared_ptr<ui::View> panelView() const { return panel_; }

  // Lays the sheet out over the application's window and slides it in.
  void setCustomerSheet();
  // Lays operateArray into the operation row.
  void setOperateView();
  // The operation row again from operateArray; the panel stays as it is.
  void reloadOperateView();
  // Slides the panel out and leaves the window; the delegate is not told.
  void cancelActionSheet(ui::View* sender = nullptr);
  // One item at `index` of a row; contentWidth becomes the item's right edge.
  void addItem(ui::ScrollView& row, int index, int tagBase, double& contentWidth, const nlohmann::json& params);
  // An item's tap: closes the sheet, tells the delegate once, forgets it.
  void clickBtn(ui::View* sender);
  // A touch that ends above the panel closes the sheet.
  void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;

  // Whether the RuZodu app is there to share to; the share row lists its
  // targets either way.
  static bool showShareRzIcon();

 private:
  // Lays a row's items (up to kMaxItemsPerRow) and sets its scrolling.
  void layRow(ui::ScrollView& row, const nlohmann::json& items, int tagBase);

  std::shared_ptr<ui::View> panel_;
};

}  // namespace parlix
