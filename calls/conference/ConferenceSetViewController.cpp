/*
 * Shows the members it was opened with, lets several be ticked, and sends one mute, unmute or kick
 * request for all the ticked ones. The table reads its rows through shown(), which is either the
 * full member list or the search results, so a change to the searching flag or the results has to
 * be followed by a reload. Ticks are kept apart from both lists, as shared pointers to the same
 * member objects, which is why they outlast a search. A button press goes through command(), which
 * asks the call manager and, if the request is accepted, shows a tip and leaves the screen after a
 * short delay.
 */
#include "calls/conference/ConferenceSetViewController.h"

#include <algorithm>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Common/PinyinUtils.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Shell/VoicemediaManager.h"
#include "calls/conference/ConferenceMemberCell.h"
#include "data/KRMsgManager.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace conference_set_view_controller {
constexpr ui::Color kBarColor = ui::Color::hex(0xF4F5F7);
constexpr ui::Color kButtonColor = ui::Color::hex(0x0F9DF4);
constexpr ui::Color kKickColor = ui::Color::hex(0xE5453A);
// Both the table's height and the bar's position derive from this, so the last row ends where the
// bar begins.
constexpr double kBarHeight = 56;
constexpr double kSearchBarHeight = 44;
// These codes only choose a branch in command(); the call manager is reached through a separate
// method for each action.
constexpr int kCmdKick = 4;
constexpr int kCmdMute = 5;
constexpr int kCmdUnmute = 6;
constexpr int32_t kUnionCat2 = 1;
}  // namespace conference_set_view_controller

ConferenceSetViewController::ConferenceSetViewController() = default;
ConferenceSetViewController::~ConferenceSetViewController() = default;

void ConferenceSetViewController::registerScreen() {
  KRScreenFactories::registerFactory(KRScreenFactories::kConferenceSet,
                                     [](const KRScreenFactories::ConferenceSetArgs& a) {
                                       auto screen = std::make_shared<ConferenceSetViewController>();
                                       // The fields are filled before the screen is handed back,
                                       // so the table finds its members on the first load. The
                                       // vector is copied but the member objects are shared with
                                       // the opener.
                                       screen->groupInfo = a.groupInfo;
                                       screen->userInfoMuArr = a.userInfoMuArr;
                                       screen->roomid = a.roomid;
                                       return screen;
                                     });
}

std::vector<std::shared_ptr<KRUserInfo>> ConferenceSetViewController::searchMembers(
    const std::vector<std::shared_ptr<KRUserInfo>>& members, std::string_view text, bool showGroupNicknames) {
  std::vector<std::shared_ptr<KRUserInfo>> out;
  // Only the name comparison uses the lowercased text; the pinyin matcher gets the text as typed.
  // An empty text would match every member, so search() returns before calling with one.
  const std::string wanted = base::text::lowercase(text);
  for (const auto& member : members) {
    if (!member) continue;
    std::string name, pinyin;
    // A group nickname replaces the own nickname for the search instead of adding to it: such a
    // member is matched by the group nickname and its pinyin alone. A missing or empty one falls
    // back to the own nickname.
    if (showGroupNicknames && member->groupNickName && !member->groupNickName->empty()) {
      name = *member->groupNickName;
      pinyin = PinyinUtils::Unicode2Pinyin(name);
    } else {
      name = member->nickName().value_or("");
      pinyin = member->pinyinOfNickName().value_or("");
    }
    if (base::text::lowercase(name).find(wanted) != std::string::npos || KRCommonUtils::searchPinYin(pinyin, text))
      out.push_back(member);
  }
  return out;
}

void ConferenceSetViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  if (titleNavBarRightBtn) titleNavBarRightBtn->setHidden(true);
  auto root = view();
  const double w = root->bounds().width(), h = root->bounds().height();
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 64;
  tableview = std::make_shared<ui::TableView>(ui::Rect(0, top, w, h - top - conference_set_view_controller::kBarHeight));
  tableview->setDataSource(sharedAs<ConferenceSetViewController>());
  tableview->setDelegate(sharedAs<ConferenceSetViewController>());
  root->addSubview(tableview);
  searchBar = std::make_shared<ui::SearchBar>(ui::Rect(0, 0, w, conference_set_view_controller::kSearchBarHeight));
  searchBar->setPlaceholder("搜索");
  searchBar->setDelegate(weakAs<ConferenceSetViewController>());
  tableview->setTableHeaderView(searchBar);
  // Sits 20 points below the search bar and is added after the table, so it is drawn over the
  // empty list.
  noResultTipLabel = std::make_shared<ui::Label>(ui::Rect(0, top + conference_set_view_controller::kSearchBarHeight + 20, w, 30));
  noResultTipLabel->setText(std::string(kNoResult));
  noResultTipLabel->setTextAlignment(ui::TextAlignment::Center);
  noResultTipLabel->setHidden(true);
  root->addSubview(noResultTipLabel);

  auto bar = std::make_shared<ui::View>(ui::Rect(0, h - conference_set_view_controller::kBarHeight, w, conference_set_view_controller::kBarHeight));
  bar->setBackgroundColor(conference_set_view_controller::kBarColor);
  root->addSubview(bar);
  // The buttons belong to the screen and keep their actions, so a strong pointer in an action
  // would keep the screen alive through its own buttons.
  auto weak = weakAs<ConferenceSetViewController>();
  // Three equal buttons with four gaps: at a width of 370 each is (370 - 40) / 3 = 110 wide,
  // starting at 10, 130 and 250, which leaves 10 on the right.
  const double gap = 10, slot = (w - gap * 4) / 3;
  // The helper captures locals by reference and so must not outlive viewDidLoad; the action inside
  // it copies what it needs, because it runs later.
  auto make = [&](std::shared_ptr<ui::Button>& button, std::string_view title, const ui::Color& color, int index,
                  void (ConferenceSetViewController::*method)()) {
    button = std::make_shared<ui::Button>(ui::Rect(gap + index * (slot + gap), 10, slot, conference_set_view_controller::kBarHeight - 20));
    button->setTitle(std::string(title));
    button->setTitleColor(ui::Color::whiteColor());
    button->setBackgroundColor(color);
    button->layer().cornerRadius = 4;
    button->addAction(
        [weak, method] {
          if (auto s = weak.lock()) ((*s).*method)();
        },
        ui::ControlEvent::TouchUpInside);
    bar->addSubview(button);
  };
  make(muteButton, kMuteCaption, conference_set_view_controller::kButtonColor, 0, &ConferenceSetViewController::stopSpeak);
  make(unmuteButton, kUnmuteCaption, conference_set_view_controller::kButtonColor, 1, &ConferenceSetViewController::cancelStop);
  make(kickButton, kKickCaption, conference_set_view_controller::kKickColor, 2, &ConferenceSetViewController::kickOut);
}

// ---- Commands --------------------------------------------------------------------------------

void ConferenceSetViewController::stopSpeak() { command(conference_set_view_controller::kCmdMute); }
void ConferenceSetViewController::cancelStop() { command(conference_set_view_controller::kCmdUnmute); }
void ConferenceSetViewController::kickOut() { command(conference_set_view_controller::kCmdKick); }

// Checks the selection, sends the request, and only then gives feedback. Both early returns leave
// the ticks and the screen as they were, so the user can choose members or try again.
void ConferenceSetViewController::command(int cmd) {
  if (selectedMembers_.empty()) {
    utils::KRUIUtils::showAlertWithMsg(kNoneChosen);
    return;
  }
  // Members without a uid are left out, as the request names users by uid.
  std::vector<std::string> uids;
  for (const auto& m : selectedMembers_)
    if (m && m->uid) uids.push_back(*m->uid);
  auto& manager = VoicemediaManager::shareInstance();
  bool accepted = false;
  std::string_view tip;
  if (cmd == conference_set_view_controller::kCmdMute) {
    accepted = manager.conferenceMuteUsers(uids, roomid);
    tip = kMuteTip;
  } else if (cmd == conference_set_view_controller::kCmdUnmute) {
    accepted = manager.conferenceUnmuteUsers(uids, roomid);
    tip = kUnmuteTip;
  } else {
    accepted = manager.conferenceKickUsers(uids, roomid);
    tip = kKickTip;
  }
  if (!accepted) {
    utils::KRUIUtils::showAlertWithMsg(kRefused);
    return;
  }
  utils::KRUIUtils::showCommonTip(tip, tableview);
  // A kick drops the ticks and redraws the rows; after a mute or unmute they stay until the screen
  // closes.
  if (cmd == conference_set_view_controller::kCmdKick) {
    selectedMembers_.clear();
    tableview->reloadData();
  }
  auto weak = weakAs<ConferenceSetViewController>();
  // The wait of 1.5 seconds leaves time to read the tip. The weak pointer makes the callback do
  // nothing if the screen has been destroyed by then.
  base::MainQueue::shared().after(kBackDelay, [weak] {
    if (auto s = weak.lock()) s->backAction(nullptr);
  });
}

// ---- Search ----------------------------------------------------------------------------------

bool ConferenceSetViewController::isUnion() const { return groupInfo && groupInfo->cat2 == conference_set_view_controller::kUnionCat2; }

void ConferenceSetViewController::textDidBeginEditing(ui::SearchBar& bar) { bar.setShowsCancelButton(true, true); }

void ConferenceSetViewController::textDidChange(ui::SearchBar&, const std::string& text) {
  // Text of spaces alone trims to empty and so ends the search, bringing the full list back.
  // Unlike closeSearch(), this leaves the bar and its cancel button alone, as the user is still
  // typing.
  searchContent_ = base::text::trim(text);
  if (searchContent_.empty()) {
    searching_ = false;
    searchGroups_.clear();
    noResultTipLabel->setHidden(true);
    tableview->reloadData();
    return;
  }
  // A union's members are many: it searches on the search button only.
  if (!isUnion()) search();
}

void ConferenceSetViewController::searchButtonClicked(ui::SearchBar& bar) {
  bar.resignFirstResponder();
  search();
}

void ConferenceSetViewController::cancelButtonClicked(ui::SearchBar&) { closeSearch(); }

void ConferenceSetViewController::search() {
  // Reads the bar directly, so the result doesn't depend on textDidChange having run first. Blank
  // text returns without touching the rows now shown.
  searchContent_ = base::text::trim(searchBar->text());
  if (searchContent_.empty()) return;
  // Without a group or a group id the search uses the members' own nicknames.
  const bool showNicknames =
      groupInfo && groupInfo->groupId() && KRMsgManager::shareInstance().groupShowMark(*groupInfo->groupId());
  searchGroups_ = searchMembers(userInfoMuArr, searchContent_, showNicknames);
  // Set even when nothing matched: the table is then empty and the label explains why, instead of
  // the full list coming back.
  searching_ = true;
  noResultTipLabel->setHidden(!searchGroups_.empty());
  tableview->reloadData();
}

// Resets the results, the text and the bar together, then reloads from the full list. The ticks
// are left untouched.
void ConferenceSetViewController::closeSearch() {
  searching_ = false;
  searchGroups_.clear();
  searchContent_.clear();
  searchBar->setText("");
  searchBar->setShowsCancelButton(false, true);
  searchBar->resignFirstResponder();
  noResultTipLabel->setHidden(true);
  tableview->reloadData();
}

// ---- Rows ------------------------------------------------------------------------------------

int ConferenceSetViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) { return int(shown().size()); }

double ConferenceSetViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return ConferenceMemberCell::kRowHeight;
}

ui::TableViewCellPtr ConferenceSetViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                                                 const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ConferenceMemberCell>(
      tableView.dequeueReusableCell(std::string(ConferenceMemberCell::kReuseIdentifier)));
  if (!cell) cell = std::make_shared<ConferenceMemberCell>(tableView.bounds().width());
  cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  // The index is into the list shown at this moment, so the row count and the cells must come from
  // the same state; at() throws if they have drifted apart.
  const auto& user = shown().at(size_t(indexPath.row));
  // Compares pointers, not uids. This works across a search because the results hold the same
  // objects as the member list.
  const bool ticked = std::find(selectedMembers_.begin(), selectedMembers_.end(), user) != selectedMembers_.end();
  // The muted state is looked up each time a cell is made, so a row shows the state as of its last
  // load.
  const auto& muted = VoicemediaManager::shareInstance().muteArray;
  const bool isMuted = user && user->uid && std::find(muted.begin(), muted.end(), *user->uid) != muted.end();
  cell->setMember(user, isMuted, ticked);
  return cell;
}

// Selecting a row toggles its tick: a member already in the selection is taken out, any other is
// appended.
void ConferenceSetViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView,
                                                                   const ui::IndexPath& indexPath) {
  const auto user = shown().at(size_t(indexPath.row));
  if (auto it = std::find(selectedMembers_.begin(), selectedMembers_.end(), user); it != selectedMembers_.end())
    selectedMembers_.erase(it);
  else
    selectedMembers_.push_back(user);
  tableView.deselectRowAtIndexPath(indexPath, false);
  // A tick in the results closes the search; the member list shows it.
  if (searching_) return closeSearch();
  tableView.reloadRowsAtIndexPaths({indexPath}, ui::TableViewRowAnimation::None);
}

}  // namespace parlix
