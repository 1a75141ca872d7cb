#pragma once
// A signed-in client against the local service with the profile screens and
// the group screens installed, and a navigation stack in a key window: the
// fixture of the profile page's and the album's screen tests. The world:
// 我 (A, signed in), a mutual friend B, a following C who does not follow
// back, a fan D and a stranger E.

#include <memory>
#include <string>
#include <vector>

#include "Engine/Model/KRUserInfo.h"
#include "data/KRContactsManager.h"
#include "groups/test/GroupScreensTest.h"
#include "profile/KRProfileSetup.h"
#include "profile/PersonalProfileViewController.h"
#include "profile/test/RouteGate.h"
#include "service/ApiServer.h"
#include "service/ServiceStore.h"

namespace parlix::test {

class ProfileScreensTest : public GroupScreensTest {
 protected:
  static constexpr const char* kMe = "13800000841";
  static constexpr const char* kMeUid = "100841";
  static constexpr const char* kFriendUid = "100842";   // mutual friend
  static constexpr const char* kFollowingUid = "100843";  // A follows, not back
  static constexpr const char* kFanUid = "100844";      // follows A
  static constexpr const char* kStrangerUid = "100845";

  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    std::vector<Account> accounts = {{kMe, "pass-a", kMeUid, "阿明"},
                                     {"13800000842", "pass-b", kFriendUid, "老友"},
                                     {"13800000843", "pass-c", kFollowingUid, "关注的人"},
                                     {"13800000844", "pass-d", kFanUid, "粉丝"},
                                     {"13800000845", "pass-e", kStrangerUid, "路人"}};
    for (auto& a : morePeople()) accounts.push_back(std::move(a));
    ASSERT_NO_FATAL_FAILURE(startWithAccounts("profile", accounts, [this](service::ServiceStore& store) {
      store.follow(kMeUid, kFriendUid);
      store.follow(kFriendUid, kMeUid);
      store.follow(kMeUid, kFollowingUid);
      store.follow(kFanUid, kMeUid);
      seedMore(store);
    }));
    // The device's contacts manager, made before the sign-in as the application makes it at launch.
    KRContactsManager::shareInstance();
    ASSERT_NO_FATAL_FAILURE(showSignedIn(kMe, "pass-a", kMeUid));
    installProfileScreens();
  }
  void TearDown() override {
    replyGate_.open();
    GroupScreensTest::TearDown();
  }

  // Holds the service's answers on `method` `path` while replyGate_ is
  // closed, so what a screen shows while it waits can be seen before the
  // answer lands, however the threads are scheduled.
  void holdRepliesWhileGateClosed(const char* method, const char* path) {
    auto real = host_->api().handlerFor(method, path);
    ASSERT_TRUE(real) << path;
    host_->api().setHandler(method, path, [this, real](const service::ApiRequest& request) {
      replyGate_.wait();
      return real(request);
    });
  }

  // What a fixture of its own adds to the world.
  virtual std::vector<Account> morePeople() const { return {}; }
  virtual void seedMore(service::ServiceStore&) {}

  // Pushes the profile page of `uid` as an opener does and waits for the
  // service's record (a stored one may answer first and end the loading).
  std::shared_ptr<PersonalProfileViewController> openProfile(const std::string& uid) {
    auto page = std::make_shared<PersonalProfileViewController>();
    page->setUserId(uid);
    nav_->pushViewController(page, false);
    env_.runUntilIdle();
    waitTicking([&] { return !page->isLoadingProfile() && page->hasLiveUser(); });
    return page;
  }

  RouteGate replyGate_;
};

}  // namespace parlix::test
