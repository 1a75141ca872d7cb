// Sharing from the in-app web page itself: the page a person reads goes to
// a friend from the page's own "分享" button, through the chooser and the
// confirm panel, as the shared-page message and the comment after it.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Shell/KRRootSelectorViewController.h"
#include "Utils/Shell/KRSDKShareView.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/Button.h"
#include "web/KRCommonWebVc.h"
#include "web/test/WebShareTest.h"

namespace parlix::test {
namespace kr_common_web_vc_share_test {

using json = nlohmann::json;

class KRCommonWebVcShareTest : public WebShareTest {
 protected:
  void SetUp() override {
    WebShareTest::SetUp();
    const std::string plugins = base::Sandbox::documentsPath() + "/plugins";
    std::filesystem::create_directories(plugins);
    ASSERT_TRUE(base::file::writeAtomically(
        plugins + "/news.html",
        "<html><head><title>樱花开了</title></head><body><p>城市公园的樱花开了。</p></body></html>"));
    address = "file://" + plugins + "/news.html";
  }

  std::string address;
};

TEST_F(KRCommonWebVcShareTest, APageGoesToAFriendWithTheCommentAfterIt) {
  auto page = KRCommonWebVc::makeWithAddress(address);
  nav->pushViewController(page, false);
  driver.settle();
  ASSERT_TRUE(env_.runUntil([&] { return !page->mainWebView()->isLoading(); }));
  driver.settle();
  EXPECT_EQ(page->title(), "樱花开了");

  ASSERT_TRUE(driver.tap("分享"));
  driver.settle();
  auto sheet = page->shareFlow()->shareSheet();
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(driver.tap(sheet->sheetShareView->viewWithTag(20)));
  env_.runUntilIdle();
  driver.settle();
  auto selector = std::dynamic_pointer_cast<KRRootSelectorViewController>(nav->presentedViewController());
  ASSERT_TRUE(selector) << "the chooser comes from the page's navigation stack";
  EXPECT_EQ(selector->selectType(), 4);
  auto friendInfo = std::make_shared<KRUserInfo>();
  friendInfo->uid = "20002";
  friendInfo->setNickName("小王");
  page->shareFlow()->rootSelector(selector, friendInfo);
  env_.runUntilIdle();
  driver.settle();

  // The panel names the default title (the document's title is the title
  // bar's only) and the page's address.
  auto panel = page->shareFlow()->sharePanel();
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->title(), "分享网页链接");
  EXPECT_EQ(panel->subTitle(), address);
  EXPECT_EQ(panel->commentPlaceholder(), "给朋友留言");
  ASSERT_TRUE(driver.tap(panel->commentField()));
  ASSERT_TRUE(driver.typeText("周末去看"));
  ASSERT_TRUE(driver.tap(panel->confirmButton));
  env_.runUntilIdle();
  driver.settle();

  auto fetches = requestsTo("/proxy/fetch");
  ASSERT_FALSE(fetches.empty());
  const json described = {{"href", address}, {"desc", "樱花开了"}};
  ASSERT_NO_FATAL_FAILURE(answerLast("/proxy/fetch", ok(described)));
  auto sent = sentMessages();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]->msgType, 50003);
  const json body = json::parse(sent[0]->msgBody().value_or("null"));
  EXPECT_EQ(json::parse(body.at("body").get<std::string>()).at("data").at("object"), described);
  EXPECT_EQ(sent[1]->msgBody(), "周末去看");
  auto hud = ui::ProgressHUD::HUDForView(page->view());
  ASSERT_TRUE(hud) << "the result shows over the page";
  EXPECT_EQ(hud->labelText(), "已分享");
}

}  // namespace kr_common_web_vc_share_test
}  // namespace parlix::test
