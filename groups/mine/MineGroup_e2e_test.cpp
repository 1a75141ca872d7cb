// My groups and my unions on a signed-in client against the local service,
// used as a person uses them: the lists by relation with the applications
// still waiting, the search over all of them, pull to refresh, the empty
// pictures, and the union entries.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Contacts/FriendsSearchOverlay.h"
#include "Utils/KRSearchBar.h"
#include "groups/home/GroupHomePageViewController.h"
#include "groups/mine/MineGroupViewController.h"
#include "groups/test/GroupScreensTest.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PullToRefreshView.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace mine_group_e2e_test {

using nlohmann::json;
using Screen = MineGroupViewController;

// The first pair signs in and has its lists checked. The second only owns groups on the service,
// so the first user's relation to those groups is whatever role addMember gives.
constexpr const char* kAccount = "13800000173";
constexpr const char* kUid = "20173";
constexpr const char* kFriendAccount = "13800000174";
constexpr const char* kFriend = "20174";

// Keeps the list's order, so comparing the result checks sorting as well as content. A group
// without a name becomes an empty string instead of being dropped, which keeps the counts honest.
std::vector<std::string> namesOf(const std::vector<Screen::GroupPtr>& groups) {
  std::vector<std::string> names;
  for (const auto& g : groups) names.push_back(g->name().value_or(""));
  return names;
}

// Each test calls start first, then applyTo where it needs waiting applications, then open. The
// group ids below are filled only by seedGroups, so they stay empty after start(false), and
// applyTo has nothing to work with there.
class MineGroupEndToEndTest : public test::GroupScreensTest {
 protected:
  // Groups of every relation and kind: the user's own, joined, unions and
  // what the lists never show.
  void seedGroups(service::ServiceStore& store) {
    // The second group, 家人, has cat1 1 and is expected ahead of this one with cat1 2. Creation
    // order and pinyin (dushuhui, jiaren) would both put it second, so the pair shows that kind
    // outranks either.
    store.createGroup(kUid, {{"name", "读书会"}, {"cat1", 2}, {"intra", "每月一本"}, {"maxMembers", 50}});
    store.createGroup(kUid, {{"name", "家人"}, {"cat1", 1}, {"maxMembers", 20}});
    const std::string hikers = store.createGroup(kFriend, {{"name", "Hikers"}, {"cat1", 2}, {"maxMembers", 200}});
    store.addMember(hikers, kUid);
    const std::string runners = store.createGroup(kFriend, {{"name", "夜跑团"}, {"cat1", 2}, {"maxMembers", 200}});
    // An administrator's role in an ordinary group still counts as joined. The same role in a
    // union, further down, counts as managed.
    store.addMember(runners, kUid, service::ServiceStore::kRoleAdmin);
    // The user is a member of this chat room and of the group chat after it, yet neither may
    // appear in a list. Without the filter by kind the joined list would grow from two names to
    // four.
    const std::string room = store.createGroup(kFriend, {{"name", "聊天室"}, {"cat1", 3}});
    store.addMember(room, kUid);
    const std::string chat = store.createGroup(kFriend, {{"name", "临时群聊"}, {"cat1", 0}});
    store.addMember(chat, kUid);
    // Unions: owned, managed, followed and as a VIP.
    store.createGroup(kUid, {{"name", "户外联盟"}, {"cat1", 2}, {"cat2", 1}});
    // cat2 1 is what sets the unions apart from the ordinary groups here, which leave it out; cat1
    // is 2 in both.
    const std::string managed = store.createGroup(kFriend, {{"name", "跑步联盟"}, {"cat1", 2}, {"cat2", 1}});
    store.addMember(managed, kUid, service::ServiceStore::kRoleAdmin);
    const std::string followed = store.createGroup(kFriend, {{"name", "Book Union"}, {"cat1", 2}, {"cat2", 1}});
    store.addMember(followed, kUid);
    const std::string vip = store.createGroup(kFriend, {{"name", "摄影联盟"}, {"cat1", 2}, {"cat2", 1}});
    store.addMember(vip, kUid, service::ServiceStore::kRoleVip);
    // Waiting for approval.
    photo_ = store.createGroup(kFriend, {{"name", "摄影小组"}, {"cat1", 1}, {"settings", R"({"APPLY_ROLE":1})"}});
    // The user is not added to either of these two groups. They reach the applied list only once
    // applyTo has sent an application, and the ids are kept for that.
    birds_ = store.createGroup(kFriend, {{"name", "观鸟"}, {"cat1", 1}, {"settings", R"({"APPLY_ROLE":1})"}});
    hikers_ = hikers;
  }

  // With withGroups false the store holds no groups at all, which the tests of the empty pictures
  // need. The seeding is handed over as a callback because the store belongs to the service being
  // started.
  void start(bool withGroups) {
    startWithAccounts("minegroups", {{kAccount, "pass-a", kUid, "阿明"}, {kFriendAccount, "pass-b", kFriend, "小林"}},
                      [&](service::ServiceStore& store) {
                        if (withGroups) seedGroups(store);
                      });
    // A fatal assertion inside a called function ends only that function, so its failure has to be
    // checked here before going on. ASSERT_NO_FATAL_FAILURE does the same for the next step and
    // for the callers of start.
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(showSignedIn(kAccount, "pass-a", kUid));
    // The screen takes its joined groups from the groups manager. Waiting for the first load lets
    // the tests compare those lists right after open, without another wait.
    ASSERT_TRUE(waitTicking([&] { return groups_->groupsHasLoaded(); }));
  }

  // Applies through the client's own engine, so the signed-in user is the applicant and start must
  // have run. A refused application leaves done false, and the wait then runs out and names the
  // group.
  void applyTo(const std::string& gid) {
    bool done = false;
    auto engine = KorvaleEngine::shareInstancePtr();
    sendEngineRequest(
        *engine, [&](const KREngineReply& reply) { done = isGoodReply(reply); },
        [&](int32_t tag, base::Error* error) { return engine->groupApplyAddWitGroupId(gid, std::string("hi"), tag, error); },
        "apply");
    ASSERT_TRUE(waitTicking([&] { return done; })) << gid;
  }

  // Builds the screen through the factory, which also checks that it is registered for this key.
  // ASSERT cannot be used in a function that returns a value, so a failure gives null and each
  // caller asserts on the result.
  std::shared_ptr<Screen> open(int32_t type) {
    auto screen = std::dynamic_pointer_cast<Screen>(KRScreenFactories::make(KRScreenFactories::kMineGroup, {type}));
    EXPECT_TRUE(screen) << "the real screen is registered";
    if (!screen) return nullptr;
    nav_->pushViewController(screen, false);
    driver_.settle();
    return screen;
  }

  // A missing image gives a readable word instead of a null access, so a failed comparison prints
  // what was found.
  std::string pictureOf(const Screen& screen) const {
    auto image = screen.noGroupsTipImageView->image();
    return image ? image->name() : "(none)";
  }

  // The hot-groups screen set up for the unions' category.
  void expectFindUnions() {
    // The target is a placeholder in this setup, so the check reads the arguments it was made with
    // instead of its content.
    auto find = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
    ASSERT_TRUE(find) << nav_->topViewController()->className();
    const auto* args = find->args(KRScreenFactories::kGroupNearbyNew);
    ASSERT_TRUE(args);
    EXPECT_TRUE(args->isFromSortGroup);
    // Both texts are written out instead of taken from the screen's constants, so changing a
    // constant by mistake fails here.
    EXPECT_EQ(args->titleName, "联盟");
    EXPECT_EQ(args->tagString, "群联盟");
  }

  std::string photo_, birds_, hikers_;
};

TEST_F(MineGroupEndToEndTest, GroupsAreListedByRelationWithTheWaitingApplicationsAndFoundBySearch) {
  ASSERT_NO_FATAL_FAILURE(start(true));
  ASSERT_NO_FATAL_FAILURE(applyTo(photo_));
  // Applied to second, so 观鸟 must come before 摄影小组 in the newest-first check below.
  ASSERT_NO_FATAL_FAILURE(applyTo(birds_));
  auto screen = open(Screen::kGroupMode);
  ASSERT_TRUE(screen);
  // Opening the screen does not wait for the service's reply about applications, so both have to
  // arrive before the three sections and their counts can be compared.
  ASSERT_TRUE(waitTicking([&] { return screen->applyGroups.size() == 2; }));
  driver_.settle();

  EXPECT_TRUE(driver_.isShowing(Screen::kGroupsTitle));
  EXPECT_EQ(namesOf(screen->secretGroups), (std::vector<std::string>{"家人", "读书会"})) << "private groups first";
  EXPECT_EQ(namesOf(screen->publicGroups), (std::vector<std::string>{"Hikers", "夜跑团"}))
      << "an administrator's group counts as joined; chat rooms, group chats and unions never show";
  EXPECT_EQ(namesOf(screen->applyGroups), (std::vector<std::string>{"观鸟", "摄影小组"})) << "newest first";
  EXPECT_EQ(screen->numberOfSectionsInTableView(*screen->tableView), 3);
  for (const char* header : {"创建的群组(2)", "加入的群组(2)", "申请加入的群组(2)"})
    EXPECT_TRUE(driver_.isShowing(header)) << header;
  EXPECT_FALSE(screen->tableView->isHidden());
  EXPECT_FALSE(screen->noGroupsTipView->superview());
  uitest::keepScreenshot(driver_, "mine-groups");

  // The header's bar opens the overlay; typing finds in created, joined and applied order.
  ASSERT_TRUE(driver_.tap(screen->searchBar));
  driver_.settle();
  ASSERT_TRUE(screen->searchView->superview());
  // Nothing has been typed yet: the overlay is open, but it only dims the list and shows no
  // results.
  EXPECT_TRUE(screen->searchTableView->isHidden());
  EXPECT_DOUBLE_EQ(screen->searchMaskVew->alpha(), FriendsSearchOverlay::kMaskAlpha);
  // The rows cover, in turn, a match inside the name of a group only applied to, a match that
  // ignores case, typed text with spaces around it, a match by pinyin (jiaren for 家人), and a text
  // that matches nothing.
  struct Case {
    const char* typed;
    std::vector<std::string> found;
    bool noResultShown;
  } cases[] = {
      {"小组", {"摄影小组"}, false},
      {"hik", {"Hikers"}, false},
      {"  读书 ", {"读书会"}, false},
      {"jiaren", {"家人"}, false},
      {"没有这个群", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    screen->searchBar2->setText(c.typed);
    // The test makes the delegate call itself. The bar's text is set first so that the bar and the
    // argument agree, as they do when a person types.
    screen->textDidChange(*screen->searchBar2, c.typed);
    EXPECT_EQ(namesOf(screen->searchGroups), c.found);
    // The results table shows even when nothing is found, and the label then tells the user so.
    // The mask is fully clear in both cases.
    EXPECT_FALSE(screen->searchTableView->isHidden());
    EXPECT_DOUBLE_EQ(screen->searchMaskVew->alpha(), 0);
    EXPECT_EQ(!screen->noResultTipLabel->isHidden(), c.noResultShown);
  }
  screen->searchBar2->setText("夜跑");
  screen->textDidChange(*screen->searchBar2, "夜跑");
  driver_.settle();
  uitest::keepScreenshot(driver_, "mine-groups-search");

  // Emptied: the results go and the list dims again.
  screen->searchBar2->setText("");
  screen->textDidChange(*screen->searchBar2, "");
  EXPECT_TRUE(screen->searchTableView->isHidden());
  EXPECT_TRUE(screen->noResultTipLabel->isHidden());
  EXPECT_DOUBLE_EQ(screen->searchMaskVew->alpha(), FriendsSearchOverlay::kMaskAlpha);

  // A result opens the group's page.
  screen->searchBar2->setText("Hikers");
  screen->textDidChange(*screen->searchBar2, "Hikers");
  driver_.settle();
  // The name matches one group, so the result is row 0. The settle before it lets the table lay
  // out the cell that is tapped next.
  auto found = screen->searchTableView->cellForRowAtIndexPath(ui::IndexPath{0, 0});
  ASSERT_TRUE(found);
  ASSERT_TRUE(driver_.tap(found));
  driver_.settle();
  // The real group page opens here, not a placeholder, so the group can be compared by id and not
  // just by name.
  auto page = std::dynamic_pointer_cast<GroupHomePageViewController>(nav_->topViewController());
  ASSERT_TRUE(page);
  ASSERT_TRUE(page->groupInfo());
  EXPECT_EQ(page->groupInfo()->groupId(), hikers_);
}

TEST_F(MineGroupEndToEndTest, RepliesOfAppliedGroupsSkipWhatIsJoinedOrMalformedAndAFailureKeepsTheList) {
  ASSERT_NO_FATAL_FAILURE(start(true));
  ASSERT_NO_FATAL_FAILURE(applyTo(photo_));
  ASSERT_NO_FATAL_FAILURE(applyTo(birds_));
  auto screen = open(Screen::kGroupMode);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitTicking([&] { return screen->applyGroups.size() == 2; }));
  // A reply made by hand, since it mixes in what the service would not send: a string and a number
  // between the groups. The joined group's id is a JSON number while the others are strings, so
  // matching has to work across both forms.
  const json reply = {{"apistatus", 1},
                      {"result",
                       json::array({{{"gid", photo_}, {"name", "摄影小组"}, {"cat1", 1}},
                                    "not a group",
                                    {{"gid", std::stoll(hikers_)}, {"name", "Hikers"}, {"cat1", 2}},
                                    42,
                                    {{"gid", birds_}, {"name", "观鸟"}, {"cat1", 1}}})}};
  // The reply's own order is kept: 摄影小组 now comes before 观鸟, the reverse of the newest-first order
  // the service gives.
  screen->doRefreshApplyGroupsRespond(reply);
  EXPECT_EQ(namesOf(screen->applyGroups), (std::vector<std::string>{"摄影小组", "观鸟"}))
      << "a joined group (its id given as a number) is listed only as joined";

  // Two kinds of failure: a reply that carries an error, then no reply at all. Both must leave the
  // two names from before.
  screen->doRefreshApplyGroupsRespond(json{{"apistatus", 0}, {"result", {{"error_code", "20702"}, {"error", "无权限"}}}});
  screen->doRefreshApplyGroupsRespond(std::nullopt);
  EXPECT_EQ(namesOf(screen->applyGroups), (std::vector<std::string>{"摄影小组", "观鸟"})) << "a failure clears nothing";

  // The groups manager's reset re-sorts the joined lists and keeps the applications apart from them.
  ASSERT_TRUE(host_->store().addMember(photo_, kUid));
  // Nothing is called on the screen itself. It hears of the new membership as a listener of the
  // groups manager, which is what the reload below sets off.
  bool finished = false;
  groups_->refreshGroupsWithFinish([&](bool) { finished = true; });
  ASSERT_TRUE(waitTicking([&] { return finished; }));
  // 摄影小组 has cat1 1 and so leads, although by letters it would follow Hikers.
  EXPECT_EQ(namesOf(screen->publicGroups), (std::vector<std::string>{"摄影小组", "Hikers", "夜跑团"}));
  // The group that was approved leaves the applications without a new reply about them, so it is
  // never listed twice.
  EXPECT_EQ(namesOf(screen->applyGroups), (std::vector<std::string>{"观鸟"}));
}

TEST_F(MineGroupEndToEndTest, PullToRefreshReloadsTheJoinedGroupsAndSaysWhetherItWorked) {
  ASSERT_NO_FATAL_FAILURE(start(true));
  auto screen = open(Screen::kGroupMode);
  ASSERT_TRUE(screen);
  // Created after the screen has opened, so only the pull can bring it in. By pinyin (xinlaidequn)
  // it belongs between Hikers and 夜跑团 (yepaotuan), which also checks that the new list is sorted.
  const std::string later = host_->store().createGroup(kFriend, {{"name", "新来的群"}, {"cat1", 2}});
  ASSERT_TRUE(host_->store().addMember(later, kUid));
  screen->refreshControl->triggerRefresh();
  ASSERT_TRUE(waitTicking([&] { return screen->refreshControl->statusLabel()->text() == Screen::kRefreshDone; }));
  EXPECT_EQ(namesOf(screen->publicGroups), (std::vector<std::string>{"Hikers", "新来的群", "夜跑团"}));
  driver_.settle();
  uitest::keepScreenshot(driver_, "mine-groups-refreshed");
  // The first refresh must be over before the next pull, or the second trigger could meet a
  // control that is still loading.
  ASSERT_TRUE(waitTicking([&] { return !screen->refreshControl->isLoading(); }));

  // With the service gone the reload cannot succeed, so the status must change to the failure text
  // while the three joined groups stay.
  stopService();
  screen->refreshControl->triggerRefresh();
  ASSERT_TRUE(waitTicking([&] { return screen->refreshControl->statusLabel()->text() == Screen::kRefreshFailed; }));
  EXPECT_EQ(screen->publicGroups.size(), 3u) << "the lists stay";
}

TEST_F(MineGroupEndToEndTest, WithoutGroupsThePictureShowsUntilTheGroupsManagerBringsGroups) {
  ASSERT_NO_FATAL_FAILURE(start(false));
  auto screen = open(Screen::kGroupMode);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitTicking([&] { return screen->noGroupsTipView->superview() != nullptr; }));
  driver_.settle();
  EXPECT_TRUE(screen->tableView->isHidden());
  EXPECT_EQ(screen->noGroupsTipView->frame().origin, (ui::Point{Screen::kEmptyX, Screen::kEmptyY}));
  // The expected name also goes through Image::named, so the comparison does not depend on how the
  // image spells its name.
  EXPECT_EQ(pictureOf(*screen), ui::Image::named(Screen::kNoGroupPicture)->name());
  uitest::keepScreenshot(driver_, "mine-groups-empty");

  // Joined meanwhile: the next reload of the groups manager brings the list back.
  const std::string gid = host_->store().createGroup(kFriend, {{"name", "Hikers"}, {"cat1", 2}});
  ASSERT_TRUE(host_->store().addMember(gid, kUid));
  // The screen stays open and untouched; only the groups manager reloads. The list returning
  // therefore shows that the empty state is checked again on a reset, not just on opening.
  bool finished = false;
  groups_->refreshGroupsWithFinish([&](bool) { finished = true; });
  ASSERT_TRUE(waitTicking([&] { return finished; }));
  EXPECT_EQ(namesOf(screen->publicGroups), std::vector<std::string>{"Hikers"});
  EXPECT_FALSE(screen->tableView->isHidden());
  EXPECT_FALSE(screen->noGroupsTipView->superview());
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing("加入的群组(1)"));
}

TEST_F(MineGroupEndToEndTest, UnionsAreManagedOrFollowedAndTheUnionEntriesOpenTheirPages) {
  ASSERT_NO_FATAL_FAILURE(start(true));
  // A waiting application exists on purpose. Without it an empty applied list would prove nothing,
  // as there would be nothing to fetch.
  ASSERT_NO_FATAL_FAILURE(applyTo(photo_));
  auto screen = open(Screen::kUnionMode);
  ASSERT_TRUE(screen);
  driver_.settle();
  EXPECT_EQ(namesOf(screen->secretGroups), (std::vector<std::string>{"户外联盟", "跑步联盟"}))
      << "the user's own union first";
  EXPECT_EQ(namesOf(screen->publicGroups), (std::vector<std::string>{"Book Union", "摄影联盟"})) << "a VIP follows";
  // The title counts both sections: two managed and two followed make four.
  EXPECT_TRUE(driver_.isShowing("我的联盟(4)"));
  for (const char* header : {"管理的联盟(2)", "关注的联盟(2)"}) EXPECT_TRUE(driver_.isShowing(header)) << header;
  EXPECT_EQ(screen->numberOfSectionsInTableView(*screen->tableView), 2);
  // Gives a reply about applications time to arrive, had one been asked for, before the list is
  // checked to be empty.
  tickFor(2);
  EXPECT_TRUE(screen->applyGroups.empty()) << "unions ask for no applications";
  uitest::keepScreenshot(driver_, "mine-unions");

  // The title bar's link opens the page about unions in the app.
  ASSERT_TRUE(driver_.tap(Screen::kAboutUnionTitle));
  driver_.settle();
  auto web = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  ASSERT_TRUE(web) << nav_->topViewController()->className();
  const auto* page = web->args(KRScreenFactories::kCommonWeb);
  ASSERT_TRUE(page && page->address);
  // Only the path is compared, which leaves the host open.
  EXPECT_NE(page->address->find(std::string(Screen::kAboutUnionPath)), std::string::npos) << *page->address;
  // Back to the unions screen, where the entry tapped next is.
  nav_->popViewController(false);
  driver_.settle();

  ASSERT_TRUE(driver_.tap(Screen::kFindUnionsEntry));
  driver_.settle();
  expectFindUnions();
}

TEST_F(MineGroupEndToEndTest, WithoutUnionsTheUnionPictureShows) {
  ASSERT_NO_FATAL_FAILURE(start(false));
  auto screen = open(Screen::kUnionMode);
  ASSERT_TRUE(screen);
  // Unlike in group mode, the picture is expected without a further wait, since unions ask for no
  // applications.
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing("我的联盟(0)"));
  EXPECT_TRUE(screen->tableView->isHidden());
  ASSERT_TRUE(screen->noGroupsTipView->superview());
  EXPECT_EQ(pictureOf(*screen), ui::Image::named(Screen::kNoUnionPicture)->name());
  uitest::keepScreenshot(driver_, "mine-unions-empty");
  // The table is hidden while no unions are listed, so the way to find some is this separate
  // button. It must lead to the same screen as the entry in the filled list.
  ASSERT_TRUE(driver_.tap(screen->findUnionsButton));
  driver_.settle();
  expectFindUnions();
}

}  // namespace mine_group_e2e_test
}  // namespace parlix
