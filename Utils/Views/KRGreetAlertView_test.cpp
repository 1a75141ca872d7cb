// The greeting alert as a person uses it: the limit per kind and
// configuration, typing, pasting and composing up to the limit, the result of
// each button, hide and a second show, and the alert at its limit as a PNG.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/test/FakeEngineAccess.h"
#include "Utils/Views/KRGreetAlertView.h"
#include "Utils/test/UtilsViewTest.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace kr_greet_alert_view_test {

using nlohmann::json;
using Result = std::pair<std::optional<std::string>, bool>;

// Each of these characters takes three bytes in UTF-8, so substr(0, 18 * 3) further down keeps 18
// of them. Nineteen is one short of the default limit.
const std::string kNineteen = "一二三四五六七八九十一二三四五六七八九";
const std::string kTwenty = kNineteen + "十";

// Drives the alert through the fake phone: `access` supplies the configuration a new alert reads,
// and `results` collects each callback in order, so a test can also show that none came.
class KRGreetAlertViewTest : public test::UtilsViewTest {
 protected:
  void SetUp() override {
    UtilsViewTest::SetUp();
    // From 7.0 on the alert observes the change notification, so both checks take part unless a
    // test sets an older system.
    setSystemVersion("7.0");
  }
  // An alert whose callback keeps what it got.
  std::shared_ptr<KRGreetAlertView> make(int type, std::optional<std::string> title = std::nullopt,
                                         std::optional<std::string> message = std::nullopt) {
    return KRGreetAlertView::initWithType(type, std::move(title), std::move(message),
                                          [this](const std::optional<std::string>& text, bool cancelled) {
                                            results.emplace_back(text, cancelled);
                                          });
  }
  std::shared_ptr<KRGreetAlertView> shown(int type = KRGreetAlertView::kGreeting) {
    auto alert = make(type);
    alert->show();
    driver.settle();
    return alert;
  }
  // What the phone delivers for a paste: the whole text as one change.
  void paste(std::string_view text) {
    // A failed ASSERT leaves only this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(driver.firstResponderInput());
    driver.firstResponderInput()->insertText(text);
    driver.settle();
  }
  // The limit notices on screen now, where the alert puts them.
  int notices(const KRGreetAlertView& alert) {
    int n = 0;
    // The same view that showMaxInputLenghtNotice picks: the parent of the field's parent. The
    // text compared holds the number 20, so a notice for another limit would not be counted.
    auto grandparent = alert.textFiled()->superview()->superview();
    for (auto& v : grandparent->subviews()) {
      auto hud = std::dynamic_pointer_cast<ui::ProgressHUD>(v);
      if (hud && hud->isShowing() && hud->detailsLabelText() == "最多输入20个字符") ++n;
    }
    return n;
  }
  std::string text(const KRGreetAlertView& alert) { return alert.textFiled()->text(); }

  test::ScopedEngineAccess access;
  std::vector<Result> results;
};

TEST_F(KRGreetAlertViewTest, TheLimitIsHalfTheKindsConfiguredMaxElseTwenty) {
  struct Case {
    const char* name;
    json config;
    int verify, reply, greeting;
  };
  // The expected numbers stand for kinds 0, 1 and 2. Kinds 0 and 2 share the message entry, so
  // they agree in each row, while the reply entry moves only kind 1: 16 and 12 give 8, 6 and 8.
  const Case cases[] = {
      {"no configuration", json::object(), 20, 20, 20},
      {"limits not a dictionary", {{"limits", "many"}}, 20, 20, 20},
      {"message entry only", {{"limits", {{"add_friend_message", {{"max", 30}}}}}}, 15, 20, 15},
      {"reply entry only, rounding down", {{"limits", {{"add_friend_reply", {{"max", 41}}}}}}, 20, 20, 20},
      {"both entries", {{"limits", {{"add_friend_message", {{"max", 16}}}, {"add_friend_reply", {{"max", 12}}}}}},
       8, 6, 8},
      {"max as numeric text", {{"limits", {{"add_friend_message", {{"max", " 30 "}}}}}}, 15, 20, 15},
      {"max as a real", {{"limits", {{"add_friend_message", {{"max", 30.9}}}}}}, 15, 20, 15},
      // Half of nothing would leave nothing to type.
      {"entry without max", {{"limits", {{"add_friend_message", json::object()}}}}, 20, 20, 20},
      {"max not a number", {{"limits", {{"add_friend_message", {{"max", "lots"}}}}}}, 20, 20, 20},
      {"max partly a number", {{"limits", {{"add_friend_message", {{"max", "30abc"}}}}}}, 20, 20, 20},
      {"max a flag", {{"limits", {{"add_friend_message", {{"max", true}}}}}}, 20, 20, 20},
      {"max below two", {{"limits", {{"add_friend_reply", {{"max", 1}}}}}}, 20, 20, 20},
      {"entry not a dictionary", {{"limits", {{"add_friend_message", 30}}}}, 20, 20, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the alerts are made, because the limit is read while an alert is being made and
    // then stays.
    access.fake().config = c.config;
    EXPECT_EQ(make(0)->maxAddMessageLenght(), c.verify);
    EXPECT_EQ(make(1)->maxAddMessageLenght(), c.reply);
    EXPECT_EQ(make(2)->maxAddMessageLenght(), c.greeting);
    EXPECT_EQ(make(9)->maxAddMessageLenght(), c.verify) << "other kinds behave as 0";
  }
}

TEST_F(KRGreetAlertViewTest, TitlesMessagesAndButtons) {
  struct Case {
    int type;
    std::optional<std::string> title, message;
    std::string shownTitle, shownMessage;
  };
  const Case cases[] = {
      {0, std::nullopt, std::nullopt, "验证申请", ""},
      {1, std::nullopt, std::nullopt, "回复", ""},
      {2, std::nullopt, std::nullopt, "打个招呼", ""},
      {7, std::nullopt, std::nullopt, "验证申请", ""},
      {1, "回复小林", std::nullopt, "回复小林", ""},
      {2, "打个招呼", "打个招呼让好友更容易认出你，加你为好友", "打个招呼", "打个招呼让好友更容易认出你，加你为好友"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shownTitle + "/" + std::to_string(c.type));
    auto alert = make(c.type, c.title, c.message);
    // initWithType only stores the texts; the alert and its field exist from show on.
    EXPECT_FALSE(alert->alertView()) << "nothing is built before show";
    alert->show();
    ASSERT_TRUE(alert->alertView());
    EXPECT_TRUE(driver.isShowing(c.shownTitle));
    EXPECT_EQ(alert->alertView()->title(), c.shownTitle);
    EXPECT_EQ(alert->alertView()->message(), c.shownMessage);
    EXPECT_EQ(alert->alertView()->buttonTitleAtIndex(0), "取消");
    EXPECT_EQ(alert->alertView()->buttonTitleAtIndex(1), "发送");
    EXPECT_EQ(alert->textFiled()->font().pointSize, 15);
    // Taken away before the next row, or isShowing could find a title left over from this one, as
    // rows share titles.
    alert->hide();
  }
  // The shorter initialisers leave out the title (and the message).
  EXPECT_EQ(KRGreetAlertView::initWithType(2, std::string("你好"), nullptr)->title(), "打个招呼");
  // The explicit std::string goes to the message, and nullptr becomes an empty callback, which
  // does no harm because no button is tapped.
  EXPECT_EQ(KRGreetAlertView::initWithType(2, std::string("你好"), nullptr)->message(), "你好");
  EXPECT_EQ(KRGreetAlertView::initWithType(1, nullptr)->message(), std::nullopt);
}

// Follows one field across the limit: 19 units pass, the 20th is kept with a notice, the 21st is
// dropped, and then the changes that are exempt.
TEST_F(KRGreetAlertViewTest, TypingReachesTheLimitOnceAndGoesNoFurther) {
  auto alert = shown();
  ASSERT_TRUE(driver.typeText(kNineteen));
  EXPECT_EQ(notices(*alert), 0);
  // The 20th character reaches the limit: the notice, and the character stays.
  ASSERT_TRUE(driver.typeText("十"));
  // The delegate writes the 20 characters itself and refuses the change, so no notification
  // follows to raise a second notice.
  EXPECT_EQ(notices(*alert), 1) << "one keystroke, one check";
  EXPECT_EQ(text(*alert), kTwenty);
  // A 21st is refused.
  ASSERT_TRUE(driver.typeText("a"));
  // Twenty characters and one letter count 21, so the cut takes the letter away again.
  EXPECT_EQ(text(*alert), kTwenty);
  EXPECT_FALSE(alert->isInFieldDelegate()) << "a refused change hands nothing on to the next notification";
  // So a change that comes without a keystroke (dictation) is still checked.
  env.advance(2);
  alert->textFiled()->setText(kTwenty + "再说一遍");
  // Posted by hand with the field as sender, because the handler ignores a notification from
  // another sender.
  base::NotificationCenter::defaultCenter().post(ui::kTextFieldTextDidChangeNotification, alert->textFiled().get());
  EXPECT_EQ(text(*alert), kTwenty);
  EXPECT_EQ(notices(*alert), 1);
  env.advance(2);
  EXPECT_EQ(notices(*alert), 0) << "the notice goes by itself";
  // Deleting at the limit is never refused.
  ASSERT_TRUE(driver.deleteBackward());
  EXPECT_EQ(text(*alert), kNineteen);
  EXPECT_EQ(notices(*alert), 0);
  // A line break at the limit is let through unchecked.
  alert->textFiled()->setText(kTwenty);
  // Position 20 with length 0 is an insertion at the end. The delegate is called directly, so its
  // answer can be seen.
  EXPECT_TRUE(alert->shouldChangeCharactersInRange(*alert->textFiled(), {20, 0}, "\n"));
  EXPECT_EQ(notices(*alert), 0);
}

TEST_F(KRGreetAlertViewTest, AsciiCountsHalfRoundedUp) {
  auto alert = shown();
  // Two letters make one unit: 38 letters count 19, still one below the limit.
  ASSERT_TRUE(driver.typeText(std::string(38, 'a')));
  EXPECT_EQ(notices(*alert), 0);
  // 39 letters count 20.
  ASSERT_TRUE(driver.typeText("b"));
  EXPECT_EQ(notices(*alert), 1);
  EXPECT_EQ(text(*alert), std::string(38, 'a') + "b");
  ASSERT_TRUE(driver.typeText("cd"));
  // The "c" makes 40 letters, which is 20 units and stays; the "d" would make 41, counted as 21,
  // and is cut.
  EXPECT_EQ(text(*alert), std::string(38, 'a') + "bc") << "cut to 40 letters, still 20";
}

TEST_F(KRGreetAlertViewTest, APasteOverTheLimitIsCut) {
  auto alert = shown();
  ASSERT_TRUE(driver.typeText("你好"));
  ASSERT_NO_FATAL_FAILURE(paste(kTwenty));
  // The two typed characters leave room for 18 of the 20 pasted, each three bytes long.
  EXPECT_EQ(text(*alert), "你好" + kTwenty.substr(0, 18 * 3));
  EXPECT_EQ(notices(*alert), 1);
  // A paste in the middle: the text is cut as it would read, from its beginning.
  alert->textFiled()->setText("开头结尾");
  // Puts the cursor after the first two characters. The 60 letters there make 2 + 30 + 2 = 34
  // units; the cut keeps the first 20, which is two characters and 36 letters, so the old ending
  // is lost.
  alert->textFiled()->setSelectedRange({2, 0});
  ASSERT_NO_FATAL_FAILURE(paste(std::string(60, 'x')));
  EXPECT_EQ(text(*alert), "开头" + std::string(36, 'x'));
}

TEST_F(KRGreetAlertViewTest, ComposedTextIsCutWhenChosenNotWhileComposing) {
  auto alert = shown();
  ASSERT_TRUE(driver.typeText(kNineteen.substr(0, 18 * 3)));
  // Pinyin letters are only marked: the 19th and 20th characters can still be composed.
  ASSERT_TRUE(driver.setMarkedText("zhongguo"));
  // The eight letters add 4 units to the 18 and pass the limit, yet they stay, because the handler
  // leaves marked text alone.
  EXPECT_EQ(text(*alert), kNineteen.substr(0, 18 * 3) + "zhongguo");
  EXPECT_EQ(notices(*alert), 0);
  ASSERT_TRUE(driver.setMarkedText("中国"));
  ASSERT_TRUE(driver.unmarkText());
  // 18 and 2 make exactly 20: the notice shows and nothing is cut.
  EXPECT_EQ(text(*alert), kNineteen.substr(0, 18 * 3) + "中国");
  EXPECT_EQ(notices(*alert), 1) << "the chosen characters reach the limit";

  // After a refused keystroke, a longer composition is still cut when chosen.
  ASSERT_TRUE(driver.typeText("x"));
  EXPECT_FALSE(alert->isInFieldDelegate());
  // Takes 20 characters down to 17; the one typed next makes 18.
  ASSERT_TRUE(driver.deleteBackward(3));
  ASSERT_TRUE(driver.typeText("好"));
  // Clears the notice of the refused letter, so the count at the end sees only the one from the
  // composition.
  env.advance(2);
  ASSERT_TRUE(driver.setMarkedText("中华人民"));
  ASSERT_TRUE(driver.unmarkText());
  // 18 and 4 make 22, so the last two of the four composed characters go.
  EXPECT_EQ(text(*alert), kNineteen.substr(0, 17 * 3) + "好中华");
  EXPECT_EQ(notices(*alert), 1);
}

TEST_F(KRGreetAlertViewTest, BeforeSevenOnlyKeystrokesAreChecked) {
  // Must come before the alert is shown, because show decides whether to observe the notification.
  setSystemVersion("6.1");
  auto alert = shown();
  ASSERT_TRUE(driver.typeText(kNineteen));
  ASSERT_TRUE(driver.setMarkedText("中国"));
  ASSERT_TRUE(driver.unmarkText());
  // 21 units stay in the field: composing did not pass through the delegate here.
  EXPECT_EQ(text(*alert), kNineteen + "中国") << "no change notification is observed";
  EXPECT_EQ(notices(*alert), 0);
  ASSERT_TRUE(driver.typeText("人"));
  // This keystroke would make 22 units. The delegate judges the whole text, not just the new
  // character, so it also cuts what the composition added.
  EXPECT_EQ(text(*alert), kTwenty.substr(0, 19 * 3) + "中") << "the keystroke check cuts";
}

TEST_F(KRGreetAlertViewTest, ButtonsGiveTheTrimmedTextOrTheCancellation) {
  auto alert = shown(KRGreetAlertView::kReply);
  ASSERT_TRUE(driver.typeText("再见"));
  ASSERT_TRUE(driver.tapAlertButton("取消"));
  // The same object is shown again after a tap; show drops the old alert and builds a new one with
  // a new field.
  alert->show();
  EXPECT_EQ(text(*alert), "") << "a new showing starts empty";
  ASSERT_TRUE(driver.typeText(" 你好 "));
  // Replaces the typed text with one that has line breaks at its ends, so the trimming is tested
  // on them as well as on spaces.
  alert->textFiled()->setText("\n  你好 \n ");
  ASSERT_TRUE(driver.tapAlertButton("发送"));
  alert->show();
  // Spaces alone trim to an empty text, which still counts as sent and is not a cancellation.
  ASSERT_TRUE(driver.typeText("   "));
  ASSERT_TRUE(driver.tapAlertButton("发送"));
  // Sent while a composition is still open: what goes out keeps to the limit.
  alert->show();
  ASSERT_TRUE(driver.typeText(kNineteen));
  // 19 and 3 make 22 units, left unchecked while the composition is open. The tap on send then
  // cuts the text to 20.
  ASSERT_TRUE(driver.setMarkedText("中国人"));
  ASSERT_TRUE(driver.tapAlertButton("发送"));
  // One result for each of the four showings, in order: cancelled, trimmed, empty and cut.
  EXPECT_EQ(results, (std::vector<Result>{{std::nullopt, true}, {"你好", false}, {"", false}, {kNineteen + "中", false}}));
  EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST_F(KRGreetAlertViewTest, HideAndAnotherShowTellNobody) {
  auto alert = shown();
  ASSERT_TRUE(driver.typeText("早"));
  // Kept apart, because alertView() returns the new alert after the second show.
  auto first = alert->alertView();
  alert->show();
  driver.settle();
  EXPECT_FALSE(first->isVisible()) << "the earlier alert is taken away";
  EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
  EXPECT_EQ(text(*alert), "");
  alert->hide();
  driver.settle();
  EXPECT_FALSE(alert->alertView());
  EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
  // Neither the replaced alert nor the hidden one reached the callback.
  EXPECT_TRUE(results.empty());
  alert->hide();  // nothing left to close
}

TEST_F(KRGreetAlertViewTest, TheOwnerMayDropTheAlertFromItsCallback) {
  std::shared_ptr<KRGreetAlertView> held;
  int calls = 0;
  held = KRGreetAlertView::initWithType(1, [&](const std::optional<std::string>&, bool) {
    ++calls;
    // Drops the last owning reference in the middle of the tap; clickedButtonAtIndex holds its own
    // until it returns. The lambda captures `held` by reference, so the alert does not own itself.
    held.reset();
  });
  std::weak_ptr<KRGreetAlertView> weak = held;
  held->show();
  driver.settle();
  ASSERT_TRUE(driver.typeText("好"));
  ASSERT_TRUE(driver.tapAlertButton("发送"));
  EXPECT_EQ(calls, 1);
  // Nothing else may keep the object alive, neither the system alert nor the observation, which
  // holds it weakly.
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST_F(KRGreetAlertViewTest, AtItsLimitAsAPicture) {
  // Half of 40 is 20, so the configured limit gives the notice the same number as the default
  // would.
  access.fake().config = {{"limits", {{"add_friend_message", {{"max", 40}}}}}};
  auto alert = make(2, std::string("打个招呼"), std::string("打个招呼让好友更容易认出你，加你为好友"));
  alert->show();
  driver.settle();
  ASSERT_TRUE(driver.typeText("你好，我是住在你附近的小林，周末一起去爬山吧！"));
  // The sentence has 23 characters, full-width punctuation included as one unit each, so the last
  // three are missing.
  EXPECT_EQ(text(*alert), "你好，我是住在你附近的小林，周末一起去爬");
  EXPECT_TRUE(driver.isShowing("最多输入20个字符"));
  uitest::keepScreenshot(driver, "greet_alert_at_limit");
  // Two seconds are enough for the notice to go, so the second picture shows the alert alone.
  env.advance(2);
  driver.settle();
  uitest::keepScreenshot(driver, "greet_alert_at_limit_notice_gone");
}

TEST_F(KRGreetAlertViewTest, SitsAboveTheKeyboardWhileTyping) {
  auto alert = make(2, std::string("打个招呼"), std::string("打个招呼让好友更容易认出你，加你为好友"));
  alert->show();
  driver.settle();
  ASSERT_TRUE(ui::Keyboard::isVisible());
  ASSERT_TRUE(driver.typeText("你好"));
  ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
  // Held so that the same alert can be measured again after the keyboard has gone.
  auto shownAlert = ui::AlertView::visibleAlerts().front();
  const ui::Rect typing = shownAlert->convertRectTo(shownAlert->bounds(), nullptr);
  // Y grows downward, so the alert's lower edge must not pass the keyboard's top, and its upper
  // edge must stay below the status bar.
  EXPECT_LE(typing.maxY(), ui::Keyboard::shownFrame().minY());
  EXPECT_GE(typing.minY(), ui::Application::kStatusBarHeight);
  uitest::keepScreenshot(driver, "greet_alert_above_keyboard");
  // Without the keyboard it is back in the middle of the screen.
  alert->textFiled()->resignFirstResponder();
  driver.settle();
  const ui::Rect resting = shownAlert->convertRectTo(shownAlert->bounds(), nullptr);
  // A larger top means lower on the screen: the alert had moved up for the keyboard and has come
  // back down.
  EXPECT_GT(resting.minY(), typing.minY());
  // The middle is that of the application frame, with one point of tolerance.
  EXPECT_NEAR(resting.midY(), ui::Screen::mainScreen().applicationFrame().midY(), 1);
}

}  // namespace kr_greet_alert_view_test
}  // namespace parlix
