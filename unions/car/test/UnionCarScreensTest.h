#pragma once
// A union manager signed in against the local service, with a union of two
// member groups, the unions feature's screens installed and the through-train
// sends answered by stored replies (or by the service's own route, for a
// journey): the fixture of the through-train's screen tests.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "groups/test/GroupScreensTest.h"
#include "media/HNAssetPickerController.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/ProgressHUD.h"
#include "service/ApiServer.h"
#include "platform/ui/ActivityIndicator.h"
#include "unions/KRUnionsSetup.h"
#include "unions/manage/UnionGroupsManageViewController.h"

namespace parlix::test {

class UnionCarScreensTest : public GroupScreensTest {
 protected:
  static constexpr const char* kManager = "13800000391";
  static constexpr const char* kManagerUid = "100391";
  static constexpr const char* kLowManager = "13800000392";
  static constexpr const char* kLowManagerUid = "20392";
  static constexpr const char* kMember = "13800000393";
  static constexpr const char* kMemberUid = "20393";
  static constexpr const char* kQuotaPath = "/message/batch/msg_count";
  static constexpr const char* kSendPath = "/message/batch/send_msg";

  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    std::vector<Account> accounts = {{kManager, "pass-a", kManagerUid, "阿强"},
                                     {kLowManager, "pass-l", kLowManagerUid, "小李"},
                                     {kMember, "pass-b", kMemberUid, "老白"}};
    for (auto& a : morePeople()) accounts.push_back(std::move(a));
    ASSERT_NO_FATAL_FAILURE(startWithAccounts("unioncar", accounts, [this](service::ServiceStore& store) {
      union_ = store.createGroup(kManagerUid, {{"name", "城东联盟"}, {"cat1", 2}, {"cat2", 1}});
      for (const char* name : {"篮球群", "羽毛球群"})
        gids_.push_back(store.createGroup(
            kMemberUid, {{"name", name}, {"cat1", 2}, {"props", nlohmann::json{{"parentId", union_}}.dump()}}));
      seedMore(store);
    }));
    ASSERT_NO_FATAL_FAILURE(showSignedIn(kManager, "pass-a", kManagerUid));
    installUnionsScreens();
    if (storedSends_) answerSends(service::ApiServer::success(true));
  }
  // What a fixture of its own adds to the world.
  virtual std::vector<Account> morePeople() const { return {}; }
  virtual void seedMore(service::ServiceStore&) {}

  std::shared_ptr<KRGroupInfo> unionInfo() const {
    auto info = std::make_shared<KRGroupInfo>();
    info->setGroupInfoByDic({{"gid", union_}, {"name", "城东联盟"}, {"cat1", 2}, {"cat2", 1}});
    return info;
  }
  // The day's quota as the service would give it.
  void answerQuota(nlohmann::json result) {
    host_->api().setReply("GET", kQuotaPath, service::ApiServer::success(std::move(result)));
  }
  // Sends are recorded whole (the server's record keeps only a part's start).
  void answerSends(nlohmann::json reply) {
    host_->api().setHandler("POST", kSendPath, [this, reply](const service::ApiRequest& request) {
      std::unique_lock lock(sentMutex_);
      sent_.push_back(request);
      // Held sends answer once the test lets them go (or the test ends).
      sendsLetGo_.wait(lock, [this] { return !holdSends_; });
      return service::ApiReply{200, reply.dump()};
    });
  }
  // Sends arrive but are not answered until letSendsGo().
  void holdSends() {
    std::lock_guard lock(sentMutex_);
    holdSends_ = true;
  }
  void letSendsGo() {
    {
      std::lock_guard lock(sentMutex_);
      holdSends_ = false;
    }
    sendsLetGo_.notify_all();
  }
  void TearDown() override {
    letSendsGo();
    GroupScreensTest::TearDown();
  }
  std::vector<service::ApiRequest> sent() {
    std::lock_guard lock(sentMutex_);
    return sent_;
  }
  size_t quotaAsks() const { return host_->api().requestCount(kQuotaPath); }

  template <class Screen>
  std::shared_ptr<Screen> push(std::shared_ptr<Screen> screen) {
    screen->setUnionGroupInfo(unionInfo());
    nav_->pushViewController(screen, false);
    driver_.settle();
    return screen;
  }
  // Waits for `count` quota requests in all.
  void quotaAsked(size_t count) {
    ASSERT_TRUE(waitTicking([&] { return quotaAsks() >= count; }));
    // Its reply reaches the screen on a later turn.
    tickFor(0.6);
    driver_.settle();
  }
  std::string hudText(const std::shared_ptr<ui::ViewController>& screen) {
    auto hud = ui::ProgressHUD::HUDForView(screen->view());
    return hud ? hud->labelText() + hud->detailsLabelText() : "";
  }
  // A tap that is never taken for the second of a double tap.
  bool tapOnce(std::string_view text) {
    env_.advance(ui::TapGestureRecognizer::kMaximumTapInterval + 0.01);
    return driver_.tap(text);
  }
  bool tapOnce(const std::shared_ptr<ui::View>& view) {
    env_.advance(ui::TapGestureRecognizer::kMaximumTapInterval + 0.01);
    return driver_.tap(view);
  }
  // The group picker on top: chooses `names` in order and sends.
  void pickGroups(const std::vector<std::string>& names) {
    // The fresh list replaces the stored one and starts the choice again: wait for it.
    ASSERT_TRUE(waitTicking([&] {
      driver_.settle();
      auto picker = std::dynamic_pointer_cast<UnionGroupsManageViewController>(nav_->topViewController());
      return picker && picker->unionGroups.size() == gids_.size() && !picker->loadingIndicator->isAnimating() &&
             driver_.isShowing(names.front());
    }));
    for (const auto& name : names) ASSERT_TRUE(tapOnce(name)) << name;
    ASSERT_TRUE(tapOnce("发布到所选群组"));
    driver_.settle();
  }

  // Pictures from the album: `picture` saved to it, picked and sent back.
  void choosePicture(const ui::ImagePtr& picture, std::string_view albumRow) {
    ASSERT_TRUE(sys::PhotoLibrary::shared().saveImageData(picture->jpegData(1.0)));
    ASSERT_TRUE(tapOnce(albumRow));
    driver_.settle();
    auto album = std::dynamic_pointer_cast<HNAssetPickerController>(nav_->presentedViewController());
    ASSERT_TRUE(album) << "the album opens over the stack";
    album->tableViewDidSelectRowAtIndexPath(*album->tableView(), {0, 0});
    ASSERT_TRUE(driver_.tap(HNAssetPickerController::kSendTitle));
    ASSERT_TRUE(waitTicking([&] { return !nav_->presentedViewController(); }));
    driver_.settle();
  }
  // Mock time in small steps, so that a recorder's chunks and the network keep up.
  void advanceInSteps(double seconds) {
    for (double t = 0; t < seconds - 1e-9; t += 0.1) {
      env_.advance(0.1);
      env_.runUntil([] { return false; }, 0.005);
    }
    driver_.settle();
  }

  std::string union_;
  std::vector<std::string> gids_;  // 篮球群, 羽毛球群
  // False for a journey: the service's own route answers the sends.
  bool storedSends_ = true;

 private:
  std::mutex sentMutex_;
  std::condition_variable sendsLetGo_;
  bool holdSends_ = false;
  std::vector<service::ApiRequest> sent_;
};

}  // namespace parlix::test
