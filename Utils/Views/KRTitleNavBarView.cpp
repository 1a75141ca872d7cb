/*
 * Lays out a title bar by hand: the registered builder makes the standard views, init loads a bar
 * and gives it its owner, and the set methods then add buttons and place the title, mark and
 * spinner. Button actions are tied to the owner held when the button is added, so the owner has to
 * be set first, as init does. A right button reports title changes back to the bar, which fits the
 * button and the spinner again.
 */
#include "Utils/Views/KRTitleNavBarView.h"

#include <algorithm>

#include "Utils/Controllers/KRShellHooks.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"

namespace parlix {

namespace kr_title_nav_bar_view {
constexpr double kBarWidth = 320;
constexpr double kBarHeight = 44;
}  // namespace kr_title_nav_bar_view

KRTitleNavBarView::KRTitleNavBarView() : ui::View(ui::Rect(0, 0, kr_title_nav_bar_view::kBarWidth, kr_title_nav_bar_view::kBarHeight)) {}

void KRTitleNavBarView::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    auto bar = std::make_shared<KRTitleNavBarView>();
    bar->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    bar->backgroundImageView = std::make_shared<ui::ImageView>(ui::Rect(0, 0, kr_title_nav_bar_view::kBarWidth, kr_title_nav_bar_view::kBarHeight));
    bar->backgroundImageView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    bar->addSubview(bar->backgroundImageView);
    bar->titleLabel = std::make_shared<ui::Label>(ui::Rect(75, 2, 170, 40));
    // The label spans 75 to 245, the middle of a 320 wide bar, and the two flexible margins keep
    // it centred when the bar widens.
    bar->titleLabel->setFont(ui::Font::boldSystemFont(18));
    bar->titleLabel->setTextAlignment(ui::TextAlignment::Center);
    bar->titleLabel->setTextColor(ui::Color::rgb255(51, 51, 51));
    bar->titleLabel->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin |
                                         ui::Autoresizing::FlexibleRightMargin);
    bar->addSubview(bar->titleLabel);
    bar->privateImageView = std::make_shared<ui::ImageView>(ui::Rect(55, 14, 16, 16));
    bar->privateImageView->setHidden(true);
    bar->addSubview(bar->privateImageView);
    bar->indicatorView = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::Gray);
    bar->indicatorView->setFrame(ui::Rect(278, 12, 20, 20));
    bar->indicatorView->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
    bar->addSubview(bar->indicatorView);
    return bar;
  });
}

std::shared_ptr<KRTitleNavBarView> KRTitleNavBarView::init(std::weak_ptr<const void> owner) {
  registerInterface();
  auto bar = ui::loadInterface<KRTitleNavBarView>(kInterfaceName);
  // The owner is set before the caller gets the bar, so buttons added afterwards are bound to it.
  if (bar) bar->setOwner(std::move(owner));
  return bar;
}

const std::string& KRTitleNavBarView::title() const {
  // The method returns a reference, so the case without a label needs a string that outlives the
  // call.
  static const std::string empty;
  return titleLabel ? titleLabel->text() : empty;
}

std::shared_ptr<ui::Label> KRTitleNavBarView::setTitle(std::string title) {
  // Outlets may be null: a bar made directly, or by another registered builder, need not fill
  // them.
  if (!titleLabel) return nullptr;
  titleLabel->setText(std::move(title));
  // With a visible mark the label is only as wide as its text, so a new title has to be measured
  // again. Without one the label's frame is left alone.
  if (privateImageView && !privateImageView->isHidden()) layoutTitleWithMark();
  return titleLabel;
}

// Also makes the mark visible, whatever the image, so a call to hide it must come after this one.
// The image is kept even when there is no view to show it.
void KRTitleNavBarView::setPrivateImage(std::shared_ptr<const ui::Image> image) {
  privateImage_ = std::move(image);
  if (!privateImageView) return;
  privateImageView->setImage(privateImage_);
  privateImageView->setHidden(false);
  layoutTitleWithMark();
}

void KRTitleNavBarView::setPrivateImageHide(bool hide) {
  if (!privateImageView) return;
  privateImageView->setHidden(hide);
  if (!hide) layoutTitleWithMark();
}

// Centres mark, gap and title as one group, moving them only sideways. In a 320 wide bar with a 16
// wide mark, a title 100 wide starts at (320 - 100 + 2 + 16) / 2 = 119 and the mark at 119 - 16 -
// 2 = 101; the group runs from 101 to 219, whose middle is 160.
void KRTitleNavBarView::layoutTitleWithMark() {
  if (!titleLabel || !privateImageView) return;
  double t = ui::TextLayout::sizeWithFont(titleLabel->text(), titleLabel->font(), ui::Size{1000, 1000},
                                          titleLabel->lineBreakMode())
                 .width;
  // A title measured at 200 is cut to 165, which puts it at 86.5 and the mark at 68.5.
  t = std::min(t, kMaxTitleWidth);
  double markWidth = privateImageView->frame().width();
  ui::Rect tf = titleLabel->frame();
  tf.origin.x = (frame().width() - t + 2 + markWidth) / 2;
  tf.size.width = t;
  titleLabel->setFrame(tf);
  ui::Rect mf = privateImageView->frame();
  mf.origin.x = tf.x() - markWidth - 2;
  privateImageView->setFrame(mf);
}

void KRTitleNavBarView::bind(ui::Control& control, KRBarAction action) {
  // A button without an action is still added to the bar, but gets no target.
  if (!action) return;
  control.addTarget(
      owner_, [action = std::move(action)](ui::Control& sender, const ui::ControlEventInfo&) { action(sender); },
      ui::ControlEvent::TouchUpInside);
}

std::shared_ptr<ui::Button> KRTitleNavBarView::setLeftButtonWithSelector(KRBarAction action) {
  return setLeftButtonWithTitle(kBackTitle, std::move(action));
}

std::shared_ptr<ui::Button> KRTitleNavBarView::setLeftButtonWithTitle(std::string title, KRBarAction action) {
  return setLeftButtonWithTitle(std::move(title), std::move(action), false);
}

// Each call adds another button and removes none, so a caller that replaces the left button has to
// take the old one out of the bar.
std::shared_ptr<ui::Button> KRTitleNavBarView::setLeftButtonWithTitle(std::string title, KRBarAction action,
                                                                      bool isNormal) {
  std::shared_ptr<ui::Button> button =
      isNormal ? ui::Button::withType(ui::ButtonType::Custom) : KRShellHooks::shared().makeBackButton();
  // The hook may give no back button; a plain one then takes its place, and the font, frame and
  // title below apply to either.
  if (!button) button = ui::Button::withType(ui::ButtonType::Custom);
  button->setHighlighted(false);
  button->setFont(ui::Font::systemFont(kTitleFontSize));
  button->setFrame(ui::Rect(10, frame().height() - 40 - 2, 70, 40));
  button->setTitle(std::move(title), ui::ControlState::Normal);
  bind(*button, std::move(action));
  addSubview(button);
  return button;
}

// Used both when a button is made and when its title changes, so the two give the same width for
// the same text.
double KRTitleNavBarView::rightTitleWidth(const std::string& title) {
  double w = ui::TextLayout::sizeWithFont(title, ui::Font::systemFont(kTitleFontSize)).width;
  return std::min(w, kMaxRightTitleWidth);
}

// Moves the spinner sideways only. For a button at x 270 and a spinner 20 wide, the spinner goes
// to 270 - 20 - 2 = 248.
void KRTitleNavBarView::placeSpinnerLeftOf(const ui::View& button) {
  if (!indicatorView) return;
  ui::Rect f = indicatorView->frame();
  f.origin.x = button.frame().x() - f.width() - 2;
  indicatorView->setFrame(f);
}

std::shared_ptr<KRToolBarRightButton> KRTitleNavBarView::setRightButtonWithTitle(std::string title,
                                                                                 KRBarAction action) {
  auto button = std::make_shared<KRToolBarRightButton>();
  button->setFont(ui::Font::systemFont(kTitleFontSize));
  // Measured before the title is moved into the button, as the string may be empty after that.
  double w = rightTitleWidth(title);
  // The qualified call goes past KRToolBarRightButton::setTitle and so past its delegate; the
  // frame is set right below instead.
  button->ui::Button::setTitle(std::move(title), ui::ControlState::Normal);
  button->setFrame(ui::Rect(frame().width() - w - 10, frame().height() - 42, w, 40));
  button->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
  button->setHidden(false);
  button->setHighlighted(false);
  // The button holds the bar weakly, so the bar and its subview do not keep each other alive.
  button->setDelegate(sharedAs<KRTitleNavBarView>());
  bind(*button, std::move(action));
  addSubview(button);
  placeSpinnerLeftOf(*button);
  return button;
}

std::shared_ptr<KRToolBarRightButton> KRTitleNavBarView::setRightButtonWithImage(
    std::shared_ptr<const ui::Image> image, KRBarAction action) {
  auto button = std::make_shared<KRToolBarRightButton>();
  button->setImage(std::move(image), ui::ControlState::Normal);
  button->setFont(ui::Font::systemFont(kTitleFontSize));
  // A fixed 40 wide frame, ending 10 from the bar's right edge. A later setTitle on this button
  // replaces it with a width fitted to the text.
  button->setFrame(ui::Rect(frame().width() - 50, frame().height() - 42, 40, 40));
  button->setHidden(false);
  button->setDelegate(sharedAs<KRTitleNavBarView>());
  button->setHighlighted(false);
  bind(*button, std::move(action));
  addSubview(button);
  placeSpinnerLeftOf(*button);
  return button;
}

void KRTitleNavBarView::titleLabelTextChanged(KRToolBarRightButton& button) {
  // A button taken out of the bar may still have it as delegate; its changes must not move the
  // spinner away from the present button.
  if (button.superview().get() != this) return;
  // The width follows the normal title even when the title of another state was the one changed.
  // The right edge stays 10 from the bar's edge.
  double w = rightTitleWidth(button.titleForState(ui::ControlState::Normal));
  ui::Rect f = button.frame();
  f.origin.x = frame().width() - w - 10;
  f.size.width = w;
  button.setFrame(f);
  placeSpinnerLeftOf(button);
}

}  // namespace parlix
