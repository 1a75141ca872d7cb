/*
 * Shows one group's ways of inviting people: a fixed five-row table and, below it, a button that
 * runs a radar search while held. The group and its members are set by the opener, may be
 * refreshed from the stored or live member list, and are handed on to the screens that the rows
 * push. The radar view is made on appearing, put on the screen by the first hold and taken off by
 * its own exit, while letting go only ends the search. The table must exist before the button,
 * whose place is computed from the table's frame.
 */
#include "groups/invite/KRInviteFriendVc.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRRuZoduCard.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRStatusBarUtils.h"
#include "Utils/Shell/KRWeiboBinding.h"
#include "groups/GroupListTable.h"
#include "groups/invite/AddGroupMemViewController.h"
#include "media/LensoUtilities.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TableViewCell.h"

namespace parlix {

namespace kr_invite_friend_vc {

constexpr ui::Color kTableBackground = ui::Color::rgb255(240, 239, 243);
constexpr double kFade = 0.3;
constexpr double kExitFade = 0.2;
constexpr double kButtonSide = 110;
constexpr double kContainerWidth = 180;
constexpr ui::Color kDisc = ui::Color::rgb255(15, 157, 244, 0.12);

}  // namespace kr_invite_friend_vc

std::shared_ptr<KRInviteFriendVc> KRInviteFriendVc::make() {
  return std::shared_ptr<KRInviteFriendVc>(new KRInviteFriendVc());
}

KRInviteFriendVc::~KRInviteFriendVc() {
  // The timer holds the radar weakly and not this screen, so it is cancelled here lest it start a
  // scan on a radar that something else still keeps.
  if (pendingScan_) pendingScan_->invalidate();
  // The service's same-moment search never outlives the screen.
  if (addFriendContainerView && addFriendContainerView->superview()) addFriendContainerView->stopGetNearbyUser();
}

void KRInviteFriendVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  auto self = sharedAs<KRInviteFriendVc>();
  const ui::Rect b = view()->bounds();
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  // Three headers and five rows: 14 + 38 + 240 = 292 points. This sum repeats the heights given by
  // the delegate methods and the total of kRowCounts, so a new row or section must be added here
  // too. The space left over goes to addGroupListTable, floored at zero for a short view.
  const double listHeight = 14 + 19 * 2 + kRowHeight * 5;
  tableview = addGroupListTable(self, std::max(0.0, b.height() - top - listHeight));
  tableview->setBackgroundColor(kr_invite_friend_vc::kTableBackground);
  tableview->setScrollEnabled(false);
  view()->setBackgroundColor(kr_invite_friend_vc::kTableBackground);
  buildRadarButton();
  loadMembers();
}

void KRInviteFriendVc::buildRadarButton() {
  using namespace kr_invite_friend_vc;
  const ui::Rect b = view()->bounds();
  const ui::Rect list = tableview->frame();
  // Narrow, so that the radar's own exit button at the bottom left stays
  // reachable while this container is in front of the radar.
  const double width = kContainerWidth;
  // The disc is 110 + 30 = 140 points wide, so in the 180-point container it starts at x 20 and
  // the button at x 35, both centred on 90. The button's top of 15 centres it vertically in the
  // disc as well, at 70. The hint starts 8 points below the disc, which makes the container 184
  // high.
  const double disc = kButtonSide + 30;
  KRRadarHoldButton::Layout layout;
  layout.container = ui::Rect((b.width() - width) / 2, list.maxY() + 12, width, disc + 8 + 36);
  layout.autoresizing = ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin;
  // A soft disc behind the button; it fades while the radar shows.
  layout.disc = ui::Rect((width - disc) / 2, 0, disc, disc);
  layout.discColor = kDisc;
  layout.button = ui::Rect((width - kButtonSide) / 2, 15, kButtonSide, kButtonSide);
  layout.hint = ui::Rect(0, disc + 8, width, 36);
  layout.hintColor = ui::Color::gray();
  // The screen owns hold_, which keeps these handlers, so a strong pointer in them would be a
  // cycle and the destructor would never run.
  std::weak_ptr<KRInviteFriendVc> weak = sharedAs<KRInviteFriendVc>();
  hold_ = std::make_unique<KRRadarHoldButton>(
      *view(), layout, kHint,
      [weak] {
        if (auto s = weak.lock()) s->startDetect(s->addFriendBtn.get());
      },
      [weak] {
        if (auto s = weak.lock()) s->stopDetect(s->addFriendBtn.get());
      });
  addFriendBtn = hold_->button();
  addFriendBg = hold_->disc();
}

std::shared_ptr<ui::View> KRInviteFriendVc::hintLabel() const { return hold_ ? hold_->hint() : nullptr; }

void KRInviteFriendVc::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  // Runs on each appearance but builds the radar once; a group that is set after the first
  // appearance is picked up on the next one.
  initRadarView();
}

void KRInviteFriendVc::backAction(ui::Control* sender) {
  KRSuperViewController::backAction(sender);
  // The radar may have hidden the status bar, and the screen shown next should not inherit that.
  changeStatusBarState(false);
}

// ---- Members ----

void KRInviteFriendVc::loadMembers() {
  auto engine = KorvaleEngine::shareInstancePtr();
  // Without an engine or a group id the members given by the opener stay as they are.
  if (!engine || !groupInfo_ || !groupInfo_->groupId()) return;
  const std::string gid = *groupInfo_->groupId();
  std::weak_ptr<KRInviteFriendVc> weak = sharedAs<KRInviteFriendVc>();
  // The same request serves the stored read and the live one. It looks the engine up on each call
  // instead of keeping it, and holds its own copy of the id, so it does not depend on this screen
  // living on.
  auto request = [gid](int32_t tag, base::Error* error) {
    auto engine = KorvaleEngine::shareInstancePtr();
    return engine && engine->groupuserListWithGroupId(gid, 0, tag, error);
  };
  readStoredEngineReply(*engine, request, [weak, request](const KREngineReply& cached) {
    auto self = weak.lock();
    auto engine = KorvaleEngine::shareInstancePtr();
    if (!self || !engine) return;
    // The stored reply is applied on any connection; Wi-Fi only decides whether a live request is
    // sent as well.
    if (net::Reachability::forInternetConnection()->currentReachabilityStatus() == net::ReachableViaWiFi) {
      sendEngineRequest(
          *engine,
          [weak](const KREngineReply& reply) {
            auto self = weak.lock();
            // A failed refresh leaves the list as it is.
            if (self && isGoodReply(reply)) self->handleGrouplistJsonRet(reply);
          },
          request, "member list request");
    }
    self->handleGrouplistJsonRet(cached);
  });
}

// Replaces the whole member list rather than merging into it. No reply keeps the old list, while a
// reply whose roles are empty clears it.
void KRInviteFriendVc::handleGrouplistJsonRet(const std::optional<nlohmann::json>& reply) {
  if (!reply) return;
  std::vector<UserPtr> members;
  for (const auto& entry : base::json::arrayForKey(base::json::dictForKey(*reply, "result"), "roles")) {
    if (!entry.is_object()) continue;
    auto member = std::make_shared<KRGroupMemberInfo>();
    member->setMemberInfoByDic(entry);
    members.push_back(std::move(member));
  }
  groupMembers_ = std::move(members);
}

// ---- Table ----

int KRInviteFriendVc::tableViewNumberOfRowsInSection(ui::TableView&, int section) {
  // An unknown section gets no rows, which keeps the table from asking for entries outside kRows.
  return section >= 0 && section < 3 ? kRowCounts[section] : 0;
}

ui::TableViewCellPtr KRInviteFriendVc::tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) {
  auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
  cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
  cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
  // The path must lie within kRowCounts: kRows is padded to three entries per section, and the
  // padding has an empty icon and title.
  const Row& row = kRows[path.section][path.row];
  auto content = cell->contentView();
  auto arrow = std::make_shared<ui::ImageView>(ui::Rect(297, 20, 7, 12));
  arrow->setImage(ui::Image::named(kArrowImage));
  content->addSubview(arrow);
  auto icon = std::make_shared<ui::ImageView>(ui::Rect(11, 11, 25, 25));
  icon->setTag(kIconTag);
  icon->setImage(ui::Image::named(row.icon));
  content->addSubview(icon);
  auto line = [&](double x, double y, double w) {
    auto v = std::make_shared<ui::ImageView>(ui::Rect(x, y, w, 1));
    v->setImage(ui::Image::named(kLineImage));
    content->addSubview(v);
  };
  if (path.row == 0) line(0, 0, 320);
  // Under the first two rows of the middle section the line starts at the text.
  const bool inset = path.section == 1 && path.row < 2;
  // The line takes the last point of the 48-point row. The inset one starts at the title's x of 57
  // and is 263 long, so both kinds end at 320.
  line(inset ? 57 : 0, 47, inset ? 263 : 320);
  auto title = std::make_shared<ui::Label>(ui::Rect(57, 11, content->bounds().width() - 7, 26));
  title->setTag(kTitleTag);
  title->setFont(ui::Font::boldSystemFont(16));
  title->setTextColor(ui::Color::black());
  title->setBackgroundColor(ui::Color::clear());
  title->setText(std::string(row.title));
  content->addSubview(title);
  (void)table;
  return cell;
}

ui::ViewPtr KRInviteFriendVc::tableViewViewForHeaderInSection(ui::TableView& table, int section) {
  // The height comes from the delegate method, so the view and the space reserved for it cannot
  // drift apart.
  auto header = std::make_shared<ui::View>(ui::Rect(0, 0, 320, tableViewHeightForHeaderInSection(table, section)));
  header->setBackgroundColor(ui::Color::clear());
  return header;
}

// A null screen, or a controller outside a navigation stack, makes this do nothing.
void KRInviteFriendVc::push(const ui::ViewControllerPtr& screen) {
  if (!screen) return;
  if (auto nav = navigationController()) nav->pushViewController(screen, true);
}

void KRInviteFriendVc::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) {
  bool cameraAlert = false;
  const int s = path.section;
  const int r = path.row;
  KRScreenFactories::GroupArgs args;
  args.groupInfo = groupInfo_;
  args.members = groupMembers_;
  // With no group there is nobody to invite to, so the tap only deselects the row.
  if (!groupInfo_) {
  } else if (s == 0) {
    auto friends = AddGroupMemViewController::make();
    friends->setGroupInfo(groupInfo_);
    friends->setGroupMembers(groupMembers_);
    friends->setBInvited(true);
    push(friends);
  } else if (s == 1 && r == 0) {
    // The friends list needs a bound account. An unbound user is only asked to bind here, and has
    // to tap the row again afterwards.
    if (isBoundWeibo()) {
      push(KRScreenFactories::make(KRScreenFactories::kMyWbFriends, args));
    } else {
      KRWeiboBinding::askToBind(view());
    }
  } else if (s == 1 && r == 1) {
    navToPbFriendsViewController();
  } else if (s == 1 && r == 2) {
    shareCard2Rz(0);
  } else if (s == 2) {
    if (LensoUtilities::cameraIsReadyElseAlert()) {
      KRScreenFactories::BarcodeScannerArgs scan;
      scan.groupInfo = groupInfo_;
      scan.bfromInvite = true;
      push(KRScreenFactories::make(KRScreenFactories::kBarcodeScanner, scan));
    } else {
      cameraAlert = true;
    }
  }
  // When the camera is refused, the alert is up and the row stays highlighted beneath it; in the
  // other cases the highlight fades.
  if (!cameraAlert) table.deselectRowAtIndexPath(path, true);
}

// ---- Weibo, phone book, RuZodu ----

bool KRInviteFriendVc::isBoundWeibo() const { return KRWeiboBinding::isBoundWeibo(); }

void KRInviteFriendVc::doSSO_Process() { KRWeiboBinding::doSSO_Process(view()); }

void KRInviteFriendVc::navToPbFriendsViewController() {
  KRScreenFactories::GroupArgs args;
  args.groupInfo = groupInfo_;
  args.members = groupMembers_;
  push(KRScreenFactories::make(KRScreenFactories::kMyPbFriends, args));
}

// Builds the card from the group alone. A missing name, id or avatar address becomes an empty
// string, and the result of sending is ignored.
void KRInviteFriendVc::shareCard2Rz(int scene) {
  if (!groupInfo_) return;
  KRRuZoduCard::Card card;
  card.title = std::string(kCardTitle);
  card.description = groupInfo_->name().value_or("");
  card.url = KRMsgLinkerHandler::groupLandingLink(groupInfo_->groupId().value_or(""));
  card.thumbKey = groupInfo_->smallAvatarUrl().value_or("");
  card.fallbackPicture = kCardFallbackImage;
  (void)KRRuZoduCard::send(card, scene);
}

// ---- Radar ----

void KRInviteFriendVc::initRadarView() {
  // Without a group no radar is made, and startDetect then does nothing, so a search cannot run
  // without a group to search for.
  if (addFriendContainerView || !groupInfo_) return;
  addFriendContainerView = KRRadarScanView::make(view()->bounds());
  addFriendContainerView->setScanDlg(std::static_pointer_cast<KRRadarScanDlg>(sharedAs<KRInviteFriendVc>()));
  addFriendContainerView->setScanType(1);
  addFriendContainerView->setGid(groupInfo_->groupId().value_or(""));
}

void KRInviteFriendVc::startDetect(ui::Control*) {
  if (!addFriendContainerView) return;
  showAddFriendView();
  // On the next turn, so that letting go at once can still cancel it.
  if (pendingScan_) pendingScan_->invalidate();
  std::weak_ptr<KRRadarScanView> radar = addFriendContainerView;
  // The zero delay puts the scan on a later turn of the loop. stopDetect invalidates the timer, so
  // a press released within the same turn shows the radar but starts no search.
  pendingScan_ = base::Timer::scheduled(0, false, [radar](base::Timer&) {
    if (auto r = radar.lock()) r->showRadarScan();
  });
}

// Cancels the waiting scan before stopping the radar, otherwise the scan could begin after the
// stop. The stop is sent even if no scan had begun, and the radar stays on the screen until
// radarScanExit.
void KRInviteFriendVc::stopDetect(ui::Control*) {
  if (pendingScan_) pendingScan_->invalidate();
  pendingScan_.reset();
  if (addFriendContainerView) addFriendContainerView->stopGetNearbyUser();
  setLabelState(1);
}

void KRInviteFriendVc::showAddFriendView() {
  if (!addFriendContainerView) return;
  // A second hold with the radar still up only hides the hint; presenting again would repeat the
  // fade.
  if (addFriendContainerView->superview()) {
    setLabelState(0);
    return;
  }
  changeStatusBarState(true);
  hold_->presentRadar(*view(), addFriendContainerView, kr_invite_friend_vc::kFade);
}

// Callers pass 0 while the button is held and 1 once it is released. Needs hold_, so it may be
// called only after viewDidLoad has built the button.
void KRInviteFriendVc::setLabelState(double alpha) { hold_->setHintState(addFriendContainerView.get(), alpha); }

void KRInviteFriendVc::radarScanExit() {
  if (addFriendContainerView) {
    changeStatusBarState(false);
    std::weak_ptr<KRInviteFriendVc> weak = sharedAs<KRInviteFriendVc>();
    ui::View::animate(
        kr_invite_friend_vc::kExitFade,
        [weak] {
          auto s = weak.lock();
          if (!s) return;
          s->addFriendContainerView->setAlpha(0);
          s->addFriendBg->setAlpha(1);
        },
        [weak](bool) {
          auto s = weak.lock();
          if (!s) return;
          // The radar is removed only once the fade has finished, since removing it earlier would
          // cut the fade short. The hint comes back after that.
          s->addFriendContainerView->removeFromSuperview();
          s->setLabelState(1);
        });
  }
  hold_->showRestingPictures();
}

// ---- Status bar and HUDs ----

void KRInviteFriendVc::changeStatusBarState(bool hide) {
  // The utility call and the flag must change together, because prefersStatusBarHidden answers
  // from the flag.
  KRStatusBarUtils::setStatusBarHide(hide);
  isHideStatusBar = hide;
}

void KRInviteFriendVc::showProcessHud(std::string_view text) { utils::KRUIUtils::showCommonTip(text, view()); }

void KRInviteFriendVc::showProcessingHud(std::string_view text) {
  progressHud = utils::KRUIUtils::showProcessHud(text, view());
}

}  // namespace parlix
