/*
 * Runs a screen that shows groups in one table with two modes, nearby groups in collapsible
 * distance bands and a flat list of hot groups, below a search bar and under category tiles. The
 * selected states of the two mode buttons are the mode itself, and the table callbacks choose
 * between `nearby` and `hotGroups` by asking isHotMode. Both lists try a stored reply first: hot
 * groups go to the service only if none is stored, while nearby groups also look up the position
 * and ask again. Replies can arrive after the mode has changed, so they keep their data but touch
 * mode-specific views only when that mode is showing. The completions hold the controller weakly
 * and do nothing once it is gone.
 */
#include "groups/search/ContactJoinGroupViewController.h"

#include <cmath>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRSearchBar.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "groups/cells/GroupCategoryTiles.h"
#include "Utils/Groups/NearbyGroupBands.h"
#include "Utils/Groups/NewGroupCell.h"
#include "groups/search/GroupSearchViewController.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PullToRefreshView.h"

namespace parlix {

namespace contact_join_group_view_controller {
// Height of the whole table header, including the 8 points left free above the tiles, so the tiles
// themselves get 72.
constexpr double kTilesHeight = 80;
constexpr double kModeRowHeight = 44;
constexpr double kFailTipSeconds = 1.5;

}  // namespace contact_join_group_view_controller

void ContactJoinGroupViewController::initNormalTitleNavBarSubviews() { setTitle(std::string(kTitle)); }

// False until both buttons exist and while neither is selected, so table callbacks that come
// during set-up take the nearby branch and find no bands.
bool ContactJoinGroupViewController::isHotMode() const {
  return hotButton && nearbyButton && hotButton->isSelected() && !nearbyButton->isSelected();
}

// Views are built before any loading starts, because the loaders and groupTypeAction use the
// table, the tiles, the location label and the load-more footer without checking them for null.
void ContactJoinGroupViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto self = sharedAs<ContactJoinGroupViewController>();
  // The closures below are kept by views that this controller owns; a strong capture would form a
  // cycle and keep the screen alive.
  std::weak_ptr<ContactJoinGroupViewController> weak = self;
  auto root = view();
  root->setBackgroundColor(ui::Color::whiteColor());
  const ui::Rect b = root->bounds();
  const double top = titleNavBar ? titleNavBar->frame().height() : 0;

  searchBar = std::make_shared<KRSearchBar>(ui::Rect(0, top, b.width(), 44));
  searchBar->setPlaceholder(std::string(GroupSearchViewController::kTitle));
  searchBar->setDelegate(std::static_pointer_cast<ui::SearchBarDelegate>(self));
  root->addSubview(searchBar);

  // The mode buttons stay above the list, so hot groups remain reachable without a position.
  auto modeButton = [&](std::string_view title, double x, std::string_view normal, std::string_view selected) {
    // A 32-point button placed 6 points down sits centred in the 44-point mode row. The two
    // buttons meet at the middle of the screen: at a width of 320, nearby spans 15 to 160 and hot
    // 160 to 305.
    auto button = std::make_shared<ui::Button>(ui::Rect(x, top + 44 + 6, 145, 32));
    button->setTitle(std::string(title));
    button->setTitleColor(ui::Color::rgb255(0, 123, 255), ui::ControlState::Normal);
    button->setTitleColor(ui::Color::rgb255(0, 123, 255), ui::ControlState::Highlighted);
    button->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Selected);
    button->setBackgroundImage(ui::Image::named(normal), ui::ControlState::Normal);
    button->setBackgroundImage(ui::Image::named(selected), ui::ControlState::Selected);
    button->addAction(
        [weak](ui::Control& sender, const ui::ControlEventInfo&) {
          if (auto s = weak.lock()) s->groupTypeAction(dynamic_cast<ui::Button*>(&sender));
        },
        ui::ControlEvent::TouchUpInside);
    root->addSubview(button);
    return button;
  };
  nearbyButton = modeButton(kNearbyTitle, b.width() / 2 - 145, kNearbyNormal, kNearbySelected);
  hotButton = modeButton(kHotTitle, b.width() / 2, kHotNormal, kHotSelected);

  // The list starts below the title bar, the search bar and the mode row; with a title bar of 64
  // that is 64 + 44 + 44 = 152.
  const double listTop = top + 44 + contact_join_group_view_controller::kModeRowHeight;
  nearbyTableView = std::make_shared<ui::TableView>(ui::Rect(0, listTop, b.width(), b.height() - listTop));
  nearbyTableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  nearbyTableView->setDataSource(self);
  nearbyTableView->setDelegate(self);
  root->addSubview(nearbyTableView);

  headView = std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), contact_join_group_view_controller::kTilesHeight));
  categoryTiles = GroupCategoryTiles::make(ui::Rect(0, 8, b.width(), contact_join_group_view_controller::kTilesHeight - 8));
  categoryTiles->onTap = [weak](int tag) {
    if (auto s = weak.lock()) s->tapCategory(tag);
  };
  headView->addSubview(categoryTiles);
  nearbyTableView->setTableHeaderView(headView);

  // Built here but not added to the table. Whether it has a superview later tells
  // getCacheNearbyGroups that the location message is showing, so add and remove it rather than
  // hiding it.
  locationErrorLabel = std::make_shared<ui::Label>(ui::Rect(0, 0, b.width() - 60, 80));
  locationErrorLabel->setNumberOfLines(0);
  locationErrorLabel->setTextAlignment(ui::TextAlignment::Center);
  locationErrorLabel->setTextColor(ui::Color::gray());
  locationErrorLabel->setFont(ui::Font::systemFont(14));
  locationErrorLabel->setText(utils::KRUIUtils::documentOfLocationDenied());

  nearbyControl = ui::PullToRefreshView::attach(nearbyTableView, [weak] {
    if (auto s = weak.lock()) s->refreshList();
  });
  loadMore = ui::InfiniteScrollView::attach(nearbyTableView, [weak] {
    if (auto s = weak.lock()) s->loadMoreNearby();
  });

  refreshSortGroupTypes();
  getCacheTypes();
  // Neither button is selected yet, so this passes the guard in groupTypeAction, selects nearby
  // and starts its first load.
  groupTypeAction(nearbyButton.get());
  // Loads hot groups ahead while nearby is showing. The reply fills `hotGroups` without reloading
  // the table, so a later switch finds the list ready.
  getCacheHotGroups();
  // Set after the first groupTypeAction, which has already read the flag. From here on, a switch
  // back to nearby shows the load-more footer until loadMoreNearby finds the end of the pages.
  nearbyScrollable = true;
}

// ---- Categories ----------------------------------------------------------------------------

void ContactJoinGroupViewController::refreshSortGroupTypes() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  std::weak_ptr<ContactJoinGroupViewController> weak = sharedAs<ContactJoinGroupViewController>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        // No reply at all gets a tip, while a reply that reports a failure is dropped silently; in
        // both cases the tiles stay as they are.
        if (!reply) {
          utils::KRUIUtils::showCommonTip(kLoadFailed, self->view(), 1.0);
          return;
        }
        if (!isGoodReply(reply)) return;
        self->showCategories(base::json::arrayForKey(*reply, "result"));
      },
      [&](int32_t tag, base::Error* error) { return engine->getSortGroupList(tag, error); }, "group categories");
}

// Uses the same getSortGroupList call as the live request but reads its stored reply. With nothing
// stored the tiles are left alone and no tip appears.
void ContactJoinGroupViewController::getCacheTypes() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  std::weak_ptr<ContactJoinGroupViewController> weak = sharedAs<ContactJoinGroupViewController>();
  readStoredEngineReply(
      *engine, [&](int32_t tag, base::Error* error) { return engine->getSortGroupList(tag, error); },
      [weak](const KREngineReply& stored) {
        auto self = weak.lock();
        if (self && stored) self->showCategories(base::json::arrayForKey(*stored, "result"));
      });
}

// The list is kept as well as drawn, because tapCategory uses a tile's tag as an index into it.
// Replace the tiles and the list together, or a tap opens the wrong category.
void ContactJoinGroupViewController::showCategories(nlohmann::json list) {
  sortGroupTypes = std::move(list);
  auto engine = KorvaleEngine::shareInstancePtr();
  categoryTiles->setCategories(sortGroupTypes, engine ? engine->baseUrl() : std::string());
}

void ContactJoinGroupViewController::tapCategory(int tag) {
  auto nav = navigationController();
  if (!nav) return;
  // The "more" tile has a tag of its own that is not an index, so it must be handled before the
  // range check.
  if (tag == GroupCategoryTiles::kMoreTag) {
    KRCommonUtils::recordEvent(kCategoryEvent, nlohmann::json::object());
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kGroupSort, KRScreenFactories::GroupSortArgs{.bUnion = false}), true);
    return;
  }
  // The sign is tested before the cast, and a tag beyond the current list is ignored.
  if (tag < 0 || size_t(tag) >= sortGroupTypes.size()) return;
  const nlohmann::json& category = sortGroupTypes[size_t(tag)];
  KRScreenFactories::GroupNearbyNewArgs args;
  args.isFromSortGroup = true;
  args.bUnion = false;
  args.titleName = base::json::stringForKey(category, "name");
  for (const auto& child : base::json::arrayForKey(category, "child")) {
    // Joins the children's names into one string. The separator is added only when something is
    // already there, so children "a" and "b" give "a", the separator, then "b", with none in
    // front.
    if (!args.tagString.empty()) args.tagString += kTagSeparator;
    args.tagString += base::json::stringForKey(child, "name");
  }
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kGroupNearbyNew, args), true);
}

// ---- Modes ---------------------------------------------------------------------------------

void ContactJoinGroupViewController::groupTypeAction(ui::Button* sender) {
  // A tap on the mode already showing does nothing, so it neither reloads the table nor starts
  // another request.
  if (!sender || sender->isSelected()) return;
  if (sender == hotButton.get()) {
    // Hot groups come as one list without further pages, so the footer is hidden. The location
    // message concerns only nearby groups and is taken off too.
    loadMore->setShown(false);
    hotButton->setSelected(true);
    nearbyButton->setSelected(false);
    locationErrorLabel->removeFromSuperview();
    nearbyTableView->reloadData();
    // Unset means that no good reply has arrived yet, so switching here tries again; otherwise the
    // list in hand is shown without asking.
    if (!hotGroups) getCacheHotGroups();
    return;
  }
  // Restores the footer as nearby mode left it, so a list that has reached its end does not offer
  // more after a detour through hot groups.
  loadMore->setShown(nearbyScrollable);
  nearbyButton->setSelected(true);
  hotButton->setSelected(false);
  // Puts back the message that the hot branch removed, or that handleFailLocation held back
  // because hot groups were showing.
  if (nearby.location.latitude == kNoPlace) nearbyTableView->addSubview(locationErrorLabel);
  nearbyTableView->reloadData();
  // Bands already in hand are shown as they are; the stored read and the position lookup run only
  // when there are none.
  if (!nearby.bands) getCacheNearbyGroups();
}

void ContactJoinGroupViewController::endPull() {
  // Replies also arrive for loads that no pull started, so the control is stopped only when it is
  // not idle.
  if (nearbyControl && nearbyControl->state() != ui::PullToRefreshState::Idle) nearbyControl->stopLoading();
}

void ContactJoinGroupViewController::refreshList() {
  if (isHotMode()) {
    getHotGroups();
  } else {
    getNearbyGroups();
  }
}

// ---- Hot groups ----------------------------------------------------------------------------

void ContactJoinGroupViewController::getCacheHotGroups() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  // The position is read once, before the call is built, so latitude and longitude belong to the
  // same moment.
  const HotPosition at = hotPosition();
  std::weak_ptr<ContactJoinGroupViewController> weak = sharedAs<ContactJoinGroupViewController>();
  readStoredEngineReply(
      *engine,
      [&](int32_t tag, base::Error* error) {
        return engine->getRecomendGroupsWithlat(at.lat, at.lon, kHotCount, tag, error);
      },
      [weak](const KREngineReply& stored) {
        auto self = weak.lock();
        if (!self) return;
        // A stored reply ends the load here. The service is asked only when there is none, so
        // after that it takes a pull to bring newer hot groups.
        if (stored) {
          self->doRefreshHotGroupsRespond(stored);
        } else {
          self->getHotGroups();
        }
      });
}

// Both coordinates depend on the same check, so a real latitude is not sent with a blank longitude
// or the other way round.
ContactJoinGroupViewController::HotPosition ContactJoinGroupViewController::hotPosition() const {
  // A position not known yet is left out (0 is not sent); "no place" is not sent either.
  const bool placed = !nearby.hasNoPlace();
  return {placed ? float(nearby.location.latitude) : 0, placed ? float(nearby.location.longitude) : 0};
}

void ContactJoinGroupViewController::getHotGroups() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  std::weak_ptr<ContactJoinGroupViewController> weak = sharedAs<ContactJoinGroupViewController>();
  const HotPosition at = hotPosition();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        // The pull control is released before the reply is judged, so it also stops after a
        // failure.
        self->endPull();
        self->doRefreshHotGroupsRespond(reply);
      },
      [&](int32_t tag, base::Error* error) {
        return engine->getRecomendGroupsWithlat(at.lat, at.lon, kHotCount, tag, error);
      },
      "hot groups");
}

// Serves both stored and live replies. A missing or failed reply leaves the earlier `hotGroups` in
// place, so rows on screen survive an unsuccessful refresh.
void ContactJoinGroupViewController::doRefreshHotGroupsRespond(const KREngineReply& reply) {
  if (!reply) {
    utils::KRUIUtils::showCommonTip(kLoadFailed, view(), contact_join_group_view_controller::kFailTipSeconds);
    return;
  }
  if (!isGoodReply(reply)) return;
  hotGroups = KRGroupInfo::recordsFromArray(base::json::arrayForKey(base::json::dictForKey(*reply, "result"), "groups"));
  // While nearby groups are showing, the new list is only kept; groupTypeAction reloads the table
  // when the mode changes.
  if (isHotMode()) {
    loadMore->setShown(false);
    nearbyTableView->reloadData();
  }
}

// ---- Nearby groups -------------------------------------------------------------------------

void ContactJoinGroupViewController::getCacheNearbyGroups() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  std::weak_ptr<ContactJoinGroupViewController> weak = sharedAs<ContactJoinGroupViewController>();
  NearbyGroupBands::readStored(*engine, [weak](std::vector<NearbyGroupBands::Group> stored) {
    auto self = weak.lock();
    // A fresh reply (or the location message) came first: the stored one is older.
    if (!self || self->nearby.bands) return;
    if (self->locationErrorLabel->superview()) return;
    self->showNearbyBands(std::move(stored));
  });
  // Runs whether or not anything is stored: the stored bands only fill the wait for the position
  // and the fresh reply.
  getNearbyGroups();
}

// The model changes before the reload, since the table callbacks read `nearby` directly. In hot
// mode the reload simply draws the hot list again.
void ContactJoinGroupViewController::showNearbyBands(std::vector<std::shared_ptr<KRGroupInfo>> bands) {
  nearby.show(std::move(bands));
  nearbyTableView->reloadData();
}

void ContactJoinGroupViewController::getNearbyGroups() {
  std::weak_ptr<ContactJoinGroupViewController> weak = sharedAs<ContactJoinGroupViewController>();
  NearbyGroupBands::locate([weak](std::optional<NearbyGroupBands::Position> at) {
    auto self = weak.lock();
    if (!self) return;
    if (!at) {
      self->handleFailLocation();
      return;
    }
    // A position makes the failure message obsolete. The new location must be in `nearby` before
    // doGetNearbyGroups, which takes it from there.
    self->locationErrorLabel->removeFromSuperview();
    self->nearby.location = *at;
    self->doGetNearbyGroups();
  });
}

void ContactJoinGroupViewController::doGetNearbyGroups() {
  // Without a usable position there is nothing to ask for, so the list is emptied instead of
  // keeping groups from another place.
  if (!nearby.isPlaced()) {
    nearby.clear();
    nearbyTableView->reloadData();
    return;
  }
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  std::weak_ptr<ContactJoinGroupViewController> weak = sharedAs<ContactJoinGroupViewController>();
  nearby.requestFirstPage(*engine, [weak](const KREngineReply& reply) {
    auto self = weak.lock();
    if (!self) return;
    self->endPull();
    if (!reply) {
      utils::KRUIUtils::showCommonTip(kLoadFailed, self->view(), contact_join_group_view_controller::kFailTipSeconds);
      return;
    }
    if (!isGoodReply(reply)) return;
    auto bands = NearbyGroupBands::bandsOf(*reply);
    // Emptiness has to be read before the bands are moved away on the next line. The mode is
    // checked as well, because the user may have switched to hot groups while the request was
    // under way.
    self->loadMore->setShown(!bands.empty() && !self->isHotMode());
    self->showNearbyBands(std::move(bands));
    // Only a good reply gets this far, so a failed one does not replace what readStored returns at
    // the next opening. The whole reply is stored, not the parsed bands.
    if (auto engine = KorvaleEngine::shareInstancePtr()) NearbyGroupBands::store(*engine, *reply);
  });
}

void ContactJoinGroupViewController::handleFailLocation() {
  nearbyTableView->setTableHeaderView(nullptr);
  const ui::Rect list = nearbyTableView->bounds();
  const ui::Rect label = locationErrorLabel->frame();
  // Centres the label across the list and 24 points above its middle: a 260 by 80 label in a 320
  // by 400 list goes to x = 30 and y = (400 - 80 - 48) / 2 = 136.
  locationErrorLabel->setFrame({(list.width() - label.width()) / 2, (list.height() - label.height() - 48) / 2,
                                label.width(), label.height()});
  // In hot mode the list on screen is left alone. The place is forgotten in both modes, and
  // groupTypeAction decides about the label from `nearby.location` when nearby mode returns.
  if (!isHotMode()) {
    nearbyTableView->addSubview(locationErrorLabel);
    nearby.clear();
    nearbyTableView->reloadData();
  }
  nearby.forgetPlace();
  endPull();
}

void ContactJoinGroupViewController::loadMoreNearby() {
  // With no place there is no next page to ask for, so the footer is stopped and hidden and the
  // list emptied.
  if (nearby.hasNoPlace()) {
    loadMore->stopLoading();
    loadMore->setShown(false);
    nearby.clear();
    nearbyTableView->reloadData();
    return;
  }
  // A page of -1 means that there is nothing further to load. Clearing `nearbyScrollable` as well
  // keeps the footer hidden when the user leaves nearby mode and returns.
  if (nearby.page == -1) {
    loadMore->stopLoading();
    loadMore->setShown(false);
    nearbyScrollable = false;
    return;
  }
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  std::weak_ptr<ContactJoinGroupViewController> weak = sharedAs<ContactJoinGroupViewController>();
  nearby.requestNextPage(*engine, [weak](const KREngineReply& reply, int64_t page) {
    auto self = weak.lock();
    if (!self) return;
    // Stops the footer before the outcome is examined, so failures and the last page release it
    // too.
    self->loadMore->stopLoading();
    if (!isGoodReply(reply)) {
      utils::KRUIUtils::showErrorMsgWithJsonRet(reply, self->view(), nullptr);
      // `nearby` is told which page failed. The table is not reloaded, and the footer stays
      // available for another try.
      self->nearby.pageFailed(page);
      return;
    }
    // A false result from append is taken as the end of the list: the footer goes away and the
    // flag remembers it for later mode switches.
    if (!self->nearby.append(NearbyGroupBands::bandsOf(*reply))) {
      self->nearbyScrollable = false;
      self->loadMore->setShown(false);
      return;
    }
    self->nearbyTableView->reloadData();
  });
}

// ---- List ----------------------------------------------------------------------------------

std::shared_ptr<KRGroupInfo> ContactJoinGroupViewController::groupAt(const ui::IndexPath& indexPath) const {
  // Shared by drawing and selection so that both read the same record. Null stands for a row
  // outside the current data; a negative index becomes a huge value in the cast and fails the same
  // check.
  if (isHotMode()) {
    if (!hotGroups || size_t(indexPath.row) >= hotGroups->size()) return nullptr;
    return (*hotGroups)[size_t(indexPath.row)];
  }
  if (!nearby.bands || size_t(indexPath.section) >= nearby.bands->size()) return nullptr;
  const auto& band = (*nearby.bands)[size_t(indexPath.section)];
  if (size_t(indexPath.row) >= band->groupInfos.size()) return nullptr;
  return band->groupInfos[size_t(indexPath.row)];
}

// Hot mode has one section even before its groups arrive, whereas nearby has one per band and none
// until bands are set.
int ContactJoinGroupViewController::numberOfSectionsInTableView(ui::TableView&) {
  if (isHotMode()) return 1;
  return nearby.bands ? int(nearby.bands->size()) : 0;
}

int ContactJoinGroupViewController::tableViewNumberOfRowsInSection(ui::TableView&, int section) {
  if (isHotMode()) return hotGroups ? int(hotGroups->size()) : 0;
  if (!nearby.bands || size_t(section) >= nearby.bands->size()) return 0;
  // A closed band keeps its section, and so its header, but reports no rows. A band without an
  // entry in `isOpen` counts as open, the same rule bandHeader uses for the arrow.
  if (size_t(section) < nearby.isOpen.size() && !nearby.isOpen[size_t(section)]) return 0;
  return int((*nearby.bands)[size_t(section)]->groupInfos.size());
}

double ContactJoinGroupViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return NewGroupCell::kHeight;
}

// Must agree with tableViewViewForHeaderInSection: hot mode has zero height and no view, nearby a
// fixed height and a band header.
double ContactJoinGroupViewController::tableViewHeightForHeaderInSection(ui::TableView&, int) {
  return isHotMode() ? 0 : kBandHeaderHeight;
}

ui::ViewPtr ContactJoinGroupViewController::tableViewViewForHeaderInSection(ui::TableView&, int section) {
  return isHotMode() ? nullptr : bandHeader(section);
}

// Builds a new header on each call, so the count, distance and arrow follow the state at the last
// reload. At a width of 320 the title spans 10 to 210, the distance 210 to 290 and the arrow 296
// to 310.
ui::ViewPtr ContactJoinGroupViewController::bandHeader(int section) {
  if (!nearby.bands || size_t(section) >= nearby.bands->size()) return nullptr;
  const auto& band = (*nearby.bands)[size_t(section)];
  const double width = nearbyTableView->bounds().width();
  auto header = std::make_shared<ui::View>(ui::Rect(0, 0, width, kBandHeaderHeight));
  auto background = std::make_shared<ui::ImageView>(header->bounds());
  background->setImage(ui::Image::named(kBandBackground));
  header->addSubview(background);
  auto title = std::make_shared<ui::Label>(ui::Rect(10, 0, width - 120, kBandHeaderHeight));
  title->setFont(ui::Font::boldSystemFont(14));
  title->setTextColor(ui::Color::darkGray());
  // "%@(%d)": the band's name and its number of groups.
  title->setText(band->address.value_or("") + "(" + std::to_string(band->groupInfos.size()) + ")");
  header->addSubview(title);
  auto distance = std::make_shared<ui::Label>(ui::Rect(width - 110, 0, 80, kBandHeaderHeight));
  distance->setFont(ui::Font::systemFont(12));
  distance->setTextColor(ui::Color::gray());
  distance->setTextAlignment(ui::TextAlignment::Right);
  distance->setText(NewGroupCell::distanceText(band->distance));
  // A distance of exactly 0 is not shown.
  distance->setHidden(band->distance == 0);
  header->addSubview(distance);
  const bool open = size_t(section) >= nearby.isOpen.size() || nearby.isOpen[size_t(section)];
  auto arrow = std::make_shared<ui::ImageView>(ui::Rect(width - 24, (kBandHeaderHeight - 9) / 2, 14, 9));
  arrow->setImage(ui::Image::named(open ? kOpenArrow : kClosedArrow));
  header->addSubview(arrow);
  // Covers the whole header and is added last, above the labels and images, so a tap anywhere on
  // it toggles the band.
  auto toggle = std::make_shared<ui::Button>(header->bounds());
  toggle->setTag(kBandButtonTag + section);
  std::weak_ptr<ContactJoinGroupViewController> weak = sharedAs<ContactJoinGroupViewController>();
  // The section number is captured by value and belongs to the bands of this reload;
  // sectionButtonAction checks it against the current ones.
  toggle->addAction(
      [weak, section] {
        if (auto s = weak.lock()) s->sectionButtonAction(section);
      },
      ui::ControlEvent::TouchUpInside);
  header->addSubview(toggle);
  return header;
}

void ContactJoinGroupViewController::sectionButtonAction(int section) {
  if (size_t(section) >= nearby.isOpen.size()) return;
  nearby.isOpen[size_t(section)] = !nearby.isOpen[size_t(section)];
  if (!nearby.isOpen[size_t(section)]) {
    // A band closed from above the visible part brings its header back into view.
    const ui::Rect header = nearbyTableView->rectForHeaderInSection(section);
    const double topShown = nearbyTableView->contentOffset().y;
    if (header.minY() < topShown) {
      // Leaves two header heights and 7 points above the header: one at y = 500 gives an offset of
      // 500 - 7 - 2 * kBandHeaderHeight. The lower bound of 0 stops a band near the top from
      // scrolling past the start.
      nearbyTableView->setContentOffset({0, std::max(0.0, header.minY() - 2 * kBandHeaderHeight - 7)});
    }
  }
  nearbyTableView->reloadData();
}

ui::TableViewCellPtr ContactJoinGroupViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                    const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<NewGroupCell>(table.dequeueReusableCell(std::string(NewGroupCell::kIdentifier)));
  if (!cell) cell = std::make_shared<NewGroupCell>();
  const bool hot = isHotMode();
  // Cells are reused across both modes, so the address setting and the bottom line are set on each
  // pass rather than only when they differ from a new cell.
  cell->setIsHiddenAddress(!hot);
  cell->setGroupInfo(groupAt(indexPath));
  // Hides the line under the last row of a band: with 3 groups, row 2 matches because 2 + 1 == 3.
  // Hot mode leaves this false, so its rows keep their lines.
  bool lastInBand = false;
  if (!hot && nearby.bands && size_t(indexPath.section) < nearby.bands->size())
    lastInBand = size_t(indexPath.row) + 1 == (*nearby.bands)[size_t(indexPath.section)]->groupInfos.size();
  if (cell->bottomLineImageview) cell->bottomLineImageview->setHidden(lastInBand);
  return cell;
}

void ContactJoinGroupViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& indexPath) {
  // Done before the early return, so the row does not stay highlighted when there is no group or
  // navigation controller.
  table.deselectRowAtIndexPath(indexPath, true);
  auto group = groupAt(indexPath);
  auto nav = navigationController();
  if (!group || !nav) return;
  // The last argument tells the group's home screen whether it was opened from nearby mode.
  KRScreenFactories::pushGroupHome(*nav, group, !isHotMode());
}

// ---- Search --------------------------------------------------------------------------------

bool ContactJoinGroupViewController::searchBarShouldBeginEditing(ui::SearchBar&) {
  // The bar works as a button: a tap opens the search screen, and returning false keeps this bar
  // from starting to edit, even without a navigation controller.
  if (auto nav = navigationController()) nav->pushViewController(std::make_shared<GroupSearchViewController>(), true);
  return false;
}

}  // namespace parlix
