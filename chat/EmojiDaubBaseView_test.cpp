// The sticker panel as a person uses it: the download notice, the progress,
// cancelling, a refused pack, the grid of stickers, tapping and long presses.
// Downloads go over real HTTP on loopback.

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "Utils/Controllers/test/ShellScreenTest.h"
#include "Utils/CustomHorizonProgressView.h"
#include "chat/EmojiDaubBaseView.h"
#include "chat/EmojiSelectedView.h"
#include "Utils/Views/GiftPageControl.h"
#include "media/KREmojiManager.h"
#include "media/MediaAccountEnvironment.h"
#include "media/test/StickerPackFixtures.h"
#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ViewController.h"

namespace parlix {
namespace emoji_daub_base_view_test {

// The path does three jobs: the server's key for the archive, the manager's key for the download,
// and, without its last part, the folder the pack is installed in.
constexpr const char* kPack = "/emoji/system/1/package.zip";

// One delegate call. The address stays optional so that a missing one can be told from an empty
// one.
struct Sent {
  std::string name;
  std::optional<std::string> packageUrl;
};

// Keeps the calls in the order they came, so a test can check how many stickers were sent as well
// as which.
class Recorder : public EmojiDaubDelegate {
 public:
  void selectedDaubEmojiName(const std::string& name, const std::optional<std::string>& packageUrl) override {
    sent.push_back({name, packageUrl});
  }
  std::vector<Sent> sent;
};

// A pack of `count` coloured stickers with previews and captions "c1" ….
std::vector<test::ZipEntry> picturePack(int count) {
  std::vector<test::ZipEntry> entries;
  nlohmann::json meanings = nlohmann::json::object();
  const uint32_t colours[] = {0xF48FB1, 0x64B5F6, 0xAED581, 0xFFD54F, 0xBA68C8};
  // Counting starts at 1 because the file names do: the sticker with index 0 in the panel is
  // "1.png".
  for (int i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    auto picture = ui::Image::withColor(ui::Color::hex(colours[i % 5]), {55, 55}, 2)->pngData();
    // Each picture goes in twice under the same name, at the top of the archive and in png/. Ten
    // stickers therefore make 21 entries, counting the caption file.
    entries.push_back({n + ".png", std::string(picture.begin(), picture.end())});
    entries.push_back({"png/" + n + ".png", std::string(picture.begin(), picture.end())});
    meanings[n + ".png"] = "c" + n;
  }
  // Captions are keyed by the full file name, as in {"1.png": "c1"}, not by the bare number.
  entries.push_back({"readme/meaningMap.txt", meanings.dump()});
  return entries;
}

// Runs the panel against a real server on its own thread. The server sends the first half of an
// archive once `started` or `release` is set, and the second half only after `release`, so a test
// can look at the panel in the middle of a download. The mutex guards both flags and `archives`,
// which the test thread writes and the server's threads read. Archives are served before the
// download is tapped, and letGo() opens everything for good.
class EmojiDaubBaseViewTest : public test::ShellScreenTest {
 protected:
  void SetUp() override {
    account = sandbox.root() + "/Documents/accounts/7";
    // The handler runs on a server thread, so it takes the lock to look up the archive. A path
    // that was never served answers 404.
    server.Get(R"(/emoji/system/(\d+)/package\.zip)", [this](const httplib::Request& req, httplib::Response& res) {
      std::string body;
      {
        std::lock_guard lock(mutex);
        if (!archives.count(req.path)) {
          res.status = 404;
          return;
        }
        // A copy, so the response keeps its own bytes even if serve() replaces the archive for a
        // later case.
        body = archives[req.path];
      }
      // Called again with a growing offset until the whole body is out. For 1000 bytes, offset 0
      // waits for the start and writes 500; offset 500 then waits for the release and writes the
      // rest.
      auto provide = [this, body](size_t offset, size_t length, httplib::DataSink& sink) {
        if (offset < body.size() / 2) {
          std::unique_lock lock(mutex);
          // Accepting `release` too means that letGo() alone frees a download whose start is still
          // held.
          released.wait(lock, [this] { return started || release; });
          // The write may block on the socket, and the test thread needs the mutex to change the
          // flags meanwhile.
          lock.unlock();
          return sink.write(body.data(), body.size() / 2);
        }
        std::unique_lock lock(mutex);
        // Held until the test lets go (TearDown always does): a time limit
        // here failed the download on a slow machine.
        released.wait(lock, [this] { return release; });
        return sink.write(body.data() + offset, std::min(length, body.size() - offset));
      };
      if (chunked) {
        // This form of provider is given no length, so the remainder is worked out from the
        // offset, and done() has to mark the end of the body.
        res.set_chunked_content_provider("application/zip", [provide, body](size_t offset, httplib::DataSink& sink) {
          if (offset >= body.size()) {
            sink.done();
            return true;
          }
          return provide(offset, body.size() - offset, sink);
        });
      } else {
        // Giving the size up front announces the length, so the client knows the total from the
        // start.
        res.set_content_provider(body.size(), "application/zip", provide);
      }
    });
    server.set_keep_alive_max_count(1);  // no idle connection holds up stop()
    // Any free port will do. Binding before the thread starts means the port is known when baseUrl
    // is first asked for.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    // stop() before listening starts would leave the thread listening.
    while (!server.is_running()) std::this_thread::yield();
    MediaAccountEnvironment environment;
    // These functions capture the fixture, so TearDown has to take the environment away again
    // while the fixture still exists.
    environment.accountFolder = [this] { return account; };
    environment.baseUrl = [this] { return "http://127.0.0.1:" + std::to_string(port); };
    environment.makeDownload = [](const std::string& url, const std::string& dest) {
      net::HttpRequest request = net::HttpRequest::get(url);
      request.downloadPath = dest;
      return request;
    };
    // Must come before any panel is made, since a panel looks for its pack in the account folder
    // as soon as it gets its record.
    MediaAccountEnvironment::setForTesting(environment);
    screen = std::make_shared<ui::ViewController>();
    showInNavigation(screen);
    recorder = std::make_shared<Recorder>();
  }
  // The order matters: free the held responses, detach the panel, let the download end, and only
  // then stop the server and join its thread.
  void TearDown() override {
    letGo();
    // Null when a test failed before it made its panel.
    if (panel) panel->perpareDealloc();
    // The manager is shared by every test: a download still running would be
    // the next test's, and its end would reach a queue that is gone.
    auto& manager = KREmojiManager::shareInstance();
    if (!waitFor([&] { return !manager.isEmojiPackageDownloading(kPack); })) {
      ADD_FAILURE() << "a download outlived its test";
      manager.cancleDownloadEmojiPackageWithEmojiPackageName(kPack);
      EXPECT_TRUE(waitFor([&] { return !manager.isEmojiPackageDownloading(kPack); }));
    }
    // By now no response is waiting on the condition variable; one that was would keep the
    // server's thread from finishing, and join() would hang.
    server.stop();
    thread.join();
    MediaAccountEnvironment::setForTesting(std::nullopt);
  }

  // Builds the archive as a real file and keeps its bytes in memory for the server. An ASSERT here
  // only leaves this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop the
  // test as well.
  void serve(const std::vector<test::ZipEntry>& entries) {
    const std::string file = sandbox.root() + "/tmp/serve.zip";
    (void)base::file::remove(file);
    ASSERT_TRUE(test::writeZip(file, entries));
    std::lock_guard lock(mutex);
    archives[kPack] = base::file::readString(file).value();
  }
  // Nothing sets `release` back, so later downloads in the same test run through without a pause.
  void letGo() {
    {
      std::lock_guard lock(mutex);
      release = true;
    }
    released.notify_all();
  }
  // The first half waits for this only where a test holds the start.
  void letStart() {
    {
      std::lock_guard lock(mutex);
      started = true;
    }
    released.notify_all();
  }
  // Puts a panel on the screen and hands it the pack's record, which makes it choose between
  // notice, progress and grid. The default size gives the button title the tests tap: 2572 / 1024
  // = 2.51.
  std::shared_ptr<EmojiDaubBaseView> makePanel(int count = 10, double sizeKb = 2572) {
    auto p = std::make_shared<EmojiDaubBaseView>(ui::Rect(0, 200, 320, 179));
    p->setBackgroundColor(ui::Color::hex(0xF4F4F4));
    p->setDelegate(recorder);
    screen->view()->addSubview(p);
    p->setEmojiPackageInfoDic({{"emoji_url", kPack},
                               {"emoji_name", "胶泥表情"},
                               {"emoji_preview", "emoji_download_preview_daub@2x.png"},
                               {"emoji_count", count},
                               {"emoji_package_size", sizeKb}});
    driver.settle();
    return p;
  }
  // Installs a pack by writing its files, as an earlier download would have.
  void install(int count) {
    // kPack without "package.zip", below the account's FaceEmoji folder.
    const std::string folder = account + "/FaceEmoji/emoji/system/1";
    for (const auto& e : picturePack(count)) {
      const std::string path = folder + "/" + e.name;
      // Entries such as "png/1.png" need a subfolder, so the parent of each file is created first.
      ASSERT_TRUE(base::file::createDirectories(path.substr(0, path.rfind('/'))));
      ASSERT_TRUE(base::file::writeAtomically(path, e.content));
    }
  }
  // The index counts from 0 across the whole pack: sticker(2) is "3.png".
  std::shared_ptr<ui::View> sticker(int index) { return driver.findByTag(EmojiDaubBaseView::kButtonTagBase + index); }
  // Valid only while the notice is there; the panel drops it once the pack is installed.
  float progress() { return panel->noticeView()->progressView->progress(); }
  bool waitFor(const std::function<bool()>& done) { return env.runUntil(done, 10.0); }

  base::test::ScopedSandbox sandbox;
  std::string account;
  httplib::Server server;
  int port = 0;
  std::thread thread;
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  // True by default, so the first half flows at once; only the test with two panels holds it back.
  bool started = true;
  // Set it before the download is tapped: the handler reads it without the mutex.
  bool chunked = false;
  std::map<std::string, std::string> archives;
  std::shared_ptr<ui::ViewController> screen;
  std::shared_ptr<Recorder> recorder;
  std::shared_ptr<EmojiDaubBaseView> panel;
};

TEST_F(EmojiDaubBaseViewTest, NoticeThenProgressThenTheGrid) {
  ASSERT_NO_FATAL_FAILURE(serve(picturePack(10)));
  panel = makePanel();
  EXPECT_EQ(panel->state(), EmojiDaubBaseView::NotInstalled);
  EXPECT_TRUE(driver.isShowing("胶泥表情"));
  EXPECT_TRUE(driver.isShowing("共10个表情"));
  ASSERT_TRUE(driver.isShowing("下载(2.51M)"));
  screenshot("sticker_panel_notice");

  ASSERT_TRUE(driver.tap("下载(2.51M)"));
  EXPECT_EQ(panel->state(), EmojiDaubBaseView::Downloading);
  EXPECT_TRUE(panel->noticeView()->downloadButton->isHidden());
  EXPECT_FALSE(panel->noticeView()->downloadViewContainer->isHidden());
  // The server withholds the second half, so progress rises above 0 and cannot reach 1 before
  // letGo().
  ASSERT_TRUE(waitFor([&] { return progress() > 0; }));
  EXPECT_LT(progress(), 1);
  screenshot("sticker_panel_downloading");

  letGo();
  ASSERT_TRUE(waitFor([&] { return panel->state() == EmojiDaubBaseView::Installed; }));
  driver.settle();
  EXPECT_EQ(panel->noticeView(), nullptr);
  ASSERT_EQ(panel->emojiArray().size(), 10u);
  // Sorted as text, "10.png" would stand here, straight after "1.png".
  EXPECT_EQ(panel->emojiArray()[1], "2.png");
  EXPECT_EQ(panel->emojiArray()[9], "10.png");  // numbers as numbers
  EXPECT_TRUE(sticker(0));
  EXPECT_TRUE(driver.isShowing("c1"));
  // Eight stickers fit on a page, so ten need two.
  EXPECT_EQ(panel->pageControl->numberOfPages(), 2);
  EXPECT_FALSE(panel->pageControl->isHidden());
  screenshot("sticker_panel_grid");
  // The panel leaves the manager's listeners shortly after the end.
  env.advance(EmojiDaubBaseView::kDelay);
  EXPECT_FALSE(KREmojiManager::shareInstance().isEmojiPackageDownloading(kPack));
}

TEST_F(EmojiDaubBaseViewTest, CancelReturnsToTheIdleNoticeAndDeletesThePack) {
  ASSERT_NO_FATAL_FAILURE(serve(picturePack(4)));
  panel = makePanel();
  ASSERT_TRUE(driver.tap("下载(2.51M)"));
  // Waits for some data so that the cancel hits a transfer under way, with the second half still
  // held.
  ASSERT_TRUE(waitFor([&] { return progress() > 0; }));
  ASSERT_TRUE(driver.tap("取消"));
  EXPECT_EQ(panel->state(), EmojiDaubBaseView::NotInstalled);
  EXPECT_FALSE(panel->noticeView()->downloadButton->isHidden());
  EXPECT_TRUE(panel->noticeView()->downloadViewContainer->isHidden());
  EXPECT_EQ(progress(), 0);
  EXPECT_FALSE(base::file::exists(account + "/FaceEmoji/emoji/system/1"));
  // The panel is idle at once, but the manager may finish its cancelled download later, so this is
  // waited for.
  ASSERT_TRUE(waitFor([&] { return !KREmojiManager::shareInstance().isEmojiPackageDownloading(kPack); }));
  // Its own cancel brings no network tip: the panel stopped listening first.
  EXPECT_FALSE(driver.isShowing(EmojiDaubBaseView::kNetworkTip));
}

TEST_F(EmojiDaubBaseViewTest, RefusedPackShowsTheRetryTip) {
  struct Case {
    const char* what;
    std::vector<test::ZipEntry> extra;
  };
  // Each case adds one bad entry to a good pack. Three steps up from FaceEmoji/emoji/system/1 lead
  // to FaceEmoji/escaped.png; the check one level higher covers unpacking that starts from the
  // parent folder.
  const std::vector<Case> cases = {
      {"parent step", {{"../../../escaped.png", "x"}}},
      {"link", {{"png/link.png", "/etc/passwd", 0, true}}},
      {"100 MiB entry", {{"big.png", "", 100ull << 20}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto entries = picturePack(2);
    entries.insert(entries.end(), c.extra.begin(), c.extra.end());
    ASSERT_NO_FATAL_FAILURE(serve(entries));
    letGo();
    // The previous case's panel has to leave the screen, or the tap could find its button instead
    // of the new one.
    if (panel) {
      panel->perpareDealloc();
      panel->removeFromSuperview();
    }
    panel = makePanel(2);
    ASSERT_TRUE(driver.tap("下载(2.51M)"));
    ASSERT_TRUE(waitFor([&] { return panel->state() == EmojiDaubBaseView::NotInstalled; }));
    EXPECT_TRUE(driver.isShowing(EmojiDaubBaseView::kRetryTip));
    EXPECT_FALSE(panel->noticeView()->downloadButton->isHidden());
    // The two good stickers must be gone too: a refused pack leaves nothing behind that could pass
    // for an installed one.
    EXPECT_FALSE(base::file::exists(account + "/FaceEmoji/emoji/system/1"));
    EXPECT_FALSE(base::file::exists(account + "/escaped.png"));
    EXPECT_FALSE(base::file::exists(account + "/FaceEmoji/escaped.png"));
    env.advance(2);
  }
}

// No announced length: progress counts against the record's size, never past 1.
TEST_F(EmojiDaubBaseViewTest, ProgressWithoutATotalUsesThePackSize) {
  chunked = true;
  ASSERT_NO_FATAL_FAILURE(serve(picturePack(6)));
  // The title becomes 1 / 1024 = 0.00. Half the archive is already more than this size, so the bar
  // stands at 1 while the other half is still held: a full bar does not mean the pack is
  // installed.
  const double sizeKb = 1;  // far smaller than the archive
  panel = makePanel(6, sizeKb);
  ASSERT_TRUE(driver.tap("下载(0.00M)"));
  ASSERT_TRUE(waitFor([&] { return progress() > 0; }));
  EXPECT_EQ(progress(), 1);
  letGo();
  ASSERT_TRUE(waitFor([&] { return panel->state() == EmojiDaubBaseView::Installed; }));
}

TEST_F(EmojiDaubBaseViewTest, ASecondPanelFollowsARunningDownload) {
  ASSERT_NO_FATAL_FAILURE(serve(picturePack(3)));
  // Nothing arrives until the second panel is there: progress seen before
  // it looked would never reach it.
  {
    std::lock_guard lock(mutex);
    started = false;
  }
  panel = makePanel();
  ASSERT_TRUE(driver.tap("下载(2.51M)"));
  auto other = std::make_shared<EmojiDaubBaseView>(ui::Rect(0, 0, 320, 179));
  // The address and size are enough here: the panel finds the running download by the address,
  // without a tap of its own.
  other->setEmojiPackageInfoDic({{"emoji_url", kPack}, {"emoji_package_size", 2572}});
  EXPECT_EQ(other->state(), EmojiDaubBaseView::Downloading);
  ASSERT_TRUE(other->noticeView());
  EXPECT_TRUE(other->noticeView()->downloadButton->isHidden());
  EXPECT_EQ(other->noticeView()->progressView->progress(), 0);
  letStart();
  // The notice is checked first because it disappears on installation.
  ASSERT_TRUE(waitFor([&] { return other->noticeView() && other->noticeView()->progressView->progress() > 0; }));
  letGo();
  ASSERT_TRUE(waitFor([&] { return other->state() == EmojiDaubBaseView::Installed; }));
  EXPECT_EQ(other->emojiArray().size(), 3u);
  // TearDown only detaches `panel`, so this one has to be detached here.
  other->perpareDealloc();
}

TEST_F(EmojiDaubBaseViewTest, PagesOfEight) {
  struct Case {
    int count, pages;
    bool dotsShown;
  } cases[] = {{8, 1, false}, {9, 2, true}, {60, 8, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    (void)base::file::remove(account + "/FaceEmoji");
    // The folder was removed just before, so stickers of a larger earlier case cannot be counted
    // again.
    ASSERT_NO_FATAL_FAILURE(install(c.count));
    if (panel) panel->removeFromSuperview();
    panel = makePanel(c.count);
    // The files are already there, so the panel goes straight to the grid without asking the
    // server.
    ASSERT_EQ(panel->state(), EmojiDaubBaseView::Installed);
    EXPECT_EQ(panel->pageControl->numberOfPages(), c.pages);
    EXPECT_EQ(panel->pageControl->isHidden(), !c.dotsShown);
    const auto& pages = panel->scrollView->subviews();
    ASSERT_EQ(static_cast<int>(pages.size()), c.pages);
    int onLast = 0;
    // Only buttons count as stickers; other subviews of the page are passed over.
    for (const auto& v : pages.back()->subviews()) onLast += std::dynamic_pointer_cast<ui::Button>(v) ? 1 : 0;
    // The last page holds what the full ones leave: 60 stickers fill seven pages of 8, and 60 - 56
    // = 4 remain.
    EXPECT_EQ(onLast, c.count - 8 * (c.pages - 1));
  }
}

TEST_F(EmojiDaubBaseViewTest, TapSendsLongPressOnlyPreviews) {
  ASSERT_NO_FATAL_FAILURE(install(5));
  panel = makePanel(5);
  ASSERT_EQ(panel->state(), EmojiDaubBaseView::Installed);

  ASSERT_TRUE(driver.tap(sticker(2)));
  EXPECT_TRUE(std::static_pointer_cast<ui::Button>(sticker(2))->isHighlighted());
  // Sending is delayed: the tap highlights the button first, the call comes after one kDelay, and
  // the highlight is gone after a second one.
  env.advance(EmojiDaubBaseView::kDelay);
  ASSERT_EQ(recorder->sent.size(), 1u);
  EXPECT_EQ(recorder->sent[0].name, "3.png");
  // The delegate gets the pack's folder, without "/package.zip".
  EXPECT_EQ(recorder->sent[0].packageUrl, "/emoji/system/1");
  env.advance(EmojiDaubBaseView::kDelay);
  EXPECT_FALSE(std::static_pointer_cast<ui::Button>(sticker(2))->isHighlighted());

  // Between two stickers: nothing is sent.
  const ui::Point a = uitest::UIDriver::screenCenterOf(*sticker(0));
  const ui::Point b = uitest::UIDriver::screenCenterOf(*sticker(1));
  driver.tapAt({(a.x + b.x) / 2, a.y});
  env.advance(1);
  EXPECT_EQ(recorder->sent.size(), 1u);

  // A long press that wanders from one sticker to the next moves the bubble;
  // letting go sends nothing.
  auto touch = driver.touchDown(a);
  // Holding still this long turns the touch into a long press, which shows the bubble.
  env.advance(0.5);
  ASSERT_TRUE(panel->emojiPreview && panel->emojiPreview->superview());
  EXPECT_EQ(panel->currentButton(), sticker(0));
  const double firstX = panel->emojiPreview->frame().x();
  screenshot("sticker_panel_preview");
  driver.touchMove(touch, b);
  EXPECT_EQ(panel->currentButton(), sticker(1));
  EXPECT_GT(panel->emojiPreview->frame().x(), firstX);
  driver.touchUp(touch, b);
  env.advance(1);
  EXPECT_EQ(recorder->sent.size(), 1u);
  EXPECT_FALSE(panel->emojiPreview->superview());
}

TEST_F(EmojiDaubBaseViewTest, ShippedPackReadsTheBundleAndNeverDownloads) {
  const std::string bundle = sandbox.root() + "/bundle";
  ASSERT_TRUE(base::file::createDirectories(bundle + "/expression/emoji/system/9"));
  // The content is no real picture; the test needs only the file's place.
  ASSERT_TRUE(base::file::writeAtomically(bundle + "/expression/emoji/system/9/1.gif", std::string("g")));
  base::Sandbox::setBundlePath(bundle);
  panel = std::make_shared<EmojiDaubBaseView>(ui::Rect(0, 200, 320, 179));
  panel->setDelegate(recorder);
  screen->view()->addSubview(panel);
  panel->setEmojiArray({"1.gif"}, "/emoji/system/9/package.zip", {{"1.gif", "one"}});
  EXPECT_TRUE(panel->isInternalEmoji());
  // Bundle folder, "/expression", the pack's address without its archive name, then the sticker's
  // file name.
  EXPECT_EQ(panel->stickerPath(0), bundle + "/expression/emoji/system/9/1.gif");
  // Asking for a download directly must do nothing for a pack that comes with the app.
  panel->downloadEmojiPackage();
  EXPECT_FALSE(KREmojiManager::shareInstance().isEmojiPackageDownloading("/emoji/system/9/package.zip"));
  ASSERT_TRUE(driver.tap(sticker(0)));
  env.advance(EmojiDaubBaseView::kDelay);
  ASSERT_EQ(recorder->sent.size(), 1u);
  EXPECT_EQ(recorder->sent[0].packageUrl, "/emoji/system/9");
  base::Sandbox::setBundlePath("");
}

}  // namespace emoji_daub_base_view_test
}  // namespace parlix
