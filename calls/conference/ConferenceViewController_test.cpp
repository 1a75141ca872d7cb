// The conference screen against a recording media facade, on mock time:
// its notice lines, the sheet of each role, the member list and events, the
// endings that close it once and where it goes back to, the overlay left
// behind, and that only its own room's end closes it.

#include "calls/conference/ConferenceViewController.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "calls/conference/ConferenceSetViewController.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/Shell/VoicemediaManager.h"
#include "Utils/Shell/YBStatusBarOverlay.h"
#include "Utils/Shell/test/RecordingVoiceCallFacade.h"
#include "Utils/Shell/test/ShellFlowTest.h"
#include "calls/test/CallScreenTest.h"
#include "data/KRMsgManager.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TableView.h"

namespace parlix::test {
namespace conference_view_controller_test {

using Action = ConferenceViewController::SheetAction;

// The notice is built from the first name plus a count suffix, which stays empty for a single
// name. Three muted names starting with Bob give "Bob等3人被禁止说话", and one gives "Bob被禁止说话".
TEST(ConferenceTextsTest, MemberNoticesNameTheFirstAndCountFromTwo) {
  struct Case {
    const char* type;
    std::vector<std::string> names;
    const char* notice;
  };
  // The case with the name "%@" guards the order of filling. Replacing the placeholders one after
  // another would put the count into the name and yield "等2人%@被禁止说话"; the name has to come through
  // untouched. An empty list and the types "left" and "joined" must give an empty string, not a
  // half-filled pattern.
  const Case cases[] = {
      {"mute", {"Bob"}, "Bob被禁止说话"},
      {"mute", {"Bob", "Cy", "Di"}, "Bob等3人被禁止说话"},
      {"unmute", {"Bob", "Cy"}, "Bob等2人被解除禁止"},
      {"kicked", {"20003"}, "20003被踢出会议"},
      {"mute", {"%@", "Cy"}, "%@等2人被禁止说话"},
      {"kicked", {}, ""},
      {"left", {"Bob"}, ""},
      {"joined", {"Bob"}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ConferenceViewController::memberNotice(c.type, c.names), c.notice) << c.type << " " << c.names.size();
}

TEST(ConferenceTextsTest, NoticeLinesStartWithTheDayAndTimeInBrackets) {
  // The base is a whole number of days since the epoch, so with 3 hours and 62 seconds added the
  // moment is 03:01:02 UTC. The line is in local time, so the test pins just the seconds and
  // leaves the day, hour and minute to the pattern.
  const std::string line = ConferenceViewController::noticeLine("您现在语音会议中", base::Date(1796083200.0 + 3 * 3600 + 62));
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[\d\d-\d\d:\d\d:\d\d:\d\d\] 您现在语音会议中\n)"))) << line;
  const size_t end = line.find("] ");
  ASSERT_NE(end, std::string::npos);
  // The three characters before the closing bracket are the seconds field with its colon, here
  // ":02". An offset of whole minutes cannot change them.
  EXPECT_EQ(line.substr(end - 3, 3), ":02") << line;
}

TEST(ConferenceTextsTest, EachRoleHasItsSheet) {
  using V = std::vector<std::string>;
  // A switch's title tells what a tap will do, not the present state: unmuted shows "静音", muted
  // shows "取消静音".
  EXPECT_EQ(ConferenceViewController::sheetTitles(true, false, false), (V{"静音", "扬声", "邀请", "管理", "挂断", "取消"}));
  EXPECT_EQ(ConferenceViewController::sheetTitles(false, true, true), (V{"取消静音", "取消扬声", "邀请", "挂断", "取消"}));
  struct Case {
    bool organizer;
    int index;
    Action action;
  };
  // The organizer's extra entry at index 3 moves hang-up from 3 to 4 and cancel from 4 to 5.
  // Titles and actions therefore have to change together: with the wrong role, a tap on "管理" would
  // be taken as hang-up.
  const Case cases[] = {
      {true, 0, Action::Mute},     {true, 1, Action::Speaker},  {true, 2, Action::Invite},
      {true, 3, Action::Manage},   {true, 4, Action::HangUp},   {true, 5, Action::Cancel},
      {false, 0, Action::Mute},    {false, 1, Action::Speaker}, {false, 2, Action::Invite},
      {false, 3, Action::HangUp},  {false, 4, Action::Cancel},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ConferenceViewController::sheetActionAt(c.organizer, c.index), c.action)
        << c.organizer << " " << c.index;
}

// Drives the real screen inside a navigation stack. Tests open it, post the manager's
// notifications or tap its buttons, answer the record requests by hand, then read the rows,
// notices, tip and the facade's log.
class ConferenceScreenTest : public CallScreenTest {
 protected:
  void SetUp() override {
    CallScreenTest::SetUp();
    // Registration has to come before open(), which gets the screen from the factory by its name.
    ConferenceViewController::registerScreen();
    // The signed-in user has the same uid, 10001, that open() passes in the arguments. The tests
    // rely on this match for the user's own row and for being kicked.
    auto me = std::make_shared<KRUserInfo>();
    me->setUserInfoByJsonDic({{"id", "10001"}, {"name", "Ann"}});
    engine_->setUserInfo(me);
  }
  void TearDown() override {
    screen.reset();
    ui::ActionSheet::removeAllSilently();
    CallScreenTest::TearDown();
  }

  // The screen as the chat opens it for the organizer, or as the invitation
  // list does for an invitee (optionally with the list below it).
  void open(bool organizer, bool fromList = false) {
    // Tests with case tables call this once per case, so the previous case's screen is let go
    // before the next one is built.
    screen.reset();
    if (fromList) nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kConferenceList), false);
    KRScreenFactories::ConferenceArgs args;
    args.isOrganizer = organizer;
    args.isBack = !organizer;
    args.userInfo = {{"roomid", "501"}, {"uid", "10001"}, {"groupid", "77"}, {"key", "k"}};
    auto& manager = VoicemediaManager::shareInstance();
    // The screen does not place the call, so the manager is put into the state of a running
    // conference by hand. This comes before the push, because the screen may read that state while
    // loading.
    manager.setCurrentConferenceId("501");
    manager.setIsInConference(VoicemediaManager::kInConference);
    manager.setIsInConferenceVc(true);
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kConference, std::move(args)), true);
    driver.settle();
    // The cast leaves null when some other screen is on top.
    screen = std::dynamic_pointer_cast<ConferenceViewController>(nav->topViewController());
  }
  // Gives callers a value for ASSERT_TRUE, so a test stops here instead of using a null screen.
  bool opened(bool organizer, bool fromList = false) {
    open(organizer, fromList);
    return screen != nullptr;
  }
  static VoicemediaManager& manager() { return VoicemediaManager::shareInstance(); }
  void post(std::string_view name, const nlohmann::json& info) {
    base::NotificationCenter::defaultCenter().post(name, nullptr, info);
    // Not settle(): that runs the tips' timed hides, and with them the delayed closes.
    env_.runUntilIdle();
  }
  // The "userid" key carries a list even for a single member, and an empty list is a valid event.
  void event(const char* type, std::vector<std::string> users) {
    post(VoicemediaManager::kConferenceRefreshMemberList, {{"type", type}, {"userid", users}});
  }
  // Answers the last "/users/show_batch" request with these (uid, name) pairs.
  void answerRecords(const std::vector<std::pair<std::string, std::string>>& users) {
    // A fatal assertion in a helper leaves just the helper. Callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE so that the test stops as well.
    ASSERT_FALSE(sent_.empty());
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [id, name] : users) list.push_back({{"id", id}, {"name", name}});
    auto block = engine_->getonAppServiceBlockByTag(sent_.back().tag);
    ASSERT_TRUE(block);
    block(sent_.back().tag, nlohmann::json{{"apistatus", 1}, {"result", {{"users", list}}}}, std::nullopt);
    driver.settle();
  }
  // Answers the request sent at `index` (of sent_) with these (uid, name) pairs.
  void answerRecordsAt(size_t index, const std::vector<std::pair<std::string, std::string>>& users) {
    // Choosing the request by index lets a test answer out of order, or answer the same request
    // twice to imitate a late reply.
    ASSERT_LT(index, sent_.size());
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [id, name] : users) list.push_back({{"id", id}, {"name", name}});
    auto block = engine_->getonAppServiceBlockByTag(sent_[index].tag);
    ASSERT_TRUE(block);
    block(sent_[index].tag, nlohmann::json{{"apistatus", 1}, {"result", {{"users", list}}}}, std::nullopt);
    driver.settle();
  }
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    // A record without a uid shows up as "?" in the comparison rather than throwing.
    for (const auto& u : screen->userInfoArray()) out.push_back(u->uid.value_or("?"));
    return out;
  }
  // The notice lines without their time.
  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    // Cuts after the first "] ", which closes the time prefix; the line feed at the end stays, so
    // expected texts carry it too.
    for (const auto& line : screen->noticeArray()) out.push_back(line.substr(line.find("] ") + 2));
    return out;
  }
  std::string tip() const {
    // The tip is looked up on the table view. With no tip showing the result is an empty string,
    // which lets tests compare for its absence directly.
    auto hud = ui::ProgressHUD::HUDForView(screen->tableview);
    return hud ? hud->detailsLabelText() : std::string();
  }
  bool onStack() const {
    for (const auto& vc : nav->viewControllers())
      if (vc == screen) return true;
    return false;
  }
  // Counts over the whole log, so tests that open several screens clear the log at the start of
  // each case.
  size_t terminations() const { return std::count(facade->log.begin(), facade->log.end(), "terminate"); }

  // Keeps the screen alive after it leaves the stack, so its state can still be read once it has
  // closed.
  std::shared_ptr<ConferenceViewController> screen;
};

TEST_F(ConferenceScreenTest, RecordsThatComeAfterALaterEventFillItsRowsOnce) {
  ASSERT_TRUE(opened(false));
  // The member list asks for two records; before they come, everyone's
  // arrival names three members, whose records are asked again.
  post(VoicemediaManager::kConferenceRoomMember, {{"users", {"20002", "20003"}}});
  // The index is kept because the next event sends another request, after which the last entry is
  // no longer this one.
  const size_t listAsked = sent_.size() - 1;
  event("joined", {"20002", "20003", "20004"});
  const size_t joinedAsked = sent_.size() - 1;
  ASSERT_NE(listAsked, joinedAsked);
  ASSERT_NO_FATAL_FAILURE(answerRecordsAt(listAsked, {{"20002", "Bob"}, {"20003", "Cy"}}));
  // The joined event set the order to 20002, 20003, 20004, but the record of 20004 is still
  // unknown, so its row waits. The user's own row is gone too, as the event did not name 10001.
  EXPECT_EQ(rows(), (std::vector<std::string>{"20002", "20003"})) << "the rows of the latest list";
  ASSERT_NO_FATAL_FAILURE(answerRecordsAt(joinedAsked, {{"20002", "Bob"}, {"20003", "Cy"}, {"20004", "Dan"}}));
  EXPECT_EQ(rows(), (std::vector<std::string>{"20002", "20003", "20004"})) << "each member once";
  // A record that comes after its member left makes no row.
  event("left", {"20004"});
  // Replays the second reply after 20004 has left. Having a record is not enough for a row; the
  // uid must also be in the current order.
  ASSERT_NO_FATAL_FAILURE(answerRecordsAt(joinedAsked, {{"20004", "Dan"}}));
  EXPECT_EQ(rows(), (std::vector<std::string>{"20002", "20003"}));
}

TEST_F(ConferenceScreenTest, ListRepliesPutTheUserFirstAndEventsMarkNameAndDropMembers) {
  ASSERT_TRUE(opened(true));
  EXPECT_EQ(screen->title(), "语音群聊");
  EXPECT_FALSE(screen->managerBtn->isHidden());
  // One uid is text and the other a number, since both forms have to be accepted. The checks below
  // look for 20003 in the request and in the members as text.
  post(VoicemediaManager::kConferenceRoomMember, {{"users", {"20002", 20003}}});
  ASSERT_FALSE(sent_.empty());
  EXPECT_NE(sent_.back().url.find("/users/show_batch"), std::string::npos) << sent_.back().url;
  EXPECT_NE(sent_.back().params.find("20003"), std::string::npos) << sent_.back().params;
  ASSERT_NO_FATAL_FAILURE(answerRecords({{"20002", "Bob"}, {"20003", "Cy"}}));
  // The user's own row is put in front although the reply did not name it, while members() holds
  // just the uids that were sent.
  EXPECT_EQ(rows(), (std::vector<std::string>{"10001", "20002", "20003"}));
  EXPECT_EQ(screen->members(), (std::vector<std::string>{"20002", "20003"}));
  EXPECT_TRUE(driver.isShowing("Bob"));

  // A joined event of known members asks for nothing.
  const size_t asked = sent_.size();
  event("joined", {"20002", "20003"});
  EXPECT_EQ(sent_.size(), asked);

  event("mute", {"20002", "20003"});
  EXPECT_EQ(manager().muteArray, (std::vector<std::string>{"20002", "20003"}));
  // A mute without members must add no line; otherwise the notices checked below would have lost
  // the first one, as the log holds three.
  event("mute", {});
  event("unmute", {"20003"});
  // The list of the muted lives in the manager, not in the screen. 20002 stays on it, which is why
  // its row still shows the mark "禁言".
  EXPECT_EQ(manager().muteArray, (std::vector<std::string>{"20002"}));
  EXPECT_EQ(notices(), (std::vector<std::string>{"您现在语音会议中\n", "Bob等2人被禁止说话\n", "Cy被解除禁止\n"}));
  EXPECT_TRUE(driver.isShowing("禁言"));
  uitest::keepScreenshot(driver, "conference_organizer");

  event("kicked", {"20003"});
  EXPECT_EQ(rows(), (std::vector<std::string>{"20002"})) << "the joined list has no row for the user";
  event("left", {"20002", "20009"});
  // Six lines have been added by now: the first notice, a mute, an unmute, a kick and two
  // departures. The log keeps the last three. Departures get one line per member, and 20009, whose
  // record is unknown, appears by its uid.
  EXPECT_EQ(notices(), (std::vector<std::string>{"Cy被踢出会议\n", "Bob离开会议\n", "20009离开会议\n"}));
  EXPECT_TRUE(rows().empty());
  // The kicked stay among the members until they leave.
  EXPECT_EQ(screen->members(), (std::vector<std::string>{"20003"}));
}

TEST_F(ConferenceScreenTest, AnInviteeSeesTheFooterAndNoManagement) {
  ASSERT_TRUE(opened(false));
  EXPECT_TRUE(screen->managerBtn->isHidden());
  EXPECT_EQ(screen->footerLabel->text(), "您已成功加入会议,点击右上角设置-邀请,可以邀请其它群成员参加会议");
  ASSERT_TRUE(driver.tap(screen->titleNavBarRightBtn));
  auto sheets = ui::ActionSheet::visibleSheets();
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0]->numberOfButtons(), 5);
  uitest::keepScreenshot(driver, "conference_invitee_sheet");
  // The sheet and the button on the screen work on one state, so muting from the sheet also
  // changes the button's title.
  ASSERT_TRUE(driver.tapActionSheetButton("静音"));
  driver.settle();
  EXPECT_TRUE(screen->muteEnable());
  EXPECT_EQ(screen->muteBtn->currentTitle(), "取消静音");
  EXPECT_EQ(tip(), "开启静音");
  EXPECT_EQ(facade->log.back(), "mute");
  ASSERT_TRUE(driver.tap(screen->speakerBtn));
  EXPECT_EQ(screen->speakerBtn->currentTitle(), "取消扬声");
  EXPECT_EQ(facade->log.back(), "speaker on");
  ASSERT_TRUE(driver.tap(screen->titleNavBarRightBtn));
  ASSERT_TRUE(driver.tapActionSheetButton("挂断"));
  driver.settle();
  EXPECT_TRUE(screen->isClosed());
  EXPECT_EQ(terminations(), 1u);
}

TEST_F(ConferenceScreenTest, TheWillEndNoticeFillsTheThreeLinesAndOnlyTheOwnRoomsEndCloses) {
  struct Case {
    const char* name;
    const char* notice;
    const char* room;
    bool closes;
    std::vector<std::string> lines;
    // The room's call is hung up after its end is told, as the service does.
    bool thenHungUp = false;
  };
  const std::vector<std::string> first = {"您现在语音会议中\n"};
  // The notice is written three times and the log holds three lines, so it pushes out the first
  // notice completely.
  const std::vector<std::string> ending(3, "语音会议还有30秒结束\n");
  const Case cases[] = {
      {"another room will end", "conferenceRoomWillEnd", "499", false, first},
      {"another room expired", "conferenceRoomExpired", "499", false, first},
      {"own room will end", "conferenceRoomWillEnd", "501", false, ending},
      {"own room expired", "conferenceRoomExpired", "501", true, first},
      {"own room expired, then its call hung up", "conferenceRoomExpired", "501", true, first, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(opened(true));
    facade->log.clear();
    // The remaining time arrives as text, "30", and must come out as the number in the notice.
    post(c.notice, {{"roomid", c.room}, {"groupid", "77"}, {"time", "30"}, {"key", "k"}});
    if (c.thenHungUp) {
      // This end arrives while the delayed close is pending. It must neither close the screen
      // early nor end the call a second time, so the case expects the same results as the plain
      // expiry.
      manager().mediaCallEndByUser("501");
      env_.runUntilIdle();
    }
    EXPECT_EQ(notices(), c.lines);
    EXPECT_EQ(tip(), c.closes ? "该语音会议已经结束" : "");
    // The manager forgets the conference at once on expiry, while the screen stays up so that the
    // tip can be read.
    EXPECT_EQ(manager().currentConferenceId().has_value(), !c.closes);
    // The close is due 2.0 seconds after the expiry: at 1.9 the screen is still there, and at 2.1
    // it has gone.
    env_.advance(1.9);
    EXPECT_TRUE(onStack());
    env_.advance(0.2);
    driver.settle();
    EXPECT_EQ(onStack(), !c.closes);
    EXPECT_EQ(terminations(), c.closes ? 1u : 0u);
    // Cases that leave the screen open end it here, so the next case does not start on top of a
    // running conference.
    if (!c.closes) screen->endAction();
    driver.settle();
  }
}

TEST_F(ConferenceScreenTest, TwoHangUpsCloseOnceAndAnInviteeGoesBackToTheList) {
  struct Case {
    const char* name;
    bool organizer;
    bool fromList;
    bool kicked;
    const char* topAfter;
  };
  const Case cases[] = {
      {"organizer", true, false, false, "KRTabBarViewController"},
      {"invitee from the list", false, true, false, "ConferenceListVc"},
      {"invitee back through the overlay", false, false, false, "KRTabBarViewController"},
      {"invitee kicked", false, true, true, "ConferenceListVc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(opened(c.organizer, c.fromList));
    if (c.fromList) nav->pushViewController(std::make_shared<ui::ViewController>(), false);
    if (c.fromList) {
      // Something above the list but below the screen is passed over too.
      std::vector<ui::ViewControllerPtr> stack = nav->viewControllers();
      // Turns list, screen, plain controller into list, plain controller, screen. A single pop
      // would land on the plain controller, so the expected top proves that the screen looks for
      // the list further down.
      std::swap(stack[stack.size() - 1], stack[stack.size() - 2]);
      nav->setViewControllers(stack, false);
    }
    facade->log.clear();
    if (c.kicked)
      event("kicked", {"10001"});
    else
      ASSERT_TRUE(driver.tap(screen->endBtn));
    // Two more end events follow the hang-up or the kick, one through the manager and one straight
    // to the screen. The single termination below shows that both are ignored once the screen is
    // closing.
    manager().mediaCallEndByUser("501");
    screen->mediaCallEndByUser("501");
    driver.settle();
    env_.advance(1);
    EXPECT_EQ(terminations(), 1u);
    EXPECT_FALSE(onStack());
    // Without a list in the stack, an invitee ends at the tab bar just like the organizer.
    EXPECT_EQ(nav->topViewController()->className(), c.topAfter);
    EXPECT_EQ(manager().isInConference(), VoicemediaManager::kNotInCall);
    EXPECT_TRUE(manager().conferenceDic.is_null());
    nav->popToRootViewController(false);
  }
}

TEST_F(ConferenceScreenTest, LeavingKeepsTheWayBackExceptForTheInvitePicker) {
  ASSERT_TRUE(opened(true));
  manager().muteArray = {"20002"};
  ASSERT_TRUE(driver.tap(screen->addOtherUser));
  EXPECT_EQ(nav->topViewController()->className(), "KRGroupMemberSelectVc");
  // Opening the picker is a step within the conference, so no overlay is offered, though the mute
  // marks are dropped.
  EXPECT_FALSE(manager().overlayInstance());
  EXPECT_TRUE(manager().muteArray.empty());
  nav->popViewController(false);
  driver.settle();

  // The back button leaves the call running with the overlay up.
  nav->popViewController(true);
  driver.settle();
  EXPECT_TRUE(manager().overlayInstance());
  // What is kept is enough to open the screen again: the role and the opener's arguments.
  EXPECT_EQ(manager().conferenceDic,
            (nlohmann::json{{"organizer", true},
                            {"userInfo", {{"roomid", "501"}, {"uid", "10001"}, {"groupid", "77"}, {"key", "k"}}}}));
  EXPECT_FALSE(manager().isInConferenceVc());
  EXPECT_EQ(terminations(), 0u);
}

TEST_F(ConferenceScreenTest, EventsPostedOnOtherThreadsReachTheScreenOnTheMainQueue) {
  ASSERT_TRUE(opened(true));
  // The manager may post from the SDK's queues: the screen must not wait for the main thread there.
  std::vector<std::thread> posters;
  for (int i = 0; i < 4; ++i)
    posters.emplace_back([i] {
      base::NotificationCenter::defaultCenter().post(VoicemediaManager::kConferenceRefreshMemberList, nullptr,
                                                     {{"type", "left"}, {"userid", {std::to_string(20000 + i)}}});
    });
  // The main thread waits here for the posters. A handler that waited for the main queue would
  // deadlock with this join.
  for (auto& t : posters) t.join();
  EXPECT_EQ(screen->noticeArray().size(), 1u) << "nothing applied off the main queue";
  env_.runUntilIdle();
  // One first notice and four departures make five lines, of which the last three remain.
  EXPECT_EQ(screen->noticeArray().size(), 3u);
}

TEST_F(ConferenceScreenTest, TheManagementScreenGetsTheOthersAndLeavesTheOverlay) {
  ConferenceSetViewController::registerScreen();
  ASSERT_TRUE(opened(true));
  post(VoicemediaManager::kConferenceRoomMember, {{"users", {"20002"}}});
  ASSERT_NO_FATAL_FAILURE(answerRecords({{"20002", "Bob"}}));
  ASSERT_TRUE(driver.tap(screen->managerBtn));
  auto manage = std::dynamic_pointer_cast<ConferenceSetViewController>(nav->topViewController());
  ASSERT_TRUE(manage);
  // The rows hold the user and Bob, but just Bob is handed over, so the organizer is not offered
  // as someone to manage.
  ASSERT_EQ(manage->userInfoMuArr.size(), 1u);
  EXPECT_EQ(manage->userInfoMuArr[0]->uid, "20002");
  EXPECT_EQ(manage->roomid, "501");
  // Unlike the invite picker, this screen counts as leaving: the overlay goes up while the call
  // keeps running.
  EXPECT_TRUE(manager().overlayInstance());
  EXPECT_EQ(terminations(), 0u);
}

}  // namespace conference_view_controller_test
}  // namespace parlix::test
