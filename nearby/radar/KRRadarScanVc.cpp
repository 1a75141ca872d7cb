/*
 * Puts up a dark screen whose round button starts a nearby search while held and ends it when let
 * go. The button, its disc and its hint are built once in viewDidLoad; the radar view is made at
 * the first viewWillAppear and kept in addFriendContainerView. Press and release reach
 * startScanAction and stopScanAction, which drive that view. viewDidLoad has to run before the
 * other steps, because they use hold_.
 */
#include "nearby/radar/KRRadarScanVc.h"

#include "Utils/KRStatusBarUtils.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

namespace kr_radar_scan_vc {

constexpr ui::Color kGround = ui::Color::rgb255(14, 10, 22);
constexpr ui::Color kDisc = ui::Color::rgb255(255, 255, 255, 0.12);
constexpr double kButtonSide = 110;
constexpr double kDiscSide = 116;
// The button sits in the strip the results grid leaves free at the bottom.
constexpr double kDiscBottomSpace = 2;
constexpr double kHintHeight = 36;
// Narrow, so that the radar's exit button at the bottom left stays reachable
// while this container is in front of the radar.
constexpr double kContainerWidth = 180;

}  // namespace kr_radar_scan_vc

// The constructor is private, so std::make_shared could not reach it. The screen has to live in a
// shared_ptr, since sharedAs is used while it is set up.
std::shared_ptr<KRRadarScanVc> KRRadarScanVc::make() { return std::shared_ptr<KRRadarScanVc>(new KRRadarScanVc()); }

KRRadarScanVc::~KRRadarScanVc() {
  // A search never outlives the screen (one already ended is not ended twice).
  if (addFriendContainerView && addFriendContainerView->superview() && addFriendContainerView->isSearching())
    addFriendContainerView->stopGetNearbyUser();
}

void KRRadarScanVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  view()->setBackgroundColor(kr_radar_scan_vc::kGround);
  buildHoldButton();
}

void KRRadarScanVc::buildHoldButton() {
  using namespace kr_radar_scan_vc;
  const ui::Rect b = view()->bounds();
  const double width = kContainerWidth;
  // On a 320 by 568 view the height is 36 + 4 + 116 + 2 = 158, so the container sits at x 70, y
  // 410. Inside it the disc starts at (32, 40) and the button at (35, 43), 3 points in on each
  // side.
  const double height = kHintHeight + 4 + kDiscSide + kDiscBottomSpace;
  const double discTop = kHintHeight + 4;
  KRRadarHoldButton::Layout layout;
  layout.container = ui::Rect((b.width() - width) / 2, b.height() - height, width, height);
  layout.autoresizing = ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin |
                        ui::Autoresizing::FlexibleTopMargin;
  layout.disc = ui::Rect((width - kDiscSide) / 2, discTop, kDiscSide, kDiscSide);
  layout.discColor = kDisc;
  layout.button = ui::Rect((width - kButtonSide) / 2, discTop + (kDiscSide - kButtonSide) / 2, kButtonSide, kButtonSide);
  layout.hint = ui::Rect(0, 0, width, kHintHeight);
  layout.hintColor = ui::Color::whiteColor();
  // The screen owns hold_, so callbacks holding the screen strongly would keep both alive for
  // good.
  std::weak_ptr<KRRadarScanVc> weak = sharedAs<KRRadarScanVc>();
  hold_ = std::make_unique<KRRadarHoldButton>(
      *view(), layout, kHint,
      [weak] {
        if (auto s = weak.lock()) s->startScanAction(s->addFriendBtn.get());
      },
      [weak] {
        if (auto s = weak.lock()) s->stopScanAction(s->addFriendBtn.get());
      });
  addFriendBtn = hold_->button();
  addFriendBg = hold_->disc();
}

std::shared_ptr<ui::View> KRRadarScanVc::hintLabel() const { return hold_ ? hold_->hint() : nullptr; }

void KRRadarScanVc::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  // Made once, so a return from a pushed screen finds the same radar view.
  if (!addFriendContainerView) {
    addFriendContainerView = KRRadarScanView::make(view()->bounds());
    addFriendContainerView->setScanDlg(std::static_pointer_cast<KRRadarScanDlg>(sharedAs<KRRadarScanVc>()));
  }
  showAddFriendView();
  // Set after showAddFriendView, which may have passed 0 to setLabelState.
  if (auto hint = hintLabel()) hint->setAlpha(1);
  KRStatusBarUtils::setStatusBarHide(true);
}

void KRRadarScanVc::viewWillDisappear(bool animated) {
  KRSuperViewController::viewWillDisappear(animated);
  // A screen pushed over the radar, or the way back, ends the hold.
  if (addFriendContainerView && addFriendContainerView->isSearching()) addFriendContainerView->stopGetNearbyUser();
  KRStatusBarUtils::setStatusBarHide(false);
}

void KRRadarScanVc::showAddFriendView() {
  if (!addFriendContainerView) return;
  // The hint state goes to 0 only when presentRadar returns false.
  if (!hold_->presentRadar(*view(), addFriendContainerView, kFade)) setLabelState(0);
}

void KRRadarScanVc::setLabelState(double alpha) { hold_->setHintState(addFriendContainerView.get(), alpha); }

void KRRadarScanVc::startScanAction(ui::Control*) {
  // The radar has to be in place before its search is shown.
  showAddFriendView();
  addFriendContainerView->showRadarScan();
}

void KRRadarScanVc::stopScanAction(ui::Control*) {
  if (addFriendContainerView) addFriendContainerView->stopGetNearbyUser();
  setLabelState(1);
}

void KRRadarScanVc::radarScanExit() {
  // Outside a navigation stack this does nothing. A pop brings viewWillDisappear, which ends a
  // running search.
  if (auto nav = navigationController()) nav->popViewController(true);
}

}  // namespace parlix
