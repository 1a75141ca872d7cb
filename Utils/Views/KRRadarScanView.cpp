/*
 * Runs a search that lasts as long as a hold. showRadarScan opens the hold, arms the no-one timer
 * and, when no coordinates are stored, asks for a fix whose callback sends the request through
 * startGetNearbyUser; stopGetNearbyUser closes the hold and forgets the coordinates. Matches come
 * by a separate path, a notification, and reach the grid only while canAddNearbyUser_ is set. The
 * callbacks can arrive after a release or after the view is gone, so they lock a weak pointer
 * first and rely on that flag, the coordinates and findUser_ to decide what still applies.
 */
#include "Utils/Views/KRRadarScanView.h"

#include <algorithm>
#include <any>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/KRMediaPlayer.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "data/KRMsgManager.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace kr_radar_scan_view {

constexpr double kFade = 0.3;
constexpr double kSweepSide = 320;
constexpr double kSweepAboveBottom = 300;
constexpr double kNoteWidth = 320;
constexpr double kNoteAboveBottom = 150;
constexpr double kNoteHeight = 40;
constexpr double kNoOneWidth = 200;
constexpr double kNoOneBottomSpace = 130;

// A function-local static is built at its first use, so a maker installed during another file's
// static initialisation finds it ready.
KRRadarScanView::GridMaker& gridMaker() {
  static KRRadarScanView::GridMaker maker;
  return maker;
}

}  // namespace kr_radar_scan_view

void KRRadarScanView::setNearbyUserViewMaker(GridMaker maker) { kr_radar_scan_view::gridMaker() = std::move(maker); }

// Two steps, because sharedAs and weak_from_this need an owning shared_ptr, which does not exist
// yet inside the constructor.
std::shared_ptr<KRRadarScanView> KRRadarScanView::make(const ui::Rect& frame) {
  auto view = std::shared_ptr<KRRadarScanView>(new KRRadarScanView(frame));
  view->initRadarView();
  std::weak_ptr<KRRadarScanView> weak = view;
  view->observation_ = base::NotificationCenter::defaultCenter().addObserver(
      std::string(KRMsgManager::kNearbyUserNotification), nullptr, [weak](const base::Notification& n) {
        // The pointer form of any_cast gives null instead of throwing when the object holds
        // another type, so such a payload is dropped here.
        const auto* msg = std::any_cast<std::shared_ptr<KRMsgItemInfo>>(&n.object);
        if (!msg || !*msg) return;
        auto item = *msg;
        // Events may be posted off the main thread; the view lives on it.
        auto deliver = [weak, item] {
          // The view is locked only once this runs on the main thread; a match still queued when
          // the view dies is dropped.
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
  if (soundPlayTimer_) soundPlayTimer_->invalidate();
  restoreStatusBarStyle();
}

void KRRadarScanView::initRadarView() {
  using namespace kr_radar_scan_view;
  latitude_ = kNoLocation;
  longitude_ = kNoLocation;
  setBackgroundColor(ui::Color::clear());
  setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  const ui::Rect b = bounds();

  // The ground reaches under the status bar too.
  const double bar = ui::Application::shared().statusBarHeight();
  // Shifted up by the bar and taller by as much, so the bottom edge stays put: a 20 point bar and
  // 568 high bounds give -20 to 568.
  auto ground = std::make_shared<ui::ImageView>(ui::Rect(0, -bar, b.width(), b.height() + bar));
  ground->setImage(ui::Image::named(b.height() > 500 ? kTallBackground : kBackground));
  ground->setUserInteractionEnabled(false);
  addSubview(ground);

  sweepView_ = std::make_shared<ui::ImageView>(
      ui::Rect((b.width() - kSweepSide) / 2, b.height() - kSweepAboveBottom, kSweepSide, kSweepSide));
  sweepView_->setTag(kAnimationTag);
  std::vector<ui::ConstImagePtr> frames;
  for (int n = kFirstFrame; n <= kLastFrame; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, kFrameFormat.data(), n);
    auto frame = ui::Image::named(name);
    if (!frame->isPlaceholder()) frames.push_back(frame);
  }
  sweepView_->setAnimationImages(std::move(frames));
  sweepView_->animationDuration = kSweepDuration;
  sweepView_->setHidden(true);
  sweepView_->setUserInteractionEnabled(false);
  addSubview(sweepView_);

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
  noteLabel_->setUserInteractionEnabled(false);
  addSubview(noteLabel_);
}

ui::Rect KRRadarScanView::noteFrame() const {
  using namespace kr_radar_scan_view;
  const ui::Rect b = bounds();
  return ui::Rect((b.width() - kNoteWidth) / 2, b.height() - kNoteAboveBottom, kNoteWidth, kNoteHeight);
}

int KRRadarScanView::currentItemCount() const {
  // A grid taken off its parent is still held in nearbyUsersView_, so the superview test is what
  // makes it count as 0.
  return nearbyUsersView_ && nearbyUsersView_->superview() ? nearbyUsersView_->itemCount() : 0;
}

ui::Rect KRRadarScanView::frameOfPreviewUserInfoView() {
  auto parent = superview();
  return parent ? parent->bounds() : bounds();
}

std::shared_ptr<ui::View> KRRadarScanView::rootSuperView() { return superview(); }

void KRRadarScanView::didMoveToSuperview() {
  ui::View::didMoveToSuperview();
  if (superview()) {
    // Light text on the dark radar while it is shown.
    if (!originalStyle_) {
      // Saved once per showing: a move to another parent while light text is on must not overwrite
      // the saved style with LightContent.
      originalStyle_ = ui::Application::shared().statusBarStyle();
      ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::LightContent);
    }
    return;
  }
  restoreStatusBarStyle();
  // The grid goes with the radar; a later match starts a new one.
  if (nearbyUsersView_) nearbyUsersView_->removeFromSuperview();
}

void KRRadarScanView::restoreStatusBarStyle() {
  // The exit button, the removal and the destructor can all come here for one showing; the first
  // empties originalStyle_ and the rest do nothing, so a style set in between is kept.
  if (!originalStyle_) return;
  ui::Application::shared().setStatusBarStyle(*originalStyle_);
  originalStyle_.reset();
}

std::string KRRadarScanView::noteText() const { return noteLabel_ ? noteLabel_->text() : std::string(); }

// Read afresh at the start and at the end, so the scan type, group id and signed-in user must stay
// the same through a hold, or the end names another search than the start.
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
  // Set before the location is asked for, because the fix callback starts a search only while this
  // holds; it also lets matches in before any fix.
  canAddNearbyUser_ = true;
  // A second hold gets its own full 5 s; the earlier timer must not fire into it.
  if (noOneTimer_) noOneTimer_->invalidate();
  noOneTimer_ = base::Timer::scheduled(kNoOneDelay, false, [weak](base::Timer&) {
    if (auto self = weak.lock()) self->showNoFindUser();
  });
  if (latitude_ == kNoLocation || longitude_ == kNoLocation) {
    refreshLocation();
  } else {
    startGetNearbyUser();
  }
  if (soundPlayTimer_) soundPlayTimer_->invalidate();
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
        // Stored even after a release, so the next hold can start from it; stopGetNearbyUser has
        // cleared the older values by then.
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
  if (soundPlayTimer_) soundPlayTimer_->invalidate();
  soundPlayTimer_.reset();
  // Forgetting the coordinates makes the next hold ask for a fresh fix instead of searching from
  // an old place.
  latitude_ = kNoLocation;
  longitude_ = kNoLocation;
  canAddNearbyUser_ = false;
  // Sent for a hold that never got a fix too, so an end can reach the engine with no start before
  // it.
  if (auto engine = KorvaleEngine::shareInstancePtr())
    (void)engine->endGetSameTimeUserOrGroupWithType(scanType_, searchId());
  stopAnimation();
}

void KRRadarScanView::exitRadarScan() {
  restoreStatusBarStyle();
  if (auto dlg = scanDlg_.lock()) {
    findUser_ = false;
    dlg->radarScanExit();
  }
}

void KRRadarScanView::addUserToNearbyViewContainer(const std::shared_ptr<KRMsgItemInfo>& msg) {
  if (!canAddNearbyUser_ || !msg) return;
  if (!nearbyUsersView_ || !nearbyUsersView_->superview()) {
    const auto& maker = kr_radar_scan_view::gridMaker();
    if (!maker) {
      PLX_LOG_WARN("no results grid installed; a radar match is not shown");
      return;
    }
    ui::Rect frame = bounds();
    // 568 high bounds leave a grid of 468; bounds under 100 high clamp to 0 rather than go
    // negative.
    frame.size.height = std::max(0.0, frame.height() - kGridBottomSpace);
    nearbyUsersView_ = maker(frame);
    if (!nearbyUsersView_) return;
    // The grid receives this as a weak_ptr; an owning pointer would close a cycle, since the radar
    // owns the grid.
    nearbyUsersView_->setDelegate(std::static_pointer_cast<KRNearByUserViewDelegate>(sharedAs<KRRadarScanView>()));
    nearbyUsersView_->setGid(gid_);
    nearbyUsersView_->setScanType(scanType_);
    // Below the note and the exit button, above the ground and the sweep.
    insertSubviewBelow(nearbyUsersView_, backBtn_);
  }
  // Reached only with a grid in place, so a missing maker still lets the no-one note appear.
  findUser_ = true;
  noteLabel_->setText(std::string(kSearchingNote));
  noteLabel_->setFrame(noteFrame());
  nearbyUsersView_->addItem(msg);
}

void KRRadarScanView::showNoFindUser() {
  // The location note stays up past the timer; the no-network note is not held back and gives way
  // to the no-one note.
  if (findUser_ || noteLabel_->text() == kLocationOffNote) return;
  using namespace kr_radar_scan_view;
  noteLabel_->setText(std::string(kNoOneNote));
  // The 1e6 height leaves the text free to wrap at width 200. The bottom edge is then fixed and
  // the note grows upward: in 568 high bounds a 48 high note runs from 390 to 438.
  const ui::Size fits = noteLabel_->sizeThatFits(ui::Size{kNoOneWidth, 1e6});
  const ui::Rect b = bounds();
  noteLabel_->setFrame(
      ui::Rect((b.width() - kNoOneWidth) / 2, b.height() - kNoOneBottomSpace - fits.height, kNoOneWidth, fits.height));
}

void KRRadarScanView::startAnimation() {
  sweepView_->setHidden(false);
  // Both showRadarScan and the fix callback come here in one hold; the check keeps the running
  // sweep from starting over.
  if (!sweepView_->isAnimating()) sweepView_->startAnimating();
  KRMediaPlayer::shareInstance().playNearbyUserSound();
}

void KRRadarScanView::stopAnimation() {
  sweepView_->stopAnimating();
  sweepView_->setHidden(true);
  KRMediaPlayer::shareInstance().stopPlayNearbyUserSound();
}

}  // namespace parlix
