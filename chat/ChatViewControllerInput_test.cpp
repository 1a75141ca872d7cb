// The input bar: keyboard and panel frames, text growth, the "@" member
// picker, whole-expression deletion and sending on return.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "chat/test/ChatScreenTest.h"
#include "data/KRGroupsManager.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Renderer.h"
#include "testing/ui/Screenshots.h"

namespace parlix::test {
namespace chat_view_controller_input_test {

// Adds two helpers to the chat screen fixture: one posts keyboard notifications as the system
// would, the other reads the screen presented over the chat. The tests drive the real view
// controller and then compare frames, text or the presented screen.
class InputBar : public ChatScreenTest {
 protected:
  // Goes through the default notification center, so the chat's own subscription is tested along
  // with its handlers. The driver settles before returning, so tests read the frames after the
  // move.
  void postKeyboard(std::string_view name, double height) {
    nlohmann::json info = {
        {std::string(ui::kKeyboardFrameEndUserInfoKey), nlohmann::json::array({0, 480 - height, 320, height})},
        {std::string(ui::kKeyboardAnimationDurationUserInfoKey), 0.25},
        {std::string(ui::kKeyboardAnimationCurveUserInfoKey), 7}};
    base::NotificationCenter::defaultCenter().post(name, nullptr, info);
    driver.settle();
  }
  // Gives null both when nothing is presented and when the presented screen is of another type, so
  // a false result is enough to show that no picker opened.
  std::shared_ptr<KRPlaceholderScreen> presentedPicker() {
    return std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->presentedViewController());
  }
};

// The bar's buttons are seen from the start, not only once their mode changes.
TEST_F(InputBar, VoiceAndExpressionButtonsShowTheirPicturesWhenTheScreenOpens) {
  open("20002", "Peer");
  for (const auto& [button, picture] :
       {std::pair{chat->talkBtn, "s_n_chat_bottom_btn_speech@2x.png"},
        std::pair{chat->expressionBtn, "s_n_chat_bottom_btn_face@2x.png"},
        std::pair{chat->moreBtn, "s_btn_bottom_add"}}) {
    SCOPED_TRACE(picture);
    auto image = button->imageForState(ui::ControlState::Normal);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->name(), picture);
    // A matching name alone would not show that the picture has anything to draw.
    EXPECT_TRUE(image->hasPixels());
  }
  // Typing, not talking, when the screen opens.
  EXPECT_TRUE(chat->audioRecBtn->isHidden());
  EXPECT_FALSE(chat->growingTextView->isHidden());
}

TEST_F(InputBar, KeyboardMovesTheBarTableAndGiftButtonAndBack) {
  open("20002", "Peer");
  // Positions are computed from the measured container and bar, so the test does not depend on
  // their actual sizes.
  const double c = chat->containerView->bounds().height();
  const double t = chat->toolbarContainerView->frame().height();
  const ui::Rect tableBefore = chat->tableView->frame();
  postKeyboard(ui::kKeyboardWillShowNotification, 216);
  EXPECT_DOUBLE_EQ(chat->toolbarContainerView->frame().y(), c - t - 216);
  EXPECT_DOUBLE_EQ(chat->tableView->frame().maxY(), c - t - 216);
  // The panels follow the bar even while closed: their top is the bar's top plus its height, c - t
  // - 216 + t.
  EXPECT_DOUBLE_EQ(chat->expressionView->frame().y(), c - 216);
  EXPECT_DOUBLE_EQ(chat->moreFunctionsView->frame().y(), c - 216);
  EXPECT_DOUBLE_EQ(chat->giftButton->frame().maxY(), chat->tableView->frame().maxY() - 10);
  EXPECT_EQ(chat->cloudExpressionView->frame(), chat->tableView->frame());
  postKeyboard(ui::kKeyboardWillHideNotification, 216);
  EXPECT_DOUBLE_EQ(chat->toolbarContainerView->frame().y(), c - t);
  // The whole rectangle is compared, which also shows that the temporary frame used for scrolling
  // during the hide leaves nothing behind.
  EXPECT_EQ(chat->tableView->frame(), tableBefore);
  EXPECT_DOUBLE_EQ(chat->giftButton->frame().maxY(), tableBefore.maxY() - 10);
}

TEST_F(InputBar, KeyboardHideChangesNothingWhileAPanelIsOpenOrTheScreenLeaves) {
  open("20002", "Peer");
  const double c = chat->containerView->bounds().height();
  const double t = chat->toolbarContainerView->frame().height();
  chat->setShowExpression(true);
  // Switching the mode only sets the flag and the button; this call is what raises the bar above
  // the panel.
  chat->reLayoutViews();
  const double panelBar = c - (chat->expressionView->frame().height() + t);
  EXPECT_DOUBLE_EQ(chat->toolbarContainerView->frame().y(), panelBar);
  // The bar must stay above the panel, since the handler returns early while the expression flag
  // is set.
  postKeyboard(ui::kKeyboardWillHideNotification, 216);
  EXPECT_DOUBLE_EQ(chat->toolbarContainerView->frame().y(), panelBar);
  // Showing the keyboard switches the panel off.
  postKeyboard(ui::kKeyboardWillShowNotification, 216);
  EXPECT_FALSE(chat->showExpression());
  chat->bViewDisappear = true;
  postKeyboard(ui::kKeyboardWillHideNotification, 216);
  // The bar is still where the last keyboard show put it, because a leaving screen ignores the
  // hide.
  EXPECT_DOUBLE_EQ(chat->toolbarContainerView->frame().y(), c - t - 216);
}

TEST_F(InputBar, GrowingTextMovesTheBarUpAndShrinksTheTable) {
  open("20002", "Peer");
  ui::Rect bar = chat->toolbarContainerView->frame();
  ui::Rect table = chat->tableView->frame();
  double h = chat->growingTextView->frame().height();
  // Called directly with the input's frame untouched, so the change is h - (h + 20) = -20: the
  // bar's top rises by 20 while its bottom stays in place.
  chat->growingTextViewWillChangeHeight(h + 20);
  EXPECT_EQ(chat->toolbarContainerView->frame(), ui::Rect(bar.x(), bar.y() - 20, bar.width(), bar.height() + 20));
  EXPECT_DOUBLE_EQ(chat->normalToolBarHeight, bar.height() + 20);
  EXPECT_DOUBLE_EQ(chat->tableView->frame().height(), table.height() - 20);
  EXPECT_DOUBLE_EQ(chat->giftButton->frame().maxY(), chat->tableView->frame().maxY() - 10);
}

TEST_F(InputBar, TypedAtInAGroupOpensThePickerAndTheAnswerIsInserted) {
  // The group is registered before the chat opens; the conversation id "G301" then yields the
  // group id "301" checked below.
  KRGroupsManager::shareInstance().addGroupInfo(groupFromDic({{"gid", 301}, {"name", "Team"}, {"cat1", 1}}));
  open("G301", "Team");
  ASSERT_TRUE(driver.tap(chat->growingTextView));
  // Each character is compared with the draft saved after the one before it, so only the final
  // "@", one unit longer than "hi ", opens the picker.
  ASSERT_TRUE(driver.typeText("hi @"));
  auto picker = presentedPicker();
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->className(), "KRSelectMemberVc");
  EXPECT_EQ(picker->args(KRScreenFactories::kSelectMember)->groupId, std::optional<std::string>("301"));
  ASSERT_TRUE(picker->args(KRScreenFactories::kSelectMember)->selectReplyMember);
  auto member = std::make_shared<KRUserInfo>();
  member->setUserInfoByJsonDic({{"id", "40004"}, {"nickname", "Wang"}});
  // This nickname must not appear: the group has not been set to show such names, so the insertion
  // falls back to "Wang".
  member->groupNickName = "Hidden nickname";
  // Stands in for the user's choice by calling the callback the chat handed to the picker.
  picker->args(KRScreenFactories::kSelectMember)->selectReplyMember(member);
  EXPECT_EQ(chat->growingTextView->text(), "hi @Wang ");
}

TEST_F(InputBar, AtOpensNoPickerInOneToOneChatsPastesOrDrafts) {
  open("20002", "Peer");
  ASSERT_TRUE(driver.tap(chat->growingTextView));
  // The "@" is recognised here too, but popSelectReply returns at once outside a group.
  ASSERT_TRUE(driver.typeText("@"));
  EXPECT_FALSE(presentedPicker());

  KRGroupsManager::shareInstance().addGroupInfo(groupFromDic({{"gid", 301}, {"name", "Team"}, {"cat1", 1}}));
  auto vc = ChatViewController::make("G301", "Team", std::nullopt);
  // Set before the screen is shown, so the text loaded into the input equals the draft and does
  // not count as typing.
  vc->conversation()->draft = std::string("draft @");
  show(vc);
  EXPECT_EQ(chat->growingTextView->text(), "draft @");
  EXPECT_FALSE(presentedPicker());
  // A paste inserts several characters at once.
  chat->growingTextView->insertText(" pasted @ text");
  EXPECT_FALSE(presentedPicker());
}

TEST_F(InputBar, DeleteRemovesAWholeExpressionWithinSixCharacters) {
  open("20002", "Peer");
  struct Case {
    const char* typed;
    const char* left;
  };
  // Five characters between the brackets still go as a whole, while six lose only the closing
  // bracket. Text without an opening bracket, or not ending in a closing one, loses a single
  // character.
  const Case cases[] = {
      {"你好[微笑]", "你好"},
      {"a[abcde]", "a"},
      {"a[abcdef]", "a[abcdef"},
      {"no bracket]", "no bracket"},
      {"plain", "plai"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    chat->growingTextView->setText(c.typed);
    // The input needs focus before the driver can delete as a user would.
    ASSERT_TRUE(driver.tap(chat->growingTextView));
    ASSERT_TRUE(driver.deleteBackward());
    EXPECT_EQ(chat->growingTextView->text(), c.left);
  }
}

TEST_F(InputBar, ReturnSendsTheTextAndIsNeverInserted) {
  open("20002", "Peer");
  ASSERT_TRUE(driver.tap(chat->growingTextView));
  ASSERT_TRUE(driver.typeText("hello"));
  // Return reaches shouldChangeTextInRange as "\n", which sends the text and refuses the edit, so
  // no line break enters the input.
  ASSERT_TRUE(driver.pressReturn());
  // Pending work is run before the message list and the input are read.
  env_.runUntilIdle();
  driver.settle();
  EXPECT_EQ(chat->growingTextView->text(), "");
  ASSERT_FALSE(chat->allMessages.empty());
  EXPECT_EQ(chat->allMessages.back()->msgBody(), std::optional<std::string>("hello"));
  EXPECT_TRUE(chat->allMessages.back()->isSender);
  // Accepts a missing draft as well as an empty one; either way the sent text does not come back
  // when the chat is reopened.
  EXPECT_EQ(chat->conversation()->draft.value_or(""), "");
}


// Contrast of two colours as the eye sees it (1 for the same, 21 for black on white).
double contrast(ui::Color a, ui::Color b) {
  auto luminance = [](ui::Color c) {
    // Turns an sRGB channel from 0 to 1 into linear light, which the weighted sum below needs;
    // small values use the straight part of the curve.
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.red) + 0.7152 * channel(c.green) + 0.0722 * channel(c.blue);
  };
  double la = luminance(a), lb = luminance(b);
  // Taking the larger luminance first makes the order of the arguments irrelevant. The 0.05 keeps
  // black from dividing by zero: white on black gives 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The text buttons of the input bar and the expression panel stand out from
// what is drawn behind them in each state, as a person sees the screen.
TEST_F(InputBar, TextButtonsOfTheBarAndThePanelAreReadableInEachState) {
  open("20002", "Peer");
  // Opening the expression panel brings up the send button, which is one of the two buttons
  // measured.
  ASSERT_TRUE(driver.tap(chat->expressionBtn));
  ASSERT_FALSE(chat->faceSenderBtn->isHidden());
  uitest::keepScreenshot(driver, "chat-expression-panel-send");
  const struct {
    const char* name;
    std::shared_ptr<ui::Button> button;
  } buttons[] = {{"send", chat->faceSenderBtn}, {"hold to talk", chat->audioRecBtn}};
  const struct {
    const char* name;
    unsigned state;
  } states[] = {{"normal", ui::ControlState::Normal},
                {"highlighted", ui::ControlState::Highlighted},
                {"disabled", ui::ControlState::Disabled}};
  for (const auto& b : buttons) {
    // The record button is hidden while the chat is in typing mode, so it is shown here to be
    // drawn and sampled.
    b.button->setHidden(false);
    driver.settle();
    uitest::keepScreenshot(driver, std::string("chat-bar-button-") + (b.button == chat->faceSenderBtn ? "send" : "talk"));
    // Behind the title: the button's corner, inside its frame, on screen at 2x.
    auto screen = ui::Renderer::renderApplication(2);
    ASSERT_TRUE(screen);
    // Converted from the button's own coordinates to the screen's, then doubled because the
    // picture is drawn at 2x: a corner at (250, 440) is read at pixel (500, 880).
    const ui::Point corner = b.button->convertPointTo({3, 3}, nullptr);
    const ui::Color behind = screen->pixelAt(int(corner.x * 2), int(corner.y * 2));
    // The background is sampled once, as drawn now, and each state's title colour is compared with
    // that same sample.
    for (const auto& s : states) {
      SCOPED_TRACE(std::string(b.name) + ", " + s.name);
      EXPECT_GE(contrast(b.button->titleColorForState(s.state), behind), 3.0);
    }
  }
}

}  // namespace
}  // namespace parlix::test
