// Where the in-app web page takes the person's session, against the local
// service: a link tapped in a chat that leads to a route of the API runs
// nothing as the person (the proxy does not send the page there, and a
// page's own link reaches the route without the session), the route's
// answer shows as text, and the history it would have cleared stays.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "groups/test/GroupScreensTest.h"
#include "platform/net/Reachability.h"
#include "platform/web/WebView.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/RouteSupport.h"
#include "service/ServiceStore.h"
#include "web/KRCommonWebVc.h"
#include "web/KRWebSetup.h"

namespace parlix {
namespace kr_web_session_e2e_test {

constexpr const char* kAccount = "13800000961";
constexpr const char* kUid = "20961";
constexpr const char* kPeerAccount = "13800000962";
constexpr const char* kPeer = "20962";

class WebSessionTest : public test::GroupScreensTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    startWithAccounts("websession", {{kAccount, "pass-a", kUid, "阿青"}, {kPeerAccount, "pass-c", kPeer, "小C"}},
                      [](service::ServiceStore& store) {
                        wire::Meta meta;
                        meta.set_index("100001");
                        meta.set_type(std::string(1, '\x01'));
                        meta.set_from(kPeer);
                        meta.set_to(kUid);
                        meta.set_time(1700000000);
                        meta.set_content("周六去爬山吗？");
                        store.appendFolderItem(std::string(kUid) + "-conv-" + kPeer, "100001",
                                               meta.SerializeAsString());
                      });
    showSignedIn(kAccount, "pass-a", kUid);
    installWebScreens();
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
  }
  void TearDown() override {
    net::Reachability::setTestStatus(std::nullopt);
    GroupScreensTest::TearDown();
  }

  std::string apiBase() const { return host_->apiBaseUrl(); }

  // The items the service's history holds of the conversation with the peer, as the signed-in person asks.
  int historyItems() {
    service::ApiRequest ask;
    ask.method = "GET";
    ask.path = "/getHistoryMessage";
    ask.queryItems = {{"tId", kPeer}, {"type", "simple"}, {"num", "20"}};
    ask.headers = {{"Authorization", KorvaleEngine::shareInstance().currentMAuth().value_or("")}};
    const service::ApiReply reply = host_->api().dispatch(ask);
    wire::SyncResp history;
    if (reply.status != 200 || !history.ParseFromString(reply.body)) return -1;
    return history.serverchanges_size();
  }

  // Every request the web view sent to `path` went without the session.
  bool sessionNeverSentTo(std::string_view path) {
    for (const auto& r : host_->api().requests(path))
      if (r.hasHeader("Authorization")) return false;
    return true;
  }

  bool loaded(ui::WebView& web) {
    const bool done = waitTicking([&] { return !web.isLoading() && !web.pageText().empty(); });
    driver_.settle();
    return done;
  }
};

TEST_F(WebSessionTest, AChatLinkToAnApiRouteRunsNothingAsThePerson) {
  ASSERT_EQ(historyItems(), 1);
  const std::string link = apiBase() + "/delHistoryMessage?tId=" + kPeer + "&type=simple";
  host_->api().clearRequests();

  // Tapped in a chat: the page opens through the proxy, which sends it nowhere.
  KRMsgLinkerHandler::handleDealWithHref(link, nav_);
  driver_.settle();
  auto page = std::dynamic_pointer_cast<KRCommonWebVc>(nav_->topViewController());
  ASSERT_TRUE(page);
  auto web = page->mainWebView();
  ASSERT_TRUE(loaded(*web));
  EXPECT_NE(web->pageText().find("没有找到这个页面"), std::string::npos) << web->pageText();
  EXPECT_EQ(host_->api().requestCount("/proxy/redirect"), 1u);
  EXPECT_TRUE(sessionNeverSentTo("/proxy/redirect"));
  EXPECT_EQ(host_->api().requestCount("/delHistoryMessage"), 0u);

  // The same address followed as a page's own link reaches the route, but
  // without the session: it refuses, and its answer shows as text.
  web->navigateAsScript(link);
  ASSERT_TRUE(loaded(*web));
  ASSERT_EQ(host_->api().requestCount("/delHistoryMessage"), 1u);
  EXPECT_TRUE(sessionNeverSentTo("/delHistoryMessage"));
  EXPECT_NE(web->pageText().find("\"apistatus\""), std::string::npos) << web->pageText();
  EXPECT_NE(web->pageText().find(service::kErrorNotSignedIn), std::string::npos) << web->pageText();
  EXPECT_TRUE(web->anchors().empty());

  EXPECT_EQ(historyItems(), 1) << "the history with the peer stays";
}

}  // namespace kr_web_session_e2e_test
}  // namespace parlix
