/*
 * Lets the user search unions by name, choose one from the list and apply to join it. doSearch
 * starts a search under a fresh searchNumber_, sendSearch carries that number, and searchReplied
 * or pageReplied drops a reply whose number has gone stale. Rows live in unionGroups, the choice
 * in selectedUnion, and the next page in nextCursor, where 0 means no page is known yet and -1
 * means the list has ended. State changes first and the hints, table and bottom button are
 * refreshed from it. applyUnionGroupAction sends the chosen union and, on success, closes the
 * screen after a delay.
 */
#include "unions/apply/SelectUnionViewController.h"

#include <algorithm>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRSearchBar.h"
#include "platform/base/Json.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/PullToRefreshView.h"

namespace parlix {

namespace select_union_view_controller {
constexpr double kSearchHeight = 44;
constexpr double kTextLeft = 72;
constexpr double kButtonMargin = 8;

// The records sit two levels deep, in an array "result" inside an object that is itself called
// "result".
std::vector<std::shared_ptr<KRGroupInfo>> unionsOf(const nlohmann::json& reply) {
  return KRGroupInfo::recordsFromArray(base::json::arrayForKey(base::json::dictForKey(reply, "result"), "result"));
}

// A reply without "nextCursor" reads as -1, the same value that marks the end of the list, so a
// missing field stops paging instead of asking page 0.
int64_t cursorOf(const nlohmann::json& reply) {
  return base::json::int64ForKey(base::json::dictForKey(reply, "result"), "nextCursor", -1);
}

// The server's own words for a refusal, when it gave any.
std::optional<std::string> serverErrorText(const std::optional<nlohmann::json>& reply) {
  if (!reply) return std::nullopt;
  const nlohmann::json result = base::json::dictForKey(*reply, "result");
  // The Chinese text is tried first, then the general one. Blank strings count as missing: with
  // "error_zh_CN" = "  " and "error" = "full", the result is "full".
  for (const char* key : {"error_zh_CN", "error"}) {
    const std::string text = base::text::trim(base::json::stringForKey(result, key));
    if (!text.empty()) return text;
  }
  return std::nullopt;
}

std::string trimmed(const std::string& text) { return base::text::trim(text); }
}  // namespace select_union_view_controller

namespace suv = select_union_view_controller;

// viewDidLoad and the request code derive shared and weak handles from the object, so it has to be
// owned by a shared_ptr from the start.
std::shared_ptr<SelectUnionViewController> SelectUnionViewController::make() {
  return std::shared_ptr<SelectUnionViewController>(new SelectUnionViewController());
}

void SelectUnionViewController::initNormalTitleNavBarSubviews() { setTitle(std::string(kTitle)); }

void SelectUnionViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto self = sharedAs<SelectUnionViewController>();
  // Callbacks stored in views this controller owns hold it weakly; a shared capture would form a
  // cycle and keep the screen alive for good.
  std::weak_ptr<SelectUnionViewController> weak = self;
  auto root = view();
  root->setBackgroundColor(ui::Color::whiteColor());
  const ui::Rect b = root->bounds();
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;

  // The table fills the space between the title bar and the bottom bar. In a view 600 high with a
  // title bar ending at 64, its height is 536 minus kBarHeight.
  tableView = std::make_shared<ui::TableView>(ui::Rect(0, top, b.width(), b.height() - top - kBarHeight));
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  tableView->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, 0, 0)));
  root->addSubview(tableView);

  // The bar scrolls with the list: it sits in a clear header of its own size.
  searchBar = std::make_shared<KRSearchBar>(ui::Rect(0, 0, b.width(), suv::kSearchHeight));
  searchBar->setPlaceholder(std::string(kSearchPlaceholder));
  searchBar->setDelegate(std::static_pointer_cast<ui::SearchBarDelegate>(self));
  auto header = std::make_shared<ui::View>(searchBar->frame());
  header->setBackgroundColor(ui::Color::clear());
  header->addSubview(searchBar);
  tableView->setTableHeaderView(header);

  loadMore = ui::InfiniteScrollView::attach(tableView, [weak] {
    if (auto s = weak.lock()) s->loadMoreData();
  });
  // Paging stays hidden until a reply delivers a cursor other than -1.
  loadMore->setShown(false);

  // Builds a centred grey label with 20 points free on each side. It is not added to a view here;
  // the refresh methods below attach and detach it and set its vertical position.
  auto hint = [&](std::string_view text) {
    auto label = std::make_shared<ui::Label>(ui::Rect(20, 0, b.width() - 40, 40));
    label->setText(std::string(text));
    label->setNumberOfLines(0);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setTextColor(ui::Color::gray());
    label->setFont(ui::Font::systemFont(14));
    return label;
  };
  noResultTipLabel = hint(kNothingSearched);
  seachResultNoneTipLabel = hint(kNoResult);
  // Both labels must exist by now, because the refresh methods return early on a null label and
  // the opening hint would not appear.
  refreshNoResultTip();
  refreshBottomNavView();
}

// ---- Hints and the bottom bar ----------------------------------------------------------------

void SelectUnionViewController::refreshNoResultTip() {
  if (!noResultTipLabel || !tableView) return;
  // This hint needs an empty keyword and the "no result" hint needs a non-empty one, so for any
  // given state at most one of the two conditions holds.
  if (unionGroups.empty() && searchContent.empty()) {
    ui::Rect frame = noResultTipLabel->frame();
    frame.origin.y = kNothingSearchedY;
    noResultTipLabel->setFrame(frame);
    // The label is attached only if the table is not already its parent, so repeated refreshes do
    // not add it again.
    if (noResultTipLabel->superview().get() != tableView.get()) tableView->addSubview(noResultTipLabel);
  } else {
    noResultTipLabel->removeFromSuperview();
  }
}

void SelectUnionViewController::refreshSearchNoneTip() {
  if (!seachResultNoneTipLabel || !tableView) return;
  if (unionGroups.empty() && !searchContent.empty()) {
    const auto header = tableView->tableHeaderView();
    ui::Rect frame = seachResultNoneTipLabel->frame();
    // The table header scrolls with the content, so the label is placed below its lower edge: a
    // header ending at 44 puts the label at 44 + kNoResultGap.
    frame.origin.y = (header ? header->frame().maxY() : 0) + kNoResultGap;
    seachResultNoneTipLabel->setFrame(frame);
    if (seachResultNoneTipLabel->superview().get() != tableView.get()) tableView->addSubview(seachResultNoneTipLabel);
  } else {
    seachResultNoneTipLabel->removeFromSuperview();
  }
}

// Builds the bar on the first call and afterwards only updates the button. Call it after each
// change to selectedUnion, since the enabled state is derived from that list and not observed.
void SelectUnionViewController::refreshBottomNavView() {
  auto root = view();
  if (!bottomNavContainerView) {
    const ui::Rect b = root->bounds();
    bottomNavContainerView = std::make_shared<ui::View>(ui::Rect(0, b.height() - kBarHeight, b.width(), kBarHeight));
    bottomNavContainerView->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin |
                                                ui::Autoresizing::FlexibleWidth);
    bottomNavContainerView->setBackgroundColor(ui::Color::rgb255(245, 245, 245));
    applyButton = ui::Button::withType(ui::ButtonType::Custom);
    // The side margin is doubled to 16, so a view 320 wide gives a button of 288; above and below
    // it is 8.
    applyButton->setFrame(ui::Rect(suv::kButtonMargin * 2, suv::kButtonMargin, b.width() - suv::kButtonMargin * 4,
                                   kBarHeight - suv::kButtonMargin * 2));
    applyButton->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    applyButton->setTitle(std::string(kApplyTitle));
    applyButton->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Normal);
    applyButton->setTitleColor(ui::Color::rgb255(160, 160, 160), ui::ControlState::Disabled);
    if (auto picture = ui::Image::named(kBarButton))
      applyButton->setBackgroundImage(picture->stretchableImage(37, 19), ui::ControlState::Normal);
    if (auto picture = ui::Image::named(kBarButtonDisabled))
      applyButton->setBackgroundImage(picture->stretchableImage(5, 5), ui::ControlState::Disabled);
    std::weak_ptr<SelectUnionViewController> weak = sharedAs<SelectUnionViewController>();
    applyButton->addAction(
        [weak](ui::Control& sender, const ui::ControlEventInfo&) {
          if (auto s = weak.lock()) s->applyUnionGroupAction(&sender);
        },
        ui::ControlEvent::TouchUpInside);
    bottomNavContainerView->addSubview(applyButton);
    root->addSubview(bottomNavContainerView);
  }
  applyButton->setEnabled(!selectedUnion.empty());
}

// ---- Searching -------------------------------------------------------------------------------

void SelectUnionViewController::doSearch() {
  // A choice belongs to the list it was made in, so a new search drops it and the button is
  // disabled before anything is sent.
  selectedUnion.clear();
  refreshBottomNavView();
  searchContent = suv::trimmed(searchBar->text());
  // Whatever an earlier search still has on its way belongs to no list now.
  ++searchNumber_;
  // With the cursor at 0 loadMoreData refuses to run, so no further page can be asked until the
  // first one has answered.
  nextCursor = 0;
  loadMore->stopLoading();
  loadMore->setShown(false);
  if (hud_) hud_->hide(false);
  hud_.reset();
  // An empty keyword sends nothing: the list is emptied and the opening hint comes back.
  if (searchContent.empty()) {
    unionGroups.clear();
    tableView->reloadData();
    refreshNoResultTip();
    refreshSearchNoneTip();
    return;
  }
  refreshNoResultTip();
  // Removed directly and not through refreshSearchNoneTip: with the list empty and a keyword set,
  // that method would show "no result" while the request is still running.
  seachResultNoneTipLabel->removeFromSuperview();
  unionGroups.clear();
  tableView->reloadData();
  hud_ = utils::KRUIUtils::showProcessHud(kSearching, view());
  // Keeps the keyword the list was asked with. Typing changes searchContent at once, but later
  // pages must continue this search.
  listContent_ = searchContent;
  sendSearch(searchContent, 1, false);
}

void SelectUnionViewController::sendSearch(const std::string& key, int64_t page, bool appending) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  // Copied now, so that the reply is compared with the number current at sending and not at
  // arrival.
  const uint64_t number = searchNumber_;
  std::weak_ptr<SelectUnionViewController> weak = sharedAs<SelectUnionViewController>();
  sendEngineRequest(
      *engine,
      [weak, number, key, appending](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        if (appending) {
          self->pageReplied(reply, number);
        } else {
          self->searchReplied(reply, number, key);
        }
      },
      [&](int32_t tag, base::Error*) {
        // Unions are found by name only: no filter and no position.
        return engine->searchDataWithType(std::string(kSearchType), key, int32_t(page), kPageSize, std::nullopt, tag);
      },
      appending ? "more unions" : "union search");
}

void SelectUnionViewController::searchReplied(const KREngineReply& reply, uint64_t number, const std::string& key) {
  // A later search (or none) owns the screen now: its HUD and list stay.
  if (number != searchNumber_) return;
  // The HUD goes before the checks below, so that it also disappears when the reply is failed or
  // ignored.
  if (hud_) hud_->hide(true);
  hud_.reset();
  if (searchContent.empty()) {
    // Cleared meanwhile: the results do not come back.
    tableView->reloadData();
    return;
  }
  // The bar holds another keyword than the one asked: the reply answers nothing shown.
  if (searchContent != key) return;
  if (!isGoodReply(reply)) {
    utils::KRUIUtils::showErrorMsgWithJsonRet(reply, view(), nullptr);
    return;
  }
  unionGroups = suv::unionsOf(*reply);
  // Focus is given up only when there are rows to look at; an empty result leaves the bar as it
  // is.
  if (!unionGroups.empty()) KRSearchBar::resignKeepingButtons(*searchBar);
  nextCursor = suv::cursorOf(*reply);
  // Paging is offered for any cursor but -1; loadMoreData still rejects 0 and values outside the
  // 32-bit range.
  loadMore->setShown(nextCursor != -1);
  refreshNoResultTip();
  refreshSearchNoneTip();
  tableView->reloadData();
}

void SelectUnionViewController::loadMoreData() {
  // The request carries the page in 32 bits: a larger cursor would ask another page.
  if (nextCursor == -1 || nextCursor == 0 || nextCursor > INT32_MAX || nextCursor < -1) {
    loadMore->stopLoading();
    loadMore->setShown(false);
    return;
  }
  // Uses listContent_, so text typed since the search does not mix another keyword's results into
  // this list.
  sendSearch(listContent_, nextCursor, true);
}

void SelectUnionViewController::pageReplied(const KREngineReply& reply, uint64_t number) {
  // A stale page must not touch the spinner either, since it may belong to a newer list by now.
  if (number != searchNumber_) return;
  loadMore->stopLoading();
  // A failed page keeps the list and its cursor: the next scroll asks it again.
  if (!isGoodReply(reply) || searchContent.empty()) return;
  auto added = suv::unionsOf(*reply);
  // Pages are appended in the order they arrive and duplicates are not filtered out.
  unionGroups.insert(unionGroups.end(), added.begin(), added.end());
  nextCursor = suv::cursorOf(*reply);
  loadMore->setShown(nextCursor != -1);
  refreshNoResultTip();
  tableView->reloadData();
}

// ---- Search bar ------------------------------------------------------------------------------

bool SelectUnionViewController::searchBarShouldBeginEditing(ui::SearchBar& bar) {
  bar.setShowsCancelButton(true, false);
  return true;
}

void SelectUnionViewController::cancelButtonClicked(ui::SearchBar& bar) {
  bar.resignFirstResponder();
  bar.setShowsCancelButton(false, false);
  // Makes replies still on their way stale, so they cannot refill the list emptied below.
  ++searchNumber_;
  if (hud_) hud_->hide(false);
  hud_.reset();
  unionGroups.clear();
  // The button is enabled only with a choice: none is left to choose from.
  selectedUnion.clear();
  nextCursor = 0;
  loadMore->stopLoading();
  loadMore->setShown(false);
  refreshBottomNavView();
  seachResultNoneTipLabel->removeFromSuperview();
  refreshNoResultTip();
  tableView->reloadData();
}

void SelectUnionViewController::searchButtonClicked(ui::SearchBar&) { doSearch(); }

void SelectUnionViewController::textDidChange(ui::SearchBar&, const std::string& text) {
  // Typing sends no request and leaves searchNumber_ alone. A reply to the earlier search
  // therefore still reaches searchReplied, which compares its keyword with this one.
  searchContent = suv::trimmed(text);
  if (searchContent.empty()) {
    // With a union chosen, the rows stay when the bar is emptied, so the user still sees the
    // choice that the enabled button refers to.
    if (selectedUnion.empty()) {
      unionGroups.clear();
      refreshBottomNavView();
    }
    tableView->reloadData();
    refreshNoResultTip();
    seachResultNoneTipLabel->removeFromSuperview();
  }
  // Receives the untrimmed text: a bar holding just spaces counts as empty above but not here.
  KRSearchBar::refocusWhenCleared(searchBar, text);
}

void SelectUnionViewController::scrollViewWillBeginDragging(ui::ScrollView&) {
  if (!searchBar) return;
  searchBar->resignFirstResponder();
  searchBar->setShowsCancelButton(false, false);
}

// ---- Rows and choosing -----------------------------------------------------------------------

int SelectUnionViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) { return int(unionGroups.size()); }

double SelectUnionViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return kRowHeight;
}

void SelectUnionViewController::compact(NewGroupCell& cell) {
  // Before the table exists, the cell's own width serves as the fallback.
  const double width = tableView ? tableView->bounds().width() : cell.frame().width();
  cell.setFrame(ui::Rect(0, 0, width, kRowHeight));
  cell.groupBkBtn->setEnabled(false);
  cell.groupBkBtn->setHidden(true);
  // The avatar keeps its own button, which leads to groupAvatarClickFromCell, while the background
  // button is switched off.
  cell.groupAvatarBtn->setEnabled(true);
  cell.groupMemberIconImageView->setHidden(true);
  cell.groupCount->setHidden(true);
  cell.containerView->setFrame(ui::Rect(kContainerLeft, 0, width - kContainerLeft, kRowHeight));
  const double avatarTop = (kRowHeight - kAvatarSide) / 2;
  cell.groupAvatar->setFrame(ui::Rect(8, avatarTop, kAvatarSide, kAvatarSide));
  cell.groupAvatarBtn->setFrame(cell.groupAvatar->frame());
  // The texts follow the smaller picture.
  auto moveTo = [](const std::shared_ptr<ui::View>& v, double x, double y) {
    ui::Rect frame = v->frame();
    frame.origin = {x, y};
    v->setFrame(frame);
  };
  moveTo(cell.privateGroupIconImageView, suv::kTextLeft, 17);
  moveTo(cell.groupNameLabel, suv::kTextLeft, 14);
  moveTo(cell.vipGroupIconImageView, suv::kTextLeft, 17);
  ui::Rect des = cell.groupDes->frame();
  des.origin = {suv::kTextLeft, 38};
  // Starting at 72, the description ends 10 points short of the container's width, which is the
  // row width less kContainerLeft.
  des.size.width = width - kContainerLeft - suv::kTextLeft - 10;
  cell.groupDes->setFrame(des);
  cell.chooseImageView->setFrame(ui::Rect(8, (kRowHeight - 20) / 2, 20, 20));
  cell.chooseImageView->setHidden(false);
  cell.bottomLineImageview->setFrame(ui::Rect(kContainerLeft, kRowHeight - 0.5, width - kContainerLeft, 0.5));
}

ui::TableViewCellPtr SelectUnionViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                               const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<NewGroupCell>(table.dequeueReusableCell(std::string(NewGroupCell::kIdentifier)));
  // The layout is applied once, on creation; a reused cell keeps it and gets new content only.
  if (!cell) {
    cell = std::make_shared<NewGroupCell>();
    compact(*cell);
  }
  cell->delegate = std::static_pointer_cast<INewGroupCellDelegate>(sharedAs<SelectUnionViewController>());
  cell->setIsHiddenAddress(true);
  std::shared_ptr<KRGroupInfo> group;
  // A row outside the list leaves group null, and such a cell is drawn as not chosen.
  if (indexPath.row >= 0 && size_t(indexPath.row) < unionGroups.size()) group = unionGroups[size_t(indexPath.row)];
  cell->setGroupInfo(group);
  cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  // Compares pointers, not ids: the mark follows the very record object picked from unionGroups.
  const bool chosen = group && !selectedUnion.empty() && selectedUnion.front() == group;
  cell->chooseImageView->setImage(ui::Image::named(chosen ? kChosen : kNotChosen));
  return cell;
}

void SelectUnionViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
  if (indexPath.row >= 0 && size_t(indexPath.row) < unionGroups.size()) {
    const auto& group = unionGroups[size_t(indexPath.row)];
    // Must be worked out before the clear below. Tapping the chosen row again removes the choice,
    // and tapping another replaces it, so selectedUnion holds at most one entry.
    const bool wasChosen = !selectedUnion.empty() && selectedUnion.front() == group;
    selectedUnion.clear();
    if (!wasChosen) selectedUnion.push_back(group);
  }
  // The whole table is reloaded because the mark may have to vanish from another row too.
  table.reloadData();
  refreshBottomNavView();
  table.deselectRowAtIndexPath(indexPath, true);
}

void SelectUnionViewController::groupAvatarClickFromCell(NewGroupCell& cell) {
  auto nav = navigationController();
  if (!nav || !cell.groupInfo()) return;
  KRScreenFactories::pushGroupHome(*nav, cell.groupInfo());
}

// ---- Applying --------------------------------------------------------------------------------

void SelectUnionViewController::applyUnionGroupAction(ui::Control*) {
  // applying_ blocks a second tap while a request is running, so one choice is not sent twice.
  if (selectedUnion.size() != 1 || applying_) return;
  const auto chosen = selectedUnion.front();
  const auto unionId = chosen ? chosen->groupId() : std::nullopt;
  if (!unionId || unionId->empty()) return;
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  const auto gid = groupInfo ? groupInfo->groupId() : std::nullopt;
  const std::string uid = engine->uid();
  std::weak_ptr<SelectUnionViewController> weak = sharedAs<SelectUnionViewController>();
  // Set only after the early returns above; no reply would come to reset it if one of them were
  // taken later.
  applying_ = true;
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        // Reset before the result is examined, so that both success and failure release the guard.
        self->applying_ = false;
        if (!isGoodReply(reply)) {
          // The choice and the enabled button stay: the user may try again.
          auto text = utils::KRUIUtils::getLocalErrorMsgWithJsonRet(reply);
          // The text is picked in steps: the local message, then the server's own, then
          // kApplyFailed if both are missing or empty.
          if (!text || text->empty()) text = suv::serverErrorText(reply);
          utils::KRUIUtils::showAlertWithMsg(text && !text->empty() ? *text : std::string(kApplyFailed));
          return;
        }
        if (self->applyFinishFromVc) self->applyFinishFromVc(*self);
        // The tip outlives the screen: it goes on the navigation stack's view.
        auto nav = self->navigationController();
        utils::KRUIUtils::showCommonTipWithHook(kApplied, nav ? nav->view() : self->view());
        // The screen stays open until the delay ends, so the button is disabled to keep the same
        // application from being sent again.
        self->applyButton->setEnabled(false);
        std::weak_ptr<SelectUnionViewController> later = self;
        base::MainQueue::shared().after(kCloseDelay, [later] {
          auto s = later.lock();
          if (!s) return;
          auto nav = s->navigationController();
          // The user may have left or opened another screen during the delay. Popping only while
          // this one is on top keeps a different screen from being closed.
          if (nav && nav->topViewController().get() == s.get()) nav->popViewController(true);
        });
      },
      [&](int32_t tag, base::Error* error) {
        // gid may be empty when no group was set, while unionId was checked above. The lambda
        // borrows these locals by reference, so it must not be kept beyond this call.
        return engine->unionGroupApplyAddWitGroupId(gid, uid, unionId, tag, error);
      },
      "union application");
}

}  // namespace parlix
