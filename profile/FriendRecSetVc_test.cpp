// The friend-recommendation settings: the matching states as the settings
// store reports them on every appearance, the binding screen each row opens,
// and clearing the new-friends notices after asking.

#include "profile/FriendRecSetVc.h"

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/Common/KRScreenFactories.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "data/KRSettingConfig.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Label.h"
#include "profile/BindingWbViewController.h"
#include "profile/test/ProfileScreensTest.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace friend_rec_set_vc_test {

using Screen = FriendRecSetVc;

// The new-friends conversation.
constexpr const char* kNewFriends = "4";

// The account and settings state a case starts from. The defaults mean no bound account and both
// flags off, so given({}) clears whatever an earlier call set.
struct Given {
  std::optional<std::string> phone;
  std::optional<std::string> wbUid;
  bool matchPb = false;
  bool matchWb = false;
};

class FriendRecSetTest : public test::ProfileScreensTest {
 protected:
  // Alerts go first because their blocks refer to the screen, and the screen is released before
  // the base fixture takes down what it set up.
  void TearDown() override {
    ui::AlertView::removeAllSilently();
    screen_.reset();
    ProfileScreensTest::TearDown();
  }

  // Writes straight to the signed-in user and the settings store without telling the screen, so a
  // screen already showing keeps its old texts until it appears again.
  void given(const Given& g) {
    auto me = engine_->userInfo();
    me->phone = g.phone;
    me->wbUid = g.wbUid;
    KRSettingConfig::staticInstance().setUserCfg({{std::string(KRSettingConfig::kAllowAddressBookMatch), g.matchPb},
                                                  {std::string(KRSettingConfig::kAllowWeiboFriendMatch), g.matchWb}});
  }

  // Opened as the new-friends notices open it.
  void open() {
    KRScreenFactories::FriendRecSetArgs args;
    args.fromID = kNewFriends;
    screen_ = std::dynamic_pointer_cast<Screen>(KRScreenFactories::make(KRScreenFactories::kFriendRecSet, args));
    // A fatal assertion returns only from this helper, not from the test, which is why callers
    // wrap open() in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(screen_);
    nav_->pushViewController(screen_, false);
    driver_.settle();
  }

  std::shared_ptr<ChatSettingCell> cellAt(int section, int row) {
    // A pending reload is laid out first, so that the cell fetched next reflects the current
    // texts.
    screen_->tableView->layoutIfNeeded();
    return std::dynamic_pointer_cast<ChatSettingCell>(screen_->tableView->cellForRowAtIndexPath({section, row}));
  }
  // The state texts as shown at the right of the two rows.
  std::pair<std::string, std::string> states() {
    auto pb = cellAt(0, 0), wb = cellAt(0, 1);
    // A missing cell yields "?", which matches no expected text, so the comparison fails with a
    // readable value instead of a null dereference.
    if (!pb || !wb) return {"?", "?"};
    // A hidden label counts as empty text, so a right text that was set but not shown fails the
    // comparison too.
    auto shown = [](const ChatSettingCell& c) { return c.cellRightLabel->isHidden() ? "" : c.cellRightLabel->text(); };
    return {shown(*pb), shown(*wb)};
  }
  // Taps the cell's background through the driver instead of calling the delegate, so the cell's
  // own tap path is covered. The result is false when the cell is absent or the tap misses.
  bool tapRow(int section, int row) {
    auto cell = cellAt(section, row);
    const bool tapped = cell && driver_.tap(cell->SettingBg);
    driver_.settle();
    return tapped;
  }
  // The binding screen on top, or null.
  std::shared_ptr<BindingWbViewController> binding() {
    return std::dynamic_pointer_cast<BindingWbViewController>(nav_->topViewController());
  }
  void back() {
    nav_->popViewController(false);
    driver_.settle();
  }

  size_t storedNotices() { return manager_->getLocalMessagesForUserId(kNewFriends, INT64_MAX, INT64_MAX, 100).size(); }
  // Stores the conversation and then its messages, which makes the later count of 0 meaningful.
  // Like open(), it uses a fatal assertion and needs ASSERT_NO_FATAL_FAILURE around the call.
  void storeNotices(int count) {
    auto conversation = KRConversationInfo::initWithUser(kNewFriends, "新的朋友");
    manager_->insertConversation(conversation);
    for (int i = 0; i < count; ++i) {
      auto m = std::make_shared<KRMsgItemInfo>();
      m->msgId = manager_->getMsgId();
      // Each notice gets its own time: three of them are stamped 1000, 1001 and 1002.
      m->createTime = 1000 + uint64_t(i);
      m->peerUserId = kNewFriends;
      m->msgType = 1;
      m->setMsgBody("你的通讯录好友老友也在用Fenro");
      ASSERT_TRUE(manager_->msgDataBase()->saveMessage(m));
    }
  }

  std::shared_ptr<Screen> screen_;
};

TEST_F(FriendRecSetTest, MatchingStatesFollowTheBoundAccountsOnEveryAppearance) {
  // A flag shows as enabled only when its account is bound as well. The first case has both flags
  // on and no account, so both read "未启用"; the last shows that an empty phone counts as unbound
  // just as a missing one does.
  const struct {
    const char* what;
    Given given;
    std::pair<std::string, std::string> shown;
  } cases[] = {
      {"nothing bound", {std::nullopt, std::nullopt, true, true}, {"未启用", "未启用"}},
      {"phone bound, matching on", {"13800000841", std::nullopt, true, false}, {"已启用", "未启用"}},
      {"phone bound, matching off", {"13800000841", "5550301", false, true}, {"未启用", "已启用"}},
      {"both on", {"13800000841", "5550301", true, true}, {"已启用", "已启用"}},
      {"empty phone with the flag on", {"", "5550301", true, false}, {"未启用", "未启用"}},
  };
  given({});
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_EQ(screen_->title(), Screen::kTitle);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Changed while another screen covers it: shown when it appears again.
    nav_->pushViewController(std::make_shared<ui::ViewController>(), false);
    given(c.given);
    // Popping the covering screen makes the settings screen appear again, and that appearance is
    // what rereads the store.
    back();
    EXPECT_EQ(states(), c.shown);
    // The two texts differ in the second and third cases only, so those are the ones captured.
    if (c.shown.first != c.shown.second) uitest::keepScreenshot(driver_, "friend-rec-set");
  }
  // The clear row is an action, not a page.
  EXPECT_TRUE(cellAt(1, 0)->settingDisClosure->isHidden());
  EXPECT_FALSE(cellAt(0, 1)->settingDisClosure->isHidden());
}

TEST_F(FriendRecSetTest, EachRowOpensBindingInItsMode) {
  given({"13800000841", "5550301", true, false});
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(tapRow(0, 0)) << driver_.lastMiss();
  ASSERT_TRUE(binding());
  EXPECT_EQ(binding()->queryTag(), BindingWbViewController::kPhoneBookMatching);
  back();
  ASSERT_TRUE(tapRow(0, 1));
  ASSERT_TRUE(binding());
  EXPECT_EQ(binding()->queryTag(), BindingWbViewController::kWeiboMatching);
  back();

  // Without a Weibo account it asks to bind one first.
  given({"13800000841", std::nullopt, true, true});
  // Cancel comes first on purpose: it has to leave the settings screen on top, or the second
  // tapRow would find nothing to tap. The binding check after the loop can then only be satisfied
  // by the confirm.
  for (const char* answer : {"取消", "确定"}) {
    SCOPED_TRACE(answer);
    ASSERT_TRUE(tapRow(0, 1));
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->title(), Screen::kNoWeiboTitle);
    EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->message(), Screen::kNoWeiboMessage);
    if (std::string(answer) == "确定") uitest::keepScreenshot(driver_, "friend-rec-set-no-weibo");
    ASSERT_TRUE(driver_.tapAlertButton(answer));
    driver_.settle();
  }
  ASSERT_TRUE(binding()) << "only 确定 opens it";
  EXPECT_EQ(binding()->queryTag(), BindingWbViewController::kWeiboBinding);
  // Exactly one binding screen sits above the settings screen; a push on cancel as well would have
  // raised the count to four.
  EXPECT_EQ(nav_->viewControllers().size(), 3u);
  // Bound there, the label says so on the way back.
  given({"13800000841", "5550301", true, true});
  back();
  EXPECT_EQ(nav_->topViewController(), screen_);
  EXPECT_EQ(states(), (std::pair<std::string, std::string>{"已启用", "已启用"}));
}

TEST_F(FriendRecSetTest, ClearingAsksFirstAndCancelKeepsTheNotices) {
  ASSERT_NO_FATAL_FAILURE(storeNotices(3));
  given({});
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_EQ(storedNotices(), 3u);
  // Cancel has to run before confirm here too, because after a confirm there would be no notices
  // left to show that cancel keeps them.
  for (const char* answer : {"取消", "确定"}) {
    SCOPED_TRACE(answer);
    ASSERT_TRUE(tapRow(1, 0));
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->title(), Screen::kCleanTitle);
    EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->message(), Screen::kCleanMessage);
    ASSERT_TRUE(driver_.tapAlertButton(answer));
    driver_.settle();
    // Queues are drained before counting, so that any work the answer has queued is included in
    // the result.
    env_.runUntilIdle();
    EXPECT_EQ(storedNotices(), std::string(answer) == "取消" ? 3u : 0u);
    EXPECT_EQ(nav_->topViewController(), screen_) << "the screen stays";
  }
}

}  // namespace friend_rec_set_vc_test
}  // namespace parlix
