// The recipient chooser on mock time: which recent conversations each purpose
// lists, the search over them, the temporary group chat made for several
// persons (its requests, failures and the retry), and the screen as a person
// uses it: the list, the search, back and the one confirmation alert.

#include "Utils/Shell/KRRootSelectorViewController.h"

#include <gtest/gtest.h>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Contacts/FriendsSearchOverlay.h"
#include "Utils/KRSearchBar.h"
#include "Utils/Shell/test/ShellFlowTest.h"
#include "data/KRContactsManager.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "data/test/SignedInDataTest.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {
namespace kr_root_selector_view_controller_test {

using Selector = KRRootSelectorViewController;
using ConversationPtr = std::shared_ptr<KRConversationInfo>;

// Keeps the reports in call order, a nothing included, so a test can check both how many came and
// which alternative each one holds.
struct RecordingDelegate : KRRootSelectorDelegate {
  void rootSelector(const std::shared_ptr<KRRootSelectorViewController>&, const KRRootSelection& object) override {
    chosen.push_back(object);
  }
  std::vector<KRRootSelection> chosen;
};

// `minutesAgo` orders the list: the smaller, the newer.
ConversationPtr conversation(const std::string& peerId, const std::string& name, int minutesAgo,
                             int32_t kind = KRConversationInfo::kTypeOrdinary, bool withMessage = true) {
  auto c = std::make_shared<KRConversationInfo>(peerId, name);
  // The peer id decides the kind of chat: "G301" becomes a group chat, "20001" stays one-to-one. A
  // new fixture entry for a group therefore needs the leading G.
  if (peerId.rfind('G', 0) == 0) c->setGroupChat(true);
  c->setConversationType(kind, false);
  // Without a latest message the conversation has no time to sort by. "20005" is built this way
  // and, at 0 minutes, would head the list if it were let in.
  if (withMessage) {
    auto msg = std::make_shared<KRMsgItemInfo>();
    // Times are in seconds, so 3 minutes ago gives 1,700,000,000 - 180 = 1,699,999,820. The fixed
    // base keeps the order independent of the real clock.
    msg->createTime = 1'700'000'000 - minutesAgo * 60;
    c->setLatestMsg(msg);
  }
  return c;
}

// Goes through the dictionary parser instead of setters, so the category and `props` values reach
// the record the way a reply's fields would.
std::shared_ptr<KRGroupInfo> group(nlohmann::json dict) {
  auto g = std::make_shared<KRGroupInfo>();
  g->setGroupInfoByDic(dict);
  return g;
}

std::shared_ptr<KRUserInfo> person(const std::string& uid, bool followMe, std::optional<std::string> level = {}) {
  auto u = std::make_shared<KRUserInfo>();
  u->uid = uid;
  u->followMe = followMe;
  u->level = std::move(level);
  return u;
}

// A label per row: the peer id of a conversation, "U" and the id of a union.
std::vector<std::string> labels(const std::vector<Selector::Row>& rows) {
  std::vector<std::string> out;
  // The group is looked at first, because a union's row may have no conversation. A row with
  // neither would dereference null here, so each listed row must carry at least one of them.
  for (const auto& r : rows)
    out.push_back(r.group ? "U" + r.group->groupId().value_or("") : r.conversation->peerId);
  return out;
}

// Fills the shared contact and group managers with records that differ in one respect at a time,
// so that a row missing from a list points to one rule. The tests either call the static list
// functions directly or go through `present` to get a live screen.
class RootSelectorTest : public test::ShellFlowTest<test::SignedInDataTest> {
 protected:
  void SetUp() override {
    ShellFlowTest::SetUp();
    auto& contacts = KRContactsManager::shareInstance();
    // Three contacts for the one-to-one rule: 20001 follows back and is listed, 20002 does not and
    // is left out, 20004 follows back but is left out for its level. 20003 gets no record on
    // purpose: an unknown person is still listed.
    contacts.addFollowingContact(person("20001", true));
    contacts.addFollowingContact(person("20002", false));
    contacts.addFollowingContact(person("20004", true, "6"));
    auto& groups = KRGroupsManager::shareInstance();
    // 301 and 302 differ in `cat2` only. Type 3 lists both, while type 5 drops 302, so this pair
    // is what tells the two group lists apart.
    groups.addGroupInfo(group({{"gid", "301"}, {"name", "读书会"}, {"cat1", 2}, {"cat2", 0}}));
    groups.addGroupInfo(group({{"gid", "302"}, {"name", "车友联盟"}, {"cat1", 2}, {"cat2", 1}}));
    groups.addGroupInfo(group({{"gid", "501"}, {"name", "跑步联盟"}, {"cat1", 2}, {"cat2", 1}}));
    // Rooms 401 and 402 both point at union 501, which is stored above, so each gives a row. 403
    // names the same id under another object type, and 404 names 999, which has no record; neither
    // gives one.
    groups.addGroupInfo(group({{"gid", "401"}, {"name", "聊天室一"}, {"cat1", 3},
                               {"props", {{"related_object_type", "group_union"}, {"related_object_id", "501"}}}}));
    groups.addGroupInfo(group({{"gid", "402"}, {"name", "聊天室二"}, {"cat1", 3},
                               {"props", {{"related_object_type", "group_union"}, {"related_object_id", "501"}}}}));
    groups.addGroupInfo(group({{"gid", "403"}, {"name", "饭局"}, {"cat1", 3},
                               {"props", {{"related_object_type", "ceng_fan"}, {"related_object_id", "501"}}}}));
    groups.addGroupInfo(group({{"gid", "404"}, {"name", "别的联盟"}, {"cat1", 3},
                               {"props", {{"related_object_type", "group_union"}, {"related_object_id", "999"}}}}));
  }
  void TearDown() override {
    // The chooser is released while the managers it reads still exist, then the shared instances
    // are purged so that no record leaks into the next test. The base teardown runs last,
    // mirroring `SetUp`.
    chooser.reset();
    KRContactsManager::purgeSharedInstance();
    KRGroupsManager::purgeSharedInstance();
    ShellFlowTest::TearDown();
  }

  // Every kind of conversation, listed in no particular order.
  static std::vector<ConversationPtr> fixture() {
    // Of these 14 entries, type 0 keeps six. The last argument matters for the late ones: kinds 1
    // and 3 are dropped although they are group chats, while kind -1 is kept.
    return {
        conversation("G303", "无记录的群", 9),
        conversation("7100", "系统消息", 1),
        conversation("3", "通知", 2),
        conversation("20001", "Alice", 3),
        conversation("20002", "Bob", 4),
        conversation("20003", "张三", 5),
        conversation("5000", "公众号", 6),
        conversation("20004", "认证号", 7),
        conversation("20005", "空的", 0, KRConversationInfo::kTypeOrdinary, false),
        conversation("G301", "读书会", 8),
        conversation("G302", "车友联盟", 10),
        conversation("G305", "饭局聊天", 11, 1),
        conversation("G306", "联盟会话", 12, 3),
        conversation("20006", "旧会话", 13, -1),
    };
  }
  static std::vector<ConversationPtr> chatRooms() {
    // G405 has no group record at all, so its union cannot be looked up; it covers the unknown
    // room beside the wrong type (G403) and the unstored union (G404).
    return {conversation("G401", "聊天室一", 1, KRConversationInfo::kTypeChatRoom),
            conversation("G402", "聊天室二", 2, KRConversationInfo::kTypeChatRoom),
            conversation("G403", "饭局", 3, KRConversationInfo::kTypeChatRoom),
            conversation("G404", "别的联盟", 4, KRConversationInfo::kTypeChatRoom),
            conversation("G405", "无记录", 5, KRConversationInfo::kTypeChatRoom)};
  }

  // Type, delegate and conversations are set before the chooser is presented, because the type is
  // read once when the view loads; setting it afterwards would not change the list. The provider
  // holds its own copy of the conversations, so the caller's vector may go away.
  std::shared_ptr<Selector> present(int type, std::vector<ConversationPtr> conversations) {
    showInNavigation(std::make_shared<ui::ViewController>());
    chooser = std::make_shared<Selector>();
    chooser->setSelectType(type);
    chooser->setDelegate(delegate);
    chooser->setConversationsProvider([conversations] { return conversations; });
    nav->presentViewController(chooser, false);
    driver.settle();
    return chooser;
  }

  // Copies the requests sent after a remembered count. `from` must be an earlier `sent_.size()`; a
  // larger value would give an invalid range. The copy stays usable while later answers cause more
  // requests.
  std::vector<KorvaleEngine::ShortRequest> requestsSince(size_t from) const {
    return {sent_.begin() + long(from), sent_.end()};
  }

  // The fixture owns the delegate because the chooser keeps only a weak pointer. If nothing else
  // held it, reports would silently go nowhere.
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  std::shared_ptr<Selector> chooser;
};

TEST_F(RootSelectorTest, EachPurposeListsItsConversationsNewestFirst) {
  // Newest first means ascending minutes: 3, 5, 8, 9, 10, 13. Type 7 and -1 expect this same list,
  // which fixes that an unknown type behaves like type 0 instead of giving an empty list.
  const std::vector<std::string> all = {"20001", "20003", "G301", "G303", "G302", "20006"};
  const struct {
    int type;
    std::vector<std::string> rows;
  } cases[] = {
      {0, all},
      {1, all},
      {7, all},
      {-1, all},
      {2, {"20001", "20003", "20006"}},
      {4, {"20001", "20003", "20006"}},
      {3, {"G301", "G303", "G302"}},
      {5, {"G301", "G303"}},
  };
  for (const auto& c : cases) EXPECT_EQ(labels(Selector::recentRowsFor(c.type, fixture())), c.rows) << c.type;
  EXPECT_EQ(labels(Selector::recentRowsFor(6, chatRooms())), (std::vector<std::string>{"U501", "U501"}))
      << "a union once for each of its chat rooms; meal rooms, unjoined unions and unknown rooms give nothing";
  // Type 6 wants chat rooms that lead to a union. Even G302, whose own record has the union
  // category, gives no row when it comes as an ordinary conversation.
  EXPECT_TRUE(Selector::recentRowsFor(6, fixture()).empty());
}

TEST_F(RootSelectorTest, SearchMatchesNamesAndPinyinIgnoringCase) {
  auto rows = Selector::recentRowsFor(0, fixture());
  // Adds a row with a null conversation, the shape of a union's row, so the search has to take the
  // name from whichever record is there.
  rows.push_back({nullptr, KRGroupsManager::shareInstance().getGroupInfoByGid("501")});
  const struct {
    std::string text;
    std::vector<std::string> found;
  } cases[] = {
      {"ali", {"20001"}},          {"ALICE", {"20001"}}, {"张", {"20003"}},
      {"zhangs", {"20003"}},       {"ZS", {"20003"}},    {"dushu", {"G301"}},
      {"paobu", {"U501"}},         {"联盟", {"G302", "U501"}},
      {"xyz", {}},
  };
  // The Chinese names are found in three ways: by character (张), by the start of the full pinyin
  // ("zhangs" for 张三) and by initials ("ZS"). For 联盟 the result is G302 before U501 because
  // matching filters the rows without sorting them again.
  for (const auto& c : cases) EXPECT_EQ(labels(Selector::matchingRows(rows, c.text)), c.found) << c.text;
}

TEST_F(RootSelectorTest, ScreenListsSearchesChoosesAndGoesBack) {
  present(0, fixture());
  EXPECT_EQ(chooser->title(), Selector::kTitle);
  // The number counts the rows left after filtering, 6, and not the 14 conversations the provider
  // returned.
  EXPECT_EQ(chooser->recentSectionLabel->text(), "最近聊天(6)");
  EXPECT_FALSE(chooser->selectUnionView->isHidden());
  EXPECT_TRUE(driver.isShowing("Alice"));
  EXPECT_TRUE(driver.isShowing(Selector::kUnionEntryText));
  screenshot("root_selector_list");

  // The search is opened by touch and not by a call, so the overlay, the sliding title bar and the
  // keyboard input are tested together. Each step settles first, since the checks read positions
  // that move with animation.
  ASSERT_TRUE(driver.tap(chooser->searchOverlay->searchBar));
  driver.settle();
  EXPECT_TRUE(chooser->isSearching());
  EXPECT_LT(chooser->titleNavBar->frame().origin.y, 0) << "the title bar slid away";
  ASSERT_TRUE(driver.typeText("zs"));
  driver.settle();
  ASSERT_EQ(labels(chooser->recentConversationSearchArray), (std::vector<std::string>{"20003"}));
  screenshot("root_selector_search");
  // The cell is taken from the results table itself. The same person is also a row of the recent
  // list, so a tap by name could not tell which table answered.
  auto hit = chooser->searchOverlay->searchTableView->cellForRowAtIndexPath({0, 0});
  ASSERT_TRUE(hit);
  ASSERT_TRUE(driver.tap(hit));
  driver.settle();
  // Choosing a result also ends the search: the title bar must be back at 0, or the cancel button
  // tapped further down would be off screen.
  EXPECT_FALSE(chooser->isSearching());
  EXPECT_EQ(chooser->titleNavBar->frame().origin.y, 0);
  ASSERT_EQ(delegate->chosen.size(), 1u);
  // Two checks in one: `get_if` gives null when the choice is another alternative, and the pointer
  // it finds may itself be empty.
  auto picked = std::get_if<ConversationPtr>(&delegate->chosen[0]);
  ASSERT_TRUE(picked && *picked);
  EXPECT_EQ((*picked)->peerId, "20003");

  ASSERT_TRUE(driver.tap("Alice"));
  ASSERT_EQ(delegate->chosen.size(), 2u) << "the chooser stays and every choice counts";
  ASSERT_TRUE(driver.tap(Selector::kCancelTitle));
  ASSERT_EQ(delegate->chosen.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(delegate->chosen[2]));
}

// Pushed for a share request: back reports nothing and leaves exactly the
// chooser, whether or not the delegate took it off the stack itself.
struct PoppingDelegate : RecordingDelegate {
  // Records first, then pops the stack from inside the report, while the chooser's back action is
  // still running. The navigation controller is asked for each time, as a chooser that is not on a
  // stack has none.
  void rootSelector(const std::shared_ptr<KRRootSelectorViewController>& selector,
                    const KRRootSelection& object) override {
    RecordingDelegate::rootSelector(selector, object);
    if (auto nav = selector->navigationController()) nav->popViewController(false);
  }
};

TEST_F(RootSelectorTest, BackOnAStackLeavesOnlyTheChooser) {
  for (bool delegatePops : {false, true}) {
    SCOPED_TRACE(delegatePops);
    // This local is the only owner of the delegate, so it has to outlive the tap on cancel.
    std::shared_ptr<RecordingDelegate> told =
        delegatePops ? std::make_shared<PoppingDelegate>() : std::make_shared<RecordingDelegate>();
    showInNavigation(std::make_shared<ui::ViewController>());
    // A controller between the root and the chooser makes a double pop visible: if the delegate
    // and the chooser both popped, the root would be on top instead of `below`.
    auto below = std::make_shared<ui::ViewController>();
    nav->pushViewController(below, false);
    chooser = std::make_shared<Selector>();
    chooser->setDelegate(told);
    chooser->setConversationsProvider([] { return fixture(); });
    nav->pushViewController(chooser, false);
    driver.settle();
    ASSERT_TRUE(driver.tap(Selector::kCancelTitle));
    driver.settle();
    ASSERT_EQ(told->chosen.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(told->chosen[0]));
    EXPECT_EQ(nav->topViewController(), below);
  }
}

TEST_F(RootSelectorTest, UnionEntryOnlyWhereUnionsMayBeChosen) {
  // 9 stands for an unknown type and shows the union entry like type 0. The lists are empty, so
  // only the head view differs between rounds.
  for (int type : {0, 1, 2, 3, 4, 5, 6, 9}) {
    present(type, {});
    const bool hidden = type == 1 || type == 2 || type == 3;
    EXPECT_EQ(chooser->selectUnionView->isHidden(), hidden) << type;
    EXPECT_EQ(chooser->secondLineView->isHidden(), hidden) << type;
    // With the union entry hidden the head is 44 + 2 * 50 = 144 high; with it shown, 44 + 3 * 50 +
    // 10 = 204. A change to the entries must keep this height in step, or the head leaves a gap or
    // covers the list.
    EXPECT_EQ(chooser->headView->frame().height(),
              Selector::kSearchBarHeight + (hidden ? 2 : 3) * Selector::kEntryHeight + (hidden ? 0 : 10))
        << type;
    EXPECT_EQ(chooser->recentSectionLabel->text(), "最近聊天(0)");
    // Each round closes its chooser before the next builds a new navigation stack, so the checks
    // never meet a screen from the round before.
    nav->dismissViewController(false);
    driver.settle();
  }
}

TEST_F(RootSelectorTest, OneConfirmationAlertAtATime) {
  present(1, fixture());
  auto target = conversation("20001", "Alice", 1);
  // Vectors instead of flags, so that an answer given twice would show up as a second element.
  std::vector<bool> first, second;
  chooser->showComfirmShareAlert(target, [&](bool ok) { first.push_back(ok); });
  driver.settle();
  EXPECT_TRUE(chooser->hasAlertShowing());
  EXPECT_TRUE(driver.isShowing(Selector::kConfirmAlertTitle));
  screenshot("root_selector_confirm");
  chooser->showComfirmShareAlert(target, [&](bool ok) { second.push_back(ok); });
  // If the second request had opened an alert or replaced the first block, this tap would fill
  // `second` or leave `first` empty.
  ASSERT_TRUE(driver.tapAlertButton(Selector::kConfirmTitle));
  driver.settle();
  EXPECT_EQ(first, std::vector<bool>{true});
  EXPECT_TRUE(second.empty()) << "the request made while the alert was open is dropped";
  EXPECT_FALSE(chooser->hasAlertShowing());

  // An answered alert must clear the showing flag, otherwise this request would be dropped too.
  // Cancelling is an answer as well: the block gets false, it is not left waiting.
  chooser->showComfirmShareAlert(target, [&](bool ok) { second.push_back(ok); });
  driver.settle();
  ASSERT_TRUE(driver.tapAlertButton(Selector::kCancelTitle));
  driver.settle();
  EXPECT_EQ(second, std::vector<bool>{false});
}

// ---- Several persons: a temporary group chat ----------------------------------------------------

class TempGroupTest : public RootSelectorTest {
 protected:
  // Calls the picker's delegate method directly with a plain controller standing for the picker,
  // so no contact list has to be driven. Settling does not answer the service: the create or add
  // request stays open until the test replies.
  void pickTwo() {
    chooser->contactSelectVc(*picker, {{person("20001", true), nullptr, nullptr}, {person("20003", true), nullptr, nullptr}});
    driver.settle();
  }
  // The picker is really presented on the chooser, because the tests tell success from failure by
  // whether `presentedViewController` is still there.
  void openPicker() {
    present(0, fixture());
    picker = std::make_shared<ui::ViewController>();
    chooser->presentViewController(picker, false);
    driver.settle();
  }
  std::shared_ptr<ui::ViewController> picker;
};

TEST_F(TempGroupTest, CreateFailuresShowTheTextAndReportNothing) {
  // An absent reply stands for a failed connection and gives the general network text; a reply
  // with `apistatus` 0 gives the service's own words. Both are put into the same "创建群聊失败，%@"
  // format.
  const struct {
    std::optional<nlohmann::json> reply;
    std::string alert;
  } cases[] = {
      {std::nullopt, "创建群聊失败，请检查网络连接是否正常"},
      {nlohmann::json{{"apistatus", 0}, {"result", {{"error_zh_CN", "建群太频繁"}}}}, "创建群聊失败，建群太频繁"},
  };
  for (const auto& c : cases) {
    openPicker();
    // Counted after the screen is up, so requests made while opening it do not shift the indexes
    // below.
    const size_t from = sent_.size();
    pickTwo();
    ASSERT_TRUE(chooser->prepareHud && chooser->prepareHud->isShowing());
    EXPECT_TRUE(driver.isShowing(Selector::kPreparingGroupChat));
    auto sent = requestsSince(from);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].url, "/group/create");
    // The wrapper is needed because a fatal check inside `answer` would only leave that function,
    // and the test would go on without a reply.
    ASSERT_NO_FATAL_FAILURE(answer(sent[0].tag, c.reply));
    driver.settle();
    EXPECT_TRUE(driver.isShowing(c.alert)) << c.alert;
    EXPECT_FALSE(chooser->prepareHud->isShowing());
    EXPECT_EQ(chooser->presentedViewController(), picker) << "the picker stays";
    EXPECT_TRUE(delegate->chosen.empty());
    EXPECT_EQ(sent_.size(), from + 1) << "no member is added to a group never made";
    // Clears the alert of this round; otherwise the next round would start behind it and could
    // find an old text on screen.
    uitest::UIDriver::resetUIState();
  }
}

TEST_F(TempGroupTest, MembersAddFailureThenRetryUsesTheSameGroup) {
  openPicker();
  const size_t from = sent_.size();
  pickTwo();
  auto sent = requestsSince(from);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].url, "/group/create");
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_NE(sent[0].params.find("cat2=0"), std::string::npos) << sent[0].params;
  EXPECT_EQ(sent[0].params.find("cat1="), std::string::npos) << "cat1 0 is not sent";
  // The reply carries no role, yet the stored group must name the user as owner, which is checked
  // once the reply has been handled.
  ASSERT_NO_FATAL_FAILURE(
      answer(sent[0].tag, nlohmann::json{{"apistatus", 1}, {"result", {{"gid", "900"}, {"cat1", 0}, {"cat2", 0}}}}));
  driver.settle();
  auto made = KRGroupsManager::shareInstance().getGroupInfoByGid("900");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->role(), KRGroupInfo::kRoleOwner);

  // `from` stays the same for the whole test, so the index is the step: 0 creates the group, 1 is
  // the failed add, 2 is the retry. A second create would show up at index 2.
  sent = requestsSince(from);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].url, "/groupuser/add");
  // The ids go as one comma-separated value, and %2C is that comma in URL encoding.
  EXPECT_NE(sent[1].params.find("20001%2C20003"), std::string::npos) << sent[1].params;
  ASSERT_NO_FATAL_FAILURE(
      answer(sent[1].tag, nlohmann::json{{"apistatus", 0}, {"result", {{"error_zh_CN", "成员添加失败"}}}}));
  driver.settle();
  EXPECT_TRUE(driver.isShowing("成员添加失败"));
  EXPECT_FALSE(chooser->prepareHud->isShowing());
  EXPECT_EQ(chooser->presentedViewController(), picker);
  EXPECT_TRUE(delegate->chosen.empty());
  EXPECT_TRUE(KRGroupsManager::shareInstance().getGroupInfoByGid("900")) << "the made group stays stored";
  uitest::UIDriver::resetUIState();

  // The same persons again: into the group already made, not a second one.
  pickTwo();
  sent = requestsSince(from);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].url, "/groupuser/add");
  EXPECT_NE(sent[2].params.find("900"), std::string::npos) << sent[2].params;
  ASSERT_NO_FATAL_FAILURE(answer(sent[2].tag, nlohmann::json{{"apistatus", 1}, {"result", 1}}));
  // Work queued by the successful add has to run before the picker's dismissal and the report can
  // be checked.
  env_.runUntilIdle();
  driver.settle();
  EXPECT_FALSE(chooser->presentedViewController()) << "the picker is dismissed";
  ASSERT_EQ(delegate->chosen.size(), 1u);
  auto reported = std::get_if<std::shared_ptr<KRGroupInfo>>(&delegate->chosen[0]);
  ASSERT_TRUE(reported && *reported);
  EXPECT_EQ((*reported)->groupId(), "900");
  // Once the members are in, the pending group is forgotten, so the next selection of several
  // persons makes a group of its own.
  EXPECT_FALSE(chooser->pendingTempGroup());
  // Cache writes are deferred, so they are flushed before counting. Both persons are then expected
  // twice: under the new group "900" and under "-1", the cache of the one-to-one chats.
  KRMsgManager::shareInstance().flushGroupCacheWritesForTesting();
  EXPECT_EQ(KRMsgManager::shareInstance().getLocalGcvsKeysByGid("900").size(), 2u);
  EXPECT_EQ(KRMsgManager::shareInstance().getLocalGcvsKeysByGid("-1").size(), 2u);
}

TEST_F(TempGroupTest, OnePersonIsReportedAndNoneReportsNothing) {
  openPicker();
  // An empty selection closes the picker without a report. That differs from backing out of the
  // chooser, which does report a nothing.
  chooser->contactSelectVc(*picker, {});
  driver.settle();
  EXPECT_FALSE(chooser->presentedViewController());
  EXPECT_TRUE(delegate->chosen.empty());

  // The empty selection dismissed the picker, so it is presented again for the second half.
  chooser->presentViewController(picker, false);
  driver.settle();
  const size_t from = sent_.size();
  chooser->contactSelectVc(*picker, {{person("20001", true), nullptr, nullptr}});
  driver.settle();
  EXPECT_EQ(sent_.size(), from) << "no group for one person";
  ASSERT_EQ(delegate->chosen.size(), 1u);
  // One person is handed over as a user record, not as a conversation, so the receiver has to
  // handle that alternative too.
  auto user = std::get_if<std::shared_ptr<KRUserInfo>>(&delegate->chosen[0]);
  ASSERT_TRUE(user && *user);
  EXPECT_EQ((*user)->uid, "20001");
}

}  // namespace kr_root_selector_view_controller_test
}  // namespace parlix
