// The conversation settings screen on mock time: the rows of every kind of
// conversation, the loading chain of a temporary group chat, the member grid,
// turning a single chat into a temporary group chat, leaving, the composite
// picture and the notification black list.
#include <filesystem>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/ChatSettingCell.h"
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
  void ChatSetManagerGroupMember(const std::string& uid, int op) override {
    changes.push_back(uid + (op ? "-" : "+"));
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

}  // namespace single_chat_set_nvc_test
}  // namespace parlix
