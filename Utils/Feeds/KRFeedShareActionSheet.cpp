/*
 * Builds the action sheet of one feed and carries out what is tapped on it. Opening shows the rows
 * that the feed alone allows; for a group feed other than a meal a role request then goes out, and
 * its reply rebuilds the row in place. A tap on an operation arrives as an action name and a tap
 * on a share target as a row number, and both lead to a request, a screen or a message. The
 * methods share shareFeedInfo_, which must be set first; the screen and the owner are held weakly,
 * so late replies find them or do nothing.
 */
#include "Utils/Feeds/KRFeedShareActionSheet.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRActivityInfo.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRRubMealInfo.h"
#include "Engine/Model/KRShareLinkInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRAssemableMsgUtils.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRCustomerAlert.h"
#include "Utils/KRTextFormat.h"
#include "Utils/Shell/KRSDKShareView.h"
#include "Utils/Views/KRActionSheet.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "data/KRShareBySendMsgUtils.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/social/RuZoduSDK.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix {

namespace kr_feed_share_action_sheet {

using json = nlohmann::json;
using Sheet = KRFeedShareActionSheet;

// Key inside the feed's props; isEssence reads it and updateEssenceFeed writes it, so the two must
// keep using the same one.
constexpr std::string_view kEssenceKey = "group_status_type";
// Shown when the role request itself succeeds but its reply has no whole-number role.
constexpr std::string_view kRoleUnreadable = "数据异常，请稍后再试";
// The application's own picture, for shares without one of their own.
constexpr std::string_view kAppIcon = "icon";

// Makes one row entry. The highlighted icon is the plain icon's name with "_hover" added, so both
// pictures have to exist under those names. Equal arguments give equal JSON, which
// KRFeedShareActionSheet::holds relies on.
json item(std::string_view op, std::string_view icon, std::string_view action) {
  return {{KRCustomerSheet::kOpKey, op},
          {KRCustomerSheet::kIconKey, icon},
          {KRCustomerSheet::kIconHighLightKey, std::string(icon) + "_hover"},
          {KRCustomerSheet::kActionKey, action}};
}

// Action names; the sheet runs an item by the name it carries.
constexpr std::string_view kActDelete = "beforeDeleteActionConfirmActionSheetWithTag";
constexpr std::string_view kActReport = "doReportFeedSheetAction";
constexpr std::string_view kActStick = "doStickFeedSheetAction";
constexpr std::string_view kActUnstick = "doCancelStickFeedSheetAction";
constexpr std::string_view kActEssence = "updateEssenceFeed";
constexpr std::string_view kActJoin = "joinActivitySheetAction";
constexpr std::string_view kActExit = "exitActivitySheetAction";
constexpr std::string_view kActEdit = "editActivitySheetAction";
// Carried by two items, cancelling an activity and cancelling a meal; the method behind it tells
// them apart by the feed's kind.
constexpr std::string_view kActCancel = "beforeDeleteActionConfirmAlertViewWithTag";
constexpr std::string_view kActNotice = "sendGroupActivityMsg";
constexpr std::string_view kActSubscribe = "shareToSunscribe";
constexpr std::string_view kActCopyLink = "copyLink";

json deleteItem() { return item(Sheet::kDeleteTitle, "s_n_sheet_op_del", kActDelete); }
json reportItem() { return item(Sheet::kReportTitle, "s_n_sheet_op_prop", kActReport); }
// Title, icon and action all turn with the present state, so a pinned feed offers just the
// unpinning.
json stickItem(bool top) {
  return top ? item(Sheet::kUnstickTitle, "s_n_sheet_op_cancel_stick", kActUnstick)
             : item(Sheet::kStickTitle, "s_n_sheet_op_stick", kActStick);
}
// Both states carry the same action name: updateEssenceFeed works out the direction from the feed
// itself, unlike pinning, which has a name for each direction.
json essenceItem(bool essence) {
  return essence ? item(Sheet::kUnessenceTitle, "17_barcode_feed_cancel_essence", kActEssence)
                 : item(Sheet::kEssenceTitle, "17_barcode_feed_essence", kActEssence);
}
json joinItem(bool joined) {
  return joined ? item(Sheet::kLeaveTitle, "s_n_sheet_op_exit", kActExit)
                : item(Sheet::kJoinTitle, "s_n_sheet_op_join", kActJoin);
}
json editItem() { return item(Sheet::kEditTitle, "s_n_sheet_op_edit_activity", kActEdit); }
json cancelActivityItem() { return item(Sheet::kCancelActivityTitle, "s_n_sheet_op_del_activity", kActCancel); }
json noticeItem() { return item(Sheet::kNoticeTitle, "s_n_sheet_op_send_msg", kActNotice); }
json cancelMealItem() { return item(Sheet::kCancelMealTitle, "s_n_sheet_op_del_activity", kActCancel); }
json subscribeItem() { return item(Sheet::kSubscribeTitle, "17_barcode_share_subscribe", kActSubscribe); }
json copyLinkItem() { return item(Sheet::kCopyLinkTitle, "17_barcode_copy_link", kActCopyLink); }

// An empty string means that there is no engine or no user; callers must not take it for a user
// id.
std::string uid() {
  auto engine = KorvaleEngine::shareInstancePtr();
  return engine ? engine->uid() : std::string();
}

// A meal invitation's and a shared link's text is their JSON record; a text
// that is not one cannot be shared.
bool readableRecord(const KRFeedInfo& feed) {
  // Feeds of other kinds pass unchecked, activities among them; just the meal and the link are
  // tested here.
  if (feed.fflag != KRFeedInfo::kFlagRubMeal && feed.fflag != KRFeedInfo::kFlagShareLink) return true;
  const auto record = base::json::parse(feed.text.value_or(""));
  // Being valid JSON is not enough: an array or a bare number is refused too, since the fields are
  // read from an object.
  return record && record->is_object();
}

std::string nickOf(const KRFeedInfo& feed) { return feed.userInfo ? feed.userInfo->nickName().value_or("") : ""; }

// Looks in the disk cache alone and never downloads. A picture that has not been cached yet gives
// null, and the caller moves on to its next choice.
std::shared_ptr<ui::Image> cachedImage(const std::optional<std::string>& url) {
  if (!url || url->empty()) return nullptr;
  auto data = ui::ImageCache::shared().dataFromDisk(*url);
  return data ? ui::Image::fromData(*data) : nullptr;
}

// The picture a share of an ordinary feed shows: its single picture at
// share size, else its first thumbnail.
std::shared_ptr<ui::Image> feedPicture(const KRFeedInfo& feed) {
  // The number of ids decides: one id takes the single-picture address, two or more take the first
  // thumbnail, none gives null.
  const size_t pictures = feed.picIds ? feed.picIds->size() : 0;
  if (pictures == 1) return cachedImage(Sheet::Url4ShowOneImage(feed));
  if (pictures > 1) {
    auto thumbs = feed.thumbnailPicURLs();
    if (!thumbs.empty()) return cachedImage(thumbs.front());
  }
  return nullptr;
}

// Weibo counts a Chinese character 2 and ASCII 1.
int64_t weiboCount(std::string_view text) { return KRCommonUtils::getDistinctAsciiTextNum(text); }
// The longest beginning of the trimmed text within Weibo's count; the helper
// counts half as much.
// One step of the reason box's pop-in; the next starts when this one ends.
std::string weiboCut(std::string_view text) {
  return KRCommonUtils::getHanziTextWithText(base::text::trim(text), Sheet::kWeiboTextCount / 2);
}

}  // namespace kr_feed_share_action_sheet

namespace sheet_ns = kr_feed_share_action_sheet;

// The object must be owned by a shared_ptr, because the operations call shared_from_this(), which
// throws on an object that is not.
std::shared_ptr<KRFeedShareActionSheet> KRFeedShareActionSheet::init() {
  return std::shared_ptr<KRFeedShareActionSheet>(new KRFeedShareActionSheet());
}

KRFeedShareActionSheet::~KRFeedShareActionSheet() {
  // The sheet may be held elsewhere and live on, so its link back to this object is cut here.
  if (csheet_) csheet_->sheetDelg.reset();
}

void KRFeedShareActionSheet::setOwner(const std::shared_ptr<ui::ViewController>& screen,
                                      std::weak_ptr<KRFeedShareActionSheetDelegate> owner) {
  // Both are kept as weak references: this object does not keep the screen or the owner alive, and
  // each use has to lock them and cope with null.
  screen_ = screen;
  owner_ = std::move(owner);
}

// ---- Predicates ----

bool KRFeedShareActionSheet::isVIPGroup() {
  auto group = shareFeedInfo_ ? shareFeedInfo_->groupInfo() : nullptr;
  // Without a feed or a group record the answer is false, so such a feed is not barred from the
  // share section.
  return group && group->needPay == KRGroupInfo::kNeedPayVip;
}

bool KRFeedShareActionSheet::isEssence() const {
  // props need not be an object, for instance on a feed that came without any, so its type is
  // checked before the key is read.
  return shareFeedInfo_ && shareFeedInfo_->props.is_object() &&
         base::json::intForKey(shareFeedInfo_->props, sheet_ns::kEssenceKey) == 1;
}

bool KRFeedShareActionSheet::isRubMealFeed() const {
  return shareFeedInfo_ && shareFeedInfo_->fflag == KRFeedInfo::kFlagRubMeal;
}

bool KRFeedShareActionSheet::isActivity() const {
  return shareFeedInfo_ && shareFeedInfo_->fflag == KRFeedInfo::kFlagActivity;
}

bool KRFeedShareActionSheet::ownFeed() const {
  const std::string me = sheet_ns::uid();
  // The check for an empty id keeps a feed with an empty user id from counting as one's own while
  // nobody is signed in.
  return shareFeedInfo_ && !me.empty() && shareFeedInfo_->userId == me;
}

bool KRFeedShareActionSheet::groupFeed() const {
  const auto& gid = shareFeedInfo_ ? shareFeedInfo_->groupId : std::nullopt;
  // "0" stands for no group; doShareFeedToFenro sends the same value when it reposts to the
  // circle.
  return gid && !gid->empty() && *gid != "0";
}

bool KRFeedShareActionSheet::stickableGroup() {
  if (!shareFeedInfo_) return false;
  // The group inside a feed reply names itself "id", which the record does
  // not read: the feed's own group id stands in.
  auto group = shareFeedInfo_->groupInfo();
  const auto& gid = group && group->groupId() ? group->groupId() : shareFeedInfo_->groupId;
  // atoll gives 0 for text that is no number, so an empty, zero, negative or non-numeric id is
  // refused, and so is a feed without a group record.
  return group && gid && std::atoll(gid->c_str()) >= 1;
}

// Goes by the group as the groups manager knows it, not by the record inside the feed. The group
// must be of the union category, and the user must be its creator or have a role above VIP; a
// group the manager does not know gives false.
bool KRFeedShareActionSheet::isCanShareToSubscribe() {
  if (!shareFeedInfo_ || !shareFeedInfo_->groupId) return false;
  auto group = KRGroupsManager::shareInstance().getGroupInfoByGid(*shareFeedInfo_->groupId);
  if (!group || group->cat2 != KRGroupInfo::kCat2Union) return false;
  const std::string me = sheet_ns::uid();
  // The creator passes whatever role the record holds; the empty id is excluded for the same
  // reason as in ownFeed.
  if (!me.empty() && group->creatorId == me) return true;
  return group->role() > KRGroupInfo::kRoleVip;
}

// ---- Rows ----

void KRFeedShareActionSheet::append(const nlohmann::json& item) { operateArray_.push_back(item); }

// Compares whole items, not titles or actions. The essence item and its cancelling twin share an
// action name but still count as two different items.
bool KRFeedShareActionSheet::holds(const nlohmann::json& item) const {
  return std::find(operateArray_.begin(), operateArray_.end(), item) != operateArray_.end();
}

// Replaces the row with one item, cancel for one's own meal and report for another's. The share
// flag is only ever raised here, so a section already allowed by buildOpeningRow stays.
void KRFeedShareActionSheet::setContentWithRubMealFeed() {
  if (!isVIPGroup()) showShareSection_ = true;
  operateArray_ = nlohmann::json::array({ownFeed() ? sheet_ns::cancelMealItem() : sheet_ns::reportItem()});
}

// Starts from an empty row, so it serves both the opening and the refresh. One's own feed can be
// deleted; another's can be reported, and deleted as well when bDelete allows it. The pin item
// follows when the group can be pinned in. shareFeedInfo_ must be set.
void KRFeedShareActionSheet::setContentWithNormalFeed() {
  operateArray_ = nlohmann::json::array();
  if (ownFeed()) {
    if (!isVIPGroup()) showShareSection_ = true;
    append(sheet_ns::deleteItem());
  } else {
    append(sheet_ns::reportItem());
    if (shareFeedInfo_->bDelete) append(sheet_ns::deleteItem());
  }
  if (stickableGroup()) append(sheet_ns::stickItem(shareFeedInfo_->isTop));
}

std::vector<std::string> KRFeedShareActionSheet::operationTitles() {
  // Before a sheet has been loaded the opening row is built on demand; once there is one, the
  // current row is reported, including what the role reply changed.
  if (!csheet_ && shareFeedInfo_) buildOpeningRow();
  std::vector<std::string> titles;
  for (const auto& item : operateArray_) titles.push_back(base::json::stringForKey(item, KRCustomerSheet::kOpKey));
  return titles;
}

// Puts the row together from what the feed already tells, before any role is known. One's own
// ordinary feed in a pinnable, non-VIP group gives delete, pin, essence and copy link, with
// subscribe before copy link where it is allowed.
void KRFeedShareActionSheet::buildOpeningRow() {
  auto group = shareFeedInfo_->groupInfo();
  operateArray_ = nlohmann::json::array();
  // Set before the branches below, which may raise it but do not clear it: one's own feed in a
  // non-VIP group gets the share section even when the group is private or has no name.
  showShareSection_ = group && group->cat1() != KRGroupInfo::kCatPrivateGroup && group->name() &&
                      !group->name()->empty() && !isVIPGroup();
  if (!isActivity()) {
    if (isRubMealFeed()) {
      setContentWithRubMealFeed();
    } else {
      setContentWithNormalFeed();
    }
  } else if (ownFeed()) {
    if (!isVIPGroup()) showShareSection_ = true;
    operateArray_ = nlohmann::json::array({sheet_ns::stickItem(shareFeedInfo_->isTop)});
  } else {
    operateArray_ = nlohmann::json::array({sheet_ns::joinItem(shareFeedInfo_->isLiked)});
  }
  if (asksRole()) append(sheet_ns::essenceItem(isEssence()));
  if (isCanShareToSubscribe()) append(sheet_ns::subscribeItem());
  // Has to come after the branches, since copying the link is offered exactly when the share
  // section is, and the flag is final just here.
  if (showShareSection_) append(sheet_ns::copyLinkItem());
}

// Decides two things at once: whether the role is requested and whether the opening row has an
// essence item.
bool KRFeedShareActionSheet::asksRole() const { return groupFeed() && !isRubMealFeed(); }

void KRFeedShareActionSheet::showShareAction() {
  if (!shareFeedInfo_) return;
  if (csheet_) {
    // The old sheet loses its delegate before it is closed, so nothing it reports while closing
    // reaches this object, which is about to take a new sheet.
    csheet_->sheetDelg.reset();
    csheet_->cancelActionSheet(nullptr);
  }
  csheet_ = KRCustomerSheet::load();
  if (!csheet_) return;
  buildOpeningRow();
  // csheet_ must already be the new sheet, because the reply handler compares the two to tell
  // whether it still applies.
  if (asksRole()) getRoleFromGroupAndRefreshSheet(csheet_);
  csheet_->bShowShareSection = showShareSection_;
  csheet_->operateArray = operateArray_;
  csheet_->sheetDelg = std::static_pointer_cast<KRCustomerSheetDelg>(shared_from_this());
  csheet_->setCustomerSheet();
}

// Closes a sheet that is on screen; one that was loaded but never placed in a view, or has already
// gone, is left alone.
void KRFeedShareActionSheet::hiddenShareAction() {
  if (csheet_ && csheet_->superview()) csheet_->cancelActionSheet(nullptr);
}

bool KRFeedShareActionSheet::isShown() const { return csheet_ && csheet_->superview(); }

void KRFeedShareActionSheet::getRoleFromGroupAndRefreshSheet(const std::shared_ptr<KRCustomerSheet>& sheet) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !sheet) return;
  if (auto indicator = sheet->loadIndicator.lock()) indicator->startAnimating();
  // The reply holds the sheet and its bottom sheet until it comes.
  auto self = shared_from_this();
  // Read without a check for a missing feed: showShareAction calls this after asksRole, which is
  // false when there is none.
  const std::string gid = shareFeedInfo_->groupId.value_or("");
  const std::string me = engine->uid();
  // The reply handler owns what it needs, this object and the sheet. The sending function captures
  // gid and me by reference, so it may run just during this call and must not be kept.
  sendEngineRequest(
      *engine,
      [self, sheet](const KREngineReply& reply) {
        if (auto indicator = sheet->loadIndicator.lock()) indicator->stopAnimating();
        if (self->csheet_ != sheet) return;  // shown again meanwhile
        // After a failed reply the opening row stays as it is and usable; the user merely sees the
        // error text, if the reply has one.
        if (!isGoodReply(reply)) {
          self->tip(KorvaleEngineCore::getErrorMsgWithReponseDic(reply).value_or(""));
          return;
        }
        const auto* result = base::json::find(*reply, "result");
        const auto* role = result ? base::json::find(*result, "role") : nullptr;
        // A role sent as text is refused too. Reading it with get<int> unchecked would throw on
        // such a value.
        if (!role || !role->is_number_integer()) {
          PLX_LOG_WARN("role reply without a numeric role");
          self->tip(sheet_ns::kRoleUnreadable);
          return;
        }
        self->refreshWithRole(role->get<int>());
      },
      [&](int32_t tag, base::Error* error) { return engine->groupuserShowRoleWithGroupId(gid, me, tag, error); },
      "group role");
}

// Rebuilds the row for the role and hands it to the sheet that is showing. On an activity its
// author gets pin, edit, cancel and notice, an administrator or higher gets pin, notice and join
// or leave, and a member gets just join or leave. For any other role the opening row stays.
void KRFeedShareActionSheet::refreshWithRole(int role) {
  myRole_ = role;
  auto& feed = *shareFeedInfo_;
  if (!isActivity()) {
    // Ordinary feeds start over here, which drops the opening row's essence item; it comes back
    // below from administrator upwards.
    setContentWithNormalFeed();
  } else if (ownFeed()) {
    if (!isVIPGroup()) showShareSection_ = true;
    operateArray_ = nlohmann::json::array({sheet_ns::stickItem(feed.isTop), sheet_ns::editItem(),
                                           sheet_ns::cancelActivityItem(), sheet_ns::noticeItem()});
  } else if (role >= KRGroupInfo::kRoleAdministrator) {
    operateArray_ = nlohmann::json::array(
        {sheet_ns::stickItem(feed.isTop), sheet_ns::noticeItem(), sheet_ns::joinItem(feed.isLiked)});
  } else if (role == KRGroupInfo::kRoleMember) {
    operateArray_ = nlohmann::json::array({sheet_ns::joinItem(feed.isLiked)});
  }
  if (role >= KRGroupInfo::kRoleAdministrator && groupFeed() && !isRubMealFeed() &&
      !holds(sheet_ns::essenceItem(isEssence()))) {
    append(sheet_ns::essenceItem(isEssence()));
  }
  // The test with holds matters when no branch above replaced the row: the opening row may already
  // have this item and would otherwise show it twice. The same goes for the copy link item below.
  if (isCanShareToSubscribe() && !holds(sheet_ns::subscribeItem())) append(sheet_ns::subscribeItem());
  if (showShareSection_ && !holds(sheet_ns::copyLinkItem())) append(sheet_ns::copyLinkItem());
  if (csheet_) {
    // The sheet works on its own copy of the row, so it has to be given the new one before it is
    // told to reload.
    csheet_->operateArray = operateArray_;
    csheet_->reloadOperateView();
  }
}

// ---- Taps ----

void KRFeedShareActionSheet::customerSheetClickAt(const ui::IndexPath& indexPath,
                                                  const std::optional<std::string>& action) {
  // Operations go by the name the item carries and not by the row number, because the role reply
  // can change which item stands at a row.
  if (indexPath.section == KRCustomerSheet::kOperateSection) {
    if (action) runAction(*action);
    return;
  }
  if (indexPath.section != KRCustomerSheet::kShareSection) return;
  // The share targets are a fixed list, so here the row number is enough; a row outside it does
  // nothing.
  switch (indexPath.row) {
    case kUnion: doShareFeedUnionSheetAction(); break;
    case kGroup: doShareFeedGroupSheetAction(); break;
    case kFriend: doShareFeedContactsSheetAction(); break;
    case kFriendCircle: doShareFeedFriendCircleSheetAction(); break;
    case kWeibo: newdoShareFeed2Wb(); break;
    case kRzFriend: doShareFeed2Rz(); break;
    case kRzMoments: doShareFeed2Circle(); break;
    default: break;
  }
}

void KRFeedShareActionSheet::runAction(const std::string& action) {
  namespace s = sheet_ns;
  // The operations below use shareFeedInfo_ without checking it again, so this is the check that
  // protects them.
  if (!shareFeedInfo_) return;
  if (action == s::kActDelete) return beforeDeleteActionConfirmActionSheetWithTag();
  if (action == s::kActCancel) return beforeDeleteActionConfirmAlertViewWithTag();
  if (action == s::kActReport) return doReportFeedSheetAction();
  if (action == s::kActStick) return doStickFeedSheetAction(true);
  if (action == s::kActUnstick) return doStickFeedSheetAction(false);
  if (action == s::kActEssence) return updateEssenceFeed();
  if (action == s::kActJoin) return joinOrExitActivity(true);
  if (action == s::kActExit) return joinOrExitActivity(false);
  if (action == s::kActNotice) return sendGroupActivityMsg();
  if (action == s::kActSubscribe) return shareToSunscribe();
  if (action == s::kActCopyLink) return copyLink();
  if (action == s::kActEdit) {
    // The local copy keeps this record for the owner's call, whatever happens to shareFeedInfo_
    // while the owner is at work.
    auto feed = shareFeedInfo_;
    if (auto owner = owner_.lock()) owner->tell([&] { owner->editActivityInShareAction(feed); });
    return;
  }
  // Reached when an item was given an action name without a matching line above; the tap then has
  // no other effect.
  PLX_LOG_WARN("sheet action {} names no operation", action);
}

// ---- Displays ----

std::shared_ptr<ui::View> KRFeedShareActionSheet::ownerView() const {
  auto screen = screen_.lock();
  // Null when the screen has gone or its view has not been loaded. Replies can come long after the
  // sheet was closed, so callers have to expect it.
  return screen && screen->isViewLoaded() ? screen->view() : nullptr;
}

void KRFeedShareActionSheet::tip(std::string_view text) const {
  // An empty text shows nothing. The failure handlers count on this: they pass an empty string
  // when the reply holds no error message.
  if (auto view = ownerView(); view && !text.empty()) utils::KRUIUtils::showCommonTip(text, view);
}

void KRFeedShareActionSheet::hud(std::string_view text, double seconds, std::string_view detail) const {
  auto view = ownerView();
  if (!view) return;
  auto hud = ui::ProgressHUD::showHUDAddedTo(view, true);
  hud->setMode(ui::ProgressHUDMode::Text);
  hud->setLabelText(std::string(text));
  if (!detail.empty()) hud->setDetailsLabelText(std::string(detail));
  hud->margin = 50;
  // Each call adds a new display to the view; without this the hidden ones would pile up there.
  hud->removeFromSuperviewOnHide = true;
  hud->hide(true, seconds);
}

// ---- Operations ----

namespace kr_feed_share_action_sheet {

// Sends one request; the handler holds the sheet until the reply. A good
// reply goes to `done`, any other (or none) to `failed`.
void request(const std::shared_ptr<Sheet>& sheet, const std::function<bool(KorvaleEngine&, int32_t, base::Error*)>& send,
             std::function<void(const json& reply)> done, std::string_view what,
             std::function<void(const KREngineReply&)> failed) {
  auto engine = KorvaleEngine::shareInstancePtr();
  // Without an engine neither done nor failed runs, so a caller cannot count on hearing back.
  if (!engine) return;
  // done and failed are moved into the handler because they run later, while send is captured by
  // reference and must be called before this function returns. The same holds for the callers' own
  // sending functions, which capture their locals by reference.
  sendEngineRequest(
      *engine,
      [sheet, done = std::move(done), failed = std::move(failed)](const KREngineReply& reply) {
        if (isGoodReply(reply)) {
          done(*reply);
        } else {
          // The reply is passed on as it came and may hold nothing, so failed must not read it
          // unchecked; done gets the content itself.
          failed(reply);
        }
      },
      [&](int32_t tag, base::Error* error) { return send(*engine, tag, error); }, what);
}

}  // namespace kr_feed_share_action_sheet

void KRFeedShareActionSheet::beforeDeleteActionConfirmActionSheetWithTag() {
  auto view = ownerView();
  // The confirmation is shown in the owner's view, so without one that is in a window there is
  // nothing to ask in and nothing is deleted.
  if (!view || !view->window()) return;
  // The confirmation is kept here, so its block holds this sheet weakly.
  std::weak_ptr<KRFeedShareActionSheet> weak = shared_from_this();
  confirmSheet_ = KRActionSheet::make(
      std::string(kDeleteQuestion),
      [weak](int index) {
        auto self = weak.lock();
        // Index 0 is the confirming button, and any other index leaves the feed alone. No reason
        // goes along, as that belongs to meals.
        if (self && index == 0) self->doDeleteFeedSheetAction(std::nullopt);
      },
      std::string(kCancelTitle), "", {std::string(kConfirmTitle)});
  confirmSheet_->showInView(view);
}

void KRFeedShareActionSheet::beforeDeleteActionConfirmAlertViewWithTag() {
  // A meal is cancelled through the alert that asks for a reason; the plain question below is for
  // activities.
  if (isRubMealFeed()) return showHotTagsAlert();
  auto self = shared_from_this();
  // The alert is not stored in this object, so holding self strongly makes no cycle and keeps the
  // object there until the question is answered.
  auto alert = KRAlertView::make(std::string(kCancelActivityTitle), std::string(kCancelActivityMessage),
                                 std::string(kNoTitle), nullptr, std::string(kYesTitle),
                                 [self] { self->doDeleteFeedSheetAction(std::nullopt); });
  alert->show();
}

void KRFeedShareActionSheet::showHotTagsAlert() {
  auto self = shared_from_this();
  KRCustomerAlert::Options options;
  options.message = std::string(kCancelMealMessage);
  options.isNeedInput = true;
  options.maxInputCount = kCancelMealReasonLength;
  options.isRadioBtn = true;
  options.placeLabelTitle = std::string(kCancelMealPlaceholder);
  options.cancelButtonTitle = std::string(kNoTitle);
  options.confirmButtonTitle = std::string(kYesTitle);
  options.radioBlock = [](bool) {};
  options.confirmBlock = [self](bool confirmed, const std::optional<std::string>& text) {
    if (!confirmed) return;
    // White space alone is no reason.
    std::optional<std::string> reason = base::text::trim(text.value_or(""));
    // A reason of nothing but spaces is trimmed to empty and then dropped, so the request goes out
    // with no reason instead of an empty one.
    if (reason->empty()) reason.reset();
    self->doDeleteFeedSheetAction(reason);
  };
  auto alert = KRCustomerAlert::make(options);
  if (!alert) return;
  alert->showPoppingIn(ownerView());
}

void KRFeedShareActionSheet::doDeleteFeedSheetAction(const std::optional<std::string>& reason) {
  auto self = shared_from_this();
  // Kept for the reply: if another feed is set in the meantime, the owner is still told about the
  // one that was deleted.
  auto feed = shareFeedInfo_;
  const std::string feedId = feed->feedId.value_or("");
  const bool meal = isRubMealFeed();
  sheet_ns::request(
      self,
      [&](KorvaleEngine& e, int32_t tag, base::Error* error) {
        // A meal is cancelled by its own request, with the reason; for other feeds the reason is
        // not used. The 0 marks a real deletion, where unpinning sends 1 in the same place.
        return meal ? e.cancelRubMealWithfeedId(feedId, reason, tag, error)
                    : e.feedDestroyWithFeedId(feedId, 0, tag, error);
      },
      [self, feed](const nlohmann::json&) {
        if (auto owner = self->owner_.lock()) owner->deleteFeedInShareAction(feed);
      },
      meal ? "meal cancel" : "feed delete",
      [self](const KREngineReply& reply) { self->tip(KorvaleEngineCore::getErrorMsgWithReponseDic(reply).value_or("")); });
}

void KRFeedShareActionSheet::doStickFeedSheetAction(bool top) {
  auto self = shared_from_this();
  auto feed = shareFeedInfo_;
  const std::string feedId = feed->feedId.value_or("");
  sheet_ns::request(
      self,
      [&](KorvaleEngine& e, int32_t tag, base::Error* error) {
        // Unpinning is the delete request marked "istop": the feed itself stays.
        return top ? e.feedSetTopWithFeedId(feedId, tag, error) : e.feedDestroyWithFeedId(feedId, 1, tag, error);
      },
      [self, feed, top](const nlohmann::json&) {
        // The mark changes after a good reply and not before, so a failed request leaves the feed,
        // and the item offered next time, as they were.
        feed->isTop = top;
        self->hud(top ? kStickDone : kUnstickDone, kHudSeconds);
        if (auto owner = self->owner_.lock()) owner->tell([&] { owner->stickFinishedAction(feed); });
      },
      top ? "feed pin" : "feed unpin",
      [self](const KREngineReply& reply) { self->tip(KorvaleEngineCore::getErrorMsgWithReponseDic(reply).value_or("")); });
}

void KRFeedShareActionSheet::updateEssenceFeed() {
  auto self = shared_from_this();
  auto feed = shareFeedInfo_;
  // Fixed before sending and used in both the request and the reply, so the feed ends with the
  // value that was asked for even if its props change in between.
  const bool on = !isEssence();
  const std::string feedId = feed->feedId.value_or("");
  const std::string gid = feed->groupId.value_or("");
  sheet_ns::request(
      self,
      [&](KorvaleEngine& e, int32_t tag, base::Error* error) {
        return e.updateEssenceFeedWithGroupId(gid, feedId, on ? 1 : 0, tag, error);
      },
      [self, feed, on](const nlohmann::json&) {
        // Only the essence mark changes; the feed's other props stay.
        if (!feed->props.is_object()) feed->props = nlohmann::json::object();
        feed->props[std::string(sheet_ns::kEssenceKey)] = on ? 1 : 0;
        self->hud(on ? kEssenceDone : kUnessenceDone, kHudSeconds);
        if (auto owner = self->owner_.lock()) owner->tell([&] { owner->essenceFinishedAction(feed); });
      },
      "feed essence",
      [self](const KREngineReply& reply) { self->tip(KorvaleEngineCore::getErrorMsgWithReponseDic(reply).value_or("")); });
}

void KRFeedShareActionSheet::doReportFeedSheetAction() {
  auto view = ownerView();
  std::weak_ptr<KRFeedShareActionSheet> weak = shared_from_this();
  // Emptied on each showing, since the entries are filled in again from the new sheet's button
  // indexes.
  actionSheetIndexSelDic_ = nlohmann::json::object();
  confirmSheet_ = KRActionSheet::make(std::string(kReportSheetTitle), [weak](int index) {
    auto self = weak.lock();
    if (!self) return;
    const auto& map = self->actionSheetIndexSelDic_;
    // The cancel button is added after the reasons and has no entry, so its index equals the map's
    // size and ends here. This needs the reasons to start at index 0 without gaps.
    if (index < 0 || size_t(index) >= map.size()) return;
    const auto* reason = base::json::find(map, std::to_string(index));
    if (reason && reason->is_number_integer()) self->sendReportMessage(reason->get<int>());
  });
  // Each reason at the index it is added under.
  for (const auto& [title, reasonType] : {std::pair{kReportSpam, 3}, {kReportErotic, 2}, {kReportOther, 0}}) {
    // The count before adding is the index the new button will get. On a sheet that starts without
    // buttons the map becomes "0" to 3, "1" to 2 and "2" to 0. Adding the button first would shift
    // the reasons by one.
    actionSheetIndexSelDic_[std::to_string(confirmSheet_->numberOfButtons())] = reasonType;
    confirmSheet_->addButtonWithTitle(std::string(title));
  }
  confirmSheet_->setCancelButtonIndex(confirmSheet_->addButtonWithTitle(std::string(kCancelTitle)));
  // The buttons are filled in even without a window; the sheet is then kept but not shown.
  if (view && view->window()) confirmSheet_->showInView(view);
}

void KRFeedShareActionSheet::sendReportMessage(int reasonType) {
  auto self = shared_from_this();
  const std::string feedId = shareFeedInfo_->feedId.value_or("");
  sheet_ns::request(
      self,
      [&](KorvaleEngine& e, int32_t tag, base::Error* error) {
        return e.managementReportCreateWtihTargetId(feedId, kReportTargetFeed, reasonType, std::nullopt, tag, error);
      },
      [self](const nlohmann::json&) { self->hud(kReportDone, kReportHudSeconds, kReportDoneDetail); }, "feed report",
      [self](const KREngineReply& reply) { self->tip(KorvaleEngineCore::getErrorMsgWithReponseDic(reply).value_or("")); });
}

void KRFeedShareActionSheet::sendGroupActivityMsg() {
  KRActivityInfo activity;
  activity.setActivityByString(shareFeedInfo_->text.value_or(""));
  // Of the states returned, 0 lets the notice go out; 1 is answered as already started and any
  // other value as over. This is decided on the device, before any request.
  const int state = utils::KRUIUtils::activityStateFromNowCompareDate(activity.startTime.value_or(base::Date()));
  if (state == 1) return tip(kNoticeStarted);
  if (state != 0) return tip(kNoticeOver);
  auto self = shared_from_this();
  const std::string feedId = shareFeedInfo_->feedId.value_or("");
  sheet_ns::request(
      self,
      [&](KorvaleEngine& e, int32_t tag, base::Error* error) {
        return e.groupActivitySendNoticeWithActivityId(feedId, std::nullopt, std::nullopt, tag, error);
      },
      [self](const nlohmann::json&) { self->hud(kNoticeDone, kHudSeconds); },
      "activity notice",
      [self](const KREngineReply& reply) { self->tip(KorvaleEngineCore::getErrorMsgWithReponseDic(reply).value_or("")); });
}

// Joining an activity shares its flag with liking: isLiked chooses between the join and leave
// items, and leaving is sent as the removal of a like.
void KRFeedShareActionSheet::joinOrExitActivity(bool join) {
  KRActivityInfo activity;
  activity.setActivityByString(shareFeedInfo_->text.value_or(""));
  const int state = utils::KRUIUtils::activityStateFromNowCompareDate(activity.startTime.value_or(base::Date()));
  if (state != 0) {
    // A late join gets one message for both cases, while a late leave tells an activity under way
    // from one that is over.
    if (join) return tip(kJoinClosed);
    return tip(state == 1 ? kLeaveStarted : kLeaveOver);
  }
  auto self = shared_from_this();
  auto feed = shareFeedInfo_;
  const std::string feedId = feed->feedId.value_or("");
  sheet_ns::request(
      self,
      [&](KorvaleEngine& e, int32_t tag, base::Error* error) {
        return join ? e.activityFeedJoinWithActivityId(feedId, tag, error)
                    : e.feedLikeDestroyWithFeedId(feedId, tag, error);
      },
      [self, feed](const nlohmann::json& reply) {
        feed->isLiked = !feed->isLiked;
        // The reply goes along, so the owner can update from it as well as from the changed feed.
        if (auto owner = self->owner_.lock()) owner->tell([&] { owner->exitAndJoinActivityShareAction(feed, reply); });
      },
      join ? "activity join" : "activity leave",
      [self](const KREngineReply& reply) {
        if (auto view = self->ownerView()) utils::KRUIUtils::showErrorMsgWithJsonRet(reply, view, nullptr);
      });
}

// ---- Sharing ----

std::string KRFeedShareActionSheet::Url4ShowOneImage(const KRFeedInfo& feed) {
  // A feed without pictures passes an empty id, for which singlePicUrl gives an empty address, and
  // cachedImage turns that into no picture.
  const std::string first = feed.picIds && !feed.picIds->empty() ? feed.picIds->front() : std::string();
  // The address comes from the feed row's own size rule: a 300 x 600 picture is shown 150 high and
  // asked for at 300. Using the same rule lets cachedImage find a picture stored under that
  // address.
  return FeedTimelineCell2::singlePicUrl(first, {feed.picSize().width, feed.picSize().height});
}

// Meals have their own host setting and link builder; other feeds get host, path and id joined.
// Without a host or a feed id there is no link, and the share operations answer with a tip instead
// of sending a broken one.
std::optional<std::string> KRFeedShareActionSheet::landingLink(const KRFeedInfo& feed) {
  const bool meal = feed.fflag == KRFeedInfo::kFlagRubMeal;
  const std::string host = DeploymentSettings::text(meal ? KRMsgLinkerHandler::kLandingHostSetting
                                                         : KRMsgLinkerHandler::kWebHostSetting);
  if (host.empty() || !feed.feedId || feed.feedId->empty()) return std::nullopt;
  if (meal) return KRMsgLinkerHandler::rubMealLandingLink(*feed.feedId);
  return "http://" + host + std::string(KRMsgLinkerHandler::kFeedLandingPath) + *feed.feedId;
}

std::string_view KRFeedShareActionSheet::mealWordForHour(int hour) {
  // The bounds are inclusive and leave no gap from 0 to 24: 10 is still breakfast, 11 to 13 lunch,
  // 14 to 16 tea, and both 17 to 24 and 0 to 5 dinner. An hour outside that gives an empty word.
  if (hour >= 6 && hour <= 10) return "共进早餐";
  if (hour >= 11 && hour <= 13) return "共享午餐";
  if (hour >= 14 && hour <= 16) return "共饮下午茶";
  if ((hour >= 0 && hour <= 5) || (hour >= 17 && hour <= 24)) return "共度晚餐";
  return "";
}

// Composes the title and status by kind. The link and ordinary branches keep the default sentence
// when their name or body is empty, while an activity uses its topic even when that is empty.
KRFeedShareActionSheet::WeiboShare KRFeedShareActionSheet::weiboShare(KRFeedInfo& feed) {
  const std::string nick = sheet_ns::nickOf(feed);
  std::string what = "这条动态";
  std::string text = "挺喜欢的，分享给大家看看";
  WeiboShare share;
  share.title = KRTextFormat::withTexts("%@ Fenro动态", {nick});
  if (feed.fflag == KRFeedInfo::kFlagActivity) {
    KRActivityInfo activity;
    activity.setActivityByString(feed.text.value_or(""));
    what = "这个Fenro群组活动";
    text = activity.topic.value_or("");
    share.title = "Fenro群组活动";
  } else if (feed.fflag == KRFeedInfo::kFlagRubMeal) {
    KRRubMealInfo meal;
    meal.setRubMealInfoByText(feed.text.value_or(""));
    // No start time reads as hour 0 with an empty time, never as 1970's date.
    const auto& start = meal.startTime;
    // atoi stops at the first character that is no digit, so "18:30" gives 18 and the dinner word.
    // Without a start time the hour is 0, which also falls under dinner.
    const int hour = std::atoi(utils::KRUIUtils::dateWithHourAndMinuteFromDate(start).c_str());
    text = KRTextFormat::withTexts("我刚刚在Fenro邀请大家%@，时间%@，你想一起来吗？",
                                {mealWordForHour(hour), utils::KRUIUtils::dateRubMealDiscriptionFromNow(start)});
    share.title = "Fenro蹭饭活动";
    share.status = text + " 【分享自#Fenro#】";
    // Leaves before the common sentence at the end, because a meal's text is already complete,
    // closing tag included.
    return share;
  } else if (feed.fflag == KRFeedInfo::kFlagShareLink) {
    KRShareLinkInfo link;
    link.setShareInfoByText(feed.text.value_or(""));
    const std::string name = link.shareName.value_or("");
    if (!name.empty()) {
      // The text is measured first and cut just when it is too long, so one that fits keeps its
      // outer spaces, which weiboCut would trim.
      text = sheet_ns::weiboCount(name) <= kWeiboTextCount ? name : sheet_ns::weiboCut(name);
    }
  } else {
    const std::string body = feed.text.value_or("");
    if (!body.empty()) {
      // The dots are added after the cut and come on top of the limit; a link's name is cut
      // without them.
      text = sheet_ns::weiboCount(body) <= kWeiboTextCount ? body : sheet_ns::weiboCut(body) + " ...";
    }
  }
  // The four values fill the placeholders in order: author, kind of post, text, closing tag.
  share.status = KRTextFormat::withTexts("【%@ 的Fenro】发布了%@: %@ %@", {nick, what, text, "【分享自#Fenro#】"});
  return share;
}

void KRFeedShareActionSheet::newdoShareFeed2Wb() {
  auto screen = screen_.lock();
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!screen || !engine) return;
  auto nav = screen->navigationController();
  auto me = engine->userInfo();
  // Sharing needs a Weibo account bound to the user. Without one the binding screen opens and this
  // share ends; it is not taken up again afterwards.
  if (!me || !me->wbUid || me->wbUid->empty()) {
    if (nav) nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kBindingWb), true);
    return;
  }
  auto& feed = *shareFeedInfo_;
  const auto link = landingLink(feed);
  // Checked before any picture work. The dereference of link further down relies on this return.
  if (!link || !sheet_ns::readableRecord(feed)) return tip(kInvalidShare);
  // Tried in order until one is found: the link's or feed's cached picture, a meal's prepared
  // image, a drawing of the activity's table header, and last the application icon.
  std::shared_ptr<ui::Image> preview;
  if (feed.fflag == KRFeedInfo::kFlagShareLink) {
    KRShareLinkInfo info;
    info.setShareInfoByText(feed.text.value_or(""));
    preview = sheet_ns::cachedImage(info.imageUrl);
  } else {
    preview = sheet_ns::feedPicture(feed);
  }
  if (!preview && feed.fflag == KRFeedInfo::kFlagRubMeal && feed.rubMealShareImage) {
    preview = ui::Image::fromData(*feed.rubMealShareImage);
  }
  if (!preview && feed.fflag == KRFeedInfo::kFlagActivity) {
    auto owner = owner_.lock();
    auto table = owner ? owner->shareActionTableView() : nullptr;
    // Draws the header as it stands on the owner's screen, so this needs a live owner that has a
    // table with a header.
    if (table && table->tableHeaderView()) preview = ui::Renderer::render(*table->tableHeaderView());
  }
  if (!preview) preview = ui::Image::named(sheet_ns::kAppIcon);

  KRScreenFactories::ShareWeiboArgs args;
  const WeiboShare texts = weiboShare(feed);
  args.titleName = texts.title;
  args.shareDescription = texts.status;
  args.thumbnailImg = preview;
  if (preview) args.imgData = preview->jpegData(1.0);
  args.linkString = *link;
  // The large picture's address is passed for ordinary, activity and meal feeds that have
  // pictures; a shared link sends just its preview.
  if (feed.fflag != KRFeedInfo::kFlagShareLink && feed.picIds && !feed.picIds->empty()) {
    auto large = feed.picURLs();
    if (!large.empty()) args.imageUrl = large.front();
  }
  auto composer = KRScreenFactories::make(KRScreenFactories::kShareWeibo, std::move(args));
  if (nav && composer) nav->presentViewController(composer, true);
}

// Fills the card in steps where later ones overwrite earlier ones, so their order matters: first
// the author's title, then the description as title for scene 1, then the fixed activity title or
// the meal's. An ordinary feed has no description and keeps the author's title in both cases.
KRRuZoduCard::Card KRFeedShareActionSheet::rzCard(KRFeedInfo& feed, int scene,
                                                  const std::shared_ptr<ui::Image>& snapshot) {
  KRRuZoduCard::Card card;
  card.title = KRTextFormat::withTexts("%@ 的Fenro", {sheet_ns::nickOf(feed)});
  if (feed.fflag == KRFeedInfo::kFlagShareLink) {
    KRShareLinkInfo link;
    link.setShareInfoByText(feed.text.value_or(""));
    card.description = link.shareName.value_or("");
    card.thumbKey = link.imageUrl.value_or("");
  } else if (feed.fflag == KRFeedInfo::kFlagActivity) {
    KRActivityInfo activity;
    activity.setActivityByString(feed.text.value_or(""));
    card.description = activity.topic.value_or("");
  }
  // Cuts fall on character boundaries, so the texts stay whole characters.
  card.description = base::text::cutToLength16(card.description, KRRuZoduCard::kDescriptionLength);
  if (scene == 1 && !card.description.empty()) card.title = base::text::cutToLength16(card.description, kRzTitleLength);
  // Must follow the scene 1 line, which would otherwise put the activity's topic in the title.
  if (feed.fflag == KRFeedInfo::kFlagActivity) card.title = "Fenro群组活动";
  if (feed.fflag == KRFeedInfo::kFlagRubMeal) {
    KRRubMealInfo meal;
    meal.setRubMealInfoByText(feed.text.value_or(""));
    card.title = base::text::cutToLength16("Fenro蹭饭:" + meal.topic.value_or(""), kRzTitleLength);
    if (feed.userInfo) card.thumbKey = feed.userInfo->largeAvatarUrl().value_or("");
  }
  card.url = landingLink(feed).value_or("");
  // Links and meals have chosen their thumbnail above, the link's image or the author's avatar,
  // and must not have it replaced by a feed picture.
  if (feed.fflag != KRFeedInfo::kFlagShareLink && feed.fflag != KRFeedInfo::kFlagRubMeal) {
    const size_t pictures = feed.picIds ? feed.picIds->size() : 0;
    if (pictures == 1) {
      card.thumbKey = Url4ShowOneImage(feed);
    } else if (pictures > 1) {
      auto thumbs = feed.thumbnailPicURLs();
      if (!thumbs.empty()) card.thumbKey = thumbs.front();
    }
  }
  // The snapshot is used for activities alone, even if a caller passes one for another kind.
  if (feed.fflag == KRFeedInfo::kFlagActivity && snapshot) card.picture = snapshot;
  card.fallbackPicture = sheet_ns::kAppIcon;
  return card;
}

void KRFeedShareActionSheet::shareFeed2Rz(int scene) {
  auto& sdk = social::RuZoduSDK::shared();
  if (!sdk.isAppInstalled() || !sdk.isAppSupportApi()) return tip(kRzMissing);
  auto& feed = *shareFeedInfo_;
  // rzCard turns a missing link into an empty address without complaint, so the refusal has to
  // happen here.
  if (!landingLink(feed) || !sheet_ns::readableRecord(feed)) return tip(kInvalidShare);
  std::shared_ptr<ui::Image> snapshot;
  if (feed.fflag == KRFeedInfo::kFlagActivity) {
    // Draws the owner's whole view as it is now; without a view the card goes out with its
    // thumbnail or the icon.
    if (auto view = ownerView()) snapshot = ui::Renderer::render(*view);
  }
  KRRuZoduCard::send(rzCard(feed, scene, snapshot), scene);
}

void KRFeedShareActionSheet::copyLink() {
  const auto link = landingLink(*shareFeedInfo_);
  // A readable record is asked for even though the link needs just the feed id, so a feed that the
  // other shares refuse cannot be copied either.
  if (!link || !sheet_ns::readableRecord(*shareFeedInfo_)) return tip(kInvalidShare);
  auto& board = ui::Pasteboard::generalPasteboard();
  board.setString(*link);
  board.setPersistent(true);
  if (auto view = ownerView()) utils::KRUIUtils::showCommonTip(kLinkCopied, view, kLinkTipSeconds);
}

void KRFeedShareActionSheet::shareToSunscribe() {
  // Asked again at the tap, because the group or the user's role may have changed since the row
  // was built.
  if (!isCanShareToSubscribe()) return tip(kInvalidShare);
  auto self = shared_from_this();
  auto group = shareFeedInfo_->groupInfo();
  // The same order of choice as in stickableGroup: the group record's id if it has one, else the
  // feed's own.
  const std::string subscribeId =
      group && group->groupId() ? *group->groupId() : shareFeedInfo_->groupId.value_or("");
  const std::string feedId = shareFeedInfo_->feedId.value_or("");
  sheet_ns::request(
      self,
      [&](KorvaleEngine& e, int32_t tag, base::Error* error) {
        return e.shareTimeLineToSubscribe(subscribeId, 1, feedId, tag, error);
      },
      [self](const nlohmann::json&) { self->hud(kForwarded, kHudSeconds); },
      "feed to the through-train",
      [self](const KREngineReply& reply) { self->tip(KorvaleEngineCore::getErrorMsgWithReponseDic(reply).value_or("")); });
}

void KRFeedShareActionSheet::shareRootSelectorWithType(int type) {
  auto screen = screen_.lock();
  if (!screen) return;
  auto selector = std::make_shared<KRRootSelectorViewController>();
  selector->setDelegate(std::static_pointer_cast<KRRootSelectorDelegate>(shared_from_this()));
  selector->setSelectType(type);
  selectType_ = type;
  auto nav = screen->navigationController();
  // Presented from the navigation controller when the screen is in one, and from the screen itself
  // otherwise.
  if (nav) {
    nav->presentViewController(selector, true);
  } else {
    screen->presentViewController(selector, true);
  }
}

void KRFeedShareActionSheet::rootSelector(const std::shared_ptr<KRRootSelectorViewController>& selector,
                                          const KRRootSelection& selectedObject) {
  if (!selector) return;
  std::weak_ptr<KRFeedShareActionSheet> weak = shared_from_this();
  // The panel opens once the selector has gone.
  selector->dismissViewController(true, [weak, selectedObject] {
    auto self = weak.lock();
    if (!self) return;
    auto conversation = KRRootSelectorViewController::conversationForSelection(selectedObject, nullptr);
    if (!conversation) return;
    // Whether the chosen conversation is a group chat sets the share type, which later decides
    // between a repost and a message.
    self->actionForShareToConv(conversation, conversation->groupChat() ? kShareToGroup : kShareToPerson);
  });
}

// Opens the panel that asks for a comment, with a subtitle and picture by kind, and remembers the
// target. A link shows its description, or its name if that is empty; activities and meals show
// their topic, and an ordinary feed its text.
void KRFeedShareActionSheet::actionForShareToConv(const std::shared_ptr<KRConversationInfo>& conversation, int type) {
  auto& feed = *shareFeedInfo_;
  if (!sheet_ns::readableRecord(feed)) return tip(kInvalidShare);
  std::string subtitle = feed.text.value_or("");
  std::string picture;
  if (feed.fflag == KRFeedInfo::kFlagShareLink) {
    KRShareLinkInfo link;
    link.setShareInfoByText(subtitle);
    subtitle = link.shareDesc.value_or("").empty() ? link.shareName.value_or("") : *link.shareDesc;
  } else if (feed.fflag == KRFeedInfo::kFlagActivity) {
    KRActivityInfo activity;
    activity.setActivityByString(subtitle);
    subtitle = activity.topic.value_or("");
  } else if (feed.fflag == KRFeedInfo::kFlagRubMeal) {
    KRRubMealInfo meal;
    meal.setRubMealInfoByText(subtitle);
    subtitle = meal.topic.value_or("");
  }
  if (feed.fflag == KRFeedInfo::kFlagRubMeal) {
    // A meal is shown with its author's small avatar; other kinds use the feed's first large
    // picture. If neither is found, the panel is made without one.
    if (feed.userInfo) picture = feed.userInfo->getSmallAvatarUrl().value_or("");
  } else if (auto large = feed.picURLs(); !large.empty()) {
    picture = large.front();
  }
  // The panel is stored in this object and holds the block, so a strong reference would keep both
  // alive for good.
  std::weak_ptr<KRFeedShareActionSheet> weak = shared_from_this();
  auto done = [weak](bool shared, const std::optional<std::string>& comment) {
    auto self = weak.lock();
    if (!self) return;
    self->sharePanel_.reset();
    if (shared) self->doShareFeedToFenro(comment);
  };
  sharePanel_ = picture.empty() ? KRSDKShareView::make("", subtitle, "", {}, true, done, nullptr)
                                : KRSDKShareView::makeWithImageUrl("", subtitle, "", picture, true, done, nullptr);
  // A missing conversation gets the friend's wording too; just a group chat keeps the panel's own
  // placeholder.
  if (!conversation || !conversation->groupChat()) sharePanel_->updateCommentPlaceHodler(std::string(kFriendPlaceholder));
  sharePanel_->show();
  // Read by doShareFeedToFenro when the panel is confirmed, as its block hands over nothing but
  // the comment.
  selectConv_ = conversation;
  selectShareType_ = type;
}

void KRFeedShareActionSheet::doShareFeedToFenro(const std::optional<std::string>& comment) {
  auto feed = shareFeedInfo_;
  // A person, or a group the message manager calls temporary, receives the feed as a chat message.
  // Other groups and the circle get a repost through the engine.
  const bool byMessage =
      selectConv_ && (selectShareType_ == kShareToPerson ||
                      (selectShareType_ == kShareToGroup && KRMsgManager::shareInstance().isTempGroup(selectConv_->groupId())));
  if (byMessage) {
    // The comment travels on the feed record: shareAFeedToConversation reads it from there. An
    // empty one overwrites whatever an earlier share left.
    feed->shareFeedPostscript = comment;
    return shareAFeedToConversation(selectConv_);
  }
  // Protects the groupId() call on the next line: the circle is the one target that needs no
  // conversation.
  if (selectShareType_ != kShareToCircle && !selectConv_) return;
  const std::string gid = selectShareType_ == kShareToCircle ? "0" : selectConv_->groupId();
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  auto self = shared_from_this();
  const int32_t tag = engine->getConnectTag();
  // An empty comment is sent as none, so the repost does not carry an empty text.
  const std::optional<std::string> text = comment && !comment->empty() ? comment : std::nullopt;
  engine->feedRepostWithGroupId(gid, feed->feedId.value_or(""), text, 0, 0, std::nullopt, std::nullopt, tag);
  engine->addOnAppServiceBlock(
      [self](int32_t, const KREngineReply& reply, const std::optional<base::Error>&) {
        if (!isGoodReply(reply)) {
          if (auto view = self->ownerView()) utils::KRUIUtils::showErrorMsgWithJsonRet(reply, view, nullptr);
          return;
        }
        self->hud(kShared, kHudSeconds);
      },
      tag);
}

void KRFeedShareActionSheet::shareAFeedToConversation(const std::shared_ptr<KRConversationInfo>& conversation) {
  auto item = KRAssemableMsgUtils::assembleFeedCardInfoBy(shareFeedInfo_, conversation);
  // When no card can be put together for the conversation, the share ends here without a message
  // to the user.
  if (!item) return;
  std::weak_ptr<KRFeedShareActionSheet> weak = shared_from_this();
  // The block holds this object weakly, so a message that is sent after the sheet has gone simply
  // shows no confirmation.
  KRShareBySendMsgUtils::shareBySendMsg(conversation, item, shareFeedInfo_->shareFeedPostscript, [weak] {
    if (auto self = weak.lock()) self->hud(kSent, kSentHudSeconds);
  });
}

}  // namespace parlix
