/*
 * Puts two time line screens, one per mode, side by side in a paging scroll view under a title bar
 * and a tab strip. loadView makes the views, viewDidLoad builds the page screens and tab buttons,
 * and the first viewWillAppear puts a page into the scroll view. A tab tap or a swipe changes the
 * scroll offset, from which currentIndex derives the page; the scroll callbacks load pages and
 * pass appearance and switch events on to them by hand. Between callbacks, toIndex holds the page
 * last switched to, lastContentOffset the last offset and tableSliderImageViewx the marker's
 * resting place.
 */
#include "meals/ActivityMainViewController.h"

#include <algorithm>
#include <cmath>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRGroupMainVCDelegate.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace parlix {
namespace activity_main_view_controller {

constexpr double kWidth = 320;
constexpr double kBarHeight = 44;
constexpr double kMarkerInset = 4;

// The whole part of a page position, as the offset arithmetic wants it.
int wholePage(double value) { return static_cast<int>(value); }

}  // namespace activity_main_view_controller

namespace amvc = activity_main_view_controller;

ActivityMainViewController::ActivityMainViewController() = default;

ActivityMainViewController::~ActivityMainViewController() {
  if (mainScrollView) mainScrollView->setDelegate({});
}

// ---- Screen ------------------------------------------------------------------------------------

void ActivityMainViewController::loadView() {
  const double height = ui::Screen::mainScreen().bounds().height();
  rootView = std::make_shared<ui::View>(ui::Rect(0, 0, amvc::kWidth, height));
  rootView->setBackgroundColor(kBackgroundColor);
  toobarTitleLabel = std::make_shared<ui::Label>(ui::Rect(60, 0, amvc::kWidth - 120, amvc::kBarHeight));
  tabView = std::make_shared<ui::View>(ui::Rect(0, amvc::kBarHeight, amvc::kWidth, kStripHeight));
  tabView->setBackgroundColor(ui::Color::whiteColor());
  // Narrower than a tab by three insets: 320 / 2 - 12 = 148 in a tab of 160, which leaves 6 on
  // either side once centred.
  tabSliderImageView = std::make_shared<ui::ImageView>(
      ui::Rect(0, amvc::kMarkerInset, amvc::kWidth / 2 - 3 * amvc::kMarkerInset, kStripHeight - 2 * amvc::kMarkerInset));
  // Goes in before the tab buttons, so that their titles are drawn over the marker.
  tabView->addSubview(tabSliderImageView);
  // The pages fill the screen under the bar and the strip; each tab screen
  // keeps its own top clear of them.
  mainScrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, amvc::kWidth, height));
  mainScrollView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  mainScrollView->setPagingEnabled(true);
  mainScrollView->setBounces(true);
  mainScrollView->setShowsHorizontalScrollIndicator(false);
  mainScrollView->setShowsVerticalScrollIndicator(false);
  rootView->addSubview(mainScrollView);
  rootView->addSubview(tabView);
  setView(rootView);
}

void ActivityMainViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  toobarTitleLabel = titleLabel ? titleLabel : toobarTitleLabel;
  toobarTitleLabel->setText(std::string(kTitle));
  if (titleNavBar) {
    ui::Rect strip = tabView->frame();
    strip.origin.y = titleNavBar->frame().maxY();
    tabView->setFrame(strip);
    view()->bringSubviewToFront(titleNavBar);
  }
  mainScrollView->setFrame(view()->bounds());
  mainScrollView->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(sharedAs<ActivityMainViewController>()));
  setContentInsetForScrollView(mainScrollView, {});
  // The order matters: buildTabs fills titlesArray, from which the buttons take their number and
  // width, and the last call selects among those buttons.
  buildTabs();
  createTitleButtons();
  changeTabButtonState(false);
}

// titlesArray and viewContrllersArray run in parallel: index 0 is the started tab and 1 the joined
// one in both. A new tab needs an entry in each, at the same place.
void ActivityMainViewController::buildTabs() {
  titlesArray = {{std::string(kStartedTab), 0}, {std::string(kJoinedTab), 1}};
  auto engine = KorvaleEngine::shareInstancePtr();
  auto me = engine ? engine->userInfo() : nullptr;
  // Weak, because this screen owns the pages and a strong link back would keep both alive.
  std::weak_ptr<ui::ViewController> owner = self();
  viewContrllersArray.clear();
  for (int32_t mode : {kStartedMode, kJoinedMode}) {
    KRScreenFactories::MineTimeLineArgs args;
    args.acType = mode;
    args.userInfo = me;
    args.owner = owner;
    auto screen = KRScreenFactories::make(KRScreenFactories::kMineTimeLine, args);
    // Only the container answers the back gesture.
    if (auto pannable = std::dynamic_pointer_cast<KRSuperViewController>(screen)) pannable->setDisablePan(true);
    viewContrllersArray.push_back(screen);
  }
}

void ActivityMainViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  // Back from a covering screen: the page and the offset are still in place, so the current page
  // just hears that it will appear.
  if (hasInitView) {
    sendAppearEvent(getViewControllerForIndex(currentIndex()), true);
    return;
  }
  const int page = getIndexByTag(int(initialTag));
  const int index = page < 0 ? 0 : page;
  loadPage(index);
  const double width = mainScrollView->frame().width();
  mainScrollView->setContentSize({width * double(titlesArray.size()), mainScrollView->frame().height()});
  // Moving to the first page is no switch: the screen hears its appearance once, below.
  lastContentOffset = {width * index, 0};
  // lastContentOffset already holds this value, so scrollViewDidScroll sees no move: for page 1 at
  // a width of 320, from and to both come out as 1.
  mainScrollView->setContentOffset(lastContentOffset, false);
  toIndex = unsigned(index);
  sendAppearEvent(getViewControllerForIndex(index), true);
  hasInitView = true;
  ui::Rect marker = tabSliderImageView->frame();
  marker.origin.x = markerXForPage(index);
  tabSliderImageView->setFrame(marker);
  tableSliderImageViewx = marker.origin.x;
  changeTabButtonState(false);
}

void ActivityMainViewController::viewDidAppear(bool animated) {
  KRSuperViewController::viewDidAppear(animated);
  sendAppearEvent(getViewControllerForIndex(currentIndex()), false);
}

// A screen pushed on top leaves this one in the stack, and its page is kept. Once it is out of the
// stack, or has no navigation controller, the next appearance starts from initialTag again.
void ActivityMainViewController::viewDidDisappear(bool animated) {
  KRSuperViewController::viewDidDisappear(animated);
  auto nav = navigationController();
  const bool inStack = nav && std::find(nav->viewControllers().begin(), nav->viewControllers().end(), self()) !=
                                  nav->viewControllers().end();
  if (!inStack) hasInitView = false;
}

// ---- Tabs --------------------------------------------------------------------------------------

double ActivityMainViewController::tabWidth() const {
  return titlesArray.empty() ? 0 : tabView->frame().width() / double(titlesArray.size());
}

// Centres the marker in its tab: with a strip of 320 and a marker of 148, page 0 gives 0 + 6 and
// page 1 gives 160 + 6 = 166.
double ActivityMainViewController::markerXForPage(double page) const {
  if (titlesArray.empty()) return 0;
  return tabView->frame().width() * page / double(titlesArray.size()) +
         (tabWidth() - tabSliderImageView->frame().width()) / 2;
}

void ActivityMainViewController::createTitleButtons() {
  for (auto& button : tabButtons) button->removeFromSuperview();
  tabButtons.clear();
  tabSliderImageView->setBackgroundColor(kMarkerColor);
  tabSliderImageView->layer().cornerRadius = 6;
  tabSliderImageView->setClipsToBounds(true);
  const double width = tabWidth();
  ui::Rect marker = tabSliderImageView->frame();
  if (marker.size.width > width) {
    marker.size.width = width;
    tabSliderImageView->setFrame(marker);
  }
  std::weak_ptr<ActivityMainViewController> weak = sharedAs<ActivityMainViewController>();
  for (size_t i = 0; i < titlesArray.size(); ++i) {
    auto button = ui::Button::withType(ui::ButtonType::Custom);
    button->setFrame(ui::Rect(width * double(i), 0, width, tabView->frame().height()));
    button->setAutoresizingMask(ui::Autoresizing::FlexibleHeight);
    button->setBackgroundColor(ui::Color::clear());
    button->titleLabel()->setFont(ui::Font::systemFont(14));
    button->setTitle(titlesArray[i].name, ui::ControlState::Normal);
    button->setTitle(titlesArray[i].name, ui::ControlState::Highlighted);
    button->setTitleColor(kMarkerColor, ui::ControlState::Normal);
    button->setTitleColor(kMarkerColor, ui::ControlState::Highlighted);
    button->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Selected);
    // getIndexByTag finds no entry for -1, so a tap on a tab without a tag does nothing.
    button->setTag(titlesArray[i].tag.value_or(-1));
    button->addTarget(
        weak,
        [weak](ui::Control& sender, const ui::ControlEventInfo&) {
          if (auto s = weak.lock()) s->tabIndexBtnClick(&sender);
        },
        ui::ControlEvent::TouchUpInside);
    tabView->addSubview(button);
    tabButtons.push_back(button);
  }
}

// Does not switch pages itself: the new offset reaches scrollViewDidScroll, which makes the switch
// and sets the resting x that changeTabButtonState then slides the marker to. A tap on the current
// tab leaves the offset alone.
void ActivityMainViewController::tabIndexBtnClick(ui::Control* sender) {
  if (!sender) return;
  const int index = getIndexByTag(sender->tag());
  if (index < 0) return;
  if (index != currentIndex())
    mainScrollView->setContentOffset({mainScrollView->frame().width() * index, 0}, false);
  changeTabButtonState(true);
}

void ActivityMainViewController::changeTabButtonState(bool animated) {
  const int tag = getTagByIndex(currentIndex());
  ui::Rect marker = tabSliderImageView->frame();
  // 0 means that no resting place is known yet, and the marker stays where it is.
  if (tableSliderImageViewx > 0) marker.origin.x = tableSliderImageViewx;
  auto mark = [this, tag] {
    for (auto& button : tabButtons) button->setSelected(button->tag() == tag);
  };
  if (!animated) {
    tabSliderImageView->setFrame(marker);
    mark();
    return;
  }
  // The titles change after the slide, because a selected title is white and needs the marker
  // behind it. The weak pointer lets the screen go away while the animation runs.
  std::weak_ptr<ActivityMainViewController> weak = sharedAs<ActivityMainViewController>();
  auto slider = tabSliderImageView;
  ui::View::animate(
      kMarkerMoveSeconds, [slider, marker] { slider->setFrame(marker); },
      [weak, tag](bool) {
        if (auto s = weak.lock())
          for (auto& button : s->tabButtons) button->setSelected(button->tag() == tag);
      });
}

int ActivityMainViewController::getTagByIndex(int index) const {
  if (index < 0 || index >= int(titlesArray.size())) return -1;
  return titlesArray[size_t(index)].tag.value_or(-1);
}

int ActivityMainViewController::getIndexByTag(int tag) const {
  for (size_t i = 0; i < titlesArray.size(); ++i)
    if (titlesArray[i].tag == tag) return int(i);
  return -1;
}

ui::ViewControllerPtr ActivityMainViewController::getViewControllerForIndex(int index) const {
  if (index < 0 || index >= int(viewContrllersArray.size())) return nullptr;
  return viewContrllersArray[size_t(index)];
}

std::shared_ptr<ui::View> ActivityMainViewController::getViewForIndex(int index) const {
  auto screen = getViewControllerForIndex(index);
  return screen ? screen->view() : nullptr;
}

// Truncates, so page 1 counts from its full width on: 319 / 320 gives 0 and 320 / 320 gives 1. A
// pull left of the first page, -50 / 320, also gives 0.
int ActivityMainViewController::currentIndex() const {
  const double width = mainScrollView ? mainScrollView->frame().width() : 0;
  return width > 0 ? amvc::wholePage(mainScrollView->contentOffset().x / width) : 0;
}

// ---- Paging ------------------------------------------------------------------------------------

bool ActivityMainViewController::loadPage(int index) {
  // Adds a page once: a view that already has a superview is left alone, and true comes back just
  // when it was added by this call.
  auto page = getViewForIndex(index);
  if (!page || page->superview() || getTagByIndex(index) < 0) return false;
  const double width = mainScrollView->frame().width();
  // The negative y undoes the scroll view's own offset, so the page's top meets the top of this
  // screen's view.
  page->setFrame(ui::Rect(width * index, -mainScrollView->frame().y(), view()->bounds().width(),
                          view()->bounds().height()));
  page->setTag(index + kPageViewTagBase);
  mainScrollView->addSubview(page);
  return true;
}

bool ActivityMainViewController::pageViewInContainer(int index) const {
  return rootView && rootView->viewWithTag(index + kPageViewTagBase) != nullptr;
}

void ActivityMainViewController::sendSwitch(const ui::ViewControllerPtr& screen, bool shown) {
  if (auto page = std::dynamic_pointer_cast<KRGroupMainVCDelegate>(screen)) page->switchViewToShow(shown);
}

void ActivityMainViewController::sendAppearEvent(const ui::ViewControllerPtr& screen, bool will) {
  if (!screen) return;
  if (will)
    screen->viewWillAppear(false);
  else
    screen->viewDidAppear(false);
}

void ActivityMainViewController::sendAppear(const ui::ViewControllerPtr& screen) {
  if (!screen) return;
  screen->viewWillAppear(false);
  screen->viewDidAppear(false);
}

void ActivityMainViewController::sendDisappear(const ui::ViewControllerPtr& screen) {
  if (!screen) return;
  screen->viewWillDisappear(false);
  screen->viewDidDisappear(false);
}

void ActivityMainViewController::switchPage(int from, int to) {
  // The leaving page hears its events before the coming one is loaded and told to appear. An index
  // out of range gives a null screen, which the senders pass over, so a pull past the last page
  // tells just the leaving side.
  auto leaving = getViewControllerForIndex(from);
  auto coming = getViewControllerForIndex(to);
  sendSwitch(leaving, false);
  if (pageViewInContainer(from)) sendDisappear(leaving);
  // A page shown for the first time hears it too: nothing else tells it it appears.
  loadPage(to);
  sendAppear(coming);
  sendSwitch(coming, true);
  toIndex = unsigned(to);
}

void ActivityMainViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
  // Until the first appearance the content size is 0 and no page can be worked out; once leaving_
  // is set, later scroll events must not switch pages on the way out.
  if (leaving_ || scrollView.contentSize().width == 0) return;
  const double width = scrollView.frame().width();
  const ui::Point offset = scrollView.contentOffset();
  if (offset.x == 0 || offset.x == amvc::kWidth)
    tableSliderImageViewx = offset.x / scrollView.contentSize().width * tabView->frame().width() +
                            (tabWidth() - tabSliderImageView->frame().width()) / 2;
  // Moving right rounds up and moving left rounds down, so the switch comes as soon as the
  // neighbour shows: going from 0 to 10, (10 + 319) / 320 gives page 1; going from 320 back to
  // 310, 310 / 320 gives page 0.
  int from, to;
  if (offset.x > lastContentOffset.x) {
    from = amvc::wholePage((lastContentOffset.x + width - 1) / width);
    to = amvc::wholePage((offset.x + width - 1) / width);
  } else {
    from = amvc::wholePage(lastContentOffset.x / width);
    to = amvc::wholePage(offset.x / width);
  }
  if (from != to) switchPage(from, to);
  if (from == 0 && to == 0 && offset.x < -kLeavePull) {
    // Set before the call, so that scroll events still arriving cannot go back a second time.
    leaving_ = true;
    KRSuperViewController::backAction(nullptr);
    return;
  }
  lastContentOffset = offset;
}

void ActivityMainViewController::scrollViewDidEndDecelerating(ui::ScrollView&) {
  // Scrolling switches early, so the page at rest can differ from toIndex. Pulled from 320 to 330,
  // page 1 is told that it left, as rounding up gives 2; at rest the current page is 1 again and
  // has to hear that it is shown.
  const int current = currentIndex();
  if (current != int(toIndex)) {
    // A half swipe swung back: the screen left for a moment is the one shown again.
    sendDisappear(getViewControllerForIndex(int(toIndex)));
    sendAppear(getViewControllerForIndex(current));
    sendSwitch(getViewControllerForIndex(int(toIndex)), false);
    sendSwitch(getViewControllerForIndex(current), true);
    toIndex = unsigned(current);
  }
  changeTabButtonState(true);
}

}  // namespace parlix
