#include "Utils/Views/KRRadarScanView.h"

#include <algorithm>
#include <any>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/KRMediaPlayer.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "data/KRMsgManager.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace kr_radar_scan_view {

constexpr ui::Color kBackground = ui::Color::rgb255(16, 40, 66);
constexpr ui::Color kRing = ui::Color::rgb255(90, 200, 250);
constexpr double kRingSides[] = {300, 210, 120};
constexpr double kPulseInterval = 0.5;
constexpr double kFade = 0.3;
constexpr double kItemHeight = 30;
constexpr double kNoteBottomSpace = 34;

}  // namespace kr_radar_scan_view

std::shared_ptr<KRRadarScanView> KRRadarScanView::make(const ui::Rect& frame) {
  auto view = std::shared_ptr<KRRadarScanView>(new KRRadarScanView(frame));
  view->initRadarView();
  std::weak_ptr<KRRadarScanView> weak = view;
  view->observation_ = base::NotificationCenter::defaultCenter().addObserver(
      std::string(KRMsgManager::kNearbyUserNotification), nullptr, [weak](const base::Notification& n) {
        const auto* msg = std::any_cast<std::shared_ptr<KRMsgItemInfo>>(&n.object);
        if (!msg || !*msg) return;
        auto item = *msg;
        // Events may be posted off the main thread; the view lives on it.
        auto deliver = [weak, item] {
          if (auto self = weak.lock()) self->addUserToNearbyViewContainer(item);
        };
        if (base::isMainThread()) {
          deliver();
        } else {
          base::mainQueue().async(deliver);
        }
      });
  return view;
}

KRRadarScanView::KRRadarScanView(const ui::Rect& frame) : ui::View(frame) {}

KRRadarScanView::~KRRadarScanView() {
  if (observation_) base::NotificationCenter::defaultCenter().removeObserver(observation_);
  if (noOneTimer_) noOneTimer_->invalidate();
  if (pulseTimer_) pulseTimer_->invalidate();
}

void KRRadarScanView::initRadarView() {
  using namespace kr_radar_scan_view;
  const ui::Rect b = bounds();
  setBackgroundColor(kBackground);
  setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  const double centreY = b.height() - 300 + 160;
  for (double side : kRingSides) {
    auto ring = std::make_shared<ui::View>(ui::Rect((b.width() - side) / 2, centreY - side / 2, side, side));
    ring->setBackgroundColor(kRing.withAlpha(0.08));
    ring->layer().cornerRadius = side / 2;
    ring->layer().borderWidth = 1.5;
    ring->layer().borderColor = kRing.withAlpha(0.7);
    ring->setUserInteractionEnabled(false);
    addSubview(ring);
    rings_.push_back(ring);
  }

  backBtn_ = std::make_shared<ui::Button>(ui::Rect(15, b.height() - 62, 50, 24));
  backBtn_->setTitle(std::string(kExitTitle));
  backBtn_->setFont(ui::Font::systemFont(13));
  backBtn_->setTitleColor(ui::Color::whiteColor());
  backBtn_->layer().borderWidth = 1;
  backBtn_->layer().borderColor = ui::Color::gray();
  backBtn_->layer().cornerRadius = 4;
  std::weak_ptr<KRRadarScanView> weak = sharedAs<KRRadarScanView>();
  backBtn_->addTarget(
      weak_from_this(),
      [weak](ui::Control&, const ui::ControlEventInfo&) {
        if (auto self = weak.lock()) self->exitRadarScan();
      },
      ui::ControlEvent::TouchUpInside);
  addSubview(backBtn_);

  noteLabel_ = std::make_shared<ui::Label>(noteFrame());
  noteLabel_->setTextColor(ui::Color::whiteColor());
  noteLabel_->setFont(ui::Font::systemFont(13));
  noteLabel_->setTextAlignment(ui::TextAlignment::Center);
  noteLabel_->setNumberOfLines(5);
  noteLabel_->setBackgroundColor(ui::Color::clear());
  noteLabel_->setText(std::string(kSearchingNote));
  noteLabel_->setAlpha(0);
  addSubview(noteLabel_);

  itemsView_ = std::make_shared<ui::View>(ui::Rect(20, 30, b.width() - 40, 0));
  itemsView_->setBackgroundColor(ui::Color::clear());
  addSubview(itemsView_);
}

// The note takes the exit button's row: one shows while the other is hidden,
// and the owner's hold button above stays clear of both.
ui::Rect KRRadarScanView::noteFrame() const {
  return ui::Rect(0, bounds().height() - 62, bounds().width(), 24);
}

std::string KRRadarScanView::noteText() const { return noteLabel_ ? noteLabel_->text() : std::string(); }

std::string KRRadarScanView::searchId() const {
  if (scanType_ != 0) return gid_;
  auto engine = KorvaleEngine::shareInstancePtr();
  return engine ? engine->uid() : std::string();
}

void KRRadarScanView::showRadarScan() {
  backBtn_->setAlpha(1);
  noteLabel_->setAlpha(0);
  noteLabel_->setText(std::string(kSearchingNote));
  noteLabel_->setFrame(noteFrame());
  std::weak_ptr<KRRadarScanView> weak = sharedAs<KRRadarScanView>();
  ui::View::animate(kr_radar_scan_view::kFade, [weak] {
    if (auto self = weak.lock()) {
      self->backBtn_->setAlpha(0);
      self->noteLabel_->setAlpha(1);
    }
  });
  canAddNearbyUser_ = true;
  if (noOneTimer_) noOneTimer_->invalidate();
  noOneTimer_ = base::Timer::scheduled(kNoOneDelay, false, [weak](base::Timer&) {
    if (auto self = weak.lock()) self->showNoFindUser();
  });
  if (latitude_ == kNoLocation || longitude_ == kNoLocation) {
    refreshLocation();
  } else {
    startGetNearbyUser();
  }
  startAnimation();
}

void KRRadarScanView::refreshLocation() {
  if (net::Reachability::forInternetConnection()->currentReachabilityStatus() == net::NotReachable) {
    noteLabel_->setText(std::string(kNoNetworkNote));
    return;
  }
  if (!KRLocationServiceUtil::isLocationServiceOpen()) {
    noteLabel_->setText(std::string(kLocationOffNote));
    return;
  }
  std::weak_ptr<KRRadarScanView> weak = sharedAs<KRRadarScanView>();
  KRLocationServiceUtil::shareInstance().getUserCurrentLocation(
      KRLocationServiceUtil::Failure(), [weak](const geo::Location& fix) {
        auto self = weak.lock();
        if (!self) return;
        const geo::Coordinate at = fix.coordinate;
        if (at.latitude == kNoLocation && at.longitude == kNoLocation) return;
        self->latitude_ = at.latitude;
        self->longitude_ = at.longitude;
        // A fix that comes after the release starts nothing.
        if (!self->canAddNearbyUser_) return;
        self->startGetNearbyUser();
        self->startAnimation();
      });
}

void KRRadarScanView::startGetNearbyUser() {
  canAddNearbyUser_ = true;
  ui::Application::shared().setIdleTimerDisabled(true);
  if (latitude_ == kNoLocation || longitude_ == kNoLocation) return;
  if (auto engine = KorvaleEngine::shareInstancePtr())
    (void)engine->getSameTimeUserOrGroupWithType(scanType_, searchId(), longitude_, latitude_);
}

void KRRadarScanView::stopGetNearbyUser() {
  ui::Application::shared().setIdleTimerDisabled(false);
  if (noOneTimer_) noOneTimer_->invalidate();
  noOneTimer_.reset();
  backBtn_->setAlpha(0);
  noteLabel_->setAlpha(1);
  std::weak_ptr<KRRadarScanView> weak = sharedAs<KRRadarScanView>();
  ui::View::animate(kr_radar_scan_view::kFade, [weak] {
    if (auto self = weak.lock()) {
      self->backBtn_->setAlpha(1);
      self->noteLabel_->setAlpha(0);
    }
  });
  latitude_ = kNoLocation;
  longitude_ = kNoLocation;
  canAddNearbyUser_ = false;
  if (auto engine = KorvaleEngine::shareInstancePtr())
    (void)engine->endGetSameTimeUserOrGroupWithType(scanType_, searchId());
  stopAnimation();
}

void KRRadarScanView::exitRadarScan() {
  if (auto dlg = scanDlg_.lock()) {
    findUser_ = false;
    dlg->radarScanExit();
  }
}

void KRRadarScanView::addUserToNearbyViewContainer(const std::shared_ptr<KRMsgItemInfo>& msg) {
  if (!canAddNearbyUser_ || !msg) return;
  const nlohmann::json source = msg->srcDic();
  const std::string id = base::json::stringForKey(source, "id");
  if (id.empty()) return;
  findUser_ = true;
  noteLabel_->setText(std::string(kSearchingNote));
  noteLabel_->setFrame(noteFrame());
  const bool known = std::any_of(items_.begin(), items_.end(), [&](const Item& i) { return i.id == id; });
  if (known) return;
  Item item;
  item.id = id;
  item.name = msg->srcDes().value_or(id);
  item.isGroup = msg->bodyType().value_or("") == "realtime_recommend_group";
  items_.push_back(std::move(item));
  layoutItems();
}

void KRRadarScanView::layoutItems() {
  using namespace kr_radar_scan_view;
  for (const auto& sub : itemsView_->subviews()) sub->removeFromSuperview();
  double y = 0;
  for (const auto& item : items_) {
    auto row = std::make_shared<ui::Label>(ui::Rect(0, y, itemsView_->bounds().width(), kItemHeight - 4));
    row->setText((item.isGroup ? "群组 " : "") + item.name);
    row->setFont(ui::Font::boldSystemFont(15));
    row->setTextColor(ui::Color::whiteColor());
    row->setTextAlignment(ui::TextAlignment::Center);
    row->setBackgroundColor(kRing.withAlpha(0.35));
    row->layer().cornerRadius = 6;
    itemsView_->addSubview(row);
    y += kItemHeight;
  }
  ui::Rect frame = itemsView_->frame();
  frame.size.height = y;
  itemsView_->setFrame(frame);
}

void KRRadarScanView::showNoFindUser() {
  if (findUser_ || noteLabel_->text() == kLocationOffNote) return;
  noteLabel_->setText(std::string(kNoOneNote));
  const ui::Size fits = noteLabel_->sizeThatFits(ui::Size{200, 1e6});
  const ui::Rect b = bounds();
  noteLabel_->setFrame(
      ui::Rect((b.width() - 200) / 2, b.height() - kr_radar_scan_view::kNoteBottomSpace - fits.height, 200, fits.height));
}

void KRRadarScanView::startAnimation() {
  KRMediaPlayer::shareInstance().playNearbyUserSound();
  if (pulseTimer_ && pulseTimer_->isValid()) return;
  std::weak_ptr<KRRadarScanView> weak = sharedAs<KRRadarScanView>();
  pulseTimer_ = base::Timer::scheduled(kr_radar_scan_view::kPulseInterval, true, [weak](base::Timer&) {
    auto self = weak.lock();
    if (!self) return;
    // The rings light up one after the other, outwards.
    self->pulse_ = (self->pulse_ + 1) % int(self->rings_.size());
    for (size_t i = 0; i < self->rings_.size(); ++i) {
      const bool lit = int(self->rings_.size() - 1 - i) == self->pulse_;
      self->rings_[i]->setBackgroundColor(kr_radar_scan_view::kRing.withAlpha(lit ? 0.3 : 0.08));
    }
  });
}

void KRRadarScanView::stopAnimation() {
  if (pulseTimer_) pulseTimer_->invalidate();
  pulseTimer_.reset();
  for (const auto& ring : rings_) ring->setBackgroundColor(kr_radar_scan_view::kRing.withAlpha(0.08));
  KRMediaPlayer::shareInstance().stopPlayNearbyUserSound();
}

}  // namespace parlix
