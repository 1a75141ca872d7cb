// The feed-circle list screen against the local service: both kinds' texts
// and lists, the grid's add and delete items, the picker's arguments, the
// "保存" button following the difference from the loaded list, asking
// before dropping changes, and what a save sends: one net change per user,
// the settings store's local copy following each reply, a failed change
// alerting without touching that user's entry, and leaving 0.5 s later.

#include "profile/FriendsBlackListViewController.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "data/KRSettingConfig.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/GridView.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "profile/test/ProfileScreensTest.h"
#include "profile/test/RouteGate.h"
#include "service/ApiServer.h"
#include "service/ServiceStore.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace friends_black_list_view_controller_test {

using Screen = FriendsBlackListViewController;
using Uids = std::vector<std::string>;

// The load is a GET on this path and each change is a POST on one of the two below. The tests swap
// handlers and count requests by these strings.
constexpr const char* kListPath = "/groups/statuses/friends_timeline_blacklist";
constexpr const char* kAddPath = "/groups/statuses/friends_timeline_blacklist/add";
constexpr const char* kDeletePath = "/groups/statuses/friends_timeline_blacklist/delete";
// The step lists of the save cases spell uids out as digits, for example "+100846" for this one,
// so a change here has to be made in those strings too.
constexpr const char* kSixthUid = "100846";
constexpr const char* kSeventhUid = "100847";

// Drives the real screen through taps and plays the part of the contact picker, which is only a
// placeholder here. The helpers reach items by position: with n users listed outside delete mode,
// users are 0 to n-1, the add item is n and the delete item, present when n is above 0, is n+1. A
// test opens the screen, edits, and then compares three places: what is shown, what the service
// holds and what the settings store holds.
class FriendsBlackListTest : public test::ProfileScreensTest {
 protected:
  // Two further accounts, so that a case can start with three listed users and still add people
  // who were not loaded. Their nicknames are repeated in nameOf.
  std::vector<Account> morePeople() const override {
    return {{"13800000846", "pass-f", kSixthUid, "小六"}, {"13800000847", "pass-g", kSeventhUid, "小七"}};
  }

  // The settings store outlives a test while the same user signs in: each
  // test starts from the empty lists of its own account folder.
  void SetUp() override {
    ProfileScreensTest::SetUp();
    KRSettingConfig::logout();
  }
  void TearDown() override {
    // Alerts and the screen go first, while the signed-in account and the base fixture they were
    // made under still exist; the base is torn down last.
    ui::AlertView::removeAllSilently();
    screen_.reset();
    KRSettingConfig::logout();
    ProfileScreensTest::TearDown();
  }

  // The service's list of a kind, in the order it answers.
  void seed(std::string_view kind, const Uids& targets) {
    // The counter starts at 1 on each call and rises by one per target, so {a, b, c} is stored as
    // 1, 2, 3 and the expected lists can be written in seeding order.
    host_->store().with([&](SQLite::Database& db) {
      int64_t added = 1;
      for (const auto& target : targets) {
        SQLite::Statement s(db, "INSERT INTO contact_circle_blocks (uid, target, kind, added) VALUES (?, ?, ?, ?)");
        s.bind(1, std::string(kMeUid));
        s.bind(2, target);
        s.bind(3, std::string(kind));
        s.bind(4, added++);
        s.exec();
      }
    });
  }
  // Returns a set, so it tells who is blocked but not in which order; order is checked on the
  // shown list instead.
  std::set<std::string> serviceList(std::string_view kind) {
    std::set<std::string> out;
    host_->store().with([&](SQLite::Database& db) {
      SQLite::Statement s(db, "SELECT target FROM contact_circle_blocks WHERE uid = ? AND kind = ?");
      s.bind(1, std::string(kMeUid));
      s.bind(2, std::string(kind));
      while (s.executeStep()) out.insert(s.getColumn(0).getString());
    });
    return out;
  }
  // Any type other than kShield reads the block list, the same fallback that textsFor uses. The
  // result is a copy, so a wait has to call this again to see a change.
  static std::set<std::string> localList(int shareType) {
    auto& store = KRSettingConfig::staticInstance();
    return shareType == Screen::kShield ? store.circleShieldShare() : store.circleBlockShare();
  }

  // Pushed as the privacy screen pushes it, and answered.
  void push(int shareType) {
    // A new screen each time, with its type set before the push because the list type and texts
    // are chosen from it on loading.
    screen_ = std::make_shared<Screen>();
    screen_->setShareType(shareType);
    nav_->pushViewController(screen_, false);
    driver_.settle();
    // The load has been answered once the screen lets go of its spinner, whether it succeeded or
    // failed. This returns without moving the clock a full second, so a short failure tip can
    // still be seen.
    ASSERT_TRUE(waitTicking([&] { return !screen_->progressHud; }));
  }
  void open(int shareType) {
    // An ASSERT inside a helper returns only from that helper. The wrapper makes the caller stop
    // as well, instead of going on with a screen that never loaded.
    ASSERT_NO_FATAL_FAILURE(push(shareType));
    env_.advance(1);  // the spinner fades out
    driver_.settle();
  }

  // Keeps the order of the list, and a user without a uid appears as an empty string, so the
  // positions still match the grid's.
  Uids shownUids() const {
    Uids out;
    for (const auto& u : screen_->blackList()) out.push_back(u->uid.value_or(""));
    return out;
  }
  // Gives the user's grid index too, since users come first in the grid; -1 means the user is not
  // listed.
  int indexOf(const std::string& uid) const {
    const auto shown = shownUids();
    auto it = std::find(shown.begin(), shown.end(), uid);
    return it == shown.end() ? -1 : int(it - shown.begin());
  }
  // Also false when the title bar has no right button, so a false result alone does not prove that
  // a disabled button is there.
  bool saveEnabled() const { return screen_->titleNavBarRightBtn && screen_->titleNavBarRightBtn->isEnabled(); }

  // An item that is not visible has no cell, and the tap then reports false rather than crashing.
  // Callers settle the screen themselves.
  bool tapItem(int index) {
    auto cell = screen_->gridCellAt(index);
    return cell && driver_.tap(cell);
  }
  // A tap on the grid below its items.
  void tapEmptySpace() {
    auto grid = screen_->setGridview;
    // Needs at least one item, as the index is the count minus one. The point lies 100 pt below
    // the last item and 10 pt in from the page's right edge, so no item is hit, and it is turned
    // from grid to window to screen coordinates before the tap.
    const ui::Rect last = grid->rectForItemAtIndex(screen_->numberOfItems() - 1);
    ui::Point p = grid->convertPointTo(ui::Point{Screen::kPageWidth - 10, last.maxY() + 100}, nullptr);
    if (auto w = grid->window()) p = w->convertPointToScreen(p);
    driver_.tapAt(p);
    driver_.settle();
  }

  // Null when nothing is presented or when the presented screen is not a placeholder, so callers
  // check it before reading its arguments.
  std::shared_ptr<KRPlaceholderScreen> picker() const {
    return std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->presentedViewController());
  }
  // The nickname given to a user chosen in the picker; a uid missing from the table stands for
  // itself.
  static std::string nameOf(const std::string& uid) {
    static const std::map<std::string, std::string> names = {
        {kMeUid, "阿明"}, {kFriendUid, "老友"}, {kFollowingUid, "关注的人"}, {kFanUid, "粉丝"},
        {kStrangerUid, "路人"}, {kSixthUid, "小六"}, {kSeventhUid, "小七"}};
    auto it = names.find(uid);
    return it == names.end() ? uid : it->second;
  }
  // Through the add item and the picker, as a person chooses them.
  void add(const Uids& uids) {
    // Delete mode hides the add item, so it has to be left first; without this the tap would find
    // no item at that index.
    if (screen_->isDel()) tapEmptySpace();
    // With two users listed they take 0 and 1, so the add item is at 2.
    ASSERT_TRUE(tapItem(static_cast<int>(screen_->blackList().size()))) << "the add item";
    driver_.settle();
    auto chooser = picker();
    ASSERT_TRUE(chooser && chooser->args(KRScreenFactories::kContactSelect));
    std::vector<KRContactSelectDelegate::SelectedContact> chosen;
    for (const auto& uid : uids) {
      auto user = std::make_shared<KRUserInfo>();
      user->uid = uid;
      user->setNickName(nameOf(uid));
      // Only the user is filled in; the other two parts of a selected contact stay null.
      chosen.push_back({user, nullptr, nullptr});
    }
    // Calls the delegate as the picker would on confirming. The delegate is held weakly, so the
    // screen must still be alive here.
    chooser->args(KRScreenFactories::kContactSelect)->delegate.lock()->contactSelectVc(*chooser, chosen);
    driver_.settle();
    ASSERT_FALSE(nav_->presentedViewController()) << "the picker is closed";
  }
  // Through the delete item (or the delete mode already on) and the badge.
  void remove(const std::string& uid) {
    // Delete mode may still be on from an earlier removal, and the delete item is not shown then.
    // Otherwise it sits one past the add item: with two users, at index 3.
    if (!screen_->isDel()) {
      ASSERT_TRUE(tapItem(static_cast<int>(screen_->blackList().size()) + 1)) << "the delete item";
      driver_.settle();
    }
    ASSERT_TRUE(screen_->isDel());
    // Looked up on every call because each removal shifts the users behind it.
    const int index = indexOf(uid);
    ASSERT_GE(index, 0) << uid;
    auto cell = screen_->gridCellAt(index);
    ASSERT_TRUE(cell && cell->deleteButton()) << uid;
    ASSERT_TRUE(driver_.tap(cell->deleteButton()));
    driver_.settle();
  }
  // "+uid" adds through the picker, "-uid" removes through the badge.
  void edit(const Uids& steps) {
    // The first character picks the action and the rest is the uid, so "-100843" removes 100843.
    // Anything but a plus sign counts as a removal. Each addition opens the picker anew, so the
    // order of the steps is kept.
    for (const auto& step : steps) {
      if (step[0] == '+') add({step.substr(1)});
      else remove(step.substr(1));
    }
  }

  // A multiset, so a change sent twice for one user shows up twice and fails the comparison. Every
  // request found is also checked to carry the right list type. Covers what was recorded since the
  // last clearRequests.
  std::multiset<std::string> sentUids(const char* path, std::string_view kind) {
    std::multiset<std::string> out;
    for (const auto& r : host_->api().requests(path)) {
      EXPECT_EQ(r.param("type"), std::string(kind)) << path;
      out.insert(r.param("uid").value_or(""));
    }
    return out;
  }
  // The picture an item shows.
  std::string pictureAt(int index) const {
    // Depth first, the view itself before its subviews, and the first image with a name wins. It
    // is a std::function because it calls itself. An empty string means no named picture, or no
    // visible cell.
    std::function<std::string(const ui::View&)> find = [&](const ui::View& v) -> std::string {
      if (auto* image = dynamic_cast<const ui::ImageView*>(&v); image && image->image()) return image->image()->name();
      for (const auto& sub : v.subviews())
        if (auto name = find(*sub); !name.empty()) return name;
      return {};
    };
    auto cell = screen_->gridCellAt(index);
    return cell ? find(*cell) : std::string();
  }
  static void clearLocalLists() {
    auto& store = KRSettingConfig::staticInstance();
    // Loops over a copy, because each call removes an entry from the list being read.
    for (const auto& uid : std::set<std::string>(store.circleBlockShare())) store.delCircleBlockID(uid);
    for (const auto& uid : std::set<std::string>(store.circleShieldShare())) store.delCircleShieldID(uid);
  }
  // Compares the screen object itself, so another screen of the same class on top does not count.
  bool onTop() const { return nav_->topViewController() == screen_; }

  std::shared_ptr<Screen> screen_;
};

// Loads both kinds in turn within one session, so the second round also shows that loading one
// list leaves the other's local copy alone.
TEST_F(FriendsBlackListTest, EachKindShowsItsTextsAndLoadsItsOwnList) {
  seed("not_share", {kFriendUid});
  seed("shield", {kFollowingUid, kFanUid, kMeUid});
  const struct Case {
    int shareType;
    const Screen::Texts& texts;
    Uids listed;
  } cases[] = {{Screen::kNotShare, Screen::kNotShareTexts, {kFriendUid}},
               {Screen::kShield, Screen::kShieldTexts, {kFollowingUid, kFanUid, kMeUid}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texts.listType);
    auto gate = std::make_shared<test::RouteGate>();
    // Taken before the handler is replaced; fetched afterwards it would be the wrapper, which
    // would call itself.
    auto list = host_->api().handlerFor("GET", kListPath);
    host_->api().setHandler("GET", kListPath, [gate, list](const service::ApiRequest& request) {
      gate->wait();
      return list(request);
    });
    // Closed before the push, so the reply cannot arrive until the loading text and the lone add
    // item have been checked.
    gate->close();
    screen_ = std::make_shared<Screen>();
    screen_->setShareType(c.shareType);
    nav_->pushViewController(screen_, false);
    driver_.settle();
    EXPECT_TRUE(driver_.isShowing(c.texts.loadingText));
    EXPECT_EQ(screen_->numberOfItems(), 1) << "only the add item while loading";
    gate->open();
    ASSERT_TRUE(waitTicking([&] { return !screen_->progressHud; }));
    env_.advance(1);
    driver_.settle();
    // Puts the plain handler back, so the next round does not wrap this round's wrapper.
    host_->api().setHandler("GET", kListPath, list);

    EXPECT_EQ(host_->api().lastRequest(kListPath)->param("type"), std::string(c.texts.listType));
    EXPECT_EQ(host_->api().lastRequest(kListPath)->param("count"), "100");
    EXPECT_EQ(screen_->title(), c.texts.title);
    EXPECT_TRUE(driver_.isShowing(c.texts.firstNote));
    EXPECT_TRUE(driver_.isShowing(c.texts.secondNote));
    EXPECT_FALSE(driver_.isShowing(c.texts.loadingText));
    EXPECT_EQ(shownUids(), c.listed);
    // The add and delete items follow the users: one user gives 3 items, three users give 5.
    EXPECT_EQ(screen_->numberOfItems(), int(c.listed.size()) + 2);
    EXPECT_EQ(screen_->itemKindAt(int(c.listed.size())), Screen::ItemKind::Add);
    EXPECT_EQ(screen_->itemKindAt(int(c.listed.size()) + 1), Screen::ItemKind::Delete);
    // The load alone fills the settings store's copy, without any save.
    EXPECT_EQ(localList(c.shareType), std::set<std::string>(c.listed.begin(), c.listed.end()));
    EXPECT_FALSE(saveEnabled());
    if (c.shareType == Screen::kShield) {
      // Item 0 is the first user seeded and item 2 is me; with three users the add item is at 3
      // and the delete item at 4.
      EXPECT_TRUE(driver_.findIn(screen_->gridCellAt(0), "关注的人"));
      EXPECT_TRUE(driver_.findIn(screen_->gridCellAt(2), "阿明")) << "my own nickname for me";
      EXPECT_EQ(pictureAt(3), Screen::kAddPicture);
      EXPECT_EQ(pictureAt(4), Screen::kDelPicture);
      uitest::keepScreenshot(driver_, "circle-list-shield-three");
    }
    nav_->popViewController(false);
    driver_.settle();
  }
  // Checked after both rounds: the friend was only in the first list and the fan only in the
  // second.
  EXPECT_TRUE(localList(Screen::kNotShare).count(kFriendUid)) << "each kind its own store list";
  EXPECT_FALSE(localList(Screen::kNotShare).count(kFanUid));
}

TEST_F(FriendsBlackListTest, AnEmptyListShowsOnlyTheAddItemWhichOpensThePicker) {
  ASSERT_NO_FATAL_FAILURE(open(Screen::kNotShare));
  ASSERT_EQ(screen_->numberOfItems(), 1);
  auto cell = screen_->gridCellAt(0);
  ASSERT_TRUE(cell);
  EXPECT_EQ(pictureAt(0), Screen::kAddPicture);
  uitest::keepScreenshot(driver_, "circle-list-empty");
  // Nothing to delete: a long press does not start delete mode.
  ASSERT_TRUE(driver_.longPress(cell));
  driver_.settle();
  EXPECT_FALSE(screen_->isDel());
  EXPECT_FALSE(screen_->setGridview->isEditing());
  EXPECT_FALSE(screen_->gridCellAt(0)->deleteButton());

  ASSERT_TRUE(tapItem(0));
  driver_.settle();
  auto chooser = picker();
  ASSERT_TRUE(chooser);
  EXPECT_EQ(chooser->className(), "KRContactSelectVc");
  auto* args = chooser->args(KRScreenFactories::kContactSelect);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->bFilteFollowMe, true) << "only contacts who follow me back";
  EXPECT_EQ(args->bMultiSelect, true);
  // No group is set on the screen, so the fixed limit of 99 applies and not one taken from a
  // group's member limit.
  EXPECT_EQ(args->maxCount, Screen::kMaxPicked);
  EXPECT_TRUE(args->alreadyAddUser.empty());
  EXPECT_EQ(args->delegate.lock(), std::static_pointer_cast<KRContactSelectDelegate>(screen_));
  // Cancelling must close the picker and leave the list as it was, with nothing to save.
  args->delegate.lock()->contactSelectDidCancel(*chooser);
  driver_.settle();
  EXPECT_FALSE(nav_->presentedViewController());
  EXPECT_EQ(screen_->numberOfItems(), 1);
  EXPECT_FALSE(saveEnabled());
}

TEST_F(FriendsBlackListTest, ALoadFailureTipsTheServicesTextAndLeavesTheAddItem) {
  host_->api().setReply("GET", kListPath, service::ApiServer::failure("busy", "10001", "系统繁忙"));
  // Uses push and not open: open moves the clock by one second, which is as long as the tip is
  // meant to stay.
  ASSERT_NO_FATAL_FAILURE(push(Screen::kShield));
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing("获取失败，系统繁忙"));
  EXPECT_EQ(screen_->numberOfItems(), 1);
  EXPECT_EQ(screen_->itemKindAt(0), Screen::ItemKind::Add);
  // Two seconds, comfortably past the tip's one second.
  env_.advance(2);
  driver_.settle();
  EXPECT_FALSE(driver_.isShowing("获取失败，系统繁忙")) << "the tip goes";
}

TEST_F(FriendsBlackListTest, ThePickerIsToldTheListedUsersOtherThanMeAndAUserTapOpensTheirPage) {
  seed("not_share", {kMeUid, kFriendUid});
  ASSERT_NO_FATAL_FAILURE(open(Screen::kNotShare));
  ASSERT_EQ(shownUids(), (Uids{kMeUid, kFriendUid}));
  // Two users are listed, so index 2 is the add item.
  ASSERT_TRUE(tapItem(2));
  driver_.settle();
  auto chooser = picker();
  ASSERT_TRUE(chooser);
  Uids already;
  for (const auto& u : chooser->args(KRScreenFactories::kContactSelect)->alreadyAddUser) already.push_back(*u->uid);
  EXPECT_EQ(already, Uids{kFriendUid});
  chooser->args(KRScreenFactories::kContactSelect)->delegate.lock()->contactSelectDidCancel(*chooser);
  driver_.settle();

  // Index 1 is the friend. Outside delete mode a tap on a user opens that person's page.
  ASSERT_TRUE(tapItem(1));
  driver_.settle();
  auto page = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  ASSERT_TRUE(page && page->args(KRScreenFactories::kPersonDynamic));
  EXPECT_EQ(page->args(KRScreenFactories::kPersonDynamic)->userInfo->uid, kFriendUid);
}

// Starts with one user, goes up to three and comes back to one, so that "保存" is seen to depend on
// the difference from the loaded list and not on whether anything was ever edited.
TEST_F(FriendsBlackListTest, SaveFollowsTheDifferenceAndGoingBackAsksOnlyWithChanges) {
  seed("not_share", {kFriendUid});
  ASSERT_NO_FATAL_FAILURE(open(Screen::kNotShare));
  ASSERT_NO_FATAL_FAILURE(add({kFollowingUid, kFanUid}));
  EXPECT_EQ(shownUids(), (Uids{kFriendUid, kFollowingUid, kFanUid}));
  EXPECT_TRUE(saveEnabled());
  EXPECT_TRUE(screen_->isAdd());
  EXPECT_TRUE(screen_->disablePan()) << "dragging the page away would drop the changes";

  // A long press starts delete mode: badges on users only, no add or delete item.
  ASSERT_TRUE(driver_.longPress(screen_->gridCellAt(0)));
  driver_.settle();
  EXPECT_TRUE(screen_->isDel());
  // Three users and nothing else; the same list outside delete mode has 3 + 2 = 5 items, as
  // checked below.
  EXPECT_EQ(screen_->numberOfItems(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(screen_->gridCellAt(i)->deleteButton()) << i;
  uitest::keepScreenshot(driver_, "circle-list-delete-mode");
  tapEmptySpace();
  EXPECT_FALSE(screen_->isDel());
  EXPECT_FALSE(screen_->gridCellAt(0)->deleteButton());
  EXPECT_EQ(screen_->numberOfItems(), 5);

  // With changes, back asks; "取消" stays.
  ASSERT_TRUE(driver_.tap(screen_->titleNavBarLeftButton));
  ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
  EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->message(), Screen::kGiveUpQuestion);
  ASSERT_TRUE(driver_.tapAlertButton(Screen::kCancel));
  driver_.settle();
  EXPECT_TRUE(onTop());

  ASSERT_NO_FATAL_FAILURE(remove(kFollowingUid));
  EXPECT_TRUE(saveEnabled()) << "still one more than loaded";
  ASSERT_NO_FATAL_FAILURE(remove(kFanUid));
  // The list is the loaded one again, so both change flags are down, the button is off and the
  // page may be dragged away.
  EXPECT_EQ(shownUids(), Uids{kFriendUid});
  EXPECT_FALSE(saveEnabled());
  EXPECT_FALSE(screen_->hasChanges());
  EXPECT_FALSE(screen_->disablePan());

  ASSERT_TRUE(driver_.tap(screen_->titleNavBarLeftButton));
  driver_.settle();
  EXPECT_TRUE(ui::AlertView::visibleAlerts().empty()) << "nothing to give up";
  EXPECT_FALSE(onTop());
  // Neither count can be negative, so a sum of zero means that neither path was called.
  EXPECT_EQ(host_->api().requestCount(kAddPath) + host_->api().requestCount(kDeletePath), 0u);
}

TEST_F(FriendsBlackListTest, GivingUpChangesSendsNothing) {
  seed("shield", {kFriendUid, kFollowingUid});
  ASSERT_NO_FATAL_FAILURE(open(Screen::kShield));
  ASSERT_NO_FATAL_FAILURE(remove(kFollowingUid));
  ASSERT_TRUE(driver_.tap(screen_->titleNavBarLeftButton));
  ASSERT_TRUE(driver_.tapAlertButton(Screen::kConfirm));
  driver_.settle();
  EXPECT_FALSE(onTop());
  // Goes past the half-second leave delay, so a request sent on leaving would be counted below.
  env_.advance(1);
  EXPECT_EQ(host_->api().requestCount(kAddPath) + host_->api().requestCount(kDeletePath), 0u);
  EXPECT_EQ(serviceList("shield"), (std::set<std::string>{kFriendUid, kFollowingUid}));
  // The local copy changes only when a change is answered, so a dropped removal leaves it as it
  // was loaded.
  EXPECT_EQ(localList(Screen::kShield), (std::set<std::string>{kFriendUid, kFollowingUid}));
}

// One net change per user: a user removed and added back is only added (a
// deletion sent beside the addition could land last and drop the user).
TEST_F(FriendsBlackListTest, ASaveSendsOneNetChangePerUser) {
  using Multi = std::multiset<std::string>;
  // Each case loads a list, edits it and states the requests expected. In the third, 100842 and
  // 100843 are loaded; removing 100842, adding 100845 and adding 100842 back shows 100843, 100845,
  // 100842. Nobody is left to delete, and all three are sent as additions.
  const struct Case {
    const char* name;
    Uids loaded;
    Uids steps;
    // Users removed and not listed at the end, once each however often they were removed. This
    // includes a user added and removed in the same session: in the last case 100846 was never on
    // the service, yet its deletion is expected.
    Multi deletions;
    // Empty when the steps add nobody. After any addition it holds every listed user, so adding
    // one to three loaded users expects four requests.
    Multi additions;
    // What the service and the settings store must both hold once the replies are in.
    std::set<std::string> after;
  } cases[] = {
      {"remove one", {kFriendUid, kFollowingUid}, {"-100843"}, {kFollowingUid}, {}, {kFriendUid}},
      {"add one to three",
       {kFriendUid, kFollowingUid, kFanUid},
       {"+100845"},
       {},
       {kFriendUid, kFollowingUid, kFanUid, kStrangerUid},
       {kFriendUid, kFollowingUid, kFanUid, kStrangerUid}},
      {"remove and add back with another",
       {kFriendUid, kFollowingUid},
       {"-100842", "+100845", "+100842"},
       {},
       {kFollowingUid, kStrangerUid, kFriendUid},
       {kFriendUid, kFollowingUid, kStrangerUid}},
      {"removed twice, added back between",
       {kFriendUid, kFollowingUid},
       {"-100842", "+100842", "-100842", "+100846"},
       {kFriendUid},
       {kFollowingUid, kSixthUid},
       {kFollowingUid, kSixthUid}},
      {"add then remove both with one removal kept",
       {kFriendUid, kFollowingUid, kFanUid},
       {"+100846", "+100847", "-100846", "-100842"},
       {kSixthUid, kFriendUid},
       {kFollowingUid, kFanUid, kSeventhUid},
       {kFollowingUid, kFanUid, kSeventhUid}},
  };
  for (int shareType : {Screen::kNotShare, Screen::kShield}) {
    const std::string kind(Screen::textsFor(shareType).listType);
    for (const auto& c : cases) {
      SCOPED_TRACE(kind + ": " + c.name);
      // Both the service's table and the local lists are emptied, because the cases share one
      // account and a leftover entry could make a wrong result look right.
      host_->store().with([&](SQLite::Database& db) { db.exec("DELETE FROM contact_circle_blocks"); });
      clearLocalLists();
      seed(kind, c.loaded);
      ASSERT_NO_FATAL_FAILURE(open(shareType));
      ASSERT_EQ(shownUids(), c.loaded);
      ASSERT_NO_FATAL_FAILURE(edit(c.steps));
      ASSERT_TRUE(saveEnabled());
      // Forgets the load, so only what the save sends is counted.
      host_->api().clearRequests();
      ASSERT_TRUE(driver_.tap(screen_->titleNavBarRightBtn));
      driver_.settle();
      // The replies may come after the screen has left, so the wait covers leaving and both lists
      // together.
      ASSERT_TRUE(waitTicking([&] {
        return !onTop() && serviceList(kind) == c.after && localList(shareType) == c.after;
      })) << "the service and the store agree";
      // Leaves time for a repeated or late request to be recorded before the exact counts are
      // compared.
      env_.advance(1);
      EXPECT_EQ(sentUids(kDeletePath, kind), c.deletions);
      EXPECT_EQ(sentUids(kAddPath, kind), c.additions);
      EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
      screen_.reset();
    }
  }
}

TEST_F(FriendsBlackListTest, AFailedChangeAlertsKeepsThatEntryAndTheScreenStillLeavesAfterHalfASecond) {
  seed("not_share", {kFriendUid, kFollowingUid});
  ASSERT_NO_FATAL_FAILURE(open(Screen::kNotShare));
  // Confirms the starting point: 100843 has to be in the local copy for its removal to be visible
  // later.
  ASSERT_EQ(localList(Screen::kNotShare), (std::set<std::string>{kFriendUid, kFollowingUid}));
  // Leaves the friend, the fan and the stranger listed and the followed user removed: one deletion
  // and three additions.
  ASSERT_NO_FATAL_FAILURE(edit({"-100843", "+100844", "+100845"}));

  // Every reply held; the fan's addition refused.
  auto gate = std::make_shared<test::RouteGate>();
  for (const char* path : {kAddPath, kDeletePath}) {
    // Fetched for each path before it is replaced, so the accepted changes still reach the real
    // handler and alter the service's list.
    auto real = host_->api().handlerFor("POST", path);
    host_->api().setHandler("POST", path, [gate, real](const service::ApiRequest& request) {
      gate->wait();
      // The refusal comes in the body of a reply with status 200, so the screen has to read the
      // body to notice it.
      if (request.param("uid") == std::string(kFanUid))
        return service::ApiReply{200, service::ApiServer::failure("busy", "10001", "系统繁忙").dump()};
      return real(request);
    });
  }
  gate->close();
  ASSERT_TRUE(driver_.tap(screen_->titleNavBarRightBtn));
  EXPECT_TRUE(driver_.isShowing(Screen::kSavingText));
  // Time moves in two steps, 0.4 s and then 0.1 s, to pin the leave at 0.5 s while every reply is
  // still held.
  env_.advance(Screen::kLeaveDelay - 0.1);
  driver_.settle();
  EXPECT_TRUE(onTop()) << "not before half a second";
  env_.advance(0.1);
  driver_.settle();
  EXPECT_FALSE(onTop()) << "whatever the replies";
  // Opened only after the screen has left the stack, so the replies have to update the store and
  // raise the alert without it being on top.
  gate->open();

  // From the loaded friend and followed user, the deletion drops the followed user, the stranger
  // is added, and the refused fan stays out.
  const std::set<std::string> after{kFriendUid, kStrangerUid};
  ASSERT_TRUE(waitTicking([&] { return localList(Screen::kNotShare) == after; }));
  // A wait of its own, since the alert comes from a different reply than the store's changes and
  // may arrive later.
  ASSERT_TRUE(waitTicking([&] { return !ui::AlertView::visibleAlerts().empty(); }));
  std::vector<std::string> messages;
  for (const auto& a : ui::AlertView::visibleAlerts()) messages.push_back(a->message());
  // Exactly one alert, with the service's text, for the one refused change.
  EXPECT_EQ(messages, std::vector<std::string>{"系统繁忙"});
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  EXPECT_EQ(serviceList("not_share"), after);
  EXPECT_EQ(sentUids(kDeletePath, "not_share"), std::multiset<std::string>{kFollowingUid});
  // The friend was loaded and never touched, but is sent as well, because any addition sends every
  // listed user. The refused fan is counted too, as the request was made.
  EXPECT_EQ(sentUids(kAddPath, "not_share"), (std::multiset<std::string>{kFriendUid, kFanUid, kStrangerUid}));
}

}  // namespace friends_black_list_view_controller_test
}  // namespace parlix
