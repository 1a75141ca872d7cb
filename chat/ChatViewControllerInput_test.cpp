// The input bar: keyboard and panel frames, text growth, the "@" member
// picker, whole-expression deletion and sending on return.
#include <gtest/gtest.h>

#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "chat/test/ChatScreenTest.h"
#include "data/KRGroupsManager.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Keyboard.h"

namespace parlix::test {
namespace {

class InputBar : public ChatScreenTest {
 protected:
  void postKeyboard(std::string_view name, double height) {
    nlohmann::json info = {
        {std::string(ui::kKeyboardFrameEndUserInfoKey), nlohmann::json::array({0, 480 - height, 320, height})},
        {std::string(ui::kKeyboardAnimationDurationUserInfoKey), 0.25},
        {std::string(ui::kKeyboardAnimationCurveUserInfoKey), 7}};
    base::NotificationCenter::defaultCenter().post(name, nullptr, info);
    driver.settle();
  }
  std::shared_ptr<KRPlaceholderScreen> presentedPicker() {
    return std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->presentedViewController());
  }
};

TEST_F(InputBar, KeyboardMovesTheBarTableAndGiftButtonAndBack) {
  open("20002", "Peer");
  const double c = chat->containerView->bounds().height();
  const double t = chat->toolbarContainerView->frame().height();
  const ui::Rect tableBefore = chat->tableView->frame();
  postKeyboard(ui::kKeyboardWillShowNotification, 216);
  EXPECT_DOUBLE_EQ(chat->toolbarContainerView->frame().y(), c - t - 216);
  EXPECT_DOUBLE_EQ(chat->tableView->frame().maxY(), c - t - 216);
  EXPECT_DOUBLE_EQ(chat->expressionView->frame().y(), c - 216);
  EXPECT_DOUBLE_EQ(chat->moreFunctionsView->frame().y(), c - 216);
  EXPECT_DOUBLE_EQ(chat->giftButton->frame().maxY(), chat->tableView->frame().maxY() - 10);
  EXPECT_EQ(chat->cloudExpressionView->frame(), chat->tableView->frame());
  postKeyboard(ui::kKeyboardWillHideNotification, 216);
  EXPECT_DOUBLE_EQ(chat->toolbarContainerView->frame().y(), c - t);
  EXPECT_EQ(chat->tableView->frame(), tableBefore);
  EXPECT_DOUBLE_EQ(chat->giftButton->frame().maxY(), tableBefore.maxY() - 10);
}

TEST_F(InputBar, KeyboardHideChangesNothingWhileAPanelIsOpenOrTheScreenLeaves) {
  open("20002", "Peer");
  const double c = chat->containerView->bounds().height();
  const double t = chat->toolbarContainerView->frame().height();
  chat->setShowExpression(true);
  chat->reLayoutViews();
  const double panelBar = c - (chat->expressionView->frame().height() + t);
  EXPECT_DOUBLE_EQ(chat->toolbarContainerView->frame().y(), panelBar);
  postKeyboard(ui::kKeyboardWillHideNotification, 216);
  EXPECT_DOUBLE_EQ(chat->toolbarContainerView->frame().y(), panelBar);
  // Showing the keyboard switches the panel off.
  postKeyboard(ui::kKeyboardWillShowNotification, 216);
  EXPECT_FALSE(chat->showExpression());
  chat->bViewDisappear = true;
  postKeyboard(ui::kKeyboardWillHideNotification, 216);
  EXPECT_DOUBLE_EQ(chat->toolbarContainerView->frame().y(), c - t - 216);
}

TEST_F(InputBar, GrowingTextMovesTheBarUpAndShrinksTheTable) {
  open("20002", "Peer");
  ui::Rect bar = chat->toolbarContainerView->frame();
  ui::Rect table = chat->tableView->frame();
  double h = chat->growingTextView->frame().height();
  chat->growingTextViewWillChangeHeight(h + 20);
  EXPECT_EQ(chat->toolbarContainerView->frame(), ui::Rect(bar.x(), bar.y() - 20, bar.width(), bar.height() + 20));
  EXPECT_DOUBLE_EQ(chat->normalToolBarHeight, bar.height() + 20);
  EXPECT_DOUBLE_EQ(chat->tableView->frame().height(), table.height() - 20);
  EXPECT_DOUBLE_EQ(chat->giftButton->frame().maxY(), chat->tableView->frame().maxY() - 10);
}

TEST_F(InputBar, TypedAtInAGroupOpensThePickerAndTheAnswerIsInserted) {
  KRGroupsManager::shareInstance().addGroupInfo(groupFromDic({{"gid", 301}, {"name", "Team"}, {"cat1", 1}}));
  open("G301", "Team");
  ASSERT_TRUE(driver.tap(chat->growingTextView));
  ASSERT_TRUE(driver.typeText("hi @"));
  auto picker = presentedPicker();
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->className(), "KRSelectMemberVc");
  EXPECT_EQ(picker->args(KRScreenFactories::kSelectMember)->groupId, std::optional<std::string>("301"));
  ASSERT_TRUE(picker->args(KRScreenFactories::kSelectMember)->selectReplyMember);
  auto member = std::make_shared<KRUserInfo>();
  member->setUserInfoByJsonDic({{"id", "40004"}, {"nickname", "Wang"}});
  member->groupNickName = "Hidden nickname";
  picker->args(KRScreenFactories::kSelectMember)->selectReplyMember(member);
  EXPECT_EQ(chat->growingTextView->text(), "hi @Wang ");
}

TEST_F(InputBar, AtOpensNoPickerInOneToOneChatsPastesOrDrafts) {
  open("20002", "Peer");
  ASSERT_TRUE(driver.tap(chat->growingTextView));
  ASSERT_TRUE(driver.typeText("@"));
  EXPECT_FALSE(presentedPicker());

  KRGroupsManager::shareInstance().addGroupInfo(groupFromDic({{"gid", 301}, {"name", "Team"}, {"cat1", 1}}));
  auto vc = ChatViewController::make("G301", "Team", std::nullopt);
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
    ASSERT_TRUE(driver.tap(chat->growingTextView));
    ASSERT_TRUE(driver.deleteBackward());
    EXPECT_EQ(chat->growingTextView->text(), c.left);
  }
}

TEST_F(InputBar, ReturnSendsTheTextAndIsNeverInserted) {
  open("20002", "Peer");
  ASSERT_TRUE(driver.tap(chat->growingTextView));
  ASSERT_TRUE(driver.typeText("hello"));
  ASSERT_TRUE(driver.pressReturn());
  env_.runUntilIdle();
  driver.settle();
  EXPECT_EQ(chat->growingTextView->text(), "");
  ASSERT_FALSE(chat->allMessages.empty());
  EXPECT_EQ(chat->allMessages.back()->msgBody(), std::optional<std::string>("hello"));
  EXPECT_TRUE(chat->allMessages.back()->isSender);
  EXPECT_EQ(chat->conversation()->draft.value_or(""), "");
}

}  // namespace
}  // namespace parlix::test
