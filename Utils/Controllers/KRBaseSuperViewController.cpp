/*
 * Puts the application's title bar on a screen and fits the screen's other views around it. Nearly
 * all of it happens once in viewDidLoad: the bar is created or taken over, frames are shifted,
 * scroll views get their inset, then line and blur are added, and last the screen's hook fills in
 * title and buttons. The title and button setters need the standard bar; without it the title goes
 * to the system controller and the button setters do nothing. Views added after viewDidLoad are
 * not shifted or inset by it.
 */
#include "Utils/Controllers/KRBaseSuperViewController.h"

#include "Utils/Controllers/KRShellHooks.h"
#include "Utils/Views/KREQBlurView.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace parlix {

bool KRBaseSuperViewController::isSystem7OrLater() { return ui::Device::currentDevice().systemMajorVersion() >= 7; }

std::shared_ptr<KRTitleNavBarView> KRBaseSuperViewController::standardBar() const {
  auto bar = std::dynamic_pointer_cast<KRTitleNavBarView>(titleNavBar);
  // The class name is compared as well as the type, so a subclass that reports its own name does
  // not count as the standard bar.
  if (bar && bar->className() == "KRTitleNavBarView") return bar;
  return nullptr;
}

void KRBaseSuperViewController::initTitleNavBar() {
  if (!isHasNormalTitle()) return;
  auto bar = KRTitleNavBarView::init(std::weak_ptr<const void>(self()));
  titleNavBar = bar;
  if (bar) loadingIndicator = bar->indicatorView;
}

void KRBaseSuperViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  auto v = view();
  // A bar set before loading is kept as it is and is not inserted here; the screen has to place it
  // in the view itself. barCreatedHere_ then stays false, which matters for the insets before
  // system 7.
  if (!titleNavBar) {
    initTitleNavBar();
    if (titleNavBar) {
      v->insertSubview(titleNavBar, 0);
      barCreatedHere_ = true;
    }
  }
  // Runs before the loop below so that a height set by the screen is the one used for shifting and
  // for insets. It is called even when there is no bar.
  changeTitleNavBarFrame();
  v->setClipsToBounds(true);

  auto& hooks = KRShellHooks::shared();
  bool system7 = isSystem7OrLater();
  // Iterate over a copy, because bringSubviewToFront reorders the view's own list during the loop.
  auto subviews = v->subviews();
  for (auto& sub : subviews) {
    if (sub == titleNavBar) {
      v->bringSubviewToFront(sub);
      if (system7) {
        // A bar created above was inserted at index 0, so it is handled first and has already
        // grown when the scroll views after it read its height for their inset.
        hooks.updateFrameWithView(*sub, *v, true);
        auto barSubviews = sub->subviews();
        for (auto& inner : barSubviews) hooks.updateFrameWithView(*inner, *v, false);
      }
    } else if (system7) {
      // A scroll view gets an inset only when the hook reports false for it; for example, a table
      // filling the screen stays at y 0 and its content starts below the bar instead.
      if (!hooks.updateFrameWithView(*sub, *v, false) && std::dynamic_pointer_cast<ui::ScrollView>(sub)) {
        setContentInsetForScrollView(sub);
      }
    } else if (std::dynamic_pointer_cast<ui::ScrollView>(sub)) {
      // Before system 7 a scroll view is inset when it is at least as tall as the screen, or when
      // its top lies behind a bar created here. One that starts at y 44 under a 44-point bar, and
      // is shorter than the screen, is left alone.
      bool fills = sub->frame().height() >= v->frame().height();
      bool underBar = barCreatedHere_ && titleNavBar && sub->frame().y() < titleNavBar->frame().height();
      if (fills || underBar) setContentInsetForScrollView(sub);
    }
  }

  if (titleNavBar) {
    double barHeight = titleNavBar->frame().height();
    // The line hangs just below the bar's own bounds. It is added after the loop so that the shift
    // of the bar's subviews does not move it as well.
    auto line = std::make_shared<ui::ImageView>(ui::Rect(0, barHeight, 320, kBarLineHeight));
    line->setImage(ui::Image::named("navigationBarLine"));
    line->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleWidth);
    titleNavBar->addSubview(line);
  }
  v->setBackgroundColor(kBackgroundColor);

  if (titleNavBar) {
    if (system7) {
      // The bar's subviews must be clear or they would cover the blur, which goes in behind them
      // at index 0.
      for (auto& sub : titleNavBar->subviews()) sub->setBackgroundColor(ui::Color::clear());
      if (!bBlurView) {
        blurView = KREQBlurView::make(ui::Rect(0, 0, 320, titleNavBar->frame().height()));
        blurView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
        titleNavBar->insertSubview(blurView, 0);
        blurView->setBlurTintColor(ui::Color::clear());
      }
    } else if (!bBlurView) {
      titleNavBar->setBackgroundColor(ui::Color::white(1, 0.97));
    }
  }
  // Comes last, so titles and buttons made by the hook are not touched by the shifting and
  // background clearing above.
  if (standardBar()) initNormalTitleNavBarSubviews();
}

void KRBaseSuperViewController::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  // viewIfLoaded avoids loading the view just to colour it.
  if (auto v = viewIfLoaded()) v->setBackgroundColor(kBackgroundColor);
}

std::string KRBaseSuperViewController::title() const {
  if (titleLabel) return titleLabel->text();
  return ui::ViewController::title();
}

void KRBaseSuperViewController::setTitle(std::string title) {
  if (titleLabel) {
    titleLabel->setText(std::move(title));
    return;
  }
  // The first title on a standard bar creates the label and tags it; later calls find titleLabel
  // set and only change its text.
  if (auto bar = standardBar()) {
    titleLabel = bar->setTitle(std::move(title));
    if (titleLabel) titleLabel->setTag(kTitleLabelTag);
    return;
  }
  ui::ViewController::setTitle(std::move(title));
}

void KRBaseSuperViewController::setLeftButtonTitle(const std::string& title) {
  if (titleNavBarLeftButton) titleNavBarLeftButton->setTitle(title, ui::ControlState::Normal);
}

namespace kr_base_super_view_controller {
// The back button keeps its own tap; the extra action comes with a drag inside it.
void addDragInsideAction(ui::Button& button, std::weak_ptr<const void> owner, KRBarAction action) {
  // An empty action adds no target, since calling an empty function would throw on the first drag.
  if (!action) return;
  button.addTarget(
      std::move(owner), [action = std::move(action)](ui::Control& sender, const ui::ControlEventInfo&) { action(sender); },
      ui::ControlEvent::TouchDragInside);
}
}  // namespace kr_base_super_view_controller

void KRBaseSuperViewController::setLeftButtonWithSelector(KRBarAction action) {
  auto bar = standardBar();
  if (!bar) return;
  auto& hooks = KRShellHooks::shared();
  // A back button is kept in place and only gains the extra action; any other left button is
  // replaced. When no isBackButton hook is installed, every button counts as an ordinary one.
  if (titleNavBarLeftButton && hooks.isBackButton && hooks.isBackButton(*titleNavBarLeftButton)) {
    kr_base_super_view_controller::addDragInsideAction(*titleNavBarLeftButton, self(), std::move(action));
    return;
  }
  if (titleNavBarLeftButton) titleNavBarLeftButton->removeFromSuperview();
  titleNavBarLeftButton = bar->setLeftButtonWithSelector(std::move(action));
  if (titleNavBarLeftButton) titleNavBarLeftButton->setTag(kLeftButtonTag);
}

void KRBaseSuperViewController::setLeftButtonWithTitle(std::string title, KRBarAction action) {
  auto bar = standardBar();
  if (!bar) return;
  auto& hooks = KRShellHooks::shared();
  if (titleNavBarLeftButton && hooks.isBackButton && hooks.isBackButton(*titleNavBarLeftButton)) {
    titleNavBarLeftButton->setTitle(std::move(title), ui::ControlState::Normal);
    kr_base_super_view_controller::addDragInsideAction(*titleNavBarLeftButton, self(), std::move(action));
    return;
  }
  titleNavBarLeftButton = bar->setLeftButtonWithTitle(std::move(title), std::move(action));
}

void KRBaseSuperViewController::setTilteLeftViewHide(bool hide) {
  if (titleNavBarLeftButton) titleNavBarLeftButton->setHidden(hide);
  if (titleNavBarLeftCustomView) titleNavBarLeftCustomView->setHidden(hide);
}

void KRBaseSuperViewController::setRightButtonWithTitle(std::string title, KRBarAction action) {
  auto bar = standardBar();
  // Refused while any right button is set, including a picture button; the picture setter below
  // has no such check.
  if (!bar || titleNavBarRightBtn) return;
  titleNavBarRightBtn = bar->setRightButtonWithTitle(std::move(title), std::move(action));
}

void KRBaseSuperViewController::setRightButtonWithImageName(const std::string& name, KRBarAction action) {
  setRightButtonWithImage(ui::Image::named(name), std::move(action));
}

void KRBaseSuperViewController::setRightButtonWithImage(std::shared_ptr<const ui::Image> image, KRBarAction action) {
  auto bar = standardBar();
  if (!bar) return;
  // The member now points to the new button; one set earlier is not removed from the bar here.
  titleNavBarRightBtn = bar->setRightButtonWithImage(std::move(image), std::move(action));
}

void KRBaseSuperViewController::setContentInsetForScrollView(const std::shared_ptr<ui::View>& view) {
  auto sv = std::dynamic_pointer_cast<ui::ScrollView>(view);
  if (!sv) return;
  // The bar's present height is used, so call this after the bar has its final size: 64 once grown
  // on system 7, 44 before. Without a bar the fixed 67 or 47 applies.
  double top = titleNavBar ? titleNavBar->frame().height()
                           : (isSystem7OrLater() ? kNoBarInsetSystem7 : kNoBarInsetBefore7);
  setContentInsetForScrollView(view, ui::EdgeInsets{top, 0, 0, 0});
}

void KRBaseSuperViewController::setContentInsetForScrollView(const std::shared_ptr<ui::View>& view,
                                                              const ui::EdgeInsets& inset) {
  auto sv = std::dynamic_pointer_cast<ui::ScrollView>(view);
  if (!sv) return;
  sv->setContentInset(inset);
  // The indicators get the same inset, or the scroll bar would run up behind the title bar.
  sv->setScrollIndicatorInsets(inset);
}

}  // namespace parlix
