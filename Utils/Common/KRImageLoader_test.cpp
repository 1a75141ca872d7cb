// The image loader against a loopback HTTP server, on real threads: the
// network and disk work runs off the main thread and completions come back
// through the main queue, which the test runs for a bounded time.

#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Engine/Common/KRCommonUtils.h"
#include "Utils/Common/KRImageLoader.h"
#include "platform/base/Dispatch.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/ImageView.h"

namespace parlix {
namespace kr_image_loader_test {

struct Result {
  bool done = false;
  std::shared_ptr<ui::Image> image;
  std::optional<base::Error> error;
  bool onMain = false;
};

class KRImageLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ImageCache::purgeSharedInstance();
    png = ui::Image::withColor(ui::Color::rgba(1, 0, 0), {6, 4})->pngData();
    server.Get("/pic.png", [this](const httplib::Request&, httplib::Response& res) {
      ++hits;
      res.set_content(std::string(png.begin(), png.end()), "image/png");
    });
    server.Get("/slow.png", [this](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      res.set_content(std::string(png.begin(), png.end()), "image/png");
    });
    server.Get("/text", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
    // Without a length, in small pieces with pauses.
    server.Get("/chunked.jpg", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("image/jpeg", [this](size_t offset, httplib::DataSink& sink) {
        if (offset >= big.size()) {
          sink.done();
          return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        awaitProgress(offset);
        const size_t n = std::min<size_t>(1024, big.size() - offset);
        sink.write(reinterpret_cast<const char*>(big.data()) + offset, n);
        return true;
      });
    });
    server.Get("/sized.jpg", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(big.size(), "image/jpeg", [this](size_t offset, size_t length, httplib::DataSink& sink) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        awaitProgress(offset);
        const size_t n = std::min<size_t>({1024, length, big.size() - offset});
        sink.write(reinterpret_cast<const char*>(big.data()) + offset, n);
        return true;
      });
    });
    server.set_keep_alive_max_count(1);  // no idle connection holds up stop()
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    loader = std::make_unique<KRImageLoader>(&ui::ImageCache::shared(), &client);
  }
  void TearDown() override {
    loader.reset();
    server.stop();
    thread.join();
    ui::ImageCache::purgeSharedInstance();
  }
  std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }
  KRImageLoader::Completion record(Result* r) {
    return [r](std::shared_ptr<ui::Image> image, std::optional<base::Error> error) {
      r->done = true;
      r->image = std::move(image);
      r->error = std::move(error);
      r->onMain = base::isMainThread();
    };
  }
  // Runs the main queue until `done` or 10 s; never hangs the suite.
  bool runUntil(const std::function<bool()>& done) { return base::MainQueue::shared().runFor(10, done); }

  base::test::ScopedSandbox sandbox;
  base::Data png;
  // A picture that arrives in several pieces.
  base::Data big = ui::Image::withColor(ui::Color::rgba(0.4, 0.6, 0.2), {600, 400})->jpegData(1.0);
  httplib::Server server;
  int port = 0;
  std::thread thread;
  std::atomic<int> hits{0};
  // Progress reports the client has delivered: the pieces after the first
  // wait for one, so a slow client still sees the bytes arrive in steps.
  std::atomic<int> progressReports{0};
  void awaitProgress(size_t offset) {
    if (offset == 0) return;
    for (int i = 0; i < 2000 && progressReports.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  net::HttpClient client;
  std::unique_ptr<KRImageLoader> loader;
  std::shared_ptr<ui::Image> placeholder = ui::Image::placeholder("avatar_default", {40, 40});
};

TEST_F(KRImageLoaderTest, PlaceholderFirstThenNetworkThenMemoryAndDiskCaches) {
  auto view = std::make_shared<ui::ImageView>();
  Result first;
  loader->setImage(view, url("/pic.png"), placeholder, record(&first));
  EXPECT_EQ(view->image(), placeholder);
  EXPECT_TRUE(loader->isLoading(*view));
  ASSERT_TRUE(runUntil([&] { return first.done; }));
  EXPECT_FALSE(first.error);
  EXPECT_TRUE(first.onMain);
  ASSERT_TRUE(view->image());
  EXPECT_TRUE(view->image()->hasPixels());
  EXPECT_EQ(view->image()->size(), (ui::Size{6, 4}));
  EXPECT_FALSE(loader->isLoading(*view));
  EXPECT_EQ(hits, 1);

  // The address text is the key of both caches.
  EXPECT_EQ(KRCommonUtils::getImageDataFromSDImageCache(url("/pic.png")), png);
  EXPECT_TRUE(KRCommonUtils::getImageFromSDImageCache(url("/pic.png")));
  EXPECT_FALSE(KRCommonUtils::getImageDataFromSDImageCache(""));
  EXPECT_FALSE(KRCommonUtils::getImageFromSDImageCache(url("/other.png")));

  // From memory: at once, no request.
  auto second = std::make_shared<ui::ImageView>();
  Result fromMemory;
  loader->setImage(second, url("/pic.png"), placeholder, record(&fromMemory));
  EXPECT_EQ(second->image(), view->image());
  ASSERT_TRUE(runUntil([&] { return fromMemory.done; }));

  // From disk once memory is gone.
  ui::ImageCache::shared().clearMemory();
  auto third = std::make_shared<ui::ImageView>();
  Result fromDisk;
  loader->setImage(third, url("/pic.png"), placeholder, record(&fromDisk));
  EXPECT_EQ(third->image(), placeholder);
  ASSERT_TRUE(runUntil([&] { return fromDisk.done; }));
  EXPECT_TRUE(third->image()->hasPixels());
  EXPECT_EQ(hits, 1);
}

TEST_F(KRImageLoaderTest, CancelledAndReplacedLoadsNeverLand) {
  auto view = std::make_shared<ui::ImageView>();
  Result cancelled;
  loader->setImage(view, url("/slow.png"), placeholder, record(&cancelled));
  loader->cancel(*view);
  EXPECT_FALSE(loader->isLoading(*view));

  Result replaced, latest;
  loader->setImage(view, url("/slow.png?x"), placeholder, record(&replaced));
  loader->setImage(view, url("/pic.png"), nullptr, record(&latest));
  EXPECT_EQ(view->image(), nullptr);
  ASSERT_TRUE(runUntil([&] { return latest.done; }));
  EXPECT_TRUE(view->image()->hasPixels());
  // Give the slow replies time to come back; they change nothing.
  base::MainQueue::shared().runFor(0.6);
  EXPECT_FALSE(cancelled.done);
  EXPECT_FALSE(replaced.done);
  EXPECT_EQ(view->image()->size(), (ui::Size{6, 4}));
}

TEST_F(KRImageLoaderTest, FailuresKeepThePlaceholder) {
  struct Case {
    std::string path;
    int code;
  };
  for (const Case& c : {Case{"/missing.png", KRImageLoader::kErrorBadStatus},
                        Case{"/text", KRImageLoader::kErrorNotAnImage}}) {
    SCOPED_TRACE(c.path);
    auto view = std::make_shared<ui::ImageView>();
    Result r;
    loader->setImage(view, url(c.path), placeholder, record(&r));
    ASSERT_TRUE(runUntil([&] { return r.done; }));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, c.code);
    EXPECT_EQ(view->image(), placeholder);
    EXPECT_FALSE(KRCommonUtils::getImageDataFromSDImageCache(url(c.path)));
  }
  auto view = std::make_shared<ui::ImageView>();
  Result none;
  loader->setImage(view, "", placeholder, record(&none));
  ASSERT_TRUE(runUntil([&] { return none.done; }));
  EXPECT_EQ(none.error->code, KRImageLoader::kErrorNoAddress);
}

}  // namespace
}  // namespace parlix

namespace parlix {
namespace kr_image_loader_test {

// A loader made without a cache follows the shared cache when that is
// replaced: it neither reads the purged one nor misses what the new one holds.
TEST_F(KRImageLoaderTest, ALoaderOnTheSharedCacheFollowsItsReplacement) {
  KRImageLoader onShared(nullptr, &client);
  auto first = std::make_shared<ui::ImageView>();
  onShared.setImage(first, url("/pic.png"), placeholder);
  ASSERT_TRUE(runUntil([&] { return first->image() && !first->image()->isPlaceholder(); }));

  ui::ImageCache::purgeSharedInstance();
  // Likely takes the freed cache's place, so the new shared cache lives elsewhere.
  auto other = std::make_shared<ui::ImageCache>();
  ASSERT_TRUE(ui::ImageCache::shared().store("http://127.0.0.1:1/only-in-new.png", png));
  auto second = std::make_shared<ui::ImageView>();
  onShared.setImage(second, "http://127.0.0.1:1/only-in-new.png", placeholder);
  ASSERT_TRUE(second->image());
  EXPECT_FALSE(second->image()->isPlaceholder()) << "found in the new shared cache's memory at once";
}

// A read from the disk cache queued before the shared cache is replaced goes
// to the cache shared when it runs, never to the freed one.
TEST(KRImageLoaderDiskReadTest, AQueuedDiskReadUsesTheSharedCacheOfItsTurn) {
  base::test::TaskEnvironment env;
  base::test::ScopedSandbox sandbox;
  ui::ImageCache::purgeSharedInstance();
  const std::string address = "http://127.0.0.1:1/on-disk.png";
  ASSERT_TRUE(ui::ImageCache::shared().store(address, ui::Image::withColor(ui::Color::rgba(0, 0, 1), {3, 2})->pngData()));
  ui::ImageCache::shared().clearMemory();
  net::HttpClient client;
  KRImageLoader loader(nullptr, &client);
  auto view = std::make_shared<ui::ImageView>();
  loader.setImage(view, address, ui::Image::placeholder("avatar_default", {40, 40}));
  ui::ImageCache::purgeSharedInstance();
  env.runUntilIdle();
  ASSERT_TRUE(view->image());
  EXPECT_EQ(view->image()->size(), (ui::Size{3, 2}));
  EXPECT_TRUE(ui::ImageCache::shared().imageFromMemory(address)) << "kept by the cache that read it";
  ui::ImageCache::purgeSharedInstance();
}

// Downloads report received and expected bytes as they come: with a length
// the expected size is it, without one it is 0.
TEST_F(KRImageLoaderTest, DownloadsReportReceivedAndExpectedBytes) {
  for (const char* path : {"/sized.jpg", "/chunked.jpg"}) {
    SCOPED_TRACE(path);
    ui::ImageCache::shared().clearMemory();
    ui::ImageCache::shared().clearDisk();
    std::vector<std::pair<int64_t, int64_t>> steps;
    Result result;
    progressReports = 0;
    loader->downloadImage(url(path),
                          [&](int64_t received, int64_t expected) {
                            steps.emplace_back(received, expected);
                            ++progressReports;
                          },
                          record(&result));
    ASSERT_TRUE(runUntil([&] { return result.done; }));
    ASSERT_FALSE(result.error);
    ASSERT_TRUE(result.image);
    EXPECT_EQ(result.image->pixelWidth(), 600);
    EXPECT_TRUE(result.onMain);
    ASSERT_GE(steps.size(), 2u) << "progress while the bytes arrive";
    const bool sized = std::string(path) == "/sized.jpg";
    for (auto [received, expected] : steps) {
      // Without a length only the last report, with everything there, may know the size.
      if (sized || received < int64_t(big.size())) EXPECT_EQ(expected, sized ? int64_t(big.size()) : 0) << received;
    }
    EXPECT_LE(steps.front().first, steps.back().first);
    EXPECT_EQ(KRCommonUtils::getImageDataFromSDImageCache(url(path)), big) << "cached under the address";
  }
  // A cancelled download never completes.
  ui::ImageCache::shared().clearMemory();
  ui::ImageCache::shared().clearDisk();
  Result cancelled;
  auto handle = loader->downloadImage(url("/chunked.jpg"), nullptr, record(&cancelled));
  loader->cancelDownload(handle);
  base::MainQueue::shared().runFor(1.5);
  EXPECT_FALSE(cancelled.done);
}

TEST(KRImageLoaderWebAddressTest, OnlyHttpAndHttpsCount) {
  struct Case {
    const char* url;
    bool web;
  } cases[] = {
      {"http://pics.example/a.jpg", true}, {"HTTPS://pics.example/a.jpg", true}, {"file:///etc/hostname", false},
      {"ftp://pics.example/a.jpg", false}, {"httpx://pics.example", false},    {"/var/tmp/a.jpg", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(KRImageLoader::isWebAddress(c.url), c.web);
  }
}

}  // namespace
}  // namespace parlix
