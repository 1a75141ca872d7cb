// The contact picker over the followings the local service stores: the
// candidates, the limit with users already added, the search rule, single
// and multiple choice, the strip of chosen avatars, groups instead of people,
// and the one late rebuild when the followings arrive after it opened.

#include "contacts/KRContactSelectVc.h"

#include <gtest/gtest.h>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/KRSearchBar.h"
#include "contacts/KRContactsSetup.h"
#include "Utils/Contacts/SelectContactCell.h"
#include "contacts/test/ContactsServiceTest.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"

namespace parlix::test {
namespace kr_contact_select_vc_e2e_test {

// Keeps each report in turn, so a test can check how many came as well as what the last one held.
class RecordingPickerDelegate : public KRContactSelectDelegate {
 public:
  void contactSelectVc(ui::ViewController&, const std::vector<SelectedContact>& contacts) override {
    picks.push_back(contacts);
  }
  void contactSelectDidCancel(ui::ViewController&) override { ++cancels; }

  // An entry without a user, such as a chosen group, gives an empty string, so the result has as
  // many items as the report. Without a report the list is empty, and the early return keeps
  // back() from being called on an empty vector.
  std::vector<std::string> lastUids() const {
    std::vector<std::string> out;
    if (picks.empty()) return out;
    for (const auto& e : picks.back()) out.push_back(e.user ? e.user->uid.value_or("") : "");
    return out;
  }

  std::vector<std::vector<SelectedContact>> picks;
  int cancels = 0;
};

class KRContactSelectVcTest : public ContactsServiceTest {
 protected:
  void SetUp() override {
    ContactsServiceTest::SetUp();
    // The picker is made through the factories, so they must be filled before open() asks for it.
    installContactsScreens();
  }

  // The picker as the factory makes it, presented over a plain stack.
  void open(KRScreenFactories::ContactSelectArgs args) {
    // The arguments were taken by value, so the recording delegate can be put in without touching
    // the caller's copy.
    args.delegate = delegate;
    showInNavigation(std::make_shared<ui::ViewController>());
    auto made = KRScreenFactories::make(KRScreenFactories::kContactSelect, args);
    picker = std::dynamic_pointer_cast<KRContactSelectVc>(made);
    // A failed ASSERT leaves just this helper, not the test that called it. That is why the tests
    // wrap open() in ASSERT_NO_FATAL_FAILURE before they use `picker`.
    ASSERT_TRUE(picker) << "the real picker is registered for its kind";
    nav->presentViewController(picker, false);
    driver.settle();
  }
  std::vector<std::string> candidateNames() const {
    std::vector<std::string> out;
    for (const auto& u : picker->candidates) out.push_back(u->nickName().value_or(""));
    return out;
  }
  static std::shared_ptr<KRUserInfo> user(const std::string& uid) {
    auto u = std::make_shared<KRUserInfo>();
    u->uid = uid;
    return u;
  }
  std::string buttonTitle() const { return picker->bottomAddBtn->currentTitle(); }
  bool limitShown() const { return driver.isShowing(KRContactSelectVc::kLimitText); }

  // The picker holds its delegate weakly, so the fixture has to own it for the length of the test.
  std::shared_ptr<RecordingPickerDelegate> delegate = std::make_shared<RecordingPickerDelegate>();
  std::shared_ptr<KRContactSelectVc> picker;
};

TEST_F(KRContactSelectVcTest, CandidatesLeaveOutAddedUsersAndWithTheFilterThoseWhoDoNotFollowBack) {
  // The stored followings are 20002 张三, 20003 alice, 20004 9号, 20005 李四 and 20006 Bob. Chinese
  // names sort by pinyin, so 李四 comes under L and 张三 under Z, while a name that begins with a
  // digit goes under "#". 张三 and alice are the two who follow back, so adding both empties the
  // filtered list.
  const struct {
    const char* what;
    bool followBackOnly;
    std::vector<std::string> already;
    std::vector<std::string> names;
    std::vector<std::string> keys;
  } cases[] = {
      {"everyone, other last", false, {}, {"alice", "Bob", "李四", "张三", "9号"}, {"A", "B", "L", "Z", "#"}},
      {"an added user is never listed", false, {"20006"}, {"alice", "李四", "张三", "9号"}, {"A", "L", "Z", "#"}},
      {"follow-back only", true, {}, {"alice", "张三"}, {"A", "Z"}},
      {"nobody left: one empty section, the index only the search symbol", true, {"20002", "20003"}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KRScreenFactories::ContactSelectArgs args;
    args.bFilteFollowMe = c.followBackOnly;
    for (const auto& uid : c.already) args.alreadyAddUser.push_back(user(uid));
    ASSERT_NO_FATAL_FAILURE(open(args));
    EXPECT_EQ(candidateNames(), c.names);
    EXPECT_EQ(picker->allIndexKeys, c.keys);
    // With no keys the table still has one section, hence the floor of 1.
    EXPECT_EQ(picker->contactTable->numberOfSections(), std::max<int>(1, int(c.keys.size())));
    // The search symbol comes first in the index, so each key stands one place after its section
    // number: "A" is entry 1 but section 0.
    std::vector<std::string> index{"{search}"};
    index.insert(index.end(), c.keys.begin(), c.keys.end());
    EXPECT_EQ(picker->contactTable->sectionIndexTitles(), index);
    // Each case needs a newly made picker, so the present one is taken down before the next
    // open().
    nav->dismissViewController(false);
    driver.settle();
  }
}

TEST_F(KRContactSelectVcTest, TheLimitCountsAlreadyAddedUsersAndAChosenOneCanAlwaysGo) {
  KRScreenFactories::ContactSelectArgs args;
  // Makes the uids 31000 to 31017, none of which is a stored following. They use up 18 of the 19
  // places without taking anyone off the list.
  for (int i = 0; i < 18; ++i) args.alreadyAddUser.push_back(user("3" + std::to_string(1000 + i)));
  ASSERT_NO_FATAL_FAILURE(open(args));
  EXPECT_EQ(buttonTitle(), "确定(0/1)");
  ASSERT_TRUE(driver.tap("张三"));
  EXPECT_EQ(buttonTitle(), "确定(1/1)");
  // The single place is taken, so this tap is refused: the tip shows and the selection stays at
  // one.
  ASSERT_TRUE(driver.tap("alice"));
  EXPECT_TRUE(limitShown());
  EXPECT_EQ(picker->selectedContacts.size(), 1u);
  screenshot("contact_picker_limit");
  env_.advance(1.5);
  driver.settle();
  EXPECT_FALSE(limitShown()) << "the tip hides itself";
  // At the limit, un-choosing still works.
  ASSERT_TRUE(driver.tap("张三"));
  EXPECT_EQ(buttonTitle(), "确定(0/1)");
  EXPECT_TRUE(picker->selectedContacts.empty());
}

TEST_F(KRContactSelectVcTest, ChoosingFillsTheStripAndConfirmReportsInTheOrderChosen) {
  ASSERT_NO_FATAL_FAILURE(open({}));
  EXPECT_TRUE(driver.isShowing("选择好友"));
  // Chosen on purpose in another order than the list, which runs alice, 李四, 9号, so that sorting by
  // list position would be noticed.
  for (const char* name : {"李四", "alice", "9号"}) ASSERT_TRUE(driver.tap(name)) << name;
  EXPECT_EQ(buttonTitle(), "确定(3/19)");
  EXPECT_EQ(picker->bottomGrid->subviews().size(), 3u);
  // Section 0 is "A" and alice is its first row.
  auto cell = std::dynamic_pointer_cast<SelectContactCell>(picker->contactTable->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(cell);
  EXPECT_TRUE(cell->selectBtn->imageForState(ui::ControlState::Normal)) << "alice carries the check mark";
  screenshot("contact_picker_chosen");

  // Tapping alice's avatar in the strip un-chooses her and clears her mark.
  ASSERT_TRUE(driver.tap(picker->bottomGrid->subviews().at(1)));
  EXPECT_EQ(picker->bottomGrid->subviews().size(), 2u);
  // The cell is fetched again because un-choosing may have replaced the one held from before.
  cell = std::dynamic_pointer_cast<SelectContactCell>(picker->contactTable->cellForRowAtIndexPath({0, 0}));
  EXPECT_FALSE(cell->selectBtn->imageForState(ui::ControlState::Normal));

  ASSERT_TRUE(driver.tap(picker->bottomAddBtn));
  ASSERT_EQ(delegate->picks.size(), 1u);
  // 李四 and 9号 remain, still in the order they were tapped.
  EXPECT_EQ(delegate->lastUids(), (std::vector<std::string>{"20005", "20004"}));
  EXPECT_TRUE(nav->presentedViewController()) << "the picker never dismisses itself";
}

TEST_F(KRContactSelectVcTest, ConfirmWithNothingReportsAnEmptyListAndBackCancels) {
  ASSERT_NO_FATAL_FAILURE(open({}));
  ASSERT_TRUE(driver.tap(picker->bottomAddBtn));
  ASSERT_EQ(delegate->picks.size(), 1u);
  EXPECT_TRUE(delegate->picks.back().empty());
  // Going back counts as a cancel even after a report, since the picker is still up.
  picker->backAction(nullptr);
  EXPECT_EQ(delegate->cancels, 1);
}

TEST_F(KRContactSelectVcTest, SingleSelectReportsTheFirstTapAtOnce) {
  KRScreenFactories::ContactSelectArgs args;
  args.bMultiSelect = false;
  args.titleText = "选择一个人";
  ASSERT_NO_FATAL_FAILURE(open(args));
  EXPECT_TRUE(driver.isShowing("选择一个人"));
  EXPECT_TRUE(picker->bottomView->isHidden());
  ASSERT_TRUE(driver.tap("李四"));
  // The tap alone produced the report; no confirm button was pressed.
  ASSERT_EQ(delegate->picks.size(), 1u);
  EXPECT_EQ(delegate->lastUids(), (std::vector<std::string>{"20005"}));
}

TEST_F(KRContactSelectVcTest, TheSearchMatchesNameContainedPinyinAndInitials) {
  ASSERT_NO_FATAL_FAILURE(open({}));
  ASSERT_TRUE(driver.tap(std::static_pointer_cast<ui::View>(picker->searchBar)));
  ASSERT_TRUE(picker->isSearching());
  // "zs" matches the initials of zhang san and "san" a part of the full pinyin. "zhs" finds
  // nothing, because an initial is one letter and "zhs" is no run within the pinyin either.
  // Capitals match like small letters, and 号 is found inside the name itself.
  const struct {
    const char* text;
    std::vector<std::string> found;
  } cases[] = {
      {"zs", {"20002"}}, {"ZS", {"20002"}}, {"san", {"20002"}}, {"zhs", {}}, {"BO", {"20006"}}, {"号", {"20004"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Clears the text of the case before, so each search starts from an empty bar.
    picker->searchBar->setText("");
    driver.typeText(c.text);
    driver.settle();
    std::vector<std::string> uids;
    for (const auto& u : picker->filterContacts) uids.push_back(u->uid.value_or(""));
    EXPECT_EQ(uids, c.found);
  }
  picker->searchBar->setText("");
  driver.typeText("zs");
  driver.settle();
  // The heading carries the number of results, here 张三 alone.
  EXPECT_TRUE(driver.isShowing("Fenro联系人(1)"));
  screenshot("contact_picker_search");
  // The check button of a result chooses without ending the search; a row
  // tap ends it.
  auto result = std::dynamic_pointer_cast<SelectContactCell>(picker->searchTable->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(result);
  result->selectBtn->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  EXPECT_TRUE(picker->isSearching());
  EXPECT_EQ(picker->selectedContacts.size(), 1u);
  // The same contact was chosen by the check button above, so this second toggle removes him as
  // well as ending the search.
  picker->tableViewDidSelectRowAtIndexPath(*picker->searchTable, {0, 0});
  EXPECT_FALSE(picker->isSearching());
  EXPECT_TRUE(picker->selectedContacts.empty()) << "the row tap toggled 张三 off again";
}

TEST_F(KRContactSelectVcTest, ChoosingGroupsReportsOnlyTheGroups) {
  KRScreenFactories::ContactSelectArgs args;
  args.bShowSelectGroupView = true;
  ASSERT_NO_FATAL_FAILURE(open(args));
  // A person is chosen first so that the report at the end shows that people are dropped once
  // groups are picked.
  ASSERT_TRUE(driver.tap("张三"));
  ASSERT_TRUE(driver.tap(KRContactSelectVc::kSelectGroupText));
  // No real group picker is registered in this test, so the factory gives a placeholder that keeps
  // the arguments it was made with.
  auto groupPicker = std::dynamic_pointer_cast<KRPlaceholderScreen>(picker->presentedViewController());
  ASSERT_TRUE(groupPicker);
  auto* groupArgs = groupPicker->args(KRScreenFactories::kGroupSelect);
  ASSERT_TRUE(groupArgs);
  EXPECT_FALSE(groupArgs->bContainPersonSelectCell);
  EXPECT_TRUE(groupArgs->bContainTempGroup);
  EXPECT_EQ(groupArgs->showRecentlyGroupCount, 3);
  EXPECT_TRUE(groupArgs->isForward);
  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupInfoByDic({{"gid", "88"}, {"name", "台球群"}});
  // The picker passed itself as the delegate of the group screen, so this call plays the part of
  // the user confirming one group there.
  groupArgs->delegate.lock()->groupSelectVc(
      *groupPicker, std::vector<KRContactSelectDelegate::SelectedContact>{{nullptr, group, nullptr}});
  driver.settle();
  // The picker takes down the group screen it presented, though it leaves its own dismissal to its
  // delegate.
  EXPECT_FALSE(picker->presentedViewController());
  ASSERT_EQ(delegate->picks.size(), 1u);
  ASSERT_EQ(delegate->picks.back().size(), 1u);
  EXPECT_EQ(delegate->picks.back()[0].group, group);
  EXPECT_FALSE(delegate->picks.back()[0].user);
}

TEST_F(KRContactSelectVcTest, FollowingsLoadedLateRebuildTheListOnce) {
  // The followings are not loaded yet when the picker opens.
  auto loaded = contacts_->getContacts();
  for (const auto& u : std::vector<std::shared_ptr<KRUserInfo>>(loaded)) contacts_->delFollowingContact(u);
  ASSERT_NO_FATAL_FAILURE(open({}));
  EXPECT_TRUE(picker->candidates.empty());
  // Going from none to one following counts as the late load and rebuilds the candidates.
  contacts_->addFollowingContact(loaded.at(0));
  EXPECT_EQ(picker->candidates.size(), 1u);
  // Only the first load counts.
  contacts_->addFollowingContact(loaded.at(1));
  EXPECT_EQ(picker->candidates.size(), 1u);
}

}  // namespace kr_contact_select_vc_e2e_test
}  // namespace parlix::test
