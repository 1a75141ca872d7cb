/*
 * Shows a union's groups with a tick mark each and either removes the chosen ones from the union
 * or hands their ids to the opener. isPicking() and `comesType` settle which bars, header and
 * button are built, so the mode must be set before the view loads. Loading asks for the stored
 * list and the service's list, and both end in showList. `selectedGroups` is the state everything
 * shares: taps change it, cells draw their mark from it, and the two actions read it, so a change
 * to it has to be followed by a refresh of the rows, the titles and the bottom bar.
 */
#include "unions/manage/UnionGroupsManageViewController.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRToolBarBackButton.h"
#include "platform/base/Json.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Switch.h"

namespace parlix {

namespace union_groups_manage_view_controller {
constexpr double kBarHeight = 44;
constexpr double kSwitchHeaderHeight = 50;
constexpr ui::Color kBarColor = ui::Color::rgb255(15, 157, 244);
constexpr ui::Color kLineColor = ui::Color::rgb255(217, 217, 217);

// Returns nullptr when no picture has that name, so callers may pass on an empty background.
std::shared_ptr<const ui::Image> stretched(std::string_view name, int leftCap, int topCap) {
  auto picture = ui::Image::named(std::string(name));
  return picture ? picture->stretchableImage(leftCap, topCap) : nullptr;
}

// Each reply builds new records, so one group can exist as several objects and the id has to
// decide. Groups without an id match only as the very same object.
bool sameGroup(const std::shared_ptr<KRGroupInfo>& a, const std::shared_ptr<KRGroupInfo>& b) {
  if (!a || !b) return false;
  if (a == b) return true;
  return a->groupId() && a->groupId() == b->groupId();
}
}  // namespace union_groups_manage_view_controller

namespace ugm = union_groups_manage_view_controller;

std::shared_ptr<UnionGroupsManageViewController> UnionGroupsManageViewController::make() {
  return std::shared_ptr<UnionGroupsManageViewController>(new UnionGroupsManageViewController());
}

bool UnionGroupsManageViewController::isChosen(const Group& group) const {
  return std::any_of(selectedGroups.begin(), selectedGroups.end(),
                     [&](const Group& g) { return ugm::sameGroup(g, group); });
}

// A chosen group without an id is skipped, so the result can be shorter than the choice. The
// union's own id comes last: groups g1 and g2 with the switch on in union u9 give g1, g2, u9.
UnionGroupsManageViewController::Ids UnionGroupsManageViewController::chosenIds() const {
  Ids ids;
  for (const auto& group : selectedGroups)
    if (group && group->groupId()) ids.push_back(*group->groupId());
  // Only a switch the user can see (mode 3) may send to the union itself.
  if (sendToUnionSwitch && sendToUnionSwitch->isOn() && !unionId.empty()) ids.push_back(unionId);
  return ids;
}

// ---- Loading -------------------------------------------------------------------------------

void UnionGroupsManageViewController::viewDidLoad() {
  // The screen paints its own bar, so the base adds no blur behind it.
  bBlurView = true;
  // Comes before the base's viewDidLoad, which then finds `titleNavBar` set and places it; the
  // table's top edge below is read from the placed frame.
  buildTitleBar();
  KRSuperViewController::viewDidLoad();
  auto root = view();
  root->setBackgroundColor(ui::Color::whiteColor());
  selectedGroups.clear();

  const ui::Rect b = root->bounds();
  // The table fills what lies between the two bars; a title bar placed at y 20 ends at 64, so the
  // table starts there.
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  tableView = std::make_shared<ui::TableView>(ui::Rect(0, top, b.width(), b.height() - top - kBottomBarHeight),
                                              ui::TableViewStyle::Plain);
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setRowHeight(kRowHeight);
  auto self = sharedAs<UnionGroupsManageViewController>();
  // The table gets weak references, as the screen owns the table and strong ones would keep both
  // alive.
  tableView->setDataSource(std::weak_ptr<ui::TableViewDataSource>(self));
  tableView->setDelegate(std::weak_ptr<ui::TableViewDelegate>(self));
  tableView->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, 0, 0)));
  // Goes in at the bottom of the stack, so the title bar added earlier stays above it.
  root->insertSubview(tableView, 0);
  if (comesType == kAllotMode) buildSwitchHeader();

  // Needs buildTitleBar to have run, because the title button used next is made there.
  setTitle(std::string(isPicking() ? kPickTitle : kManageTitle));
  toolBarRightBtn->setHidden(!isPicking());
  buildBottomBar();
  // Nothing is chosen yet, so this leaves the action button disabled.
  refreshBottomBar();

  // The stored list can fill the screen while the service is being asked; `freshShown_` settles
  // the case where the two come back the other way round.
  getCacheGroups();
  getGroups();
}

// Positions on the right are counted from the width. At 320 the title spans 80 to 240, the
// select-all button 242 to 312, and the spinner 220 to 240, over the title's right end.
void UnionGroupsManageViewController::buildTitleBar() {
  const double width = view()->bounds().width();
  auto bar = std::make_shared<ui::View>(ui::Rect(0, 0, width, ugm::kBarHeight));
  bar->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  bar->setBackgroundColor(ugm::kBarColor);

  // The buttons belong to this screen, so an action holding it strongly would form a cycle and the
  // screen would never be released.
  std::weak_ptr<UnionGroupsManageViewController> weak = sharedAs<UnionGroupsManageViewController>();
  backButton = std::make_shared<KRToolBarBackButton>(ui::Rect(10, 2, 70, 40));
  backButton->setTitle(KRTitleNavBarView::kBackTitle);
  backButton->setLeftImageName(std::string(kBackArrow));
  backButton->setNormalTextColor(ui::Color::whiteColor());
  backButton->setHilightTextColor(ui::Color::white(1, 0.6));
  backButton->setTag(kLeftButtonTag);
  backButton->addAction(
      [weak](ui::Control& sender, const ui::ControlEventInfo&) {
        if (auto s = weak.lock()) s->backAction(&sender);
      },
      ui::ControlEvent::TouchUpInside);
  bar->addSubview(backButton);
  titleNavBarLeftButton = backButton;

  titleLabel = std::make_shared<ui::Label>(ui::Rect(80, 2, width - 160, 40));
  titleLabel->setTextAlignment(ui::TextAlignment::Center);
  titleLabel->setTextColor(ui::Color::whiteColor());
  titleLabel->setFont(ui::Font::boldSystemFont(KRTitleNavBarView::kTitleFontSize));
  titleLabel->setTag(kTitleLabelTag);
  bar->addSubview(titleLabel);

  toolBarRightBtn = std::make_shared<ui::Button>(ui::Rect(width - 78, 2, 70, 40));
  toolBarRightBtn->setTitle(std::string(kSelectAll));
  toolBarRightBtn->setTitleColor(ui::Color::whiteColor());
  toolBarRightBtn->setTitleColor(ui::Color::white(1, 0.6), ui::ControlState::Highlighted);
  toolBarRightBtn->setFont(ui::Font::systemFont(15));
  toolBarRightBtn->addAction(
      [weak](ui::Control& sender, const ui::ControlEventInfo&) {
        if (auto s = weak.lock()) s->selectAllGroupsAction(&sender);
      },
      ui::ControlEvent::TouchUpInside);
  bar->addSubview(toolBarRightBtn);

  loadingIndicator = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::White);
  // Twelve above, 20 high and twelve below centre the spinner in the 44 of the bar.
  loadingIndicator->setFrame(ui::Rect(width - 100, 12, 20, 20));
  loadingIndicator->setHidesWhenStopped(true);
  bar->addSubview(loadingIndicator);
  // A bar the screen supplies is the screen's to add; the base only places it.
  view()->addSubview(bar);
  titleNavBar = bar;
}

// Needs `tableView`, for its width and to hang the header on. Without this call
// `sendToUnionSwitch` stays null, which chosenIds reads as off.
void UnionGroupsManageViewController::buildSwitchHeader() {
  const double width = tableView->bounds().width();
  headView = std::make_shared<ui::View>(ui::Rect(0, 0, width, ugm::kSwitchHeaderHeight));
  headView->setBackgroundColor(ui::Color::rgb255(244, 244, 244));
  // One shorter than the header behind it, so a line of the grey background shows along the bottom
  // edge.
  switchHeadView = std::make_shared<ui::View>(ui::Rect(0, 0, width, ugm::kSwitchHeaderHeight - 1));
  switchHeadView->setBackgroundColor(ui::Color::whiteColor());
  auto caption = std::make_shared<ui::Label>(ui::Rect(15, 0, width - 90, ugm::kSwitchHeaderHeight - 1));
  caption->setFont(ui::Font::systemFont(15));
  caption->setTextColor(ui::Color::rgb255(51, 51, 51));
  caption->setText(std::string(kUnionSwitchTitle));
  switchHeadView->addSubview(caption);
  // Nine above, 31 high and nine below fill the 49 of the white panel; 66 less the width of 51
  // leaves a margin of 15 on the right, as on the caption's left.
  sendToUnionSwitch = std::make_shared<ui::Switch>(ui::Rect(width - 66, 9, 51, 31));
  // Off until the user turns it on: the union is a target only by choice.
  sendToUnionSwitch->setOn(false);
  switchHeadView->addSubview(sendToUnionSwitch);
  headView->addSubview(switchHeadView);
  tableView->setTableHeaderView(headView);
}

// Builds one bar with one button and keeps them in the pair of fields for the current mode. The
// other pair is not filled, so refreshBottomBar has to choose by the same mode.
void UnionGroupsManageViewController::buildBottomBar() {
  const ui::Rect b = view()->bounds();
  auto bar = std::make_shared<ui::View>(ui::Rect(0, b.height() - kBottomBarHeight, b.width(), kBottomBarHeight));
  bar->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin | ui::Autoresizing::FlexibleWidth);
  bar->setBackgroundColor(ui::Color::rgb255(248, 248, 248));
  auto line = std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), 0.5));
  line->setBackgroundColor(ugm::kLineColor);
  bar->addSubview(line);

  auto button = std::make_shared<ui::Button>(ui::Rect(10, 7, b.width() - 20, kBottomBarHeight - 14));
  button->setBackgroundImage(ugm::stretched(kActionBackground, 37, 19), ui::ControlState::Normal);
  button->setBackgroundImage(ugm::stretched(kActionDisabled, 5, 5), ui::ControlState::Disabled);
  button->setTitleColor(ui::Color::whiteColor());
  button->setFont(ui::Font::systemFont(16));
  std::weak_ptr<UnionGroupsManageViewController> weak = sharedAs<UnionGroupsManageViewController>();
  // Taken once and copied into the action, so what the button does always agrees with the title it
  // was given.
  const bool picking = isPicking();
  button->setTitle(std::string(picking ? kSendTitle : kRemoveTitle));
  button->addAction(
      [weak, picking](ui::Control& sender, const ui::ControlEventInfo&) {
        auto s = weak.lock();
        if (!s) return;
        if (picking) {
          s->sendToUnionGroupsAction(&sender);
        } else {
          s->manageUnionGroupAction(&sender);
        }
      },
      ui::ControlEvent::TouchUpInside);
  bar->addSubview(button);
  view()->addSubview(bar);
  if (picking) {
    unionCarSelectActionView = bar;
    sendToSelectUnionGroupsBtn = button;
  } else {
    bottomNavContainerView = bar;
    manageButton = button;
  }
}

// Has to follow every change of `selectedGroups`, since this is where the button is enabled or
// disabled. It also puts the bar back at the bottom edge of the current bounds.
void UnionGroupsManageViewController::refreshBottomBar() {
  auto bar = isPicking() ? unionCarSelectActionView : bottomNavContainerView;
  auto button = isPicking() ? sendToSelectUnionGroupsBtn : manageButton;
  if (!bar || !button) return;
  const ui::Rect b = view()->bounds();
  bar->setFrame(ui::Rect(0, b.height() - kBottomBarHeight, b.width(), kBottomBarHeight));
  button->setEnabled(!selectedGroups.empty());
}

void UnionGroupsManageViewController::refreshSelectAllTitle() {
  if (!toolBarRightBtn) return;
  // Comparing counts is enough because choices are taken from the list itself, each group once.
  // Three of three shows the deselect title, two of three the select title; an empty list would
  // match at 0 and 0, so it is ruled out first.
  const bool all = !unionGroups.empty() && selectedGroups.size() == unionGroups.size();
  toolBarRightBtn->setTitle(std::string(all ? kDeselectAll : kSelectAll));
}

// ---- The list ------------------------------------------------------------------------------

void UnionGroupsManageViewController::showList(const nlohmann::json& reply) {
  // Replaces the whole list but leaves the choice alone. The title depends on both, so a caller
  // that wants the choice reset must do it before calling.
  unionGroups = KRGroupInfo::recordsFromArray(base::json::arrayForKey(reply, "result"));
  refreshSelectAllTitle();
  if (tableView) tableView->reloadData();
}

void UnionGroupsManageViewController::getCacheGroups() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || unionId.empty()) return;
  std::weak_ptr<UnionGroupsManageViewController> weak = sharedAs<UnionGroupsManageViewController>();
  const std::string id = unionId;
  // The request lambda borrows `engine` and `id` by reference and so must run before this method
  // returns; the reply lambda may run later and holds the screen weakly.
  readStoredEngineReply(
      *engine, [&](int32_t tag, base::Error* e) { return engine->unionGroupListWithUnionId(id, tag, e); },
      [weak](const KREngineReply& stored) {
        auto self = weak.lock();
        // The stored copy never replaces a list the service has already given.
        if (!self || self->freshShown_ || !isGoodReply(stored)) return;
        self->showList(*stored);
      });
}

void UnionGroupsManageViewController::getGroups() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || unionId.empty()) return;
  if (loadingIndicator) loadingIndicator->startAnimating();
  // Hidden while loading, so nobody selects all of a list that is about to be replaced. Single
  // rows of the stored list can still be tapped, which is why the choice is cleared when the reply
  // comes.
  if (isPicking()) toolBarRightBtn->setHidden(true);
  std::weak_ptr<UnionGroupsManageViewController> weak = sharedAs<UnionGroupsManageViewController>();
  const std::string id = unionId;
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        if (self->loadingIndicator) self->loadingIndicator->stopAnimating();
        // Undone before the reply is judged, so after a failure the user can go on with the stored
        // list.
        if (self->isPicking()) self->toolBarRightBtn->setHidden(false);
        if (!isGoodReply(reply)) {
          // A failure only shows its message; the list and the choice stay as they were.
          utils::KRUIUtils::showErrorMsgWithJsonRet(reply, self->view(), nullptr);
          return;
        }
        // From now on a late stored reply is ignored by getCacheGroups.
        self->freshShown_ = true;
        // The list may have changed under the choice: start it again.
        self->selectedGroups.clear();
        // The choice is empty now, so the action button goes back to disabled.
        self->refreshBottomBar();
        self->showList(*reply);
      },
      [&](int32_t tag, base::Error* e) { return engine->unionGroupListWithUnionId(id, tag, e); }, "union groups");
}

ui::TableViewCellPtr UnionGroupsManageViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                     const ui::IndexPath& path) {
  // A reused cell still carries the state of its previous row, so what differs by row is set again
  // further down; only the fixed settings belong in the branch for new cells.
  auto cell = std::dynamic_pointer_cast<NewGroupCell>(table.dequeueReusableCell(std::string(NewGroupCell::kIdentifier)));
  if (!cell) {
    cell = std::make_shared<NewGroupCell>();
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->groupBkBtn->setEnabled(false);
  }
  // Avatar taps come back through groupAvatarClickFromCell.
  cell->delegate = std::weak_ptr<INewGroupCellDelegate>(sharedAs<UnionGroupsManageViewController>());
  cell->groupAvatarBtn->setEnabled(true);
  ui::Rect f = cell->containerView->frame();
  // Sets a fixed x instead of adding an offset, so a cell reused many times does not drift
  // sideways.
  f.origin.x = kContainerX;
  cell->containerView->setFrame(f);
  // A row outside the list returns the cell without touching its group, mark or visibility.
  if (path.row < 0 || size_t(path.row) >= unionGroups.size()) return cell;
  const Group& group = unionGroups[size_t(path.row)];
  cell->chooseImageView->setHidden(false);
  // The mark is derived from `selectedGroups` on each pass, so reloading a row is all it takes to
  // show a changed choice.
  cell->chooseImageView->setImage(ui::Image::named(std::string(isChosen(group) ? kChosenMark : kUnchosenMark)));
  cell->setGroupInfo(group);
  return cell;
}

// A tap toggles the group: it is added when no chosen group matches it, otherwise the match is
// taken out.
void UnionGroupsManageViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                       const ui::IndexPath& path) {
  if (path.row >= 0 && size_t(path.row) < unionGroups.size()) {
    const Group group = unionGroups[size_t(path.row)];
    auto it = std::find_if(selectedGroups.begin(), selectedGroups.end(),
                           [&](const Group& g) { return ugm::sameGroup(g, group); });
    if (it == selectedGroups.end()) {
      selectedGroups.push_back(group);
    } else {
      selectedGroups.erase(it);
    }
    // One row is enough here, as a tap changes no other mark.
    table.reloadRowsAtIndexPaths({path}, ui::TableViewRowAnimation::None);
    if (isPicking()) refreshSelectAllTitle();
    refreshBottomBar();
  }
  // The table's own selection is dropped in every case; the tick mark alone tells what is chosen.
  table.deselectRowAtIndexPath(path, true);
}

void UnionGroupsManageViewController::selectAllGroupsAction(ui::Control*) {
  // An incomplete choice is filled up first, so with five groups 2 chosen become 5, and the next
  // tap makes 0. An empty list has equal counts and takes the clearing branch.
  if (selectedGroups.size() != unionGroups.size()) {
    selectedGroups = unionGroups;
    toolBarRightBtn->setTitle(std::string(kDeselectAll));
  } else {
    selectedGroups.clear();
    toolBarRightBtn->setTitle(std::string(kSelectAll));
  }
  // Every mark may have changed, so all rows are redrawn.
  if (tableView) tableView->reloadData();
  refreshBottomBar();
}

void UnionGroupsManageViewController::groupAvatarClickFromCell(NewGroupCell& cell) {
  auto nav = navigationController();
  // A cell that never received a group, or a screen outside a navigation stack, makes the tap do
  // nothing.
  if (!nav || !cell.groupInfo()) return;
  KRScreenFactories::pushGroupHome(*nav, cell.groupInfo());
}

void UnionGroupsManageViewController::showAlertWithMsg(std::string_view text) {
  // Stays silent when the screen is not in a navigation controller.
  if (navigationController()) utils::KRUIUtils::showAlertWithMsg(text);
}

// ---- Removing and sending ------------------------------------------------------------------

void UnionGroupsManageViewController::manageUnionGroupAction(ui::Control*) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || selectedGroups.empty() || unionId.empty()) return;
  // What is sent is what the reply is about, whatever the user taps meanwhile.
  const std::vector<Group> chosen = selectedGroups;
  // Ids and names are gathered separately: a group without a name is still removed and only left
  // out of the text. Names "Tea", "" and "Run" give "Tea Run".
  std::vector<std::string> gids;
  std::string names;
  for (const auto& group : chosen) {
    if (group->groupId()) gids.push_back(*group->groupId());
    const std::string name = group->name().value_or("");
    if (name.empty()) continue;
    if (!names.empty()) names += ' ';
    names += name;
  }
  auto hud = ui::ProgressHUD::showHUDAddedTo(view(), true);
  hud->removeFromSuperviewOnHide = true;
  hud->setLabelText("");
  hud->setDetailsLabelText(names);
  // The reply only needs the hud if it still exists, so it is not kept alive for it.
  std::weak_ptr<ui::ProgressHUD> weakHud = hud;
  std::weak_ptr<UnionGroupsManageViewController> weak = sharedAs<UnionGroupsManageViewController>();
  const std::string id = unionId;
  const std::string uid = engine->uid();
  sendEngineRequest(
      *engine,
      [weak, weakHud, chosen](const KREngineReply& reply) {
        // Hidden before anything else is checked, so it goes on success, on failure and when the
        // screen has been released.
        if (auto h = weakHud.lock()) h->hide(false);
        auto self = weak.lock();
        if (!self) return;
        if (!isGoodReply(reply)) {
          // The choice stays, so the user can try again.
          utils::KRUIUtils::showErrorMsgWithJsonRet(reply, self->view(), nullptr);
          return;
        }
        utils::KRUIUtils::showCommonTipWithHook(kDone, self->view());
        // Compared by id, because the service's list may have arrived during the request and
        // replaced the records that were chosen.
        std::erase_if(self->unionGroups, [&](const Group& g) {
          return std::any_of(chosen.begin(), chosen.end(), [&](const Group& c) { return ugm::sameGroup(c, g); });
        });
        // The opener hears of the groups the request named, at a point where they are already out
        // of `unionGroups`.
        if (self->deletedGroup) self->deletedGroup(chosen);
        // Also drops groups tapped while the request was running; they stay in the list and can be
        // chosen again.
        self->selectedGroups.clear();
        self->refreshBottomBar();
        if (self->tableView) self->tableView->reloadData();
      },
      [&](int32_t tag, base::Error* e) { return engine->unionGroupKickWithUnionId(id, uid, gids, tag, e); },
      "union group removal");
}

void UnionGroupsManageViewController::sendToUnionGroupsAction(ui::Control*) {
  // At least one group is required; the union switch alone does not count as a choice.
  if (selectedGroups.empty()) {
    showAlertWithMsg(kNothingChosen);
    return;
  }
  // Worked out while the screen is still up, since it reads both the choice and the switch.
  const Ids ids = chosenIds();
  if (comesType == kWhisperMode) {
    // The opener sends only once this screen is gone.
    dismissViewController(false, [send = sendrMsgToUnionCallBack, ids] {
      if (send) send(ids);
    });
    return;
  }
  // Copied first: the pop may release this screen.
  const auto send = comesType == kPictureMode ? sendPicToUnionCallBack : sendrMsgToUnionCallBack;
  // From here on only the local `send` and `ids` are used. Without a navigation controller there
  // is no pop, but the ids are still handed over.
  if (auto nav = navigationController()) nav->popViewController(true);
  // An opener that set no callback gets nothing, and the screen closes all the same.
  if (send) send(ids);
}

}  // namespace parlix
