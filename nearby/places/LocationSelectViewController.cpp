/*
 * Lets the user choose a place from a paged list of nearby places, a keyword search or a custom
 * spot under the map's pin, and hands the result to a callback or to the next screen. A map move
 * ends in a new centre, which starts an address lookup and, when it is far enough from the last
 * one, a new first page of places. Replies are matched against a generation counter per list, so
 * an answer to an outdated question is dropped. Moves the screen makes for its own markers are
 * counted in ownMoves_ and skipped by the region callbacks. Picking a row also moves the map, and
 * showMovedLocation keeps that one move from discarding the pick.
 */
#include "nearby/places/LocationSelectViewController.h"

#include <cmath>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRTextFormat.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "Utils/Views/LocationInfoCell.h"
#include "Utils/Views/KRTitleNavBarView.h"
#include "platform/base/Json.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/PullToRefreshView.h"

namespace parlix {

namespace location_select_view_controller {

// Strictly inside the world: only such a coordinate is asked about.
bool isRequestable(geo::Coordinate at) {
  // The limits themselves are excluded, so the -180/-180 pair that reverseGeocode stores as "no
  // position" fails here. The pair 0/0 passes; callers that treat it as unset test for it
  // themselves.
  return at.longitude > -180 && at.longitude < 180 && at.latitude > -90 && at.latitude < 90;
}
// Zero and set are not opposites: latitude 0 with longitude 30 is neither zero here nor set in
// isSet, which wants both values different from 0.
bool isZero(geo::Coordinate at) { return at.latitude == 0 && at.longitude == 0; }
bool isSet(const KRScreenFactories::LocationSelectArgs::Position& p) { return p.latitude != 0 && p.longitude != 0; }

// Read in place where the reply has the plain form: only the places are
// copied out, once a page.
nlohmann::json placesOf(const std::optional<nlohmann::json>& reply) {
  // No reply gives an empty array, so callers can append the result without a check of their own.
  if (!reply) return nlohmann::json::array();
  if (const auto* result = base::json::find(*reply, "result"); result && result->is_object())
    if (const auto* places = base::json::find(*result, "pois"); places && places->is_array()) return *places;
  return base::json::arrayForKey(base::json::dictForKey(*reply, "result"), "pois");
}

// Moves the entries out of the reply and drops those that are not objects, so later key lookups on
// a row have an object to work on. A caller that needs the size of the page takes it before this
// call.
void append(std::vector<nlohmann::json>& into, nlohmann::json&& places) {
  for (auto& place : places)
    if (place.is_object()) into.push_back(std::move(place));
}

// A place without coordinates becomes 0/0 rather than an error.
geo::Coordinate coordinateOf(const nlohmann::json& place) {
  return {base::json::doubleForKey(place, "lat", 0), base::json::doubleForKey(place, "lon", 0)};
}

// The service's text fields, "" when missing: the record needs all five values.
std::string textOf(const nlohmann::json& place, const char* key) { return base::json::stringForKey(place, key); }

}  // namespace location_select_view_controller

namespace lsv = location_select_view_controller;

// Has to run before viewDidLoad, which looks at location to decide between asking for places at
// once and finding the user first.
void LocationSelectViewController::setArgs(Args a) {
  args = std::move(a);
  location = {args.location.latitude, args.location.longitude};
}

// ---- Building ------------------------------------------------------------------------------

void LocationSelectViewController::initNormalTitleNavBarSubviews() {
  // A missing source counts as the plain one, so the confirm button is the default. Just the
  // creation flow gets the button that leads on to another screen.
  if (args.sourceCome.value_or(kPlainSource) == kCreationSource) {
    setTitle(std::string(kCreationTitle));
    setRightButtonWithTitle(std::string(kNextTitle), action(&LocationSelectViewController::nextAction));
  } else {
    setTitle(std::string(kTitle));
    setRightButtonWithTitle(std::string(kConfirmTitle), action(&LocationSelectViewController::doSelectLocation));
  }
}

// Builds both the nearby list and the search overlay up front, then starts the first request. The
// button and scroll handlers hold the screen weakly, since the views they belong to are owned by
// the screen and a strong reference would form a cycle.
void LocationSelectViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto self = sharedAs<LocationSelectViewController>();
  std::weak_ptr<LocationSelectViewController> weak = self;
  auto root = view();
  root->setBackgroundColor(ui::Color::whiteColor());
  const ui::Rect b = root->bounds();
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;

  // The main area below the title bar holds the content and the HUD.
  mainArea_ = std::make_shared<ui::View>(ui::Rect(0, top, b.width(), b.height() - top));
  mainArea_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  root->addSubview(mainArea_);
  searchBar = std::make_shared<ui::SearchBar>(ui::Rect(0, 0, b.width(), kSearchBarHeight));
  searchBar->setPlaceholder(std::string(kSearchPlaceholder));
  searchBar->setDelegate(std::static_pointer_cast<ui::SearchBarDelegate>(self));
  mainArea_->addSubview(searchBar);

  // The height of 100 is provisional, as is the table's below; layoutForMode sets the real frames
  // once the views it measures exist.
  headerView = std::make_shared<ui::View>(ui::Rect(0, kSearchBarHeight, b.width(), 100));
  headerView->setClipsToBounds(true);
  mainArea_->addSubview(headerView);
  mapView = std::make_shared<map::MapView>(headerView->bounds());
  mapView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  mapView->setShowsUserLocation(true);
  headerView->addSubview(mapView);
  floatingPin = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 24, 32));
  floatingPin->setImage(ui::Image::named(kPinImage));
  floatingPin->setHidden(true);
  headerView->addSubview(floatingPin);
  back2Currentbtn = std::make_shared<ui::Button>(ui::Rect(11, 0, 40, 40));
  back2Currentbtn->setImage(ui::Image::named(kBackAwayImage));
  back2Currentbtn->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin | ui::Autoresizing::FlexibleRightMargin);
  back2Currentbtn->addAction(
      [weak] {
        if (auto s = weak.lock()) s->backTOCurrentLocation();
      },
      ui::ControlEvent::TouchUpInside);
  // Added after the map and the pin, so the button lies above both and receives its own taps.
  headerView->addSubview(back2Currentbtn);
  selfEditLabel = std::make_shared<ui::Label>(ui::Rect(10, 8, b.width() - 20, 24));
  selfEditLabel->setFont(ui::Font::systemFont(13));
  selfEditLabel->setTextAlignment(ui::TextAlignment::Center);
  selfEditLabel->setBackgroundColor(ui::Color::rgb255(255, 255, 255).withAlpha(0.85));
  selfEditLabel->setHidden(true);
  headerView->addSubview(selfEditLabel);
  distanceLabel = std::make_shared<ui::Label>(ui::Rect(b.width() - 80, 8, 70, 24));
  distanceLabel->setFont(ui::Font::systemFont(13));
  distanceLabel->setTextAlignment(ui::TextAlignment::Right);
  distanceLabel->setHidden(true);

  // One object serves as data source and delegate for this table and for the search table, so
  // those methods tell the two apart by address.
  tableView = std::make_shared<ui::TableView>(ui::Rect(0, 0, b.width(), 100));
  tableView->setDataSource(self);
  tableView->setDelegate(self);
  mainArea_->addSubview(tableView);

  // The row describing the point under the pin. It is used as the table's header, is taken away
  // when one of the upper rows is picked and is put back after the next move that counts.
  moveLocationView = std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), kRowHeight));
  moveLocationView->setBackgroundColor(ui::Color::rgb255(245, 245, 245));
  moveImgView = std::make_shared<ui::ImageView>(ui::Rect(12, 15, 15, 20));
  moveImgView->setImage(ui::Image::named(kPinImage));
  moveImgView->setHidden(true);
  moveLocationView->addSubview(moveImgView);
  moveTitleLabel = std::make_shared<ui::Label>(ui::Rect(34, 6, b.width() - 120, 20));
  moveTitleLabel->setFont(ui::Font::boldSystemFont(15));
  moveTitleLabel->setText(std::string(kMovedTitle));
  moveLocationView->addSubview(moveTitleLabel);
  movedetailLabel = std::make_shared<ui::Label>(ui::Rect(34, 27, b.width() - 46, 18));
  movedetailLabel->setFont(ui::Font::systemFont(12));
  movedetailLabel->setTextColor(ui::Color::gray());
  moveLocationView->addSubview(movedetailLabel);
  moveLocationView->addSubview(distanceLabel);
  // Replaces the frame given at creation, now that the label sits in the header row. The title
  // beside it starts at 34 and is width - 120 wide, so it ends at width - 86, exactly where this
  // label begins.
  distanceLabel->setFrame(ui::Rect(b.width() - 86, 6, 76, 20));
  tableView->setTableHeaderView(moveLocationView);

  // A single row shared by both tables: showLoadingRow moves it to the one that is waiting. It is
  // a button so that the same row can offer another try after a failure.
  auto loading = std::make_shared<ui::Button>(ui::Rect(0, 0, b.width(), kRowHeight));
  loading->setBackgroundColor(ui::Color::whiteColor());
  auto loadingText = std::make_shared<ui::Label>(ui::Rect(0, 0, b.width(), kRowHeight));
  // The tags are how showLoadingRow finds the label and the spinner again, as neither is kept in a
  // field.
  loadingText->setTag(kLoadingTextTag);
  loadingText->setTextAlignment(ui::TextAlignment::Center);
  loadingText->setFont(ui::Font::systemFont(14));
  loadingText->setTextColor(ui::Color::gray());
  loading->addSubview(loadingText);
  auto spinner = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::Gray);
  spinner->setTag(kLoadingIndicatorTag);
  spinner->setCenter({b.width() / 2 - 60, kRowHeight / 2});
  loading->addSubview(spinner);
  loading->addAction(
      [weak] {
        if (auto s = weak.lock()) s->loadDataAgain();
      },
      ui::ControlEvent::TouchUpInside);
  loadingView = loading;

  // Needs the search bar, header, table, pin and back button, so it comes after all of them are
  // made.
  layoutForMode();

  // Over the main area: the title bar's buttons stay usable.
  hud = ui::ProgressHUD::showHUDAddedTo(mainArea_, true);
  hud->setLabelText(std::string(kLocating));
  hud->removeFromSuperviewOnHide = true;

  loadMore = ui::InfiniteScrollView::attach(tableView, [weak] {
    if (auto s = weak.lock()) s->loadMorePlaces();
  });
  // Stays off until a first page has arrived; before that there is no next page to ask for.
  loadMore->setShown(false);

  // A position passed in is used straight away. Without one, the list waits for the user's own
  // fix, whose success handler starts the request.
  if (!lsv::isZero(location)) refreshData();
  else refreshLocation();

  auto bar = standardBar();
  // Clearing makes sense just where a place was chosen earlier, and the creation flow has no such
  // callback step, so it gets no clear button.
  if (lsv::isSet(args.selLocation) && args.sourceCome.value_or(kPlainSource) != kCreationSource && bar) {
    clearButton = bar->setRightButtonWithTitle(
        std::string(kClearTitle), [weak](ui::Control& sender) {
          if (auto s = weak.lock()) s->delLocationAction(&sender);
        });
    // Beside the right button, not in its place.
    if (titleNavBarRightBtn && clearButton) {
      ui::Rect f = clearButton->frame();
      // Puts the button 18 points to the left of the right button. With that one starting at 300
      // and a clear button 40 wide, x becomes 300 - 18 - 40 = 242.
      f.origin.x = titleNavBarRightBtn->frame().minX() - 18 - f.width();
      clearButton->setFrame(f);
      bar->addSubview(clearButton);
    }
  }

  // The search overlay, added over the screen while searching.
  searchContainerView = std::make_shared<ui::View>(root->bounds());
  searchBar2 = std::make_shared<ui::SearchBar>(ui::Rect(0, 0, b.width(), kSearchBarHeight));
  searchBar2->setPlaceholder(std::string(kSearchPlaceholder));
  searchBar2->setDelegate(std::static_pointer_cast<ui::SearchBarDelegate>(self));
  searchContainerView->addSubview(searchBar2);
  // Sits below the results table in the stack, so it can be seen and tapped while the table is
  // hidden. Its alpha stays 0 until openSearch raises it.
  auto mask = std::make_shared<ui::Button>(ui::Rect(0, kSearchBarHeight, b.width(), b.height() - kSearchBarHeight));
  mask->setBackgroundColor(ui::Color::black());
  mask->setAlpha(0);
  mask->addAction(
      [weak] {
        if (auto s = weak.lock()) s->cancleSearch();
      },
      ui::ControlEvent::TouchUpInside);
  searchMaskVew = mask;
  searchContainerView->addSubview(searchMaskVew);
  searchTableView = std::make_shared<ui::TableView>(ui::Rect(0, kSearchBarHeight, b.width(), b.height() - kSearchBarHeight));
  searchTableView->setDataSource(self);
  searchTableView->setDelegate(self);
  searchContainerView->addSubview(searchTableView);
  noResultLabel = std::make_shared<ui::Label>(ui::Rect(0, 0, b.width(), kRowHeight));
  noResultLabel->setText(std::string(kNoResult));
  noResultLabel->setTextAlignment(ui::TextAlignment::Center);
  noResultLabel->setTextColor(ui::Color::gray());
  // The footer offered when a search finds few places: a tap turns the typed keyword into a custom
  // place.
  selfEditView = std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), kRowHeight));
  auto add = std::make_shared<ui::Button>(selfEditView->bounds());
  add->addAction(
      [weak] {
        if (auto s = weak.lock()) s->selfMakeLocation(nullptr);
      },
      ui::ControlEvent::TouchUpInside);
  selfEditView->addSubview(add);
  addSearchKeyLabel = std::make_shared<ui::Label>(ui::Rect(15, 0, b.width() - 30, kRowHeight));
  addSearchKeyLabel->setTextColor(ui::Color::rgb255(0, 122, 255));
  add->addSubview(addSearchKeyLabel);
  searchLoadMore = ui::InfiniteScrollView::attach(searchTableView, [weak] {
    if (auto s = weak.lock()) s->loadMoreSearch();
  });
  searchLoadMore->setShown(false);
}

void LocationSelectViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  // The delegate is attached here and not while building, so region changes made by the setup in
  // viewDidLoad do not come back as moves of the user.
  if (mapView) mapView->setDelegate(std::static_pointer_cast<map::MapViewDelegate>(sharedAs<LocationSelectViewController>()));
}

// The map takes what the list leaves: in the custom-place mode the list is
// only its header row.
void LocationSelectViewController::layoutForMode() {
  // The list's height is taken first and the map gets the rest, but at least 100. In an area 600
  // high with the search bar ending at 44, a list of 250 leaves the map 306. When the minimum
  // applies, the list shrinks instead. Reads isSelfEditMode and the bar's hidden state, so both
  // must be set before the call.
  const ui::Rect b = mainArea_->bounds();
  const double top = searchBar->isHidden() ? searchBar->frame().minY() : searchBar->frame().maxY();
  const double listHeight = isSelfEditMode ? kRowHeight : (KRCommonUtils::isIphone4() ? 200 : 250);
  const double mapHeight = std::max(100.0, b.height() - top - listHeight);
  headerView->setFrame(ui::Rect(0, top, b.width(), mapHeight));
  tableView->setFrame(ui::Rect(0, top + mapHeight, b.width(), b.height() - top - mapHeight));
  // The pin is 32 high, so lifting its centre by 16 puts its lower edge on the middle of the map,
  // the point that regionDidChange reads.
  floatingPin->setCenter({b.width() / 2, mapHeight / 2 - 16});
  // 51 is the button's height of 40 plus a margin of 11 to the lower edge, the same margin as on
  // the left.
  back2Currentbtn->setFrame(ui::Rect(11, mapHeight - 51, 40, 40));
}

// ---- The nearby list -----------------------------------------------------------------------

bool LocationSelectViewController::sendPlaces(geo::Coordinate at, const std::string& keyword, int64_t page,
                                              std::function<void(const std::optional<nlohmann::json>&)> done) {
  // Returns false when nothing was sent, and then done does not run. Callers must therefore show
  // or stop their loading state by the result and not wait for a callback.
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !lsv::isRequestable(at)) return false;
  // An empty keyword is sent as no keyword at all, which asks for the places around the point.
  const std::optional<std::string> q = keyword.empty() ? std::nullopt : std::optional<std::string>(keyword);
  const std::optional<std::string> category = args.addressType;
  sendEngineRequest(
      *engine, std::move(done),
      [&](int32_t tag, base::Error*) {
        return engine->getNearByWithLong(at.longitude, at.latitude, q, category, page, kPageSize, tag);
      },
      "nearby places");
  return true;
}

// Shows the shared row at the given offset: kRowHeight in the nearby list, which leaves the header
// row visible, and 0 in the search table. The row is added again just when it sits in another
// table or in none.
void LocationSelectViewController::showLoadingRow(ui::TableView& table, double top, std::string_view text,
                                                  bool spinning) {
  loadingView->setFrame(ui::Rect(0, top, table.bounds().width(), kRowHeight));
  if (auto label = std::dynamic_pointer_cast<ui::Label>(loadingView->viewWithTag(kLoadingTextTag)))
    label->setText(std::string(text));
  if (auto spinner = std::dynamic_pointer_cast<ui::ActivityIndicator>(loadingView->viewWithTag(kLoadingIndicatorTag))) {
    if (spinning) spinner->startAnimating();
    else spinner->stopAnimating();
  }
  if (loadingView->superview().get() != &table) {
    loadingView->removeFromSuperview();
    table.addSubview(loadingView);
  }
}

void LocationSelectViewController::hideLoadingRow() { loadingView->removeFromSuperview(); }

// The first load: unlike reFreshLocationData it keeps the old rows until the reply, reports
// through the HUD and also moves the map to the location.
void LocationSelectViewController::refreshData() {
  // Falls back to the position the map already knows; with neither there is nothing to ask about.
  if (lsv::isZero(location) && mapView->userLocation()) location = mapView->userLocation()->coordinate();
  if (lsv::isZero(location)) return;
  tableView->reloadData();
  // Raising the counter makes replies to earlier requests stale, including next pages still under
  // way. The handler compares its own copy with the current value.
  const uint64_t generation = ++listGeneration_;
  auto self = sharedAs<LocationSelectViewController>();
  // This reply keeps the screen until it runs.
  const bool sent = sendPlaces(location, searchBar->text(), 1, [self, generation](const std::optional<nlohmann::json>& reply) {
    if (generation != self->listGeneration_) return;
    self->hideLoadingRow();
    if (!isGoodReply(reply)) {
      // A failure is said as one, not as "完成"; the row offers another try.
      if (self->hud) self->hud->hide(true);
      utils::KRUIUtils::showErrorMsgWithJsonRet(reply, self->view(), nullptr);
      self->showLoadingRow(*self->tableView, kRowHeight, kTapToReload, false);
      return;
    }
    if (self->hud) {
      self->hud->setLabelText(std::string(kDone));
      self->hud->hide(true, 0.7);
    }
    self->pois.clear();
    lsv::append(self->pois, lsv::placesOf(reply));
    // Page 1 has just been stored, so the next scroll asks for page 2.
    self->nextCursor = 2;
    self->loadMore->setShown(true);
    self->tableView->reloadData();
  });
  if (sent) showLoadingRow(*tableView, kRowHeight, kLoading, true);
  // Runs whether or not the request went out, so the map shows the chosen area in either case.
  mapView->setRegion(map::regionMake(location, kSpan, kSpan), true);
}

// Loads page 1 again for the current location, after a move, a search pick or a tap on the retry
// row. In the custom-place mode the list has no rows, so nothing is asked.
void LocationSelectViewController::reFreshLocationData() {
  if (lsv::isZero(location) && mapView->userLocation()) location = mapView->userLocation()->coordinate();
  if (lsv::isZero(location) || isSelfEditMode) return;
  const uint64_t generation = ++listGeneration_;
  std::weak_ptr<LocationSelectViewController> weak = sharedAs<LocationSelectViewController>();
  const bool sent = sendPlaces(location, searchBar->text(), 1, [weak, generation](const std::optional<nlohmann::json>& reply) {
    auto self = weak.lock();
    if (!self || generation != self->listGeneration_) return;
    if (!isGoodReply(reply)) {
      // No reply or an error text alike: the row offers another try rather
      // than reading "正在加载" for ever.
      self->showLoadingRow(*self->tableView, kRowHeight, kTapToReload, false);
      return;
    }
    self->hideLoadingRow();
    self->pois.clear();
    lsv::append(self->pois, lsv::placesOf(reply));
    self->nextCursor = 2;
    self->loadMore->setShown(true);
    self->tableView->reloadData();
  });
  // The old rows go at once, so a place belonging to the previous centre cannot be picked while
  // the new page is loading.
  pois.clear();
  tableView->reloadData();
  if (sent) showLoadingRow(*tableView, kRowHeight, kLoading, true);
}

// Asks for the page at nextCursor and adds it to the rows. It takes the current generation without
// raising it, so a refresh started meanwhile makes this page stale.
void LocationSelectViewController::loadMorePlaces() {
  std::weak_ptr<LocationSelectViewController> weak = sharedAs<LocationSelectViewController>();
  const uint64_t generation = listGeneration_;
  const bool sent = sendPlaces(location, searchBar->text(), nextCursor, [weak, generation](const std::optional<nlohmann::json>& reply) {
    auto self = weak.lock();
    if (!self) return;
    // Comes before the generation check, so the scroll indicator also ends for a page that is then
    // thrown away.
    self->loadMore->stopLoading();
    if (generation != self->listGeneration_) return;
    // A failed page is asked again on the next scroll: the page number stays
    // and scrolling stays on.
    if (!isGoodReply(reply)) return;
    nlohmann::json places = lsv::placesOf(reply);
    // Counts what the service sent, before append drops entries that are not objects. A page
    // shorter than kPageSize is taken as the last one, so a few unusable entries do not end the
    // scrolling early.
    const size_t count = places.size();
    lsv::append(self->pois, std::move(places));
    ++self->nextCursor;
    self->loadMore->setShown(count >= size_t(kPageSize));
    self->tableView->reloadData();
  });
  // Nothing was sent, so no reply will come to end the indicator.
  if (!sent) loadMore->stopLoading();
}

// The retry row is shared, so the tap is sent to the search while its overlay is open and to the
// nearby list otherwise.
void LocationSelectViewController::loadDataAgain() {
  if (searchIsShowing()) {
    doSearchAction();
    return;
  }
  reFreshLocationData();
}

// ---- The own fix ---------------------------------------------------------------------------

void LocationSelectViewController::refreshLocation() { getCurrentLocation(); }

// Asks for the user's own position and then settles where the screen starts. A place chosen
// earlier comes before the own fix, and a failure shows a message that closes the screen.
void LocationSelectViewController::getCurrentLocation() {
  std::weak_ptr<LocationSelectViewController> weak = sharedAs<LocationSelectViewController>();
  KRLocationServiceUtil::shareInstance().getUserCurrentLocation(
      KRLocationServiceUtil::Failure([weak](const std::optional<std::string>& text) {
        auto self = weak.lock();
        if (!self) return;
        if (self->hud) self->hud->hide(true);
        self->showAlter(text && !text->empty() ? *text : std::string(kLocateFailed));
      }),
      KRLocationServiceUtil::Success([weak](const geo::Location& fix) {
        auto self = weak.lock();
        if (!self) return;
        const geo::Coordinate at = fix.coordinate;
        if (!lsv::isRequestable(at)) {
          if (self->hud) self->hud->hide(true);
          self->showAlter(std::string(kLocateFailed));
          return;
        }
        // The fix is kept even when another location wins, since the distances and the back button
        // are measured from it.
        self->currentLocation = at;
        // Opens the gate in updateAnnotationByLocation: while this is 0, map moves change nothing.
        self->iloadfirst = 1;
        // Compares whole degrees. With 48.2 and 11.5 already in place, the fix is just remembered
        // and the location stays.
        if (std::trunc(self->location.latitude) != 0 && std::trunc(self->location.longitude) != 0) return;
        if (lsv::isSet(self->args.selLocation)) {
          if (self->hud) self->hud->hide(true);
          self->location = {self->args.selLocation.latitude, self->args.selLocation.longitude};
          // This move is handled like one of the user's, so its end looks up the address.
          // showAddress then replaces the result with the stored title and address because it is
          // the first placement.
          self->reSetMapLocation(self->location);
          self->reFreshLocationData();
          return;
        }
        // A move under way names its own centre.
        if (self->isFlip) return;
        self->location = at;
        // Passing true skips the test for a finished move, since this lookup does not come from a
        // map move.
        self->reverseGeocode(at, true);
        self->refreshData();
      }));
}

// The message's one button also leaves the screen, so it suits failures after which there is no
// place to start from.
void LocationSelectViewController::showAlter(const std::string& message) {
  std::weak_ptr<LocationSelectViewController> weak = sharedAs<LocationSelectViewController>();
  KRAlertView::make("", message, std::string(kAlertButton), [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto nav = self->navigationController()) nav->popViewController(true);
  })->show();
}

// Shows the icon for "at the own position" before the map moves. regionDidChange switches it back
// when the map ends up elsewhere.
void LocationSelectViewController::backTOCurrentLocation() {
  back2Currentbtn->setImage(ui::Image::named(kBackImage));
  // No own fix yet: one is requested now and the map moves when it arrives. The request has no
  // failure handler from this screen, so no message is shown and the screen stays open.
  if (currentLocation.latitude == 0 || currentLocation.longitude == 0) {
    std::weak_ptr<LocationSelectViewController> weak = sharedAs<LocationSelectViewController>();
    KRLocationServiceUtil::shareInstance().getUserCurrentLocation(
        KRLocationServiceUtil::Failure(), [weak](const geo::Location& fix) {
          auto self = weak.lock();
          if (!self) return;
          self->currentLocation = fix.coordinate;
          self->reSetMapLocation(fix.coordinate);
        });
    return;
  }
  reSetMapLocation(currentLocation);
}

// ---- Map moves -----------------------------------------------------------------------------

void LocationSelectViewController::reSetMapLocation(geo::Coordinate at) {
  // Not entered in ownMoves_, unlike the centring on a marker, so the region callbacks treat it as
  // a drag: location follows and the address is looked up.
  mapView->setCenterCoordinate(at, false);
}

// Takes away the markers this screen added and no others, so the user's own position stays on the
// map.
void LocationSelectViewController::removeMarkers() {
  mapView->removeAnnotations(markers_);
  markers_.clear();
}

// A move begins: the marker gives way to the floating pin, and the flags make late results
// harmless. With ichanged at 0 an address for the old centre is dropped, and with isCancle set the
// end of a running pin hop adds no marker.
void LocationSelectViewController::regionWillChange(map::MapView&, bool) {
  if (ownMoves_ > 0) return;
  removeMarkers();
  if (iloadfirst > 0) {
    floatingPin->setHidden(false);
    isFlip = true;
  }
  ichanged = 0;
  istartloading = 0;
  isCancle = true;
}

void LocationSelectViewController::regionDidChange(map::MapView& map, bool) {
  // Each end of a move made for a marker uses up one count. Following such a move would look up
  // the address again and place another marker, without end.
  if (ownMoves_ > 0) {
    --ownMoves_;
    return;
  }
  const geo::Coordinate c = map.centerCoordinate();
  // The scaling sets how far counts as away: more than 0.00002 degrees of latitude or 0.00005 of
  // longitude. A latitude difference of 0.00003 gives 1.5, cut to 1, and changes the icon; 0.00001
  // gives 0.5, cut to 0, and does not.
  if (std::trunc((currentLocation.latitude - c.latitude) * 50000) != 0 ||
      std::trunc((currentLocation.longitude - c.longitude) * 20000) != 0)
    back2Currentbtn->setImage(ui::Image::named(kBackAwayImage));
  removeMarkers();
  // The flags are set before the update below, because the lookup it starts is accepted just when
  // ichanged is 1, and the pin hop adds its marker just when isCancle is false.
  ichanged = 1;
  isFlip = false;
  isCancle = false;
  updateAnnotationByLocation(c, true);
}

// While istartloading is 1, reverseGeocode drops answers for a map centre. Setting ichanged lets
// the end of the loading ask again.
void LocationSelectViewController::mapViewWillStartLoadingMap(map::MapView&) {
  istartloading = 1;
  ichanged = 1;
}

// The flag is cleared first so that the repeated lookup is accepted. The repeat passes false, so
// the pin does not hop a second time for the same centre, and it runs just while a marker is still
// waiting for its address.
void LocationSelectViewController::mapViewDidFinishLoadingMap(map::MapView& map) {
  istartloading = 0;
  // An answer that came while the tiles loaded was dropped: ask again.
  if (ichanged == 1 && iloadfirst == 2 && isShowLoading) updateAnnotationByLocation(map.centerCoordinate(), false);
}

// Makes the map centre the current location and looks up its address. If the move was large enough
// and not caused by a pick, it also reloads the list and forgets the picked place.
void LocationSelectViewController::updateAnnotationByLocation(geo::Coordinate c, bool isNeedAnimation) {
  // Before the screen's own fix the map moves freely and nothing follows.
  if (iloadfirst == 0) return;
  removeMarkers();
  floatingPin->setHidden(false);
  // Kept because location is overwritten next, and the size of the move is measured against the
  // old value.
  const geo::Coordinate old = location;
  location = c;
  if (isSelfEditMode) {
    char text[32];
    std::snprintf(text, sizeof text, "%0.1fkm", distanceBetweenOrigLocation(currentLocation, c));
    distanceLabel->setText(text);
  }
  if (isNeedAnimation) loadAnnotation(c);
  reverseGeocode(c, false);
  // A move counts when either difference reaches one full step. With 1000 steps to the degree,
  // 0.0015 gives 1 and counts, while 0.0005 gives 0 and leaves the list and the pick alone.
  const bool counts = std::trunc(std::abs(old.latitude - c.latitude) * kLatitudeSteps) >= 1 ||
                      std::trunc(std::abs(old.longitude - c.longitude) * kLongitudeSteps) >= 1;
  if (!counts) return;
  // False means the move came from picking a row. That one move is let through without a reload,
  // and the flag goes back to true so that the next real move counts.
  if (!showMovedLocation) {
    showMovedLocation = true;
    return;
  }
  reFreshLocationData();
  tableView->setTableHeaderView(moveLocationView);
  // The pick belonged to the old centre. If it stayed, confirming would return a place that is no
  // longer under the pin.
  chooseInfoDic.reset();
  // Empty until showAddress fills in the new address. In the custom-place mode doSelectLocation
  // reads this text and refuses to go on while it is empty.
  movedetailLabel->setText("");
  if (isSelfEditMode) {
    // A custom place keeps the name the user typed, wherever the map is moved.
    moveTitleLabel->setText(searchStr.empty() ? std::string(kMovedTitle) : searchStr);
  } else {
    moveTitleLabel->setText(std::string(kMovedTitle));
    moveImgView->setHidden(true);
  }
}

// The pin hops while the address is looked up, then a marker whose callout
// spins waits for the answer unless the answer came first.
void LocationSelectViewController::loadAnnotation(geo::Coordinate c) {
  // No hop while the pin is hidden, while another hop runs or while the HUD is still up. A second
  // hop would also read its resting point from a pin that is already raised.
  if (floatingPin->isHidden() || isLoadingAnimation || (hud && hud->superview())) return;
  isLoadingAnimation = true;
  const ui::Point rest = floatingPin->center();
  std::weak_ptr<LocationSelectViewController> weak = sharedAs<LocationSelectViewController>();
  ui::View::animate(
      0.3, 0.1, 0, [this, rest] { floatingPin->setCenter({rest.x, rest.y - 20}); },
      [weak, rest, c](bool) {
        auto self = weak.lock();
        if (!self) return;
        self->floatingPin->setCenter(rest);
        self->isLoadingAnimation = false;
        // isCancle is true when a new move has begun or the address has already arrived; in both
        // cases a waiting marker would be wrong.
        if (!self->isCancle) self->addLoadingEmptyMark(c);
      });
}

void LocationSelectViewController::addLoadingEmptyMark(geo::Coordinate c) {
  removeMarkers();
  auto marker = std::make_shared<MapChooseAnnotationView>(c, " ", " ");
  marker->isShowIndicator = true;
  // The marker takes the pin's place, so the two are not shown on top of each other.
  floatingPin->setHidden(true);
  place_marks::centreOnOwnMark(*mapView, c, iloadfirst, ownMoves_, kSpan);
  markers_.push_back(marker);
  mapView->addAnnotation(marker);
  place_marks::selectOwnMark(*mapView, marker, ownMoves_);
  // Tells mapViewDidFinishLoadingMap that an address is still owed; showAddress clears it.
  isShowLoading = true;
}

double LocationSelectViewController::distanceBetweenOrigLocation(geo::Coordinate from, geo::Coordinate to) {
  // Converts metres to kilometres: 2360 metres give 2.36, which the labels print as "2.4km".
  return geo::distanceMetres(from, to) / 1000;
}

// ---- Reverse geocoding ---------------------------------------------------------------------

std::string LocationSelectViewController::addressOfDescription(const std::string& description) {
  // Cuts the text at "@" and drops everything up to the first comma. "Cafe, 12 High St, Town @
  // <...>" becomes " 12 High St, Town ", with its outer spaces kept. A text with neither sign is
  // returned whole.
  std::string text = description.substr(0, description.find('@'));
  const auto comma = text.find(',');
  if (comma != std::string::npos) text = text.substr(comma + 1);
  return text;
}

// Looks up the address of a point and passes it to showAddress. At most one lookup is of interest:
// a new call cancels the last one, and an answer from a replaced geocoder is ignored.
void LocationSelectViewController::reverseGeocode(geo::Coordinate at, bool ownFix) {
  if (geocoder_) geocoder_->cancelGeocode();
  geocoder_ = geo::Geocoder::make();
  // Remembered for the marker that showAddress places. Failed and dropped answers overwrite it
  // with -180/-180, which showAddress reads as no position.
  reseverLocation = at;
  std::weak_ptr<LocationSelectViewController> weak = sharedAs<LocationSelectViewController>();
  auto asked = geocoder_;
  geocoder_->reverseGeocodeLocation(at, [weak, asked, at, ownFix](const std::vector<geo::Placemark>& placemarks,
                                                                  const std::optional<base::Error>& error) {
    auto self = weak.lock();
    if (!self || self->geocoder_ != asked) return;
    if (placemarks.empty() || error) {
      self->reseverLocation = {-180, -180};
      if (self->hud && self->hud->superview()) {
        // The HUD is reused for the failure text and stays for 1.5 seconds so that it can be read.
        self->hud->setLabelText(std::string(kLookupFailed));
        self->hud->hide(true, 1.5);
      }
      return;
    }
    // A centre's answer counts only after its move ended and while no tiles load.
    if (!ownFix && (self->ichanged == 0 || self->istartloading == 1)) {
      self->reseverLocation = {-180, -180};
      return;
    }
    // The centre has its address now: clearing ichanged keeps later answers for the same centre
    // out, and isCancle stops a hop still running from covering the address with a waiting marker.
    self->ichanged = 0;
    self->isCancle = true;
    self->showAddress(addressOfDescription(placemarks.front().description()));
  });
}

// Places the marker with the address, hides the floating pin and fills the header row. It relies
// on reverseGeocode having set reseverLocation for this same answer.
void LocationSelectViewController::showAddress(const std::string& address) {
  if (reseverLocation.latitude == -180 && reseverLocation.longitude == -180) return;
  removeMarkers();
  auto marker = std::make_shared<MapChooseAnnotationView>(reseverLocation, std::string(kMovedTitle), address);
  isShowLoading = false;
  // Read before the call below, which is given iloadfirst.
  const bool firstPlacement = iloadfirst == 1;
  place_marks::centreOnOwnMark(*mapView, reseverLocation, iloadfirst, ownMoves_, kSpan);
  floatingPin->setHidden(true);
  markers_.push_back(marker);
  mapView->addAnnotation(marker);
  place_marks::selectOwnMark(*mapView, marker, ownMoves_);
  movedetailLabel->setText(address);
  // On the first placement the place chosen earlier is shown under its stored name and address
  // instead of the one just looked up.
  if (firstPlacement && lsv::isSet(args.selLocation)) {
    movedetailLabel->setText(args.selPlaceAddress.value_or(""));
    moveTitleLabel->setText(args.selPlaceTitle.value_or(""));
  }
  if (hud) hud->hide(true);
}

map::AnnotationViewPtr LocationSelectViewController::viewForAnnotation(map::MapView& m,
                                                                       const map::AnnotationPtr& annotation) {
  return place_marks::markView(m, annotation);
}

// ---- Picking -------------------------------------------------------------------------------

int LocationSelectViewController::tableViewNumberOfRowsInSection(ui::TableView& table, int) {
  // The custom-place mode leaves the list with its header row alone, which matches the height
  // layoutForMode gives it.
  if (isSelfEditMode) return 0;
  return int(&table == searchTableView.get() ? searchPois.size() : pois.size());
}

double LocationSelectViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return kRowHeight;
}

ui::TableViewCellPtr LocationSelectViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                  const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<LocationInfoCell>(
      table.dequeueReusableCell(std::string(LocationInfoCell::kReuseIdentifier)));
  if (!cell) cell = LocationInfoCell::make();
  const auto& rows = &table == searchTableView.get() ? searchPois : pois;
  const nlohmann::json& place = rows.at(size_t(indexPath.row));
  cell->titleLabel->setText(lsv::textOf(place, "title"));
  cell->detailLabel->setText(lsv::textOf(place, "address"));
  char km[32];
  // The service's distance is taken as metres: 1260 becomes 1.26 and reads "1.3km".
  std::snprintf(km, sizeof km, "%.1fkm", double(float(base::json::int64ForKey(place, "distance")) / 1000.0f));
  cell->distanceLabel->setText(km);
  cell->distanceLabel->setHidden(false);
  // Compares the whole record, so the tick survives a reload that brings the same data. With
  // nothing picked, no row matches.
  cell->chooseImgView->setImage(ui::Image::named(chooseInfoDic == place ? kPickedImage : kUnpickedImage));
  cell->chooseImgView->setHidden(false);
  return cell;
}

// Picks a place and moves the map to it. A search result closes the overlay and fills the header
// row; a nearby row keeps the list and ticks the row.
void LocationSelectViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                    const ui::IndexPath& indexPath) {
  const bool search = &table == searchTableView.get();
  const auto& rows = search ? searchPois : pois;
  // A tap can arrive for a row whose list has since been emptied by a refresh.
  if (size_t(indexPath.row) >= rows.size()) return;
  // A copy, not a reference: closing the search and refreshing the list both clear the vectors
  // this record comes from.
  const nlohmann::json place = rows[size_t(indexPath.row)];
  if (search) searchTableView->setTableHeaderView(nullptr);
  // The row is already picked, so the map and the list are left as they are.
  if (chooseInfoDic == place) {
    table.deselectRowAtIndexPath(indexPath, true);
    return;
  }
  chooseInfoDic = place;
  if (search) {
    moveTitleLabel->setText(lsv::textOf(place, "title"));
    movedetailLabel->setText(lsv::textOf(place, "address"));
    moveImgView->setHidden(false);
    tableView->setTableHeaderView(moveLocationView);
    searchBarCancelButtonClicked();
    // Must be false before the map moves. Otherwise the end of the move would count as the user's
    // and would clear the pick just made.
    showMovedLocation = false;
    reSetMapLocation(lsv::coordinateOf(place));
    reFreshLocationData();
    searchTableView->reloadData();
    return;
  }
  bool toTop = false;
  // Without a header the rows already sit at the top and nothing has to slide. With one, the first
  // rows take its place, while a row further down keeps the header and is scrolled to the top.
  if (tableView->tableHeaderView()) {
    const int slideBelow = KRCommonUtils::isIphone4() ? 2 : 4;
    if (indexPath.row < slideBelow) {
      // The rows stay where they stood and slide up into the header's place.
      tableView->setTableHeaderView(nullptr);
      const ui::Rect rest = tableView->frame();
      // Removing the header lifts the rows by its height. Shifting the table down by the same
      // amount hides that jump, and the animation then brings it back to its resting frame.
      tableView->setFrame(rest.offsetBy(0, kRowHeight));
      auto list = tableView;
      ui::View::animate(kSlideDuration, [list, rest] { list->setFrame(rest); });
    } else {
      toTop = true;
    }
  }
  showMovedLocation = false;
  reSetMapLocation(lsv::coordinateOf(place));
  tableView->reloadData();
  if (toTop) tableView->scrollToRowAtIndexPath(indexPath, ui::TableViewScrollPosition::Top, true);
  table.deselectRowAtIndexPath(indexPath, true);
}

// Confirms in a fixed order: a picked place first, then the custom place at the map centre,
// otherwise a tip that nothing is picked.
void LocationSelectViewController::doSelectLocation(ui::Control*) {
  if (chooseInfoDic) {
    const nlohmann::json& p = *chooseInfoDic;
    didselectLocation(base::json::doubleForKey(p, "lon", 0), base::json::doubleForKey(p, "lat", 0),
                      lsv::textOf(p, "address"), lsv::textOf(p, "title"), lsv::textOf(p, "poiid"));
    return;
  }
  if (isSelfEditMode) {
    // The label holds the address last looked up. It is empty between a move that counts and its
    // answer, and confirming then would return a place without an address.
    const std::string address = movedetailLabel->text();
    if (address.empty()) {
      utils::KRUIUtils::showCommonTip(kNoAddress, view());
      return;
    }
    // A custom place has no record at the service, so its poiid is empty.
    didselectLocation(location.longitude, location.latitude, address, moveTitleLabel->text(), "");
    return;
  }
  utils::KRUIUtils::showCommonTip(kNothingPicked, view());
}

void LocationSelectViewController::didselectLocation(double lon, double lat, const std::optional<std::string>& address,
                                                     const std::optional<std::string>& title,
                                                     const std::optional<std::string>& poiid) {
  // Stored in a field because the group flow asks first, and locationSelected reads the values
  // after the user has answered.
  localDict_ = {{"lon", lon},
                {"lat", lat},
                {"address", address.value_or("")},
                {"title", title.value_or("")},
                {"poiid", poiid.value_or("")}};
  // For a group's place the user confirms with the group's name in the question. Without the
  // group's data there is nothing to name, and the choice is not passed on.
  if (args.sourceCome.value_or(kPlainSource) == kGroupPlaceSource) {
    if (!args.comingSourceInfo) return;
    std::weak_ptr<LocationSelectViewController> weak = sharedAs<LocationSelectViewController>();
    KRAlertView::make(KRTextFormat::withText(kConfirmTitleFormat, args.comingSourceInfo->name().value_or("")),
                      title.value_or(""), "取消", nullptr, "确定",
                      [weak] {
                        if (auto s = weak.lock()) s->locationSelected();
                      })
        ->show();
    return;
  }
  locationSelected();
}

// Reads localDict_, so didselectLocation has to fill it first. The callback runs before the screen
// is popped.
void LocationSelectViewController::locationSelected() {
  if (args.didSelect)
    args.didSelect(base::json::doubleForKey(localDict_, "lon", 0), base::json::doubleForKey(localDict_, "lat", 0),
                   base::json::stringForKey(localDict_, "address"), base::json::stringForKey(localDict_, "title"),
                   base::json::stringForKey(localDict_, "poiid"));
  if (auto nav = navigationController()) nav->popViewController(true);
}

void LocationSelectViewController::delLocationAction(ui::Control*) {
  // Zero coordinates with no texts tell the caller that the place was cleared; a real choice
  // passes strings, even if they are empty.
  if (args.didSelect) args.didSelect(0, 0, std::nullopt, std::nullopt, std::nullopt);
  if (auto nav = navigationController()) nav->popViewController(true);
}

// Hands the place and the group's details to the cover screen. It goes on without a pick as well;
// the position and address then keep the defaults of the arguments.
void LocationSelectViewController::nextAction(ui::Control*) {
  KRScreenFactories::SetGroupCoverArgs cover;
  // The map centre: picking a row moved it to the place.
  const geo::Coordinate centre = mapView->centerCoordinate();
  if (chooseInfoDic) {
    cover.latitude = centre.latitude;
    cover.longitude = centre.longitude;
    // Copied just when the record has the key, so a missing title or poiid stays at its default
    // instead of becoming an empty text.
    if (chooseInfoDic->contains("title")) cover.groupAddress = lsv::textOf(*chooseInfoDic, "title");
    if (chooseInfoDic->contains("poiid")) cover.addressPoiid = lsv::textOf(*chooseInfoDic, "poiid");
  } else if (isSelfEditMode) {
    cover.latitude = centre.latitude;
    cover.longitude = centre.longitude;
    cover.groupAddress = moveTitleLabel->text();
  }
  cover.groupName = args.groupName.value_or("");
  cover.descripName = args.descripName.value_or("");
  cover.groupType = args.groupType.value_or(2);
  cover.highGroupType = args.highGroupType.value_or(0);
  cover.unionId = args.unionId;
  auto next = KRScreenFactories::make(KRScreenFactories::kSetGroupCover, cover);
  // No screen could be made, so the user stays here.
  if (!next) return;
  next->setHidesBottomBarWhenPushed(true);
  if (auto nav = navigationController()) nav->pushViewController(next, true);
}

// In the custom-place mode, back returns to the normal list first; a second tap leaves the screen.
void LocationSelectViewController::backAction(ui::Control* sender) {
  if (isSelfEditMode) {
    backToLocationSelect();
    return;
  }
  KRSuperViewController::backAction(sender);
}

// ---- Search and the custom place -----------------------------------------------------------

bool LocationSelectViewController::searchIsShowing() const {
  return searchContainerView && searchContainerView->superview() != nullptr;
}

// The bar above the map is never edited itself: refusing the edit and opening the overlay moves
// the typing to searchBar2.
bool LocationSelectViewController::searchBarShouldBeginEditing(ui::SearchBar& bar) {
  if (&bar == searchBar2.get()) return true;
  openSearch();
  return false;
}

// Adds the prepared overlay over the whole screen, with the title bar hidden. The results table
// starts hidden, so the dimmed mask shows and a tap on it can close the search.
void LocationSelectViewController::openSearch() {
  searchContainerView->setFrame(view()->bounds());
  searchTableView->setHidden(true);
  view()->addSubview(searchContainerView);
  searchBar2->setText("");
  searchBar2->becomeFirstResponder();
  searchBar2->setShowsCancelButton(true, true);
  if (titleNavBar) titleNavBar->setHidden(true);
  searchMaskVew->setAlpha(0.5);
}

void LocationSelectViewController::searchButtonClicked(ui::SearchBar& bar) {
  if (&bar != searchBar2.get()) return;
  doSearchAction();
  searchBar2->resignFirstResponder();
}

// Starts a new search from page 1, for the search key and for the retry row alike. Old results go
// first, so they do not stand under a new keyword.
void LocationSelectViewController::doSearchAction() {
  searchTableView->setHidden(false);
  searchPois.clear();
  searchTableView->reloadData();
  // Any reply to an earlier keyword is now stale.
  const uint64_t generation = ++searchGeneration_;
  if (std::trunc(location.longitude) == 0 || std::trunc(location.latitude) == 0) return;
  // Kept beyond the request: it labels the row that offers a custom place and names that place
  // while the map is moved.
  searchStr = searchBar2->text();
  // Held strongly, so the screen lives until this reply has run, unlike the weak handlers for
  // further pages.
  auto self = sharedAs<LocationSelectViewController>();
  const bool sent = sendPlaces(location, searchStr, 1, [self, generation](const std::optional<nlohmann::json>& reply) {
    if (generation != self->searchGeneration_) return;
    if (!isGoodReply(reply)) {
      self->showLoadingRow(*self->searchTableView, 0, kTapToReload, false);
      return;
    }
    self->hideLoadingRow();
    self->searchPois.clear();
    lsv::append(self->searchPois, lsv::placesOf(reply));
    self->searchLoadMore->setShown(true);
    self->SearNextCursor = 2;
    // An empty result shows the message as header and, being below the limit too, also the footer
    // that offers the keyword as a custom place.
    if (self->searchPois.empty()) self->searchTableView->setTableHeaderView(self->noResultLabel);
    else self->searchTableView->setTableHeaderView(nullptr);
    if (self->searchPois.size() >= kFewResults) {
      self->searchTableView->setTableFooterView(nullptr);
    } else {
      self->addSearchKeyLabel->setText(KRTextFormat::withText(kAddKeywordFormat, self->searchStr));
      self->searchTableView->setTableFooterView(self->selfEditView);
    }
    self->searchTableView->reloadData();
  });
  if (sent) showLoadingRow(*searchTableView, 0, kLoading, true);
}

// Works like loadMorePlaces, but on the search list. A failed or stale page leaves SearNextCursor
// alone, so the next scroll asks for the same page.
void LocationSelectViewController::loadMoreSearch() {
  std::weak_ptr<LocationSelectViewController> weak = sharedAs<LocationSelectViewController>();
  const uint64_t generation = searchGeneration_;
  const bool sent = sendPlaces(location, searchBar2->text(), SearNextCursor,
                               [weak, generation](const std::optional<nlohmann::json>& reply) {
                                 auto self = weak.lock();
                                 if (!self) return;
                                 self->searchLoadMore->stopLoading();
                                 if (generation != self->searchGeneration_ || !isGoodReply(reply)) return;
                                 nlohmann::json places = lsv::placesOf(reply);
                                 const size_t count = places.size();
                                 lsv::append(self->searchPois, std::move(places));
                                 ++self->SearNextCursor;
                                 self->searchLoadMore->setShown(count >= size_t(kPageSize));
                                 self->searchTableView->reloadData();
                               });
  if (!sent) searchLoadMore->stopLoading();
}

// Acts when the text becomes empty while the bar has no focus, as when it is cleared with the
// keyboard down. Focus is then given back so that the user can type a new keyword.
void LocationSelectViewController::textDidChange(ui::SearchBar& bar, const std::string& text) {
  if (!text.empty() || bar.isFirstResponder()) return;
  std::weak_ptr<LocationSelectViewController> weak = sharedAs<LocationSelectViewController>();
  const bool second = &bar == searchBar2.get();
  base::mainQueue().after(0.1, [weak, second] {
    auto self = weak.lock();
    if (!self) return;
    (second ? self->searchBar2 : self->searchBar)->becomeFirstResponder();
  });
  if (second) {
    // Makes a pending reply stale, so results for the erased keyword cannot fill the list again.
    // Hiding the table below brings the mask back.
    ++searchGeneration_;
    searchPois.clear();
    searchTableView->setTableFooterView(nullptr);
    searchTableView->setHidden(true);
  }
}

void LocationSelectViewController::cancelButtonClicked(ui::SearchBar&) { searchBarCancelButtonClicked(); }

// Closes the overlay and restores the title bar. It serves the cancel button, a tap on the mask, a
// picked result and the switch to a custom place.
void LocationSelectViewController::searchBarCancelButtonClicked() {
  searchBar2->resignFirstResponder();
  searchBar2->setShowsCancelButton(false, true);
  if (titleNavBar) titleNavBar->setHidden(false);
  searchMaskVew->setAlpha(0);
  searchContainerView->removeFromSuperview();
  // The loading row is taken out just when the search owns it; one shown in the nearby list still
  // belongs to a request there.
  if (loadingView->superview().get() == searchTableView.get()) hideLoadingRow();
  searchPois.clear();
  searchTableView->setHidden(false);
}

void LocationSelectViewController::cancleSearch() {
  // The mask closes the search just while no results table is showing.
  if (searchTableView->isHidden()) searchBarCancelButtonClicked();
}

// Turns the typed keyword into a place of its own: the list shrinks to its header row, the map
// grows, and the user moves it until the pin marks the spot.
void LocationSelectViewController::selfMakeLocation(ui::Control*) {
  isSelfEditMode = true;
  searchBar->setHidden(true);
  selfEditLabel->setHidden(false);
  searchStr = searchBar2->text();
  // Without this, doSelectLocation would return the earlier pick, which it checks before the
  // custom place.
  chooseInfoDic.reset();
  moveTitleLabel->setText(KRTextFormat::withText(kCustomTitleFormat, searchStr));
  movedetailLabel->setText(std::string(kCustomAddress));
  moveImgView->setHidden(true);
  selfEditLabel->setText(KRTextFormat::withText(kCustomInstructionFormat, searchStr));
  tableView->setTableHeaderView(moveLocationView);
  // Comes after the mode flag is set and the search bar hidden, as the layout depends on both.
  layoutForMode();
  tableView->reloadData();
  floatingPin->setHidden(false);
  distanceLabel->setHidden(false);
  char text[32];
  std::snprintf(text, sizeof text, "%0.1fkm", distanceBetweenOrigLocation(currentLocation, location));
  distanceLabel->setText(text);
  searchBarCancelButtonClicked();
}

// Leaves the custom-place mode. The rows in pois were not refreshed in that mode, so the reload
// shows the stored list again; flag and search bar are reset before the layout that reads them.
void LocationSelectViewController::backToLocationSelect() {
  isSelfEditMode = false;
  searchBar->setHidden(false);
  selfEditLabel->setHidden(true);
  moveTitleLabel->setText(std::string(kMovedTitle));
  layoutForMode();
  distanceLabel->setHidden(true);
  tableView->reloadData();
}

}  // namespace parlix
