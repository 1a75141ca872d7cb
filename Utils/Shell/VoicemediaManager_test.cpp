// The call and conference manager against a recording media facade and the
// engine's own listener path: the switch and the log-in steps, the call
// events and what happens when no screen answers them, the conference
// replies and pushes as notifications, the invitation list, the incoming
// call while busy, missed calls, and the overlay back to a conference.

#include "Utils/Shell/VoicemediaManager.h"

#include <gtest/gtest.h>

#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Shell/ConferenceInfo.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/Shell/YBStatusBarOverlay.h"
#include "Utils/Shell/test/RecordingVoiceCallFacade.h"
#include "Utils/Shell/test/ShellFlowTest.h"
#include "platform/base/Clock.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "sdk/Core/YondaSDK.h"
#include "sdk/Core/YondaSDKDelegate.h"

namespace parlix::test {
namespace voicemedia_manager_test {

// Notifications of these names, in order.
class Heard {
 public:
  // Subscribes to each name with a null sender. The callbacks capture this, so a Heard has to stay
  // where it was built until its destructor runs; the tests keep it as a local and never copy or
  // move it.
  explicit Heard(std::initializer_list<std::string_view> names) {
    for (auto name : names)
      ids_.push_back(base::NotificationCenter::defaultCenter().addObserver(
          this, std::string(name), nullptr,
          [this](const base::Notification& n) { items.push_back({n.name, n.userInfo}); }));
  }
  // Unregisters every callback, since one left behind would write into a dead object. The tests
  // that build a Heard inside a loop rely on this to count from zero in each round.
  ~Heard() {
    for (auto id : ids_) base::NotificationCenter::defaultCenter().removeObserver(id);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& [name, info] : items) out.push_back(name);
    return out;
  }
  // Name and payload in order of arrival. A notification posted without values shows up with a
  // null payload, as the new-invitation notice does.
  std::vector<std::pair<std::string, nlohmann::json>> items;

 private:
  // The tokens addObserver handed out, kept only so the destructor can give them back.
  std::vector<uint64_t> ids_;
};

// Each test starts with a new shared manager, no stored switch, and the tab bar as the only screen
// in the navigation stack. Tests act on the manager from two sides: through the SDK delegate for
// server pushes, and through the recording facade's events for what happens in a call.
class VoicemediaManagerTest : public ShellEngineTest {
 protected:
  void SetUp() override {
    // The base fixture goes first because the lines below already use what it builds, such as app.
    ShellEngineTest::SetUp();
    KRScreenFactories::resetForTesting();
    VoicemediaManager::purgeSharedInstance();
    base::UserDefaults::standard().removeObjectForKey(VoicemediaManager::kMediaSwitchOnKey);
    // Every attach runs this maker, so facade points at the newest recording and made counts the
    // attaches. The lambda captures the fixture, which is why TearDown has to take it out again.
    VoicemediaManager::setFacadeMaker([this] {
      facade = std::make_shared<RecordingFacade>();
      ++made;
      return facade;
    });
    tabs = std::make_shared<KRTabBarViewController>();
    app->tabs = tabs;
    showInNavigation(tabs);
  }
  void TearDown() override {
    // The manager goes before its maker and before the base fixture is torn down. The stored
    // switch is removed as well, because it would otherwise outlive the test and let the next
    // log-in attach.
    VoicemediaManager::purgeSharedInstance();
    VoicemediaManager::setFacadeMaker(nullptr);
    base::UserDefaults::standard().removeObjectForKey(VoicemediaManager::kMediaSwitchOnKey);
    // The missed-call test ends with the application in the background, so the active state is
    // restored for whichever test runs next.
    ui::Application::shared().becomeActive();
    ShellEngineTest::TearDown();
  }

  // Looks the shared instance up on every call. After a logout or a purge it yields the new
  // manager, so a reference kept from before must not be used.
  VoicemediaManager& manager() { return VoicemediaManager::shareInstance(); }
  // Writes the switch straight into the defaults, without the manager's setter, so that login() is
  // the step that attaches. The stored value has to be there before login() reads it.
  void switchOnAndLogIn() {
    base::UserDefaults::standard().setBool(true, VoicemediaManager::kMediaSwitchOnKey);
    manager().login();
  }
  // The delegate the engine itself listens with. What is sent through it reaches the manager by
  // way of the engine, so tests run driver.settle() before looking at the outcome.
  YondaSDKDelegate& sdk() { return *engine_->sdkDelegateForTesting(); }
  // Class name of the screen on top, or an empty string when the stack has none.
  std::string top() const { return nav->topViewController() ? nav->topViewController()->className() : ""; }
  // Joins title and message with a bar, so an alert without a title starts with the bar, as in
  // "|对方忙".
  static std::vector<std::string> alertTexts() {
    std::vector<std::string> texts;
    for (const auto& a : ui::AlertView::visibleAlerts()) texts.push_back(a->title() + "|" + a->message());
    return texts;
  }

  // Null until the first attach and replaced by each later one. A test that needs an earlier
  // recording keeps its own copy of the pointer.
  std::shared_ptr<RecordingFacade> facade;
  int made = 0;
  std::shared_ptr<KRTabBarViewController> tabs;
};

// ---- Switch and log-in ----

TEST_F(VoicemediaManagerTest, LogInAttachesOnlyWithTheSwitchOn) {
  // An absent value and a stored false are separate rows, because a missing key has to count as
  // off too.
  struct Case {
    const char* name;
    std::optional<bool> stored;
    bool attached;
  };
  for (const Case c : {Case{"absent", std::nullopt, false}, Case{"off", false, false}, Case{"on", true, true}}) {
    SCOPED_TRACE(c.name);
    // The same test attaches and logs out several times, so each row gets a manager that has not
    // read the switch yet and a count that starts at zero.
    VoicemediaManager::purgeSharedInstance();
    made = 0;
    auto& defaults = base::UserDefaults::standard();
    if (c.stored)
      defaults.setBool(*c.stored, VoicemediaManager::kMediaSwitchOnKey);
    else
      defaults.removeObjectForKey(VoicemediaManager::kMediaSwitchOnKey);
    manager().login();
    EXPECT_EQ(manager().mediaSwitchOn(), c.attached);
    EXPECT_EQ(made, c.attached ? 1 : 0);
    EXPECT_EQ(bool(manager().mediaSdkInstance()), c.attached);
    if (c.attached) {
      // The port is asked of the engine while the test runs, so the expected text follows whatever
      // port it has.
      const int32_t port = engine_->ruZoduInstance()->getyondaPort();
      // The whole log is compared, which also fixes the order: the delegate is set before the
      // start, and nothing else is done at log-in.
      EXPECT_EQ(facade->log, (std::vector<std::string>{"delegate", "start " + std::to_string(port)}));
    }
    // An incoming call opens the called side's screen only when attached.
    base::NotificationCenter::defaultCenter().post(VoicemediaManager::kIncomingCallNotice, nullptr, {{"uid", "20001"}});
    driver.settle();
    EXPECT_EQ(top(), c.attached ? "PhoneCallsViewController" : "KRTabBarViewController");
    // A conference reply reaches it only when attached.
    Heard heard{VoicemediaManager::kConferenceRoomMember};
    // Type 7 is the reply that is posted as the room member notice. The trailing values are left
    // out because only its arrival matters here.
    sdk().onReceiveConfeneceCallback(nullptr, 7, "1", "55", "r", "k", std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt);
    driver.settle();
    EXPECT_EQ(heard.items.size(), c.attached ? 1u : 0u);
    // Only the attached row has pushed a screen. Popping it puts the tab bar back on top, which
    // the other rows expect to find.
    if (nav->viewControllers().size() > 1) nav->popToRootViewController(false);
    manager().logout();
  }
}

TEST_F(VoicemediaManagerTest, TheCalledSideScreenIsPushedWithoutAnimationForThePeer) {
  switchOnAndLogIn();
  base::NotificationCenter::defaultCenter().post(VoicemediaManager::kIncomingCallNotice, nullptr, {{"uid", "20001"}});
  driver.settle();
  // SetUp reset the screen factories, so the pushed screen is a placeholder that keeps the
  // arguments it was made with, and these can be read back.
  auto screen = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
  ASSERT_TRUE(screen);
  auto* args = screen->args(KRScreenFactories::kPhoneCalls);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->calledUid, "20001");
  EXPECT_FALSE(args->isCallFriend);
  // Opening the called side's screen is enough to move the state to in call; nothing has been
  // accepted yet.
  EXPECT_EQ(manager().isInConference(), VoicemediaManager::kInCall);
  EXPECT_TRUE(alertTexts().empty()) << "no alert without a call in progress";
}

// Two clients in one process: each manager hears only its own facade's
// incoming calls, places calls as its own user and puts screens on its own
// stack, made for it.
TEST_F(VoicemediaManagerTest, ASecondClientsManagerKeepsItsOwnCallsAndScreens) {
  std::vector<std::shared_ptr<VoicemediaManager>> openers;
  // The factory runs while the screen is being made, the one moment at which screenOpener() names
  // the manager opening it. Each ring therefore adds exactly one opener.
  KRScreenFactories::registerFactory(KRScreenFactories::kPhoneCalls, [&](const KRScreenFactories::PhoneCallsArgs&) {
    openers.push_back(VoicemediaManager::screenOpener());
    return std::make_shared<ui::ViewController>();
  });
  // Only the addresses of these two matter. Each stands for one facade as the sender of its
  // incoming-call notices.
  const int aliceSender = 0, bobSender = 0;
  // Replaces the fixture's maker so that the facade carries a sender. It has to be in place before
  // the log-in, which is when the facade is made.
  VoicemediaManager::setFacadeMaker([&] {
    facade = std::make_shared<RecordingFacade>();
    facade->sender = &aliceSender;
    return facade;
  });
  switchOnAndLogIn();
  engine_->setUid("10001");
  auto bobFacade = std::make_shared<RecordingFacade>();
  bobFacade->sender = &bobSender;
  auto bobNav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
  // Gives the second manager its own user, navigation stack and facade in place of the shared
  // ones. The SDK it hands out is null, and the manager must still attach.
  VoicemediaContext context;
  context.sdk = [] { return std::shared_ptr<YondaSDK>(); };
  context.uid = [] { return std::string("20002"); };
  context.navigation = [bobNav] { return bobNav; };
  context.facadeMaker = [bobFacade] { return bobFacade; };
  auto bob = std::make_shared<VoicemediaManager>(context);
  bob->login();
  ASSERT_EQ(bob->mediaSdkInstance(), bobFacade);
  ASSERT_NE(facade, bobFacade);

  struct Case {
    const char* name;
    const void* sender;
    size_t aliceScreens, bobScreens;
  };
  // The screens are not popped between the rows, so the counts build up. Both stacks start at one:
  // the first ring makes them 1 and 2, the second 2 and 2. Changing the order of the rows changes
  // the numbers.
  for (const Case c : {Case{"B's facade rings", &bobSender, 1, 2}, Case{"A's facade rings", &aliceSender, 2, 2}}) {
    SCOPED_TRACE(c.name);
    openers.clear();
    // The sender given here decides which manager reacts; the payload is the same for both rows.
    base::NotificationCenter::defaultCenter().post(VoicemediaManager::kIncomingCallNotice, c.sender,
                                                   {{"uid", "30003"}});
    driver.settle();
    EXPECT_EQ(nav->viewControllers().size(), c.aliceScreens);
    EXPECT_EQ(bobNav->viewControllers().size(), c.bobScreens);
    ASSERT_EQ(openers.size(), 1u);
    EXPECT_EQ(openers[0].get(), c.sender == &bobSender ? bob.get() : &manager());
  }
  EXPECT_EQ(VoicemediaManager::screenOpener(), nullptr) << "only while a screen is made";

  bobFacade->log.clear();
  facade->log.clear();
  // A null error pointer is accepted by callers that do not want the reason. The caller's uid in
  // the log comes from the context, 20002, and not from the engine, which is 10001.
  EXPECT_TRUE(bob->callUser("10001", nullptr));
  EXPECT_EQ(bobFacade->log, std::vector<std::string>{"call 10001 from 20002"});
  EXPECT_TRUE(facade->log.empty());
  // Detaches this manager alone. The shared one keeps its facade, unlike in a log-out of the
  // shared manager, which also drops the instance.
  bob->logout();
  EXPECT_EQ(&VoicemediaManager::shareInstance(), &manager()) << "B's log-out leaves the shared manager";
  EXPECT_TRUE(manager().mediaSdkInstance());
}

TEST_F(VoicemediaManagerTest, SwitchingOnWhileSignedOutOnlyStoresAndOffDetachesAtOnce) {
  // Not signed in, so the setter may only store the value. The explicit login() further down
  // attaches although this flag is still false.
  engine_->setIsAuthed(false);
  manager().setMediaSwitchOn(true);
  EXPECT_TRUE(base::UserDefaults::standard().boolForKey(VoicemediaManager::kMediaSwitchOnKey));
  EXPECT_EQ(made, 0);
  manager().login();
  EXPECT_EQ(made, 1);
  // Switching on again makes a new facade and overwrites the member, so the first recording is
  // held here for the check on how it was detached.
  auto first = facade;
  manager().setMediaSwitchOn(false);
  EXPECT_FALSE(manager().mediaSdkInstance());
  EXPECT_EQ(first->log.back(), "no delegate");
  // Signed in, switching on attaches at once.
  engine_->setIsAuthed(true);
  manager().setMediaSwitchOn(true);
  // The second attach asks the maker for a new facade; the detached one is not taken up again.
  EXPECT_EQ(made, 2);
  EXPECT_TRUE(manager().mediaSdkInstance());
}

TEST_F(VoicemediaManagerTest, LogOutEndsTheConferenceLegFirstAndDropsTheManager) {
  switchOnAndLogIn();
  // Holding the pointer keeps the old manager alive, so the new one cannot be created at the same
  // address and the comparison after the log-out means something.
  auto before = VoicemediaManager::shareInstancePtr();
  // A conference id marks a leg in progress, which is what the terminate in the expected log
  // answers to.
  manager().setCurrentConferenceId("room-9");
  auto recorded = facade;
  manager().logout();
  // The second entry is compared with itself because it holds the port, which the log-in test
  // already checks. What counts here is the end: terminate comes before the delegate is removed.
  EXPECT_EQ(recorded->log, (std::vector<std::string>{"delegate", recorded->log[1], "terminate", "no delegate"}));
  EXPECT_NE(VoicemediaManager::shareInstancePtr(), before);
  EXPECT_FALSE(manager().mediaSwitchOn()) << "a fresh manager reads the switch at its log-in";
  EXPECT_FALSE(manager().currentConferenceId());
}

// ---- Calls ----

TEST_F(VoicemediaManagerTest, PlacingACallHandsBackTheFacadesErrorAndEndsACallPlacedOnAPoorNetwork) {
  switchOnAndLogIn();
  engine_->setUid("10001");
  // Answer is the code the facade returns, with 0 for success. Of the failing codes only 1002 is
  // followed by a terminate: the caller is told the call failed, and the leg is ended as well.
  struct Case {
    int answer;
    bool placed;
    bool ended;
  };
  for (bool room : {false, true}) {
    for (const Case c : {Case{0, true, false}, Case{1000, false, false}, Case{1001, false, false},
                         Case{1002, false, true}}) {
      SCOPED_TRACE(::testing::Message() << (room ? "room " : "user ") << c.answer);
      // Cleared in each round, so an id found afterwards can only come from the call just made.
      manager().setCurrentConferenceId(std::nullopt);
      facade->log.clear();
      facade->answer = c.answer;
      base::Error error;
      EXPECT_EQ(room ? manager().callRoom("r1", "key", &error) : manager().callUser("20001", &error), c.placed);
      // The code is passed on unchanged, and a successful call leaves 0 in it.
      EXPECT_EQ(error.code, c.answer);
      // For a room and answer 1002 the full log is "room r1 key from 10001" and then "terminate";
      // for 1000 and 1001 it is the first entry alone.
      std::vector<std::string> expected{room ? "room r1 key from 10001" : "call 20001 from 10001"};
      if (c.ended) expected.push_back("terminate");
      EXPECT_EQ(facade->log, expected);
      // A room becomes the current conference only when its call was placed. After 1000, 1001 or
      // 1002 no id remains, so later member events are not matched against a room that was never
      // joined.
      if (room) EXPECT_EQ(manager().currentConferenceId().has_value(), c.placed);
    }
  }
}

TEST_F(VoicemediaManagerTest, CallOperationsGoToTheFacade) {
  switchOnAndLogIn();
  engine_->setUid("10001");
  // Drops the entries written at log-in, so the final comparison covers just the operations below.
  facade->log.clear();
  base::Error error;
  EXPECT_TRUE(manager().callRoom("r1", "key", &error));
  EXPECT_TRUE(manager().acceptCall(&error));
  manager().enabelSpeaker(true);
  manager().enabelMute(true);
  manager().enabelMute(false);
  manager().terminateCall();
  manager().willResignActiveAction();
  manager().didBecomeActiveAction();
  EXPECT_EQ(facade->log, (std::vector<std::string>{"room r1 key from 10001", "accept", "speaker on", "mute",
                                                   "unmute", "terminate", "resign", "active"}));
}

TEST_F(VoicemediaManagerTest, CallEventsResetTheStateAndReachTheScreenOrAnAlert) {
  switchOnAndLogIn();
  enum Event { kEnd, kBusy, kError };
  // An empty alert text means the screen answered and none is expected. Only the end of a call
  // also makes the facade resign; busy and error do not.
  struct Case {
    Event event;
    bool screenAnswers;
    std::string alert;
    bool resigns;
  };
  for (const Case& c : {Case{kEnd, true, "", true}, Case{kEnd, false, "|电话挂断", true},
                       Case{kBusy, true, "", false}, Case{kBusy, false, "|对方忙", false},
                       Case{kError, true, "", false}, Case{kError, false, "|电话挂断", false}}) {
    SCOPED_TRACE(testing::Message() << c.event << " " << c.screenAnswers);
    std::vector<std::string> told;
    // Made in every row, but without handlers when the screen should not answer. A screen that is
    // present with empty callbacks must lead to the alert as well.
    auto screen = std::make_shared<VoiceCallEvents>();
    if (c.screenAnswers) {
      screen->mediaCallEndByUser = [&](const std::string& uid) { told.push_back("end " + uid); };
      screen->mediaCallRemotePauseByUser = [&](const std::string& uid) { told.push_back("busy " + uid); };
      screen->mediaCallError = [&](const base::Error& e, const std::string& uid) {
        told.push_back("error " + std::to_string(e.code) + " " + uid);
      };
    }
    // The manager holds the screen weakly, so the local pointer has to live until the event has
    // been sent.
    manager().mediadelegate = screen;
    manager().setIsInConference(VoicemediaManager::kInConference);
    manager().setCurrentConferenceId("r");
    manager().voipUInfo = std::make_shared<KRUserInfo>();
    manager().initStatusBarView();
    // Kept so that the overlay can still be looked at after the manager has let go of it.
    auto overlay = manager().overlayInstance();
    facade->log.clear();
    // The facade also refers weakly to its receiver, so locking it fails if nobody is attached.
    auto events = facade->events.lock();
    ASSERT_TRUE(events);
    if (c.event == kEnd) events->mediaCallEndByUser("7");
    if (c.event == kBusy) events->mediaCallRemotePauseByUser("7");
    if (c.event == kError) events->mediaCallError(base::Error{"m", 101, "", nullptr}, "7");
    EXPECT_EQ(manager().isInConference(), VoicemediaManager::kNotInCall);
    EXPECT_FALSE(manager().currentConferenceId());
    EXPECT_FALSE(manager().voipUInfo);
    EXPECT_FALSE(manager().overlayInstance());
    EXPECT_FALSE(overlay->isHidden()) << "dropped without hiding";
    const std::vector<std::string> alerts = alertTexts();
    if (c.screenAnswers) {
      EXPECT_EQ(told.size(), 1u);
      EXPECT_TRUE(alerts.empty());
    } else {
      EXPECT_EQ(alerts, std::vector<std::string>{c.alert});
      // Closes the alert, so the next row starts with no visible ones.
      driver.tapAlertButton("确定");
    }
    EXPECT_EQ(facade->log, c.resigns ? std::vector<std::string>{"resign"} : std::vector<std::string>{});
    // The manager dropped the overlay while it was still showing, so the test hides it by hand
    // before the next row builds another.
    overlay->setHidden(true);
  }
}

TEST_F(VoicemediaManagerTest, AnIncomingCallDuringACallAsksAndOpensItsScreenAtOnce) {
  switchOnAndLogIn();
  // Refusing leaves the running call alone and the facade hears nothing. Accepting ends the old
  // leg with one terminate.
  struct Case {
    const char* button;
    bool ends;
  };
  for (const Case c : {Case{"拒绝", false}, Case{"接受", true}}) {
    SCOPED_TRACE(c.button);
    // The alert appears only because a conference is in progress; the same notice with no call
    // opens the screen without asking.
    manager().setIsInConference(VoicemediaManager::kInConference);
    facade->log.clear();
    base::NotificationCenter::defaultCenter().post(VoicemediaManager::kIncomingCallNotice, nullptr, {{"uid", "20002"}});
    driver.settle();
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"来电提醒|拒绝则忽略来电，接受则结束原来语音，接听来电"});
    EXPECT_EQ(top(), "PhoneCallsViewController") << "the screen opens under the alert";
    EXPECT_EQ(manager().isInConference(), VoicemediaManager::kInCall) << "a call overwrites the conference";
    ASSERT_TRUE(driver.tapAlertButton(c.button));
    EXPECT_EQ(facade->log, c.ends ? std::vector<std::string>{"terminate"} : std::vector<std::string>{});
    // Takes the call screen away so that the next row has to push its own to pass the check on the
    // top screen.
    nav->popToRootViewController(false);
    driver.settle();
  }
}

// A second call's screen over the first: each call's events reach its own
// screen, the end of one keeps the state of the other, and closing a screen
// gives the events back to the one below.
TEST_F(VoicemediaManagerTest, WithTwoCallScreensEachHearsItsOwnCallAndOneEndingKeepsTheOther) {
  switchOnAndLogIn();
  enum Event { kEnd, kBusy, kError };
  for (Event ending : {kEnd, kBusy, kError}) {
    SCOPED_TRACE(ending);
    std::vector<std::string> told;
    // Each text begins with the screen's own peer and ends with the uid it was told. "20001 end
    // 20001" is a correct delivery, while two different numbers would show an event at the wrong
    // screen.
    auto screen = [&told](const std::string& peer) {
      auto s = std::make_shared<VoiceCallEvents>();
      s->peerUid = peer;
      s->mediaCallConnectedByUser = [&told, peer](const std::string& uid) { told.push_back(peer + " connected " + uid); };
      s->mediaCallEndByUser = [&told, peer](const std::string& uid) { told.push_back(peer + " end " + uid); };
      s->mediaCallRemotePauseByUser = [&told, peer](const std::string& uid) { told.push_back(peer + " busy " + uid); };
      s->mediaCallError = [&told, peer](const base::Error&, const std::string& uid) {
        told.push_back(peer + " error " + uid);
      };
      return s;
    };
    // An ASSERT inside a lambda leaves only the lambda, so the callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test.
    auto fire = [&](Event event, const std::string& uid) {
      auto events = facade->events.lock();
      ASSERT_TRUE(events);
      if (event == kEnd) events->mediaCallEndByUser(uid);
      if (event == kBusy) events->mediaCallRemotePauseByUser(uid);
      if (event == kError) events->mediaCallError(base::Error{"m", 101, "", nullptr}, uid);
    };
    const std::string kind = ending == kEnd ? "end" : ending == kBusy ? "busy" : "error";
    auto first = screen("20001"), second = screen("20002");
    manager().attachCallScreen(first);
    manager().setIsInConference(VoicemediaManager::kInCall);
    // The screen attached last becomes the current delegate, but the first stays attached and is
    // still found by its peerUid.
    manager().attachCallScreen(second);
    EXPECT_EQ(manager().mediadelegate.lock(), second);

    facade->events.lock()->mediaCallConnectedByUser("20001");
    // The second screen is the current delegate here, so the event must be routed by uid to reach
    // the first one.
    ASSERT_NO_FATAL_FAILURE(fire(ending, "20001"));
    EXPECT_EQ(told, (std::vector<std::string>{"20001 connected 20001", "20001 " + kind + " 20001"}));
    EXPECT_EQ(manager().isInConference(), VoicemediaManager::kInCall) << "the second call goes on";
    EXPECT_TRUE(alertTexts().empty());

    // The first screen closes; a late event of its call reaches no screen.
    manager().detachCallScreen(first);
    // Detaching a screen that is not the current one leaves the delegate as it was.
    EXPECT_EQ(manager().mediadelegate.lock(), second);
    told.clear();
    // With the first screen gone no peerUid matches 20001. The event must not fall to the second
    // screen, so it ends up as the alert for an unanswered end.
    ASSERT_NO_FATAL_FAILURE(fire(kEnd, "20001"));
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"|电话挂断"});
    ASSERT_TRUE(driver.tapAlertButton("确定"));

    // This is the last call with a screen, so only now does the state return to not in a call.
    ASSERT_NO_FATAL_FAILURE(fire(ending, "20002"));
    EXPECT_EQ(told, std::vector<std::string>{"20002 " + kind + " 20002"});
    EXPECT_EQ(manager().isInConference(), VoicemediaManager::kNotInCall);
    manager().detachCallScreen(second);
    EXPECT_FALSE(manager().mediadelegate.lock());
  }
  // Closing the newer screen first gives the events back to the older.
  auto older = std::make_shared<VoiceCallEvents>(), newer = std::make_shared<VoiceCallEvents>();
  older->peerUid = "20001";
  newer->peerUid = "20002";
  manager().attachCallScreen(older);
  manager().attachCallScreen(newer);
  // Removing the current delegate brings back the one attached before it, without attaching that
  // one again.
  manager().detachCallScreen(newer);
  EXPECT_EQ(manager().mediadelegate.lock(), older);
  manager().detachCallScreen(older);

  // A conference leg ending under a call's screen still drops the
  // conference and its overlay; the call keeps its state.
  std::vector<std::string> told;
  auto call = std::make_shared<VoiceCallEvents>();
  call->peerUid = "20003";
  call->mediaCallEndByUser = [&told](const std::string& uid) { told.push_back(uid); };
  manager().setCurrentConferenceId("room-1");
  manager().initStatusBarView();
  manager().attachCallScreen(call);
  manager().setIsInConference(VoicemediaManager::kInCall);
  // The uid is the conference id, room-1, and matches no screen's peerUid. That tells the
  // conference leg from the call to 20003, whose handler must stay silent.
  facade->events.lock()->mediaCallEndByUser("room-1");
  EXPECT_TRUE(told.empty());
  EXPECT_FALSE(manager().currentConferenceId());
  EXPECT_FALSE(manager().overlayInstance());
  EXPECT_EQ(manager().isInConference(), VoicemediaManager::kInCall);
  driver.tapAlertButton("确定");
}

TEST_F(VoicemediaManagerTest, AMissedCallIsPostedAndResetsOnlyAnIdleState) {
  switchOnAndLogIn();
  struct Case {
    int state;
    bool background;
  };
  // The last row runs in the background, where the notice has to be posted just the same.
  for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}}) {
    SCOPED_TRACE(c.state);
    manager().setIsInConference(c.state);
    // Built for every state, the idle one included, so that its removal can be told from its never
    // having existed.
    manager().initStatusBarView();
    if (c.background)
      ui::Application::shared().enterBackground();
    else
      ui::Application::shared().becomeActive();
    Heard heard{VoicemediaManager::kUpdateMissCall};
    sdk().missCallFromUser("20003", 1700000000);
    driver.settle();
    ASSERT_EQ(heard.items.size(), 1u);
    // The time goes in as a number and is posted as text.
    EXPECT_EQ(heard.items[0].second, (nlohmann::json{{"uid", "20003"}, {"time", "1700000000"}}));
    EXPECT_EQ(manager().isInConference(), c.state) << "another call goes on";
    // State 0 loses its overlay; states 1 and 2 keep it, because a missed call must not disturb
    // the one in progress.
    EXPECT_EQ(bool(manager().overlayInstance()), c.state != 0);
    if (auto o = manager().overlayInstance()) o->setHidden(true);
    manager().setOverlayInstance(nullptr);
  }
}

// ---- Conference replies and pushes ----

TEST_F(VoicemediaManagerTest, RepliesBecomeNotificationsWithOnlyThePresentValues) {
  switchOnAndLogIn();
  using O = std::optional<std::string>;
  // A missing room or user list must be left out of the payload altogether and not be sent as null
  // or empty; the whole payload is compared to prove it.
  struct Case {
    int type;
    O room;
    std::optional<std::vector<std::string>> users;
    bool failed;
    std::string posted;  // "" for none
    nlohmann::json info;
  };
  // Types 1 and 7 are posted, and 2, 4, 5 and 6 are not; type 3, the invitation, has its own test.
  // On failure the payload gains the error's message, "busy", without its code 7. The notice names
  // are spelled here as they are posted, so a change to a constant has to be made in these rows
  // too.
  const std::vector<Case> cases = {
      {1, "r1", std::nullopt, false, "conferenceRoomInfoNotice",
       {{"fromUid", "1"}, {"groupid", "55"}, {"roomid", "r1"}, {"key", "k"}, {"startTime", "100"}}},
      {1, std::nullopt, std::nullopt, true, "conferenceRoomInfoNotice",
       {{"fromUid", "1"}, {"groupid", "55"}, {"key", "k"}, {"startTime", "100"}, {"error", "busy"}}},
      {7, "r2", std::vector<std::string>{"3", "4"}, false, "conferenceRoomMenber",
       {{"fromUid", "1"}, {"groupid", "55"}, {"roomid", "r2"}, {"key", "k"}, {"users", {"3", "4"}},
        {"startTime", "100"}}},
      {2, "r", std::nullopt, false, "", nullptr},
      {4, "r", std::nullopt, false, "", nullptr},
      {5, "r", std::nullopt, false, "", nullptr},
      {6, "r", std::nullopt, false, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // Listens for all three names, so a type that should be silent also fails when it is posted
    // under another one of them.
    Heard heard{VoicemediaManager::kConferenceRoomInfoNotice, VoicemediaManager::kConferenceRoomMember,
                VoicemediaManager::kConferenceNewInvite};
    std::optional<base::Error> error;
    if (c.failed) error = base::Error{"sdk", 7, "busy", nullptr};
    sdk().onReceiveConfeneceCallback(nullptr, c.type, "1", "55", c.room, "k", c.users, "100", std::nullopt, error);
    driver.settle();
    if (c.posted.empty()) {
      EXPECT_TRUE(heard.items.empty());
      continue;
    }
    ASSERT_EQ(heard.items.size(), 1u);
    EXPECT_EQ(heard.items[0].first, c.posted);
    EXPECT_EQ(heard.items[0].second, c.info);
  }
}

TEST_F(VoicemediaManagerTest, InvitationsAreStoredNewestFirstAndTheListOpensByTheCallState) {
  switchOnAndLogIn();
  struct Case {
    int state;
    bool opens;
    bool rings;
  };
  // The manager lives through all the rows, so its list grows from one to three and is compared
  // with this running count.
  int stored = 0;
  for (const Case c : {Case{0, true, true}, Case{1, false, false}, Case{2, true, false}}) {
    SCOPED_TRACE(c.state);
    nav->popToRootViewController(false);
    manager().setIsInConference(c.state);
    // Reset by hand, since the idle row has already turned it on and the later ones expect it to
    // stay off.
    manager().playMusic = false;
    const std::string room = "room-" + std::to_string(c.state);
    Heard heard{VoicemediaManager::kConferenceNewInvite};
    std::optional<base::Error> error;
    // The row that does not open the list also carries an error, to show that an invitation is
    // stored in spite of it.
    if (c.state == 1) error = base::Error{"sdk", 3, "late", nullptr};
    sdk().onReceiveConfeneceCallback(nullptr, 3, "30001", "55", room, "k", std::nullopt, "100", "200", error);
    env_.runUntilIdle();
    ++stored;
    EXPECT_EQ(heard.items.size(), 1u);
    // The notice carries no values; a listener reads the invitation from the manager's list, which
    // is therefore checked right after it.
    EXPECT_TRUE(heard.items.empty() || heard.items[0].second.is_null());
    ASSERT_EQ(manager().allConfereceInfo().size(), size_t(stored)) << "stored even with an error";
    const auto& newest = manager().allConfereceInfo().front();
    EXPECT_EQ(newest->roomid, room);
    EXPECT_EQ(newest->startUserid, "30001");
    // The times arrive as the texts "100" and "200" and are stored as numbers.
    EXPECT_EQ(newest->startTime, 100);
    EXPECT_EQ(newest->endTime, 200);
    EXPECT_NEAR(newest->receiveTime, base::Clock::now(), 1.0);
    EXPECT_FALSE(newest->ishandled);
    // None of the invitations has been handled, so the count equals the length of the list.
    EXPECT_EQ(manager().unHandleCfNum(), stored);
    driver.settle();
    EXPECT_EQ(top(), c.opens ? "ConferenceListVc" : "KRTabBarViewController");
    EXPECT_EQ(manager().playMusic, c.rings);
  }
  // A list already on the stack is returned to, not pushed again.
  manager().setIsInConference(0);
  // Covers the list that the last row left open. The stack is then root, list and this screen,
  // three deep; going back to the list leaves two, whereas another push would make four.
  nav->pushViewController(std::make_shared<KRPlaceholderScreen>("Other", std::any{}), false);
  driver.settle();
  const size_t depth = nav->viewControllers().size();
  manager().enterConferenceListPage();
  driver.settle();
  EXPECT_EQ(top(), "ConferenceListVc");
  EXPECT_EQ(nav->viewControllers().size(), depth - 1);
}

TEST_F(VoicemediaManagerTest, MemberEventsAreFilteredByTheRoomInProgressAndTheGroup) {
  switchOnAndLogIn();
  enum Kind { kJoined, kMuted, kUnmuted, kKicked, kLeft };
  struct Case {
    Kind kind;
    // No value means that no room is in progress, and then even an event for a plausible room is
    // dropped.
    std::optional<std::string> current;
    std::string room, group;
    std::string posted;
  };
  // An event for another room is dropped. Group "0000" drops joined, left and muted events as
  // well, but a kick still gets through: room r with group 0000 posts "kicked", while room other
  // with group 55 posts nothing.
  const std::vector<Case> cases = {
      {kJoined, "r", "r", "55", "joined"},  {kMuted, "r", "r", "55", "mute"},
      {kUnmuted, "r", "r", "55", "unmute"}, {kKicked, "r", "r", "55", "kicked"},
      {kLeft, "r", "r", "55", "left"},      {kJoined, "r", "other", "55", ""},
      {kJoined, "r", "r", "0000", ""},      {kLeft, "r", "r", "0000", ""},
      {kMuted, "r", "r", "0000", ""},       {kKicked, "r", "r", "0000", "kicked"},
      {kKicked, "r", "other", "55", ""},    {kJoined, std::nullopt, "r", "55", ""},
      {kKicked, std::nullopt, "r", "55", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.room << " " << c.group);
    manager().setCurrentConferenceId(c.current);
    // All five kinds share one notification name; the type in the payload tells them apart.
    Heard heard{VoicemediaManager::kConferenceRefreshMemberList};
    const std::vector<std::string> users{"3", "4"};
    switch (c.kind) {
      case kJoined: sdk().conferenceJoinedWith(c.room, c.group, users); break;
      case kMuted: sdk().conferenceMutedWith(c.room, c.group, "9", users); break;
      case kUnmuted: sdk().conferenceUnmutedWith(c.room, c.group, "9", users); break;
      case kKicked: sdk().conferenceKickedWith(c.room, c.group, "9", users); break;
      case kLeft: sdk().conferenceLeftWith(c.room, c.group, users); break;
    }
    driver.settle();
    if (c.posted.empty()) {
      EXPECT_TRUE(heard.items.empty());
    } else {
      ASSERT_EQ(heard.items.size(), 1u);
      // Only the type and the users are passed on. The room, the group and the uid "9" are not in
      // the payload.
      EXPECT_EQ(heard.items[0].second, (nlohmann::json{{"type", c.posted}, {"userid", users}}));
    }
  }
}

TEST_F(VoicemediaManagerTest, RoomEndingsArePostedForAnyRoom) {
  switchOnAndLogIn();
  // A different room is current on purpose: unlike member events, these notices are not held to
  // the room in progress.
  manager().setCurrentConferenceId("mine");
  Heard heard{VoicemediaManager::kConferenceRoomWillEnd, VoicemediaManager::kConferenceRoomExpired};
  sdk().conferenceWillbeEndWith("other", "55", 30);
  sdk().conferenceWillbeEndWith("other", "0000", 30);
  sdk().conferenceExpiredWithRoomID("gone", "k");
  driver.settle();
  // Three events go in and two come out, because the one for group "0000" is dropped. The time 30
  // is posted as the text "30".
  ASSERT_EQ(heard.items.size(), 2u);
  EXPECT_EQ(heard.items[0].second, (nlohmann::json{{"roomid", "other"}, {"groupid", "55"}, {"time", "30"}}));
  EXPECT_EQ(heard.items[1].second, (nlohmann::json{{"roomid", "gone"}, {"key", "k"}}));
}

// ---- The overlay back to a conference ----

TEST_F(VoicemediaManagerTest, AnOverlayTapReturnsToTheConferenceOnlyDuringOne) {
  // There is no log-in in this test: the way back needs this stored dictionary and the state, not
  // a facade.
  manager().conferenceDic = {{"userInfo", {{"roomid", "r"}, {"uid", "1"}, {"groupid", "55"}, {"key", "k"}}},
                             {"organizer", true}};
  // State 1 does nothing even with a conference screen on the stack, so the state decides. In
  // state 2 the stack only decides between going back and making a new screen.
  struct Case {
    int state;
    bool screenOnStack;
    bool acts;
  };
  for (const Case c : {Case{0, false, false}, Case{1, true, false}, Case{2, true, true}, Case{2, false, true}}) {
    SCOPED_TRACE(testing::Message() << c.state << " " << c.screenOnStack);
    nav->popToRootViewController(false);
    std::shared_ptr<ui::ViewController> conference;
    if (c.screenOnStack) {
      // Its arguments are empty, so the name is what marks it as the conference screen. The other
      // screen on top makes the return visible.
      conference = std::make_shared<KRPlaceholderScreen>("ConferenceViewController", std::any{});
      nav->pushViewController(conference, false);
      nav->pushViewController(std::make_shared<KRPlaceholderScreen>("Other", std::any{}), false);
    }
    driver.settle();
    const size_t depth = nav->viewControllers().size();
    manager().setIsInConference(c.state);
    manager().initStatusBarView();
    auto overlay = manager().overlayInstance();
    ASSERT_TRUE(overlay);
    // Calls the tap handler directly; the recognizer is only there to fill the parameter.
    overlay->handleTap(*std::make_shared<ui::GestureRecognizer>());
    driver.settle();
    if (!c.acts) {
      EXPECT_EQ(manager().overlayInstance(), overlay);
      EXPECT_FALSE(overlay->isHidden());
      EXPECT_EQ(nav->viewControllers().size(), depth);
      // An ignored tap leaves the overlay showing and still held by the manager, so both are
      // undone before the next row.
      overlay->setHidden(true);
      manager().setOverlayInstance(nullptr);
      continue;
    }
    EXPECT_FALSE(manager().overlayInstance());
    // Going back hides the overlay and fades it out before it is dropped, in contrast to the end
    // of a call, which drops it while it still shows.
    EXPECT_TRUE(overlay->isHidden());
    EXPECT_EQ(overlay->alpha(), 0);
    if (c.screenOnStack) {
      // Compares the object itself, so a new conference screen pushed on top would fail.
      EXPECT_EQ(nav->topViewController(), conference);
    } else {
      // With no conference screen on the stack a new one is made from conferenceDic: the organizer
      // flag and the userInfo texts are carried over, and isBack marks it as a return.
      auto screen = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
      ASSERT_TRUE(screen);
      auto* args = screen->args(KRScreenFactories::kConference);
      ASSERT_TRUE(args);
      EXPECT_TRUE(args->isBack);
      EXPECT_TRUE(args->isOrganizer);
      EXPECT_EQ(args->userInfo, (std::map<std::string, std::string>{
                                    {"roomid", "r"}, {"uid", "1"}, {"groupid", "55"}, {"key", "k"}}));
    }
  }
}

}  // namespace voicemedia_manager_test
}  // namespace parlix::test
