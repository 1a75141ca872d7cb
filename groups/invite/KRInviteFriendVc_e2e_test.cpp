// The invitation screen on a signed-in client against the local service:
// every row opens its screen with the group and its members (read from the
// cache, and live only on Wi-Fi), an unbound user binds Weibo first, the
// group's card goes to RuZodu with its picture, and the radar held on two
// clients at once finds the other until it is let go.

#include "groups/invite/KRInviteFriendVc.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

#include <httplib.h>

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRRuZoduCard.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Shell/KRWeiboAuthManager.h"
#include "Utils/Shell/KRWeiboBinding.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "Utils/test/KRNearbyUserGridStandIn.h"
#include "groups/home/GroupHomePageViewController.h"
#include "groups/invite/AddGroupMemViewController.h"
#include "groups/test/GroupScreensTest.h"
#include "platform/av/CaptureDevice.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/geo/LocationManager.h"
#include "platform/net/Reachability.h"
#include "platform/social/RuZoduSDK.h"
#include "platform/social/WeiboSDK.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Core/YondaSDK.h"
#include "sdk/Core/YondaSDKDelegate.h"
#include "sdk/Network/ChannelTransport.h"
#include "service/ApiServer.h"
#include "service/AuthCodes.h"
#include "service/ServiceStore.h"
#include "testing/AnswerCount.h"
#include "testing/SdkTestSupport.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace kr_invite_friend_vc_e2e_test {

using nlohmann::json;

// The owner is the signed-in user under test and forms the group together with kMember. kOther
// stays outside it, so the radar has somebody to find who is not a member yet.
constexpr const char* kOwner = "20091";
constexpr const char* kMember = "20092";
constexpr const char* kOther = "20093";

// Runs a signed-in client against a local service that holds one group of two members. Tests open
// the invitation screen through open(), which waits for its member list, and then tap rows and
// look at the navigation stack, the alerts or the requests the service received.
class InviteFriendEndToEndTest : public test::GroupScreensTest {
 protected:
  void SetUp() override {
    GroupScreensTest::SetUp();
    startWithAccounts("invitefriend",
                      {{"13800000091", "pass", kOwner, "阿明"},
                       {"13800000092", "pass", kMember, "小林"},
                       {"13800000093", "pass", kOther, "Carl"}},
                      [this](service::ServiceStore& store) {
                        // The service chooses the group's id, so the tests refer to it through
                        // group_ and never by a literal.
                        group_ = store.createGroup(kOwner, {{"name", "读书会"}, {"cat1", 1}});
                        store.addMember(group_, kMember);
                      });
    // A fatal assertion inside a helper returns only from that helper, so the failure has to be
    // checked here before going on.
    if (HasFatalFailure()) return;
    // Wi-Fi is the starting state, so that a freshly opened screen fetches its members live; tests
    // that need another state set it themselves.
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    showSignedIn("13800000091", "pass", kOwner);
  }
  void TearDown() override {
    // The test's hold on the screen goes first, so that its destructor can still reach the engine
    // and the service when this is the last one.
    screen_.reset();
    // The camera, network, social and location states are shared by the whole process, and
    // whatever is left in them would leak into the next test.
    av::CaptureDevice::resetForTesting();
    net::Reachability::setTestStatus(std::nullopt);
    social::RuZoduSDK::purgeSharedInstance();
    social::WeiboSDK::purgeSharedInstance();
    KRWeiboAuthManager::purgeShared();
    KRLocationServiceUtil::purgeSharedInstance();
    geo::LocationManager::purgeSharedInstance();
    GroupScreensTest::TearDown();
  }

  // Carries only an id and a name, as much as the member request and the radar need.
  std::shared_ptr<KRGroupInfo> group(const std::string& name = "读书会") {
    auto g = std::make_shared<KRGroupInfo>();
    g->setGroupId(group_);
    g->setName(name);
    return g;
  }
  // Opens the screen as an opener does; waits until its member list is read.
  std::shared_ptr<KRInviteFriendVc> open(KRScreenFactories::GroupArgs args, size_t members) {
    // Goes through the factory, so the passing of the arguments is tested too. A result of another
    // type gives null, which callers assert on.
    screen_ = std::dynamic_pointer_cast<KRInviteFriendVc>(KRScreenFactories::make(KRScreenFactories::kInviteFriend, args));
    if (!screen_) return nullptr;
    nav_->pushViewController(screen_, false);
    driver_.settle();
    // The wait proves a reload only if the expected count differs from the number of members
    // passed in args; with equal counts it is over at once.
    if (!waitTicking([&] { return screen_->groupMembers().size() == members; })) return nullptr;
    driver_.settle();
    return screen_;
  }
  // A missing uid shows as "?" and a null user as "null", so a failed comparison prints what was
  // wrong instead of crashing.
  std::vector<std::string> uidsOf(const std::vector<std::shared_ptr<KRUserInfo>>& users) {
    std::vector<std::string> out;
    for (const auto& u : users) out.push_back(u ? u->uid.value_or("?") : "null");
    return out;
  }
  void dismissAlerts() {
    for (const auto& a : ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
    driver_.settle();
  }
  // Pops straight to the screen without animation, so the next tap lands on its rows.
  void backToScreen() {
    nav_->popToViewController(screen_, false);
    driver_.settle();
  }
  std::vector<std::string> alertMessages() {
    std::vector<std::string> out;
    for (const auto& a : ui::AlertView::visibleAlerts()) out.push_back(a->message());
    return out;
  }
  // Counts since the server started, so tests compare it with an earlier reading and not with
  // zero.
  int membersRequests() {
    return int(host_->api().requests("/groupuser/list").size());
  }

  std::string group_;
  std::shared_ptr<KRInviteFriendVc> screen_;
};

// Taps each row except the RuZodu one, which has its own test, and checks the type or the recorded
// arguments of the screen on top.
TEST_F(InviteFriendEndToEndTest, EveryRowOpensItsScreenWithTheGroupAndItsMembers) {
  KRScreenFactories::GroupArgs args;
  args.groupInfo = group();
  // No members are passed in, so the two expected here can only have come from the service.
  auto screen = open(args, 2);
  ASSERT_TRUE(screen);
  EXPECT_EQ(uidsOf(screen->groupMembers()), (std::vector<std::string>{kOwner, kMember}));
  for (const auto& row : {"邀请Fenro好友", "邀请微博互粉", "邀请通讯录联系人", "邀请RuZodu好友", "扫描二维码"})
    EXPECT_TRUE(driver_.isShowing(row)) << row;
  // This title belongs to no row of the screen and must not turn up among them.
  EXPECT_FALSE(driver_.isShowing("群二维码名片"));
  uitest::keepScreenshot(driver_, "group-invite-screen");

  ASSERT_TRUE(driver_.tap("邀请Fenro好友"));
  driver_.settle();
  // The friends screen is the real class here, while the screens below are placeholders that
  // record the arguments they were made with.
  auto friends = std::dynamic_pointer_cast<AddGroupMemViewController>(nav_->topViewController());
  ASSERT_TRUE(friends);
  backToScreen();

  // Setting the id directly makes the user count as bound, so the Weibo row opens its list instead
  // of asking.
  engine_->userInfo()->wbUid = "wb-20091";
  av::CaptureDevice::setCameraAvailable(true);
  av::CaptureDevice::setAuthorizationStatus(av::CaptureAuthorizationStatus::Authorized);
  const struct {
    const char* row;
    KRScreenKind<KRScreenFactories::GroupArgs> kind;
  } cases[] = {
      {"邀请微博互粉", KRScreenFactories::kMyWbFriends},
      {"邀请通讯录联系人", KRScreenFactories::kMyPbFriends},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    ASSERT_TRUE(driver_.tap(c.row));
    driver_.settle();
    auto placeholder = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
    ASSERT_TRUE(placeholder);
    const auto* made = placeholder->args(c.kind);
    ASSERT_TRUE(made);
    // Compares pointers: the next screen must get the very same group object, not an equal copy.
    EXPECT_EQ(made->groupInfo, screen->groupInfo());
    // The members are optional in the arguments, so their presence is checked before they are
    // read.
    ASSERT_TRUE(made->members);
    EXPECT_EQ(uidsOf(*made->members), (std::vector<std::string>{kOwner, kMember}));
    backToScreen();
  }
  {
    // The scanner is opened for this group, so that a scanned person can be invited.
    ASSERT_TRUE(driver_.tap("扫描二维码"));
    driver_.settle();
    auto placeholder = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
    ASSERT_TRUE(placeholder);
    const auto* made = placeholder->args(KRScreenFactories::kBarcodeScanner);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->groupInfo, screen->groupInfo());
    EXPECT_EQ(made->bfromInvite, true);
    backToScreen();
  }

  // Without a usable camera the scanner stays shut and the row stays selected.
  const struct {
    // Each case breaks one condition and leaves the other in order: first no camera but
    // permission, then a camera but no permission. The two alert texts therefore show which check
    // refused.
    bool camera;
    av::CaptureAuthorizationStatus status;
    std::string alert;
  } refused[] = {
      {false, av::CaptureAuthorizationStatus::Authorized, utils::KRUIUtils::documentOfCameraDenied()},
      {true, av::CaptureAuthorizationStatus::Denied, utils::KRUIUtils::documentOfAVCaptureDenied()},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.alert);
    av::CaptureDevice::setCameraAvailable(c.camera);
    av::CaptureDevice::setAuthorizationStatus(c.status);
    ASSERT_TRUE(driver_.tap("扫描二维码"));
    driver_.settle();
    EXPECT_EQ(alertMessages(), std::vector<std::string>{c.alert});
    EXPECT_EQ(nav_->topViewController(), screen);
    // The screen skips its deselect step after a camera alert, which leaves the tapped row
    // selected.
    EXPECT_TRUE(screen->tableview->indexPathForSelectedRow().has_value());
    // Clears the alert so that the next case sees only its own.
    dismissAlerts();
  }
}

// Opens the screen three times with the same one-member list from the opener, changing only the
// network state. The uids show which list won, and the request count shows whether the service was
// asked.
TEST_F(InviteFriendEndToEndTest, MembersComeFromTheCacheAndLiveOnlyOnWiFi) {
  auto opener = std::make_shared<KRUserInfo>();
  // A uid that the service does not know, so the opener's list cannot be mistaken for a fetched
  // one.
  opener->uid = "opener";
  KRScreenFactories::GroupArgs args;
  args.groupInfo = group();
  args.members = std::vector<std::shared_ptr<KRUserInfo>>{opener};
  args.bFromChatSet = true;

  // Nothing cached and no Wi-Fi: the opener's list stays and nothing is asked.
  net::Reachability::setTestStatus(net::ReachableViaWWAN);
  const int before = membersRequests();
  auto screen = open(args, 1);
  ASSERT_TRUE(screen);
  EXPECT_TRUE(screen->bFromChatSet());
  // The wait in open() was met by the opener's single member at once, so time is advanced here to
  // give an unwanted reload the chance to show itself.
  env_.advance(1);
  EXPECT_EQ(uidsOf(screen->groupMembers()), std::vector<std::string>{"opener"});
  EXPECT_EQ(membersRequests(), before);
  nav_->popViewController(false);
  driver_.settle();

  // On Wi-Fi the live list replaces it, and is kept for later.
  net::Reachability::setTestStatus(net::ReachableViaWiFi);
  ASSERT_TRUE(open(args, 2));
  // Exactly one more request: the live refresh must not be sent twice for one opening.
  EXPECT_EQ(membersRequests(), before + 1);
  nav_->popViewController(false);
  driver_.settle();

  // Off Wi-Fi again the kept list replaces the opener's without a request.
  net::Reachability::setTestStatus(net::NotReachable);
  screen = open(args, 2);
  ASSERT_TRUE(screen);
  EXPECT_EQ(uidsOf(screen->groupMembers()), (std::vector<std::string>{kOwner, kMember}));
  // The count has not moved since the Wi-Fi opening, so these two members came from the stored
  // reply.
  EXPECT_EQ(membersRequests(), before + 1);

  // What a reply holds: dictionaries only; an empty list empties it; none keeps it.
  const struct {
    const char* what;
    std::optional<json> reply;
    std::vector<std::string> members;
  } replies[] = {
      {"no reply", std::nullopt, {kOwner, kMember}},
      {"other elements skipped", json{{"result", {{"roles", {{{"id", "7"}}, "8", 9, nullptr}}}}}, {"7"}},
      {"empty roles", json{{"result", {{"roles", json::array()}}}}, {}},
  };
  // The cases build on each other on one screen. No reply keeps the two members from above, the
  // mixed list leaves only "7", and the empty list must then clear that "7".
  for (const auto& c : replies) {
    SCOPED_TRACE(c.what);
    screen->handleGrouplistJsonRet(c.reply);
    EXPECT_EQ(uidsOf(screen->groupMembers()), c.members);
  }
}

// Goes through the binding in order: cancelled at the question, refused by Weibo, then accepted.
// The row opens the friends list only on the tap after that.
TEST_F(InviteFriendEndToEndTest, AnUnboundUserBindsWeiboAndThenOpensTheFriends) {
  KRScreenFactories::GroupArgs args;
  args.groupInfo = group();
  ASSERT_TRUE(open(args, 2));
  social::WeiboSDK::shared().registerApp("wbkey");
  // Removes any binding that came with the sign-in, so the row has to ask first.
  engine_->userInfo()->wbUid.reset();

  // Cancelled at the question, then refused by Weibo: nothing changes.
  ASSERT_TRUE(driver_.tap("邀请微博互粉"));
  EXPECT_EQ(alertMessages(), std::vector<std::string>{std::string(KRWeiboBinding::kBindQuestion)});
  ASSERT_TRUE(driver_.tapAlertButton("取消"));
  // Cancelling must stop before Weibo is contacted at all.
  EXPECT_TRUE(social::WeiboSDK::shared().authorizeRequests().empty());
  // Plays one round of the binding: taps the row, agrees to bind, and hands the app the URL with
  // which Weibo would return. A status of 0 stands for consent, and -1 is used for the refusal.
  auto answer = [&](int status) {
    social::WBAuthorizeResponse response;
    response.statusCode = status;
    response.userID = "wb-777";
    response.accessToken = "wb-access";
    // The service has to know the token as belonging to this Weibo user before the client presents
    // it.
    service::WeiboUsers::grantToken(host_->store(), "wb-access", "wb-777");
    response.expirationDate = base::Date(2000000000);
    response.userInfo = {{"refresh_token", "wb-refresh"}};
    social::WeiboSDK::shared().setScriptedResponse(response);
    ASSERT_TRUE(driver_.tap("邀请微博互粉"));
    ASSERT_TRUE(driver_.tapAlertButton("绑定"));
    // Read after the tap, the count is also the number of the newest request, so the response
    // answers this round and not an earlier one.
    const size_t n = social::WeiboSDK::shared().authorizeRequests().size();
    ASSERT_TRUE(social::WeiboSDK::shared().handleOpenURL(social::WeiboSDK::shared().responseURLForRequest(n),
                                                         &KRWeiboAuthManager::shareInstance()));
  };
  // An assertion in the lambda leaves only the lambda, so this wrapper is needed to stop the test
  // as well.
  ASSERT_NO_FATAL_FAILURE(answer(-1));
  driver_.settle();
  EXPECT_FALSE(engine_->userInfo()->wbUid);
  EXPECT_FALSE(engine_->wbToken());

  // The service holds the binding until its HUD has been seen.
  host_->api().stall("POST", "/weiboport/bind_by_token");
  // The service is stalled, so the binding cannot finish before the next line has looked for the
  // HUD.
  ASSERT_NO_FATAL_FAILURE(answer(0));
  EXPECT_TRUE(driver_.isShowing(KRWeiboBinding::kBindingText));
  host_->api().release();
  // The id appears on the user only after the released reply has been handled, so it marks the end
  // of the binding.
  ASSERT_TRUE(waitTicking([&] { return engine_->userInfo()->wbUid == "wb-777"; }));
  driver_.settle();
  EXPECT_EQ(engine_->wbToken(), "wb-access");
  EXPECT_EQ(engine_->wbRefreshToken(), "wb-refresh");
  // The token must have reached the service's own record too, not just the client.
  const auto stored = host_->store().user(kOwner).value_or(json::object());
  EXPECT_EQ(base::json::stringForKey(stored, "wb_access_token"), "wb-access");
  EXPECT_EQ(nav_->topViewController(), screen_) << "the list is not opened by itself";

  ASSERT_TRUE(driver_.tap("邀请微博互粉"));
  driver_.settle();
  EXPECT_EQ(nav_->topViewController()->className(), KRScreenFactories::kMyWbFriends.name);
}

// Sends one card per case and compares the request that the RuZodu kit recorded, field by field,
// with the expected text, link and picture.
TEST_F(InviteFriendEndToEndTest, TheRuZoduCardCarriesTheCutNameTheEncodedLinkAndAPicture) {
  social::RuZoduSDK::shared().registerApp("rz3c5e7a9b1d0f2e4c", "Parlix");
  auto jpeg = [](const std::shared_ptr<ui::Image>& picture) {
    // The expected thumbnail is encoded at quality 0.4 and compared byte for byte, so a different
    // quality in the sender would fail the test.
    const base::Data data = picture->jpegData(0.4);
    return json::binary(std::vector<uint8_t>(data.begin(), data.end()));
  };
  // A plain colour that differs from the fallback picture, so the bytes tell which of the two was
  // sent.
  auto avatar = ui::Image::withColor(ui::Color::rgb255(40, 120, 230), {40, 40});
  // A character of two UTF-16 units, or a letter with its accent, across
  // the cut at 1024: the cut must not split it.
  const std::string longName = std::string(1023, 'a') + "😀b";
  const struct {
    const char* what;
    std::string gid;
    std::string name;
    bool cached;
    // What must remain of the name under a limit of 1024 UTF-16 units. After 1023 letters the
    // emoji takes units 1024 and 1025, so it goes as a whole and 1023 remain. In the accent case
    // the "e" alone would fit as unit 1024, but its accent is unit 1025, so both go.
    std::string description;
  } cases[] = {
      {"a short name, no cached avatar", group_, "读书会", false, "读书会"},
      {"1024 units stay whole", group_, std::string(1024, 'b'), true, std::string(1024, 'b')},
      {"a long name cut before the pair", group_, longName, true, std::string(1023, 'a')},
      {"an accent joined to the letter at the cut", group_, std::string(1023, 'a') + "e\u0301b", true,
       std::string(1023, 'a')},
      {"an id that needs encoding", "7 7&x=1", "读书会", false, "读书会"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto g = std::make_shared<KRGroupInfo>();
    // The case's index goes into the avatar's name, so a picture cached for one case cannot serve
    // another.
    g->setGroupInfoByDic({{"gid", c.gid}, {"name", c.name}, {"avatar", "pic-" + std::to_string(&c - cases)}});
    // Stored under the same small-avatar address that the screen passes as the card's thumbKey.
    if (c.cached) ASSERT_TRUE(ui::ImageCache::shared().store(g->smallAvatarUrl().value_or(""), avatar->pngData()));
    KRScreenFactories::GroupArgs args;
    args.groupInfo = g;
    args.members = std::vector<std::shared_ptr<KRUserInfo>>{};
    // Made by hand instead of with open(), because the card depends on the group alone and there
    // is no member count to wait for; one case even uses an id that the service never created.
    screen_ = std::dynamic_pointer_cast<KRInviteFriendVc>(KRScreenFactories::make(KRScreenFactories::kInviteFriend, args));
    ASSERT_TRUE(screen_);
    nav_->pushViewController(screen_, false);
    driver_.settle();

    const size_t before = social::RuZoduSDK::shared().sentRequests().size();
    ASSERT_TRUE(driver_.tap("邀请RuZodu好友"));
    driver_.settle();
    const auto& sent = social::RuZoduSDK::shared().sentRequests();
    // One tap must send exactly one card; the list keeps growing over the cases, hence the count
    // taken before.
    ASSERT_EQ(sent.size(), before + 1);
    const auto& request = sent.back();
    EXPECT_EQ(request["bText"], false);
    EXPECT_EQ(request["scene"], 0);
    const auto& message = request["message"];
    EXPECT_EQ(message["title"], "Fenro群组名片");
    EXPECT_EQ(message["description"], c.description);
    // A cut made by bytes in the middle of a character would leave invalid UTF-8 behind.
    EXPECT_TRUE(base::text::isValidUtf8(message["description"].get<std::string>()));
    const std::string url = message["mediaObject"]["webpageUrl"];
    // In the encoded case the space becomes %20, the ampersand %26 and the equals sign %3D, so the
    // id stays one path segment and cannot open a query.
    EXPECT_EQ(url, "http://" + DeploymentSettings::text(KRMsgLinkerHandler::kWebHostSetting) + "/landing/group_" +
                       (c.gid == group_ ? group_ : std::string("7%207%26x%3D1")));
    EXPECT_EQ(message["thumbData"], jpeg(c.cached ? avatar : ui::Image::named("group_avatar_default")));
    nav_->popViewController(false);
    driver_.settle();
  }
}

// Another user's own client over TCP: what it hears over the channel, and its
// own calls to the service with its session.
class OtherClient {
 public:
  // Signs the second user in through an SDK object of its own. The login is only started here; the
  // caller waits on authed() for its outcome.
  void connect(const std::string& folder, const std::string& account) {
    // The handlers capture this object by raw pointer, so it must outlive the SDK's use of them;
    // the fixture logs out and drops the SDK first.
    auto heard = std::make_shared<YondaSDKDelegate>();
    heard->onyondaAuth = [this](YondaSDK*, const nlohmann::json&, const YondaSDKDelegate::Err&) {
      // The handlers may run on another thread than the test, so the fields they share with it are
      // guarded by the mutex.
      std::lock_guard lock(mutex_);
      authed_ = true;
    };
    heard->onRecvMsg = [this](YondaSDK*, const std::string&, const std::string&, const std::string&, int32_t, int32_t,
                              const base::Data& content, const base::Data&, const YondaSDKDelegate::Err&) {
      // Content that does not parse becomes an empty object, so the message is still counted, with
      // an empty body.
      auto item = base::json::parse(std::string(content.begin(), content.end())).value_or(json::object());
      std::lock_guard lock(mutex_);
      bodies_.push_back(base::json::dictForKey(item, "body"));
    };
    // Separate options let two SDK objects live in one process without sharing state, and the TCP
    // transport makes this one talk to the service as a remote client does.
    YondaSDK::Options options = service::test::separateSdkOptions();
    options.transportFactory = makeTcpChannelTransport;
    sdk = YondaSDK::make(options);
    ASSERT_TRUE(base::file::createDirectories(folder));
    base::Error error;
    ASSERT_TRUE(sdk->init(folder, 1, "test", "client-2", "2.4.0", "CN", heard, &error)) << error.description;
    ASSERT_TRUE(sdk->yondaLogin(account, "pass", false, 10, nullptr));
    // Kept here as well, so the handlers live as long as the client even if the SDK should not own
    // them.
    delegate_ = heard;
  }
  bool authed() {
    std::lock_guard lock(mutex_);
    return authed_;
  }
  // Returns a copy made under the lock, so the caller can read it while more messages arrive.
  std::vector<json> bodies() {
    std::lock_guard lock(mutex_);
    return bodies_;
  }
  // A GET to the service as this user; the reply's "result".
  json get(uint16_t port, const std::string& path, const httplib::Params& params) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    httplib::Headers headers = {{"Authorization", sdk->yondaGetMAuth().value_or("")}};
    auto reply = client.Get(path, params, headers);
    // No connection, and any status other than 1, both give null. Indexing that null yields null
    // again, so a check such as ["matches"] == 1 fails as a plain mismatch.
    if (!reply) return nullptr;
    auto parsed = base::json::parse(reply->body).value_or(json::object());
    return parsed.value("apistatus", 0) == 1 ? base::json::dictForKey(parsed, "result") : json(nullptr);
  }

  std::shared_ptr<YondaSDK> sdk;

 private:
  std::mutex mutex_;
  bool authed_ = false;
  std::vector<json> bodies_;
  std::shared_ptr<YondaSDKDelegate> delegate_;
};

// Adds a second client and counters of the answers given to the search's start and end calls. The
// counters are optional members because they need the running service, which exists only after the
// base SetUp.
class InviteRadarEndToEndTest : public InviteFriendEndToEndTest {
 protected:
  void SetUp() override {
    InviteFriendEndToEndTest::SetUp();
    if (HasFatalFailure()) return;
    starts_.emplace(host_->api(), "GET", "/recommend/realtime/start");
    ends_.emplace(host_->api(), "GET", "/recommend/realtime/end");
    ASSERT_TRUE(starts_->wrapped() && ends_->wrapped());
  }
  void TearDown() override {
    // The second client leaves before the base class takes the service down, and its SDK is gone
    // before its handlers are.
    if (other.sdk) other.sdk->yondaLogout(1);
    other.sdk.reset();
    InviteFriendEndToEndTest::TearDown();
  }
  ui::Point buttonCentre() {
    // Taken from the live button, so the tests hold it wherever the layout has put it.
    auto button = screen_->addFriendBtn;
    const ui::Rect b = button->bounds();
    return button->convertPoint({b.midX(), b.midY()}, nullptr);
  }
  size_t requestsTo(const std::string& path) { return host_->api().requests(path).size(); }
  // The A client's fix arrives when the radar asks for one.
  bool answerFix() {
    // A fix injected before anybody asks would miss the request, so this waits until one is
    // pending.
    if (!waitTicking([] { return geo::LocationManager::shared().pendingRequestCount() > 0; })) return false;
    geo::LocationManager::shared().injectFix({39.915, 116.404});
    return true;
  }

  OtherClient other;
  // What B's holds meet is what the service did with A's: counted by answers.
  std::optional<test::AnswerCount> starts_, ends_;
  // The nearby feature's grid is not linked here.
  test::KRNearbyUserGridStandIn::Installed grids_;
};

// Follows one whole search: A holds, B holds at the same place, both learn of each other, A lets
// go, B finds nobody, and A leaves the radar.
TEST_F(InviteRadarEndToEndTest, TwoClientsHoldingTogetherFindEachOtherAndLettingGoEndsTheSearch) {
  KRScreenFactories::GroupArgs args;
  args.groupInfo = group();
  ASSERT_TRUE(open(args, 2));
  // B gets a folder of its own, apart from the first client's files.
  other.connect(sandbox_.root() + "/other", "13800000093");
  ASSERT_TRUE(waitTicking([&] { return other.authed(); }));
  auto hint = screen_->hintLabel();
  ASSERT_TRUE(hint);
  EXPECT_FALSE(screen_->addFriendContainerView->superview()) << "made on appearing, shown on the first hold";

  // A holds: the radar comes up over the screen, the status bar goes, and the
  // search starts in the group's name once a fix is there.
  auto finger = driver_.touchDown(buttonCentre());
  ASSERT_TRUE(answerFix());
  // Waits for the answer and not merely the request, since B can be matched only once the service
  // has registered A's search.
  ASSERT_TRUE(waitTicking([&] { return (*starts_)() == 1; }));
  EXPECT_EQ(screen_->addFriendContainerView->superview(), screen_->view());
  EXPECT_TRUE(screen_->prefersStatusBarHidden());
  EXPECT_EQ(hint->alpha(), 0);
  const auto start = host_->api().requests("/recommend/realtime/start").back();
  httplib::Params where;
  // B reuses the coordinates exactly as A sent them, so the two are at the same place without any
  // rounding difference.
  for (const auto& [k, v] : start.queryItems)
    if (k == "longitude" || k == "latitude") where.emplace(k, v);
  // The search carries the group's id and not the user's, which is what makes A appear to others
  // as the group.
  EXPECT_EQ(start.queryItems.front(), (std::pair<std::string, std::string>{"id", group_}));

  // B holds in their own name at the same place: each is told of the other.
  httplib::Params b = where;
  b.emplace("id", kOther);
  b.emplace("type", "0");
  // One match, namely A's group, which is still searching because the button is held.
  EXPECT_EQ(other.get(host_->apiPort(), "/recommend/realtime/start", b)["matches"], 1);
  // A learns of B through a pushed message, so the item appears some time after B's own reply.
  ASSERT_TRUE(waitTicking([&] { return screen_->addFriendContainerView->currentItemCount() == 1; }));
  driver_.settle();
  ASSERT_EQ(grids_.grids->size(), 1u);
  EXPECT_EQ(grids_.grids->back()->names, std::vector<std::string>{"Carl"});
  EXPECT_EQ(grids_.grids->back()->gid, group_);
  EXPECT_EQ(grids_.grids->back()->scanType, 1);
  EXPECT_TRUE(driver_.isShowing("Carl"));
  // The push to B travels over the other client's channel and has to be waited for separately.
  ASSERT_TRUE(waitTicking([&] { return !other.bodies().empty(); }));
  EXPECT_EQ(other.bodies()[0]["type"], "realtime_recommend_group");
  EXPECT_EQ(other.bodies()[0]["source"]["id"], group_);
  EXPECT_EQ(other.bodies()[0]["source"]["desc"], "读书会");
  uitest::keepScreenshot(driver_, "group-invite-radar");

  // A lets go: the search ends on the service; the hint stays hidden while
  // the radar lists someone. B holding again finds nobody.
  driver_.touchUp(finger, buttonCentre());
  ASSERT_TRUE(waitTicking([&] { return (*ends_)() == 1; }));
  // Hidden and alpha are separate: letting go sets the alpha back to 1, yet the hint is hidden as
  // long as the radar has an item.
  EXPECT_TRUE(hint->isHidden());
  EXPECT_EQ(hint->alpha(), 1);
  EXPECT_FALSE(screen_->addFriendContainerView->isSearching());
  // B ends the earlier search first, so the next start counts as a new one. It must answer 0
  // matches, because A's search has ended by then.
  EXPECT_TRUE(other.get(host_->apiPort(), "/recommend/realtime/end", {{"id", kOther}, {"type", "0"}}).is_object());
  EXPECT_EQ(other.get(host_->apiPort(), "/recommend/realtime/start", b)["matches"], 0);

  // Leaving the radar brings the status bar back; the button is as before.
  ASSERT_TRUE(driver_.tap(screen_->addFriendContainerView->backBtn()));
  driver_.settle();
  // One second is well beyond the 0.2-second exit fade, whose completion is what takes the radar
  // off the screen.
  env_.advance(1);
  driver_.settle();
  EXPECT_FALSE(screen_->addFriendContainerView->superview());
  EXPECT_FALSE(screen_->prefersStatusBarHidden());
  EXPECT_EQ(screen_->addFriendBtn->imageForState(ui::ControlState::Normal),
            ui::Image::named(KRInviteFriendVc::kRadarNormalImage));
  uitest::keepScreenshot(driver_, "group-invite-after-radar");
}

// First a press released at once, then a hold during which the screen is destroyed; the end
// request must reach the service in both cases.
TEST_F(InviteRadarEndToEndTest, AScreenThatGoesWithTheRadarShownEndsTheSearch) {
  KRScreenFactories::GroupArgs args;
  args.groupInfo = group();
  ASSERT_TRUE(open(args, 2));
  // A press let go at once never starts a search, but shows the radar.
  auto finger = driver_.touchDown(buttonCentre());
  // No turn of the loop passes between touch and release, so the zero-delay timer is cancelled
  // before it can fire.
  driver_.touchUp(finger, buttonCentre());
  // Gives a timer that was wrongly left alive the time to fire, so the two zero counts below mean
  // something.
  env_.advance(1);
  EXPECT_EQ(geo::LocationManager::shared().pendingRequestCount(), 0u);
  EXPECT_EQ(requestsTo("/recommend/realtime/start"), 0u);
  // Letting go tells the radar to stop even though nothing had started, so an end request arrives
  // without a start.
  ASSERT_TRUE(waitTicking([&] { return requestsTo("/recommend/realtime/end") == 1; }));
  ASSERT_TRUE(screen_->addFriendContainerView->superview());

  // The radar is still up from the first press, so this hold takes the short path that does not
  // present it again.
  finger = driver_.touchDown(buttonCentre());
  ASSERT_TRUE(answerFix());
  ASSERT_TRUE(waitTicking([&] { return requestsTo("/recommend/realtime/start") == 1; }));
  // The screen goes while the radar is on it and held.
  std::weak_ptr<KRInviteFriendVc> gone = screen_;
  // No release is ever sent for this hold, so the second end request can come only from the
  // screen's destructor.
  nav_->popViewController(false);
  driver_.settle();
  screen_.reset();
  finger.reset();
  // Proves that no handler, timer or radar still owns the screen; if one did, the destructor would
  // not have run.
  ASSERT_TRUE(gone.expired());
  // The first end belongs to the short press and the second to the destroyed screen.
  ASSERT_TRUE(waitTicking([&] { return requestsTo("/recommend/realtime/end") == 2; }));
  for (const auto& end : host_->api().requests("/recommend/realtime/end"))
    EXPECT_EQ(end.queryItems.front(), (std::pair<std::string, std::string>{"id", group_}));
}

}  // namespace kr_invite_friend_vc_e2e_test
}  // namespace parlix
