/*
 * Shows the signed-in user's groups or, in union mode, the user's unions, in sections with a
 * search over them. The joined lists are rebuilt from KRGroupsManager at load and at each reset it
 * announces; applications, shown in group mode only, come from the engine, first as a stored reply
 * and then as a fresh one. Each such change refills the lists, drops applications already joined,
 * reloads the table and chooses between list and empty picture. The main table and the results
 * table share one set of data source methods, which tell them apart by address. Loading registers
 * the screen as a listener and unloading removes it.
 */
#include "groups/mine/MineGroupViewController.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Contacts/FriendsSearchOverlay.h"
#include "Utils/Groups/NewGroupCell.h"
#include "Utils/KRSearchBar.h"
#include "data/KRMsgManager.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PullToRefreshView.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix {

namespace mine_group_view_controller {

constexpr int32_t kCatTemporary = 0;
constexpr int32_t kCatChatRoom = 3;
constexpr int32_t kCat2Union = 1;
constexpr int32_t kRoleOwner = 4;
constexpr int32_t kRoleVip = 2;
constexpr double kResultsBottomInset = 20;

// Turns a three-way comparison into the strict "less than" that sorting requires; equal groups
// give false both ways. Both pointers are dereferenced, so null entries must be filtered out
// before sorting.
bool sortsBefore(const MineGroupViewController::GroupPtr& a, const MineGroupViewController::GroupPtr& b) {
  return a->compareByTypeAndPinyinOfName(*b) < 0;
}

}  // namespace mine_group_view_controller

MineGroupViewController::~MineGroupViewController() = default;

// A title "Joined" with 3 groups becomes "Joined(3)".
std::string MineGroupViewController::sectionTitle(std::string_view title, size_t count) {
  return std::string(title) + "(" + std::to_string(count) + ")";
}

// The one mapping from section number to list; row counts, headers and taps all go through it.
// Null means the section does not exist, as with section 2 in union mode, while an empty list is
// still a section. The pointer leads to the live member, so it shows later changes.
const std::vector<MineGroupViewController::GroupPtr>* MineGroupViewController::sectionList(int section) const {
  switch (section) {
    case 0:
      return &secretGroups;
    case 1:
      return &publicGroups;
    case 2:
      return isUnionMode() ? nullptr : &applyGroups;
    default:
      return nullptr;
  }
}

// The count is the list's size at the time of the call, so a header shows a new number only after
// the table reloads.
std::string MineGroupViewController::sectionTitleAt(int section) const {
  const auto* list = sectionList(section);
  if (!list) return {};
  std::string_view title;
  if (section == 0) title = isUnionMode() ? kManagedTitle : kCreatedTitle;
  if (section == 1) title = isUnionMode() ? kFollowedTitle : kJoinedTitle;
  if (section == 2) title = kAppliedTitle;
  return sectionTitle(title, list->size());
}

// ---- Loading -------------------------------------------------------------------------------

void MineGroupViewController::initNormalTitleNavBarSubviews() {
  // Union mode sets no title here because its title carries a count, which refreshAndSortGroups
  // fills in.
  if (isUnionMode()) {
    setRightButtonWithTitle(std::string(kAboutUnionTitle), action(&MineGroupViewController::aboutUnionAction));
  } else {
    setTitle(std::string(kGroupsTitle));
  }
}

void MineGroupViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto self = sharedAs<MineGroupViewController>();
  // The callbacks below hold the screen weakly. The screen owns the overlay and the views that
  // keep them, so a strong pointer would form a cycle and the screen would not be freed.
  std::weak_ptr<MineGroupViewController> weak = self;
  auto root = view();
  root->setBackgroundColor(ui::Color::whiteColor());
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  const ui::Rect b = root->bounds();

  tableView = std::make_shared<ui::TableView>(ui::Rect(0, top, b.width(), b.height() - top), ui::TableViewStyle::Plain);
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setDataSource(std::weak_ptr<ui::TableViewDataSource>(self));
  tableView->setDelegate(std::weak_ptr<ui::TableViewDelegate>(self));
  tableView->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, 0, 0)));
  // Index 0 puts the table beneath whatever the base class has already added to the root view.
  root->insertSubview(tableView, 0);

  // The header's bar opens the overlay; the typing in the overlay is ours.
  searchOverlay = std::make_shared<FriendsSearchOverlay>(self, nullptr);
  // Unions: a row under the bar finds more of them.
  searchOverlay->hasHeadRow = isUnionMode();
  searchOverlay->build(tableView, self, self, std::string(kFindUnionsEntry), [weak] {
    if (auto s = weak.lock()) s->addUnionAction(nullptr);
  });
  // Clearing and reloading go together, so the results table does not ask for rows that the list
  // no longer has.
  searchOverlay->didClose = [weak] {
    if (auto s = weak.lock()) {
      s->searchGroups.clear();
      s->searchTableView->reloadData();
    }
  };
  // These members point to the overlay's own views, not to copies. Later code compares table and
  // bar addresses with them, so they must be taken after build().
  headView = searchOverlay->headView;
  searchBar = searchOverlay->searchBar;
  searchView = searchOverlay->searchContainerView;
  searchBar2 = searchOverlay->searchBar2;
  searchBar2->setDelegate(std::weak_ptr<ui::SearchBarDelegate>(self));
  searchMaskVew = searchOverlay->searchMaskVew;
  searchTableView = searchOverlay->searchTableView;
  // The insets are read, changed at the bottom only and written back, which keeps whatever the
  // overlay set for the other edges.
  ui::EdgeInsets inset = searchTableView->contentInset();
  inset.bottom = mine_group_view_controller::kResultsBottomInset;
  searchTableView->setContentInset(inset);
  ui::EdgeInsets indicator = searchTableView->scrollIndicatorInsets();
  indicator.bottom = mine_group_view_controller::kResultsBottomInset;
  searchTableView->setScrollIndicatorInsets(indicator);
  noResultTipLabel = std::make_shared<ui::Label>(ui::Rect(0, 20, b.width(), 20));
  noResultTipLabel->setTextAlignment(ui::TextAlignment::Center);
  noResultTipLabel->setTextColor(ui::Color::gray());
  noResultTipLabel->setFont(ui::Font::systemFont(14));
  noResultTipLabel->setText(std::string(kNoResult));
  noResultTipLabel->setHidden(true);
  searchTableView->addSubview(noResultTipLabel);

  // Built here but not yet added to the screen; refreshUI attaches it when there is nothing to
  // list.
  noGroupsTipView = std::make_shared<ui::View>(ui::Rect(kEmptyX, kEmptyY, kEmptyWidth, kEmptyHeight));
  noGroupsTipImageView = std::make_shared<ui::ImageView>(noGroupsTipView->bounds());
  noGroupsTipView->addSubview(noGroupsTipImageView);
  if (isUnionMode()) {
    // Without unions the list (and its row) is hidden: the entry goes under the picture.
    ui::Rect frame = noGroupsTipView->frame();
    // The image view was sized before this, so the picture keeps its height. The button starts 12
    // below the picture and ends exactly at the new bottom edge.
    frame.size.height += kFindUnionsButtonHeight + 12;
    noGroupsTipView->setFrame(frame);
    findUnionsButton = ui::Button::withType(ui::ButtonType::Custom);
    findUnionsButton->setFrame(ui::Rect(0, kEmptyHeight + 12, kEmptyWidth, kFindUnionsButtonHeight));
    findUnionsButton->setTitle(std::string(kFindUnionsEntry));
    findUnionsButton->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Normal);
    findUnionsButton->setBackgroundColor(ui::Color::rgb255(6, 205, 38));
    findUnionsButton->layer().cornerRadius = 4;
    findUnionsButton->addAction(
        [weak](ui::Control& sender, const ui::ControlEventInfo&) {
          if (auto s = weak.lock()) s->addUnionAction(&sender);
        },
        ui::ControlEvent::TouchUpInside);
    noGroupsTipView->addSubview(findUnionsButton);
  }

  // Fills the lists before the table first loads. Applications are still empty at this point, so
  // there are no duplicates to drop yet.
  refreshAndSortGroups();
  // The pointer shares ownership with the screen but points to its listener part. viewDidUnload
  // builds an equal one to remove the same listener.
  KRGroupsManager::shareInstance().addListener(std::shared_ptr<KRGroupsManagerListener>(self, this));
  listening_ = true;
  auto& messages = KRMsgManager::shareInstance();
  messages.setLocalGcvsNameByGids(KRGroupsManager::shareInstance().allGroups());
  messages.setLocalGroupsCat(KRGroupsManager::shareInstance().allGroups());

  tableView->setTableHeaderView(headView);
  // Unions have no applications to wait for, so the empty picture can be decided now. In group
  // mode that happens when a good application reply arrives or when the manager resets.
  if (isUnionMode()) {
    refreshUI();
  } else {
    // The stored reply fills the section early; a good fresh reply then replaces it.
    getCacheApplyGroups();
    refreshApplyGroups();
  }
  tableView->reloadData();
  refreshControl = ui::PullToRefreshView::attach(tableView, [weak] {
    if (auto s = weak.lock()) s->dropViewDidBeginRefreshing();
  });
}

void MineGroupViewController::viewDidUnload() {
  // The flag keeps removal paired with registration, so an unload without a registered listener
  // removes nothing.
  if (listening_) {
    KRGroupsManager::shareInstance().removeListener(
        std::shared_ptr<KRGroupsManagerListener>(sharedAs<MineGroupViewController>(), this));
    listening_ = false;
  }
  KRSuperViewController::viewDidUnload();
}

// ---- The joined lists ------------------------------------------------------------------------

void MineGroupViewController::refreshAndSortGroups() {
  using namespace mine_group_view_controller;
  // Rebuilds both lists from nothing and leaves applyGroups alone, so a caller that may already
  // hold applications has to run excludeRepetitiveGroup afterwards.
  secretGroups.clear();
  publicGroups.clear();
  for (const auto& group : KRGroupsManager::shareInstance().allGroups()) {
    // Null entries, chat rooms and temporary groups are left out in both modes.
    if (!group || group->cat1() == kCatChatRoom || group->cat1() == kCatTemporary) continue;
    const bool isUnion = group->cat2 == kCat2Union;
    // The split by role differs between the modes: a union counts as managed for any role above 2,
    // a group as created only for role 4. A role of 3 would therefore land in the first section
    // for a union and in the second for a group.
    if (groupType == kUnionMode) {
      if (!isUnion) continue;
      (group->role() > kRoleVip ? secretGroups : publicGroups).push_back(group);
    } else if (groupType == kGroupMode) {
      if (isUnion) continue;
      (group->role() == kRoleOwner ? secretGroups : publicGroups).push_back(group);
    }
  }
  // The sort is stable, so groups that compare equal keep the manager's order and do not change
  // places at a refresh.
  std::stable_sort(secretGroups.begin(), secretGroups.end(), sortsBefore);
  std::stable_sort(publicGroups.begin(), publicGroups.end(), sortsBefore);
  // Only the closing bracket is added here, so the prefix has to bring the opening one. With 2
  // managed and 5 followed unions the title ends in "7)".
  if (isUnionMode()) setTitle(std::string(kUnionsTitlePrefix) + std::to_string(secretGroups.size() + publicGroups.size()) + ")");
}

// Shows either the table or the empty picture, judged by all three lists, so one pending
// application is enough to keep the table. It can be called repeatedly, and before the views exist
// it does nothing.
void MineGroupViewController::refreshUI() {
  if (!tableView || !noGroupsTipView) return;
  if (!secretGroups.empty() || !publicGroups.empty() || !applyGroups.empty()) {
    tableView->setHidden(false);
    noGroupsTipView->removeFromSuperview();
    return;
  }
  tableView->setHidden(true);
  // The picture is already up, so it is not added a second time.
  if (noGroupsTipView->superview()) return;
  ui::Rect frame = noGroupsTipView->frame();
  // Only the origin is reset; the size stays because union mode made the view taller for its
  // button.
  frame.origin = {kEmptyX, kEmptyY};
  noGroupsTipView->setFrame(frame);
  noGroupsTipImageView->setImage(ui::Image::named(isUnionMode() ? kNoUnionPicture : kNoGroupPicture));
  view()->addSubview(noGroupsTipView);
}

void MineGroupViewController::groupsManagerReset(const std::vector<GroupPtr>&) {
  // The table is created in viewDidLoad, so there is nothing to reload before that. The groups
  // passed in are not used; the lists are read from the manager again.
  if (!isViewLoaded()) return;
  refreshAndSortGroups();
  // Must follow the rebuild: a group applied for earlier may have just appeared among the joined
  // ones.
  excludeRepetitiveGroup();
  tableView->reloadData();
  // Groups that arrive after an empty start must bring the list back.
  refreshUI();
}

void MineGroupViewController::dropViewDidBeginRefreshing() {
  std::weak_ptr<MineGroupViewController> weak = sharedAs<MineGroupViewController>();
  // The callback only ends the pull indicator with a result text. The lists themselves change
  // through groupsManagerReset, and applications are not asked for again.
  KRGroupsManager::shareInstance().refreshGroupsWithFinish([weak](bool failed) {
    auto s = weak.lock();
    if (!s || !s->refreshControl) return;
    s->refreshControl->stopLoading(std::string(failed ? kRefreshFailed : kRefreshDone));
  });
}

// ---- Applications ---------------------------------------------------------------------------

void MineGroupViewController::getCacheApplyGroups() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  const std::string uid = engine->uid();
  std::weak_ptr<MineGroupViewController> weak = sharedAs<MineGroupViewController>();
  readStoredEngineReply(
      *engine,
      [&](int32_t tag, base::Error* error) {
        // These are the same arguments that refreshApplyGroups sends; change both together so that
        // the stored and the fresh reply describe the same list.
        return engine->groupApplyListWithUid(uid, std::nullopt, -1, 0, 0, tag, error);
      },
      [weak](const KREngineReply& stored) {
        auto self = weak.lock();
        // With no stored reply nothing happens, and the section waits for the fresh one.
        if (self && stored) self->doRefreshApplyGroupsRespond(stored);
      });
}

void MineGroupViewController::refreshApplyGroups() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  const std::string uid = engine->uid();
  std::weak_ptr<MineGroupViewController> weak = sharedAs<MineGroupViewController>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        if (auto self = weak.lock()) self->doRefreshApplyGroupsRespond(reply);
      },
      [&](int32_t tag, base::Error* error) {
        // This closure uses locals by reference, so it has to run before the method returns. The
        // reply closure may run later and therefore holds only a weak pointer, by value.
        return engine->groupApplyListWithUid(uid, std::nullopt, -1, 0, 0, tag, error);
      },
      "applied groups");
}

// Handles the stored and the fresh reply alike. No reply leaves the screen as it is, a bad one
// shows its error and keeps the present list, and a good one replaces the list as a whole.
void MineGroupViewController::doRefreshApplyGroupsRespond(const std::optional<nlohmann::json>& reply) {
  if (!reply) return;
  if (!isGoodReply(reply)) {
    utils::KRUIUtils::showErrorMsgWithJsonRet(reply, view(), nullptr);
    return;
  }
  applyGroups = KRGroupInfo::recordsFromArray(base::json::arrayForKey(*reply, "result"));
  excludeRepetitiveGroup();
  tableView->reloadData();
  refreshUI();
}

// Drops applications whose group is already in the joined section, so that it is not listed under
// both.
void MineGroupViewController::excludeRepetitiveGroup() {
  if (isUnionMode()) return;
  std::erase_if(applyGroups, [&](const GroupPtr& applied) {
    // An application without an id is kept: a joined group that also lacks one could otherwise
    // compare equal to it.
    if (!applied->groupId()) return false;
    return std::any_of(publicGroups.begin(), publicGroups.end(),
                       [&](const GroupPtr& joined) { return joined->groupId() == applied->groupId(); });
  });
}

// ---- Union entries --------------------------------------------------------------------------

void MineGroupViewController::aboutUnionAction(ui::Control*) {
  const std::string host = DeploymentSettings::text(KRMsgLinkerHandler::kWebHostSetting);
  // Without a configured host there is no page address to build, so the button does nothing.
  if (host.empty()) return;
  KRMsgLinkerHandler::handleDealWithHref("http://" + host + std::string(kAboutUnionPath), navigationController());
}

// Serves both the overlay's row, which passes null, and the button under the empty picture; the
// sender is not used.
void MineGroupViewController::addUnionAction(ui::Control*) {
  auto nav = navigationController();
  if (!nav) return;
  KRScreenFactories::GroupNearbyNewArgs args;
  args.isFromSortGroup = true;
  args.titleName = std::string(kFindUnionsTitle);
  args.tagString = std::string(kFindUnionsTag);
  if (auto screen = KRScreenFactories::make(KRScreenFactories::kGroupNearbyNew, args)) nav->pushViewController(screen, true);
}

// ---- List -----------------------------------------------------------------------------------

MineGroupViewController::GroupPtr MineGroupViewController::groupAt(ui::TableView& table,
                                                                   const ui::IndexPath& indexPath) const {
  const auto* list = &table == searchTableView.get() ? &searchGroups : sectionList(indexPath.section);
  // A section or row outside the lists gives null, which callers must check: a cell is then not
  // filled and a tap opens nothing.
  if (!list || indexPath.row < 0 || size_t(indexPath.row) >= list->size()) return nullptr;
  return (*list)[size_t(indexPath.row)];
}

// Must agree with sectionList: sections 0 to 2 for groups, 0 and 1 for unions. Empty sections are
// counted too.
int MineGroupViewController::numberOfSectionsInTableView(ui::TableView& table) {
  if (&table == searchTableView.get()) return 1;
  if (groupType == kGroupMode) return 3;
  if (groupType == kUnionMode) return 2;
  return 0;
}

int MineGroupViewController::tableViewNumberOfRowsInSection(ui::TableView& table, int section) {
  if (&table == searchTableView.get()) return int(searchGroups.size());
  const auto* list = sectionList(section);
  return list ? int(list->size()) : 0;
}

ui::TableViewCellPtr MineGroupViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                             const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<NewGroupCell>(table.dequeueReusableCell(std::string(NewGroupCell::kIdentifier)));
  if (!cell) cell = std::make_shared<NewGroupCell>();
  cell->setIsHiddenAddress(true);
  if (auto group = groupAt(table, indexPath)) cell->setGroupInfo(group);
  return cell;
}

double MineGroupViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return NewGroupCell::kHeight;
}

double MineGroupViewController::tableViewHeightForHeaderInSection(ui::TableView& table, int section) {
  // Search results have no headers. An empty section keeps its header, with a count of 0.
  if (&table == searchTableView.get() || !sectionList(section)) return 0;
  return kHeaderHeight;
}

ui::ViewPtr MineGroupViewController::tableViewViewForHeaderInSection(ui::TableView& table, int section) {
  // The same test as for the height, so a header view is made exactly where there is room for one.
  if (&table == searchTableView.get() || !sectionList(section)) return nullptr;
  auto header = std::make_shared<ui::View>(ui::Rect(0, 0, 320, kHeaderHeight));
  header->setBackgroundColor(ui::Color::clear());
  auto background = std::make_shared<ui::ImageView>(header->bounds());
  if (auto picture = ui::Image::named(kHeaderBackground)) background->setImage(picture->stretchableImage(2, 3));
  header->addSubview(background);
  auto label = std::make_shared<ui::Label>(ui::Rect(10, 0, 200, kHeaderHeight));
  label->setBackgroundColor(ui::Color::clear());
  label->setTextColor(ui::Color::darkGray());
  label->setFont(ui::Font::boldSystemFont(14));
  label->setText(sectionTitleAt(section));
  header->addSubview(label);
  return header;
}

void MineGroupViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
  openGroup(groupAt(table, indexPath));
  // The row is deselected even when it opened nothing, so it does not stay highlighted.
  table.deselectRowAtIndexPath(indexPath, true);
}

void MineGroupViewController::openGroup(const GroupPtr& group) {
  auto nav = navigationController();
  if (!nav || !group) return;
  KRScreenFactories::GroupHomeArgs args;
  args.groupInfo = group;
  // A record without an id opens nothing.
  if (auto page = KRScreenFactories::make(KRScreenFactories::kGroupHome, args)) nav->pushViewController(page, true);
}

// ---- Search ---------------------------------------------------------------------------------

void MineGroupViewController::textDidChange(ui::SearchBar& bar, const std::string& text) {
  // Only the overlay's bar filters; the bar in the table header merely opens the overlay.
  if (&bar != searchBar2.get()) return;
  searchContent = base::text::trim(text);
  // The trimmed text decides, so typing only spaces brings up the mask rather than the results.
  // This runs before doSearchAction, which then has the last word on the no-result label.
  FriendsSearchOverlay::showResultsOrMask(!searchContent.empty(), *searchMaskVew, *searchTableView, noResultTipLabel.get());
  doSearchAction();
  KRSearchBar::refocusWhenCleared(searchBar2, text);
}

// A group matches when its name contains the trimmed text, ignoring case, or when its pinyin
// matches the text as typed. Results keep the order of the sections and, within them, of each
// list.
void MineGroupViewController::doSearchAction() {
  searchGroups.clear();
  const std::string typed = searchBar2 ? searchBar2->text() : std::string();
  for (const auto* list : {&secretGroups, &publicGroups, &applyGroups}) {
    for (const auto& group : *list) {
      const std::string name = group->name().value_or("");
      // The check for empty text comes first, since an empty string would otherwise count as part
      // of every name.
      if ((!searchContent.empty() && base::text::containsCaseInsensitive(name, searchContent)) ||
          KRCommonUtils::searchPinYin(group->pinyinOfName().value_or(""), typed)) {
        searchGroups.push_back(group);
      }
    }
  }
  // With nothing typed the label is left alone, because an empty result then does not mean a
  // failed search.
  if (!searchContent.empty()) noResultTipLabel->setHidden(!searchGroups.empty());
  searchTableView->reloadData();
}

// Filtering already happens at each change of the text, so the search button only has to put the
// keyboard away.
void MineGroupViewController::searchButtonClicked(ui::SearchBar& bar) { bar.resignFirstResponder(); }

void MineGroupViewController::cancelButtonClicked(ui::SearchBar&) { closeSearch(); }

void MineGroupViewController::cancleSearch() {
  // Closes only while the results are hidden, that is before anything is typed; once results are
  // showing, this call leaves them in place.
  if (searchTableView->isHidden()) closeSearch();
}

void MineGroupViewController::closeSearch() {
  // The label belongs to this screen, so it is hidden here; emptying the results is left to the
  // didClose callback set in viewDidLoad.
  noResultTipLabel->setHidden(true);
  searchOverlay->close();
}

void MineGroupViewController::scrollViewWillBeginDragging(ui::ScrollView&) {
  // The table gets its delegate before the overlay is created, so the overlay can still be null
  // here.
  if (searchOverlay) searchOverlay->scrollViewWillBeginDragging();
}

}  // namespace parlix
