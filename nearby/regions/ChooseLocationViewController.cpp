/*
 * Lists one level of regions, countries, provinces or cities, and lets the user go down until one
 * is chosen. Rows come with the arguments or, if there are none, from an engine request sent in
 * viewDidLoad, so setArgs has to run first. A tapped row either pushes another screen of this kind
 * for the next level or ends in choose, which reports the region and pops back to the opener. The
 * callback and the opener are handed on from level to level, so the last screen can answer the
 * first caller.
 */
#include "nearby/regions/ChooseLocationViewController.h"

#include <algorithm>

#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Views/KRProfileCell.h"
#include "platform/base/Json.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

void ChooseLocationViewController::setArgs(KRScreenFactories::ChooseLocationArgs given) {
  args = std::move(given);
  dataArray.clear();
  // Missing rows, or a value that is not an array, leave the list empty, and viewDidLoad then asks
  // the engine.
  if (args.dataArray && args.dataArray->is_array())
    for (const auto& row : *args.dataArray) dataArray.push_back(row);
}

void ChooseLocationViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto self = sharedAs<ChooseLocationViewController>();
  auto root = view();
  const ui::Rect b = root->bounds();
  // Without a title bar the table starts at the top edge; with one 64 high, a 568 high view leaves
  // 504 for the table.
  const double top = titleNavBar ? titleNavBar->frame().height() : 0;
  tableView = std::make_shared<ui::TableView>(ui::Rect(0, top, b.width(), b.height() - top));
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setBackgroundColor(ui::Color::clear());
  // The cells draw their own lines.
  tableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  tableView->setDataSource(self);
  tableView->setDelegate(self);
  root->addSubview(tableView);
  setTitle(std::string(kTitle));
  if (!dataArray.empty()) {
    tableView->reloadData();
    return;
  }
  loadRegions();
}

void ChooseLocationViewController::loadRegions() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  // The reply may come after the screen was popped; the weak pointer lets it go and drops the
  // reply.
  std::weak_ptr<ChooseLocationViewController> weak = sharedAs<ChooseLocationViewController>();
  const int level = args.locationType;
  const std::string code = args.searchLocationCode.value_or("");
  loading = true;
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        if (auto self = weak.lock()) self->showReply(reply);
      },
      [&](int32_t tag, base::Error* error) {
        // Countries need no code. The two lower levels ask for the children of the code, and the
        // province request passes an extra true; its reply is also read differently in showReply.
        if (level == kCountries) return engine->getRegionContriesByTag(tag, error);
        if (level == kProvinces) return engine->getRegionChildrenWithCode(code, true, tag, error);
        return engine->getRegionChildrenWithCode(code, tag, error);
      },
      "regions");
}

void ChooseLocationViewController::showReply(const std::optional<nlohmann::json>& reply) {
  loading = false;
  // An error leaves the rows as they are and only shows the message.
  if (const auto error = KorvaleEngineCore::getErrorMsgWithReponseDic(reply); error && !error->empty()) {
    utils::KRUIUtils::showErrorMsgWithJsonRet(reply, view(), nullptr);
    return;
  }
  const nlohmann::json* result = base::json::find(*reply, "result");
  const nlohmann::json* rows = result;
  // For provinces the rows sit under "children" of the result; at the other levels the result
  // itself is the array. Anything else ends as an empty list.
  if (args.locationType == kProvinces) rows = result ? base::json::find(*result, "children") : nullptr;
  dataArray.clear();
  if (rows && rows->is_array())
    for (const auto& row : *rows) dataArray.push_back(row);
  tableView->reloadData();
}

// ---- Choosing ------------------------------------------------------------------------------

void ChooseLocationViewController::choose(const nlohmann::json& region) {
  // Called before the pop, which may free this screen and the callback with it.
  if (args.didSelectLocation) args.didSelectLocation(region);
  auto nav = navigationController();
  if (!nav) return;
  auto back = args.delegateScreen.lock();
  const auto& stack = nav->viewControllers();
  // The opener may be gone or on another stack. For the stack home, list, countries, provinces,
  // the loop stops at countries, index 2, and goes back to list, index 1. If a region screen is at
  // index 0, nothing is popped.
  if (!back || std::find(stack.begin(), stack.end(), back) == stack.end()) {
    // No opener on this stack: the screen below the first level.
    back.reset();
    for (size_t i = 0; i < stack.size(); ++i) {
      if (std::dynamic_pointer_cast<ChooseLocationViewController>(stack[i])) {
        if (i > 0) back = stack[i - 1];
        break;
      }
    }
  }
  if (back) nav->popToViewController(back, true);
}

void ChooseLocationViewController::openLevel(int level, const nlohmann::json& region, const nlohmann::json* rows) {
  KRScreenFactories::ChooseLocationArgs next;
  next.locationType = level;
  // The next screen needs the code only when it gets no rows and has to load them itself.
  next.searchLocationCode = base::json::stringForKey(region, "code");
  // Copied, because the rows lie inside the caller's region, which is gone once the tap has been
  // handled.
  if (rows) next.dataArray = std::make_shared<const nlohmann::json>(*rows);
  next.didSelectLocation = args.didSelectLocation;
  next.delegateScreen = args.delegateScreen;
  auto screen = KRScreenFactories::make(KRScreenFactories::kChooseLocation, std::move(next));
  if (auto nav = navigationController(); nav && screen) nav->pushViewController(screen, true);
}

// ---- List ----------------------------------------------------------------------------------

int ChooseLocationViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) { return int(dataArray.size()); }

double ChooseLocationViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return kRowHeight;
}

ui::TableViewCellPtr ChooseLocationViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                  const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<KRProfileCell>(table.dequeueReusableCell(std::string(KRProfileCell::kReuseIdentifier)));
  const bool fresh = !cell;
  if (fresh) cell = KRProfileCell::make();
  // Only a new cell is widened. A reused one already has the extra width and would grow by
  // kNameWidening each time it came back.
  if (fresh) {
    ui::Rect name = cell->nameLabel->frame();
    cell->nameLabel->setFrame(ui::Rect(name.minX(), name.minY(), name.width() + kNameWidening, name.height()));
  }
  const size_t row = size_t(indexPath.row);
  const nlohmann::json& region = dataArray.at(row);
  // From here on each property is set for every row, since a reused cell still shows its previous
  // one.
  cell->textLabel1->setHidden(true);
  cell->nameLabel->setText(base::json::stringForKey(region, "name"));
  cell->rightArrow->setHidden(args.locationType == kCities);
  cell->topline->setHidden(row != 0);
  // Of three rows, the first has the top line, the first two the inset line and the last the
  // full-width one. A single row gets both top and full-width lines.
  cell->setbottomLineWithType(row + 1 == dataArray.size() ? KRProfileCell::kFullWidthLine : KRProfileCell::kInsetLine);
  return cell;
}

void ChooseLocationViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                    const ui::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  if (size_t(indexPath.row) >= dataArray.size()) return;
  // A copy: choosing may pop and free this screen.
  const nlohmann::json region = dataArray[size_t(indexPath.row)];
  // Cities are the last level, so a tap there always chooses.
  if (args.locationType >= kCities) {
    choose(region);
    return;
  }
  const nlohmann::json* children = base::json::find(region, "children");
  // Children that came with the row open the next level without a request; an empty array counts
  // as none.
  if (children && children->is_array() && !children->empty()) {
    openLevel(args.locationType + 1, region, children);
  } else if (args.locationType == kProvinces) {
    // A province without children is itself the choice.
    choose(region);
  } else {
    // A country without children opens the province level with no rows, which makes that screen
    // load them by the country's code.
    openLevel(kProvinces, region, nullptr);
  }
}

}  // namespace parlix
