/*
 * Shows one table of items merged from two sources: the local items and the group's server list.
 * Local items fill the front of iPluginsArray and server items follow, so a position below
 * localPluginsArray.size() means a local item; row counts, cells and taps all read this merged
 * list. Loading the view shows the local items, then applies a cached reply and after it a live
 * one. groupInfo has to be set before the view loads, or no request goes out.
 */
#include "groups/container/KRPluginItemViewController.h"

#include <algorithm>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRScreenFactories.h"
#include "platform/base/Json.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

namespace kr_plugin_item_view_controller {

constexpr int32_t kPluginTypeGroup = 1;
constexpr int32_t kPluginPageSize = 20;

bool isNamed(const nlohmann::json& item, std::string_view name) {
  return base::json::stringForKey(item, "kr_name") == name;
}

}  // namespace kr_plugin_item_view_controller

std::shared_ptr<KRPluginItemViewController> KRPluginItemViewController::make() {
  return std::shared_ptr<KRPluginItemViewController>(new KRPluginItemViewController());
}

std::shared_ptr<ui::NavigationController> KRPluginItemViewController::hostNavigation() const {
  if (auto owner = owner_.lock())
    if (auto nav = owner->navigationController()) return nav;
  return navigationController();
}

// Removes each item by name before adding it again, so repeated calls leave no duplicates. A
// re-added activities item carries the unread key again, even if an earlier tap had removed it.
void KRPluginItemViewController::setLocalPluginsActivity(bool activity, bool vip) {
  std::erase_if(localPluginsArray, [](const nlohmann::json& item) { return kr_plugin_item_view_controller::isNamed(item, kActivityName); });
  if (activity)
    localPluginsArray.push_back(
        {{"kr_imageName", kActivityIcon}, {"kr_name", kActivityName}, {std::string(kUnreadKey), 0}});
  std::erase_if(localPluginsArray, [](const nlohmann::json& item) { return kr_plugin_item_view_controller::isNamed(item, kVipName); });
  if (vip) localPluginsArray.push_back({{"kr_imageName", kVipIcon}, {"kr_name", kVipName}});
  // The activities item always comes first.
  std::stable_sort(localPluginsArray.begin(), localPluginsArray.end(),
                   [](const nlohmann::json& a, const nlohmann::json& b) {
                     // The second test keeps the order strict, as std::stable_sort requires: two
                     // activities items compare as equal. Other items keep their relative order.
                     return kr_plugin_item_view_controller::isNamed(a, kActivityName) && !kr_plugin_item_view_controller::isNamed(b, kActivityName);
                   });
  if (isViewLoaded()) rebuildShownList();
}

void KRPluginItemViewController::rebuildShownList() {
  iPluginsArray = localPluginsArray;
  // The cells fill their slots with dictionaries only; anything else would
  // shift every later item off the place a tap reports.
  if (installedServerPluginArray.is_array())
    for (const auto& item : installedServerPluginArray)
      if (item.is_object()) iPluginsArray.push_back(item);
  if (tableView) tableView->reloadData();
}

void KRPluginItemViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto root = view();
  root->setBackgroundColor(ui::Color::rgb255(244, 244, 244));
  tableView = std::make_shared<ui::TableView>(root->bounds(), ui::TableViewStyle::Plain);
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setBackgroundColor(ui::Color::rgb255(244, 244, 244));
  tableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  KRPluginTableViewCell::registerInterface();
  tableView->registerInterface(std::string(KRPluginTableViewCell::kInterfaceName),
                               std::string(KRPluginTableViewCell::kReuseIdentifier));
  auto self = sharedAs<KRPluginItemViewController>();
  // The table gets weak references, because the page owns the table and strong ones would form a
  // cycle.
  tableView->setDataSource(std::weak_ptr<ui::TableViewDataSource>(self));
  tableView->setDelegate(std::weak_ptr<ui::TableViewDelegate>(self));
  root->addSubview(tableView);
  // The page lies under the container's title bar; its rows start below it.
  setContentInsetForScrollView(tableView);
  // Read after the title bar's inset is in place, since titleButtonFrameChanged adds to this base.
  originalTop_ = tableView->contentInset().top;
  // Filled before the request, which returns early without a group id, so the local items show
  // either way.
  iPluginsArray = localPluginsArray;
  getGroupPluginList();
}

void KRPluginItemViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  ui::Rect frame = view()->frame();
  // The height is kept once, at the first appearance; -1 means not yet measured. Subtracting from
  // it, not from the current height, keeps repeated appearances from shrinking the page further:
  // 600 less 50 stays 550.
  if (originalFrameHeight_ < 0) originalFrameHeight_ = frame.height();
  view()->setFrame(ui::Rect(frame.x(), frame.y(), frame.width(), originalFrameHeight_ - delFrameHeight));
}

// ---- The server's list ----

void KRPluginItemViewController::getGroupPluginList() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !groupInfo || !groupInfo->groupId()) return;
  const std::string gid = *groupInfo->groupId();
  std::weak_ptr<KRPluginItemViewController> weak = sharedAs<KRPluginItemViewController>();
  // May run later, from the cache callback, so it fetches the engine anew, holds the page weakly
  // and keeps its own copy of the group id.
  auto sendLive = [weak, gid] {
    auto engine = KorvaleEngine::shareInstancePtr();
    if (!engine || weak.expired()) return;
    sendEngineRequest(
        *engine,
        [weak](const KREngineReply& reply) {
          if (auto self = weak.lock()) self->applyPluginListReply(reply);
        },
        [&](int32_t tag, base::Error* error) {
          return engine->getPluginList(gid, kr_plugin_item_view_controller::kPluginTypeGroup, 1, kr_plugin_item_view_controller::kPluginPageSize, false, false, tag, error);
        },
        "plug-in list");
  };
  const int32_t tag = engine->getConnectTag();
  engine->addGetCacheTag(tag);
  base::Error error;
  // This request runs under the cache tag, and its stored reply is collected below by the same
  // tag. If it cannot be issued, the live request goes out alone.
  if (!engine->getPluginList(gid, kr_plugin_item_view_controller::kPluginTypeGroup, 1, kr_plugin_item_view_controller::kPluginPageSize, false, false, tag, &error)) {
    sendLive();
    return;
  }
  engine->getCacheReponseDicForTag(tag, [weak, sendLive](const std::optional<nlohmann::json>& cached) {
    if (auto self = weak.lock()) self->applyPluginListReply(cached);
    // Sent only after the cached reply is applied, so the older list cannot overwrite the newer
    // one.
    sendLive();
  });
}

void KRPluginItemViewController::applyPluginListReply(const std::optional<nlohmann::json>& reply) {
  if (!isGoodReply(reply)) return;
  const nlohmann::json* result = base::json::find(*reply, "result");
  // A good reply without a result array counts as an empty list and clears the server items, while
  // a failed reply leaves them.
  const nlohmann::json list = result && result->is_array() ? *result : nlohmann::json::array();
  if (list == installedServerPluginArray) return;
  installedServerPluginArray = list;
  rebuildShownList();
}

// ---- Container messages ----

void KRPluginItemViewController::switchViewToShow(bool shown) {
  if (tableView) tableView->setScrollsToTop(shown);
}

void KRPluginItemViewController::titleButtonFrameChanged(double height) {
  if (!tableView) return;
  ui::EdgeInsets inset = tableView->contentInset();
  const double oldTop = inset.top;
  // Added to the base top, not to the current inset, so repeated calls do not pile up: with a base
  // of 64, height 40 gives 104 and height 0 gives 64 again.
  inset.top = height + originalTop_;
  tableView->setContentInset(inset);
  ui::EdgeInsets indicators = tableView->scrollIndicatorInsets();
  indicators.top = inset.top;
  tableView->setScrollIndicatorInsets(indicators);
  const ui::Point offset = tableView->contentOffset();
  // A table resting at its top follows the inset; one scrolled further down stays put. Growing
  // from 64 to 104, an offset of -64 matches only the old top and moves to -104; shrinking back,
  // -104 lies past the new top and moves to -64.
  if (offset.y <= -inset.top || offset.y <= -oldTop) tableView->setContentOffset({offset.x, -inset.top});
}

// ---- Table ----

int KRPluginItemViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) {
  const size_t per = KRPluginTableViewCell::kItemsPerRow;
  // Rounds up so a partly filled last row counts: with four per row, 9 items give (9 + 3) / 4 = 3
  // rows.
  return int((iPluginsArray.size() + per - 1) / per);
}

ui::TableViewCellPtr KRPluginItemViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<KRPluginTableViewCell>(
      table.dequeueReusableCell(std::string(KRPluginTableViewCell::kReuseIdentifier), indexPath));
  if (!cell) cell = KRPluginTableViewCell::make();
  const size_t per = KRPluginTableViewCell::kItemsPerRow;
  const size_t first = size_t(indexPath.row) * per;
  // Row 2 of 9 items covers 8 up to 9, a single item. A row past the end gets an empty vector
  // instead of an invalid range.
  const size_t last = std::min(iPluginsArray.size(), first + per);
  cell->setPluginItemsArray(first < last ? std::vector<nlohmann::json>(iPluginsArray.begin() + long(first),
                                                                       iPluginsArray.begin() + long(last))
                                         : std::vector<nlohmann::json>{});
  cell->delegate = std::weak_ptr<KRPluginTableViewCellDelegate>(sharedAs<KRPluginItemViewController>());
  cell->setTag(indexPath.row);
  return cell;
}

void KRPluginItemViewController::didTapItemOfCell(KRPluginTableViewCell& cell, int index) {
  // An index outside the row would land on another row's item. Row 2, index 1 opens position 2 * 4
  // + 1 = 9, using the tag set when the cell was filled.
  if (index < 0 || index >= KRPluginTableViewCell::kItemsPerRow) return;
  openItemAt(size_t(cell.tag()) * KRPluginTableViewCell::kItemsPerRow + size_t(index));
}

void KRPluginItemViewController::openItemAt(size_t place) {
  if (place >= iPluginsArray.size() || !groupInfo) return;
  auto nav = hostNavigation();
  const nlohmann::json item = iPluginsArray[place];
  if (place < localPluginsArray.size()) {
    if (kr_plugin_item_view_controller::isNamed(item, kActivityName)) {
      // The unread key is removed from both lists, because a later rebuild copies
      // localPluginsArray and would bring it back. Only the row holding the item is reloaded.
      if (item.contains(kUnreadKey)) {
        nlohmann::json read = item;
        read.erase(std::string(kUnreadKey));
        iPluginsArray[place] = read;
        for (auto& local : localPluginsArray)
          if (kr_plugin_item_view_controller::isNamed(local, kActivityName)) local = read;
        if (tableView)
          tableView->reloadRowsAtIndexPaths({{0, int(place / KRPluginTableViewCell::kItemsPerRow)}},
                                            ui::TableViewRowAnimation::None);
      }
      KRScreenFactories::MineTimeLineArgs args;
      args.acType = 3;
      args.groupInfo = groupInfo;
      if (nav) nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kMineTimeLine, args), true);
    } else if (kr_plugin_item_view_controller::isNamed(item, kVipName)) {
      KRScreenFactories::GroupArgs args;
      args.groupInfo = groupInfo;
      if (nav) nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kGroupVIP, args), true);
    }
    return;
  }
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !nav) return;
  KRScreenFactories::CommonWebArgs args;
  args.address = engine->assemblePluginUrl(groupInfo->groupId().value_or(""), base::json::stringForKey(item, "client_id"));
  args.signedInPage = true;
  if (auto page = KRScreenFactories::make(KRScreenFactories::kWebViewWithProduct, args))
    nav->presentViewController(page, true);
}

}  // namespace parlix
