// The plug-in page and the VIP video page against the local service: a
// purchase link of the served page buys through the store stand-in, the
// service grants it and the video opens (at once the second time), the page
// shows it as bought on reload; the links each page loads, ignores or hands
// on; the road's HUD texts and tips; the network note; the reload on a
// membership bought elsewhere; the height and inset rules of the container.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRGroupContainerScreens.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Shell/KRProductManager.h"
#include "Utils/Shell/test/StorePurchasesTest.h"
#include "groups/test/GroupScreensTest.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Url.h"
#include "platform/net/Reachability.h"
#include "platform/sys/PaymentQueue.h"
#include "platform/sys/StoreReceipt.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "service/ApiServer.h"
#include "service/ServiceStore.h"
#include "service/WebProducts.h"
#include "testing/ui/Screenshots.h"
#include "web/GroupStarHomeViewController.h"
#include "web/GroupVipVideoViewController.h"
#include "web/KRCommonWebVc.h"
#include "web/KRPluginViewController.h"
#include "web/KRWebPurchase.h"
#include "web/KRWebAddress.h"
#include "web/KRWebSetup.h"
#include "web/KRWebViewWithProductVc.h"

namespace parlix {
namespace kr_web_purchase_pages_e2e_test {

using nlohmann::json;

// These ids seed the service and the store in SetUp and come back in the expectations, so a change
// here reaches both sides.
constexpr const char* kAccount = "13800000931";
constexpr const char* kUid = "20931";
constexpr const char* kGid = "9301";
constexpr const char* kLessonPrice = "com.parlix.course.one";
constexpr const char* kFilmPrice = "com.parlix.video.one";
constexpr const char* kLessonVideo = "http://v.example/lesson-1";

class WebPurchasePagesTest : public test::GroupScreensTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    // One fresh key pair joins the two sides: the store gets the private key and the service the
    // public one, so that a receipt from an approved purchase passes the service's check.
    keys_ = *sys::StoreReceipt::makeKeyPair();
    adjustService_ = [this](service::ServiceHostOptions& options) {
      options.payments.receiptPublicKeyPem = keys_.publicKeyPem;
    };
    // The price ids here must match those of the products added to the service below, because a
    // purchase names the same price id to both.
    test::openStore({{kLessonPrice, "6", "第一课"}, {kFilmPrice, "12", "纪录片"}}, keys_.privateKeyPem);
    startWithAccounts("webpurchase", {{kAccount, "pass-a", kUid, "阿凯"}}, [](service::ServiceStore& store) {
      service::ServiceStore::Group group;
      group.gid = kGid;
      group.owner = kUid;
      // The group's props are a JSON text inside the JSON, which is why the object is dumped
      // before it is stored.
      const json props = {{"plugins", json::array({{{"name", "课程"}, {"client_id", "course"}}})}};
      group.info = {{"name", "读书会"}, {"cat1", 2}, {"maxMembers", 200}, {"props", props.dump()}};
      store.putGroup(group, {kUid});
      // The lesson has type 3 and belongs to the "course" plug-in; the film has type 2 and an
      // empty plug-in id. The purchase tests rely on these types, and on type 4 matching neither
      // product.
      service::WebProducts::addProduct(store, {"lesson-1", 3, kLessonPrice, kGid, "course", "第一课", kLessonVideo});
      service::WebProducts::addProduct(store, {"film-1", 2, kFilmPrice, kGid, "", "纪录片", "http://v.example/film-1"});
    });
    // A fatal assertion inside a helper only leaves that helper, so SetUp has to look for it
    // before it tries to sign in.
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(showSignedIn(kAccount, "pass-a", kUid));
    // Has to come before a test makes a page through the factories: the openers cast the result to
    // the real page class and get null for anything else.
    installWebScreens();
    engine_ = KorvaleEngine::shareInstancePtr();
    // The recorder lists the payments that reach the store, so its size shows whether a tap asked
    // for money.
    payments_ = test::signInToStore();
  }
  void TearDown() override {
    // The network status is forced through a static call and would outlast the test, so it is
    // cleared here, where a test that stopped early also passes.
    net::Reachability::setTestStatus(std::nullopt);
    // The page and its owner go before the store and the service they talk to are closed.
    page_.reset();
    owner_.reset();
    test::closeStore();
    GroupScreensTest::TearDown();
  }

  // The plug-in page as the container makes it: a tab inside its owner,
  // which is on the navigation stack.
  void openPluginPage() {
    owner_ = std::make_shared<ui::ViewController>();
    nav_->pushViewController(owner_, false);
    KRGroupContainerScreens::PluginPageArgs args;
    // The same engine call gives isSignedInPage its pattern, so this is one of the service's own
    // pages.
    args.address = engine_->assemblePluginUrl(kGid, "course");
    args.pluginIndex = 2;
    args.groupInfo = std::make_shared<KRGroupInfo>();
    args.groupInfo->setGroupId(std::string(kGid));
    args.owner = owner_;
    page_ = std::dynamic_pointer_cast<KRPluginViewController>(
        KRScreenFactories::make(KRGroupContainerScreens::kPluginPage, args));
    ASSERT_TRUE(page_) << "the real page is registered";
    // The test does the container's part by hand: the child relation, the view inside the owner's
    // view, and the frame. Without a frame the links would have no place where they could be
    // tapped.
    owner_->addChildViewController(page_);
    owner_->view()->addSubview(page_->view());
    page_->view()->setFrame(owner_->view()->bounds());
    driver_.settle();
    ASSERT_TRUE(loaded(*page_->webview));
  }
  bool loaded(ui::WebView& web) {
    // Not loading is no proof by itself, as a web view that has not begun is not loading either;
    // the page text shows that something arrived.
    const bool done = waitTicking([&] { return !web.isLoading() && !web.pageText().empty(); });
    driver_.settle();
    return done;
  }
  std::string hrefOf(ui::WebView& web, std::string_view text) {
    for (const auto& anchor : web.anchors())
      if (anchor.text == text) return anchor.href;
    // With no such link the text is empty, so the callers' prefix and equality checks fail with a
    // plain message.
    return "";
  }
  // Asks the page's delegate method directly, as a click would. The answer says only whether the
  // link may load; a purchase, a push or a presented page still happens as a side effect.
  bool decide(const std::string& link) {
    return page_->shouldStartLoad(*page_->webview, ui::WebRequest::withURL(link), ui::WebNavigationType::LinkClicked);
  }
  // The number is the running total since SetUp, not the payments since the last call: the second
  // purchase of a test waits for 2. The wait is needed because the payment may reach the store
  // after the link's decision has returned.
  bool storeAsked(size_t payments) {
    const bool done = waitTicking([&] { return payments_->started.size() == payments; });
    driver_.settle();
    return done;
  }
  // Settles the newest payment, so storeAsked has to succeed first. The assertions here leave only
  // this function, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void answer(sys::PurchaseOutcome outcome) {
    ASSERT_FALSE(payments_->started.empty());
    ASSERT_TRUE(sys::PaymentQueue::defaultQueue().resolve(payments_->started.back()->transactionIdentifier, outcome));
  }
  std::string hudText(const std::shared_ptr<ui::ProgressHUD>& hud) { return hud ? hud->labelText() : ""; }
  // A person's tap on the page's link showing `text`, where the page lays it out.
  bool tapLink(ui::WebView& web, std::string_view text) {
    for (const auto& anchor : web.anchors()) {
      // A link without a laid-out frame cannot be hit, so the search goes on to a later one with
      // the same text.
      if (anchor.text != text || anchor.frame.isEmpty()) continue;
      // The anchor's frame is in the coordinates of the scroll view's first subview; converting
      // its centre with a null target gives the point the driver taps.
      driver_.tapAt(web.scrollView()->subviews()[0]->convertPointTo(anchor.frame.center(), nullptr));
      driver_.settle();
      return true;
    }
    return false;
  }
  // The video page presented over the stack, when it is one.
  std::shared_ptr<KRWebViewWithProductVc> videoPage() const {
    // Null both when nothing is presented and when the presented screen is of another class, so
    // one check covers both.
    return std::dynamic_pointer_cast<KRWebViewWithProductVc>(nav_->presentedViewController());
  }
  // The screen last pushed.
  const KRPlaceholderScreen* pushed() const {
    // The group's VIP screen is a placeholder in these tests; it records the arguments it was made
    // with, which is how the group id can be checked. Null when the top screen is a real one.
    return dynamic_cast<const KRPlaceholderScreen*>(nav_->viewControllers().back().get());
  }

  // Kept as a member because the adjustService_ lambda reads it through the fixture.
  sys::StoreReceipt::KeyPair keys_;
  std::shared_ptr<KorvaleEngine> engine_;
  std::shared_ptr<test::PaymentRecorder> payments_;
  // The page holds its owner weakly, so the fixture keeps a strong pointer for as long as the page
  // is tested.
  std::shared_ptr<ui::ViewController> owner_;
  std::shared_ptr<KRPluginViewController> page_;
};

// Follows one product through its three states on the page: not bought, bought on this page but
// still shown with its purchase link, and served as bought after a reload.
TEST_F(WebPurchasePagesTest, APluginPurchaseBuysOpensTheVideoAndASecondTapOpensItAtOnce) {
  ASSERT_NO_FATAL_FAILURE(openPluginPage());
  const std::string buy = hrefOf(*page_->webview, "购买");
  ASSERT_TRUE(buy.starts_with("parlix://purchase?data=")) << page_->webview->pageText();

  // The link is never loaded; the page covers itself while the store buys.
  EXPECT_FALSE(decide(buy));
  // The HUD text is read while the payment is still open; once it is answered, the road replaces
  // or hides the HUD.
  ASSERT_TRUE(storeAsked(1));
  EXPECT_EQ(hudText(page_->progressHud), KRWebPurchase::kRequesting);
  uitest::keepScreenshot(driver_, "plugin_page_purchase_hud");
  ASSERT_NO_FATAL_FAILURE(answer(sys::PurchaseOutcome::Approve));
  // The video appears only after two answers, the store's and then the service's, so the test
  // waits for the page instead of checking straight after the approval.
  ASSERT_TRUE(waitTicking([&] { return videoPage() != nullptr; }));
  driver_.settle();
  EXPECT_FALSE(page_->progressHud);
  // The real page, reaching the video through the proxy.
  EXPECT_EQ(videoPage()->URL(), web_address::proxiedURL(kLessonVideo));
  // The list takes the product id, not the price id, and this is what the second tap is matched
  // against.
  EXPECT_EQ(page_->purchasedVideos, std::vector<std::string>{"lesson-1"});
  EXPECT_FALSE(KRProductManager::shareInstance().getEncodeTransactionReceiptByKey("lesson-1", kLessonPrice))
      << "the granted receipt is dropped";

  nav_->dismissViewController(false);
  driver_.settle();
  // The link is the one from before the purchase. Its product id is now in purchasedVideos, so no
  // payment is started and the video is presented without a HUD.
  EXPECT_FALSE(decide(buy));
  driver_.settle();
  ASSERT_TRUE(videoPage());
  EXPECT_EQ(videoPage()->URL(), web_address::proxiedURL(kLessonVideo));
  // Still 1, the payment from the first tap.
  EXPECT_EQ(payments_->started.size(), 1u) << "no second purchase";
  EXPECT_FALSE(page_->progressHud);
  nav_->dismissViewController(false);
  driver_.settle();

  // The service now serves it as bought.
  page_->reloadWebView();
  ASSERT_TRUE(loaded(*page_->webview));
  EXPECT_NE(page_->webview->pageText().find("已购买"), std::string::npos) << page_->webview->pageText();
  EXPECT_EQ(hrefOf(*page_->webview, "观看"),
            host_->apiBaseUrl() + "/proxy/redirect?url=http%3A%2F%2Fv.example%2Flesson-1&client_id=course")
      << "the service's page links the video through its proxy";
}

// The same road tapped on the rendered page of a paid group: the purchase
// link buys and opens the video, a second tap opens it at once, and the
// membership link opens the group's VIP page.
TEST_F(WebPurchasePagesTest, TappedLinksOfTheRenderedPageBuyOpenTheVideoAndTheMembership) {
  // Set before the page is opened, because the page is loaded once and its membership link is
  // tapped further down without a reload.
  ASSERT_TRUE(host_->store().updateGroup(kGid, {{"needPay", 1}}));
  ASSERT_NO_FATAL_FAILURE(openPluginPage());
  ASSERT_TRUE(tapLink(*page_->webview, "购买")) << page_->webview->pageText();
  ASSERT_TRUE(storeAsked(1));
  ASSERT_NO_FATAL_FAILURE(answer(sys::PurchaseOutcome::Approve));
  ASSERT_TRUE(waitTicking([&] { return videoPage() != nullptr; }));
  driver_.settle();
  EXPECT_EQ(videoPage()->URL(), web_address::proxiedURL(kLessonVideo));
  EXPECT_EQ(page_->purchasedVideos, std::vector<std::string>{"lesson-1"});
  nav_->dismissViewController(false);
  driver_.settle();

  // The page has not been loaded again, so it still shows the purchase link for a product that is
  // already bought.
  ASSERT_TRUE(tapLink(*page_->webview, "购买"));
  ASSERT_TRUE(videoPage()) << "opened at once";
  EXPECT_EQ(payments_->started.size(), 1u);
  nav_->dismissViewController(false);
  driver_.settle();

  // The depth is taken after the video is dismissed, so the one extra screen can only come from
  // the membership link.
  const size_t depth = nav_->viewControllers().size();
  ASSERT_TRUE(tapLink(*page_->webview, "开通会员")) << page_->webview->pageText();
  ASSERT_EQ(nav_->viewControllers().size(), depth + 1);
  ASSERT_TRUE(pushed());
  EXPECT_EQ(pushed()->className(), "GroupVIPViewController");
  auto* args = pushed()->args(KRScreenFactories::kGroupVIP);
  ASSERT_TRUE(args && args->groupInfo);
  EXPECT_EQ(args->groupInfo->groupId(), kGid);
  EXPECT_FALSE(page_->webview->isLoading()) << "the links are never loaded";
}

TEST_F(WebPurchasePagesTest, ThePluginPageLoadsIgnoresOrHandsOnEachKindOfLink) {
  ASSERT_NO_FATAL_FAILURE(openPluginPage());
  // Each row gives a link, whether the web view may load it, and the screen it should push. The
  // rows fix two rules about case: the scheme matches in capitals too, but "Member" is not
  // "member" and is ignored.
  struct Case {
    const char* link;
    bool loads;
    std::string pushedKind;  // "" : nothing pushed
    std::string gid;         // of a pushed membership page
  } cases[] = {
      {"http://news.example/a", true, "", ""},
      {"parlix://other/1", false, "", ""},
      {"parlix://Member/1001", false, "", ""},
      {"parlix://purchase", false, "", ""},
      // The group id without the member link's query.
      {"PARLIX://member/1001?from=a/b", false, "GroupVIPViewController", "1001"},
      {"parlix://member/1002", false, "GroupVIPViewController", "1002"},
      {"fenro://nowhere?x=1", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    // Measured anew for each row; the pop at the end of the loop brings the stack back, so rows do
    // not depend on each other.
    const size_t depth = nav_->viewControllers().size();
    EXPECT_EQ(decide(c.link), c.loads);
    driver_.settle();
    EXPECT_EQ(payments_->started.size(), 0u);
    if (c.pushedKind.empty()) {
      EXPECT_EQ(nav_->viewControllers().size(), depth);
      continue;
    }
    ASSERT_EQ(nav_->viewControllers().size(), depth + 1);
    ASSERT_TRUE(pushed());
    EXPECT_EQ(pushed()->className(), c.pushedKind);
    auto* args = pushed()->args(KRScreenFactories::kGroupVIP);
    ASSERT_TRUE(args && args->groupInfo);
    EXPECT_EQ(args->groupInfo->groupId(), c.gid);
    nav_->popViewController(false);
    driver_.settle();
  }
}

// Goes through the refusals in the order of the road: the two checks before the store, a failure
// in the store, then a refusal by the service. Each leaves the page without a HUD and with its own
// tip.
TEST_F(WebPurchasePagesTest, PurchaseFailuresShowTheirTips) {
  ASSERT_NO_FATAL_FAILURE(openPluginPage());
  // The JSON is percent-encoded as a form value, so that its quotes, braces and any "&" cannot
  // break up the link's query.
  auto link = [](const json& data) {
    return "parlix://purchase?data=" + base::percentEncode(data.dump(), base::CharacterSet::urlFormValueAllowed());
  };
  // Refused before the store: no HUD, no payment.
  for (const auto& [data, tip] : std::vector<std::pair<json, std::string_view>>{
           {{{"priceID", kLessonPrice}, {"productID", "lesson-1"}}, KRWebPurchase::kNoProductType},
           {{{"productType", 3}, {"productID", "lesson-1"}}, KRWebPurchase::kNoProduct},
       }) {
    SCOPED_TRACE(std::string(tip));
    // The first row has a price but no type, the second a type but no price, so each row trips
    // exactly one check.
    EXPECT_FALSE(decide(link(data)));
    driver_.settle();
    EXPECT_FALSE(page_->progressHud);
    EXPECT_TRUE(driver_.isShowing(tip));
    // Time is moved on so that this tip is gone before the next one is looked for.
    driver_.env().advance(3);
    driver_.settle();
  }
  EXPECT_TRUE(payments_->started.empty());

  // The store fails: the error's text.
  const json lesson = {{"productType", 3}, {"priceID", kLessonPrice}, {"productID", "lesson-1"}, {"videoUrl", kLessonVideo}};
  decide(link(lesson));
  ASSERT_TRUE(storeAsked(1));
  ASSERT_NO_FATAL_FAILURE(answer(sys::PurchaseOutcome::Fail));
  // The HUD is hidden just before the tip is shown, in the same callback, so an empty slot means
  // the tip is due.
  ASSERT_TRUE(waitTicking([&] { return !page_->progressHud; }));
  driver_.settle();
  // The plug-in page's rules set tipFromStoreError, so the store's text appears instead of
  // kPayFailed.
  EXPECT_TRUE(driver_.isShowing(KRProductManager::kPurchaseFailedText));
  driver_.env().advance(3);

  // The service refuses a product it does not sell: the receipt is dropped.
  json other = lesson;
  // No product of type 4 was seeded, so the service answers without an error but grants nothing.
  // The approved payment is therefore finished, and its receipt is gone, although the purchase is
  // refused.
  other["productType"] = 4;
  decide(link(other));
  ASSERT_TRUE(storeAsked(2));
  ASSERT_NO_FATAL_FAILURE(answer(sys::PurchaseOutcome::Approve));
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(KRWebPurchase::kReceiptRefused); }));
  EXPECT_FALSE(page_->progressHud);
  // A refusal must not mark the product as bought, or the next tap would open the video without a
  // purchase.
  EXPECT_TRUE(page_->purchasedVideos.empty());
  EXPECT_FALSE(nav_->presentedViewController());
  EXPECT_FALSE(KRProductManager::shareInstance().getEncodeTransactionReceiptByKey("lesson-1", kLessonPrice));
}

// Moves the network from reachable to unreachable and back, and checks that the note follows on a
// tapped link and on the page's appearance.
TEST_F(WebPurchasePagesTest, TheNetworkNoteComesWithALinkAndGoesWhenThePageAppearsOnline) {
  ASSERT_NO_FATAL_FAILURE(openPluginPage());
  // Set only after the page has loaded online, so the web view and its frame are already there for
  // the note to be placed against.
  net::Reachability::setTestStatus(net::NotReachable);
  EXPECT_TRUE(decide("http://news.example/a")) << "a link tapped offline still loads";
  ASSERT_TRUE(page_->hasnoNetWork);
  ASSERT_TRUE(page_->networkNoteView->superview());
  // The note is placed from the web view's top, so a web view at y 0 puts it at 39.
  EXPECT_EQ(page_->networkNoteView->frame().y(), page_->webview->frame().y() + KRPluginViewController::kNoteOffset);
  EXPECT_TRUE(driver_.isShowing(KRPluginViewController::kNoNetworkText));
  decide("http://news.example/b");
  // The second offline link must find the note already in place; a second copy among the subviews
  // would make the count 2.
  EXPECT_EQ(std::count(page_->view()->subviews().begin(), page_->view()->subviews().end(), page_->networkNoteView), 1);
  driver_.settle();
  uitest::keepScreenshot(driver_, "plugin_page_network_note");

  // Shown again offline: the note stays.
  page_->viewWillAppear(false);
  EXPECT_TRUE(page_->networkNoteView->superview());
  net::Reachability::setTestStatus(net::ReachableViaWiFi);
  // The page tests the network again when it appears; going from offline to online removes the
  // note and also starts a new load.
  page_->viewWillAppear(false);
  EXPECT_FALSE(page_->hasnoNetWork);
  EXPECT_FALSE(page_->networkNoteView->superview());
  EXPECT_TRUE(page_->webview->isLoading()) << "reloaded";
  ASSERT_TRUE(loaded(*page_->webview));
}

TEST_F(WebPurchasePagesTest, AMembershipBoughtAnywhereReloadsThePage) {
  ASSERT_NO_FATAL_FAILURE(openPluginPage());
  EXPECT_FALSE(page_->webview->isLoading());
  // The post runs its observers before it returns, so the reload already shows on the next line
  // without a wait.
  base::NotificationCenter::defaultCenter().post(KRProductManager::kMemberPaySuccessNotification, nullptr, nullptr,
                                                 std::any(std::string("1")));
  EXPECT_TRUE(page_->webview->isLoading());
  ASSERT_TRUE(loaded(*page_->webview));
  // Once destroyed, the page hears nothing.
  std::weak_ptr<KRPluginViewController> gone = page_;
  // The owner and its view hold the page as well as page_ does. All three have to let go,
  // otherwise the reset would not destroy the page and the weak pointer would not expire.
  page_->removeFromParentViewController();
  page_->view()->removeFromSuperview();
  page_.reset();
  // Posted with no page left: the observation is a scoped member of the page and ends with it, so
  // the post must find no handler that touches the destroyed object.
  base::NotificationCenter::defaultCenter().post(KRProductManager::kMemberPaySuccessNotification, nullptr, nullptr,
                                                 std::any(std::string("1")));
  EXPECT_TRUE(gone.expired());
}

// Checks the height the container takes off, the inset for its title buttons, and the switch
// between tabs, all on one open page.
TEST_F(WebPurchasePagesTest, TheContainerTakesHeightAndInsetsTheTop) {
  ASSERT_NO_FATAL_FAILURE(openPluginPage());
  const double screen = ui::Screen::mainScreen().bounds().height();
  // The height of 300 is there to be replaced; only the top, 64, enters the result. On a screen
  // 568 points high the page measures 568 - 64 = 504, and with 49 taken off it becomes 455.
  page_->view()->setFrame(ui::Rect(0, 64, 320, 300));
  page_->setSubViewTableViewDelHeight(49);
  page_->viewWillAppear(false);
  EXPECT_EQ(page_->originalFrameHeight, screen - 64) << "with a height taken off, the screen below the page's top";
  EXPECT_EQ(page_->view()->frame().height(), screen - 64 - 49);
  // With nothing taken off, the height returns to the measure kept in originalFrameHeight.
  // Measuring again from the shortened frame would lose 49 points each time.
  page_->setSubViewTableViewDelHeight(0);
  page_->viewWillAppear(false);
  EXPECT_EQ(page_->view()->frame().height(), screen - 64) << "the first measure is kept";

  auto scroll = page_->webview->scrollView();
  // The inset the web view had at first; the title buttons' height is added to it, so 39 over an
  // original 0 gives a top inset of 39 and an offset of -39.
  const double top = page_->originalInset.top;
  page_->titleButtonFrameChanged(39);
  EXPECT_EQ(scroll->contentInset().top, 39 + top);
  EXPECT_EQ(scroll->scrollIndicatorInsets().top, 39 + top);
  EXPECT_EQ(scroll->contentOffset().y, -(39 + top)) << "at the top, it stays at the top";
  scroll->setContentOffset({0, 100});
  // The sum starts from the original inset, not the current one, so a height of 0 takes the added
  // 39 away again.
  page_->titleButtonFrameChanged(0);
  EXPECT_EQ(scroll->contentInset().top, top);
  EXPECT_EQ(scroll->contentOffset().y, 100) << "scrolled down, it stays";

  page_->switchViewToShow(true);
  // Only the tab on show should answer the tap that scrolls to the top; with several such scroll
  // views in one window the system scrolls none of them.
  EXPECT_TRUE(scroll->scrollsToTop());
  page_->switchViewToShow(false);
  EXPECT_FALSE(scroll->scrollsToTop());
  EXPECT_FALSE(page_->isHasNormalTitle());
}

// The same account, group and products, seen through the web page that is pushed on the stack
// instead of placed in the container. Its rules differ: it reloads after a purchase and keeps no
// list of bought products.
class ProductPageTest : public WebPurchasePagesTest {
 protected:
  // The page as the group home pushes it for a plug-in's banner.
  std::shared_ptr<KRWebViewWithProductVc> openProductPage() {
    KRScreenFactories::CommonWebArgs args;
    args.address = engine_->assemblePluginUrl(kGid, "course");
    // Marks the load as one the application opens itself; the session test below depends on it, as
    // the address alone does not earn the session.
    args.signedInPage = true;
    auto page = std::dynamic_pointer_cast<KRWebViewWithProductVc>(
        KRScreenFactories::make(KRScreenFactories::kWebViewWithProduct, args));
    // The cast gives null for any other screen, and the tests assert on the result before they use
    // it.
    if (!page) return nullptr;
    nav_->pushViewController(page, false);
    driver_.settle();
    waitTicking([&] { return !page->mainWebView()->isLoading(); });
    driver_.settle();
    return page;
  }
  static bool decideOn(KRWebViewWithProductVc& page, const std::string& link) {
    return page.shouldStartLoad(*page.mainWebView(), ui::WebRequest::withURL(link), ui::WebNavigationType::LinkClicked);
  }
  static std::string purchaseLink(const json& data) {
    return "parlix://purchase?data=" + base::percentEncode(data.dump(), base::CharacterSet::urlFormValueAllowed());
  }
};

// The plug-in page the group's page opens is the service's own and gets
// the session, loaded directly; the same address tapped in a chat goes
// through the proxy and reaches the page without it.
TEST_F(ProductPageTest, OnlyThePluginPageTheAppOpensCarriesTheSession) {
  const std::string address = engine_->assemblePluginUrl(kGid, "course");
  auto& api = host_->api();
  // Cleared so that the counts below belong to this page alone and not to the sign-in or set-up.
  api.clearRequests();
  auto page = openProductPage();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->URL(), address);
  auto loads = api.requests("/app/plugin/load");
  ASSERT_EQ(loads.size(), 1u);
  // Without a session the expected value is "?", which no real header matches, so the check cannot
  // pass on two empty texts.
  EXPECT_EQ(loads[0].header("Authorization"), engine_->currentMAuth().value_or("?"));
  EXPECT_EQ(api.requestCount("/proxy/redirect"), 0u);
  // A prefix test: rfind from position 0 returns 0 only when the link begins with this text.
  EXPECT_EQ(hrefOf(*page->mainWebView(), "购买").rfind("parlix://purchase?data=", 0), 0u)
      << page->mainWebView()->pageText();
  nav_->popViewController(false);
  driver_.settle();

  // The count starts again for the second way in, with the same address.
  api.clearRequests();
  KRMsgLinkerHandler::handleDealWithHref(address, nav_);
  driver_.settle();
  auto fromChat = std::dynamic_pointer_cast<KRCommonWebVc>(nav_->topViewController());
  ASSERT_TRUE(fromChat);
  ASSERT_TRUE(loaded(*fromChat->mainWebView()));
  // One request at the proxy and one at the plug-in page show the whole way: the proxy passes the
  // request on, and neither step carries the session.
  ASSERT_EQ(api.requestCount("/proxy/redirect"), 1u);
  EXPECT_FALSE(api.requests("/proxy/redirect")[0].hasHeader("Authorization"));
  loads = api.requests("/app/plugin/load");
  ASSERT_EQ(loads.size(), 1u) << "the proxy sent the page on to the plug-in page";
  EXPECT_FALSE(loads[0].hasHeader("Authorization"));
}

// The counterpart of the plug-in page's link table. Here "fenro" links and unknown "parlix" hosts
// load, where the plug-in page keeps them back.
TEST_F(ProductPageTest, MemberLinksOpenTheGroupsPageAndEveryOtherLinkLoads) {
  auto page = openProductPage();
  ASSERT_TRUE(page) << "the real page is registered";
  // A non-empty gid also stands for "a membership page is pushed". Both forms of the member link,
  // with a query and with an extra path part, have to give the bare id.
  struct Case {
    const char* link;
    bool loads;
    std::string gid;  // of a pushed membership page
  } cases[] = {
      {"http://news.example/a", true, ""},
      {"fenro://nowhere?x=1", true, ""},
      {"FENRO://group/1", true, ""},
      {"parlix://other/1", true, ""},
      {"parlix://Member/1001", true, ""},  // the host is compared as written
      {"parlix://purchase", false, ""},    // nothing to read: ignored
      {"PARLIX://member/1001?from=a/b", false, "1001"},
      {"parlix://member/group/1002", false, "1002"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    const size_t depth = nav_->viewControllers().size();
    EXPECT_EQ(decideOn(*page, c.link), c.loads);
    driver_.settle();
    // Covers the purchase link without data, which is neither loaded nor sent to the store.
    EXPECT_TRUE(payments_->started.empty());
    if (c.gid.empty()) {
      EXPECT_EQ(nav_->viewControllers().size(), depth);
      continue;
    }
    ASSERT_EQ(nav_->viewControllers().size(), depth + 1);
    ASSERT_TRUE(pushed());
    EXPECT_EQ(pushed()->className(), "GroupVIPViewController");
    auto* args = pushed()->args(KRScreenFactories::kGroupVIP);
    ASSERT_TRUE(args && args->groupInfo);
    EXPECT_EQ(args->groupInfo->groupId(), c.gid);
    nav_->popViewController(false);
    driver_.settle();
  }
}

TEST_F(ProductPageTest, APurchaseReloadsThePageAndFailuresShowThePagesTips) {
  auto page = openProductPage();
  ASSERT_TRUE(page);
  // No type: refused before the store.
  EXPECT_FALSE(decideOn(*page, purchaseLink({{"priceID", kLessonPrice}, {"productID", "lesson-1"}})));
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing(KRWebPurchase::kNoProductType));
  EXPECT_FALSE(page->progressHud);
  driver_.env().advance(3);
  driver_.settle();

  // The store fails: the page's own words, not the store's.
  const json lesson = {{"productType", 3}, {"priceID", kLessonPrice}, {"productID", "lesson-1"}};
  EXPECT_FALSE(decideOn(*page, purchaseLink(lesson)));
  // The refused request above never reached the store, so this is payment number 1.
  ASSERT_TRUE(storeAsked(1));
  EXPECT_EQ(hudText(page->progressHud), KRWebPurchase::kRequesting);
  ASSERT_NO_FATAL_FAILURE(answer(sys::PurchaseOutcome::Fail));
  ASSERT_TRUE(waitTicking([&] { return !page->progressHud; }));
  driver_.settle();
  // This page takes the road with tipFromStoreError off, so the same store failure that shows the
  // store's text on the plug-in page shows kPayFailed here.
  EXPECT_TRUE(driver_.isShowing(KRWebPurchase::kPayFailed));
  EXPECT_FALSE(driver_.isShowing(KRProductManager::kPurchaseFailedText));
  uitest::keepScreenshot(driver_, "product_page_pay_failed");
  driver_.env().advance(3);
  driver_.settle();

  // Granted: the page loads again and nothing is presented.
  EXPECT_FALSE(decideOn(*page, purchaseLink(lesson)));
  ASSERT_TRUE(storeAsked(2));
  // A finished load puts the document's title back in the title bar.
  page->setTitle("购买前");
  ASSERT_NO_FATAL_FAILURE(answer(sys::PurchaseOutcome::Approve));
  // Both conditions are needed: before the reload begins the page is not loading either, and only
  // the replaced title shows that a load has finished since the approval.
  ASSERT_TRUE(waitTicking([&] { return page->title() != "购买前" && !page->mainWebView()->isLoading(); }));
  driver_.settle();
  EXPECT_FALSE(page->progressHud);
  // The granted request ends in a reload, so no video page may appear.
  EXPECT_FALSE(nav_->presentedViewController());
  EXPECT_FALSE(KRProductManager::shareInstance().getEncodeTransactionReceiptByKey("lesson-1", kLessonPrice));
  // The same link again buys again: this page remembers nothing.
  EXPECT_FALSE(decideOn(*page, purchaseLink(lesson)));
  // A third payment for a product bought a moment ago: the total would stay at 2 if the page kept
  // a list as the plug-in page does.
  EXPECT_TRUE(storeAsked(3));
}

// A screen shown over the page may take its web view; the page takes it
// back when it appears again, without a navigation item's right button.
TEST_F(ProductPageTest, OnAppearanceThePageIsItsWebViewsDelegateAgain) {
  auto page = openProductPage();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->mainWebView()->delegate(), page);
  // An empty delegate is enough, as only its identity is compared; every method keeps the
  // interface's default.
  struct Other : ui::WebViewDelegate {};
  auto other = std::make_shared<Other>();
  page->mainWebView()->setDelegate(other);
  // A button is put on the navigation item only so that its removal can be seen after the pop.
  page->navigationItem().setRightBarButtonItem(ui::BarButtonItem::withTitle("x", ui::BarButtonItemStyle::Plain, {}));
  // Covering the page and popping back is what makes it appear again. While it is covered it must
  // leave the other delegate in place, which the check before the pop confirms.
  nav_->pushViewController(std::make_shared<ui::ViewController>(), false);
  driver_.settle();
  EXPECT_EQ(page->mainWebView()->delegate(), other);
  nav_->popViewController(false);
  driver_.settle();
  EXPECT_EQ(page->mainWebView()->delegate(), page);
  EXPECT_FALSE(page->navigationItem().rightBarButtonItem());
  EXPECT_TRUE(driver_.isShowing("分享")) << "the title bar's own button stays";
}

// Opens the VIP video page on a chosen video host. The page is made directly and not through the
// factories, and its login and home addresses are built from the deployment settings.
class VipVideoPageTest : public WebPurchasePagesTest {
 protected:
  std::shared_ptr<GroupVipVideoViewController> open(const std::string& videoHost) {
    // The override has to be in place before the page is pushed, because its addresses are read
    // right after this helper returns.
    DeploymentSettings::overrideForTests({{"web", {{"videoHost", videoHost}}}});
    auto page = GroupVipVideoViewController::make();
    page->curGroupInfo = std::make_shared<KRGroupInfo>();
    page->curGroupInfo->setGroupId(std::string(kGid));
    nav_->pushViewController(page, false);
    driver_.settle();
    return page;
  }
  // The local service's host with its port, so the page takes the service itself for the video
  // host.
  std::string apiHost() const { return "127.0.0.1:" + std::to_string(host_->apiPort()); }
};

// Opens the page on the service's own host, then on foreign ones, and compares the login address:
// the user id, group id and token may appear only in the first.
TEST_F(VipVideoPageTest, TheLoginCarriesTheSessionOnlyToTheServicesOwnHost) {
  auto page = open(apiHost());
  auto url = base::Url::parse(page->loginPageUrl);
  ASSERT_TRUE(url) << page->loginPageUrl;
  EXPECT_EQ(url->path, GroupVipVideoViewController::kLoginPath);
  auto query = base::parseQuery(url->query);
  // Sorted because the order of the query items does not matter; by key they come out as gid,
  // token, uid.
  std::sort(query.begin(), query.end());
  EXPECT_EQ(query, (base::QueryItems{{"gid", kGid}, {"token", engine_->currentMAuth().value_or("?")}, {"uid", kUid}}));
  EXPECT_EQ(page->videoHomeUrl, "http://" + apiHost() + "/mobile_video/index.html");
  ASSERT_TRUE(loaded(*page->videoPage));
  EXPECT_EQ(hrefOf(*page->videoPage, "购买").rfind("parlix://purchase?data=", 0), 0u) << page->videoPage->pageText();
  nav_->popViewController(false);

  for (const char* foreign : {"video.example.org", "127.0.0.1.example.org:80"}) {
    SCOPED_TRACE(foreign);
    auto other = open(foreign);
    EXPECT_EQ(other->loginPageUrl.find('?'), std::string::npos) << other->loginPageUrl;
    EXPECT_EQ(other->loginPageUrl.find("token"), std::string::npos);
    nav_->popViewController(false);
  }
  // A host given without a port gets 8090, while the host with its own port above keeps it.
  EXPECT_EQ(open("video.example.org")->videoHomeUrl, "http://video.example.org:8090/mobile_video/index.html");
}

// The page loads its login and home addresses, refuses other pages even on the same host, and
// reads an app link with data as a film purchase whatever the link's host is.
TEST_F(VipVideoPageTest, EveryAppLinkIsAPurchaseOfAVideo) {
  auto page = open(apiHost());
  ASSERT_TRUE(loaded(*page->videoPage));
  auto decideOn = [&](const std::string& link) {
    return page->shouldStartLoad(*page->videoPage, ui::WebRequest::withURL(link), ui::WebNavigationType::LinkClicked);
  };
  EXPECT_TRUE(decideOn(page->videoHomeUrl));
  EXPECT_TRUE(decideOn(page->loginPageUrl));
  EXPECT_FALSE(decideOn("parlix://member/1001")) << "no \"=\": ignored";
  EXPECT_FALSE(decideOn("http://" + apiHost() + "/elsewhere"));
  // None of the four links above may have started a payment, so the film's purchase is number 1.
  EXPECT_EQ(payments_->started.size(), 0u);

  // Any host, no type: bought as a video.
  const json film = {{"priceID", kFilmPrice}, {"productID", "film-1"}, {"videoUrl", "http://v.example/film-1"}};
  EXPECT_FALSE(decideOn("parlix://anything?data=" + film.dump()));
  ASSERT_TRUE(storeAsked(1));
  EXPECT_EQ(hudText(page->progressHud), KRWebPurchase::kRequesting);
  ASSERT_NO_FATAL_FAILURE(answer(sys::PurchaseOutcome::Approve));
  // The list is filled when the service grants the purchase, so waiting for it also waits for the
  // receipt's answer.
  ASSERT_TRUE(waitTicking([&] { return page->purchasedVideos == std::vector<std::string>{"film-1"}; }));
  driver_.settle();
  EXPECT_FALSE(page->progressHud);
  // The service granted type 2: the login page lists it as bought.
  page->videoPage->loadRequest(ui::WebRequest::withURL(page->loginPageUrl));
  ASSERT_TRUE(loaded(*page->videoPage));
  EXPECT_NE(page->videoPage->pageText().find("已购买"), std::string::npos);
  // The link's host differs from the first purchase, but the product id is the same, and that is
  // what counts as bought.
  EXPECT_FALSE(decideOn("parlix://purchase?data=" + film.dump()));
  driver_.settle();
  EXPECT_EQ(payments_->started.size(), 1u) << "bought on this page: opened at once";
}

// A plain test without the fixture, as the page needs neither the service nor a signed-in account.
TEST(GroupStarHomeViewControllerTest, HasNoContentAndIgnoresItsTab) {
  auto page = GroupStarHomeViewController::make();
  page->switchViewToShow(true);
  // A null group has to be accepted, and neither call may add a subview.
  page->refreshGroupInfo(nullptr);
  EXPECT_TRUE(page->view()->subviews().empty());
  EXPECT_FALSE(page->isHasNormalTitle());
}

}  // namespace kr_web_purchase_pages_e2e_test
}  // namespace parlix
