/*
 * Builds and runs a share sheet that slides up from the bottom edge. The registered builder makes
 * the share view and cancel button, load fetches such a sheet, and setBarcodeSheet must then run
 * before it is shown, since it creates the panel and wires the buttons. A tap goes through
 * clickBtn and a touch above the panel through touchesEnded; both start the slide out and clear
 * the delegate before telling it, so one sheet answers at most once.
 */
#include "Utils/Views/KRBarcodeSheet.h"

#include <vector>

#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRExternalLinks.h"
#include "Utils/Views/KRSheetSlide.h"
#include "platform/ui/Button.h"
#include "platform/ui/Event.h"
#include "platform/ui/Image.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace parlix {

namespace kr_barcode_sheet {

// The interface file's share view: seven buttons, four to a row, each with
// its title under it.
constexpr double kShareHeight = 190;
constexpr double kRowTop = 15;
constexpr double kRowStep = 90;
constexpr double kItemStartX = 18;
// The fourth column starts at 18 + 76 * 3 = 246, so its label spans 236 to 310 and stays within
// the 320 panel.
constexpr double kItemStep = 76;
constexpr double kIconSide = 54;
constexpr double kLabelWidth = 74;
constexpr double kCancelWidth = 298;
constexpr double kCancelHeight = 44;
constexpr int kPerRow = 4;
constexpr int kLabelGrey = 80;

std::shared_ptr<ui::View> shareView() {
  auto view = std::make_shared<ui::View>(ui::Rect(0, 0, KRBarcodeSheet::kPanelWidth, kShareHeight));
  view->setBackgroundColor(ui::Color::clear());
  // Counts places, not button indexes, so a left-out button leaves no gap: without index 4, index
  // 5 takes slot 4, at x 18, y 105.
  int slot = 0;
  for (int i : KRBarcodeSheet::shownButtonIndexes()) {
    KRBarcodeSheet::addShareButton(
        *view, i, ui::Point{kItemStartX + kItemStep * (slot % kPerRow), kRowTop + kRowStep * (slot / kPerRow)});
    ++slot;
  }
  return view;
}

}  // namespace kr_barcode_sheet

// Without a browser this gives 0, 1, 2, 3, 5, 6. The values stay indexes into the title and icon
// tables, so tags do not shift.
std::vector<int> KRBarcodeSheet::shownButtonIndexes() {
  std::vector<int> shown;
  const bool browser = KRExternalLinks::canOpenWebPages();
  for (int i = 0; i < int(kButtonTitles.size()); ++i)
    if (i != kSafariIndex || browser) shown.push_back(i);
  return shown;
}

// The index must be within both tables, 0 to 6, as it is not checked here.
void KRBarcodeSheet::addShareButton(ui::View& into, int index, ui::Point origin) {
  namespace ks = kr_barcode_sheet;
  auto button = std::make_shared<ui::Button>(ui::Rect(origin.x, origin.y, ks::kIconSide, ks::kIconSide));
  button->setTag(kFirstTag + index);
  button->setImage(ui::Image::named(kButtonIcons[size_t(index)]), ui::ControlState::Normal);
  // The label is 20 wider than the icon, so starting 10 to its left centres it underneath.
  auto label = std::make_shared<ui::Label>(ui::Rect(origin.x - 10, origin.y + ks::kIconSide + 5, ks::kLabelWidth, 14));
  label->setText(std::string(kButtonTitles[size_t(index)]));
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setFont(ui::Font::systemFont(12));
  label->setTextColor(ui::Color::rgb255(ks::kLabelGrey, ks::kLabelGrey, ks::kLabelGrey));
  label->setBackgroundColor(ui::Color::clear());
  label->setUserInteractionEnabled(false);
  into.addSubview(button);
  into.addSubview(label);
}

void KRBarcodeSheet::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    namespace ks = kr_barcode_sheet;
    auto sheet = std::make_shared<KRBarcodeSheet>();
    sheet->setFrame(ui::Rect(0, 0, kPanelWidth, 568));
    // Made inside the builder rather than at registration, so the browser check is repeated for
    // each sheet built.
    sheet->sheetShareView = ks::shareView();
    sheet->sheetCancelBtn = std::make_shared<ui::Button>(ui::Rect(0, 0, ks::kCancelWidth, ks::kCancelHeight));
    sheet->sheetCancelBtn->setTitle(std::string(kCancelTitle));
    sheet->sheetCancelBtn->setTitleColor(ui::Color::rgb255(ks::kLabelGrey, ks::kLabelGrey, ks::kLabelGrey));
    return sheet;
  });
}

std::shared_ptr<KRBarcodeSheet> KRBarcodeSheet::load() {
  registerInterface();
  return ui::loadInterface<KRBarcodeSheet>(kInterfaceName);
}

// Call it once per sheet, on one held by a shared_ptr: a second call would add another panel and
// another action to each button.
std::shared_ptr<KRBarcodeSheet> KRBarcodeSheet::setBarcodeSheet(bool portrait) {
  const ui::Rect screen = ui::Screen::mainScreen().bounds();
  setFrame(portrait ? screen : ui::Rect(0, 0, screen.height(), screen.width()));
  // A 320 wide sheet gets 61, which holds the 10 gap and the 44 high cancel button.
  const double extra = bounds().width() > kPanelWidth ? kExtraHeightWide : kExtraHeightNarrow;
  panel_ = std::make_shared<ui::View>(ui::Rect(0, 0, kPanelWidth, extra));
  panel_->setBackgroundColor(ui::Color::rgb255(kPanelGrey, kPanelGrey, kPanelGrey));

  if (sheetCancelBtn) {
    if (auto image = ui::Image::named(kCancelImage))
      sheetCancelBtn->setBackgroundImage(image->stretchableImage(kCancelCap, kCancelCap), ui::ControlState::Normal);
    if (auto image = ui::Image::named(kCancelHoverImage))
      sheetCancelBtn->setBackgroundImage(image->stretchableImage(kCancelCap, kCancelCap),
                                         ui::ControlState::Highlighted);
  }

  // With the 190 high share view a narrow panel is 251 high; without one it is only the extra
  // height.
  const double shareHeight = sheetShareView ? sheetShareView->frame().height() : 0;
  if (sheetShareView) {
    panel_->addSubview(sheetShareView);
    panel_->setFrame(ui::Rect(0, 0, kPanelWidth, shareHeight + extra));
  }

  auto engine = KorvaleEngine::shareInstancePtr();
  // No engine counts as signed out. The state is read once, so a later sign-in does not enable the
  // buttons of an open sheet.
  const bool signedIn = engine && engine->isAuthed();
  // The sheet owns the buttons and they hold these actions, so a strong capture would keep the
  // sheet alive through a cycle.
  std::weak_ptr<KRBarcodeSheet> weak = sharedAs<KRBarcodeSheet>();
  auto wire = [weak](ui::Button& button) {
    button.addAction(
        [weak](ui::Control& sender, const ui::ControlEventInfo&) {
          if (auto self = weak.lock()) self->clickBtn(&sender);
        },
        ui::ControlEvent::TouchUpInside);
  };
  if (sheetShareView) {
    for (int tag = kFirstTag; tag <= kLastTag; ++tag) {
      auto button = std::dynamic_pointer_cast<ui::Button>(sheetShareView->viewWithTag(tag));
      // The browser button's tag may be missing.
      if (!button) continue;
      button->setEnabled(tag > kLastSignedInTag || signedIn);
      wire(*button);
    }
  }
  if (sheetCancelBtn) {
    wire(*sheetCancelBtn);
    const ui::Rect f = sheetCancelBtn->frame();
    sheetCancelBtn->setFrame(ui::Rect(kCancelX, shareHeight + kCancelGap, f.width(), f.height()));
    panel_->addSubview(sheetCancelBtn);
  }

  const double panelHeight = panel_->frame().height();
  // Starts just below the bottom edge, from where slideIn brings it up.
  panel_->setFrame(ui::Rect(0, bounds().height(), kPanelWidth, panelHeight));
  addSubview(panel_);
  setBackgroundColor(ui::Color::clear());

  auto self = sharedAs<KRBarcodeSheet>();
  sheet_slide::slideIn(self, panel_, kAnimationDuration);
  return self;
}

void KRBarcodeSheet::cancelActionSheet(ui::View*) {
  // Before setBarcodeSheet there is nothing to slide, so the sheet leaves at once.
  if (!panel_) {
    removeFromSuperview();
    return;
  }
  sheet_slide::slideOut(sharedAs<KRBarcodeSheet>(), panel_, kAnimationDuration);
}

void KRBarcodeSheet::clickBtn(ui::View* sender) {
  if (!sender) return;
  // Closing may drop the superview's reference, so this one keeps the sheet alive until the
  // delegate has been told.
  auto keep = sharedAs<KRBarcodeSheet>();
  cancelActionSheet(sender);
  const int tag = sender->tag();
  auto delegate = sheetDelg.lock();
  // A finger still on a button while the panel slides out tells no one.
  sheetDelg.reset();
  // Tag 24 becomes section 2, row 4; the cancel button, given no tag, arrives as 0, 0.
  if (delegate) delegate->barcodeSheetClickAt(ui::IndexPath(tag / 10, tag % 10));
}

void KRBarcodeSheet::touchesEnded(const ui::TouchSet& touches, const ui::Event*) {
  if (touches.empty() || !touches.front() || !panel_) return;
  const ui::Point at = touches.front()->locationInView(this);
  // On a 568 high screen with a 251 high panel, touches at y 317 or more fall on the panel and are
  // ignored.
  if (at.y >= ui::Screen::mainScreen().bounds().height() - panel_->frame().height()) return;
  auto keep = sharedAs<KRBarcodeSheet>();
  cancelActionSheet(nullptr);
  auto delegate = sheetDelg.lock();
  // Closed: a button reached during the slide tells no one either.
  sheetDelg.reset();
  if (delegate) delegate->sheetDisappear();
}

}  // namespace parlix
