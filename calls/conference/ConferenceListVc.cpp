/*
 * Shows the conference invitations held by VoicemediaManager as a table and lets the user join
 * one. The invitations stay in the manager, while userInfoDic_ keeps a JSON record per inviter
 * that the rows read for name and avatar. Appearing, or a new-invite notification, runs
 * reloadList, which fills that map from the member cache, asks the engine for inviters it lacks
 * and rings if requested. A tap on a row or its button ends in joinAt, which places the call and
 * hands over to openConference. Table and map are used without locks, so notifications hop to the
 * main queue first.
 */
#include "calls/conference/ConferenceListVc.h"

#include <algorithm>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRMediaPlayer.h"
#include "Utils/KRRoundImageView.h"
#include "Utils/KRTextFormat.h"
#include "Utils/Shell/ConferenceInfo.h"
#include "Utils/Shell/VoicemediaManager.h"
#include "Utils/Views/KRSysMsgCell.h"
#include "calls/conference/ConferenceUsers.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {

namespace conference_list_vc {

constexpr double kTitleFontSize = 15;
// Lower bounds for the shrink-to-fit labels: a long title goes from 15 down to 11 points at the
// smallest.
constexpr double kTitleMinFontSize = 11;
constexpr double kDetailMinFontSize = 10;
constexpr double kSeparatorInset = 11;

// Reads a key without throwing: a missing key and a value that is not a string both come back as
// an empty string, so callers need to test for emptiness alone.
std::string textOf(const nlohmann::json& brief, const char* key) {
  auto it = brief.find(key);
  return it != brief.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace conference_list_vc

ConferenceListVc::ConferenceListVc() = default;
ConferenceListVc::~ConferenceListVc() = default;

void ConferenceListVc::registerScreen() {
  KRScreenFactories::registerFactory(KRScreenFactories::kConferenceList,
                                     [](const KRScreenFactories::NoArgs&) { return std::make_shared<ConferenceListVc>(); });
}

// Turns the error code from a failed callRoom into the text joinAt shows. Codes outside the three
// listed give an empty string.
std::string ConferenceListVc::joinErrorText(int code) {
  switch (code) {
    case VoicemediaManager::kErrorBadParameter:
      return "参数错误";
    case VoicemediaManager::kErrorInCall:
      return "正在通话中";
    case VoicemediaManager::kErrorBadNetwork:
      return "网络较差，请稍后再试";
    default:
      return {};
  }
}

// Picks the title of a row by falling through three fields: the nickname in the group, then
// "realname", then "name". With an empty groupNickName, no realname and name "Li", the result is
// "Li"; an empty record gives an empty title.
std::string ConferenceListVc::inviterName(const nlohmann::json& brief) {
  const std::string groupNick = conference_list_vc::textOf(brief, "groupNickName");
  // A nickname can also arrive as the text in kNull, which counts as unset here so that it never
  // shows up as a name.
  if (!groupNick.empty() && groupNick != kNull) return groupNick;
  // Member cache entries carry "realname" only for users who set one; the
  // display name keeps the row from going blank.
  if (std::string real = conference_list_vc::textOf(brief, "realname"); !real.empty()) return real;
  return conference_list_vc::textOf(brief, "name");
}

void ConferenceListVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  auto root = view();
  // The table starts under the title bar, or at 64 when there is none. With a bar ending at 64 and
  // a root 667 high, the table gets 603.
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 64;
  cfListTableview = std::make_shared<ui::TableView>(
      ui::Rect(0, top, root->bounds().width(), root->bounds().height() - top));
  cfListTableview->setDataSource(sharedAs<ConferenceListVc>());
  cfListTableview->setDelegate(sharedAs<ConferenceListVc>());
  root->addSubview(cfListTableview);
  auto weak = weakAs<ConferenceListVc>();
  // The button's action holds the screen weakly, since a strong pointer kept by the screen's own
  // button would stop it from being released.
  setRightButtonWithTitle(std::string(kStopRing), [weak](ui::Control&) {
    if (auto s = weak.lock()) s->stopPlayConferenceMusic();
  });
  // Hidden until startRingIfAsked finds that a ring was requested.
  if (titleNavBarRightBtn) titleNavBarRightBtn->setHidden(true);
}

void ConferenceListVc::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  // Catches up with invitations that came in while the screen was not observing, as the
  // observation below lasts only from appearing to disappearing.
  reloadList();
  auto weak = weakAs<ConferenceListVc>();
  auto& center = base::NotificationCenter::defaultCenter();
  newInvite_ = base::ScopedObservation(
      center, center.addObserver(this, std::string(VoicemediaManager::kConferenceNewInvite), nullptr,
                                 [weak](const base::Notification&) {
                                   // Posted on any thread.
                                   base::MainQueue::shared().async([weak] {
                                     // The pointer is locked here, on the main queue, because the
                                     // screen may have gone between the post and this run.
                                     if (auto s = weak.lock()) s->reloadList();
                                   });
                                 }));
}

void ConferenceListVc::viewWillDisappear(bool animated) {
  KRSuperViewController::viewWillDisappear(animated);
  KRMediaPlayer::shareInstance().stopPlayConferenceSound();
  // Ends the observation begun in viewWillAppear, so a hidden screen neither reloads nor starts
  // the ringtone.
  newInvite_.reset();
}

void ConferenceListVc::stopPlayConferenceMusic() { KRMediaPlayer::shareInstance().stopPlayConferenceSound(); }

// ---- Inviters and the ringtone -------------------------------------------------------------

void ConferenceListVc::reloadList() {
  // Sorts inviters into known and missing. For invitations from 7, 7 and 9 with only 9 in the
  // member cache, the first 7 goes into missing, the second is skipped as a duplicate, and 9 is
  // copied into userInfoDic_, so just 7 is requested.
  const auto invitations = VoicemediaManager::shareInstance().allConfereceInfo();
  std::vector<std::string> missing;
  for (const auto& info : invitations) {
    // An invitation without an inviter id has nobody to look up; its row is still drawn, with a
    // blank name.
    if (!info || !info->startUserid) continue;
    const std::string& uid = *info->startUserid;
    if (userInfoDic_.count(uid) || std::find(missing.begin(), missing.end(), uid) != missing.end()) continue;
    if (auto member = KRMsgManager::getMemberFromGroup(uid, info->groupid.value_or("")))
      userInfoDic_[uid] = base::PlistValue(*member).toJson();
    else
      missing.push_back(uid);
  }
  if (missing.empty()) {
    if (cfListTableview) cfListTableview->reloadData();
  } else {
    // The redraw is left to the reply, when the names are there to show.
    fetchInviters(missing);
  }
  // Runs in both cases, so the ringtone does not wait for the inviters' records.
  startRingIfAsked();
}

// Asks the engine for the given users and, on reply, stores them in both the shared member cache
// and userInfoDic_ before redrawing. The same tag goes to the reply block and to the request,
// which is what ties the two together.
void ConferenceListVc::fetchInviters(const std::vector<std::string>& uids) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  // One spinner however many fetches are under way.
  if (progressHud_) progressHud_->hide(false);
  progressHud_ = utils::KRUIUtils::showProcessHud(kFetching, cfListTableview);
  const int32_t tag = engine->getConnectTag();
  auto weak = weakAs<ConferenceListVc>();
  // Registered before the request is sent, so that a quick reply already finds its block.
  engine->addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto s = weak.lock();
        if (!s) return;
        // The spinner comes down before the reply is examined, so an empty reply clears it too.
        if (s->progressHud_) s->progressHud_->hide(true);
        s->progressHud_.reset();
        const auto users = conferenceUsersOf(reply);
        if (users.empty()) return;
        const auto invitations = VoicemediaManager::shareInstance().allConfereceInfo();
        for (const auto& user : users) {
          // Kept in the member cache of the group of the user's newest invitation.
          for (const auto& info : invitations) {
            if (info && info->startUserid == user->uid) {
              KRMsgManager::shareInstance().setGroupMemberToLocalGcvs(user, info->groupid.value_or(""));
              break;
            }
          }
          // Uses the keys that inviterName and the avatar code look up. Optional fields are left
          // out when absent, and textOf then reads them as empty.
          nlohmann::json brief = {{"id", *user->uid}};
          if (user->avatarId) brief["avatar"] = *user->avatarId;
          if (const auto& name = user->nickName()) brief["name"] = *name;
          if (const auto& real = user->realNickName()) brief["realname"] = *real;
          if (user->groupNickName) brief["groupNickName"] = *user->groupNickName;
          s->userInfoDic_[*user->uid] = brief;
        }
        if (s->cfListTableview) s->cfListTableview->reloadData();
      },
      tag);
  base::Error error;
  // If the request cannot be sent, the spinner is removed here instead of in the reply block.
  if (!engine->getUersInfoWithUids(uids, tag, &error)) {
    PLX_LOG_WARN("inviters' records not asked: {}", error.description);
    if (progressHud_) progressHud_->hide(true);
    progressHud_.reset();
  }
}

// Starts the ringtone and reveals the stop button when the manager's playMusic flag is set;
// otherwise the button is hidden.
void ConferenceListVc::startRingIfAsked() {
  auto& manager = VoicemediaManager::shareInstance();
  if (!manager.playMusic) {
    if (titleNavBarRightBtn) titleNavBarRightBtn->setHidden(true);
    return;
  }
  if (titleNavBarRightBtn) titleNavBarRightBtn->setHidden(false);
  KRMediaPlayer::shareInstance().playConferenceSound();
  // Clearing the flag makes the request count once: a later reloadList does not start the sound
  // again unless the flag has been set anew.
  manager.playMusic = false;
}

// ---- Rows ------------------------------------------------------------------------------------

int ConferenceListVc::tableViewNumberOfRowsInSection(ui::TableView&, int) {
  // Caps the table at kMaxRows; invitations past that point stay in the manager but get no row.
  return std::min<int>(kMaxRows, int(VoicemediaManager::shareInstance().allConfereceInfo().size()));
}

double ConferenceListVc::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) { return kRowHeight; }

ui::TableViewCellPtr ConferenceListVc::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                                      const ui::IndexPath& indexPath) {
  // A reused cell still carries the contents of its former row, so the code below sets text,
  // images, visibility and button state afresh each time.
  auto cell = std::dynamic_pointer_cast<KRSysMsgCell>(tableView.dequeueReusableCell(std::string(KRSysMsgCell::kInterfaceName)));
  if (!cell) {
    cell = KRSysMsgCell::loadFromInterface();
    // The button picks the row under it.
    auto weak = weakAs<ConferenceListVc>();
    std::weak_ptr<KRSysMsgCell> weakCell = cell;
    // Attached only when a cell is created; doing it on reuse as well would stack actions and join
    // several times per tap. The cell is held weakly because it owns the button that owns this
    // closure.
    cell->actionBtn->addAction(
        [weak, weakCell] {
          auto s = weak.lock();
          auto c = weakCell.lock();
          if (!s || !c || !s->cfListTableview) return;
          // The row is looked up at tap time, since the cell may by then serve a different row
          // than the one it was made for.
          if (auto path = s->cfListTableview->indexPathForCell(*c)) s->joinAt(path->row);
        },
        ui::ControlEvent::TouchUpInside);
  }
  const auto& invitations = VoicemediaManager::shareInstance().allConfereceInfo();
  const auto& info = invitations.at(size_t(indexPath.row));
  const std::string uid = info->startUserid.value_or("");
  // An inviter whose record has not arrived gives an empty object: the row shows a blank name and
  // the placeholder until the reply redraws the table.
  const nlohmann::json brief = userInfoDic_.count(uid) ? userInfoDic_.at(uid) : nlohmann::json::object();

  cell->timeLabel->setHidden(false);
  cell->timeLabel->setText(utils::KRUIUtils::dateDiscriptionFromNow(base::Date(info->receiveTime)));
  cell->titleLabel->setFont(ui::Font::boldSystemFont(conference_list_vc::kTitleFontSize));
  cell->titleLabel->setAdjustsFontSizeToFitWidth(true);
  cell->titleLabel->setMinimumFontSize(conference_list_vc::kTitleMinFontSize);
  cell->titleLabel->setText(inviterName(brief));
  // Half the width as radius makes a square view a circle: 40 wide gives 20.
  cell->roundAvatar->layer().cornerRadius = cell->roundAvatar->bounds().width() / 2;
  cell->roundAvatar->setClipsToBounds(true);
  // Set before the avatar check, so a reused cell does not keep the previous inviter's picture
  // when this one has no avatar.
  cell->roundAvatar->imageView()->setImage(ui::Image::named(kAvatarPlaceholder));
  if (auto engine = KorvaleEngine::shareInstancePtr(); engine && brief.contains("avatar")) {
    // For id "42" and avatar "a1" the path after the base URL is /avatar/42/a1/0/ followed by
    // kAvatarSize.
    const std::string url = engine->baseUrl() + "/avatar/" + conference_list_vc::textOf(brief, "id") + "/" + conference_list_vc::textOf(brief, "avatar") +
                            "/0/" + std::to_string(kAvatarSize);
    KRImageLoader::shared().setImage(cell->roundAvatar->imageView(), url, ui::Image::named(kAvatarPlaceholder));
  }
  auto group = KRGroupsManager::shareInstance().getGroupInfoByGid(info->groupid.value_or(""));
  cell->setBShowRightAvatar(group != nullptr);
  cell->rectAvatar->setHidden(!group);
  if (group)
    KRImageLoader::shared().setImage(cell->rectAvatar, group->avatarUrl().value_or(""),
                                     ui::Image::named(kGroupAvatarPlaceholder));
  // Room ids run to thirteen digits: shrunk onto the line rather than cut.
  cell->detailInfo->setNumberOfLines(1);
  cell->detailInfo->setAdjustsFontSizeToFitWidth(true);
  cell->detailInfo->setMinimumFontSize(conference_list_vc::kDetailMinFontSize);
  cell->detailInfo->setText(KRTextFormat::withText(kInviteDetail, info->roomid.value_or("")));
  utils::KRUIUtils::commonConfigtActionBtn(cell->actionBtn, 0);
  cell->setBShowAction(true);
  cell->setBShowActionIndicator(false);
  cell->actionBtn->setTitle(std::string(info->ishandled ? kHandled : kJoin));
  // A handled invitation disables the button only; a tap on the row itself still reaches joinAt,
  // which just deselects it.
  cell->actionBtn->setEnabled(!info->ishandled);
  if (info->ishandled) {
    // Handled: grey text without the border that invites a tap.
    cell->actionBtn->setBackgroundImage(nullptr, ui::ControlState::Normal);
    cell->actionBtn->setBackgroundImage(nullptr, ui::ControlState::Highlighted);
  }
  const int rows = tableViewNumberOfRowsInSection(tableView, 0);
  auto line = cell->sepLine->frame();
  // The last row's line spans the full width and the others are indented. In a table 320 wide,
  // that is x 0 and width 320 for the last row, x 11 and width 309 above it.
  const double inset = indexPath.row == rows - 1 ? 0 : conference_list_vc::kSeparatorInset;
  cell->sepLine->setFrame(ui::Rect(inset, line.y(), tableView.bounds().width() - inset, line.height()));
  return cell;
}

void ConferenceListVc::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) {
  joinAt(indexPath.row);
}

// ---- Joining ---------------------------------------------------------------------------------

void ConferenceListVc::joinAt(int row) {
  // Shared end of row taps and button taps. The row is checked against the current list, which may
  // have changed since the table was drawn.
  auto& manager = VoicemediaManager::shareInstance();
  const auto& invitations = manager.allConfereceInfo();
  if (invitations.empty() || row < 0 || size_t(row) >= invitations.size()) return;
  auto info = invitations[size_t(row)];
  const ui::IndexPath path{0, row};
  if (info->ishandled) {
    if (cfListTableview) cfListTableview->deselectRowAtIndexPath(path, true);
    return;
  }
  // info points at the manager's own entry, so the flag set here is what the rows display. It is
  // set up front and taken back on the two paths that do not lead into the conference.
  info->ishandled = true;
  const auto& current = manager.currentConferenceId();
  // Already in this room: the screen is opened again without placing a second call.
  if (current && *current == info->roomid.value_or("")) return openConference(*info);
  if (current) {
    // The user decides first; the invitation stays pending either way.
    info->ishandled = false;
    auto weak = weakAs<ConferenceListVc>();
    // Confirming ends the current call and clears its id, but does not join the invited room. The
    // user taps the row again, and with no current conference that tap goes on to callRoom.
    auto alert = KRAlertView::make("", std::string(kInOtherConference), std::string(kCancel), nullptr,
                                   std::string(kOk), [weak] {
                                     auto& m = VoicemediaManager::shareInstance();
                                     m.terminateCall();
                                     m.setCurrentConferenceId(std::nullopt);
                                     if (auto s = weak.lock(); s && s->cfListTableview) s->cfListTableview->reloadData();
                                   });
    alert->show();
    return;
  }
  base::Error error;
  if (!manager.callRoom(info->roomid.value_or(""), info->key.value_or(""), &error)) {
    // The text asks to try again later: the invitation stays pickable.
    info->ishandled = false;
    if (cfListTableview) cfListTableview->reloadData();
    utils::KRUIUtils::showAlertWithMsg(joinErrorText(error.code));
    return;
  }
  // Redraws just this row, so it shows the handled state while the conference screen slides in.
  if (cfListTableview) cfListTableview->reloadRowsAtIndexPaths({path}, ui::TableViewRowAnimation::Fade);
  openConference(*info);
}

// Records the room as the current conference and pushes its screen. Reached after a successful
// callRoom or for the room already active; it places no call itself.
void ConferenceListVc::openConference(const ConferenceInfo& info) {
  auto& manager = VoicemediaManager::shareInstance();
  // This id is what joinAt later compares with to tell the active room from another one.
  manager.setCurrentConferenceId(info.roomid);
  manager.setOverlayInstance(nullptr);
  manager.setIsInConference(VoicemediaManager::kInConference);
  KRScreenFactories::ConferenceArgs args;
  // The user came in through an invitation, so the screen is opened in the role of a guest rather
  // than the organizer.
  args.isOrganizer = false;
  args.isBack = true;
  auto engine = KorvaleEngine::shareInstancePtr();
  args.userInfo = {{"roomid", info.roomid.value_or("")},
                   {"uid", engine ? engine->uid() : std::string()},
                   {"groupid", info.groupid.value_or("")},
                   {"key", info.key.value_or("")}};
  if (auto nav = navigationController())
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kConference, std::move(args)), true);
}

}  // namespace parlix
