// The topic page on the real queues: the topic's whole feed list is read on
// a thread of the global queue while the main queue goes on, and the list,
// the reload and the timeline request come back on the main thread after it.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Services/EngineServices.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "discover/KRDiscoverSetup.h"
#include "discover/KRThemeViewController.h"
#include "platform/base/Dispatch.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/ui/Window.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "testing/LocalHosts.h"
#include "testing/RealTimeLocalService.h"
#include "testing/ServiceTestSupport.h"

namespace parlix {
namespace kr_theme_view_controller_threads_test {

using nlohmann::json;
using Request = KorvaleEngine::ShortRequest;

// Keeps a copy of each short request the engine hands to the sender, in sending order. The mutex
// guards sent_, so add() may run on one thread while the test looks requests up on another. to()
// returns copies, which stay valid when the vector grows later; a path nobody asked for gives an
// empty list.
class Requests {
 public:
  void add(const Request& r) {
    std::lock_guard lock(mutex_);
    sent_.push_back(r);
  }
  std::vector<Request> to(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<Request> out;
    for (const auto& r : sent_)
      if (r.url == path) out.push_back(r);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Request> sent_;
};

TEST(KRThemeViewControllerThreadsTest, TheTopicsFeedsAreReadOffTheMainThreadWhileTheMainQueueGoesOn) {
  base::test::ScopedSandbox sandbox;
  service::test::resetSdkSingletons();
  EngineServices::resetForTesting();
  test::pointHostsAtAClosedPort();
  // Declared before the options and the engine because the sender keeps a reference to it. The
  // engine is released and purged at the end of the test, while this object still exists.
  Requests requests;
  auto options = KorvaleEngine::Options::offline();
  options.internetReachable = [] { return true; };
  // Returning true takes the request without answering it. The test plays the server itself
  // further down, by calling the block stored for the request's tag.
  options.shortRequestSender = [&requests](const Request& r, base::Error*) {
    requests.add(r);
    return true;
  };
  auto engine = KorvaleEngine::make(options);
  KorvaleEngine::setSharedInstanceForTesting(engine);
  engine->setUid("10001");
  KRScreenFactories::resetForTesting();
  installDiscoverScreens();

  KRScreenFactories::ThemeArgs args;
  args.themeid = "801";
  auto page = std::dynamic_pointer_cast<KRThemeViewController>(KRScreenFactories::make(KRScreenFactories::kTheme, args));
  ASSERT_TRUE(page);
  // The reading thread waits until the test has seen the main queue go on.
  std::mutex mutex;
  std::condition_variable released;
  // A plain bool, because both threads touch it with the mutex held. The two flags below are read
  // on the main thread without the lock and so are atomic.
  bool release = false;
  std::atomic<bool> parsing = false, parsedOnMain = false;
  page->beforeParseForTesting = [&] {
    // Stored before parsing is raised, so a test that has seen parsing true can rely on this
    // value.
    parsedOnMain = base::isMainThreadId();
    parsing = true;
    std::unique_lock lock(mutex);
    // The predicate covers a release that comes before the wait as well as a spurious wake-up. The
    // ten-second limit lets the test go on to fail instead of hanging if the reading were done on
    // the main thread, where nobody could release it.
    released.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
  };
  auto nav = KRNavigationController::make(page);
  auto window = ui::Window::make();
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  ASSERT_TRUE(test::RealTimeLocalService::runMainUntil([&] { return !requests.to("/adstheme/theme").empty(); }, 10));

  // Two hundred feeds, t0 to t199, far more than the six shown at once, so the short list and the
  // full one can't be confused.
  json own = json::array();
  for (int i = 0; i < 200; ++i)
    own.push_back({{"id", "t" + std::to_string(i)}, {"text", "动态"}, {"uid", "20001"}, {"group_id", "500"}});
  const json reply = {{"apistatus", 1},
                      {"result", {{"id", "801"}, {"themename", "春日登山"}, {"Dynamic", {{"modulename", "专题动态"}, {"feedData", own}}}}}};
  auto block = engine->getonAppServiceBlockByTag(requests.to("/adstheme/theme").front().tag);
  ASSERT_TRUE(block);
  block(requests.to("/adstheme/theme").front().tag, reply, std::nullopt);
  ASSERT_TRUE(page->feedInfos);
  // The block has run on this thread without the queues turning, so these six come from the reply
  // directly and not from the background reading.
  EXPECT_EQ(page->feedInfos->size(), 6u);

  ASSERT_TRUE(test::RealTimeLocalService::runMainUntil([&] { return parsing.load(); }, 10));
  bool ran = false;
  base::mainQueue().async([&] { ran = true; });
  // Five seconds is less than the reader's ten, so the block runs while the reader is still held.
  EXPECT_TRUE(test::RealTimeLocalService::runMainUntil([&] { return ran; }, 5)) << "the main queue goes on meanwhile";
  EXPECT_TRUE(page->tempInfos.empty());
  EXPECT_TRUE(requests.to("/adstheme/theme/timeline").empty());
  {
    // Changed under the mutex, so the reader can't check the flag, miss the change and then sleep
    // through the notification.
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  ASSERT_TRUE(
      test::RealTimeLocalService::runMainUntil([&] { return !requests.to("/adstheme/theme/timeline").empty(); }, 10));
  EXPECT_FALSE(parsedOnMain.load());
  // The timeline request comes after the full list is in place, so its arrival is enough to wait
  // for. The last id, t199, shows that the list is complete and in order.
  EXPECT_EQ(page->tempInfos.size(), 200u);
  EXPECT_EQ(page->tempInfos.back()->feedId, "t199");

  window->setRootViewController(nullptr);
  page.reset();
  nav.reset();
  KRScreenFactories::resetForTesting();
  engine.reset();
  KorvaleEngine::purgeSharedInstance();
  DeploymentSettings::reset();
}

}  // namespace kr_theme_view_controller_threads_test
}  // namespace parlix
