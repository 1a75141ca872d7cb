/*
 * Runs a map screen with two uses: showing a given place with driving routes to it, or letting the
 * user drag the map under a fixed pin and hand the named place to the opener. setArgs has to come
 * before viewDidLoad, which branches on showMode. A coordinate from the arguments, the location
 * service or the map's centre goes to reverseGeocode, and an accepted answer to showAnnotationAt,
 * which reveals the button behind sendPosition. The flags ichanged, istartloading and isCancle and
 * the counter ownMoves_ are shared by the map callbacks and the lookup to tell outdated answers
 * and the screen's own moves from current ones.
 */
#include "nearby/places/MapChooseVcViewController.h"

#include <cmath>
#include <algorithm>
#include <cstdio>

#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "Utils/Views/KRActionSheet.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "platform/base/Dispatch.h"
#include "platform/map/MapItem.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix {

namespace map_choose_vc_view_controller {
constexpr double kBackButtonLeft = 11;
constexpr double kBackButtonBottom = 51;

// Exact comparison works because the marker is assigned as it is, never calculated.
bool isNoPosition(geo::Coordinate c) {
  return c.latitude == MapChooseVcViewController::kNoPosition.latitude &&
         c.longitude == MapChooseVcViewController::kNoPosition.longitude;
}

// A zero in either part counts as no fix yet, so the buttons ask the location service before they
// use the coordinate.
bool isKnown(geo::Coordinate c) { return c.latitude != 0 && c.longitude != 0; }

// A number in its default decimal text (as many digits as it needs, none fixed).
std::string decimal(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// Gives six decimals whatever the value: 39.9 becomes "39.900000", where decimal gives "39.9".
std::string fixed(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%f", v);
  return buf;
}

// What the opener gets for a placemark: its name and its description.
KRScreenFactories::MapChooseArgs::Place placeOf(const geo::Placemark& mark) {
  // A named place: the chat labels it by its name, the pin by its address.
  if (mark.name || mark.address) return {mark.name.value_or(""), mark.description()};
  // With neither name nor address the district stands in. Locality "Springfield" and sub-locality
  // "Northside" give the name "Northside" and the description "SpringfieldNorthside", with no
  // separator; without a sub-locality both are "Springfield".
  const std::string locality = mark.locality.value_or("");
  const std::string sub = mark.subLocality.value_or("");
  return {sub.empty() ? locality : sub, locality + sub};
}
}  // namespace map_choose_vc_view_controller

namespace mcv = map_choose_vc_view_controller;

// Show mode needs both coordinates; with just one of them the screen stays in send mode.
void MapChooseVcViewController::setArgs(KRScreenFactories::MapChooseArgs args) {
  if (args.latitude && args.longitude) setCurrentLocation(*args.latitude, *args.longitude);
  if (args.showPlaceTitle) showPlaceTitle = *args.showPlaceTitle;
  bShowCurrent = args.showsUserLocation;
  selectDelegater = std::move(args.didSelectMapLocationAt);
}

// Sets the place to show, not the user's own position, which is currentLocation. The two counters
// must be 1 here: at iloadfirst 0 updateAnnotationByLocation returns at once, and at ichanged 0
// reverseGeocode drops the answer.
void MapChooseVcViewController::setCurrentLocation(double latitude, double longitude) {
  showMode = true;
  showLocation = {latitude, longitude};
  iloadfirst = 1;
  ichanged = 1;
}

// Keeps what lies between the first comma and the '@': "Cafe,12 Main Street@x" gives "12 Main
// Street". The cut at '@' comes first, so a comma behind it does not count, and a text without a
// comma stays whole.
std::string MapChooseVcViewController::subtitleOf(std::string_view description) {
  std::string_view text = description.substr(0, description.find('@'));
  if (auto comma = text.find(','); comma != std::string_view::npos) text.remove_prefix(comma + 1);
  return std::string(text);
}

// Truncation gives a tolerance of 0.00002 degrees of latitude and 0.00005 of longitude. A latitude
// difference of 0.00001 gives 0.5, cut to 0, so not away; 0.00003 gives 1.5, cut to 1, so away.
bool MapChooseVcViewController::isAwayFromCurrent(geo::Coordinate current, geo::Coordinate centre) {
  return std::trunc((current.latitude - centre.latitude) * 50000) != 0 ||
         std::trunc((current.longitude - centre.longitude) * 20000) != 0;
}

// Coordinates go out unconverted, latitude first, and coord_type tells the app to read them as
// GCJ-02.
std::string MapChooseVcViewController::baiduRouteURL(geo::Coordinate from, geo::Coordinate to) {
  return "baidumap://map/direction?origin=" + mcv::decimal(from.latitude) + "," + mcv::decimal(from.longitude) +
         "&destination=" + mcv::decimal(to.latitude) + "," + mcv::decimal(to.longitude) +
         "&mode=driving&src=fenro&coord_type=gcj02";
}

std::string MapChooseVcViewController::amapRouteURL(geo::Coordinate to) {
  return "iosamap://navi?sourceApplication=fenro&backScheme=fenro://&lat=" + mcv::fixed(to.latitude) +
         "&lon=" + mcv::fixed(to.longitude) + "&dev=1&style=2";
}

std::string MapChooseVcViewController::webRouteURL(const std::string& host, geo::Coordinate from,
                                                   geo::Coordinate to) {
  return "http://" + host + "/maps?saddr=" + mcv::fixed(from.latitude) + "," + mcv::fixed(from.longitude) +
         "&daddr=" + mcv::fixed(to.latitude) + "," + mcv::fixed(to.longitude) + "&dirfl=d";
}

// Both modes share this button and action, and sendPosition branches on showMode. In show mode
// viewDidLoad replaces the title and showAnnotationAt the button's text.
void MapChooseVcViewController::initNormalTitleNavBarSubviews() {
  setTitle(std::string(kSendTitle));
  setRightButtonWithTitle(std::string(kSelectTitle), action(&MapChooseVcViewController::sendPosition));
}

void MapChooseVcViewController::viewDidLoad() {
  // Dragging the map must not take the screen away.
  setDisablePan(true);
  KRSuperViewController::viewDidLoad();
  bDisappear = false;
  auto root = view();
  const ui::Rect b = root->bounds();
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  mapContainerView = std::make_shared<ui::View>(ui::Rect(0, top, b.width(), b.height() - top));
  mapContainerView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  // Index 0 puts the map behind the views the base class has already added.
  root->insertSubview(mapContainerView, 0);
  mapView = std::make_shared<map::MapView>(mapContainerView->bounds());
  mapView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  mapContainerView->addSubview(mapView);

  // The pin's point is the map's centre.
  floatingPin = std::make_shared<ui::ImageView>(ui::Image::named(kPinPicture));
  const ui::Rect m = mapContainerView->bounds();
  // The bottom edge, not the middle, sits on the centre. In a 320 by 500 container a pin of 20 by
  // 30 would start at x 150, y 220 and end at y 250.
  floatingPin->setFrame({m.midX() - kPinSize.width / 2, m.midY() - kPinSize.height, kPinSize.width, kPinSize.height});
  // Touches have to reach the map below, or a drag begun on the pin would not move it.
  floatingPin->setUserInteractionEnabled(false);
  floatingPin->setHidden(true);
  mapContainerView->addSubview(floatingPin);
  // Stays hidden until showAnnotationAt has a place to send or to route to.
  if (titleNavBarRightBtn) titleNavBarRightBtn->setHidden(true);

  if (showMode) {
    setTitle(std::string(kShowTitle));
    updateAnnotationByLocation(showLocation, false);
  }

  hud = ui::ProgressHUD::showHUDAddedTo(mapContainerView, true);
  hud->setLabelText(std::string(kHudText));
  // hudAttached tests for the superview, so a HUD that stayed attached after hiding would keep
  // loadAnnotation from ever starting the hop.
  hud->removeFromSuperviewOnHide = true;

  backCurrentBtn = std::make_shared<ui::Button>(
      ui::Rect(mcv::kBackButtonLeft, m.height() - mcv::kBackButtonBottom - kBackButtonSize, kBackButtonSize,
               kBackButtonSize));
  // The top margin gives way when the container's height changes, so the button keeps its distance
  // from the bottom edge.
  backCurrentBtn->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin);
  backCurrentBtn->setImage(ui::Image::named(kBackAwayPicture));
  backCurrentBtn->setAccessibilityLabel("back to current location");
  std::weak_ptr<MapChooseVcViewController> weak = sharedAs<MapChooseVcViewController>();
  backCurrentBtn->addTarget(
      weak,
      [weak](ui::Control& sender, const ui::ControlEventInfo&) {
        if (auto self = weak.lock()) self->backTOCurrentLocation(&sender);
      },
      ui::ControlEvent::TouchUpInside);
  mapContainerView->addSubview(backCurrentBtn);

  // Show mode needs the user's position for routes and the back button alone, and those ask for it
  // when pressed.
  if (showMode) return;
  KRLocationServiceUtil::shareInstance().getUserCurrentLocation(
      KRLocationServiceUtil::Failure([weak](const std::optional<std::string>& text) {
        auto self = weak.lock();
        if (!self) return;
        if (self->hud) self->hud->hide(true);
        self->showAlter(text && !text->empty() ? *text : std::string(kLocationFailed));
      }),
      KRLocationServiceUtil::Success([weak](const geo::Location& fix) {
        auto self = weak.lock();
        if (!self || !self->bShowCurrent || self->bDisappear) return;
        self->currentLocation = fix.coordinate;
        self->iloadfirst = 1;
        // isFlip is set once a map move has brought up the floating pin. A fix that arrives later
        // still updates currentLocation but must not replace the place chosen by that move.
        // Passing false exempts this lookup from the ichanged and istartloading checks.
        if (!self->isFlip) self->reverseGeocode(fix.coordinate, false);
      }));
}

void MapChooseVcViewController::viewDidAppear(bool animated) {
  KRSuperViewController::viewDidAppear(animated);
  // Setting the delegate here keeps map callbacks during set-up, before the view has appeared,
  // from reaching the handlers below.
  mapView->setDelegate(std::static_pointer_cast<map::MapViewDelegate>(sharedAs<MapChooseVcViewController>()));
}

void MapChooseVcViewController::viewWillDisappear(bool animated) {
  KRSuperViewController::viewWillDisappear(animated);
  if (mRgeo) mRgeo->cancelGeocode();
  mRgeo.reset();
  // Makes later lookups and map loading callbacks return early, as the geocoder is already gone.
  bDisappear = true;
}

bool MapChooseVcViewController::hudAttached() const { return hud && hud->superview(); }

void MapChooseVcViewController::removeMarks() {
  // The user's own location is no annotation of the list.
  mapView->removeAnnotations(mapView->annotations());
}

// Does nothing until a first position is known, that is while iloadfirst is 0. With animated the
// pin hops and a loading mark may follow while the lookup runs.
void MapChooseVcViewController::updateAnnotationByLocation(geo::Coordinate at, bool animated) {
  if (iloadfirst == 0) return;
  removeMarks();
  if (animated) loadAnnotation();
  reverseGeocode(at, true);
}

void MapChooseVcViewController::loadAnnotation() {
  // A second hop must not start during the first: it would read the raised centre as its resting
  // place, and the pin would end one kHopHeight too high. Under the HUD no hop is needed, since
  // that already shows progress.
  if (floatingPin->isHidden() || isLoadingAnimation || hudAttached()) return;
  isLoadingAnimation = true;
  std::weak_ptr<MapChooseVcViewController> weak = sharedAs<MapChooseVcViewController>();
  base::MainQueue::shared().after(kHopDelay, [weak] {
    auto self = weak.lock();
    if (!self) return;
    const ui::Point rest = self->floatingPin->center();
    ui::View::animate(
        kHopDuration, [self, rest] { self->floatingPin->setCenter({rest.x, rest.y - kHopHeight}); },
        [weak, rest](bool) {
          auto self = weak.lock();
          if (!self) return;
          self->floatingPin->setCenter(rest);
          self->isLoadingAnimation = false;
          // At the centre the pin marks now: a drag may have ended again since the hop began.
          if (!self->isCancle) self->addLoadingEmptyMark(self->mapView->centerCoordinate());
        });
  });
}

// Puts up a placeholder with a spinner until the lookup answers. isShowLoading records that it is
// waiting, which mapViewDidFinishLoadingMap checks before asking again.
void MapChooseVcViewController::addLoadingEmptyMark(geo::Coordinate at) {
  removeMarks();
  auto mark = std::make_shared<MapChooseAnnotationView>(at, " ", " ");
  mark->isShowIndicator = true;
  mapView->addAnnotation(mark);
  place_marks::centreOnOwnMark(*mapView, at, iloadfirst, ownMoves_, kSpan);
  place_marks::selectOwnMark(*mapView, mark, ownMoves_);
  isShowLoading = true;
}

// Looks up the place at a coordinate, with one new geocoder per request so that the pointer
// identifies the request. coordinateForm marks lookups tied to the map's state, whose answers are
// dropped if the map has moved or is loading tiles.
void MapChooseVcViewController::reverseGeocode(geo::Coordinate at, bool coordinateForm) {
  if (mRgeo) mRgeo->cancelGeocode();
  mRgeo = geo::Geocoder::make();
  if (bDisappear) return;
  // Kept because the mark and sendPosition use the coordinate asked for, not one from the
  // placemark. Every rejected current answer resets it to kNoPosition.
  reseverLocation = at;
  std::weak_ptr<MapChooseVcViewController> weak = sharedAs<MapChooseVcViewController>();
  // Held weakly so that the callback does not itself keep a replaced geocoder alive.
  std::weak_ptr<geo::Geocoder> asked = mRgeo;
  mRgeo->reverseGeocodeLocation(at, [weak, asked, coordinateForm](const std::vector<geo::Placemark>& marks,
                                                                 const std::optional<base::Error>& error) {
    auto self = weak.lock();
    // A replaced or dropped geocoder's answer is stale, even when it still comes.
    auto current = asked.lock();
    if (!self || !current || current != self->mRgeo) return;
    if (marks.empty() || error) {
      self->reseverLocation = kNoPosition;
      // Reports the failure just while the first HUD is up. showAnnotationAt discards it, so in
      // send mode a later failure shows when sendPosition finds kNoPosition.
      if (self->hudAttached()) {
        self->hud->setMode(ui::ProgressHUDMode::Text);
        self->hud->setLabelText(std::string(kLookupFailed));
        self->hud->hide(true, kHudHideDelay);
      }
      return;
    }
    if (self->bDisappear) {
      self->reseverLocation = kNoPosition;
      return;
    }
    if (coordinateForm && (self->ichanged == 0 || self->istartloading == 1)) {
      self->reseverLocation = kNoPosition;
      return;
    }
    self->ichanged = 0;
    // A hop may still be running; without this its completion would cover the result with a
    // loading mark.
    self->isCancle = true;
    self->showAnnotationAt(marks.front());
  });
}

void MapChooseVcViewController::showAnnotationAt(const geo::Placemark& placemark) {
  if (mcv::isNoPosition(reseverLocation)) return;
  selectedPlace = placemark;
  removeMarks();
  auto mark = std::make_shared<MapChooseAnnotationView>(reseverLocation, std::string(kMarkTitle),
                                                        subtitleOf(mcv::placeOf(placemark).description));
  mapView->addAnnotation(mark);
  place_marks::centreOnOwnMark(*mapView, reseverLocation, iloadfirst, ownMoves_, kSpan);
  place_marks::selectOwnMark(*mapView, mark, ownMoves_);
  // The annotation now marks the spot, so the floating pin would be a second one on top of it.
  floatingPin->setHidden(true);
  if (titleNavBarRightBtn) {
    titleNavBarRightBtn->setHidden(false);
    if (showMode) titleNavBarRightBtn->setTitle(std::string(kRouteTitle));
  }
  isShowLoading = false;
  if (hud) {
    hud->hide(false);
    hud->removeFromSuperview();
    hud.reset();
  }
}

// ---- The map's delegate ----

map::AnnotationViewPtr MapChooseVcViewController::viewForAnnotation(map::MapView& map,
                                                                    const map::AnnotationPtr& annotation) {
  return place_marks::markView(map, annotation);
}

// Invalidates what belongs to the old centre: ichanged 0 drops a pending coordinateForm answer,
// and isCancle keeps a running hop from adding its loading mark.
void MapChooseVcViewController::regionWillChange(map::MapView&, bool) {
  if (!mapCallbacksApply()) return;
  removeMarks();
  if (iloadfirst > 0) {
    floatingPin->setHidden(false);
    isFlip = true;
  }
  ichanged = 0;
  istartloading = 0;
  isCancle = true;
}

void MapChooseVcViewController::regionDidChange(map::MapView& map, bool) {
  if (isAwayFromCurrent(currentLocation, map.centerCoordinate()))
    backCurrentBtn->setImage(ui::Image::named(kBackAwayPicture));
  // Moves made by the screen itself are counted in ownMoves_. Each uses up one count here and
  // starts no lookup; otherwise centring on a result would trigger the next lookup.
  if (ownMoves_ > 0) {
    --ownMoves_;
    return;
  }
  if (!mapCallbacksApply()) return;
  ichanged = 1;
  removeMarks();
  isCancle = false;
  updateAnnotationByLocation(map.centerCoordinate(), true);
}

void MapChooseVcViewController::mapViewWillStartLoadingMap(map::MapView&) {
  if (showMode || bDisappear) return;
  // While this is 1 reverseGeocode drops coordinateForm answers. Show mode returns above, so its
  // lookup is not affected by tile loading.
  istartloading = 1;
  ichanged = 1;
}

// ichanged still at 1 together with isShowLoading means the loading mark is up and no answer has
// been accepted, since an accepted one clears both.
void MapChooseVcViewController::mapViewDidFinishLoadingMap(map::MapView& map) {
  if (showMode || bDisappear) return;
  istartloading = 0;
  // A result that came while the tiles loaded was dropped: ask again.
  if (ichanged == 1 && iloadfirst > 1 && isShowLoading) updateAnnotationByLocation(map.centerCoordinate(), false);
}

// ---- Buttons ----

void MapChooseVcViewController::withCurrentLocation(std::function<void()> then) {
  std::weak_ptr<MapChooseVcViewController> weak = sharedAs<MapChooseVcViewController>();
  KRLocationServiceUtil::shareInstance().getUserCurrentLocation(
      KRLocationServiceUtil::Failure([weak](const std::optional<std::string>& text) {
        // After a failure the continuation never runs, and the alert's button leaves the screen.
        if (auto self = weak.lock()) self->showAlter(text && !text->empty() ? *text : std::string(kLocationFailed));
      }),
      KRLocationServiceUtil::Success([weak, then](const geo::Location& fix) {
        auto self = weak.lock();
        if (!self) return;
        // Must be stored before the continuation runs, because both callers read currentLocation
        // in it.
        self->currentLocation = fix.coordinate;
        then();
      }));
}

void MapChooseVcViewController::backTOCurrentLocation(ui::Control*) {
  // Changes at once, before the map moves; regionDidChange puts the other picture back if the
  // centre ends up away from the user.
  backCurrentBtn->setImage(ui::Image::named(kBackPicture));
  // A user move: in send mode the new centre is named like after a drag.
  if (!mcv::isKnown(currentLocation)) {
    std::weak_ptr<MapChooseVcViewController> weak = sharedAs<MapChooseVcViewController>();
    withCurrentLocation([weak] {
      if (auto self = weak.lock()) self->mapView->setCenterCoordinate(self->currentLocation, true);
    });
    return;
  }
  mapView->setCenterCoordinate(currentLocation, true);
}

void MapChooseVcViewController::sendPosition(ui::Control*) {
  if (!showMode) {
    // A failed or dropped lookup leaves no position to hand on: the opener
    // would drop it while the screen closed as if it had been sent.
    const geo::Coordinate at = reseverLocation;
    // The negated comparisons also reject NaN, which "> 90" would let through.
    if (!selectedPlace || mcv::isNoPosition(at) || !(std::fabs(at.latitude) <= 90) ||
        !(std::fabs(at.longitude) <= 180)) {
      showTip(kLookupFailed);
      return;
    }
    if (selectDelegater) selectDelegater(mcv::placeOf(*selectedPlace), at.latitude, at.longitude);
    backAction(nullptr);
    return;
  }
  std::vector<std::string> titles;
  auto& app = ui::Application::shared();
  if (app.canOpenURL(kBaiduScheme)) titles.emplace_back(kBaiduMaps);
  if (app.canOpenURL(kAmapScheme)) titles.emplace_back(kAmap);
  // Needs no installed-app check, so the list is never empty.
  titles.emplace_back(kSystemMaps);
  std::weak_ptr<MapChooseVcViewController> weak = sharedAs<MapChooseVcViewController>();
  // Kept in a member because doActionSheetWithButtonIndex reads the pressed button's title from
  // it.
  acsheet = KRActionSheet::make(
      "",
      [weak](int index) {
        if (auto self = weak.lock()) self->doActionSheetWithButtonIndex(index);
      },
      std::string(kCancel), "", titles);
  acsheet->showInView(view());
}

void MapChooseVcViewController::doActionSheetWithButtonIndex(int index) {
  // Choices are told apart by title, because an index shifts with the installed apps: without
  // Baidu the entries behind it move up by one. The title is copied now, as the location may
  // arrive later.
  const std::string title = acsheet ? acsheet->buttonTitleAtIndex(index) : std::string();
  std::weak_ptr<MapChooseVcViewController> weak = sharedAs<MapChooseVcViewController>();
  auto goOn = [weak, title] {
    if (auto self = weak.lock()) self->userOtherMap(title);
  };
  if (mcv::isKnown(currentLocation)) {
    goOn();
  } else {
    withCurrentLocation(goOn);
  }
}

// Expects currentLocation to be filled in, which doActionSheetWithButtonIndex sees to. A title
// that matches no map entry opens nothing.
void MapChooseVcViewController::userOtherMap(const std::string& title) {
  auto& app = ui::Application::shared();
  auto open = [&](const std::string& url, std::string_view failure) {
    if (app.canOpenURL(url)) {
      app.openURL(url);
    } else {
      showTip(failure);
    }
  };
  if (title == kBaiduMaps) {
    open(baiduRouteURL(currentLocation, showLocation), kNoBaiduMaps);
  } else if (title == kAmap) {
    open(amapRouteURL(showLocation), kNoAmap);
  } else if (title == kSystemMaps) {
    if (ui::Device::currentDevice().systemMajorVersion() >= 6) {
      map::MapItem to{showLocation, showPlaceTitle.empty() ? std::string(kDestination) : showPlaceTitle};
      map::openMapsWithItems({map::MapItem::forCurrentLocation(), to},
                             {std::string(map::MapsLaunchOptions::kDirectionsModeDriving), true});
    } else {
      const std::string host = DeploymentSettings::text(kWebMapHostSetting);
      // An empty host setting is passed on as an empty URL, so no address without a host is built.
      open(host.empty() ? std::string() : webRouteURL(host, currentLocation, showLocation), kBadAddress);
    }
  }
}

// For errors that end the screen: its button pops the controller, whereas showTip leaves the user
// on the map.
void MapChooseVcViewController::showAlter(const std::string& message) {
  std::weak_ptr<MapChooseVcViewController> weak = sharedAs<MapChooseVcViewController>();
  auto alert = KRAlertView::make("", message, std::string(kAlertButton), [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto nav = self->navigationController()) nav->popViewController(true);
  });
  alert->show();
}

void MapChooseVcViewController::showTip(std::string_view text) {
  utils::KRUIUtils::showCommonTip(text, mapContainerView);
}

}  // namespace parlix
