// The tabbed group container: its tab, paging, badge and join-button tables,
// and on a signed-in client against the local service, pages that hear when
// they are placed and shown, the visitor's bar and joining, the hosted chat's
// recording lock, a union manager's chat tab and a dissolved group.
#include <gtest/gtest.h>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Common/KRGroupContainerScreens.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/GroupContainer.h"
#include "Utils/Controllers/KRGroupMainVCDelegate.h"
#include "Utils/Controllers/KRHostedScreen.h"
#include "Utils/KRBadgeView.h"
#include "Utils/KRRoundImageView.h"
#include "Utils/KRUserGuideConfig.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "chat/test/HostedChatScreens.h"
#include "groups/container/KRGroupMainViewController.h"
#include "groups/container/KRPluginItemViewController.h"
#include "groups/test/GroupScreensTest.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "service/ApiServer.h"
#include "service/FeedStore.h"
#include "service/ServiceHost.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace kr_group_main_view_controller_e2e_test {

using nlohmann::json;
using Main = KRGroupMainViewController;
using Entry = Main::TabEntry;

// The record is filled through the model's own dictionary setter, so a test states a group's kind
// with the keys the service uses (cat1, cat2, needPay, props) rather than by setting fields
// directly.
std::shared_ptr<KRGroupInfo> groupFrom(const json& dict) {
  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupInfoByDic(dict);
  return group;
}

// ---- Tables ----

TEST(KRGroupMainTables, TabsFollowTheKindTheRoleAndThePlugins) {
  // Neither plug-in is marked main. In the plain-group row only the first becomes a tab of its
  // own, and the second is reached through the list tab.
  const json two = json::array({{{"name", "投票"}, {"client_id", "c1"}}, {{"name", "相册"}, {"client_id", "c2"}}});
  // The bare string in front checks that the planner looks for the first dictionary, not the first
  // element: the plug-in behind it still becomes the tab tagged 100.
  const json mainOne = json::array({"bad", {{"name", "首页"}, {"client_id", "c1"}, {"main", true}}});
  // One row is one call of planTabs. askedTag is the tab the opener wants and initialTag the one
  // the plan settles on; they differ when the asked tab is absent or a main plug-in leads. In the
  // expected tabs the entry without a name, tagged 50, is the plug-in list. The role matters for
  // unions: 3 gets the chat tab, 1 and 2 do not.
  struct Case {
    const char* what;
    json dict;
    int role;
    json plugins;
    int askedTag;
    std::vector<Entry> tabs;
    int maxTabs;
    int initialTag;
  };
  const Case cases[] = {
      {"plain group", {{"gid", "1"}, {"cat1", 2}}, 1, json::array(), 0,
       {{"动态", 0}, {"聊天", 1}, {"活动", 2}}, 3, 0},
      {"plain group with two plug-ins: the second one and the activities go to the list",
       {{"gid", "1"}, {"cat1", 2}}, 1, two, 1,
       {{"动态", 0}, {"聊天", 1}, {"投票", 100}, {"", 50}}, 3, 1},
      {"union seen below manager: no chat, an asked chat tab falls back",
       {{"gid", "1"}, {"cat2", 1}}, 2, json::array(), 1,
       {{"动态", 0}, {"联盟", 3}, {"活动", 2}}, 3, 0},
      {"union seen by a manager", {{"gid", "1"}, {"cat2", 1}}, 3, json::array(), 0,
       {{"动态", 0}, {"聊天", 1}, {"联盟", 3}, {"活动", 2}}, 4, 0},
      {"a main plug-in leads a union without chat; items that are no dictionary are skipped",
       {{"gid", "1"}, {"cat2", 1}}, 1, mainOne, 0,
       {{"动态", 0}, {"联盟", 3}, {"首页", 100}, {"", 50}}, 3, 100},
      {"a main plug-in does not lead where there is a chat", {{"gid", "1"}, {"cat1", 2}}, 1, mainOne, 0,
       {{"动态", 0}, {"聊天", 1}, {"首页", 100}, {"", 50}}, 3, 0},
      {"group inside a union", {{"gid", "1"}, {"cat1", 2}, {"props", {{"parentId", "9"}}}}, 1,
       json::array(), 0, {{"动态", 0}, {"聊天", 1}, {"联盟", 3}, {"活动", 2}}, 4, 0},
      {"VIP group without plug-ins keeps the list for its member item", {{"gid", "1"}, {"needPay", 1}}, 1,
       json::array(), 0, {{"动态", 0}, {"聊天", 1}, {"活动", 2}, {"", 50}}, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // With two plug-ins in a plain group, feed and chat come first, the first plug-in takes the
    // third place as tag 100 and the list follows as tag 50. That makes four entries while
    // maxTabCount stays 3, so the list does not count towards the limit. The asked tag 1 is among
    // the entries and is therefore kept.
    const auto plan = Main::planTabs(*groupFrom(c.dict), c.role, c.plugins, c.askedTag);
    // Entries are compared in order with both name and tag, so a tab in the wrong place fails just
    // as a missing one does.
    EXPECT_EQ(plan.entries, c.tabs);
    EXPECT_EQ(plan.maxTabCount, c.maxTabs);
    EXPECT_EQ(plan.initialTag, c.initialTag);
  }
}

TEST(KRGroupMainTables, PagesBadgesJoinButtonsAndMenuWidths) {
  // A page counts from its first point; offsets left of page 0 stay on it.
  const std::pair<double, int> pages[] = {{-120, 0}, {0, 0}, {319.9, 0}, {320, 1}, {959, 2}};
  // With pages 320 wide, 319.9 is still page 0 and 320 is page 1, while 959 lies one point short
  // of page 3 and gives 2. The result is rounded down, not to the nearest page.
  for (const auto& [x, page] : pages) EXPECT_EQ(Main::pageAt(x, 320), page) << x;
  // A width of zero, as before layout, must give page 0 instead of dividing by it.
  EXPECT_EQ(Main::pageAt(500, 0), 0);

  // The three flags of the expected badge are, in order, the number, the dot and the lit arrow. A
  // notify value of 2 is the shielded setting, which trades the number for the dot.
  struct BadgeCase {
    const char* what;
    bool unionBelowManager;
    int unread, notify;
    bool collapsed;
    Main::Badge badge;
  };
  const BadgeCase badges[] = {
      {"nothing unread", false, 0, 0, true, {}},
      {"a union member below manager has no chat badge", true, 5, 0, true, {}},
      {"a number, strip open", false, 11, 0, false, {true, false, false}},
      {"a shielded group shows a dot, the collapsed strip lights the arrow", false, 11, 2, true, {false, true, true}},
  };
  for (const auto& c : badges) {
    SCOPED_TRACE(c.what);
    // The inputs interact: 11 unread with notify 2 and a collapsed strip gives no number, a dot
    // and a lit arrow, while the same 11 with notify 0 and an open strip gives the number alone.
    EXPECT_EQ(Main::badgeFor(c.unionBelowManager, c.unread, c.notify, c.collapsed), c.badge);
  }

  // A fixed clock in seconds keeps the age of an application exact: 36000 seconds before it is ten
  // hours, 86400 is one day.
  const double now = 1'000'000;
  // An empty applied means the user has no application on record. The expected button is its title
  // and whether it can be pressed.
  struct JoinCase {
    const char* what;
    json dict;
    bool invited;
    std::optional<double> applied;
    Main::JoinButton button;
  };
  const JoinCase joins[] = {
      {"an invitation wins over an application", {{"cat1", 2}}, true, now - 10, {"同意加入", true}},
      {"a union says so even after an application", {{"cat2", 1}}, false, now - 10, {"加入联盟", true}},
      {"VIP", {{"needPay", 1}}, false, std::nullopt, {"成为会员", true}},
      {"applied 10 hours ago", {{"cat1", 2}}, false, now - 36000, {"已申请加入该群组", false}},
      {"applied a day ago", {{"cat1", 2}}, false, now - 86400, {"再次申请加入该群组", true}},
      {"never applied", {{"cat1", 2}}, false, std::nullopt, {"申请加入该群组", true}},
  };
  for (const auto& c : joins) {
    SCOPED_TRACE(c.what);
    // The first two rows carry a recent application as well, which shows that the invitation and
    // the union kind are decided before it is looked at. The day-old row sits exactly on the
    // limit: at 86400 seconds the button can be pressed again, so the waiting time is less than a
    // full day.
    EXPECT_EQ(Main::joinButtonFor(*groupFrom(c.dict), c.invited, c.applied, now), c.button);
  }
  // Margins and gaps are 11 points each. One button leaves 320 - 2 * 11 = 298.
  EXPECT_EQ(Main::menuButtonWidth(1, 320), 298);
  // Two buttons share what three gaps leave: (320 - 33) / 2 = 143.5.
  EXPECT_EQ(Main::menuButtonWidth(2, 320), 143.5);
  // Four items are laid out as three buttons, the last of which opens the rest, so the width is
  // (320 - 44) / 3 = 92 and not a quarter of the strip.
  EXPECT_EQ(Main::menuButtonWidth(4, 320), 92);
}

// ---- On the local service ----

// A page of a later feature: records what the container tells it.
class RecordingPage : public ui::ViewController, public KRGroupMainVCDelegate, public KRHostedScreen {
 public:
  // The kind is the registered name of the screen this page stands for. It is given back as the
  // class name, so a test can tell which screen was asked for.
  explicit RecordingPage(std::string kind) : kind_(std::move(kind)) {}
  std::string className() const override { return kind_; }
  void switchViewToShow(bool shown) override { heard.push_back(shown ? "show" : "hide"); }
  // An absent record is noted under a different word, so a test comparing the log notices a
  // refresh that brought no group.
  void refreshGroupInfo(const std::shared_ptr<KRGroupInfo>& group) override {
    heard.push_back(group ? "group" : "no group");
    lastGroup = group;
  }
  // The height is cut to whole points to keep the expected strings short: 55.0 is logged as
  // "bottom 55".
  void setSubViewTableViewDelHeight(double height) override { heard.push_back("bottom " + std::to_string(int(height))); }
  void titleButtonFrameChanged(double height) override { heard.push_back("strip " + std::to_string(int(height))); }
  void addGroupPeople() override { heard.push_back("add people"); }
  void viewWillAppear(bool) override { heard.push_back("will appear"); }
  void viewDidAppear(bool) override { heard.push_back("did appear"); }
  void viewWillDisappear(bool) override { heard.push_back("will disappear"); }
  void viewDidDisappear(bool) override { heard.push_back("did disappear"); }
  // Gives null once the container is gone, as the page does not keep its owner alive.
  std::shared_ptr<ui::ViewController> ownerViewController() const override { return owner_.lock(); }
  void setOwnerViewController(const std::shared_ptr<ui::ViewController>& owner) override { owner_ = owner; }
  // Hands the log over and leaves it empty, so each call sees just what came since the one before.
  // Tests rely on this to check one step at a time, and also call it to drop what an earlier step
  // logged.
  std::vector<std::string> take() { return std::exchange(heard, {}); }

  // All calls go into one log in the order they arrive, so tests can check the order between
  // different delegate methods and not merely that each was called.
  std::vector<std::string> heard;
  std::shared_ptr<KRGroupInfo> lastGroup;

 private:
  std::string kind_;
  // Weak because the container keeps its pages. A strong pointer back would form a cycle and
  // neither would be freed.
  std::weak_ptr<ui::ViewController> owner_;
};

// Account A creates the groups and account B is the one signed in, so what B sees depends on
// whether B was added as a member.
constexpr const char* kAccountA = "13800000081";
constexpr const char* kUidA = "20081";
constexpr const char* kAccountB = "13800000082";
constexpr const char* kUidB = "20082";
// Long enough to go past the title's maximum width, which the private group's layout check needs.
constexpr const char* kLongName = "周末一起去很远很远的山里徒步露营看星星的朋友们";

// Sets up one local service and one signed-in client for each test. User B is a member of plugged_
// and union_ and a visitor to free_, closed_, asks_ and menued_. The offsets used below assume a
// screen 320 points wide, so page n starts at 320 * n.
class KRGroupMainEndToEndTest : public test::GroupScreensTest {
 protected:
  void SetUp() override {
    GroupScreensTest::SetUp();
    startWithAccounts("groupmain", {{kAccountA, "pass-a", kUidA, "阿明"}, {kAccountB, "pass-b", kUidB, "小林"}},
                      [this](service::ServiceStore& store) {
                        // The client ids reappear further on: "album" is looked for in the plug-in
                        // list and in the address of the page a tap opens.
                        const json plugins = json::array({{{"name", "投票"}, {"client_id", "vote"}},
                                                          {{"name", "相册"}, {"client_id", "album"}}});
                        // The props field holds JSON as text, hence the dump. A nested object
                        // would not have the form that the plug-in test later parses back out of
                        // the stored record.
                        plugged_ = store.createGroup(
                            kUidA, {{"name", "夜跑"}, {"cat1", 2}, {"props", json{{"plugins", plugins}}.dump()}});
                        store.addMember(plugged_, kUidB);
                        // The settings are an empty object, so unlike asks_ this group sets no
                        // APPLY_ROLE.
                        free_ = store.createGroup(kUidA, {{"name", "山野"}, {"cat1", 2}, {"settings", "{}"}});
                        closed_ = store.createGroup(kUidA, {{"name", kLongName}, {"cat1", 1}});
                        // The blacklist makes the service refuse B's application, which gives the
                        // refusal test a failure that comes from the service itself.
                        store.updateGroup(closed_, {{"blacklist", json::array({kUidB})}});
                        asks_ = store.createGroup(
                            kUidA, {{"name", "读书"}, {"cat1", 2}, {"settings", R"({"APPLY_ROLE":1})"}});
                        // Four items are one more than the bar has buttons for, so the last two
                        // have to move under the third button.
                        const json menu = json::array({{{"name", "官网"}, {"href", "parlix://group?gid=1"}},
                                                       {{"name", "活动"}, {"href", "parlix://group?gid=2"}},
                                                       {{"name", "报名"}, {"href", "parlix://group?gid=3"}},
                                                       {{"name", "联系"}, {"href", "parlix://group?gid=4"}}});
                        menued_ = store.createGroup(
                            kUidA, {{"name", "骑行"}, {"cat1", 2}, {"props", json{{"menu", menu}}.dump()}});
                        // B joins the union as a plain member, below manager, so the chat tab is
                        // absent until a test raises the role.
                        union_ = store.createGroup(kUidA, {{"name", "户外联盟"}, {"cat1", 2}, {"cat2", 1}});
                        store.addMember(union_, kUidB);
                      });
    // A fatal assertion inside the helper only leaves the helper. Without this check the set-up
    // would go on to sign in against a service that did not start.
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(showSignedIn(kAccountB, "pass-b", kUidB));
    // The chat is the one tab page that stays real here. The other page kinds are replaced by
    // recorders below, and both must be registered before a test opens a container.
    test::installHostedChatScreens();
    // The first-use guide is dismissed once per account; the guide test shows it again.
    KRUserGuideConfig::setNewGuideShowYES(Main::kScreenName);
    recordKind(KRScreenFactories::kGroupTimeline);
    recordKind(KRScreenFactories::kUnionGroups);
    recordKind(KRScreenFactories::kMineTimeLine);
    recordKind(KRGroupContainerScreens::kPluginPage);
  }

  // Works for any screen kind whose arguments carry an owner, as Args is deduced from the kind. It
  // replaces the factory for that kind, so a container built afterwards receives a recorder in
  // place of the real screen.
  template <class Args>
  void recordKind(KRScreenKind<Args> kind) {
    // The name is copied into a string of its own because the factory runs long after this call
    // has returned.
    KRScreenFactories::registerFactory(kind, [this, name = std::string(kind.name)](const Args& args) -> ui::ViewControllerPtr {
      auto page = std::make_shared<RecordingPage>(name);
      // The owner is set before the page is handed out, so the container is already known to the
      // page when the first delegate call arrives.
      page->setOwnerViewController(args.owner.lock());
      made_.push_back(page);
      return page;
    });
  }
  // Opens the container with little more than a gid and a name, and cat1 as 2 whatever the group
  // really is. Menu, plug-ins and union kind have to come from the client's group list or the
  // service, so tests that check those first wait for refreshed(). Gives null if the factory
  // yields some other screen.
  std::shared_ptr<Main> open(const std::string& gid, const std::string& name) {
    KRGroupContainerScreens::GroupMainArgs args;
    args.groupInfo = groupFrom({{"gid", gid}, {"name", name}, {"cat1", 2}});
    // Collects the codes the container reports to its opener. The dissolved-group test reads them.
    args.cmtDlg = [this](int code) { told_.push_back(code); };
    auto container = std::dynamic_pointer_cast<Main>(KRScreenFactories::make(KRGroupContainerScreens::kGroupMain, args));
    if (!container) return nullptr;
    nav_->pushViewController(container, false);
    // Settling lets the first layout and appearance run, so callers can look at placed pages at
    // once.
    driver_.settle();
    return container;
  }
  // The joined group's chat conversation with `unread` messages not read yet.
  std::shared_ptr<KRConversationInfo> unreadInJoinedGroup(int unread) {
    if (!waitTicking([&] { return groups_->getGroupInfoByGid(plugged_) != nullptr; })) return nullptr;
    // A group's conversation id is the letter G followed by the gid.
    auto conversation = manager_->getAndCreateConversationByUserId("G" + plugged_);
    if (conversation) conversation->unreadedNum = unread;
    return conversation;
  }
  // True once the container has the service's answer to its group request. Until then it may still
  // show what the opener passed in.
  bool refreshed(const std::shared_ptr<Main>& container) {
    return waitTicking([&] { return container->hasGetGroupInfoFromServer; });
  }
  // Looks the page up by tag because its index moves when tabs come or go. The result is null for
  // the real chat, which is not a recorder.
  std::shared_ptr<RecordingPage> page(const std::shared_ptr<Main>& container, int tag) {
    return std::dynamic_pointer_cast<RecordingPage>(container->getViewControllerForIndex(container->getIndexByTag(tag)));
  }
  // The plug-in list has no title, so it appears here as an empty string.
  std::vector<std::string> tabTitles(const std::shared_ptr<Main>& container) {
    std::vector<std::string> titles;
    for (const auto& entry : container->titlesArray) titles.push_back(entry.name);
    return titles;
  }
  // Scrolls the pages as a drag does, one event per offset.
  void scrollTo(const std::shared_ptr<Main>& container, double x) {
    container->mainScrollView->setContentOffset({x, 0});
  }

  std::string plugged_, free_, closed_, asks_, menued_, union_;
  // Keeps the recorders alive for the length of the test, even if the container lets go of them.
  std::vector<std::shared_ptr<RecordingPage>> made_;
  std::vector<int> told_;
};

TEST_F(KRGroupMainEndToEndTest, AMemberPagesThroughTabsAndEachPageHearsWhatConcernsIt) {
  // The group has to be in the client's list before the container is built, so that it opens for a
  // member and not for a visitor.
  ASSERT_TRUE(waitTicking([&] { return groups_->getGroupInfoByGid(plugged_) != nullptr; }));
  auto container = open(plugged_, "夜跑");
  ASSERT_TRUE(container);
  ASSERT_TRUE(refreshed(container));
  driver_.settle();
  // The strip has room for three text tabs. The vote takes the third, so the album and the
  // activities are left to the untitled list at the end.
  EXPECT_EQ(tabTitles(container), (std::vector<std::string>{"动态", "聊天", "投票", ""}));
  EXPECT_EQ(container->titleLabel->text(), "夜跑");
  EXPECT_TRUE(container->privateImg->isHidden()) << "a public group has no mark";
  EXPECT_TRUE(container->inGroupList);
  // For a member the bar may not have been built at all or may merely be out of the view tree, and
  // either is accepted.
  EXPECT_FALSE(container->bottomButtonViewContainer && container->bottomButtonViewContainer->superview());

  auto feed = page(container, Main::kTagFeed);
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->ownerViewController(), container);
  // Placed at the first display before the refresh answered, then told the record.
  EXPECT_EQ(feed->take(), (std::vector<std::string>{"bottom 0", "strip 39", "will appear", "did appear", "group"}));
  EXPECT_EQ(feed->view()->tag(), Main::kPageViewTagBase);

  // The real chat is page 1, hosted by the container.
  auto chat = container->getViewControllerForIndex(1);
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->className(), "ChatViewController");
  EXPECT_EQ(std::dynamic_pointer_cast<KRHostedScreen>(chat)->ownerViewController(), container);

  // One point of the chat page showing switches to it: placed now, so no appear calls.
  scrollTo(container, 1);
  // pageAt(1, 320) is still 0, so this switch cannot come from the page number alone. It happens
  // as soon as a neighbour begins to show, and the feed is told to hide before its disappear
  // calls.
  EXPECT_EQ(feed->take(), (std::vector<std::string>{"hide", "will disappear", "did disappear"}));
  EXPECT_EQ(chat->view()->superview(), container->mainScrollView);
  EXPECT_EQ(chat->view()->tag(), Main::kPageViewTagBase + 1);
  // The chat must fill the screen first, so that the next offset uncovers one point of the feed
  // from the other side.
  scrollTo(container, 320);
  // Dragging back: the feed was placed before, so it appears again.
  scrollTo(container, 319);
  EXPECT_EQ(feed->take(), (std::vector<std::string>{"will appear", "did appear", "show"}));
  // The drag ends on the chat after all: the feed leaves again.
  container->mainScrollView->setContentOffset({320, 0});
  // Setting the offset does not play out a drag, so the end of the deceleration is reported by
  // hand. It is where the container decides which page the drag came to rest on.
  container->scrollViewDidEndDecelerating(*container->mainScrollView);
  // Here the disappear calls come before "hide", the reverse of the first time the feed left. The
  // exact comparison holds both orders in place.
  EXPECT_EQ(feed->take(), (std::vector<std::string>{"will disappear", "did disappear", "hide"}));

  // A plug-in page lies under the title bar; the list icon sits outside the text tabs.
  auto plugin = page(container, 100);
  ASSERT_TRUE(plugin);
  // The tag is turned into index 2, and the next line moves the pages to the matching offset, 2 *
  // 320 = 640.
  container->switchTabToTag(100, false);
  scrollTo(container, 640);
  EXPECT_EQ(plugin->view()->frame().y(), container->titleNavBar->frame().height());
  // This page was created after the refresh, so the record comes first in its log, where the feed
  // heard it last. It was placed just now and gets no appear calls.
  EXPECT_EQ(plugin->take(), (std::vector<std::string>{"group", "bottom 0", "strip 39", "show"}));
  auto listButton = std::dynamic_pointer_cast<ui::Button>(container->tabView->viewWithTag(Main::kTagPluginList));
  ASSERT_TRUE(listButton);
  EXPECT_EQ(listButton->frame().width(), 44);

  // Collapsing the strip tells the placed pages.
  container->expandTab(false, false);
  EXPECT_EQ(container->tabView->frame().height(), 0);
  // The earlier take() emptied the log, so this proves that collapsing sends the new strip height
  // and nothing else.
  EXPECT_EQ(plugin->take(), std::vector<std::string>{"strip 0"});
  // Back to the open strip and the first page, which both the screenshot and the pull to the right
  // further down start from.
  container->expandTab(true, false);
  container->switchTabToTag(Main::kTagFeed, false);
  scrollTo(container, 0);
  driver_.settle();
  uitest::keepScreenshot(driver_, "group-container-member");

  // An absent tag changes nothing; look-ups never wrap.
  container->switchTabToTag(77, false);
  EXPECT_EQ(container->currentIndex(), 0);
  EXPECT_EQ(container->getIndexByTag(77), -1);
  EXPECT_EQ(container->getTagByIndex(-1), -1);
  // There are four tabs, so index 4 is the first one past the end.
  EXPECT_EQ(container->getViewControllerForIndex(4), nullptr);

  // Pulling the first page right by 80 pt stays; beyond that leaves.
  scrollTo(container, -80);
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), container);
  // One point further than the offset before: 80 is the last distance that stays.
  scrollTo(container, -81);
  driver_.settle();
  EXPECT_NE(nav_->topViewController(), container);
}

TEST_F(KRGroupMainEndToEndTest, TheChatBadgeShowsUnreadMessagesAndADotWhenShielded) {
  // The count is set before the container exists. The notification type stays as created, which
  // shows the number rather than the dot.
  auto conversation = unreadInJoinedGroup(11);
  ASSERT_TRUE(conversation);
  auto container = open(plugged_, "夜跑");
  ASSERT_TRUE(container);
  container->refreshBadgeView();
  EXPECT_FALSE(container->badgeView->isHidden());
  EXPECT_EQ(container->badgeView->text(), "11");
  EXPECT_TRUE(container->badgeImageView->isHidden());
  conversation->setMsgNotifyType(2);
  // No further refreshBadgeView is called, so collapsing the strip has to work the badge out again
  // by itself. It is also what lets the arrow light up, as that needs a collapsed strip.
  container->expandTab(false, false);
  EXPECT_TRUE(container->badgeView->isHidden());
  EXPECT_FALSE(container->badgeImageView->isHidden());
  EXPECT_TRUE(container->tabExpandArrow->isHighlighted());
}

TEST_F(KRGroupMainEndToEndTest, AVisitorJoinsAFreeGroupAndTheChatTakesTheNotesPlace) {
  auto container = open(free_, "山野");
  ASSERT_TRUE(container);
  ASSERT_TRUE(refreshed(container));
  driver_.settle();
  EXPECT_FALSE(container->inGroupList);
  ASSERT_TRUE(container->bottomButtonViewContainer->superview());
  EXPECT_EQ(uitest::UIDriver::textOf(*container->bottomButton), "申请加入该群组");
  auto feed = page(container, Main::kTagFeed);
  ASSERT_TRUE(feed);
  // The log is only looked at, not taken. The space for the bar must be the first thing the page
  // hears, so that it is laid out correctly from the start.
  EXPECT_EQ(feed->heard.front(), "bottom 55") << "a visitor's pages leave room for the bar";

  // The chat tab shows the not-member picture.
  ASSERT_TRUE(driver_.tap("聊天"));
  driver_.settle();
  // The tap selects the tab, and the explicit offset makes sure that the second page is the one in
  // view.
  scrollTo(container, 320);
  ASSERT_TRUE(container->notGroupMemNoticeView);
  EXPECT_EQ(container->notGroupMemNoticeView->superview(), container->mainScrollView);
  uitest::keepScreenshot(driver_, "group-container-visitor");

  // The service takes the user in at once although the record carries no
  // settings: the container turns to member instead of showing "applied".
  ASSERT_TRUE(driver_.tap(container->bottomButton));
  driver_.settle();
  // The dialog for a remark is confirmed if it comes up. The outcome checked below is the same
  // with or without it.
  if (driver_.isShowing("申请入群附言")) {
    ASSERT_TRUE(driver_.tapAlertButton("提交"));
  }
  ASSERT_TRUE(waitTicking([&] { return container->inGroupList; }));
  driver_.settle();
  EXPECT_FALSE(container->bottomButtonViewContainer->superview()) << "the bar goes";
  // Membership has to agree in three places: the service's store, the client's group list and the
  // record of pending applications. A leftover in the last would make the join button claim an
  // application is still open.
  EXPECT_TRUE(host_->store().member(free_, kUidB));
  EXPECT_TRUE(groups_->getGroupInfoByGid(free_));
  EXPECT_TRUE(KRGroupsManager::shareInstance().hasApplyGroupIds().count(free_) == 0) << "not recorded as applied";
  auto chat = container->getViewControllerForIndex(1);
  // isViewLoaded is asked first so that the polling does not itself call view() on a chat that has
  // not loaded one. The chat counts as placed once its view lies among the pages.
  ASSERT_TRUE(waitTicking([&] { return chat->isViewLoaded() && chat->view()->superview() == container->mainScrollView; }));
  // The notice may have been released or merely taken out of the pages; both mean that the chat is
  // no longer covered.
  EXPECT_FALSE(container->notGroupMemNoticeView && container->notGroupMemNoticeView->superview());
  // The service's event of the user's own joining is the group's notice
  // line: centred, without an avatar, not a bubble of the user's.
  std::shared_ptr<ChatMsgBaseCell> joinedRow;
  // The row arrives with a service event some time after the chat is placed, so it is searched for
  // again on every round until it is there.
  ASSERT_TRUE(waitTicking([&] {
    joinedRow = test::hostedChatRowOfType(chat, KRMsgType::kGroupMemberJoined);
    return joinedRow != nullptr;
  }));
  driver_.settle();
  EXPECT_TRUE(std::dynamic_pointer_cast<OthersChatMsgCell>(joinedRow)) << "not drawn as the user's own message";
  EXPECT_TRUE(joinedRow->roundAvatar->isHidden());
  const ui::Rect notice = joinedRow->bubbleBtn->frame();
  // The bubble's middle, x plus half its width, must lie within one point of the middle of the
  // row. The tolerance allows for rounding in the layout.
  EXPECT_NEAR(notice.x() + notice.width() / 2, joinedRow->contentView()->frame().width() / 2, 1);
  uitest::keepScreenshot(driver_, "group-container-joined");
}

TEST_F(KRGroupMainEndToEndTest, AnInvitedVisitorIsTakenInAtOnceThoughTheGroupAsksForApplications) {
  // The invitation is sent straight to the service as user A, with a session opened for A, because
  // the client under test is signed in as B.
  service::ApiRequest invite;
  invite.method = "POST";
  invite.path = "/group/invite";
  invite.formFields = {{"gid", asks_}, {"uid", kUidB}};
  invite.headers = {{"Authorization", "MAuth " + host_->store().openSession(kUidA).token}};
  ASSERT_EQ(host_->api().dispatch(invite).status, 200);
  // The client has to have heard of the invitation before the container opens, otherwise the
  // button would offer an application instead of accepting.
  ASSERT_TRUE(waitTicking([&] { return manager_->groupInviteMe(asks_).has_value(); }));
  auto container = open(asks_, "读书");
  ASSERT_TRUE(container);
  ASSERT_TRUE(refreshed(container));
  driver_.settle();
  EXPECT_EQ(uitest::UIDriver::textOf(*container->bottomButton), "同意加入");
  ASSERT_TRUE(driver_.tap(container->bottomButton));
  driver_.settle();
  // In this group the remark dialog is required to appear, in contrast to the free group, where it
  // is optional.
  ASSERT_TRUE(driver_.tapAlertButton("提交"));
  // The reply's record says the user is in: the container turns to member
  // rather than showing an application that is not pending.
  ASSERT_TRUE(waitTicking([&] { return container->inGroupList; }));
  // Being invited counts as joining, not applying, so no pending application may be left behind.
  EXPECT_EQ(KRGroupsManager::shareInstance().hasApplyGroupIds().count(asks_), 0u);
  EXPECT_FALSE(container->bottomButtonViewContainer->superview());
  EXPECT_TRUE(host_->store().member(asks_, kUidB));
}

TEST_F(KRGroupMainEndToEndTest, AVisitorOfAGroupWithAMenuSeesItsButtonsAndTheRestUnderMore) {
  auto container = open(menued_, "骑行");
  ASSERT_TRUE(container);
  ASSERT_TRUE(refreshed(container));
  driver_.settle();
  // The menu takes the place of the join button, which stays in the bar but is hidden.
  EXPECT_TRUE(container->bottomButton->isHidden());
  // Four items give three buttons: the first two items and one that opens the remaining two.
  ASSERT_EQ(container->menuButtons.size(), 3u);
  EXPECT_EQ(uitest::UIDriver::textOf(*container->menuButtons[0]), "官网");
  EXPECT_EQ(uitest::UIDriver::textOf(*container->menuButtons[2]), "更多");
  // The second button starts after the left margin, one button and one gap: 11 + 92 + 11 = 114.
  EXPECT_EQ(container->menuButtons[1]->frame().x(), 11 + Main::menuButtonWidth(4, 320) + 11);
  // The tag carries the button's index on top of a base, which is how a tap can be traced back to
  // its item.
  EXPECT_EQ(container->menuButtons[2]->tag(), Main::kMenuButtonTagBase + 2);
  ASSERT_TRUE(driver_.tap(container->menuButtons[2]));
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing("报名"));
  EXPECT_TRUE(driver_.isShowing("联系"));
  ASSERT_TRUE(driver_.tapActionSheetButton("取消"));
  driver_.settle();
  // Cancelling the sheet must follow none of the menu's links, so the container is still on top.
  EXPECT_EQ(nav_->topViewController(), container);
}

TEST_F(KRGroupMainEndToEndTest, TheFirstUseGuideGoesWithATapAndAWhisperHidesTheStatusBar) {
  // Takes back the mark that the set-up made for this account. It has to happen before the
  // container opens, since the guide is already expected right after that.
  base::UserDefaults::standard().removeObjectForKey(Main::kScreenName);
  ASSERT_TRUE(waitTicking([&] { return groups_->getGroupInfoByGid(plugged_) != nullptr; }));
  auto container = open(plugged_, "夜跑");
  ASSERT_TRUE(container);
  ASSERT_TRUE(container->guideView);
  // A pointer of its own keeps the guide alive for the check below, even if the container drops
  // its reference once the guide is gone.
  auto guide = container->guideView;
  // The guide lies in the window and not in the container's view, so it covers everything on the
  // screen.
  EXPECT_EQ(guide->superview(), window_);
  driver_.tapAt(uitest::UIDriver::screenCenterOf(*guide));
  driver_.settle();
  EXPECT_FALSE(guide->superview()) << "faded out and removed";
  // Dismissing the guide sets the stored mark again, so the next container for this account opens
  // without it.
  EXPECT_FALSE(KRUserGuideConfig::newPeopleGuideShowForVcType(Main::kScreenName));

  // The value posted with the notification says whether to hide the bar. It takes effect within
  // the post, which is why nothing is awaited before the check.
  base::NotificationCenter::defaultCenter().post(GroupContainer::kWhisperHideStatusBarNotification, nullptr, true);
  EXPECT_TRUE(container->prefersStatusBarHidden());
  base::NotificationCenter::defaultCenter().post(GroupContainer::kWhisperHideStatusBarNotification, nullptr, false);
  EXPECT_FALSE(container->prefersStatusBarHidden());
}

TEST_F(KRGroupMainEndToEndTest, ARefusedApplicationLeavesTheButtonUsable) {
  auto container = open(closed_, kLongName);
  ASSERT_TRUE(container);
  ASSERT_TRUE(refreshed(container));
  driver_.settle();
  // A private group's mark sits left of its name, which is cut to 165 pt.
  EXPECT_FALSE(container->privateImg->isHidden());
  EXPECT_EQ(container->titleLabel->frame().width(), Main::kMaxTitleWidth);
  // The mark ends two points before the title begins, so it has to be placed from the title's
  // final, shortened width.
  EXPECT_EQ(container->privateImg->frame().maxX() + 2, container->titleLabel->frame().x());
  ASSERT_TRUE(driver_.tap(container->bottomButton));
  driver_.settle();
  ASSERT_TRUE(driver_.isShowing("申请入群附言"));
  // The service holds its answer, so the button is looked at while the
  // application is on its way, however soon the refusal would have come.
  auto& api = host_->api();
  // The count is read before the request is sent, so the wait below recognises this application
  // whatever was sent earlier.
  const size_t applications = api.requestCount("/groupapply/add");
  api.stall("POST", "/groupapply/add");
  ASSERT_TRUE(driver_.tapAlertButton("提交"));
  // A stalled request is counted when it arrives, not when it is answered. At this point the
  // application has been sent and its result is still open.
  ASSERT_TRUE(waitTicking([&] { return api.requestCount("/groupapply/add") == applications + 1; }));
  EXPECT_FALSE(container->bottomButton->isEnabled()) << "disabled while sent";
  api.release();
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("你在小组黑名单中"); }));
  // After a refusal the user must be able to try again, so the button may not stay disabled, and
  // the user remains a visitor.
  EXPECT_TRUE(container->bottomButton->isEnabled());
  EXPECT_FALSE(container->inGroupList);
}

TEST_F(KRGroupMainEndToEndTest, RecordingInTheHostedChatLocksPagingAndBack) {
  ASSERT_TRUE(waitTicking([&] { return groups_->getGroupInfoByGid(plugged_) != nullptr; }));
  auto container = open(plugged_, "夜跑");
  ASSERT_TRUE(container);
  container->switchTabToTag(Main::kTagChat, false);
  scrollTo(container, 320);
  auto chat = container->getViewControllerForIndex(1);
  // What the chat's recorder tells its host.
  auto host = std::dynamic_pointer_cast<GroupContainer>(std::dynamic_pointer_cast<KRHostedScreen>(chat)->ownerViewController());
  ASSERT_TRUE(host);
  host->chatViewIsRecording(true);
  // With scrolling off, a drag cannot carry the user away from a chat that is still recording.
  EXPECT_FALSE(container->mainScrollView->isScrollEnabled());
  container->backAction(nullptr);
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), container) << "back is ignored while recording";
  host->chatViewIsRecording(false);
  EXPECT_TRUE(container->mainScrollView->isScrollEnabled());
  // A programmatic switch enables paging again.
  host->chatViewIsRecording(true);
  // The recording flag is still set here, so it is the switch itself that turns scrolling back on.
  container->switchTabToIndex(0, false);
  EXPECT_TRUE(container->mainScrollView->isScrollEnabled());
}

// The real chat on the chat tab asks its container for the badge, the title
// and the way back.
TEST_F(KRGroupMainEndToEndTest, TheHostedChatRefreshesTheContainersBadgeAndTitleAndLeavesThroughIt) {
  auto conversation = unreadInJoinedGroup(3);
  ASSERT_TRUE(conversation);
  auto container = open(plugged_, "夜跑");
  ASSERT_TRUE(container);
  ASSERT_TRUE(refreshed(container));
  container->refreshBadgeView();
  ASSERT_FALSE(container->badgeView->isHidden());
  EXPECT_EQ(container->badgeView->text(), "3");

  // Placed just now the chat hears no appear calls; shown again it reads its messages.
  auto chat = container->getViewControllerForIndex(container->getIndexByTag(Main::kTagChat));
  ASSERT_TRUE(chat);
  // The first offset places the chat, the second leaves it and the third shows it again. Only that
  // last step brings the appear calls on which the chat reads its messages; stopping after the
  // first would leave all 3 unread.
  scrollTo(container, 320);
  scrollTo(container, 0);
  scrollTo(container, 320);
  driver_.settle();
  ASSERT_EQ(container->currentIndex(), container->getIndexByTag(Main::kTagChat));
  EXPECT_EQ(conversation->unreadedNum, 0);
  // The test does not call refreshBadgeView after the read, so the hidden badge shows that the
  // chat reached its container.
  EXPECT_TRUE(container->badgeView->isHidden()) << "the read reached the container's badge";

  // A rename the chat hears of retitles the container while the chat shows.
  ASSERT_TRUE(test::hostedChatRenamed(chat, "夜骑"));
  EXPECT_EQ(container->titleLabel->text(), "夜骑");

  // Leaving the group from the chat's settings: shown again, the chat leaves
  // as the container's back does, which for a group just made goes to the
  // first main tab and keeps the container.
  auto tabs = std::make_shared<KRTabBarViewController>();
  // The tab controller is tied to the root screen because the way back after creating a group
  // looks for the first main tab. Without it that path would have nothing to switch to.
  KRTabBarViewController::setTabController(*nav_->viewControllers().front(), tabs);
  container->isCreatGroupGoIn = true;
  ASSERT_TRUE(test::hostedChatLeftGroup(chat));
  // The chat acts on the lost membership when it appears, so it is scrolled out of view and back
  // in.
  scrollTo(container, 0);
  scrollTo(container, 320);
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), container) << "the container's own back ran";
  // With the flag cleared the same steps take the ordinary way back, which removes the container
  // from the stack.
  container->isCreatGroupGoIn = false;
  ASSERT_TRUE(test::hostedChatLeftGroup(chat));
  scrollTo(container, 0);
  scrollTo(container, 320);
  driver_.settle();
  EXPECT_NE(nav_->topViewController(), container);
  // The tab controller belongs to this test alone, so the tie to the root screen is undone at the
  // end.
  KRTabBarViewController::setTabController(*nav_->viewControllers().front(), nullptr);
}

TEST_F(KRGroupMainEndToEndTest, RightAfterCreationTheFeedTabIsToldSoAndAsksForPeopleOnce) {
  std::vector<bool> made;
  // Replaces the recorder from the set-up, because this test needs to see the arguments the feed
  // is made with and not just the calls it receives. It must be registered before the container is
  // built.
  KRScreenFactories::registerFactory(KRScreenFactories::kGroupTimeline,
                                     [this, &made](const KRScreenFactories::GroupTimelineArgs& args) -> ui::ViewControllerPtr {
                                       made.push_back(args.isCreatGroupGoIn);
                                       auto page = std::make_shared<RecordingPage>("GroupTimelineViewController2");
                                       page->setOwnerViewController(args.owner.lock());
                                       made_.push_back(page);
                                       return page;
                                     });
  ASSERT_TRUE(waitTicking([&] { return groups_->getGroupInfoByGid(plugged_) != nullptr; }));
  // The arguments are put together here rather than by open(), which has no way to mark the group
  // as just created.
  KRGroupContainerScreens::GroupMainArgs args;
  args.groupInfo = groupFrom({{"gid", plugged_}, {"name", "夜跑"}, {"cat1", 2}});
  args.isCreatGroupGoIn = true;
  auto container = std::dynamic_pointer_cast<Main>(KRScreenFactories::make(KRGroupContainerScreens::kGroupMain, args));
  ASSERT_TRUE(container);
  nav_->pushViewController(container, false);
  driver_.settle();
  // Comparing the whole list also shows that the feed was made once. A second page would add a
  // second entry.
  ASSERT_EQ(made, std::vector<bool>{true}) << "the tab knows the group was just made";
  auto feed = page(container, Main::kTagFeed);
  ASSERT_TRUE(feed);
  auto heard = feed->take();
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "add people"), 1);
  // Shown again after another screen: not asked again.
  nav_->pushViewController(std::make_shared<ui::ViewController>(), false);
  driver_.settle();
  nav_->popViewController(false);
  driver_.settle();
  heard = feed->take();
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "add people"), 0);
}

TEST_F(KRGroupMainEndToEndTest, AUnionMemberRaisedToManagerGetsTheChatTab) {
  ASSERT_TRUE(waitTicking([&] { return groups_->getGroupInfoByGid(union_) != nullptr; }));
  auto container = open(union_, "户外联盟");
  ASSERT_TRUE(container);
  // The container was opened with cat1 alone, so the union's tabs can be relied on only after the
  // service's record has arrived.
  ASSERT_TRUE(refreshed(container));
  EXPECT_EQ(tabTitles(container), (std::vector<std::string>{"动态", "联盟", "活动"}));
  auto unionPage = page(container, Main::kTagUnion);
  ASSERT_TRUE(unionPage);

  host_->store().setRole(union_, kUidB, service::ServiceStore::kRoleAdmin);
  // The flag is lowered by hand to put the container back in the state before its first answer.
  // The request that follows brings the new role.
  container->hasGetGroupInfoFromServer = false;
  container->getGroupInfoFromServer();
  // The wait is for the chat tab itself and not for the flag, as the tabs are what this test is
  // about.
  ASSERT_TRUE(waitTicking([&] { return container->getIndexByTag(Main::kTagChat) >= 0; }));
  EXPECT_EQ(tabTitles(container), (std::vector<std::string>{"动态", "聊天", "联盟", "活动"}));
  // The chat slips in at index 1 and moves the union page from 1 to 2. Finding the same object by
  // its tag shows that pages are kept by tag and not by position.
  EXPECT_EQ(page(container, Main::kTagUnion), unionPage) << "pages are kept across rebuilds";
  EXPECT_EQ(container->maxTabCount, 4);
}

TEST_F(KRGroupMainEndToEndTest, TheChatSettingsRenameTheGroupAndLeavingItShowsTheNotice) {
  ASSERT_TRUE(waitTicking([&] { return groups_->getGroupInfoByGid(plugged_) != nullptr; }));
  auto container = open(plugged_, "夜跑");
  ASSERT_TRUE(container);
  ASSERT_TRUE(refreshed(container));
  container->ChatSetChangeGroupName(std::string("夜骑"));
  EXPECT_EQ(container->titleLabel->text(), "夜骑");
  // The settings removed the user from the group: the chat tab turns to the notice.
  groups_->removeGroupWithGroupId(plugged_);
  driver_.settle();
  container->ChatSetdidDelGroup();
  driver_.settle();
  EXPECT_EQ(container->currentIndex(), container->getIndexByTag(Main::kTagChat));
  ASSERT_TRUE(container->notGroupMemNoticeView);
  EXPECT_EQ(container->notGroupMemNoticeView->superview(), container->mainScrollView);
  EXPECT_TRUE(container->bottomButtonViewContainer->superview()) << "a visitor again: the bar is back";
}

TEST_F(KRGroupMainEndToEndTest, ADissolvedGroupClosesTheContainerAndItsConversation) {
  ASSERT_TRUE(waitTicking([&] { return groups_->getGroupInfoByGid(plugged_) != nullptr; }));
  // The conversation is created on purpose, so that its absence at the end proves a removal and
  // not that it was missing all along.
  manager_->getAndCreateConversationByUserId("G" + plugged_);
  ASSERT_TRUE(manager_->getConversationByUserId("G" + plugged_));
  // The service loses the group before the container opens. The container still builds from the
  // passed arguments and finds out only afterwards, which is the path under test.
  host_->store().deleteGroup(plugged_);
  auto container = open(plugged_, "夜跑");
  ASSERT_TRUE(container);
  ASSERT_TRUE(waitTicking([&] { return nav_->topViewController() != container; }));
  // Comparing the whole list shows that the opener hears the code exactly once, although the
  // container also closes and cleans up.
  EXPECT_EQ(told_, std::vector<int>{20704});
  EXPECT_FALSE(manager_->getConversationByUserId("G" + plugged_));
  EXPECT_FALSE(groups_->getGroupInfoByGid(plugged_));
}

TEST_F(KRGroupMainEndToEndTest, ThePluginTabListsLocalAndInstalledItemsAndOpensThem) {
  ASSERT_TRUE(waitTicking([&] { return groups_->getGroupInfoByGid(plugged_) != nullptr; }));
  // The vote's icon is a picture on the service; the album has a display name.
  service::FeedStore pictures(host_->store());
  const std::string iconId =
      pictures.addPicture(ui::Image::withColor(ui::Color::hex(0x4db35a), {112, 112})->pngData(), kUidA);
  // The props are stored as text, so they are parsed, changed and written back as a whole. Writing
  // only the changed keys would lose the other plug-in data.
  json props = base::json::toDict(host_->store().group(plugged_)->info["props"]);
  props["plugins"][0]["icon"] = *KRCommonUtils::getPicUrlWithPicId(iconId, 0);
  props["plugins"][1]["display_name"] = "群相册";
  host_->store().updateGroup(plugged_, {{"props", props.dump()}});
  auto container = open(plugged_, "夜跑");
  ASSERT_TRUE(container);
  ASSERT_TRUE(refreshed(container));
  // The changed plug-ins rebuilt the strip: one button per tab, none left over.
  size_t buttons = 0;
  // Each subview that is a button adds one, the others add zero. A rebuild that left old buttons
  // in place would give more than one per tab.
  for (const auto& sub : container->tabView->subviews()) buttons += std::dynamic_pointer_cast<ui::Button>(sub) != nullptr;
  EXPECT_EQ(buttons, container->titlesArray.size());
  auto listButton = std::dynamic_pointer_cast<ui::Button>(container->tabView->viewWithTag(Main::kTagPluginList));
  ASSERT_TRUE(listButton);
  ASSERT_TRUE(driver_.tap(listButton));
  driver_.settle();
  auto list = std::dynamic_pointer_cast<KRPluginItemViewController>(container->pluginItemVc);
  ASSERT_TRUE(list);
  // The list comes after the three text tabs, so its index is 3.
  EXPECT_EQ(container->currentIndex(), 3);
  // The activities found no room as a tab, so the list carries them first.
  ASSERT_TRUE(waitTicking([&] { return list->iPluginsArray.size() == 3; }));
  driver_.settle();
  // Items the app adds itself carry their title under kr_name, while installed ones are told apart
  // by their client_id.
  EXPECT_EQ(base::json::stringForKey(list->iPluginsArray[0], "kr_name"), "活动");
  EXPECT_EQ(base::json::stringForKey(list->iPluginsArray[2], "client_id"), "album");
  auto row = std::dynamic_pointer_cast<KRPluginTableViewCell>(list->tableView->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->labels[1]->text(), "投票") << "no display name: the name";
  EXPECT_EQ(row->labels[2]->text(), "群相册");
  // A row has four places and three items fill it, so the last place must be hidden and not shown
  // empty.
  EXPECT_TRUE(row->viewContainers[3]->isHidden());
  // The uploaded picture is 112 by 112, and its size is what tells the loaded icon apart from
  // whatever the button showed before.
  ASSERT_TRUE(waitTicking([&] {
    auto icon = row->itemButton(1)->backgroundImageForState(ui::ControlState::Normal);
    return icon && icon->size() == ui::Size{112, 112};
  })) << "the vote's icon loads";
  EXPECT_EQ(row->itemButton(2)->backgroundImageForState(ui::ControlState::Normal)->name(),
            KRPluginTableViewCell::kIconPlaceholder)
      << "the album has no icon";
  driver_.settle();
  uitest::keepScreenshot(driver_, "group-container-plugin-tab");

  // The activities item loses its unread number before the activities open.
  ASSERT_EQ(row->labels[0]->text(), "活动");
  ASSERT_TRUE(driver_.tap(row->itemButton(0)));
  driver_.settle();
  // The activities item is held both in the combined list and in the local list that it is built
  // from. The number has to go from both, or a rebuild would bring it back.
  EXPECT_FALSE(list->iPluginsArray[0].contains("kr_unreadCount"));
  EXPECT_FALSE(list->localPluginsArray[0].contains("kr_unreadCount"));
  auto activities = std::dynamic_pointer_cast<RecordingPage>(nav_->topViewController());
  ASSERT_TRUE(activities);
  EXPECT_EQ(activities->className(), "MineTimeLineViewController");
  nav_->popViewController(false);
  driver_.settle();

  // An installed plug-in's page is presented over the container.
  row = std::dynamic_pointer_cast<KRPluginTableViewCell>(list->tableView->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(row);
  ASSERT_TRUE(driver_.tap(row->itemButton(2)));
  driver_.settle();
  // No recorder stands in for the web screen, so the factory gives a placeholder that keeps its
  // arguments, and the address is read from those.
  auto presented = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->presentedViewController());
  ASSERT_TRUE(presented);
  const auto* args = presented->args(KRScreenFactories::kWebViewWithProduct);
  ASSERT_TRUE(args && args->address);
  EXPECT_NE(args->address->find("/app/plugin/load"), std::string::npos);
  EXPECT_NE(args->address->find("client_id=album"), std::string::npos);
  EXPECT_TRUE(args->signedInPage) << "the page the app made the address of takes the session";
}

TEST_F(KRGroupMainEndToEndTest, PluginItemsLieFourToARowAndATapOpensTheItemAtItsPlace) {
  // The list is tried without a container here. The needPay group gives it a member item on top of
  // the activities, so both local items are present.
  auto list = std::dynamic_pointer_cast<KRPluginItemViewController>(KRScreenFactories::make(
      KRGroupContainerScreens::kPluginItem, {groupFrom({{"gid", plugged_}, {"needPay", 1}}), true, true}));
  ASSERT_TRUE(list);
  // With no container around it, the list needs an owner set by hand from which to present
  // screens. It is also sized and placed by hand in the next steps.
  list->setOwnerViewController(nav_->viewControllers().front());
  list->view()->setFrame(nav_->view()->bounds());
  nav_->viewControllers().front()->view()->addSubview(list->view());
  // Two local items, the activities and the member item, plus the two plug-ins installed in the
  // group.
  ASSERT_TRUE(waitTicking([&] { return list->iPluginsArray.size() == 4; }));
  EXPECT_EQ(base::json::stringForKey(list->iPluginsArray[1], "kr_name"), "会员");
  // A later rebuild without the activities keeps the member item.
  list->setLocalPluginsActivity(false, true);
  EXPECT_EQ(list->iPluginsArray.size(), 3u);
  list->setLocalPluginsActivity(true, true);
  // Something not a record in the list takes no place: the items after it
  // stay where a tap finds them.
  list->applyPluginListReply(json{{"apistatus", 1},
                                  {"result", json::array({{{"name", "一"}, {"client_id", "c1"}},
                                                          {{"name", "二"}, {"client_id", "c2"}},
                                                          "c9",
                                                          {{"name", "三"}, {"client_id", "c3"}}})}});
  ASSERT_EQ(list->iPluginsArray.size(), 5u);
  // Five items at four to a row need two rows, the second holding a single item.
  EXPECT_EQ(list->tableViewNumberOfRowsInSection(*list->tableView, 0), 2);
  // The cell is requested from the data source method itself, so the test does not depend on the
  // second row being on the screen.
  auto second = std::dynamic_pointer_cast<KRPluginTableViewCell>(
      list->tableViewCellForRowAtIndexPath(*list->tableView, {0, 1}));
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->viewContainers[0]->isHidden());
  EXPECT_EQ(second->labels[0]->text(), "三");
  EXPECT_TRUE(second->viewContainers[1]->isHidden());
  // Row 1, place 0 means item 1 * 4 + 0 = 4, the last of the five. Had the stray string kept a
  // place, the tap would have landed on it.
  list->didTapItemOfCell(*second, 0);
  driver_.settle();
  auto presented = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->presentedViewController());
  ASSERT_TRUE(presented);
  EXPECT_NE(presented->args(KRScreenFactories::kWebViewWithProduct)->address->find("client_id=c3"), std::string::npos);
  // An error reply keeps the list; an empty one takes the server items out.
  list->applyPluginListReply(json{{"apistatus", 0}, {"result", {{"error", "x"}, {"error_code", "10001"}}}});
  EXPECT_EQ(list->iPluginsArray.size(), 5u);
  list->applyPluginListReply(json{{"apistatus", 1}, {"result", json::array()}});
  // An empty list is a valid answer, unlike the error before it. The server items go and the two
  // local ones remain, as no reply owns them.
  EXPECT_EQ(list->iPluginsArray.size(), 2u);
}

}  // namespace kr_group_main_view_controller_e2e_test
}  // namespace parlix
