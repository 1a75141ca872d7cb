// Notification settings in the whole application against the local service,
// tried as a new user would: quiet hours set on the phone silence the phone
// and shape the pushes the service sends while the phone is away, hidden
// details take sender and text out of them, and both come back from the
// service on a fresh install. A group shielded from the group list stops
// pushing. The privacy screen's choices reach the service: verification
// holds a stranger's follow, a feed-circle list keeps a friend. Another
// account (Mei) writes over a channel of its own.

#include "app/test/SignInFlowTest.h"

#include <httplib.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/MyStatusBarMessageView.h"
#include "Utils/MyStatusBarOverlay.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "data/KRSettingConfig.h"
#include "platform/av/SystemSound.h"
#include "platform/base/Clock.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/DevicePushToken.h"
#include "platform/ui/Image.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/view/FramePicture.h"
#include "profile/KRDisturbSetVc.h"
#include "profile/KRGroupNotifySetVc.h"
#include "profile/KRNotifyVoiceSet.h"
#include "profile/KRSettingViewController.h"
#include "profile/NewMsgNotifySetVc.h"
#include "profile/FriendsBlackListViewController.h"
#include "profile/PrivacySettingViewController.h"
#include "contacts/KRContactSelectVc.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/Gateway.h"
#include "service/PushOutbox.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "service/test/RawChannel.h"
#include "testing/ServiceTestSupport.h"

namespace parlix::test {
namespace notify_settings_e2e_test {

constexpr const char* kAccount = "13800000001";
constexpr const char* kPassword = "demo-pass-1";
constexpr const char* kUid = "20001";      // 小林
constexpr const char* kMei = "20002";      // writes to him
constexpr const char* kHiking = "300001";  // his group, Mei a member
constexpr const char* kLena = "20004";     // follows neither
constexpr const char* kJie = "20003";      // 阿杰, a mutual follower
constexpr const char* kZone = "Asia/Shanghai";
constexpr int64_t kZoneOffset = 8 * 3600;

class NotifySettingsE2eTest : public SignInFlowTest {
 protected:
  void SetUp() override {
    zoneBefore_ = base::defaultTimeZoneId();
    base::setDefaultTimeZone(kZone);
    SignInFlowTest::SetUp();
    host_->gateway().pushOutbox().setUtcOffset(kZoneOffset);
    av::SystemSound::resetForTesting();
  }
  void TearDown() override {
    ui::AlertView::removeAllSilently();
    meiClient_.reset();
    SignInFlowTest::TearDown();
    av::SystemSound::resetForTesting();
    base::setDefaultTimeZone(zoneBefore_);
  }

  // The application launched signed in as 小林, its push token registered
  // with the service.
  void launchSignedIn() {
    ASSERT_NO_FATAL_FAILURE(signIn(kAccount, kPassword, kUid));
    ASSERT_TRUE(waitFor([&] { return engine_->userInfo() && engine_->userInfo()->nickName(); }));
    relaunch();
  }
  // A new start of the application with the account signed in.
  void relaunch() {
    ASSERT_NO_FATAL_FAILURE(relaunchSignedIn());
    ui::Application::shared().deliverDeviceToken({0x0a, 0xff});
    ASSERT_TRUE(waitFor([&] {
      env_.advance(0.1);
      auto s = service::pushSubscriptionOf(host_->store(), kUid);
      return s && s->deviceToken == "0aff";
    }));
    env_.advance(1);
  }

  // The wall clock moved on to the next hour:minute in the phone's (and the
  // service's) zone.
  void setLocalTime(int hour, int minute) {
    const double now = base::Clock::now();
    const double midnight = std::floor((now + double(kZoneOffset)) / 86400) * 86400 - double(kZoneOffset);
    double at = midnight + hour * 3600 + minute * 60;
    if (at <= now) at += 86400;
    env_.setWallClock(at);
    const auto local = base::Calendar::components(base::Date(base::Clock::now()));
    ASSERT_EQ(local.hour, hour);
    ASSERT_EQ(local.minute, minute);
  }

  // Mei's own channel to the gateway.
  service::test::RawClient& mei() {
    if (!meiClient_) {
      meiClient_ = channel_.connect(host_->gatewayPort());
      auto hs = service::test::handshakeWith({{"Authorization", "MAuth " + host_->store().openSession(kMei).token}});
      EXPECT_EQ(channel_.roundTrip(*meiClient_, service::test::rawRequest(1, "01", hs.SerializeAsString())).code(),
                service::kCodeAccepted);
    }
    return *meiClient_;
  }
  // A text from Mei to 小林, or to a group given as "G$<gid>$1".
  void meiSends(const std::string& text, const std::string& to = kUid) {
    wire::SyncReq req;
    req.set_folderid(std::string(kMei) + (to.starts_with("G$") ? "-grou-" : "-conv-") + to);
    req.set_synckey("0");
    *req.add_clientchanges() = service::test::typedTextItem("m" + std::to_string(++sent_), text);
    ASSERT_EQ(channel_.roundTrip(mei(), service::test::rawRequest(2, "07", req.SerializeAsString())).code(),
              service::kCodeAccepted);
  }
  static std::string group(const std::string& gid) { return "G$" + gid + "$1"; }

  // The newest text 小林's phone holds from Mei once it arrived.
  bool phoneHolds(const std::string& text, const std::string& peer = kMei) {
    return waitFor([&] {
      env_.advance(0.05);
      for (const auto& m : KRMsgManager::shareInstance().msgDataBase()->getMessages(peer, INT64_MAX, INT64_MAX, 20, false))
        if (m->msgBody().value_or("").find(text) != std::string::npos) return true;
      return false;
    });
  }
  int unreadFromMei() {
    auto c = KRMsgManager::shareInstance().getConversationByUserId(kMei);
    return c ? c->unreadedNum : 0;
  }
  // Vibrations and sounds since the last mark. (Resetting the log would
  // also forget the sound ids the application's player holds.)
  void markRings() { ringsSeen_ = av::SystemSound::playLogForTesting().size(); }
  std::pair<int, int> rings() {
    int vibrations = 0, sounds = 0;
    const auto log = av::SystemSound::playLogForTesting();
    for (size_t i = ringsSeen_; i < log.size(); ++i) (log[i].vibrate ? vibrations : sounds)++;
    return {vibrations, sounds};
  }

  std::vector<std::string> pushes() {
    std::vector<std::string> out;
    for (const auto& p : host_->gateway().pushOutbox().pushesTo(kUid))
      out.push_back(std::to_string(p.dataType) + " " + p.alert);
    return out;
  }

  // The phone in the background long enough for the channel to close.
  void leavePhone() {
    ui::Application::shared().enterBackground();
    env_.advance(AppDelegate::kDelayToClose + 1);
    ASSERT_TRUE(waitFor([&] { return !host_->gateway().isUserConnected(kUid); }));
  }
  void backToPhone() {
    ui::Application::shared().enterForeground();
    ASSERT_TRUE(waitFor([&] {
      env_.advance(0.1);
      return host_->gateway().isUserConnected(kUid);
    }));
    driver_.settle();
  }

  // Taps the settings row showing `label` on its background, as a finger does.
  bool tapRow(const std::string& label) {
    for (auto v = driver_.find(label); v; v = v->superview())
      if (auto cell = std::dynamic_pointer_cast<ChatSettingCell>(v)) return driver_.tap(cell->SettingBg);
    return driver_.tap(label);
  }
  template <class T>
  std::shared_ptr<T> openFrom(const std::string& label) {
    if (!tapRow(label)) {
      ADD_FAILURE() << driver_.lastMiss() << "\n" << driver_.dump();
      return nullptr;
    }
    return waitTop<T>();
  }
  // Settings, then "新消息提醒".
  std::shared_ptr<NewMsgNotifySetVc> openNotifications() {
    nav()->pushViewController(std::make_shared<KRSettingViewController>(), false);
    driver_.settle();
    return openFrom<NewMsgNotifySetVc>(std::string(KRSettingViewController::kNewMessageRow));
  }
  static std::shared_ptr<ui::Switch> switchAt(const std::shared_ptr<ui::TableView>& table, int section, int row) {
    table->scrollToRowAtIndexPath({section, row}, ui::TableViewScrollPosition::Middle, false);
    table->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<ChatSettingCell>(table->cellForRowAtIndexPath({section, row}));
    return cell ? cell->settingSwitch : nullptr;
  }
  bool subscriptionIs(int64_t start, int64_t end, int64_t dataType) {
    return waitFor([&] {
      env_.advance(0.05);
      auto s = service::pushSubscriptionOf(host_->store(), kUid);
      return s && s->startHour == start && s->endHour == end && s->dataType == dataType;
    });
  }

  std::string zoneBefore_;
  base::QueuePtr meiQueue_ = base::SerialQueue::make("mei");
  service::test::RawChannel channel_{env_, meiQueue_};
  std::shared_ptr<service::test::RawClient> meiClient_;
  int sent_ = 0;
  size_t ringsSeen_ = 0;
};

TEST_F(NotifySettingsE2eTest, QuietHoursAndHiddenDetailsShapeThePhoneAndThePushes) {
  ASSERT_NO_FATAL_FAILURE(launchSignedIn());
  auto& settings = KRSettingConfig::staticInstance();
  auto notify = openNotifications();
  ASSERT_TRUE(notify);

  // Quiet hours 22:00-08:00: the service gets the push window 8 to 22.
  auto quiet = openFrom<KRDisturbSetVc>(std::string(NewMsgNotifySetVc::kQuietRow));
  ASSERT_TRUE(quiet);
  ASSERT_TRUE(driver_.tap(switchAt(quiet->tdTable, 0, 0)));
  driver_.settle();
  ASSERT_TRUE(driver_.isShowing("22:00") && driver_.isShowing("08:00")) << driver_.dump();
  ASSERT_TRUE(driver_.tap(std::string(KRDisturbSetVc::kDoneButton)));
  ASSERT_TRUE(subscriptionIs(8, 22, service::kPushDataDetails));
  ASSERT_TRUE(waitTop<NewMsgNotifySetVc>()) << "the screen closes once the service took the window";
  EXPECT_TRUE(settings.bDisturbFlag());
  EXPECT_TRUE(driver_.isShowing(std::string(NewMsgNotifySetVc::kQuietOn)));

  // At 23:30 Mei's text is stored and counted, and the phone stays silent.
  ASSERT_NO_FATAL_FAILURE(setLocalTime(23, 30));
  // What the launch's own sync rang is not this test's.
  markRings();
  const int unread = unreadFromMei();
  ASSERT_NO_FATAL_FAILURE(meiSends("还没睡吧"));
  ASSERT_TRUE(phoneHolds("还没睡吧"));
  EXPECT_EQ(unreadFromMei(), unread + 1);
  EXPECT_EQ(rings(), std::make_pair(0, 0)) << "quiet hours";

  // At 09:00 the phone vibrates; with "声音" on, the sound plays too.
  env_.advance(10);
  ASSERT_NO_FATAL_FAILURE(setLocalTime(9, 0));
  ASSERT_NO_FATAL_FAILURE(meiSends("早上好"));
  ASSERT_TRUE(phoneHolds("早上好"));
  EXPECT_EQ(rings(), std::make_pair(1, 0));
  auto sound = openFrom<KRNotifyVoiceSet>(std::string(NewMsgNotifySetVc::kSoundRow));
  ASSERT_TRUE(sound);
  ASSERT_TRUE(driver_.tap(switchAt(sound->voiceSetTable, 1, 0)));
  EXPECT_TRUE(settings.bVoiceFlag());
  nav()->popViewController(false);
  driver_.settle();
  env_.advance(10);
  ASSERT_NO_FATAL_FAILURE(meiSends("出发了"));
  ASSERT_TRUE(phoneHolds("出发了"));
  EXPECT_EQ(rings(), std::make_pair(2, 1));

  // Away from the phone: nothing pushes at 23:30, a push names Mei and her text at 09:00.
  ASSERT_NO_FATAL_FAILURE(leavePhone());
  ASSERT_NO_FATAL_FAILURE(setLocalTime(23, 30));
  ASSERT_NO_FATAL_FAILURE(meiSends("晚安"));
  ASSERT_NO_FATAL_FAILURE(setLocalTime(9, 0));
  ASSERT_NO_FATAL_FAILURE(meiSends("到山脚了"));
  EXPECT_EQ(pushes(), std::vector<std::string>{"63 Mei: 到山脚了"});

  // "隐藏消息详情": the next push names neither.
  ASSERT_NO_FATAL_FAILURE(backToPhone());
  auto top = waitTop<NewMsgNotifySetVc>();
  ASSERT_TRUE(top);
  ASSERT_TRUE(driver_.tap(switchAt(top->msgNotifyTable, 3, 0)));
  ASSERT_TRUE(subscriptionIs(8, 22, service::kPushDataHidden));
  ASSERT_TRUE(waitFor([&] { return settings.bHideDetailFlag(); }));
  ASSERT_NO_FATAL_FAILURE(leavePhone());
  ASSERT_NO_FATAL_FAILURE(meiSends("在哪"));
  EXPECT_EQ(pushes(), (std::vector<std::string>{"63 Mei: 到山脚了", "0 " + std::string(service::kPlainPushAlert)}));

  // A fresh install: the quiet hours and hidden details come back from the
  // service, and 23:30 is silent again.
  ASSERT_NO_FATAL_FAILURE(backToPhone());
  // The text sent while away arrives (and rings, at 09:00) before the new start.
  ASSERT_TRUE(phoneHolds("在哪"));
  driver_.settle();
  const std::string stored = KRSettingConfig::getConfigStoredPath();
  KRSettingConfig::logout();
  base::file::remove(stored);
  ASSERT_FALSE(KRSettingConfig::staticInstance().bDisturbFlag()) << "a new store";
  ASSERT_NO_FATAL_FAILURE(relaunch());
  auto& fresh = KRSettingConfig::staticInstance();
  ASSERT_TRUE(waitFor([&] { return fresh.bDisturbFlag(); }));
  EXPECT_FLOAT_EQ(fresh.timeFrom(), 22);
  EXPECT_FLOAT_EQ(fresh.timeTo(), 8);
  EXPECT_TRUE(fresh.bHideDetailFlag());
  env_.advance(10);
  ASSERT_NO_FATAL_FAILURE(setLocalTime(23, 30));
  // Counted from 23:30 on: the new start is handed back the items the ended
  // process had not confirmed, and may ring for them at 09:00 whenever its
  // sync gets through.
  markRings();
  ASSERT_NO_FATAL_FAILURE(meiSends("睡了吗"));
  ASSERT_TRUE(phoneHolds("睡了吗"));
  EXPECT_EQ(rings(), std::make_pair(0, 0));
  EXPECT_TRUE(subscriptionIs(8, 22, service::kPushDataHidden)) << "the read-back changed nothing";
}

TEST_F(NotifySettingsE2eTest, AGroupShieldedFromTheListStopsPushingAndCatchesUpWhenSetBack) {
  ASSERT_NO_FATAL_FAILURE(launchSignedIn());
  ASSERT_NO_FATAL_FAILURE(setLocalTime(9, 0));
  auto notify = openNotifications();
  ASSERT_TRUE(notify);
  auto list = openFrom<KRGroupNotifySetVc>(std::string(NewMsgNotifySetVc::kGroupRow));
  ASSERT_TRUE(list);
  ASSERT_TRUE(driver_.tap("周末爬山群")) << driver_.lastMiss();
  driver_.settle();
  ASSERT_TRUE(driver_.tapActionSheetButton("屏蔽:仅接收消息无推送"));
  ASSERT_TRUE(waitFor([&] { return driver_.isShowing("设置成功"); }));
  EXPECT_EQ(KRMsgManager::shareInstance().remindTagAtGroup(kHiking), 2);

  // Away: the shielded group pushes nothing, Mei's own texts still do.
  ASSERT_NO_FATAL_FAILURE(leavePhone());
  ASSERT_NO_FATAL_FAILURE(meiSends("周六七点集合", group(kHiking)));
  ASSERT_NO_FATAL_FAILURE(meiSends("带水"));
  EXPECT_EQ(pushes(), std::vector<std::string>{"63 Mei: 带水"});

  // Back: a shielded group's folder is only counted, not fetched, until the
  // group is set back to push all; then its chat is marked read and synced,
  // and what came in meanwhile arrives as new (a person has not seen it).
  ASSERT_NO_FATAL_FAILURE(backToPhone());
  const std::string chat = "G" + std::string(kHiking);
  ASSERT_TRUE(phoneHolds("带水"));
  auto unreadInGroup = [&] {
    auto c = KRMsgManager::shareInstance().getConversationByUserId(chat);
    return c ? c->unreadedNum : -1;
  };
  const int unreadWhileShielded = unreadInGroup();
  ASSERT_TRUE(waitTop<KRGroupNotifySetVc>());
  env_.advance(KRGroupNotifySetVc::kTipSeconds + 0.5);
  ASSERT_TRUE(driver_.tap("周末爬山群")) << driver_.lastMiss();
  driver_.settle();
  ASSERT_TRUE(driver_.tapActionSheetButton("提醒:推送全部提醒"));
  ASSERT_TRUE(waitFor([&] { return driver_.isShowing("设置成功"); }));
  EXPECT_EQ(KRMsgManager::shareInstance().remindTagAtGroup(kHiking), 0);
  ASSERT_TRUE(phoneHolds("周六七点集合", chat)) << "the sync after leaving shielded fetches the group";
  EXPECT_EQ(unreadInGroup(), 1) << "read up to the change (" << unreadWhileShielded
                                << " before), the fetched message new";
  ASSERT_NO_FATAL_FAILURE(leavePhone());
  ASSERT_NO_FATAL_FAILURE(meiSends("明天见", group(kHiking)));
  EXPECT_EQ(pushes().back(), "63 Mei(周末爬山群): 明天见");
}

TEST_F(NotifySettingsE2eTest, PrivacyChoicesReachTheService) {
  ASSERT_NO_FATAL_FAILURE(launchSignedIn());
  nav()->pushViewController(std::make_shared<KRSettingViewController>(), false);
  driver_.settle();
  auto privacy = openFrom<PrivacySettingViewController>(std::string(KRSettingViewController::kPrivacyRow));
  ASSERT_TRUE(privacy);
  ASSERT_TRUE(driver_.tap(switchAt(privacy->privacyTable, 0, 1)));
  ASSERT_TRUE(waitFor([&] {
    env_.advance(0.05);
    return KRSettingConfig::staticInstance().bAddNeedVerify();
  }));
  auto stored = host_->store().user(kUid);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->value("add_friend_verify", false), true);

  // Lena follows him: the follow waits for his consent.
  httplib::Client client("127.0.0.1", host_->apiPort());
  client.set_read_timeout(10, 0);
  auto reply = client.Post("/graph/following/add",
                           {{"Authorization", "MAuth " + host_->store().openSession(kLena).token}},
                           httplib::Params{{"uid", kUid}, {"msg", "我是Lena"}, {"need_user", "true"}});
  ASSERT_TRUE(reply && reply->status == 200);
  EXPECT_FALSE(host_->store().isFollowing(kLena, kUid)) << reply->body;

  // 阿杰 into "Fenro圈黑名单", chosen among his mutual followers.
  auto circle = openFrom<FriendsBlackListViewController>(std::string(PrivacySettingViewController::kCircleBlackListRow));
  ASSERT_TRUE(circle);
  // Loaded (the list holds the add item alone before and after), then the HUD's hiding is over.
  ASSERT_TRUE(waitFor([&] {
    env_.advance(0.1);
    return !circle->progressHud && circle->numberOfItems() == 1;
  })) << "an empty list: the add item only";
  env_.advance(FriendsBlackListViewController::kHudHideDelay + 0.5);
  driver_.settle();
  ASSERT_TRUE(driver_.tap(circle->gridCellAt(0)));
  driver_.settle();
  ASSERT_TRUE(waitFor([&] {
    env_.advance(0.1);
    return driver_.isShowing(std::string(KRContactSelectVc::kDefaultTitle)) && driver_.isShowing("阿杰");
  })) << driver_.dump();
  EXPECT_FALSE(driver_.isShowing("Lena")) << "only mutual followers are offered";
  ASSERT_TRUE(driver_.tap("阿杰")) << driver_.lastMiss();
  driver_.settle();
  ASSERT_TRUE(driver_.tap("确定(1/99)")) << driver_.lastMiss() << driver_.dump();
  ASSERT_TRUE(waitFor([&] {
    env_.advance(0.1);
    return circle->blackList().size() == 1;
  }));
  ASSERT_TRUE(driver_.tap(std::string(FriendsBlackListViewController::kSave))) << driver_.lastMiss();
  ASSERT_TRUE(waitFor([&] {
    env_.advance(0.1);
    return KRSettingConfig::staticInstance().isPeerInCircleBlock(kJie);
  }));
  auto listed = client.Get("/groups/statuses/friends_timeline_blacklist?type=not_share&page=-1",
                           {{"Authorization", "MAuth " + host_->store().openSession(kUid).token}});
  ASSERT_TRUE(listed && listed->status == 200);
  std::vector<std::string> ids;
  for (const auto& text : nlohmann::json::parse(listed->body).value("result", nlohmann::json::array()))
    ids.push_back(nlohmann::json::parse(text.get<std::string>()).value("id", ""));
  EXPECT_EQ(ids, std::vector<std::string>{kJie});
  EXPECT_FALSE(KRSettingConfig::staticInstance().isPeerInCircleShield(kJie)) << "the other list untouched";
  env_.advance(0.6);
  ASSERT_TRUE(top<PrivacySettingViewController>()) << "the list closes after saving";
}

// The new-message strip at the right of the status bar as the device shows
// it: Mei's name and count in dark type on a light strip, the status bar's
// battery text covered, not mixed in; it stays up until something hides it.
TEST_F(NotifySettingsE2eTest, TheNewMessageStripIsReadableOverTheStatusBarAndStaysUp) {
  ASSERT_NO_FATAL_FAILURE(launchSignedIn());
  nav()->pushViewController(std::make_shared<KRSettingViewController>(), false);
  driver_.settle();
  ASSERT_NO_FATAL_FAILURE(meiSends("在吗"));
  ASSERT_TRUE(phoneHolds("在吗"));
  auto overlay = MyStatusBarOverlay::sharedInstance();
  ASSERT_TRUE(waitFor([&] {
    env_.advance(0.1);
    return !overlay->isReallyHidden() && overlay->visibleStatusLabel() &&
           overlay->visibleStatusLabel()->text().starts_with("Mei(");
  }));
  env_.advance(1);
  driver_.settle();

  // Pixels of the device's frame (2x) inside the strip.
  const ui::Rect strip = overlay->frame();
  auto frameShot = [&](const std::string& name) {
    auto picture = view::FramePicture::render(2);
    uitest::keepScreenshot(name, [&](const std::string& path) {
      std::string png = picture->png();
      return base::file::writeAtomically(path, std::string_view(png));
    });
    std::string png = picture->png();
    return ui::Image::fromData(base::Data(png.begin(), png.end()));
  };
  auto lightness = [](const ui::Color& c) { return 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue; };
  auto check = [&](const ui::ImagePtr& image) {
    ASSERT_TRUE(image);
    const int x0 = int(2 * strip.x()), x1 = int(2 * strip.maxX()), y1 = int(2 * strip.maxY());
    double darkest = 1, ground = lightness(image->pixelAt(x1 - 4, y1 / 2));
    for (int y = 0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) darkest = std::min(darkest, lightness(image->pixelAt(x, y)));
    EXPECT_GT(ground, 0.8) << "a light strip";
    EXPECT_LT(darkest, 0.3) << "dark type on it";
    // Right of the name, where the battery text stands, only the strip shows.
    for (int y = 4; y < y1 - 4; ++y)
      for (int x = x1 - 16; x < x1 - 2; ++x) ASSERT_GT(lightness(image->pixelAt(x, y)), 0.8) << x << "," << y;
  };
  check(frameShot("status-bar-new-message-strip"));

  env_.advance(60);
  driver_.settle();
  EXPECT_FALSE(overlay->isReallyHidden()) << "the strip stays until something hides it";
  check(frameShot("status-bar-new-message-strip-a-minute-later"));
}

// The device's push service answers the registration itself, as on a phone
// (no token handed in by the test): the switch is kept when the service
// accepts it, shows on after leaving the screen and coming back, and after
// signing out and in again.
TEST_F(NotifySettingsE2eTest, HiddenDetailsStayOnAfterLeavingAndAfterSigningOutAndIn) {
  ui::setDevicePushToken(base::Data{0x0b, 0xee});
  auto subscribedWith = [&](int64_t dataType) {
    return waitFor([&] {
      env_.advance(0.05);
      auto s = service::pushSubscriptionOf(host_->store(), kUid);
      return s && s->deviceToken == "0bee" && s->dataType == dataType;
    });
  };
  ASSERT_NO_FATAL_FAILURE(signIn(kAccount, kPassword, kUid));
  ASSERT_NO_FATAL_FAILURE(relaunchSignedIn());
  ASSERT_TRUE(subscribedWith(service::kPushDataDetails)) << "the launch registers the device's own token";

  auto notify = openNotifications();
  ASSERT_TRUE(notify);
  ASSERT_TRUE(driver_.tap(switchAt(notify->msgNotifyTable, 3, 0)));
  ASSERT_TRUE(subscribedWith(service::kPushDataHidden));
  ASSERT_TRUE(waitFor([&] { return KRSettingConfig::staticInstance().bHideDetailFlag(); }));
  driver_.settle();
  screenshot("hide-details-switched-on");

  // 返回, then the row again.
  ASSERT_TRUE(driver_.tap("返回")) << driver_.lastMiss();
  ASSERT_TRUE(waitTop<KRSettingViewController>());
  notify = openFrom<NewMsgNotifySetVc>(std::string(KRSettingViewController::kNewMessageRow));
  ASSERT_TRUE(notify);
  auto toggle = switchAt(notify->msgNotifyTable, 3, 0);
  ASSERT_TRUE(toggle);
  EXPECT_TRUE(toggle->isOn()) << "after leaving the screen";
  screenshot("hide-details-on-when-opened-again");

  // Signed out and in again: the store of this account and the service both keep it.
  delegate_->signOut();
  ASSERT_TRUE(waitFor([&] { return rootKind() == "WelcomeViewController"; }));
  ASSERT_NO_FATAL_FAILURE(signIn(kAccount, kPassword, kUid));
  ASSERT_NO_FATAL_FAILURE(relaunchSignedIn());
  ASSERT_TRUE(subscribedWith(service::kPushDataHidden)) << "the token is registered again, details still hidden";
  notify = openNotifications();
  ASSERT_TRUE(notify);
  toggle = switchAt(notify->msgNotifyTable, 3, 0);
  ASSERT_TRUE(toggle);
  EXPECT_TRUE(toggle->isOn()) << "after signing out and in";
  EXPECT_TRUE(KRSettingConfig::staticInstance().bHideDetailFlag());
  screenshot("hide-details-on-after-signing-in-again");

  // What it hides, seen on this phone: the new-message strip names no sender.
  auto overlay = MyStatusBarOverlay::sharedInstance();
  auto stripReads = [&](const std::string& text) {
    return waitFor([&] {
      env_.advance(0.1);
      return !overlay->isReallyHidden() && overlay->visibleStatusLabel() &&
             overlay->visibleStatusLabel()->text() == text;
    });
  };
  auto frameShot = [&](const std::string& name) {
    auto picture = view::FramePicture::render(2);
    uitest::keepScreenshot(name, [&](const std::string& path) {
      std::string png = picture->png();
      return base::file::writeAtomically(path, std::string_view(png));
    });
  };
  // Mei writes `text`; the strip reads `strip` and is kept as `shot`.
  auto meiWritesAndTheStripReads = [&](const std::string& text, const std::string& strip, const std::string& shot) {
    ASSERT_NO_FATAL_FAILURE(meiSends(text));
    ASSERT_TRUE(phoneHolds(text));
    ASSERT_TRUE(stripReads(strip)) << (overlay->visibleStatusLabel() ? overlay->visibleStatusLabel()->text() : "");
    env_.advance(1);
    driver_.settle();
    frameShot(shot);
  };
  const int unread = unreadFromMei();
  ASSERT_NO_FATAL_FAILURE(meiWritesAndTheStripReads("在吗", "新消息(" + std::to_string(unread + 1) + ")",
                                                    "hide-details-strip-names-no-sender"));

  // Switched off again, the strip names Mei.
  ASSERT_TRUE(driver_.tap(toggle));
  ASSERT_TRUE(subscribedWith(service::kPushDataDetails));
  ASSERT_TRUE(waitFor([&] { return !KRSettingConfig::staticInstance().bHideDetailFlag(); }));
  overlay->hide();
  ASSERT_NO_FATAL_FAILURE(meiWritesAndTheStripReads("到了吗", "Mei(" + std::to_string(unread + 2) + ")",
                                                    "hide-details-off-strip-names-mei"));

  // Quiet hours were never set: the whole-day push window read back at the
  // sign-in keeps the usual 22:00 to 08:00, not an empty 24:00 to 00:00.
  auto quiet = openFrom<KRDisturbSetVc>(std::string(NewMsgNotifySetVc::kQuietRow));
  ASSERT_TRUE(quiet);
  ASSERT_TRUE(driver_.tap(switchAt(quiet->tdTable, 0, 0)));
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing("22:00") && driver_.isShowing("08:00")) << driver_.dump();
  EXPECT_FALSE(driver_.isShowing("24:00")) << driver_.dump();
  screenshot("quiet-hours-switched-on-after-signing-in-again");
}

}  // namespace notify_settings_e2e_test
}  // namespace parlix::test
