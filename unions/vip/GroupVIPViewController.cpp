/*
 * Shows a paid group's page and carries a fee tap through to a recorded membership. Loading builds
 * the views, asks for the expiry and takes the group's record from the groups manager or the
 * service; refreshTableHeadAndFooter then lays out from groupInfo, vipFeesArray and expiredTime,
 * and runs again as replies arrive. A tap goes through feeTapped, purchase, purchaseAnswered and
 * receiptAnswered, and whatever the outcome purchaseEnded releases the page before
 * membershipBought records a success. bPurchasing is the lock over that chain, and progressHud
 * holds the one indicator its steps replace. Callbacks keep weak pointers, so a reply that
 * outlives the page is dropped.
 */
#include "unions/vip/GroupVIPViewController.h"

#include <algorithm>
#include <any>
#include <initializer_list>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Shell/KRProductManager.h"
#include "data/KRGroupsManager.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix {

namespace group_vip_view_controller {

constexpr double kTitleHeight = 44;
constexpr double kShareHeight = 36;
constexpr double kExpiryHeight = 30;
constexpr int kPictureTag = 1;
constexpr int kNameTag = 2;
constexpr int kPriceTag = 3;

// Each "%@" in turn takes the next value.
std::string fill(std::string_view format, std::initializer_list<std::string_view> values) {
  // With "￥%@元/%@" and the values "6" and "月" the result is "￥6元/月". A value too many ends the
  // loop, and a placeholder without a value stays in the text.
  std::string out(format);
  size_t from = 0;
  for (std::string_view value : values) {
    const size_t at = out.find("%@", from);
    if (at == std::string::npos) break;
    out.replace(at, 2, value);
    // The search resumes behind the inserted value, so a group name that itself contains "%@" is
    // not filled by the next value.
    from = at + value.size();
  }
  return out;
}

// A missing group and a group without an id both give "", which callers test before they look the
// group up.
std::string groupIdOf(const std::shared_ptr<KRGroupInfo>& group) {
  return group ? group->groupId().value_or("") : "";
}

// A fee's field as text, whether the service sent it as text or number.
std::string feeText(const nlohmann::json& fee, std::string_view key) {
  // A missing field gives "", so a fee without "feeId" reaches purchase as an empty id and is
  // stopped there.
  const nlohmann::json* value = base::json::find(fee, key);
  return value ? base::json::toString(*value) : "";
}

// A missing group, missing "fees" and "fees" of another type all become an empty array, so callers
// can take its size and index it without further checks. The array is returned by value because
// the found pointer leads into the local props.
nlohmann::json feesOf(const std::shared_ptr<KRGroupInfo>& group) {
  if (!group) return nlohmann::json::array();
  const nlohmann::json props = base::json::toDict(group->props);
  const nlohmann::json* fees = base::json::find(props, "fees");
  return fees && fees->is_array() ? *fees : nlohmann::json::array();
}

// The clear background lets what lies behind show through: the fee picture under name and price,
// the dark strip under the expiry.
std::shared_ptr<ui::Label> label(const ui::Rect& frame, double size, const ui::Color& color) {
  auto l = std::make_shared<ui::Label>(frame);
  l->setFont(ui::Font::systemFont(size));
  l->setTextColor(color);
  l->setBackgroundColor(ui::Color::clear());
  return l;
}

// The name given to the base is the one gridViewCellForItemAtIndex asks for when it dequeues, so
// the two texts have to change together.
class FeeCell : public ui::GridViewCell {
 public:
  FeeCell() : ui::GridViewCell("GroupVIPFeeCell") {}
  std::string className() const override { return "GroupVIPFeeCell"; }
};

}  // namespace group_vip_view_controller

namespace gvv = group_vip_view_controller;

// The constructor is private, which std::make_shared cannot reach, hence the plain new. The page
// must live in a shared_ptr, as its callbacks and the table's data source are derived from
// sharedAs.
std::shared_ptr<GroupVIPViewController> GroupVIPViewController::make() {
  return std::shared_ptr<GroupVIPViewController>(new GroupVIPViewController());
}

// A period other than 1 or 12 has no unit, so a fee of 15 with "valid" 3 reads "￥15元/".
std::string GroupVIPViewController::unitOfValid(int valid) {
  if (valid == 1) return std::string(kMonthUnit);
  if (valid == 12) return std::string(kYearUnit);
  return "";
}

// A period other than 12 falls back to the month picture, so a cell is not left without a
// background.
std::string_view GroupVIPViewController::pictureOfValid(int valid) {
  return valid == 12 ? kYearPicture : kMonthPicture;
}

double GroupVIPViewController::gridHeightForFees(size_t fees) {
  if (fees == 0) return 0;
  // Rounds up so that an odd last fee still gets a row: 3 fees make 2 rows, 2 × 61 − 8 = 114,
  // while 1 fee makes 1 row of 53. The subtraction drops the spacing below the last row.
  const size_t rows = (fees + 1) / 2;
  return rows * (kFeeHeight + kFeeSpacing) - kFeeSpacing;
}

void GroupVIPViewController::initNormalTitleNavBarSubviews() { setTitle(std::string(kTitle)); }

// ---- Loading -----------------------------------------------------------------------------------

void GroupVIPViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  // Comes before the indicator and the refresh, as both need tableView.
  buildViews();
  progressHud = utils::KRUIUtils::showProcessHud(kLoading, tableView);
  // The reply to this request takes down the loading indicator, whether it is good or not.
  requestExpiredTime();
  const std::string gid = gvv::groupIdOf(groupInfo);
  if (!gid.empty()) {
    if (auto joined = KRGroupsManager::shareInstance().getGroupInfoByGid(gid)) {
      // A group the manager knows needs no request: its record is written into the opener's own
      // groupInfo object.
      groupInfo->setGroupInfoByDic(joined->contectDic());
    } else {
      requestGroup();
    }
  }
  // Read after the manager's record was applied, so its fees count. Without one this shows the
  // fees the opener supplied, and requestGroup replaces them when its reply arrives.
  vipFeesArray = gvv::feesOf(groupInfo);
  vipPowerArray = nlohmann::json::array();
  bPurchasing = false;
  // The view can load again after viewDidUnload, and the share option then starts checked again.
  shareChecked_ = true;
  refreshTableHeadAndFooter();
}

void GroupVIPViewController::viewDidUnload() {
  KRSuperViewController::viewDidUnload();
  hideHud();
  // A null tableView makes refreshTableHeadAndFooter return at once, so a reply that arrives while
  // the view is unloaded updates the data without touching views. groupInfo and expiredTime stay
  // for the next load.
  tableView.reset();
  headView.reset();
  footerView.reset();
  vipView.reset();
  vipNameLabel.reset();
  vipProtocolView.reset();
}

void GroupVIPViewController::buildViews() {
  auto self = sharedAs<GroupVIPViewController>();
  // Button actions hold this weak pointer. A shared one would form a cycle, since the page owns
  // the views, the views own the buttons and the buttons own the actions.
  std::weak_ptr<GroupVIPViewController> weak = self;
  auto root = view();
  root->setBackgroundColor(ui::Color::whiteColor());
  const ui::Rect b = root->bounds();
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  // Turns a member function into a button action that does nothing once the page is gone.
  auto tap = [weak](void (GroupVIPViewController::*action)(ui::Control*)) {
    return [weak, action](ui::Control& sender, const ui::ControlEventInfo&) {
      if (auto s = weak.lock()) ((*s).*action)(&sender);
    };
  };

  tableView = std::make_shared<ui::TableView>(ui::Rect(0, top, b.width(), b.height() - top));
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setBackgroundColor(ui::Color::whiteColor());
  tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  root->addSubview(tableView);

  // The picture, with the expiry line over its lower edge.
  headView = std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), kPictureSide));
  // scrollViewDidScroll moves the picture above the header's top edge when it zooms, and clipping
  // here would cut that part off.
  headView->setClipsToBounds(false);
  bkImageView = std::make_shared<ui::ImageView>(ui::Rect((b.width() - kPictureSide) / 2, 0, kPictureSide, kPictureSide));
  bkImageView->setContentMode(ui::ContentMode::ScaleAspectFill);
  bkImageView->setClipsToBounds(true);
  headView->addSubview(bkImageView);
  memberExpiredDateContainerView =
      std::make_shared<ui::View>(ui::Rect(0, kPictureSide - gvv::kExpiryHeight, b.width(), gvv::kExpiryHeight));
  memberExpiredDateContainerView->setBackgroundColor(ui::Color::rgb255(0, 0, 0, 0.45));
  memberExpiredDateLabel = gvv::label(ui::Rect(12, 0, b.width() - 24, gvv::kExpiryHeight), 14, ui::Color::whiteColor());
  memberExpiredDateContainerView->addSubview(memberExpiredDateLabel);
  headView->addSubview(memberExpiredDateContainerView);

  // The title line, the fee grid and the share option.
  footerView = std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), 200));
  vipView = std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), 200));
  // Two columns and their gap, 2 × 145 + 8 = 298. On a width of 320 that leaves a margin of 11 on
  // either side.
  const double gridWidth = 2 * kFeeWidth + kFeeSpacing;
  const double left = (b.width() - gridWidth) / 2;
  vipNameLabel = gvv::label(ui::Rect(left, 0, gridWidth, gvv::kTitleHeight), 15, ui::Color::rgb255(60, 60, 60));
  // The join title contains the group's name, so it may wrap to two lines and shrink to size 11
  // before it is cut.
  vipNameLabel->setNumberOfLines(2);
  vipNameLabel->setAdjustsFontSizeToFitWidth(true);
  vipNameLabel->setMinimumFontSize(11);
  vipView->addSubview(vipNameLabel);
  // Shares the line with vipNameLabel and starts 60 points in, leaving room for the short renew
  // title. The long join title needs the full width, so this label is hidden for non-members.
  vipRenewLabel = gvv::label(ui::Rect(left + 60, 0, gridWidth - 60, gvv::kTitleHeight), 12, ui::Color::gray());
  vipRenewLabel->setTextAlignment(ui::TextAlignment::Right);
  vipRenewLabel->setText(std::string(kRenewTip));
  vipView->addSubview(vipRenewLabel);

  // The height stays 0 until the fees are counted in refreshTableHeadAndFooter.
  gridVipView = std::make_shared<ui::GridView>(ui::Rect(left, gvv::kTitleHeight + kGridGap, gridWidth, 0));
  gridVipView->setItemSize(ui::Size{kFeeWidth, kFeeHeight});
  gridVipView->setItemSpacing(kFeeSpacing);
  gridVipView->setRowSpacing(kFeeSpacing);
  gridVipView->setItemInsets(ui::EdgeInsets{0, 0, 0, 0});
  // The grid is made as tall as its content and the surrounding table does the scrolling.
  gridVipView->setScrollEnabled(false);
  gridVipView->setShowsVerticalScrollIndicator(false);
  gridVipView->setShowsHorizontalScrollIndicator(false);
  gridVipView->setDataSource(std::static_pointer_cast<ui::GridViewDataSource>(self));
  gridVipView->setDelegate(std::static_pointer_cast<ui::GridViewDelegate>(self));
  vipView->addSubview(gridVipView);

  shareToWbContainerView = std::make_shared<ui::View>(ui::Rect(left, 0, gridWidth, gvv::kShareHeight));
  // The button covers the whole option, so a touch on the text toggles the mark as well as one on
  // the mark itself.
  auto shareButton = std::make_shared<ui::Button>(shareToWbContainerView->bounds());
  shareButton->addAction(tap(&GroupVIPViewController::shareToWbAction), ui::ControlEvent::TouchUpInside);
  shareToWbContainerView->addSubview(shareButton);
  shareToWbCheckImageView = std::make_shared<ui::ImageView>(ui::Rect(0, (gvv::kShareHeight - 22) / 2, 22, 22));
  shareToWbContainerView->addSubview(shareToWbCheckImageView);
  auto shareLabel = gvv::label(ui::Rect(28, 0, gridWidth - 28, gvv::kShareHeight), 14, ui::Color::rgb255(90, 90, 90));
  shareLabel->setText(std::string(kShareToWb));
  shareToWbContainerView->addSubview(shareLabel);
  vipView->addSubview(shareToWbContainerView);
  footerView->addSubview(vipView);

  // The agreement and privileges links stay at the bottom of the screen.
  vipProtocolView = std::make_shared<ui::View>(ui::Rect(0, b.height() - kLinksHeight, b.width(), kLinksHeight));
  vipProtocolView->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin | ui::Autoresizing::FlexibleWidth);
  vipProtocolView->setBackgroundColor(ui::Color::rgb255(245, 245, 245));
  const std::pair<std::string_view, void (GroupVIPViewController::*)(ui::Control*)> links[] = {
      {kProtocolLink, &GroupVIPViewController::groupProtocolAction}, {kPowerLink, &GroupVIPViewController::vipPowerAction}};
  for (size_t i = 0; i < 2; ++i) {
    // With a width of 320 the links start at 0 and 160 and are 160 wide.
    auto link = std::make_shared<ui::Button>(ui::Rect(i * b.width() / 2, 0, b.width() / 2, kLinksHeight));
    link->setTitle(std::string(links[i].first));
    link->setTitleColor(ui::Color::rgb255(40, 110, 200));
    link->setFont(ui::Font::systemFont(14));
    link->addAction(tap(links[i].second), ui::ControlEvent::TouchUpInside);
    vipProtocolView->addSubview(link);
  }
  root->addSubview(vipProtocolView);
}

void GroupVIPViewController::requestExpiredTime() {
  auto& engine = KorvaleEngine::shareInstance();
  std::weak_ptr<GroupVIPViewController> weak = sharedAs<GroupVIPViewController>();
  const std::string gid = gvv::groupIdOf(groupInfo);
  const std::string uid = engine.uid();
  // The sending lambda captures gid and uid by reference, so it has to run before
  // sendEngineRequest returns. The reply lambda may run later and therefore captures nothing but
  // the weak pointer.
  sendEngineRequest(
      engine,
      [weak](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        // Done before the reply is examined, so a failed request does not leave the loading
        // indicator standing.
        self->hideHud();
        if (isGoodReply(reply)) {
          const nlohmann::json result = base::json::dictForKey(*reply, "result");
          const nlohmann::json* expired = base::json::find(result, "expired");
          // A missing, non-text or unparsable date leaves expiredTime as it was, and the page
          // keeps showing the last known expiry.
          if (expired && expired->is_string()) {
            if (auto date = KRCommonUtils::dateFormatterOFUS().date(expired->get<std::string>())) self->expiredTime = date;
          }
        }
        // Runs after a failure too. After a purchase this is the step that turns the page into the
        // member's view.
        self->refreshTableHeadAndFooter();
      },
      [&](int32_t tag, base::Error* error) { return engine.groupPayExpiredTimeWithGroupId(gid, uid, tag, error); },
      "membership expiry");
}

void GroupVIPViewController::requestGroup() {
  auto& engine = KorvaleEngine::shareInstance();
  std::weak_ptr<GroupVIPViewController> weak = sharedAs<GroupVIPViewController>();
  const std::string gid = gvv::groupIdOf(groupInfo);
  sendEngineRequest(
      engine,
      [weak](const KREngineReply& reply) {
        auto self = weak.lock();
        // On a bad reply the record and the fees the opener passed in stay on screen.
        if (!self || !self->groupInfo || !isGoodReply(reply)) return;
        const nlohmann::json* result = base::json::find(*reply, "result");
        if (!result || !result->is_object()) return;
        self->groupInfo->setGroupInfoByDic(*result);
        // The fees come out of the record's props, so they have to be read after the record was
        // updated.
        self->vipFeesArray = gvv::feesOf(self->groupInfo);
        self->refreshTableHeadAndFooter();
      },
      [&](int32_t tag, base::Error* error) { return engine.groupGetShowWithGroupId(gid, 3, tag, error); },
      "paid group");
}

void GroupVIPViewController::hideHud() {
  // Does nothing when no indicator is up, so callers can use it freely before showing the next
  // one. Skipping it there would lose the pointer to the old indicator while it is still visible.
  if (progressHud) progressHud->hide(false);
  progressHud.reset();
}

// ---- Header and footer ---------------------------------------------------------------------------

bool GroupVIPViewController::shareToWbShown() const {
  // Membership hides the option, which is why membershipBought asks this before it sets isVip.
  if (isVip) return false;
  auto user = KorvaleEngine::shareInstance().userInfo();
  return user && user->wbUid && !user->wbUid->empty();
}

void GroupVIPViewController::refreshTableHeadAndFooter() {
  // Replies may arrive after viewDidUnload, when there is nothing to lay out.
  if (!tableView) return;
  const std::string gid = gvv::groupIdOf(groupInfo);
  if (groupInfo) {
    KRImageLoader::shared().setImage(bkImageView, groupInfo->avatarUrl().value_or(""), ui::Image::named(kPlaceholder));
  }
  // Either sign is enough: a role other than 0 in the record, or the group being among those the
  // manager holds. membershipBought sets both, so this still yields true when the expiry reply
  // refreshes the page.
  isVip = (groupInfo && groupInfo->role() != 0) ||
          (!gid.empty() && KRGroupsManager::shareInstance().getGroupInfoByGid(gid) != nullptr);

  // Starts from the current inset so that the other edges survive; the branches change the bottom
  // alone.
  ui::EdgeInsets inset = tableView->contentInset();
  if (isVip) {
    memberExpiredDateContainerView->setHidden(false);
    // Without a known expiry the placeholder is filled with nothing and the line ends after its
    // fixed text.
    memberExpiredDateLabel->setText(
        gvv::fill(kExpiry, {expiredTime ? utils::KRUIUtils::dateDiscriptionFromDate(expiredTime) : std::string()}));
    vipNameLabel->setText(std::string(kRenewTitle));
    vipRenewLabel->setHidden(false);
    vipProtocolView->setHidden(true);
    inset.bottom = kMemberBottomSpace;
  } else {
    memberExpiredDateContainerView->setHidden(true);
    vipNameLabel->setText(gvv::fill(kJoinTitle, {groupInfo ? groupInfo->name().value_or("") : ""}));
    vipRenewLabel->setHidden(true);
    vipProtocolView->setHidden(false);
    // Keeps the end of the footer scrollable clear of the links strip, which covers the bottom 44
    // points.
    inset.bottom = vipProtocolView->frame().height();
  }
  tableView->setContentInset(inset);

  // The layout runs downwards and each frame uses the one above it: title, grid, share option,
  // then the heights of the two containers.
  ui::Rect grid = gridVipView->frame();
  grid.origin.y = vipNameLabel->frame().maxY() + kGridGap;
  grid.size.height = gridHeightForFees(vipFeesArray.size());
  gridVipView->setFrame(grid);
  gridVipView->reloadData();

  const bool share = shareToWbShown();
  shareToWbContainerView->setHidden(!share);
  ui::Rect option = shareToWbContainerView->frame();
  option.origin.y = grid.maxY();
  shareToWbContainerView->setFrame(option);
  shareToWbCheckImageView->setImage(ui::Image::named(shareChecked_ ? kChecked : kUnchecked));

  // With 3 fees the grid spans 54 to 168. The share option ends at 204, so the footer is 214 high;
  // without the option it is 178.
  const double bottom = (share ? option.maxY() : grid.maxY()) + kFooterGap;
  ui::Rect vip = vipView->frame();
  vip.size.height = bottom;
  vipView->setFrame(vip);
  ui::Rect footer = footerView->frame();
  footer.size.height = bottom;
  footerView->setFrame(footer);
  // Header and footer are handed over once their frames are final, so the table is laid out with
  // the new heights.
  tableView->setTableHeaderView(headView);
  tableView->setTableFooterView(footerView);
  tableView->reloadData();
}

// ---- Table and grid ----------------------------------------------------------------------------

int GroupVIPViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) {
  // vipPowerArray is set to an empty array on load and not filled, so the table has 0 rows and the
  // page consists of header and footer.
  return static_cast<int>(vipPowerArray.size());
}

ui::TableViewCellPtr GroupVIPViewController::tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "");
}

void GroupVIPViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
  // The page is the grid's delegate as well, and scrolling there must not move the picture.
  if (&scrollView != tableView.get() || !bkImageView) return;
  // Counts positive below the resting position: with a top inset of 0 and an offset of −110 the
  // pull is 110.
  const double pulled = -(scrollView.contentOffset().y + scrollView.contentInset().top);
  const double width = headView ? headView->frame().width() : kPictureSide;
  // The first 50 points of a pull do not zoom. A pull of 110 leaves 60, so the picture becomes 380
  // wide, starts at x −30 in a header of 320 and at y −60, which keeps its lower edge at 320.
  const double extra = pulled > kZoomStart ? pulled - kZoomStart : 0;
  // Pulled well down, the picture grows into the space above it, centred.
  bkImageView->setFrame(ui::Rect((width - kPictureSide - extra) / 2, -extra, kPictureSide + extra, kPictureSide + extra));
}

int GroupVIPViewController::numberOfItemsInGridView(ui::GridView&) { return static_cast<int>(vipFeesArray.size()); }

ui::GridViewCellPtr GroupVIPViewController::gridViewCellForItemAtIndex(ui::GridView& grid, int index) {
  auto cell = grid.dequeueReusableCell("GroupVIPFeeCell");
  // Subviews are created once per cell and found again by tag below, so a reused cell just
  // receives new content. The picture goes in first so that it lies behind the labels.
  if (!cell) {
    cell = std::make_shared<gvv::FeeCell>();
    cell->setFrame(ui::Rect(0, 0, kFeeWidth, kFeeHeight));
    auto picture = std::make_shared<ui::ImageView>(cell->bounds());
    picture->setTag(gvv::kPictureTag);
    cell->addSubview(picture);
    auto name = gvv::label(ui::Rect(4, 6, kFeeWidth - 8, 22), 18, ui::Color::whiteColor());
    name->setTag(gvv::kNameTag);
    name->setTextAlignment(ui::TextAlignment::Center);
    name->setAdjustsFontSizeToFitWidth(true);
    name->setMinimumFontSize(10);
    cell->addSubview(name);
    auto price = gvv::label(ui::Rect(4, 29, kFeeWidth - 8, 18), 14, ui::Color::whiteColor());
    price->setTag(gvv::kPriceTag);
    price->setTextAlignment(ui::TextAlignment::Center);
    price->setAdjustsFontSizeToFitWidth(true);
    price->setMinimumFontSize(8);
    cell->addSubview(price);
  }
  // An index outside the array gives an empty object, which draws a blank fee instead of reading
  // past the end.
  const nlohmann::json fee = index >= 0 && index < static_cast<int>(vipFeesArray.size()) ? vipFeesArray[index]
                                                                                          : nlohmann::json::object();
  const int valid = base::json::intForKey(fee, "valid");
  if (auto picture = std::dynamic_pointer_cast<ui::ImageView>(cell->viewWithTag(gvv::kPictureTag)))
    picture->setImage(ui::Image::named(pictureOfValid(valid)));
  if (auto name = std::dynamic_pointer_cast<ui::Label>(cell->viewWithTag(gvv::kNameTag)))
    name->setText(gvv::feeText(fee, "name"));
  if (auto price = std::dynamic_pointer_cast<ui::Label>(cell->viewWithTag(gvv::kPriceTag)))
    price->setText(gvv::fill(kPriceLine, {gvv::feeText(fee, "price"), unitOfValid(valid)}));
  return cell;
}

void GroupVIPViewController::gridViewDidTapItemAtIndex(ui::GridView&, int index) { feeTapped(index); }

// ---- Actions -----------------------------------------------------------------------------------

void GroupVIPViewController::shareToWbAction(ui::Control*) {
  // The option keeps its size either way, so swapping the mark is enough and no new layout is
  // needed.
  shareChecked_ = !shareChecked_;
  if (shareToWbCheckImageView) shareToWbCheckImageView->setImage(ui::Image::named(shareChecked_ ? kChecked : kUnchecked));
}

void GroupVIPViewController::openLink(std::string_view path) {
  const std::string host = DeploymentSettings::text(kVideoHostSetting);
  // With no host configured, both links do nothing.
  if (host.empty()) return;
  KRMsgLinkerHandler::handleDealWithHref("http://" + host + std::string(path), navigationController());
}

void GroupVIPViewController::groupProtocolAction(ui::Control*) { openLink(kProtocolPath); }

void GroupVIPViewController::vipPowerAction(ui::Control*) { openLink(kPowerPath); }

void GroupVIPViewController::backAction(ui::Control* sender) {
  // Leaving now would destroy the page, and the weak callbacks would then drop the store's or the
  // service's answer. purchase disables the swipe for the same time.
  if (bPurchasing) return;
  KRSuperViewController::backAction(sender);
}

void GroupVIPViewController::feeTapped(int index) {
  if (bPurchasing || index < 0 || index >= static_cast<int>(vipFeesArray.size())) return;
  // Copied out of the array, because a requestGroup reply may replace vipFeesArray while the
  // application is under way.
  const std::string feeId = gvv::feeText(vipFeesArray[index], "feeId");
  // A member renews directly; the application is for users outside the group.
  if (isVip) {
    purchase(feeId);
    return;
  }
  auto& engine = KorvaleEngine::shareInstance();
  std::weak_ptr<GroupVIPViewController> weak = sharedAs<GroupVIPViewController>();
  hideHud();
  progressHud = utils::KRUIUtils::showProcessHud(kRequesting, view());
  const std::string gid = gvv::groupIdOf(groupInfo);
  sendEngineRequest(
      engine,
      [weak, feeId](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        self->hideHud();
        // bPurchasing is not set during the application, so the user can go back meanwhile. A page
        // that has left its navigation stack must not start a charge.
        if (!self->navigationController()) return;
        const bool applied = isGoodReply(reply);
        // This answer comes in a reply that isGoodReply rejects, so the code is read separately.
        // An earlier application whose payment was not completed would otherwise block the
        // purchase.
        const bool alreadyApplied =
            reply && base::json::intForKey(base::json::dictForKey(*reply, "result"), "error_code") == kAlreadyAppliedCode;
        if (applied || alreadyApplied) {
          self->purchase(feeId);
        } else {
          utils::KRUIUtils::showWarningTip(KorvaleEngineCore::getErrorMsgWithReponseDic(reply).value_or(""), self->view());
        }
      },
      [&](int32_t tag, base::Error* error) { return engine.groupApplyAddWitGroupId(gid, std::nullopt, tag, error); },
      "application to a paid group");
}

void GroupVIPViewController::purchase(const std::string& feeId) {
  // An empty id names no product. Returning before the lock is taken keeps the page usable.
  if (feeId.empty() || bPurchasing) return;
  setDisablePan(true);
  // Set before the store is called. If the answer came back at once, a later assignment would lock
  // the page again after purchaseEnded had released it.
  bPurchasing = true;
  hideHud();
  progressHud = utils::KRUIUtils::showProcessHud(kRequesting, tableView);
  std::weak_ptr<GroupVIPViewController> weak = sharedAs<GroupVIPViewController>();
  // The fee id travels by value into the callback, as the receipt is later looked up by the same
  // pair of group id and fee id.
  KRProductManager::shareInstance().purchaseProductByPriceid(
      feeId, gvv::groupIdOf(groupInfo), [weak, feeId](bool success, const std::optional<base::Error>& error) {
        if (auto self = weak.lock()) self->purchaseAnswered(feeId, success, error);
      });
}

// The store's word is not enough: the membership is the service's to grant
// on the receipt.
void GroupVIPViewController::purchaseAnswered(const std::string& feeId, bool success,
                                              const std::optional<base::Error>& error) {
  if (!success) {
    purchaseEnded(KRProductManager::getErrmsgFrom(error).value_or(""));
    return;
  }
  const std::string gid = gvv::groupIdOf(groupInfo);
  const auto receipt = KRProductManager::shareInstance().getEncodeTransactionReceiptByKey(gid, feeId);
  // A purchase reported as successful but without a receipt cannot be proven to the service, so it
  // ends like a refused one.
  if (!receipt) {
    purchaseEnded(std::string(kReceiptRefused));
    return;
  }
  hideHud();
  // The lock from purchase still holds here; the indicator changes its text while the service
  // checks the receipt.
  progressHud = utils::KRUIUtils::showProcessHud(kVerifying, tableView);
  auto& engine = KorvaleEngine::shareInstance();
  std::weak_ptr<GroupVIPViewController> weak = sharedAs<GroupVIPViewController>();
  sendEngineRequest(
      engine,
      [weak, feeId](const KREngineReply& reply) {
        if (auto self = weak.lock()) self->receiptAnswered(feeId, reply);
      },
      [&](int32_t tag, base::Error*) {
        return engine.validateProductReceipt(tag, kMembershipProductType, gid, feeId, *receipt);
      },
      "membership receipt");
}

void GroupVIPViewController::receiptAnswered(const std::string& feeId, const std::optional<nlohmann::json>& reply) {
  // The service may answer with the number 1 or with true. isGoodReply stands first because the
  // rest dereferences the reply.
  const bool accepted = isGoodReply(reply) && (base::json::intForKey(*reply, "result") == 1 ||
                                               (reply->contains("result") && (*reply)["result"] == true));
  if (!accepted) {
    // The receipt stays cached: buying the same fee again sends it again.
    purchaseEnded(KorvaleEngineCore::getErrorMsgWithReponseDic(reply).value_or(std::string(kReceiptRefused)));
    return;
  }
  // Comes after the acceptance, as finishing drops the cached receipt and a refused purchase would
  // have nothing left to send again.
  KRProductManager::shareInstance().finishProductTranscation(gvv::groupIdOf(groupInfo), feeId);
  // Unlocks the page before the opener is told, so the opener's callback can navigate away. The
  // empty text shows no tip.
  purchaseEnded("");
  membershipBought();
}

// The common end of a purchase, good or bad. It undoes what purchase set up, and a new exit from
// the chain that skipped it would leave the page impossible to go back from.
void GroupVIPViewController::purchaseEnded(const std::string& tip) {
  hideHud();
  setDisablePan(false);
  bPurchasing = false;
  if (!tip.empty()) utils::KRUIUtils::showWarningTip(tip, view());
}

void GroupVIPViewController::membershipBought() {
  const std::string gid = gvv::groupIdOf(groupInfo);
  // Only role 0 is raised, so a renewing member keeps the role already recorded.
  if (groupInfo && groupInfo->role() == 0) groupInfo->setRole(1);
  auto& groups = KRGroupsManager::shareInstance();
  // A renewal finds the group already in the manager and does not add it a second time.
  if (groupInfo && !gid.empty() && !groups.getGroupInfoByGid(gid)) groups.addGroupInfo(groupInfo);
  // The share choice counts only while it is offered; read it before the
  // membership hides the option.
  const bool share = shareToWbShown() && shareChecked_;
  isVip = true;
  // The reply refreshes the page, so the member's layout appears together with the new expiry.
  requestExpiredTime();
  if (dredgeVIPFinishedVc) dredgeVIPFinishedVc(*this);
  if (share) {
    auto& engine = KorvaleEngine::shareInstance();
    const int32_t tag = engine.getConnectTag();
    // The purchase already stands, so a status update that cannot be sent is logged and nothing is
    // undone.
    if (!engine.groupuserJoinGroupStatusUpdateWithGid(gid, tag)) PLX_LOG_WARN("join status update not sent");
  }
  // Posted last, when the manager already holds the group. The object is a std::string with the
  // group id, and observers have to cast to exactly that type.
  base::NotificationCenter::defaultCenter().post(kPaySuccessNotification, nullptr, nullptr, std::any(gid));
}

}  // namespace parlix
