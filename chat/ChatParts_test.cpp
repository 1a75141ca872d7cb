// The least card view, member sheet and more-functions panel of the chat
// screen, used as a person would: buttons tapped through the UI driver.

#include <gtest/gtest.h>

#include "Engine/Model/KRUserInfo.h"
#include "Utils/Controllers/test/ShellScreenTest.h"
#include "chat/ChatMoreFunctionViews.h"
#include "Utils/Views/KRCardView.h"
#include "Utils/Views/KRUserOperationVc.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace parlix {
namespace chat_parts_test {

TEST(KRCardViewTest, LinesFollowTheCardType) {
  auto card = KRCardView::load();
  ASSERT_TRUE(card && card->cardArrow && card->titleLabel && card->detailLabel);
  auto info = std::make_shared<KRCardInfo>();
  info->name = "老周";
  info->title = "工程师";
  info->gname = "读书会";
  info->gposition = "北京";
  info->aTitle = "评论";
  info->aDesc = "好书";
  struct Case {
    int type;
    const char* title;
    const char* detail;
  } cases[] = {{KRCardInfo::kPerson, "老周", "工程师"}, {KRCardInfo::kGroup, "读书会", "北京"},
               {KRCardInfo::kFeedComment, "评论", "好书"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    info->setCardType(c.type);
    card->setCinfo(info);
    EXPECT_EQ(card->titleLabel->text(), c.title);
    EXPECT_EQ(card->detailLabel->text(), c.detail);
    EXPECT_EQ(card->cinfo(), info);
  }
}

class SheetRecorder : public KRUserOperationSheetDelegate {
 public:
  void userOperationSheetClickAt(const ui::IndexPath& p) override {
    heard.push_back(std::to_string(p.section) + "/" + std::to_string(p.row));
  }
  void sheetDisappear() override { heard.push_back("gone"); }
  std::vector<std::string> heard;
};

class MemberSheetTest : public test::ShellScreenTest {
 protected:
  void SetUp() override {
    showInNavigation(std::make_shared<ui::ViewController>());
    member = std::make_shared<KRUserInfo>();
    member->uid = "20002";
    member->setRealNickName("老周");
    member->gender = "m";
  }
  std::shared_ptr<KRUserOperationVc> open(bool payAttention, bool hideDelete) {
    auto sheet = KRUserOperationVc::load();
    sheet->setIsPayattenion(payAttention);
    sheet->setIshiddenDeleteBtn(hideDelete);
    sheet->setCardViewWith(member);
    sheet->setSheetDelg(recorder);
    driver.settle();
    return sheet;
  }
  std::shared_ptr<KRUserInfo> member;
  std::shared_ptr<SheetRecorder> recorder = std::make_shared<SheetRecorder>();
};

TEST_F(MemberSheetTest, EachButtonReportsItsSectionAndRowAndCloses) {
  for (int tag = 30; tag <= 36; ++tag) {
    SCOPED_TRACE(tag);
    auto sheet = open(false, false);
    ASSERT_EQ(sheet->superview(), window) << "shown over the key window";
    if (tag == 30) {
      EXPECT_TRUE(driver.isShowing("老周"));
      EXPECT_TRUE(driver.isShowing("男"));
      screenshot("member-sheet");
    }
    ASSERT_TRUE(driver.tap(driver.findByTag(tag)));
    EXPECT_FALSE(sheet->superview());
    EXPECT_EQ(recorder->heard.back(), "3/" + std::to_string(tag - 30));
  }
  EXPECT_EQ(recorder->heard.size(), 7u);
}

TEST_F(MemberSheetTest, AttentionTitleDeleteButtonAndTouchOutside) {
  auto sheet = open(true, true);
  EXPECT_TRUE(driver.isShowing("取消特别关注"));
  EXPECT_TRUE(sheet->buttonWithTag(KRUserOperationVc::kDeleteTag)->isHidden());
  driver.tapAt(ui::Point{160, 20});  // above the card
  EXPECT_FALSE(sheet->superview());
  EXPECT_EQ(recorder->heard, std::vector<std::string>{"gone"});

  auto again = open(false, false);
  EXPECT_TRUE(driver.isShowing("特别关注"));
  EXPECT_FALSE(again->buttonWithTag(KRUserOperationVc::kDeleteTag)->isHidden());
}

class MoreFunctionsTest : public test::ShellScreenTest {
 protected:
  void SetUp() override {
    base::UserDefaults::purgeSharedInstance();
    showInNavigation(std::make_shared<ui::ViewController>());
    panel = ChatMoreFunctionViews::initWithOwner(owner);
    window->addSubview(panel);
  }
  void TearDown() override { base::UserDefaults::purgeSharedInstance(); }
  void add(int count, std::vector<int>* pressed, std::optional<std::string> newKey = std::nullopt) {
    for (int i = 0; i < count; ++i) {
      const int tag = panel->numberOfItems();
      panel->addMoreFunctionButton("s_n_chat_btn_photo", std::nullopt, "功能" + std::to_string(tag),
                                   i == 0 ? newKey : std::nullopt, tag, [pressed, tag] { pressed->push_back(tag); },
                                   true);
    }
  }
  base::test::ScopedSandbox sandbox;
  std::shared_ptr<int> owner = std::make_shared<int>(0);
  std::shared_ptr<ChatMoreFunctionViews> panel;
};

TEST_F(MoreFunctionsTest, PagesOfEightAndAPageControlFromTwoPages) {
  std::vector<int> pressed;
  struct Step {
    int add;
    int pages;
    bool pageControlShown;
  } steps[] = {{1, 1, false}, {7, 1, false}, {1, 2, true}, {8, 3, true}};
  for (const auto& s : steps) {
    add(s.add, &pressed);
    SCOPED_TRACE(panel->numberOfItems());
    EXPECT_EQ(panel->numberOfPages(), s.pages);
    EXPECT_EQ(panel->pageControl->numberOfPages(), s.pages);
    EXPECT_EQ(panel->pageControl->isHidden(), !s.pageControlShown);
    EXPECT_EQ(panel->scrollView->contentSize().width, 320.0 * s.pages);
  }
  // Entry 9 (index 9) is the second of page 2: column 1, row 0.
  EXPECT_EQ(panel->viewWithTag(9)->superview()->frame(), (ui::Rect{320 + 80, 0, 80, 90}));
  // Entry 5 is page 1, row 1, column 1.
  EXPECT_EQ(panel->viewWithTag(5)->superview()->frame(), (ui::Rect{80, 90, 80, 90}));
  panel->fixEmptyFunctionItems();
  EXPECT_EQ(panel->numberOfItems(), 24);
  add(1, &pressed);
  EXPECT_EQ(panel->numberOfItems(), 18) << "fillers give their places up";
  panel->clearAllItems();
  EXPECT_EQ(panel->numberOfItems(), 0);
  EXPECT_TRUE(panel->pageControl->isHidden());
}

TEST_F(MoreFunctionsTest, TapsActForALiveOwnerAndTheNewMarkGoesOnce) {
  std::vector<int> pressed;
  add(3, &pressed, std::string("whisper_btn_is_clicked"));
  EXPECT_TRUE(panel->viewWithTag(ChatMoreFunctionViews::kNewMarkTagOffset + 0));
  ASSERT_TRUE(driver.tap(panel->viewWithTag(1)));
  EXPECT_EQ(pressed, std::vector<int>{1});
  panel->removeNewIconWithTag(0);
  EXPECT_FALSE(panel->viewWithTag(ChatMoreFunctionViews::kNewMarkTagOffset + 0));
  EXPECT_TRUE(base::UserDefaults::standard().boolForKey("whisper_btn_is_clicked"));
  // Made again, the entry comes without its mark.
  panel->clearAllItems();
  add(1, &pressed, std::string("whisper_btn_is_clicked"));
  EXPECT_FALSE(panel->viewWithTag(ChatMoreFunctionViews::kNewMarkTagOffset + 0));

  owner.reset();
  ASSERT_TRUE(driver.tap(panel->viewWithTag(0)));
  EXPECT_EQ(pressed, std::vector<int>{1}) << "no action once the owner is gone";
}

}  // namespace
}  // namespace parlix
