/*
 * Runs the screen of a conference in progress, fed by VoicemediaManager's notices and call events.
 * Notices may come on any thread and are moved to the main queue, where they update the member
 * ids. The table's rows are then rebuilt from those ids and the cached user records, and records
 * not yet known are fetched and filled in later. The bottom buttons and the settings sheet call
 * the same action methods. Hanging up, a lost call, an expired room and being kicked all end in
 * selfDismiss(), which runs once and decides whether the call ends with the screen.
 */
#include "calls/conference/ConferenceViewController.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRTextFormat.h"
#include "Utils/MyStatusBarManager.h"
#include "Utils/Shell/VoiceCallFacade.h"
#include "Utils/Shell/VoicemediaManager.h"
#include "Utils/Views/KRActionSheet.h"
#include "calls/conference/ConferenceMemberCell.h"
#include "calls/conference/ConferenceUsers.h"
#include "data/KRContactsManager.h"
#include "data/KRGroupsManager.h"
#include "platform/base/Clock.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"

namespace parlix {

namespace conference_view_controller {

constexpr ui::Color kBarColor = ui::Color::hex(0xF4F5F7);
constexpr ui::Color kButtonColor = ui::Color::hex(0x0F9DF4);
constexpr ui::Color kHangUpColor = ui::Color::hex(0xE5453A);
constexpr ui::Color kNoticeColor = ui::Color::hex(0x55606B);
// Height of the notice label alone; the band behind it is 8 taller and the list starts where the
// band ends.
constexpr double kNoticeHeight = 62;
constexpr double kBarHeight = 56;

// The frame stays empty here, since buildView() places the buttons once all of them exist.
std::shared_ptr<ui::Button> barButton(std::string_view title, const ui::Color& color) {
  auto button = std::make_shared<ui::Button>(ui::Rect());
  button->setTitle(std::string(title));
  button->setTitleColor(ui::Color::whiteColor());
  button->setBackgroundColor(color);
  button->layer().cornerRadius = 4;
  return button;
}

// A missing key, a value that is not an array and an info that is not an object all give an empty
// list. A numeric 102 becomes "102", so it can be compared with ids that came as text.
std::vector<std::string> usersIn(const nlohmann::json& info, const char* key) {
  std::vector<std::string> out;
  auto it = info.find(key);
  if (it == info.end() || !it->is_array()) return out;
  // Ids may come as numbers: taken as text.
  for (const auto& u : *it) out.push_back(u.is_string() ? u.get<std::string>() : u.dump());
  return out;
}

}  // namespace conference_view_controller

ConferenceViewController::ConferenceViewController() = default;

// The delegate is cleared only while it is still this screen's own. A newer conference screen may
// have taken the place already, and its events must not be cut off.
ConferenceViewController::~ConferenceViewController() {
  auto& manager = VoicemediaManager::shareInstance();
  if (callEvents_ && manager.mediadelegate.lock() == callEvents_) manager.mediadelegate.reset();
}

void ConferenceViewController::registerScreen() {
  // The fields are set before the view loads, because viewDidLoad() reads them to choose the
  // footer, the management button and the first refresh.
  KRScreenFactories::registerFactory(KRScreenFactories::kConference, [](const KRScreenFactories::ConferenceArgs& a) {
    auto screen = std::make_shared<ConferenceViewController>();
    screen->isOrganizer = a.isOrganizer;
    screen->groupInfo = a.groupInfo;
    screen->userInfo = a.userInfo;
    screen->isback = a.isBack;
    return screen;
  });
}

// ---- Texts ------------------------------------------------------------------------------------

std::string ConferenceViewController::noticeLine(std::string_view text, base::Date date) {
  // The formatter is built once and shared by later calls. The line feed lets addmessage() join
  // lines by simply appending them.
  static const base::DateFormatter formatter{kTimePattern};
  return formatter.string(date) + std::string(text) + "\n";
}

// Builds the name, a count for two or more users, then the rest of the format. For "mute" with
// Bob, Cy and Ann, the suffix is made with 3, so it counts Bob too; Bob alone gets no suffix. An
// unknown type or an empty list gives an empty text.
std::string ConferenceViewController::memberNotice(std::string_view type, const std::vector<std::string>& names) {
  std::string_view format;
  if (type == "mute")
    format = kMutedNotice;
  else if (type == "unmute")
    format = kUnmutedNotice;
  else if (type == "kicked")
    format = kKickedNotice;
  if (format.empty() || names.empty()) return {};
  std::string suffix;
  if (names.size() >= 2) suffix = KRTextFormat::withNumbers(kCountSuffix, {static_cast<long long>(names.size())});
  // Each format opens with the name's and the count's places; a name holding
  // "%@" must not take the count.
  return names.front() + suffix + std::string(format.substr(std::string_view("%@%@").size()));
}

// The order here is a contract with sheetActionAt(), which turns a position back into an action.
// The organizer gets six titles, others five, and the last two must stay hang up and cancel
// because the sheet passes those separately.
std::vector<std::string> ConferenceViewController::sheetTitles(bool organizer, bool muted, bool speakerOn) {
  std::vector<std::string> titles = {std::string(muted ? kMuteOff : kMuteOn),
                                     std::string(speakerOn ? kSpeakerOff : kSpeakerOn), std::string(kInvite)};
  if (organizer) titles.emplace_back(kManage);
  titles.emplace_back(kHangUp);
  titles.emplace_back(kCancel);
  return titles;
}

// The management entry shifts what follows it: index 3 is Manage for the organizer but HangUp for
// others, and 4 is HangUp or Cancel. The organizer's 5 and any index out of range do nothing, as
// Cancel.
ConferenceViewController::SheetAction ConferenceViewController::sheetActionAt(bool organizer, int index) {
  switch (index) {
    case 0:
      return SheetAction::Mute;
    case 1:
      return SheetAction::Speaker;
    case 2:
      return SheetAction::Invite;
    case 3:
      return organizer ? SheetAction::Manage : SheetAction::HangUp;
    case 4:
      return organizer ? SheetAction::HangUp : SheetAction::Cancel;
    default:
      return SheetAction::Cancel;
  }
}

// ---- Loading ------------------------------------------------------------------------------------

void ConferenceViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  // Observing comes first, so that the answer to a refresh asked for further down cannot be
  // missed.
  observe();
  auto& manager = VoicemediaManager::shareInstance();
  // Puts the call in the state the new buttons show: not muted and speaker off, each title
  // offering to turn its function on.
  manager.enabelMute(false);
  manager.enabelSpeaker(false);
  // Both ids are needed below, by the group lookup and by the refresh, so they are read before
  // either.
  if (auto it = userInfo.find("roomid"); it != userInfo.end()) roomid_ = it->second;
  if (auto it = userInfo.find("groupid"); it != userInfo.end()) groupid_ = it->second;
  buildView();
  // Follows buildView() so that the label exists to show the line.
  addmessage(kFirstNotice);

  auto weak = weakAs<ConferenceViewController>();
  // The manager's reference to its delegate is weak, so this field is what keeps the events object
  // alive. The object itself is made from a weak reference to the screen.
  callEvents_ = VoiceCallEvents::forScreen(weak);
  manager.mediadelegate = callEvents_;
  if (!groupInfo && !groupid_.empty()) groupInfo = KRGroupsManager::shareInstance().getGroupInfoByGid(groupid_);

  // A screen opened for a running conference starts with no rows, so it asks for the members at
  // once instead of waiting for the next notice.
  if (isback) refreshmemberAction();
  managerBtn->setHidden(!isOrganizer);
  if (!isOrganizer) footerLabel->setText(std::string(kJoinedFooter));
  // Only those who joined see the footer; the organizer's table has none.
  tableview->setTableFooterView(isOrganizer ? nullptr : footerLabel);
  setTitle(std::string(kTitle));
  // The button belongs to the screen, so a strong capture would make the two keep each other
  // alive.
  setRightButtonWithTitle(std::string(kSettings), [weak](ui::Control&) {
    if (auto s = weak.lock()) s->toolBarRightAction();
  });
}

void ConferenceViewController::observe() {
  auto weak = weakAs<ConferenceViewController>();
  auto& center = base::NotificationCenter::defaultCenter();
  // Posted on any thread: handed to the main queue without waiting.
  auto onMain = [weak](std::function<void(ConferenceViewController&)> work) {
    // The weak reference is locked only when the block runs, as the screen may go between the post
    // and its turn. The work is then dropped.
    base::MainQueue::shared().async([weak, work = std::move(work)] {
      if (auto s = weak.lock()) work(*s);
    });
  };
  auto add = [&](std::string_view name, std::function<void(ConferenceViewController&, const nlohmann::json&)> f) {
    observations_.emplace_back(center, center.addObserver(this, std::string(name), nullptr,
                                                          [onMain, f](const base::Notification& n) {
                                                            // A copy, since the work runs after the post has
                                                            // returned and must not refer to the notification's
                                                            // own data.
                                                            nlohmann::json info = n.userInfo;
                                                            onMain([f, info](ConferenceViewController& s) { f(s, info); });
                                                          }));
  };
  add(VoicemediaManager::kConferenceRoomMember,
      [](ConferenceViewController& s, const nlohmann::json& info) { s.receiveMemberList(conference_view_controller::usersIn(info, "users")); });
  add(VoicemediaManager::kConferenceRefreshMemberList, [](ConferenceViewController& s, const nlohmann::json& info) {
    // An info that is no object gives an empty type, for which receiveMemberEvent() just reloads
    // the list.
    s.receiveMemberEvent(info.is_object() ? info.value("type", "") : "", conference_view_controller::usersIn(info, "userid"));
  });
  add(VoicemediaManager::kConferenceRoomWillEnd, [](ConferenceViewController& s, const nlohmann::json& info) {
    if (!info.is_object()) return;
    // The time is expected as text. Text without leading digits, a number too large for int or a
    // value that is no string throws inside the try, and the notice still goes on with 0 seconds.
    int seconds = 0;
    try {
      seconds = std::stoi(info.value("time", "0"));
    } catch (const std::exception&) {
      PLX_LOG_WARN("conference will-end time is no number");
    }
    s.receiveWillEnd(info.value("roomid", ""), seconds);
  });
  add(VoicemediaManager::kConferenceRoomExpired, [](ConferenceViewController& s, const nlohmann::json& info) {
    s.receiveExpired(info.is_object() ? info.value("roomid", "") : "");
  });
}

void ConferenceViewController::buildView() {
  auto root = view();
  root->setBackgroundColor(ui::Color::whiteColor());
  const ui::Rect bounds = root->bounds();
  const double w = bounds.width(), h = bounds.height();
  // Content starts under the navigation bar, or at 64 when there is none.
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 64;

  stateLabel = std::make_shared<ui::Label>(ui::Rect(10, top + 4, w - 20, conference_view_controller::kNoticeHeight));
  stateLabel->setNumberOfLines(3);
  stateLabel->setFont(ui::Font::systemFont(12));
  stateLabel->setTextColor(conference_view_controller::kNoticeColor);
  auto band = std::make_shared<ui::View>(ui::Rect(0, top, w, conference_view_controller::kNoticeHeight + 8));
  band->setBackgroundColor(conference_view_controller::kBarColor);
  // The band is added before the label, so it lies behind the text.
  root->addSubview(band);
  root->addSubview(stateLabel);

  // With top at 64 the list starts at 64 + 62 + 8 = 134. In a view 640 high it is then 640 - 134 -
  // 56 = 450 high and ends where the bottom bar begins.
  const double listTop = top + conference_view_controller::kNoticeHeight + 8;
  tableview = std::make_shared<ui::TableView>(ui::Rect(0, listTop, w, h - listTop - conference_view_controller::kBarHeight));
  tableview->setDataSource(sharedAs<ConferenceViewController>());
  tableview->setDelegate(sharedAs<ConferenceViewController>());
  root->addSubview(tableview);

  // Built for everyone but added to no view here; viewDidLoad() hands it to the table for those
  // who are not the organizer. Zero lines means no limit.
  footerLabel = std::make_shared<ui::Label>(ui::Rect(0, 0, w, 60));
  footerLabel->setNumberOfLines(0);
  footerLabel->setFont(ui::Font::systemFont(13));
  footerLabel->setTextColor(conference_view_controller::kNoticeColor);
  footerLabel->setTextAlignment(ui::TextAlignment::Center);

  auto bar = std::make_shared<ui::View>(ui::Rect(0, h - conference_view_controller::kBarHeight, w, conference_view_controller::kBarHeight));
  bar->setBackgroundColor(conference_view_controller::kBarColor);
  root->addSubview(bar);
  auto weak = weakAs<ConferenceViewController>();
  // Creates a button, stores it in the given field and ties it to a method of this class. The
  // action holds the screen weakly, so a button cannot keep it alive.
  auto wire = [&](std::shared_ptr<ui::Button>& button, std::string_view title, const ui::Color& color,
                  void (ConferenceViewController::*method)()) {
    button = conference_view_controller::barButton(title, color);
    button->addAction(
        [weak, method] {
          if (auto s = weak.lock()) ((*s).*method)();
        },
        ui::ControlEvent::TouchUpInside);
    bar->addSubview(button);
  };
  wire(muteBtn, kMuteOn, conference_view_controller::kButtonColor, &ConferenceViewController::muteAction);
  wire(speakerBtn, kSpeakerOn, conference_view_controller::kButtonColor, &ConferenceViewController::speakerAction);
  wire(addOtherUser, kInvite, conference_view_controller::kButtonColor, &ConferenceViewController::addOtherAction);
  wire(refreshBtn, kRefresh, conference_view_controller::kButtonColor, &ConferenceViewController::refreshmemberAction);
  wire(managerBtn, kManage, conference_view_controller::kButtonColor, &ConferenceViewController::managerConference);
  wire(endBtn, kHangUp, conference_view_controller::kHangUpColor, &ConferenceViewController::endAction);
  // Six slots; the management button's slot stays empty for others.
  const std::shared_ptr<ui::Button> order[] = {muteBtn, speakerBtn, addOtherUser, refreshBtn, managerBtn, endBtn};
  // Six slots need seven gaps. At a width of 320 a slot is (320 - 42) / 6, about 46.3, and the
  // last one ends at 314, leaving the same gap of 6 on the right.
  const double gap = 6, slot = (w - gap * 7) / 6;
  for (int i = 0; i < 6; ++i) order[i]->setFrame(ui::Rect(gap + i * (slot + gap), 10, slot, conference_view_controller::kBarHeight - 20));
}

void ConferenceViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  // Counterpart of initStatusBarView() in viewWillDisappear(): the bar is taken away again when
  // the screen itself is back.
  MyStatusBarManager::shareInstance().hideStatusBar();
}

void ConferenceViewController::viewDidAppear(bool animated) {
  KRSuperViewController::viewDidAppear(animated);
  // Cleared once the screen is back from the member picker; otherwise the next time it disappears
  // would still be taken for a trip to the picker.
  goInvitePage_ = false;
}

// ---- Notices and members ------------------------------------------------------------------------

void ConferenceViewController::addmessage(std::string_view text) {
  // The oldest line goes before the new one is added, so the list never grows past kMaxNotices.
  if (noticeArray_.size() >= kMaxNotices) noticeArray_.erase(noticeArray_.begin());
  noticeArray_.push_back(noticeLine(text, base::Date(base::Clock::now())));
  std::string joined;
  for (const auto& line : noticeArray_) joined += line;
  // The last line feed would be a fourth, empty line.
  if (!joined.empty()) joined.pop_back();
  if (stateLabel) stateLabel->setText(joined);
}

// Looks among the rows first, then at the signed-in user, who may have no row yet. Null means no
// record is at hand, and callers must expect that.
std::shared_ptr<KRUserInfo> ConferenceViewController::getUserByUid(const std::string& uid) const {
  for (const auto& user : userInfoArray_)
    if (user && user->uid == uid) return user;
  auto engine = KorvaleEngine::shareInstancePtr();
  if (engine && engine->userInfo() && engine->userInfo()->uid == uid) return engine->userInfo();
  return nullptr;
}

std::string ConferenceViewController::nameOf(const std::string& uid) const {
  auto user = getUserByUid(uid);
  // Without a record or a nickname the id itself is shown, so a notice still says whom it
  // concerns.
  if (user && user->nickName()) return *user->nickName();
  return uid;
}

void ConferenceViewController::reload() {
  // The table does not exist before buildView() has run.
  if (tableview) tableview->reloadData();
}

// Asks for the records of the given ids and fills the rows in when they arrive. Without an engine,
// or with nothing to ask, it only reloads.
void ConferenceViewController::fetchRecords(const std::vector<std::string>& uids) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || uids.empty()) return reload();
  const int32_t tag = engine->getConnectTag();
  auto weak = weakAs<ConferenceViewController>();
  // Registered under the tag before the request goes out, so the reply has a block waiting for it.
  engine->addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto s = weak.lock();
        if (!s) return;
        const auto users = conferenceUsersOf(reply);
        if (users.empty()) return;
        // Reading the uid unchecked is allowed here because conferenceUsersOf() leaves out records
        // that have none.
        for (const auto& user : users) s->memberInfoDic_[*user->uid] = user;
        // Rows are built from rowUids_ as it is when the reply comes, not as it was at the
        // request. Someone who left in between is cached but does not return to the list.
        s->rebuildRows();
        s->reload();
      },
      tag);
  base::Error error;
  if (!engine->getUersInfoWithUids(uids, tag, &error))
    PLX_LOG_WARN("conference members' records not asked: {}", error.description);
}

// Derives the table's rows from rowUids_, in that order. An id without a record gets no row, so
// there can be fewer rows than ids until fetchRecords() has its answer. Call it after each change
// to rowUids_ or the cache.
void ConferenceViewController::rebuildRows() {
  userInfoArray_.clear();
  auto engine = KorvaleEngine::shareInstancePtr();
  for (const auto& uid : rowUids_) {
    // The own row uses the engine's record, but only while myUid_ is set. After a "joined" notice
    // it is empty, and the user is looked up in the cache like everyone else.
    if (!myUid_.empty() && uid == myUid_ && engine && engine->userInfo()) {
      userInfoArray_.push_back(engine->userInfo());
    } else if (auto it = memberInfoDic_.find(uid); it != memberInfoDic_.end()) {
      userInfoArray_.push_back(it->second);
    }
  }
}

// Replaces the whole member state with the service's list. If the user is A and the list is B, C,
// then members_ becomes B, C while rowUids_ becomes A, B, C, so the own row exists only in the
// rows.
void ConferenceViewController::receiveMemberList(const std::vector<std::string>& users) {
  members_.clear();
  rowUids_.clear();
  myUid_.clear();
  auto engine = KorvaleEngine::shareInstancePtr();
  // The user's own row comes first, from their own record.
  if (engine && engine->userInfo() && engine->userInfo()->uid) {
    myUid_ = *engine->userInfo()->uid;
    rowUids_.push_back(myUid_);
  }
  std::vector<std::string> missing;
  for (const auto& uid : users) {
    members_.push_back(uid);
    rowUids_.push_back(uid);
    // A contact replaces the cached record every time, so a changed contact shows at the next
    // list. Only ids with neither a contact nor a cached record have to be fetched.
    if (auto contact = KRContactsManager::shareInstance().getContactByUserId(uid)) {
      memberInfoDic_[uid] = contact;
    } else if (!memberInfoDic_.count(uid)) {
      missing.push_back(uid);
    }
  }
  rebuildRows();
  if (missing.empty()) return reload();
  fetchRecords(missing);
}

void ConferenceViewController::receiveMemberEvent(const std::string& type, const std::vector<std::string>& users) {
  const bool listed = type == "mute" || type == "unmute" || type == "kicked";
  // With no users there is nobody to name, and the notice would be a line with only the time in
  // it.
  if (listed && users.empty()) return;
  auto& manager = VoicemediaManager::shareInstance();
  if (listed) {
    std::vector<std::string> names;
    // Names are looked up before the rows change, while a kicked user's record is still among
    // them.
    for (const auto& uid : users) names.push_back(nameOf(uid));
    addmessage(memberNotice(type, names));
  }
  if (type == "joined") {
    // The notice carries the full list of those present, so it replaces the old ids instead of
    // being added to them.
    members_ = users;
    rowUids_ = users;
    // The joined list names everyone by their records, the user too.
    myUid_.clear();
    std::vector<std::string> missing;
    for (const auto& uid : users)
      if (!memberInfoDic_.count(uid)) missing.push_back(uid);
    rebuildRows();
    // The reload at the end shows the known members at once; the fetched ones follow with a reload
    // of their own.
    if (!missing.empty()) fetchRecords(missing);
  } else if (type == "mute") {
    // An id is added only if absent, so a repeated mute notice leaves one entry. The list lives in
    // the manager, and the cells read their mark from it.
    for (const auto& uid : users)
      if (std::find(manager.muteArray.begin(), manager.muteArray.end(), uid) == manager.muteArray.end())
        manager.muteArray.push_back(uid);
  } else if (type == "unmute") {
    for (const auto& uid : users)
      manager.muteArray.erase(std::remove(manager.muteArray.begin(), manager.muteArray.end(), uid),
                              manager.muteArray.end());
  } else if (type == "kicked") {
    std::erase_if(rowUids_, [&](const std::string& uid) {
      return std::find(users.begin(), users.end(), uid) != users.end();
    });
    rebuildRows();
    // The kicked user's own screen ends the conference.
    const std::string me = userInfo.count("uid") ? userInfo.at("uid") : std::string();
    if (!me.empty() && std::find(users.begin(), users.end(), me) != users.end()) {
      // Needed here because the early return skips the reload at the end.
      reload();
      return selfDismiss();
    }
  } else if (type == "left") {
    for (const auto& uid : users) {
      // nameOf() still finds the leaver, because userInfoArray_ is rebuilt only after the loop.
      addmessage(KRTextFormat::withText(kLeftNotice, nameOf(uid)));
      members_.erase(std::remove(members_.begin(), members_.end(), uid), members_.end());
      std::erase_if(rowUids_, [&](const std::string& u) { return u == uid; });
    }
    rebuildRows();
  }
  reload();
}

// An invitation's old room ending must not close the conference in progress.
void ConferenceViewController::receiveWillEnd(const std::string& roomId, int seconds) {
  if (roomId != roomid_) return;
  const std::string text = KRTextFormat::withNumbers(kWillEndNotice, {seconds});
  // Each repeat takes a line of its own, so older notices are pushed out of the limited list.
  for (int i = 0; i < kWillEndRepeats; ++i) addmessage(text);
}

void ConferenceViewController::receiveExpired(const std::string& roomId) {
  if (roomId != roomid_) return;
  // The id is cleared at once, not after the delay, so the ended room is no longer the current one
  // while the tip shows.
  VoicemediaManager::shareInstance().setCurrentConferenceId(std::nullopt);
  closeLater(kEndedTip);
}

void ConferenceViewController::closeLater(std::string_view tip) {
  // Set before anything else: the call's own end events see it and leave the closing to the timer.
  closingLater_ = true;
  // The tip is placed on the table, or on the whole view when no table has been built.
  utils::KRUIUtils::showCommonTip(tip, tableview ? std::static_pointer_cast<ui::View>(tableview) : view());
  auto weak = weakAs<ConferenceViewController>();
  // The screen may be gone, or closed by hand, when the delay ends. The weak reference covers the
  // first case and the once-only check in selfDismiss() the second.
  base::MainQueue::shared().after(kCloseDelay, [weak] {
    if (auto s = weak.lock()) s->selfDismiss();
  });
}

// ---- Call events -----------------------------------------------------------------------------------

void ConferenceViewController::mediaCallConnectedByUser(const std::string&) {
  auto& manager = VoicemediaManager::shareInstance();
  // Fills in the room only when none is set; an id already there is kept.
  if (!manager.currentConferenceId()) manager.setCurrentConferenceId(roomid_);
}

// An ended room's legs are hung up right after its end is told: the notice
// stays for its time rather than vanishing with the screen.
void ConferenceViewController::mediaCallEndByUser(const std::string&) {
  if (!closingLater_) selfDismiss();
}

void ConferenceViewController::mediaCallRemotePauseByUser(const std::string&) {
  // A pause from the other side closes the screen just as the end of the call does, with the same
  // exception while a closing tip shows.
  if (!closingLater_) selfDismiss();
}

// Closing waits so that the tip can be read. A second error starts another timer, but only the
// first to fire closes the screen.
void ConferenceViewController::mediaCallError(const base::Error&, const std::string&) { closeLater(kErrorTip); }

// ---- Buttons and the sheet ------------------------------------------------------------------------

void ConferenceViewController::speakerAction() {
  const bool was = speakerEnable_;
  // The title names what the next tap will do, not the present state: once the speaker is on, the
  // button offers to turn it off.
  speakerBtn->setTitle(std::string(was ? kSpeakerOn : kSpeakerOff));
  utils::KRUIUtils::showCommonTip(was ? kSpeakerClosedTip : kSpeakerOpenedTip, tableview);
  speakerEnable_ = !was;
  VoicemediaManager::shareInstance().enabelSpeaker(speakerEnable_);
}

void ConferenceViewController::muteAction() {
  // The old state chooses the title and the tip, then the flag is turned over and passed on. The
  // sheet reads the same flag, so its first entry agrees with this button.
  const bool was = muteEnable_;
  muteBtn->setTitle(std::string(was ? kMuteOn : kMuteOff));
  utils::KRUIUtils::showCommonTip(was ? kMuteClosedTip : kMuteOpenedTip, tableview);
  muteEnable_ = !was;
  VoicemediaManager::shareInstance().enabelMute(muteEnable_);
}

void ConferenceViewController::toolBarRightAction() {
  auto weak = weakAs<ConferenceViewController>();
  // Taken once and used for both the titles and the reading of the index, so the two cannot
  // disagree while the sheet is open.
  const bool organizer = isOrganizer;
  auto titles = sheetTitles(organizer, muteEnable_, speakerEnable_);
  // The last two are the destructive and the cancel buttons.
  std::vector<std::string> others(titles.begin(), titles.end() - 2);
  // For the organizer, four of the six titles go in as ordinary buttons, and hang up and cancel
  // are passed on their own. The index that comes back is read as a position in the full list, so
  // 4 is hang up and 5 is cancel.
  auto sheet = KRActionSheet::make(
      "",
      [weak, organizer](int index) {
        auto s = weak.lock();
        if (!s) return;
        switch (sheetActionAt(organizer, index)) {
          case SheetAction::Mute:
            return s->muteAction();
          case SheetAction::Speaker:
            return s->speakerAction();
          case SheetAction::Invite:
            return s->addOtherAction();
          case SheetAction::Manage:
            return s->managerConference();
          case SheetAction::HangUp:
            return s->endAction();
          case SheetAction::Cancel:
            return;
        }
      },
      std::string(kCancel), std::string(kHangUp), std::move(others));
  sheet->showInView(view());
}

void ConferenceViewController::addOtherAction() {
  // Set before the picker is pushed, so viewWillDisappear() does not take this for leaving the
  // conference.
  goInvitePage_ = true;
  // When the group was not found, a record with just the id is enough to open the picker.
  if (!groupInfo) {
    groupInfo = std::make_shared<KRGroupInfo>();
    groupInfo->setGroupId(groupid_);
  }
  KRScreenFactories::GroupMemberSelectArgs args;
  args.sourceType = kInviteSourceType;
  args.groupInfo = groupInfo;
  args.bMultiSelect = true;
  // Current members go in as already selected. Only their uid is filled in, as this screen holds
  // them by id.
  for (const auto& uid : members_) {
    auto member = std::make_shared<KRGroupMemberInfo>();
    member->uid = uid;
    args.selectedMembers.push_back(member);
  }
  auto weak = weakAs<ConferenceViewController>();
  // Shared by choosing and cancelling. The picker is popped if it is on top of a navigation stack
  // and dismissed otherwise, which fits the two ways it is shown below.
  auto closePicker = [weak] {
    auto s = weak.lock();
    if (!s || !s->picker_) return;
    // Moving it out empties the field first, so a second call finds nothing to close.
    auto picker = std::move(s->picker_);
    if (auto nav = picker->navigationController(); nav && nav->topViewController() == picker)
      nav->popViewController(true);
    else
      picker->dismissViewController(true);
  };
  args.didSelectContacts = [weak, closePicker](const std::vector<std::shared_ptr<KRGroupMemberInfo>>& chosen) {
    // Comes before the checks, so the picker also closes when nobody was chosen.
    closePicker();
    auto s = weak.lock();
    if (!s || chosen.empty()) return;
    std::vector<std::string> uids;
    // Drops those already in the conference, judged by members_ as it is now: someone who joined
    // while the picker was open is not invited again.
    for (const auto& m : chosen)
      if (m && m->uid && std::find(s->members_.begin(), s->members_.end(), *m->uid) == s->members_.end())
        uids.push_back(*m->uid);
    const std::string key = s->userInfo.count("key") ? s->userInfo.at("key") : std::string();
    VoicemediaManager::shareInstance().conferenceInviteUsers(uids, s->groupInfo ? s->groupInfo->groupId().value_or("") : "",
                                                             s->roomid_, key, nullptr);
  };
  args.didCancel = closePicker;
  // Kept in a field so that closePicker can find it later. Both callbacks hold the screen weakly,
  // so the picker does not keep it alive.
  picker_ = KRScreenFactories::make(KRScreenFactories::kGroupMemberSelect, std::move(args));
  if (auto nav = navigationController())
    nav->pushViewController(picker_, true);
  else
    presentViewController(picker_, true);
}

void ConferenceViewController::managerConference() {
  KRScreenFactories::ConferenceSetArgs args;
  args.groupInfo = groupInfo;
  args.roomid = roomid_;
  const std::string me = userInfo.count("uid") ? userInfo.at("uid") : std::string();
  // The user's own record is left out, so the organizer cannot tick themselves for a mute or a
  // kick.
  for (const auto& user : userInfoArray_)
    if (user && user->uid != me) args.userInfoMuArr.push_back(user);
  // The management screen is only pushed; without a navigation controller nothing opens.
  if (auto nav = navigationController())
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kConferenceSet, std::move(args)), true);
}

void ConferenceViewController::refreshmemberAction() {
  // The members do not come back from this call but as a kConferenceRoomMember notice, which leads
  // to receiveMemberList().
  VoicemediaManager::shareInstance().conferenceFetchUsersinRoom(roomid_, groupid_);
}

void ConferenceViewController::endAction() { selfDismiss(); }

void ConferenceViewController::hideViewConctroller() {
  // Must be set before selfDismiss(), which then closes the screen but leaves the call running and
  // the saved conference in place.
  hiddenVC_ = true;
  selfDismiss();
}

// ---- Closing and leaving ---------------------------------------------------------------------------

void ConferenceViewController::selfDismiss() {
  // Closing can be asked for more than once, for example by a button and then by the call's end
  // event. The flag is set before the call is terminated, so such a second request stops here.
  if (haspopVC_) return;
  haspopVC_ = true;
  auto& manager = VoicemediaManager::shareInstance();
  if (!hiddenVC_) {
    manager.terminateCall();
    manager.setIsInConference(VoicemediaManager::kNotInCall);
    manager.conferenceDic = nullptr;
    manager.hideStatusBar();
    // Has to be set before the screen is popped: viewWillDisappear() reads it and would otherwise
    // save the ended conference and bring the status bar up.
    noshowStatuBar_ = true;
  }
  // Done for a hidden screen as well, since the call may go on but its screen is no longer shown.
  manager.setIsInConferenceVc(false);
  auto nav = navigationController();
  if (!nav) return dismissViewController(true);
  auto self = sharedAs<ConferenceViewController>();
  if (!isOrganizer) {
    // An invitee goes back to the invitation list when one is on the stack.
    const auto& stack = nav->viewControllers();
    // Searched from the top, so the nearest list is taken. Screens between it and this one are
    // popped along with it.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
      if ((*it)->className() == KRScreenFactories::kConferenceList.name) {
        nav->popToViewController(*it, true);
        return;
      }
    }
  }
  if (nav->topViewController() == self) {
    nav->popViewController(true);
  } else {
    // Another screen lies on top, such as the management screen, and should stay. The stack [root,
    // this, settings] becomes [root, settings], without an animation.
    std::vector<ui::ViewControllerPtr> rest;
    for (const auto& vc : nav->viewControllers())
      if (vc != self) rest.push_back(vc);
    nav->setViewControllers(rest, false);
  }
}

// Keeps the organizer flag and the opening info in the manager, which outlives this screen.
// Hanging up sets the same field to null, so it is filled only for a call that goes on.
void ConferenceViewController::saveConferenceInfo() {
  nlohmann::json info = nlohmann::json::object();
  for (const auto& [k, v] : userInfo) info[k] = v;
  VoicemediaManager::shareInstance().conferenceDic = {{"organizer", isOrganizer}, {"userInfo", info}};
}

void ConferenceViewController::viewWillDisappear(bool animated) {
  KRSuperViewController::viewWillDisappear(animated);
  auto& manager = VoicemediaManager::shareInstance();
  // After a hang-up, or on the way to the picker, no status bar is set up and nothing is saved.
  if (noshowStatuBar_ || goInvitePage_) {
    manager.muteArray.clear();
    return;
  }
  // Reached when the screen goes away while the call runs on. Opening the management screen comes
  // this way too, as managerConference() sets neither flag.
  manager.initStatusBarView();
  saveConferenceInfo();
  manager.setIsInConferenceVc(false);
}

// ---- List -----------------------------------------------------------------------------------------

int ConferenceViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) {
  // Counts the rows with a record, not the members, so each index the table asks for has an entry
  // in userInfoArray_.
  return int(userInfoArray_.size());
}

double ConferenceViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return kRowHeight;
}

ui::TableViewCellPtr ConferenceViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                                              const ui::IndexPath& indexPath) {
  // Gives null when no cell is free for reuse, and a new one is then made at the table's width.
  auto cell = std::dynamic_pointer_cast<ConferenceMemberCell>(
      tableView.dequeueReusableCell(std::string(ConferenceMemberCell::kReuseIdentifier)));
  if (!cell) cell = std::make_shared<ConferenceMemberCell>(tableView.bounds().width());
  const auto& user = userInfoArray_.at(size_t(indexPath.row));
  const auto& muted = VoicemediaManager::shareInstance().muteArray;
  // The mark is worked out each time a cell is filled, so a change to muteArray shows only after a
  // reload. A record without a uid counts as not muted.
  const bool isMuted = user && user->uid && std::find(muted.begin(), muted.end(), *user->uid) != muted.end();
  cell->setMember(user, isMuted);
  return cell;
}

void ConferenceViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView,
                                                                const ui::IndexPath& indexPath) {
  // Rows have no action of their own, so the highlight is just taken off again.
  tableView.deselectRowAtIndexPath(indexPath, true);
}

}  // namespace parlix
