// The member picker on a signed-in client against the local service: a
// conference's members chosen and reported, a gift's single receiver, the
// limit, select-all and the signed-in user never listed.
#include <gtest/gtest.h>

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "data/KRGroupsManager.h"
#include "data/KRSettingConfig.h"
#include "platform/base/Clock.h"
#include "groups/test/GroupScreensTest.h"
#include "groups/members/KRGroupMemberSelectVc.h"
#include "platform/ui/Button.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace kr_group_member_select_vc_e2e_test {

using Picker = KRGroupMemberSelectVc;
using Members = std::vector<std::shared_ptr<KRGroupMemberInfo>>;

// The account that signs in. createGroup is given 20072 instead, so here this user is a plain
// member of the group whom the picker has to leave out.
constexpr const char* kOwnerUid = "20071";

// Seeds one group of four people, signs one of them in and opens pickers on that group. What a
// picker reports is kept as lists of uids, so the tests compare plain strings in the order
// reported.
class KRGroupMemberSelectVcEndToEndTest : public test::GroupScreensTest {
 protected:
  void SetUp() override {
    GroupScreensTest::SetUp();
    // The callback fills the service's store and leaves the new group's id in group_, which open()
    // needs later.
    startWithAccounts("memberpicker", {{"13800000071", "pass-o", kOwnerUid, "阿明"}},
                      [this](service::ServiceStore& store) {
                        store.updateUser(kOwnerUid, {{"nickname", "阿明"}});
                        const char* more[][2] = {{"20072", "小林"}, {"20073", "Bob"}, {"20074", "安娜"}};
                        for (const auto& m : more) store.putUser(m[0], {{"nickname", m[1]}, {"name", m[1]}});
                        group_ = store.createGroup("20072", {{"name", "骑行队"}, {"cat1", 2}});
                        for (const char* uid : {kOwnerUid, "20073", "20074"}) store.addMember(group_, uid);
                        // The role puts 20074 ahead of 20073 in the picker although 20073 was
                        // added first; the first test relies on that order.
                        store.setRole(group_, "20074", service::ServiceStore::kRoleAdmin);
                      });
    // A fatal assertion inside a helper returns from that helper only, so SetUp has to stop by
    // itself before it signs in.
    if (HasFatalFailure()) return;
    showSignedIn("13800000071", "pass-o", kOwnerUid);
  }

  // Overwrites the group and the report callback in its own copy of the arguments; the rest stays
  // as the test set it. On failure it records the reason and returns null, so callers assert on
  // the result before using it.
  std::shared_ptr<Picker> open(KRScreenFactories::GroupMemberSelectArgs args) {
    args.groupInfo = std::make_shared<KRGroupInfo>();
    args.groupInfo->setGroupId(group_);
    args.didSelectContacts = [this](const Members& chosen) { reported_.push_back(uidsOf(chosen)); };
    auto picker = std::dynamic_pointer_cast<Picker>(KRScreenFactories::make(KRScreenFactories::kGroupMemberSelect, args));
    EXPECT_TRUE(picker) << "the real picker is registered";
    if (!picker) return nullptr;
    nav_->pushViewController(picker, false);
    driver_.settle();
    // The members arrive after the push, so the wait ends on a filled list. The settle after it
    // lets the rows appear before a test taps one by name.
    if (!waitTicking([&] { return !picker->allGroupMembers.empty(); })) {
      ADD_FAILURE() << "the members never came";
      return nullptr;
    }
    driver_.settle();
    return picker;
  }
  // Keeps the order of the members. A missing uid becomes "?" so that it fails a comparison
  // instead of silently shortening the list.
  static std::vector<std::string> uidsOf(const Members& members) {
    std::vector<std::string> out;
    for (const auto& m : members) out.push_back(m->uid.value_or("?"));
    return out;
  }
  // Sets the uid and nothing else, so a preselected member can be matched with the loaded list by
  // uid alone.
  static std::shared_ptr<KRGroupMemberInfo> memberWithUid(const std::string& uid) {
    auto m = std::make_shared<KRGroupMemberInfo>();
    m->uid = uid;
    return m;
  }

  std::string group_;
  // One entry for each call of didSelectContacts, oldest first. An empty entry is a report of
  // nobody, which differs from no report at all.
  std::vector<std::vector<std::string>> reported_;
};

TEST_F(KRGroupMemberSelectVcEndToEndTest, AConferenceKeepsItsMembersAndReportsThemWithTheNewOnes) {
  KRScreenFactories::GroupMemberSelectArgs args;
  args.sourceType = 5;
  // Already in the conference: a member and one who left the group.
  args.selectedMembers = {memberWithUid("20073"), memberWithUid("29999")};
  auto picker = open(args);
  ASSERT_TRUE(picker);
  EXPECT_EQ(uidsOf(picker->allGroupMembers), (std::vector<std::string>{"20072", "20074", "20073"}))
      << "managers first, never the signed-in user";
  // 29999 is not among the group's members, so of the two passed in only 20073 stays chosen.
  EXPECT_EQ(uidsOf(picker->selectedMembers), (std::vector<std::string>{"20073"}));
  EXPECT_TRUE(driver_.isShowing("继续选择要参加会议的成员"));
  EXPECT_TRUE(driver_.isShowing("全选"));
  ASSERT_TRUE(driver_.tap("安娜"));
  driver_.settle();
  EXPECT_EQ(picker->bottomGrid->subviews().size(), 4u) << "two chosen, each a picture and its button";
  uitest::keepScreenshot(driver_, "group-member-picker-conference");
  ASSERT_TRUE(driver_.tap(picker->bottomAddBtn));
  // Exactly one report after two taps: choosing 安娜 reported nothing, and the add button reported
  // the whole choice.
  ASSERT_EQ(reported_.size(), 1u);
  // The order is that of choosing, not of the list: 20073 was there from the start and 20074 was
  // tapped later, though the list shows 20074 first.
  EXPECT_EQ(reported_[0], (std::vector<std::string>{"20073", "20074"}));

  // Select-all takes everyone; then nothing more can be added, and it clears.
  ASSERT_TRUE(driver_.tap("全选"));
  driver_.settle();
  // Four people are in the group and the signed-in one is not listed, which leaves three.
  EXPECT_EQ(picker->selectedMembers.size(), 3u);
  EXPECT_TRUE(driver_.isShowing("全不选"));
  ASSERT_TRUE(driver_.tap("全不选"));
  driver_.settle();
  EXPECT_TRUE(picker->selectedMembers.empty());
  EXPECT_TRUE(driver_.isShowing("全选"));
}

TEST_F(KRGroupMemberSelectVcEndToEndTest, AGiftHasOneReceiverReportedAtEveryTap) {
  KRScreenFactories::GroupMemberSelectArgs args;
  args.sourceType = 6;
  args.bMultiSelect = false;
  // Starting with 20072 chosen makes replacement visible: a picker that added instead would report
  // two uids after the tap on Bob.
  args.selectedMembers = {memberWithUid("20072")};
  auto picker = open(args);
  ASSERT_TRUE(picker);
  EXPECT_TRUE(driver_.isShowing("选择赠送礼物的成员"));
  EXPECT_FALSE(driver_.isShowing("全选")) << "no select-all for a gift";
  // With the bottom bar hidden there is no add button to press, so the tap on a row must itself
  // make the report.
  EXPECT_TRUE(picker->bottomView->isHidden());
  ASSERT_TRUE(driver_.tap("Bob"));
  driver_.settle();
  ASSERT_EQ(reported_.size(), 1u);
  EXPECT_EQ(reported_[0], (std::vector<std::string>{"20073"})) << "the new receiver replaces the old";
  uitest::keepScreenshot(driver_, "group-member-picker-gift");
  ASSERT_TRUE(driver_.tap("Bob"));
  driver_.settle();
  ASSERT_EQ(reported_.size(), 2u);
  EXPECT_TRUE(reported_[1].empty()) << "tapping the chosen one reports nobody";
}

// Both pickers get the same arguments and the same callback, so the way each was shown is the only
// difference. It skips open() because that pushes the picker and waits for members, which
// cancelling does not need.
TEST_F(KRGroupMemberSelectVcEndToEndTest, CancelIsHeardOnlyWhenPresented) {
  bool cancelled = false;
  KRScreenFactories::GroupMemberSelectArgs args;
  args.groupInfo = std::make_shared<KRGroupInfo>();
  args.groupInfo->setGroupId(group_);
  args.didCancel = [&] { cancelled = true; };
  auto pushed = std::dynamic_pointer_cast<Picker>(KRScreenFactories::make(KRScreenFactories::kGroupMemberSelect, args));
  ASSERT_TRUE(pushed);
  nav_->pushViewController(pushed, false);
  driver_.settle();
  pushed->backAction(nullptr);
  driver_.settle();
  EXPECT_FALSE(cancelled);
  EXPECT_NE(nav_->topViewController(), pushed) << "popped";

  auto presented = std::dynamic_pointer_cast<Picker>(KRScreenFactories::make(KRScreenFactories::kGroupMemberSelect, args));
  nav_->presentViewController(presented, false);
  driver_.settle();
  presented->backAction(nullptr);
  // Checked without settling first, so didCancel has to have run by the time backAction returns.
  EXPECT_TRUE(cancelled);
}

// The source types, each opened as its caller opens it: the header, the
// select-all button, the one-time notice of the whisper types and who shows
// as chosen.
TEST_F(KRGroupMemberSelectVcEndToEndTest, EachSourceTypeHasItsHeaderButtonNoticeAndChoice) {
  struct Case {
    int sourceType;
    const char* header;
    bool selectAll;
    bool notice;
    std::vector<std::string> chosen;
  };
  // The order of the rows matters. The notice flags outlive a picker, so the second row of type 1
  // expects no notice, while type 2 still shows its own because it has a separate flag.
  const Case cases[] = {
      {1, "选择不想让哪些成员看到此密语", true, true, {"20073"}},
      {1, "选择不想让哪些成员看到此密语", true, false, {"20073"}},  // the notice shows once
      {2, "选择不想让哪些成员看到此密语", true, true, {"20073"}},
      {2, "选择不想让哪些成员看到此密语", true, false, {"20073"}},
      {3, "选择不想让哪些成员看到此密语", true, false, {"20073"}},
      {4, "选择要参加会议的成员", true, false, {"20073"}},
      {5, "继续选择要参加会议的成员", true, false, {"20073"}},
      {6, "选择赠送礼物的成员", false, false, {"20073"}},
      {9, "选择不想让哪些成员看到此密语", true, false, {"20073"}},  // unknown types read as 3
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sourceType);
    KRScreenFactories::GroupMemberSelectArgs args;
    args.sourceType = c.sourceType;
    args.bMultiSelect = c.sourceType != 6;
    // The signed-in user is passed in as already chosen to show that the picker drops that uid and
    // keeps 20073.
    args.selectedMembers = {memberWithUid("20073"), memberWithUid(kOwnerUid)};
    auto picker = open(args);
    ASSERT_TRUE(picker);
    EXPECT_EQ(Picker::headerTextFor(c.sourceType), c.header);
    // While a notice is up the header need not be visible; those cases check it again once the
    // notice is gone.
    EXPECT_TRUE(driver_.isShowing(c.header) || c.notice);
    // Being attached to a parent is what counts as showing: the view object stays reachable after
    // its removal, as the check after the tap uses it.
    EXPECT_EQ(picker->noticeView && picker->noticeView->superview() != nullptr, c.notice);
    if (c.notice) {
      EXPECT_TRUE(c.sourceType == 1 ? KRSettingConfig::staticInstance().bImageWhisperNotice()
                                    : KRSettingConfig::staticInstance().bSoundWhisperNotice())
          << "the flag is set at once";
      uitest::keepScreenshot(driver_, "group-member-picker-notice-" + std::to_string(c.sourceType));
      ASSERT_TRUE(driver_.tap(picker->noticeView));
      driver_.settle();
      EXPECT_FALSE(picker->noticeView->superview()) << "a tap anywhere takes it away";
      EXPECT_TRUE(driver_.isShowing(c.header));
    }
    EXPECT_EQ(driver_.isShowing("全选"), c.selectAll);
    EXPECT_EQ(uidsOf(picker->selectedMembers), c.chosen) << "never the signed-in user";
    // Without the pop, the texts of this picker could still be on the stack when the next case
    // looks for its own.
    nav_->popViewController(false);
    driver_.settle();
  }
}

// The picker's own search: the screen slides up under a faded title bar, the
// list filters by nickname or pinyin, and a result row ends the search and
// toggles that member.
TEST_F(KRGroupMemberSelectVcEndToEndTest, SearchingFiltersByNameOrPinyinAndAResultTogglesItsMember) {
  auto picker = open({});
  ASSERT_TRUE(picker);
  // Taken before the search starts, as the frame has to return to exactly this once a search ends.
  const ui::Rect resting = picker->view()->frame();
  const double barHeight = picker->titleNavBar->frame().height();
  // As a touch on the bar starts it.
  ASSERT_TRUE(picker->searchBar->becomeFirstResponder());
  EXPECT_TRUE(picker->isSearching());
  // Read before the clock moves: the end time less the present uptime is then the full length of
  // the animation.
  EXPECT_NEAR(ui::View::animationsEndTime() - base::Clock::uptime(), Picker::kSearchDuration, 1e-6);
  // The frame holds its final value at once, even while the animation runs. The top rises by
  // kSearchShift and the height grows by that plus two bars, so the bottom edge ends barHeight +
  // kBottomHeight lower than at rest.
  EXPECT_EQ(picker->view()->frame(),
            ui::Rect(resting.x(), resting.y() - Picker::kSearchShift, resting.width(),
                     resting.height() + Picker::kSearchShift + barHeight + Picker::kBottomHeight));
  EXPECT_EQ(picker->titleNavBar->alpha(), 0);
  env_.advance(Picker::kSearchDuration);
  driver_.settle();

  const struct {
    const char* typed;
    std::vector<std::string> found;
  } searches[] = {
      {"an", {"20074"}},      // the pinyin of 安娜
      {"xl", {"20072"}},      // the initials of 小林
      {"BOB", {"20073"}},     // the name, case ignored
      {"林", {"20072"}},
      {"zz", {}},
  };
  for (const auto& s : searches) {
    SCOPED_TRACE(s.typed);
    picker->searchBar->setText(s.typed);
    driver_.settle();
    EXPECT_EQ(uidsOf(picker->filterMembers), s.found);
    // The results table stays up even for "zz", which finds nobody.
    EXPECT_EQ(picker->searchTableView->isHidden(), false);
  }
  picker->searchBar->setText("an");
  driver_.settle();
  uitest::keepScreenshot(driver_, "group-member-picker-search");
  // "an" finds only 20074, so row 0 is 安娜.
  ASSERT_TRUE(driver_.tap(picker->searchTableView->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0))));
  driver_.settle();
  EXPECT_FALSE(picker->isSearching());
  EXPECT_EQ(picker->view()->frame(), resting);
  EXPECT_EQ(picker->titleNavBar->alpha(), 1);
  EXPECT_EQ(uidsOf(picker->selectedMembers), std::vector<std::string>{"20074"});
  env_.advance(Picker::kSearchDuration);
  driver_.settle();
  // The frame and the title bar are back at once, but the table is checked only after the
  // animation's time has passed.
  EXPECT_TRUE(picker->searchTableView->isHidden());

  // Cancel ends a search without choosing.
  ASSERT_TRUE(driver_.tap(picker->searchBar));
  picker->searchBar->setText("bob");
  driver_.settle();
  // Calls the delegate method directly, as the search bar would on a cancel.
  picker->cancelButtonClicked(*picker->searchBar);
  env_.advance(Picker::kSearchDuration);
  driver_.settle();
  EXPECT_FALSE(picker->isSearching());
  EXPECT_EQ(picker->view()->frame(), resting);
  // "bob" had a result, yet the choice is still the one made in the first search.
  EXPECT_EQ(uidsOf(picker->selectedMembers), std::vector<std::string>{"20074"});
}

}  // namespace kr_group_member_select_vc_e2e_test
}  // namespace parlix
