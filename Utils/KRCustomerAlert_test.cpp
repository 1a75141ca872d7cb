// The custom alert panel through the driver: layouts, the input budget, the
// keyboard, the buttons and the simple panel.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Utils/KRCustomerAlert.h"
#include "Utils/test/UtilsViewTest.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"

namespace parlix {
namespace kr_customer_alert_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ui::Rect;

constexpr double kW = 280;  // the panel's width in its interface file
constexpr double kContainerHeight = 96;
constexpr double kBottomHeight = 60;
const std::string kMessage = "分享到饭团后，所有成员都能看到这条消息";

double messageHeight() {
  return ui::TextLayout::sizeWithFont(kMessage, ui::Font::systemFont(15), {kW - 40, ui::kTextUnconstrained},
                                      ui::LineBreakMode::WordWrap)
      .height;
}

class KRCustomerAlertTest : public test::UtilsViewTest {
 protected:
  struct Answer {
    bool confirmed;
    std::optional<std::string> text;
  };
  std::vector<Answer> answers;
  std::vector<std::string> cancels;
  std::vector<bool> radios;

  std::shared_ptr<KRCustomerAlert> panel(std::string title, std::string message, bool input, int budget, bool radio,
                                         std::string placeholder = "") {
    return KRCustomerAlert::make(
        std::move(title), std::move(message), input, budget, radio, std::move(placeholder), "取消",
        [this] { cancels.push_back("cancel"); }, "确定",
        [this](bool ok, const std::optional<std::string>& text) { answers.push_back({ok, text}); },
        [this](bool was) { radios.push_back(was); });
  }
  double centredY(const KRCustomerAlert& p) { return (568 - p.frame().height()) / 2; }
};

TEST_F(KRCustomerAlertTest, PanelsLayTheirPartsOutTopDown) {
  double h = messageHeight();
  ASSERT_GT(h, 20);  // two lines at this width
  struct Case {
    std::string name;
    std::string title;
    std::string message;
    bool input;
    bool radio;
    std::optional<Rect> titleFrame, messageFrame, containerFrame;
    double bottomY;
  };
  const Case cases[] = {
      {"title only", "提示", "", false, false, Rect(33, 11, kW - 66, 21), std::nullopt, std::nullopt, 38},
      {"message only", "", kMessage, false, false, std::nullopt, Rect(20, 13, kW - 40, h), std::nullopt, 11 + h + 6},
      {"title, input, message below", "提示", kMessage, true, false, Rect(33, 11, kW - 66, 21),
       Rect(20, 38 + kContainerHeight + 2, kW - 40, h), Rect(15, 38, kW - 30, kContainerHeight),
       38 + kContainerHeight + h + 6},
      {"title, message above input with radio", "提示", kMessage, true, true, Rect(33, 11, kW - 66, 21),
       Rect(20, 40, kW - 40, h), Rect(15, 38 + h + 6, kW - 30, kContainerHeight), 38 + h + 6 + kContainerHeight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = panel(c.title, c.message, c.input, 0, c.radio);
    ASSERT_TRUE(p);
    if (c.titleFrame) {
      ASSERT_TRUE(p->titleLabel());
      EXPECT_EQ(p->titleLabel()->frame(), *c.titleFrame);
      EXPECT_TRUE(p->titleLabel()->font().bold);
      EXPECT_EQ(p->titleLabel()->font().pointSize, 19);
    } else {
      EXPECT_FALSE(p->titleLabel());
    }
    if (c.messageFrame) {
      ASSERT_TRUE(p->messageLabel());
      EXPECT_EQ(p->messageLabel()->frame(), *c.messageFrame);
    } else {
      EXPECT_FALSE(p->messageLabel());
    }
    EXPECT_EQ(p->textViewContainer->superview() == p, c.input);
    if (c.containerFrame) EXPECT_EQ(p->textViewContainer->frame(), *c.containerFrame);
    EXPECT_EQ(p->bottomView->frame().y(), c.bottomY);
    EXPECT_EQ(p->frame().height(), c.bottomY + kBottomHeight);
    EXPECT_EQ(p->radioButton.lock()->isHidden(), !c.radio);

    p->show();
    EXPECT_EQ(p->frame().origin, ui::Point({(320 - kW) / 2, centredY(*p)}));
    EXPECT_EQ(p->window()->windowLevel(), ui::kWindowLevelAlert);
    EXPECT_EQ(p->window()->backgroundColor(), ui::Color::black().withAlpha(0.6));
    EXPECT_TRUE(p->window()->isKeyWindow());
    ASSERT_TRUE(driver.tap("取消"));
    EXPECT_TRUE(window->isKeyWindow());
  }
}

TEST_F(KRCustomerAlertTest, CancelAnswersNoThroughTheConfirmBlockAndNeverCallsTheCancelBlock) {
  auto p = panel("备注", "", true, 0, false);
  p->show();
  ASSERT_TRUE(driver.tap(p->textview));
  ASSERT_TRUE(driver.typeText("  周末见  "));
  ASSERT_TRUE(driver.tap("取消"));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].confirmed);
  EXPECT_EQ(answers[0].text, std::nullopt);
  EXPECT_THAT(cancels, IsEmpty());
  EXPECT_FALSE(driver.isShowing("确定"));
  EXPECT_TRUE(window->isKeyWindow());

  auto q = panel("备注", "", true, 0, false);
  q->show();
  ASSERT_TRUE(driver.tap(q->textview));
  ASSERT_TRUE(driver.typeText("  周末见\n"));
  ASSERT_TRUE(driver.tap("确定"));
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(answers[1].confirmed);
  EXPECT_EQ(answers[1].text, "周末见");
  EXPECT_THAT(cancels, IsEmpty());
}

TEST_F(KRCustomerAlertTest, APanelWithoutConfirmBlockDismissesSilently) {
  auto p = KRCustomerAlert::make("提示", "", false, 0, "", "知道了", [this] { cancels.push_back("cancel"); });
  p->show();
  EXPECT_FALSE(driver.isShowing("确定"));
  ASSERT_TRUE(driver.tap("知道了"));
  EXPECT_THAT(cancels, IsEmpty());
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_FALSE(driver.isShowing("提示"));
}

TEST_F(KRCustomerAlertTest, TheBudgetCountsHalvesForAsciiAndCutsWholeCharacters) {
  struct Case {
    std::string name;
    std::string typed;
    std::string kept;
    std::string remaining;
  };
  const Case cases[] = {
      {"Chinese stops at ten", "一二三四五六七八九十百千", "一二三四五六七八九十", "0"},
      {"twenty ASCII letters fill it", "abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrst", "0"},
      {"mixed", "abc一二三四五六七八九", "abc一二三四五六七八", "0"},
      // A flag (two code points, 4 units) does not fit after seven
      // characters; half of it would, but it goes as a whole.
      {"composed characters stay whole", "一二三四五六七\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3", "一二三四五六七", "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = panel("", "", true, 10, false, "说点什么");
    p->show();
    EXPECT_EQ(p->remainNumLabel->text(), "10");
    EXPECT_FALSE(p->remainNumLabel->isHidden());
    ASSERT_TRUE(driver.tap(p->textview));
    ASSERT_TRUE(driver.typeText(c.typed));
    EXPECT_EQ(p->textview->text(), c.kept);
    EXPECT_EQ(p->remainNumLabel->text(), c.remaining);
    EXPECT_EQ(p->remainTextNum(), std::stoi(c.remaining));
    EXPECT_TRUE(p->placeLabel->isHidden());
    ASSERT_TRUE(driver.tap("取消"));
  }
}

TEST_F(KRCustomerAlertTest, RemainingCountFollowsTypingAndThePlaceholderOnlyShowsWhenEmpty) {
  auto p = panel("", "", true, 10, false, "说点什么");
  p->show();
  EXPECT_FALSE(p->placeLabel->isHidden());
  EXPECT_EQ(p->placeLabel->textColor(), ui::Color::rgba(0.702, 0.702, 0.702));
  ASSERT_TRUE(driver.tap(p->textview));
  ASSERT_TRUE(driver.typeText("你好a"));
  EXPECT_EQ(p->remainNumLabel->text(), "7");  // 2 + one half rounded up
  EXPECT_TRUE(p->placeLabel->isHidden());
  ASSERT_TRUE(driver.deleteBackward(3));
  EXPECT_EQ(p->remainNumLabel->text(), "10");
  EXPECT_FALSE(p->placeLabel->isHidden());
}

TEST_F(KRCustomerAlertTest, MarkedTextIsNotCutWhileComposing) {
  auto p = panel("", "", true, 10, false);
  p->show();
  ASSERT_TRUE(driver.tap(p->textview));
  ASSERT_TRUE(driver.typeText("一二三四五六七八九"));
  EXPECT_EQ(p->remainNumLabel->text(), "1");
  // Composing "nihao" goes past the budget but is left alone.
  ASSERT_TRUE(driver.setMarkedText("nihao"));
  EXPECT_EQ(p->textview->text(), "一二三四五六七八九nihao");
  EXPECT_EQ(p->remainNumLabel->text(), "1");
  // Choosing the characters replaces the marked text and is cut to the budget.
  ASSERT_TRUE(driver.typeText("你好"));
  EXPECT_EQ(p->textview->text(), "一二三四五六七八九你");
  EXPECT_EQ(p->remainNumLabel->text(), "0");
}

TEST_F(KRCustomerAlertTest, ReturnClosesTheKeyboardAndThePanelComesBackToTheCentre) {
  auto p = panel("提示", kMessage, true, 10, false);
  p->show();
  double centre = centredY(*p);
  ASSERT_TRUE(driver.tap(p->textview));
  ASSERT_TRUE(ui::Keyboard::isVisible());
  EXPECT_EQ(p->frame().y(), 568 - ui::Keyboard::kHeight - p->frame().height() - 11);
  ASSERT_TRUE(driver.typeText("好"));
  ASSERT_TRUE(driver.pressReturn());
  EXPECT_EQ(p->textview->text(), "好");
  EXPECT_FALSE(ui::Keyboard::isVisible());
  EXPECT_EQ(p->frame().y(), centre);
}

TEST_F(KRCustomerAlertTest, TheRadioReportsItsStateFromBeforeTheTap) {
  auto p = panel("提示", kMessage, true, 0, true);
  p->show();
  auto radio = p->radioButton.lock();
  ASSERT_TRUE(driver.tap(radio));
  ASSERT_TRUE(driver.tap(radio));
  EXPECT_THAT(radios, ElementsAre(false, true));
  EXPECT_FALSE(p->bCheckRadio());
  EXPECT_EQ(radio->backgroundImageForState(ui::ControlState::Normal)->name(), "s_n_rubmeal_radio_nomal@2x.png");
  ASSERT_TRUE(driver.tap(radio));
  EXPECT_EQ(radio->backgroundImageForState(ui::ControlState::Normal)->name(), "s_n_rubmeal_radio_hover@2x.png");
}

TEST_F(KRCustomerAlertTest, TheSimplePanelDismissesAndTellsItsDelegate) {
  class Delegate : public KRCustomerAlertDelegate {
   public:
    int calls = 0;
    bool sawNull = false;
    void customerAlertClickAt(ui::View* sender) override {
      ++calls;
      sawNull = sender == nullptr;
    }
  };
  auto delegate = std::make_shared<Delegate>();
  auto p = KRCustomerAlert::makeSimple();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->layer().cornerRadius, 4);
  EXPECT_EQ(p->cancelBtn->backgroundImageForState(ui::ControlState::Normal)->leftCapWidth(), 37);
  p->alertDelg = delegate;
  p->show();
  ASSERT_TRUE(driver.tap("知道了"));
  EXPECT_EQ(delegate->calls, 1);
  EXPECT_TRUE(delegate->sawNull);
  EXPECT_TRUE(p->alertDelg.expired());
  EXPECT_TRUE(window->isKeyWindow());
}

}  // namespace
}  // namespace parlix
