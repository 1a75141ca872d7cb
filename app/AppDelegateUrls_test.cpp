// URLs opened in the application, share requests from other applications and
// phone numbers tapped in messages, under mock time.

#include "app/test/AppDelegateTestSupport.h"

#include "Utils/Shell/CRVAppDataPackage.h"
#include "Utils/Shell/CRVAppDataSharingController.h"
#include "Utils/Shell/KRRootSelectorViewController.h"
#include "Utils/Shell/KRSDKShareView.h"
#include "Utils/Shell/SendMessageToPXReq.h"
#include "Utils/Shell/SendMessageToPXResp.h"
#include "platform/base/KeyedArchive.h"

namespace parlix::test {
namespace app_delegate_urls_test {

// Drives the application delegate through the shared ui::Application: each test opens a URL or
// taps a number, moves the mock clock, then looks at the delegate, the screen, the pasteboard or
// the recorded URLs. Share tests go both ways. A request is wrapped in a package and put on the
// pasteboard, a parlixshare URL announces it, and the answer comes back as a demoapp URL with a
// second package on the same pasteboard. Pasteboard, SDKs and URL scheme handlers are shared
// objects, so the table tests that reuse them clear or count that state for each row.
class AppUrlTest : public AppDelegateTest {
 protected:
  // Serves both as the scheme registered for the requesting app and as the "app" value in the
  // share URLs, so the two must stay equal for an answer to arrive.
  static constexpr const char* kApp = "demoapp";
  static constexpr const char* kAppItemType = "org.demo.app.note";

  // The account must be stored before launch() for the launch to find a signed-in user. The
  // assertion inside returns only from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
  // to stop as well. The final second exceeds the half second that links and share requests wait
  // after a launch.
  void launchSignedIn() {
    storeSignedInAccount();
    versionStartedBefore();
    ASSERT_TRUE(launch());
    engine_->setIsAuthed(true);
    env_.advance(1);  // past the launch's settling time
  }

  // The requesting application: answers to its scheme are recorded.
  void installRequestingApp() {
    // Returning true reports the URL as opened. The handler captures the fixture, so it may run
    // only while the test object is alive.
    ui::Application::shared().registerURLScheme(kApp, [this](const std::string& url) {
      appOpened_.push_back(url);
      return true;
    });
  }

  // A request put on the pasteboard as the requesting app would, its own
  // earlier item carried in the package.
  static void putRequest(const SendMessageToPXReq& request) { putPayload(request.dataRepresentation()); }

  // The last two arguments are the requesting app's earlier pasteboard item: its type and the four
  // bytes "mine". Tests look for these same bytes to prove the item survived the exchange.
  static CRVAppDataPackage packageOf(const base::Data& payload) {
    return CRVAppDataPackage("Demo App", "org.demo.app", "1.0", "7", payload, std::string(kAppItemType),
                             base::Data{'m', 'i', 'n', 'e'});
  }

  static void putPayload(const base::Data& payload) { putPackageData(packageOf(payload).dataRepresentation()); }

  // Takes raw bytes rather than a package, so a test can also place data that does not decode. The
  // board then holds one item with one type.
  static void putPackageData(const base::Data& bytes) {
    ui::Pasteboard::generalPasteboard().setItems(
        {{std::string(CRVAppDataSharingController::kPasteboardType), bytes}});
  }

  // Setting bText marks the request as text, and message stays unset. The scene picks the screen:
  // in the tests here 1 brings up the share panel directly and 0 the recipient chooser.
  static SendMessageToPXReq textRequest(int scene, std::string text = "hello from demo") {
    SendMessageToPXReq r;
    r.scene = scene;
    r.bText = true;
    r.text = std::move(text);
    return r;
  }

  // Leaves text unset and carries a web page as the media object, so it exercises the message half
  // of the record.
  static SendMessageToPXReq pageRequest(int scene) {
    SendMessageToPXReq r;
    r.scene = scene;
    r.message = PXMediaMessage::message();
    r.message->title = "A page";
    r.message->description = "about it";
    PXWebpageObject page;
    page.webpageUrl = "http://example.org/a";
    r.message->mediaObject = page;
    return r;
  }

  // The response the requesting app got, read from the pasteboard as that
  // app takes it in (which puts its own earlier item back).
  std::shared_ptr<SendMessageToPXResp> response() const {
    // Null here means that no answer was sent. Although const, this method changes the shared
    // pasteboard when it takes the answer in, so call it once for each answer and before checking
    // that the app's own item is back.
    if (appOpened_.empty()) return nullptr;
    EXPECT_EQ(appOpened_.back(), std::string(kApp) + "://sendResp?app=parlixshare");
    std::shared_ptr<CRVAppDataPackage> package;
    // The callback writes to a local that is read on the next statement, so this relies on the
    // callback running before the call returns.
    CRVAppDataSharingController::handleSendPasteboardDataURL(
        appOpened_.back(), [&](std::shared_ptr<CRVAppDataPackage> p, const std::optional<base::Error>&) { package = p; });
    // A package that failed to decode and one without a payload both give null, which callers
    // catch with ASSERT_TRUE(resp).
    if (!package || !package->payload) return nullptr;
    return SendMessageToPXResp::objectWithData(*package->payload);
  }

  std::vector<std::string> appOpened_;
};

TEST_F(AppUrlTest, SchemeOrderWhileSignedOut) {
  versionStartedBefore();
  ASSERT_TRUE(launch());
  // Makes the SDK know the id used in the wb2000000001 row. That row still expects false; this
  // test starts no Weibo request.
  social::WeiboSDK::shared().registerApp("2000000001");
  struct Case {
    const char* url;
    bool handled;
    // Names the one place where the URL should leave a trace. "valid" is validOpenURL, "third" is
    // thirdPartsUrl, "ruzodu" is the SDK's list of handled URLs and "alert" is the missing-app
    // message.
    const char* kept;  // "valid", "third", "ruzodu", "alert", or ""
  };
  const Case cases[] = {
      {"parlixshare://sendReq", true, "alert"},
      {"parlixwebview://openurl?url=http%3A%2F%2Fexample.org%2Fa", true, "third"},
      {"parlixwebview://other?url=http%3A%2F%2Fexample.org%2Fb", true, ""},
      {"rz3c5e7a9b1d0f2e4c://pay?ret=0", true, "ruzodu"},
      {"rzsomeoneelse://pay", false, ""},
      {"parlix://user/20001", true, "valid"},
      {"fenro://showuser?uid=20001", true, "valid"},
      {"wb2000000001://response?request=9", false, ""},
      {"http://example.org/", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // The SDK is shared and its list grows, so the count before the call is the baseline. The
    // comparison below adds a bool: the "ruzodu" row expects one more entry, the others the same
    // number.
    const size_t ruzodu = social::RuZoduSDK::shared().handledURLs().size();
    EXPECT_EQ(ui::Application::shared().handleOpenURL(c.url), c.handled);
    const std::string kept = c.kept;
    // Compares two truth values, so it also fails if a URL is kept when it should not be. All URLs
    // in the table differ, so one left by an earlier row cannot match a later row.
    EXPECT_EQ(delegate_->validOpenURL() == std::optional<std::string>(c.url), kept == "valid");
    if (kept == "third") EXPECT_EQ(delegate_->thirdPartsUrl(), "http://example.org/a");
    EXPECT_EQ(social::RuZoduSDK::shared().handledURLs().size(), ruzodu + (kept == "ruzodu"));
    EXPECT_EQ(driver_.isShowing(std::string(AppDelegate::kShareTextNoApp)), kept == "alert");
    // The alert has to be gone before the next row, which expects isShowing to be false.
    if (kept == "alert") ASSERT_TRUE(driver_.tapAlertButton("确定"));
  }
}

TEST_F(AppUrlTest, WeiboAnswerComesBackThroughTheUrl) {
  versionStartedBefore();
  ASSERT_TRUE(launch());
  social::WeiboSDK::shared().registerApp("2000000001");
  social::WBAuthorizeResponse scripted;
  scripted.statusCode = 0;
  scripted.accessToken = "wb-token";
  scripted.userInfo = {{"refresh_token", "wb-refresh"}};
  // The scripted answer is put in place before the request is made. Status 0 with a token stands
  // for a successful authorization.
  social::WeiboSDK::shared().setScriptedResponse(scripted);
  std::optional<social::WBAuthorizeResponse> got;
  // The scheme is "wb" followed by the app id registered above.
  ui::Application::shared().registerURLScheme("wb2000000001");
  KRWeiboAuthManager::shareInstance().authWithResult([&](const social::WBAuthorizeResponse& r) { got = r; });
  // Request 1 is the first and only one this test makes. The result is checked without moving the
  // clock, so the callback must run inside handleOpenURL.
  EXPECT_TRUE(ui::Application::shared().handleOpenURL(social::WeiboSDK::shared().responseURLForRequest(1)));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->accessToken, "wb-token");
  EXPECT_EQ(got->userInfo["refresh_token"], "wb-refresh");
}

TEST_F(AppUrlTest, LinkOpenedSignedOutOpensAfterSignIn) {
  versionStartedBefore();
  ASSERT_TRUE(launch());
  EXPECT_TRUE(ui::Application::shared().handleOpenURL("parlix://user/20001"));
  ASSERT_EQ(delegate_->validOpenURL(), "parlix://user/20001");
  storeSignedInAccount();
  // The link needs a signed-in, authenticated user, so both are arranged before signIn() builds
  // the root that the profile is pushed on.
  engine_->setIsAuthed(true);
  delegate_->signIn();
  env_.advance(1);
  // The kept link is cleared once used; otherwise a later sign-in could open it again.
  EXPECT_FALSE(delegate_->validOpenURL());
  auto nav = delegate_->rootNavigation();
  ASSERT_TRUE(nav);
  EXPECT_EQ(nav->topViewController()->className(), "PersonalProfileViewController");
}

TEST_F(AppUrlTest, LinkRightAfterLaunchWaitsForTheRestOfHalfASecond) {
  storeSignedInAccount();
  versionStartedBefore();
  // Authentication is set before the launch, so the only thing left for the link to wait for is
  // the time since launch.
  engine_->setIsAuthed(true);
  ASSERT_TRUE(launch());
  env_.advance(0.2);
  EXPECT_TRUE(ui::Application::shared().handleOpenURL("parlix://user/20001"));
  auto nav = delegate_->rootNavigation();
  // The wait counts from the launch, not from the link: 0.2 + 0.29 = 0.49 s leaves just the root
  // controller, and 0.02 s more makes 0.51 s and shows the profile.
  env_.advance(0.29);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  env_.advance(0.02);
  EXPECT_EQ(nav->topViewController()->className(), "PersonalProfileViewController");
}

TEST_F(AppUrlTest, WebViewLinkBeforeAuthenticationOpensAfterIt) {
  versionStartedBefore();
  ASSERT_TRUE(launch());
  ui::Application::shared().handleOpenURL("parlixwebview://openurl?url=http%3A%2F%2Fexample.org%2Fa");
  ASSERT_EQ(delegate_->thirdPartsUrl(), "http://example.org/a");
  // Calls the SDK callback directly; the empty last argument means no error. A successful
  // authentication uses up the kept address.
  delegate_->onyondaAuth(nullptr, nullptr, std::nullopt);
  EXPECT_FALSE(delegate_->thirdPartsUrl());
}

// ---- Share requests ----

TEST_F(AppUrlTest, ShareResponses) {
  struct Case {
    const char* name;
    std::string url;
    std::optional<SendMessageToPXReq> request;
    // Either alert or tap is set in each row. A row without an alert must have a tap, because the
    // code below builds a std::string from it.
    const char* alert;    // shown first, then "确定" is tapped
    const char* tap;      // on the panel or chooser, when no alert
    // Empty means that no answer URL may be opened at all, which differs from an answer carrying
    // an error code.
    std::optional<int> code;
    const char* errDescription;
  };
  const std::string url = std::string("parlixshare://sendReq?app=") + kApp;
  SendMessageToPXReq picture;
  picture.scene = 0;
  picture.message = PXMediaMessage::message();
  picture.message->title = "A picture";
  PXImageObject image;
  image.imageData = base::Data{1, 2, 3};
  picture.message->mediaObject = image;
  const Case cases[] = {
      {"no app", "parlixshare://sendReq", std::nullopt, "分享失败，请检查是否正确注册了appId", nullptr, std::nullopt, nullptr},
      {"app not a scheme", "parlixshare://sendReq?app=demoapp%3A%2F%2Fevil%3Fx", textRequest(1),
       "分享失败，请检查是否正确注册了appId", nullptr, std::nullopt, nullptr},
      {"no package", url, std::nullopt, "数据不正确", nullptr, -3, "数据不正确"},
      {"picture", url, picture, "您的Fenro客户端版本还不支持该格式内容，请升级Fenro客户端后再试", nullptr, -5,
       "您的Fenro客户端版本还不支持该格式内容，请升级Fenro客户端后再试"},
      {"timeline, cancelled", url, textRequest(1), nullptr, "取消", -2, nullptr},
      {"timeline, shared", url, textRequest(1), nullptr, "分享", 0, nullptr},
      {"chooser left", url, textRequest(0), nullptr, "chooser:取消", -2, nullptr},
  };
  ASSERT_NO_FATAL_FAILURE(launchSignedIn());
  installRequestingApp();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both leftovers matter: response() reads the last URL, and the "no package" row needs a board
    // without the item restored by an earlier row.
    appOpened_.clear();
    ui::Pasteboard::purgeSharedInstance();
    if (c.request) putRequest(*c.request);
    EXPECT_TRUE(ui::Application::shared().handleOpenURL(c.url));
    env_.runUntilIdle();
    if (c.alert) {
      ASSERT_TRUE(driver_.isShowing(c.alert));
      ASSERT_TRUE(driver_.tapAlertButton("确定"));
    } else if (std::string(c.tap).rfind("chooser:", 0) == 0) {
      auto nav = delegate_->rootNavigation();
      auto chooser = std::dynamic_pointer_cast<KRRootSelectorViewController>(nav->topViewController());
      ASSERT_TRUE(chooser);
      env_.advance(1);
      // "chooser:" is 8 bytes long, so substr(8) of "chooser:取消" leaves "取消", the button to tap.
      ASSERT_TRUE(driver_.tap(std::string(c.tap).substr(8)));
    } else {
      ASSERT_TRUE(driver_.tap(c.tap));
    }
    env_.advance(1);
    if (!c.code) {
      EXPECT_TRUE(appOpened_.empty());
      continue;
    }
    auto resp = response();
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->code, *c.code);
    // A null errDescription in the table expects the field to be absent, not an empty string.
    EXPECT_EQ(resp->errDescription, c.errDescription ? std::optional<std::string>(c.errDescription) : std::nullopt);
    // The requesting app's own item, carried through both hand-overs, is back.
    if (c.request)
      EXPECT_EQ(ui::Pasteboard::generalPasteboard().dataForType(kAppItemType), base::Data({'m', 'i', 'n', 'e'}));
  }
}

TEST_F(AppUrlTest, ShareRequestWhileSignedOutIsHandledAtSignIn) {
  versionStartedBefore();
  ASSERT_TRUE(launch());
  installRequestingApp();
  putRequest(textRequest(1, "later"));
  EXPECT_TRUE(ui::Application::shared().handleOpenURL(std::string("parlixshare://sendReq?app=") + kApp));
  // The package is taken in when the URL arrives and held by the delegate, since there is no
  // signed-in root to show the panel on yet.
  ASSERT_TRUE(delegate_->retrievedPackage());
  storeSignedInAccount();
  delegate_->signIn();
  // Checked before the clock moves: signIn() itself takes the held package, and the panel follows
  // later.
  EXPECT_FALSE(delegate_->retrievedPackage());
  env_.advance(1);
  EXPECT_TRUE(driver_.isShowing("later"));
  ASSERT_TRUE(driver_.tap("分享"));
  env_.advance(1);
  auto resp = response();
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->code, 0);
}

TEST_F(AppUrlTest, ShareRequestArrivingAtLaunchWaitsForHalfASecond) {
  storeSignedInAccount();
  versionStartedBefore();
  ASSERT_TRUE(launch());
  installRequestingApp();
  putRequest(textRequest(1, "at launch"));
  ui::Application::shared().handleOpenURL(std::string("parlixshare://sendReq?app=") + kApp);
  // No mock time passes between the launch and the request, so 0.4 s is still inside the half
  // second and 0.4 + 0.2 = 0.6 s is past it.
  env_.advance(0.4);
  EXPECT_FALSE(driver_.isShowing("at launch"));
  env_.advance(0.2);
  EXPECT_TRUE(driver_.isShowing("at launch"));
  // The panel keeps itself while shown; leaving it lets it go.
  ASSERT_TRUE(driver_.tap("取消"));
  env_.advance(1);
}

TEST_F(AppUrlTest, ShareRecordsRoundTripInTheirArchiveForm) {
  SendMessageToPXReq page = pageRequest(0);
  page.type = 3;
  page.message->thumbData = base::Data{9, 8};
  auto back = SendMessageToPXReq::objectWithData(page.dataRepresentation());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->type, 3);
  // A text that was never set must read back as absent, not as an empty string.
  EXPECT_FALSE(back->text);
  ASSERT_TRUE(back->message && back->message->webpage());
  EXPECT_EQ(back->message->webpage()->webpageUrl, "http://example.org/a");
  EXPECT_EQ(back->message->thumbData, base::Data({9, 8}));

  // Two archives are nested here: the request's bytes are the payload of the package, and each
  // layer is decoded on its own.
  auto package = CRVAppDataPackage::unarchivePackageData(packageOf(page.dataRepresentation()).dataRepresentation());
  ASSERT_TRUE(package);
  EXPECT_EQ(package->sourceApplicationName, "Demo App");
  EXPECT_EQ(package->oldPasteboardType(), kAppItemType);
  EXPECT_EQ(package->oldPasteboardData(), base::Data({'m', 'i', 'n', 'e'}));
  // The old item's keys are written only when set; nil texts read back nil.
  CRVAppDataPackage bare(std::nullopt, "id", "1", "1", std::nullopt, std::nullopt, std::nullopt);
  // Opens the archive directly, because the decoded package cannot tell a key written as null from
  // a key left out. The source name is written as null, while the old item's keys are missing
  // altogether.
  auto top = base::KeyedUnarchiver::unarchiveRootObject(bare.dataRepresentation(), CRVAppDataPackage::kCRVPackageDataKey,
                                                        {CRVAppDataPackage::kClassName});
  ASSERT_TRUE(top);
  EXPECT_TRUE(top->decodeIsNull(CRVAppDataPackage::kCRVSourceApplicationNameKey));
  EXPECT_FALSE(top->containsValueForKey(CRVAppDataPackage::kOldPasteboardTypeKey));
  EXPECT_FALSE(top->containsValueForKey(CRVAppDataPackage::kOldPasteboardDataKey));
  auto bareBack = CRVAppDataPackage::unarchivePackageData(bare.dataRepresentation());
  ASSERT_TRUE(bareBack);
  EXPECT_FALSE(bareBack->sourceApplicationName);
  EXPECT_FALSE(bareBack->payload);

  // errDescription is in the archive only when set.
  for (const std::optional<std::string>& text : {std::optional<std::string>(), std::optional<std::string>("why")}) {
    SendMessageToPXResp resp;
    resp.setCode(-5);
    if (text) resp.setErrDescription(*text);
    auto object = base::KeyedUnarchiver::unarchiveRootObject(resp.dataRepresentation(), SendMessageToPXResp::kToPXRespKey,
                                                             {SendMessageToPXResp::kClassName});
    ASSERT_TRUE(object);
    // The first pass has no text and expects no key; the second sets "why" and expects one.
    EXPECT_EQ(object->containsValueForKey(PXBaseResp::kBaseResperrDescriptionKey), text.has_value());
    auto again = SendMessageToPXResp::objectWithData(resp.dataRepresentation());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->code, -5);
    EXPECT_EQ(again->errDescription, text);
  }
  // The two show-message records read only as themselves.
  ShowMessageFromPXReq show;
  show.message = pageRequest(0).message;
  ASSERT_TRUE(ShowMessageFromPXReq::objectWithData(show.dataRepresentation()));
  // The message inside would suit either record, so it is the archive's identity that makes the
  // send request refuse it.
  EXPECT_FALSE(SendMessageToPXReq::objectWithData(show.dataRepresentation()));
  ShowMessageFromPXResp shown;
  EXPECT_TRUE(ShowMessageFromPXResp::objectWithData(shown.dataRepresentation()));
  EXPECT_FALSE(SendMessageToPXResp::objectWithData(shown.dataRepresentation()));

  // A scheme starts with a letter and goes on with letters, digits, "+", "-" or ".". The first
  // name fails on its space, the second on its leading digit, and the third uses every permitted
  // kind.
  EXPECT_FALSE(CRVAppDataSharingController::isValidURLScheme("demo app"));
  EXPECT_FALSE(CRVAppDataSharingController::isValidURLScheme("1app"));
  EXPECT_TRUE(CRVAppDataSharingController::isValidURLScheme("demo.app-2+x"));
}

// Packages and requests from outside that are not what they claim: each is
// refused with its answer code, never read half-way.
TEST_F(AppUrlTest, ShareAnswersForArchivesFromOutside) {
  using Keys = CRVAppDataPackage;
  // A package archived by hand, so that each case can spoil one thing.
  auto packageArchive = [](std::string_view className, std::string_view rootKey, const base::Data& payload,
                           std::function<void(base::KeyedArchiver&)> spoil = nullptr) {
    base::KeyedArchiver object{className};
    object.encodeString("Demo App", Keys::kCRVSourceApplicationNameKey);
    object.encodeString("org.demo.app", Keys::kCRVSourceApplicationIdentifierKey);
    object.encodeString("1.0", Keys::kCRVSourceApplicationVersionKey);
    object.encodeString("7", Keys::kCRVSourceApplicationBuildKey);
    object.encodeData(payload, Keys::kCRVPayloadKey);
    // Runs after the good values are encoded, so a case can encode the same key again and have its
    // value take the place of the good one.
    if (spoil) spoil(object);
    return *base::KeyedArchiver::archivedDataWithRootObject(object, rootKey);
  };
  auto requestArchive = [](std::string_view className, std::string_view rootKey,
                           std::function<void(base::KeyedArchiver&)> spoil = nullptr) {
    base::KeyedArchiver object{className};
    object.encodeInt32(0, PXBaseReq::kPXBaseReqTypeKey);
    // Scene 1 with bText set leads straight to the share panel, where the good rows look for "from
    // outside".
    object.encodeInt32(1, SendMessageToPXReq::kPXReqSceneKey);
    object.encodeBool(true, SendMessageToPXReq::kPXReqBTextKey);
    object.encodeString("from outside", SendMessageToPXReq::kPXReqTextKey);
    object.encodeNull(SendMessageToPXReq::kPXReqMessageKey);
    if (spoil) spoil(object);
    return *base::KeyedArchiver::archivedDataWithRootObject(object, rootKey);
  };
  const std::string reqClass(SendMessageToPXReq::kClassName), reqKey(SendMessageToPXReq::kPXReqKey);
  const base::Data goodRequest = requestArchive(reqClass, reqKey);
  // Builds from the inside out, wrapping the previous archive under "down" on each turn. deep(3)
  // is a leaf inside three wrappers, and storing it under "extra" adds one more level inside the
  // spoiled object.
  auto deep = [](int depth) {
    base::KeyedArchiver leaf;
    for (int i = 0; i < depth; ++i) {
      base::KeyedArchiver up;
      up.encodeArchive(leaf, "down");
      leaf = up;
    }
    return leaf;
  };
  base::Data oversize = goodRequest;
  // Pads with zero bytes to one byte over the limit, the smallest size that is too large.
  oversize.resize(CRVAppDataPackage::kMaxEncodedSize + 1, 0);

  struct Case {
    const char* name;
    base::Data package;
    // Also selects the alert expected below. -3 means the package itself could not be read; -5
    // means it was read but held no usable request.
    int code;  // 0: read, and shared from the panel
  };
  const std::string pkgClass(Keys::kClassName), pkgKey(Keys::kCRVPackageDataKey);
  // Each spoiled row departs from a good archive in one respect where possible, so a failure
  // points at one check. The code follows the layer: faults in the package give -3, faults in its
  // payload -5. A null source name is allowed, but a null payload leaves no request to carry out.
  // Extra nesting is tried at depth 3 for the package and 20 for the request.
  const Case cases[] = {
      {"good package", packageArchive(pkgClass, pkgKey, goodRequest), 0},
      {"package, explicit null name", packageArchive(pkgClass, pkgKey, goodRequest,
                                                     [](auto& a) { a.encodeNull(Keys::kCRVSourceApplicationNameKey); }),
       0},
      {"package, wrong class name", packageArchive("CRVAppDataPackages", pkgKey, goodRequest), -3},
      {"package, wrong root key", packageArchive(pkgClass, "kCRVPackageKey", goodRequest), -3},
      {"package, name of wrong type",
       packageArchive(pkgClass, pkgKey, goodRequest, [](auto& a) { a.encodeInt32(1, Keys::kCRVSourceApplicationNameKey); }),
       -3},
      {"package, nested too deep",
       packageArchive(pkgClass, pkgKey, goodRequest, [&](auto& a) { a.encodeArchive(deep(3), "extra"); }), -3},
      {"package, oversize", oversize, -3},
      {"not an archive", base::Data{'b', 'p', 'l', 'i', 's', 't', '0', '0'}, -3},
      {"payload, explicit null",
       packageArchive(pkgClass, pkgKey, goodRequest, [](auto& a) { a.encodeNull(Keys::kCRVPayloadKey); }), -5},
      {"request, wrong class name", packageArchive(pkgClass, pkgKey, requestArchive("ShowMessageFromPXReq", reqKey)), -5},
      {"request, wrong root key", packageArchive(pkgClass, pkgKey, requestArchive(reqClass, "kFromPXReqKey")), -5},
      {"request, scene of wrong type",
       packageArchive(pkgClass, pkgKey,
                      requestArchive(reqClass, reqKey, [](auto& a) { a.encodeString("1", SendMessageToPXReq::kPXReqSceneKey); })),
       -5},
      {"request, message of wrong class",
       packageArchive(pkgClass, pkgKey, requestArchive(reqClass, reqKey,
                                                       [](auto& a) {
                                                         // Text mode is switched off so that the request
                                                         // depends on its message, which is then an archive
                                                         // of a media object's class instead of a message's.
                                                         a.encodeBool(false, SendMessageToPXReq::kPXReqBTextKey);
                                                         a.encodeArchive(base::KeyedArchiver{"PXWebpageObject"},
                                                                         SendMessageToPXReq::kPXReqMessageKey);
                                                       })),
       -5},
      {"request, nested too deep",
       packageArchive(pkgClass, pkgKey,
                      requestArchive(reqClass, reqKey, [&](auto& a) { a.encodeArchive(deep(20), "extra"); })),
       -5},
  };
  ASSERT_NO_FATAL_FAILURE(launchSignedIn());
  installRequestingApp();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    appOpened_.clear();
    ui::Pasteboard::purgeSharedInstance();
    // Goes around packageOf(), which would wrap these bytes in a second package.
    putPackageData(c.package);
    EXPECT_TRUE(ui::Application::shared().handleOpenURL(std::string("parlixshare://sendReq?app=") + kApp));
    env_.runUntilIdle();
    // Whatever it held, the package is off the pasteboard.
    EXPECT_FALSE(ui::Pasteboard::generalPasteboard().dataForType(std::string(CRVAppDataSharingController::kPasteboardType)));
    if (c.code == 0) {
      ASSERT_TRUE(driver_.isShowing("from outside"));
      ASSERT_TRUE(driver_.tap("分享"));
    } else {
      ASSERT_TRUE(driver_.isShowing(c.code == -3 ? "数据不正确" : std::string(AppDelegate::kShareTextUnsupported)));
      ASSERT_TRUE(driver_.tapAlertButton("确定"));
    }
    env_.advance(1);
    // A refused request is answered too, so the requesting app is not left waiting.
    auto resp = response();
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->code, c.code);
  }
}

// ---- Phone numbers in messages ----

TEST_F(AppUrlTest, DetectedPhoneNumbers) {
  struct Case {
    const char* detected;
    // Expected result of the first function and input of the second, so each row follows a number
    // from the message text to the dialled URL.
    const char* picked;
    std::optional<std::string> tel;
  };
  const Case cases[] = {
      {"+86 138 0013 8000", "+86 138 0013 8000", "tel://+8613800138000"},
      {"电话: 010-8888 6666", "010-8888 6666", "tel://01088886666"},
      {"+ 44 20 7946 0000", "+ 44 20 7946 0000", "tel://+442079460000"},
      {"13800138000;ext=1", "13800138000;ext=1", "tel://138001380001"},
      {"no digits", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detected);
    EXPECT_EQ(AppDelegate::phoneNumberFromDetected(c.detected), c.picked);
    EXPECT_EQ(AppDelegate::telURLForNumber(c.picked), c.tel);
  }
}

TEST_F(AppUrlTest, PhoneNumberSheetCallsAndCopies) {
  ASSERT_NO_FATAL_FAILURE(launchSignedIn());
  std::vector<std::string> dialled;
  // Takes the place of the phone, so the call can be checked as a recorded URL. The handler refers
  // to a local vector and is valid only during this test.
  ui::Application::shared().registerURLScheme("tel", [&](const std::string& url) {
    dialled.push_back(url);
    return true;
  });
  delegate_->attributedLabelDidSelectPhoneNumber("+86 138 0013 8000");
  ASSERT_TRUE(driver_.isShowing("+86 138 0013 8000可能是一个电话号码,你可以"));
  // Choosing to use the number does not dial yet; a second prompt asks for the call.
  ASSERT_TRUE(driver_.tapActionSheetButton("使用"));
  ASSERT_TRUE(driver_.tapAlertButton("呼叫"));
  EXPECT_EQ(dialled, (std::vector<std::string>{"tel://+8613800138000"}));

  delegate_->attributedLabelDidSelectPhoneNumber("+86 138 0013 8000");
  ASSERT_TRUE(driver_.tapActionSheetButton("复制"));
  // The copy keeps the number as it was written, spaces included, whereas the dialled URL above
  // has them removed.
  EXPECT_EQ(ui::Pasteboard::generalPasteboard().string(), "+86 138 0013 8000");
  EXPECT_TRUE(ui::Pasteboard::generalPasteboard().isPersistent());
}

}  // namespace
}  // namespace parlix::test
