// Calls and conferences started from a chat, against a recording call
// manager, and the call-record rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Shell/ConferenceInfo.h"
#include "Utils/Shell/VoicemediaManager.h"
#include "chat/ChatCalls.h"
#include "chat/ChatMoreFunctionViews.h"
#include "chat/test/GroupChatScreenTest.h"
#include "data/KRGroupsManager.h"
#include "platform/av/AudioSession.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace parlix::test {
namespace chat_calls_test {

using nlohmann::json;
using F = KRScreenFactories;

// Records what the chat asks of the call manager and answers with chosen codes.
class FakeMedia : public VoicemediaManager {
 public:
  // Each call becomes one line of text in a single log, so a test can compare the order of calls
  // across methods as well as their arguments.
  bool callUser(const std::string& uid, base::Error* error) override {
    log.push_back("call " + uid);
    return answer(callCode, error);
  }
  // Only logs the request. No answer follows by itself; a test sends one with postRoom(), which
  // lets it act between request and answer.
  void conferenceRequestRoomWithGroupID(const std::string& gid) override { log.push_back("room for " + gid); }
  bool callRoom(const std::string& room, const std::string& key, base::Error* error) override {
    log.push_back("join " + room + " " + key);
    return answer(joinCode, error);
  }
  // Succeeds whatever the codes are, and writes the uids in the order given, so a changed member
  // order shows up in the log.
  bool conferenceInviteUsers(const std::vector<std::string>& uids, const std::string& gid, const std::string& room,
                             const std::string& key, base::Error*) override {
    std::string line = "invite";
    for (const auto& u : uids) line += " " + u;
    log.push_back(line + " to " + gid + "/" + room + "/" + key);
    return true;
  }
  bool hasNotNetWork() const override { return offline; }

  // Code 0 means success; another value makes callUser() or callRoom() fail with that code.
  int callCode = 0, joinCode = 0;
  bool offline = false;
  std::vector<std::string> log;

 private:
  // On success the error is left untouched. On failure the code is written only if the caller
  // passed an error to fill, so a null pointer is fine.
  static bool answer(int code, base::Error* error) {
    if (!code) return true;
    if (error) error->code = code;
    return false;
  }
};

// Within this namespace the fixture's name hides the class under test, which is why the tests
// spell that one parlix::ChatCalls.
class ChatCalls : public GroupChatScreenTest {
 protected:
  void SetUp() override {
    GroupChatScreenTest::SetUp();
    media = std::make_shared<FakeMedia>();
    VoicemediaManager::setSharedInstanceForTesting(media);
  }
  // The audio session is shared between tests and one of them denies the microphone, so the
  // permission is put back to granted here.
  void TearDown() override {
    av::AudioSession::sharedInstance().setRecordPermissionForTesting(av::AudioSession::RecordPermission::Granted);
    VoicemediaManager::purgeSharedInstance();
    GroupChatScreenTest::TearDown();
  }
  // The group is registered with its category before open(), so it is already known when the chat
  // "G" + gid is made. For gid 901 the chat id is "G901".
  void openGroup(const std::string& gid) {
    auto g = groupFromDic({{"gid", gid}, {"name", "Crew"}, {"cat1", 2}});
    KRGroupsManager::shareInstance().addGroupInfo(g);
    manager_->setLocalGroupCat(g, gid);
    open("G" + gid, "Crew");
  }
  // The more-functions call, answered by the microphone.
  void callFromChat() {
    // The microphone's answer is handed to the main queue, so the queue is drained first and the
    // screens are settled after that.
    chat->callFriend();
    env_.runUntilIdle();
    driver.settle();
  }
  // Returns "title|message" of the last visible alert, so one without a title starts with "|";
  // without an alert the result is empty. The text is read before the button is tapped, since the
  // tap is there to close the alert and leave the next case a clear screen.
  std::string alertText() {
    auto alerts = ui::AlertView::visibleAlerts();
    if (alerts.empty()) return {};
    std::string text = alerts.back()->title() + "|" + alerts.back()->message();
    driver.tapAlertButton("确定");
    return text;
  }
  // Null both when nothing is presented and when the presented screen is not the member picker, so
  // it also serves to check that the picker has gone.
  std::shared_ptr<KRPlaceholderScreen> picker() {
    auto p = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->presentedViewController());
    return p && p->args(F::kGroupMemberSelect) ? p : nullptr;
  }
  static std::shared_ptr<KRGroupMemberInfo> member(const std::string& uid) {
    auto m = std::make_shared<KRGroupMemberInfo>();
    m->uid = uid;
    return m;
  }
  // Plays the call manager's part: the room answer arrives as a notification, which each listening
  // chat hears and not just the one that asked.
  void postRoom(const json& info) {
    base::NotificationCenter::defaultCenter().post(VoicemediaManager::kConferenceRoomInfoNotice, nullptr, info);
    env_.runUntilIdle();
    driver.settle();
  }
  std::shared_ptr<KRPlaceholderScreen> top() {
    return std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
  }

  std::shared_ptr<FakeMedia> media;
};

TEST_F(ChatCalls, OneToOneCallOpensTheCallScreenOrShowsTheCodesText) {
  struct Case {
    int code;
    const char* alert;
  };
  const Case cases[] = {{0, nullptr}, {1000, "|参数错误"}, {1001, "|正在通话中"}, {1002, "|网络较差，请稍后再试"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    media->callCode = c.code;
    media->log.clear();
    // The case with code 0 leaves the manager in a call, so the state is cleared before each case.
    media->setIsInConference(0);
    open("20002", "Bob");
    callFromChat();
    EXPECT_EQ(media->log, std::vector<std::string>{"call 20002"});
    if (c.alert) {
      EXPECT_EQ(alertText(), c.alert);
      // A refused call must leave the chat on top and the manager idle, otherwise the user would
      // be stuck in a call that never began.
      EXPECT_EQ(nav->topViewController(), chat);
      EXPECT_EQ(media->isInConference(), 0);
    } else {
      ASSERT_TRUE(top());
      const auto* args = top()->args(F::kPhoneCalls);
      ASSERT_TRUE(args);
      EXPECT_TRUE(args->isCallFriend);
      EXPECT_EQ(args->calledUid, "20002");
      EXPECT_EQ(media->isInConference(), VoicemediaManager::kInCall);
    }
    nav->popToRootViewController(false);
    driver.settle();
  }
}

TEST_F(ChatCalls, NothingStartsWithoutMicrophoneNetworkOrWhileAConferenceRuns) {
  open("20002", "Bob");
  av::AudioSession::sharedInstance().setRecordPermissionForTesting(av::AudioSession::RecordPermission::Denied);
  callFromChat();
  EXPECT_EQ(alertText(), "|" + utils::KRUIUtils::documentOfAudioDenied());
  av::AudioSession::sharedInstance().setRecordPermissionForTesting(av::AudioSession::RecordPermission::Granted);

  // Both obstacles are set at once, so the alert that appears tells which check runs first. The
  // next step removes only the network one and reaches the conference check.
  media->offline = true;
  media->setCurrentConferenceId(std::string("r9"));
  callFromChat();
  EXPECT_EQ(alertText(), "网络连接错误|请确保您的网络已接连，然后重试") << "the network is looked at first";

  media->offline = false;
  callFromChat();
  EXPECT_EQ(alertText(), "|您还在语音会议中,请先挂断当前会议") << "a conference blocks a one-to-one call too";
  // The log was never cleared, so this covers all three attempts: none of them got as far as
  // calling.
  EXPECT_TRUE(media->log.empty());
  EXPECT_EQ(nav->topViewController(), chat);
}

TEST_F(ChatCalls, TwoMemberConferenceRequestsARoomJoinsInvitesInOrderAndOpensTheConference) {
  openGroup("901");
  callFromChat();
  ASSERT_TRUE(picker());
  EXPECT_EQ(picker()->args(F::kGroupMemberSelect)->sourceType, parlix::ChatCalls::kConferencePickSource);
  EXPECT_EQ(picker()->args(F::kGroupMemberSelect)->groupInfo->groupId(), "901");

  // An empty pick asks for no room.
  picker()->args(F::kGroupMemberSelect)->didSelectContacts({});
  driver.settle();
  EXPECT_FALSE(picker());
  EXPECT_TRUE(media->log.empty());
  // An empty pick must leave no member list behind, or a later room answer could find members
  // nobody chose.
  EXPECT_FALSE(chat->calls->conferenceMember);

  callFromChat();
  // The uids are given in descending order on purpose: an invitation that sorted them would read
  // "20002 20003" and fail the log check below.
  picker()->args(F::kGroupMemberSelect)->didSelectContacts({member("20003"), member("20002")});
  driver.settle();
  EXPECT_FALSE(picker());
  EXPECT_EQ(media->log, std::vector<std::string>{"room for 901"});

  // The start time is sent as text, "100", and is expected as the number 100 in the conference
  // record.
  postRoom({{"fromUid", kUid}, {"groupid", "901"}, {"roomid", "r7"}, {"key", "k7"}, {"startTime", "100"}});
  EXPECT_EQ(media->log, (std::vector<std::string>{"room for 901", "join r7 k7", "invite 20003 20002 to 901/r7/k7"}));
  ASSERT_TRUE(media->curConferenceInfo());
  EXPECT_EQ(media->curConferenceInfo()->roomid, "r7");
  EXPECT_EQ(media->curConferenceInfo()->startTime, 100);
  ASSERT_TRUE(top());
  const auto* args = top()->args(F::kConference);
  ASSERT_TRUE(args);
  EXPECT_TRUE(args->isOrganizer);
  // Compares pointers, so the conference screen has to get the chat's own group object and not an
  // equal copy.
  EXPECT_EQ(args->groupInfo, chat->groupInfo);
  // The whole map is compared: four text values, with uid being the signed-in user. The answer's
  // startTime and fromUid must not turn up in it.
  EXPECT_EQ(args->userInfo, (std::map<std::string, std::string>{
                                {"roomid", "r7"}, {"uid", kUid}, {"groupid", "901"}, {"key", "k7"}}));
  EXPECT_EQ(media->isInConference(), VoicemediaManager::kInConference);
  EXPECT_TRUE(media->isInConferenceVc());
}

TEST_F(ChatCalls, ThePickerTappedFromTheGridLeavesTheConferenceOnScreenAndTappable) {
  // The picker may answer while it still slides in (a quick tap, or one
  // that answers at once) or once it is up.
  for (bool answerAtOnce : {true, false}) {
    SCOPED_TRACE(answerAtOnce ? "answered while sliding in" : "answered once up");
    media->log.clear();
    // The first pass ends in a conference, which would block the second one, so the state is reset
    // for each pass.
    media->setIsInConference(0);
    media->setMediaSwitchOn(true);
    openGroup("905");
    ASSERT_TRUE(driver.tap(driver.findByAccessibilityLabel("more")));
    driver.settle();
    ASSERT_TRUE(driver.isShowing("语音群聊"));
    if (answerAtOnce) {
      // The driver's tap lets the picker finish sliding in; this does not.
      chat->changeMoreFunctionState(10);
      env_.runUntilIdle();
    } else {
      // The button with tag 10 leads to the same action as changeMoreFunctionState(10) in the
      // other branch; only the timing of the picker differs.
      ASSERT_TRUE(driver.tap(chat->moreFunctionViews->viewWithTag(10)));
    }
    ASSERT_TRUE(picker());
    // Proves that the two passes really differ: the picker is still sliding in during the first
    // and fully up in the second.
    EXPECT_EQ(picker()->isBeingPresented(), answerAtOnce);
    picker()->args(F::kGroupMemberSelect)->didSelectContacts({member("20002"), member("20003")});
    postRoom({{"fromUid", kUid}, {"groupid", "905"}, {"roomid", "r9"}, {"key", "k9"}});
    driver.settle();
    ASSERT_TRUE(top() && top()->args(F::kConference));
    // Closing the picker and opening the conference overlap here, so both ends are checked: the
    // picker is gone, and the conference's view is attached to the window.
    EXPECT_FALSE(nav->presentedViewController());
    ASSERT_TRUE(top()->view()->window()) << "the window is left without the conference";

    // What the conference screen shows takes taps.
    int taps = 0;
    // A real button is put on the conference screen and tapped through the driver, because a view
    // can be in the window and still not receive touches.
    auto button = std::make_shared<ui::Button>(ui::Rect{100, 200, 120, 44});
    button->setTitle("设置");
    button->addAction([&taps] { ++taps; }, ui::ControlEvent::TouchUpInside);
    top()->view()->addSubview(button);
    EXPECT_TRUE(driver.tap("设置"));
    EXPECT_EQ(taps, 1);
    nav->popToRootViewController(false);
  }
}

TEST_F(ChatCalls, NoRoomOrARefusedJoinStopsWithItsAlert) {
  struct Case {
    const char* name;
    json info;
    int joinCode;
    const char* alert;
  };
  // The first three cases fail before a join: room 0 counts as no room both as text and as a
  // number, and an error outweighs a usable room id. The last has a good room but the join returns
  // 1002, so the alert is the one for that code.
  const Case cases[] = {
      {"room 0 as text", {{"roomid", "0"}, {"key", "k"}}, 0, "|房间资源不够，请稍后重试"},
      {"room 0 as a number", {{"roomid", 0}, {"key", "k"}}, 0, "|房间资源不够，请稍后重试"},
      {"error", {{"roomid", "r1"}, {"key", "k"}, {"error", "busy"}}, 0, "|房间资源不够，请稍后重试"},
      {"join refused", {{"roomid", "r1"}, {"key", "k"}}, 1002, "|网络较差，请稍后再试"},
  };
  openGroup("902");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    media->log.clear();
    media->joinCode = c.joinCode;
    // A record is put in place beforehand, so that finding none after the answer shows it was
    // cleared and not merely never set.
    media->setCurConferenceInfo(std::make_shared<ConferenceInfo>());
    callFromChat();
    picker()->args(F::kGroupMemberSelect)->didSelectContacts({member("20003")});
    driver.settle();
    postRoom(c.info);
    EXPECT_EQ(alertText(), c.alert);
    EXPECT_FALSE(media->curConferenceInfo()) << "every answer clears the room being joined";
    EXPECT_EQ(nav->topViewController(), chat);
    // rfind(prefix, 0) looks only at the start of the line, so this says that no line begins with
    // "invite". Request and join lines are allowed.
    for (const auto& line : media->log) EXPECT_EQ(line.rfind("invite", 0), std::string::npos) << line;
  }
}

TEST_F(ChatCalls, OnlyTheChatThatAskedActsOnTheRoomAnswer) {
  openGroup("903");
  auto first = chat;
  callFromChat();
  picker()->args(F::kGroupMemberSelect)->didSelectContacts({member("20003")});
  driver.settle();
  // A second chat of the group on top hears the same answer.
  auto second = ChatViewController::make("G903", std::string("Crew"), std::nullopt);
  nav->pushViewController(second, false);
  driver.settle();
  postRoom({{"roomid", "r3"}, {"key", "k3"}});
  EXPECT_EQ(std::count_if(media->log.begin(), media->log.end(),
                          [](const std::string& l) { return l.rfind("join", 0) == 0; }),
            1);
  // The request was used up by the first answer, so a second one for another room must not be
  // joined by either chat.
  postRoom({{"roomid", "r4"}, {"key", "k4"}});
  EXPECT_EQ(std::count(media->log.begin(), media->log.end(), "join r4 k4"), 0) << "an answer nobody asked for";
}

TEST_F(ChatCalls, ConferenceRecordReadsOnlyTheKeysGiven) {
  // Mixes types on purpose: the number 20002 has to become text and the text "12.5" a number. The
  // missing groupid and key stay unset instead of becoming empty strings.
  auto room = ConferenceInfo::initConferenceInfoByDic(
      {{"fromUid", 20002}, {"roomid", "r1"}, {"startTime", "12.5"}, {"endTime", 20}, {"other", "x"}});
  ASSERT_TRUE(room);
  EXPECT_EQ(room->startUserid, "20002");
  EXPECT_EQ(room->roomid, "r1");
  EXPECT_FALSE(room->groupid);
  EXPECT_FALSE(room->key);
  EXPECT_EQ(room->startTime, 12.5);
  EXPECT_EQ(room->endTime, 20);
  EXPECT_FALSE(room->ishandled) << "without \"new\" it is unhandled";
  EXPECT_FALSE(room->isOver);
  // The flag is the reverse of its key: "new" false gives a handled record, "new" true an
  // unhandled one.
  EXPECT_TRUE(ConferenceInfo::initConferenceInfoByDic({{"new", false}})->ishandled);
  EXPECT_FALSE(ConferenceInfo::initConferenceInfoByDic({{"new", true}})->ishandled);
  // Input that is not an object gives no record at all, unlike an object with missing keys.
  EXPECT_FALSE(ConferenceInfo::initConferenceInfoByDic(json::array({1})));
  EXPECT_TRUE(ConferenceInfo::isStartBySelf(std::string(kUid)));
  EXPECT_FALSE(ConferenceInfo::isStartBySelf(std::string("20002")));
  EXPECT_FALSE(ConferenceInfo::isStartBySelf(std::nullopt));
}

TEST_F(ChatCalls, CallRecordCaptionsBySideAndStatus) {
  struct Case {
    int status;
    int seconds;
    bool sender;
    const char* caption;
  };
  // Statuses 0, 1 and 3 read differently on each side, while status 2 shows the length for both.
  // 75 seconds is 01:15; 3725 is 1 hour, 2 minutes and 5 seconds, so 01:02:05; 3599 is the last
  // value without an hour part. A negative length or the unknown status 7 gives an empty caption.
  const Case cases[] = {
      {0, 0, true, "取消"},       {0, 0, false, "未接来电"}, {1, 0, true, "对方忙"},   {1, 0, false, "取消"},
      {2, 75, true, "01:15"},     {2, 3725, false, "01:02:05"}, {2, 3599, true, "59:59"}, {2, -1, true, ""},
      {3, 0, true, "无应答"},     {3, 0, false, "未接来电"}, {7, 10, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + "/" + std::to_string(c.seconds) + (c.sender ? " sent" : " received"));
    EXPECT_EQ(parlix::ChatCalls::callCaption(c.status, c.seconds, c.sender), c.caption);
  }
}

TEST_F(ChatCalls, CallRecordRowsDrawTheirCaptionAndBadBodiesDrawNone) {
  open("20002", "Bob");
  auto record = [&](const std::string& body, bool sender) {
    auto m = msg("20002", KRMsgType::kCustomBody, "{}", kT0, sender);
    m->setMsgBody(body);
    return m;
  };
  // The inner object is dumped to text before it goes into the outer one, so a row has to parse
  // twice: first the message, then its body.
  auto callBody = [](int status, int seconds) {
    json inner = {{"type", "voice_chat"}, {"data", {{"callmsg", {{"CallStatus", status}, {"callTime", seconds}}}}}};
    return json({{"id", 50003}, {"body", inner.dump()}}).dump();
  };
  // The last two rows are malformed: one has the number 7 where the call's object belongs, the
  // other has an object as body and broken text as data.
  chat->allMessages = {record(callBody(2, 75), true), record(callBody(0, 0), false),
                       record(R"({"id":50003,"body":"{\"type\":\"voice_chat\",\"data\":{\"callmsg\":7}}"})", false),
                       record(R"({"id":50003,"body":{"type":"voice_chat","data":"}{"}})", true)};
  chat->tableView->reloadData();
  driver.settle();
  const char* captions[] = {"01:15", "未接来电", "", ""};
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    auto cell = cellAt(row);
    ASSERT_TRUE(cell);
    // The caption is looked up beside the bubble, through its superview. Malformed rows must have
    // the label too, but with empty text.
    auto label = std::dynamic_pointer_cast<ui::Label>(cell->bubbleBtn->superview()->viewWithTag(parlix::ChatCalls::kTagRecordCaption));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), captions[row]);
    EXPECT_EQ(cell->bubbleBtn->frame().width(), parlix::ChatCalls::kRecordWidth);
  }
  auto sent = cellAt(0);
  // A sent record ends 10 points left of the avatar: with the avatar at x = 300 the bubble would
  // start at 300 - 10 - 56 = 234.
  EXPECT_DOUBLE_EQ(sent->bubbleBtn->frame().x(), sent->roundAvatar->frame().x() - 10 - parlix::ChatCalls::kRecordWidth);
  screenshot("chat_call_record_rows");
}

}  // namespace chat_calls_test
}  // namespace parlix::test
