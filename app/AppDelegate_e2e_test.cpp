// The application against the local service: the real engine and SDK over
// loopback TCP, the demo world, one device per account.

#include "testing/ui/Screenshots.h"
#include "app/test/AppDelegateTestSupport.h"

#include "Utils/Shell/CRVAppDataPackage.h"
#include "Utils/Shell/CRVAppDataSharingController.h"
#include "Utils/KRBadgeView.h"
#include "Utils/KRTabBarItemView.h"
#include "Utils/KRTabBarView.h"
#include "Utils/Shell/KRRootSelectorViewController.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/Shell/WelcomeViewController.h"
#include "Utils/Shell/XKIntroView.h"
#include "Utils/Shell/XKIntroViewController.h"
#include "Utils/Shell/SendMessageToPXReq.h"
#include "Utils/Shell/SendMessageToPXResp.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "sdk/proto/Fenro.pb.h"
#include "sdk/Core/YondaSDKDelegate.h"
#include "sdk/Network/ChannelTransport.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "service/Gateway.h"
#include "testing/ServiceHostTestSupport.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>

namespace parlix::test {
namespace app_delegate_e2e_test {

constexpr const char* kAccount = "13800000001";
constexpr const char* kPassword = "demo-pass-1";
constexpr const char* kUid = "20001";
constexpr const char* kFriend = "20002";

class AppEndToEndTest : public LocalServiceTest {
 protected:
  void SetUp() override {
    LocalServiceTest::SetUp();
    purgeApplicationSingletons();
    KRUtilsSetup::install();
    net::Reachability::setTestStatus(net::ReachableViaWWAN);
    service::ServiceHostOptions options;
    base::Error error;
    ASSERT_TRUE(service::ServiceHost::readWorld(PARLIX_SERVICE_DEMO_WORLD, options, &error)) << error.description;
    options.gateway.oneDevicePerAccount = true;
    options.gateway.recordPackets = true;  // a test waits for what the gateway was sent
    ASSERT_NO_FATAL_FAILURE(startService(std::move(options)));
    startClient();
  }

  void TearDown() override {
    ui::Application::shared().setDelegate(nullptr);
    delegate_.reset();
    if (other_) other_->unInityonda();
    other_.reset();
    env_.runUntilIdle();
    purgeApplicationSingletons();
    ui::Application::purgeSharedInstance();
    LocalServiceTest::TearDown();
  }

  // A previous run that signed in and was closed without signing out.
  void previousRunSignedIn() {
    ASSERT_NO_FATAL_FAILURE(signIn(kAccount, kPassword, kUid));
    ASSERT_TRUE(waitFor([&] { return engine_->userInfo() && engine_->userInfo()->nickName(); }));
    KRSettingConfig::saveEnterVersion();
    purgeApplicationSingletons();
    releaseEngine();
    startClient();
    KRSettingConfig::resetVersionCacheForTesting();
  }

  void launchApp() {
    delegate_ = AppDelegate::make();
    ui::Application::shared().setDelegate(delegate_);
    ASSERT_TRUE(ui::Application::shared().launch());
    env_.runUntilIdle();
  }

  // Signed in from an earlier run, with a recent chat with the friend that
  // holds a message (the recipient chooser lists only those).
  void launchSignedInWithAChatWithMei() {
    ASSERT_NO_FATAL_FAILURE(previousRunSignedIn());
    ASSERT_NO_FATAL_FAILURE(launchApp());
    ASSERT_TRUE(waitFor([&] { return engine_->isAuthed(); }));
    env_.advance(1);
    auto conversation = KRMsgManager::shareInstance().getAndCreateConversationByUserId(kFriend);
    conversation->setPeerName(std::string("Mei"));
    conversation->setLatestMsg(std::make_shared<KRMsgItemInfo>());
  }

  std::string rootKind() const {
    auto nav = delegate_->rootNavigation();
    if (!nav || nav->viewControllers().empty()) return "none";
    return nav->viewControllers().front()->className();
  }

  // Another device signed in as `account` (other_), heard by `heard`.
  void signInOtherDevice(const std::string& account, const std::string& password,
                         const std::shared_ptr<YondaSDKDelegate>& heard) {
    auto authed = std::make_shared<std::atomic<bool>>(false);
    heard->onyondaAuth = [authed](YondaSDK*, const nlohmann::json&, const YondaSDKDelegate::Err& e) { *authed = !e; };
    YondaSDK::Options options = service::test::separateSdkOptions();
    options.transportFactory = makeTcpChannelTransport;
    other_ = YondaSDK::make(options);
    const std::string folder = sandbox_.root() + "/other-device";
    ASSERT_TRUE(base::file::createDirectories(folder));
    base::Error error;
    ASSERT_TRUE(other_->init(folder, 1, "test", "client-2", "2.4.0", "CN", heard, &error)) << error.description;
    ASSERT_TRUE(other_->yondaLogin(account, password, false, 10, nullptr));
    ASSERT_TRUE(waitFor([&] { return authed->load(); }));
  }

  // The whole screen once to a PNG in a temporary folder (kept in
  // $PARLIX_KEEP_SCREENSHOTS when set).
  void screenshot(const std::string& name) {
    uitest::keepScreenshot(name, [](const std::string& path) { return ui::Renderer::writeApplicationPNG(path); });
  }

  // Types into a field as a person does: tap it, then the keys.
  void typeInto(const std::shared_ptr<ui::TextField>& field, const std::string& text) {
    ASSERT_TRUE(driver_.tap(field));
    while (!field->text().empty()) ASSERT_TRUE(driver_.deleteBackward());
    ASSERT_TRUE(driver_.typeText(text));
  }

  // The badge of each tab as a person reads it: its number, or "" when hidden.
  std::vector<std::string> badges() const {
    std::vector<std::string> shown;
    auto tabs = delegate_->mainTabViewController();
    if (!tabs) return shown;
    for (const auto& item : tabs->tabBar()->items())
      shown.push_back(item->badgeView->isHidden() ? "" : item->badgeView->label()->text());
    return shown;
  }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<AppDelegate> delegate_;
  std::shared_ptr<YondaSDK> other_;
};

TEST_F(AppEndToEndTest, ANewInstallationSignsInSeesTheIntroOnceAndReachesTheTabs) {
  ASSERT_NO_FATAL_FAILURE(launchApp());
  ASSERT_EQ(rootKind(), "WelcomeViewController");
  auto welcome = std::dynamic_pointer_cast<WelcomeViewController>(delegate_->rootNavigation()->topViewController());
  ASSERT_TRUE(welcome);
  env_.advance(1);  // the panel's slide
  screenshot("install-welcome");
  ASSERT_NO_FATAL_FAILURE(typeInto(welcome->AccountTextField, kAccount));
  ASSERT_NO_FATAL_FAILURE(typeInto(welcome->passwordTextField, kPassword));
  ASSERT_TRUE(driver_.tap(welcome->signInButton));

  auto intro = [&] {
    return std::dynamic_pointer_cast<XKIntroViewController>(delegate_->window()->rootViewController());
  };
  ASSERT_TRUE(waitFor([&] { return intro() != nullptr; }));
  EXPECT_EQ(engine_->uid(), kUid);
  driver_.settle();
  screenshot("install-intro");
  auto pages = intro()->introView()->scrollView();
  for (int page = 1; page < 5; ++page) ASSERT_TRUE(driver_.swipe(pages, uitest::Direction::Left));
  env_.advance(1);
  EXPECT_EQ(pages->contentOffset().x, 4 * XKIntroView::kPageSpacing);
  ASSERT_TRUE(driver_.tap(intro()->introView()->loginBtn));

  ASSERT_TRUE(waitFor([&] { return rootKind() == "KRTabBarViewController"; }));
  auto tabs = delegate_->mainTabViewController();
  ASSERT_TRUE(tabs);
  EXPECT_EQ(tabs->tabBar()->items().size(), 5u);
  // The demo world's offline messages: seven unread in chats (Mei's shared
  // feed among them, and what came before the user's own answers), one new
  // follower.
  ASSERT_TRUE(waitFor([&] { return badges() == std::vector<std::string>{"7", "", "", "1", ""}; }))
      << ::testing::PrintToString(badges());
  int unread = 0;
  for (const auto& c : KRMsgManager::shareInstance().conversations())
    if (c->peerId != "3" && c->peerId != "4" && c->peerId != "6" && c->peerId != "7") unread += c->unreadedNum;
  EXPECT_EQ(unread, 7) << "the badge is the unread count of the chats";
  screenshot("install-tabs");

  // The same sandbox started again goes straight to the tabs and signs in behind them.
  ui::Application::shared().setDelegate(nullptr);
  delegate_.reset();
  purgeApplicationSingletons();
  releaseEngine();
  startClient();
  KRSettingConfig::resetVersionCacheForTesting();
  ASSERT_NO_FATAL_FAILURE(launchApp());
  EXPECT_EQ(rootKind(), "KRTabBarViewController");
  ASSERT_TRUE(waitFor([&] { return engine_->isAuthed(); }));
  EXPECT_EQ(rootKind(), "KRTabBarViewController") << "no intro the second time";
}

TEST_F(AppEndToEndTest, RelaunchGoesStraightToTheTabsAndSignsInAgain) {
  ASSERT_NO_FATAL_FAILURE(previousRunSignedIn());
  ASSERT_TRUE(engine_->hasAccoutLoggedin());
  delegate_ = AppDelegate::make();
  ui::Application::shared().setDelegate(delegate_);
  ASSERT_TRUE(ui::Application::shared().launch());
  // The tabs are up before the sign-in over loopback has had a chance to answer.
  EXPECT_EQ(rootKind(), "KRTabBarViewController");
  EXPECT_FALSE(engine_->isAuthed());
  ASSERT_TRUE(waitFor([&] { return engine_->isAuthed(); }));
  EXPECT_EQ(engine_->uid(), kUid);
  EXPECT_EQ(rootKind(), "KRTabBarViewController");
}

TEST_F(AppEndToEndTest, SignInWhileLiveElsewhereAsksThenTakesOver) {
  ASSERT_NO_FATAL_FAILURE(previousRunSignedIn());
  // The same account on another device.
  std::mutex mutex;
  std::vector<std::pair<int32_t, std::string>> notices;
  auto heard = std::make_shared<YondaSDKDelegate>();
  heard->onRecvNoticeMessage = [&](YondaSDK*, const std::string&, int32_t type, const std::string& content) {
    std::lock_guard lock(mutex);
    notices.push_back({type, content});
  };
  ASSERT_NO_FATAL_FAILURE(signInOtherDevice(kAccount, kPassword, heard));

  ASSERT_NO_FATAL_FAILURE(launchApp());
  ASSERT_EQ(rootKind(), "KRTabBarViewController");
  ASSERT_TRUE(waitFor([&] { return driver_.isShowing("继续"); }));
  EXPECT_TRUE(driver_.isShowing(std::string(service::kLiveElsewhereMessage)));
  EXPECT_FALSE(engine_->isAuthed());
  ASSERT_TRUE(driver_.tapAlertButton("继续"));
  ASSERT_TRUE(waitFor([&] { return engine_->isAuthed(); }));
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard lock(mutex);
    return !notices.empty();
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(notices.front().first, 2);
  EXPECT_EQ(notices.front().second, service::kSignedOutElsewhereMessage);
}

// A signed-in user cannot send another a sign-out: the gateway refuses the
// notice, and a notice of that kind from anyone but the service is ignored.
TEST_F(AppEndToEndTest, ASignOutNoticeFromAnotherUserLeavesTheUserSignedIn) {
  ASSERT_NO_FATAL_FAILURE(previousRunSignedIn());
  ASSERT_NO_FATAL_FAILURE(launchApp());
  ASSERT_TRUE(waitFor([&] { return engine_->isAuthed(); }));
  ASSERT_EQ(rootKind(), "KRTabBarViewController");

  ASSERT_NO_FATAL_FAILURE(signInOtherDevice("13800000003", "demo-pass-3", std::make_shared<YondaSDKDelegate>()));
  const size_t received = host_->gateway().received().size();
  ASSERT_TRUE(other_->yondaSendNoticeMessage(kUid, 2, "你的账号已被冻结", nullptr));
  ASSERT_TRUE(waitFor([&] {
    for (const auto& p : host_->gateway().received()) {
      if (p.sort() == 276 && p.content().find("冻结") != std::string::npos) return true;
    }
    return host_->gateway().received().size() > received + 5;
  }));
  env_.advance(1);
  EXPECT_TRUE(engine_->isAuthed());
  EXPECT_EQ(rootKind(), "KRTabBarViewController");
  EXPECT_FALSE(driver_.isShowing("你的账号已被冻结"));

  // Had such a notice come through, the client would still ignore it.
  host_->gateway().notifyUser(kUid, {{"from", "20003"}, {"type", 3}, {"content", "你的账号已被冻结"}});
  env_.advance(1);
  EXPECT_TRUE(engine_->isAuthed());
  EXPECT_EQ(rootKind(), "KRTabBarViewController");
  EXPECT_FALSE(driver_.isShowing("你的账号已被冻结"));
  screenshot("peer-sign-out-ignored");

  // The service's own notice still signs the user out.
  host_->gateway().notifyUser(kUid, {{"from", "7100"}, {"type", 3}, {"content", "账号异常，请重新登录"}});
  ASSERT_TRUE(waitFor([&] { return driver_.isShowing("账号异常，请重新登录"); }));
  EXPECT_EQ(rootKind(), "WelcomeViewController");
}

TEST_F(AppEndToEndTest, NoPasswordOrTokenReachesTheLog) {
  base::Log::setMinLevel(base::LogLevel::verbose);
  base::Log::addCaptureSink();
  ASSERT_NO_FATAL_FAILURE(previousRunSignedIn());
  ASSERT_NO_FATAL_FAILURE(launchApp());
  ASSERT_TRUE(waitFor([&] { return engine_->isAuthed(); }));
  ui::Application::shared().deliverDeviceToken({0x0a, 0xff, 0x31});
  env_.advance(1);
  ui::Application::shared().enterBackground();
  ui::Application::shared().enterForeground();
  env_.advance(1);
  const auto token = engine_->currentMAuth();
  const auto lines = base::Log::capturedLines();
  base::Log::removeCaptureSink();
  base::Log::setMinLevel(base::LogLevel::info);
  ASSERT_FALSE(lines.empty());
  for (const auto& line : lines) {
    EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    if (token && token->size() > 6) EXPECT_EQ(line.find(token->substr(6)), std::string::npos) << line;
  }
}

TEST_F(AppEndToEndTest, LinkOpenedSignedOutOpensAfterSignIn) {
  KRSettingConfig::saveEnterVersion();
  KRSettingConfig::resetVersionCacheForTesting();
  ASSERT_NO_FATAL_FAILURE(launchApp());
  ASSERT_EQ(rootKind(), "WelcomeViewController");
  EXPECT_TRUE(ui::Application::shared().handleOpenURL(std::string("parlix://user/") + kFriend));
  // What the welcome screen does: sign in, then build the signed-in root.
  ASSERT_NO_FATAL_FAILURE(signIn(kAccount, kPassword, kUid));
  ASSERT_TRUE(waitFor([&] { return engine_->userInfo() && engine_->userInfo()->nickName(); }));
  delegate_->signIn();
  env_.advance(1);
  auto nav = delegate_->rootNavigation();
  ASSERT_TRUE(nav);
  EXPECT_EQ(nav->topViewController()->className(), "PersonalProfileViewController");
  EXPECT_FALSE(delegate_->validOpenURL());
}

TEST_F(AppEndToEndTest, ShareFromAnotherAppReachesAFriendAsAMessage) {
  ASSERT_NO_FATAL_FAILURE(launchSignedInWithAChatWithMei());

  // The requesting application.
  std::vector<std::string> opened;
  ui::Application::shared().registerURLScheme("demoapp", [&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  SendMessageToPXReq request;
  request.scene = 0;
  request.bText = true;
  request.text = "a note from Demo";
  CRVAppDataPackage package("Demo App", "org.demo.app", "1.0", "1", request.dataRepresentation(),
                            std::string(ui::Pasteboard::kPlainTextType), base::Data{'m', 'i', 'n', 'e'});
  ui::Pasteboard::generalPasteboard().setItems(
      {{std::string(CRVAppDataSharingController::kPasteboardType), package.dataRepresentation()}});
  ASSERT_TRUE(ui::Application::shared().handleOpenURL("parlixshare://sendReq?app=demoapp"));
  env_.advance(1);
  ASSERT_TRUE(driver_.tap("Mei"));
  env_.advance(1);
  ASSERT_TRUE(driver_.tap("分享"));
  env_.advance(1);
  ASSERT_TRUE(driver_.tap("返回Demo App"));
  env_.advance(1);

  ASSERT_EQ(opened, (std::vector<std::string>{"demoapp://sendResp?app=parlixshare"}));
  std::shared_ptr<CRVAppDataPackage> answer;
  CRVAppDataSharingController::handleSendPasteboardDataURL(
      opened.front(), [&](std::shared_ptr<CRVAppDataPackage> p, const std::optional<base::Error>&) { answer = p; });
  ASSERT_TRUE(answer && answer->payload);
  auto resp = SendMessageToPXResp::objectWithData(*answer->payload);
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->code, 0);
  EXPECT_EQ(ui::Pasteboard::generalPasteboard().string(), "mine");

  // The friend's folder holds the message.
  const std::string folder = std::string(kFriend) + "-conv-" + kUid;
  ASSERT_TRUE(waitFor([&] {
    for (const auto& item : host_->gateway().folderItems(folder))
      if (item.content().find("a note from Demo") != std::string::npos) return true;
    return false;
  }));
}

// A stand-in application shares a web page through the whole hand-over: the
// user picks the friend in the selector, comments in the confirm panel and
// goes back; the friend gets the page and the comment, and the application
// its answer with its own pasteboard item back. Then a cancel, a request
// without "app" and a kind this application does not take.
TEST_F(AppEndToEndTest, ShareJourneyFromAnotherApplication) {
  ASSERT_NO_FATAL_FAILURE(launchSignedInWithAChatWithMei());

  // The stand-in: its answers arrive through its scheme and are taken in as
  // it would; our scheme reaches the application delegate.
  std::vector<std::string> opened;
  std::vector<std::shared_ptr<SendMessageToPXResp>> answers;
  ui::Application::shared().registerURLScheme("demoapp", [&](const std::string& url) {
    opened.push_back(url);
    CRVAppDataSharingController::handleSendPasteboardDataURL(
        url, [&](std::shared_ptr<CRVAppDataPackage> p, const std::optional<base::Error>&) {
          answers.push_back(p && p->payload ? SendMessageToPXResp::objectWithData(*p->payload) : nullptr);
        });
    return true;
  });
  ui::Application::shared().registerURLScheme(
      "parlixshare", [](const std::string& url) { return ui::Application::shared().handleOpenURL(url); });
  auto share = [&](const SendMessageToPXReq& request) {
    auto& board = ui::Pasteboard::generalPasteboard();
    board.setString("the stand-in's own note");
    const auto& first = *board.items().begin();
    auto package = std::make_shared<CRVAppDataPackage>("Demo App", "org.demo.app", "1.0", "1",
                                                       request.dataRepresentation(), first.first, first.second);
    std::optional<bool> handedOver;
    CRVAppDataSharingController::sendDataToApplicationWithScheme(
        "parlixshare", "sendReq", "demoapp", package,
        [&](bool ok, const std::optional<base::Error>&) { handedOver = ok; });
    EXPECT_EQ(handedOver, true);
    env_.advance(1);
  };
  auto lastCode = [&]() -> std::optional<int> {
    if (answers.empty() || !answers.back()) return std::nullopt;
    return answers.back()->code;
  };
  SendMessageToPXReq page;
  page.scene = 0;
  page.message = PXMediaMessage::message();
  page.message->title = "Spring hikes near the city";
  page.message->description = "Five trails for a weekend";
  PXWebpageObject object;
  object.webpageUrl = "http://example.org/hikes";
  page.message->mediaObject = object;

  // ---- Shared to the friend with a comment. ----
  share(page);
  EXPECT_FALSE(ui::Pasteboard::generalPasteboard().dataForType(std::string(CRVAppDataSharingController::kPasteboardType)));
  ASSERT_TRUE(driver_.isShowing("Mei")) << driver_.dump();
  screenshot("share_from_app_1_selector");
  ASSERT_TRUE(driver_.tap("Mei")) << driver_.lastMiss();
  env_.advance(1);
  ASSERT_TRUE(driver_.isShowing("Spring hikes near the city"));
  // The placeholder reads under the comment box; a person taps where it reads.
  auto placeholder = driver_.find("给朋友留言");
  ASSERT_TRUE(placeholder) << driver_.dump();
  driver_.tapAt(uitest::UIDriver::screenCenterOf(*placeholder));
  ASSERT_TRUE(driver_.typeText("worth a look"));
  screenshot("share_from_app_2_confirm_panel");
  ASSERT_TRUE(driver_.tap("分享")) << driver_.lastMiss();
  env_.advance(1);
  screenshot("share_from_app_3_after_share");
  ASSERT_TRUE(driver_.tap("返回Demo App")) << driver_.lastMiss();
  env_.advance(1);
  ASSERT_EQ(opened, (std::vector<std::string>{"demoapp://sendResp?app=parlixshare"}));
  EXPECT_EQ(lastCode(), 0);
  EXPECT_EQ(ui::Pasteboard::generalPasteboard().string(), "the stand-in's own note");
  const std::string folder = std::string(kFriend) + "-conv-" + kUid;
  auto friendGot = [&](const std::string& text) {
    return waitFor([&] {
      for (const auto& item : host_->gateway().folderItems(folder))
        if (item.content().find(text) != std::string::npos) return true;
      return false;
    });
  };
  EXPECT_TRUE(friendGot("http://example.org/hikes"));
  EXPECT_TRUE(friendGot("worth a look"));

  // ---- Cancelled in the panel. ----
  share(page);
  ASSERT_TRUE(driver_.tap("Mei")) << driver_.lastMiss();
  env_.advance(1);
  ASSERT_TRUE(driver_.tap("取消")) << driver_.lastMiss();
  env_.advance(1);
  EXPECT_EQ(opened.size(), 2u);
  EXPECT_EQ(lastCode(), -2);

  // ---- No "app": the alert, and no application to answer. ----
  ASSERT_TRUE(ui::Application::shared().handleOpenURL("parlixshare://sendReq"));
  env_.advance(1);
  ASSERT_TRUE(driver_.isShowing("分享失败，请检查是否正确注册了appId"));
  screenshot("share_from_app_4_no_app");
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  env_.advance(1);
  EXPECT_EQ(opened.size(), 2u);
  EXPECT_EQ(ui::Pasteboard::generalPasteboard().string(), "the stand-in's own note");

  // ---- A picture: not a kind this application takes. ----
  SendMessageToPXReq picture;
  picture.message = PXMediaMessage::message();
  picture.message->title = "A picture";
  PXImageObject image;
  image.imageData = base::Data{1, 2, 3};
  picture.message->mediaObject = image;
  share(picture);
  ASSERT_TRUE(driver_.isShowing(std::string(AppDelegate::kShareTextUnsupported)));
  screenshot("share_from_app_5_unsupported");
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  env_.advance(1);
  EXPECT_EQ(opened.size(), 3u);
  EXPECT_EQ(lastCode(), -5);
  ASSERT_TRUE(answers.back());
  EXPECT_EQ(answers.back()->errDescription, std::string(AppDelegate::kShareTextUnsupported));
  EXPECT_EQ(ui::Pasteboard::generalPasteboard().string(), "the stand-in's own note");
}

}  // namespace
}  // namespace parlix::test
