// Special attention on a signed-in client against the local service: the
// group chat's attention view opens "关注设置", the user ticks and unticks
// members and saves; the service, the groups manager and the chat follow,
// and a watched member's text then shows in the attention view.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Groups/GroupMemberCell.h"
#include "Utils/KRSearchBar.h"
#include "chat/test/ChatServiceTest.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgDataBase.h"
#include "groups/KRGroupsSetup.h"
#include "groups/attention/SetAttentionViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"
#include "service/ApiServer.h"
#include "service/ServiceStore.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace set_attention_e2e_test {

using nlohmann::json;
using Screen = SetAttentionViewController;

constexpr const char* kMe = "20091";
constexpr const char* kLin = "20092";
constexpr const char* kCarl = "20093";
constexpr const char* kMeAccount = "13800000091";
constexpr const char* kLinAccount = "13800000092";
constexpr const char* kGroupName = "周末爬山群";

class SetAttentionEndToEndTest : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    startWithAccounts("setattention",
                      {{kMeAccount, "pw", kMe, "阿明"}, {kLinAccount, "pw", kLin, "小林"},
                       {"13800000093", "pw", kCarl, "Carl"}},
                      [this](service::ServiceStore& store) {
                        gid_ = store.createGroup(kMe, {{"name", kGroupName}, {"cat1", 1}});
                        ASSERT_TRUE(store.addMember(gid_, kLin));
                        ASSERT_TRUE(store.addMember(gid_, kCarl));
                      });
    if (HasFatalFailure()) return;
    installGroupsScreens();
    groups_ = KRGroupsManager::shareInstancePtr();
    ASSERT_NO_FATAL_FAILURE(signIn(kMeAccount, "pw", kMe));
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
    auto reply = ask([&](int32_t tag) { return engine_->groupGetShowWithGroupId(gid_, 3, 4, tag, nullptr); });
    ASSERT_TRUE(reply);
    auto group = std::make_shared<KRGroupInfo>();
    group->setGroupInfoByDic(base::json::dictForKey(*reply, "result"));
    groups_->addGroupInfo(group);
  }
  void TearDown() override {
    KRScreenFactories::resetForTesting();
    ui::ImageCache::shared().clearMemory();
    ui::ImageCache::shared().clearDisk();
    groups_.reset();
    ChatServiceTest::TearDown();
    KRGroupsManager::purgeSharedInstance();
  }

  // The service's watched list of the signed-in user.
  std::vector<std::string> watchedOnService() {
    auto reply =
        ask([&](int32_t tag) { return engine_->getGroupAttentionListMembersWithGroupId(gid_, kMe, tag, nullptr); });
    std::vector<std::string> out;
    if (!reply) return out;
    for (const auto& e : base::json::arrayForKey(base::json::dictForKey(*reply, "result"), "roles"))
      out.push_back(e.value("uid", "?"));
    std::sort(out.begin(), out.end());
    return out;
  }

  // The groups manager's set of the group, sorted; `any` tells whether one is stored at all.
  std::vector<std::string> savedLocally(bool any = false) {
    auto stored = groups_->getAttentionsByGroupId(gid_);
    if (any) return stored ? std::vector<std::string>{"stored"} : std::vector<std::string>{};
    std::vector<std::string> out;
    std::string text = stored.value_or("");
    for (size_t start = 0; start < text.size();) {
      size_t comma = text.find(',', start);
      if (comma == std::string::npos) comma = text.size();
      if (comma > start) out.push_back(text.substr(start, comma - start));
      start = comma + 1;
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  void openAttentionView() {
    chat = ChatViewController::make("G" + gid_, std::string(kGroupName), std::nullopt, 2);
    showOnStack(chat);
  }
  std::shared_ptr<Screen> top() { return std::dynamic_pointer_cast<Screen>(nav->topViewController()); }
  // "关注设置" from the attention view's title bar, loaded from the service.
  std::shared_ptr<Screen> openSettings() {
    if (!driver.tap(std::string(ChatViewController::kAttentionSetTitle))) return nullptr;
    driver.settle();
    auto screen = top();
    if (!screen || !waitTicking([&] { return screen->members.size() == 2 && !screen->loadingIndicator->isAnimating(); }))
      return nullptr;
    driver.settle();
    return screen;
  }
  static std::vector<std::string> uids(const std::vector<Screen::Member>& list) {
    std::vector<std::string> out;
    for (const auto& m : list) out.push_back(m->uid.value_or("-"));
    return out;
  }
  // The picture of the check mark on the member's row of the member table.
  std::string checkOf(Screen& screen, const std::string& uid) {
    screen.tableview->layoutIfNeeded();
    for (int s = 0; s < screen.tableview->numberOfSections(); ++s)
      for (int r = 0; r < screen.tableview->numberOfRowsInSection(s); ++r) {
        auto cell = std::dynamic_pointer_cast<GroupMemberCell>(screen.tableview->cellForRowAtIndexPath({s, r}));
        if (cell && cell->memberInfo() && cell->memberInfo()->uid == uid && cell->checkImageView->image())
          return cell->checkImageView->image()->name();
      }
    return "";
  }

  std::string gid_;
  std::shared_ptr<KRGroupsManager> groups_;
};

TEST_F(SetAttentionEndToEndTest, SavesAdditionsRemovalsAndBothAndTheChatReadsThemBack) {
  struct Step {
    const char* what;
    std::vector<const char*> taps;
    std::string_view tip;
    std::vector<std::string> watched;
    double leavesAfter;
  } steps[] = {
      {"two additions", {"小林", "Carl"}, Screen::kAddedDone, {kLin, kCarl}, Screen::kLeaveDelay},
      {"one removal", {"小林"}, Screen::kRemovedDone, {kCarl}, Screen::kLeaveDelay},
      {"an addition and a removal", {"小林", "Carl"}, Screen::kBothDone, {kLin}, Screen::kLeaveDelay},
      {"the last removal", {"小林"}, Screen::kAllRemoved, {}, Screen::kLeaveDelayAllRemoved},
  };
  openAttentionView();
  std::vector<std::string> before;
  bool first = true;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    auto screen = openSettings();
    ASSERT_TRUE(screen) << driver.dump();
    // What the last save left is read back from the service.
    EXPECT_EQ(uids(screen->members[0]).size(), before.size());
    EXPECT_FALSE(driver.isShowing("阿明")) << "the user is never listed";
    if (first) uitest::keepScreenshot(driver, "set-attention-none-watched");
    for (const char* name : step.taps) ASSERT_TRUE(driver.tap(name)) << name;
    driver.settle();
    if (first) uitest::keepScreenshot(driver, "set-attention-ticked");
    first = false;
    // The reply is held until the tap has settled: settling moves mock time
    // on, and the leaving delay must start from where the tip is first seen.
    host_->api().stall("POST", "/groupuser/update_attention");
    ASSERT_TRUE(driver.tap(std::string(Screen::kSaveButton)));
    driver.settle();
    host_->api().release();
    // The tip shows with the reply and the screen leaves its delay after
    // that, not before. (The groups manager's copy is read only after: it
    // can come later in real time, while the waiting moves mock time on.)
    ASSERT_TRUE(waitTicking([&] { return driver.isShowing(step.tip); })) << driver.dump();
    // Settling the screen moves time on too: read it where it stands.
    env_.advance(step.leavesAfter - 0.2);
    env_.runUntilIdle();
    EXPECT_TRUE(driver.isShowing(step.tip)) << driver.dump();
    EXPECT_EQ(top(), screen);
    env_.advance(0.3);
    driver.settle();
    ASSERT_EQ(nav->topViewController(), chat);
    ASSERT_TRUE(waitTicking([&] { return savedLocally() == step.watched && !savedLocally(true).empty(); }));
    EXPECT_EQ(watchedOnService(), step.watched);
    std::vector<std::string> inChat = chat->attentionUids;
    std::sort(inChat.begin(), inChat.end());
    EXPECT_EQ(inChat, step.watched) << "the chat hears the saved set";
    before = step.watched;
  }
}

TEST_F(SetAttentionEndToEndTest, NothingChosenOrARefusedSaveKeepsTheScreenAndTheTicks) {
  openAttentionView();
  auto screen = openSettings();
  ASSERT_TRUE(screen);
  // Ticking and unticking the same member leaves nothing to send.
  ASSERT_TRUE(driver.tap(std::string(Screen::kSaveButton)));
  EXPECT_TRUE(driver.isShowing(Screen::kNothingChosen));
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  ASSERT_TRUE(driver.tap("小林"));
  ASSERT_TRUE(driver.tap("小林"));
  ASSERT_TRUE(driver.tap(std::string(Screen::kSaveButton)));
  EXPECT_TRUE(driver.isShowing(Screen::kNothingChosen));
  ASSERT_TRUE(driver.tapAlertButton("确定"));

  host_->api().setReply("POST", "/groupuser/update_attention", {{"apistatus", 1}, {"result", false}});
  ASSERT_TRUE(driver.tap("小林"));
  ASSERT_TRUE(driver.tap(std::string(Screen::kSaveButton)));
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing(Screen::kSaveFailed); })) << driver.dump();
  uitest::keepScreenshot(driver, "set-attention-refused");
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  env_.advance(3);
  driver.settle();
  EXPECT_EQ(top(), screen);
  EXPECT_FALSE(groups_->getAttentionsByGroupId(gid_).value_or("").find(kLin) != std::string::npos);
  EXPECT_EQ(checkOf(*screen, kLin), "s_choose_hover_bg");

  // The ticks stay: saving again sends the same change again.
  ASSERT_TRUE(driver.tap(std::string(Screen::kSaveButton)));
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing(Screen::kSaveFailed); })) << driver.dump();
  auto sent = host_->api().requests("/groupuser/update_attention");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].param("add_list"), kLin);
  EXPECT_FALSE(sent[1].param("remove_list"));
}

// The stored member list shows first; ticks made on it carry over, by uid,
// to the live list that replaces it, and each member is sent once.
TEST_F(SetAttentionEndToEndTest, TicksOnTheStoredListCarryOverToTheLiveOne) {
  ASSERT_TRUE(ask([&](int32_t tag) {
    return engine_->updateGroupAttentionListMembersWithGroupId(gid_, {kCarl}, {}, tag, nullptr);
  }));
  openAttentionView();
  {
    // The first opening stores the member list.
    auto screen = openSettings();
    ASSERT_TRUE(screen);
    nav->popViewController(false);
    driver.settle();
  }
  auto& api = host_->api();
  auto listRequest = api.lastRequest("/groupuser/list");
  ASSERT_TRUE(listRequest);
  const service::ApiReply live = api.dispatch(*listRequest);
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  api.setHandler("GET", "/groupuser/list", [opened, live](const service::ApiRequest&) {
    opened.wait_for(std::chrono::seconds(20));
    return live;
  });

  ASSERT_TRUE(driver.tap(std::string(ChatViewController::kAttentionSetTitle)));
  auto screen = top();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitTicking([&] { return screen->members.size() == 2; })) << "the stored list";
  driver.settle();
  ASSERT_EQ(uids(screen->members[0]), std::vector<std::string>{kCarl});
  ASSERT_TRUE(driver.tap("小林"));
  ASSERT_TRUE(driver.tap("Carl"));
  const auto storedRecord = screen->members[1].front();
  gate.set_value();
  ASSERT_TRUE(waitTicking([&] { return screen->members[1].front() != storedRecord; })) << "the live list";
  driver.settle();
  EXPECT_EQ(checkOf(*screen, kLin), "s_choose_hover_bg");
  EXPECT_EQ(checkOf(*screen, kCarl), "s_choose_bg");

  ASSERT_TRUE(driver.tap(std::string(Screen::kSaveButton)));
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing(Screen::kBothDone); })) << driver.dump();
  auto sent = api.lastRequest("/groupuser/update_attention");
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->param("add_list"), kLin);
  EXPECT_EQ(sent->param("remove_list"), kCarl);
  EXPECT_EQ(watchedOnService(), std::vector<std::string>{kLin});
}

TEST_F(SetAttentionEndToEndTest, SearchFindsByNameOrPinyinAndATickedResultClosesTheSearch) {
  openAttentionView();
  auto screen = openSettings();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(driver.tap(screen->searchBar));
  driver.settle();
  ASSERT_TRUE(screen->isSearching());
  EXPECT_TRUE(screen->searchBar2->isFirstResponder());
  ASSERT_TRUE(driver.typeText("xiao"));
  driver.settle();
  EXPECT_EQ(uids(screen->searchGroups), std::vector<std::string>{kLin});
  uitest::keepScreenshot(driver, "set-attention-search");
  ASSERT_TRUE(driver.typeText("zzz"));
  driver.settle();
  EXPECT_TRUE(screen->searchGroups.empty());
  EXPECT_FALSE(screen->noResultTipLabel->isHidden());
  ASSERT_TRUE(driver.deleteBackward(3));
  driver.settle();
  ASSERT_TRUE(driver.tap(screen->searchTableView->cellForRowAtIndexPath({0, 0})));
  driver.settle();
  EXPECT_FALSE(screen->isSearching());
  EXPECT_EQ(checkOf(*screen, kLin), "s_choose_hover_bg");

  // In a union, typing alone does not search; the keyboard's search button does.
  screen->groupInfo()->cat2 = 1;
  ASSERT_TRUE(driver.tap(screen->searchBar));
  driver.settle();
  ASSERT_TRUE(driver.typeText("Carl"));
  driver.settle();
  EXPECT_TRUE(screen->searchGroups.empty());
  ASSERT_TRUE(driver.pressReturn());
  driver.settle();
  EXPECT_EQ(uids(screen->searchGroups), std::vector<std::string>{kCarl});
}

// A opens "关注设置" from the attention view, ticks 小林 and saves; 小林
// then writes in the group, and A's attention view shows it.
TEST_F(SetAttentionEndToEndTest, AWatchedMembersTextShowsInTheAttentionView) {
  ASSERT_NO_FATAL_FAILURE(connectSecondClient(kLinAccount));
  openAttentionView();
  auto screen = openSettings();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(driver.tap("小林"));
  ASSERT_TRUE(driver.tap(std::string(Screen::kSaveButton)));
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing(Screen::kAddedDone); })) << driver.dump();
  ASSERT_TRUE(waitTicking([&] { return nav->topViewController() == chat; }));
  driver.settle();

  const std::string text = "明早七点山脚集合";
  base::Error error;
  ASSERT_TRUE(secondClient()->yondaSendGroupMsg(gid_, base::Data(text.begin(), text.end()), {}, 7, 1, 10, &error))
      << error.description;
  // The client stores it as it arrives; the attention view pages from the
  // service when it opens, so it is shown on entering the view again.
  const std::string peer = "G" + gid_;
  ASSERT_TRUE(waitTicking([&] {
    return !manager_->msgDataBase()->getMessages(peer, KRMsgDataBase::kMaxTimeOrId, KRMsgDataBase::kMaxTimeOrId, 10, false).empty();
  }));
  nav->popViewController(false);
  driver.settle();
  chat = ChatViewController::make(peer, std::string(kGroupName), std::nullopt, 2);
  nav->pushViewController(chat, false);
  driver.settle();
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing(text); })) << driver.dump();
  uitest::keepScreenshot(driver, "attention-view-watched-text");
}

}  // namespace set_attention_e2e_test
}  // namespace parlix
