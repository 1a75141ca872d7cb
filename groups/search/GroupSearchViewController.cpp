/*
 * Searches groups by keyword or by tag and lists the results page by page. Until a search starts,
 * tags are offered: those handed in by the opener, or the service's hot words. The return key and
 * a tapped tag both lead through doSearchAction to send, which asks the engine and fills the list
 * from the reply. A search number ties replies to the latest search, so late ones are dropped. The
 * cursor of the last good page drives further loading, and the position sought at load time goes
 * along with each search.
 */
#include "groups/search/GroupSearchViewController.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRSearchBar.h"
#include "Utils/KRTextFormat.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "Utils/Groups/NewGroupCell.h"
#include "groups/home/GroupHomePageViewController.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/ui/Color.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/PullToRefreshView.h"

namespace parlix {

namespace group_search_view_controller {
constexpr double kTagViewHeight = 216;
// A fix with both coordinates at this value means that no place is known.
constexpr double kNoPlace = -180;

// The groups of a search reply and its cursor; false for a failure.
bool readPage(const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error,
              std::vector<std::shared_ptr<KRGroupInfo>>& groups, int64_t& cursor) {
  // A request can fail in three ways: a transport error, no reply, or a reply whose body carries
  // an error. The outputs are untouched in each case.
  if (error || !reply || KorvaleEngine::getErrorMsgWithReponseDic(reply)) return false;
  // The reply nests twice: the outer "result" is an object holding the inner "result" list and
  // "nextCursor".
  const nlohmann::json result = base::json::dictForKey(*reply, "result");
  for (const auto& dict : base::json::arrayForKey(result, "result")) {
    if (!dict.is_object()) continue;
    auto group = std::make_shared<KRGroupInfo>();
    group->setGroupInfoByDic(dict);
    groups.push_back(group);
  }
  // A reply without a cursor reads as -1, which ends further loading.
  cursor = base::json::int64ForKey(result, "nextCursor", -1);
  return true;
}
}  // namespace group_search_view_controller

void GroupSearchViewController::initNormalTitleNavBarSubviews() { setTitle(std::string(kTitle)); }

void GroupSearchViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto self = sharedAs<GroupSearchViewController>();
  auto root = view();
  const ui::Rect b = root->bounds();
  // Without a title bar the layout starts at 0. With a bar 44 high, the search bar sits at 44 and
  // the table starts at 88.
  const double top = titleNavBar ? titleNavBar->frame().height() : 0;
  searchBar = std::make_shared<KRSearchBar>(ui::Rect(0, top, b.width(), 44));
  searchBar->setShowsCancelButton(true);
  searchBar->setDelegate(std::static_pointer_cast<ui::SearchBarDelegate>(self));
  root->addSubview(searchBar);
  tableView = std::make_shared<ui::TableView>(ui::Rect(0, top + 44, b.width(), b.height() - top - 44));
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setDataSource(self);
  tableView->setDelegate(self);
  // The table stays hidden until a search starts, leaving the space to the tags.
  tableView->setHidden(true);
  root->addSubview(tableView);
  noResultTipLabel = std::make_shared<ui::Label>(ui::Rect(0, top + 80, b.width(), 24));
  noResultTipLabel->setText(std::string(kNoResult));
  noResultTipLabel->setTextAlignment(ui::TextAlignment::Center);
  noResultTipLabel->setTextColor(ui::Color::gray());
  noResultTipLabel->setHidden(true);
  root->addSubview(noResultTipLabel);

  askForPosition();
  std::weak_ptr<GroupSearchViewController> weak = self;
  // The closure holds the controller weakly. A strong reference would form a cycle, as the
  // controller owns loadMore and loadMore keeps the closure.
  loadMore = ui::InfiniteScrollView::attach(tableView, [weak] {
    if (auto s = weak.lock()) s->loadMoreData();
  });
  loadMore->setShown(false);
  // Tags handed in by the opener are shown under its title, and the service is then not asked for
  // hot words.
  if (!tagArray.empty()) {
    buildTagView(KRTextFormat::withText(kTagTitleFormat, titleName), tagArray);
  } else {
    askForTags();
  }
}

void GroupSearchViewController::viewDidAppear(bool animated) {
  KRSuperViewController::viewDidAppear(animated);
  if (searchBar) searchBar->becomeFirstResponder();
}

// ---- Tags and position ----------------------------------------------------------------------

void GroupSearchViewController::buildTagView(const std::string& title, std::vector<std::string> tags) {
  // Places the tags right under the search bar, so the bar must exist before this is called.
  const ui::Rect bar = searchBar->frame();
  hotTagView = std::make_shared<KRHotTagView>(ui::Rect(0, bar.maxY(), 320, group_search_view_controller::kTagViewHeight));
  hotTagView->title = title;
  hotTagView->tagDelegator = std::static_pointer_cast<HotTagDelegator>(sharedAs<GroupSearchViewController>());
  hotTagView->setHotTags(std::move(tags));
  // Hot words can arrive after the user has begun to type. The view is then added hidden, and
  // showTagsAgain reveals it once the bar is emptied.
  hotTagView->setHidden(!base::text::trim(searchBar->text()).empty());
  view()->addSubview(hotTagView);
}

void GroupSearchViewController::askForTags() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  const int32_t tag = engine->getConnectTag();
  std::weak_ptr<GroupSearchViewController> weak = sharedAs<GroupSearchViewController>();
  // The handler is registered under the tag before the request goes out with that same tag, so the
  // reply finds it waiting.
  engine->addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        auto self = weak.lock();
        // After a failure no tag view is built and hotTagView stays null, which is why its other
        // users check it first.
        if (!self || error || !reply || KorvaleEngine::getErrorMsgWithReponseDic(reply)) return;
        std::vector<std::string> tags;
        for (const auto& t : base::json::arrayForKey(*reply, "result"))
          if (t.is_string()) tags.push_back(t.get<std::string>());
        self->buildTagView(std::string(kHotTitle), std::move(tags));
      },
      tag);
  (void)engine->groupHotSearchWords(tag, nullptr);
}

void GroupSearchViewController::askForPosition() {
  // With location off nothing is asked, and latitude and longitude keep the values they had.
  if (!KRLocationServiceUtil::isLocationServiceOpen()) return;
  std::weak_ptr<GroupSearchViewController> weak = sharedAs<GroupSearchViewController>();
  KRLocationServiceUtil::shareInstance().getUserCurrentLocation(
      [weak](const std::optional<std::string>&) {
        if (auto self = weak.lock()) self->latitude = self->longitude = 0;
      },
      [weak](const geo::Location& fix) {
        auto self = weak.lock();
        if (!self) return;
        const geo::Coordinate at = fix.coordinate;
        // Both coordinates must read -180. A fix with longitude -180 and an ordinary latitude is
        // still taken as a fix here.
        const bool none = at.latitude == group_search_view_controller::kNoPlace && at.longitude == group_search_view_controller::kNoPlace;
        self->latitude = none ? 0 : at.latitude;
        self->longitude = none ? 0 : at.longitude;
      });
}

void GroupSearchViewController::didSelectHotTag(const std::string& tag) {
  if (hotTagView) hotTagView->setHidden(true);
  // The bar's text has to be set before doSearchAction, which reads what to search for from the
  // bar and not from the argument.
  searchBar->setText(tag);
  searchContent = tag;
  doSearchAction(true);
  searchBar->resignFirstResponder();
}

// ---- Searching ------------------------------------------------------------------------------

void GroupSearchViewController::showTagsAgain() {
  // An emptied bar also drops whatever an earlier search still has on its way.
  ++searchNumber_;
  // The progress display is hidden here because the dropped reply no longer matches the search
  // number and so will not hide it.
  if (hud_) hud_->hide(false);
  tableView->setHidden(true);
  // Rows are cleared and the table reloaded together, so the table does not ask for rows that are
  // gone.
  filteredListContent.clear();
  tableView->reloadData();
  noResultTipLabel->setHidden(true);
  if (hotTagView) hotTagView->setHidden(false);
}

void GroupSearchViewController::doSearchAction(bool tags) {
  // Trimmed, so a bar holding just spaces counts as empty and brings the tags back instead of
  // searching.
  searchContent = base::text::trim(searchBar->text());
  if (searchContent.empty()) {
    showTagsAgain();
    return;
  }
  noResultTipLabel->setHidden(true);
  if (hotTagView) hotTagView->setHidden(true);
  tableView->setHidden(false);
  // A search still running loses its claim to the display once a newer one starts, so its display
  // is closed before another is made. The table is unhidden first because the new display is shown
  // over it.
  if (hud_) hud_->hide(false);
  hud_ = utils::KRUIUtils::showProcessHud(kSearching, tableView);
  isSearchTags = tags;
  send(tags, searchContent, 1, false);
}

void GroupSearchViewController::send(bool tags, const std::string& content, int64_t page, bool appending) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  // A new search takes the next number and records its kind and text for later pages. A further
  // page keeps the current number, since it belongs to the same list.
  if (!appending) {
    ++searchNumber_;
    listTags_ = tags;
    listContent_ = content;
  }
  const uint64_t number = searchNumber_;
  const int32_t tag = engine->getConnectTag();
  std::weak_ptr<GroupSearchViewController> weak = sharedAs<GroupSearchViewController>();
  engine->addOnAppServiceBlock(
      [weak, number, appending](int32_t, const std::optional<nlohmann::json>& reply,
                                const std::optional<base::Error>& error) {
        auto self = weak.lock();
        if (!self) return;
        // The loader is stopped before the stale check, so it comes to rest even when the page it
        // waited for is dropped.
        if (appending) {
          if (self->loadMore) self->loadMore->stopLoading();
        } else if (self->hud_ && number == self->searchNumber_) {
          self->hud_->hide(true);
        }
        // The list belongs to the latest search; an earlier one's reply is stale.
        if (number != self->searchNumber_) return;
        std::vector<std::shared_ptr<KRGroupInfo>> groups;
        int64_t cursor = -1;
        // A failed further page changes nothing: nextCursor still names that page, so the next
        // scroll asks for it again.
        if (!group_search_view_controller::readPage(reply, error, groups, cursor)) return;
        // Old rows are cleared when the new ones are ready, not when the search is sent. A further
        // page is added behind the rows already there.
        if (!appending) self->filteredListContent.clear();
        self->filteredListContent.insert(self->filteredListContent.end(), groups.begin(), groups.end());
        self->nextCursor = cursor;
        self->loadMore->setShown(cursor != -1);
        self->tableView->reloadData();
        if (!appending) {
          // The "no result" text needs both an empty list and no visible tags, as the two would
          // share the same space.
          const bool tagsShown = self->hotTagView && !self->hotTagView->isHidden();
          self->noResultTipLabel->setHidden(!self->filteredListContent.empty() || tagsShown);
        }
      },
      tag);
  // The position is left out only when a value reads "no place".
  const bool placed = latitude != group_search_view_controller::kNoPlace && longitude != group_search_view_controller::kNoPlace;
  // The engine takes floats, so the doubles are narrowed here; kNoCoordinate stands in when the
  // position is left out.
  const float lon = placed ? float(longitude) : KorvaleEngine::kNoCoordinate;
  const float lat = placed ? float(latitude) : KorvaleEngine::kNoCoordinate;
  if (tags) {
    (void)engine->searchGroupWithTag(content, int32_t(page), kPageSize, lon, lat, kOrdinaryGroups, tag);
  } else {
    (void)engine->searchDataWithType("group", content, int32_t(page), kPageSize, std::nullopt, lon, lat, tag);
  }
}

void GroupSearchViewController::loadMoreData() {
  // Three cursors end the list: -1, 0, and values beyond INT32_MAX, because send narrows the page
  // to 32 bits. 2147483647 is still asked for; 2147483648 is not.
  if (nextCursor == -1 || nextCursor == 0 || nextCursor > INT32_MAX) {
    if (loadMore) {
      // The loader has already started when this runs, so it is stopped as well as hidden.
      loadMore->stopLoading();
      loadMore->setShown(false);
    }
    return;
  }
  // The next page of the search that made the list, whatever the bar holds now.
  send(listTags_, listContent_, nextCursor, true);
}

// ---- Search bar -----------------------------------------------------------------------------

void GroupSearchViewController::textDidChange(ui::SearchBar&, const std::string& text) {
  // Typing alone does not search; it takes the return key or a tag. Emptying the bar acts at once,
  // though, and restores the tags.
  searchContent = base::text::trim(text);
  if (searchContent.empty()) showTagsAgain();
  KRSearchBar::refocusWhenCleared(searchBar, text);
}

void GroupSearchViewController::searchButtonClicked(ui::SearchBar& bar) {
  bar.resignFirstResponder();
  doSearchAction(false);
}

// Cancel leaves the screen instead of just clearing the text.
void GroupSearchViewController::cancelButtonClicked(ui::SearchBar&) { backAction(nullptr); }

// ---- Table ----------------------------------------------------------------------------------

int GroupSearchViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) {
  return int(filteredListContent.size());
}

ui::TableViewCellPtr GroupSearchViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                              const ui::IndexPath& indexPath) {
  // The cast gives null both when no cell is free and when the cell is of another type; a new one
  // is made in either case.
  auto cell = std::dynamic_pointer_cast<NewGroupCell>(table.dequeueReusableCell(std::string(NewGroupCell::kIdentifier)));
  if (!cell) cell = std::make_shared<NewGroupCell>();
  // A row beyond the list gets a cell whose group is not set, instead of reading past the end.
  if (indexPath.row < int(filteredListContent.size())) cell->setGroupInfo(filteredListContent[indexPath.row]);
  return cell;
}

double GroupSearchViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return NewGroupCell::kHeight;
}

void GroupSearchViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
  // The row is checked again because the list may have changed since it was drawn.
  if (indexPath.row >= 0 && indexPath.row < int(filteredListContent.size())) {
    auto page = GroupHomePageViewController::make();
    page->setGroupInfo(filteredListContent[indexPath.row]);
    page->setHidesBottomBarWhenPushed(true);
    if (auto nav = navigationController()) nav->pushViewController(page, true);
  }
  // Runs for a row out of range too, so the highlight does not stay behind.
  table.deselectRowAtIndexPath(indexPath, true);
}

}  // namespace parlix
