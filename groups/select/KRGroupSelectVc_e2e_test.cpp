// The group picker on a signed-in client against the local service, opened
// as each of its openers opens it: the chat's card, publishing a feed with
// "no group", the contact picker's group row and the unions. Rows toggle and
// report at once, the search finds across the sections, and the person row
// hands over to the contact picker.

#include "groups/select/KRGroupSelectVc.h"

#include <gtest/gtest.h>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Contacts/FriendsSearchOverlay.h"
#include "Utils/KRSearchBar.h"
#include "Utils/Contacts/SelectContactCell.h"
#include "chat/test/HostedChatScreens.h"
#include "data/KRMsgManager.h"
#include "groups/test/GroupScreensTest.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "service/ServiceStore.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace kr_group_select_vc_e2e_test {

using nlohmann::json;
using Choice = std::optional<std::vector<KRContactSelectDelegate::SelectedContact>>;

// The signed-in user. The groups are created by kOwner, so this account is an ordinary member in
// all of them.
constexpr const char* kMe = "20121";
constexpr const char* kOwner = "20122";

// Stores each report and dismisses nothing, so a picker stays open and one test can tap several
// rows and inspect each result.
class RecordingDelegate : public KRGroupSelectDelegate {
 public:
  void groupSelectVc(ui::ViewController&, const Choice& groups) override { reports.push_back(groups); }
  void groupSelectDidCancel(ui::ViewController&) override { ++cancels; }

  // The names of the last report; "nil" for no group at all.
  std::string last() const {
    // Three outcomes need to stay distinct: "(none)" when nothing was ever reported, "nil" for
    // std::nullopt, and an empty string for a report with an empty list.
    if (reports.empty()) return "(none)";
    if (!reports.back()) return "nil";
    std::string out;
    for (const auto& e : *reports.back()) {
      if (!out.empty()) out += ", ";
      if (e.group) out += e.group->name().value_or("?");
      else if (e.conversation) out += e.conversation->peerName().value_or("?");
      else if (e.user) out += "user " + e.user->uid.value_or("?");
    }
    return out;
  }
  // Every report in order, so tests can check how many came and not just the last.
  std::vector<Choice> reports;
  int cancels = 0;
};

// Seeds a service with seven groups that differ in category, posting rights and kind, then signs
// kMe in. The picker reads local data, so SetUp also waits until the groups have reached the
// client.
class KRGroupSelectVcEndToEndTest : public test::GroupScreensTest {
 protected:
  void SetUp() override {
    GroupScreensTest::SetUp();
    startWithAccounts("groupselect", {{"13800000121", "pass", kMe, "小新"}, {"13800000122", "pass", kOwner, "阿明"}},
                      [this](service::ServiceStore& store) {
                        // Creates the group as kOwner, then adds kMe, and notes the id given by
                        // the store under a short key for the tests.
                        auto add = [&](const std::string& key, json info) {
                          gids_[key] = store.createGroup(kOwner, std::move(info));
                          store.addMember(gids_[key], kMe);
                        };
                        // The categories decide the section: cat1 1 is listed as private and cat1
                        // 2 as public, while cat1 0 is the temporary chat. The group with cat1 3
                        // appears in none of the expected lists.
                        add("book", {{"name", "读书会"}, {"cat1", 1}});
                        add("hike", {{"name", "徒步俱乐部"}, {"cat1", 2}});
                        add("pool", {{"name", "台球群"}, {"cat1", 2}});
                        // Also has cat1 2, and cat2 1 makes it a union. It is listed among the
                        // public groups for the card and for publishing, and it is the sole row of
                        // the union picker.
                        add("union", {{"name", "骑行联盟"}, {"cat1", 2}, {"cat2", 1}});
                        // A member may not post here, so publishing leaves this group out while
                        // the other modes list it. The settings are a JSON text inside the JSON,
                        // hence dump().
                        add("notice", {{"name", "公告群"}, {"cat1", 2},
                                       {"settings", json({{"STATUS_W_ROLE", 3}}).dump()}});
                        add("room", {{"name", "聚餐房"}, {"cat1", 3}});
                        add("trip", {{"name", "周末出游"}, {"cat1", 0}});
                      });
    // A fatal assertion in a called function ends just that function, so the failure has to be
    // checked here before going on.
    if (HasFatalFailure()) return;
    // After the sign-in, the wait below ends once 7 - 1 = 6 groups have arrived.
    ASSERT_NO_FATAL_FAILURE(showSignedIn("13800000121", "pass", kMe));
    // The temporary group chat is a conversation, not a joined group.
    ASSERT_TRUE(waitTicking([&] { return groups_->allGroups().size() == gids_.size() - 1; }));
  }

  // A text sent in the group's chat: the conversation the picker lists.
  void chatIn(const std::string& key) {
    // The peer id of a group chat is "G" followed by the group id. The forwarding test relies on
    // the same form when it checks the chosen conversation.
    auto c = manager_->getAndCreateConversationByUserId("G" + gids_.at(key));
    auto text = manager_->sendTextMsgWithBody("你好", c);
    ASSERT_TRUE(text);
    // Sent (the service's time stamps it) before the next one comes: the
    // picker lists the newest first.
    ASSERT_TRUE(waitTicking([&] { return text->sent(); }));
    // Moves the test's clock on, so the next chat gets a later time. The order of the chatIn()
    // calls thus fixes the order of the recent section.
    env_.advance(5);
    driver_.settle();
  }
  // Goes through the screen factory so that the arguments take the same way into the picker as in
  // the app. The delegate in the arguments is replaced by the recording one, and a screen of
  // another type gives null.
  std::shared_ptr<KRGroupSelectVc> open(KRScreenFactories::GroupSelectArgs args) {
    args.delegate = delegate_;
    auto picker = std::dynamic_pointer_cast<KRGroupSelectVc>(KRScreenFactories::make(KRScreenFactories::kGroupSelect, args));
    if (!picker) return nullptr;
    nav_->presentViewController(picker, false);
    driver_.settle();
    return picker;
  }
  // The names of each section as the main list shows them: "header: row, row | ...".
  static std::string shown(KRGroupSelectVc& picker, ui::TableView& table) {
    // Asks the data source directly instead of reading the screen, so rows scrolled out of view
    // are included. It works for the main table and for the results alike.
    std::string out;
    for (int s = 0; s < picker.numberOfSectionsInTableView(table); ++s) {
      if (!out.empty()) out += " | ";
      // No header view, as in the union picker, is written as "-".
      auto header = picker.tableViewViewForHeaderInSection(table, s);
      auto label = header && !header->subviews().empty() ? header->subviews().front() : nullptr;
      out += label ? uitest::UIDriver::textOf(*label) : std::string("-");
      out += ":";
      for (int r = 0; r < picker.tableViewNumberOfRowsInSection(table, s); ++r) {
        auto cell = std::dynamic_pointer_cast<SelectContactCell>(picker.tableViewCellForRowAtIndexPath(table, {s, r}));
        out += (r ? ", " : " ") + (cell ? cell->contactName->text() : std::string("?"));
        // An image on the select button marks a chosen row and is written as "*".
        if (cell && cell->selectBtn->currentImage()) out += "*";
      }
    }
    return out;
  }
  bool tapRow(ui::TableView& table, int section, int row) {
    // Scrolls first because the cell can only be tapped when it is on screen. A missing cell or a
    // failed tap gives false, so the caller's assertion points to the step that failed.
    table.scrollToRowAtIndexPath({section, row}, ui::TableViewScrollPosition::Middle, false);
    driver_.settle();
    auto cell = table.cellForRowAtIndexPath({section, row});
    if (!cell || !driver_.tap(cell)) return false;
    driver_.settle();
    return true;
  }
  // Back at the top of the list, the search bar in the header.
  void search(KRGroupSelectVc& picker, const std::string& text) {
    picker.groupTable->setContentOffset({0, -picker.groupTable->contentInset().top}, false);
    driver_.settle();
    // Tapping the bar opens the overlay. Typing starts only after that is confirmed, so a search
    // that did not open fails here and not later with a confusing list.
    ASSERT_TRUE(driver_.tap(picker.searchOverlay->searchBar));
    driver_.settle();
    ASSERT_TRUE(picker.searchOverlay->isOpen());
    ASSERT_TRUE(driver_.typeText(text));
    driver_.settle();
  }

  std::map<std::string, std::string> gids_;
  // Owned by the fixture because the picker holds its delegate weakly; without this reference the
  // reports would go nowhere.
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
};

// Follows the card from the chat through both pickers to the confirmation. The contact picker is a
// placeholder here, so the test plays its part by calling the delegate it was given.
TEST_F(KRGroupSelectVcEndToEndTest, TheChatsCardListsTheGroupsAndSendsThePickedPersonsCard) {
  // Must come before the factory is asked for a chat, as the cast below needs the real chat
  // screen.
  test::installHostedChatScreens();
  KRScreenFactories::ChatArgs args;
  args.peerId = "G" + gids_.at("hike");
  args.peerName = "徒步俱乐部";
  args.groupId = gids_.at("hike");
  auto chat = std::dynamic_pointer_cast<ChatViewController>(KRScreenFactories::make(KRScreenFactories::kChat, args));
  ASSERT_TRUE(chat);
  nav_->pushViewController(chat, false);
  driver_.settle();
  chat->changeMoreFunctionState(3);
  driver_.settle();
  auto picker = std::dynamic_pointer_cast<KRGroupSelectVc>(nav_->presentedViewController());
  ASSERT_TRUE(picker) << "the real picker for the card";
  EXPECT_EQ(picker->title(), "选择名片");
  // The button that stands for "no group" belongs to publishing alone.
  EXPECT_FALSE(driver_.isShowing(KRGroupSelectVc::kCancelSelectTitle));
  // Rows are sorted by their pinyin: gong, qi, tai, tu. The group closed to posting is included,
  // since posting rights do not matter for a card.
  EXPECT_EQ(shown(*picker, *picker->groupTable),
            "私密群(1): 读书会 | 公开群(4): 公告群, 骑行联盟, 台球群, 徒步俱乐部");
  uitest::keepScreenshot(driver_, "group-select-card");

  // The person row hands over to the contact picker for one person.
  ASSERT_TRUE(driver_.tap(KRGroupSelectVc::kPersonRowText));
  auto contacts = std::dynamic_pointer_cast<KRPlaceholderScreen>(picker->presentedViewController());
  ASSERT_TRUE(contacts);
  auto* contactArgs = contacts->args(KRScreenFactories::kContactSelect);
  ASSERT_TRUE(contactArgs);
  // A card is for one person, so the picker must ask for single selection explicitly.
  EXPECT_EQ(contactArgs->bMultiSelect, std::optional<bool>(false));
  auto person = std::make_shared<KRUserInfo>();
  person->setUserInfoByJsonDic({{"id", kOwner}, {"name", "阿明"}, {"avatar", "a1"}, {"level", "2"}});
  // Answers as the contact picker would, with an entry that has just the user set.
  contactArgs->delegate.lock()->contactSelectVc(*contacts, {{person, nullptr, nullptr}});
  driver_.settle();
  EXPECT_FALSE(nav_->presentedViewController()) << "the chat took the person and closed both pickers";
  EXPECT_TRUE(driver_.isShowing("确定发送 阿明 的名片到当前聊天"));
}

TEST_F(KRGroupSelectVcEndToEndTest, PublishingListsWhereTheUserMayPostAndCancelSelectionMeansNoGroup) {
  // What the composer remembered, most recent first: a group the user may not
  // post to, one the user has left since, then three more.
  auto stored = [&](const std::string& gid, const std::string& name) {
    auto g = std::make_shared<KRGroupInfo>();
    g->setGroupInfoByDic({{"gid", gid}, {"name", name}, {"cat1", 2}});
    return g;
  };
  // Each call puts its group in front, so the list is stored oldest first. Read back, it runs
  // notice, 999999, pool, book, hike.
  for (auto [gid, name] : std::vector<std::pair<std::string, std::string>>{
           {gids_.at("hike"), "徒步"}, {gids_.at("book"), "读书"}, {gids_.at("pool"), "台球"}, {"999999", "旧群"},
           {gids_.at("notice"), "公告"}})
    groups_->addSaveChangePublicGroups(stored(gid, name));
  KRScreenFactories::GroupSelectArgs args;
  args.isSyncToGroup = true;
  args.bContainPersonSelectCell = false;
  auto picker = open(args);
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->title(), "选择群组");
  EXPECT_FALSE(driver_.isShowing(KRGroupSelectVc::kPersonRowText));
  // The notice group and the one that was left are dropped from the recent section, and pool and
  // book remain. The rows show the joined groups' names, such as 台球群, and not the shorter stored
  // 台球. The public section has 3 rows instead of 4 because notice is missing there too.
  EXPECT_EQ(shown(*picker, *picker->groupTable),
            "最近选择(2): 台球群, 读书会 | 私密群(1): 读书会 | 公开群(3): 骑行联盟, 台球群, 徒步俱乐部");

  ASSERT_TRUE(tapRow(*picker->groupTable, 0, 0));
  EXPECT_EQ(delegate_->last(), "台球群");
  // Row 2 of the public section is the hiking group. The report keeps the order of the taps, not
  // that of the list.
  ASSERT_TRUE(tapRow(*picker->groupTable, 2, 2));
  EXPECT_EQ(delegate_->last(), "台球群, 徒步俱乐部");
  EXPECT_EQ(shown(*picker, *picker->groupTable),
            "最近选择(2): 台球群*, 读书会 | 私密群(1): 读书会 | 公开群(3): 骑行联盟, 台球群*, 徒步俱乐部*")
      << "a group is marked wherever it is listed";
  uitest::keepScreenshot(driver_, "group-select-publishing");
  // This is the pool group, picked earlier through the recent section. Tapping its other row must
  // remove it and not add it twice; the next tap removes the last one left.
  ASSERT_TRUE(tapRow(*picker->groupTable, 2, 1));
  ASSERT_TRUE(tapRow(*picker->groupTable, 2, 2));
  ASSERT_TRUE(delegate_->reports.back().has_value()) << "an empty choice is not \"no group\"";
  EXPECT_EQ(delegate_->last(), "");

  ASSERT_TRUE(driver_.tap(KRGroupSelectVc::kCancelSelectTitle));
  EXPECT_EQ(delegate_->last(), "nil");
  // Choosing "no group" is an answer and not a cancel, so the counter must still be 0. The back
  // button below is what raises it.
  EXPECT_EQ(delegate_->cancels, 0);
  ASSERT_TRUE(driver_.tap(picker->titleNavBarLeftButton));
  EXPECT_EQ(delegate_->cancels, 1);
  EXPECT_EQ(nav_->presentedViewController(), picker) << "the delegate dismisses it";
}

TEST_F(KRGroupSelectVcEndToEndTest, TheContactPickersGroupRowOffersRecentAndTemporaryChatsAndSearchesThemAll) {
  // Oldest first, so the recent order is hike, pool, union, trip, book. With a limit of 3 the
  // expected section is hike, pool, trip: the union is skipped without using up a place.
  for (const char* key : {"book", "trip", "union", "pool", "hike"}) chatIn(key);
  // As the contact picker's group row opens it.
  KRScreenFactories::GroupSelectArgs args;
  args.bContainPersonSelectCell = false;
  args.bContainTempGroup = true;
  args.showRecentlyGroupCount = 3;
  args.isForward = true;
  auto picker = open(args);
  ASSERT_TRUE(picker);
  // Taken from the message manager, the source the row itself draws its name from, and not assumed
  // to equal the seeded name.
  const std::string trip = KRMsgManager::shareInstance().getLocalGnameByGid(gids_.at("trip"));
  EXPECT_EQ(shown(*picker, *picker->groupTable),
            "最近聊天(3): 徒步俱乐部, 台球群, " + trip + " | 私密群(1): 读书会 | 公开群(3): 公告群, 台球群, 徒步俱乐部 | "
            "临时群聊(1): " + trip)
      << "the union is no forwarding target";
  uitest::keepScreenshot(driver_, "group-select-forward");

  // Section 3 holds the temporary chat, which is no joined group, so the entry must carry a
  // conversation.
  ASSERT_TRUE(tapRow(*picker->groupTable, 3, 0));
  ASSERT_TRUE(delegate_->reports.back() && delegate_->reports.back()->size() == 1);
  auto chosen = delegate_->reports.back()->front().conversation;
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->peerId, "G" + gids_.at("trip"));

  // "tq" are the pinyin initials of 台球, so this also covers searching by initials.
  ASSERT_NO_FATAL_FAILURE(search(*picker, "tq"));
  auto results = picker->searchOverlay->searchTableView;
  // Sections without hits stay in place with a count of 0. That keeps the numbering equal to the
  // main list, and section 2 is still the public one in the tap below.
  EXPECT_EQ(shown(*picker, *results), "最近聊天(1): 台球群 | 私密群(0): | 公开群(1): 台球群 | 临时群聊(0):");
  uitest::keepScreenshot(driver_, "group-select-forward-search");
  ASSERT_TRUE(tapRow(*results, 2, 0));
  EXPECT_FALSE(picker->searchOverlay->isOpen()) << "a tap on a result ends the search";
  ASSERT_TRUE(delegate_->reports.back().has_value());
  // The temporary chat chosen before the search is still there, and the result is appended after
  // it.
  ASSERT_EQ(delegate_->reports.back()->size(), 2u);
  EXPECT_EQ(delegate_->reports.back()->back().group->name(), "台球群");

  ASSERT_NO_FATAL_FAILURE(search(*picker, "没有这样的群"));
  // The table pointer from the first search is used again, so reopening the search must keep the
  // same results table.
  EXPECT_EQ(shown(*picker, *results), "最近聊天(0): | 私密群(0): | 公开群(0): | 临时群聊(0):");
}

// Checks the union mode in both tables: the title, the single list, the missing headers and a
// choice made through the search.
TEST_F(KRGroupSelectVcEndToEndTest, UnionsComeInOneListWithoutHeaders) {
  KRScreenFactories::GroupSelectArgs args;
  args.bContainPersonSelectCell = false;
  args.isSelectUnion = true;
  auto picker = open(args);
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->title(), "选择联盟");
  EXPECT_EQ(shown(*picker, *picker->groupTable), "-: 骑行联盟");
  // The method answers 0.1 for unions and 24 otherwise, so a value below 1 tells the two apart.
  EXPECT_LT(picker->tableViewHeightForHeaderInSection(*picker->groupTable, 0), 1);
  uitest::keepScreenshot(driver_, "group-select-unions");
  ASSERT_NO_FATAL_FAILURE(search(*picker, "骑行"));
  EXPECT_EQ(shown(*picker, *picker->searchOverlay->searchTableView), "-: 骑行联盟");
  ASSERT_TRUE(tapRow(*picker->searchOverlay->searchTableView, 0, 0));
  EXPECT_EQ(delegate_->last(), "骑行联盟");
}

// Covers the precedence in handlePickGroups() in every order: person alone, group after person,
// person after group, and the group taken away again.
TEST_F(KRGroupSelectVcEndToEndTest, ChosenGroupsWinOverAPickedPerson) {
  auto picker = open({});
  ASSERT_TRUE(picker);
  auto person = std::make_shared<KRUserInfo>();
  person->setUserInfoByJsonDic({{"id", kOwner}, {"name", "阿明"}});
  // The assertions inside return from the lambda alone, so each call is wrapped in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well.
  auto pickPerson = [&] {
    ASSERT_TRUE(driver_.tap(KRGroupSelectVc::kPersonRowText));
    auto contacts = std::dynamic_pointer_cast<KRPlaceholderScreen>(picker->presentedViewController());
    ASSERT_TRUE(contacts);
    contacts->args(KRScreenFactories::kContactSelect)->delegate.lock()->contactSelectVc(*contacts,
                                                                                         {{person, nullptr, nullptr}});
    driver_.settle();
    EXPECT_FALSE(picker->presentedViewController());
  };
  ASSERT_NO_FATAL_FAILURE(pickPerson());
  EXPECT_EQ(delegate_->last(), std::string("user ") + kOwner);
  ASSERT_TRUE(tapRow(*picker->groupTable, 0, 0));
  EXPECT_EQ(delegate_->last(), "读书会");
  // Remembers the count because the next report has the same text as the last one. Just the number
  // shows that picking a person while a group is chosen does report again, exactly once.
  const size_t before = delegate_->reports.size();
  ASSERT_NO_FATAL_FAILURE(pickPerson());
  ASSERT_EQ(delegate_->reports.size(), before + 1);
  EXPECT_EQ(delegate_->last(), "读书会");
  // The same row as before, so this tap removes the group and leaves the choice empty.
  ASSERT_TRUE(tapRow(*picker->groupTable, 0, 0));
  EXPECT_EQ(delegate_->last(), std::string("user ") + kOwner) << "with no group left the person counts again";

  // Cancelling the contact picker only closes it.
  ASSERT_TRUE(driver_.tap(KRGroupSelectVc::kPersonRowText));
  auto contacts = std::dynamic_pointer_cast<KRPlaceholderScreen>(picker->presentedViewController());
  ASSERT_TRUE(contacts);
  // Counted before the cancel and compared after it, since a cancelled contact picker must not
  // cause a report.
  const size_t reports = delegate_->reports.size();
  contacts->args(KRScreenFactories::kContactSelect)->delegate.lock()->contactSelectDidCancel(*contacts);
  driver_.settle();
  EXPECT_FALSE(picker->presentedViewController());
  EXPECT_EQ(delegate_->reports.size(), reports);
}

}  // namespace kr_group_select_vc_e2e_test
}  // namespace parlix
