// The input alert through the driver: presets per type with and without
// configured limits, the limit notice and cut, the paste menu, the result.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/EngineAccess.h"
#include "Utils/KRInputAlert.h"
#include "Utils/test/UtilsViewTest.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {
namespace kr_input_alert_test {

using ::testing::ElementsAre;
using nlohmann::json;

// Gives the alerts their configuration and user level. Both fields are public and read on each
// call, so a test can change them between two alerts. The empty object it starts with has no
// "limits", which is the case where the built-in limit of 20 applies.
class FakeEngine : public record::EngineAccess {
 public:
  json config = json::object();
  int32_t level = 0;
  std::string baseUrl() const override { return ""; }
  std::string uid() const override { return "1001"; }
  json globalConfig() const override { return config; }
  int32_t userLevel() const override { return level; }
};

// Keeps each delegate call in order, so a test can check how many answers came as well as what
// they held. The alert takes its delegate as a weak pointer, so the fixture has to own this object
// for the whole test.
class Answers : public KRInputAlertDelegate {
 public:
  std::vector<std::pair<bool, std::optional<std::string>>> got;
  void inputAlert(KRInputAlert&, bool clicked, const std::optional<std::string>& text) override {
    got.emplace_back(clicked, text);
  }
};

class KRInputAlertTest : public test::UtilsViewTest {
 protected:
  void SetUp() override {
    UtilsViewTest::SetUp();
    record::installEngineAccess(engine);
    // The provider is static and shared by all alerts. The 3 returned here is the "已加入3个" in the
    // expected join messages.
    KRInputAlert::setNormalPublicGroupsProvider([] { return 3; });
  }
  void TearDown() override {
    record::uninstallEngineAccess(engine.get());
    // Being static, the provider would outlive this fixture and reach later tests if it were not
    // cleared.
    KRInputAlert::setNormalPublicGroupsProvider(nullptr);
    UtilsViewTest::TearDown();
  }
  // The limit notices on screen now.
  int notices(const std::shared_ptr<KRInputAlert>& alert) {
    // Counts the notices among the children of the field's grandparent view. Both superview steps
    // are dereferenced without a check, so the field must already sit two levels deep in a view
    // tree. Notices that are attached but no longer showing are not counted.
    int n = 0;
    auto field = alert->inputTextField();
    auto grandparent = field->superview()->superview();
    for (auto& v : grandparent->subviews()) {
      if (auto hud = std::dynamic_pointer_cast<ui::ProgressHUD>(v); hud && hud->isShowing()) ++n;
    }
    return n;
  }
  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  std::shared_ptr<Answers> answers = std::make_shared<Answers>();
};

TEST_F(KRInputAlertTest, PresetsPerTypeWithoutConfiguredLimits) {
  struct Case {
    int type;
    std::string message;
    std::string placeholder;
    ui::KeyboardType keyboard;
    int limit;
  };
  // Type 7 expects the same presets as type 4, since values above 4 fall into the add-friend form,
  // yet alertType() still returns 7. A limit of -1 means unlimited.
  const Case cases[] = {
      {0, "你最多可加入0个群组，已加入3个。", "", ui::KeyboardType::Default, 20},
      {1, "", "请粘贴或输入链接地址", ui::KeyboardType::Default, -1},
      {2, "", "", ui::KeyboardType::Default, 20},
      {3, "", "请输入邮箱地址", ui::KeyboardType::EmailAddress, -1},
      {4, "亲，我也来玩Fenro了，加我加我。", "", ui::KeyboardType::Default, 20},
      {7, "亲，我也来玩Fenro了，加我加我。", "", ui::KeyboardType::Default, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto alert = KRInputAlert::initAlertWith("申请", c.type, answers);
    EXPECT_EQ(alert->alertType(), c.type);
    EXPECT_EQ(alert->alert()->message(), c.message);
    EXPECT_EQ(alert->inputTextField()->placeholder(), c.placeholder);
    EXPECT_EQ(alert->inputTextField()->keyboardType, c.keyboard);
    EXPECT_EQ(alert->inputTextField()->returnKeyType, ui::ReturnKeyType::Done);
    EXPECT_EQ(alert->maxAddMessageLenght(), c.limit);
    // Without a limit the return key waits for text; with one the alert checks keystrokes.
    EXPECT_EQ(alert->inputTextField()->enablesReturnKeyAutomatically, c.limit < 0);
    // The field has a delegate only when there is a limit. The limits in the table are 20 or -1,
    // so this check and the one on the return key are always opposites.
    EXPECT_EQ(alert->inputTextField()->delegate() != nullptr, c.limit > 0);
    EXPECT_EQ(alert->alert()->buttonTitleAtIndex(0), "取消");
    EXPECT_EQ(alert->alert()->buttonTitleAtIndex(1), "提交");
  }
}

TEST_F(KRInputAlertTest, ConfiguredLimitsAndTheVipAllowance) {
  engine->config = json::parse(R"({"limits": {
      "add_friend_message": {"description": "一起来玩吧", "max": 31},
      "group_join": {"max": 8}, "vip_group_join": {"max": 30}}})");
  auto joining = KRInputAlert::initAlertWith("加入", 0, answers);
  EXPECT_EQ(joining->maxAddGroupCount(), 8);
  EXPECT_EQ(joining->alert()->message(), "你最多可加入8个群组，已加入3个。");
  EXPECT_EQ(joining->maxAddMessageLenght(), 15);  // 31 / 2 in whole numbers

  // Level 5 equals kVipLevel, so the allowance comes from vip_group_join (30) instead of
  // group_join (8). The level is set before the second alert is built because the first one has
  // already made its message from 8.
  engine->level = 5;
  EXPECT_EQ(KRInputAlert::initAlertWith("加入", 0, answers)->maxAddGroupCount(), 30);

  // A string as second argument picks the add-friend overload, which sets type 4 by itself. The
  // empty message takes the configured description, which goes before kDefaultAddMessage; a
  // message with text, as below, is kept as given.
  auto friendly = KRInputAlert::initAlertWith("加好友", "", answers);
  EXPECT_EQ(friendly->alertType(), 4);
  EXPECT_EQ(friendly->alert()->message(), "一起来玩吧");
  EXPECT_EQ(KRInputAlert::initAlertWith("加好友", "我是小王", answers)->alert()->message(), "我是小王");
  // Links and addresses stay unlimited.
  EXPECT_EQ(KRInputAlert::initAlertWith("链接", 1, answers)->maxAddMessageLenght(), -1);
}

TEST_F(KRInputAlertTest, ReachingTheLimitShowsTheNoticeOnceAndCuts) {
  auto alert = KRInputAlert::initAlertWith("申请入群附言", 2, answers);
  alert->show();
  // Nineteen Chinese characters are 19 units, one below the default limit of 20, so no notice is
  // due yet.
  ASSERT_TRUE(driver.typeText("一二三四五六七八九十一二三四五六七八九"));
  EXPECT_EQ(notices(alert), 0);
  // The 20th unit already reaches the limit.
  ASSERT_TRUE(driver.typeText("十"));
  EXPECT_TRUE(driver.isShowing("最多输入20个字符"));
  EXPECT_EQ(notices(alert), 1);
  EXPECT_EQ(alert->inputTextField()->text(), "一二三四五六七八九十一二三四五六七八九十");
  // The field is full, so further keystrokes must leave the text as it is.
  ASSERT_TRUE(driver.typeText("ab"));
  EXPECT_EQ(alert->inputTextField()->text(), "一二三四五六七八九十一二三四五六七八九十");
  // The clock moves on until the notice has gone. Otherwise the count of 0 after the deletion
  // could not show that deleting raises no new notice.
  env.advance(2);
  EXPECT_FALSE(driver.isShowing("最多输入20个字符"));
  // Deleting is never refused.
  ASSERT_TRUE(driver.deleteBackward());
  EXPECT_EQ(alert->inputTextField()->text(), "一二三四五六七八九十一二三四五六七八九");
  EXPECT_EQ(notices(alert), 0);
}

TEST_F(KRInputAlertTest, ATextChangedWithoutAKeystrokeIsCheckedByTheChangeNotification) {
  auto alert = KRInputAlert::initAlertWith("申请入群附言", 2, answers);
  alert->show();
  auto field = alert->inputTextField();
  // A keystroke is checked by the field delegate; its notification is not checked again.
  ASSERT_TRUE(driver.typeText("a"));
  EXPECT_EQ(notices(alert), 0);
  // Dictation replaces the text without asking the delegate.
  field->setText(std::string(50, 'x'));
  // The test posts the notification itself, with the field as sender, to play the part of a change
  // that never went through shouldChangeCharactersInRange.
  base::NotificationCenter::defaultCenter().post(ui::kTextFieldTextDidChangeNotification, field.get());
  // A narrow letter counts as half a unit, so 20 units hold 40 of them and the 50 are cut to 40.
  EXPECT_EQ(field->text(), std::string(40, 'x'));
  EXPECT_EQ(notices(alert), 1);
  // Composing text is left alone until it is chosen.
  field->setText("");
  // 45 narrow letters are 22.5 units and over the limit, yet marked text must survive. Cutting it
  // would break an input method in the middle of a word.
  ASSERT_TRUE(driver.setMarkedText(std::string(45, 'y')));
  EXPECT_EQ(field->text(), std::string(45, 'y'));
}

TEST_F(KRInputAlertTest, PasteMenuOffersThePasteboardTextAtTheField) {
  // The menu's target differs between the two system versions, so the whole paste path runs once
  // under each.
  for (std::string version : {"7.0", "6.1"}) {
    SCOPED_TRACE(version);
    setSystemVersion(version);
    ui::Pasteboard::generalPasteboard().setString("http://fenro.example/g/42");
    auto alert = KRInputAlert::initAlertWith("链接", 1, answers);
    alert->show(true);
    auto& menu = ui::MenuController::shared();
    // The menu must not come up together with the alert; it waits for kPasteMenuDelay.
    EXPECT_FALSE(menu.isMenuVisible());
    env.advance(KRInputAlert::kPasteMenuDelay);
    ASSERT_TRUE(menu.isMenuVisible());
    auto field = alert->inputTextField();
    ui::Rect f = field->frame();
    // Before 7.0 the target lies one field height higher. A field at y = 50 with height 30 gives
    // 50 on 7.0 and 20 on 6.1.
    double y = version == "7.0" ? f.y() : f.y() - f.height();
    EXPECT_EQ(menu.targetRect(), ui::Rect(f.x(), y, 10, f.height()));
    EXPECT_EQ(menu.targetView(), field);
    ASSERT_TRUE(driver.tapMenuItem("粘贴"));
    EXPECT_EQ(field->text(), "http://fenro.example/g/42");
    ASSERT_TRUE(driver.tapAlertButton("提交"));
    // The menu controller is shared, so it is dropped after each pass. The next pass, and the
    // check without a menu at the end, then start with none visible.
    ui::MenuController::purgeSharedInstance();
  }

  // Nothing to paste: no menu.
  ui::Pasteboard::generalPasteboard().setString(std::nullopt);
  auto alert = KRInputAlert::initAlertWith("链接", 1, answers);
  alert->show(true);
  // One second is ten times the paste delay, so a menu that was going to appear would be up by
  // now.
  env.advance(1);
  EXPECT_FALSE(ui::MenuController::shared().isMenuVisible());
}

TEST_F(KRInputAlertTest, SubmitGivesTheTrimmedTextAndCancelGivesNoAndNothing) {
  auto alert = KRInputAlert::initAlertWith("加好友", 4, answers);
  alert->show();
  ASSERT_TRUE(driver.typeText("  你好 "));
  ASSERT_TRUE(driver.tapAlertButton("提交"));
  // The same alert is shown again, and the text of the first round must not come back with it.
  alert->show();
  EXPECT_EQ(alert->inputTextField()->text(), "");
  ASSERT_TRUE(driver.typeText("再见"));
  ASSERT_TRUE(driver.tapAlertButton("取消"));
  EXPECT_EQ(alert->inputTextField()->text(), "");
  // Exactly one answer per button tap, in the order of the taps.
  ASSERT_EQ(answers->got.size(), 2u);
  EXPECT_EQ(answers->got[0], std::make_pair(true, std::optional<std::string>("你好")));
  EXPECT_EQ(answers->got[1], std::make_pair(false, std::optional<std::string>()));

  // A link (no limit) keeps line breaks out too.
  auto link = KRInputAlert::initAlertWith("链接", 1, answers);
  link->show();
  // Setting the text directly puts line breaks and spaces at both ends, and the trimming must
  // remove the mix of them.
  link->inputTextField()->setText("\n http://a.example \n");
  ASSERT_TRUE(driver.tapAlertButton("提交"));
  EXPECT_EQ(answers->got.back(), std::make_pair(true, std::optional<std::string>("http://a.example")));
}

// hide() takes the alert down without a button tap, so the delegate must hear nothing, not even
// the NO of a cancel.
TEST_F(KRInputAlertTest, HideTellsNobody) {
  auto alert = KRInputAlert::initAlertWith("加好友", 4, answers);
  alert->show();
  alert->hide();
  EXPECT_FALSE(alert->alert()->isVisible());
  EXPECT_TRUE(answers->got.empty());
}

}  // namespace
}  // namespace parlix
