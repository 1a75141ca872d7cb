/*
 * Runs a group's home page: a header with cover and album, a table of component, plug-in and
 * information sections, and a bottom bar chosen by membership. viewDidLoad needs the record from
 * setGroupInfo first; it builds the views, then asks for the stored page and the live one. Both
 * replies pass through parseGroupMainPageInfoJsonRet, which replaces groupInfo_ and the section
 * arrays and redraws. The static rules take a record and plain values and touch no view.
 * Information rows carry an action name, which performRowAction turns into a method call. Replies
 * hold the page weakly, except for the basic update.
 */
#include "groups/home/GroupHomePageViewController.h"

#include "media/GroupCoverSheet.h"
#include "groups/GroupPlaces.h"

#include <algorithm>
#include <map>
#include <utility>
#include <cmath>
#include <cstdio>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Common/KRChatRoomJoin.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/KRAlertView.h"
#include "Utils/Views/KRActionSheet.h"
#include "data/KRMsgManager.h"
#include "media/KRVTPhotoBrowser.h"
#include "media/VTPhoto.h"
#include "platform/base/Clock.h"
#include "platform/base/Url.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TableViewCell.h"

namespace parlix {

namespace group_home_page_view_controller {

constexpr double kBottomBarHeight = 55;
constexpr double kRowHeight = 44;
// The height of cover visible at rest. The picture is kCoverSide square and sits with its bottom
// on this line, so its resting top is 161.5 - 320 = -158.5, the figure coverFrameForOffset starts
// from.
constexpr double kVisibleCover = 161.5;
constexpr double kAlbumCell = 70;
constexpr double kAlbumGap = 6;
// Two rows of four. albumGridSize and layoutHeader both apply this limit, so the frame and the
// number of cells agree; the photo browser still works on the full list.
constexpr size_t kAlbumMax = 8;
// Settings rows: the right-hand text starts here, 180 wide and 20 high.
constexpr double kRightTextX = 113;
constexpr double kRightTextWidth = 180;
// A picture row is 68 high, which leaves 7 points above and below the picture.
constexpr double kComponentPicture = 54;
// Marks the picture that fillComponentRow adds to a cell, so that settingRowCell can find and
// remove it when the cell is reused for another row.
constexpr int kComponentPictureTag = 92301;

// The search resumes behind the inserted text, so a replacement that itself contains the pattern
// is not expanded again. The pattern must not be empty: an empty one matches at every position and
// the loop would not end.
std::string replaceAll(std::string text, std::string_view what, std::string_view with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

std::string format1(std::string_view format, const std::string& value) {
  return replaceAll(std::string(format), "%@", value);
}

// A picture that cannot be found stays null and is passed on as null, so the buttons and the
// member background are set without one.
std::shared_ptr<ui::Image> stretched(std::string_view name, int cap) {
  auto image = ui::Image::named(name);
  return image ? image->stretchableImage(cap, cap) : nullptr;
}

// Reads a reply field as text whatever its JSON type: strings come without quotes, numbers through
// their description, and a missing or null field as an empty string. Callers can thus compare and
// display values without checking the type first.
std::string textOf(const nlohmann::json& dict, std::string_view key) {
  const auto* value = base::json::find(dict, key);
  if (!value || value->is_null()) return {};
  return value->is_string() ? value->get<std::string>() : base::json::description(*value);
}

// The key is spelled as the replies spell it. A missing or null position counts as 0, which puts
// the plug-in in the front band. A position sent as text is parsed, so "5" gives 5; text that is
// no number, or one too large for stoll, throws and also ends up as 0.
int64_t positionOf(const nlohmann::json& plugin) {
  const auto* value = base::json::find(plugin, "display_postion");
  if (!value || value->is_null()) return 0;
  if (value->is_number()) return value->get<int64_t>();
  try {
    return std::stoll(base::json::description(*value));
  } catch (const std::exception&) {
    return 0;
  }
}

// The group of a group timeline screen; empty for any other screen.
std::string timelineGroupId(const ui::ViewController& screen) {
  // The class name is tested first because other screens can also belong to a group. For a
  // placeholder screen the id of the record it was opened with wins over the separate groupId
  // argument.
  if (screen.className() != KRScreenFactories::kGroupTimeline.name) return {};
  if (auto* placeholder = dynamic_cast<const KRPlaceholderScreen*>(&screen)) {
    const auto* args = placeholder->args(KRScreenFactories::kGroupTimeline);
    if (!args) return {};
    if (args->groupInfo && args->groupInfo->groupId()) return *args->groupInfo->groupId();
    return args->groupId.value_or("");
  }
  return KRConversationScreen::groupIdOf(screen);
}

using Reply = KREngineReply;

}  // namespace group_home_page_view_controller

// The page must be owned by a shared_ptr from the start: the callbacks, delegates and listeners
// below all obtain their handle through sharedAs.
std::shared_ptr<GroupHomePageViewController> GroupHomePageViewController::make() {
  return std::shared_ptr<GroupHomePageViewController>(new GroupHomePageViewController());
}

GroupHomePageViewController::~GroupHomePageViewController() { unregisterListeners(); }

void GroupHomePageViewController::setGroupInfo(std::shared_ptr<KRGroupInfo> groupInfo) {
  groupInfo_ = std::move(groupInfo);
}

// Gives an empty string when there is no record or the record has no id, so callers can build
// requests and lookups without testing the optional.
std::string GroupHomePageViewController::conversationGroupId() const {
  return groupInfo_ ? groupInfo_->groupId().value_or("") : std::string();
}

// ---- Rules ----

bool GroupHomePageViewController::isUnionGroup(const KRGroupInfo& group) { return group.cat2 == KRGroupInfo::kCat2Union; }

bool GroupHomePageViewController::isVIPGroup(const KRGroupInfo& group) {
  return group.needPay == KRGroupInfo::kNeedPayVip;
}

// Roles are ordered numbers, and whoever stands above the VIP role counts as a manager. The tests
// use 3 and 4 for such users and 1 for a plain member.
bool GroupHomePageViewController::isTeamManager(const KRGroupInfo& group) {
  return group.role() > KRGroupInfo::kRoleVip;
}

// A missing setting reads as level 0, which lets everybody in. The cast is deliberate in effect:
// -1 turns into 4294967295, so a negative level admits no role instead of admitting all of them.
uint32_t GroupHomePageViewController::settingLevel(const KRGroupInfo& group, std::string_view key) {
  return uint32_t(base::json::intForKey(group.groupSetting, key, 0));
}

// The comparison is inclusive. Level 0 admits role 0, a visitor, while level 1 asks for at least
// role 1. The role is cast as well, so that both sides are compared unsigned.
bool GroupHomePageViewController::feedVisibility(const KRGroupInfo& group) {
  return uint32_t(group.role()) >= settingLevel(group, KRGroupInfo::kStatusReadRole);
}

bool GroupHomePageViewController::memberVisibility(const KRGroupInfo& group) {
  return uint32_t(group.role()) >= settingLevel(group, KRGroupInfo::kMemberReadRole);
}

// The order of the tests is the rule: a VIP group refuses even its owner, then managers pass
// whatever the level is, and just the remaining members are measured against it. Level 0 is raised
// to 1, so role 0 cannot invite even if the visitor flag is false.
bool GroupHomePageViewController::showInviteSectionReal(const KRGroupInfo& group, bool visitor) {
  if (isVIPGroup(group)) return false;
  if (isTeamManager(group)) return true;
  const uint32_t level = std::max<uint32_t>(settingLevel(group, KRGroupInfo::kInviteRole), 1);
  return !visitor && uint32_t(group.role()) >= level;
}

// Two passes instead of a sort: the first takes positions 0 to 3, the second those above 3, and
// both keep the reply order. Positions 5, 2, 0 thus come out as 2, 0, 5, not as 0, 2, 5. A
// negative position matches neither pass and drops out.
std::vector<nlohmann::json> GroupHomePageViewController::sortDataScoure(const std::vector<nlohmann::json>& plugins) {
  std::vector<nlohmann::json> sorted;
  for (const auto& plugin : plugins) {
    const int64_t position = group_home_page_view_controller::positionOf(plugin);
    if (position >= 0 && position <= 3) sorted.push_back(plugin);
  }
  for (const auto& plugin : plugins)
    if (group_home_page_view_controller::positionOf(plugin) > 3) sorted.push_back(plugin);
  return sorted;
}

// The space in the text is the slot for the group word. " 简介" becomes "盟简介" for a union and takes
// defaultText otherwise. Every space is replaced, so a text handed in here must not contain
// ordinary spaces.
std::string GroupHomePageViewController::getNewSettingText(std::string_view text, std::string_view defaultText,
                                                           bool isUnion) {
  return group_home_page_view_controller::replaceAll(std::string(text), " ", isUnion ? "盟" : defaultText);
}

// The first matching case wins: an invitation, then an earlier application, then the VIP offer,
// then a first application. An application is pending while its age is strictly below the
// lifetime; from that moment on the button is enabled again with the apply-again text. Both times
// must come from the same clock, in seconds.
GroupHomePageViewController::ApplyButton GroupHomePageViewController::applyButtonFor(
    const KRGroupInfo& group, bool invited, std::optional<double> appliedAt, double now) {
  const bool isUnion = isUnionGroup(group);
  if (invited) return {std::string(kAcceptInvite), true};
  if (appliedAt) {
    if (now - *appliedAt < kApplicationLifetime) return {getNewSettingText(kAppliedText, kDefaultWord, isUnion), false};
    return {getNewSettingText(kApplyAgainText, kDefaultWord, isUnion), true};
  }
  if (isVIPGroup(group)) return {std::string(kBecomeVip), true};
  return {getNewSettingText(kApplyText, kDefaultWord, isUnion), true};
}

// The names must match the actions given out by informationRows. tableDataModule passes the answer
// on as a flag of the row's settings, so a renamed action would silently switch to false.
bool GroupHomePageViewController::isArrangedRow(std::string_view action) {
  return action == "editGroupDes" || action == "unionChildGroup" || action == "unionTrainMsg" ||
         action == "selectGeoAction";
}

// An address is required. A region on its own returns an empty text, and informationRows then
// leaves the place row out.
std::string GroupHomePageViewController::placeText(const KRGroupInfo& group) {
  const std::string address = group.address.value_or("");
  if (address.empty()) return {};
  // An empty region would read "-address".
  if (group.region && !group.region->empty()) return *group.region + "-" + address;
  return address;
}

// The cell type is 1, a row with another below it. That holds in each case because informationRows
// returns at least one row: the sub-groups for a union, the level for other groups.
GroupHomePageViewController::InfoRow GroupHomePageViewController::cardRow(const KRGroupInfo& group) {
  return {isUnionGroup(group) ? "盟名片" : "群名片", group.groupId().value_or(""), "scanTeamCard", 1};
}

// Lists the rows that follow the card. Cell type 2 closes the section, so each branch must give it
// to whichever optional row comes last. For an ordinary group without a place the description gets
// 2; with a place it gets 1 and the place gets 2. A row added at the end has to take over that 2
// from the one before it.
std::vector<GroupHomePageViewController::InfoRow> GroupHomePageViewController::informationRows(
    const KRGroupInfo& group, bool visitor, const std::string& unionName, const std::string& childGroups) {
  std::vector<InfoRow> rows;
  const std::string intra = group.intra().value_or("");
  const std::string place = placeText(group);
  // Levels are stored from 0 and shown from 1: level 0 with room for 200 reads "1级（成员上限200人）".
  const std::string level =
      std::to_string(group.level + 1) + "级（成员上限" + std::to_string(group.maxMembers) + "人）";
  // A union shows neither level nor place, even if its record has an address. The message row is
  // for members, so for a visitor the sub-group row is the last and takes type 2.
  if (isUnionGroup(group)) {
    if (!intra.empty()) rows.push_back({"简介", intra, "editGroupDes", 1});
    rows.push_back({"子群", childGroups, "unionChildGroup", visitor ? 2 : 1});
    if (!visitor) rows.push_back({"直通车", "查看直通车消息", "unionTrainMsg", 2});
  } else if (group.groupInUnionId()) {
    rows.push_back({"等级", level, "showGroupLevel", 1});
    if (!intra.empty()) rows.push_back({"简介", intra, "editGroupDes", 1});
    rows.push_back({"从属盟", unionName, "showGroupUnion", place.empty() ? 2 : 1});
    if (!place.empty()) rows.push_back({"地点", place, "selectGeoAction", 2});
  } else {
    rows.push_back({"等级", level, "showGroupLevel", intra.empty() && place.empty() ? 2 : 1});
    if (!intra.empty()) rows.push_back({"简介", intra, "editGroupDes", place.empty() ? 2 : 1});
    if (!place.empty()) rows.push_back({"地点", place, "selectGeoAction", 2});
  }
  return rows;
}

// Places the cover for a scroll offset, negative while pulling down. From -45 on the square grows
// by the extra pull and stays centred: at -100 it is 55 larger and starts at x -27.5. Before that
// it keeps its size and moves vertically, at 0.8 of the pull or at the full distance when
// scrolling up.
ui::Rect GroupHomePageViewController::coverFrameForOffset(double y, std::optional<double> edgeTop) {
  if (y <= -45) {
    const double d = -(y + 45);
    return ui::Rect(-d / 2, -1, kCoverSide + d, kCoverSide + d);
  }
  const double k = y < 0 ? 0.8 : 1;
  // Without an edge the base is the resting top of the picture. With one it is half the distance
  // from 317, so an edge of 337 gives 10.
  const double b = edgeTop ? (*edgeTop - 317) / 2 : -158.5;
  double v = b - k * y;
  // Reached only with an edge, since a base of -158.5 cannot be lifted above 0 within 45 points of
  // pull. For base 10 and offset -20 the first result is 26, and the top becomes 10 / 0.8 + 20 =
  // 32.5.
  if (v > 0) v = b / k - y;
  return ui::Rect(0, v, kCoverSide, kCoverSide);
}

// Turns an offset into angle, position and opacity. The indicator moves down with the pull but
// stops at lowest. Within the last 20 points it fades: -20 is still fully opaque, -10 is half, and
// 0 or any upward scroll is transparent.
GroupHomePageViewController::PullIndicator GroupHomePageViewController::pullIndicatorForOffset(double y,
                                                                                               double lowest) {
  PullIndicator state;
  state.degrees = 4 * y;
  state.backgroundTop = std::min(-y, lowest);
  if (y >= -20) state.alpha = std::max(0.0, -y / 20);
  // Out of sight once faded.
  if (state.alpha <= 0) state.backgroundTop = -100;
  return state;
}

// At most three buttons share the width with 11 points between them and at both edges. Widths are
// rounded down: for 320 and two entries, (320 - 33) / 2 = 143.5 becomes 143, and the second button
// starts at 165. No entries must return early, or the division below would be by zero.
std::vector<ui::Rect> GroupHomePageViewController::menuButtonFrames(double width, size_t entries) {
  const size_t k = std::min<size_t>(entries, 3);
  std::vector<ui::Rect> frames;
  if (k == 0) return frames;
  const double each = std::floor((width - 11 * double(k + 1)) / double(k));
  for (size_t i = 0; i < k; ++i) frames.emplace_back(11 + double(i) * (each + 11), 7, each, 41);
  return frames;
}

// Rows are counted by rounding up to fours, and the gap below the last row is taken off. Five
// pictures give (5 + 3) / 4 = 2 rows and 2 × 76 - 6 = 146. The width has 18 points for three gaps
// and stops at the 298 of a full row.
ui::Size GroupHomePageViewController::albumGridSize(size_t pictures) {
  const size_t n = std::min(pictures, group_home_page_view_controller::kAlbumMax);
  if (n == 0) return {0, 0};
  const size_t rows = (n + 3) / 4;
  return {std::min(group_home_page_view_controller::kAlbumCell * double(n) + 18, 298.0), (group_home_page_view_controller::kAlbumCell + group_home_page_view_controller::kAlbumGap) * double(rows) - group_home_page_view_controller::kAlbumGap};
}

// ---- Opening ----

void GroupHomePageViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  // The views come first: the refresh at the end of this method writes into labels, buttons and
  // the table without testing them for null.
  buildViews();
  registerCellOperations();
  registerListeners();
  groupPluginInfos.clear();
  componentsArray.clear();
  const std::string gid = conversationGroupId();
  // A first guess from the joined groups, used until a page arrives. The reply then decides by the
  // role it carries.
  bVisitor = !KRGroupsManager::shareInstance().getGroupInfoByGid(gid);
  getGroupUserShow();
  if (groupInfo_) groupAlbumImages = groupInfo_->albumPictureIds();
  // The stored page is asked for before the live one so that it can fill the screen early. Should
  // it come later than the live page, the parser ignores it.
  getCacheGroupMainPageInfo();
  refreshGroupMainPageInfo();
  // Draws the record the page was opened with, so the screen is not empty while the requests are
  // running.
  tableView->reloadData();
  refreshGroupInfoShow();
}

void GroupHomePageViewController::initNormalTitleNavBarSubviews() {
  // Opens the chat settings. refreshGroupInfoShow hides this button from visitors.
  setRightButtonWithTitle(std::string(kSetTitle), action(&GroupHomePageViewController::groupEditAction));
}

// The flag makes a repeated call harmless; without it the page would be entered twice and handle
// each message twice. The pointers handed over are aliases: they share the page's reference count
// but point at its listener base.
void GroupHomePageViewController::registerListeners() {
  if (listening_) return;
  listening_ = true;
  auto me = sharedAs<GroupHomePageViewController>();
  KRGroupsManager::shareInstance().addListener(std::shared_ptr<KRGroupsManagerListener>(me, me.get()));
  KRMsgManager::shareInstance().addMessageListener(std::shared_ptr<KRMessageListener>(me, me.get()));
}

void GroupHomePageViewController::unregisterListeners() {
  if (!listening_) return;
  listening_ = false;
  KRMsgManager::shareInstance().removeMessageListener(static_cast<const KRMessageListener*>(this));
}

void GroupHomePageViewController::buildViews() {
  auto root = view();
  const ui::Rect bounds = root->bounds();
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  // The container starts below the title bar, and the frames of table, bars and indicator are
  // measured inside it.
  containerView = std::make_shared<ui::View>(ui::Rect(0, top, bounds.width(), bounds.height() - top));
  containerView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  // Inserted at the bottom of the view stack so that the title bar stays above the content.
  root->insertSubview(containerView, 0);

  tableView = std::make_shared<ui::TableView>(containerView->bounds(), ui::TableViewStyle::Plain);
  // The table is owned by the page, so it gets the page back as a weak pointer. A strong one would
  // keep both alive for good.
  tableView->setDataSource(std::weak_ptr<ui::TableViewDataSource>(sharedAs<GroupHomePageViewController>()));
  tableView->setDelegate(std::weak_ptr<ui::TableViewDelegate>(sharedAs<GroupHomePageViewController>()));
  // The gaps between sections show the page's grey.
  tableView->setBackgroundColor(ui::Color::rgb255(244, 244, 244));
  containerView->addSubview(tableView);

  headView = std::make_shared<ui::View>(ui::Rect(0, 0, bounds.width(), group_home_page_view_controller::kVisibleCover));
  // The cover reaches above the header: a pull shows more of it.
  headView->setClipsToBounds(false);
  bkImageView = std::make_shared<ui::ImageView>(ui::Rect(0, group_home_page_view_controller::kVisibleCover - kCoverSide, kCoverSide, kCoverSide));
  bkImageView->setContentMode(ui::ContentMode::ScaleAspectFill);
  bkImageView->setClipsToBounds(true);
  headView->addSubview(bkImageView);
  ownerHeadImageView = std::make_shared<ui::ImageView>(ui::Rect(12, group_home_page_view_controller::kVisibleCover - 52, 40, 40));
  ownerHeadImageView->layer().cornerRadius = 20;
  ownerHeadImageView->setClipsToBounds(true);
  ownerHeadImageView->setImage(ui::Image::named(kOwnerPlaceholder));
  headView->addSubview(ownerHeadImageView);
  ownerLabel = std::make_shared<ui::Label>(ui::Rect(58, group_home_page_view_controller::kVisibleCover - 44, 130, 24));
  ownerLabel->setFont(ui::Font::boldSystemFont(14));
  ownerLabel->setTextColor(ui::Color::whiteColor());
  headView->addSubview(ownerLabel);
  // A preliminary frame. layoutHeader sets the width and the horizontal place once it can measure
  // the member count.
  membersView = std::make_shared<ui::View>(ui::Rect(0, group_home_page_view_controller::kVisibleCover - 46, 60, 30));
  auto membersBg = std::make_shared<ui::ImageView>(membersView->bounds());
  membersBg->setImage(group_home_page_view_controller::stretched(kMemberBg, 9));
  membersBg->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  membersView->addSubview(membersBg);
  membersLabel = std::make_shared<ui::Label>(membersView->bounds());
  membersLabel->setTextAlignment(ui::TextAlignment::Center);
  membersLabel->setTextColor(ui::Color::whiteColor());
  membersLabel->setFont(ui::Font::systemFont(14));
  membersLabel->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  membersView->addSubview(membersLabel);
  headView->addSubview(membersView);
  // The pull-down indicator over the cover, out of sight until pulled.
  loadingBgView = std::make_shared<ui::View>(ui::Rect(bounds.width() - 40, -100, 28, 28));
  // The indicator lies over the cover and the table, so it must let touches through to them.
  loadingBgView->setUserInteractionEnabled(false);
  loadingView = std::make_shared<ui::ImageView>(loadingBgView->bounds());
  loadingView->setImage(ui::Image::named(kPullPicture));
  loadingBgView->addSubview(loadingView);
  // Added to the container after the table, which puts it in front, and outside the header, so it
  // does not scroll with the content.
  containerView->addSubview(loadingBgView);
  // This view and the certification view are built here but not added. layoutHeader attaches them
  // when there is something to show and works out their place.
  groupImagesView = std::make_shared<ui::View>(ui::Rect(0, group_home_page_view_controller::kVisibleCover, bounds.width(), 0));
  authView = std::make_shared<ui::View>(ui::Rect(0, group_home_page_view_controller::kVisibleCover, bounds.width(), 40));
  authView->setBackgroundColor(ui::Color::whiteColor());
  authTitleLabel = std::make_shared<ui::Label>(ui::Rect(12, 6, 200, 16));
  authTitleLabel->setFont(ui::Font::boldSystemFont(13));
  authTitleLabel->setTextColor(ui::Color::rgb255(240, 140, 40));
  authView->addSubview(authTitleLabel);
  authIntroLabel = std::make_shared<ui::Label>(ui::Rect(12, 22, bounds.width() - 24, 14));
  authIntroLabel->setFont(ui::Font::systemFont(12));
  authIntroLabel->setTextColor(ui::Color::rgb255(110, 110, 110));
  authIntroLabel->setNumberOfLines(0);
  authView->addSubview(authIntroLabel);

  // Both bars are pinned to the lower edge: the width follows the container and the top margin
  // gives way when the height changes.
  auto makeBar = [&] {
    auto bar = std::make_shared<ui::View>(
        ui::Rect(0, containerView->bounds().height() - group_home_page_view_controller::kBottomBarHeight, bounds.width(), group_home_page_view_controller::kBottomBarHeight));
    bar->setBackgroundColor(ui::Color::rgb255(244, 244, 244));
    bar->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleTopMargin);
    return bar;
  };
  auto makeButton = [&](const ui::Rect& frame) {
    auto button = std::make_shared<ui::Button>(frame);
    button->setBackgroundImage(group_home_page_view_controller::stretched(kGreenButton, 5), ui::ControlState::Normal);
    button->setBackgroundImage(group_home_page_view_controller::stretched(kDisabledButton, 5), ui::ControlState::Disabled);
    button->setTitleColor(ui::Color::whiteColor());
    button->setTitleColor(ui::Color::rgb255(150, 150, 150), ui::ControlState::Disabled);
    return button;
  };
  std::weak_ptr<GroupHomePageViewController> weak = sharedAs<GroupHomePageViewController>();
  // Wraps a method as a button handler. The page owns the button and the button owns the handler,
  // so the handler holds the page weakly and does nothing once it is gone.
  auto on = [weak](void (GroupHomePageViewController::*method)()) {
    return [weak, method](ui::Control&, const ui::ControlEventInfo&) {
      if (auto self = weak.lock()) ((*self).*method)();
    };
  };
  bottomButtonViewContainer = makeBar();
  bottomButton = makeButton(ui::Rect(11, 7, bounds.width() - 22, 41));
  bottomButton->addTarget(self(), on(&GroupHomePageViewController::applyJoinGroup), ui::ControlEvent::TouchUpInside);
  bottomButtonViewContainer->addSubview(bottomButton);
  // In spite of the name, this bar is the one resetBottomView shows to members: chat and feeds.
  // Visitors get the bar with the single apply button.
  bottomVisitorViewContainer = makeBar();
  // Two halves with three gaps of 11, so a width of 320 gives 143.5 for a button.
  const double half = (bounds.width() - 33) / 2;
  bottomChatButton = makeButton(ui::Rect(11, 7, half, 41));
  bottomChatButton->addTarget(self(), on(&GroupHomePageViewController::joinChatAction), ui::ControlEvent::TouchUpInside);
  bottomSetButton = makeButton(ui::Rect(22 + half, 7, half, 41));
  bottomSetButton->setTitle(std::string(kFeedsTitle));
  bottomSetButton->addTarget(self(), on(&GroupHomePageViewController::showGroupFeeds), ui::ControlEvent::TouchUpInside);
  bottomVisitorViewContainer->addSubview(bottomChatButton);
  bottomVisitorViewContainer->addSubview(bottomSetButton);
}

// ---- Loading ----

void GroupHomePageViewController::getCacheGroupMainPageInfo() {
  // Reads the page stored by an earlier visit. The tag is marked as a cache tag before the request
  // is issued under it, and the answer is then fetched by the same tag, so these steps must keep
  // their order. If the request cannot be made, nothing is shown and the live request carries on
  // alone.
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !groupInfo_) return;
  const int32_t tag = engine->getConnectTag();
  engine->addGetCacheTag(tag);
  base::Error error;
  if (!engine->groupGetMainPageWithGroupId(groupInfo_->groupId(), tag, &error)) return;
  std::weak_ptr<GroupHomePageViewController> weak = sharedAs<GroupHomePageViewController>();
  engine->getCacheReponseDicForTag(tag, [weak](const std::optional<nlohmann::json>& cached) {
    auto self = weak.lock();
    if (!self || !cached) return;
    self->parseGroupMainPageInfoJsonRet(cached, true);
  });
}

// Fetches the page from the service. The false passed to the parser marks the reply as live, which
// lets it report errors, outrank the stored page and update the joined groups.
void GroupHomePageViewController::refreshGroupMainPageInfo() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !groupInfo_) return;
  std::weak_ptr<GroupHomePageViewController> weak = sharedAs<GroupHomePageViewController>();
  sendEngineRequest(
      *engine,
      [weak](const group_home_page_view_controller::Reply& reply) {
        if (auto self = weak.lock()) self->parseGroupMainPageInfoJsonRet(reply, false);
      },
      [&](int32_t tag, base::Error* error) { return engine->groupGetMainPageWithGroupId(groupInfo_->groupId(), tag, error); }, "main page request");
}

void GroupHomePageViewController::parseGroupMainPageInfoJsonRet(const std::optional<nlohmann::json>& reply,
                                                                bool isCache) {
  // The stored page of an earlier visit never overwrites the service's.
  if (isCache && liveReplied_) return;
  auto errorText = KorvaleEngineCore::getErrorMsgWithReponseDic(reply);
  if (!reply || errorText) {
    // A missing or broken stored page is not worth a warning; the live request reports its own
    // failure.
    if (isCache) return;
    const std::string text = errorText.value_or("请检查网络连接是否正常");
    // An error that comes with an empty text ends here: there is no warning and the page keeps
    // what it shows.
    if (text.empty()) return;
    const std::string code = KorvaleEngineCore::getErrorCodeWithReponseDic(reply).value_or("");
    // A dissolved group goes at once: the warning dies with the page when
    // the person leaves before it ends.
    if (code == kCodeDissolved) removeDissolvedGroup();
    // The warning lives in the page's view, so it holds the page weakly.
    std::weak_ptr<GroupHomePageViewController> weak = sharedAs<GroupHomePageViewController>();
    utils::KRUIUtils::showErrorMsgWithErrCode(code, text, view(), [weak, code] {
      auto self = weak.lock();
      if (self && code == kCodeDissolved) self->closeDissolved();
    });
    return;
  }
  if (!isCache) {
    // liveReplied_ shuts out a stored page that arrives late. livePages_ counts the live pages, so
    // that updateGroupInfo can tell whether one came in while its edit was under way.
    liveReplied_ = true;
    ++livePages_;
  }
  const nlohmann::json result = base::json::dictForKey(*reply, "result");
  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupInfoByDic(base::json::dictForKey(result, "groupinfo"));
  // A reply without an id keeps the old one. Later requests, the chat id and the lookups in the
  // joined groups all depend on it.
  if (!group->groupId() && groupInfo_) group->setGroupId(groupInfo_->groupId());
  // The record is replaced, not changed in place. Screens opened earlier may still hold the old
  // object, and references into it must not be kept across a reply.
  groupInfo_ = group;

  pluginArray.clear();
  // Plug-ins of a type this page cannot draw are dropped here, so the table can count and index
  // the list without checking again. pluginArray keeps the reply order; the sorted copy is what
  // the table shows.
  for (const auto& plugin : base::json::arrayForKey(result, "plugins"))
    if (isUsableGroupPluginsType(group_home_page_view_controller::textOf(plugin, "display_type"))) pluginArray.push_back(plugin);
  groupPluginInfos = sortDataScoure(pluginArray);
  // The role in the reply settles membership and overrides the guess made while loading: 0 is a
  // visitor, anything else a member.
  bVisitor = group->role() == 0;
  groupMembers.clear();
  for (const auto& entry : base::json::arrayForKey(result, "members")) {
    auto member = std::make_shared<KRGroupMemberInfo>();
    member->setMemberInfoByDic(entry);
    groupMembers.push_back(member);
  }
  feedInfo = std::make_shared<KRFeedInfo>();
  feedInfo->setFeedInfoByDic(base::json::dictForKey(result, "statuses"));
  // Each component becomes a table section of its own, so the arrays and the reload below belong
  // together; the section numbers shift with the size of this list.
  componentsArray.clear();
  for (const auto& component : base::json::arrayForKey(result, "components"))
    if (isUsableGroupComponentsType(group_home_page_view_controller::textOf(component, "type"))) componentsArray.push_back(component);
  // These three texts are empty when the reply lacks them, so values of an earlier page do not
  // linger.
  groupUnionName = group_home_page_view_controller::textOf(base::json::dictForKey(result, "parentinfo"), "name");
  childgroupsCount = group_home_page_view_controller::textOf(result, "childgroups");
  authInfo = group_home_page_view_controller::textOf(result, "authinfo");
  groupAlbumImages = group->albumPictureIds();
  refreshGroupInfoShow();
  if (tableView) tableView->reloadData();
  // A stored page is not handed on, since it could replace a newer record in the joined groups
  // with an old one.
  if (!isCache) KRGroupsManager::shareInstance().updateGroupInfo(group);
}

// Conversations are kept under a chat id derived from the group id, so the two removals use
// different keys. The id is read once at the start, so both removals work from the same value.
void GroupHomePageViewController::removeDissolvedGroup() {
  const std::string gid = conversationGroupId();
  KRMsgManager::shareInstance().removeConversationByUserId(KRCommonUtils::GroupChatIdFromGroupId(gid));
  KRGroupsManager::shareInstance().removeGroupWithGroupId(gid);
}

// Tells the opener the code first and then leaves. The code has to be numeric text, because stoi
// throws on anything else.
void GroupHomePageViewController::closeDissolved() {
  if (cmtDlg_) cmtDlg_(std::stoi(std::string(kCodeDissolved)));
  backAction(nullptr);
}

// Asks whether the signed-in user is on the group's black list. The answer changes nothing on
// screen; isGroupNeedApply reads it later and then asks for an application even if the group would
// let people in directly.
void GroupHomePageViewController::getGroupUserShow() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !groupInfo_) return;
  std::weak_ptr<GroupHomePageViewController> weak = sharedAs<GroupHomePageViewController>();
  sendEngineRequest(
      *engine,
      [weak](const group_home_page_view_controller::Reply& reply) {
        auto self = weak.lock();
        if (!self) return;
        if (!reply || KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) {
          utils::KRUIUtils::showErrorMsgWithJsonRet(reply, self->view(), nullptr);
          return;
        }
        const auto* result = base::json::find(*reply, "result");
        // The answer may be a JSON boolean or something that reads as "1". A reply without a
        // result counts as not listed.
        self->isInGroupBlackList = result && (result->is_boolean() ? result->get<bool>()
                                                                   : base::json::description(*result) == "1");
      },
      [&](int32_t tag, base::Error*) { return engine->groupuserBlackListWithGroupId(conversationGroupId(), engine->uid(), tag); }, "black-list check");
}

void GroupHomePageViewController::updateGroupInfo(bool withPlace) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !groupInfo_) return;
  // This reply holds the page strongly, unlike the others. It has to run even after the user has
  // left, to put a refused place back and to hand the saved record to the joined groups.
  auto keep = sharedAs<GroupHomePageViewController>();
  const auto& g = *groupInfo_;
  // Remembers how many live pages had arrived when the edit was sent. If it was 1 and a page comes
  // in meanwhile, the count is 2 when the answer arrives, and the answer is left unused.
  const uint64_t pagesAtSend = livePages_;
  ++updatesInFlight_;
  sendEngineRequest(
      *engine,
      [keep, pagesAtSend](const group_home_page_view_controller::Reply& reply) {
        --keep->updatesInFlight_;
        if (keep->loadingIndicator) keep->loadingIndicator->stopAnimating();
        // Takes the saved place and clears it in one step, so a later failure that has nothing to
        // do with places cannot restore it a second time.
        auto before = std::exchange(keep->placeBeforeUpdate_, std::nullopt);
        if (!reply || KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) {
          // A refused place is not shown as if it had been saved.
          if (before) {
            auto& g = *keep->groupInfo_;
            g.setAddress(before->address);
            g.setAddressPoiid(before->addressPoiid);
            g.setRegion(before->region);
            g.setLatitude(before->latitude);
            g.setLongitude(before->longitude);
          }
          const std::string message = utils::KRUIUtils::getLocalErrorMsgWithJsonRet(reply).value_or("");
          keep->showAlertWithMsg(group_home_page_view_controller::format1(kUpdateFailedFormat, message));
          // Rows read the record when they are drawn, so the table must be reloaded after the old
          // place is back.
          if (keep->tableView) keep->tableView->reloadData();
          return;
        }
        // A page taken since the edit was sent is newer than this answer.
        if (keep->livePages_ != pagesAtSend) return;
        auto updated = std::make_shared<KRGroupInfo>();
        updated->setGroupInfoByDic(base::json::dictForKey(*reply, "result"));
        // Just the fields an edit can change in the answer are copied. The rest of the page's
        // record, such as its members and menu, stays as the last page gave it.
        keep->groupInfo_->setRegion(updated->region);
        keep->groupInfo_->setName(updated->name());
        keep->groupInfo_->setIntra(updated->intra());
        if (keep->tableView) keep->tableView->reloadData();
        KRGroupsManager::shareInstance().updateGroupInfo(updated);
      },
      [&](int32_t tag, base::Error* error) {
        // Without a place the request carries zeros and empty values for category and position and
        // relies on the edited texts alone. With one it sends category, coordinates, address and
        // place id along. The builder captures by reference, so it has to run before the two texts
        // are reset below.
        const std::string gid = conversationGroupId();
        return withPlace ? engine->groupUpdateBasicWitGroupId(gid, gnameTemp, g.cat1(), g.cat2, gintroTemp, std::nullopt,
                                                              g.longitude, g.latitude, g.address, g.addressPoiid, tag,
                                                              error)
                         : engine->groupUpdateBasicWitGroupId(gid, gnameTemp, 0, 0, gintroTemp, std::nullopt, 0, 0,
                                                              std::nullopt, std::nullopt, tag, error);
      },
      "basic update");
  // Each send carries what was edited for it; a name kept from an earlier
  // send would undo a rename made elsewhere since.
  gnameTemp.reset();
  gintroTemp.reset();
}

// ---- Cover ----

void GroupHomePageViewController::addGroupCover() {
  // Both callbacks look the page up when they run. The navigation controller in particular is
  // asked for at that moment, because it may not exist yet when this method is called.
  std::weak_ptr<GroupHomePageViewController> weak = sharedAs<GroupHomePageViewController>();
  // Callers open it before the page is on screen.
  showGroupCoverSheet(
      kCoverSheetTitle, {{true, kTakePhoto}, {false, kFromAlbum}}, kCancel,
      [weak]() -> ui::ViewControllerPtr {
        auto self = weak.lock();
        return self ? self->navigationController() : nullptr;
      },
      [weak](const ui::ImagePtr& image, bool fromCamera) {
        if (auto self = weak.lock()) self->imagePickerControllerDidFinishPickingImage(image, fromCamera);
      },
      /*squareCrop=*/true);
}

void GroupHomePageViewController::imagePickerControllerDidFinishPickingImage(
    const std::shared_ptr<const ui::Image>& image, bool fromCamera) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!image || !engine || !groupInfo_) return;
  if (bkImageView) {
    // A download of the old cover may still be running; unless it is cancelled it could finish
    // later and cover the new picture.
    KRImageLoader::shared().cancel(*bkImageView);
    bkImageView->setImage(image);
  }
  // Only a camera photo is kept in the album (when the user's setting says so).
  const base::Data jpeg = keepGroupCoverPicture(*image, fromCamera);
  std::weak_ptr<GroupHomePageViewController> weak = sharedAs<GroupHomePageViewController>();
  sendEngineRequest(
      *engine,
      [weak](const group_home_page_view_controller::Reply& reply) {
        // The page may be gone by now. An error then has nobody to be shown to, but a success
        // still updates the joined groups further down.
        auto self = weak.lock();
        if (!reply || KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) {
          if (!self) return;
          utils::KRUIUtils::showErrorMsgWithJsonRet(reply, self->view(), nullptr);
          // Redraws the header from the unchanged record, which takes the refused picture off the
          // screen again.
          self->refreshGroupInfoShow();
          return;
        }
        auto updated = std::make_shared<KRGroupInfo>();
        updated->setGroupInfoByDic(base::json::dictForKey(*reply, "result"));
        // The whole record is exchanged for the one in the answer, not just its picture.
        if (self) self->groupInfo_ = updated;
        KRGroupsManager::shareInstance().updateGroupInfo(updated);
      },
      [&](int32_t tag, base::Error* error) { return engine->groupUpdateAvatarWitGroupId(conversationGroupId(), kCoverPictureType, jpeg, tag, error); }, "group picture");
}

// ---- Editing ----

void GroupHomePageViewController::editGroupDes() {
  auto nav = navigationController();
  if (!nav || !groupInfo_) return;
  auto editor = std::make_shared<KRInputViewController>();
  editor->delegate = std::shared_ptr<KRInputViewControllerDelegate>(sharedAs<GroupHomePageViewController>(), this);
  editor->oldText = groupInfo_->intra().value_or("");
  if (auto engine = KorvaleEngine::shareInstancePtr()) {
    const auto limits = base::json::dictForKey(base::json::dictForKey(engine->globalDefaultConfig(), "limits"),
                                               "group_intra");
    // The configured limits are halved for the editor: a maximum of 1000 allows 500 there.
    editor->minTextLength = base::json::int64ForKey(limits, "min") / 2;
    editor->maxTextLength = base::json::int64ForKey(limits, "max") / 2;
  }
  editor->setTitleText(getNewSettingText(" 简介", kDefaultWord, isUnionGroup(*groupInfo_)));
  nav->pushViewController(editor, true);
}

// An unchanged text sends nothing. A new one goes into gintroTemp and from there into the request;
// the record keeps the old description until the service confirms it, so a failure leaves nothing
// to undo.
void GroupHomePageViewController::inputViewControllerWithText(const std::string& text) {
  // The editor goes back by itself.
  if (!groupInfo_ || text == groupInfo_->intra().value_or("")) return;
  gintroTemp = text;
  if (tableView) tableView->reloadData();
  updateGroupInfo(false);
}

void GroupHomePageViewController::locationSelectWithLong(double lon, double lat,
                                                         const std::optional<std::string>& address,
                                                         const std::optional<std::string>&,
                                                         const std::optional<std::string>& addressPoiid) {
  if (!groupInfo_) return;
  auto& g = *groupInfo_;
  // The copy must be taken before applyPickedPlace, which writes the new place straight into the
  // record. It is what the reply falls back on if the service refuses the change.
  const Place before{g.address, g.addressPoiid, g.region, g.latitude, g.longitude};
  if (!applyPickedPlace(g, lon, lat, address, addressPoiid)) return;
  placeBeforeUpdate_ = before;
  // The request for a place also carries name and description, so they are filled from the record;
  // the place edit then sends the texts the group already has.
  gnameTemp = g.name();
  gintroTemp = g.intra();
  if (tableView) tableView->reloadData();
  updateGroupInfo(true);
}

// ---- Header and bars ----

void GroupHomePageViewController::refreshGroupInfoShow() {
  // The steps below use the views and the record directly, so this guard is what allows listeners
  // and replies to call the method at a time when either is missing.
  if (!isViewLoaded() || !groupInfo_) return;
  refreshTitle();
  resetBottomView();
  if (titleNavBarRightBtn) titleNavBarRightBtn->setHidden(bVisitor);
  bottomChatButton->setTitle(std::string(isUnionGroup(*groupInfo_) ? kEnterChatRoom : kEnterChat));
  layoutHeader();
}

// Lays the header out from top to bottom, with y as the lower edge of what is placed so far: first
// the cover, then the album, then the certification. With five pictures the album is 146 + 12 =
// 158 high and y moves from 161.5 to 319.5. It runs on each refresh, so it has to undo its earlier
// result first.
void GroupHomePageViewController::layoutHeader() {
  const auto& g = *groupInfo_;
  const double width = view()->bounds().width();
  membersLabel->setText(std::to_string(g.memberCount) + "人");
  const double textWidth = membersLabel->sizeThatFits({1000, 30}).width;
  const double areaWidth = membersAreaWidth(textWidth);
  // The right edge stays 22 points from the side whatever the width: for 320 and an area of 70 the
  // area starts at 228 and ends at 298.
  membersView->setFrame(ui::Rect(width - 82 - areaWidth + 60, membersView->frame().minY(), areaWidth, 30));
  // The first of the recent members is shown as the owner. With an empty list the previous name
  // and picture stay.
  if (!g.recentMembers().empty()) {
    auto owner = g.recentMembers().front();
    ownerLabel->setText(owner->realNickName().value_or(""));
    if (auto url = owner->smallAvatarUrl())
      KRImageLoader::shared().setImage(ownerHeadImageView, *url, ui::Image::named(kOwnerPlaceholder));
  }
  if (auto cover = g.avatarUrl()) {
    KRImageLoader::shared().setImage(bkImageView, *cover, ui::Image::named(kOwnerCover));
  } else {
    // With no address to load, an earlier download must be stopped, or it would replace the
    // default picture when it finishes.
    KRImageLoader::shared().cancel(*bkImageView);
    bkImageView->setImage(ui::Image::named(g.role() == KRGroupInfo::kRoleOwner ? kOwnerCover : kOtherCover));
  }
  double y = group_home_page_view_controller::kVisibleCover;
  groupImagesView->removeFromSuperview();
  // A copy: removing changes the list.
  const auto pictures = groupImagesView->subviews();
  for (const auto& sub : pictures) sub->removeFromSuperview();
  // The position in this list is the picture's index in the album, which goalFrameForIndex relies
  // on, so it is emptied together with the views and refilled in order.
  albumCells_.clear();
  if (!groupAlbumImages.empty()) {
    const size_t n = std::min(groupAlbumImages.size(), group_home_page_view_controller::kAlbumMax);
    groupImagesView->setFrame(ui::Rect(0, y, width, albumGridSize(n).height + 12));
    groupImagesView->setBackgroundColor(ui::Color::whiteColor());
    for (size_t i = 0; i < n; ++i) {
      // Four to a row in steps of 76. Picture 5 is the second in the second row, at x 11 + 76 = 87
      // and y 6 + 76 = 82.
      auto cell = std::make_shared<ui::ImageView>(ui::Rect(11 + double(i % 4) * (group_home_page_view_controller::kAlbumCell + group_home_page_view_controller::kAlbumGap),
                                                           6 + double(i / 4) * (group_home_page_view_controller::kAlbumCell + group_home_page_view_controller::kAlbumGap), group_home_page_view_controller::kAlbumCell,
                                                           group_home_page_view_controller::kAlbumCell));
      cell->layer().cornerRadius = 3;
      cell->setClipsToBounds(true);
      cell->setContentMode(ui::ContentMode::ScaleAspectFill);
      cell->setImage(ui::Image::named(kAlbumPlaceholder));
      // The small version is enough here. The browser asks for the same id with size 0.
      if (auto url = KRCommonUtils::getPicUrlWithPicId(groupAlbumImages[i], 200))
        KRImageLoader::shared().setImage(cell, *url, ui::Image::named(kAlbumPlaceholder));
      cell->setUserInteractionEnabled(true);
      std::weak_ptr<GroupHomePageViewController> weak = sharedAs<GroupHomePageViewController>();
      // The index is copied into the handler; the cells are rebuilt along with the list, so it
      // fits the pictures currently shown.
      cell->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak, i](ui::GestureRecognizer& tap) {
        if (tap.state() != ui::GestureRecognizerState::Recognized) return;
        if (auto self = weak.lock()) self->albumItemTapped(i);
      }));
      groupImagesView->addSubview(cell);
      albumCells_.push_back(cell);
    }
    headView->addSubview(groupImagesView);
    y = groupImagesView->frame().maxY();
  }
  authView->removeFromSuperview();
  if (base::json::stringForKey(g.groupSetting, "AUTHED") == "yes") {
    authTitleLabel->setText("Fenro认证");
    authIntroLabel->setText(authInfo);
    double h = std::max(14.0, authIntroLabel->sizeThatFits({width - 24, 1000}).height);
    // The text gets at least one line of 14. Anything measuring above 56 is set to 51, so the
    // block is at most 24 + 56 + 8 = 88 high.
    if (h > 56) h = 51;
    authIntroLabel->setFrame(ui::Rect(12, 24, width - 24, h));
    authView->setFrame(ui::Rect(0, y, width, 24 + h + 8));
    headView->addSubview(authView);
    y = authView->frame().maxY();
  }
  headView->setFrame(ui::Rect(0, 0, width, y));
  // The table gets the header after its final height is set, since the rows start below that
  // height.
  tableView->setTableHeaderView(headView);
}

// ---- Album browser ----

void GroupHomePageViewController::albumItemTapped(size_t index) {
  auto nav = navigationController();
  // Without a navigation stack the page can only have been presented, so a tap closes it.
  if (!nav) {
    dismissViewController(true);
    return;
  }
  // Opened from a browser: go back to it rather than stack another.
  const auto stack = nav->viewControllers();
  if (stack.size() >= 2 && stack.back().get() == this &&
      std::dynamic_pointer_cast<KRVTPhotoBrowser>(stack[stack.size() - 2])) {
    nav->popViewController(true);
    return;
  }
  // The source is created once and kept by the page, so opening further pictures uses the same
  // one.
  if (!photoBrowserSource_)
    photoBrowserSource_ = std::make_shared<KRVTPhotoBrowserWeakSource<GroupHomePageViewController>>(
        sharedAs<GroupHomePageViewController>());
  auto browser = KRVTPhotoBrowser::initWithDelegate(photoBrowserSource_);
  browser->setDisplayActionButton(false);
  browser->setInitialPageIndex(static_cast<int>(index));
  nav->pushViewController(browser, false);
}

std::shared_ptr<VTPhoto> GroupHomePageViewController::photoBrowserPhotoAtIndex(int index) const {
  // The range is checked on the signed index before it is turned into size_t, where a negative
  // number would become huge.
  if (index < 0 || index >= numberOfPhotosInPhotoBrowser()) return nullptr;
  auto url = KRCommonUtils::getPicUrlWithPicId(groupAlbumImages[size_t(index)], 0);
  return url ? VTPhoto::initWithURL(*url) : nullptr;
}

// Tells the browser where a picture sits on this page, in the coordinates of its view. An album
// can hold more pictures than the eight cells, so a later index, or a cell not on screen, gives an
// empty rectangle.
ui::Rect GroupHomePageViewController::goalFrameForIndex(int index) {
  if (index < 0 || size_t(index) >= albumCells_.size()) return {};
  const auto& cell = albumCells_[size_t(index)];
  if (!cell->window()) return {};
  return cell->convertRect(cell->bounds(), view().get());
}

// Gives the browser a picture to start with from the image cache. It uses the address with size
// 200, the one the header loads, so a cell that was shown has usually filled the cache already.
ui::ImagePtr GroupHomePageViewController::performImageForIndex(int index) const {
  if (index < 0 || index >= numberOfPhotosInPhotoBrowser()) return nullptr;
  auto url = KRCommonUtils::getPicUrlWithPicId(groupAlbumImages[size_t(index)], 200);
  return url ? KRCommonUtils::getImageFromSDImageCache(*url) : nullptr;
}

std::vector<std::string> GroupHomePageViewController::actionSheetTitlesInPhotoBrowser() const {
  return {std::string(KRVTPhotoBrowser::kForwardTitle)};
}

void GroupHomePageViewController::photoBrowserActionSheetAtIndex(
    KRVTPhotoBrowser& browser, int buttonIndex, const ui::ImagePtr&,
    const std::function<void(const std::optional<base::Error>&)>& completion) {
  browser.answerForwardSheet(buttonIndex, completion);
}

// Places the mark right behind the title text, which is centred in its label. With the label's
// centre at 160 and a text of 100, it starts at 160 + 50 + 4 = 214. A long title counts as 165
// wide, which keeps the mark from running further to the right.
void GroupHomePageViewController::refreshTitle() {
  if (!groupInfo_) return;
  setTitle(groupInfo_->name().value_or(""));
  if (!titleLabel || !titleNavBar) return;
  // Created once and then moved, hidden or given another picture; a new one on each refresh would
  // pile up in the title bar.
  if (!privateImg) {
    privateImg = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 13, 13));
    titleNavBar->addSubview(privateImg);
  }
  const double textWidth = std::min(165.0, titleLabel->sizeThatFits({1000, 30}).width);
  const ui::Rect label = titleLabel->frame();
  privateImg->setFrame(ui::Rect(label.midX() + textWidth / 2 + 4, label.midY() - 6.5, 13, 13));
  // The union test comes first, so a union that is also private shows the union mark.
  if (isUnionGroup(*groupInfo_)) {
    privateImg->setImage(ui::Image::named(kUnionMark));
    privateImg->setHidden(false);
  } else if (groupInfo_->cat1() == KRGroupInfo::kCatPrivateGroup) {
    privateImg->setImage(ui::Image::named(kPrivateMark));
    privateImg->setHidden(false);
  } else {
    privateImg->setHidden(true);
  }
}

// Shows one of the two bars and then settles the visitor's button. Membership can change while the
// page is open, so the bar not needed is removed on each call, and the needed one is added if it
// is not there yet.
void GroupHomePageViewController::resetBottomView() {
  auto shown = bVisitor ? bottomButtonViewContainer : bottomVisitorViewContainer;
  auto other = bVisitor ? bottomVisitorViewContainer : bottomButtonViewContainer;
  other->removeFromSuperview();
  if (!shown->superview()) {
    const ui::Rect box = containerView->bounds();
    shown->setFrame(ui::Rect(0, box.height() - group_home_page_view_controller::kBottomBarHeight, box.width(), group_home_page_view_controller::kBottomBarHeight));
    containerView->addSubview(shown);
  }
  // The table ends where the bar begins; otherwise its last rows would lie behind the bar.
  tableView->setFrame(ui::Rect(0, 0, containerView->bounds().width(),
                               containerView->bounds().height() - group_home_page_view_controller::kBottomBarHeight));
  bottomSetButton->setEnabled(feedVisibility(*groupInfo_));
  for (const auto& button : menuButtons_) button->removeFromSuperview();
  menuButtons_.clear();
  const auto& menu = groupInfo_->menuArray;
  // A menu takes the place of the apply button. Without entries, or while the group has no name
  // yet, the method goes on to the apply button, which has to be unhidden because an earlier call
  // may have hidden it.
  if (menu.is_array() && !menu.empty() && groupInfo_->name()) {
    addMenuButtons(menu);
    return;
  }
  bottomButton->setHidden(false);
  const std::string gid = conversationGroupId();
  const bool invited = KRMsgManager::shareInstance().groupInviteMe(gid).has_value();
  auto& applied = KRGroupsManager::shareInstance().hasApplyGroupIds();
  std::optional<double> appliedAt;
  // Only a numeric entry counts as the time of an application. An entry of another type is treated
  // as if the user had not applied.
  if (auto it = applied.find(gid); it != applied.end() && it->second.is_number()) appliedAt = it->second.get<double>();
  const ApplyButton state = applyButtonFor(*groupInfo_, invited, appliedAt, base::Clock::now());
  // The text is set for both button states, since the disabled state has a title of its own and
  // would keep the one from an earlier call.
  bottomButton->setTitle(state.title, ui::ControlState::Normal);
  bottomButton->setTitle(state.title, ui::ControlState::Disabled);
  bottomButton->setEnabled(state.enabled);
}

void GroupHomePageViewController::addMenuButtons(const nlohmann::json& menu) {
  bottomButton->setHidden(true);
  const auto frames = menuButtonFrames(view()->bounds().width(), menu.size());
  std::weak_ptr<GroupHomePageViewController> weak = sharedAs<GroupHomePageViewController>();
  // There are at most as many frames as menu entries, so menu[i] stays in range.
  for (size_t i = 0; i < frames.size(); ++i) {
    auto button = std::make_shared<ui::Button>(frames[i]);
    button->setBackgroundImage(group_home_page_view_controller::stretched(kGreenButton, 5));
    button->setTitleColor(ui::Color::whiteColor());
    button->titleLabel()->setFont(ui::Font::boldSystemFont(16));
    // With more than three entries the third button opens a sheet; with exactly three it is the
    // third entry itself.
    const bool more = i == 2 && menu.size() > 3;
    button->setTitle(more ? std::string(kMore) : group_home_page_view_controller::textOf(menu[i], "name"));
    button->setTag(kMenuButtonTag + int(i));
    button->addTarget(
        self(),
        [weak, i, more](ui::Control&, const ui::ControlEventInfo&) {
          auto self = weak.lock();
          if (!self) return;
          if (!more) {
            self->openMenuEntry(i);
            return;
          }
          // The menu is read again at the time of the tap, because a reply may have replaced the
          // record since the buttons were made.
          const auto& entries = self->groupInfo_->menuArray;
          auto sheet = KRActionSheet::make(std::string(kMore), [weak](int index) {
            // The sheet begins with the third entry, hence the 2. With five entries the sheet's
            // second button, index 1, opens entry 3. Cancel sits at index 3 and would lead to 5,
            // which openMenuEntry turns away as out of range.
            if (auto s = weak.lock()) s->openMenuEntry(size_t(index) + 2);
          });
          for (size_t e = 2; e < entries.size(); ++e) sheet->addButtonWithTitle(group_home_page_view_controller::textOf(entries[e], "name"));
          sheet->setCancelButtonIndex(sheet->addButtonWithTitle(std::string(kCancel)));
          sheet->showInView(self->view());
        },
        ui::ControlEvent::TouchUpInside);
    bottomButtonViewContainer->addSubview(button);
    menuButtons_.push_back(button);
  }
}

void GroupHomePageViewController::openMenuEntry(size_t index) {
  const auto& menu = groupInfo_->menuArray;
  // The check also covers a sheet left open while a new page arrived with a shorter menu.
  if (!menu.is_array() || index >= menu.size()) return;
  auto nav = navigationController();
  // Links go only through the router, which keeps the session token to the service's own hosts.
  auto screen = KRMsgLinkerHandler::handleDealWithHref(group_home_page_view_controller::textOf(menu[index], "href"), nav);
  // A screen the router answers for an in-app link is shown, or the tap would do nothing.
  if (screen && nav) nav->pushViewController(screen, true);
}

void GroupHomePageViewController::showAlertWithMsg(const std::string& message) {
  KRAlertView::make("", message, std::string(kConfirm))->show();
}

// ---- Joining ----

bool GroupHomePageViewController::checkGroupSetting() {
  if (!groupInfo_) return false;
  if (groupInfo_->groupSetting.is_object()) return true;
  // The parsed settings can be missing although the raw record has them, so they are parsed here
  // on first use and kept. True means that groupSetting is an object that can be read.
  const auto* kept = base::json::find(groupInfo_->contectDic(), "settings");
  if (!kept) return false;
  const nlohmann::json settings = base::json::toDict(*kept, nullptr);
  if (settings.is_object()) groupInfo_->setGroupSetting(settings);
  return groupInfo_->groupSetting.is_object();
}

bool GroupHomePageViewController::isEmailVerifyUnion() {
  return groupInfo_ && isUnionGroup(*groupInfo_) && checkGroupSetting() &&
         base::json::stringForKey(groupInfo_->groupSetting, KRGroupInfo::kApproveModel) == "email";
}

// Reads the settings without loading them first. After an application that is enough, because
// isGroupNeedApply has run before and loaded them if it could.
bool GroupHomePageViewController::isManageVerifyUnion() {
  return groupInfo_ && isUnionGroup(*groupInfo_) &&
         base::json::stringForKey(groupInfo_->groupSetting, KRGroupInfo::kApproveModel) == "user";
}

// Decides in favour of an application when in doubt: a listed user or a group whose settings are
// unknown has to apply. If the settings are known but say nothing, joining is direct.
bool GroupHomePageViewController::isGroupNeedApply() {
  const bool hasSettings = checkGroupSetting();
  if (isInGroupBlackList || !hasSettings) return true;
  return base::json::boolForKey(groupInfo_->groupSetting, KRGroupInfo::kApplyRole, false);
}

void GroupHomePageViewController::applyJoinGroup() {
  if (!groupInfo_) return;
  auto nav = navigationController();
  // A VIP group is joined on its own screen, so neither the limit nor the application below
  // applies to it.
  if (isVIPGroup(*groupInfo_)) {
    KRScreenFactories::GroupArgs args;
    args.groupInfo = groupInfo_;
    if (nav) nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kGroupVIP, args), true);
    return;
  }
  const int joined = KRGroupsManager::shareInstance().getNormalPublicGroups();
  // The limit concerns public groups that are not unions. Others go through here, and the service
  // may still refuse them with its own limit code, which the reply handler deals with.
  if (int64_t(joined) >= KRCommonUtils::getAddedGroupMaxNum() && !isUnionGroup(*groupInfo_) &&
      groupInfo_->cat1() == KRGroupInfo::kCatPublicGroup) {
    utils::KRUIUtils::showAlertWithMsg(group_home_page_view_controller::replaceAll(std::string(kPublicLimitFormat), "%d", std::to_string(joined)));
    return;
  }
  // A union that approves by email needs an address in any event, so it prompts even if its
  // settings do not ask for an application. A direct join sends no message at all, which differs
  // from an empty one.
  const bool email = isEmailVerifyUnion();
  if (!email && !isGroupNeedApply()) {
    doApplyJoinInAction(std::nullopt);
    return;
  }
  std::weak_ptr<KRInputAlertDelegate> delegate =
      std::shared_ptr<KRInputAlertDelegate>(sharedAs<GroupHomePageViewController>(), this);
  applyAlert = KRInputAlert::initAlertWith(std::string(email ? kApplyEmailTitle : kApplyMessageTitle),
                                           email ? KRInputAlert::kEmail : KRInputAlert::kJoinRequestNote, delegate);
  applyAlert->show();
}

void GroupHomePageViewController::inputAlert(KRInputAlert& alert, bool clickedButton,
                                             const std::optional<std::string>& inputText) {
  // Cancelling sends nothing, and the apply button was not disabled yet, so there is nothing to
  // restore. A note may be empty, but an email address has to be well formed; otherwise the user
  // gets a tip and can start again.
  if (!clickedButton) return;
  const std::string text = inputText.value_or("");
  if (alert.alertType() == KRInputAlert::kEmail && !KRCommonUtils::isValidateEmail(text)) {
    utils::KRUIUtils::showCommonTip(kBadEmail, view());
    return;
  }
  doApplyJoinInAction(text);
}

bool GroupHomePageViewController::onNavigationStack() const { return navigationController() != nullptr; }

std::string GroupHomePageViewController::applyWord() const {
  return groupInfo_ && isUnionGroup(*groupInfo_) ? "盟" : "群组";
}

// Sends the application and turns the answer into one of several states: joined, waiting for
// approval, or waiting for an email. The button is off while the request runs, so a second tap
// cannot send another. A failure or a join switches it on again; a pending application leaves it
// off.
void GroupHomePageViewController::doApplyJoinInAction(const std::optional<std::string>& message) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !groupInfo_) return;
  bottomButton->setEnabled(false);
  // The service admits a user holding an invitation at once, whatever the group's settings.
  const bool invited = KRMsgManager::shareInstance().groupInviteMe(conversationGroupId()).has_value();
  std::weak_ptr<GroupHomePageViewController> weak = sharedAs<GroupHomePageViewController>();
  sendEngineRequest(
      *engine,
      [weak, invited](const group_home_page_view_controller::Reply& reply) {
        auto self = weak.lock();
        // If the user has left the page, tips and alerts have no place to appear, and the answer
        // is dropped.
        if (!self || !self->onNavigationStack()) return;
        auto& group = *self->groupInfo_;
        const bool isUnion = isUnionGroup(group);
        if (!reply || KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) {
          // The limit answer gets its own alert, with a second button that opens the user's groups
          // or unions, where room can be made. Other errors take the common path.
          if (KorvaleEngineCore::getErrorCodeWithReponseDic(reply).value_or("") == kCodeJoinLimit) {
            auto alert = KRAlertView::make(
                "", utils::KRUIUtils::getLocalErrorMsgWithJsonRet(reply).value_or(""), std::string(kCancel), nullptr,
                std::string(isUnion ? kManageMyUnions : kManageMyGroups), [weak, isUnion] {
                  auto s = weak.lock();
                  auto nav = s ? s->navigationController() : nullptr;
                  if (!nav) return;
                  KRScreenFactories::MineGroupArgs args;
                  args.groupType = isUnion ? 1 : 0;
                  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kMineGroup, args), true);
                });
            alert->show();
          } else {
            utils::KRUIUtils::showErrorMsgWithJsonRet(reply, self->view(), nullptr);
          }
          self->bottomButton->setEnabled(true);
          return;
        }
        // An invitation overrides both checks. The value captured before sending is used, as the
        // invitation may no longer be stored when the answer comes.
        const bool needApply = !invited && self->isGroupNeedApply();
        const bool email = !invited && self->isEmailVerifyUnion();
        utils::KRUIUtils::showCommonTipWithHook(
            needApply || email ? kApplySent : (isUnion ? kJoinedUnion : kJoinedGroup), self->view());
        const std::string gid = self->conversationGroupId();
        auto& applied = KRGroupsManager::shareInstance().hasApplyGroupIds();
        // The steps of a join: the group enters the joined groups, and the page turns into a
        // member's. The redraw at the end of the handler then swaps the bars.
        auto joinNow = [&] {
          KRGroupsManager::shareInstance().addGroupInfo(self->groupInfo_);
          self->bVisitor = false;
          self->bottomButton->setEnabled(true);
        };
        if (!needApply && !email) {
          joinNow();
        } else if (!isUnion) {
          // The time is stored under the group id, where resetBottomView finds it on later visits
          // and works out whether the application is still pending.
          applied[gid] = base::Clock::now();
          const std::string title = getNewSettingText(kAppliedText, kDefaultWord, false);
          self->bottomButton->setTitle(title, ui::ControlState::Disabled);
          // An ordinary group that has to approve changes nothing but the button, so the full
          // redraw below is skipped.
          return;
        } else if (email) {
          KRAlertView::make("", std::string(kEmailNotice), std::string(kConfirm))->show();
          applied[gid] = base::Clock::now();
        } else if (self->isManageVerifyUnion()) {
          applied[gid] = base::Clock::now();
          self->bottomButton->setTitle(getNewSettingText(kAppliedText, kDefaultWord, true), ui::ControlState::Disabled);
        } else {
          joinNow();
        }
        self->refreshGroupInfoShow();
        if (self->tableView) self->tableView->reloadData();
      },
      [&](int32_t tag, base::Error* error) { return engine->groupApplyAddWitGroupId(conversationGroupId(), message, tag, error); }, "application");
}

// ---- Chat ----

void GroupHomePageViewController::pushScreen(const ui::ViewControllerPtr& screen) {
  if (auto nav = navigationController(); nav && screen) nav->pushViewController(screen, true);
}

// Looks for a chat of this group further down the stack, so that it can be returned to instead of
// opened twice. The nearest one wins: in a stack of root, chat, another screen and this page,
// index 2 is tried first and then 1. Both class name and peer must match.
ui::ViewControllerPtr GroupHomePageViewController::openGroupChatBelow() const {
  auto nav = navigationController();
  if (!nav || !groupInfo_) return nullptr;
  const std::string peer = KRCommonUtils::GroupChatIdFromGroupId(groupInfo_->groupChatId().value_or(""));
  const auto stack = nav->viewControllers();
  auto here = std::find_if(stack.begin(), stack.end(), [this](const auto& s) { return s.get() == this; });
  // From the screen below this one down to the second; the root is not searched.
  for (auto i = std::distance(stack.begin(), here) - 1; i >= 1; --i) {
    const auto& screen = stack[size_t(i)];
    if (screen->className() == KRScreenFactories::kChat.name && KRConversationScreen::peerIdOf(*screen) == peer)
      return screen;
  }
  return nullptr;
}

// Goes back to a chat that is already open below; failing that, the checks for a new one begin.
void GroupHomePageViewController::joinChatAction() {
  if (auto chat = openGroupChatBelow()) {
    navigationController()->popToViewController(chat, true);
    return;
  }
  showJoinChatRoomNotice();
}

// Chooses how a chat is opened. An ordinary group opens its group chat. A union whose chat id is
// its own id opens the same way for users below administrator. Otherwise the union has a chat
// room, which must be entered before it is shown; if that has happened already, it opens at once.
void GroupHomePageViewController::showJoinChatRoomNotice() {
  if (!groupInfo_) return;
  if (!isUnionGroup(*groupInfo_)) {
    openChatView(false);
    return;
  }
  const std::string chatId = groupInfo_->groupChatId().value_or("");
  if (chatId == conversationGroupId() && groupInfo_->role() < KRGroupInfo::kRoleAdministrator) {
    openChatView(false);
    return;
  }
  if (!KRChatRoomJoin::isEntered(chatId)) {
    joinChatRoom();
    return;
  }
  openChatView(true);
}

void GroupHomePageViewController::joinChatRoom() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !groupInfo_ || !isUnionGroup(*groupInfo_)) return;
  const std::string chatId = groupInfo_->groupChatId().value_or("");
  // Repeats the condition of showJoinChatRoomNotice, so that a direct call cannot enter a room for
  // a user who would be sent to the ordinary chat.
  if (chatId == conversationGroupId() && groupInfo_->role() < KRGroupInfo::kRoleAdministrator) return;
  std::weak_ptr<GroupHomePageViewController> weak = sharedAs<GroupHomePageViewController>();
  KRChatRoomJoin::join(chatId, view(), [weak] {
    if (auto self = weak.lock()) self->openChatView(true);
  });
}

// Conversation type 2 stands for a room and 0 for the group chat. The avatar is passed for a group
// chat alone, and only if the record holds it as text. The peer comes from groupChatId, which can
// differ from the group id for a union.
void GroupHomePageViewController::openChatView(bool isRoom) {
  auto nav = navigationController();
  if (!nav || !groupInfo_) return;
  KRScreenFactories::ChatArgs args;
  args.peerId = KRCommonUtils::GroupChatIdFromGroupId(groupInfo_->groupChatId().value_or(""));
  args.peerName = groupInfo_->name();
  if (!isRoom && groupInfo_->avatar().is_string()) args.avatar = groupInfo_->avatar().get<std::string>();
  args.conversationType = isRoom ? 2 : 0;
  args.groupInfo = groupInfo_;
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kChat, args), true);
  if (tableView) tableView->reloadData();
}

// The one place where an action name becomes a method call. The names must match those in
// informationRows, cardRow, feedRow and membersRow; a name missing from the table does nothing.
void GroupHomePageViewController::performRowAction(std::string_view action) {
  static const std::map<std::string_view, void (GroupHomePageViewController::*)()> actions = {
      {"showGroupFeeds", &GroupHomePageViewController::showGroupFeeds},
      {"showGroupMembers", &GroupHomePageViewController::showGroupMembers},
      {"scanTeamCard", &GroupHomePageViewController::scanTeamCard},
      {"editGroupDes", &GroupHomePageViewController::editGroupDes},
      {"unionChildGroup", &GroupHomePageViewController::unionChildGroup},
      {"unionTrainMsg", &GroupHomePageViewController::unionTrainMsg},
      {"showGroupUnion", &GroupHomePageViewController::showGroupUnion},
      {"showGroupLevel", &GroupHomePageViewController::showGroupLevel},
      {"selectGeoAction", &GroupHomePageViewController::selectGeoAction},
  };
  if (auto it = actions.find(action); it != actions.end()) (this->*(it->second))();
}

// The rule is tested again here, because the feed row stays tappable for users who may only read
// the note in it.
void GroupHomePageViewController::showGroupFeeds() {
  if (groupInfo_ && feedVisibility(*groupInfo_)) openTimeline();
}

void GroupHomePageViewController::openTimeline() {
  auto nav = navigationController();
  if (!nav || !groupInfo_) return;
  // Opened from the group's feeds: go back to them.
  const auto stack = nav->viewControllers();
  if (stack.size() >= 2 && stack.back().get() == this) {
    const auto& below = stack[stack.size() - 2];
    // Feeds and home page link to each other. Going back when the feeds of this group lie directly
    // below keeps the stack from growing with each round trip.
    if (group_home_page_view_controller::timelineGroupId(*below) == conversationGroupId()) {
      nav->popToViewController(below, true);
      return;
    }
  }
  KRScreenFactories::GroupTimelineArgs args;
  args.groupInfo = groupInfo_;
  args.timeLineType = 1;
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kGroupTimeline, args), true);
}

// A tap on a hidden member list stops here. The page is passed as the delegate so that members
// removed on the next screen reach groupMembersManDeletedMembers.
void GroupHomePageViewController::showGroupMembers() {
  if (!groupInfo_ || !memberVisibility(*groupInfo_)) return;
  KRScreenFactories::GroupArgs args;
  args.groupInfo = groupInfo_;
  args.delegate = std::shared_ptr<GroupMembersManDelegate>(sharedAs<GroupHomePageViewController>(), this);
  pushScreen(KRScreenFactories::make(KRScreenFactories::kGroupMembersMan, args));
}

void GroupHomePageViewController::scanTeamCard() {
  KRScreenFactories::BarcodeCardArgs args;
  args.groupInfo = groupInfo_;
  pushScreen(KRScreenFactories::make(KRScreenFactories::kBarcodeCard, args));
}

void GroupHomePageViewController::unionChildGroup() {
  KRScreenFactories::GroupArgs args;
  args.groupInfo = groupInfo_;
  pushScreen(KRScreenFactories::make(KRScreenFactories::kUnionGroups, args));
}

// Uses conversation type 3 and builds the chat id from the group's own id, not from groupChatId as
// openChatView does. Visitors do not get the row, and the check here covers other ways in.
void GroupHomePageViewController::unionTrainMsg() {
  if (bVisitor || !groupInfo_) return;
  KRScreenFactories::ChatArgs args;
  args.peerId = KRCommonUtils::GroupChatIdFromGroupId(conversationGroupId());
  args.peerName = groupInfo_->name();
  if (groupInfo_->avatar().is_string()) args.avatar = groupInfo_->avatar().get<std::string>();
  args.conversationType = 3;
  args.groupInfo = groupInfo_;
  pushScreen(KRScreenFactories::make(KRScreenFactories::kChat, args));
}

// A union the user has joined is opened with its stored record. For another one a small record is
// made: the id lets the new page send its requests, and the kind makes it appear as a union before
// the first reply.
void GroupHomePageViewController::showGroupUnion() {
  if (!groupInfo_) return;
  const auto unionId = groupInfo_->groupInUnionId();
  if (!unionId || unionId->empty()) return;
  KRScreenFactories::GroupHomeArgs args;
  args.groupInfo = KRGroupsManager::shareInstance().getGroupInfoByGid(*unionId);
  if (!args.groupInfo) {
    args.groupInfo = std::make_shared<KRGroupInfo>();
    args.groupInfo->setGroupId(*unionId);
    args.groupInfo->cat2 = KRGroupInfo::kCat2Union;
  }
  pushScreen(KRScreenFactories::make(KRScreenFactories::kGroupHome, args));
}

// The web host comes from the deployment settings, and without one the tap does nothing. The id is
// passed through the query builder, which escapes it for the address.
void GroupHomePageViewController::showGroupLevel() {
  const std::string host = DeploymentSettings::text(KRMsgLinkerHandler::kWebHostSetting);
  if (host.empty()) return;
  const std::string query = base::buildQuery({{"gid", conversationGroupId()}});
  KRMsgLinkerHandler::handleDealWithHref("http://" + host + "/group_level?" + query, navigationController());
}

// The chosen place returns through locationSelectWithLong, which stores and sends it. The weak
// pointer matters because the map screen can outlast this page.
void GroupHomePageViewController::selectGeoAction() {
  std::weak_ptr<GroupHomePageViewController> weak = sharedAs<GroupHomePageViewController>();
  pushScreen(groupPlaceScreen(groupInfo_, [weak](double lon, double lat, const std::optional<std::string>& address,
                                                 const std::optional<std::string>& title,
                                                 const std::optional<std::string>& poiid) {
    if (auto self = weak.lock()) self->locationSelectWithLong(lon, lat, address, title, poiid);
  }));
}

void GroupHomePageViewController::groupPageExpandCellInviteAction(GroupPageExpandViewCell&) {
  KRScreenFactories::GroupArgs args;
  args.groupInfo = groupInfo_;
  pushScreen(KRScreenFactories::make(KRScreenFactories::kInviteFriend, args));
}

void GroupHomePageViewController::groupEditAction(ui::Control*) {
  if (!groupInfo_) return;
  KRScreenFactories::SingleChatSetArgs args;
  args.groupInfo = groupInfo_;
  // Asks the joined groups instead of bVisitor, so the settings screen goes by what is stored at
  // the moment of the tap. The user's own record is added just for a member.
  const bool joined = KRGroupsManager::shareInstance().getGroupInfoByGid(conversationGroupId()) != nullptr;
  auto engine = KorvaleEngine::shareInstancePtr();
  if (joined && engine && engine->userInfo()) {
    engine->userInfo()->role = KRGroupInfo::kRoleMember;
    args.userInfos.push_back(engine->userInfo());
  }
  args.bVisitor = !joined;
  args.csDelegate = std::shared_ptr<ChatSetDelegate>(sharedAs<GroupHomePageViewController>(), this);
  pushScreen(KRScreenFactories::make(KRScreenFactories::kSingleChatSet, args));
}

// ---- Plug-ins ----

const nlohmann::json* GroupHomePageViewController::pluginOf(GroupPluginViewCell& cell) {
  // Cells are reused, so the plug-in is found by the row the cell is in now, not by anything
  // remembered in it. The result points into groupPluginInfos and is valid until that list is
  // rebuilt, so callers use it at once.
  auto path = tableView ? tableView->indexPathForCell(cell) : std::nullopt;
  if (!path || sectionKind(path->section) != SectionKind::Plugins || size_t(path->row) >= groupPluginInfos.size())
    return nullptr;
  return &groupPluginInfos[size_t(path->row)];
}

// The address is assembled by the engine from the group id and the plug-in's client id, and the
// page is opened as a signed-in one. Without a client id there is nothing to open.
void GroupHomePageViewController::groupPluginViewCellWithBannerAction(GroupPluginViewCell& cell) {
  const auto* plugin = pluginOf(cell);
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!plugin || !engine) return;
  const std::string clientId = group_home_page_view_controller::textOf(*plugin, "client_id");
  if (clientId.empty()) return;
  KRScreenFactories::CommonWebArgs args;
  args.address = engine->assemblePluginUrl(conversationGroupId(), clientId);
  args.signedInPage = true;
  pushScreen(KRScreenFactories::make(KRScreenFactories::kWebViewWithProduct, args));
}

void GroupHomePageViewController::groupPluginViewCellWithExpandBannerAction(GroupPluginViewCell& cell) {
  const auto* plugin = pluginOf(cell);
  if (!plugin) return;
  const std::string href = group_home_page_view_controller::textOf(base::json::dictForKey(*plugin, "display_content"), "href");
  auto nav = navigationController();
  // Links go only through the router; a screen it answers with is shown.
  if (auto screen = KRMsgLinkerHandler::handleDealWithHref(href, nav)) pushScreen(screen);
}

// In a grid the href is a keyword for a part of this page, not a link, and an unknown keyword does
// nothing. The index comes from the cell and is checked against the current pictures, since a
// reply may have changed them.
void GroupHomePageViewController::groupPluginViewCellWithGridView(GroupPluginViewCell& cell, int itemIndex) {
  const auto* plugin = pluginOf(cell);
  auto nav = navigationController();
  if (!plugin || !nav || !groupInfo_ || itemIndex < 0) return;
  const auto pics = base::json::arrayForKey(base::json::dictForKey(*plugin, "display_content"), "pics");
  if (size_t(itemIndex) >= pics.size()) return;
  const std::string href = group_home_page_view_controller::textOf(pics[size_t(itemIndex)], "href");
  if (href == "feed") {
    openTimeline();
  } else if (href == "chat") {
    // Either sign of a visitor is enough to refuse, as the role and the flag are updated at
    // different moments.
    if (groupInfo_->role() == 0 || bVisitor) {
      showAlertWithMsg(std::string(kNotMemberNoChat));
      return;
    }
    joinChatAction();
  } else if (href == "union") {
    unionChildGroup();
  } else if (href == "unionGroup") {
    KRScreenFactories::GroupHomeArgs args;
    const std::string unionId = groupInfo_->groupInUnionId().value_or("");
    args.groupInfo = KRGroupsManager::shareInstance().getGroupInfoByGid(unionId);
    // As in showGroupUnion, a union that is not among the joined groups gets a small record with
    // its id. Without an id no screen is opened.
    if (!args.groupInfo) {
      args.groupInfo = std::make_shared<KRGroupInfo>();
      args.groupInfo->setGroupId(unionId);
    }
    if (!unionId.empty()) pushScreen(KRScreenFactories::make(KRScreenFactories::kGroupHome, args));
  } else if (href == "activity") {
    KRScreenFactories::MineTimeLineArgs args;
    args.acType = 3;
    args.groupInfo = groupInfo_;
    pushScreen(KRScreenFactories::make(KRScreenFactories::kMineTimeLine, args));
  } else if (href == "member") {
    KRScreenFactories::GroupArgs args;
    args.groupInfo = groupInfo_;
    args.delegate = std::shared_ptr<GroupMembersManDelegate>(sharedAs<GroupHomePageViewController>(), this);
    pushScreen(KRScreenFactories::make(KRScreenFactories::kGroupMembersMan, args));
  } else if (href == "details") {
    groupEditAction(nullptr);
  } else if (href == "vipgroup") {
    KRScreenFactories::GroupArgs args;
    args.groupInfo = groupInfo_;
    pushScreen(KRScreenFactories::make(KRScreenFactories::kGroupVIP, args));
  }
}

// ---- Callbacks of the member list and the chat settings ----

void GroupHomePageViewController::groupMembersManDeletedMembers(
    const std::vector<std::shared_ptr<KRGroupMemberInfo>>& members, int /*listCount*/) {
  if (!groupInfo_) return;
  // The subtraction is done in 64 bits and cannot fall below 1: with 3 members on record and 5
  // removed the count becomes 1, not a negative number or a wrapped one.
  groupInfo_->setMemberCount(int32_t(std::max<int64_t>(1, int64_t(groupInfo_->memberCount) - int64_t(members.size()))));
  refreshGroupInfoShow();
}

void GroupHomePageViewController::ChatSetChangeGroupName(const std::optional<std::string>& name) {
  if (!groupInfo_) return;
  groupInfo_->setName(name);
  refreshTitle();
}

void GroupHomePageViewController::refreshApplyJoinBottomButton() {
  // Called from outside after an application or a join; header, bar and rows all depend on the
  // membership.
  refreshGroupInfoShow();
  if (tableView) tableView->reloadData();
}

// ---- Listeners ----

void GroupHomePageViewController::groupsManagerReset(const std::vector<GroupPtr>&) {
  if (!groupInfo_) return;
  // Finding the group among the joined ones means the user belongs to it now.
  if (auto stored = KRGroupsManager::shareInstance().getGroupInfoByGid(conversationGroupId())) {
    bVisitor = false;
    // A record that already has a role is replaced by the stored one. With role 0 the page was
    // showing a visitor, so its own record is kept and corrected: the role becomes member and the
    // count goes up, from 10 to 11. The next call finds a role and does not count the user again.
    if (groupInfo_->role() != 0) {
      groupInfo_ = stored;
    } else {
      groupInfo_->setRole(KRGroupInfo::kRoleMember);
      groupInfo_->setMemberCount(groupInfo_->memberCount + 1);
    }
    if (!pluginArray.empty()) groupPluginInfos = sortDataScoure(pluginArray);
  }
  refreshGroupInfoShow();
  if (tableView) tableView->reloadData();
}

void GroupHomePageViewController::msgsAdded(const std::vector<MsgPtr>& msgs, const ConversationPtr& conversation) {
  if (!conversation || !tableView) return;
  const std::string gid = conversationGroupId();
  // Messages of other chats are of no concern. Those of this group reload the table even for
  // members.
  if (conversation->peerId != KRCommonUtils::GroupChatIdFromGroupId(gid)) return;
  tableView->reloadData();
  // An approved application shows as the user joining: the joined groups
  // learn the group, and the page turns into a member's when they do.
  if (!bVisitor) return;
  auto engine = KorvaleEngine::shareInstancePtr();
  const std::string me = engine ? engine->uid() : std::string();
  for (const auto& msg : msgs) {
    if (!msg || msg->msgType != KRMsgType::kGroupMemberJoined) continue;
    const nlohmann::json user = base::json::dictForKey(base::json::dictForKey(msg->msgDic(), "body"), "user");
    const std::string joined = group_home_page_view_controller::textOf(user, "id").empty() ? group_home_page_view_controller::textOf(user, "uid") : group_home_page_view_controller::textOf(user, "id");
    // An unknown own id is empty, and so is the id of a message without a user; without the first
    // test the two would match.
    if (!me.empty() && joined == me) {
      // The check makes the joined groups fetch the group. Their reset then reaches
      // groupsManagerReset, which turns the page into a member's. One matching message is enough,
      // so the loop ends.
      KRGroupsManager::shareInstance().checkGroupWithGid(gid);
      return;
    }
  }
}

// ---- Table ----

void GroupHomePageViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
  if (!bkImageView) return;
  const double y = scrollView.contentOffset().y;
  bkImageView->setFrame(coverFrameForOffset(y, std::nullopt));
  // The pull only turns the indicator; it reloads nothing.
  if (!loadingView || !loadingBgView) return;
  // The lowest point is 64 below the system's vertical shift, which keeps the indicator near the
  // top however far the user pulls.
  const PullIndicator state = pullIndicatorForOffset(y, utils::KRUIUtils::getDelYPos() + 64);
  // The rule works in degrees and the transform in radians.
  loadingView->setTransform(ui::Transform::rotation(state.degrees * M_PI / 180));
  const ui::Rect bg = loadingBgView->frame();
  loadingBgView->setFrame(ui::Rect(bg.x(), state.backgroundTop, bg.width(), bg.height()));
  loadingBgView->setAlpha(state.alpha);
}

// Sections come in a fixed order: components, then one for plug-ins if there are some, then the
// information. With two components and a plug-in, sections 0 and 1 are components, 2 is plug-ins
// and 3 is information. The section count and informationSection follow the same arithmetic and
// must change together with this.
GroupHomePageViewController::SectionKind GroupHomePageViewController::sectionKind(int section) const {
  if (size_t(section) < componentsArray.size()) return SectionKind::Component;
  if (!groupPluginInfos.empty() && size_t(section) == componentsArray.size()) return SectionKind::Plugins;
  return SectionKind::Information;
}

int GroupHomePageViewController::numberOfSectionsInTableView(ui::TableView&) {
  return int(componentsArray.size()) + (groupPluginInfos.empty() ? 0 : 1) + 1;
}

int GroupHomePageViewController::tableViewNumberOfRowsInSection(ui::TableView&, int section) {
  switch (sectionKind(section)) {
    case SectionKind::Component:
      return int(base::json::arrayForKey(componentsArray[size_t(section)], "content").size());
    case SectionKind::Plugins:
      return int(groupPluginInfos.size());
    case SectionKind::Information:
      if (!groupInfo_) return 0;
      // The three are feeds, members and the card. The number has to match the keys written by
      // tableDataModule, where the further rows start at r3.
      return 3 + int(informationRows(*groupInfo_, bVisitor, groupUnionName, childgroupsCount).size());
  }
  return 0;
}

double GroupHomePageViewController::tableViewHeightForHeaderInSection(ui::TableView&, int section) {
  // The first section follows the header directly, so it has no gap above it.
  return section == 0 ? 0 : GroupPluginViewCell::kGap;
}

ui::ViewPtr GroupHomePageViewController::tableViewViewForHeaderInSection(ui::TableView&, int) {
  auto gap = std::make_shared<ui::View>(ui::Rect(0, 0, kCoverSide, GroupPluginViewCell::kGap));
  gap->setBackgroundColor(ui::Color::clear());
  return gap;
}

nlohmann::json GroupHomePageViewController::feedRow() const {
  return {{"nameLabel", "动态"}, {"action", "showGroupFeeds"}, {"cellType", 0}, {"cellGenre", "feed"}};
}

// Type 1 makes room for the invitation area. The row height and the cell content both come from
// this dictionary, so they agree on whether the area is there.
nlohmann::json GroupHomePageViewController::membersRow() const {
  const bool invite = groupInfo_ && showInviteSectionReal(*groupInfo_, bVisitor);
  return {{"nameLabel", "成员"}, {"action", "showGroupMembers"}, {"cellType", invite ? 1 : 0}, {"cellGenre", "members"}};
}

int GroupHomePageViewController::informationSection() const {
  return int(componentsArray.size()) + (groupPluginInfos.empty() ? 0 : 1);
}

// Describes the information section for the shared cell configurator, with "s" and the section
// number outside and "r" and the row number inside. With one component and some plug-ins the key
// is "s2". It is built afresh on each call, so heights, cells and taps follow the current record
// and no copy can go stale.
nlohmann::json GroupHomePageViewController::tableDataModule() const {
  nlohmann::json table = nlohmann::json::object();
  if (!groupInfo_) return table;
  const auto& cfg = KRCellCommonCfg::shareInstance();
  nlohmann::json section = {{"r0", feedRow()}, {"r1", membersRow()}};
  const InfoRow card = cardRow(*groupInfo_);
  nlohmann::json cardDict = cfg.settingModuleWith(card.title, card.value, "", true, 0, false, card.action, card.cellType);
  cardDict["rightAvatar"] = {{"imgName", kBarcodePicture}};
  section["r2"] = std::move(cardDict);
  // Rows whose cell needs more than its text name the operation that fills it.
  static const std::map<std::string_view, std::string> configs = {{"editGroupDes", "configGroupDes:"},
                                                                  {"selectGeoAction", "configGroupAddress:"},
                                                                  {"showGroupUnion", "configUnionName:"}};
  int r = 3;
  for (const auto& row : informationRows(*groupInfo_, bVisitor, groupUnionName, childgroupsCount)) {
    // The operation names must match those in registerCellOperations exactly; a row without one is
    // filled from its value.
    const auto config = configs.find(row.action);
    section["r" + std::to_string(r++)] =
        cfg.settingModuleWith(row.title, row.value, config == configs.end() ? "" : config->second, true, 0,
                              isArrangedRow(row.action), row.action, row.cellType);
  }
  table["s" + std::to_string(informationSection())] = std::move(section);
  return table;
}

void GroupHomePageViewController::registerCellOperations() {
  using Answer = KRCellOperations::Answer;
  // The page owns the operations, so they hold it weakly. They run when a cell is configured and
  // read the record at that time, which is how a changed description or place shows after a
  // reload.
  std::weak_ptr<GroupHomePageViewController> weak = sharedAs<GroupHomePageViewController>();
  // The description row stays tappable but shows no arrow.
  cellOperations.setWithCell("configGroupDes:", [weak](ui::TableViewCell& cell) -> Answer {
    auto self = weak.lock();
    if (auto* c = dynamic_cast<ChatSettingCell*>(&cell)) c->settingDisClosure->setHidden(true);
    return self && self->groupInfo_ ? self->groupInfo_->intra().value_or("") : std::string();
  });
  cellOperations.setWithCell("configGroupAddress:", [weak](ui::TableViewCell& cell) -> Answer {
    auto self = weak.lock();
    const std::string place = self && self->groupInfo_ ? placeText(*self->groupInfo_) : std::string();
    if (auto* c = dynamic_cast<ChatSettingCell*>(&cell); c && place.empty()) c->settingDisClosure->setHidden(true);
    return place;
  });
  // A union's name follows its mark.
  cellOperations.setWithCell("configUnionName:", [weak](ui::TableViewCell& cell) -> Answer {
    auto self = weak.lock();
    if (!self) return std::string();
    auto* c = dynamic_cast<ChatSettingCell*>(&cell);
    if (c && self->groupInfo_ && self->groupInfo_->groupInUnionId()) {
      c->settingDisClosure->setHidden(false);
      c->settingSwitch->setHidden(true);
      const ui::Rect text = c->cellRightLabel->frame();
      c->cellRightAvatar->setImage(ui::Image::named(kUnionMark));
      // The mark takes the start of the text column, centred on the text's height, and the label
      // moves behind it: 13 for the mark and 6 for the gap leave 180 - 19 = 161. settingRowCell
      // puts both frames back when the cell is reused.
      c->cellRightAvatar->setFrame(ui::Rect(group_home_page_view_controller::kRightTextX, text.y() + (text.height() - 13) / 2, 13, 13));
      c->cellRightAvatar->setHidden(false);
      c->cellRightLabel->setFrame(ui::Rect(group_home_page_view_controller::kRightTextX + 13 + 6, text.y(), group_home_page_view_controller::kRightTextWidth - 19, text.height()));
    }
    return self->groupUnionName;
  });
}

double GroupHomePageViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
  switch (sectionKind(indexPath.section)) {
    case SectionKind::Component: {
      const auto rows = base::json::arrayForKey(componentsArray[size_t(indexPath.section)], "content");
      if (size_t(indexPath.row) < rows.size()) {
        const auto items = base::json::arrayForKey(rows[size_t(indexPath.row)], "content");
        // The first item alone decides: a picture needs 54 points and 7 above and below. Other
        // rows have the standard height.
        if (!items.empty() && group_home_page_view_controller::textOf(items[0], "type") == "img") return 68;
      }
      return group_home_page_view_controller::kRowHeight;
    }
    case SectionKind::Plugins:
      if (size_t(indexPath.row) >= groupPluginInfos.size()) return 0;
      // The gap is taken off the cell's own figure because the space between sections is provided
      // by the section headers.
      return GroupPluginViewCell::getHeightWithGroupPluginCell(groupPluginInfos[size_t(indexPath.row)]) -
             GroupPluginViewCell::kGap;
    case SectionKind::Information:
      // The two expanding rows work out their height from the same data their cells are filled
      // with, and the rest asks the configurator.
      if (indexPath.row == 0) return GroupPageExpandViewCell::getHeightWithGroupPageCell(feedRow(), feedInfo);
      if (indexPath.row == 1) return GroupPageExpandViewCell::getHeightWithGroupPageCell(membersRow(), feedInfo);
      return KRCellCommonCfg::shareInstance().heightForCommonTableCellAt(indexPath, tableDataModule());
  }
  return group_home_page_view_controller::kRowHeight;
}

// The note that stands in for members or feeds the user may not see.
std::string GroupHomePageViewController::hiddenNote(std::string_view key) const {
  // Needs a record to be set. Level 3 names the managers and level 1 the members; for other levels
  // the note is empty and the row stays blank.
  const uint32_t level = settingLevel(*groupInfo_, key);
  if (level == 3) return getNewSettingText(kManagersOnly, "群", isUnionGroup(*groupInfo_));
  return level == 1 ? std::string(kMembersOnly) : std::string();
}

// Parts of a cell that lie over the row take the touches, so they get a recognizer of their own.
// This must be called just once for a cell, when it is created, or a reused cell would collect
// several and react several times.
void GroupHomePageViewController::addRowTaps(const std::vector<std::shared_ptr<ui::View>>& parts) {
  std::weak_ptr<GroupHomePageViewController> weak = sharedAs<GroupHomePageViewController>();
  for (const auto& part : parts) {
    if (!part) continue;
    part->setUserInteractionEnabled(true);
    part->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& tap) {
      if (tap.state() != ui::GestureRecognizerState::Recognized) return;
      if (auto self = weak.lock()) self->handleTapAt(tap);
    }));
  }
}

void GroupHomePageViewController::handleTapAt(ui::GestureRecognizer& recognizer) {
  if (!tableView) return;
  // The row is found from the position of the touch, so a reused cell selects the row it stands in
  // now, and the tap takes the same way as an ordinary selection.
  if (auto path = tableView->indexPathForRowAtPoint(recognizer.locationInView(tableView.get())))
    tableViewDidSelectRowAtIndexPath(*tableView, *path);
}

ui::TableViewCellPtr GroupHomePageViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                const ui::IndexPath& indexPath) {
  const SectionKind kind = sectionKind(indexPath.section);
  if (kind == SectionKind::Plugins) {
    auto cell = std::dynamic_pointer_cast<GroupPluginViewCell>(
        table.dequeueReusableCell(std::string(GroupPluginViewCell::kInterfaceName)));
    if (!cell) {
      cell = GroupPluginViewCell::loadFromInterface();
      // The delegate is set when the cell is created and stays through reuse, because cells are
      // reused within this table.
      cell->delegate = std::shared_ptr<GroupPluginViewCellDelegate>(sharedAs<GroupHomePageViewController>(), this);
    }
    const size_t n = groupPluginInfos.size();
    const size_t r = size_t(indexPath.row);
    // The code tells the cell where it stands: -1 alone, 0 first, 1 in the middle, 2 last. Three
    // plug-ins get 0, 1 and 2.
    cell->resetSepBg(r == 0 ? (n == 1 ? -1 : 0) : (r + 1 == n ? 2 : 1));
    if (r < n) {
      const double height = GroupPluginViewCell::getHeightWithGroupPluginCell(groupPluginInfos[r]) - GroupPluginViewCell::kGap;
      const ui::Rect mark = cell->settingDisClosure->frame();
      // The arrow is centred with the same height the row is given, so the two calculations must
      // stay alike.
      cell->settingDisClosure->setFrame(ui::Rect(mark.x(), (height - mark.height()) / 2, mark.width(), mark.height()));
      cell->setPluginInfo(groupPluginInfos[r]);
    }
    return cell;
  }
  if (kind == SectionKind::Information && groupInfo_ && indexPath.row == 0) {
    auto cell = std::dynamic_pointer_cast<GroupPageExpandViewCell>(
        table.dequeueReusableCell(std::string(GroupPageExpandViewCell::kFeedInterface)));
    if (!cell) {
      cell = GroupPageExpandViewCell::loadFromInterface(GroupPageExpandViewCell::kFeedInterface);
      addRowTaps({cell->feedButtonBg, cell->feedText});
    }
    cell->setFeedInfo(feedInfo);
    cell->resetSepBg(0);
    // With no feed to show, the text says either that there is none yet or who may read them. The
    // visibility rule chooses, so a hidden feed is not described as an empty one.
    if (!feedInfo || feedInfo->feedId.value_or("").empty()) {
      cell->feedText->setHidden(false);
      cell->feedText->setText(feedVisibility(*groupInfo_) ? std::string(kNoFeedYet)
                                                           : hiddenNote(KRGroupInfo::kStatusReadRole));
    }
    return cell;
  }
  if (kind == SectionKind::Information && groupInfo_ && indexPath.row == 1) {
    auto cell = std::dynamic_pointer_cast<GroupPageExpandViewCell>(
        table.dequeueReusableCell(std::string(GroupPageExpandViewCell::kMembersInterface)));
    if (!cell) {
      cell = GroupPageExpandViewCell::loadFromInterface(GroupPageExpandViewCell::kMembersInterface);
      addRowTaps({cell->membersButtonBg, cell->imageGridView});
      cell->delegate = std::shared_ptr<GroupPageExpandViewCellDelegate>(sharedAs<GroupHomePageViewController>(), this);
    }
    cell->setGroupInfo(groupInfo_);
    cell->setContentDic(membersRow());
    cell->setGridImages(groupMembers);
    cell->inviteTipLabel->setText(std::string(kInviteCaption));
    const bool visible = memberVisibility(*groupInfo_);
    // Note and member pictures exclude each other, and both are set on each pass because a reused
    // cell may still show the other state.
    cell->visibleTipLabel->setHidden(visible);
    cell->imageGridView->setHidden(!visible);
    if (!visible) cell->visibleTipLabel->setText(hiddenNote(KRGroupInfo::kMemberReadRole));
    return cell;
  }
  const double height = tableViewHeightForRowAtIndexPath(table, indexPath);
  auto cell = std::static_pointer_cast<ChatSettingCell>(settingRowCell(table, indexPath, height));
  if (kind == SectionKind::Component) {
    const auto rows = base::json::arrayForKey(componentsArray[size_t(indexPath.section)], "content");
    const size_t r = size_t(indexPath.row);
    const size_t n = rows.size();
    // Uses the same place codes as the plug-in cells. A row number beyond the content leaves the
    // cell in its reset state.
    if (r < n) fillComponentRow(*cell, rows[r], r == 0 ? (n == 1 ? -1 : 0) : (r + 1 == n ? 2 : 1));
  } else {
    // Runs after settingRowCell, so the configurator and the row operations work on a clean cell
    // and their changes are not overwritten.
    KRCellCommonCfg::shareInstance().configCell(cell, indexPath, tableDataModule(),
                                                sharedAs<GroupHomePageViewController>());
  }
  // The configurator sizes the row button for its own tables' rows.
  cell->SettingBg->setFrame(ui::Rect(0, 0, kCoverSide, height));
  cell->botSep->setFrame(ui::Rect(0, height - 0.5, kCoverSide, 0.5));
  return cell;
}

// A settings row reset to this page's look: grey right-aligned title, the
// right-hand text hidden on one line from x 113, the arrow centred.
ui::TableViewCellPtr GroupHomePageViewController::settingRowCell(ui::TableView& table, const ui::IndexPath& indexPath,
                                                                 double height) {
  auto cell =
      std::dynamic_pointer_cast<ChatSettingCell>(table.dequeueReusableCell(std::string(ChatSettingCell::kReuseIdentifier)));
  if (!cell) {
    cell = ChatSettingCell::loadFromInterface();
    // The row button takes the touches: its tap selects the row it is in now.
    std::weak_ptr<GroupHomePageViewController> weak = sharedAs<GroupHomePageViewController>();
    std::weak_ptr<ChatSettingCell> weakCell = cell;
    // Added only to a new cell, so reuse does not multiply it. Page and cell are both weak here:
    // the button belongs to the cell, and a strong pointer would keep it alive.
    cell->SettingBg->addAction(
        [weak, weakCell] {
          auto self = weak.lock();
          auto tapped = weakCell.lock();
          if (!self || !tapped || !self->tableView) return;
          if (auto path = self->tableView->indexPathForCell(*tapped))
            self->tableViewDidSelectRowAtIndexPath(*self->tableView, *path);
        },
        ui::ControlEvent::TouchUpInside);
  }
  // A component picture row centres its title; a grown row keeps it on the first line.
  const bool component = sectionKind(indexPath.section) == SectionKind::Component;
  // A standard row gives (44 - 20) / 2 = 12. A component picture row gives (68 - 20) / 2 = 24, the
  // same height at which fillComponentRow puts the text beside the picture.
  const double top = ((component ? height : group_home_page_view_controller::kRowHeight) - 20) / 2;
  // From here on everything an earlier row may have changed is set back: switch, arrow, label
  // place, colours and line count. A property that some row alters has to be restored here, or it
  // would show up in another row.
  cell->setBHideRightCtl(false);
  cell->setBShowSwitch(false);
  cell->setBShowNewFeature(false);
  cell->SettingBg->setUserInteractionEnabled(true);
  cell->settingLabel->setFrame(ui::Rect(0, top, group_home_page_view_controller::kRightTextX - 13, 20));
  cell->settingLabel->setTextAlignment(ui::TextAlignment::Right);
  cell->settingLabel->setTextColor(ui::Color::rgb255(140, 140, 140));
  cell->settingLabel->setFont(ui::Font::systemFont(16));
  cell->cellRightLabel->setHidden(true);
  cell->cellRightLabel->setNumberOfLines(1);
  cell->cellRightLabel->setTextAlignment(ui::TextAlignment::Left);
  cell->cellRightLabel->setTextColor(ui::Color::rgb255(51, 51, 51));
  cell->cellRightLabel->setFrame(ui::Rect(group_home_page_view_controller::kRightTextX, top, group_home_page_view_controller::kRightTextWidth, 20));
  cell->cellRightAvatar->setHidden(true);
  cell->cellRightAvatar->setFrame(ui::Rect(260, top, 20, 20));
  const ui::Rect arrow = cell->settingDisClosure->frame();
  cell->settingDisClosure->setFrame(ui::Rect(arrow.x(), (height - arrow.height()) / 2, arrow.width(), arrow.height()));
  // A picture of an earlier component row would stay visible in whatever row reuses the cell.
  if (auto old = cell->settingContainer->viewWithTag(group_home_page_view_controller::kComponentPictureTag)) old->removeFromSuperview();
  return cell;
}

// A component row: a title and a text, or a picture with an optional text;
// no arrow and no action.
void GroupHomePageViewController::fillComponentRow(ChatSettingCell& cell, const nlohmann::json& row, int place) {
  cell.setBHideRightCtl(true);
  cell.settingDisClosure->setHidden(true);
  cell.settingSwitch->setHidden(true);
  cell.settingLabel->setText(group_home_page_view_controller::textOf(row, "title"));
  cell.setCellType(place);
  const auto items = base::json::arrayForKey(row, "content");
  // Without content the row shows its title alone; the right-hand label is still hidden from the
  // reset.
  if (items.empty()) return;
  auto& label = *cell.cellRightLabel;
  label.setHidden(false);
  if (group_home_page_view_controller::textOf(items[0], "type") == "text") {
    label.setText(group_home_page_view_controller::textOf(items[0], "value"));
    return;
  }
  if (group_home_page_view_controller::textOf(items[0], "type") != "img") return;
  const std::string url = group_home_page_view_controller::textOf(items[0], "value");
  // Component pictures come only from the web.
  if (KRImageLoader::isWebAddress(url)) {
    auto picture = std::make_shared<ui::ImageView>(ui::Rect(group_home_page_view_controller::kRightTextX, 7, group_home_page_view_controller::kComponentPicture, group_home_page_view_controller::kComponentPicture));
    picture->setTag(group_home_page_view_controller::kComponentPictureTag);
    KRImageLoader::shared().setImage(picture, url);
    cell.settingContainer->addSubview(picture);
  }
  const ui::Rect text = label.frame();
  // Beside a picture the text starts at 113 + 54 + 8 = 175 and has 180 - 62 = 118 points left. The
  // space is kept even if the picture's address was refused.
  label.setFrame(ui::Rect(group_home_page_view_controller::kRightTextX + group_home_page_view_controller::kComponentPicture + 8, 24, group_home_page_view_controller::kRightTextWidth - group_home_page_view_controller::kComponentPicture - 8, text.height()));
  // Only a second item of type text is used. Without one the label is emptied and hidden, so the
  // picture stands alone.
  const bool secondIsText = items.size() > 1 && group_home_page_view_controller::textOf(items[1], "type") == "text";
  label.setText(secondIsText ? group_home_page_view_controller::textOf(items[1], "value") : std::string());
  label.setHidden(!secondIsText);
}

void GroupHomePageViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                   const ui::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  // Plug-in cells report their taps through their delegate and component rows have no action, so
  // both end here after the highlight is removed.
  if (sectionKind(indexPath.section) != SectionKind::Information || !groupInfo_) return;
  // The rows are built again and the tapped one looked up, so the action fits the current record.
  // A row that no longer exists is not found and nothing happens.
  const nlohmann::json rows = tableDataModule();
  if (const auto* row = KRCellCommonCfg::rowAt(indexPath, rows)) performRowAction(base::json::stringForKey(*row, "action"));
}

}  // namespace parlix
