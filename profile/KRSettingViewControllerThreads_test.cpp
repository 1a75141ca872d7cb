// The settings screen on the real queues: the cache is sized and the folders
// are cleared on the global queue's own threads while the main queue goes on,
// and the sign-out answer comes from the SDK's queue through the engine.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "Utils/Shell/test/RecordingAppDelegate.h"
#include "Utils/Views/KRActionSheet.h"
#include "data/KRMsgManager.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/Window.h"
#include "profile/KRSettingViewController.h"
#include "testing/RealTimeLocalService.h"

namespace parlix {
namespace kr_setting_view_controller_threads_test {

using nlohmann::json;
using V = KRSettingViewController;

// The steps run from sizing to signing out on one screen and one engine, with sign-out last
// because it ends the session the earlier steps need.
TEST(KRSettingViewControllerThreadsTest, SizingClearingAndSigningOutOnRealThreads) {
  test::RealTimeLocalService local;
  service::ServiceHostOptions options;
  options.world = {{"accounts", json::array({{{"username", "u44001"}, {"password", "pw"}, {"uid", "44001"}}})}};
  local.start(std::move(options));
  ASSERT_TRUE(local.host);
  local.signIn("u44001", "pw", "44001");
  auto engine = local.engine;
  // The user info can still be null after signing in, and the next line writes through it.
  if (!engine->userInfo()) engine->setUserInfo(std::make_shared<KRUserInfo>());
  engine->userInfo()->phone = "";  // no password check
  auto app = std::make_shared<test::RecordingAppDelegate>();
  KRAppDelegateInterface::install(app);
  ui::ImageCache::purgeSharedInstance();

  const std::string sdkFolder = engine->yondaInstanceDocPath();
  ASSERT_TRUE(base::file::writeBytes(sdkFolder + "/big.bin", std::string(2 * 1048576, 'x')));
  const std::string account = engine->getCurrentAccoutDocDirectory();
  ASSERT_FALSE(account.empty());
  ASSERT_TRUE(base::file::createDirectories(account + "/image"));
  ASSERT_TRUE(base::file::writeBytes(account + "/image/picture.jpg", "jpeg"));

  auto settings = std::make_shared<KRSettingViewController>();
  auto nav = KRNavigationController::make(settings);
  auto window = ui::Window::make();
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  // The wait has to end the test on failure: the unknown marker is UINT64_MAX, so a size that
  // never arrived would pass the lower bound below. That bound is not an equality because the
  // image cache and the response cache are counted too.
  ASSERT_TRUE(test::RealTimeLocalService::runMainUntil([&] { return settings->cacheSize != V::kCacheSizeUnknown; }, 10));
  EXPECT_GE(settings->cacheSize, uint64_t(2 * 1048576));

  // The sheet is fetched at each call, since every row opens its own. A fatal failure in here only
  // leaves the lambda, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
  auto choose = [&](int index) {
    auto sheet = settings->currentSheet();
    ASSERT_TRUE(sheet);
    sheet->clickButton(index);
  };
  settings->tableViewDidSelectRowAtIndexPath(*settings->tableView, {5, 0});
  ASSERT_NO_FATAL_FAILURE(choose(0));
  // The size drops to zero as soon as the sheet is confirmed, while the files go later on another
  // thread and have to be waited for.
  EXPECT_EQ(settings->cacheSize, 0u);
  // Both halves are needed: the folder is removed and made again, so between the two steps the
  // file is gone but the folder is not back yet.
  EXPECT_TRUE(test::RealTimeLocalService::runMainUntil(
      [&] { return base::file::isDirectory(sdkFolder) && !base::file::exists(sdkFolder + "/big.bin"); }, 10));

  settings->tableViewDidSelectRowAtIndexPath(*settings->tableView, {5, 1});
  ASSERT_NO_FATAL_FAILURE(choose(0));
  EXPECT_TRUE(test::RealTimeLocalService::runMainUntil(
      [&] { return base::file::isDirectory(account + "/image") && !base::file::exists(account + "/image/picture.jpg"); },
      10));

  // In state 1 the sign-out would finish without asking the SDK, and its answer would never be
  // exercised.
  ASSERT_NE(engine->connectState(), 1);
  settings->quitAction();
  ASSERT_NO_FATAL_FAILURE(choose(0));
  EXPECT_TRUE(test::RealTimeLocalService::runMainUntil([&] { return app->signOuts == 1; }, 10));
  EXPECT_FALSE(settings->logoutTimeOutTimer);

  ui::AlertView::removeAllSilently();
  window->setRootViewController(nullptr);
  KRAppDelegateInterface::install(nullptr);
  ui::ImageCache::purgeSharedInstance();
  // The device's managers go with the client, as a sign-out takes them.
  local.stop();
  KRMsgManager::purgeSharedInstance();
}

}  // namespace kr_setting_view_controller_threads_test
}  // namespace parlix
