// The text input screen typed into as a person would: limits in character
// units while typing and pasting, input-method composition, and saving.

#include "Utils/Controllers/KRInputViewController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Utils/Controllers/test/ShellScreenTest.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextInput.h"

namespace parlix::test {
namespace kr_input_view_controller_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Keeps each delivered text in order, so a test sees a wrong text as well as a missing or repeated
// delivery.
class Receiver : public KRInputViewControllerDelegate {
 public:
  void inputViewControllerWithText(const std::string& text) override { texts.push_back(text); }
  std::vector<std::string> texts;
};

// The screen underneath. Finding it on top again shows that the input screen has closed.
class Root : public ui::ViewController {
 public:
  void viewDidLoad() override { view()->setBackgroundColor(ui::Color::whiteColor()); }
};

// Creates the input screen without loading its view, so each test can set limits and old text
// before open() makes viewDidLoad read them.
class KRInputViewControllerTest : public ShellScreenTest {
 protected:
  void SetUp() override {
    showInNavigation(root);
    // The screen holds its delegate weakly; the fixture's receiver member keeps it alive.
    input->delegate = receiver;
  }

  // Pushes the screen and puts the caret into its text.
  void open() {
    nav->pushViewController(input, true);
    driver.settle();
    // A failed ASSERT leaves only this helper, so the tests wrap open() in ASSERT_NO_FATAL_FAILURE
    // to stop as well.
    ASSERT_TRUE(driver.tap(input->inputTextView));
  }

  std::string text() const { return input->inputTextView->text(); }
  std::string counter() const { return input->remainNumLabel->text(); }

  std::shared_ptr<Root> root = std::make_shared<Root>();
  std::shared_ptr<KRInputViewController> input = std::make_shared<KRInputViewController>();
  std::shared_ptr<Receiver> receiver = std::make_shared<Receiver>();
};

TEST_F(KRInputViewControllerTest, DefaultsAreFortyUnitsAHundredFiftyPointsAndASaveButton) {
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_EQ(input->title(), "编辑个性签名");
  EXPECT_EQ(input->maxTextLength, 40);
  EXPECT_EQ(counter(), "40");
  EXPECT_EQ(input->inputView->frame().height(), 150);
  // The text view is 10 points lower than its box, which leaves room at the bottom: 150 - 10 =
  // 140.
  EXPECT_EQ(input->inputTextView->frame().height(), 140);
  EXPECT_TRUE(driver.isShowing("保存"));
}

TEST_F(KRInputViewControllerTest, TypingStopsAtTheLimitCountingTwoAsciiLettersAsOne) {
  input->setTitleText("群名片");
  input->toolRightType = "Finish";
  input->maxTextLength = 10;
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_EQ(input->title(), "群名片");
  EXPECT_TRUE(driver.isShowing("完成"));
  ASSERT_TRUE(driver.typeText("abcdefghijklmnopqrs"));
  EXPECT_EQ(counter(), "0") << "19 letters weigh 9.5, counted as 10";
  // With 19 letters the counter already reads 0, yet one more fits: 20 letters weigh exactly 10.
  // The cut therefore goes by weight, not by the counter.
  ASSERT_TRUE(driver.typeText("tu"));
  EXPECT_EQ(text(), "abcdefghijklmnopqrst") << "the 20th letter fits, the 21st does not";
  EXPECT_EQ(input->remainTextNum(), 0);
  ASSERT_TRUE(driver.deleteBackward(20));
  EXPECT_EQ(counter(), "10");
  // Twelve characters, each a full unit, of which the first ten stay.
  ASSERT_TRUE(driver.typeText("一二三四五六七八九十十一"));
  EXPECT_EQ(text(), "一二三四五六七八九十");
  EXPECT_EQ(counter(), "0");
}

TEST_F(KRInputViewControllerTest, APasteIsCutAtTheLimitWithoutSplittingACharacter) {
  input->maxTextLength = 5;
  ASSERT_NO_FATAL_FAILURE(open());
  // Eight ASCII letters weigh 4; the family emoji (eleven UTF-16 units)
  // would pass the limit and is dropped whole.
  driver.firstResponderInput()->insertText("abcdefgh\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7tail");
  driver.settle();
  // The cut ends at the first character that does not fit. The letters "ta" behind the emoji would
  // still have fitted, but they are dropped with it.
  EXPECT_EQ(text(), "abcdefgh");
  // Eight letters count 4 of the 5 units, so one is left.
  EXPECT_EQ(counter(), "1");
}

TEST_F(KRInputViewControllerTest, AnOldTextLongerThanTheLimitShowsWholeUntilEdited) {
  input->oldText = "这是一段超过限制的旧签名";
  input->maxTextLength = 8;
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_EQ(text(), "这是一段超过限制的旧签名");
  // Twelve characters against a limit of 8 give 8 - 12 = -4.
  EXPECT_EQ(counter(), "-4");
  // The first edit brings the whole text under the limit. The typed letter stands behind the
  // eighth character, so it is cut off too.
  ASSERT_TRUE(driver.typeText("x"));
  EXPECT_EQ(text(), "这是一段超过限制");
  EXPECT_EQ(counter(), "0");
}

TEST_F(KRInputViewControllerTest, NothingIsCountedWhileAnInputMethodComposes) {
  input->maxTextLength = 10;
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(driver.typeText("ab"));
  // Two letters make one unit: 10 - 1 = 9.
  EXPECT_EQ(counter(), "9");
  ASSERT_TRUE(driver.setMarkedText("nihaoshijie"));
  EXPECT_EQ(counter(), "9") << "the counter keeps its value during composition";
  // With "ab" this is 24 letters, 12 units against a limit of 10, so it would be cut if it were
  // not marked.
  ASSERT_TRUE(driver.setMarkedText("nihaoshijienihaoshijie"));
  EXPECT_EQ(text(), "abnihaoshijienihaoshijie") << "no cut during composition either";
  // The input method commits its choice.
  ASSERT_TRUE(driver.typeText("你好"));
  EXPECT_EQ(text(), "ab你好");
  // "ab" counts 1 and the two Chinese characters 2, so 10 - 3 = 7.
  EXPECT_EQ(counter(), "7");
  screenshot("text-input-composed");
  ASSERT_TRUE(driver.tap("保存"));
  EXPECT_THAT(receiver->texts, ElementsAre("ab你好"));
  EXPECT_EQ(nav->topViewController(), root) << "the screen closes itself";
}

TEST_F(KRInputViewControllerTest, SavingTrimsTheEndsAndRemovesEveryLineBreak) {
  // Holds a lone line feed, a carriage return with line feed, and a break among the blanks at the
  // end, so both the trimming and the loop in cleaned are exercised.
  input->oldText = "  第一行\n第二行\r\n第三行 \n ";
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(driver.tap("保存"));
  EXPECT_THAT(receiver->texts, ElementsAre("第一行第二行第三行"));
  // The field itself is rewritten too, not only the delivered copy.
  EXPECT_EQ(text(), "第一行第二行第三行");
}

TEST_F(KRInputViewControllerTest, TheMinimumCountsTheCleanedTextSoBlanksAreRefused) {
  std::vector<std::string> alerts;
  // Replaces the hook so that the alert's three texts are recorded and can be compared exactly.
  KRShellHooks::shared().showAlert = [&](const std::string& title, const std::string& message,
                                         const std::string& button) {
    alerts.push_back(title + "|" + message + "|" + button);
  };
  input->minTextLength = 2;
  input->oldText = "    \n   ";
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(driver.tap("保存"));
  EXPECT_THAT(alerts, ElementsAre("温馨提示！|不能少于2个字|知道了"));
  EXPECT_THAT(receiver->texts, IsEmpty());
  // A refused text leaves the screen open for another try.
  EXPECT_EQ(nav->topViewController(), input);
  // Blanks around a real name do not count towards it either.
  input->inputTextView->setText("  a  ");
  ASSERT_TRUE(driver.tap("保存"));
  // Cleaned to "a", the text counts 0.5 rounded up to 1, still below 2. With its blanks it would
  // have counted 3 and passed.
  EXPECT_EQ(alerts.size(), 2u);
  input->inputTextView->setText(" 小明 ");
  ASSERT_TRUE(driver.tap("保存"));
  // Two characters meet the minimum of 2 exactly, and the delegate gets them without the blanks.
  EXPECT_THAT(receiver->texts, ElementsAre("小明"));
  EXPECT_EQ(nav->topViewController(), root);
}

// Leaves the showAlert hook as the fixture provides it, so the message has to appear on the screen
// itself.
TEST_F(KRInputViewControllerTest, TheDefaultAlertIsShownOnScreen) {
  input->minTextLength = 3;
  ASSERT_NO_FATAL_FAILURE(open());
  // Two letters count as 1, below the minimum of 3.
  ASSERT_TRUE(driver.typeText("ab"));
  ASSERT_TRUE(driver.tap("保存"));
  EXPECT_TRUE(driver.isShowing("不能少于3个字"));
  ASSERT_TRUE(driver.tapAlertButton("知道了"));
  // Dismissing the alert must not close the input screen along with it.
  EXPECT_EQ(nav->topViewController(), input);
}

}  // namespace
}  // namespace parlix::test
