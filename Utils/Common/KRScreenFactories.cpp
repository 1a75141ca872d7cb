/*
 * Keeps one table from a screen's kind to the factory that builds it, and makes pages from it.
 * makeErased applies any edits to the arguments, runs the factory and, when there is none or it
 * returns null, gives a KRPlaceholderScreen holding the kind and arguments. That screen shows the
 * kind as its title in a bar of its own, with a way back that depends on how it was pushed or
 * presented.
 */
#include "Utils/Common/KRScreenFactories.h"

#include <algorithm>
#include <map>

#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace parlix {

namespace kr_screen_factories {

using ErasedFactory = std::function<ui::ViewControllerPtr(const std::any& args)>;

// Built at the first call, so a registration made during static initialization finds it ready
// whatever the order of the files. std::less<> lets find take a string_view without building a
// string.
std::map<std::string, ErasedFactory, std::less<>>& factories() {
  static std::map<std::string, ErasedFactory, std::less<>> instance;
  return instance;
}

}  // namespace kr_screen_factories

// ---- KRPlaceholderScreen ----

void KRPlaceholderScreen::loadView() {
  // Opaque: a clear page would show the black window through it.
  auto v = std::make_shared<ui::View>(ui::Screen::mainScreen().bounds());
  v->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  v->setBackgroundColor(ui::Color::whiteColor());
  setView(v);
}

void KRPlaceholderScreen::viewDidLoad() {
  setTitle(kind_);
  bar_ = std::make_shared<ui::NavigationBar>();
  bar_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleBottomMargin);
  // Kinds are long class names: the title shrinks rather than lose its end.
  bar_->titleLabel()->setAdjustsFontSizeToFitWidth(true);
  bar_->titleLabel()->setMinimumFontSize(10);
  // The screen owns the bar and the bar owns this callback; a strong pointer here would close a
  // cycle and keep the screen alive.
  std::weak_ptr<KRPlaceholderScreen> weak = weakAs<KRPlaceholderScreen>();
  bar_->onBack = [weak] {
    if (auto self = weak.lock()) self->goBack();
  };
  view()->addSubview(bar_);
  layoutBar();
}

// The parent, the presenter and the window can all have changed since viewDidLoad, and both the
// bar's place and its back button depend on them.
void KRPlaceholderScreen::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  layoutBar();
}

// Must agree with goBack, since it decides whether the bar offers a way back. Above the root of a
// stack the answer is yes; at the root it depends on whether the stack itself was presented;
// without a parent, on whether this screen was. Inside any other parent it is no.
bool KRPlaceholderScreen::canGoBack() const {
  if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(parentViewController())) {
    const auto& stack = nav->viewControllers();
    if (!stack.empty() && stack.front().get() != this) return true;
    return nav->presentingViewController() != nullptr;
  }
  return !parentViewController() && presentingViewController() != nullptr;
}

void KRPlaceholderScreen::layoutBar() {
  if (!bar_) return;
  auto nav = std::dynamic_pointer_cast<ui::NavigationController>(parentViewController());
  // A stack that shows its own bar already gives the title and the way back.
  bar_->setHidden(nav && !nav->isNavigationBarHidden());
  // Below the status bar, unless the page sits lower than it (a host's page).
  double top = ui::Application::shared().isStatusBarHidden() ? 0 : 20;
  auto v = view();
  // Takes off the page's own offset in the window: at y 0 the bar starts at 20, at y 12 it starts
  // at 8, and at y 64 it starts at 0 rather than -44. Without a window there is nothing to measure
  // yet, and top stays as it is.
  if (v->window()) top = std::max(0.0, top - v->convertRectTo(v->bounds(), nullptr).y());
  bar_->setFrame(ui::Rect(0, top, v->bounds().width(), ui::NavigationController::kBarHeight));
  bar_->showItem(&navigationItem(), canGoBack(), std::string(kBackTitle));
}

void KRPlaceholderScreen::goBack() {
  // Popping or dismissing may drop the last other reference to this screen, so one is held until
  // the method returns.
  auto keep = weakAs<KRPlaceholderScreen>().lock();
  if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(parentViewController())) {
    const auto& stack = nav->viewControllers();
    if (!stack.empty() && stack.front().get() != this) {
      nav->popViewController(true);
    } else if (nav->presentingViewController()) {
      nav->dismissViewController(true);
    }
    return;
  }
  if (!parentViewController() && presentingViewController()) dismissViewController(true);
}

// An empty factory removes the kind, and removing an unknown kind does nothing. A second
// registration replaces the first.
void KRScreenFactories::registerErased(std::string_view kind, kr_screen_factories::ErasedFactory factory) {
  auto it = kr_screen_factories::factories().find(kind);
  if (!factory) {
    if (it != kr_screen_factories::factories().end()) kr_screen_factories::factories().erase(it);
    return;
  }
  if (it != kr_screen_factories::factories().end()) {
    it->second = std::move(factory);
  } else {
    kr_screen_factories::factories().emplace(std::string(kind), std::move(factory));
  }
}

bool KRScreenFactories::hasFactory(std::string_view kind) {
  return kr_screen_factories::factories().find(kind) != kr_screen_factories::factories().end();
}

// The result is never null. Edits change args in place before the lookup, so the factory and the
// placeholder see the same values. The factory gets args by const reference, which leaves them
// whole for the placeholder if it returns null. Running a copy also matters when a factory
// replaces or removes its own kind, which would destroy the function being run.
ui::ViewControllerPtr KRScreenFactories::makeErased(std::string_view kind, std::any args,
                                                    const KRScreenArgsEdits* edits) {
  if (edits) edits->apply(kind, args);
  auto it = kr_screen_factories::factories().find(kind);
  if (it != kr_screen_factories::factories().end()) {
    // Copied: a factory may register another while it runs.
    kr_screen_factories::ErasedFactory factory = it->second;
    if (ui::ViewControllerPtr screen = factory(args)) return screen;
  }
  return std::make_shared<KRPlaceholderScreen>(std::string(kind), std::move(args));
}

void KRScreenFactories::pushGroupHome(ui::NavigationController& nav, std::shared_ptr<KRGroupInfo> group,
                                      bool keepTabBar) {
  GroupHomeArgs args;
  args.groupInfo = std::move(group);
  auto page = make(kGroupHome, std::move(args));
  // Set before the push, so that it is in place when the stack takes the page.
  if (!keepTabBar) page->setHidesBottomBarWhenPushed(true);
  nav.pushViewController(page, true);
}

void KRScreenFactories::resetForTesting() { kr_screen_factories::factories().clear(); }

}  // namespace parlix
