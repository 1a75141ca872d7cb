/*
 * Lists groups in one of three forms: nearby and hot tabs, the groups of one tag, or a grid of a
 * tag's unions. viewDidLoad picks the form from isFromSortGroup and bUnion and builds only the
 * views it needs. Lists are filled from a stored reply while a fresh first page is asked for, and
 * scrolling to the end asks for more. The nearby tab keeps its bands, open flags, page and
 * position in `nearby`; the hot list and the grid share hotGroups and sortNextCursor, so one set
 * of request methods serves both.
 */
#include "nearby/groups/GroupNearbyNewViewController.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Groups/NearbyGroupBands.h"
#include "Utils/Groups/NewGroupCell.h"
#include "Utils/KRSearchBar.h"
#include "Utils/KRUserGuideConfig.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "nearby/groups/KRSelectUnionGridCellView.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PullToRefreshView.h"

namespace parlix {

namespace group_nearby_new_view_controller {
constexpr double kSearchHeight = 44;
constexpr double kTabHeight = 40;
constexpr double kFailTipSeconds = 1.5;
constexpr double kEmptyTextTop = 60;
constexpr double kEmptyTextHeight = 30;
constexpr std::string_view kGridCellIdentifier = "KRSelectUnionGridCellView";

// The hot reply's groups: "result" → "result".
std::vector<std::shared_ptr<KRGroupInfo>> hotRecordsOf(const nlohmann::json& reply) {
  return KRGroupInfo::recordsFromArray(base::json::arrayForKey(base::json::dictForKey(reply, "result"), "result"));
}

// A reply without a cursor yields -1, which the paging code reads as the end of the list.
int64_t hotCursorOf(const nlohmann::json& reply) {
  return base::json::int64ForKey(base::json::dictForKey(reply, "result"), "nextCursor", -1);
}

// Splits on the separator and drops empty words, so "a,,b" split at "," gives a and b. The
// separator must not be empty, or `from` would stop advancing and the loop would not end.
std::vector<std::string> splitTags(const std::string& text, std::string_view separator) {
  std::vector<std::string> words;
  size_t from = 0;
  while (from <= text.size()) {
    const size_t at = text.find(separator, from);
    const std::string word = text.substr(from, at == std::string::npos ? std::string::npos : at - from);
    if (!word.empty()) words.push_back(word);
    if (at == std::string::npos) break;
    from = at + separator.size();
  }
  return words;
}

}  // namespace group_nearby_new_view_controller

namespace gnn = group_nearby_new_view_controller;

void GroupNearbyNewViewController::initNormalTitleNavBarSubviews() {
  // On the tag form titleName is both the title shown and, through hotTag, the tag searched for.
  setTitle(isFromSortGroup ? titleName : std::string(kTitle));
  if (!isFromSortGroup)
    setRightButtonWithTitle(std::string(kCreateTitle), action(&GroupNearbyNewViewController::createGroupAction));
}

// False on the tag form, which has no tabs, and before the buttons are built.
bool GroupNearbyNewViewController::isNearbySelected() const {
  return !isFromSortGroup && nearbyButton && nearbyButton->isSelected();
}

std::string GroupNearbyNewViewController::hotTag() const {
  if (isFromSortGroup) return titleName;
  // Never a hot request without a tag: the configured one, else ours.
  auto engine = KorvaleEngine::shareInstancePtr();
  if (engine) {
    const auto* variables = base::json::find(engine->globalDefaultConfig(), kConfigVariables);
    // Trimmed first, so a configured value of nothing but spaces counts as unset and the default
    // is used.
    const std::string configured = variables ? base::text::trim(base::json::stringForKey(*variables, kHotTagVariable)) : "";
    if (!configured.empty()) return configured;
  }
  return std::string(kDefaultHotTag);
}

void GroupNearbyNewViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto self = sharedAs<GroupNearbyNewViewController>();
  std::weak_ptr<GroupNearbyNewViewController> weak = self;
  auto root = view();
  root->setBackgroundColor(ui::Color::whiteColor());
  const ui::Rect b = root->bounds();
  // A running offset that each block moves down by its own height. Under a 64-point bar the search
  // field sits at 64, the tabs at 108 and the nearby and hot tables at 148.
  double top = titleNavBar ? titleNavBar->frame().height() : 0;
  titleNavLabel = titleLabel;

  // searchBar opens plain group search; searchBar2 hands over the tag form's title and tags.
  auto bar = std::make_shared<KRSearchBar>(ui::Rect(0, top, b.width(), gnn::kSearchHeight));
  bar->setPlaceholder(std::string(kSearchPlaceholder));
  bar->setDelegate(std::static_pointer_cast<ui::SearchBarDelegate>(self));
  root->addSubview(bar);
  (isFromSortGroup ? searchBar2 : searchBar) = bar;
  top += gnn::kSearchHeight;

  // Built here but not yet added to a view. handleFailLocation attaches it, and having a superview
  // later serves as the sign that the location message is on screen.
  locationErrorLabel = std::make_shared<ui::Label>(ui::Rect(0, 0, b.width() - 60, 80));
  locationErrorLabel->setNumberOfLines(0);
  locationErrorLabel->setTextAlignment(ui::TextAlignment::Center);
  locationErrorLabel->setTextColor(ui::Color::gray());
  locationErrorLabel->setFont(ui::Font::systemFont(14));
  locationErrorLabel->setText(utils::KRUIUtils::documentOfLocationDenied());

  if (!isFromSortGroup) {
    // Captures `top` by reference, so both tabs have to be made before it is moved on below them.
    auto tab = [&](std::string_view title, double x) {
      auto button = std::make_shared<ui::Button>(ui::Rect(x, top, b.width() / 2, gnn::kTabHeight));
      button->setTitle(std::string(title));
      button->setTitleColor(ui::Color::rgb255(65, 65, 65), ui::ControlState::Normal);
      button->addAction(
          [weak](ui::Control& sender, const ui::ControlEventInfo&) {
            // The screen holds the button and the button holds this action, so a strong capture
            // would keep the screen alive. The cast gives null for a sender that is not a button,
            // which groupTypeAction accepts.
            if (auto s = weak.lock()) s->groupTypeAction(dynamic_cast<ui::Button*>(&sender));
          },
          ui::ControlEvent::TouchUpInside);
      root->addSubview(button);
      return button;
    };
    nearbyButton = tab(kNearbyTitle, 0);
    hotButton = tab(kHotTitle, b.width() / 2);
    top += gnn::kTabHeight;
  }

  // Both tables of the tab form get the same frame, so one lies over the other and the tabs choose
  // which is visible. That is why a table starts out hidden.
  auto table = [&] {
    auto list = std::make_shared<ui::TableView>(ui::Rect(0, top, b.width(), b.height() - top));
    list->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    // Every row is as high: the table need not ask a thousand rows at each page.
    list->setRowHeight(kRowHeight);
    list->setDataSource(self);
    list->setDelegate(self);
    list->setHidden(true);
    root->addSubview(list);
    return list;
  };
  // Exists in all three forms, because the data source and delegate methods tell the tables apart
  // by comparing with it. In the union form it stays hidden.
  hotTableView = table();
  hotControl = ui::PullToRefreshView::attach(hotTableView, [weak] {
    if (auto s = weak.lock()) s->hotBeginPull();
  });
  hotLoadMore = ui::InfiniteScrollView::attach(hotTableView, [weak] {
    if (auto s = weak.lock()) s->loadMoreHot(false);
  });
  // Stays off until a reply carries a cursor for a further page.
  hotLoadMore->setShown(false);
  hotEmptyLabel = std::make_shared<ui::Label>(ui::Rect(0, gnn::kEmptyTextTop, b.width(), gnn::kEmptyTextHeight));
  hotEmptyLabel->setTextAlignment(ui::TextAlignment::Center);
  hotEmptyLabel->setTextColor(ui::Color::gray());
  hotEmptyLabel->setFont(ui::Font::systemFont(15));
  hotEmptyLabel->setText(std::string(isFromSortGroup && bUnion ? kNoUnions : kNoHotGroups));
  hotEmptyLabel->setHidden(true);
  hotTableView->addSubview(hotEmptyLabel);

  if (isFromSortGroup) {
    // The grid and its load-more view are made only on this path, while the reply handlers use
    // them whenever bUnion is set, so bUnion belongs with isFromSortGroup.
    if (bUnion) {
      gridBackgroundView = std::make_shared<ui::View>(ui::Rect(0, top, b.width(), b.height() - top));
      gridBackgroundView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
      gridBackgroundView->setBackgroundColor(ui::Color::rgb255(240, 240, 240));
      root->addSubview(gridBackgroundView);
      initGridView();
      // The hot table is hidden in this form, so its empty text moves here. Adding it after
      // initGridView puts it above the grid, and the request comes last because its reply touches
      // the grid.
      gridBackgroundView->addSubview(hotEmptyLabel);
      getCacheHotGroups();
    } else {
      hotTableView->setHidden(false);
      getLocationRefreshTypeGroups();
    }
    return;
  }

  nearbyTableView = table();
  nearbyControl = ui::PullToRefreshView::attach(nearbyTableView, [weak] {
    if (auto s = weak.lock()) s->nearbyBeginPull();
  });
  nearbyLoadMore = ui::InfiniteScrollView::attach(nearbyTableView, [weak] {
    if (auto s = weak.lock()) s->loadMoreNearby();
  });
  nearbyLoadMore->setShown(false);
  // Goes through the tab handler as a tap would, which marks the tab, shows its table and starts
  // the first load. It comes last because the handler uses both tables.
  groupTypeAction(nearbyButton.get());
}

// ---- Tabs ----------------------------------------------------------------------------------

void GroupNearbyNewViewController::groupTypeAction(ui::Button* sender) {
  if (!sender || !nearbyButton || !hotButton) return;
  const ui::Color blue = ui::Color::rgb255(0, 121, 255);
  const ui::Color grey = ui::Color::rgb255(65, 65, 65);
  if (sender == hotButton.get()) {
    // A tap on the tab already open neither reloads nor asks again.
    if (hotButton->isSelected()) return;
    hotButton->setSelected(true);
    hotButton->setTitleColor(blue, ui::ControlState::Normal);
    hotTableView->setHidden(false);
    hotTableView->reloadData();
    // hotGroups is unset until a good reply arrives, so the first visit loads the list and later
    // ones show what is there. An empty list counts as loaded.
    if (!hotGroups) getCacheHotGroups();
    nearbyButton->setSelected(false);
    nearbyButton->setTitleColor(grey, ui::ControlState::Normal);
    nearbyTableView->setHidden(true);
    return;
  }
  nearbyButton->setBackgroundImage(ui::Image::named(kNearbyNormal), ui::ControlState::Normal);
  nearbyButton->setBackgroundImage(ui::Image::named(kNearbyHighlighted), ui::ControlState::Highlighted);
  if (nearbyButton->isSelected()) return;
  nearbyButton->setSelected(true);
  nearbyButton->setTitleColor(blue, ui::ControlState::Normal);
  nearbyTableView->setHidden(false);
  nearbyTableView->reloadData();
  if (!nearby.bands) getCacheNearbyGroups();
  hotButton->setSelected(false);
  hotButton->setTitleColor(grey, ui::ControlState::Normal);
  hotTableView->setHidden(true);
}

// ---- Nearby list ---------------------------------------------------------------------------

void GroupNearbyNewViewController::getCacheNearbyGroups() {
  // The stored list is read while autoPullNearby below is already asking for a fresh one, so the
  // two can finish in either order and the callback has to check what is on screen.
  if (auto engine = KorvaleEngine::shareInstancePtr()) {
    std::weak_ptr<GroupNearbyNewViewController> weak = sharedAs<GroupNearbyNewViewController>();
    NearbyGroupBands::readStored(*engine, [weak](std::vector<NearbyGroupBands::Group> stored) {
      auto self = weak.lock();
      // A fresh list (or the location message) came first: the stored one is older.
      if (!self || self->nearby.bands) return;
      self->removeFirstAi();
      // The spinner is gone by now in either case, but old groups are not put under a message
      // saying that the location is unavailable.
      if (self->locationErrorLabel->superview()) return;
      self->nearby.show(std::move(stored));
      self->nearbyTableView->reloadData();
    });
  }
  autoPullNearby();
}

void GroupNearbyNewViewController::autoPullNearby() {
  // The spinner is made once and firstAi is kept after it is removed, so a later load does not
  // bring it back; pulls have their own indicator.
  if (!firstAi) {
    firstAi = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::Gray);
    const ui::Rect b = view()->bounds();
    firstAi->setCenter({b.width() / 2, b.height() / 2 - 44});
    firstAi->startAnimating();
    nearbyTableView->addSubview(firstAi);
    // Scrolling stays off until removeFirstAi turns it on again.
    nearbyTableView->setScrollEnabled(false);
  }
  getNearbyGroups();
}

void GroupNearbyNewViewController::removeFirstAi() {
  // May be called several times, since the stored list, the fresh reply and a failed location can
  // each end the first wait.
  if (!firstAi) return;
  firstAi->stopAnimating();
  firstAi->removeFromSuperview();
  nearbyTableView->setScrollEnabled(true);
}

void GroupNearbyNewViewController::nearbyBeginPull() { getNearbyGroups(); }

void GroupNearbyNewViewController::getNearbyGroups() {
  std::weak_ptr<GroupNearbyNewViewController> weak = sharedAs<GroupNearbyNewViewController>();
  // The answer may come after the screen has closed, hence the weak pointer. A position has to be
  // stored before doGetNearbyGroups runs, because that method checks it and sends it.
  NearbyGroupBands::locate([weak](std::optional<NearbyGroupBands::Position> at) {
    auto self = weak.lock();
    if (!self) return;
    if (!at) {
      self->handleFailLocation();
      return;
    }
    // Takes down the message of an earlier failure now that there is a position.
    self->locationErrorLabel->removeFromSuperview();
    self->nearby.location = *at;
    self->doGetNearbyGroups();
  });
}

void GroupNearbyNewViewController::doGetNearbyGroups() {
  // A fix can arrive and still not count as a place. The list is then emptied and a running pull
  // ends as failed, without a request.
  if (!nearby.isPlaced()) {
    nearby.clear();
    nearbyTableView->reloadData();
    removeFirstAi();
    if (nearbyControl->isLoading()) nearbyControl->stopLoading(std::string(kRefreshFailed));
    return;
  }
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  auto self = sharedAs<GroupNearbyNewViewController>();
  // The first page keeps the screen until it is answered.
  nearby.requestFirstPage(*engine, [self](const KREngineReply& reply) {
    // There are three outcomes: no reply shows a tip, a refused reply leaves the list as it was,
    // and a good one replaces it. The pull indicator and the spinner are ended before this is
    // sorted out, so none of the three leaves them running.
    const bool good = isGoodReply(reply);
    if (self->nearbyControl->isLoading())
      self->nearbyControl->stopLoading(std::string(good ? kRefreshDone : kRefreshFailed));
    self->removeFirstAi();
    if (!reply) {
      utils::KRUIUtils::showWarningTip(kLoadFailed, self->view(), gnn::kFailTipSeconds);
      return;
    }
    if (!good) return;
    self->nearby.show(NearbyGroupBands::bandsOf(*reply));
    self->nearbyLoadMore->setShown(!self->nearby.bands->empty());
    self->nearbyTableView->reloadData();
    // Stored only after a good reply, for getCacheNearbyGroups to show at a later opening.
    if (auto engine = KorvaleEngine::shareInstancePtr()) NearbyGroupBands::store(*engine, *reply);
  });
}

void GroupNearbyNewViewController::handleFailLocation() {
  const ui::Rect list = nearbyTableView->bounds();
  const ui::Rect label = locationErrorLabel->frame();
  // Centres the label in the table: a table 320 wide and a label 260 wide give x = 30.
  locationErrorLabel->setFrame({(list.width() - label.width()) / 2, (list.height() - label.height()) / 2,
                                label.width(), label.height()});
  locationErrorLabel->removeFromSuperview();
  // The user may have moved to the hot tab while the fix was sought. The message and the clearing
  // are then skipped, but the position is forgotten all the same.
  if (isNearbySelected()) {
    nearbyTableView->addSubview(locationErrorLabel);
    nearby.clear();
    nearbyTableView->reloadData();
  }
  nearby.forgetPlace();
  removeFirstAi();
  if (nearbyControl->isLoading()) nearbyControl->stopLoading(std::string(kRefreshFailed));
}

void GroupNearbyNewViewController::loadMoreNearby() {
  // Without a position there is nothing to ask the next page for, so the list is emptied and
  // paging is switched off.
  if (nearby.hasNoPlace()) {
    nearbyLoadMore->stopLoading();
    nearbyLoadMore->setShown(false);
    nearby.clear();
    nearbyTableView->reloadData();
    return;
  }
  // -1 marks that the last page has been reached.
  if (nearby.page == -1) {
    nearbyLoadMore->stopLoading();
    nearbyLoadMore->setShown(false);
    return;
  }
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  std::weak_ptr<GroupNearbyNewViewController> weak = sharedAs<GroupNearbyNewViewController>();
  // Held weakly, unlike the first page: a closed screen has no use for further rows.
  nearby.requestNextPage(*engine, [weak](const KREngineReply& reply, int64_t page) {
    auto self = weak.lock();
    if (!self) return;
    self->nearbyLoadMore->stopLoading();
    if (!isGoodReply(reply)) {
      utils::KRUIUtils::showErrorMsgWithJsonRet(reply, self->view(), nullptr);
      // Gets the number of the page that was asked for, so that `nearby` can settle its paging
      // state after the failure.
      self->nearby.pageFailed(page);
      return;
    }
    self->appendNearbyPage(*reply);
  });
}

void GroupNearbyNewViewController::appendNearbyPage(const nlohmann::json& reply) {
  // When append returns false, paging is switched off and the table is not reloaded.
  const bool more = nearby.append(NearbyGroupBands::bandsOf(reply));
  nearbyLoadMore->setShown(more);
  if (more) nearbyTableView->reloadData();
}

// ---- Hot list and union grid ---------------------------------------------------------------

void GroupNearbyNewViewController::getLocationRefreshTypeGroups() {
  // A tag's groups need no position, and a fix may be slow or never come:
  // the list is asked at once, and again nearest first once a fix arrives.
  getCacheHotGroups();
  std::weak_ptr<GroupNearbyNewViewController> weak = sharedAs<GroupNearbyNewViewController>();
  NearbyGroupBands::locate([weak](std::optional<NearbyGroupBands::Position> at) {
    auto self = weak.lock();
    if (!self) return;
    // No message is shown here, because the list asked for without a position still stands.
    if (!at) {
      self->nearby.forgetPlace();
      return;
    }
    self->nearby.location = *at;
    // This request makes the one sent above out of date, and getHotGroups then ignores the older
    // answer if it comes late.
    if (self->nearby.isPlaced()) self->getHotGroups();
  });
}

// Sends one page of the hot list or of the unions and returns false when there is no engine. The
// `tag` parameter comes from the request helper and is passed on; the group tag searched for is
// the one from hotTag().
bool GroupNearbyNewViewController::sendHotRequest(int32_t page, int32_t tag) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return false;
  // Unions are not sought by place, and no request carries 0/0 or "no place" as a position.
  const bool placed = !bUnion && nearby.isPlaced();
  const float lon = placed ? float(nearby.location.longitude) : float(kNoPlace);
  const float lat = placed ? float(nearby.location.latitude) : float(kNoPlace);
  return engine->searchGroupWithTag(hotTag(), page, kPageSize, lon, lat, bUnion ? 1 : 0, tag);
}

void GroupNearbyNewViewController::getCacheHotGroups() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  std::weak_ptr<GroupNearbyNewViewController> weak = sharedAs<GroupNearbyNewViewController>();
  // Asks with the same page 0 call that getHotGroups sends, differing only in where the reply
  // comes from.
  readStoredEngineReply(
      *engine, [&](int32_t tag, base::Error*) { return sendHotRequest(0, tag); },
      [weak](const KREngineReply& stored) {
        auto self = weak.lock();
        // A missing stored reply is dropped here, because the handler would otherwise show the
        // load-failed tip before the network has answered.
        if (self && stored) self->doRefreshHotGroupsRespond(stored);
      });
  getHotGroups();
}

void GroupNearbyNewViewController::hotBeginPull() { getHotGroups(); }

void GroupNearbyNewViewController::getHotGroups() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  auto self = sharedAs<GroupNearbyNewViewController>();
  // Numbers the first-page requests. If opening the screen asks as 1 and the location fix asks as
  // 2, a late answer to 1 no longer matches and cannot replace the list ordered by position.
  const uint64_t asked = ++hotFirstPageAsked;
  sendEngineRequest(
      *engine,
      [self, asked](const KREngineReply& reply) {
        // Leaves a running pull indicator alone too; the answer to the newest request ends it.
        if (asked != self->hotFirstPageAsked) return;
        if (self->hotControl->isLoading())
          self->hotControl->stopLoading(std::string(isGoodReply(reply) ? kRefreshDone : kRefreshFailed));
        self->doRefreshHotGroupsRespond(reply);
      },
      [&](int32_t tag, base::Error*) { return sendHotRequest(0, tag); }, "hot groups");
}

void GroupNearbyNewViewController::doRefreshHotGroupsRespond(const KREngineReply& reply) {
  // The list on screen is kept after a failure, whether there was no reply or a refused one; only
  // the missing reply shows a tip.
  if (!reply) {
    utils::KRUIUtils::showWarningTip(kLoadFailed, view(), gnn::kFailTipSeconds);
    return;
  }
  if (!isGoodReply(reply)) return;
  // Replaces the list and its cursor together, so the next page continues from this first page and
  // not from an older one.
  hotGroups = gnn::hotRecordsOf(*reply);
  sortNextCursor = gnn::hotCursorOf(*reply);
  if (bUnion) {
    gridLoadMore->setShown(sortNextCursor != -1);
    setGridview->reloadData();
  } else {
    hotLoadMore->setShown(sortNextCursor != -1);
    hotTableView->reloadData();
  }
  showHotEmptyText();
}

void GroupNearbyNewViewController::showHotEmptyText() {
  // Stays hidden while hotGroups is unset, so the text does not claim there are no groups before a
  // good reply has said so.
  hotEmptyLabel->setHidden(!hotGroups || !hotGroups->empty());
}

// `grid` chooses which load-more view and which list to update; the groups and the cursor are the
// same for both.
void GroupNearbyNewViewController::loadMoreHot(bool grid) {
  auto more = grid ? gridLoadMore : hotLoadMore;
  if (sortNextCursor == -1) {
    more->stopLoading();
    more->setShown(false);
    return;
  }
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  std::weak_ptr<GroupNearbyNewViewController> weak = sharedAs<GroupNearbyNewViewController>();
  // The request takes a 32-bit page, so only the low half of the cursor is sent: 2 stays 2, and
  // 4294967299 becomes 3.
  const int32_t page = int32_t(sortNextCursor & 0xffffffff);
  sendEngineRequest(
      *engine,
      [weak, grid](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        auto more = grid ? self->gridLoadMore : self->hotLoadMore;
        more->stopLoading();
        // The cursor is left untouched on failure, so scrolling to the end again asks for the same
        // page.
        if (!isGoodReply(reply)) {
          utils::KRUIUtils::showErrorMsgWithJsonRet(reply, self->view(), nullptr);
          return;
        }
        if (!self->hotGroups) self->hotGroups.emplace();
        auto added = gnn::hotRecordsOf(*reply);
        self->hotGroups->insert(self->hotGroups->end(), added.begin(), added.end());
        self->sortNextCursor = gnn::hotCursorOf(*reply);
        more->setShown(self->sortNextCursor != -1);
        if (grid) {
          self->setGridview->reloadData();
        } else {
          self->hotTableView->reloadData();
        }
        self->showHotEmptyText();
      },
      [&](int32_t tag, base::Error*) { return sendHotRequest(page, tag); }, "more hot groups");
}

void GroupNearbyNewViewController::initGridView() {
  // Takes its size from gridBackgroundView, which therefore has to exist already.
  setGridview = std::make_shared<ui::GridView>(gridBackgroundView->bounds());
  setGridview->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  setGridview->setItemInsets({10, 0, 0, 0});
  setGridview->setItemSpacing(6);
  setGridview->setRowSpacing(6);
  setGridview->setItemSize({kCardWidth, kCardHeight});
  setGridview->setLayout(ui::GridViewLayout::Vertical);
  setGridview->setShowsHorizontalScrollIndicator(false);
  setGridview->setShowsVerticalScrollIndicator(true);
  auto self = sharedAs<GroupNearbyNewViewController>();
  setGridview->setDataSource(std::static_pointer_cast<ui::GridViewDataSource>(self));
  setGridview->setDelegate(std::static_pointer_cast<ui::GridViewDelegate>(self));
  gridBackgroundView->addSubview(setGridview);
  std::weak_ptr<GroupNearbyNewViewController> weak = self;
  gridLoadMore = ui::InfiniteScrollView::attach(setGridview, [weak] {
    if (auto s = weak.lock()) s->loadMoreHot(true);
  });
  gridLoadMore->setShown(false);
}

int GroupNearbyNewViewController::numberOfItemsInGridView(ui::GridView&) {
  return hotGroups ? int(hotGroups->size()) : 0;
}

ui::GridViewCellPtr GroupNearbyNewViewController::gridViewCellForItemAtIndex(ui::GridView& grid, int index) {
  auto cell = grid.dequeueReusableCell(std::string(gnn::kGridCellIdentifier));
  if (!cell) cell = std::make_shared<ui::GridViewCell>(std::string(gnn::kGridCellIdentifier));
  // A reused cell still holds the card of its former item, and without this the cards would pile
  // up.
  for (const auto& old : cell->subviews()) old->removeFromSuperview();
  auto card = KRSelectUnionGridCellView::make();
  // An index outside the list leaves the card without a union instead of reading past the end.
  if (auto group = hotGroupAt(size_t(index))) card->setUnion(*group);
  cell->addSubview(card);
  return cell;
}

void GroupNearbyNewViewController::gridViewDidTapItemAtIndex(ui::GridView&, int index) {
  openGroup(hotGroupAt(size_t(index)), false);
}

// ---- Lists ---------------------------------------------------------------------------------

std::shared_ptr<KRGroupInfo> GroupNearbyNewViewController::nearbyGroupAt(const ui::IndexPath& indexPath) const {
  // Returns null when there are no bands yet or when either index is out of range. A negative
  // index turns into a huge size_t and fails the same comparison.
  if (!nearby.bands || size_t(indexPath.section) >= nearby.bands->size()) return nullptr;
  const auto& place = (*nearby.bands)[size_t(indexPath.section)];
  if (size_t(indexPath.row) >= place->groupInfos.size()) return nullptr;
  return place->groupInfos[size_t(indexPath.row)];
}

std::shared_ptr<KRGroupInfo> GroupNearbyNewViewController::hotGroupAt(size_t index) const {
  if (!hotGroups || index >= hotGroups->size()) return nullptr;
  return (*hotGroups)[index];
}

int GroupNearbyNewViewController::numberOfSectionsInTableView(ui::TableView& table) {
  // The hot table is one plain section, while the nearby table has one section for each band.
  if (&table == hotTableView.get()) return 1;
  return nearby.bands ? int(nearby.bands->size()) : 0;
}

int GroupNearbyNewViewController::tableViewNumberOfRowsInSection(ui::TableView& table, int section) {
  if (&table == hotTableView.get()) return hotGroups ? int(hotGroups->size()) : 0;
  if (!nearby.bands || size_t(section) >= nearby.bands->size()) return 0;
  // A closed place reports no rows but keeps its section, so its header stays to be tapped. A
  // section without a stored flag counts as open.
  if (size_t(section) < nearby.isOpen.size() && !nearby.isOpen[size_t(section)]) return 0;
  return int((*nearby.bands)[size_t(section)]->groupInfos.size());
}

double GroupNearbyNewViewController::tableViewHeightForHeaderInSection(ui::TableView& table, int) {
  // Zero here goes with the null header returned below for the hot table.
  return &table == hotTableView.get() ? 0 : kHeaderHeight;
}

ui::ViewPtr GroupNearbyNewViewController::tableViewViewForHeaderInSection(ui::TableView& table, int section) {
  return &table == hotTableView.get() ? nullptr : placeHeader(section);
}

ui::ViewPtr GroupNearbyNewViewController::placeHeader(int section) {
  if (!nearby.bands || size_t(section) >= nearby.bands->size()) return nullptr;
  const auto& place = (*nearby.bands)[size_t(section)];
  const double width = nearbyTableView->bounds().width();
  auto header = std::make_shared<ui::View>(ui::Rect(0, 0, width, kHeaderHeight));
  auto background = std::make_shared<ui::ImageView>(header->bounds());
  auto picture = ui::Image::named(kPlaceBackground);
  background->setImage(picture ? picture->stretchableImage(2, 3) : nullptr);
  header->addSubview(background);
  auto title = std::make_shared<ui::Label>(ui::Rect(10, 0, 200, kHeaderHeight));
  title->setFont(ui::Font::boldSystemFont(14));
  title->setTextColor(ui::Color::darkGray());
  // The count covers the place's groups whether it is open or closed. An address of Station with
  // three groups reads Station(3), and without an address only (3) is shown.
  title->setText(place->address.value_or("") + "(" + std::to_string(place->groupInfos.size()) + ")");
  header->addSubview(title);
  auto distance = std::make_shared<ui::Label>(ui::Rect(width - 125, 0, 90, kHeaderHeight));
  distance->setFont(ui::Font::systemFont(15));
  distance->setTextColor(ui::Color::darkGray());
  distance->setTextAlignment(ui::TextAlignment::Right);
  distance->setText(NewGroupCell::distanceText(place->distance));
  // A distance of 0 is not shown.
  distance->setHidden(place->distance == 0);
  header->addSubview(distance);
  // Uses the same default as the row count, so the arrow agrees with the rows: a missing flag
  // means open.
  const bool open = size_t(section) >= nearby.isOpen.size() || nearby.isOpen[size_t(section)];
  auto arrow = std::make_shared<ui::ImageView>(ui::Rect(width - 28, 6, 17, 17));
  arrow->setImage(ui::Image::named(open ? kOpenArrow : kClosedArrow));
  header->addSubview(arrow);
  // Spans the whole header and is added last, so it lies on top and a tap anywhere on the header
  // toggles the place.
  auto toggle = std::make_shared<ui::Button>(header->bounds());
  // The section travels in the tag: section 2 gets kSectionButtonTag + 2, and sectionButtonAction
  // subtracts the base again.
  toggle->setTag(kSectionButtonTag + section);
  std::weak_ptr<GroupNearbyNewViewController> weak = sharedAs<GroupNearbyNewViewController>();
  toggle->addAction(
      [weak](ui::Control& sender, const ui::ControlEventInfo&) {
        if (auto s = weak.lock()) s->sectionButtonAction(dynamic_cast<ui::Button*>(&sender));
      },
      ui::ControlEvent::TouchUpInside);
  header->addSubview(toggle);
  return header;
}

void GroupNearbyNewViewController::sectionButtonAction(ui::Button* sender) {
  if (!sender) return;
  const int section = sender->tag() - kSectionButtonTag;
  // The bands may have changed since this header was made, so the section is checked against the
  // present flags.
  if (section < 0 || size_t(section) >= nearby.isOpen.size()) return;
  nearby.isOpen[size_t(section)] = !nearby.isOpen[size_t(section)];
  if (!nearby.isOpen[size_t(section)]) {
    // A place closed from above the visible part brings its header back into view.
    const double headerY = nearbyTableView->rectForHeaderInSection(section).minY();
    // Compares with the header's position before the reload. With the header at 500 and the list
    // scrolled to 700, the offset becomes 493 less two header heights; a header still below the
    // top edge causes no jump.
    if (nearbyTableView->contentOffset().y > headerY)
      nearbyTableView->setContentOffset({0, headerY - 2 * kHeaderHeight - 7});
  }
  nearbyTableView->reloadData();
}

ui::TableViewCellPtr GroupNearbyNewViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                  const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<NewGroupCell>(table.dequeueReusableCell(std::string(NewGroupCell::kIdentifier)));
  if (!cell) cell = std::make_shared<NewGroupCell>();
  // Both tables use the same cell class, and a reused cell keeps its earlier settings, so the tag,
  // the address setting and the bottom line are set again on either path.
  if (&table == hotTableView.get()) {
    cell->groupBkBtn->setTag(kHotRowTag);
    cell->setIsHiddenAddress(false);
    cell->setGroupInfo(hotGroupAt(size_t(indexPath.row)));
    if (cell->bottomLineImageview) cell->bottomLineImageview->setHidden(false);
    return cell;
  }
  cell->groupBkBtn->setTag(kNearbyRowTag);
  cell->setIsHiddenAddress(true);
  cell->setGroupInfo(nearbyGroupAt(indexPath));
  // The last row of a place goes without its bottom line: with three groups, row 2 gives 2 + 1 = 3
  // and hides it.
  bool lastOfPlace = false;
  if (nearby.bands && size_t(indexPath.section) < nearby.bands->size())
    lastOfPlace = size_t(indexPath.row) + 1 == (*nearby.bands)[size_t(indexPath.section)]->groupInfos.size();
  if (cell->bottomLineImageview) cell->bottomLineImageview->setHidden(lastOfPlace);
  return cell;
}

void GroupNearbyNewViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                    const ui::IndexPath& indexPath) {
  const bool hot = &table == hotTableView.get();
  auto group = hot ? hotGroupAt(size_t(indexPath.row)) : nearbyGroupAt(indexPath);
  // Groups opened from the nearby list keep the tab bar; those from the hot list do not.
  openGroup(group, !hot);
  table.deselectRowAtIndexPath(indexPath, true);
}

void GroupNearbyNewViewController::openGroup(const std::shared_ptr<KRGroupInfo>& group, bool keepTabBar) {
  auto nav = navigationController();
  // A null group comes from an index that no longer fits the list, and such a tap is ignored.
  if (!group || !nav) return;
  KRScreenFactories::pushGroupHome(*nav, group, keepTabBar);
}

// ---- Search, creating ----------------------------------------------------------------------

bool GroupNearbyNewViewController::searchBarShouldBeginEditing(ui::SearchBar& bar) {
  // The bar works as a button: a tap opens the search screen, and returning false keeps the
  // keyboard and cursor out of this one.
  auto nav = navigationController();
  if (!nav) return false;
  KRScreenFactories::GroupSearchArgs args;
  // Only the tag form sets searchBar2. A search opened from the tabs goes out with default
  // arguments, without a title or tags.
  if (searchBar2 && &bar == searchBar2.get()) {
    args.titleName = titleName;
    args.tagArray = gnn::splitTags(tagString, kTagSeparator);
  }
  if (auto search = KRScreenFactories::make(KRScreenFactories::kGroupSearch, args)) nav->pushViewController(search, true);
  return false;
}

void GroupNearbyNewViewController::createGroupAction(ui::Control*) {
  auto nav = navigationController();
  if (!nav) return;
  KRScreenFactories::SetGroupNameArgs args;
  args.highGroupType = 0;
  auto wizard = KRScreenFactories::make(KRScreenFactories::kSetGroupName, args);
  // The factory may yield no screen, in which case the tap does nothing.
  if (!wizard) return;
  // Has to be set before the push, which is when it is looked at.
  wizard->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(wizard, true);
}

void GroupNearbyNewViewController::newGuideAction2(ui::Control*) {
  KRUserGuideConfig::setNewGuideShowYES(kCreateGuideKey);
}

}  // namespace parlix
