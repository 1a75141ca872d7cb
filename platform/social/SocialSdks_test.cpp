// The Weibo and RuZodu stand-ins: scripted answers come back through URLs.

#include <gtest/gtest.h>

#include "platform/social/MailComposer.h"
#include "platform/social/MessageComposer.h"
#include "platform/social/RuZoduSDK.h"
#include "platform/social/WeiboSDK.h"

namespace parlix::social {
namespace social_sdks_test {

// Follows requests from registration to delegate with bare response URLs, which carry just a
// request number, so each answer comes from the script. It covers refusal before registration,
// URLs that match no pending request, a repeated URL and answers arriving out of order.
TEST(WeiboSDKTest, AuthorizationAnswerComesBackOnceThroughItsUrl) {
  WeiboSDK sdk;
  std::vector<std::string> opened;
  auto open = [&](const std::string& url) {
    opened.push_back(url);
    return true;
  };
  // Refused before a number is given out, which is why the first accepted request below is still
  // number 1.
  EXPECT_FALSE(sdk.sendAuthorizeRequest("r", "all", open)) << "not registered";
  ASSERT_TRUE(sdk.registerApp("2000000001"));
  WBAuthorizeResponse scripted;
  scripted.accessToken = "t1";
  scripted.userInfo = {{"refresh_token", "r1"}};
  // Has to come before the send, because the scripted response is copied into the pending answer
  // when the request leaves.
  sdk.setScriptedResponse(scripted);
  ASSERT_TRUE(sdk.sendAuthorizeRequest("r", "all", open));
  ASSERT_EQ(opened.size(), 1u);
  auto asked = WeiboSDK::parseAuthorizeURL(opened[0]);
  ASSERT_TRUE(asked) << opened[0];
  EXPECT_EQ(asked->appKey, "2000000001");
  EXPECT_EQ(asked->redirectURI, "r");
  EXPECT_EQ(asked->scope, "all");
  EXPECT_EQ(asked->request, 1u);

  struct Delegate : WeiboSDKDelegate {
    std::vector<WBAuthorizeResponse> got;
    void didReceiveWeiboResponse(const WBAuthorizeResponse& r) override { got.push_back(r); }
  } delegate;
  // Request 2 was never sent and "x" is not a number. Both are turned away without using up
  // request 1, so its real answer still gets through below.
  EXPECT_FALSE(sdk.handleOpenURL("wb2000000001://response?request=2", &delegate));
  EXPECT_FALSE(sdk.handleOpenURL("wb2000000001://response?request=x", &delegate));
  EXPECT_TRUE(sdk.handleOpenURL(sdk.responseURLForRequest(1), &delegate));
  // The first answer removed the pending entry, so the same URL now finds nothing and the delegate
  // count stays at one.
  EXPECT_FALSE(sdk.handleOpenURL(sdk.responseURLForRequest(1), &delegate)) << "answered once";
  ASSERT_EQ(delegate.got.size(), 1u);
  EXPECT_EQ(delegate.got[0].accessToken, "t1");
  EXPECT_EQ(delegate.got[0].userInfo["refresh_token"], "r1");
  // The overload taking two strings passes a null user info, and null is what comes back.
  EXPECT_FALSE(delegate.got[0].requestUserInfo) << "sent without user info";

  // The user info of each request comes back as that very object.
  auto first = std::make_shared<const nlohmann::json>(nlohmann::json::object());
  // Both objects are empty and equal in content, but shared_ptr equality compares addresses, so
  // mixing up the two requests would be noticed.
  auto second = std::make_shared<const nlohmann::json>(nlohmann::json::object());
  ASSERT_TRUE(sdk.sendAuthorizeRequest({"r", "all", first}, open));
  ASSERT_TRUE(sdk.sendAuthorizeRequest({"r", "all", second}, open));
  // Request 3 is answered before request 2, so got[1] must hold the second object and got[2] the
  // first. Handing answers out in sending order would fail here.
  EXPECT_TRUE(sdk.handleOpenURL(sdk.responseURLForRequest(3), &delegate));
  EXPECT_TRUE(sdk.handleOpenURL(sdk.responseURLForRequest(2), &delegate));
  ASSERT_EQ(delegate.got.size(), 3u);
  EXPECT_EQ(delegate.got[1].requestUserInfo, second);
  EXPECT_EQ(delegate.got[2].requestUserInfo, first);
}

// What the Weibo application answers rides back in the URL and wins over
// the script; the request's user info still comes back as the very object.
TEST(WeiboSDKTest, TheWeiboApplicationsAnswerComesBackInItsUrl) {
  WeiboSDK sdk;
  ASSERT_TRUE(sdk.registerApp("2000000001"));
  WBAuthorizeResponse scripted;
  // Differs from the token granted below, so the checks can tell which of the two answers reached
  // the delegate.
  scripted.accessToken = "scripted";
  sdk.setScriptedResponse(scripted);
  std::string opened;
  auto open = [&](const std::string& url) {
    opened = url;
    return true;
  };
  auto info = std::make_shared<const nlohmann::json>(nlohmann::json::object());
  // The redirect address has its own "&" and "=", which would split into extra query items if
  // building the URL did not escape them.
  ASSERT_TRUE(sdk.sendAuthorizeRequest({"http://example.test/cb?a=1&b=2", "invitation_write,follow", info}, open));
  auto asked = WeiboSDK::parseAuthorizeURL(opened);
  ASSERT_TRUE(asked) << opened;
  EXPECT_EQ(asked->redirectURI, "http://example.test/cb?a=1&b=2");
  EXPECT_EQ(asked->scope, "invitation_write,follow");

  WBAuthorizeResponse granted;
  granted.statusCode = 0;
  granted.userID = "5550101";
  // The "&" and "=" here and the space in the refresh token test the escaping on the way back as
  // well.
  granted.accessToken = "tok&en=1";
  granted.expirationDate = base::Date(2000000000);
  granted.userInfo = {{"refresh_token", "re fresh"}};
  struct Delegate : WeiboSDKDelegate {
    std::vector<WBAuthorizeResponse> got;
    void didReceiveWeiboResponse(const WBAuthorizeResponse& r) override { got.push_back(r); }
  } delegate;
  // Fails at the scheme, "wb2000000009" against "wb2000000001", before any pending answer is
  // looked up, so request 1 is still there for the next call.
  EXPECT_FALSE(sdk.handleOpenURL(WeiboSDK::responseURL("2000000009", asked->request, granted), &delegate))
      << "another application's answer";
  ASSERT_TRUE(sdk.handleOpenURL(WeiboSDK::responseURL(asked->appKey, asked->request, granted), &delegate));
  ASSERT_EQ(delegate.got.size(), 1u);
  const auto& got = delegate.got[0];
  EXPECT_EQ(got.statusCode, 0);
  EXPECT_EQ(got.userID, "5550101");
  EXPECT_EQ(got.accessToken, "tok&en=1");
  ASSERT_TRUE(got.expirationDate);
  EXPECT_EQ(got.expirationDate->timeIntervalSince1970(), 2000000000);
  // A const json must not be indexed with a key it lacks, so value with a default is used and a
  // missing entry shows up as an ordinary failed check.
  EXPECT_EQ(got.userInfo.value("refresh_token", ""), "re fresh");
  // The granted answer never put "uid" in its userInfo; handleOpenURL fills it in from the user
  // id.
  EXPECT_EQ(got.userInfo.value("uid", ""), "5550101");
  EXPECT_EQ(got.requestUserInfo, info);

  ASSERT_TRUE(sdk.sendAuthorizeRequest({"r", "s", info}, open));
  WBAuthorizeResponse cancelled;
  cancelled.statusCode = WeiboSDK::kStatusCancelled;
  // This is the second request accepted by this SDK object, hence number 2.
  ASSERT_TRUE(sdk.handleOpenURL(WeiboSDK::responseURL("2000000001", 2, cancelled), &delegate));
  ASSERT_EQ(delegate.got.size(), 2u);
  EXPECT_EQ(delegate.got[1].statusCode, WeiboSDK::kStatusCancelled);
  // A URL with a status builds its answer from nothing, so the scripted token must not fill the
  // gap left by a cancelled one.
  EXPECT_FALSE(delegate.got[1].accessToken);

  // Each URL breaks one condition: no client_id, a request that is not a number, a foreign scheme,
  // and a host other than "authorize".
  for (const char* other : {"weibosdk://authorize?request=1", "weibosdk://authorize?client_id=1&request=x",
                            "wb1://authorize?client_id=1&request=1", "weibosdk://login?client_id=1&request=1"}) {
    EXPECT_FALSE(WeiboSDK::parseAuthorizeURL(other)) << other;
  }
}

// Checks that registration comes before sending, and that a URL of another scheme neither counts
// as handled nor reaches the delegate: two URLs go in and one response comes out.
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

// Runs each way of finishing against fresh device state. The cancelled row scripts Sent on
// purpose, so a cancel that consulted the script would report the wrong result.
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
    // Goes before setSendResult, since a reset also puts the scripted result back to Sent. It
    // clears the previous row's record too, so the expected sizes start from zero.
    MessageComposer::resetForTesting();
    MessageComposer::setSendResult(c.scripted);
    MessageComposer composer;
    composer.recipients = {"13900000001", "13900000002"};
    composer.body = "come";
    std::vector<MessageComposeResult> told;
    composer.setFinishHandler([&](MessageComposeResult r) { told.push_back(r); });
    if (c.cancel) composer.cancel(); else composer.send();
    // Both calls come after the composer has finished and must change nothing. In the cancelled
    // row this send would otherwise record a message, as Sent is scripted.
    composer.send();
    composer.cancel();
    // Comparing whole vectors checks the result and that the handler ran exactly once.
    EXPECT_EQ(told, std::vector<MessageComposeResult>{c.told});
    // Stops the test on a wrong size, so element 0 below is not read from an empty vector.
    ASSERT_EQ(MessageComposer::sentMessages().size(), c.recorded);
    if (c.recorded) {
      EXPECT_EQ(MessageComposer::sentMessages()[0].recipients, composer.recipients);
      EXPECT_EQ(MessageComposer::sentMessages()[0].body, "come");
    }
  }
  // The device state outlives this test, so the defaults are put back for whatever runs next in
  // the process.
  MessageComposer::resetForTesting();
}

// Takes the same three endings as the message test and also follows an attachment into the
// recorded mail, then checks the mail setting and its reset.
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
      // A reference into the shared record, valid only until the next row's reset empties it.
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
  // The setting is only reported to callers; send does not consult it.
  MailComposer::setCanSendMail(false);
  EXPECT_FALSE(MailComposer::canSendMail());
  MailComposer::resetForTesting();
  EXPECT_TRUE(MailComposer::canSendMail()) << "a device has mail set up unless a test says otherwise";
}

}  // namespace
}  // namespace parlix::social
