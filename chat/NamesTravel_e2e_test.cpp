// Names travel, against the local service: a peer who renames himself is
// shown by his new name on A's row and in A's open chat at once, without
// writing again; a group another member renames is listed by its new name,
// and its chat says who renamed it to what; the room of A's meal, whose chat
// A never opened, is listed by the meal's name once a guest joins and writes.
// PNGs: the rows and the chats.

#include <gtest/gtest.h>

#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "Engine/Model/KRConversationInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "chat/ChatViewController.h"
#include "chat/KRChatSetup.h"
#include "chat/MsgMainViewController.h"
#include "chat/test/ChatServiceTest.h"
#include "chat/test/ConversationTabs.h"
#include "data/KRMsgManager.h"
#include "platform/base/Json.h"
#include "platform/base/PropertyList.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/FeedStore.h"
#include "service/Gateway.h"
#include "service/ServiceHost.h"
#include "testing/ServiceTestSupport.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace names_travel_e2e_test {

using nlohmann::json;

constexpr const char* kAccountA = "13900000371";
constexpr const char* kUidA = "30371";
constexpr const char* kUidC = "30373";
constexpr const char* kUidD = "30374";

class NamesTravelTest : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    // The list's first-use guide is seen; it is not what this is about.
    base::UserDefaults::standard().setObject(base::PlistValue("YES"), "MsgMainViewController_1");
    startWithAccounts("names-travel",
                      {{kAccountA, "pass-a", kUidA, "小林"},
                       {"13900000373", "pass-c", kUidC, "阿杰"},
                       {"13900000374", "pass-d", kUidD, "老周"}},
                      [this](service::ServiceStore& store) {
                        store.follow(kUidA, kUidC);
                        store.follow(kUidC, kUidA);
                        group_ = store.createGroup(kUidD, {{"name", "周末羽毛球"}, {"cat1", 2}});
                        ASSERT_TRUE(store.addMember(group_, kUidA));
                        // A's meal and, with it, its room.
                        service::FeedStore feeds{store};
                        service::FeedStore::Feed meal;
                        meal.uid = kUidA;
                        meal.text = json{{"topic", "周五火锅局"}, {"state", 6}}.dump();
                        const int64_t id = feeds.addMeal(meal, "周五火锅局");
                        room_ = base::json::stringForKey(feeds.feed(id)->props, "chat_room_id");
                      });
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(signIn(kAccountA, "pass-a", kUidA));
    ASSERT_TRUE(waitTicking([&] { return manager_->msgDataBase() != nullptr; }));
    installChatScreens();
  }
  void TearDown() override {
    tabs_ = {};
    ChatServiceTest::TearDown();
    KRScreenFactories::resetForTesting();
    net::Reachability::setTestStatus(std::nullopt);
  }

  // `uid`'s own request to the service, with a session of theirs.
  json postAs(const std::string& uid, const std::string& path, const httplib::Params& params) {
    const std::string token = host_->store().openSession(uid).token;
    httplib::Client client("127.0.0.1", host_->apiPort());
    client.set_read_timeout(10, 0);
    auto reply = client.Post(path, {{"Authorization", "MAuth " + token}}, params);
    EXPECT_TRUE(reply) << path;
    return reply ? base::json::parse(reply->body).value_or(json::object()) : json::object();
  }
  // `from` writes `text` into A's folder `folder`, naming himself as his client does.
  void deliverTo(const std::string& folder, const std::string& from, const std::string& name, const std::string& to,
                 const std::string& text) {
    wire::Meta item = service::test::typedTextItem("", text);
    item.set_content(text);
    wire::ExtContent ext;
    ext.set_content(json{{"uinfo", {{"id", from}, {"nickname", name}}}}.dump());
    item.set_contentext(ext.SerializeAsString());
    item.set_from(from);
    item.set_to(to);
    host_->gateway().deliverItem(folder, kUidA, item);
  }
  bool showing(const std::string& text) {
    return waitTicking([&] {
      driver.settle();
      return driver.isShowing(text);
    });
  }
  void openList() {
    tabs_ = test::openConversationTabs();
    driver.settle();
  }
  // The chat of `peer` pushed over the list, as a tap on its row does.
  std::shared_ptr<ChatViewController> openChatOverList(const std::string& peer, const std::string& name) {
    auto c = ChatViewController::make(peer, name, std::nullopt);
    tabs_.nav->pushViewController(c, false);
    driver.settle();
    return c;
  }

  std::string group_;
  std::string room_;
  test::ConversationTabs tabs_;
};

TEST_F(NamesTravelTest, APeersNewNameReachesTheRowAndTheOpenChatWithoutAWord) {
  openList();
  deliverTo(std::string(kUidA) + "-conv-" + kUidC, kUidC, "阿杰", kUidA, "周五打球吗");
  ASSERT_TRUE(showing("阿杰")) << driver.dump();
  auto c = openChatOverList(kUidC, "阿杰");
  ASSERT_TRUE(showing("周五打球吗"));
  EXPECT_EQ(c->title(), "阿杰");

  // C renames himself and writes nothing.
  ASSERT_EQ(postAs(kUidC, "/users/update", {{"nickname", "杰哥Jay"}}).value("apistatus", 0), 1);
  ASSERT_TRUE(waitTicking([&] { return c->title() == "杰哥Jay"; })) << c->title();
  driver.settle();
  uitest::keepScreenshot(driver, "names_peer_renamed_open_chat");

  tabs_.nav->popViewController(false);
  ASSERT_TRUE(showing("杰哥Jay")) << driver.dump();
  EXPECT_FALSE(driver.isShowing("阿杰"));
  uitest::keepScreenshot(driver, "names_peer_renamed_row");
}

TEST_F(NamesTravelTest, AGroupRenamedByAnotherMemberIsListedAndTitledByItsNewName) {
  openList();
  const std::string folder = std::string(kUidA) + "-grou-G$" + group_ + "$1";
  deliverTo(folder, kUidD, "老周", "G" + group_, "明早七点");
  ASSERT_TRUE(showing("周末羽毛球")) << driver.dump();

  // D renames the group; A only reads.
  ASSERT_EQ(postAs(kUidD, "/group/update_basic", {{"gid", group_}, {"name", "周日羽毛球"}}).value("apistatus", 0), 1);
  const std::string said = "老周 将群名称改为“周日羽毛球”";
  ASSERT_TRUE(showing("周日羽毛球")) << driver.dump();
  EXPECT_FALSE(driver.isShowing("周末羽毛球"));
  EXPECT_TRUE(driver.isShowing(said)) << "the row's line says what happened";
  uitest::keepScreenshot(driver, "names_group_renamed_row");

  auto c = openChatOverList("G" + group_, "周日羽毛球");
  ASSERT_TRUE(showing(said)) << driver.dump();
  EXPECT_FALSE(driver.isShowing("群组基本资料发生了改变"));
  EXPECT_EQ(c->title(), "周日羽毛球");
  uitest::keepScreenshot(driver, "names_group_renamed_chat");
}

// A's meal room, whose chat A never opened: a guest joins and writes, and
// A's row names the room after the meal, neither "群聊" nor the guest.
TEST_F(NamesTravelTest, TheRoomOfAMealIsListedByTheMealsName) {
  ASSERT_FALSE(room_.empty());
  openList();
  ASSERT_EQ(postAs(kUidC, "/groupapply/add", {{"gid", room_}}).value("apistatus", 0), 1);
  deliverTo(std::string(kUidA) + "-grou-G$" + room_ + "$1", kUidC, "阿杰", "G" + room_, "我到楼下了");
  ASSERT_TRUE(showing("阿杰: 我到楼下了")) << driver.dump();
  ASSERT_TRUE(showing("周五火锅局")) << driver.dump();
  EXPECT_FALSE(driver.isShowing("群聊"));
  uitest::keepScreenshot(driver, "names_meal_room_row");
}

// A group renamed while its chat is open: the title follows at once and
// the row waiting behind it too.
TEST_F(NamesTravelTest, AnOpenGroupChatFollowsARenameAndSoDoesItsRow) {
  openList();
  const std::string folder = std::string(kUidA) + "-grou-G$" + group_ + "$1";
  deliverTo(folder, kUidD, "老周", "G" + group_, "明早七点");
  ASSERT_TRUE(showing("周末羽毛球"));
  auto c = openChatOverList("G" + group_, "周末羽毛球");
  ASSERT_TRUE(showing("明早七点"));
  ASSERT_EQ(postAs(kUidD, "/group/update_basic", {{"gid", group_}, {"name", "周日羽毛球"}}).value("apistatus", 0), 1);
  ASSERT_TRUE(waitTicking([&] { return c->title() == "周日羽毛球"; })) << c->title();
  ASSERT_TRUE(showing("老周 将群名称改为“周日羽毛球”"));
  tabs_.nav->popViewController(false);
  ASSERT_TRUE(showing("周日羽毛球")) << driver.dump();
  EXPECT_FALSE(driver.isShowing("周末羽毛球"));
}

}  // namespace names_travel_e2e_test
}  // namespace parlix
