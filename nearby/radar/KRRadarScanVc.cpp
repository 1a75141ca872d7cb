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
  const double height = kHintHeight + 4 + kDiscSide + kDiscBottomSpace;
  auto container = std::make_shared<ui::View>(ui::Rect((b.width() - width) / 2, b.height() - height, width, height));
  container->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin |
                                 ui::Autoresizing::FlexibleTopMargin);
  container->setBackgroundColor(ui::Color::clear());
  view()->addSubview(container);

  const double discTop = kHintHeight + 4;
  addFriendBg = std::make_shared<ui::ImageView>(ui::Rect((width - kDiscSide) / 2, discTop, kDiscSide, kDiscSide));
  addFriendBg->setBackgroundColor(kDisc);
  addFriendBg->layer().cornerRadius = kDiscSide / 2;
  container->addSubview(addFriendBg);

  addFriendBtn = std::make_shared<ui::Button>(
      ui::Rect((width - kButtonSide) / 2, discTop + (kDiscSide - kButtonSide) / 2, kButtonSide, kButtonSide));
  addFriendBtn->setImage(ui::Image::named(kHoldImage), ui::ControlState::Normal);
  addFriendBtn->setImage(ui::Image::named(kHoldingImage), ui::ControlState::Highlighted);
  std::weak_ptr<KRRadarScanVc> weak = sharedAs<KRRadarScanVc>();
  addFriendBtn->addTarget(
      weak,
      [weak](ui::Control& sender, const ui::ControlEventInfo&) {
        if (auto s = weak.lock()) s->startScanAction(&sender);
      },
      ui::ControlEvent::TouchDown);
  addFriendBtn->addTarget(
      weak,
      [weak](ui::Control& sender, const ui::ControlEventInfo&) {
        if (auto s = weak.lock()) s->stopScanAction(&sender);
      },
      ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside | ui::ControlEvent::TouchCancel);
  container->addSubview(addFriendBtn);

  auto hint = std::make_shared<ui::Label>(ui::Rect(0, 0, width, kHintHeight));
  hint->setTag(kHintTag);
  hint->setText(std::string(kHint));
  hint->setFont(ui::Font::systemFont(13));
  hint->setNumberOfLines(2);
  hint->setTextColor(ui::Color::whiteColor());
  hint->setTextAlignment(ui::TextAlignment::Center);
  hint->setBackgroundColor(ui::Color::clear());
  container->addSubview(hint);
}

std::shared_ptr<ui::View> KRRadarScanVc::hintLabel() const {
  auto container = addFriendBg ? addFriendBg->superview() : nullptr;
  return container ? container->viewWithTag(kHintTag) : nullptr;
}

void KRRadarScanVc::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  if (!addFriendContainerView) {
    addFriendContainerView = KRRadarScanView::make(view()->bounds());
    addFriendContainerView->setScanDlg(std::static_pointer_cast<KRRadarScanDlg>(sharedAs<KRRadarScanVc>()));
  }
  showAddFriendView();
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
  if (addFriendContainerView->superview() == view()) {
    setLabelState(0);
    return;
  }
  addFriendContainerView->setAlpha(0);
  view()->addSubview(addFriendContainerView);
  if (auto container = addFriendBtn->superview()) view()->bringSubviewToFront(container);
  std::weak_ptr<KRRadarScanVc> weak = sharedAs<KRRadarScanVc>();
  ui::View::animate(
      kFade,
      [weak] {
        auto s = weak.lock();
        if (!s) return;
        s->addFriendContainerView->setAlpha(1);
        s->addFriendBg->setAlpha(0);
        s->setLabelState(0);
      },
      [weak](bool) {
        auto s = weak.lock();
        if (!s) return;
        s->addFriendBtn->setImage(ui::Image::named(kHoldingImage), ui::ControlState::Normal);
        s->addFriendBtn->setImage(ui::Image::named(kHoldingImage), ui::ControlState::Highlighted);
      });
}

void KRRadarScanVc::setLabelState(double alpha) {
  auto hint = hintLabel();
  if (!hint) return;
  hint->setHidden(addFriendContainerView && addFriendContainerView->currentItemCount() != 0);
  hint->setAlpha(alpha);
}

void KRRadarScanVc::startScanAction(ui::Control*) {
  showAddFriendView();
  addFriendContainerView->showRadarScan();
}

void KRRadarScanVc::stopScanAction(ui::Control*) {
  if (addFriendContainerView) addFriendContainerView->stopGetNearbyUser();
  if (auto hint = hintLabel()) {
    setLabelState(1);
  }
}

void KRRadarScanVc::radarScanExit() {
  if (auto nav = navigationController()) nav->popViewController(true);
}

}  // namespace parlix
