#pragma once
// The portrait share sheet of the in-app web pages: a row of share buttons
// (tags 20 to 26) on a panel that slides up from the bottom edge over a
// dimmed screen, and a cancel button. A tapped button is told to the
// delegate as an index path (section tag / 10, row tag % 10), at most once;
// a touch above the panel closes the sheet and says so. Which page action a
// tag stands for is the web pages' business.
//
// Main thread.

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/View.h"

namespace parlix::ui {
class Button;
}  // namespace parlix::ui

namespace parlix {

// Both optional.
class KRBarcodeSheetDelegate {
 public:
  virtual ~KRBarcodeSheetDelegate() = default;
  virtual void barcodeSheetClickAt(const ui::IndexPath& indexPath) {}
  // Closed by a touch outside its panel.
  virtual void sheetDisappear() {}
};

class KRBarcodeSheet : public ui::View {
 public:
  static constexpr std::string_view kInterfaceName = "KRBarcodeSheet";
  static constexpr std::string_view kCancelImage = "s_n_cancel_bg";
  static constexpr std::string_view kCancelHoverImage = "s_n_cancel_bg_hover";
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr int kFirstTag = 20;
  static constexpr int kLastTag = 26;
  // Buttons that share inside the application: usable only while signed in.
  static constexpr int kLastSignedInTag = 22;
  static constexpr double kPanelWidth = 320;
  // Room under the share view: the cancel button fits in the narrow one.
  static constexpr double kExtraHeightWide = 15;
  static constexpr double kExtraHeightNarrow = 61;
  static constexpr int kPanelGrey = 248;
  static constexpr int kCancelCap = 11;
  static constexpr double kCancelX = 11;
  static constexpr double kCancelGap = 10;
  static constexpr double kAnimationDuration = 0.2;
  // Button 20 + i: kButtonTitles[i] under kButtonIcons[i], in the order of
  // the pages' actions (a friend, groups, the circle, copy, the browser,
  // mail, refresh). The landscape sheet shows the same.
  static constexpr std::array<std::string_view, 7> kButtonTitles = {"Fenro好友", "Fenro群组", "Fenro圈", "复制链接",
                                                                    "Safari打开", "邮件发送",  "刷新"};
  static constexpr std::array<std::string_view, 7> kButtonIcons = {
      "17_barcode_share_to_friend", "17_barcode_share_to_group", "17_barcode_share_to_fenro_circle",
      "17_barcode_copy_link",       "s_n_sheet_open_safari",     "s_n_sheet_mail_link",
      "s_n_sheet_refresh"};

  static constexpr int kSafariIndex = 4;
  // The buttons a sheet shows, in order: the browser's only where the device
  // has an application that opens web pages.
  static std::vector<int> shownButtonIndexes();

  static void registerInterface();
  // Share button `index` (tag kFirstTag + index) at `origin` with its title
  // under it, as both share sheets lay them out.
  static void addShareButton(ui::View& into, int index, ui::Point origin);
  // The sheet from its interface file, its outlets in place.
  static std::shared_ptr<KRBarcodeSheet> load();
  std::string className() const override { return "KRBarcodeSheet"; }

  std::weak_ptr<KRBarcodeSheetDelegate> sheetDelg;
  // ---- Outlets ----
  std::shared_ptr<ui::View> sheetShareView;  // its buttons tagged 20 to 26
  std::shared_ptr<ui::Button> sheetCancelBtn;

  // Lays the sheet out over the screen (portrait, else turned), wires the
  // buttons and slides the panel in; the caller adds the sheet to its view.
  std::shared_ptr<KRBarcodeSheet> setBarcodeSheet(bool portrait);
  // Slides the panel out, then leaves the superview.
  void cancelActionSheet(ui::View* sender = nullptr);
  // Every button's target: closes, tells the delegate once, forgets it.
  void clickBtn(ui::View* sender);
  void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;

  // Null before setBarcodeSheet.
  std::shared_ptr<ui::View> panelView() const { return panel_; }

 private:
  std::shared_ptr<ui::View> panel_;
};

}  // namespace parlix
