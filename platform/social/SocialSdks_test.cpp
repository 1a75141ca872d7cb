// The Weibo and RuZodu stand-ins: scripted answers come back through URLs.

#include <gtest/gtest.h>

#include "platform/social/MailComposer.h"
#include "platform/social/MessageComposer.h"
#include "platform/social/RuZoduSDK.h"
#include "platform/social/WeiboSDK.h"

namespace parlix::social {
namespace social_sdks_test {

TEST(WeiboSDKTest, AuthorizationAnswerComesBackOnceThroughItsUrl) {
  WeiboSDK sdk;
  std::vector<std::string> opened;
  auto open = [&](const std::string& url) {
    opened.push_back(url);
    return true;
  };
  EXPECT_FALSE(sdk.sendAuthorizeRequest("r", "all", open)) << "not registered";
  ASSERT_TRUE(sdk.registerApp("2000000001"));
  WBAuthorizeResponse scripted;
  scripted.accessToken = "t1";
  scripted.userInfo = {{"refresh_token", "r1"}};
  sdk.setScriptedResponse(scripted);
  ASSERT_TRUE(sdk.sendAuthorizeRequest("r", "all", open));
  EXPECT_EQ(opened, (std::vector<std::string>{"wb2000000001://authorize?request=1"}));

  struct Delegate : WeiboSDKDelegate {
    std::vector<WBAuthorizeResponse> got;
    void didReceiveWeiboResponse(const WBAuthorizeResponse& r) override { got.push_back(r); }
  } delegate;
  EXPECT_FALSE(sdk.handleOpenURL("wb2000000001://response?request=2", &delegate));
  EXPECT_FALSE(sdk.handleOpenURL("wb2000000001://response?request=x", &delegate));
  EXPECT_TRUE(sdk.handleOpenURL(sdk.responseURLForRequest(1), &delegate));
  EXPECT_FALSE(sdk.handleOpenURL(sdk.responseURLForRequest(1), &delegate)) << "answered once";
  ASSERT_EQ(delegate.got.size(), 1u);
  EXPECT_EQ(delegate.got[0].accessToken, "t1");
  EXPECT_EQ(delegate.got[0].userInfo["refresh_token"], "r1");
  EXPECT_FALSE(delegate.got[0].requestUserInfo) << "sent without user info";

  // The user info of each request comes back as that very object.
  auto first = std::make_shared<const nlohmann::json>(nlohmann::json::object());
  auto second = std::make_shared<const nlohmann::json>(nlohmann::json::object());
  ASSERT_TRUE(sdk.sendAuthorizeRequest({"r", "all", first}, open));
  ASSERT_TRUE(sdk.sendAuthorizeRequest({"r", "all", second}, open));
  EXPECT_TRUE(sdk.handleOpenURL(sdk.responseURLForRequest(3), &delegate));
  EXPECT_TRUE(sdk.handleOpenURL(sdk.responseURLForRequest(2), &delegate));
  ASSERT_EQ(delegate.got.size(), 3u);
  EXPECT_EQ(delegate.got[1].requestUserInfo, second);
  EXPECT_EQ(delegate.got[2].requestUserInfo, first);
}

TEST(RuZoduSDKTest, OnlyItsOwnSchemeIsHandledAndRequestsAreRecorded) {
  RuZoduSDK sdk;
  EXPECT_FALSE(sdk.sendReq({{"type", "pay"}}));
  ASSERT_TRUE(sdk.registerApp("rz3c5e7a9b1d0f2e4c", "fenro"));
  struct Delegate : RuZoduSDKDelegate {
    int responses = 0;
    void onResp(const RuZoduResponse&) override { ++responses; }
  } delegate;
  sdk.respondWith({-2, "cancelled", {}});
  EXPECT_FALSE(sdk.handleOpenURL("rzother://pay", &delegate));
  EXPECT_TRUE(sdk.handleOpenURL("rz3c5e7a9b1d0f2e4c://pay?ret=0", &delegate));
  EXPECT_EQ(delegate.responses, 1);
  EXPECT_TRUE(sdk.sendReq({{"type", "pay"}}));
  EXPECT_EQ(sdk.sentRequests().size(), 1u);
}

TEST(MessageComposerTest, OnlyASuccessfulSendIsRecordedAndEachComposerFinishesOnce) {
  MessageComposer::resetForTesting();
  const struct {
    const char* what;
    MessageComposeResult scripted;
    bool cancel;
    MessageComposeResult told;
    size_t recorded;
  } cases[] = {
      {"sent", MessageComposeResult::Sent, false, MessageComposeResult::Sent, 1},
      {"failed", MessageComposeResult::Failed, false, MessageComposeResult::Failed, 0},
      {"cancelled", MessageComposeResult::Sent, true, MessageComposeResult::Cancelled, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MessageComposer::resetForTesting();
    MessageComposer::setSendResult(c.scripted);
    MessageComposer composer;
    composer.recipients = {"13900000001", "13900000002"};
    composer.body = "come";
    std::vector<MessageComposeResult> told;
    composer.setFinishHandler([&](MessageComposeResult r) { told.push_back(r); });
    if (c.cancel) composer.cancel(); else composer.send();
    composer.send();
    composer.cancel();
    EXPECT_EQ(told, std::vector<MessageComposeResult>{c.told});
    ASSERT_EQ(MessageComposer::sentMessages().size(), c.recorded);
    if (c.recorded) {
      EXPECT_EQ(MessageComposer::sentMessages()[0].recipients, composer.recipients);
      EXPECT_EQ(MessageComposer::sentMessages()[0].body, "come");
    }
  }
  MessageComposer::resetForTesting();
}

TEST(MailComposerTest, OnlyASuccessfulSendIsRecordedWithItsAttachmentsAndEachComposerFinishesOnce) {
  const struct {
    const char* what;
    MailComposeResult scripted;
    bool cancel;
    MailComposeResult told;
    size_t recorded;
  } cases[] = {
      {"sent", MailComposeResult::Sent, false, MailComposeResult::Sent, 1},
      {"failed", MailComposeResult::Failed, false, MailComposeResult::Failed, 0},
      {"cancelled", MailComposeResult::Sent, true, MailComposeResult::Cancelled, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MailComposer::resetForTesting();
    MailComposer::setSendResult(c.scripted);
    MailComposer composer;
    composer.setSubject("Data Export");
    composer.setMessageBody("the log", false);
    composer.addAttachmentData(base::dataFromString("line 1\n"), "text/plain", "log.txt");
    std::vector<MailComposeResult> told;
    composer.setFinishHandler([&](MailComposeResult r) { told.push_back(r); });
    if (c.cancel) composer.cancel(); else composer.send();
    composer.send();
    composer.cancel();
    EXPECT_EQ(told, std::vector<MailComposeResult>{c.told});
    ASSERT_EQ(MailComposer::sentMails().size(), c.recorded);
    if (c.recorded) {
      const Mail& sent = MailComposer::sentMails()[0];
      EXPECT_EQ(sent.subject, "Data Export");
      EXPECT_EQ(sent.body, "the log");
      EXPECT_FALSE(sent.isHTML);
      ASSERT_EQ(sent.attachments.size(), 1u);
      EXPECT_EQ(base::stringFromData(sent.attachments[0].data), "line 1\n");
      EXPECT_EQ(sent.attachments[0].mimeType, "text/plain");
      EXPECT_EQ(sent.attachments[0].fileName, "log.txt");
    }
  }
  MailComposer::setCanSendMail(false);
  EXPECT_FALSE(MailComposer::canSendMail());
  MailComposer::resetForTesting();
  EXPECT_TRUE(MailComposer::canSendMail()) << "a device has mail set up unless a test says otherwise";
}

}  // namespace
}  // namespace parlix::social
