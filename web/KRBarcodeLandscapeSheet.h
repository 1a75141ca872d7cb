#pragma once
// The web pages' share sheet in landscape: the same seven buttons (tags 20
// to 26) and the cancel button in one translucent panel that rises from the
// bottom edge of the turned screen over a dimmed background. A tapped button
// is told to the delegate as an index path (section tag / 10, row tag % 10),
// at most once and never followed by a disappear call; a touch anywhere
// else closes the sheet and, once it has gone, says so.
//
// Main thread.

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/IndexPath.h"
#include "platform/ui/View.h"

namespace parlix::ui {
class Button;
}  // namespace parlix::ui

namespace parlix {

// Both optional.
class KRBarcodeLandscapeSheetDlg {
 public:
  virtual ~KRBarcodeLandscapeSheetDlg() = default;
  virtual void barcodeLandscapeSheetClickAt(const ui::IndexPath& indexPath) {}
  // After the sheet has gone, unless a button closed it.
  virtual void LandscapesheetDisappear() {}
};

class KRBarcodeLandscapeSheet : public ui::View {
 public:
  static constexpr std::string_view kInterfaceName = "KRBarcodeLandscapeSheet";
  static constexpr std::string_view kCancelImage = "s_n_cancel_bg";
  static constexpr std::string_view kCancelHoverImage = "s_n_cancel_bg_hover";
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr int kFirstTag = 20;
  static constexpr int kLastTag = 26;
  static constexpr int kLastSignedInTag = 22;
  static constexpr double kExtraHeight = 15;
  static constexpr double kPanelGrey = 0.9725;
  static constexpr double kPanelAlpha = 0.8;
  static constexpr int kCancelCap = 11;
  static constexpr double kAnimationDuration = 0.2;

  static void registerInterface();
  // The sheet from its interface file, its outlets in place.
  static std::shared_ptr<KRBarcodeLandscapeSheet> load();
  std::string className() const override { return "KRBarcodeLandscapeSheet"; }

  std::weak_ptr<KRBarcodeLandscapeSheetDlg> sheetDelg;
  // ---- Outlets ----
  std::shared_ptr<ui::View> sheetShareView;  // its buttons tagged 20 to 26 and the cancel button
  std::shared_ptr<ui::Button> sheetCancelBtn;

  // Lays the sheet over the turned screen, wires the buttons and raises the
  // panel; the caller adds the sheet to its view. The pages pass false.
  std::shared_ptr<KRBarcodeLandscapeSheet> setBarcodeSheet(bool portrait);
  // Lowers the panel, leaves the superview, then tells the delegate.
  void cancelActionSheet(ui::View* sender = nullptr);
  // Every button's target: closes, tells the delegate once, forgets it.
  void clickBtn(ui::View* sender);
  void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;

  // Null before setBarcodeSheet.
  std::shared_ptr<ui::View> panelView() const { return panel_; }

 private:
  std::shared_ptr<ui::View> panel_;
  bool closing_ = false;
};

}  // namespace parlix
