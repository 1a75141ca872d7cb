// The application delegate under mock time: launch, the root choice,
// sign-in answers, background and foreground, push settings and position.

#include "app/test/AppDelegateTestSupport.h"

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Shell/KRAppCommentGuideVc.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "Utils/Shell/XKIntroView.h"
#include "chat/MsgMainViewController.h"
#include "data/KRMsgDataBase.h"
#include "platform/base/FileUtil.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Sandbox.h"
#include "platform/sys/Keychain.h"
#include "platform/sys/PaymentQueue.h"
#include "platform/ui/Device.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "testing/SilentListener.h"
#include "testing/ui/Screenshots.h"

namespace parlix::test {
namespace app_delegate_test {

using AppLaunchTest = AppDelegateTest;

// Launch order is not checked here, only what stands once launch() has returned. The install
// report is the exception: it goes over the network, so it is waited for. The flag under
// kHasLoadAppKey is what makes it a one-time report, and the second half relies on that flag still
// being in the user defaults.
TEST_F(AppLaunchTest, FirstLaunchStartsFacilitiesAndReportsTheInstallOnce) {
  ASSERT_TRUE(launch());
  auto& app = ui::Application::shared();
  EXPECT_EQ(sys::CrashReporter::shared().apiKey(), "0f67142917200868ae22d45d186a16eded90fe30");
  EXPECT_EQ(social::RuZoduSDK::shared().appId(), "rz3c5e7a9b1d0f2e4c");
  EXPECT_EQ(social::RuZoduSDK::shared().appDescription(), "fenro");
  EXPECT_EQ(app.enabledRemoteNotificationTypes(), 7u);
  EXPECT_FALSE(app.isStatusBarHidden());
  EXPECT_TRUE(delegate_->appMenu());
  // The store service is attached and has fetched the group fees (buying nothing).
  auto& products = KRProductManager::shareInstance();
  EXPECT_TRUE(products.bAttached());
  std::vector<std::string> fetched;
  for (const auto& product : products.products) fetched.push_back(product.productIdentifier);
  EXPECT_EQ(fetched, (std::vector<std::string>{"com.parlix.vip.month", "com.parlix.vip.year"}));
  EXPECT_TRUE(sys::PaymentQueue::defaultQueue().transactions().empty());
  // A latitude lies between -90 and 90, so -180 cannot be mistaken for a real position. It marks a
  // position not known yet, and the position tests below rely on the same mark.
  EXPECT_EQ(delegate_->location().latitude, -180);
  EXPECT_EQ(delegate_->location().longitude, -180);
  EXPECT_EQ(KRAppDelegateInterface::shared(), delegate_.get());
  EXPECT_TRUE(waitFor([&] { return api_.requestCount("/users/client/install") == 1; }));
  EXPECT_TRUE(base::UserDefaults::standard().boolForKey(AppDelegate::kHasLoadAppKey));

  // The next launch of the same installation sends nothing.
  ui::Application::purgeSharedInstance();
  // Only the application object has been purged. The user defaults stay as the first launch left
  // them, which is what makes this a second start of the same installation and not another first
  // one.
  auto second = AppDelegate::make();
  ui::Application::shared().setDelegate(second);
  ui::Application::shared().launch();
  env_.runUntilIdle();
  // A report sent by mistake might come a little late, so mock time moves on by a second before
  // the count is read. The count runs over both launches, so it has to stay at 1.
  env_.advance(1);
  EXPECT_EQ(api_.requestCount("/users/client/install"), 1u);
}

// The account has to be stored before launch(), because the crash reporter is given its user while
// launching. No sign-in answer arrives in this test, so the id and the name come from the stored
// account alone.
TEST_F(AppLaunchTest, SignedInUserBecomesTheCrashReportsUser) {
  storeSignedInAccount("Ann");
  versionStartedBefore();
  ASSERT_TRUE(launch());
  EXPECT_EQ(sys::CrashReporter::shared().userIdentifier(), kUid);
  EXPECT_EQ(sys::CrashReporter::shared().userName(), "Ann");
}

// The account decides first, then the nickname, then the version. Signed in as "Ann" on a new
// version gives the intro; the same user on a version started before gets the tabs. An account
// with an empty nickname lands on the welcome screen, as a signed-out user does.
TEST_F(AppLaunchTest, RootChoice) {
  struct Case {
    const char* name;
    bool account;
    const char* nickname;
    bool firstStartOfVersion;
    const char* root;
  };
  const Case cases[] = {
      {"signed in, version started before", true, "Ann", false, "KRTabBarViewController"},
      {"signed in, new version", true, "Ann", true, "XKIntroViewController"},
      {"signed in without nickname", true, "", false, "WelcomeViewController"},
      {"signed out", false, "Ann", false, "WelcomeViewController"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row is a launch of its own. Singletons and the application are dropped first, or a row
    // would find the managers and windows of the row before it.
    purgeApplicationSingletons();
    ui::Application::purgeSharedInstance();
    engine_->setAccountID(std::nullopt);
    engine_->setUserPassword(std::nullopt);
    // The engine object is shared by the rows, so the account and password of the row before are
    // cleared by hand. The uid is set in the signed-out row too, which shows that a uid without an
    // account does not count as a sign-in.
    engine_->setUid(kUid);
    if (c.account) storeSignedInAccount(c.nickname);
    (void)base::file::remove(KRSettingConfig::getTagPath());
    // The started version is held both in the tag file and in a cache, and both have to go. With
    // either left over, the second row would look like a version started before and get the tabs
    // in place of the intro. versionStartedBefore() comes after this, since it sets up what is
    // wiped here.
    KRSettingConfig::resetVersionCacheForTesting();
    if (!c.firstStartOfVersion) versionStartedBefore();
    delegate_ = AppDelegate::make();
    delegate_->setChannelForTesting({});
    ui::Application::shared().setDelegate(delegate_);
    ASSERT_TRUE(launch());
    EXPECT_EQ(rootKind(), c.root);
    EXPECT_EQ(delegate_->mainTabRoot() != nullptr, std::string(c.root) == "KRTabBarViewController");
    // In the row without a nickname an account was stored before launch, yet none may count as
    // logged in afterwards. The welcome screen and a logged-in account must not exist together.
    if (std::string(c.root) == "WelcomeViewController") EXPECT_FALSE(engine_->hasAccoutLoggedin());
  }
}

// A saved sign-in whose files were garbled signs the person out at launch
// and says why, once: the next start is an ordinary signed-out one.
TEST_F(AppLaunchTest, ASignInThatCannotBeReadSignsOutSayingWhyOnce) {
  const std::string text(AppDelegate::kSavedSignInUnreadableText);
  // Acts as a restart of the process: a new engine replaces the one in memory, so only what is on
  // disk carries over. The engine is made the shared one before the delegate is made and launched.
  // A failed ASSERT only leaves the lambda, which is why each call is wrapped in
  // ASSERT_NO_FATAL_FAILURE.
  auto startAgain = [&] {
    purgeApplicationSingletons();
    ui::Application::purgeSharedInstance();
    // The next start reads the account from its files.
    engine_ = KorvaleEngine::make(recordingEngineOptions(sent_));
    KorvaleEngine::setSharedInstanceForTesting(engine_);
    delegate_ = AppDelegate::make();
    delegate_->setChannelForTesting({});
    ui::Application::shared().setDelegate(delegate_);
    ASSERT_TRUE(launch());
  };
  // One file is garbled on each pass while the other two stay readable, so damage to any single
  // one of them has to be enough to sign the person out.
  const std::string files[] = {base::Sandbox::documentsPath() + "/account", sys::Keychain::shared().path(),
                               base::Sandbox::documentsPath() + "/accounts/" + kUid + "/myUserInfo.xml"};
  for (const auto& file : files) {
    SCOPED_TRACE(file);
    // startAgain() has replaced the engine since the last pass, so the uid is given again before
    // saving. The third path contains kUid and would not be written under another uid.
    engine_->setUid(kUid);
    storeSignedInAccount("Ann");
    engine_->saveAccount();
    versionStartedBefore();
    // Writing to a path that is not there would simply create a file nobody reads. This check
    // keeps the list of paths tied to what saveAccount() really writes.
    ASSERT_TRUE(base::file::exists(file));
    // The length counts 1 + 1 + 12 + 1 = 15 bytes: 0x01, 0xFE, the twelve characters of "not a
    // record", and 0x02. The byte 0xFE does not occur in valid UTF-8, so the content is not even
    // readable as text.
    ASSERT_TRUE(base::file::writeAtomically(file, std::string("\x01\xFEnot a record\x02", 15)));
    ASSERT_NO_FATAL_FAILURE(startAgain());
    EXPECT_EQ(rootKind(), "WelcomeViewController");
    EXPECT_TRUE(driver_.isShowing(text));
    if (&file == &files[0]) uitest::keepScreenshot(driver_, "launch_saved_sign_in_unreadable");
    ASSERT_TRUE(driver_.tapAlertButton("确定"));
    EXPECT_FALSE(driver_.isShowing(text));

    // Nothing is repaired or saved between the two starts. That the text stays away now has to
    // come from what the first start did when it signed the person out.
    ASSERT_NO_FATAL_FAILURE(startAgain());
    EXPECT_EQ(rootKind(), "WelcomeViewController");
    EXPECT_FALSE(driver_.isShowing(text)) << "said once";
  }
  // A signed-in start and a first start say nothing.
  storeSignedInAccount("Ann");
  engine_->saveAccount();
  ASSERT_NO_FATAL_FAILURE(startAgain());
  EXPECT_EQ(rootKind(), "KRTabBarViewController");
  EXPECT_FALSE(driver_.isShowing(text));
  // Missing files are not unreadable files. With all three removed the start is a first one, so
  // the welcome screen comes without the text.
  for (const auto& file : files) (void)base::file::remove(file);
  ASSERT_NO_FATAL_FAILURE(startAgain());
  EXPECT_EQ(rootKind(), "WelcomeViewController");
  EXPECT_FALSE(driver_.isShowing(text));
}

// An account is stored, so a phone would get a root here. The "none" therefore comes from the
// idiom alone, which is set before launch because the root is chosen during it.
TEST_F(AppLaunchTest, PadIdiomSetsNoRoot) {
  storeSignedInAccount();
  ui::Device::currentDevice().userInterfaceIdiom = ui::UserInterfaceIdiom::Pad;
  ASSERT_TRUE(launch());
  ui::Device::currentDevice().userInterfaceIdiom = ui::UserInterfaceIdiom::Phone;
  EXPECT_EQ(rootKind(), "none");
}

// versionStartedBefore() is left out on purpose, so the first root is the intro.
// introduceVcFinish() then chooses the root again and must find the version recorded, or the user
// would be led back into the intro.
TEST_F(AppLaunchTest, IntroThenSignInBuildsTheTabsWithoutTheIntroAgain) {
  storeSignedInAccount();
  ASSERT_TRUE(launch());
  ASSERT_EQ(rootKind(), "XKIntroViewController");
  // The intro pages record the version as started when they build their pages.
  KRSettingConfig::saveEnterVersion();
  // The launch has already asked whether this version was started and may hold the answer in the
  // cache. Dropping it makes the next choice read what saveEnterVersion() has just stored.
  KRSettingConfig::resetVersionCacheForTesting();
  delegate_->introduceVcFinish();
  EXPECT_EQ(rootKind(), "KRTabBarViewController");
}

// hasAddListener() tells whether the managers are logged in. It is set by the first signed-in
// root, stays through a second signIn(), and is cleared by signOut(), so that the next sign-in can
// log them in again.
TEST_F(AppLaunchTest, ManagersLogInOnceBetweenEngineLogouts) {
  storeSignedInAccount();
  versionStartedBefore();
  ASSERT_TRUE(launch());
  EXPECT_TRUE(engine_->hasAddListener());
  EXPECT_TRUE(VoicemediaManager::shareInstance().isLoggedIn());
  // The address is kept to compare identity, not content: a manager made anew by signIn() would
  // have another address and would have lost its state.
  auto groups = &KRGroupsManager::shareInstance();
  delegate_->signIn();
  // A rebuilt root makes new tab roots but keeps the logged-in managers.
  EXPECT_EQ(groups, &KRGroupsManager::shareInstance());
  delegate_->signOut();
  EXPECT_FALSE(engine_->hasAddListener());
  EXPECT_EQ(rootKind(), "WelcomeViewController");
  EXPECT_FALSE(delegate_->mainTabRoot());
}

// A sign-in whose answer has already logged the managers in still gives the
// store service the account's files: without them its transactions would wait.
TEST_F(AppLaunchTest, TheStoreServiceLoadsTheAccountOnEverySignedInRoot) {
  storeSignedInAccount();
  versionStartedBefore();
  ASSERT_TRUE(launch());
  ASSERT_TRUE(engine_->hasAddListener());
  // A new store service is made while the engine still says that the managers are logged in. This
  // separates the two: if signIn() loaded the account's files only along with the manager login,
  // the new service would go without them.
  KRProductManager::purgeSharedInstance();
  delegate_->signIn();
  sys::StoreStandIn::shared().scriptPurchases({sys::PurchaseOutcome::Approve});
  int answered = 0;
  // A success adds 1 and a failure adds 100, so a total of 1 can only mean one answer and that a
  // success. Two successes would give 2, and a success followed by a failure 101.
  KRProductManager::shareInstance().purchaseProductByPriceid(
      std::string("com.parlix.vip.month"), std::string("300030"),
      [&](bool success, const std::optional<base::Error>&) { answered += success ? 1 : 100; });
  env_.runUntilIdle();
  EXPECT_EQ(answered, 1);
  // An approved purchase stays in the queue until it is finished. An empty queue shows that the
  // service has dealt with the transaction and not just answered the caller.
  EXPECT_TRUE(sys::PaymentQueue::defaultQueue().transactions().empty());
}

TEST_F(AppLaunchTest, FirstLoginOpensOnDiscovery) {
  int initial = -1;
  // The factory for the tab bar is replaced to catch the index it is asked to open on. The plain
  // controller it returns is enough to serve as a root. Starting from -1 makes a factory that was
  // never called show up as a failure.
  delegate_->roots().tabBar = [&](std::vector<ui::ViewControllerPtr> roots, int index) {
    initial = index;
    EXPECT_EQ(roots.size(), 5u);
    return AppDelegate::MadeTabBar{std::make_shared<ui::ViewController>(), nullptr};
  };
  storeSignedInAccount();
  versionStartedBefore();
  ASSERT_TRUE(launch());
  EXPECT_EQ(initial, 0);
  // The flag has to be set before signIn(), because the index is chosen while the root is built: 0
  // in the ordinary case, 1 on a first login. signOut() clears the flag, so a later sign-in does
  // not count as the first.
  delegate_->setFirstLogin(true);
  delegate_->signIn();
  EXPECT_EQ(initial, 1);
  EXPECT_TRUE(KRUserActionPathManager::shareInstance().firstUseActionPath());
  delegate_->signOut();
  EXPECT_FALSE(delegate_->firstLogin());
}

// Three things have to come together: the count reaches exactly 4, the user is still signed in
// thirty seconds later, and there is an application to open the store page. Each row that shows no
// guide breaks just one of them.
TEST_F(AppLaunchTest, RatingGuideOnTheFourthRootBuildAfterThirtySeconds) {
  struct Case {
    int64_t count;
    bool signOutBefore;
    bool shown;
    bool storeApplication = true;  // without one the guide would lead nowhere
  };
  for (const Case c : {Case{2, false, false}, Case{3, false, true}, Case{4, false, false}, Case{3, true, false},
                       Case{3, false, false, false}}) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << (c.signOutBefore ? " signed out" : "")
                                    << (c.storeApplication ? "" : " no store"));
    // The registered "https" scheme stands for an application that can open the store page. It is
    // set or removed for each row, since the application object keeps it from one row to the next.
    if (c.storeApplication) ui::Application::shared().registerURLScheme("https");
    else ui::Application::shared().unregisterURLScheme("https");
    delegate_ = AppDelegate::make();
    delegate_->setChannelForTesting({});
    ui::Application::shared().setDelegate(delegate_);
    storeSignedInAccount();
    versionStartedBefore();
    ASSERT_TRUE(launch());
    // The count is written after launch(), because launching builds a root as well and could
    // change it. The signIn() below then adds the one that matters: 3 becomes 4 and shows the
    // guide, while 2 becomes 3 and 4 becomes 5 and do not.
    base::UserDefaults::standard().setInteger(c.count, AppDelegate::kHasLoginCountKey);
    delegate_->signIn();
    EXPECT_EQ(base::UserDefaults::standard().integerForKey(AppDelegate::kHasLoginCountKey), c.count + 1);
    // The two steps stand on either side of the thirty seconds: 29.9 is still too early, and 29.9
    // + 0.2 = 30.1 is past it. A sign-out in between falls into the wait, so the guide must not
    // appear over the welcome screen.
    env_.advance(29.9);
    EXPECT_FALSE(delegate_->appCommentGuide());
    if (c.signOutBefore) delegate_->signOut();
    env_.advance(0.2);
    EXPECT_EQ(delegate_->appCommentGuide() != nullptr, c.shown);
    if (c.shown) {
      // Any of its buttons slides it away.
      env_.advance(1);
      // The first second lets the guide finish coming in before its button is tapped, the second
      // lets it slide away. The delegate lets go of the guide only after that.
      ASSERT_TRUE(driver_.tap(std::string(KRAppCommentGuideVc::kRefuseTitle)));
      env_.advance(1);
      EXPECT_FALSE(delegate_->appCommentGuide());
    }
  }
  ui::Application::shared().unregisterURLScheme("https");
}

TEST_F(AppLaunchTest, VersionCheckWaitsUntilTheTabsAreShown) {
  // The reply and the Wi-Fi status are set before launch, since the launch itself starts the check
  // and nothing here calls signIn() to start another.
  api_.setReply("GET", "/ios/checkVersion.txt", {{"version_name", "9.9"}, {"notes", "更快了"}});
  net::Reachability::setTestStatus(net::ReachableViaWiFi);
  storeSignedInAccount();
  versionStartedBefore();
  ASSERT_TRUE(ui::Application::shared().launch());
  // Launch returned with the tabs in the window; the check, queued behind
  // the first frame, still comes.
  EXPECT_EQ(rootKind(), "KRTabBarViewController");
  EXPECT_TRUE(KRLaunchTasks::hasShownFirstFrame());
  EXPECT_TRUE(waitFor([&] { return driver_.isShowing("9.9版本已上线"); }));
  EXPECT_EQ(api_.requestCount("/ios/checkVersion.txt"), 1u);
}

// The first frame reads the rows the list's first screen shows; the rest
// come right after it, into the same list. Whatever a feature adds to
// start-up, each stored row is read once: a second read is the cost the
// launch must not grow by.
TEST_F(AppLaunchTest, LaunchReadsTheFirstScreensRowsThenEachOtherRowOnce) {
  constexpr int kStored = 30;
  {
    // The store lives only inside this block, so it is let go before the launch opens the same
    // user's data through the message manager.
    auto store = KRMsgDataBase::initWithUserId(kUid);
    ASSERT_TRUE(store);
    std::vector<KRMsgDataBase::MsgPtr> msgs;
    std::vector<KRMsgDataBase::ConversationPtr> rows;
    for (int i = 0; i < kStored; ++i) {
      auto msg = std::make_shared<KRMsgItemInfo>();
      msg->msgId = static_cast<uint64_t>(100 + i);
      msg->peerUserId = std::to_string(20000 + i);
      msg->peerName = "peer " + std::to_string(i);
      msg->setMsgBody(R"({"id":1,"body":"hi"})");
      // Times rise with i, so the last row stored is the newest: i = 29 gives peer 20029, which
      // has to head the list.
      msg->createTime = static_cast<uint64_t>(1796083200 + i);
      msg->msgStatus = KRMsgItemInfo::kStatusSent | KRMsgItemInfo::kStatusRead;
      msgs.push_back(msg);
      auto row = KRConversationInfo::initWithUser(*msg->peerUserId, msg->peerName);
      row->setLatestMsg(msg);
      rows.push_back(row);
    }
    ASSERT_TRUE(store->saveMessages(msgs, rows));
  }
  storeSignedInAccount();
  versionStartedBefore();
  // The application is launched directly and the queued work is not run yet. The checks that
  // follow need the state between the first frame and the rest of the loading.
  ASSERT_TRUE(ui::Application::shared().launch());
  ASSERT_EQ(rootKind(), "KRTabBarViewController");
  auto& messages = KRMsgManager::shareInstance();
  ASSERT_TRUE(messages.msgDataBase());
  auto list = std::dynamic_pointer_cast<MsgMainViewController>(delegate_->mainTabViewController()->viewControllers.at(0));
  ASSERT_TRUE(list);
  auto listed = [&] {
    std::vector<std::string> peers;
    for (const auto& c : list->conversations()) peers.push_back(c->peerId);
    return peers;
  };
  // A 568-point screen shows 70-point rows: eight, and two to spare.
  constexpr size_t kFirstScreen = 10;
  // The database counts the rows it has read, so this shows the cost itself. A list cut to ten
  // after reading all thirty would pass the size check below but fail here.
  EXPECT_EQ(messages.msgDataBase()->conversationRowsRead(), uint64_t(kFirstScreen));
  const std::vector<std::string> firstScreen = listed();
  ASSERT_EQ(firstScreen.size(), kFirstScreen);
  EXPECT_EQ(firstScreen.front(), std::to_string(20000 + kStored - 1)) << "newest first";
  // Taken before the queue runs, so that the one rebuild allowed for the remaining rows can be
  // told from those of the first frame.
  const int rebuilds = list->rebuildCountForTesting();

  env_.runUntilIdle();
  ASSERT_TRUE(KRLaunchTasks::pendingNames().empty());
  EXPECT_EQ(messages.loadedConversations().size(), size_t(kStored));
  // 10 rows were read for the first screen and 20 after it, which makes 30. Reading the whole list
  // again in the second step would give 40.
  EXPECT_EQ(messages.msgDataBase()->conversationRowsRead(), uint64_t(kStored));
  EXPECT_EQ(list->rebuildCountForTesting(), rebuilds + 1) << "the list rebuilt once with the rest";
  const std::vector<std::string> all = listed();
  ASSERT_EQ(all.size(), size_t(kStored));
  // The later rows may only be added below. If the first ten changed places or were replaced, the
  // list would jump under the user's finger just after the start.
  EXPECT_TRUE(std::equal(firstScreen.begin(), firstScreen.end(), all.begin()));
}

TEST_F(AppLaunchTest, VersionCheckOnlyOnWifiAndEachVersionAnnouncedOnce) {
  api_.setReply("GET", "/ios/checkVersion.txt", {{"version_name", "9.9"}, {"notes", "更快了"}});
  storeSignedInAccount();
  versionStartedBefore();
  ASSERT_TRUE(launch());
  env_.advance(1);
  EXPECT_EQ(api_.requestCount("/ios/checkVersion.txt"), 0u);  // not on Wi-Fi

  net::Reachability::setTestStatus(net::ReachableViaWiFi);
  // signIn() builds the root again and with it asks for the version check again. The test uses it
  // in place of a new launch, so the stored version and the request count carry on from step to
  // step.
  delegate_->signIn();
  ASSERT_TRUE(waitFor([&] { return driver_.isShowing("9.9版本已上线"); }));
  EXPECT_TRUE(driver_.isShowing("更快了"));
  ASSERT_TRUE(driver_.tapAlertButton("取消"));
  EXPECT_EQ(base::UserDefaults::standard().stringForKey(AppDelegate::kCheckedVersionKey), "9.9");

  delegate_->signIn();
  // The second request proves that the check did run. What is held back is only the alert, because
  // 9.9 is already stored under kCheckedVersionKey.
  ASSERT_TRUE(waitFor([&] { return api_.requestCount("/ios/checkVersion.txt") == 2; }));
  env_.advance(1);
  EXPECT_FALSE(driver_.isShowing("9.9版本已上线"));

  // An older version is stored but not announced.
  api_.setReply("GET", "/ios/checkVersion.txt", {{"version_name", "0.1"}, {"notes", "old"}});
  delegate_->signIn();
  // The wait is for the stored value and not for the request, because storing comes after the
  // reply has been read. By then the check has worked on 0.1, and a missing alert means something.
  ASSERT_TRUE(waitFor([&] {
    return base::UserDefaults::standard().stringForKey(AppDelegate::kCheckedVersionKey) == "0.1";
  }));
  EXPECT_FALSE(driver_.isShowing("0.1版本已上线"));
}

// A file that names no version is a failed check: nothing is shown, and
// nothing is taken as checked, so the next launch asks again.
TEST_F(AppLaunchTest, AVersionFileWithoutATextVersionNameIsSilentAndAskedAgain) {
  // The version name is the number 9.9 here and not the text "9.9". The reply arrives and is valid
  // JSON, so the failure lies only in the type of this one field.
  api_.setReply("GET", "/ios/checkVersion.txt", {{"version_name", 9.9}, {"notes", "更快了"}});
  storeSignedInAccount();
  versionStartedBefore();
  ASSERT_TRUE(launch());
  net::Reachability::setTestStatus(net::ReachableViaWiFi);
  delegate_->signIn();
  ASSERT_TRUE(waitFor([&] { return api_.requestCount("/ios/checkVersion.txt") == 1; }));
  env_.advance(1);
  // The notes are looked for because the reply holds them as proper text. They would give away an
  // alert whose title could not be built.
  EXPECT_FALSE(driver_.isShowing("更快了"));
  EXPECT_EQ(base::UserDefaults::standard().stringForKey(AppDelegate::kCheckedVersionKey), "");

  api_.setReply("GET", "/ios/checkVersion.txt", {{"version_name", "9.9"}, {"notes", "更快了"}});
  delegate_->signIn();
  ASSERT_TRUE(waitFor([&] { return driver_.isShowing("9.9版本已上线"); }));
}

// ---- Sign-in answers ----

using AppAuthTest = AppDelegateTest;

// Codes 12 and 16 sign out without a word. Codes 14, 15 and 17 keep the tabs and show an alert,
// and 31 does neither. The last row repeats 14 with nobody signed in: the offer to continue makes
// no sense there and must not appear.
TEST_F(AppAuthTest, AuthenticationErrorTable) {
  struct Case {
    int code;
    bool signedIn;
    const char* root;      // after the answer
    const char* showing;   // an alert text, or ""
  };
  const Case cases[] = {
      {12, true, "WelcomeViewController", ""},
      {16, true, "WelcomeViewController", ""},
      {15, true, "KRTabBarViewController", "您使用的版本太老啦，必须升级后才能使用"},
      {14, true, "KRTabBarViewController", "继续"},
      {17, true, "KRTabBarViewController", "服务已更换，请重新启动客户端以重新登录"},
      {31, true, "KRTabBarViewController", ""},
      {16, false, "WelcomeViewController", ""},
      {14, false, "WelcomeViewController", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << (c.signedIn ? " signed in" : " signed out"));
    // An alert left by the row before would be found by isShowing() and could make this row pass
    // or fail for the wrong reason.
    uitest::UIDriver::resetUIState();
    delegate_ = AppDelegate::make();
    delegate_->setChannelForTesting({});
    ui::Application::shared().setDelegate(delegate_);
    engine_->setUid(kUid);
    if (c.signedIn) storeSignedInAccount();
    versionStartedBefore();
    ASSERT_TRUE(launch());
    delegate_->setWillEnterBackgroundForSSO(true);
    delegate_->onyondaAuth(nullptr, nullptr, base::Error::make("YondaErrorDomain", c.code, "已在其他设备登录"));
    env_.runUntilIdle();
    EXPECT_EQ(rootKind(), c.root);
    // For code 14 the table names the button "继续", as the message above it is the error's own
    // text. Rows with an empty text check that this same button is absent.
    if (*c.showing) EXPECT_TRUE(driver_.isShowing(c.showing));
    else EXPECT_FALSE(driver_.isShowing("继续"));
  }
}

// The service's key changed (a new service, or one that lost its folder): no
// sign-in can work until the client starts with the new settings, so the
// stored account stays for that start, and the person is told.
TEST_F(AppAuthTest, AServiceThatChangedItsKeyLeavesTheAccountForTheNextStart) {
  storeSignedInAccount();
  versionStartedBefore();
  ASSERT_TRUE(launch());
  // The English text of the error is for the log reader; the person gets the fixed sentence about
  // restarting. The wrong password text must stay away as well, since it would send them to retype
  // a password that is right.
  delegate_->onyondaAuth(nullptr, nullptr,
                         base::Error::make("YondaErrorDomain", 17, "credential not made with this service's key"));
  env_.runUntilIdle();
  EXPECT_EQ(rootKind(), "KRTabBarViewController");
  EXPECT_TRUE(driver_.isShowing("服务已更换，请重新启动客户端以重新登录"));
  EXPECT_FALSE(driver_.isShowing("账号或密码错误，请重新再试"));
  EXPECT_EQ(engine_->accountID(), "ann");
  EXPECT_EQ(engine_->userPassword(), "secret-pw") << "the next start signs in with it";
}

TEST_F(AppAuthTest, GiveUpAfterSignInElsewhereSignsOut) {
  storeSignedInAccount();
  versionStartedBefore();
  ASSERT_TRUE(launch());
  // The message of the error becomes the text of the alert, so the person reads the service's own
  // words. Only tapping "放弃" signs out; until then the tabs and the account stay.
  delegate_->onyondaAuth(nullptr, nullptr, base::Error::make("YondaErrorDomain", 14, "您的账号已在其他设备登录"));
  ASSERT_TRUE(driver_.isShowing("您的账号已在其他设备登录"));
  ASSERT_TRUE(driver_.tapAlertButton("放弃"));
  EXPECT_EQ(rootKind(), "WelcomeViewController");
}

TEST_F(AppAuthTest, ContinueAfterSignInElsewhereSignsInTheWayTheUserDid) {
  // Signed in with account and password; a Weibo token from an earlier
  // sign-in is still stored. Taking over must not switch to the token (which
  // would drop the account and password).
  storeSignedInAccount();
  engine_->setWbToken("old-weibo-token");
  versionStartedBefore();
  ASSERT_TRUE(launch());
  // The first sign-in of this device was refused before a uid was known.
  engine_->setUid("");
  delegate_->onyondaAuth(nullptr, nullptr, base::Error::make("YondaErrorDomain", 14, "已在其他设备登录"));
  ASSERT_TRUE(driver_.tapAlertButton("继续"));
  // The token path forgets both.
  EXPECT_EQ(engine_->accountID(), "ann");
  EXPECT_EQ(engine_->userPassword(), "secret-pw");
}

TEST_F(AppAuthTest, SuccessfulAuthenticationSendsPendingWork) {
  storeSignedInAccount("Ann");
  versionStartedBefore();
  ASSERT_TRUE(launch());
  delegate_->setNeedShareWeibo(true);
  delegate_->setBShareWeibo(true);
  // No error means success. The invitation waits on the flags set above and is sent by the first
  // success. The second success finds nothing pending, so the count stays at 1.
  delegate_->onyondaAuth(nullptr, nullptr, std::nullopt);
  ASSERT_TRUE(waitFor([&] { return !sentTo("/invite/install/by_weibo").empty(); }));
  // Once only.
  delegate_->onyondaAuth(nullptr, nullptr, std::nullopt);
  env_.runUntilIdle();
  EXPECT_EQ(sentTo("/invite/install/by_weibo").size(), 1u);
  EXPECT_EQ(sys::CrashReporter::shared().userName(), "Ann");
}

TEST_F(AppAuthTest, NoticeTypesTwoAndThreeSignOutAndShowTheirText) {
  storeSignedInAccount();
  versionStartedBefore();
  ASSERT_TRUE(launch());
  delegate_->onRecvNoticeMessage(nullptr, "20001", 1001, "read");
  EXPECT_EQ(rootKind(), "KRTabBarViewController");
  // Only the service's own senders sign the user out.
  for (const char* from : {"20001", "20002", "", "8"}) {
    delegate_->onRecvNoticeMessage(nullptr, from, 2, "假的退出通知");
    EXPECT_EQ(rootKind(), "KRTabBarViewController") << from;
    EXPECT_FALSE(driver_.isShowing("假的退出通知")) << from;
  }
  delegate_->onRecvNoticeMessage(nullptr, "7100", 2, "你的账号在另一台设备上登录");
  EXPECT_EQ(rootKind(), "WelcomeViewController");
  EXPECT_TRUE(driver_.isShowing("你的账号在另一台设备上登录"));
  // The first alert is closed before the next notice, so the text found afterwards belongs to the
  // notice that arrives with nobody signed in.
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  // Signed out, the alert still shows.
  delegate_->onRecvNoticeMessage(nullptr, "1", 3, "账号已停用");
  EXPECT_TRUE(driver_.isShowing("账号已停用"));
}

// ---- Background and foreground ----

using AppBackgroundTest = AppDelegateTest;

TEST_F(AppBackgroundTest, ShortAbsenceKeepsAliveLongAbsenceClosesAndReconnects) {
  storeSignedInAccount();
  versionStartedBefore();
  ASSERT_TRUE(launch());
  // No real connection exists in this test. The engine is put by hand into the signed-in,
  // connected state in which leaving the foreground has a channel to look after.
  engine_->setIsAuthed(true);
  engine_->setConnectState(0);
  auto& app = ui::Application::shared();

  channelCalls_.clear();
  app.enterBackground();
  env_.advance(60);
  app.enterForeground();
  // The first two calls are made on entering the background, the last on coming back. After 60
  // seconds the channel is still open, so it is only kept alive. The background task must be ended
  // too, or its delayed close would still be due.
  EXPECT_EQ(channelOps(), (std::vector<std::string>{"preClose(10)", "unread(0)", "keepAlive(10)"}));
  EXPECT_FALSE(delegate_->hasBackgroundTask());

  channelCalls_.clear();
  app.enterBackground();
  env_.advance(130);
  // By 130 seconds the delayed close has run while the application was still in the background,
  // and the state has gone from 0 to 1. Coming back therefore reconnects. The single close(10)
  // shows that nothing was left over from the first absence.
  EXPECT_EQ(engine_->connectState(), 1);
  app.enterForeground();
  EXPECT_EQ(channelOps(), (std::vector<std::string>{"preClose(10)", "unread(0)", "close(10)", "reconnect(0)"}));
}

TEST_F(AppBackgroundTest, BadgeCountsSystemConversationsAndOrdinaryUnread) {
  storeSignedInAccount();
  versionStartedBefore();
  ASSERT_TRUE(launch());
  auto& messages = KRMsgManager::shareInstance();
  messages.getAndCreateConversationByUserId("4")->unreadedNum = 2;  // new friends
  messages.getAndCreateConversationByUserId("6")->unreadedNum = 1;  // greetings
  messages.getAndCreateConversationByUserId("20002")->unreadedNum = 5;
  ui::Application::shared().enterBackground();
  // 2 + 1 + 5 = 8: the system conversations "4" and "6" count along with the ordinary chat. The
  // channel is told the same number, in the call that follows preClose.
  EXPECT_EQ(ui::Application::shared().applicationIconBadgeNumber(), 8);
  EXPECT_EQ(channelOps()[1], "unread(8)");
  // A received push clears it.
  ui::Application::shared().deliverRemoteNotification({{"aps", {{"alert", "hi"}}}});
  EXPECT_EQ(ui::Application::shared().applicationIconBadgeNumber(), 0);
}

TEST_F(AppBackgroundTest, EndedBackgroundTaskStopsTheDelayedClose) {
  storeSignedInAccount();
  versionStartedBefore();
  ASSERT_TRUE(launch());
  engine_->setIsAuthed(true);
  engine_->setConnectState(0);
  auto& app = ui::Application::shared();
  app.enterBackground();
  // A disconnect in the background ends the task that carried the delayed close. The same 130
  // seconds that close the channel in the test above must now pass without a close, and the state
  // stays at 0.
  delegate_->onDisconnect(nullptr, std::nullopt);
  env_.advance(130);
  for (const auto& op : channelOps()) EXPECT_NE(op, "close(10)");
  EXPECT_EQ(engine_->connectState(), 0);
}

TEST_F(AppBackgroundTest, ForegroundWithoutAuthenticationSignsInAgain) {
  storeSignedInAccount();
  versionStartedBefore();
  ASSERT_TRUE(launch());
  // Without authentication there is no session to keep alive or reconnect, so coming back has to
  // start a full sign-in.
  engine_->setIsAuthed(false);
  auto& app = ui::Application::shared();
  app.enterBackground();
  app.enterForeground();
  EXPECT_TRUE(engine_->isLogining());
}

TEST_F(AppBackgroundTest, ScreenPathsFlushedOnceAndNotWhenLeavingForWeibo) {
  storeSignedInAccount();
  versionStartedBefore();
  ASSERT_TRUE(launch());
  auto& paths = KRUserActionPathManager::shareInstance();
  auto& app = ui::Application::shared();
  // The flag stands for a path waiting to be sent, and sending clears it. It survives the trip to
  // Weibo, is cleared by the first ordinary absence, and survives the one after that, because the
  // paths are sent only once.
  paths.setRegistActionPath(true);
  delegate_->setWillEnterBackgroundForSSO(true);
  app.enterBackground();
  app.enterForeground();
  EXPECT_TRUE(paths.registActionPath());
  delegate_->setWillEnterBackgroundForSSO(false);
  app.enterBackground();
  app.enterForeground();
  EXPECT_FALSE(paths.registActionPath());
  paths.setRegistActionPath(true);
  app.enterBackground();
  app.enterForeground();
  EXPECT_TRUE(paths.registActionPath());
}

TEST_F(AppBackgroundTest, ActiveNotificationsAndScreenshotWatch) {
  versionStartedBefore();
  ASSERT_TRUE(launch());
  std::vector<std::string> actives;
  int observer = 0;
  // The observer is added after launch, so the activation of the launch itself is not recorded.
  // Its callback holds a reference to a local vector and must be removed before the test ends.
  base::NotificationCenter::defaultCenter().addObserver(
      &observer, std::string(AppDelegate::kAppActiveNotification), nullptr,
      [&](const base::Notification& n) { actives.push_back(n.userInfo.value("active", "")); });
  struct Case {
    int before;
    int after;
  };
  // Resigning turns a watch state of 0 into 2, 1 into 0, and leaves 2 alone. The suspicion, set to
  // true before each round, survives only when the state was already 2. Each round posts "0" and
  // then "1", which gives the six entries checked at the end.
  for (const Case c : {Case{0, 2}, Case{1, 0}, Case{2, 2}}) {
    KRAppDelegateInterface::screenshotWatchState() = c.before;
    KRAppDelegateInterface::screenshotSuspected() = true;
    ui::Application::shared().resignActive();
    EXPECT_EQ(KRAppDelegateInterface::screenshotWatchState(), c.after);
    EXPECT_EQ(KRAppDelegateInterface::screenshotSuspected(), c.before == 2);
    ui::Application::shared().becomeActive();
  }
  base::NotificationCenter::defaultCenter().removeObserver(&observer, AppDelegate::kAppActiveNotification);
  EXPECT_EQ(actives, (std::vector<std::string>{"0", "1", "0", "1", "0", "1"}));
}

TEST_F(AppBackgroundTest, TerminateEndsTheConference) {
  versionStartedBefore();
  ASSERT_TRUE(launch());
  // The conference id is what tells terminate that a call is running. The count must be exactly 1,
  // so the call is ended neither twice nor left open.
  VoicemediaManager::shareInstance().setCurrentConferenceId("room-1");
  ui::Application::shared().terminate();
  EXPECT_EQ(VoicemediaManager::shareInstance().terminatedCallCount(), 1);
}

// ---- Push settings ----

using AppPushTest = AppDelegateTest;

// The service keeps the hours in which pushes may come, the settings keep the quiet ones, so the
// ends change places: 8 to 23 becomes quiet from 23 to 8. A start of 9.5 is cut to 9. Type 0 hides
// the details and 63 shows them. A from of -1 means the hours are not checked in that row.
TEST_F(AppPushTest, SubscriptionReplyTable) {
  struct Case {
    const char* name;
    nlohmann::json reply;
    bool storedHidden;  // the detail setting kept before the reply
    bool disturb;
    float from, to;
    bool hideDetail;
    bool registers;
    const char* start;
    const char* end;
    const char* dataType;
  };
  const Case cases[] = {
      {"push window 8 to 23, same token",
       {{"code", "200"}, {"msg", {{"data_type", 63}, {"start_time", 8}, {"end_time", 23}, {"device_token", "0aff"}}}},
       true, true, 23, 8, false, false, "", "", ""},
      {"all day, same token: the quiet hours kept stay",
       {{"code", "200"}, {"msg", {{"data_type", 0}, {"start_time", 0}, {"end_time", 24}, {"device_token", "0aff"}}}},
       false, false, 23, 8, true, false, "", "", ""},
      {"other token",
       {{"code", "200"}, {"msg", {{"data_type", 63}, {"start_time", 9.5}, {"end_time", 22}, {"device_token", "bb"}}}},
       true, true, 22, 9, false, true, "9", "22", "63"},
      // Hidden details read back stay hidden for the new token.
      {"other token, details hidden",
       {{"code", "200"}, {"msg", {{"data_type", 0}, {"start_time", 7}, {"end_time", 23}, {"device_token", "bb"}}}},
       false, true, 23, 7, true, true, "7", "23", "0"},
      // Without a window read, the token goes without one, with the kept setting.
      {"failed reply, details hidden", {{"code", "500"}}, true, false, -1, -1, true, true, nullptr, nullptr, "0"},
      {"failed reply, details shown", {{"code", "500"}}, false, false, -1, -1, false, true, nullptr, nullptr, "63"},
  };
  storeSignedInAccount();
  versionStartedBefore();
  ASSERT_TRUE(launch());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    api_.clearRequests();
    api_.setReply("GET", "/push/ios/subscribe/show", c.reply);
    auto& settings = KRSettingConfig::staticInstance();
    // Both flags are set before each reply so that a row cannot pass on what the last one left.
    // The hours are not reset: the all-day row has to find the 23 to 8 of the row before it, so
    // the order of the first two rows matters.
    settings.setBDisturbFlag(false);
    settings.setBHideDetailFlag(c.storedHidden);
    engine_->setIsAuthed(true);
    // Each byte becomes two lower-case hex digits with its leading zero kept, so 0x0a 0xff gives
    // "0aff". Dropping the zero would give "aff", which would never match the token the service
    // holds, and every start would register again.
    ui::Application::shared().deliverDeviceToken({0x0a, 0xff});
    EXPECT_EQ(delegate_->deviceToken(), "0aff");
    ASSERT_TRUE(waitFor([&] { return api_.requestCount("/push/ios/subscribe/show") == 1; }));
    env_.advance(0.5);
    if (c.registers) {
      ASSERT_TRUE(waitFor([&] { return api_.requestCount("/push/ios/subscribe/create") == 1; }));
      auto r = api_.lastRequest("/push/ios/subscribe/create");
      EXPECT_EQ(r->param("device_token"), "0aff");
      // A null in the table means the parameter must be absent altogether, which is not the same
      // as an empty one. That is the case after a failed reply, when no hours are known that could
      // be sent.
      EXPECT_EQ(r->param("start_time"), c.start ? std::optional<std::string>(c.start) : std::nullopt);
      EXPECT_EQ(r->param("end_time"), c.end ? std::optional<std::string>(c.end) : std::nullopt);
      EXPECT_EQ(r->param("data_type"), c.dataType);
    } else {
      // Without a registration there is no request to wait for, so the stored hours show that the
      // reply was handled. Another second then gives an unwanted registration time to appear.
      ASSERT_TRUE(waitFor([&] { return settings.timeFrom() == c.from && settings.timeTo() == c.to; }));
      env_.advance(1);
      EXPECT_EQ(api_.requestCount("/push/ios/subscribe/create"), 0u);
    }
    EXPECT_EQ(settings.bHideDetailFlag(), c.hideDetail);
    if (c.from >= 0) {
      EXPECT_EQ(settings.bDisturbFlag(), c.disturb);
      EXPECT_FLOAT_EQ(settings.timeFrom(), c.from);
      EXPECT_FLOAT_EQ(settings.timeTo(), c.to);
    }
  }
}

// ---- Position ----

using AppLocationTest = AppDelegateTest;

TEST_F(AppLocationTest, MissingFixIsNotStoredAndRealFixIsSent) {
  storeSignedInAccount();
  versionStartedBefore();
  ASSERT_TRUE(launch());
  KRSettingConfig::staticInstance().setBShowPos(true);
  // The request sent last is answered with positions enabled, and the assertion after it makes
  // sure the setting is on. Otherwise nothing would be sent below for that reason alone, and the
  // checks for a missing fix would prove nothing.
  ASSERT_NO_FATAL_FAILURE(answer(sent_.back().tag, nlohmann::json{{"result", {{"geo_enabled", true}}}}));
  ASSERT_TRUE(KRSettingConfig::staticInstance().bShowPos());
  engine_->setIsAuthed(true);
  engine_->setIsConnected(true);

  // Updates without a position: nothing is kept or sent.
  delegate_->checkAndGetLocation(true);
  // Two kinds of missing position are tried: an update that carries no fix, and a fix whose
  // coordinates are the -180 mark. Each needs its own request, since an update answers the request
  // made before it.
  geo::LocationManager::shared().injectEmptyUpdate();
  env_.runUntilIdle();
  delegate_->checkAndGetLocation(true);
  geo::LocationManager::shared().injectFix({-180, -180});
  env_.runUntilIdle();
  EXPECT_EQ(delegate_->location().latitude, -180);
  EXPECT_EQ(delegate_->location().longitude, -180);
  EXPECT_TRUE(sentTo("/recommend/location/add").empty());

  delegate_->checkAndGetLocation(true);
  geo::LocationManager::shared().injectFix({39.9, 116.4});
  env_.runUntilIdle();
  // Kept on the grid of the maps of China.
  EXPECT_DOUBLE_EQ(delegate_->location().latitude, KRLocationServiceUtil::wgs84ToGcj02({39.9, 116.4}).latitude);
  // Guards against a conversion that does nothing: if wgs84ToGcj02() returned its input, the line
  // above would still pass.
  EXPECT_NE(delegate_->location().latitude, 39.9);
  ASSERT_EQ(sentTo("/recommend/location/add").size(), 1u);

  // Asked with NO: nothing is asked of the device.
  delegate_->checkAndGetLocation(false);
  EXPECT_EQ(geo::LocationManager::shared().pendingRequestCount(), 0u);
}

TEST_F(AppLocationTest, TheDevicePositionGivenToTheProgramIsSentOnTheGridAndTheDeviceLeftIdle) {
  storeSignedInAccount();
  versionStartedBefore();
  // As `--location` sets it.
  geo::LocationManager::shared().setDevicePosition(geo::Coordinate{39.9, 116.4});
  ASSERT_TRUE(launch());
  KRSettingConfig::staticInstance().setBShowPos(true);
  engine_->setIsAuthed(true);
  engine_->setIsConnected(true);
  // Counted just before the answer, so that the single new request can be put down to it.
  // Authentication and connection are set first, because the position is sent as soon as the
  // answer lets it be asked for.
  const size_t before = sentTo("/recommend/location/add").size();
  // The start-up check asks once the service says positions are shown.
  ASSERT_NO_FATAL_FAILURE(answer(sent_.back().tag, nlohmann::json{{"result", {{"geo_enabled", true}}}}));
  env_.runUntilIdle();
  ASSERT_EQ(sentTo("/recommend/location/add").size(), before + 1);
  // The shift is small but visible on a map: 0.001403 degrees of latitude is about 156 metres, and
  // 0.006243 degrees of longitude at this latitude about 530 metres.
  EXPECT_NEAR(delegate_->location().latitude, 39.901403, 1e-6);
  EXPECT_NEAR(delegate_->location().longitude, 116.406243, 1e-6);
  EXPECT_FALSE(geo::LocationManager::shared().isUpdatingLocation());
}

// What the application installs for the shell's screens, checked through the
// screens themselves.
using AppHooksTest = AppDelegateTest;

TEST_F(AppHooksTest, WeiboOnTheWelcomeScreenSignsInWithTheTokenWeiboAnswersAndTheIntroSeesIt) {
  // The sign-in stays under way at a gateway that never answers.
  SilentListener gateway;
  ASSERT_NE(gateway.port(), 0);
  // Both ports lead to the listener, so trying the second one does not end the sign-in either. It
  // is set before launch so that the engine finds it whenever it connects, and isLogining() can
  // still be true at the end.
  DeploymentSettings::overrideForTests({{"gateway", {{"port", gateway.port()}, {"secondPort", gateway.port()}}}});
  ASSERT_TRUE(launch());
  ASSERT_EQ(rootKind(), "WelcomeViewController");
  social::WeiboSDK::shared().registerApp("2000000001");
  // Weibo answers by opening a URL whose scheme is "wb" followed by the application's id, so the
  // scheme has to match the id registered just above.
  ui::Application::shared().registerURLScheme("wb2000000001");
  social::WBAuthorizeResponse scripted;
  scripted.statusCode = 0;
  scripted.userID = "wb-77";
  scripted.accessToken = "wb-token";
  scripted.expirationDate = base::Date{2000000000};
  scripted.userInfo = {{"refresh_token", "wb-refresh"}};
  social::WeiboSDK::shared().setScriptedResponse(scripted);

  ASSERT_TRUE(driver_.tap(WelcomeViewController::kWeiboTitle));
  ASSERT_EQ(social::WeiboSDK::shared().authorizeRequests().size(), 1u) << "off to the Weibo application";
  // The answer comes back as a URL opened in the application, in the way the real Weibo
  // application returns. Requests are numbered from 1, so this answers the one just counted.
  ASSERT_TRUE(ui::Application::shared().handleOpenURL(social::WeiboSDK::shared().responseURLForRequest(1)));
  env_.runUntilIdle();
  EXPECT_EQ(engine_->wbToken(), "wb-token");
  EXPECT_EQ(engine_->wbRefreshToken(), "wb-refresh");
  ASSERT_TRUE(engine_->wbExpireDate());
  EXPECT_EQ(engine_->wbExpireDate()->seconds, 2000000000);
  EXPECT_TRUE(engine_->isLogining());

  // The intro pages offer the Weibo tick box for the authorisation held,
  // though the user record has no Weibo link yet.
  auto user = engine_->userInfo();
  // If the record already had a Weibo link, the tick box could be shown because of it, and the
  // check at the end would say nothing about the token.
  ASSERT_FALSE(user && user->wbUid && !user->wbUid->empty());
  storeSignedInAccount();
  delegate_->signIn();
  auto intro = std::dynamic_pointer_cast<XKIntroViewController>(delegate_->window()->rootViewController());
  ASSERT_TRUE(intro);
  // Asking for the view makes the controller build its pages. introView() and its button are read
  // only after that.
  intro->view();
  driver_.settle();
  EXPECT_FALSE(intro->introView()->shareBtn->isHidden());
}

TEST_F(AppHooksTest, TheBannerIsLoggedInWithTheTabsHiddenOnTheConversationTabAndLoggedOutWithTheEngine) {
  storeSignedInAccount();
  versionStartedBefore();
  ASSERT_TRUE(launch());
  ASSERT_EQ(rootKind(), "KRTabBarViewController");
  auto overlay = MyStatusBarOverlay::sharedInstance();
  auto c = KRMsgManager::shareInstance().getAndCreateConversationByUserId("20002");
  // Both halves are needed: a visible bar without a message, or a message kept by a hidden bar,
  // does not count as a banner on show.
  auto shows = [&] { return !overlay->isHidden() && overlay->lastMessageObject().has_value(); };

  // Logged in at sign-in: it hears the message manager (reading hides the banner of that chat).
  overlay->postMessage("Bo", 2, std::any(c));
  ASSERT_TRUE(shows());
  KRMsgManager::shareInstance().setMsgReadedForConversation(c);
  EXPECT_FALSE(shows());
  // Lets the hiding run to its end before the next message is posted, so that the new banner is
  // not caught up in it.
  env_.advance(1);

  // The tab bar coming back into view on the conversation tab hides it.
  overlay->postMessage("Bo", 2, std::any(c));
  auto nav = delegate_->rootNavigation();
  // Pushing a screen takes the tab bar out of view and must leave the banner alone. Only the pop,
  // which brings the conversation tab back, hides it: the person then sees the message in the list
  // itself.
  nav->pushViewController(std::make_shared<ui::ViewController>(), false);
  driver_.settle();
  ASSERT_TRUE(shows());
  nav->popViewController(false);
  driver_.settle();
  EXPECT_FALSE(shows());
  env_.advance(1);

  // The engine's sign-out hides it and lets the manager go.
  overlay->postMessage("Bo", 2, std::any(c));
  ASSERT_TRUE(shows());
  delegate_->signOut();
  EXPECT_FALSE(shows());
  // The overlay is a shared object and outlives the sign-out, while its link to the manager is
  // weak. An empty lock() shows that it no longer listens to the manager of the account that has
  // left.
  EXPECT_FALSE(overlay->barDelegate.lock());
}

}  // namespace
}  // namespace parlix::test
