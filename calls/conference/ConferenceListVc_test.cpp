// The invitation list against a recording media facade, on mock time: the
// inviter's name, the ten newest rows, the ringtone, and each way of picking
// an invitation (joining, a failed join, the room already joined, another
// conference in progress, an invitation already handled).

#include "calls/conference/ConferenceListVc.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Utils/Shell/ConferenceInfo.h"
#include "Utils/Views/KRSysMsgCell.h"
#include "calls/conference/ConferenceViewController.h"
#include "calls/test/CallScreenTest.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TableView.h"

namespace parlix::test {
namespace conference_list_vc_test {

TEST(ConferenceListTextsTest, InviterNamesAndJoinErrors) {
  struct Name {
    nlohmann::json brief;
    const char* name;
  };
  const Name names[] = {
      {{{"groupNickName", "老王"}, {"realname", "Wang"}}, "老王"},
      {{{"groupNickName", "null"}, {"realname", "Wang"}}, "Wang"},
      {{{"groupNickName", ""}, {"realname", "Wang"}}, "Wang"},
      {{{"realname", "Wang"}, {"name", "王哥"}}, "Wang"},
      // A member cache entry of a user without an own nickname.
      {{{"groupNickName", "null"}, {"name", "Alice"}}, "Alice"},
      {nlohmann::json::object(), ""},
  };
  for (const auto& c : names) EXPECT_EQ(ConferenceListVc::inviterName(c.brief), c.name) << c.brief;
  struct Error {
    int code;
    const char* text;
  };
  for (const Error c : {Error{1000, "参数错误"}, Error{1001, "正在通话中"}, Error{1002, "网络较差，请稍后再试"},
                        Error{7, ""}})
    EXPECT_EQ(ConferenceListVc::joinErrorText(c.code), c.text) << c.code;
}

class ConferenceListScreenTest : public CallScreenTest {
 protected:
  void SetUp() override {
    CallScreenTest::SetUp();
    ConferenceListVc::registerScreen();
    ConferenceViewController::registerScreen();
  }
  void TearDown() override {
    list.reset();
    CallScreenTest::TearDown();
  }

  static VoicemediaManager& manager() { return VoicemediaManager::shareInstance(); }
  // Invitations to rooms first..last from Bob, the newest last; the list
  // opens on the first and the inviter's record is answered.
  void invite(int first, int last) {
    for (int room = first; room <= last; ++room) {
      manager().onReceiveConfeneceCallback(VoicemediaManager::kReplyInvitation,
                                           {{"fromUid", "20002"},
                                            {"groupid", "77"},
                                            {"roomid", std::to_string(room)},
                                            {"key", "k" + std::to_string(room)}});
      env_.runUntilIdle();
    }
    driver.settle();
    list = std::dynamic_pointer_cast<ConferenceListVc>(nav->topViewController());
    if (!list || list->userInfoDic().count("20002")) return;
    ASSERT_FALSE(sent_.empty());
    auto block = engine_->getonAppServiceBlockByTag(sent_.back().tag);
    ASSERT_TRUE(block);
    block(sent_.back().tag,
          nlohmann::json{{"apistatus", 1},
                         {"result", {{"users", {{{"id", "20002"}, {"name", "Bob"}, {"avatar", "a1"}}}}}}},
          std::nullopt);
    driver.settle();
  }
  std::shared_ptr<KRSysMsgCell> row(int index) {
    return std::dynamic_pointer_cast<KRSysMsgCell>(list->cfListTableview->cellForRowAtIndexPath({0, index}));
  }
  std::string alertText() const {
    auto alerts = ui::AlertView::visibleAlerts();
    return alerts.empty() ? std::string("-") : alerts.back()->message();
  }

  std::shared_ptr<ConferenceListVc> list;
};

TEST_F(ConferenceListScreenTest, TwelveInvitationsShowTheTenNewestAndRing) {
  ASSERT_NO_FATAL_FAILURE(invite(1, 12));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->title(), "语音群聊邀请");
  EXPECT_EQ(list->cfListTableview->numberOfRowsInSection(0), 10);
  ASSERT_TRUE(row(0));
  EXPECT_EQ(row(0)->detailInfo->text(), "邀请加入群聊室 12");
  EXPECT_EQ(row(0)->titleLabel->text(), "Bob");
  EXPECT_EQ(row(0)->actionBtn->currentTitle(), "加入");
  EXPECT_TRUE(row(0)->rectAvatar->isHidden()) << "a group the user has not joined";
  EXPECT_FALSE(list->titleNavBarRightBtn->isHidden()) << "ringing";
  EXPECT_FALSE(ui::ProgressHUD::HUDForView(list->cfListTableview));

  // A handled invitation's button reads "已处理", greyed and without the
  // border that says it can be tapped; the row made again for a pickable
  // one gets its border back.
  auto second = manager().allConfereceInfo().at(1);
  second->ishandled = true;
  list->cfListTableview->reloadData();
  driver.settle();
  ASSERT_TRUE(row(1));
  EXPECT_EQ(row(1)->actionBtn->currentTitle(), "已处理");
  EXPECT_FALSE(row(1)->actionBtn->isEnabled());
  for (unsigned state : {ui::ControlState::Normal, ui::ControlState::Highlighted, ui::ControlState::Disabled})
    EXPECT_FALSE(row(1)->actionBtn->backgroundImageForState(state)) << state;
  EXPECT_TRUE(row(0)->actionBtn->currentBackgroundImage()) << "a pickable one keeps its border";
  uitest::keepScreenshot(driver, "conference_invitations");
  second->ishandled = false;
  list->cfListTableview->reloadData();
  driver.settle();
  EXPECT_TRUE(row(1)->actionBtn->currentBackgroundImage());
}

TEST_F(ConferenceListScreenTest, PickingAnInvitation) {
  enum Current { kNone, kSameRoom, kOtherRoom };
  struct Case {
    const char* name;
    Current current;
    int answer;
    bool confirm;
    std::vector<std::string> log;
    const char* alert;
    bool handled;
    bool opens;
  };
  const char* kOther = "您还在语音会议中，点击确定将退出上一个会议！点击取消将留在原会议中。";
  const Case cases[] = {
      {"joins", kNone, 0, false, {"room 3 k3 from 10001"}, "-", true, true},
      // The alert asks to try later: the invitation stays pickable, and the
      // leg placed anyway is ended, as no screen opens for it.
      {"poor network", kNone, 1002, false, {"room 3 k3 from 10001", "terminate"}, "网络较差，请稍后再试", false, false},
      {"in a call", kNone, 1001, false, {"room 3 k3 from 10001"}, "正在通话中", false, false},
      {"already in that room", kSameRoom, 0, false, {}, "-", true, true},
      {"in another room, stays", kOtherRoom, 0, false, {}, kOther, false, false},
      {"in another room, leaves it", kOtherRoom, 0, true, {"terminate"}, kOther, false, false},
  };
  ASSERT_NO_FATAL_FAILURE(invite(1, 3));
  ASSERT_TRUE(list);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = manager().allConfereceInfo().front();
    info->ishandled = false;
    // The row shows the invitation pickable again, as the list does when it reloads.
    list->cfListTableview->reloadData();
    driver.settle();
    manager().setCurrentConferenceId(c.current == kNone       ? std::nullopt
                                     : c.current == kSameRoom ? std::optional<std::string>("3")
                                                              : std::optional<std::string>("9"));
    facade->answer = c.answer;
    facade->log.clear();
    ASSERT_TRUE(driver.tap(row(0)->actionBtn));
    driver.settle();
    if (c.current == kOtherRoom) {
      EXPECT_EQ(alertText(), c.alert);
      if (c.confirm) {
        ASSERT_TRUE(driver.tapAlertButton("确定"));
        EXPECT_FALSE(manager().currentConferenceId());
      } else {
        ASSERT_TRUE(driver.tapAlertButton("取消"));
        EXPECT_EQ(manager().currentConferenceId(), std::optional<std::string>("9"));
      }
      driver.settle();
    } else if (std::string(c.alert) != "-") {
      EXPECT_EQ(alertText(), c.alert);
      ASSERT_TRUE(driver.tapAlertButton("确定"));
    }
    // The calls placed and ended (an opened screen also sets the microphone and speaker).
    std::vector<std::string> calls;
    for (const auto& line : facade->log)
      if (line.starts_with("room") || line == "terminate") calls.push_back(line);
    EXPECT_EQ(calls, c.log);
    EXPECT_EQ(info->ishandled, c.handled);
    auto conference = std::dynamic_pointer_cast<ConferenceViewController>(nav->topViewController());
    EXPECT_EQ(conference != nullptr, c.opens);
    if (conference) {
      EXPECT_FALSE(conference->isOrganizer);
      EXPECT_TRUE(conference->isback);
      EXPECT_EQ(conference->userInfo.at("key"), "k3");
      EXPECT_EQ(manager().currentConferenceId(), std::optional<std::string>("3"));
      EXPECT_EQ(manager().isInConference(), VoicemediaManager::kInConference);
      // Ending it comes back to the list.
      conference->endAction();
      driver.settle();
      EXPECT_EQ(nav->topViewController(), list);
      EXPECT_EQ(row(0)->actionBtn->currentTitle(), "已处理");
      // A handled invitation is only deselected.
      facade->log.clear();
      ASSERT_TRUE(driver.tap(row(0)));
      EXPECT_TRUE(facade->log.empty());
      EXPECT_EQ(nav->topViewController(), list);
    }
  }
}

}  // namespace conference_list_vc_test
}  // namespace parlix::test
