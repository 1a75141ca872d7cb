/*
 * Lets the user pick a nearby place for a new group from a list, a map or a search, then hands it
 * to the cover step. A position comes from the location service or the map and starts
 * loadFirstPage, whose reply fills pois, from which both the rows and the pins are built. Search
 * runs the same request into its own list, searchPois. A tapped row or callout is stored in
 * picked, which nextAction reads. A countdown limits the wait for the first places and offers to
 * go on without one.
 */
#include "groups/create/LocationSelect_NewViewController.h"

#include <cmath>
#include <cstdio>

#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Contacts/FriendsSearchOverlay.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRSearchBar.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "groups/cells/GroupCategoryTiles.h"
#include "groups/create/SetGroupCoverVc.h"
#include "groups/create/SetGroupNameVc.h"
#include "media/KRMapPlaceMark1.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/PullToRefreshView.h"

namespace parlix {

namespace location_select_new_view_controller {

constexpr double kSearchBarHeight = 44;
constexpr double kMapHeight = 180;
constexpr double kTypeBarHeight = 40;
constexpr double kExpandSide = 40;

// In the order allTypeBtn, xqTypeBtn, swlTypeBtn, xxTypeBtn.
constexpr std::string_view kTypeTitles[] = {"全部", "小区", "写字楼", "学校"};
// Same order as kTypeTitles and kTypePictures: selectCategory uses one index for the button, its
// picture and its category, so all these tables must change together.
constexpr std::string_view kTypeCategories[] = {
    LocationSelect_NewViewController::kAllCategory, LocationSelect_NewViewController::kHousingCategory,
    LocationSelect_NewViewController::kOfficeCategory, LocationSelect_NewViewController::kSchoolCategory};
// The chosen button's picture and the pressed-looking one of the others.
struct TypePictures {
  std::string_view chosen;
  std::string_view other;
};
constexpr TypePictures kTypePictures[] = {
    {"s_n_location_type_all", "s_n_location_type_all_p"},
    {"s_n_location_type_xq", "s_n_location_type_xq_p"},
    {"s_n_location_type_swl", "s_n_location_type_swl_p"},
    {"s_n_location_type_xx", "s_n_location_type_xx_p"},
};

// The pair 0, 0 stands for "no position" in this screen, both for location and for selLocation.
bool isZero(geo::Coordinate c) { return c.latitude == 0 && c.longitude == 0; }

// A position counts as known once the whole-number parts of both halves are.
bool hasWholeDegrees(geo::Coordinate c) { return long(c.latitude) != 0 && long(c.longitude) != 0; }

// The limits themselves are in range. A NaN half fails its comparisons and so counts as out of
// range.
bool inRange(geo::Coordinate c) {
  return c.longitude >= -180 && c.longitude <= 180 && c.latitude >= -90 && c.latitude <= 90;
}

// A failed reply gives an empty list, just like a good one without places, so callers cannot tell
// the two apart. Entries that are not objects are dropped because the cells and pins read them by
// key.
std::vector<nlohmann::json> placesOfReply(const KREngineReply& reply) {
  std::vector<nlohmann::json> out;
  if (!isGoodReply(reply)) return out;
  for (const auto& place : base::json::arrayForKey(base::json::dictForKey(*reply, "result"), "pois"))
    if (place.is_object()) out.push_back(place);
  return out;
}

// Gives the countdown's length in seconds. Without an engine, or with a negative setting, it is 0,
// which makes the countdown run out on its first tick.
int64_t locateTime() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return 0;
  const auto variables = base::json::dictForKey(engine->globalDefaultConfig(), "variables");
  return std::max<int64_t>(0, base::json::int64ForKey(variables, LocationSelect_NewViewController::kLocateTimeKey));
}

// One decimal, so 1234 metres read "1.2km" and 40 metres read "0.0km".
std::string kmText(double metres) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1fkm", metres / 1000);
  return text;
}

}  // namespace location_select_new_view_controller

// ---- Cell ----------------------------------------------------------------------------------

LocationSelect_NewViewController::PlaceCell::PlaceCell()
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::string(kCellIdentifier)) {
  // The icon keeps this fixed frame. The other three views depend on the cell's width and get
  // theirs in layoutSubviews.
  iconView = std::make_shared<ui::ImageView>(ui::Rect(12, 7, 30, 30));
  nameLabel = std::make_shared<ui::Label>();
  nameLabel->setFont(ui::Font::boldSystemFont(17));
  distanceLabel = std::make_shared<ui::Label>();
  distanceLabel->setFont(ui::Font::systemFont(15));
  distanceLabel->setTextColor(ui::Color::lightGray());
  distanceLabel->setTextAlignment(ui::TextAlignment::Right);
  markView = std::make_shared<ui::ImageView>();
  for (const auto& v : std::initializer_list<std::shared_ptr<ui::View>>{iconView, nameLabel, distanceLabel, markView})
    contentView()->addSubview(v);
  setMarked(false);
}

// Must be called on each reuse, since a reused cell still carries the mark of its former row.
void LocationSelect_NewViewController::PlaceCell::setMarked(bool marked) {
  marked_ = marked;
  markView->setImage(ui::Image::named(marked ? kMarked : kUnmarked));
}

// The base class lays out first because the frames here are taken from the content view's bounds.
// At a width of 320 the name spans 50 to 204, the distance 208 to 280 and the mark 288 to 308, so
// a long name cannot run into the distance.
void LocationSelect_NewViewController::PlaceCell::layoutSubviews() {
  ui::TableViewCell::layoutSubviews();
  const ui::Rect b = contentView()->bounds();
  markView->setFrame({b.width() - 32, (b.height() - 20) / 2, 20, 20});
  distanceLabel->setFrame({b.width() - 112, 0, 72, b.height()});
  nameLabel->setFrame({50, 0, b.width() - 166, b.height()});
}

// ---- Setting up ----------------------------------------------------------------------------

std::shared_ptr<ui::NavigationController> LocationSelect_NewViewController::rootNavigationController() const {
  // The app's root stack is preferred and this screen's own is the fallback. Both may be missing,
  // so callers must check for null.
  auto root = SetGroupNameVc::appRootNavigationController();
  return root ? root : navigationController();
}

// Null until viewDidLoad has built the overlay.
std::shared_ptr<ui::TableView> LocationSelect_NewViewController::searchTableView() const {
  return search ? search->searchTableView : nullptr;
}

void LocationSelect_NewViewController::initNormalTitleNavBarSubviews() {
  setTitle(std::string(kTitle));
  // A place given in advance can be dropped instead.
  clearsPlace_ = !location_select_new_view_controller::isZero(selLocation);
  if (clearsPlace_) {
    setRightButtonWithTitle(std::string(kClearTitle), action(&LocationSelect_NewViewController::removeLocationAction));
    if (titleNavBarRightBtn) {
      titleNavBarRightBtn->setBackgroundImage(nullptr);
      titleNavBarRightBtn->setImage(nullptr);
      titleNavBarRightBtn->titleLabel()->setFont(ui::Font::systemFont(14));
      titleNavBarRightBtn->setTitleColor(ui::Color::white(0.2));
      titleNavBarRightBtn->setTitleColor(ui::Color::lightGray(), ui::ControlState::Highlighted);
    }
  } else {
    setRightButtonWithTitle(std::string(kNextTitle), action(&LocationSelect_NewViewController::nextAction));
  }
}

// The order matters: the overlay needs the table, the header needs the overlay's search bar,
// selectCategory needs all four buttons, and the requests need the table, bar and map they read.
void LocationSelect_NewViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto self = sharedAs<LocationSelect_NewViewController>();
  // The closures below are kept by views and timers that this screen owns. A strong pointer in
  // them would form a cycle and keep the screen alive.
  std::weak_ptr<LocationSelect_NewViewController> weak = self;
  auto root = view();
  root->setBackgroundColor(ui::Color::whiteColor());
  const ui::Rect b = root->bounds();
  const double top = titleNavBar ? titleNavBar->frame().height() : 0;

  tableView = std::make_shared<ui::TableView>(ui::Rect(0, top, b.width(), b.height() - top));
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setDataSource(self);
  tableView->setDelegate(self);
  root->addSubview(tableView);

  // The overlay's own header is not used: its bar heads this screen's header.
  search = std::make_shared<FriendsSearchOverlay>(self, [weak](const std::string& text) {
    if (auto s = weak.lock()) s->runSearch(text);
  });
  // This screen also serves the search table's rows; placesOf tells the two tables apart.
  search->build(tableView, self, self, "", nullptr);
  searchBar = search->searchBar;

  // The height is 44 + 180 + 40 = 264: the search bar at 0, the map at 44 and the category buttons
  // from 224.
  headerView = std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), location_select_new_view_controller::kSearchBarHeight + location_select_new_view_controller::kMapHeight + location_select_new_view_controller::kTypeBarHeight));
  headerView->setBackgroundColor(ui::Color::whiteColor());
  searchBar->removeFromSuperview();
  searchBar->setFrame({0, 0, b.width(), location_select_new_view_controller::kSearchBarHeight});
  searchBar->setPlaceholder("搜索附近的地点");
  headerView->addSubview(searchBar);
  mapView = std::make_shared<map::MapView>(ui::Rect(0, location_select_new_view_controller::kSearchBarHeight, b.width(), location_select_new_view_controller::kMapHeight));
  mapView->setDelegate(std::static_pointer_cast<map::MapViewDelegate>(self));
  headerView->addSubview(mapView);

  // Four equal columns with a margin of 6 on each side: a width of 320 gives steps of 80 and
  // buttons 68 wide at 6, 86, 166 and 246.
  const double step = b.width() / std::size(location_select_new_view_controller::kTypeTitles);
  std::shared_ptr<ui::Button>* outlets[] = {&allTypeBtn, &xqTypeBtn, &swlTypeBtn, &xxTypeBtn};
  for (size_t i = 0; i < std::size(location_select_new_view_controller::kTypeTitles); ++i) {
    auto button = std::make_shared<ui::Button>(
        ui::Rect(i * step + 6, location_select_new_view_controller::kSearchBarHeight + location_select_new_view_controller::kMapHeight + 6, step - 12, location_select_new_view_controller::kTypeBarHeight - 12));
    button->setTitle(std::string(location_select_new_view_controller::kTypeTitles[i]));
    button->titleLabel()->setFont(ui::Font::systemFont(13));
    button->setTag(int(i));
    button->addAction(
        [weak](ui::Control& sender, const ui::ControlEventInfo&) {
          if (auto s = weak.lock()) s->typeAction(&sender);
        },
        ui::ControlEvent::TouchUpInside);
    headerView->addSubview(button);
    *outlets[i] = button;
  }

  // The expand button keeps to the map's bottom right corner.
  expandButton = std::make_shared<ui::Button>(
      ui::Rect(b.width() - location_select_new_view_controller::kExpandSide, location_select_new_view_controller::kMapHeight - location_select_new_view_controller::kExpandSide, location_select_new_view_controller::kExpandSide, location_select_new_view_controller::kExpandSide));
  // The left and top margins stretch, so the button follows the corner when expandAction enlarges
  // the map.
  expandButton->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleTopMargin);
  expandButton->setImage(ui::Image::named(kExpandPicture));
  // The selected state does more than swap the picture: isMapExpanded reads it as the record of
  // whether the map is enlarged.
  expandButton->setImage(ui::Image::named(kShrinkPicture), ui::ControlState::Selected);
  expandButton->addAction(
      [weak] {
        if (auto s = weak.lock()) s->expandAction(nullptr);
      },
      ui::ControlEvent::TouchUpInside);
  mapView->addSubview(expandButton);

  tableView->setTableHeaderView(headerView);
  addressType = std::string(kAllCategory);
  // Sets addressType as well as the looks, so the first request already has its category.
  selectCategory(allTypeBtn);

  locationErrorLabel = std::make_shared<ui::Label>(ui::Rect(20, 30, b.width() - 40, 60));
  locationErrorLabel->setNumberOfLines(0);
  locationErrorLabel->setTextAlignment(ui::TextAlignment::Center);
  locationErrorLabel->setTextColor(ui::Color::gray());
  locationErrorLabel->setFont(ui::Font::systemFont(14));
  locationErrorLabel->setText(utils::KRUIUtils::documentOfLocationDenied());
  locationErrorLabel->setHidden(true);
  tableView->addSubview(locationErrorLabel);

  // The countdown starts before any request goes out, so a reply with places finds a timer to
  // stop.
  startCountdown();
  askForPosition();

  hud = ui::ProgressHUD::showHUDAddedTo(tableView, true);
  hud->setLabelText(std::string(kLocating));
  // With the service off no fix will be asked for, so the HUD gives way to the explanation below
  // the header. The countdown still runs, but countdownTick then ends silently, so no second alert
  // follows this one.
  if (!KRLocationServiceUtil::isLocationServiceOpen()) {
    hud->hide(true);
    locationErrorLabel->setFrame({20, headerView->frame().maxY() + 20, b.width() - 40, 60});
    locationErrorLabel->setHidden(false);
    KRAlertView::make(
        "", utils::KRUIUtils::documentOfLocationDenied(), std::string(kLaterTitle),
        [weak] {
          if (auto s = weak.lock()) s->nextAction(nullptr);
        },
        std::string(kSettingsTitle), nullptr)
        ->show();
  }

  // A position given in advance is used at once, without waiting for a fix.
  if (!location_select_new_view_controller::isZero(location)) loadFirstPage();

  loadMore = ui::InfiniteScrollView::attach(tableView, [weak] {
    if (auto s = weak.lock()) s->loadNextPage();
  });
  // Hidden until a first page has arrived, as there is no next page to ask for before that. The
  // search list's loader below follows the same rule.
  loadMore->setShown(false);
  searchLoadMore = ui::InfiniteScrollView::attach(search->searchTableView, [weak] {
    if (auto s = weak.lock()) s->loadNextSearchPage();
  });
  searchLoadMore->setShown(false);
}

void LocationSelect_NewViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  // Restores the delegate that viewWillDisappear took away.
  if (mapView) mapView->setDelegate(std::static_pointer_cast<map::MapViewDelegate>(sharedAs<LocationSelect_NewViewController>()));
}

// While the screen is covered the map has no delegate and the countdown is stopped, so its alert
// cannot come up over the next screen. Coming back restores the delegate but does not restart the
// countdown.
void LocationSelect_NewViewController::viewWillDisappear(bool animated) {
  KRSuperViewController::viewWillDisappear(animated);
  if (mapView) mapView->setDelegate({});
  stopCountdown();
}

// ---- Countdown -----------------------------------------------------------------------------

void LocationSelect_NewViewController::startCountdown() {
  // The retry button comes here too, and dropping an earlier timer first ensures that two never
  // tick at once.
  stopCountdown();
  locateSeconds = location_select_new_view_controller::locateTime();
  std::weak_ptr<LocationSelect_NewViewController> weak = sharedAs<LocationSelect_NewViewController>();
  locateTimer = base::Timer::scheduled(1.0, true, [weak](base::Timer&) {
    if (auto s = weak.lock()) s->countdownTick();
  });
}

// May be called at any time, also twice or from within a tick. The timer is invalidated before it
// is released, since dropping the pointer alone need not stop it.
void LocationSelect_NewViewController::stopCountdown() {
  if (locateTimer) locateTimer->invalidate();
  locateTimer.reset();
}

// With locateSeconds at 3 the ticks leave 2, 1 and 0, and the third one runs out. The guard before
// the decrement keeps a start value of 0 from going negative.
void LocationSelect_NewViewController::countdownTick() {
  if (locateSeconds > 0) --locateSeconds;
  if (locateSeconds > 0) return;
  stopCountdown();
  // Places already listed need no question, and with the service off viewDidLoad has shown its own
  // alert.
  if (!KRLocationServiceUtil::isLocationServiceOpen() || !pois.empty()) return;
  // From here on loadFirstPage discards the places it receives, so the list does not fill behind
  // the alert or after the user has chosen to skip.
  autoCreate = true;
  if (hud) hud->hide(true);
  // The pick may come from the search list while pois is still empty; then there is nothing left
  // to ask.
  if (picked) return;
  std::weak_ptr<LocationSelect_NewViewController> weak = sharedAs<LocationSelect_NewViewController>();
  KRAlertView::make(
      "", std::string(kNoPositionText), std::string(kSkipTitle),
      [weak] {
        if (auto s = weak.lock()) s->nextAction(nullptr);
      },
      std::string(kRetryTitle),
      [weak] {
        // Auto-create mode stays on: a late reply is still not shown.
        if (auto s = weak.lock()) s->startCountdown();
      })
      ->show();
}

// ---- Position and places -------------------------------------------------------------------

void LocationSelect_NewViewController::askForPosition() {
  if (!KRLocationServiceUtil::isLocationServiceOpen()) return;
  std::weak_ptr<LocationSelect_NewViewController> weak = sharedAs<LocationSelect_NewViewController>();
  // No failure handler is given: a fix that does not come is covered by the countdown.
  KRLocationServiceUtil::shareInstance().getUserCurrentLocation(
      KRLocationServiceUtil::Failure(), [weak](const geo::Location& fix) {
        auto self = weak.lock();
        // The first usable position wins. Later fixes are ignored so that the list and map do not
        // jump while the user is choosing.
        if (!self || location_select_new_view_controller::hasWholeDegrees(self->location)) return;
        self->location = fix.coordinate;
        self->loadFirstPage();
      });
}

// Shared by the list and the search, for first and later pages. With an engine, done receives an
// array that is empty after a failed reply; without one the result is false and done is not
// called.
bool LocationSelect_NewViewController::requestPlaces(const std::string& keyword, int64_t page,
                                                     std::function<void(nlohmann::json places)> done) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return false;
  // Position and category are copied when the request is made; callers must therefore set location
  // and addressType before they call.
  const geo::Coordinate at = location;
  const std::string category = addressType;
  sendEngineRequest(
      *engine,
      [done = std::move(done)](const KREngineReply& reply) {
        nlohmann::json places = nlohmann::json::array();
        for (auto& place : location_select_new_view_controller::placesOfReply(reply)) places.push_back(std::move(place));
        done(std::move(places));
      },
      [&](int32_t tag, base::Error*) {
        // The request takes longitude before latitude, the reverse of the order used for
        // coordinates elsewhere here.
        return engine->getNearByWithLong(at.longitude, at.latitude, keyword, category, page, kPageSize, tag);
      },
      "nearby places");
  return true;
}

// Starts the list again at page 1 with the current position, search text and category. Without a
// position it returns early and waits for askForPosition to call it again.
void LocationSelect_NewViewController::loadFirstPage() {
  if (location_select_new_view_controller::isZero(location)) {
    // The map may know the user's position before the location service has answered. What it gives
    // is kept in location and so serves the later pages too.
    const auto& user = mapView->userLocation();
    if (user && user->hasLocation()) location = user->coordinate();
    if (location_select_new_view_controller::isZero(location)) return;
  }
  tableView->reloadData();
  if (!location_select_new_view_controller::inRange(location)) return;
  std::weak_ptr<LocationSelect_NewViewController> weak = sharedAs<LocationSelect_NewViewController>();
  requestPlaces(searchBar->text(), 1, [weak](nlohmann::json places) {
    auto self = weak.lock();
    if (!self) return;
    // Only a reply with places ends the countdown. After an empty one it runs on, so the user is
    // still offered the choice to skip or retry.
    if (!places.empty()) {
      self->stopCountdown();
      if (self->hud) {
        self->hud->setLabelText(std::string(kLocated));
        self->hud->hide(true, kLocatedSeconds);
      }
    } else if (self->hud) {
      self->hud->hide(true);
    }
    // After the countdown ran out, a late reply still updates the HUD and timer above but leaves
    // the list and pins alone.
    if (self->autoCreate) return;
    self->pois.assign(places.begin(), places.end());
    self->showPins();
    // Page 1 is in, so the next request asks for page 2.
    self->nextCursor = 2;
    self->loadMore->setShown(true);
    self->tableView->reloadData();
  });
  // Runs right after the request is sent: the map moves to the position without waiting for the
  // places.
  mapView->setRegion(map::regionMake(location, kSpan, kSpan), true);
}

void LocationSelect_NewViewController::loadNextPage() {
  if (!location_select_new_view_controller::inRange(location) || location_select_new_view_controller::isZero(location)) {
    // The loader has already begun its animation when it calls this method, so it must be stopped
    // even when nothing is requested.
    loadMore->stopLoading();
    return;
  }
  std::weak_ptr<LocationSelect_NewViewController> weak = sharedAs<LocationSelect_NewViewController>();
  requestPlaces(searchBar->text(), nextCursor, [weak](nlohmann::json places) {
    auto self = weak.lock();
    if (!self) return;
    self->loadMore->stopLoading();
    for (auto& place : places) self->pois.push_back(std::move(place));
    self->showPins();
    // Raised when the reply is in, not when the request goes out, so the cursor names the page to
    // ask for next.
    ++self->nextCursor;
    // A full page of kPageSize suggests there is more; a shorter one is the last and hides the
    // loader. Moving the entries out above does not change the array's length, so the test still
    // holds.
    self->loadMore->setShown(places.size() > size_t(kPageSize - 1));
    self->tableView->reloadData();
  });
  mapView->setRegion(map::regionMake(location, kSpan, kSpan), true);
}

// Rebuilds all pins from pois, so it must run after each change of that list. The old pins leave
// the map before the new ones are added, or the places of earlier pages would be shown twice.
void LocationSelect_NewViewController::showPins() {
  std::vector<map::AnnotationPtr> old(annotations.begin(), annotations.end());
  mapView->removeAnnotations(old);
  annotations.clear();
  pinsById_.clear();
  for (const auto& place : pois) {
    auto pin = KRMapPlaceMark1::fromPlace(place, addressType);
    // nextPinId_ is not reset with the map of ids. A button tagged for an old pin therefore finds
    // no entry instead of another place's pin.
    pinsById_[nextPinId_++] = pin;
    annotations.push_back(pin);
  }
  mapView->addAnnotations({annotations.begin(), annotations.end()});
  // The earlier pick comes up with its callout; the last of equal ones wins.
  std::shared_ptr<KRMapPlaceMark1> chosen;
  for (const auto& pin : annotations) {
    const geo::Coordinate c = pin->coordinate();
    // Compared exactly, so the place is found again only if the service gives the same coordinates
    // as those stored in selLocation.
    if (c.latitude == selLocation.latitude && c.longitude == selLocation.longitude) chosen = pin;
  }
  // Selection comes after addAnnotations because the map can only open a callout for a pin it
  // already has.
  if (chosen) mapView->selectAnnotation(chosen, true);
}

// ---- Search --------------------------------------------------------------------------------

void LocationSelect_NewViewController::runSearch(const std::string& text) {
  // Reloads at once so the table shows the current searchPois while the request is on its way.
  // Without a known position that is all that happens.
  searchTableView()->reloadData();
  if (!location_select_new_view_controller::hasWholeDegrees(location)) return;
  std::weak_ptr<LocationSelect_NewViewController> weak = sharedAs<LocationSelect_NewViewController>();
  // The chosen category applies here too, since requestPlaces reads addressType: with the school
  // button on, a search asks for schools.
  requestPlaces(text, 1, [weak](nlohmann::json places) {
    auto self = weak.lock();
    if (!self) return;
    self->searchPois.assign(places.begin(), places.end());
    self->searchLoadMore->setShown(true);
    self->SearNextCursor = 2;
    self->searchTableView()->reloadData();
  });
}

void LocationSelect_NewViewController::loadNextSearchPage() {
  if (!location_select_new_view_controller::hasWholeDegrees(location)) {
    // As in loadNextPage, the running loader is stopped before giving up.
    searchLoadMore->stopLoading();
    return;
  }
  std::weak_ptr<LocationSelect_NewViewController> weak = sharedAs<LocationSelect_NewViewController>();
  // The text is read again from the overlay's second bar and trimmed, so later pages use what
  // stands there now.
  requestPlaces(base::text::trim(search->searchBar2->text()), SearNextCursor, [weak](nlohmann::json places) {
    auto self = weak.lock();
    if (!self) return;
    self->searchLoadMore->stopLoading();
    for (auto& place : places) self->searchPois.push_back(std::move(place));
    ++self->SearNextCursor;
    self->searchLoadMore->setShown(places.size() > size_t(kPageSize - 1));
    self->searchTableView()->reloadData();
  });
}

// ---- Actions -------------------------------------------------------------------------------

void LocationSelect_NewViewController::nextAction(ui::Control*) {
  tableView->reloadData();
  auto cover = std::make_shared<SetGroupCoverVc>();
  const PickedPlace place = picked.value_or(PickedPlace{});
  cover->setLocation(place.coordinate.latitude, place.coordinate.longitude);
  // An empty optional says that no place was picked, which differs from a picked place whose title
  // is empty.
  cover->setGroupAddress(picked ? std::optional<std::string>(place.title) : std::nullopt);
  cover->setAddressPoiid(picked ? std::optional<std::string>(place.poiid) : std::nullopt);
  cover->setGroupName(groupName);
  cover->setDescripName(descripName);
  cover->setGroupType(groupType);
  cover->setHighGroupType(highGroupType);
  cover->setUnionId(unionId);
  cover->setHidesBottomBarWhenPushed(true);
  // Everything is set on the cover step before it is pushed. Without a stack to push on, the new
  // screen is simply dropped.
  auto nav = rootNavigationController();
  if (!nav) return;
  nav->pushViewController(cover, true);
  cover->updataGroupCover();
}

void LocationSelect_NewViewController::removeLocationAction(ui::Control*) {
  // Both the place given in advance and a pick made here are forgotten. The pop uses the stack
  // this screen is on, whereas nextAction pushes on the root stack.
  selLocation = {0, 0};
  picked.reset();
  if (auto nav = navigationController()) nav->popViewController(true);
}

// One pass over the buttons turns the chosen one on and the others off, so exactly one looks
// selected and addressType matches it. A button that is not one of the four would turn all off and
// leave addressType as it was.
void LocationSelect_NewViewController::selectCategory(const std::shared_ptr<ui::Button>& chosen) {
  const std::shared_ptr<ui::Button> buttons[] = {allTypeBtn, xqTypeBtn, swlTypeBtn, xxTypeBtn};
  for (size_t i = 0; i < std::size(buttons); ++i) {
    const bool on = buttons[i] == chosen;
    buttons[i]->setSelected(on);
    buttons[i]->setBackgroundImage(ui::Image::named(on ? location_select_new_view_controller::kTypePictures[i].chosen : location_select_new_view_controller::kTypePictures[i].other));
    buttons[i]->setTitleColor(on ? ui::Color::whiteColor() : ui::Color::white(0.2));
    if (on) addressType = std::string(location_select_new_view_controller::kTypeCategories[i]);
  }
}

void LocationSelect_NewViewController::typeAction(ui::Control* sender) {
  auto button = sender ? std::dynamic_pointer_cast<ui::Button>(sender->self()) : nullptr;
  // A tap on the category already chosen sends no new request.
  if (!button || button->isSelected()) return;
  // Must precede loadFirstPage, whose request reads the addressType set here.
  selectCategory(button);
  loadFirstPage();
}

// False before viewDidLoad has made the button.
bool LocationSelect_NewViewController::isMapExpanded() const { return expandButton && expandButton->isSelected(); }

// Moves the map out of the table's header to the screen's root view and back, because inside the
// header it would scroll with the table. The home frame is in the header's coordinates.
void LocationSelect_NewViewController::expandAction(ui::Control*) {
  auto root = view();
  const ui::Rect home(0, location_select_new_view_controller::kSearchBarHeight, headerView->bounds().width(), location_select_new_view_controller::kMapHeight);
  auto map = mapView;
  if (!isMapExpanded()) {
    expandButton->setSelected(true);
    // Converted to the root view's coordinates, so the map stays where it appears, even in a
    // scrolled list, when its parent changes and the growth starts from there.
    const ui::Rect onScreen = headerView->convertRectTo(home, root.get());
    map->removeFromSuperview();
    map->setFrame(onScreen);
    root->addSubview(map);
    // The map was added last and would otherwise lie over the title bar.
    if (titleNavBar) root->bringSubviewToFront(titleNavBar);
    const ui::Rect full = tableView->frame();
    ui::View::animate(kExpandDuration, [map, full] { map->setFrame(full); });
    return;
  }
  expandButton->setSelected(false);
  // Worked out anew, since the header may stand elsewhere than when the map was enlarged.
  const ui::Rect back = headerView->convertRectTo(home, root.get());
  auto header = headerView;
  // The map returns to the header only once the shrinking has ended, and its frame is then set
  // back to header coordinates. The blocks hold the views themselves, so they finish even if the
  // screen goes away.
  ui::View::animate(
      kExpandDuration, [map, back] { map->setFrame(back); },
      [map, header, home](bool) {
        map->removeFromSuperview();
        map->setFrame(home);
        header->addSubview(map);
      });
}

void LocationSelect_NewViewController::refreshAction(ui::Control*) {
  searchBar->resignFirstResponder();
  // Clearing the position first is what lets askForPosition accept a new fix; it ignores fixes
  // while a position is known.
  location = {0, 0};
  askForPosition();
  loadFirstPage();
}

// ---- Lists ---------------------------------------------------------------------------------

const std::vector<nlohmann::json>& LocationSelect_NewViewController::placesOf(const ui::TableView& table) const {
  // Told apart by identity. Before the overlay exists the comparison is with null, so the main
  // list is used.
  return &table == searchTableView().get() ? searchPois : pois;
}

int LocationSelect_NewViewController::tableViewNumberOfRowsInSection(ui::TableView& table, int) {
  return int(placesOf(table).size());
}

double LocationSelect_NewViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return kRowHeight;
}

ui::TableViewCellPtr LocationSelect_NewViewController::tableViewCellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<PlaceCell>(table.dequeueReusableCell(std::string(kCellIdentifier)));
  if (!cell) cell = std::make_shared<PlaceCell>();
  // The row must exist: at() throws on an index beyond the list, so each change of a list needs a
  // reload of its table.
  const nlohmann::json& place = placesOf(table).at(size_t(indexPath.row));
  auto placeholder = ui::Image::named(kPlacePlaceholder);
  // Only a plain category name becomes part of the icon's address on the picture host.
  const std::string category = base::json::stringForKey(place, "category");
  // A reused cell may still hold the address of its former row's icon.
  cell->iconAddress.reset();
  if (!category.empty() && category.find('/') == std::string::npos) {
    auto engine = KorvaleEngine::shareInstancePtr();
    cell->iconAddress =
        GroupCategoryTiles::pictureAddress(engine ? engine->baseUrl() : "", "poi/icon/" + category + ".png");
  }
  if (cell->iconAddress) {
    KRImageLoader::shared().setImage(cell->iconView, *cell->iconAddress, placeholder);
  } else {
    // A load started for the cell's former row could otherwise finish later and put the wrong icon
    // over the placeholder.
    KRImageLoader::shared().cancel(*cell->iconView);
    cell->iconView->setImage(placeholder);
  }
  cell->nameLabel->setText(base::json::stringForKey(place, "title"));
  cell->distanceLabel->setText(location_select_new_view_controller::kmText(base::json::doubleForKey(place, "distance")));
  // Matched by poiid and not by row, so the mark survives reloads and added pages and shows in
  // whichever table lists the place.
  const bool marked = picked && base::json::stringForKey(place, "poiid") == picked->poiid;
  cell->setMarked(marked);
  if (marked) markedCell = cell;
  return cell;
}

void LocationSelect_NewViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                        const ui::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  const auto& places = placesOf(table);
  if (size_t(indexPath.row) >= places.size()) return;
  // The former cell is unmarked directly. The pointer is weak because the table may have let the
  // cell go in the meantime.
  if (auto old = markedCell.lock()) old->setMarked(false);
  // Null when the row has no cell on screen; the pick below is stored all the same.
  if (auto cell = std::dynamic_pointer_cast<PlaceCell>(table.cellForRowAtIndexPath(indexPath))) {
    cell->setMarked(true);
    markedCell = cell;
  }
  const nlohmann::json& place = places[size_t(indexPath.row)];
  // The values are copied out of the list, so the pick stays valid when a new page or search
  // replaces the entries.
  picked = PickedPlace{{base::json::doubleForKey(place, "lat"), base::json::doubleForKey(place, "lon")},
                       base::json::stringForKey(place, "title"),
                       base::json::stringForKey(place, "poiid")};
  // A search row leads straight to the next step, whereas a row of the main list is just marked
  // and the user goes on with the button.
  if (&table == searchTableView().get()) {
    nextAction(nullptr);
    return;
  }
  tableView->reloadData();
}

// ---- Map -----------------------------------------------------------------------------------

map::AnnotationViewPtr LocationSelect_NewViewController::viewForAnnotation(map::MapView& m,
                                                                           const map::AnnotationPtr& annotation) {
  // A null view leaves the user's own position to the map's standard marker.
  if (annotation == m.userLocation()) return nullptr;
  int id = 0;
  // The table maps ids to pins, so finding a pin's id takes a walk through it.
  for (const auto& [pinId, pin] : pinsById_)
    if (pin == annotation) id = pinId;
  auto view = m.dequeueReusableAnnotationView(std::string(kPinIdentifier));
  if (view) {
    view->setAnnotation(annotation);
  } else {
    auto pin = std::make_shared<map::PinAnnotationView>(annotation, std::string(kPinIdentifier));
    pin->setAnimatesDrop(true);
    pin->setCanShowCallout(true);
    auto arrow = std::make_shared<ui::Button>(ui::Rect(0, 0, 40, 30));
    arrow->setImage(ui::Image::named(kArrowPicture));
    pin->setRightCalloutAccessoryView(arrow);
    view = pin;
  }
  // Set for new and reused views alike: a reused view's button still has the id of the pin it
  // showed before.
  if (auto arrow = view->rightCalloutAccessoryView()) arrow->setTag(id);
  return view;
}

void LocationSelect_NewViewController::calloutAccessoryControlTapped(map::MapView&, map::AnnotationView&,
                                                                     ui::Control& control) {
  // The button's tag leads back to the pin. An id cleared by a later showPins is not found, and
  // the tap is ignored.
  auto it = pinsById_.find(control.tag());
  if (it == pinsById_.end()) return;
  const auto& pin = it->second;
  // Like a search row, a tapped callout counts as the final choice and opens the next step at
  // once.
  picked = PickedPlace{pin->coordinate(), pin->title(), pin->addressPoiid()};
  nextAction(nullptr);
}

}  // namespace parlix
