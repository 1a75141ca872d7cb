// The more-functions grid's group actions: creating an activity is offered
// only to members whose role reaches both of the group's write settings.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRFeedInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "chat/ChatGroupActivity.h"
#include "chat/test/GroupChatScreenTest.h"
#include "data/KRGroupsManager.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix::test {
namespace chat_face_panels_test {

using nlohmann::json;

// Opens a group chat with a chosen role and write settings, then reads the outcome from the top
// screen or from the tip over the chat.
class ChatFacePanelsTest : public GroupChatScreenTest {
 protected:
  // Settings travel as JSON text inside the group's dictionary. A null leaves the key out, which
  // differs from an empty object: the first means not known yet, the second known but without
  // either role. The conversation id is the group id with "G" in front.
  void openGroup(int role, const json& settings) {
    json dict = {{"gid", "930"}, {"name", "Crew"}, {"cat1", 1}, {"role", role}};
    if (!settings.is_null()) dict["settings"] = settings.dump();
    KRGroupsManager::shareInstance().addGroupInfo(groupFromDic(dict));
    open("G930", "Crew");
  }
  // Joins both labels, so the check holds whichever of them carries the tip; no HUD gives an empty
  // string.
  std::string tipText() const {
    auto hud = ui::ProgressHUD::HUDForView(chat->view());
    return hud ? hud->labelText() + hud->detailsLabelText() : std::string();
  }
  // Null while the chat itself is on top, since the cast then fails.
  std::shared_ptr<KRPlaceholderScreen> creator() const {
    return std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
  }
};

// The role must be at least as high as both settings. Role 1 against 1 and 3 fails on the activity
// side, against 3 and 1 on the status side, and role 3 passes 3 and 3. A missing setting counts as
// 1, so a visitor with role 0 is refused even by an empty object.
TEST_F(ChatFacePanelsTest, ActivityNeedsBothRolesAndZeroOrMissingCountsAsMembers) {
  struct Case {
    const char* name;
    int role;
    json settings;  // null: no settings yet
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"member, no settings", 1, nullptr, true},
      {"member, settings 0", 1, {{"STATUS_W_ROLE", 0}, {"ACTIVITY_W_ROLE", 0}}, true},
      {"visitor, settings missing", 0, json::object(), false},
      {"member, activities for admins", 1, {{"STATUS_W_ROLE", 1}, {"ACTIVITY_W_ROLE", 3}}, false},
      {"member, statuses for admins", 1, {{"STATUS_W_ROLE", 3}, {"ACTIVITY_W_ROLE", 1}}, false},
      {"admin", 3, {{"STATUS_W_ROLE", 3}, {"ACTIVITY_W_ROLE", 3}}, true},
      {"settings as text", 2, {{"STATUS_W_ROLE", "2"}, {"ACTIVITY_W_ROLE", "2"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes the previous case's screens off the window before the next chat opens, so that its top
    // screen and tip cannot be mistaken for the new ones.
    if (window) window->setRootViewController(nullptr);
    openGroup(c.role, c.settings);
    chat->createActivity();
    driver.settle();
    if (c.allowed) {
      ASSERT_TRUE(creator());
      EXPECT_EQ(creator()->className(), "CreateActivityViewController");
      auto* args = creator()->args(KRScreenFactories::kCreateActivity);
      ASSERT_TRUE(args && args->groupInfo);
      EXPECT_EQ(args->groupInfo->groupId().value_or(""), "930");
    } else {
      EXPECT_EQ(nav->topViewController(), chat);
      EXPECT_EQ(tipText(), "您没有足够的权限！");
    }
  }
}

// There is no group and so no role to compare; the refusal shows the same tip as a role that is
// too low.
TEST_F(ChatFacePanelsTest, ActivityInAOneToOneChatIsRefused) {
  open("20002", "Peer");
  chat->createActivity();
  driver.settle();
  EXPECT_EQ(nav->topViewController(), chat);
  EXPECT_EQ(tipText(), "您没有足够的权限！");
}

TEST_F(ChatFacePanelsTest, CreatedActivityGoesBackToTheChatAndJoinsWithoutWaiting) {
  // The second round has no feed id: the chat must still come back, but there is nothing to join.
  for (const std::optional<std::string> feed : {std::optional<std::string>("f-77"), std::optional<std::string>()}) {
    SCOPED_TRACE(feed.value_or("no feed id"));
    if (window) window->setRootViewController(nullptr);
    openGroup(1, nullptr);
    // Counted before each round, because the recorded requests add up over the loop.
    const size_t joinsBefore = requestsTo("/groups/like/activity/join").size();
    chat->createActivity();
    driver.settle();
    auto screen = creator();
    ASSERT_TRUE(screen);
    // Another screen the creator opened stays above it until the answer.
    nav->pushViewController(std::make_shared<ui::ViewController>(), false);
    driver.settle();
    auto activity = std::make_shared<KRFeedInfo>();
    activity->feedId = feed;
    // Calls the creator's callback directly, as the real screen would on success.
    screen->args(KRScreenFactories::kCreateActivity)->didCreate(*screen, activity);
    driver.settle();
    // The chat is on top again although two screens stood above it, so the return must go to the
    // chat itself and not just one step back.
    EXPECT_EQ(nav->topViewController(), chat);
    auto joins = requestsTo("/groups/like/activity/join");
    if (feed) {
      ASSERT_EQ(joins.size(), joinsBefore + 1);
      EXPECT_NE(joins.back().params.find("id=f-77"), std::string::npos) << joins.back().params;
      EXPECT_FALSE(engine_->getonAppServiceBlockByTag(joins.back().tag)) << "the reply is not awaited";
    } else {
      EXPECT_EQ(joins.size(), joinsBefore);
    }
  }
}

}  // namespace chat_face_panels_test
}  // namespace parlix::test
