// The new-message banner as a person meets it: which messages raise it where
// the user is, the name it shows, the queue's timing, the line's layout, the
// rules that hide it, and what a tap opens.

#include "Utils/MyStatusBarManager.h"

#include <gtest/gtest.h>

#include <thread>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRShellHooks.h"
#include "Utils/KRStatusBarUtils.h"
#include "Utils/KRUtilsSetup.h"
#include "Utils/MyStatusBarMessageView.h"
#include "Utils/MyStatusBarOverlay.h"
#include "Utils/test/ContactTabStandIn.h"
#include "Utils/test/FoundTabStandIn.h"
#include "Utils/test/FriendsTimelineTabStandIn.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/test/MineTabStandIn.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Shell/test/ShellFlowTest.h"
#include "data/KRContactsManager.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "data/KRSettingConfig.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"

namespace parlix::test {
namespace my_status_bar_manager_test {

// Hands back whatever tab bar openTabs() last stored in `tabs`, so code that asks the app delegate
// for the main tab controller gets the same object that stands on the navigation stack. It is null
// until openTabs() has run.
class TabsAppDelegate : public RecordingAppDelegate {
 public:
  std::shared_ptr<KRTabBarViewController> mainTabViewController() const override { return tabs; }
  std::shared_ptr<KRTabBarViewController> tabs;
};

// A screen of the kind the banner looks for, made as a feature would make it.
ui::ViewControllerPtr screenOfKind(std::string_view kind, std::any args = {}) {
  // The kind becomes the placeholder's class name. The arguments stay untyped here and are read
  // back by key, as the tap tests do with kChat.
  return std::make_shared<KRPlaceholderScreen>(std::string(kind), std::move(args));
}

// Gives each test a fresh banner and fresh managers, since these are shared instances that would
// carry queued entries, groups or contacts into the next test. Tests send messages in through
// arrive(), move time with env_.advance() and read the outcome through shownLine().
class MyStatusBarTest : public ShellEngineTest {
 protected:
  void SetUp() override {
    ShellEngineTest::SetUp();
    forget();
    // The fixture's app pointer and the installed delegate must be one object, or a tab bar set
    // through one would not be seen through the other.
    app = tabsApp;
    KRAppDelegateInterface::install(tabsApp);
  }
  void TearDown() override {
    forget();
    // The hidden flag belongs to the application, which forget() does not replace, so a test that
    // ended with the bar hidden would pass that on to the next one.
    ui::Application::shared().setStatusBarHidden(false);
    ShellEngineTest::TearDown();
  }
  static void forget() {
    // Logging out comes first, while the message manager is still there; the last test covers the
    // opposite order. The settings are not reset here, so a test that changes one has to change it
    // back.
    MyStatusBarManager::logout();
    MyStatusBarOverlay::purgeSharedInstance();
    KRScreenFactories::resetForTesting();
    KRMsgManager::purgeSharedInstance();
    KRGroupsManager::purgeSharedInstance();
    KRContactsManager::purgeSharedInstance();
  }

  // The tab bar with the given tab selected, as the only screen of the stack.
  void openTabs(unsigned index) {
    auto tabs = std::make_shared<KRTabBarViewController>();
    // The order gives the indices the tests use: 0 is the conversation list, 1 the found tab, 2
    // the friends timeline, 3 contacts and 4 mine. Index 0 is the special one, because a message
    // raises no banner while the list itself is on top.
    tabs->viewControllers = {std::make_shared<KRPlaceholderScreen>("MsgMainViewController", std::any{}), std::make_shared<test::FoundTabStandIn>(),
                             std::make_shared<FriendsTimelineTabStandIn>(),
                             std::make_shared<test::ContactTabStandIn>(), std::make_shared<test::MineTabStandIn>()};
    tabs->initialIndex = index;
    tabsApp->tabs = tabs;
    showInNavigation(tabs);
  }

  static std::shared_ptr<KRMsgItemInfo> message(const std::string& peer, bool mine = false) {
    auto m = std::make_shared<KRMsgItemInfo>();
    m->peerUserId = peer;
    m->isSender = mine;
    return m;
  }
  // An absent name stands for a row that carries none, which sends the lookup on to groups and
  // contacts. The default of 2 unread is where the "(2)" in many expected lines comes from. Notify
  // type 1 is an undisturbed conversation, 2 a shielded one.
  static std::shared_ptr<KRConversationInfo> conversation(const std::string& peer, std::optional<std::string> name,
                                                         int unread = 2, int notifyType = 0) {
    auto c = KRConversationInfo::initWithUser(peer, std::move(name));
    c->unreadedNum = unread;
    c->setMsgNotifyType(notifyType);
    return c;
  }

  MyStatusBarManager& manager() { return MyStatusBarManager::shareInstance(); }
  std::shared_ptr<MyStatusBarOverlay> overlay() { return MyStatusBarOverlay::sharedInstance(); }

  // Hides the banner and lets a slide under way finish, so the next post shows at once.
  void clearBanner() {
    // hide() empties the queue, but a slide already started still runs to its end and books the
    // next look at the queue. That takes 0.3 s plus 0.4 s, so one second covers both and leaves
    // the overlay inactive. Without the wait a new entry would queue behind the old slide.
    overlay()->hide();
    env_.advance(1);
  }

  // A message arriving in the conversation, as the message manager tells it.
  void arrive(const std::shared_ptr<KRConversationInfo>& c, bool mine = false) {
    manager().msgsAdded({message(c->peerId, mine)}, c);
  }

  // The text of the line in the strip, "" while the banner is not on screen.
  std::string shownLine() {
    auto o = overlay();
    if (o->isHidden() || o->isReallyHidden()) return "";
    // Two lines share the strip and trade places: the one at y 0 is in view, the other lies one
    // strip height below or above it. A slide moves the frames to their end values at once, so the
    // incoming line is found here from the start of its slide.
    for (const auto& line : {o->statusView1(), o->statusView2()})
      if (line->frame().y() == 0) return line->text();
    return "";
  }

  std::shared_ptr<TabsAppDelegate> tabsApp = std::make_shared<TabsAppDelegate>();
};

// Runs on tab 1, where the place does not suppress anything, so each result depends on the message
// alone. The single-chat border is tried on both sides: 999 raises nothing, 1000 does.
TEST_F(MyStatusBarTest, OnlyChatMessagesFromOthersRaiseTheBanner) {
  openTabs(1);
  struct Case {
    const char* what;
    std::string peer;
    int notifyType;
    bool mine;
    bool raises;
  };
  const Case cases[] = {
      {"a shielded group", "G501", 2, false, false},
      {"an undisturbed group still does", "G502", 1, false, true},
      {"my own message from another device", "20001", 0, true, false},
      {"system conversation 3", "3", 0, false, false},
      {"system sender 7120", "7120", 0, false, false},
      {"a single chat below 1000", "999", 0, false, false},
      {"a single chat from 1000", "1000", 0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clearBanner();
    arrive(conversation(c.peer, "Bo", 3, c.notifyType), c.mine);
    EXPECT_EQ(shownLine(), c.raises ? "Bo(3)" : "");
  }
  // Messages refused for their kind are dropped, not held back: after all the cases no
  // conversation is waiting to be shown.
  EXPECT_FALSE(manager().needShowMsg());
}

TEST_F(MyStatusBarTest, OverlayIsAStripOneLevelAboveTheStatusBar) {
  openTabs(1);
  arrive(conversation("20001", "Bo"));
  auto o = overlay();
  // The strip takes 130 points and ends at x = 190 + 130 = 320. The tap tests rely on this, since
  // their point (250, 10) has to fall inside it.
  EXPECT_EQ(o->frame(), ui::Rect(190, 0, 130, 20));
  EXPECT_EQ(o->windowLevel(), ui::kWindowLevelStatusBar + 1);
  EXPECT_FALSE(o->isHidden());
  EXPECT_EQ(o->alpha(), 1);
  screenshot("new-message-banner");
}

TEST_F(MyStatusBarTest, WhereTheUserIsDecidesWhetherItShowsNowLaterOrNever) {
  struct Case {
    const char* what;
    unsigned tab;
    std::function<ui::ViewControllerPtr()> top;  // pushed over the tabs; null pushes nothing
    bool shows;
  };
  // The chat's peer id travels in its arguments, which is how a chat of "G77" can be told from a
  // chat of "G78" although both have the same class name.
  auto chatWith = [](const std::string& peer) {
    KRScreenFactories::ChatArgs p;
    p.peerId = peer;
    return screenOfKind(MyStatusBarManager::kChatScreen, p);
  };
  // A group page carries the bare group id while a conversation's peer id has a "G" in front, so
  // group "77" has to match peer "G77".
  auto groupHome = [](const std::string& gid) {
    KRScreenFactories::GroupHomeArgs p;
    p.groupInfo = std::make_shared<KRGroupInfo>();
    p.groupInfo->setGroupId(gid);
    return screenOfKind(MyStatusBarManager::kGroupHomeScreen, p);
  };
  // The message always comes from "G77". One case pushes another chat over tab 0 and still expects
  // the banner, so the screen on top decides and not the tab beneath it. The last case checks that
  // a class name has to match in full, not just at its start.
  const Case cases[] = {
      {"another tab", 1, nullptr, true},
      {"the conversation list tab", 0, nullptr, false},
      {"the chat of that conversation", 1, [&] { return chatWith("G77"); }, false},
      {"the chat of another one", 0, [&] { return chatWith("G78"); }, true},
      {"the home page of that group", 1, [&] { return groupHome("77"); }, false},
      {"the home page of another group", 1, [&] { return groupHome("78"); }, true},
      {"a call", 1, [] { return screenOfKind(MyStatusBarManager::kCallScreen); }, false},
      {"a subclass-like name is not the chat", 1, [] { return screenOfKind("ChatViewControllerEx"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    openTabs(c.tab);
    if (c.top) nav->pushViewController(c.top(), false);
    // The push has to be finished before the message arrives, because the decision is taken from
    // the screen on top at that moment.
    driver.settle();
    clearBanner();
    arrive(conversation("G77", "Team"));
    EXPECT_EQ(shownLine(), c.shows ? "Team(2)" : "");
    EXPECT_FALSE(manager().needShowMsg()) << "nothing is kept for later";
  }
}

TEST_F(MyStatusBarTest, ACoveringScreenOrAHiddenStatusBarKeepsTheMessageForLater) {
  openTabs(1);
  auto sheet = std::make_shared<ui::ViewController>();
  nav->presentViewController(sheet, false, nullptr);
  driver.settle();
  auto c = conversation("20001", "Bo");
  arrive(c);
  EXPECT_EQ(shownLine(), "");
  // The waiting conversation is the very object that arrived, not a copy, so its unread count is
  // read from the live row when it is shown later.
  EXPECT_EQ(manager().needShowConversation(), c);
  nav->dismissViewController(false, nullptr);
  driver.settle();
  manager().showDelayStatusBar();
  EXPECT_EQ(shownLine(), "Bo(2)");
  EXPECT_FALSE(manager().needShowMsg());

  // With the status bar hidden even an unwanted banner waits; showing the
  // bar again decides anew, here on the conversation list: nothing.
  clearBanner();
  // The list tab would refuse this message outright if the bar were visible. With the bar hidden
  // the place is not judged yet, so the conversation is held and then dropped once the bar
  // returns.
  openTabs(0);
  KRStatusBarUtils::setStatusBarHide(true);
  arrive(c);
  EXPECT_EQ(manager().needShowConversation(), c);
  KRStatusBarUtils::setStatusBarHide(false);
  EXPECT_EQ(shownLine(), "");
  EXPECT_FALSE(manager().needShowMsg());

  // Elsewhere the waiting one shows when the bar comes back.
  openTabs(2);
  KRStatusBarUtils::setStatusBarHide(true);
  arrive(c);
  EXPECT_EQ(shownLine(), "");
  KRStatusBarUtils::setStatusBarHide(false);
  EXPECT_EQ(shownLine(), "Bo(2)");
}

// As the application wires it: a screen presented over the stack takes the
// banner away for good (it does not come back by itself after the cover goes,
// minutes later), and a message that comes while covered is held for later.
TEST_F(MyStatusBarTest, AScreenPresentedOverTheStackTakesTheBannerAway) {
  // A destructor puts the hooks back even when an ASSERT below returns from the test early.
  struct Restore {
    ~Restore() { KRShellHooks::reset(); }
  } restore;
  KRUtilsSetup::installShellHooks();
  openTabs(1);
  arrive(conversation("20001", "Mei", 1));
  // Lets the slide end, so what the cover takes away is a banner at rest and not one still moving.
  env_.advance(1);
  ASSERT_EQ(shownLine(), "Mei(1)");
  auto sheet = std::make_shared<ui::ViewController>();
  nav->presentViewController(sheet, false, nullptr);
  driver.settle();
  EXPECT_EQ(shownLine(), "");
  // A second peer tells the two rules apart: "Mei" was on display and is lost, "Bo" came under the
  // cover and is held.
  auto c = conversation("20002", "Bo");
  arrive(c);
  EXPECT_EQ(shownLine(), "");
  EXPECT_EQ(manager().needShowConversation(), c);
  nav->dismissViewController(false, nullptr);
  driver.settle();
  env_.advance(18 * 60);
  EXPECT_EQ(shownLine(), "") << "gone once covered";
  // Holding is not showing: 18 minutes without the cover bring nothing back, and this call is what
  // brings the held one up.
  manager().showDelayStatusBar();
  EXPECT_EQ(shownLine(), "Bo(2)");
}

TEST_F(MyStatusBarTest, TheNameComesFromTheRowTheJoinedGroupOrTheFollowing) {
  openTabs(1);
  // Group id "61" answers for peer "G61". The first case gives that peer a row name too, which
  // shows that the row wins over the joined group.
  auto joined = std::make_shared<KRGroupInfo>();
  joined->setGroupId("61");
  joined->setName("Hikers");
  joined->setCat1(KRGroupInfo::kCatPrivateGroup);
  KRGroupsManager::shareInstance().addGroupInfo(joined);
  auto friendRecord = std::make_shared<KRUserInfo>();
  friendRecord->setUserInfoByJsonDic({{"id", "30001"}, {"nickname", "Cy"}, {"screen_name", "Cy"}});
  KRContactsManager::shareInstance().addFollowingContact(friendRecord);
  struct Case {
    const char* what;
    std::string peer;
    std::optional<std::string> rowName;
    int unread;
    std::string shown;
  };
  // The lookup goes from the row to the joined group or the followed user. A group found nowhere
  // falls back to a general title, a single chat without a name posts nothing. The "G62" row has
  // an empty name and is treated like one with no name at all.
  const Case cases[] = {
      {"the row's name", "G61", "Row", 4, "Row(4)"},
      {"a joined group", "G61", std::nullopt, 4, "Hikers(4)"},
      {"a group not joined", "G62", "", 5, "群聊(5)"},
      {"a following", "30001", std::nullopt, 1, "Cy(1)"},
      {"a stranger without a name posts nothing", "30002", std::nullopt, 1, ""},
      {"nothing unread posts nothing", "30001", "Cy", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clearBanner();
    arrive(conversation(c.peer, c.rowName, c.unread));
    EXPECT_EQ(shownLine(), c.shown);
  }
}

// "隐藏消息详情" hides the sender on the banner too: it reads "新消息" with
// the count, and a tap still opens the chat.
TEST_F(MyStatusBarTest, HiddenDetailsNameNoSender) {
  openTabs(1);
  auto& settings = KRSettingConfig::staticInstance();
  settings.setBHideDetailFlag(true);
  arrive(conversation("30001", "Mei", 1));
  EXPECT_EQ(shownLine(), "新消息(1)");
  // The conversation is posted along with the text, so the peer is still known to a tap although
  // the line does not name it. The cast throws if another type was posted.
  EXPECT_EQ(std::any_cast<std::shared_ptr<KRConversationInfo>>(overlay()->lastMessageObject())->peerId, "30001");
  clearBanner();
  // Switched back for two reasons: the next message must show the name again without a new
  // sign-in, and the flag would outlive this test.
  settings.setBHideDetailFlag(false);
  arrive(conversation("30001", "Mei", 2));
  EXPECT_EQ(shownLine(), "Mei(2)");
}

// "A" finds the overlay idle and starts to slide at once, while "B" and "C" wait in the queue. At
// 0.7 s per entry "B" starts at 0.7 s and "C" at 1.4 s, and the checks lie 0.01 s on either side
// of those moments.
TEST_F(MyStatusBarTest, EntriesFollowOldestFirstEverySlideAndPauseAndTheLastStays) {
  openTabs(1);
  arrive(conversation("20001", "A", 1));
  arrive(conversation("20002", "B", 1));
  arrive(conversation("20003", "C", 1));
  struct Step {
    double at;
    const char* shown;
  };
  // 0.3 s slide, then 0.4 s before the next one starts.
  const Step steps[] = {{0.0, "A(1)"}, {0.69, "A(1)"}, {0.71, "B(1)"}, {1.39, "B(1)"}, {1.41, "C(1)"}, {30, "C(1)"}};
  double now = 0;
  for (const auto& s : steps) {
    // The steps hold absolute times, advance() takes a difference: from 0.69 to 0.71 the clock
    // moves 0.02 s.
    env_.advance(s.at - now);
    now = s.at;
    EXPECT_EQ(shownLine(), s.shown) << "at " << s.at;
  }
  // The pause after "C" ends with a look at an empty queue, which makes the overlay idle. The line
  // stays up because it was posted without a duration.
  EXPECT_FALSE(overlay()->isActive());
  EXPECT_EQ(overlay()->queuedCount(), 0u);
}

TEST_F(MyStatusBarTest, AnEntryWithADurationHidesTheBannerAfterIt) {
  openTabs(1);
  // The 2 s run from the moment the entry is shown, so it is still there at 1.9 s and gone at 2.1
  // s.
  overlay()->postMessage("Bo", 2.0, 3, std::any());
  env_.advance(1.9);
  EXPECT_EQ(shownLine(), "Bo(3)");
  env_.advance(0.2);
  EXPECT_EQ(shownLine(), "");
  overlay()->postMessage("", 1, std::any());
  EXPECT_EQ(overlay()->queuedCount(), 0u) << "an empty text is ignored";
}

// The icon is as wide as the line is high, here 20, and a gap of 4 follows it. That leaves 130 -
// 24 = 106 points for text, which "Bo(3)" stays under and the long name does not.
TEST(MyStatusBarMessageViewTest, ShortLinesAreCentredLongOnesKeepTheCountAtTheRight) {
  const ui::Font font = ui::Font::systemFont(10);
  auto line = MyStatusBarMessageView::make(ui::Rect(0, 0, 130, 20));
  line->setMessage("Bo", 3);
  const double width = ui::TextLayout::sizeWithFont("Bo(3)", font).width;
  EXPECT_DOUBLE_EQ(line->iconImageView()->frame().x(), (130 - 20 - width) / 2);
  EXPECT_EQ(line->iconImageView()->frame().size, (ui::Size{20, 20}));
  EXPECT_EQ(line->messageLabel1()->text(), "Bo(3)");
  EXPECT_EQ(line->messageLabel2()->text(), "");
  EXPECT_EQ(line->messageLabel2()->frame(), ui::Rect());
  EXPECT_DOUBLE_EQ(line->messageLabel1()->frame().x(), line->iconImageView()->frame().maxX() + 4);

  line->setMessage("A very long conversation name", 12);
  const double count = ui::TextLayout::sizeWithFont("(12)", font).width;
  EXPECT_EQ(line->iconImageView()->frame().x(), 0);
  EXPECT_EQ(line->messageLabel2()->text(), "(12)");
  EXPECT_EQ(line->messageLabel2()->frame(), ui::Rect(130 - count, 0, count, 20));
  EXPECT_EQ(line->messageLabel1()->text(), "A very long conversation name");
  // The name starts behind icon and gap at 24 and ends where the count begins: with a count 22
  // wide it would get 84 points and end at 108.
  EXPECT_EQ(line->messageLabel1()->frame(), ui::Rect(24, 0, 130 - 20 - count - 4, 20));
  EXPECT_EQ(line->messageLabel1()->lineBreakMode(), ui::LineBreakMode::TruncateTail);

  // Without the icon no room is kept for it.
  line->setHideIconImage(true);
  line->setMessage("Bo", 3);
  EXPECT_DOUBLE_EQ(line->messageLabel1()->frame().x(), (130 - width) / 2);
  EXPECT_DOUBLE_EQ(line->messageLabel1()->frame().width(), 130 - (130 - width) / 2);
}

TEST_F(MyStatusBarTest, ReadingOrClearingTheConversationOnDisplayHidesIt) {
  openTabs(1);
  auto shown = conversation("20001", "Bo");
  auto other = conversation("20002", "Cy");
  struct Case {
    const char* what;
    std::function<void()> change;
    bool hides;
  };
  // The still-unread case drops the count to 1 and expects "Bo(2)": a change that leaves something
  // unread does not rewrite the line on display.
  const Case cases[] = {
      {"another conversation read", [&] { other->unreadedNum = 0; manager().conversationUnreadedNumChange(other); }, false},
      {"the shown one still unread", [&] { shown->unreadedNum = 1; manager().conversationUnreadedNumChange(shown); }, false},
      {"the shown one read", [&] { shown->unreadedNum = 0; manager().conversationUnreadedNumChange(shown); }, true},
      {"another one cleared", [&] { manager().conversationClearAllMsgs(other); }, false},
      {"the shown one cleared", [&] { manager().conversationClearAllMsgs(shown); }, true},
      {"every conversation cleared", [&] { manager().conversationsClear(); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clearBanner();
    // Earlier cases leave the shared conversation at 1 or 0 unread, and at 0 the next message
    // would post nothing.
    shown->unreadedNum = 2;
    arrive(shown);
    ASSERT_EQ(shownLine(), "Bo(2)");
    c.change();
    EXPECT_EQ(shownLine(), c.hides ? "" : "Bo(2)");
  }
}

TEST_F(MyStatusBarTest, ATemporaryHideDropsTheLinesUntilItIsLifted) {
  openTabs(1);
  arrive(conversation("20001", "Bo"));
  manager().hideStatusBarTemporary();
  EXPECT_EQ(shownLine(), "");
  arrive(conversation("20002", "Cy"));
  EXPECT_EQ(shownLine(), "");
  manager().showStatusBarFormTemporaryHide();
  EXPECT_EQ(shownLine(), "") << "the window waits for the next entry";
  arrive(conversation("20003", "Di"));
  // No time has passed since "Bo" began to slide, so "Di" has to wait for that slide and its
  // pause. Five seconds are ample for the 0.7 s.
  env_.advance(5);
  EXPECT_EQ(shownLine(), "Di(2)");
}

TEST_F(MyStatusBarTest, ATapOpensTheChatOrReturnsToTheOneOnTheStack) {
  openTabs(1);
  arrive(conversation("20001", "Bo"));
  driver.tapAt({250, 10});
  EXPECT_EQ(shownLine(), "");
  // The tab bar and the chat pushed over it.
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  auto chat = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->className(), "ChatViewController");
  EXPECT_EQ(chat->args(KRScreenFactories::kChat)->peerId, "20001");
  EXPECT_EQ(chat->args(KRScreenFactories::kChat)->peerName, "Bo");
  EXPECT_TRUE(chat->hidesBottomBarWhenPushed());

  // From a screen pushed over that chat, the banner of the same chat pops back to it.
  nav->pushViewController(screenOfKind("PersonalProfileViewController"), false);
  driver.settle();
  // Lets the first banner's slide and pause run out, so the second one is shown at once instead of
  // queueing.
  env_.advance(1);
  arrive(conversation("20001", "Bo", 3));
  ASSERT_EQ(shownLine(), "Bo(3)");
  driver.tapAt({250, 10});
  // Still two screens: the profile was popped and no second chat was pushed. The next check makes
  // sure that it is the same chat object.
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  EXPECT_EQ(nav->topViewController(), chat);
}

TEST_F(MyStatusBarTest, ATappedUnionConversationIsStoredAsAUnionAndOpensInUnionMode) {
  openTabs(1);
  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupId("88");
  group->setName("Union");
  group->setCat1(KRGroupInfo::kCatPublicGroup);
  // A public group needs this second category to count as a union; the tap looks the group up
  // among the joined ones.
  group->cat2 = KRGroupInfo::kCat2Union;
  KRGroupsManager::shareInstance().addGroupInfo(group);
  auto c = conversation("G88", "Union");
  arrive(c);
  driver.tapAt({250, 10});
  // The tap writes the union type into the conversation object itself, and the chat's arguments
  // carry the same type. Unlike the plain chat in the test before, this one keeps the bottom bar.
  EXPECT_EQ(c->conversationType(), MyStatusBarManager::kUnionConversationType);
  auto chat = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->args(KRScreenFactories::kChat)->peerId, "G88");
  EXPECT_EQ(chat->args(KRScreenFactories::kChat)->conversationType, MyStatusBarManager::kUnionConversationType);
  EXPECT_FALSE(chat->hidesBottomBarWhenPushed());
}

}  // namespace
}  // namespace parlix::test

namespace parlix::test {
namespace my_status_bar_manager_test {

// On real threads: a post from another thread is handed to the main thread
// without waiting there, and shows once the main queue runs.
TEST(MyStatusBarOverlayThreadsTest, APostFromAnotherThreadShowsOnTheMainThread) {
  auto overlay = MyStatusBarOverlay::sharedInstance();
  std::thread poster([&] { overlay->postMessage("Bo", 2, std::any()); });
  // Joining before the main queue has run is part of the check: a post that waited for the main
  // thread would hang here.
  poster.join();
  EXPECT_FALSE(overlay->lastMessageInfoDic()) << "nothing touched off the main thread";
  const bool shown = base::MainQueue::shared().runFor(5, [&] { return overlay->lastMessageInfoDic().has_value(); });
  ASSERT_TRUE(shown);
  EXPECT_EQ(overlay->lastMessageInfoDic()->text, "Bo");
  EXPECT_EQ(overlay->lastMessageInfoDic()->count, 2);
  base::MainQueue::shared().runFor(1);  // the slide ends
  // This test does not use the fixture, so nothing else would drop the overlay it made.
  MyStatusBarOverlay::purgeSharedInstance();
}

// Sign-out may reach the banner after the message manager is gone; leaving
// must not make a fresh, unregistered manager that the next sign-in would find.
TEST_F(MyStatusBarTest, LeavingAfterTheMessageManagerWentMakesNoNewOne) {
  MyStatusBarManager::shareInstance().login();
  // Makes sure that a message manager existed, since otherwise the final check would pass without
  // proving anything.
  ASSERT_NE(KRMsgManager::existingInstance(), nullptr);
  KRMsgManager::purgeSharedInstance();
  // TearDown() logs out once more after this, so leaving twice has to work as well.
  MyStatusBarManager::logout();
  EXPECT_EQ(KRMsgManager::existingInstance(), nullptr);
}

}  // namespace
}  // namespace parlix::test
