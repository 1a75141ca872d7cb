// The group chat's drop-down menu: items by the kind of chat, the search
// item, and the notify type chosen in its sheet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Views/KRNewPopMenu.h"
#include "chat/ChatMenu.h"
#include "chat/test/GroupChatScreenTest.h"
#include "data/KRGroupsManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"

namespace parlix::test {
namespace chat_menu_test {

using nlohmann::json;
using Names = std::vector<std::string>;

// Registers a group, opens its chat and reads the menu as a person would see it. joinGroup must
// come before openAs, so that the chat finds the group; leaving it out gives a temporary group
// chat.
class ChatMenuItems : public GroupChatScreenTest {
 protected:
  // Keys in extra replace the defaults, so {"cat1", 3} turns the group into a chat room. cat2 is
  // set by hand as a field, 0 when the case does not give it.
  std::shared_ptr<KRGroupInfo> joinGroup(const std::string& gid, json extra = json::object()) {
    json dict = {{"gid", gid}, {"name", "Crew"}, {"cat1", 2}};
    dict.update(extra);
    auto g = groupFromDic(dict);
    g->cat2 = dict.value("cat2", 0);
    KRGroupsManager::shareInstance().addGroupInfo(g);
    manager_->setLocalGroupCat(g, gid);
    return g;
  }
  // The conversation id is the gid behind a G, such as G981. A conversationType of 0 leaves the
  // type that the screen chose itself.
  void openAs(const std::string& gid, int conversationType) {
    auto screen = ChatViewController::make("G" + gid, std::string("Crew"), std::nullopt);
    if (conversationType) screen->setConversationType(conversationType);
    show(screen);
  }
  // Opens the menu from its button and reads the item titles it shows.
  Names openMenu() {
    EXPECT_TRUE(driver.tap(driver.findByAccessibilityLabel("group menu")));
    Names names;
    auto menu = chat->chatMenu->menuView;
    // A menu that did not open gives an empty list, which then fails the caller's comparison
    // instead of crashing here.
    if (!menu || !menu->menuView || !menu->menuView->superview()) return names;
    for (const auto& item : menu->menuItemArray) names.push_back(item.value("menuName", ""));
    for (const auto& name : names) EXPECT_TRUE(driver.isShowing(name)) << name;
    return names;
  }
};

TEST_F(ChatMenuItems, EachKindOfChatGetsItsItems) {
  struct Case {
    const char* name;
    json group;  // null: a temporary group chat
    int conversationType;
    Names items;
  };
  // The last two cases differ only in related_object_type, which alone reduces the meal room to
  // search and exit.
  const Case cases[] = {
      {"group", json::object(), 0, {"群资料", "消息提醒", "搜索聊天", "聊天设置"}},
      {"temporary", nullptr, 0, {"消息提醒", "搜索聊天", "聊天设置"}},
      {"union", {{"cat2", 1}}, 0, {"盟资料", "消息提醒", "搜索聊天", "聊天设置"}},
      {"chat room", {{"cat1", 3}, {"props", {{"related_object_type", "group_union"}}}}, 2,
       {"盟资料", "搜索聊天", "聊天设置", "退出聊天室"}},
      {"meal room", {{"cat1", 3}, {"props", {{"related_object_type", "ceng_fan"}}}}, 2, {"搜索聊天", "退出聊天室"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The five cases use gids 981 to 985, so a group registered for one case cannot affect the
    // next, notably the temporary chat, which depends on its group being unknown.
    const std::string gid = std::to_string(980 + ++n);
    if (!c.group.is_null()) joinGroup(gid, c.group);
    openAs(gid, c.conversationType);
    EXPECT_EQ(openMenu(), c.items);
    EXPECT_NE(chat->toolBarRightBtn2->transform(), ui::Transform()) << "the open menu turns its button";
    if (n == 1) screenshot("chat_menu_open");
    chat->hideChatMenu();
    driver.settle();
    EXPECT_EQ(chat->toolBarRightBtn2->transform(), ui::Transform());
    // Back to the root, so that the next case opens its own screen and finds its own menu button.
    nav->popToRootViewController(false);
    driver.settle();
  }
}

TEST_F(ChatMenuItems, SearchItemPushesTheSearchUnlessEmbedded) {
  joinGroup("990");
  openAs("990", 0);
  openMenu();
  ASSERT_TRUE(driver.tap(std::string(ChatMenu::kSearchItem)));
  EXPECT_EQ(nav->topViewController()->className(), "KRChatSearchManageVc");
  nav->popToRootViewController(false);
  driver.settle();

  // Embedded the menu button is hidden: the item only closes the menu.
  auto host = std::make_shared<ui::ViewController>();
  auto embedded = ChatViewController::make("G990", std::string("Crew"), std::nullopt);
  // The owner is set before the screen is shown; it is what makes createPopMenu leave the button
  // hidden.
  embedded->setOwnerViewController(host);
  show(embedded);
  chat->createPopMenu();
  // The menu is opened directly, because showOrHideChatMenu does nothing while the button is
  // hidden.
  chat->chatMenu->menuView->show();
  driver.settle();
  chat->menuAction();
  driver.settle();
  EXPECT_EQ(nav->topViewController(), chat);
  EXPECT_FALSE(chat->chatMenu->menuView->menuView->superview());
}

// Follows the notify type through its three visible places: the group's remind string, the
// conversation's mode number and the icon in the title. Shielded is mode 2 and remind is mode 0.
TEST_F(ChatMenuItems, NotifyTypeMovesToShieldedAndBackAtOnce) {
  joinGroup("991", {{"group_remind", "remind"}});
  openAs("991", 0);
  ASSERT_NO_FATAL_FAILURE(store({text("G991", "one", kT0, false), text("G991", "two", kT0 + 1, false)}));
  auto conversation = chat->conversation();

  // The current mode changes nothing.
  openMenu();
  ASSERT_TRUE(driver.tap(std::string(ChatMenu::kNoticeItem)));
  ASSERT_TRUE(driver.tapActionSheetButton("提醒:推送全部提醒 √"));
  // Picking the ticked mode must send no request and show no tip, which is the case where the
  // sheet's answer leaves everything as it was.
  EXPECT_TRUE(requestsTo("/groupuser/update_extend").empty());
  EXPECT_FALSE(driver.isShowing(ChatMenu::kSetDoneTip));

  openMenu();
  ASSERT_TRUE(driver.tap(std::string(ChatMenu::kNoticeItem)));
  ASSERT_TRUE(driver.tapActionSheetButton("屏蔽:仅接收消息无推送"));
  auto sent = requestsTo("/groupuser/update_extend");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].params.find("remind=shielded"), std::string::npos) << sent[0].params;
  // Applied without the service's answer.
  EXPECT_TRUE(driver.isShowing(ChatMenu::kSetDoneTip));
  EXPECT_EQ(chat->groupInfo->groupremind(), "shielded");
  EXPECT_EQ(conversation->msgNotifyType(), 2);
  EXPECT_FALSE(chat->notifyTypeImg->isHidden());
  env_.advance(3);
  driver.settle();

  // Unread messages are set by hand so that the last check has something to clear.
  conversation->unreadedNum = 2;
  openMenu();
  ASSERT_TRUE(driver.tap(std::string(ChatMenu::kNoticeItem)));
  ASSERT_TRUE(driver.tapActionSheetButton("提醒:推送全部提醒"));
  // The count covers the whole test: one request for shielding and one for going back.
  EXPECT_EQ(requestsTo("/groupuser/update_extend").size(), 2u);
  EXPECT_EQ(chat->groupInfo->groupremind(), "remind");
  EXPECT_EQ(conversation->msgNotifyType(), 0);
  EXPECT_TRUE(chat->notifyTypeImg->isHidden());
  EXPECT_EQ(conversation->unreadedNum, 0) << "leaving shielded marks the messages read";
}

TEST_F(ChatMenuItems, ChatRoomsHaveNoNotifyTypeSheet) {
  joinGroup("992", {{"cat1", 3}});
  openAs("992", 2);
  // The handler is called directly because a chat room's menu has no notice item to tap. The sheet
  // is created on first use, so a null pointer shows that the call returned before reaching it.
  chat->chatNoticeAction();
  driver.settle();
  EXPECT_FALSE(chat->chatMenu->msgNoticeActionSheet);
}

}  // namespace chat_menu_test
}  // namespace parlix::test
