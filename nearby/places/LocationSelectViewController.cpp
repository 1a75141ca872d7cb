#include "nearby/places/LocationSelectViewController.h"

#include <cmath>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRTextFormat.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "media/KRMapPlaceMark1.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/TableViewCell.h"

namespace parlix {

namespace location_select_view_controller {
constexpr std::string_view kPinIdentifier = "place";
constexpr std::string_view kCellIdentifier = "placeCell";
constexpr double kRowHeight = 56;

std::string distanceText(double metres) {
  if (metres < 1000) return std::to_string(long(std::lround(metres))) + "m";
  char text[32];
  std::snprintf(text, sizeof text, "%.1fkm", metres / 1000);
  return text;
}
}  // namespace location_select_view_controller

void LocationSelectViewController::initNormalTitleNavBarSubviews() {
  if (args.sourceCome == kCreationSource) {
    setTitle(std::string(kCreationTitle));
    setRightButtonWithTitle(std::string(kNextTitle), action(&LocationSelectViewController::nextAction));
  } else {
    setTitle(std::string(kTitle));
    if (args.sourceCome == kGroupPlaceSource)
      setRightButtonWithTitle(std::string(kClearTitle), action(&LocationSelectViewController::clearAction));
  }
}

void LocationSelectViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto self = sharedAs<LocationSelectViewController>();
  auto root = view();
  root->setBackgroundColor(ui::Color::whiteColor());
  const ui::Rect b = root->bounds();
  const double top = titleNavBar ? titleNavBar->frame().height() : 0;
  mapView = std::make_shared<map::MapView>(ui::Rect(0, top, b.width(), kMapHeight));
  mapView->setDelegate(std::static_pointer_cast<map::MapViewDelegate>(self));
  root->addSubview(mapView);
  const double listTop = top + kMapHeight;
  tableView = std::make_shared<ui::TableView>(ui::Rect(0, listTop, b.width(), b.height() - listTop));
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setDataSource(self);
  tableView->setDelegate(self);
  root->addSubview(tableView);
  tipLabel = std::make_shared<ui::Label>(ui::Rect(20, listTop + 30, b.width() - 40, 60));
  tipLabel->setNumberOfLines(0);
  tipLabel->setTextAlignment(ui::TextAlignment::Center);
  tipLabel->setTextColor(ui::Color::gray());
  tipLabel->setFont(ui::Font::systemFont(14));
  tipLabel->setHidden(true);
  root->addSubview(tipLabel);
  std::weak_ptr<LocationSelectViewController> weak = self;
  loadMore = ui::InfiniteScrollView::attach(tableView, [weak] {
    if (auto s = weak.lock()) s->loadMorePlaces();
  });
  loadMore->setShown(false);
  askForPosition();
}

void LocationSelectViewController::showTip(std::string_view text) {
  tipLabel->setText(std::string(text));
  tipLabel->setHidden(false);
}

void LocationSelectViewController::askForPosition() {
  if (!KRLocationServiceUtil::isLocationServiceOpen()) {
    showTip(utils::KRUIUtils::documentOfLocationDenied());
    return;
  }
  hud = ui::ProgressHUD::showHUDAddedTo(tableView, true);
  hud->setLabelText(std::string(kLocating));
  std::weak_ptr<LocationSelectViewController> weak = sharedAs<LocationSelectViewController>();
  KRLocationServiceUtil::shareInstance().getUserCurrentLocation(
      [weak](const base::Error&) {
        auto self = weak.lock();
        if (!self) return;
        if (self->hud) self->hud->hide(true);
        self->showTip(kLocateFailed);
      },
      [weak](const std::optional<geo::Coordinate>& at) {
        auto self = weak.lock();
        if (!self) return;
        if (!at || !map::isValidCoordinate(*at)) {
          if (self->hud) self->hud->hide(true);
          self->showTip(kLocateFailed);
          return;
        }
        self->location = at;
        self->mapView->setRegion(map::regionMake(*at, kSpan, kSpan), true);
        self->loadPlaces();
      });
}

void LocationSelectViewController::loadPlaces() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !location) return;
  std::weak_ptr<LocationSelectViewController> weak = sharedAs<LocationSelectViewController>();
  const geo::Coordinate at = *location;
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        if (self->hud) self->hud->hide(true);
        if (!isGoodReply(reply)) {
          self->showTip(kNoPlaces);
          return;
        }
        self->showPlaces(base::json::arrayForKey(base::json::dictForKey(*reply, "result"), "pois"));
      },
      [&](int32_t tag, base::Error* error) {
        return engine->getNearByWithLong(at.longitude, at.latitude, std::nullopt, 1, kPageSize, tag, error);
      },
      "nearby places");
}

void LocationSelectViewController::showPlaces(const nlohmann::json& places) {
  pois.clear();
  for (const auto& place : places)
    if (place.is_object()) pois.push_back(place);
  picked.reset();
  std::vector<map::AnnotationPtr> old(annotations.begin(), annotations.end());
  mapView->removeAnnotations(old);
  annotations.clear();
  for (const auto& place : pois) annotations.push_back(KRMapPlaceMark1::fromPlace(place, ""));
  mapView->addAnnotations({annotations.begin(), annotations.end()});
  tipLabel->setHidden(!pois.empty());
  if (pois.empty()) showTip(kNoPlaces);
  nextCursor = 2;
  loadMore->setShown(true);
  tableView->reloadData();
}

void LocationSelectViewController::loadMorePlaces() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !location) {
    loadMore->stopLoading();
    return;
  }
  std::weak_ptr<LocationSelectViewController> weak = sharedAs<LocationSelectViewController>();
  const geo::Coordinate at = *location;
  const int64_t page = nextCursor;
  mapView->setRegion(map::regionMake(at, kSpan, kSpan), true);
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        self->loadMore->stopLoading();
        const nlohmann::json places =
            isGoodReply(reply) ? base::json::arrayForKey(base::json::dictForKey(*reply, "result"), "pois")
                               : nlohmann::json::array();
        std::vector<map::AnnotationPtr> added;
        for (const auto& place : places) {
          if (!place.is_object()) continue;
          self->pois.push_back(place);
          self->annotations.push_back(KRMapPlaceMark1::fromPlace(place, ""));
          added.push_back(self->annotations.back());
        }
        // New pins join the old ones, so the picked place keeps its callout.
        self->mapView->addAnnotations(added);
        ++self->nextCursor;
        // A short page is the last one.
        self->loadMore->setShown(places.size() >= size_t(kPageSize));
        self->tableView->reloadData();
      },
      [&](int32_t tag, base::Error* error) {
        return engine->getNearByWithLong(at.longitude, at.latitude, std::nullopt, page, kPageSize, tag,
                                         error);
      },
      "more nearby places");
}

// ---- Picking -------------------------------------------------------------------------------

void LocationSelectViewController::pickPlace(size_t index) {
  if (index >= pois.size()) return;
  picked = index;
  // The picked place comes into view with its callout.
  mapView->setCenterCoordinate(annotations[index]->coordinate(), true);
  mapView->selectAnnotation(annotations[index], true);
  tableView->reloadData();
  if (args.sourceCome == kCreationSource) return;
  const nlohmann::json& place = pois[index];
  const std::string title = base::json::stringForKey(place, "title");
  const std::string address = base::json::stringForKey(place, "address");
  const std::string poiid = base::json::stringForKey(place, "poiid");
  const geo::Coordinate at = annotations[index]->coordinate();
  std::weak_ptr<LocationSelectViewController> weak = sharedAs<LocationSelectViewController>();
  auto set = [weak, at, title, address, poiid] {
    if (auto self = weak.lock()) self->deliver(at.longitude, at.latitude, address, title, poiid);
  };
  if (!args.comingSourceInfo) {
    set();
    return;
  }
  KRAlertView::make(KRTextFormat::withText(kConfirmTitleFormat, args.comingSourceInfo->name().value_or("")),
                    title, "取消", nullptr, "确定", set)
      ->show();
}

void LocationSelectViewController::deliver(double lon, double lat, const std::optional<std::string>& address,
                                           const std::optional<std::string>& title,
                                           const std::optional<std::string>& poiid) {
  if (args.didSelect) args.didSelect(lon, lat, address, title, poiid);
  if (auto nav = navigationController()) nav->popViewController(true);
}

void LocationSelectViewController::clearAction(ui::Control*) {
  deliver(0, 0, std::nullopt, std::nullopt, std::nullopt);
}

void LocationSelectViewController::nextAction(ui::Control*) {
  KRScreenFactories::SetGroupCoverArgs cover;
  if (picked && *picked < pois.size()) {
    const geo::Coordinate at = annotations[*picked]->coordinate();
    cover.latitude = at.latitude;
    cover.longitude = at.longitude;
    cover.groupAddress = base::json::stringForKey(pois[*picked], "title");
    cover.addressPoiid = base::json::stringForKey(pois[*picked], "poiid");
  }
  cover.groupName = args.groupName.value_or("");
  cover.descripName = args.descripName.value_or("");
  cover.groupType = args.groupType.value_or(2);
  cover.highGroupType = args.highGroupType.value_or(0);
  cover.unionId = args.unionId;
  auto next = KRScreenFactories::make(KRScreenFactories::kSetGroupCover, cover);
  if (!next) return;
  next->setHidesBottomBarWhenPushed(true);
  if (auto nav = navigationController()) nav->pushViewController(next, true);
}

// ---- List ----------------------------------------------------------------------------------

int LocationSelectViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) { return int(pois.size()); }

double LocationSelectViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return location_select_view_controller::kRowHeight;
}

ui::TableViewCellPtr LocationSelectViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                  const ui::IndexPath& indexPath) {
  auto cell = table.dequeueReusableCell(std::string(location_select_view_controller::kCellIdentifier));
  if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, std::string(location_select_view_controller::kCellIdentifier));
  const nlohmann::json& place = pois.at(size_t(indexPath.row));
  cell->textLabel()->setText(base::json::stringForKey(place, "title"));
  std::string detail = base::json::stringForKey(place, "address");
  if (place.contains("distance")) detail += "  " + location_select_view_controller::distanceText(base::json::doubleForKey(place, "distance"));
  cell->detailTextLabel()->setText(detail);
  cell->setAccessoryType(picked == size_t(indexPath.row) ? ui::TableViewCellAccessoryType::Checkmark
                                                          : ui::TableViewCellAccessoryType::None);
  return cell;
}

void LocationSelectViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                    const ui::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  pickPlace(size_t(indexPath.row));
}

// ---- Map -----------------------------------------------------------------------------------

map::AnnotationViewPtr LocationSelectViewController::viewForAnnotation(map::MapView& m,
                                                                       const map::AnnotationPtr& annotation) {
  if (annotation == m.userLocation()) return nullptr;
  auto view = m.dequeueReusableAnnotationView(std::string(location_select_view_controller::kPinIdentifier));
  if (view) {
    view->setAnnotation(annotation);
    return view;
  }
  auto pin = std::make_shared<map::PinAnnotationView>(annotation, std::string(location_select_view_controller::kPinIdentifier));
  pin->setCanShowCallout(true);
  pin->setAnimatesDrop(true);
  auto choose = std::make_shared<ui::Button>(ui::Rect(0, 0, 44, 30));
  choose->setTitle(std::string(kPickTitle));
  choose->setTitleColor(ui::Color::rgb255(0, 122, 255));
  pin->setRightCalloutAccessoryView(choose);
  return pin;
}

void LocationSelectViewController::calloutAccessoryControlTapped(map::MapView&, map::AnnotationView& view,
                                                                 ui::Control&) {
  for (size_t i = 0; i < annotations.size(); ++i) {
    if (annotations[i] == view.annotation()) {
      pickPlace(i);
      return;
    }
  }
}

}  // namespace parlix
