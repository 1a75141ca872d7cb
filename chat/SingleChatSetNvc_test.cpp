// The conversation settings screen on mock time: the rows of every kind of
// conversation, the loading chain of a temporary group chat, the member grid,
// turning a single chat into a temporary group chat, leaving, the composite
// picture and the notification black list.
#include <chrono>
#include <filesystem>
#include <thread>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/Controllers/KRInputViewController.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/KRContactSelectDelegate.h"
#include "chat/KRChatSetup.h"
#include "chat/SingleChatSetNvc.h"
#include "chat/test/GroupChatScreenTest.h"
#include "data/KRChatFiles.h"
#include "data/KRContactsManager.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Shell/KRRootSelectorViewController.h"
#include "platform/ui/TextField.h"
#include "data/KRGroupsManager.h"
#include "data/KRSettingConfig.h"
#include "platform/base/Clock.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/Button.h"
#include "platform/ui/Switch.h"

namespace parlix {
namespace single_chat_set_nvc_test {

using nlohmann::json;

// Stands in for the opener of the settings and records what it is told, so a test can check the
// calls, their number and their order afterwards.
class RecordingSetDelegate : public ChatSetDelegate {
 public:
  void ChatSetChangeGroupName(const std::optional<std::string>& name) override { names.push_back(name); }
  void ChatSetGroupMemberSuccessGot() override { ++membersGot; }
  void ChatSetManagerGroupMember(const std::optional<std::string>& uid, int op) override {
    // A nonzero op is written as "-" and zero as "+", so removing 20002 reads "20002-". A call
    // without a uid leaves the bare sign.
    changes.push_back(uid.value_or("") + (op ? "-" : "+"));
  }
  void ChatSetdidDelGroup() override { ++deleted; }
  // A call without a name stays apart from one with an empty name: the picture test looks for a
  // nullopt here, the rename test for real names.
  std::vector<std::optional<std::string>> names;
  std::vector<std::string> changes;
  int membersGot = 0;
  int deleted = 0;
};

class ConversationSettings : public test::GroupChatScreenTest {
 protected:
  // Builds the reply envelope of the service: apistatus 1 with the payload under "result".
  // failure() below uses apistatus 0 and puts the code and the text into "result"; the tests
  // expect that text inside the alerts.
  static json ok(json result) { return {{"apistatus", 1}, {"result", std::move(result)}}; }
  static json failure(const std::string& code, const std::string& text) {
    return {{"apistatus", 0}, {"result", {{"error_code", code}, {"error", text}}}};
  }
  static std::shared_ptr<KRUserInfo> user(const std::string& uid, const std::string& name, json extra = {}) {
    json d = {{"id", uid}, {"name", name}};
    // The update runs after the defaults, so a key in `extra` wins over them. The default argument
    // is a JSON null, for which update would throw, hence the test for an object.
    if (extra.is_object()) d.update(extra);
    auto u = std::make_shared<KRUserInfo>();
    u->setUserInfoByJsonDic(d);
    return u;
  }
  static std::shared_ptr<KRUserInfo> me() { return user(kUid, "我自己"); }
  // In the cases below cat1 is 0 for a temporary chat, 1 for a private and 2 for a public group,
  // and cat2 1 makes a union. The roles run from 0 for a visitor over 1 member, 2 VIP and 3
  // administrator to 4 owner. As in user(), `extra` overrides the defaults.
  static std::shared_ptr<KRGroupInfo> group(const std::string& gid, int cat1, int cat2, int role, json extra = {}) {
    json d = {{"gid", gid}, {"name", "周末徒步群"}, {"cat1", cat1}, {"cat2", cat2}, {"role", role}, {"members", 8}};
    if (extra.is_object()) d.update(extra);
    return test::groupFromDic(d);
  }

  // Pushes the settings over a root screen (and `below`, when given).
  void push(const std::shared_ptr<SingleChatSetNvc>& s, std::vector<ui::ViewControllerPtr> below = {}) {
    // Builds a new window and stack on each call: an empty root, the screens of `below` in their
    // order, then the settings on top. Without `below` the stack is two deep, which the
    // short-stack test asserts. The lower screens settle before the settings are pushed, so
    // requests made on opening come from a stack that is already in place.
    screen = s;
    window = ui::Window::make();
    nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    for (auto& vc : below) nav->pushViewController(vc, false);
    driver.settle();
    nav->pushViewController(screen, false);
    driver.settle();
  }

  // Section titles as built, "|" between sections, then the footer title after "#".
  std::string layout() {
    // Turns the table's data into one string, so a whole layout is compared at a glance. Sections
    // are read as s0, s1 and so on until a number is missing. A section without titles adds
    // nothing but its separator: an empty s0, an s1 with A and B and a header entry C give " | A,
    // B # C", which is why several expected layouts begin with a bar.
    json t = screen->tableDataModule();
    std::string out;
    for (size_t s = 0;; ++s) {
      auto it = t.find("s" + std::to_string(s));
      if (it == t.end()) break;
      if (s) out += " | ";
      std::string rows;
      // The size of the section serves as its row count, so a section has to hold r0, r1 and so on
      // without a gap and no other keys.
      for (size_t r = 0; r < it->size(); ++r) {
        if (r) rows += ", ";
        rows += (*it)["r" + std::to_string(r)].value("nameLabel", std::string());
      }
      out += rows;
    }
    for (auto& [key, value] : t.items())
      if (key.rfind("header", 0) == 0) out += " # " + value.value("nameLabel", std::string());
    return out;
  }

  // The drawn cell whose title is `title`.
  std::shared_ptr<ChatSettingCell> cellTitled(const std::string& title) {
    // Goes through the rows from the top, scrolls each into the middle and lays the table out
    // again, so rows outside the visible part are drawn and found too. The table stays scrolled at
    // the match, which lets the caller tap the cell straight away. Null means that no drawn row
    // has this title; some tests use that to show a row is not offered.
    auto table = screen->setTable;
    table->layoutIfNeeded();
    for (int s = 0; s < table->numberOfSections(); ++s) {
      for (int r = 0; r < table->numberOfRowsInSection(s); ++r) {
        table->scrollToRowAtIndexPath({s, r}, ui::TableViewScrollPosition::Middle, false);
        table->layoutIfNeeded();
        auto cell = std::dynamic_pointer_cast<ChatSettingCell>(table->cellForRowAtIndexPath({s, r}));
        if (cell && cell->settingLabel->text() == title) return cell;
      }
    }
    return nullptr;
  }
  static bool enabled(const std::shared_ptr<ChatSettingCell>& cell) {
    // A row counts as enabled when it takes touches and also shows its arrow; a missing cell
    // counts as disabled.
    return cell && cell->SettingBg->isUserInteractionEnabled() && !cell->settingDisClosure->isHidden();
  }

  void answer(const std::string& url, const json& reply) { answerLast(url, reply); }

  std::shared_ptr<SingleChatSetNvc> screen;
};

// ---- Rows of every kind ----

TEST_F(ConversationSettings, SingleChatSetNvcRowsFollowTheKindOfConversation) {
  // Each case holds a function that makes the screen and not the screen itself, so a settings
  // object is built just before it is pushed, after the stack of the case before has been dropped.
  // The layout strings are in the notation of layout().
  struct Case {
    const char* name;
    std::function<std::shared_ptr<SingleChatSetNvc>()> make;
    std::string layout;
    std::string title;
  } cases[] = {
      {"single chat", [] { return SingleChatSetNvc::makeWithUserInfo(user("20002", "小王")); },
       " | 新消息提醒, 消息置顶, 设置聊天背景, 查找聊天内容 | 清空聊天记录", "设置"},
      {"public account followed",
       [] { return SingleChatSetNvc::makeWithUserInfo(user("800", "天气", {{"level", 6}, {"following", true}})); },
       " | Fenro号, 介绍 | 新消息提醒, 消息置顶 # 取消关注", "详细资料"},
      {"public account not followed",
       [] { return SingleChatSetNvc::makeWithUserInfo(user("800", "天气", {{"level", 6}, {"following", false}})); },
       " | Fenro号, 介绍 # 关  注", "详细资料"},
      {"public account that stays followed",
       [] { return SingleChatSetNvc::makeWithUserInfo(user("1200", "客服", {{"level", 6}})); },
       " | Fenro号, 介绍 | 新消息提醒, 消息置顶", "详细资料"},
      {"temporary group chat", [] { return SingleChatSetNvc::makeWithUserInfos({me()}, group("700", 0, 0, 4)); },
       "群聊名称 | 新消息提醒, 消息置顶, 设置聊天背景 | 升级群聊为私密群 | 清空聊天记录 # 退出群聊", "群聊设置"},
      {"union visitor", [] { return SingleChatSetNvc::makeWithUserInfos({}, group("701", 1, 1, 0)); },
       "盟组号, 盟名称, 盟地点, 盟简介, 创建日, 分享盟名片 # 申请加入该盟", "盟设置"},
      {"union member", [] { return SingleChatSetNvc::makeWithUserInfos({me()}, group("702", 1, 1, 1)); },
       "我的盟昵称, 显示其他人的盟昵称 | 盟成员, 邀请新成员 | 设置聊天室背景 # 退出联盟", "盟设置"},
      {"union manager", [] { return SingleChatSetNvc::makeWithUserInfos({me()}, group("702", 1, 1, 3)); },
       "我的盟昵称, 显示其他人的盟昵称 | 盟成员, 邀请新成员 | 设置聊天室背景 | 管理设置, 编辑资料 # 退出联盟",
       "盟设置"},
      {"union owner", [] { return SingleChatSetNvc::makeWithUserInfos({me()}, group("702", 1, 1, 4)); },
       "我的盟昵称, 显示其他人的盟昵称 | 盟成员, 邀请新成员 | 设置聊天室背景 | 管理设置, 编辑资料 # 解散联盟",
       "盟设置"},
      {"group member", [] { return SingleChatSetNvc::makeWithUserInfos({me()}, group("703", 1, 0, 1)); },
       "我的群昵称, 显示其他人的群昵称 | 群成员, 邀请新成员 | 新消息提醒, 消息置顶, 设置聊天背景 | 清空聊天记录 | "
       "管理设置 # 退出群组",
       "群组设置"},
      {"paid group member", [] { return SingleChatSetNvc::makeWithUserInfos({me()}, group("703", 1, 0, 1, {{"needPay", 1}})); },
       "我的群昵称, 显示其他人的群昵称 | 群成员, 邀请新成员 | 新消息提醒, 消息置顶, 设置聊天背景 | 清空聊天记录 | "
       "管理设置 # 退出群组并退出会员",
       "群组设置"},
      // The owner alone can apply for the group to join a union.
      {"group owner", [] { return SingleChatSetNvc::makeWithUserInfos({me()}, group("703", 1, 0, 4)); },
       "我的群昵称, 显示其他人的群昵称 | 群成员, 邀请新成员 | 联盟 | 将此群组申请加入联盟 | "
       "新消息提醒, 消息置顶, 设置聊天背景 | 清空聊天记录 | 管理设置, 编辑资料 # 解散群组",
       "群组设置"},
      // The role decides, not what the opener says.
      {"group visitor", [] {
         // The group's role 1 and setBVisitor(false) both speak for a member, yet with an empty
         // user list the visitor's rows are expected. The case "another user first" goes further:
         // even role 4 gives visitor rows when the first user in the list is somebody else.
         auto s = SingleChatSetNvc::makeWithUserInfos({}, group("704", 1, 0, 1));
         s->setBVisitor(false);
         return s;
       },
       "邀请新成员 | 联盟 | 将此群组申请加入联盟 | 群成员, 邀请新成员 # 申请加入该群组", "群组设置"},
      {"paid group visitor", [] { return SingleChatSetNvc::makeWithUserInfos({}, group("705", 1, 0, 0, {{"needPay", 1}})); },
       "邀请新成员 | 联盟 | 将此群组申请加入联盟 | 群成员, 邀请新成员 # 成为会员", "群组设置"},
      // Someone else first in the list is a visitor too.
      {"another user first", [] { return SingleChatSetNvc::makeWithUserInfos({user("20002", "小王")}, group("706", 1, 0, 4)); },
       "邀请新成员 | 联盟 | 将此群组申请加入联盟 | 群成员, 邀请新成员 # 申请加入该群组", "群组设置"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    push(c.make());
    EXPECT_EQ(layout(), c.layout);
    EXPECT_EQ(screen->title(), c.title);
    // Drops the stack and its window before the next case, so a text still on display cannot
    // satisfy the next check. `screen` keeps the old settings object until the next push replaces
    // it.
    nav.reset();
    window.reset();
    driver.settle();
  }
}

TEST_F(ConversationSettings, SingleChatSetNvcRowsAreEnabledByRole) {
  // name_ and intro say whether the row for the name or the introduction may be opened, edit
  // whether the row for editing the details is there at all. The cases mark the borders: an
  // administrator may rename a private group but not a public one, where the owner still can, and
  // a union's administrator may change the introduction but not the name.
  struct Case {
    const char* name;
    int cat1, cat2, role;
    bool name_, intro, edit;
  } cases[] = {
      {"VIP", 1, 0, 2, false, false, false},
      {"administrator of a private group", 1, 0, 3, true, true, true},
      {"administrator of a public group", 2, 0, 3, false, true, true},
      {"owner of a public group", 2, 0, 4, true, true, true},
      {"union administrator", 1, 1, 3, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    push(SingleChatSetNvc::makeWithUserInfos({me()}, group("710", c.cat1, c.cat2, c.role, {{"intra", "每周六出发"}})));
    EXPECT_EQ(layout().find("编辑资料") != std::string::npos, c.edit);
    // The name and introduction rows show only to visitors of a union, who
    // may change nothing: their enabling is read off the row operations.
    auto cell = ChatSettingCell::loadFromInterface();
    // The operation that normally fills a table cell is run on a loose one. The second check takes
    // a fresh cell, so nothing set by the name operation can leak into the result for the
    // introduction.
    screen->cellOperations.perform("configGroupName:", cell.get());
    EXPECT_EQ(enabled(cell), c.name_);
    cell = ChatSettingCell::loadFromInterface();
    screen->cellOperations.perform("configGroupDes:", cell.get());
    EXPECT_EQ(enabled(cell), c.intro);
    nav.reset();
    window.reset();
    driver.settle();
  }
}

// An application is pending for a day; from then on it may be sent again.
TEST_F(ConversationSettings, SingleChatSetNvcFooterFollowsTheApplicationDate) {
  // The two ages lie one second apart on either side of a day of 86400 seconds. At 86399 the
  // application is pending and the button disabled; at exactly 86400 applying again is offered, so
  // the limit itself already counts as expired.
  struct Case {
    double ago;
    const char* title;
    bool enabled;
  } cases[] = {
      {86399, "已申请加入该群组", false},
      {86400, "再次申请加入该群组", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // The time of the application is written before the push, since the footer is built from it
    // while the screen opens. Both cases use group 720, and the second overwrites the entry of the
    // first.
    KRGroupsManager::shareInstance().hasApplyGroupIds()["720"] = base::Clock::now() - c.ago;
    push(SingleChatSetNvc::makeWithUserInfos({}, group("720", 1, 0, 0)));
    // Section 3, row 1 is the last row of a group visitor's layout; bringing it to the bottom
    // moves the footer with the button into view.
    screen->setTable->scrollToRowAtIndexPath({3, 1}, ui::TableViewScrollPosition::Bottom, false);
    driver.settle();
    ASSERT_TRUE(driver.isShowing(c.title));
    EXPECT_EQ(screen->deleteExitBtn->isEnabled(), c.enabled);
    EXPECT_EQ(screen->deleteExitBtn->titleForState(ui::ControlState::Normal), c.title);
    nav.reset();
    window.reset();
    driver.settle();
  }
}

// ---- Loading ----

// A temporary chat loads group, role and all members in that order; the
// member list puts the user first and is cached under the group and "-1".
TEST_F(ConversationSettings, SingleChatSetNvcLoadsGroupRoleAndMembersInOrder) {
  auto delegate = std::make_shared<RecordingSetDelegate>();
  // The group starts with role 0, so the ownership asserted further down has to come from the
  // replies and not from what the test passed in.
  auto s = SingleChatSetNvc::makeWithUserInfos({me()}, group("730", 0, 0, 0));
  s->csDelegate = delegate;
  push(s);
  ASSERT_EQ(requestsTo("/group/show").size(), 1u);
  EXPECT_NE(requestsTo("/group/show")[0].params.find("showtype=2"), std::string::npos);
  // Each link of the chain is checked before its predecessor is answered: while the group is
  // outstanding no role is asked for, and while the role is outstanding no members. Sending them
  // at the same time would fail here even if the final state came out right.
  EXPECT_TRUE(requestsTo("/groupuser/show_role").empty()) << "the role waits for the group";
  ASSERT_NO_FATAL_FAILURE(
      answer("/group/show", ok({{"gid", "730"}, {"name", "临时群"}, {"cat1", 0}, {"creator", {{"id", kUid}}}})));
  ASSERT_EQ(requestsTo("/groupuser/show_role").size(), 1u);
  EXPECT_TRUE(requestsTo("/groupuser/list").empty()) << "the members wait for the role";
  ASSERT_NO_FATAL_FAILURE(answer("/groupuser/show_role", ok({{"role", 4}})));
  EXPECT_TRUE(screen->bGotMyRole);
  EXPECT_TRUE(screen->isGroupOwner());
  ASSERT_EQ(requestsTo("/groupuser/list").size(), 1u);
  EXPECT_EQ(requestsTo("/groupuser/list")[0].params.find("count=5"), std::string::npos) << "all members";
  // The service lists the user second on purpose. After loading the user has to be first and 20002
  // second, so the user is moved to the front instead of being left where the service put them.
  answer("/groupuser/list", ok({{"roles", json::array({{{"id", "20002"}, {"name", "小王"}, {"role", 1}},
                                                       {{"id", kUid}, {"name", "我自己"}, {"role", 4}},
                                                       {{"id", "20003"}, {"name", "小李"}, {"role", 1}}})}}));
  // A fatal failure inside answer() ends that helper but not the test, so it is checked here
  // before the list is indexed.
  if (HasFatalFailure()) return;
  ASSERT_EQ(screen->groupContacts.size(), 3u);
  EXPECT_EQ(screen->groupContacts[0]->uid, std::string(kUid));
  EXPECT_EQ(screen->groupContacts[1]->uid, std::string("20002"));
  EXPECT_EQ(delegate->membersGot, 1);
  for (const char* key : {"730", "-1"}) {
    auto cached = KRMsgManager::shareInstance().getLocalGcvsByGid(key);
    ASSERT_TRUE(cached) << key;
    EXPECT_EQ(cached->size(), 3u) << key;
  }
  // Three members and the add item fill one row.
  EXPECT_EQ(screen->numberOfGridItems(), 4);
  // The grid holds four items to a row. The heights in these tests fit 10 plus 92 for each row, so
  // one row makes 102.
  EXPECT_DOUBLE_EQ(screen->gridHeight(), 102);
  EXPECT_TRUE(driver.isShowing("小王"));
}

TEST_F(ConversationSettings, SingleChatSetNvcGridGrowsByRowsOfFour) {
  // A temporary chat's grid shows the user, the others and, for its owner, the add item. With 3
  // others that is 1 + 3 + 1 = 5 items, which need two rows: 10 + 2 * 92 = 194. With 7 others it
  // is 9 items, three rows and 286.
  struct Case {
    int others;
    int items;
    double height;
  } cases[] = {{1, 3, 102}, {3, 5, 194}, {7, 9, 286}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.others);
    std::vector<std::shared_ptr<KRUserInfo>> users{me()};
    for (int i = 0; i < c.others; ++i) users.push_back(user("2100" + std::to_string(i), "M" + std::to_string(i)));
    auto s = SingleChatSetNvc::makeWithUserInfos({}, group("731", 0, 0, 4));
    // The members are set before the push, so the grid can be measured without answering the
    // loading requests.
    s->groupContacts = users;
    push(s);
    EXPECT_EQ(screen->numberOfGridItems(), c.items);
    EXPECT_DOUBLE_EQ(screen->gridHeight(), c.height);
    nav.reset();
    window.reset();
    driver.settle();
  }
  // A group shows at most five members and no add item.
  auto s = SingleChatSetNvc::makeWithUserInfos({}, group("732", 1, 0, 1));
  // Eight members are given and five items expected: the list is cut and no add item follows. The
  // single row of this preview is 64 high, not the 102 of a temporary chat's row.
  for (int i = 0; i < 8; ++i) s->groupContacts.push_back(user("2200" + std::to_string(i), "G"));
  push(s);
  EXPECT_EQ(screen->numberOfGridItems(), 5);
  EXPECT_DOUBLE_EQ(screen->gridHeight(), 64);
}

// The push host's list replaces the stored one only when it came.
TEST_F(ConversationSettings, SingleChatSetNvcKeepsTheBlackListOnAFailedReply) {
  auto& config = KRSettingConfig::staticInstance();
  EXPECT_FALSE(config.replaceBlackMembersWith(std::nullopt));
  // The entry is stored as "G740" and looked up as "g740", so a match does not depend on the case
  // of the letter. A missing reply before it reports false.
  EXPECT_TRUE(config.replaceBlackMembersWith(ok(json::array({"20002", "G740"}))));
  EXPECT_TRUE(config.isPeerInBlackMember("g740"));
  // Three ways a reply can be of no use: none at all, a refusal, and a success whose result is an
  // object and not a list. Each has to return false and leave the stored entries alone, or a short
  // outage would turn notifications back on for muted peers.
  for (const auto& reply : {std::optional<json>(), std::optional<json>(failure("10001", "系统错误")),
                            std::optional<json>(ok(json::object()))}) {
    EXPECT_FALSE(config.replaceBlackMembersWith(reply));
    EXPECT_TRUE(config.isPeerInBlackMember("20002")) << "the stored list stays";
  }
  EXPECT_TRUE(config.replaceBlackMembersWith(ok(json::array({"20003"}))));
  EXPECT_FALSE(config.isPeerInBlackMember("20002")) << "a good list replaces, not adds";
  // The same list seen from the screen: 20003 is on it, so the notification switch of that chat
  // has to open turned off.
  push(SingleChatSetNvc::makeWithUserInfo(user("20003", "小李")));
  auto notify = cellTitled("新消息提醒");
  ASSERT_TRUE(notify);
  EXPECT_FALSE(notify->settingSwitch->isOn()) << "the peer is on the black list";
}

// ---- Membership ----

TEST_F(ConversationSettings, SingleChatSetNvcTurnsASingleChatIntoATemporaryGroupChat) {
  push(SingleChatSetNvc::makeWithUserInfo(user("20002", "小王")));
  // A single chat shows the peer at index 0 and the add item at index 1, so the tap below hits the
  // add item.
  EXPECT_EQ(screen->numberOfGridItems(), 2);
  ASSERT_TRUE(driver.tap(screen->gridItemAt(1)));
  driver.settle();
  // The chooser may hang on the settings or on the navigation controller, so both are asked for
  // what they present.
  auto presented = screen->presentedViewController() ? screen->presentedViewController() : nav->presentedViewController();
  auto chooser = std::dynamic_pointer_cast<KRPlaceholderScreen>(presented);
  ASSERT_TRUE(chooser);
  auto* args = chooser->args(KRScreenFactories::kContactSelect);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->maxCount, 99);
  EXPECT_EQ(args->bFilteFollowMe, true);
  auto delegate = args->delegate.lock();
  ASSERT_TRUE(delegate);
  // Calls the delegate as the chooser would after a choice of two friends, with the chooser itself
  // as the sender. The creation request follows once the posted work has run.
  delegate->contactSelectVc(*chooser, {{user("20003", "小李")}, {user("20004", "小张")}});
  env_.runUntilIdle();
  driver.settle();
  ASSERT_EQ(requestsTo("/group/create").size(), 1u);
  const std::string created = requestsTo("/group/create")[0].params;
  // Leaving cat1 out and sending cat1=0 are both accepted, since either creates a temporary chat;
  // another value would make a different kind of group.
  EXPECT_TRUE(created.find("cat1=") == std::string::npos || created.find("cat1=0") != std::string::npos)
      << "a temporary group chat: " << created;
  // From here on each step hangs on the reply before it: the created group is kept locally, then
  // the members are added to the gid of the reply, then the chat opens.
  ASSERT_NO_FATAL_FAILURE(answer("/group/create", ok({{"gid", "750"}, {"name", ""}, {"cat1", 0}})));
  EXPECT_TRUE(KRGroupsManager::shareInstance().getGroupInfoByGid("750")) << "kept once created";
  ASSERT_EQ(requestsTo("/groupuser/add").size(), 1u);
  // The peer of the single chat goes first, followed by the two chosen friends. %2C is the encoded
  // comma between the ids.
  EXPECT_NE(requestsTo("/groupuser/add")[0].params.find("20002%2C20003%2C20004"), std::string::npos)
      << requestsTo("/groupuser/add")[0].params;
  ASSERT_NO_FATAL_FAILURE(answer("/groupuser/add", ok({{"gid", "750"}})));
  env_.runUntilIdle();
  driver.settle();
  auto chat = nav->topViewController();
  ASSERT_EQ(chat->className(), KRScreenFactories::kChat);
  // A group's conversation has "G" in front of the gid as its peer id, so group 750 opens as
  // "G750".
  EXPECT_EQ(KRConversationScreen::peerIdOf(*chat), "G750");
}

// Leaving: local state changes only after the service agreed, and the
// group's own screens go with the settings.
TEST_F(ConversationSettings, SingleChatSetNvcLeavingRemovesTheGroupAndItsScreens) {
  // Group and conversation are put in place first, so that their removal can be seen and the
  // refusal in between can be shown to leave them alone.
  KRGroupsManager::shareInstance().addGroupInfo(group("760", 1, 0, 1));
  KRMsgManager::shareInstance().getAndCreateConversationByUserId("G760");
  auto delegate = std::make_shared<RecordingSetDelegate>();
  auto other = std::make_shared<ui::ViewController>();
  KRScreenFactories::ChatArgs chatArgs;
  chatArgs.peerId = "G760";
  auto chatScreen = KRScreenFactories::make(KRScreenFactories::kChat, chatArgs);
  auto s = SingleChatSetNvc::makeWithUserInfos({me()}, group("760", 1, 0, 1));
  s->csDelegate = delegate;
  // The stack is now root, `other`, the group's chat, settings. After leaving, the top has to be
  // `other`: the chat of a group one no longer belongs to must go along with the settings.
  push(s, {other, chatScreen});
  ASSERT_NO_FATAL_FAILURE(answer("/groupuser/props", ok({{"mark", ""}, {"show_mark", 0}})));
  // Section 4, row 0 is the last row of a plain member's layout, so the footer with the leave
  // button comes into view below it.
  screen->setTable->scrollToRowAtIndexPath({4, 0}, ui::TableViewScrollPosition::Bottom, false);
  driver.settle();
  ASSERT_TRUE(driver.tap("退出群组"));
  driver.settle();
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  driver.settle();
  ASSERT_EQ(requestsTo("/groupuser/del").size(), 1u);
  // The refusal comes first. Its text has to reach the alert and the group has to survive, which
  // shows that the local removal waits for the reply instead of running when the request is sent.
  ASSERT_NO_FATAL_FAILURE(answer("/groupuser/del", failure("20702", "无权限")));
  EXPECT_TRUE(driver.isShowing("退出失败，无权限"));
  EXPECT_TRUE(KRGroupsManager::shareInstance().getGroupInfoByGid("760")) << "nothing changes on a failure";
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  driver.settle();

  // Sends the request again without the confirmation, which was covered above; this time the
  // service agrees.
  screen->handleExitGroup();
  ASSERT_NO_FATAL_FAILURE(answer("/groupuser/del", ok(json::object())));
  EXPECT_FALSE(KRGroupsManager::shareInstance().getGroupInfoByGid("760"));
  EXPECT_FALSE(KRMsgManager::shareInstance().getConversationByUserId("G760"));
  EXPECT_EQ(delegate->deleted, 1);
  env_.runUntilIdle();
  driver.settle();
  EXPECT_EQ(nav->topViewController(), other) << "back below the group's chat";
}

// Nothing of the group below and fewer than three screens: the stack has no
// screen two below this one, so the root is shown.
TEST_F(ConversationSettings, SingleChatSetNvcLeavingFromAShortStackGoesToTheRoot) {
  KRGroupsManager::shareInstance().addGroupInfo(group("761", 0, 0, 1));
  push(SingleChatSetNvc::makeWithUserInfos({me()}, group("761", 0, 0, 1)));
  // Pins the precondition of the test: root and settings, nothing in between. A deeper stack would
  // take the other way back.
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  screen->handleExitGroup();
  ASSERT_NO_FATAL_FAILURE(answer("/groupuser/del", ok(json::object())));
  env_.runUntilIdle();
  driver.settle();
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_NE(nav->topViewController(), screen);
}

// A temporary chat whose other members have no picture keeps no stale picture.
TEST_F(ConversationSettings, SingleChatSetNvcPictureFileGoesWhenNoMemberHasAPicture) {
  // The picture is filed under the conversation's peer id, so the gid goes in with its "G". An
  // empty path would make the file operations below meaningless, hence the assertion.
  const std::string path = KRMsgManager::getGroupChatAvatarPathBy("G770");
  ASSERT_FALSE(path.empty());
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The three bytes need not form a picture. The file has to exist before loading, so that its
  // absence afterwards means it was deleted.
  ASSERT_TRUE(base::file::writeAtomically(path, base::Data{0xFF, 0xD8, 0xFF}, nullptr));
  auto delegate = std::make_shared<RecordingSetDelegate>();
  auto s = SingleChatSetNvc::makeWithUserInfos({me()}, group("770", 0, 0, 4));
  s->csDelegate = delegate;
  push(s);
  ASSERT_NO_FATAL_FAILURE(answer("/group/show", ok({{"gid", "770"}, {"name", ""}, {"cat1", 0}})));
  ASSERT_NO_FATAL_FAILURE(answer("/groupuser/show_role", ok({{"role", 4}})));
  // None of the three members carries a picture, and the member list is the last link of the
  // loading chain. Once it is in, there is nothing to compose a picture from and the stale file
  // has to go.
  answer("/groupuser/list", ok({{"roles", json::array({{{"id", kUid}, {"name", "我自己"}},
                                                       {{"id", "20002"}, {"name", "小王"}},
                                                       {{"id", "20003"}, {"name", "小李"}}})}}));
  if (HasFatalFailure()) return;
  env_.runUntilIdle();
  EXPECT_FALSE(base::file::exists(path));
  // A change without a name is the signal looked for: the title stays as it is, but the opener is
  // told to refresh.
  EXPECT_NE(std::find(delegate->names.begin(), delegate->names.end(), std::nullopt), delegate->names.end())
      << "the opener redraws the picture";
}

// ---- Pictures ----

TEST_F(ConversationSettings, SingleChatSetNvcScreensArePhotographed) {
  push(SingleChatSetNvc::makeWithUserInfo(user("20002", "小王")));
  EXPECT_TRUE(driver.isShowing("查找聊天内容"));
  uitest::keepScreenshot(driver, "conversation_settings_single");
  nav.reset();
  window.reset();
  driver.settle();

  push(SingleChatSetNvc::makeWithUserInfos({me()}, group("780", 1, 0, 4)));
  // Answers the request sent on opening for the user's nickname and its flag, so the picture shows
  // the loaded rows and not the progress notice.
  ASSERT_NO_FATAL_FAILURE(answer("/groupuser/props", ok({{"mark", "领队"}, {"show_mark", 1}})));
  EXPECT_TRUE(driver.isShowing("我的群昵称"));
  uitest::keepScreenshot(driver, "conversation_settings_group");
  nav.reset();
  window.reset();
  driver.settle();

  // A plain member of a union is offered no management settings.
  push(SingleChatSetNvc::makeWithUserInfos({me()}, group("781", 2, 1, 1)));
  ASSERT_NO_FATAL_FAILURE(answer("/groupuser/props", ok({{"mark", ""}, {"show_mark", 0}})));
  EXPECT_TRUE(driver.isShowing("设置聊天室背景"));
  // cellTitled scrolls through the whole table before it gives up, so a null result means that the
  // row does not exist, not that it is off the screen.
  EXPECT_FALSE(cellTitled("管理设置"));
  uitest::keepScreenshot(driver, "conversation_settings_union_member");
  nav.reset();
  window.reset();
  driver.settle();

  push(SingleChatSetNvc::makeWithUserInfo(
      user("800", "天气预报", {{"level", 6}, {"following", true}, {"description", "每天早上推送当地天气。"}})));
  answer("/users/show", ok({{"id", "800"}, {"name", "天气预报"}, {"level", 6}, {"following", true},
                            {"description", "每天早上推送当地天气。"}}));
  if (HasFatalFailure()) return;
  EXPECT_TRUE(driver.isShowing("取消关注"));
  EXPECT_TRUE(driver.isShowing("更多"));
  uitest::keepScreenshot(driver, "conversation_settings_public_account");
}

// ---- Actions ----

TEST_F(ConversationSettings, SingleChatSetNvcPushModeIsChosenFromTheSheet) {
  KRGroupsManager::shareInstance().addGroupInfo(group("780", 1, 0, 1));
  push(SingleChatSetNvc::makeWithUserInfos({me()}, group("780", 1, 0, 1)));
  ASSERT_NO_FATAL_FAILURE(answer("/groupuser/props", ok({{"mark", ""}, {"show_mark", 0}})));
  auto row = cellTitled("新消息提醒");
  ASSERT_TRUE(row);
  // For a group this row opens a sheet with the modes when its background is tapped; a single chat
  // has a switch in the same place.
  ASSERT_TRUE(driver.tap(row->SettingBg));
  ASSERT_TRUE(driver.isShowing("提醒:推送全部提醒 √")) << "the current mode is ticked";
  uitest::keepScreenshot(driver, "conversation_settings_push_mode");
  ASSERT_TRUE(driver.tapActionSheetButton("屏蔽:仅接收消息无推送"));
  ASSERT_EQ(requestsTo("/groupuser/update_extend").size(), 1u);
  // The choice goes out as remind=shielded. The test supplies no reply between the tap and the
  // checks that follow, so notice, group record and row text are expected to have changed without
  // one.
  EXPECT_NE(requestsTo("/groupuser/update_extend")[0].params.find("remind=shielded"), std::string::npos)
      << requestsTo("/groupuser/update_extend")[0].params;
  EXPECT_TRUE(driver.isShowing("设置成功"));
  EXPECT_EQ(screen->curGroupInfo->groupremind().value_or(""), "shielded");
  EXPECT_EQ(cellTitled("新消息提醒")->cellRightLabel->text(), "屏蔽");
  // The notice has to be gone before the next part, which claims that it does not appear.
  env_.advance(3);
  driver.settle();
  ASSERT_FALSE(driver.isShowing("设置成功"));

  // The mode already set, then a cancel: nothing is sent and nothing is said.
  for (const char* button : {"屏蔽:仅接收消息无推送 √", "取消"}) {
    // The shielded entry now carries the tick, so it is tapped under its new title. The request
    // count stays at the 1 from above for both buttons: choosing the current mode and cancelling
    // are equally without effect. The row is looked up anew each time instead of keeping a cell
    // that may have been redrawn.
    ASSERT_TRUE(driver.tap(cellTitled("新消息提醒")->SettingBg));
    ASSERT_TRUE(driver.tapActionSheetButton(button)) << button;
    EXPECT_EQ(requestsTo("/groupuser/update_extend").size(), 1u) << button;
    EXPECT_FALSE(driver.isShowing("设置成功")) << button;
  }
}

// Name limits are the configured ones halved; a name that is empty, blank or
// unchanged is never sent.
TEST_F(ConversationSettings, SingleChatSetNvcGroupNameEditsSendOnlyARealNewName) {
  // The limits are odd so that the rounding shows: 3 / 2 gives 1 and 21 / 2 gives 10 for names,
  // 101 / 2 gives 50 for introductions. A minimum of 0 stays 0, so an introduction may be emptied.
  engine_->setGlobalDefaultConfig(
      {{"limits", {{"group_name", {{"min", 3}, {"max", 21}}}, {"group_intra", {{"min", 0}, {"max", 101}}}}}});
  KRGroupsManager::shareInstance().addGroupInfo(group("781", 1, 0, 4));
  auto delegate = std::make_shared<RecordingSetDelegate>();
  auto s = SingleChatSetNvc::makeWithUserInfos({me()}, group("781", 1, 0, 4));
  s->csDelegate = delegate;
  push(s);
  // Opening the screen may already have told the delegate a name, so the check after the refusal
  // looks just at the entries added from here on.
  const auto namesBefore = delegate->names.size();

  // The name of a temporary chat falls under the same limits as a group name; the two editors
  // differ in their title.
  struct Limits {
    int kind;
    int64_t min, max;
    std::string title;
  };
  for (const auto& c : {Limits{SingleChatSetNvc::kEditGroupName, 1, 10, "群组名称"},
                        Limits{SingleChatSetNvc::kEditGroupIntro, 0, 50, "群组介绍"},
                        Limits{SingleChatSetNvc::kEditTempGroupName, 1, 10, "临时群聊名称"}}) {
    screen->editGroupInfo(c.kind);
    driver.settle();
    auto editor = std::dynamic_pointer_cast<KRInputViewController>(nav->topViewController());
    ASSERT_TRUE(editor) << c.kind;
    EXPECT_EQ(editor->minTextLength, c.min) << c.kind;
    EXPECT_EQ(editor->maxTextLength, c.max) << c.kind;
    EXPECT_EQ(editor->titleText(), c.title);
    // Takes the editor down again, so that the next topViewController is the newly opened one and
    // not a leftover with the old limits.
    nav->popViewController(false);
    driver.settle();
  }

  // The tag decides which field an entered text is meant for. The texts below are handed over
  // without opening an editor, and the loop above ended with the one for temporary chats, so the
  // tag is set by hand.
  screen->editTag = SingleChatSetNvc::kEditGroupName;
  struct Refused {
    std::string text;
    std::string tip;
  };
  // An unchanged name is dropped silently, which the empty tip stands for; an empty one and a
  // blank one each get their own message. The last case shows that a line break between spaces is
  // still blank.
  for (const auto& c : {Refused{"周末徒步群", ""}, Refused{"", "群名称不能为空！"},
                        Refused{"   ", "群名称不能都为空格！"}, Refused{" \n ", "群名称不能都为空格！"}}) {
    screen->inputViewControllerWithText(c.text);
    driver.settle();
    EXPECT_TRUE(requestsTo("/group/update_basic").empty()) << "[" << c.text << "]";
    if (!c.tip.empty()) EXPECT_TRUE(driver.isShowing(c.tip)) << "[" << c.text << "]";
    // Two cases share the same tip, so it has to run out after each; otherwise the second could
    // pass on the notice of the first.
    env_.advance(3);
    driver.settle();
  }
  EXPECT_FALSE(driver.isShowing("群名称不能为空！"));

  screen->inputViewControllerWithText("Hikers");
  ASSERT_EQ(requestsTo("/group/update_basic").size(), 1u);
  const std::string params = requestsTo("/group/update_basic")[0].params;
  EXPECT_NE(params.find("name=Hikers"), std::string::npos) << params;
  // The request carries just the changed name. A cat1 sent along could alter the kind of the group
  // together with its name.
  EXPECT_EQ(params.find("cat1="), std::string::npos) << "the kind is not touched: " << params;
  // On a refusal the screen keeps the old name. Calls to the delegate are allowed but have to
  // repeat that old name, or the open chat would show a title the service turned down.
  ASSERT_NO_FATAL_FAILURE(answer("/group/update_basic", failure("20702", "无权限")));
  EXPECT_TRUE(driver.isShowing("更新群组信息失败 无权限 "));
  EXPECT_EQ(screen->groupName, "周末徒步群");
  for (size_t i = namesBefore; i < delegate->names.size(); ++i)
    EXPECT_EQ(delegate->names[i], std::optional<std::string>("周末徒步群")) << "the chat keeps its title on a failure";
  ASSERT_TRUE(driver.tapAlertButton("确定"));

  screen->inputViewControllerWithText("Hikers");
  // The agreed name has to reach three places: the screen's own field, the opener through the
  // delegate, and the group kept in the manager, from which other screens read it.
  ASSERT_NO_FATAL_FAILURE(answer("/group/update_basic", ok({{"gid", "781"}, {"name", "Hikers"}, {"cat1", 1}})));
  EXPECT_EQ(screen->groupName, "Hikers");
  ASSERT_FALSE(delegate->names.empty());
  EXPECT_EQ(delegate->names.back(), std::optional<std::string>("Hikers"));
  EXPECT_EQ(KRGroupsManager::shareInstance().getGroupInfoByGid("781")->name().value_or(""), "Hikers");
}

// Only the two entries of the clear-history sheet run; its cancel does nothing.
TEST_F(ConversationSettings, SingleChatSetNvcClearSheetRunsOnlyItsEntries) {
  KRMsgManager::shareInstance().getAndCreateConversationByUserId("20005");
  push(SingleChatSetNvc::makeWithUserInfo(user("20005", "小周")));
  // Index 0 is a valid entry once the sheet is open. Called before any sheet was shown it must do
  // nothing, or a stray callback would delete the history.
  screen->doActionSheetSelectorWithIndex(0);
  EXPECT_TRUE(KRMsgManager::shareInstance().getConversationByUserId("20005")) << "no sheet shown yet";
  ASSERT_TRUE(driver.tap(cellTitled("清空聊天记录")->SettingBg));
  ASSERT_TRUE(driver.tapActionSheetButton("取消"));
  EXPECT_TRUE(KRMsgManager::shareInstance().getConversationByUserId("20005"));
  EXPECT_FALSE(driver.isShowing("已清空聊天纪录"));
  // The sheet has the entries 0 and 1. The values below and above them, as a cancel button or a
  // dismissal may report, have to leave the conversation alone.
  for (int index : {-1, 2, 3}) screen->doActionSheetSelectorWithIndex(index);
  EXPECT_TRUE(KRMsgManager::shareInstance().getConversationByUserId("20005"));
  ASSERT_TRUE(driver.tap(cellTitled("清空聊天记录")->SettingBg));
  uitest::keepScreenshot(driver, "conversation_settings_clear_history");
  // Deletes the copy on the phone, so the conversation is gone directly after the tap, without a
  // wait or a reply from the service.
  ASSERT_TRUE(driver.tapActionSheetButton("删除手机聊天记录"));
  EXPECT_FALSE(KRMsgManager::shareInstance().getConversationByUserId("20005"));
  EXPECT_TRUE(driver.isShowing("已清空聊天纪录"));
}

// A union's chat room stays listed when its history is cleared; any other
// group's conversation goes.
TEST_F(ConversationSettings, SingleChatSetNvcLocalClearKeepsOnlyAChatRoom) {
  struct Case {
    std::string gid;
    int cat2;
    json extra;
    std::string peer;
    int32_t type;
    bool kept;
  };
  // The first group's props name a chat room, so its conversation runs under "G9790" and not under
  // its gid 790. The second has no such entry and falls back to the gid, "G791".
  for (const auto& c : {Case{"790", KRGroupInfo::kCat2Union, {{"props", {{"chat_room_id", "9790"}}}}, "G9790",
                             KRConversationInfo::kTypeChatRoom, true},
                        Case{"791", 0, json::object(), "G791", KRConversationInfo::kTypeOrdinary, false}}) {
    auto g = group(c.gid, 1, c.cat2, 1, c.extra);
    // Checks the derived peer id first: a conversation created under a different id would not be
    // touched by the clear and would look as if it had been kept.
    ASSERT_EQ("G" + g->groupChatId().value_or(""), c.peer);
    KRMsgManager::shareInstance().getAndCreateConversationByUserId(c.peer)->setConversationType(c.type, false);
    push(SingleChatSetNvc::makeWithUserInfos({me()}, g));
    screen->deleteLocalMessageRecord();
    driver.settle();
    EXPECT_EQ(bool(KRMsgManager::shareInstance().getConversationByUserId(c.peer)), c.kept) << c.gid;
    EXPECT_TRUE(driver.isShowing("已清空聊天纪录")) << c.gid;
  }
}

// ---- Switches and the user's group nickname ----

// Each switch sends its own change; a refused change puts the switch back.
TEST_F(ConversationSettings, SingleChatSetNvcSwitchesSendTheirChangeAndFailuresTurnThemBack) {
  push(SingleChatSetNvc::makeWithUserInfo(user("20006", "小赵")));
  auto& config = KRSettingConfig::staticInstance();
  auto notify = cellTitled("新消息提醒");
  ASSERT_TRUE(notify);
  ASSERT_TRUE(notify->settingSwitch->isOn());
  // The push host is unreachable here: the change is refused.
  ASSERT_TRUE(driver.tap(notify->settingSwitch));
  // The failing connection runs in real time, which the mock clock cannot move on. The loop
  // therefore sleeps, at most 200 times 10 ms or about two seconds, and runs the posted work in
  // between; it ends early once the message shows.
  for (int i = 0; i < 200 && !driver.isShowing("设置失败"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    env_.runUntilIdle();
    driver.settle();
  }
  EXPECT_TRUE(driver.isShowing("设置失败"));
  // The refused change must leave no trace: the peer is not on the local black list and the switch
  // is back on. Otherwise the screen would show a mute that the push service does not apply.
  EXPECT_FALSE(config.isPeerInBlackMember("20006")) << "the push service kept notifying";
  EXPECT_TRUE(cellTitled("新消息提醒")->settingSwitch->isOn());
  env_.advance(3);
  driver.settle();

  // Pinning involves no request here: the setting is stored under the peer id, can be read
  // directly after the tap, and a second tap takes it back.
  ASSERT_FALSE(KRMsgManager::shareInstance().chatFiles().getChatTopSetBy("20006"));
  ASSERT_TRUE(driver.tap(cellTitled("消息置顶")->settingSwitch));
  EXPECT_TRUE(KRMsgManager::shareInstance().chatFiles().getChatTopSetBy("20006"));
  ASSERT_TRUE(driver.tap(cellTitled("消息置顶")->settingSwitch));
  EXPECT_FALSE(KRMsgManager::shareInstance().chatFiles().getChatTopSetBy("20006"));
}

// The group's nickname and its flag come from the service on opening; the
// flag changes only when the service agreed; a new nickname stays shown.
TEST_F(ConversationSettings, SingleChatSetNvcGroupNicknameAndItsFlag) {
  // The nickname limits are halved with integer division like the group name's: 2 becomes 1 and 31
  // becomes 15, the values expected from the editor below.
  engine_->setGlobalDefaultConfig({{"limits", {{"user_nickname", {{"min", 2}, {"max", 31}}}}}});
  push(SingleChatSetNvc::makeWithUserInfos({me()}, group("800", 1, 0, 1)));
  ASSERT_EQ(requestsTo("/groupuser/props").size(), 1u);
  EXPECT_NE(requestsTo("/groupuser/props")[0].params.find("uid=" + std::string(kUid)), std::string::npos);
  EXPECT_TRUE(driver.isShowing("正在获取设置信息"));
  // The flag comes as the string "1" here and as a number in the other tests; both forms have to
  // be understood. The progress notice shown since the opening ends with this reply.
  ASSERT_NO_FATAL_FAILURE(answer("/groupuser/props", ok({{"mark", "领队"}, {"show_mark", "1"}})));
  EXPECT_FALSE(driver.isShowing("正在获取设置信息"));
  EXPECT_EQ(cellTitled("我的群昵称")->cellRightLabel->text(), "领队");
  EXPECT_TRUE(cellTitled("显示其他人的群昵称")->settingSwitch->isOn());
  EXPECT_TRUE(KRMsgManager::shareInstance().groupShowMark("800")) << "kept in the local group table";

  ASSERT_TRUE(driver.tap(cellTitled("显示其他人的群昵称")->settingSwitch));
  ASSERT_EQ(requestsTo("/groupuser/update_extend").size(), 1u);
  // The kept flag is on, so the tap asks for 0. It is refused first: the group record still says
  // on and the switch has to return to it. The second tap sends the same change again, and the
  // agreed reply turns both off.
  EXPECT_NE(requestsTo("/groupuser/update_extend")[0].params.find("show_mark=0"), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(answer("/groupuser/update_extend", failure("20702", "无权限")));
  EXPECT_TRUE(driver.isShowing("保存失败 无权限"));
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  EXPECT_TRUE(screen->curGroupInfo->bshowMark());
  EXPECT_TRUE(cellTitled("显示其他人的群昵称")->settingSwitch->isOn()) << "back to the kept flag";
  ASSERT_TRUE(driver.tap(cellTitled("显示其他人的群昵称")->settingSwitch));
  ASSERT_NO_FATAL_FAILURE(answer("/groupuser/update_extend", ok(json::object())));
  EXPECT_FALSE(screen->curGroupInfo->bshowMark());
  EXPECT_FALSE(cellTitled("显示其他人的群昵称")->settingSwitch->isOn());

  ASSERT_TRUE(driver.tap(cellTitled("我的群昵称")->SettingBg));
  auto editor = std::dynamic_pointer_cast<KRInputViewController>(nav->topViewController());
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->titleText(), "我的群昵称");
  EXPECT_EQ(editor->oldText, "领队");
  EXPECT_EQ(editor->minTextLength, 1);
  EXPECT_EQ(editor->maxTextLength, 15);
  nav->popViewController(false);
  driver.settle();
  // The flag changes above went to the same address, so the nickname requests are counted from
  // this point on.
  const size_t sent = requestsTo("/groupuser/update_extend").size();
  screen->inputViewControllerWithText("领队");
  EXPECT_EQ(requestsTo("/groupuser/update_extend").size(), sent) << "unchanged: nothing sent";
  screen->inputViewControllerWithText("阿山");
  ASSERT_EQ(requestsTo("/groupuser/update_extend").size(), sent + 1);
  // The name travels as percent-encoded UTF-8, three bytes for each of its two characters.
  EXPECT_NE(requestsTo("/groupuser/update_extend").back().params.find("mark=%E9%98%BF%E5%B1%B1"), std::string::npos)
      << requestsTo("/groupuser/update_extend").back().params;
  ASSERT_NO_FATAL_FAILURE(answer("/groupuser/update_extend", failure("20702", "无权限")));
  EXPECT_TRUE(driver.isShowing("群昵称保存失败 无权限"));
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  // Unlike the flag, a refused nickname is not taken back: the row keeps the text just entered
  // although the alert reports the failure.
  EXPECT_EQ(cellTitled("我的群昵称")->cellRightLabel->text(), "阿山");
}

// ---- Place and the screens the rows open ----

TEST_F(ConversationSettings, SingleChatSetNvcPlaceIsChosenOnceAndSentWithTheGroup) {
  auto s = SingleChatSetNvc::makeWithUserInfos({}, group("810", 1, 0, 0));
  push(s);
  // The group has no place yet, so the action opens the picker. After a place has been chosen the
  // same call leads to the map, as the end of the test shows.
  screen->selectGeoAction();
  driver.settle();
  auto picker = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
  ASSERT_TRUE(picker && picker->args(KRScreenFactories::kLocationSelect));
  auto* args = picker->args(KRScreenFactories::kLocationSelect);
  EXPECT_EQ(args->sourceCome, 1);
  EXPECT_EQ(args->comingSourceInfo, screen->curGroupInfo);
  ASSERT_TRUE(args->didSelect);
  // Longitude comes first and latitude second; the check for latitude=39.9 would catch the two
  // being swapped.
  args->didSelect(116.5, 39.9, std::string("朝阳公园"), std::string("公园"), std::string("poi-1"));
  ASSERT_EQ(requestsTo("/group/update_basic").size(), 1u);
  const std::string params = requestsTo("/group/update_basic")[0].params;
  EXPECT_NE(params.find("latitude=39.9"), std::string::npos) << params;
  // Looks for the encoded first character of the group's name, which is enough to show that the
  // name was sent along with the place.
  EXPECT_NE(params.find("name=%E5%91%A8"), std::string::npos) << "the name goes along: " << params;
  ASSERT_NO_FATAL_FAILURE(answer("/group/update_basic", ok({{"gid", "810"}, {"name", "周末徒步群"}})));
  // The same place again sends nothing.
  args->didSelect(116.5, 39.9, std::string("朝阳公园"), std::string("公园"), std::string("poi-1"));
  // `args` still belongs to the picker on top of the stack, so the same choice can be reported
  // twice. The count stays at 1 because nothing has changed.
  EXPECT_EQ(requestsTo("/group/update_basic").size(), 1u);
  // With a place set the map shows it.
  nav->popViewController(false);
  driver.settle();
  screen->selectGeoAction();
  driver.settle();
  auto map = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
  ASSERT_TRUE(map && map->args(KRScreenFactories::kMapChoose));
  // Compared with a tolerance of 0.0001, so a small rounding on the way through the group record
  // does not matter.
  EXPECT_NEAR(map->args(KRScreenFactories::kMapChoose)->latitude.value_or(0), 39.9, 1e-4);
}

TEST_F(ConversationSettings, SingleChatSetNvcRowsOpenTheirScreens) {
  KRGroupsManager::shareInstance().addGroupInfo(group("820", 1, 0, 4));
  struct Case {
    const char* row;
    std::string screen;
  } cases[] = {
      {"设置聊天背景", "KRSetChatBackgroundViewController"},
      {"群成员", std::string(KRScreenFactories::kGroupMembersMan.name)},
      {"管理设置", std::string(KRScreenFactories::kTeamManager.name)},
      {"编辑资料", std::string(KRScreenFactories::kGroupEdit.name)},
      {"邀请新成员", std::string(KRScreenFactories::kInviteFriend.name)},
  };
  // The owner's role is needed here: the row for editing the details is missing from a plain
  // member's layout.
  push(SingleChatSetNvc::makeWithUserInfos({me()}, group("820", 1, 0, 4)));
  ASSERT_NO_FATAL_FAILURE(answer("/groupuser/props", ok({{"mark", ""}, {"show_mark", 0}})));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    auto cell = cellTitled(c.row);
    ASSERT_TRUE(cell);
    ASSERT_TRUE(driver.tap(cell->SettingBg));
    driver.settle();
    EXPECT_EQ(nav->topViewController()->className(), c.screen);
    if (c.screen == KRScreenFactories::kInviteFriend.name) {
      // The invitation screen gets a copy of the member list.
      auto invite = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
      const auto* made = invite ? invite->args(KRScreenFactories::kInviteFriend) : nullptr;
      ASSERT_TRUE(made && made->members);
      // The settings were opened with just the user, so one member is expected in the copy handed
      // to the invitation.
      ASSERT_EQ(made->members->size(), 1u);
      EXPECT_EQ(made->members->front()->uid, kUid);
      EXPECT_EQ(made->bFromChatSet, true);
    }
    // Returns to the settings before the next row is looked up, whatever number of screens the row
    // has opened.
    nav->popToViewController(screen, false);
    driver.settle();
  }
  // The background chooser of a group uses the group's chat; the edit screen tells the opener.
  screen->groupEditAction();
  driver.settle();
  auto edit = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
  ASSERT_TRUE(edit && edit->args(KRScreenFactories::kGroupEdit));
  EXPECT_EQ(edit->args(KRScreenFactories::kGroupEdit)->bFromChatSet, true);
  nav->popToViewController(screen, false);
  // The level page is the service's web page of the group.
  DeploymentSettings::overrideForTests({{"web", {{"host", "127.0.0.1:9"}}}});
  screen->showGroupLevel();
  driver.settle();
  EXPECT_NE(nav->topViewController(), screen) << "a web page opens";
  nav->popToViewController(screen, false);
  screen->scanTeamCard();
  driver.settle();
  auto card = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
  ASSERT_TRUE(card && card->args(KRScreenFactories::kBarcodeCard));
  EXPECT_EQ(card->args(KRScreenFactories::kBarcodeCard)->groupInfo, screen->curGroupInfo);
  nav->popToViewController(screen, false);
  driver.settle();

  // A single chat's history search is a chat opened on its search.
  push(SingleChatSetNvc::makeWithUserInfo(user("20007", "小孙")));
  ASSERT_TRUE(driver.tap(cellTitled("查找聊天内容")->SettingBg));
  driver.settle();
  auto search = nav->topViewController();
  ASSERT_EQ(search->className(), KRScreenFactories::kChat);
  EXPECT_EQ(KRConversationScreen::peerIdOf(*search), "20007");
  // The chat behind this name may be a placeholder or the real screen. The type that opens the
  // search can be read just from the arguments of a placeholder, so the check is skipped for a
  // real one.
  if (auto placeholder = std::dynamic_pointer_cast<KRPlaceholderScreen>(search))
    EXPECT_EQ(placeholder->args(KRScreenFactories::kChat)->chatViewType, 3);
}

// The confirmation before leaving says what leaving costs, by kind.
TEST_F(ConversationSettings, SingleChatSetNvcLeaveConfirmationByKind) {
  // The cases also fix which rule wins. An owner of a paid group reads about dissolving it, not
  // about losing the membership, and a union's owner about dissolving the union, not about its
  // groups.
  struct Case {
    const char* name;
    int cat1, cat2, role;
    json extra;
    std::string message;
  } cases[] = {
      {"temporary chat", 0, 0, 4, json::object(), "退出并删除群聊，将不再接收此群聊消息"},
      {"owner", 1, 0, 4, {{"needPay", 1}}, "解散此群组并清空所有内容"},
      {"union owner", 1, 1, 4, json::object(), "解散此盟并清空所有内容"},
      {"paid group", 1, 0, 1, {{"needPay", 1}}, "退出群组后会员资格将同时取消，再次加入需重新付费"},
      {"union", 1, 1, 1, json::object(), "退出联盟后，您也将从相关的联盟群组中退出，是否确定退出该联盟?"},
      {"group", 1, 0, 1, json::object(), "您确定退出此群组吗?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    push(SingleChatSetNvc::makeWithUserInfos({me()}, group("830", c.cat1, c.cat2, c.role, c.extra)));
    screen->deleteAndExit();
    driver.settle();
    EXPECT_TRUE(driver.isShowing(c.message));
    ASSERT_TRUE(driver.tapAlertButton("取消"));
    // Leaving and dissolving use different requests, so both lists have to be empty after a
    // cancel.
    EXPECT_TRUE(requestsTo("/groupuser/del").empty());
    EXPECT_TRUE(requestsTo("/group/del").empty());
    nav.reset();
    window.reset();
    driver.settle();
  }
}

// ---- Member grid editing ----

// The owner of a temporary chat removes members in edit mode; never the
// first item (the owner) nor the add item.
TEST_F(ConversationSettings, SingleChatSetNvcOwnerRemovesMembersInEditMode) {
  auto delegate = std::make_shared<RecordingSetDelegate>();
  auto s = SingleChatSetNvc::makeWithUserInfos({me()}, group("840", 0, 0, 4));
  s->csDelegate = delegate;
  push(s);
  ASSERT_NO_FATAL_FAILURE(answer("/group/show", ok({{"gid", "840"}, {"name", "临时群"}, {"cat1", 0}, {"role", 4}})));
  ASSERT_NO_FATAL_FAILURE(answer("/groupuser/show_role", ok({{"role", 4}})));
  answer("/groupuser/list", ok({{"roles", json::array({{{"id", kUid}, {"name", "我自己"}, {"role", 4}},
                                                       {{"id", "20002"}, {"name", "小王"}, {"role", 1}},
                                                       {{"id", "20003"}, {"name", "小李"}, {"role", 1}}})}}));
  if (HasFatalFailure()) return;
  ASSERT_EQ(screen->numberOfGridItems(), 4);
  // Writes one character for each grid item, "x" with a delete mark and "." without. ".xx."
  // therefore means that the user in front and the add item at the end are spared.
  auto marks = [&] {
    std::string out;
    for (int i = 0; i < screen->numberOfGridItems(); ++i)
      out += screen->gridItemAt(i)->viewWithTag(SingleChatSetNvc::kGridDeleteMarkTag) ? "x" : ".";
    return out;
  };
  EXPECT_EQ(marks(), "....");
  ASSERT_TRUE(driver.longPress(screen->gridItemAt(1)));
  EXPECT_TRUE(screen->gridEditing());
  EXPECT_EQ(marks(), ".xx.");
  uitest::keepScreenshot(driver, "conversation_settings_grid_editing");
  // A tap on an item while editing opens nothing.
  ASSERT_TRUE(driver.tap(screen->gridItemAt(1)));
  EXPECT_EQ(nav->topViewController(), screen);

  // Removing asks first, as leaving does; "取消" keeps the member.
  auto removeAt = [&](int index, const char* answerTitle) {
    if (!driver.tap(screen->gridItemAt(index)->viewWithTag(SingleChatSetNvc::kGridDeleteMarkTag))) return false;
    if (!driver.isShowing(std::string(SingleChatSetNvc::kRemoveMemberQuestion))) return false;
    return driver.tapAlertButton(answerTitle);
  };
  ASSERT_TRUE(driver.tap(screen->gridItemAt(1)->viewWithTag(SingleChatSetNvc::kGridDeleteMarkTag)));
  EXPECT_TRUE(driver.isShowing(std::string(SingleChatSetNvc::kRemoveMemberQuestion)));
  EXPECT_TRUE(requestsTo("/groupuser/del").empty()) << "nothing sent before the answer";
  uitest::keepScreenshot(driver, "conversation_settings_grid_remove_asks");
  ASSERT_TRUE(driver.tapAlertButton("取消"));
  EXPECT_TRUE(requestsTo("/groupuser/del").empty());
  EXPECT_EQ(screen->groupContacts.size(), 3u);
  ASSERT_TRUE(removeAt(1, "确定"));
  ASSERT_EQ(requestsTo("/groupuser/del").size(), 1u);
  // The request names 20002, the item at index 1. The refusal that follows must keep the member,
  // as the service still counts them in.
  EXPECT_NE(requestsTo("/groupuser/del")[0].params.find("uid=20002"), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(answer("/groupuser/del", failure("20702", "无权限")));
  EXPECT_TRUE(driver.isShowing("删除成员失败，无权限"));
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  EXPECT_EQ(screen->groupContacts.size(), 3u) << "kept on a failure";
  ASSERT_TRUE(removeAt(1, "确定"));
  ASSERT_NO_FATAL_FAILURE(answer("/groupuser/del", ok(json::object())));
  ASSERT_EQ(screen->groupContacts.size(), 2u);
  // Two attempts were made but one entry is recorded: the opener hears of a removal when the
  // service has agreed, not when it is asked.
  EXPECT_EQ(delegate->changes, std::vector<std::string>{"20002-"});
  EXPECT_TRUE(screen->gridEditing());
  EXPECT_EQ(marks(), ".x.");
  // The list has closed up, so index 1 is now 20003. With that member gone there is nobody left to
  // remove, and editing ends by itself.
  ASSERT_TRUE(removeAt(1, "确定"));
  ASSERT_NO_FATAL_FAILURE(answer("/groupuser/del", ok(json::object())));
  EXPECT_FALSE(screen->gridEditing()) << "only the owner is left";
  EXPECT_EQ(marks(), "..");
  // The cached list has to follow the removal too, since it was filled when the members were
  // loaded and would otherwise still name 20003.
  EXPECT_FALSE(KRMsgManager::shareInstance().getLocalGcvsByGid("840")->count("20003"));

  // Empty space ends editing.
  screen->groupContacts.push_back(user("20004", "小张"));
  screen->setGridEditing(true);
  ASSERT_TRUE(screen->gridEditing());
  // The fourth place of the row holds nothing.
  const auto last = uitest::UIDriver::screenCenterOf(*screen->gridItemAt(2));
  driver.tapAt({last.x + 75, last.y});
  driver.settle();
  EXPECT_FALSE(screen->gridEditing());
}

TEST_F(ConversationSettings, SingleChatSetNvcOnlyTheOwnerEntersEditMode) {
  auto s = SingleChatSetNvc::makeWithUserInfos({me()}, group("841", 0, 0, 1));
  push(s);
  ASSERT_NO_FATAL_FAILURE(answer("/group/show", ok({{"gid", "841"}, {"name", "临时群"}, {"cat1", 0}, {"role", 1}})));
  ASSERT_NO_FATAL_FAILURE(answer("/groupuser/show_role", ok({{"role", 1}})));
  // The other member is listed with role 4 and the user with role 1, and the group and role
  // replies agree. A long press on that item must therefore neither start editing nor draw a mark.
  answer("/groupuser/list", ok({{"roles", json::array({{{"id", kUid}, {"name", "我自己"}, {"role", 1}},
                                                       {{"id", "20002"}, {"name", "小王"}, {"role", 4}}})}}));
  if (HasFatalFailure()) return;
  ASSERT_TRUE(driver.longPress(screen->gridItemAt(1)));
  EXPECT_FALSE(screen->gridEditing());
  EXPECT_FALSE(screen->gridItemAt(1)->viewWithTag(SingleChatSetNvc::kGridDeleteMarkTag));
}

// ---- Public account ----

TEST_F(ConversationSettings, SingleChatSetNvcPublicAccountFollowsAndUnfollows) {
  // Creates the conversation first, so that its removal on unfollowing can be observed.
  KRMsgManager::shareInstance().getAndCreateConversationByUserId("800");
  auto account = user("800", "天气", {{"level", 6}, {"following", true}});
  push(SingleChatSetNvc::makeWithUserInfo(account));
  ASSERT_EQ(requestsTo("/users/show").size(), 1u) << "no kept reply: only the live request";
  answer("/users/show", ok({{"id", "800"}, {"name", "天气预报"}, {"level", 6}, {"following", true},
                            {"description", "每天早上推送当地天气。"}}));
  if (HasFatalFailure()) return;
  EXPECT_TRUE(driver.isShowing("天气预报")) << "the header shows the fresh name";

  // Section 2, row 1 is the last row of a followed account's layout, with the footer button right
  // below it.
  screen->setTable->scrollToRowAtIndexPath({2, 1}, ui::TableViewScrollPosition::Bottom, false);
  driver.settle();
  ASSERT_TRUE(driver.tap("取消关注"));
  EXPECT_TRUE(driver.isShowing("正在删除,请稍等"));
  ASSERT_EQ(requestsTo("/graph/following/delete").size(), 1u);
  // A refused unfollow shows the service's text and leaves the conversation in place. The button
  // then has to work again for the second attempt.
  ASSERT_NO_FATAL_FAILURE(answer("/graph/following/delete", failure("20003", "用户不存在")));
  EXPECT_TRUE(driver.isShowing("用户不存在"));
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  EXPECT_TRUE(KRMsgManager::shareInstance().getConversationByUserId("800")) << "nothing changes on a failure";
  ASSERT_TRUE(driver.tap("取消关注"));
  ASSERT_NO_FATAL_FAILURE(answer("/graph/following/delete", ok(json::object())));
  EXPECT_FALSE(KRMsgManager::shareInstance().getConversationByUserId("800"));
  // Without following there is nothing to notify about or to pin, so that section goes and the
  // footer turns into the follow button. Following again further down brings both back.
  EXPECT_EQ(layout(), " | Fenro号, 介绍 # 关  注");

  ASSERT_TRUE(driver.tap("关  注"));
  ASSERT_EQ(requestsTo("/graph/following/add").size(), 1u);
  // need_user=true asks for the account in the reply, and the reply given below carries it; the
  // contact checked at the end has to be there after that.
  EXPECT_NE(requestsTo("/graph/following/add")[0].params.find("need_user=true"), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(
      answer("/graph/following/add", ok({{"id", "800"}, {"name", "天气预报"}, {"level", 6}, {"following", true}})));
  EXPECT_EQ(layout(), " | Fenro号, 介绍 | 新消息提醒, 消息置顶 # 取消关注");
  EXPECT_TRUE(KRContactsManager::shareInstance().getContactByUserId("800"));
}

// A second visit shows the details kept from the first before the service
// answers, and keeps them when the live request fails.
TEST_F(ConversationSettings, SingleChatSetNvcPublicAccountShowsKeptDetailsFirst) {
  auto account = user("800", "天气", {{"level", 6}, {"following", true}});
  // Finds the name label through the view tags of the header and gives an empty string when a view
  // is missing, so a wrong header fails a comparison instead of crashing the test.
  auto headerName = [&] {
    auto header = screen->setHeadViewContainer->viewWithTag(10);
    auto label = header ? std::dynamic_pointer_cast<ui::Label>(header->viewWithTag(21)) : nullptr;
    return label ? label->text() : std::string();
  };
  push(SingleChatSetNvc::makeWithUserInfo(account));
  auto first = requestsTo("/users/show");
  ASSERT_EQ(first.size(), 1u);
  // Answered through the engine's own path, which keeps a good reply.
  const json fresh = ok({{"id", "800"}, {"name", "天气预报"}, {"level", 6}, {"following", true},
                         {"description", "每天早上推送当地天气。"}});
  // The tag ties the reply to the request it answers, so it is taken from the recorded request of
  // the first visit.
  engine_->onShortResponse(nullptr, fresh.dump(), first.back().tag, std::nullopt);
  env_.runUntilIdle();
  driver.settle();
  ASSERT_EQ(headerName(), "天气预报");

  push(SingleChatSetNvc::makeWithUserInfo(account));
  ASSERT_EQ(requestsTo("/users/show").size(), 2u) << "the live request still goes out";
  // Nothing has been answered on this second visit, so the name on show can come just from the
  // details kept earlier. The account object handed in was created with the shorter name.
  EXPECT_EQ(headerName(), "天气预报") << "the kept name before the live reply";
  EXPECT_EQ(screen->currentUserInfo()->signature.value_or(""), "每天早上推送当地天气。");

  ASSERT_NO_FATAL_FAILURE(answer("/users/show", failure("20003", "用户不存在")));
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  EXPECT_EQ(headerName(), "天气预报") << "a failed live request keeps the kept details";
  EXPECT_EQ(screen->currentUserInfo()->nickName().value_or(""), "天气预报");
}

// The account's card goes to a chosen friend after confirmation; declining
// keeps the chooser open and sends nothing.
TEST_F(ConversationSettings, SingleChatSetNvcRecommendsTheAccountToAFriend) {
  push(SingleChatSetNvc::makeWithUserInfo(user("800", "天气", {{"level", 6}, {"following", true}})));
  screen->clickRightTopBtn();
  driver.settle();
  ASSERT_TRUE(driver.tapActionSheetButton("推荐给好友"));
  // As with the friend chooser of a single chat, the presenter may be the settings or the
  // navigation controller.
  auto presented = screen->presentedViewController() ? screen->presentedViewController() : nav->presentedViewController();
  auto chooser = std::dynamic_pointer_cast<KRRootSelectorViewController>(presented);
  ASSERT_TRUE(chooser);
  EXPECT_EQ(chooser->selectType(), KRRootSelectorViewController::kSelectTypeFriend);
  // The friend's conversation starts without a message, so its latest message tells whether a card
  // was sent: null after declining, the card after confirming.
  auto friendChat = KRMsgManager::shareInstance().getAndCreateConversationByUserId("20008");
  chooser->handleSelectedAction(friendChat);
  driver.settle();
  ASSERT_TRUE(driver.tapAlertButton("取消"));
  EXPECT_TRUE(chooser->presentingViewController()) << "declined: the chooser stays";
  EXPECT_FALSE(friendChat->latestMsg());
  // The chooser is still open after the refusal, so the same friend can be picked again, and the
  // question is asked a second time.
  chooser->handleSelectedAction(friendChat);
  driver.settle();
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  env_.runUntilIdle();
  driver.settle();
  auto sent = friendChat->latestMsg();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->msgType, KRMsgType::kPersonCard);
  // The body has to name the recommended account's id, which shows that the card describes the
  // account and not the friend or the user.
  EXPECT_NE(sent->msgBody().value_or("").find("800"), std::string::npos);
  EXPECT_FALSE(chooser->presentingViewController()) << "the chooser goes once sent";
}

// ---- Joining, unions, upgrade and paid membership ----

TEST_F(ConversationSettings, SingleChatSetNvcVisitorAppliesByTheGroupsSettings) {
  // Two settings steer an application. APPROVE_MODEL decides whether a message or an e-mail
  // address is asked for, APPLY_ROLE whether the reply makes the user a member. They act
  // independently: the last case asks for an address and still joins at once. A group without
  // settings is treated as needing approval.
  struct Case {
    const char* name;
    int cat2;
    json settings;  // none: the group has no settings
    const char* input;  // the input alert's title, or nothing
    const char* typed;
    std::string footer;  // after the reply
    bool joined;
  } cases[] = {
      {"group without settings", 0, nullptr, "申请入群附言", "带我一起", "已申请加入该群组", false},
      {"group needing approval", 0, {{"APPLY_ROLE", "yes"}}, "申请入群附言", "", "已申请加入该群组", false},
      {"open group", 0, {{"APPLY_ROLE", "no"}}, nullptr, nullptr, "退出群组", true},
      {"union approved by managers", 1, {{"APPLY_ROLE", "yes"}, {"APPROVE_MODEL", "user"}}, "申请入群附言", "hi",
       "已申请加入该盟", false},
      {"union checking e-mail, no approval", 1, {{"APPLY_ROLE", "no"}, {"APPROVE_MODEL", "email"}}, "申请入盟邮箱验证",
       "olga@example.org", "退出联盟", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own gid, 850 to 854. Joined groups and pending applications sit in a
    // shared manager, so a gid used twice would carry the outcome of one case into the next.
    const std::string gid = "85" + std::to_string(n++);
    json extra = json::object();
    // The settings travel as JSON text inside the group record, hence the dump; a null in the case
    // leaves the key out altogether.
    if (!c.settings.is_null()) extra["settings"] = c.settings.dump();
    push(SingleChatSetNvc::makeWithUserInfos({}, group(gid, 1, c.cat2, 0, extra)));
    screen->deleteAndExit();
    driver.settle();
    // An open group asks nothing, so its request is already out at this point. In the other cases
    // it waits until the text is submitted.
    if (c.input) {
      ASSERT_TRUE(driver.isShowing(c.input));
      ASSERT_TRUE(screen->applyAlert);
      screen->applyAlert->inputTextField()->setText(c.typed);
      ASSERT_TRUE(driver.tapAlertButton("提交"));
    }
    auto applied = requestsTo("/groupapply/add");
    ASSERT_FALSE(applied.empty());
    EXPECT_NE(applied.back().params.find("gid=" + gid), std::string::npos);
    // The msg parameter is sent when something was typed. An empty text and a case without an
    // alert both leave it out instead of sending it blank.
    EXPECT_EQ(applied.back().params.find("msg=") != std::string::npos, c.typed && *c.typed) << applied.back().params;
    // The disabled button keeps a second tap from sending the application twice before the first
    // reply is in.
    EXPECT_FALSE(screen->deleteExitBtn->isEnabled()) << "disabled while the request runs";
    ASSERT_NO_FATAL_FAILURE(answer("/groupapply/add", ok(json::object())));
    EXPECT_EQ(screen->footerTitle().value_or(""), c.footer);
    // The two outcomes exclude each other: after joining, the group is kept and no application
    // recorded; while waiting, the application is recorded and the group is not kept.
    EXPECT_EQ(bool(KRGroupsManager::shareInstance().getGroupInfoByGid(gid)), c.joined);
    EXPECT_EQ(KRGroupsManager::shareInstance().hasApplyGroupIds().count(gid) > 0, !c.joined);
    if (c.joined) {
      ASSERT_FALSE(screen->groupContacts.empty());
      // Joining puts the user at the front of the member list with role 1. The front matters,
      // since a list that begins with somebody else is shown as a visitor's.
      EXPECT_EQ(screen->groupContacts.front()->uid, std::string(kUid));
      EXPECT_EQ(screen->getMyTeamRole(), 1);
    }
    env_.advance(3);
    nav.reset();
    window.reset();
    driver.settle();
  }
}

TEST_F(ConversationSettings, SingleChatSetNvcApplicationsThatSendNothing) {
  // A private union checking e-mail: a bad address sends nothing.
  push(SingleChatSetNvc::makeWithUserInfos(
      {}, group("860", 1, 1, 0, {{"settings", json{{"APPLY_ROLE", "yes"}, {"APPROVE_MODEL", "email"}}.dump()}})));
  screen->deleteAndExit();
  driver.settle();
  screen->applyAlert->inputTextField()->setText("not-an-address");
  ASSERT_TRUE(driver.tapAlertButton("提交"));
  // The address is checked before sending. This group needs approval as well, so the refusal comes
  // from the form of the address and not from the service.
  EXPECT_TRUE(driver.isShowing("无效邮箱地址, 请重新申请"));
  EXPECT_TRUE(requestsTo("/groupapply/add").empty());
  env_.advance(3);
  driver.settle();
  // Cancelling sends nothing and leaves the button usable.
  screen->deleteAndExit();
  driver.settle();
  ASSERT_TRUE(driver.tapAlertButton("取消"));
  EXPECT_TRUE(requestsTo("/groupapply/add").empty());
  // The button is disabled while a request runs; a cancelled alert sends none, so it must not stay
  // disabled.
  EXPECT_TRUE(screen->deleteExitBtn->isEnabled());
  // An accepted address: the e-mail notice, then pending.
  screen->deleteAndExit();
  driver.settle();
  screen->applyAlert->inputTextField()->setText("olga@example.org");
  ASSERT_TRUE(driver.tapAlertButton("提交"));
  ASSERT_NO_FATAL_FAILURE(answer("/groupapply/add", ok(json::object())));
  EXPECT_TRUE(driver.isShowing("Fenro已经向您的邮箱发送了一封验证邮件, 请查收邮件确认"));
  EXPECT_EQ(screen->footerTitle().value_or(""), "已申请加入该盟");
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  nav.reset();
  window.reset();
  driver.settle();

  // At the join limit a public group is refused before anything is sent.
  engine_->setGlobalDefaultConfig({{"limits", {{"group_join", {{"max", 2}}}}}});
  // Adds the public groups 865, 866 and 867, one more than the configured two. The assertion below
  // makes sure that the limit is really reached before the refusal is tested.
  for (int i = 0; i < 3; ++i) KRGroupsManager::shareInstance().addGroupInfo(group("86" + std::to_string(5 + i), 2, 0, 1));
  ASSERT_GE(KRGroupsManager::shareInstance().getNormalPublicGroups(), int(KRCommonUtils::getAddedGroupMaxNum()));
  const size_t sent = requestsTo("/groupapply/add").size();
  // Group 861 is open to everybody, so without the limit the application would go out at once, as
  // the open group in the test above shows. The unchanged request count is thus the work of the
  // limit.
  push(SingleChatSetNvc::makeWithUserInfos({}, group("861", 2, 0, 0, {{"settings", json{{"APPLY_ROLE", "no"}}.dump()}})));
  screen->deleteAndExit();
  driver.settle();
  EXPECT_TRUE(driver.isShowing("您已加入3个公开群组，到达群组加入上限，您可以退出一些不常用的群组后申请加入。"));
  EXPECT_EQ(requestsTo("/groupapply/add").size(), sent);
}

TEST_F(ConversationSettings, SingleChatSetNvcOwnerLeavesTheUnionAndTheScreenCloses) {
  push(SingleChatSetNvc::makeWithUserInfos({me()}, group("870", 1, 0, 4, {{"props", {{"parentId", "9870"}}}})),
       {std::make_shared<ui::ViewController>()});
  screen->requsetOrQuitUnion();
  ASSERT_EQ(requestsTo("/group/group_union/quit").size(), 1u) << "asked nothing first";
  const std::string params = requestsTo("/group/group_union/quit")[0].params;
  // id is the union, taken from the group's parentId, and gid is the group that leaves it. The
  // different numbers 9870 and 870 would show a mix-up.
  EXPECT_NE(params.find("id=9870"), std::string::npos) << params;
  EXPECT_NE(params.find("gid=870"), std::string::npos) << params;
  ASSERT_NO_FATAL_FAILURE(answer("/group/group_union/quit", ok(json::object())));
  EXPECT_TRUE(driver.isShowing("退出申请已发出"));
  // After the reply the notice stays readable for a while: at 0.5 seconds the screen is still
  // there, at 0.5 + 0.6 = 1.1 seconds it has closed itself.
  env_.advance(0.5);
  driver.settle();
  EXPECT_EQ(nav->topViewController(), screen);
  env_.advance(0.6);
  driver.settle();
  EXPECT_NE(nav->topViewController(), screen);

  // Not in a union: the union chooser, whose application reloads the group.
  push(SingleChatSetNvc::makeWithUserInfos({me()}, group("871", 1, 0, 4)));
  // The same action takes the other way here, because group 871 has no parentId: it opens the
  // chooser and sends no request to leave.
  screen->requsetOrQuitUnion();
  driver.settle();
  auto chooser = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
  ASSERT_TRUE(chooser && chooser->args(KRScreenFactories::kSelectUnion));
  ASSERT_TRUE(chooser->args(KRScreenFactories::kSelectUnion)->didFinish);
  // The count is taken first, as opening the screen may already have loaded the group. One more
  // request after didFinish is the reload.
  const size_t shown = requestsTo("/group/show").size();
  chooser->args(KRScreenFactories::kSelectUnion)->didFinish();
  EXPECT_EQ(requestsTo("/group/show").size(), shown + 1);
}

TEST_F(ConversationSettings, SingleChatSetNvcUpgradesATemporaryChatAndBuysMembership) {
  KRGroupsManager::shareInstance().addGroupInfo(group("880", 0, 0, 4));
  // The additional screen makes the stack three deep, so returning to the root at the end can be
  // told from a simple step back.
  push(SingleChatSetNvc::makeWithUserInfos({me()}, group("880", 0, 0, 4)), {std::make_shared<ui::ViewController>()});
  ASSERT_TRUE(driver.tap(cellTitled("升级群聊为私密群")->SettingBg));
  ASSERT_TRUE(driver.isShowing("可以发布动态并且永久保存\n人数上限将升级为500人\n能够在我的群组中查看\n\n你将成为群主"));
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  ASSERT_EQ(requestsTo("/group/update_type").size(), 1u);
  EXPECT_NE(requestsTo("/group/update_type")[0].params.find("cat1=1"), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(answer("/group/update_type", failure("20702", "无权限")));
  // After a refusal the service's text is shown and the settings stay open, so the owner can try
  // again.
  EXPECT_TRUE(driver.isShowing("无权限"));
  EXPECT_EQ(nav->topViewController(), screen);
  env_.advance(3);
  driver.settle();
  // Repeats the upgrade without the confirmation, which was covered above. The agreed reply
  // carries cat1 1, and the group kept in the manager has to take it over.
  screen->upgradeTempGroup();
  ASSERT_NO_FATAL_FAILURE(answer("/group/update_type", ok({{"gid", "880"}, {"name", "徒步群"}, {"cat1", 1}})));
  EXPECT_EQ(KRGroupsManager::shareInstance().getGroupInfoByGid("880")->cat1(), KRGroupInfo::kCatPrivateGroup);
  EXPECT_EQ(nav->viewControllers().size(), 1u) << "back to the root";

  // A paid group's visitor buys the membership.
  engine_->setUserInfo(me());
  push(SingleChatSetNvc::makeWithUserInfos({}, group("881", 1, 0, 0, {{"needPay", 1}})));
  // For a visitor of a paid group the footer action leads to the membership screen, not to an
  // application.
  screen->deleteAndExit();
  driver.settle();
  auto vip = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
  ASSERT_TRUE(vip && vip->args(KRScreenFactories::kGroupVIP));
  // Reports the purchase as the membership screen would. The user then enters the list that was
  // empty before, and with it stops being a visitor.
  vip->args(KRScreenFactories::kGroupVIP)->didFinish();
  ASSERT_EQ(screen->groupContacts.size(), 1u);
  EXPECT_EQ(screen->groupContacts.front()->uid, std::string(kUid));
}

// The manager's "编辑资料" opens the group editor on this group, as opened
// from the settings, so a completed save returns past them.
TEST_F(ConversationSettings, SingleChatSetNvcEditRowOpensTheGroupEditor) {
  auto edited = group("710", 2, 0, 4, {{"intra", "每周六出发"}});
  push(SingleChatSetNvc::makeWithUserInfos({me()}, edited));
  ASSERT_NO_FATAL_FAILURE(answer("/groupuser/props", ok({{"mark", ""}, {"show_mark", 0}})));
  auto row = cellTitled("编辑资料");
  ASSERT_TRUE(row);
  ASSERT_TRUE(driver.tap(row->SettingBg));
  driver.settle();
  auto editor = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
  ASSERT_TRUE(editor && editor->args(KRScreenFactories::kGroupEdit)) << nav->topViewController()->className();
  // The editor has to get the same group object that the settings hold, not another copy with
  // equal content.
  EXPECT_EQ(editor->args(KRScreenFactories::kGroupEdit)->groupInfo, screen->curGroupInfo);
  EXPECT_EQ(editor->args(KRScreenFactories::kGroupEdit)->bFromChatSet, true);
}

}  // namespace single_chat_set_nvc_test
}  // namespace parlix
