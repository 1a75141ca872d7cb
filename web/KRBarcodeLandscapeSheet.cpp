/*
 * Builds the share sheet in code, lays it over the turned screen and slides its panel in and out.
 * The builder is registered once under the interface name and load() goes through it;
 * setBarcodeSheet must follow, since it creates the panel, wires the buttons and starts the slide.
 * Taps on buttons and touches elsewhere both end in cancelActionSheet, where closing_ lets only
 * the first closing through. The delegate is cleared as soon as it has been told something, and
 * that keeps a click and a disappear call from both arriving.
 */
#include "web/KRBarcodeLandscapeSheet.h"

#include "Engine/KorvaleEngine.h"
#include "Utils/Views/KRBarcodeSheet.h"
#include "Utils/Views/KRSheetSlide.h"
#include "platform/ui/Button.h"
#include "platform/ui/Event.h"
#include "platform/ui/Image.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace parlix {

namespace kr_barcode_landscape_sheet {

// The interface file's share view: the seven buttons in one row with their
// titles under them, the cancel button below across the row.
constexpr double kShareWidth = 540;
constexpr double kShareHeight = 150;
constexpr double kRowTop = 12;
constexpr double kItemStartX = 14;
// The seventh button starts at 14 + 6 * 76 = 470, inside the width of 540.
constexpr double kItemStep = 76;
constexpr double kCancelX = 11;
constexpr double kCancelY = 98;
constexpr double kCancelHeight = 40;
constexpr int kLabelGrey = 80;

std::shared_ptr<ui::View> shareView(const std::shared_ptr<ui::Button>& cancel) {
  auto view = std::make_shared<ui::View>(ui::Rect(0, 0, kShareWidth, kShareHeight));
  view->setBackgroundColor(ui::Color::clear());
  // slot counts the buttons placed, not their indexes, so the row has no gaps whichever indexes
  // are shown. The third one lands at 14 + 2 * 76 = 166.
  int slot = 0;
  for (int i : KRBarcodeSheet::shownButtonIndexes())
    KRBarcodeSheet::addShareButton(*view, i, ui::Point{kItemStartX + kItemStep * double(slot++), kRowTop});
  cancel->setFrame(ui::Rect(kCancelX, kCancelY, kShareWidth - 2 * kCancelX, kCancelHeight));
  view->addSubview(cancel);
  return view;
}

}  // namespace kr_barcode_landscape_sheet

void KRBarcodeLandscapeSheet::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  // load() calls this each time, so a second registration has to be a no-op.
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    namespace ks = kr_barcode_landscape_sheet;
    auto sheet = std::make_shared<KRBarcodeLandscapeSheet>();
    sheet->setFrame(ui::Rect(0, 0, 568, 320));
    // The cancel button is made before the share view, which sets its frame and takes it as a
    // subview.
    sheet->sheetCancelBtn = std::make_shared<ui::Button>();
    sheet->sheetCancelBtn->setTitle(std::string(kCancelTitle));
    sheet->sheetCancelBtn->setTitleColor(ui::Color::rgb255(ks::kLabelGrey, ks::kLabelGrey, ks::kLabelGrey));
    sheet->sheetShareView = ks::shareView(sheet->sheetCancelBtn);
    return sheet;
  });
}

std::shared_ptr<KRBarcodeLandscapeSheet> KRBarcodeLandscapeSheet::load() {
  registerInterface();
  return ui::loadInterface<KRBarcodeLandscapeSheet>(kInterfaceName);
}

std::shared_ptr<KRBarcodeLandscapeSheet> KRBarcodeLandscapeSheet::setBarcodeSheet(bool) {
  // Always the turned screen: this sheet is only shown in landscape.
  const ui::Rect screen = ui::Screen::mainScreen().bounds();
  // The screen reports its portrait size, so width and height are swapped: 320 by 568 gives a
  // sheet of 568 by 320.
  setFrame(ui::Rect(0, 0, screen.height(), screen.width()));
  setBackgroundColor(ui::Color::clear());
  const double width = bounds().width();
  const double shareHeight = sheetShareView ? sheetShareView->frame().height() : 0;
  // The panel starts just under the bottom edge, out of sight, and is 150 + 15 = 165 high with the
  // built share view.
  panel_ = std::make_shared<ui::View>(ui::Rect(0, bounds().height(), width, shareHeight + kExtraHeight));
  panel_->setBackgroundColor(ui::Color::white(kPanelGrey));
  // The whole panel, buttons included, shows the page through it.
  panel_->setAlpha(kPanelAlpha);
  if (sheetShareView) {
    const ui::Rect f = sheetShareView->frame();
    // Centred across the panel: (568 - 540) / 2 = 14 on each side.
    sheetShareView->setFrame(ui::Rect((width - f.width()) / 2, f.y(), f.width(), f.height()));
    panel_->addSubview(sheetShareView);
  }

  // The sheet owns the buttons and the buttons own these actions, so a strong capture would form a
  // cycle and the sheet would never be freed.
  std::weak_ptr<KRBarcodeLandscapeSheet> weak = sharedAs<KRBarcodeLandscapeSheet>();
  auto wire = [weak](ui::Button& button) {
    button.addAction(
        [weak](ui::Control& sender, const ui::ControlEventInfo&) {
          if (auto self = weak.lock()) self->clickBtn(&sender);
        },
        ui::ControlEvent::TouchUpInside);
  };
  auto engine = KorvaleEngine::shareInstancePtr();
  const bool signedIn = engine && engine->isAuthed();
  if (sheetShareView) {
    for (int tag = kFirstTag; tag <= kLastTag; ++tag) {
      auto button = std::dynamic_pointer_cast<ui::Button>(sheetShareView->viewWithTag(tag));
      if (!button) continue;
      // Tags 20 to 22 need a signed-in user, 23 to 26 work for anyone. The state is read once,
      // here; no engine counts as signed out.
      button->setEnabled(tag > kLastSignedInTag || signedIn);
      wire(*button);
    }
  }
  if (sheetCancelBtn) {
    if (auto image = ui::Image::named(kCancelImage))
      sheetCancelBtn->setBackgroundImage(image->stretchableImage(kCancelCap, kCancelCap), ui::ControlState::Normal);
    if (auto image = ui::Image::named(kCancelHoverImage))
      sheetCancelBtn->setBackgroundImage(image->stretchableImage(kCancelCap, kCancelCap),
                                         ui::ControlState::Highlighted);
    // The cancel button is given no tag here, so its click is told as section 0, row 0.
    wire(*sheetCancelBtn);
  }
  addSubview(panel_);

  auto self = sharedAs<KRBarcodeLandscapeSheet>();
  sheet_slide::slideIn(self, panel_, kAnimationDuration);
  return self;
}

void KRBarcodeLandscapeSheet::cancelActionSheet(ui::View*) {
  // closing_ is set before the slide and never cleared, so calls during or after it do nothing and
  // a sheet serves for one showing.
  if (closing_) return;
  closing_ = true;
  std::weak_ptr<KRBarcodeLandscapeSheet> weak = sharedAs<KRBarcodeLandscapeSheet>();
  // The delegate is looked up when the slide ends, not when it starts. clickBtn relies on this: it
  // clears sheetDelg after starting the closing, and this callback then finds no one to tell.
  auto told = [weak] {
    auto self = weak.lock();
    if (!self) return;
    auto delegate = self->sheetDelg.lock();
    self->sheetDelg.reset();
    if (delegate) delegate->LandscapesheetDisappear();
  };
  // Before setBarcodeSheet there is no panel to slide, so the sheet leaves and tells the delegate
  // at once.
  if (!panel_) {
    removeFromSuperview();
    told();
    return;
  }
  sheet_slide::slideOut(sharedAs<KRBarcodeLandscapeSheet>(), panel_, kAnimationDuration, told);
}

void KRBarcodeLandscapeSheet::clickBtn(ui::View* sender) {
  if (!sender) return;
  // Holds the sheet alive to the end of the call, as closing it or the delegate's own code may
  // drop the last other reference.
  auto keep = sharedAs<KRBarcodeLandscapeSheet>();
  cancelActionSheet(sender);
  const int tag = sender->tag();
  auto delegate = sheetDelg.lock();
  // Told once; the closing that follows tells no one.
  sheetDelg.reset();
  // Tag 26 is told as section 2, row 6.
  if (delegate) delegate->barcodeLandscapeSheetClickAt(ui::IndexPath(tag / 10, tag % 10));
}

void KRBarcodeLandscapeSheet::touchesEnded(const ui::TouchSet& touches, const ui::Event*) {
  if (touches.empty() || !touches.front()) return;
  // With a 320 by 568 screen the limit below is 568 - 150 = 418, while y in the turned sheet does
  // not go past 320.
  const ui::Point at = touches.front()->locationInView(this);
  const double shareHeight = sheetShareView ? sheetShareView->frame().height() : 0;
  // Measured against the portrait height, so turned every touch qualifies.
  if (at.y >= ui::Screen::mainScreen().bounds().height() - shareHeight) return;
  cancelActionSheet(nullptr);
}

}  // namespace parlix
