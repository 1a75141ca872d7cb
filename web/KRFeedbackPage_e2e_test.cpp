// The service's feedback page in the in-app browser, as a person sends
// feedback: the page shows its text area and button, the typed text goes
// back to the local service with the details the page carried, and the page
// thanks; an empty text is asked for again. While the keyboard is up the
// text area and the button stay reachable above it, and a tap beside the
// inputs puts it away.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Utils/Common/KRMsgLinkerHandler.h"
#include "groups/test/GroupScreensTest.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Button.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextView.h"
#include "platform/web/WebView.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "service/SupportWebPages.h"
#include "testing/ui/Screenshots.h"
#include "web/KRCommonWebVc.h"
#include "web/KRWebSetup.h"

namespace parlix {
namespace kr_feedback_page_e2e_test {

constexpr const char* kAccount = "13800000941";
constexpr const char* kUid = "20941";

class FeedbackPageTest : public test::GroupScreensTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(startWithAccounts("feedbackpage", {{kAccount, "pass-f", kUid, "小林"}}));
    ASSERT_NO_FATAL_FAILURE(showSignedIn(kAccount, "pass-f", kUid));
    installWebScreens();
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    const std::string host = "127.0.0.1:" + std::to_string(host_->apiPort());
    DeploymentSettings::overrideForTests({{"web", {{"host", host}, {"supportUrl", "http://" + host + "/support"}}}});
  }
  void TearDown() override {
    net::Reachability::setTestStatus(std::nullopt);
    GroupScreensTest::TearDown();
  }

  // The feedback page opened as the about screen opens it.
  std::shared_ptr<ui::WebView> openFeedback(const std::string& details = "") {
    const std::string address =
        DeploymentSettings::text("web.supportUrl") + "?uid=" + kUid + "&px_version=9.9" + details;
    KRMsgLinkerHandler::handleDealWithHref(address, nav_);
    driver_.settle();
    auto page = std::dynamic_pointer_cast<KRCommonWebVc>(nav_->topViewController());
    if (!page) return nullptr;
    auto web = page->mainWebView();
    if (!shows(*web, "遇到问题或有建议")) return nullptr;
    return web;
  }
  bool shows(ui::WebView& web, std::string_view text) {
    const bool done =
        waitTicking([&] { return !web.isLoading() && web.pageText().find(text) != std::string::npos; });
    driver_.settle();
    return done;
  }
  std::shared_ptr<ui::TextView> textArea(ui::WebView& web) {
    for (const auto& v : web.formControlViews())
      if (auto area = std::dynamic_pointer_cast<ui::TextView>(v)) return area;
    return nullptr;
  }
};

TEST_F(FeedbackPageTest, TheTypedTextReachesTheServiceWithThePagesDetails) {
  auto web = openFeedback();
  ASSERT_TRUE(web);
  auto area = textArea(*web);
  ASSERT_TRUE(area) << "the page has a text area to write in";
  EXPECT_GT(area->frame().width(), 200);
  EXPECT_GE(area->frame().height(), 100);
  uitest::keepScreenshot(driver_, "feedback_page");

  // Sending nothing asks for the text again.
  ASSERT_TRUE(driver_.tap("提交"));
  ASSERT_TRUE(shows(*web, "请填写反馈内容"));
  EXPECT_TRUE(service::feedbackReceived(host_->store()).empty());

  area = textArea(*web);
  ASSERT_TRUE(area);
  ASSERT_TRUE(driver_.tap(area));
  ASSERT_TRUE(driver_.typeText("语音消息有时发不出去"));
  uitest::keepScreenshot(driver_, "feedback_page_typing");
  ASSERT_TRUE(driver_.tap("提交"));
  ASSERT_TRUE(shows(*web, "感谢你的反馈"));
  uitest::keepScreenshot(driver_, "feedback_page_sent");
  const auto received = service::feedbackReceived(host_->store());
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].content, "语音消息有时发不出去");
  EXPECT_EQ(received[0].details.value("uid", ""), kUid);
  EXPECT_EQ(received[0].details.value("px_version", ""), "9.9");
}

// Every detail the about screen sends, so the text area starts low on the
// page as it does on a phone.
TEST_F(FeedbackPageTest, TheKeyboardLeavesTheTextAndTheButtonReachableAndGoesOnATapBeside) {
  auto web = openFeedback("&telephone=13800000941&px_device=iPhone&px_system=8.1&px_network=WIFI");
  ASSERT_TRUE(web);
  auto area = textArea(*web);
  ASSERT_TRUE(area);
  auto scroll = web->scrollView();
  auto screenRect = [](const ui::View& v) { return v.convertRectTo(v.bounds(), nullptr); };
  ASSERT_GT(screenRect(*area).maxY(), ui::Keyboard::shownFrame().y()) << "the keyboard would cover the text area";

  ASSERT_TRUE(driver_.tap(area));
  ASSERT_TRUE(ui::Keyboard::isVisible());
  const double keyboardTop = ui::Keyboard::frame().y();
  EXPECT_LE(screenRect(*area).maxY(), keyboardTop) << "the text area being typed in shows above the keyboard";
  EXPECT_GE(screenRect(*area).y(), screenRect(*web).y());
  ASSERT_TRUE(driver_.typeText("键盘挡住了输入框"));
  uitest::keepScreenshot(driver_, "feedback_page_keyboard");

  // The rest of the form can be scrolled up above the keyboard.
  scroll->setContentOffset(scroll->maximumContentOffset());
  driver_.settle();
  auto send = driver_.find("提交");
  ASSERT_TRUE(send);
  EXPECT_LE(screenRect(*send).maxY(), keyboardTop) << "the button can be brought above the keyboard";
  uitest::keepScreenshot(driver_, "feedback_page_keyboard_button");

  // A tap on the page beside the inputs puts the keyboard away; the page
  // no longer scrolls past its end.
  scroll->setContentOffset({0, 0});
  driver_.settle();
  auto beside = web->convertPointTo({20, 20}, nullptr);
  driver_.tapAt(beside);
  driver_.settle();
  EXPECT_FALSE(ui::Keyboard::isVisible());
  EXPECT_EQ(scroll->contentInset().bottom, 0);
  EXPECT_EQ(area->text(), "键盘挡住了输入框") << "the typed text stays";
  uitest::keepScreenshot(driver_, "feedback_page_keyboard_gone");
  ASSERT_TRUE(driver_.tap("提交"));
  ASSERT_TRUE(shows(*web, "感谢你的反馈"));
}

}  // namespace kr_feedback_page_e2e_test
}  // namespace parlix
