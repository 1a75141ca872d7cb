// Block alerts: the blocks run after the alert is gone, by button index.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Utils/KRAlertView.h"
#include "Utils/test/UtilsViewTest.h"
#include "platform/ui/AlertView.h"

namespace parlix {
namespace kr_alert_view_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class KRAlertViewTest : public test::UtilsViewTest {
 protected:
  std::vector<std::string> calls;
  std::shared_ptr<KRAlertView> twoButtons() {
    return KRAlertView::make(
        "提示", "确定删除吗？", "取消", [this] { calls.push_back("cancel"); }, "确定",
        [this] { calls.push_back("ok"); });
  }
};

TEST_F(KRAlertViewTest, BlocksRunOnlyOnceTheAlertHasBeenDismissed) {
  struct Case {
    std::string button;
    std::string block;
  };
  for (const Case& c : {Case{"确定", "ok"}, Case{"取消", "cancel"}}) {
    calls.clear();
    auto alert = twoButtons();
    alert->show();
    driver.setSettlesAnimations(false);
    ASSERT_TRUE(driver.tapAlertButton(c.button));
    EXPECT_THAT(calls, IsEmpty()) << "the click itself runs nothing";
    env.advance(ui::AlertView::kDismissDuration);
    EXPECT_THAT(calls, ElementsAre(c.block));
    EXPECT_FALSE(alert->isVisible());
    EXPECT_TRUE(window->isKeyWindow());
    driver.setSettlesAnimations(true);
  }
}

TEST_F(KRAlertViewTest, OtherIndexesAndTheBlocklessFormRunNothing) {
  auto alert = twoButtons();
  alert->show();
  alert->dismissWithClickedButtonIndex(2, false);
  EXPECT_THAT(calls, IsEmpty());

  // Cancel only: its block still runs on dismissal.
  auto cancelOnly = KRAlertView::make("", "网络不给力", "好", [this] { calls.push_back("cancel"); });
  EXPECT_EQ(cancelOnly->numberOfButtons(), 1);
  cancelOnly->show();
  ASSERT_TRUE(driver.tapAlertButton("好"));
  EXPECT_THAT(calls, ElementsAre("cancel"));

  auto plain = KRAlertView::make("提示", "已保存", "好");
  EXPECT_EQ(plain->delegate(), nullptr);
  plain->show();
  ASSERT_TRUE(driver.tapAlertButton("好"));
  EXPECT_FALSE(plain->isVisible());
}

}  // namespace
}  // namespace parlix
