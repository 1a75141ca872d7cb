/*
 * Keeps the loaded categories as JSON in sortGroupTypes and feeds both the table and the icon
 * strip from that one array, so a section number, a strip index and a category index are the same
 * number. viewDidLoad first asks for the stored first page and then for a fresh one; both end in
 * applyFirstPage, which replaces the list, while loadMorePage appends to it. setNextCursor decides
 * after a good page whether paging goes on. Engine callbacks hold the screen weakly, and a page
 * that arrives after viewDidUnload has cleared tableView is dropped.
 */
#include "groups/sort/GroupSortViewController.h"

#include <limits>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRSearchBar.h"
#include "groups/cells/GroupCategoryTiles.h"
#include "groups/search/GroupSearchViewController.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PullToRefreshView.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix {

namespace group_sort_view_controller {
constexpr double kSearchBarHeight = 44;
constexpr double kStripMargin = 5;
// The cell's constructor and the dequeue call must use this same identifier, or no icon cell would
// be reused.
constexpr const char* kIconIdentifier = "SortIcon";

// The reply's "result", which may come as JSON text.
nlohmann::json resultOf(const nlohmann::json& reply) { return base::json::dictForKey(reply, "result"); }

// The page's categories; anything but an array counts as none.
nlohmann::json tagsOf(const nlohmann::json& result) {
  // Unlike "result", "tags" is not parsed when it comes as JSON text: "[{...}]" in quotes is a
  // string here and gives an empty list.
  const nlohmann::json* tags = base::json::find(result, "tags");
  return tags && tags->is_array() ? *tags : nlohmann::json::array();
}

// One icon of the strip: a 75 by 75 picture with the category's name under it. The two subviews
// are kept as fields so that gridViewCellForItemAtIndex can refill a reused cell directly; their
// tags allow a lookup by viewWithTag from outside.
class IconCell : public ui::GridViewCell {
 public:
  IconCell() : ui::GridViewCell(kIconIdentifier) {}
  // Subviews are added once the cell is owned.
  static std::shared_ptr<IconCell> make() {
    auto cell = std::make_shared<IconCell>();
    cell->build();
    return cell;
  }
  void build() {
    setBackgroundColor(ui::Color::clear());
    picture = std::make_shared<ui::ImageView>(ui::Rect(11, 0, 75, 75));
    picture->layer().cornerRadius = 2;
    // ScaleAspectFill lets a picture that is not square run over its frame, so clipping is needed
    // to keep it inside the rounded square.
    picture->setClipsToBounds(true);
    picture->setContentMode(ui::ContentMode::ScaleAspectFill);
    picture->setTag(GroupSortViewController::kIconPictureTag);
    addSubview(picture);
    const ui::Rect p = picture->frame();
    name = std::make_shared<ui::Label>(ui::Rect(12, p.maxY() + 2, p.width(), 21));
    name->setBackgroundColor(ui::Color::clear());
    name->setTextColor(ui::Color::black());
    name->setFont(ui::Font::systemFont(13));
    name->setTag(GroupSortViewController::kIconNameTag);
    addSubview(name);
  }
  std::string className() const override { return "GroupSortIconCell"; }
  std::shared_ptr<ui::ImageView> picture;
  std::shared_ptr<ui::Label> name;
};
}  // namespace group_sort_view_controller

// Checks the range before narrowing, because a plain cast would wrap: 4294967298 (2^32 + 2) would
// become page 2. Negative values in range pass, so -1 comes back as a page and callers must test
// for kNoMore themselves.
std::optional<int32_t> GroupSortViewController::pageOfCursor(int64_t cursor) {
  if (cursor < std::numeric_limits<int32_t>::min() || cursor > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return int32_t(cursor);
}

// Children "跑步", "羽毛球", "篮球" give "跑步，羽毛球，篮球"; a category without children gives an empty string.
std::string GroupSortViewController::childTagText(const nlohmann::json& category) {
  std::string text;
  for (const auto& child : base::json::arrayForKey(category, "child")) {
    // Tests the text so far rather than the child's position, so no separator is put before the
    // first name that has text.
    if (!text.empty()) text += kTagSeparator;
    text += base::json::stringForKey(child, "name");
  }
  return text;
}

// Reads bUnion once, so the mode has to be set before the bar is built; setBUnion itself changes
// neither the title nor the button.
void GroupSortViewController::initNormalTitleNavBarSubviews() {
  if (!bUnion) {
    setTitle(std::string(kGroupsTitle));
    return;
  }
  setTitle(std::string(kUnionsTitle));
  setRightButtonWithTitle(std::string(kAboutUnionTitle), action(&GroupSortViewController::aboutUnionAction));
}

// Builds the views before asking for any page, since applyFirstPage does nothing without tableView
// and needs headView and imageGridView to show the strip.
void GroupSortViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto self = sharedAs<GroupSortViewController>();
  std::weak_ptr<GroupSortViewController> weak = self;
  auto root = view();
  root->setBackgroundColor(ui::Color::whiteColor());
  const ui::Rect b = root->bounds();
  // Without a title bar the search bar starts at the top edge, and the list follows 44 points
  // below it.
  const double top = titleNavBar ? titleNavBar->frame().height() : 0;

  searchBar = std::make_shared<KRSearchBar>(ui::Rect(0, top, b.width(), group_sort_view_controller::kSearchBarHeight));
  searchBar->setPlaceholder(std::string(GroupSearchViewController::kTitle));
  searchBar->setDelegate(std::static_pointer_cast<ui::SearchBarDelegate>(self));
  root->addSubview(searchBar);

  const double listTop = top + group_sort_view_controller::kSearchBarHeight;
  tableView = std::make_shared<ui::TableView>(ui::Rect(0, listTop, b.width(), b.height() - listTop));
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  root->addSubview(tableView);

  const double margin = group_sort_view_controller::kStripMargin;
  // The strip's 95 points plus a margin of 5 above and below make 105. The view is only prepared
  // here; applyFirstPage hands it to the table once there are group categories to show.
  headView = std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), kIconHeight + 2 * margin));
  imageGridView = std::make_shared<ui::GridView>(ui::Rect(0, margin, b.width(), kIconHeight));
  imageGridView->setBackgroundColor(ui::Color::clear());
  imageGridView->setLayout(ui::GridViewLayout::Horizontal);
  imageGridView->setItemSize(ui::Size{kIconWidth, kIconHeight});
  imageGridView->setItemSpacing(0);
  imageGridView->setRowSpacing(0);
  imageGridView->setItemInsets(ui::EdgeInsets{});
  imageGridView->setShowsHorizontalScrollIndicator(false);
  imageGridView->setShowsVerticalScrollIndicator(false);
  imageGridView->setScrollsToTop(false);
  imageGridView->setDataSource(std::static_pointer_cast<ui::GridViewDataSource>(self));
  imageGridView->setDelegate(std::static_pointer_cast<ui::GridViewDelegate>(self));
  headView->addSubview(imageGridView);

  auto footer = std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), 0));
  footer->setBackgroundColor(ui::Color::clear());
  tableView->setTableFooterView(footer);

  // The stored page is asked for first so that the list can have content while the request is
  // under way; a good reply then replaces it.
  getCacheTypes();
  refreshSortGroupTypes();

  // The handler is held for as long as the list's end can trigger it, so it captures the screen
  // weakly; a strong pointer would let the screen's own loadMore keep it alive.
  loadMore = ui::InfiniteScrollView::attach(tableView, [weak] {
    if (auto s = weak.lock()) s->loadMorePage();
  });
}

// Clearing tableView is also the signal to replies still on their way: applyFirstPage and
// loadMorePage's callback both return when it is null.
void GroupSortViewController::viewDidUnload() {
  KRSuperViewController::viewDidUnload();
  sortGroupTypes = nlohmann::json::array();
  tableView.reset();
  searchBar.reset();
}

// ---- Pages ---------------------------------------------------------------------------------

bool GroupSortViewController::sendPage(int32_t page, const std::function<void(const std::optional<nlohmann::json>&)>& done) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return false;
  const int32_t type = bUnion ? 1 : 0;
  sendEngineRequest(
      *engine, done,
      [&](int32_t tag, base::Error* error) { return engine->getSortAllGroupList(kPageCount, page, type, tag, error); },
      "group categories");
  return true;
}

// Passes the same count, page and type as refreshSortGroupTypes, so the stored reply belongs to
// the very page the refresh asks for. With no engine or nothing stored, the list stays as it is.
void GroupSortViewController::getCacheTypes() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  const int32_t type = bUnion ? 1 : 0;
  std::weak_ptr<GroupSortViewController> weak = sharedAs<GroupSortViewController>();
  readStoredEngineReply(
      *engine,
      [&](int32_t tag, base::Error* error) {
        return engine->getSortAllGroupList(kPageCount, int32_t(kFirstPage), type, tag, error);
      },
      [weak](const KREngineReply& stored) {
        auto self = weak.lock();
        if (self && stored) self->applyFirstPage(*stored);
      });
}

// Tells two failures apart: no reply at all shows the warning for kFailTipSeconds, while a reply
// carrying an error is passed over silently. Neither touches sortGroupTypes or nextCursor.
void GroupSortViewController::refreshSortGroupTypes() {
  std::weak_ptr<GroupSortViewController> weak = sharedAs<GroupSortViewController>();
  sendPage(int32_t(kFirstPage), [weak](const KREngineReply& reply) {
    auto self = weak.lock();
    if (!self) return;
    if (!reply) {
      utils::KRUIUtils::showWarningTip(kLoadFailed, self->view(), kFailTipSeconds);
      return;
    }
    // An error text leaves what the stored page showed.
    if (!isGoodReply(reply)) return;
    self->applyFirstPage(*reply);
  });
}

// Stores where the next page starts and shows or hides the footer to match: cursor 2 shows it, -1
// hides it, and 4294967298 is turned into -1 and hides it too. A missing cursor reads as 0, which
// leaves the footer shown until loadMorePage finds nothing to ask.
void GroupSortViewController::setNextCursor(const nlohmann::json& result) {
  nextCursor = base::json::int64ForKey(result, "nextCursor", 0);
  // A cursor that cannot be sent back ends the list.
  if (nextCursor != kNoMore && !pageOfCursor(nextCursor)) nextCursor = kNoMore;
  // viewDidLoad attaches loadMore last, so a page applied before that only records its cursor.
  if (loadMore) loadMore->setShown(nextCursor != kNoMore);
}

// Serves both the stored page and the fresh reply. It assigns the list instead of appending, so
// whatever was shown before, later pages included, gives way to this page and its cursor.
void GroupSortViewController::applyFirstPage(const nlohmann::json& reply) {
  if (!tableView) return;
  const nlohmann::json result = group_sort_view_controller::resultOf(reply);
  // The array has to be replaced before either reloadData, because the data source methods count
  // and read from it.
  sortGroupTypes = group_sort_view_controller::tagsOf(result);
  setNextCursor(result);
  if (!bUnion && !sortGroupTypes.empty()) {
    tableView->setTableHeaderView(headView);
    imageGridView->reloadData();
  } else {
    // Takes the strip away when a fresh reply turns out empty after a stored page had shown it;
    // unions always come here.
    tableView->setTableHeaderView(nullptr);
  }
  tableView->reloadData();
}

// Asks for the page at nextCursor and appends its categories. On failure the cursor is left alone,
// so the next try asks for the same page again.
void GroupSortViewController::loadMorePage() {
  if (!tableView || !loadMore) return;
  const auto page = pageOfCursor(nextCursor);
  // kNoMore has the same value as kFirstPage, -1, so sending it would fetch the first page again
  // and append it to the list. 0 means that no reply has given a cursor yet.
  if (nextCursor == kNoMore || nextCursor == 0 || !page) {
    // The footer is already loading when it calls this method, so it must be stopped even though
    // nothing is sent.
    loadMore->stopLoading();
    loadMore->setShown(false);
    return;
  }
  std::weak_ptr<GroupSortViewController> weak = sharedAs<GroupSortViewController>();
  sendPage(*page, [weak](const KREngineReply& reply) {
    auto self = weak.lock();
    if (!self || !self->tableView) return;
    // Comes before the reply is checked, so that a failed page also ends the loading state and the
    // footer can be triggered again.
    self->loadMore->stopLoading();
    if (!isGoodReply(reply)) {
      utils::KRUIUtils::showErrorMsgWithJsonRet(reply, self->view(), nullptr);
      return;
    }
    const nlohmann::json result = group_sort_view_controller::resultOf(*reply);
    for (const auto& tag : group_sort_view_controller::tagsOf(result)) self->sortGroupTypes.push_back(tag);
    // The offset is read before the reload and put back after it, so the reader stays at the same
    // place while new sections are added below.
    const ui::Point offset = self->tableView->contentOffset();
    self->setNextCursor(result);
    self->tableView->reloadData();
    self->tableView->setContentOffset(offset);
    // The strip shows one icon per category, so it has to grow with the list; in union mode it is
    // not on screen.
    if (!self->bUnion) self->imageGridView->reloadData();
  });
}

// ---- Opening -------------------------------------------------------------------------------

void GroupSortViewController::pushViewController(int index) {
  auto nav = navigationController();
  if (!nav || index < 0 || size_t(index) >= sortGroupTypes.size()) return;
  const nlohmann::json& category = sortGroupTypes[size_t(index)];
  KRScreenFactories::GroupNearbyNewArgs args;
  args.isFromSortGroup = true;
  args.bUnion = bUnion;
  args.titleName = base::json::stringForKey(category, "name");
  args.tagString = childTagText(category);
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kGroupNearbyNew, args), true);
}

// Undoes the offset set in tableViewViewForHeaderInSection: tag 236 minus 233 is section 3, the
// fourth category.
void GroupSortViewController::sectionButtonAction(ui::Control* sender) {
  if (sender) pushViewController(sender->tag() - kSectionButtonTag);
}

// The host comes from the deployment settings and may carry a port; kAboutUnionPath brings its own
// leading slash. With no host set, the button does nothing.
void GroupSortViewController::aboutUnionAction(ui::Control*) {
  const std::string host = DeploymentSettings::text(KRMsgLinkerHandler::kWebHostSetting);
  if (host.empty()) return;
  KRMsgLinkerHandler::handleDealWithHref("http://" + host + std::string(kAboutUnionPath), navigationController());
}

void GroupSortViewController::sortGroupCellImageClickWithCell(SortGroupViewCell&, int,
                                                              const std::shared_ptr<KRGroupInfo>& groupInfo) {
  // A group without an id, or with an empty one, has no home page to open.
  if (!groupInfo || groupInfo->groupId().value_or("").empty()) return;
  auto nav = navigationController();
  if (!nav) return;
  KRScreenFactories::pushGroupHome(*nav, groupInfo);
}

// Uses the bar as a button: returning false keeps it from taking the keyboard, so typing happens
// on the search screen pushed here.
bool GroupSortViewController::searchBarShouldBeginEditing(ui::SearchBar&) {
  if (auto nav = navigationController()) nav->pushViewController(std::make_shared<GroupSearchViewController>(), true);
  return false;
}

// ---- The list ------------------------------------------------------------------------------

int GroupSortViewController::numberOfSectionsInTableView(ui::TableView&) { return int(sortGroupTypes.size()); }

// A category's groups all sit side by side in a single cell, so a section needs one row however
// many groups it has.
int GroupSortViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) { return 1; }

double GroupSortViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) { return kRowHeight; }

double GroupSortViewController::tableViewHeightForHeaderInSection(ui::TableView&, int) { return kSectionHeaderHeight; }

ui::TableViewCellPtr GroupSortViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                             const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<SortGroupViewCell>(
      table.dequeueReusableCell(std::string(SortGroupViewCell::kIdentifier)));
  if (!cell) {
    cell = std::make_shared<SortGroupViewCell>();
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    // Set only on creation, as a reused cell keeps its delegate; through it a tapped group reaches
    // sortGroupCellImageClickWithCell.
    cell->setDelegate(std::static_pointer_cast<SortGroupViewCellDelegate>(sharedAs<GroupSortViewController>()));
  }
  const size_t section = size_t(indexPath.section);
  // Set on every call, because a reused cell still holds the groups of the category it showed
  // before; a section outside the list gets an empty row.
  cell->setSortGroups(section < sortGroupTypes.size() ? base::json::arrayForKey(sortGroupTypes[section], "group")
                                                      : nlohmann::json::array());
  return cell;
}

// Selecting a row only clears its highlight; screens are opened by the groups inside the cell and
// by the header's button.
void GroupSortViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
}

// Builds a new header on each call, so the name and the button's tag fit the section without any
// reuse handling.
ui::ViewPtr GroupSortViewController::tableViewViewForHeaderInSection(ui::TableView& table, int section) {
  if (&table != tableView.get() || section < 0 || size_t(section) >= sortGroupTypes.size()) return nullptr;
  const double width = table.bounds().width();
  auto header = std::make_shared<ui::View>(ui::Rect(0, 0, width, kSectionHeaderHeight));
  header->setBackgroundColor(ui::Color::clear());
  auto background = std::make_shared<ui::ImageView>(header->bounds());
  background->setImage(ui::Image::named(kHeaderBackground)->stretchableImage(2, 3));
  header->addSubview(background);
  auto name = std::make_shared<ui::Label>(ui::Rect(10, 0, 200, kSectionHeaderHeight));
  name->setBackgroundColor(ui::Color::clear());
  name->setTextColor(ui::Color::black());
  name->setFont(ui::Font::systemFont(15));
  name->setText(base::json::stringForKey(sortGroupTypes[size_t(section)], "name"));
  header->addSubview(name);
  // Laid out from the right edge: at width 320 the text spans 209 to 299, right-aligned to end
  // just before the arrow at 306 to 313.
  auto more = std::make_shared<ui::Label>(ui::Rect(width - 111, 0, 90, kSectionHeaderHeight));
  more->setBackgroundColor(ui::Color::clear());
  more->setTextColor(ui::Color::rgb255(128, 128, 128));
  more->setTextAlignment(ui::TextAlignment::Right);
  more->setFont(ui::Font::systemFont(12));
  more->setText(std::string(bUnion ? kMoreTitle : kShowAllTitle));
  header->addSubview(more);
  auto arrow = std::make_shared<ui::ImageView>(ui::Rect(width - 14, 9, 7, 12));
  arrow->setImage(ui::Image::named(kHeaderArrow));
  header->addSubview(arrow);
  // Covers the last 90 points, 230 to 320 at width 320, and is added after the text and arrow so
  // that it lies on top and takes their taps.
  auto button = std::make_shared<ui::Button>(ui::Rect(width - 90, 0, 90, kSectionHeaderHeight));
  button->setTag(kSectionButtonTag + section);
  std::weak_ptr<GroupSortViewController> weak = sharedAs<GroupSortViewController>();
  button->addAction(
      [weak](ui::Control& sender, const ui::ControlEventInfo&) {
        if (auto s = weak.lock()) s->sectionButtonAction(&sender);
      },
      ui::ControlEvent::TouchUpInside);
  header->addSubview(button);
  return header;
}

// ---- The icon strip ------------------------------------------------------------------------

int GroupSortViewController::numberOfItemsInGridView(ui::GridView&) { return int(sortGroupTypes.size()); }

// Fills the icon at `index` from the category of the same index. Without an engine the picture
// address is worked out from an empty base, and without an address the placeholder is shown.
ui::GridViewCellPtr GroupSortViewController::gridViewCellForItemAtIndex(ui::GridView& grid, int index) {
  auto cell = std::dynamic_pointer_cast<group_sort_view_controller::IconCell>(
      grid.dequeueReusableCell(group_sort_view_controller::kIconIdentifier));
  if (!cell) cell = group_sort_view_controller::IconCell::make();
  if (index < 0 || size_t(index) >= sortGroupTypes.size()) return cell;
  const nlohmann::json& category = sortGroupTypes[size_t(index)];
  auto placeholder = ui::Image::named(GroupCategoryTiles::kPlaceholder);
  auto engine = KorvaleEngine::shareInstancePtr();
  const auto address = GroupCategoryTiles::pictureAddress(engine ? engine->baseUrl() : std::string(),
                                                          base::json::stringForKey(category, "icon"));
  if (address) {
    KRImageLoader::shared().setImage(cell->picture, *address, placeholder);
  } else {
    // A reused cell may still be loading the previous category's picture; cancelling first keeps
    // that picture from replacing the placeholder.
    KRImageLoader::shared().cancel(*cell->picture);
    cell->picture->setImage(placeholder);
  }
  cell->name->setText(base::json::stringForKey(category, "name"));
  return cell;
}

void GroupSortViewController::gridViewDidTapItemAtIndex(ui::GridView&, int index) { pushViewController(index); }

}  // namespace parlix
