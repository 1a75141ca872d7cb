/*
 * Shows the groups of one union in a table, filled first from a stored reply and then from service
 * replies. The page takes one of two forms, depending on whether groupInfo names a parent union,
 * and the branches ask isMemberGroupPage() for that. viewDidLoad builds the table and the notices
 * before it asks for data, and each appearance asks for a fresh list through relayView. Replies
 * land in the apply methods, which change the state and then redraw. The role, the joined state
 * and the union's levels meet in updateBottomBar; putting the bar up or taking it down runs
 * relayView again. groupInfo has to be set before the view loads, since without it unionId() is
 * empty and no request is sent.
 */
#include "unions/page/UnionGroupsViewController.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/GroupContainer.h"
#include "Utils/Groups/NewGroupCell.h"
#include "Utils/KRAlertView.h"
#include "Utils/MyStatusBarManager.h"
#include "data/KRGroupsManager.h"
#include "platform/base/Json.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

namespace union_groups_view_controller {

constexpr std::string_view kEmptyCellIdentifier = "UnionGroupsEmptyCell";

// Prints twice: the first pass only measures, the second fills a string of that size. With
// kLimitFormat and 100, the two characters of %d become three. The format must hold exactly one
// int conversion.
std::string formatted(std::string_view format, int value) {
  // A string_view need not end in a null character, which snprintf requires, so the format is
  // copied first.
  const std::string pattern(format);
  const int size = std::snprintf(nullptr, 0, pattern.c_str(), value);
  // A negative size means snprintf failed; it becomes 0 and the result is an empty string.
  std::string out(size_t(std::max(size, 0)), '\0');
  // The extra byte is for the terminator, which falls on the string's own closing null.
  std::snprintf(out.data(), out.size() + 1, pattern.c_str(), value);
  return out;
}

// A level of the union's settings; missing and 0 both mean "not set".
int settingLevel(const nlohmann::json& settings, std::string_view key) {
  // Settings that are not an object read as 0, so createLevel() and removeLevel() fall back to
  // their defaults.
  return settings.is_object() ? base::json::intForKey(settings, key, 0) : 0;
}

}  // namespace union_groups_view_controller

namespace ugv = union_groups_view_controller;

std::shared_ptr<UnionGroupsViewController> UnionGroupsViewController::make() {
  // The constructor is private, so std::make_shared cannot reach it. The page must be held by a
  // shared_ptr, because it hands out weak pointers to itself through sharedAs.
  return std::shared_ptr<UnionGroupsViewController>(new UnionGroupsViewController());
}

// ---- What the record says -----------------------------------------------------------------

std::string UnionGroupsViewController::unionId() const {
  // An empty result means there is nothing to ask about, and the request methods return early on
  // it.
  if (!groupInfo) return {};
  if (auto parent = groupInfo->groupInUnionId(); parent && !parent->empty()) return *parent;
  return groupInfo->groupId().value_or("");
}

bool UnionGroupsViewController::isMemberGroupPage() const {
  if (!groupInfo) return false;
  // An empty parent id counts as no parent, just as in unionId(), so the form of the page and the
  // id it asks for stay in step.
  auto parent = groupInfo->groupInUnionId();
  return parent && !parent->empty();
}

bool UnionGroupsViewController::isPrivateUnion() const {
  return groupInfo && groupInfo->cat1() == KRGroupInfo::kCatPrivateGroup;
}

// A positive setting wins. Otherwise a private union asks for an administrator and any other union
// for a member; a setting of 0 therefore means the default, not "open to all".
int UnionGroupsViewController::createLevel() const {
  const int level = groupInfo ? ugv::settingLevel(groupInfo->groupSetting, kGroupCreateRole) : 0;
  if (level > 0) return level;
  return isPrivateUnion() ? KRGroupInfo::kRoleAdministrator : KRGroupInfo::kRoleMember;
}

int UnionGroupsViewController::removeLevel() const {
  if (!groupInfo) return kPrivateUnionRemoveLevel;
  // This comes before the setting is read, so a private union with a GROUP_REMOVE_ROLE of 3 still
  // gets kPrivateUnionRemoveLevel.
  if (isPrivateUnion() && groupInfo->cat2 == KRGroupInfo::kCat2Union) return kPrivateUnionRemoveLevel;
  const int level = ugv::settingLevel(groupInfo->groupSetting, kGroupRemoveRole);
  if (level > 0) return level;
  return isPrivateUnion() ? 0 : KRGroupInfo::kRoleMember;
}

// Asks the local groups manager and sends no request, so the answer can change between two calls.
bool UnionGroupsViewController::isUnionJoined() const {
  const std::string id = unionId();
  if (id.empty()) return false;
  auto groups = KRGroupsManager::shareInstancePtr();
  return groups && groups->getGroupInfoByGid(id) != nullptr;
}

// Falls back to the page's own stack when there is no owner, when the owner is gone, or when the
// owner has no navigation controller.
std::shared_ptr<ui::NavigationController> UnionGroupsViewController::hostNavigation() const {
  if (auto owner = owner_.lock())
    if (auto nav = owner->navigationController()) return nav;
  return navigationController();
}

// Has three outcomes: the container's spinner, null when an owner exists but offers none, and the
// page's own only when there is no owner. Callers must check for null.
std::shared_ptr<ui::ActivityIndicator> UnionGroupsViewController::refreshSpinner() const {
  auto owner = owner_.lock();
  if (auto container = std::dynamic_pointer_cast<GroupContainer>(owner))
    if (auto spinner = container->refreshIndicator()) return spinner;
  return owner ? nullptr : loadingIndicator;
}

// ---- Loading ------------------------------------------------------------------------------

void UnionGroupsViewController::initNormalTitleNavBarSubviews() { setTitle(std::string(kTitle)); }

void UnionGroupsViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto self = sharedAs<UnionGroupsViewController>();
  auto root = view();
  root->setBackgroundColor(ui::Color::rgb255(244, 244, 244));
  tableView = std::make_shared<ui::TableView>(root->bounds(), ui::TableViewStyle::Plain);
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setBackgroundColor(ui::Color::whiteColor());
  tableView->setRowHeight(kRowHeight);
  tableView->registerClass([](const std::string&) -> ui::TableViewCellPtr { return std::make_shared<NewGroupCell>(); },
                           std::string(NewGroupCell::kIdentifier));
  // The table gets weak pointers because the page owns the table; strong ones would keep both
  // alive forever.
  tableView->setDataSource(std::weak_ptr<ui::TableViewDataSource>(self));
  tableView->setDelegate(std::weak_ptr<ui::TableViewDelegate>(self));
  tableView->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, 0, 0)));
  // Index 0 puts the table beneath the views already in the root, so they stay visible over it.
  root->insertSubview(tableView, 0);
  // Rows start below the bar the page lies under (its own, or the container's).
  setContentInsetForScrollView(tableView, ui::EdgeInsets{barTopInset(), 0, 0, 0});

  // The notices must exist before any list is applied, since updateNoticeView uses them without a
  // null check.
  const double width = root->bounds().width();
  publicUnionNotice = makeNotice(kPublicEmpty, kPublicEmptyDetail, width, 240);
  privateUnionNotice = makeNotice(kPrivateEmpty, kPrivateEmptyDetail, width, 240);
  groupInUnionNotice = makeNotice(kInUnionEmpty, "", 320, 300);

  // Only a member group's page shows its union as a row, so only it needs the union's record.
  if (isMemberGroupPage()) getUnionInfo();
  readyForRefresh = true;
  readStoredList();
  // The role serves only the bottom bar, which a member group's page does not have.
  if (!isMemberGroupPage()) getMyRole();
}

// Looks for the owner's title bar, then the page's own, then takes a fixed height by system
// version. The strip is added in each case: a bar of 64 with a strip of 40 gives 104.
double UnionGroupsViewController::barTopInset() const {
  if (auto host = std::dynamic_pointer_cast<KRBaseSuperViewController>(owner_.lock()))
    if (host->titleNavBar) return host->titleNavBar->frame().height() + stripHeight_;
  if (titleNavBar) return titleNavBar->frame().height() + stripHeight_;
  return (isSystem7OrLater() ? kNoBarInsetSystem7 : kNoBarInsetBefore7) + stripHeight_;
}

std::shared_ptr<ui::View> UnionGroupsViewController::makeNotice(std::string_view text, std::string_view detail,
                                                                double width, double height) {
  auto notice = std::make_shared<ui::View>(ui::Rect(0, 0, width, height));
  auto picture = std::make_shared<ui::ImageView>(ui::Image::named(kEmptyPicture));
  // Centres the picture, 120 wide: in a notice 320 wide it starts at x = 100.
  picture->setFrame(ui::Rect((width - 120) / 2, 40, 120, 100));
  notice->addSubview(picture);
  auto line = [&](std::string_view words, double y, double size, ui::Color color) {
    auto label = std::make_shared<ui::Label>(ui::Rect(20, y, width - 40, 22));
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setFont(ui::Font::systemFont(size));
    label->setTextColor(color);
    label->setText(std::string(words));
    notice->addSubview(label);
  };
  line(text, 152, 16, ui::Color::darkGray());
  if (!detail.empty()) line(detail, 178, 13, ui::Color::gray());
  return notice;
}

void UnionGroupsViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  relayView();
}

// Sets the view's height from what the container takes away, then asks for a fresh list. Callers
// that run often must guard against calling it without need, as removeBar and layoutBar do.
void UnionGroupsViewController::relayView() {
  ui::Rect frame = view()->frame();
  // The full height is measured once, with -1 meaning not yet. Later calls subtract from that same
  // value, so 500 less 50 stays 450 however often this runs, instead of shrinking each time.
  if (originalFrameHeight < 0) originalFrameHeight = frame.height();
  view()->setFrame(ui::Rect(frame.x(), frame.y(), frame.width(), originalFrameHeight - delFrameHeight));
  getUnionGroupList();
}

// Applies its answer with fresh set to false, so it can fill the rows but can neither show an
// error nor bring up the empty notice.
void UnionGroupsViewController::readStoredList() {
  auto engine = KorvaleEngine::shareInstancePtr();
  const std::string id = unionId();
  if (!engine || id.empty()) return;
  std::weak_ptr<UnionGroupsViewController> weak = sharedAs<UnionGroupsViewController>();
  readStoredEngineReply(
      *engine, [&](int32_t tag, base::Error* error) { return engine->unionGroupListWithUnionId(id, tag, error); },
      [weak](const KREngineReply& stored) {
        auto self = weak.lock();
        // Nothing stored changes nothing.
        if (self && stored) self->applyUnionGroupList(stored, false);
      });
}

void UnionGroupsViewController::getUnionGroupList() {
  auto engine = KorvaleEngine::shareInstancePtr();
  const std::string id = unionId();
  if (!engine || id.empty()) return;
  // The spinner is picked once and remembered for this request, so the reply does not look it up
  // again after the owner may have changed.
  auto spinner = refreshSpinner();
  if (spinner) spinner->startAnimating();
  // Raised before sending, so a reply handled before the send returns still finds its request
  // counted. With two requests running, the first reply lowers the count to 1 and the spinner goes
  // on; the second brings it to 0 and stops it.
  ++runningLists_;
  std::weak_ptr<UnionGroupsViewController> weak = sharedAs<UnionGroupsViewController>();
  std::weak_ptr<ui::ActivityIndicator> weakSpinner = spinner;
  sendEngineRequest(
      *engine,
      [weak, weakSpinner](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        // The spinner stops with the last list asked, not the first answered.
        if (--self->runningLists_ <= 0) {
          self->runningLists_ = 0;
          if (auto s = weakSpinner.lock()) s->stopAnimating();
        }
        self->applyUnionGroupList(reply, true);
      },
      [&](int32_t tag, base::Error* error) { return engine->unionGroupListWithUnionId(id, tag, error); },
      "union group list");
}

// A bad reply leaves the rows and the notice as they were; only a fresh one tells the user about
// it.
void UnionGroupsViewController::applyUnionGroupList(const std::optional<nlohmann::json>& reply, bool fresh) {
  if (!isGoodReply(reply)) {
    if (fresh) utils::KRUIUtils::showErrorMsgWithJsonRet(reply, view(), nullptr);
    return;
  }
  // On a member group's page the service list includes the group itself, if it is returned at all,
  // and the page shows only the others.
  const std::string own = groupInfo ? groupInfo->groupId().value_or("") : "";
  // The list is replaced and not merged, so groups that left the union drop out of the table.
  unionGroups = KRGroupInfo::recordsFromArray(base::json::arrayForKey(*reply, "result"));
  std::erase_if(unionGroups, [&](const auto& group) { return group->groupId() && *group->groupId() == own; });
  if (tableView) tableView->reloadData();
  if (fresh) {
    // Must be set before updateNoticeView, which does nothing until a fresh list has come.
    hasFreshList_ = true;
    updateNoticeView();
  }
}

void UnionGroupsViewController::getMyRole() {
  auto engine = KorvaleEngine::shareInstancePtr();
  const std::string id = unionId();
  if (!engine || id.empty()) return;
  const std::string uid = engine->uid();
  std::weak_ptr<UnionGroupsViewController> weak = sharedAs<UnionGroupsViewController>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        if (auto self = weak.lock()) self->applyRole(reply);
      },
      [&](int32_t tag, base::Error* error) { return engine->groupuserShowRoleWithGroupId(id, uid, tag, error); },
      "union role");
}

void UnionGroupsViewController::applyRole(const std::optional<nlohmann::json>& reply) {
  // A failed role keeps the last one, so a bar never comes from a failure.
  if (!isGoodReply(reply)) return;
  myRole = int32_t(base::json::int64ForKey(base::json::dictForKey(*reply, "result"), "role"));
  // Marks that an answer was applied; setSubViewTableViewDelHeight clears it again when it asks
  // for the role anew.
  isGetMyRole = true;
  updateBottomBar();
}

// On a member group's page unionId() is the parent's id, so this asks about the union and not
// about the group on show.
void UnionGroupsViewController::getUnionInfo() {
  auto engine = KorvaleEngine::shareInstancePtr();
  const std::string id = unionId();
  if (!engine || id.empty()) return;
  std::weak_ptr<UnionGroupsViewController> weak = sharedAs<UnionGroupsViewController>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        if (auto self = weak.lock()) self->applyUnionInfo(reply);
      },
      [&](int32_t tag, base::Error* error) { return engine->groupGetShowWithGroupId(id, 2, tag, error); },
      "union record");
}

void UnionGroupsViewController::applyUnionInfo(const std::optional<nlohmann::json>& reply) {
  if (!isGoodReply(reply)) return;
  const nlohmann::json result = base::json::dictForKey(*reply, "result");
  // An empty record keeps the earlier one, so a row already filled does not go blank.
  if (result.empty()) return;
  belongUnionInfo = std::make_shared<KRGroupInfo>();
  belongUnionInfo->setGroupInfoByDic(result);
  // Only the first row depends on this record, so the groups below are not reloaded.
  if (tableView && isViewLoaded())
    tableView->reloadRowsAtIndexPaths({ui::IndexPath(0, 0)}, ui::TableViewRowAnimation::None);
}

// ---- Container messages -------------------------------------------------------------------

void UnionGroupsViewController::switchViewToShow(bool shown) {
  // A hidden tab gives up the scroll-to-top gesture, so that it does not compete with the list on
  // show.
  if (tableView) tableView->setScrollsToTop(shown);
}

// A new record may change the union's kind and levels, so the notice and the bar are worked out
// again. A null record keeps the old one.
void UnionGroupsViewController::refreshGroupInfo(const std::shared_ptr<KRGroupInfo>& group) {
  if (!group) return;
  groupInfo = group;
  updateNoticeView();
  if (isViewLoaded()) updateBottomBar();
}

void UnionGroupsViewController::setSubViewTableViewDelHeight(double height) {
  // Only stored here; the frame follows at the next relayView.
  delFrameHeight = height;
  // Just joined: the role is asked again, once the last answer was applied.
  if (height <= 0 && isGetMyRole && !isMemberGroupPage()) {
    // Cleared before asking, so further calls send no second role request while this one is under
    // way.
    isGetMyRole = false;
    getMyRole();
  }
}

void UnionGroupsViewController::titleButtonFrameChanged(double height) {
  // Kept even before the table exists, because viewDidLoad reads it through barTopInset().
  stripHeight_ = height;
  if (!tableView) return;
  ui::EdgeInsets inset = tableView->contentInset();
  const double oldTop = inset.top;
  inset.top = barTopInset();
  tableView->setContentInset(inset);
  ui::EdgeInsets indicators = tableView->scrollIndicatorInsets();
  indicators.top = inset.top;
  tableView->setScrollIndicatorInsets(indicators);
  const ui::Point offset = tableView->contentOffset();
  // A list resting at its top moves with the inset: going from 64 to 104, an offset of -64 becomes
  // -104. A list scrolled further down, say to 200, stays where the reader left it.
  if (offset.y <= -oldTop) tableView->setContentOffset({offset.x, -inset.top});
}

// Takes the rows out at once, without waiting for a new list. Removing the last group brings up
// the empty notice, provided a fresh list has already come.
void UnionGroupsViewController::unionGroupsManageVc(const std::vector<std::shared_ptr<KRGroupInfo>>& removed) {
  for (const auto& gone : removed) {
    // An entry without an id is skipped; otherwise it would match a listed group that also has
    // none.
    if (!gone || !gone->groupId()) continue;
    auto it = std::find_if(unionGroups.begin(), unionGroups.end(),
                           [&](const std::shared_ptr<KRGroupInfo>& g) { return g->groupId() == gone->groupId(); });
    if (it != unionGroups.end()) unionGroups.erase(it);
  }
  if (tableView) tableView->reloadData();
  updateNoticeView();
}

// ---- Bottom bar ---------------------------------------------------------------------------

void UnionGroupsViewController::updateBottomBar() {
  // The role reply and a changed record both lead here, in either order, so the bar is decided
  // anew from the current state each time.
  if (isMemberGroupPage() || !isViewLoaded()) return;
  if (!isUnionJoined()) {
    removeBar();
    return;
  }
  const bool create = myRole >= createLevel();
  const bool manage = myRole >= removeLevel();
  if (!create) {
    // Removing alone earns no bar: management opens from the union's settings.
    removeBar();
    return;
  }
  layoutBar(create, manage);
}

void UnionGroupsViewController::removeBar() {
  // relayView asks for the list again, so it runs only if a bar was really on screen. Without this
  // check, each update for a reader who has no bar would send another request.
  const bool had = bottomNavContainerView && bottomNavContainerView->superview();
  if (bottomNavContainerView) bottomNavContainerView->removeFromSuperview();
  if (tableView) {
    const ui::Rect b = view()->bounds();
    // The table takes the whole view first; its flexible mask then follows the height that
    // relayView sets.
    tableView->setFrame(ui::Rect(0, 0, b.width(), b.height()));
  }
  if (had) relayView();
}

// Builds the bar on the first call and afterwards only refits it. The caller has already checked
// that create holds; manage decides between two buttons and one.
void UnionGroupsViewController::layoutBar(bool create, bool manage) {
  auto root = view();
  const ui::Rect b = root->bounds();
  // Tells whether the bar is off screen now, so that relayView runs when it is put up and not at
  // each refit.
  const bool placing = !bottomNavContainerView || !bottomNavContainerView->superview();
  if (!bottomNavContainerView) {
    // The page owns the bar, the bar its buttons and the buttons their actions, so a strong
    // pointer here would close a cycle.
    std::weak_ptr<UnionGroupsViewController> weak = sharedAs<UnionGroupsViewController>();
    bottomNavContainerView = std::make_shared<ui::View>(ui::Rect(0, b.height() - kBarHeight, b.width(), kBarHeight));
    bottomNavContainerView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleTopMargin);
    bottomNavContainerView->setBackgroundColor(ui::Color::rgb255(247, 247, 247));
    auto button = [&](std::string_view title, void (UnionGroupsViewController::*act)(ui::Control*)) {
      auto b2 = std::make_shared<ui::Button>(ui::Rect(0, 0, 0, 0));
      b2->setTitle(std::string(title));
      b2->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Normal);
      b2->setBackgroundImage(ui::Image::named(kBarBackground)->stretchableImage(37, 19), ui::ControlState::Normal);
      b2->setBackgroundImage(ui::Image::named(kDisabledBackground)->stretchableImage(5, 5), ui::ControlState::Disabled);
      b2->addAction(
          [weak, act](ui::Control& sender, const ui::ControlEventInfo&) {
            if (auto s = weak.lock()) ((*s).*act)(&sender);
          },
          ui::ControlEvent::TouchUpInside);
      bottomNavContainerView->addSubview(b2);
      return b2;
    };
    manageButton = button(kManageTitle, &UnionGroupsViewController::manageUnionGroupAction);
    creatButton = button(kCreateTitle, &UnionGroupsViewController::creatUnionGroupAction);
  }
  bottomNavContainerView->setFrame(ui::Rect(0, b.height() - kBarHeight, b.width(), kBarHeight));
  const double buttonHeight = kBarHeight - 2 * 6;
  creatButton->setEnabled(true);
  if (create && manage) {
    // Rounded down to whole points. At a width of 320, (320 - 33) / 2 is 143.5 and becomes 143:
    // the manage button starts at 11 and the create button at 165.
    const double half = double(int((b.width() - 3 * kBarMargin) / 2));
    manageButton->setHidden(false);
    manageButton->setFrame(ui::Rect(kBarMargin, 6, half, buttonHeight));
    creatButton->setFrame(ui::Rect(2 * kBarMargin + half, 6, half, buttonHeight));
  } else {
    manageButton->setHidden(true);
    // One button fills the bar between the margins: 298 wide at a width of 320.
    creatButton->setFrame(ui::Rect(kBarMargin, 6, b.width() - 2 * kBarMargin, buttonHeight));
  }
  if (placing) root->addSubview(bottomNavContainerView);
  // The table ends where the bar begins, so the last rows are not covered by it.
  tableView->setFrame(ui::Rect(0, 0, b.width(), b.height() - kBarHeight));
  if (placing) relayView();
}

// ---- Actions ------------------------------------------------------------------------------

void UnionGroupsViewController::creatUnionGroupAction(ui::Control*) {
  // Checked again on the tap, since the union may have been left after the bar was put up.
  if (isMemberGroupPage() || !isUnionJoined() || !groupInfo) return;
  // Counts the rows the page holds now: 99 groups still open the wizard, 100 show the alert.
  if (unionGroups.size() >= size_t(kMaxGroups)) {
    KRAlertView::make(std::string(kLimitTitle), ugv::formatted(kLimitFormat, kMaxGroups), std::string(kLimitButton))
        ->show();
    return;
  }
  auto nav = hostNavigation();
  if (!nav) return;
  KRScreenFactories::SetGroupNameArgs args;
  args.highGroupType = 1;
  args.unionId = unionId();
  args.unionType = groupInfo->cat1();
  auto wizard = KRScreenFactories::make(KRScreenFactories::kSetGroupName, args);
  if (!wizard) return;
  wizard->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(wizard, true);
}

void UnionGroupsViewController::manageUnionGroupAction(ui::Control*) {
  if (isMemberGroupPage()) return;
  auto nav = hostNavigation();
  if (!nav) return;
  KRScreenFactories::UnionGroupsManageArgs args;
  args.mode = 0;
  args.unionId = unionId();
  args.unionInfo = groupInfo;
  // The management screen keeps this callback and may outlive the page, so it holds the page
  // weakly.
  std::weak_ptr<UnionGroupsViewController> weak = sharedAs<UnionGroupsViewController>();
  args.deletedGroups = [weak](const std::vector<std::shared_ptr<KRGroupInfo>>& removed) {
    if (auto self = weak.lock()) self->unionGroupsManageVc(removed);
  };
  auto manage = KRScreenFactories::make(KRScreenFactories::kUnionGroupsManage, args);
  if (!manage) return;
  manage->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(manage, true);
}

// ---- Empty list ---------------------------------------------------------------------------

void UnionGroupsViewController::updateNoticeView() {
  // Before the first list came nothing is known to be empty.
  if (!tableView || !hasFreshList_) return;
  // Undoes both kinds of notice: the one laid over the view is taken out, and the one used as the
  // table's footer is replaced by an empty view.
  if (!unionGroups.empty()) {
    if (auto shown = noticeView.lock()) {
      shown->setHidden(true);
      shown->removeFromSuperview();
    }
    // Needed because a set noticeView is read below as "already on screen"; left set, it would
    // keep the notice away the next time the list becomes empty.
    noticeView.reset();
    tableView->setHidden(false);
    tableView->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, 0, 0)));
    return;
  }
  // The page owns the notices, so this stays set until it is reset above, and a notice on show is
  // not placed twice.
  if (noticeView.lock()) return;
  if (isMemberGroupPage()) {
    // The union's row stays above the notice.
    groupInUnionNotice->setHidden(false);
    groupInUnionNotice->setFrame(ui::Rect(0, 0, 320, 300));
    tableView->setTableFooterView(groupInUnionNotice);
    noticeView = groupInUnionNotice;
    return;
  }
  auto notice = isPrivateUnion() ? privateUnionNotice : publicUnionNotice;
  const ui::Rect list = tableView->frame();
  const ui::Rect own = notice->frame();
  const double top = list.y() + tableView->contentInset().top;
  // Centres the notice in the part of the list below the bar. With a list 450 high, a top inset of
  // 104 and a notice of 240, y is 104 + (450 - 104 - 240) / 2 = 157.
  notice->setFrame(ui::Rect(list.x() + (list.width() - own.width()) / 2,
                            top + (list.maxY() - top - own.height()) / 2, own.width(), own.height()));
  notice->setHidden(false);
  // Added to the page's view and not to the table, so it stays visible when the table is hidden.
  view()->addSubview(notice);
  noticeView = notice;
  tableView->setHidden(true);
}

// ---- Table --------------------------------------------------------------------------------

int UnionGroupsViewController::numberOfSectionsInTableView(ui::TableView&) { return isMemberGroupPage() ? 2 : 1; }

int UnionGroupsViewController::tableViewNumberOfRowsInSection(ui::TableView&, int section) {
  // The union's row is counted even before its record arrives, so a tap can open the union from
  // the start.
  if (isMemberGroupPage() && section == 0) return 1;
  return int(unionGroups.size());
}

// Returns null for the union's row until its record has come, and for a row beyond the current
// list.
std::shared_ptr<KRGroupInfo> UnionGroupsViewController::groupAt(const ui::IndexPath& indexPath) const {
  if (isMemberGroupPage() && indexPath.section == 0) return belongUnionInfo;
  if (indexPath.row < 0 || size_t(indexPath.row) >= unionGroups.size()) return nullptr;
  return unionGroups[size_t(indexPath.row)];
}

ui::TableViewCellPtr UnionGroupsViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                               const ui::IndexPath& indexPath) {
  auto group = groupAt(indexPath);
  if (!group) {
    // The union's record did not come: an empty row that still opens the union.
    auto empty = table.dequeueReusableCell(std::string(ugv::kEmptyCellIdentifier));
    // Has its own identifier, so a plain cell is never handed back where a NewGroupCell is wanted.
    if (!empty) empty = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, std::string(ugv::kEmptyCellIdentifier));
    return empty;
  }
  auto cell = std::dynamic_pointer_cast<NewGroupCell>(table.dequeueReusableCell(std::string(NewGroupCell::kIdentifier)));
  if (!cell) cell = std::make_shared<NewGroupCell>();
  cell->setGroupInfo(group);
  return cell;
}

double UnionGroupsViewController::tableViewHeightForHeaderInSection(ui::TableView&, int) {
  // A union's page has a single section and no header, so the height is 0 to match the null view
  // below.
  return isMemberGroupPage() ? kHeaderHeight : 0;
}

ui::ViewPtr UnionGroupsViewController::tableViewViewForHeaderInSection(ui::TableView&, int section) {
  if (!isMemberGroupPage()) return nullptr;
  auto header = std::make_shared<ui::ImageView>(ui::Image::named(kHeaderBackground)->stretchableImage(2, 3));
  header->setFrame(ui::Rect(0, 0, 320, kHeaderHeight));
  auto label = std::make_shared<ui::Label>(ui::Rect(10, 0, 200, kHeaderHeight));
  label->setTextColor(ui::Color::darkGray());
  label->setFont(ui::Font::boldSystemFont(14));
  // The count leaves out the page's own group, as unionGroups does: four other groups give "(4)".
  label->setText(section == 0 ? std::string(kUnionHeader)
                              : std::string(kOthersHeader) + "(" + std::to_string(unionGroups.size()) + ")");
  header->addSubview(label);
  return header;
}

// Prefers the joined union's record, then a new record made from the one fetched, and last a bare
// record with only the id and the union kind. It never returns null, so the first row opens even
// if the union's record failed to load.
std::shared_ptr<KRGroupInfo> UnionGroupsViewController::unionToOpen() const {
  const std::string id = unionId();
  if (auto groups = KRGroupsManager::shareInstancePtr())
    if (auto joined = groups->getGroupInfoByGid(id)) return joined;
  auto record = std::make_shared<KRGroupInfo>();
  if (belongUnionInfo && belongUnionInfo->contectDic().is_object()) {
    record->setGroupInfoByDic(belongUnionInfo->contectDic());
    return record;
  }
  record->setGroupId(id);
  record->cat2 = KRGroupInfo::kCat2Union;
  return record;
}

void UnionGroupsViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
  // The union's row does not go through groupAt, which gives null there until the record has come.
  auto group = isMemberGroupPage() && indexPath.section == 0 ? unionToOpen() : groupAt(indexPath);
  if (group) openGroupHome(group);
  table.deselectRowAtIndexPath(indexPath, true);
}

void UnionGroupsViewController::openGroupHome(const std::shared_ptr<KRGroupInfo>& group) {
  auto nav = hostNavigation();
  if (!nav || !group->groupId()) return;
  const std::string gid = *group->groupId();
  // The group's page already under this one: back to it rather than a second copy.
  const auto& stack = nav->viewControllers();
  // Starts at 1, so the root screen is never a target. Both the screen's class and its group id
  // must match, so the home page of another group is passed over.
  for (size_t i = 1; i < stack.size(); ++i) {
    const auto& screen = stack[i];
    if (screen && screen->className() == KRScreenFactories::kGroupHome.name &&
        KRConversationScreen::groupIdOf(*screen) == gid) {
      // Drops everything above the found page. The loop ends here because the pop changes the
      // stack it walks.
      nav->popToViewController(screen, true);
      return;
    }
  }
  KRScreenFactories::pushGroupHome(*nav, group);
}

void UnionGroupsViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
  if (&scrollView != tableView.get()) return;
  // While a list is being fetched the pull does nothing, and the trigger keeps its state.
  if (auto spinner = refreshSpinner(); spinner && spinner->isAnimating()) return;
  // Measures how far the list is drawn below its resting place. With an inset of 64, an offset of
  // -130 gives 66 and counts as pulled; -124 gives exactly 60 and does not.
  const bool pulled = -(scrollView.contentOffset().y + scrollView.contentInset().top) > kPullDistance;
  if (readyForRefresh && pulled) {
    // This method runs at each scroll step, so the trigger is disarmed before asking; otherwise
    // one long pull could send several requests.
    readyForRefresh = false;
    getUnionGroupList();
  } else if (!readyForRefresh && pulled && !scrollView.isDragging()) {
    // Let go past the point after the last list came: the bounce asks again.
    readyForRefresh = true;
  }
}

void UnionGroupsViewController::scrollViewWillBeginDragging(ui::ScrollView& scrollView) {
  // A bounce may end in one step, with no moment past the point: every new
  // pull arms the trigger, so the list can be pulled more than once.
  if (&scrollView == tableView.get()) readyForRefresh = true;
}

}  // namespace parlix
