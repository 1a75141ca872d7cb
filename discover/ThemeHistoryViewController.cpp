/*
 * Fills a table of topics from two separate replies to one engine request, the stored copy and the
 * live answer. Both end in showThemeList, which replaces themeInfos and reloads the table; the
 * table callbacks then read that vector by row. A tapped row goes to openTheme, which pushes a
 * screen onto the navigation stack. viewDidLoad builds the table before it starts either read, so
 * a reply finds something to reload.
 */
#include "discover/ThemeHistoryViewController.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRThemeItem.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "platform/base/Json.h"
#include "platform/ui/Color.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

void ThemeHistoryViewController::initNormalTitleNavBarSubviews() { setTitle(std::string(kTitle)); }

void ThemeHistoryViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  view()->setBackgroundColor(ui::Color::whiteColor());
  auto self = sharedAs<ThemeHistoryViewController>();
  tableView = std::make_shared<ui::TableView>(view()->bounds());
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  // The cell's builder goes into the shared registry under the name the table is given next, along
  // with the identifier the row callback dequeues by.
  ThemeViewCell::registerInterface();
  tableView->registerInterface(std::string(ThemeViewCell::kInterfaceName), std::string(ThemeViewCell::kReuseIdentifier));
  // Under the title bar, which lies over the table's top.
  view()->insertSubview(tableView, 0);
  setContentInsetForScrollView(tableView);
  getCacheThemeList();
  getThemeList();
}

void ThemeHistoryViewController::getCacheThemeList() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  // Weak, unlike in getThemeList: the pending read does not hold the screen, and a reply that
  // finds it gone is dropped.
  std::weak_ptr<ThemeHistoryViewController> weak = sharedAs<ThemeHistoryViewController>();
  // The request lambda captures the local engine by reference, so it is valid only while this
  // method runs.
  readStoredEngineReply(
      *engine, [&](int32_t tag, base::Error*) { return engine->getThemeHistoryWithTag(tag); },
      [weak](const KREngineReply& reply) {
        auto self = weak.lock();
        if (self && reply) self->showThemeList(*reply);
      });
}

void ThemeHistoryViewController::getThemeList() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  // The screen stays until its list is answered.
  auto self = sharedAs<ThemeHistoryViewController>();
  sendEngineRequest(
      *engine,
      [self](const KREngineReply& reply) {
        if (!reply) {
          // Rows already shown stay, since showThemeList is not reached.
          utils::KRUIUtils::showWarningTip(kLoadFailed, self->view(), kFailTipSeconds);
          return;
        }
        // A refusal leaves the list as it is; nothing is shown.
        if (KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) return;
        self->showThemeList(*reply);
      },
      [&](int32_t tag, base::Error*) { return engine->getThemeHistoryWithTag(tag); }, "past topics");
}

void ThemeHistoryViewController::showThemeList(const nlohmann::json& reply) {
  std::vector<std::shared_ptr<KRThemeItem>> list;
  for (const auto& entry : base::json::arrayForKey(reply, "result")) {
    auto theme = std::make_shared<KRThemeItem>();
    // An entry of another type still adds an item, so rows match entries one for one: "802", a
    // topic, null and [] give four rows.
    theme->setThemeInfoByDic(entry);
    list.push_back(std::move(theme));
  }
  // Replaced before the reload, because the table callbacks read themeInfos.
  themeInfos = std::move(list);
  if (tableView) tableView->reloadData();
}

void ThemeHistoryViewController::openTheme(const KRThemeItem& theme) {
  auto navigation = navigationController();
  if (theme.themeActionUrl && !theme.themeActionUrl->empty()) {
    // A link ending in "tid=802" is handed on ending in "tid=802&bHistory=1".
    auto screen = KRMsgLinkerHandler::handleDealWithHref(*theme.themeActionUrl + std::string(kHistoryQuery), navigation);
    // A link the handler does not know gives no screen: nothing is pushed, and the direct route
    // below is not tried either.
    if (screen && navigation) navigation->pushViewController(screen, true);
    return;
  }
  if (!navigation) return;
  KRScreenFactories::ThemeArgs args;
  // Id and name may both be missing, as for an entry that was no topic; the page opens all the
  // same.
  args.themeid = theme.themeId;
  args.bHistory = true;
  args.themeTitle = theme.themeName;
  navigation->pushViewController(KRScreenFactories::make(KRScreenFactories::kTheme, std::move(args)), true);
}

int ThemeHistoryViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) { return int(themeInfos.size()); }

ui::TableViewCellPtr ThemeHistoryViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                               const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ThemeViewCell>(
      table.dequeueReusableCell(std::string(ThemeViewCell::kReuseIdentifier), indexPath));
  // A dequeue that gives nothing, or a cell of another type, is made good with a new cell.
  if (!cell) cell = std::make_shared<ThemeViewCell>();
  if (indexPath.row >= 0 && size_t(indexPath.row) < themeInfos.size()) cell->setTheme(*themeInfos[size_t(indexPath.row)]);
  return cell;
}

double ThemeHistoryViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return kRowHeight;
}

void ThemeHistoryViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
  // Kept alive while the row opens its topic.
  if (indexPath.row >= 0 && size_t(indexPath.row) < themeInfos.size()) {
    const auto theme = themeInfos[size_t(indexPath.row)];
    openTheme(*theme);
  }
  table.deselectRowAtIndexPath(indexPath, true);
}

}  // namespace parlix
