// The profile page's journeys through the screens, as people use them: the
// real engine and screens against the local service, one client signing in
// as each person in turn. A greeting waits for a verifying user, who accepts
// it from the new-friends notices; with the verify switch turned on, a plain
// add becomes a request the asker is told of and the user approves; a library picture becomes the avatar
// another client downloads; a black-listed user leaves the followings and
// his texts stop.

#include <gtest/gtest.h>

#include <httplib.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Views/KRGreetAlertView.h"
#include "Utils/Views/KRProfileGreetView.h"
#include "data/KRContactsManager.h"
#include "data/KRMsgDataBase.h"
#include "groups/test/GroupScreensTest.h"
#include "media/KRSquareCropViewController.h"
#include "platform/base/Json.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Switch.h"
#include "profile/KRProfileSetup.h"
#include "profile/PersonalProfileViewController.h"
#include "profile/PrivacySettingViewController.h"
#include "profile/test/LibraryPicker.h"
#include "service/ApiServer.h"
#include "service/ServiceStore.h"
#include "testing/FeatureScreens.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace profile_journey_e2e_test {

using Page = PersonalProfileViewController;

struct Person {
  const char* account;
  const char* uid;
  const char* name;
};
constexpr Person kA{"13900000851", "30851", "阿明"};
constexpr Person kB{"13900000852", "30852", "小北"};  // verifies who follows him
constexpr Person kC{"13900000853", "30853", "阿草"};  // A's friend, until black-listed
constexpr const char* kPassword = "pass-journey";

class ProfileJourneyTest : public test::GroupScreensTest {
 protected:
  void SetUp() override {
    sys::PhotoLibrary::purgeSharedInstance();
    MsgManagerServiceTest::SetUp();
    startWithAccounts("profile-journey",
                      {{kA.account, kPassword, kA.uid, kA.name},
                       {kB.account, kPassword, kB.uid, kB.name},
                       {kC.account, kPassword, kC.uid, kC.name}},
                      [](service::ServiceStore& store) {
                        store.updateUser(kB.uid, {{"add_friend_verify", true}});
                        store.follow(kA.uid, kC.uid);
                        store.follow(kC.uid, kA.uid);
                      });
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(showSignedIn(kA.account, kPassword, kA.uid));
    installProfileScreens();
    test::installChatScreensForFlow();
  }
  void TearDown() override {
    GroupScreensTest::TearDown();
    KRContactsManager::purgeSharedInstance();
    sys::PhotoLibrary::purgeSharedInstance();
  }

  void signInAs(const Person& p) {
    ASSERT_NO_FATAL_FAILURE(switchAccount(p.account, kPassword, p.uid));
    ASSERT_TRUE(waitTicking([&] { return !manager_->isLogout(); }));
  }

  // The page on top once it shows the service's record of `uid` (a stored
  // record of an earlier visit may show before it).
  std::shared_ptr<Page> pageOnTop(const std::string& uid) {
    std::shared_ptr<Page> page;
    const bool loaded = waitTicking([&] {
      driver_.settle();
      page = std::dynamic_pointer_cast<Page>(nav_->topViewController());
      return page && page->hasLiveUser() && !page->isLoadingProfile() && page->userInfo() &&
             page->userInfo()->uid == uid && page->bottomBtn;
    });
    return loaded ? page : nullptr;
  }
  // Opens the page of `uid` as the openers do, through the profile kind.
  std::shared_ptr<Page> openProfile(const std::string& uid) {
    KRScreenFactories::ProfileArgs args;
    args.uid = uid;
    nav_->pushViewController(KRScreenFactories::make(KRScreenFactories::kProfile, args), false);
    return pageOnTop(uid);
  }

  // The page of a mutual friend: the chat button and the Fenro-number row.
  void expectReadsAsFriend(Page& page) {
    EXPECT_EQ(page.bottomBtn->currentTitle(), Page::kChatTitle);
    EXPECT_TRUE(page.isRowShown(Page::kNumberRow));
    EXPECT_TRUE(driver_.isShowing("Fenro号")) << driver_.dump();
  }

  bool pageIdle(Page& page) {
    return waitTicking([&] {
      driver_.settle();
      return !ui::ProgressHUD::HUDForView(page.view()) && !page.isFollowRequesting();
    });
  }

  // Sends a text to `to` through the signed-in client's engine.
  bool sendText(const Person& to, const std::string& text) {
    auto msg = manager_->sendTextMsgWithBody(text, manager_->getAndCreateConversationByUserId(to.uid));
    return msg && waitTicking([&] {
             return (msg->msgStatus & (KRMsgManager::kStatusSent | KRMsgManager::kStatusFailed)) != 0;
           });
  }
  // The texts the signed-in client holds from `peer` in their conversation.
  std::vector<std::string> textsFrom(const Person& peer) {
    std::vector<std::string> out;
    for (const auto& m : manager_->msgDataBase()->getMessages(peer.uid, INT64_MAX, INT64_MAX, 100, false))
      if (!m->isSender) out.push_back(m->msgBody().value_or(""));
    return out;
  }
};

TEST_F(ProfileJourneyTest, AGreetingWaitsForAVerifyingUserWhoAcceptsItFromTheNewFriends) {
  const std::string greeting = "我是阿明，一起爬山吧";
  // A greets B from B's page; B verifies, so the follow waits.
  auto page = openProfile(kB.uid);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->bottomBtn->currentTitle(), Page::kAddContactTitle);
  EXPECT_FALSE(page->isRowShown(Page::kNumberRow));
  ASSERT_TRUE(driver_.tap(page->bottomBtn)) << driver_.lastMiss();
  ASSERT_TRUE(page->hiAlert());
  ASSERT_TRUE(driver_.typeText(greeting));
  ASSERT_TRUE(driver_.tapAlertButton("发送"));
  ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount("/graph/following/add") == 1; }));
  ASSERT_TRUE(pageIdle(*page));
  EXPECT_EQ(host_->api().lastRequest("/graph/following/add")->param("msg"), greeting);
  EXPECT_FALSE(host_->store().isFollowing(kA.uid, kB.uid)) << "pending until B accepts";
  EXPECT_EQ(nav_->topViewController(), page) << "the page stays";
  EXPECT_FALSE(page->userInfo()->following);
  EXPECT_NE(page->bottomBtn->currentTitle(), Page::kChatTitle);
  EXPECT_FALSE(KRContactsManager::shareInstance().getContactByUserId(kB.uid)) << "not among A's followings";

  // B finds A's request in the new friends and opens A's page from it.
  ASSERT_NO_FATAL_FAILURE(signInAs(kB));
  KRScreenFactories::SysNotifyArgs notices;
  notices.uid = std::string(Page::kNewFriendsPeer);
  auto newFriends = KRScreenFactories::make(KRScreenFactories::kSysNotify, notices);
  ASSERT_TRUE(newFriends);
  ASSERT_EQ(newFriends->className(), "KRSysNotifyVc") << "the real notices, not a placeholder";
  nav_->pushViewController(newFriends, false);
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return driver_.isShowing(kA.name);
  })) << driver_.dump();
  uitest::keepScreenshot(driver_, "profile-journey-new-friends");
  EXPECT_FALSE(driver_.isShowing("已添加"));
  ASSERT_TRUE(driver_.tap(kA.name)) << driver_.lastMiss();
  auto aPage = pageOnTop(kA.uid);
  ASSERT_TRUE(aPage) << driver_.dump();
  ASSERT_EQ(aPage->bottomBtn->currentTitle(), Page::kVerifyTitle);
  EXPECT_FALSE(aPage->isRowShown(Page::kNumberRow));
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    for (const auto& m : aPage->greetMessages())
      if (m->msgBody().value_or("").find(greeting) != std::string::npos) return true;
    return false;
  })) << "A's greeting is among the page's greetings";
  EXPECT_TRUE(aPage->greetView && driver_.findIn(aPage->greetView, std::string(kA.name) + ":   " + greeting))
      << driver_.dump();
  uitest::keepScreenshot(driver_, "profile-journey-verify");

  // B accepts: both follow each other, and the page reads as a friend's.
  ASSERT_TRUE(driver_.tap(aPage->bottomBtn)) << driver_.lastMiss();
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return aPage->userInfo()->following && !aPage->isFollowRequesting();
  }));
  ASSERT_TRUE(pageIdle(*aPage));
  EXPECT_TRUE(host_->store().isFollowing(kB.uid, kA.uid));
  EXPECT_TRUE(host_->store().isFollowing(kA.uid, kB.uid)) << "accepting lets A's waiting follow through";
  EXPECT_EQ(nav_->topViewController(), aPage);
  expectReadsAsFriend(*aPage);
  uitest::keepScreenshot(driver_, "profile-journey-accepted");
  // Back in the new friends, A's request reads as handled.
  ASSERT_TRUE(driver_.tap("返回")) << driver_.lastMiss();
  ASSERT_EQ(nav_->topViewController(), newFriends);
  EXPECT_TRUE(driver_.isShowing("已添加")) << driver_.dump();

  // A sees B as a friend too.
  ASSERT_NO_FATAL_FAILURE(signInAs(kA));
  auto bPage = openProfile(kB.uid);
  ASSERT_TRUE(bPage);
  EXPECT_TRUE(bPage->userInfo()->following);
  EXPECT_TRUE(bPage->userInfo()->followMe);
  expectReadsAsFriend(*bPage);
}

TEST_F(ProfileJourneyTest, WithTheVerifySwitchOnAnAddIsARequestTheAskerIsToldOfAndTheUserApproves) {
  host_->store().updateUser(kB.uid, {{"add_friend_verify", false}});
  // B turns the switch on in the privacy settings.
  ASSERT_NO_FATAL_FAILURE(signInAs(kB));
  nav_->pushViewController(std::make_shared<PrivacySettingViewController>(), false);
  driver_.settle();
  auto verifySwitch = std::dynamic_pointer_cast<ui::Switch>(driver_.findByTag(PrivacySettingViewController::kAddNeedVerifyTag));
  ASSERT_TRUE(verifySwitch) << driver_.dump();
  ASSERT_FALSE(verifySwitch->isOn());
  ASSERT_TRUE(driver_.tap(verifySwitch)) << driver_.lastMiss();
  ASSERT_TRUE(waitTicking([&] {
    return base::json::boolForKey(host_->store().user(kB.uid).value_or(nlohmann::json::object()), "add_friend_verify", false);
  }));

  // A adds B from B's page without a word: told the request was sent.
  ASSERT_NO_FATAL_FAILURE(signInAs(kA));
  auto page = openProfile(kB.uid);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->bottomBtn->currentTitle(), Page::kAddContactTitle);
  ASSERT_TRUE(driver_.tap(page->bottomBtn)) << driver_.lastMiss();
  ASSERT_TRUE(page->hiAlert());
  ASSERT_TRUE(driver_.tapAlertButton("发送"));
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return !page->isFollowRequesting() && driver_.isShowing(Page::kGreetSentText);
  })) << driver_.dump();
  uitest::keepScreenshot(driver_, "friend-request-sent");
  EXPECT_FALSE(host_->api().lastRequest("/graph/following/add")->param("msg")) << "no word typed";
  EXPECT_FALSE(host_->store().isFollowing(kA.uid, kB.uid)) << "waits for B";
  EXPECT_NE(page->bottomBtn->currentTitle(), Page::kChatTitle);
  EXPECT_FALSE(KRContactsManager::shareInstance().getContactByUserId(kB.uid));

  // B's new friends ask for approval; B approves from the list.
  ASSERT_NO_FATAL_FAILURE(signInAs(kB));
  KRScreenFactories::SysNotifyArgs notices;
  notices.uid = std::string(Page::kNewFriendsPeer);
  nav_->pushViewController(KRScreenFactories::make(KRScreenFactories::kSysNotify, notices), false);
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return driver_.isShowing(kA.name) && driver_.isShowing(Page::kVerifyTitle);
  })) << driver_.dump();
  EXPECT_TRUE(driver_.isShowing(std::string(kA.name) + " 请求加你为好友")) << driver_.dump();
  EXPECT_FALSE(driver_.isShowing(std::string(kA.name) + " 关注了你")) << "nobody follows yet";
  uitest::keepScreenshot(driver_, "friend-request-to-approve");
  ASSERT_TRUE(driver_.tap(Page::kVerifyTitle)) << driver_.lastMiss();
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return host_->store().isFollowing(kB.uid, kA.uid) && driver_.isShowing("已添加");
  })) << driver_.dump();
  EXPECT_TRUE(host_->store().isFollowing(kA.uid, kB.uid)) << "approving lets A's follow through";
  uitest::keepScreenshot(driver_, "friend-request-approved");

  // A's page of B reads as a friend's.
  ASSERT_NO_FATAL_FAILURE(signInAs(kA));
  auto bPage = openProfile(kB.uid);
  ASSERT_TRUE(bPage);
  expectReadsAsFriend(*bPage);
  uitest::keepScreenshot(driver_, "friend-request-asker-profile");
}

TEST_F(ProfileJourneyTest, ALibraryPictureBecomesTheAvatarAnotherClientDownloads) {
  // A has an avatar, so the tap offers the viewer and a new one.
  const std::string oldAvatar = host_->store().storeFile(
      ui::Image::withColor(ui::Color::rgb255(60, 140, 220), {100, 100})->pngData(), "image/png",
      service::ServiceStore::FileKind::Avatar);
  host_->store().updateUser(kA.uid, {{"avatar", oldAvatar}});
  // What the client sends, whole (the request log keeps only the start of a body).
  struct Sent {
    std::mutex mutex;
    std::string pic;
  };
  auto sentPic = std::make_shared<Sent>();
  auto upload = host_->api().handlerFor("POST", "/users/update/avatar");
  host_->api().setHandler("POST", "/users/update/avatar", [sentPic, upload](const service::ApiRequest& r) {
    if (const auto* part = r.part("pic")) {
      std::lock_guard lock(sentPic->mutex);
      sentPic->pic = part->content;
    }
    return upload(r);
  });
  const auto picture = test::saveLibraryPicture({640, 480}, ui::Color::rgb255(220, 120, 60));
  ASSERT_TRUE(picture);
  auto page = openProfile(kA.uid);
  ASSERT_TRUE(page);

  ASSERT_TRUE(driver_.tap(page->avatarView)) << driver_.lastMiss();
  ASSERT_TRUE(driver_.tapActionSheetButton(Page::kSetAvatarTitle));
  ASSERT_TRUE(driver_.tapActionSheetButton(Page::kFromLibraryTitle));
  auto picker = nav_->presentedViewController();
  ASSERT_TRUE(picker);
  ASSERT_NO_FATAL_FAILURE(test::chooseInLibraryPicker(driver_, *nav_, *picture));
  ASSERT_TRUE(std::dynamic_pointer_cast<KRSquareCropViewController>(picker->presentedViewController()))
      << "the crop step";
  ASSERT_TRUE(driver_.tap(KRSquareCropViewController::kChooseTitle));
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return !ui::ProgressHUD::HUDForView(page->view()) && host_->api().lastRequest("/users/update/avatar");
  }));
  EXPECT_FALSE(nav_->presentedViewController());

  // The service keeps the square it was sent, as a JPEG.
  const base::Data sent = [&] {
    std::lock_guard lock(sentPic->mutex);
    return base::Data(sentPic->pic.begin(), sentPic->pic.end());
  }();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(host_->api().lastRequest("/users/update/avatar")->param("type"), "0");
  const std::string avatar = base::json::stringForKey(*host_->store().user(kA.uid), "avatar");
  ASSERT_NE(avatar, oldAvatar);
  const auto kept = host_->store().fileBytes(avatar);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, sent);
  ASSERT_GE(kept->size(), 3u);
  EXPECT_EQ(((*kept)[0] << 16) | ((*kept)[1] << 8) | (*kept)[2], 0xFFD8FF) << "a JPEG";
  const auto keptPicture = ui::Image::fromData(*kept);
  ASSERT_TRUE(keptPicture);
  EXPECT_EQ(keptPicture->size(), (ui::Size{480, 480}));
  EXPECT_EQ(engine_->userInfo()->avatarId, avatar);
  ASSERT_TRUE(page->avatarView->image());
  EXPECT_EQ(page->avatarView->image()->pixelWidth(), 480) << "the new square shows";

  // Another client downloads the same bytes at the original size.
  httplib::Client other("127.0.0.1", host_->apiPort());
  const auto whole = other.Get("/avatar/" + std::string(kA.uid) + "/" + avatar + "/0/0");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(base::Data(whole->body.begin(), whole->body.end()), sent);
}

TEST_F(ProfileJourneyTest, ABlackListedFriendLeavesTheFollowingsAndHisTextsStop) {
  // A's followings, as the contacts tab loads them.
  auto& contacts = KRContactsManager::shareInstance();
  contacts.refreshContactsWithFinish([](const std::optional<base::Error>&) {});
  ASSERT_TRUE(waitTicking([&] { return contacts.getContactByUserId(kC.uid) != nullptr; }));

  auto page = openProfile(kC.uid);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->bottomBtn->currentTitle(), Page::kChatTitle);
  ASSERT_TRUE(driver_.tap(Page::kMoreTitle)) << driver_.lastMiss();
  ASSERT_TRUE(driver_.tapActionSheetButton("拉黑/举报"));
  ASSERT_TRUE(driver_.tapActionSheetButton("加入黑名单"));
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return host_->store().isBlacklisted(kA.uid, kC.uid) && !contacts.getContactByUserId(kC.uid);
  }));
  EXPECT_FALSE(host_->store().isFollowing(kA.uid, kC.uid));
  EXPECT_FALSE(host_->store().isFollowing(kC.uid, kA.uid));
  EXPECT_NE(page->bottomBtn->currentTitle(), Page::kChatTitle);
  EXPECT_FALSE(page->isRowShown(Page::kNumberRow));

  // C writes, then B: once B's text has reached A, C's would have too.
  ASSERT_NO_FATAL_FAILURE(signInAs(kC));
  ASSERT_TRUE(sendText(kA, "还在吗"));
  ASSERT_NO_FATAL_FAILURE(signInAs(kB));
  ASSERT_TRUE(sendText(kA, "周末见"));
  ASSERT_NO_FATAL_FAILURE(signInAs(kA));
  ASSERT_TRUE(waitTicking([&] { return !textsFrom(kB).empty(); }));
  EXPECT_EQ(textsFrom(kB), std::vector<std::string>{"周末见"});
  EXPECT_TRUE(textsFrom(kC).empty());
}

}  // namespace profile_journey_e2e_test
}  // namespace parlix
