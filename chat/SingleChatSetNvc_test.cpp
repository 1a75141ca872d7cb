// The conversation settings screen on mock time: the rows of every kind of
// conversation, the loading chain of a temporary group chat, the member grid,
// turning a single chat into a temporary group chat, leaving, the composite
// picture and the notification black list.
#include <filesystem>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/Controllers/KRInputViewController.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/KRContactSelectDelegate.h"
#include "chat/KRChatSetup.h"
#include "chat/SingleChatSetNvc.h"
#include "chat/test/GroupChatScreenTest.h"
#include "data/KRChatFiles.h"
#include "data/KRGroupsManager.h"
#include "data/KRSettingConfig.h"
#include "platform/base/Clock.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/Button.h"
#include "platform/ui/Switch.h"

namespace parlix {
namespace single_chat_set_nvc_test {

using nlohmann::json;

class RecordingSetDelegate : public ChatSetDelegate {
 public:
  void ChatSetChangeGroupName(const std::optional<std::string>& name) override { names.push_back(name); }
  void ChatSetGroupMemberSuccessGot() override { ++membersGot; }
  void ChatSetManagerGroupMember(const std::optional<std::string>& uid, int op) override {
    changes.push_back(uid.value_or("") + (op ? "-" : "+"));
  }
  void ChatSetdidDelGroup() override { ++deleted; }
  std::vector<std::optional<std::string>> names;
  std::vector<std::string> changes;
  int membersGot = 0;
  int deleted = 0;
};

class ConversationSettings : public test::GroupChatScreenTest {
 protected:
  static json ok(json result) { return {{"apistatus", 1}, {"result", std::move(result)}}; }
  static json failure(const std::string& code, const std::string& text) {
    return {{"apistatus", 0}, {"result", {{"error_code", code}, {"error", text}}}};
  }
  static std::shared_ptr<KRUserInfo> user(const std::string& uid, const std::string& name, json extra = {}) {
    json d = {{"id", uid}, {"name", name}};
    if (extra.is_object()) d.update(extra);
    auto u = std::make_shared<KRUserInfo>();
    u->setUserInfoByJsonDic(d);
    return u;
  }
  static std::shared_ptr<KRUserInfo> me() { return user(kUid, "我自己"); }
  static std::shared_ptr<KRGroupInfo> group(const std::string& gid, int cat1, int cat2, int role, json extra = {}) {
    json d = {{"gid", gid}, {"name", "周末徒步群"}, {"cat1", cat1}, {"cat2", cat2}, {"role", role}, {"members", 8}};
    if (extra.is_object()) d.update(extra);
    return test::groupFromDic(d);
  }

  // Pushes the settings over a root screen (and `below`, when given).
  void push(const std::shared_ptr<SingleChatSetNvc>& s, std::vector<ui::ViewControllerPtr> below = {}) {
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
    json t = screen->tableDataModule();
    std::string out;
    for (size_t s = 0;; ++s) {
      auto it = t.find("s" + std::to_string(s));
      if (it == t.end()) break;
      if (s) out += " | ";
      std::string rows;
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
    return cell && cell->SettingBg->isUserInteractionEnabled() && !cell->settingDisClosure->isHidden();
  }

  void answer(const std::string& url, const json& reply) { answerLast(url, reply); }

  std::shared_ptr<SingleChatSetNvc> screen;
};

// ---- Rows of every kind ----

TEST_F(ConversationSettings, SingleChatSetNvcRowsFollowTheKindOfConversation) {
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
       "我的盟昵称, 显示其他人的盟昵称 | 盟成员, 邀请新成员 | 设置聊天室背景 | 管理设置 # 退出联盟", "盟设置"},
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
      {"group owner", [] { return SingleChatSetNvc::makeWithUserInfos({me()}, group("703", 1, 0, 4)); },
       "我的群昵称, 显示其他人的群昵称 | 群成员, 邀请新成员 | 新消息提醒, 消息置顶, 设置聊天背景 | 清空聊天记录 | "
       "管理设置, 编辑资料 # 解散群组",
       "群组设置"},
      // The role decides, not what the opener says.
      {"group visitor", [] {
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
    nav.reset();
    window.reset();
    driver.settle();
  }
}

TEST_F(ConversationSettings, SingleChatSetNvcRowsAreEnabledByRole) {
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
    KRGroupsManager::shareInstance().hasApplyGroupIds()["720"] = base::Clock::now() - c.ago;
    push(SingleChatSetNvc::makeWithUserInfos({}, group("720", 1, 0, 0)));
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
  auto s = SingleChatSetNvc::makeWithUserInfos({me()}, group("730", 0, 0, 0));
  s->csDelegate = delegate;
  push(s);
  ASSERT_EQ(requestsTo("/group/show").size(), 1u);
  EXPECT_NE(requestsTo("/group/show")[0].params.find("showtype=2"), std::string::npos);
  EXPECT_TRUE(requestsTo("/groupuser/show_role").empty()) << "the role waits for the group";
  answer("/group/show", ok({{"gid", "730"}, {"name", "临时群"}, {"cat1", 0}, {"creator", {{"id", kUid}}}}));
  ASSERT_EQ(requestsTo("/groupuser/show_role").size(), 1u);
  EXPECT_TRUE(requestsTo("/groupuser/list").empty()) << "the members wait for the role";
  answer("/groupuser/show_role", ok({{"role", 4}}));
  EXPECT_TRUE(screen->bGotMyRole);
  EXPECT_TRUE(screen->isGroupOwner());
  ASSERT_EQ(requestsTo("/groupuser/list").size(), 1u);
  EXPECT_EQ(requestsTo("/groupuser/list")[0].params.find("count=5"), std::string::npos) << "all members";
  answer("/groupuser/list", ok({{"roles", json::array({{{"id", "20002"}, {"name", "小王"}, {"role", 1}},
                                                       {{"id", kUid}, {"name", "我自己"}, {"role", 4}},
                                                       {{"id", "20003"}, {"name", "小李"}, {"role", 1}}})}}));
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
  EXPECT_DOUBLE_EQ(screen->gridHeight(), 102);
  EXPECT_TRUE(driver.isShowing("小王"));
}

TEST_F(ConversationSettings, SingleChatSetNvcGridGrowsByRowsOfFour) {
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
  for (int i = 0; i < 8; ++i) s->groupContacts.push_back(user("2200" + std::to_string(i), "G"));
  push(s);
  EXPECT_EQ(screen->numberOfGridItems(), 5);
  EXPECT_DOUBLE_EQ(screen->gridHeight(), 64);
}

// The push host's list replaces the stored one only when it came.
TEST_F(ConversationSettings, SingleChatSetNvcKeepsTheBlackListOnAFailedReply) {
  auto& config = KRSettingConfig::staticInstance();
  EXPECT_FALSE(config.replaceBlackMembersWith(std::nullopt));
  EXPECT_TRUE(config.replaceBlackMembersWith(ok(json::array({"20002", "G740"}))));
  EXPECT_TRUE(config.isPeerInBlackMember("g740"));
  for (const auto& reply : {std::optional<json>(), std::optional<json>(failure("10001", "系统错误")),
                            std::optional<json>(ok(json::object()))}) {
    EXPECT_FALSE(config.replaceBlackMembersWith(reply));
    EXPECT_TRUE(config.isPeerInBlackMember("20002")) << "the stored list stays";
  }
  EXPECT_TRUE(config.replaceBlackMembersWith(ok(json::array({"20003"}))));
  EXPECT_FALSE(config.isPeerInBlackMember("20002")) << "a good list replaces, not adds";
  push(SingleChatSetNvc::makeWithUserInfo(user("20003", "小李")));
  auto notify = cellTitled("新消息提醒");
  ASSERT_TRUE(notify);
  EXPECT_FALSE(notify->settingSwitch->isOn()) << "the peer is on the black list";
}

// ---- Membership ----

TEST_F(ConversationSettings, SingleChatSetNvcTurnsASingleChatIntoATemporaryGroupChat) {
  push(SingleChatSetNvc::makeWithUserInfo(user("20002", "小王")));
  EXPECT_EQ(screen->numberOfGridItems(), 2);
  ASSERT_TRUE(driver.tap(screen->gridItemAt(1)));
  driver.settle();
  auto presented = screen->presentedViewController() ? screen->presentedViewController() : nav->presentedViewController();
  auto chooser = std::dynamic_pointer_cast<KRPlaceholderScreen>(presented);
  ASSERT_TRUE(chooser);
  auto* args = chooser->args(KRScreenFactories::kContactSelect);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->maxCount, 99);
  EXPECT_EQ(args->bFilteFollowMe, true);
  auto delegate = args->delegate.lock();
  ASSERT_TRUE(delegate);
  delegate->contactSelectVc(*chooser, {{user("20003", "小李")}, {user("20004", "小张")}});
  env_.runUntilIdle();
  driver.settle();
  ASSERT_EQ(requestsTo("/group/create").size(), 1u);
  const std::string created = requestsTo("/group/create")[0].params;
  EXPECT_TRUE(created.find("cat1=") == std::string::npos || created.find("cat1=0") != std::string::npos)
      << "a temporary group chat: " << created;
  answer("/group/create", ok({{"gid", "750"}, {"name", ""}, {"cat1", 0}}));
  EXPECT_TRUE(KRGroupsManager::shareInstance().getGroupInfoByGid("750")) << "kept once created";
  ASSERT_EQ(requestsTo("/groupuser/add").size(), 1u);
  EXPECT_NE(requestsTo("/groupuser/add")[0].params.find("20002%2C20003%2C20004"), std::string::npos)
      << requestsTo("/groupuser/add")[0].params;
  answer("/groupuser/add", ok({{"gid", "750"}}));
  env_.runUntilIdle();
  driver.settle();
  auto chat = nav->topViewController();
  ASSERT_EQ(chat->className(), KRScreenFactories::kChat);
  EXPECT_EQ(KRConversationScreen::peerIdOf(*chat), "G750");
}

// Leaving: local state changes only after the service agreed, and the
// group's own screens go with the settings.
TEST_F(ConversationSettings, SingleChatSetNvcLeavingRemovesTheGroupAndItsScreens) {
  KRGroupsManager::shareInstance().addGroupInfo(group("760", 1, 0, 1));
  KRMsgManager::shareInstance().getAndCreateConversationByUserId("G760");
  auto delegate = std::make_shared<RecordingSetDelegate>();
  auto other = std::make_shared<ui::ViewController>();
  KRScreenFactories::ChatArgs chatArgs;
  chatArgs.peerId = "G760";
  auto chatScreen = KRScreenFactories::make(KRScreenFactories::kChat, chatArgs);
  auto s = SingleChatSetNvc::makeWithUserInfos({me()}, group("760", 1, 0, 1));
  s->csDelegate = delegate;
  push(s, {other, chatScreen});
  screen->setTable->scrollToRowAtIndexPath({4, 0}, ui::TableViewScrollPosition::Bottom, false);
  driver.settle();
  ASSERT_TRUE(driver.tap("退出群组"));
  driver.settle();
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  driver.settle();
  ASSERT_EQ(requestsTo("/groupuser/del").size(), 1u);
  answer("/groupuser/del", failure("20702", "无权限"));
  EXPECT_TRUE(driver.isShowing("退出失败，无权限"));
  EXPECT_TRUE(KRGroupsManager::shareInstance().getGroupInfoByGid("760")) << "nothing changes on a failure";
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  driver.settle();

  screen->handleExitGroup();
  answer("/groupuser/del", ok(json::object()));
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
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  screen->handleExitGroup();
  answer("/groupuser/del", ok(json::object()));
  env_.runUntilIdle();
  driver.settle();
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_NE(nav->topViewController(), screen);
}

// A temporary chat whose other members have no picture keeps no stale picture.
TEST_F(ConversationSettings, SingleChatSetNvcPictureFileGoesWhenNoMemberHasAPicture) {
  const std::string path = KRMsgManager::getGroupChatAvatarPathBy("G770");
  ASSERT_FALSE(path.empty());
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_TRUE(base::file::writeAtomically(path, base::Data{0xFF, 0xD8, 0xFF}, nullptr));
  auto delegate = std::make_shared<RecordingSetDelegate>();
  auto s = SingleChatSetNvc::makeWithUserInfos({me()}, group("770", 0, 0, 4));
  s->csDelegate = delegate;
  push(s);
  answer("/group/show", ok({{"gid", "770"}, {"name", ""}, {"cat1", 0}}));
  answer("/groupuser/show_role", ok({{"role", 4}}));
  answer("/groupuser/list", ok({{"roles", json::array({{{"id", kUid}, {"name", "我自己"}},
                                                       {{"id", "20002"}, {"name", "小王"}},
                                                       {{"id", "20003"}, {"name", "小李"}}})}}));
  env_.runUntilIdle();
  EXPECT_FALSE(base::file::exists(path));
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

  push(SingleChatSetNvc::makeWithUserInfos({me()}, group("780", 1, 0, 4, {{"local_mark", "领队"}})));
  EXPECT_TRUE(driver.isShowing("我的群昵称"));
  uitest::keepScreenshot(driver, "conversation_settings_group");
  nav.reset();
  window.reset();
  driver.settle();

  push(SingleChatSetNvc::makeWithUserInfo(
      user("800", "天气预报", {{"level", 6}, {"following", true}, {"description", "每天早上推送当地天气。"}})));
  EXPECT_TRUE(driver.isShowing("取消关注") || driver.isShowing("介绍"));
  uitest::keepScreenshot(driver, "conversation_settings_public_account");
}

// ---- Actions ----

TEST_F(ConversationSettings, SingleChatSetNvcPushModeIsChosenFromTheSheet) {
  KRGroupsManager::shareInstance().addGroupInfo(group("780", 1, 0, 1));
  push(SingleChatSetNvc::makeWithUserInfos({me()}, group("780", 1, 0, 1)));
  auto row = cellTitled("新消息提醒");
  ASSERT_TRUE(row);
  ASSERT_TRUE(driver.tap(row->SettingBg));
  ASSERT_TRUE(driver.isShowing("提醒:推送全部提醒 √")) << "the current mode is ticked";
  uitest::keepScreenshot(driver, "conversation_settings_push_mode");
  ASSERT_TRUE(driver.tapActionSheetButton("屏蔽:仅接收消息无推送"));
  ASSERT_EQ(requestsTo("/groupuser/update_extend").size(), 1u);
  EXPECT_NE(requestsTo("/groupuser/update_extend")[0].params.find("remind=shielded"), std::string::npos)
      << requestsTo("/groupuser/update_extend")[0].params;
  EXPECT_TRUE(driver.isShowing("设置成功"));
  EXPECT_EQ(screen->curGroupInfo->groupremind().value_or(""), "shielded");
  EXPECT_EQ(cellTitled("新消息提醒")->cellRightLabel->text(), "屏蔽");
  env_.advance(3);
  driver.settle();
  ASSERT_FALSE(driver.isShowing("设置成功"));

  // The mode already set, then a cancel: nothing is sent and nothing is said.
  for (const char* button : {"屏蔽:仅接收消息无推送 √", "取消"}) {
    ASSERT_TRUE(driver.tap(cellTitled("新消息提醒")->SettingBg));
    ASSERT_TRUE(driver.tapActionSheetButton(button)) << button;
    EXPECT_EQ(requestsTo("/groupuser/update_extend").size(), 1u) << button;
    EXPECT_FALSE(driver.isShowing("设置成功")) << button;
  }
}

// Name limits are the configured ones halved; a name that is empty, blank or
// unchanged is never sent.
TEST_F(ConversationSettings, SingleChatSetNvcGroupNameEditsSendOnlyARealNewName) {
  engine_->setGlobalDefaultConfig(
      {{"limits", {{"group_name", {{"min", 3}, {"max", 21}}}, {"group_intra", {{"min", 0}, {"max", 101}}}}}});
  KRGroupsManager::shareInstance().addGroupInfo(group("781", 1, 0, 4));
  auto delegate = std::make_shared<RecordingSetDelegate>();
  auto s = SingleChatSetNvc::makeWithUserInfos({me()}, group("781", 1, 0, 4));
  s->csDelegate = delegate;
  push(s);
  const auto namesBefore = delegate->names.size();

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
    nav->popViewController(false);
    driver.settle();
  }

  screen->editTag = SingleChatSetNvc::kEditGroupName;
  struct Refused {
    std::string text;
    std::string tip;
  };
  for (const auto& c : {Refused{"周末徒步群", ""}, Refused{"", "群名称不能为空！"},
                        Refused{"   ", "群名称不能都为空格！"}, Refused{" \n ", "群名称不能都为空格！"}}) {
    screen->inputViewControllerWithText(c.text);
    driver.settle();
    EXPECT_TRUE(requestsTo("/group/update_basic").empty()) << "[" << c.text << "]";
    if (!c.tip.empty()) EXPECT_TRUE(driver.isShowing(c.tip)) << "[" << c.text << "]";
    env_.advance(3);
    driver.settle();
  }
  EXPECT_FALSE(driver.isShowing("群名称不能为空！"));

  screen->inputViewControllerWithText("Hikers");
  ASSERT_EQ(requestsTo("/group/update_basic").size(), 1u);
  const std::string params = requestsTo("/group/update_basic")[0].params;
  EXPECT_NE(params.find("name=Hikers"), std::string::npos) << params;
  EXPECT_EQ(params.find("cat1="), std::string::npos) << "the kind is not touched: " << params;
  answer("/group/update_basic", failure("20702", "无权限"));
  EXPECT_TRUE(driver.isShowing("更新群组信息失败 无权限 "));
  EXPECT_EQ(screen->groupName, "周末徒步群");
  for (size_t i = namesBefore; i < delegate->names.size(); ++i)
    EXPECT_EQ(delegate->names[i], std::optional<std::string>("周末徒步群")) << "the chat keeps its title on a failure";
  ASSERT_TRUE(driver.tapAlertButton("确定"));

  screen->inputViewControllerWithText("Hikers");
  answer("/group/update_basic", ok({{"gid", "781"}, {"name", "Hikers"}, {"cat1", 1}}));
  EXPECT_EQ(screen->groupName, "Hikers");
  ASSERT_FALSE(delegate->names.empty());
  EXPECT_EQ(delegate->names.back(), std::optional<std::string>("Hikers"));
  EXPECT_EQ(KRGroupsManager::shareInstance().getGroupInfoByGid("781")->name().value_or(""), "Hikers");
}

// Only the two entries of the clear-history sheet run; its cancel does nothing.
TEST_F(ConversationSettings, SingleChatSetNvcClearSheetRunsOnlyItsEntries) {
  KRMsgManager::shareInstance().getAndCreateConversationByUserId("20005");
  push(SingleChatSetNvc::makeWithUserInfo(user("20005", "小周")));
  screen->doActionSheetSelectorWithIndex(0);
  EXPECT_TRUE(KRMsgManager::shareInstance().getConversationByUserId("20005")) << "no sheet shown yet";
  ASSERT_TRUE(driver.tap(cellTitled("清空聊天记录")->SettingBg));
  ASSERT_TRUE(driver.tapActionSheetButton("取消"));
  EXPECT_TRUE(KRMsgManager::shareInstance().getConversationByUserId("20005"));
  EXPECT_FALSE(driver.isShowing("已清空聊天纪录"));
  for (int index : {-1, 2, 3}) screen->doActionSheetSelectorWithIndex(index);
  EXPECT_TRUE(KRMsgManager::shareInstance().getConversationByUserId("20005"));
  ASSERT_TRUE(driver.tap(cellTitled("清空聊天记录")->SettingBg));
  uitest::keepScreenshot(driver, "conversation_settings_clear_history");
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
  for (const auto& c : {Case{"790", KRGroupInfo::kCat2Union, {{"props", {{"chat_room_id", "9790"}}}}, "G9790",
                             KRConversationInfo::kTypeChatRoom, true},
                        Case{"791", 0, json::object(), "G791", KRConversationInfo::kTypeOrdinary, false}}) {
    auto g = group(c.gid, 1, c.cat2, 1, c.extra);
    ASSERT_EQ("G" + g->groupChatId().value_or(""), c.peer);
    KRMsgManager::shareInstance().getAndCreateConversationByUserId(c.peer)->setConversationType(c.type, false);
    push(SingleChatSetNvc::makeWithUserInfos({me()}, g));
    screen->deleteLocalMessageRecord();
    driver.settle();
    EXPECT_EQ(bool(KRMsgManager::shareInstance().getConversationByUserId(c.peer)), c.kept) << c.gid;
    EXPECT_TRUE(driver.isShowing("已清空聊天纪录")) << c.gid;
  }
}

// The manager's "编辑资料" opens the group editor on this group, as opened
// from the settings, so a completed save returns past them.
TEST_F(ConversationSettings, SingleChatSetNvcEditRowOpensTheGroupEditor) {
  auto edited = group("710", 2, 0, 4, {{"intra", "每周六出发"}});
  push(SingleChatSetNvc::makeWithUserInfos({me()}, edited));
  auto row = cellTitled("编辑资料");
  ASSERT_TRUE(row);
  ASSERT_TRUE(driver.tap(row->SettingBg));
  driver.settle();
  auto editor = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
  ASSERT_TRUE(editor && editor->args(KRScreenFactories::kGroupEdit)) << nav->topViewController()->className();
  EXPECT_EQ(editor->args(KRScreenFactories::kGroupEdit)->groupInfo, screen->curGroupInfo);
  EXPECT_TRUE(editor->args(KRScreenFactories::kGroupEdit)->bFromChatSet);
}

}  // namespace single_chat_set_nvc_test
}  // namespace parlix
