// Choosing a chat background: the service's list, a background chosen before
// or after its picture is there, the plain choice and an own picture from the
// photo library or the camera.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "platform/base/Clock.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Controllers/test/ShellScreenTest.h"
#include "Utils/KRHorizonLoadingProgressBar.h"
#include "media/HNAssetPickerController.h"
#include "media/KRChatBackgroundManager.h"
#include "media/KRImagePickerController.h"
#include "media/KRPreviewChatBackgroundViewController.h"
#include "media/KRSetChatBackgroundViewController.h"
#include "media/MediaAccountEnvironment.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/CaptureSession.h"
#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"

namespace parlix {
namespace kr_set_chat_background_view_controller_test {

using Json = nlohmann::json;

// Placed below the chooser, it is the screen that a finished choice must return to.
class ChatScreen : public ui::ViewController {
 public:
  std::string className() const override { return "ChatViewController"; }
};

// Runs the chooser against a real HTTP server on the loopback address, with its own thread, so
// that thumbnails and originals travel through the normal download code. The service's list is not
// fetched over HTTP; `open` answers it directly.
class ChatBackgroundChooserTest : public test::ShellScreenTest {
 protected:
  void SetUp() override {
    sys::PhotoLibrary::purgeSharedInstance();
    picture = ui::Image::withColor(ui::Color::hex(0x81C784), {300, 200}, 1)->jpegData(0.9);
    // The pattern also matches names ending in `_s`, so a thumbnail and its original get the same
    // 300 x 200 picture. The name `missing` makes a download that fails with 404.
    server.Get(R"(/bg/(\w+)\.jpg)", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.matches[1] == "missing") {
        res.status = 404;
        return;
      }
      res.set_content(std::string(picture.begin(), picture.end()), "image/jpeg");
    });
    // One request per connection, so no idle connection keeps a server worker waiting when the
    // test stops.
    server.set_keep_alive_max_count(1);
    // Binding comes before the thread starts, so the port is known when the base address is built.
    // The wait below makes sure the server is listening before a test sends its first request.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
    MediaAccountEnvironment environment;
    environment.accountFolder = [this] { return sandbox.root() + "/Documents/accounts/7"; };
    environment.baseUrl = [this] { return "http://127.0.0.1:" + std::to_string(port); };
    environment.makeDownload = [](const std::string& url, const std::string&) { return net::HttpRequest::get(url); };
    MediaAccountEnvironment::setForTesting(environment);
  }
  void TearDown() override {
    // The listening call returns only after `stop`, so the join has to follow it; destroying a
    // thread that was not joined would end the process.
    server.stop();
    thread.join();
    MediaAccountEnvironment::setForTesting(std::nullopt);
    // These shared instances outlive the fixture and would carry settings, cached pictures and
    // photos into the next test.
    KRChatBackgroundManager::purgeShared();
    KRImageLoader::purgeSharedInstance();
    sys::PhotoLibrary::purgeSharedInstance();
    av::CaptureDevice::resetForTesting();
  }
  static Json item(int id, const std::string& name) {
    return {{"id", id}, {"origin", "/bg/" + name + ".jpg"}, {"small", "/bg/" + name + "_s.jpg"}};
  }
  KRChatBackgroundManager& store() { return KRChatBackgroundManager::shareInstance(); }
  // Puts the picture where the store looks for a finished download, so the item counts as
  // downloaded without a request. Its assertions only leave this helper, which is why callers wrap
  // it in `ASSERT_NO_FATAL_FAILURE`.
  void downloaded(const Json& i) {
    auto url = KRChatBackgroundManager::realChatBackgroundImagePathByUrl(i["origin"]);
    ASSERT_TRUE(url);
    ASSERT_TRUE(base::file::writeAtomically(KRChatBackgroundManager::downloadFilePathFor(*url), picture));
  }
  // chat (when `peer` is set) -> chooser; the service answers `reply`.
  void open(const std::string& peer, std::optional<Json> reply) {
    chooser = std::make_shared<KRSetChatBackgroundViewController>();
    chooser->setSetChatPeerID(peer);
    // Must be set before the chooser is shown, because loading its view starts the fetch. The
    // answer comes back inside that same call, before the grid first appears.
    chooser->fetchList = [reply](KRSetChatBackgroundViewController::ListReply answer) { answer(reply); };
    // With an empty peer the chooser is the bottom screen, as when opened from the settings, and
    // there is no chat to go back to.
    showInNavigation(peer.empty() ? ui::ViewControllerPtr(chooser) : ui::ViewControllerPtr(chat));
    if (!peer.empty()) nav->pushViewController(chooser, false);
    driver.settle();
  }
  std::shared_ptr<KRSetChatBackgroundGridCell> cell(int index) {
    return std::dynamic_pointer_cast<KRSetChatBackgroundGridCell>(chooser->previewGridView->cellForItemAtIndex(index));
  }
  // Also false when there is no cell at that index, so a test expecting no check should be sure
  // that the cell exists.
  bool checked(int index) { return cell(index) && !cell(index)->selectedImageView->isHidden(); }
  void tapItem(int index) {
    auto c = cell(index);
    ASSERT_TRUE(c);
    ASSERT_TRUE(driver.tap(c));
    driver.settle();
  }

  base::test::ScopedSandbox sandbox;
  base::Data picture;
  httplib::Server server;
  int port = 0;
  std::thread thread;
  std::shared_ptr<ChatScreen> chat = std::make_shared<ChatScreen>();
  std::shared_ptr<KRSetChatBackgroundViewController> chooser;
};

// Each case starts from the cached items 1 and 2 and compares the ids on screen and in the store
// after the reply.
TEST_F(ChatBackgroundChooserTest, TheCachedListIsReplacedOnlyWhenTheCountDiffers) {
  const Json cached = Json::array({item(1, "forest"), item(2, "sea")});
  struct Case {
    const char* name;
    std::optional<Json> reply;
    std::vector<int> ids;
  } cases[] = {
      {"same count, other items", Json{{"result", Json::array({item(8, "a"), item(9, "b")})}}, {1, 2}},
      {"one more", Json{{"result", Json::array({item(1, "forest"), item(2, "sea"), item(3, "sky")})}}, {1, 2, 3}},
      {"error", std::nullopt, {1, 2}},
      {"no result", Json{{"code", 0}}, {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Put back in every round, since the reply with one more item leaves three in the store.
    store().saveServerChatBackgroundInfo(cached);
    open("20001", c.reply);
    std::vector<int> shown;
    for (const auto& i : chooser->bgArray()) shown.push_back(i["id"].get<int>());
    EXPECT_EQ(shown, c.ids);
    // With the plain background at index 0, the last item sits at the index equal to the count:
    // for three items, index 3.
    EXPECT_EQ(chooser->previewGridView->cellForItemAtIndex(static_cast<int>(c.ids.size())) != nullptr, true);
    std::vector<int> kept;
    for (const auto& i : store().getLocalChatBackgroundArray()) kept.push_back(i["id"].get<int>());
    EXPECT_EQ(kept, c.ids);
  }
}

TEST_F(ChatBackgroundChooserTest, ADownloadedBackgroundIsStoredAndTheChooserGoesBackAtOnce) {
  const Json forest = item(1, "forest");
  // Only the forest picture is in place; the sea still has to be downloaded and so shows its
  // strip.
  ASSERT_NO_FATAL_FAILURE(downloaded(forest));
  store().saveServerChatBackgroundInfo(Json::array({forest, item(2, "sea")}));
  open("20001", std::nullopt);
  EXPECT_TRUE(checked(0)) << "no setting: the plain background";
  EXPECT_FALSE(cell(2)->downloadView->isHidden());
  EXPECT_TRUE(cell(1)->downloadView->isHidden());
  // Thumbnails come from the image host.
  ASSERT_TRUE(env.runUntil([&] {
    // The width of 300 tells the server's picture from the placeholder set while it loads.
    auto image = cell(2)->previewImageView->image();
    return image && image->size().width == 300;
  }));
  driver.settle();
  screenshot("chat_background_chooser");
  ASSERT_NO_FATAL_FAILURE(tapItem(1));
  EXPECT_EQ(store().getChatBackgroundSettingByPeerID("20001")["id"], 1);
  // The clock is not moved on by the delay here: for a picture already there, the tap itself goes
  // back.
  EXPECT_EQ(nav->topViewController(), chat);
}

// From the settings there is no chat to return to: the check mark moves.
TEST_F(ChatBackgroundChooserTest, FromTheSettingsTheChooserStaysWithTheCheckMoved) {
  const Json forest = item(1, "forest");
  ASSERT_NO_FATAL_FAILURE(downloaded(forest));
  store().saveServerChatBackgroundInfo(Json::array({forest}));
  open("", std::nullopt);
  ASSERT_NO_FATAL_FAILURE(tapItem(1));
  // The choice is stored, but the return walk finds no chat and leaves the stack alone.
  EXPECT_EQ(nav->topViewController(), chooser);
  EXPECT_TRUE(checked(1));
  EXPECT_FALSE(checked(0));
  ASSERT_NO_FATAL_FAILURE(tapItem(0));
  EXPECT_TRUE(checked(0));
  // Read for a conversation without a choice of its own, to show that the plain choice made for
  // all chats reaches it.
  EXPECT_EQ(store().getChatBackgroundSettingByPeerID("20001"), Json(""));
}

// Chosen before its picture is there: stored at once, back 1.0 s after the
// download ends, also when it failed.
TEST_F(ChatBackgroundChooserTest, ANewBackgroundGoesBackASecondAfterItsDownloadEnds) {
  // One download that succeeds and one that ends in 404, with the same expectations about going
  // back.
  for (const char* name : {"sky", "missing"}) {
    SCOPED_TRACE(name);
    const Json i = item(5, name);
    store().saveServerChatBackgroundInfo(Json::array({i}));
    open("20001", std::nullopt);
    ASSERT_NO_FATAL_FAILURE(tapItem(1));
    // The setting is there before the picture is.
    EXPECT_EQ(store().getChatBackgroundSettingByPeerID("20001")["id"], 5);
    EXPECT_EQ(nav->topViewController(), chooser) << "stays while downloading";
    // An empty table of running downloads marks the end for success and failure alike.
    ASSERT_TRUE(env.runUntil([&] { return store().downloadFileDics().empty(); }));
    driver.settle();
    EXPECT_EQ(nav->topViewController(), chooser) << "not before the second has passed";
    // Moves the test clock by the whole delay, which covers whatever settling left of it.
    env.advance(KRSetChatBackgroundViewController::kBackDelay);
    driver.settle();
    EXPECT_EQ(nav->topViewController(), chat);
    // The failed picture is not counted as downloaded, though the screen went back and the choice
    // stayed stored.
    EXPECT_EQ(store().isOriginImageDownloaded(i["origin"]), std::string(name) != "missing");
    // Gives the second round a new shared store instead of the one that saw the first download.
    KRChatBackgroundManager::purgeShared();
  }
}

TEST_F(ChatBackgroundChooserTest, ThePlainChoiceOverridesAllChatsAndGoesBack) {
  const Json forest = item(1, "forest");
  ASSERT_NO_FATAL_FAILURE(downloaded(forest));
  store().saveServerChatBackgroundInfo(Json::array({forest}));
  // The empty id sets the forest for all chats, while conversation 20001 has nothing of its own
  // yet.
  store().setChatBackgroundWithPeerID("", std::optional<Json>(forest));
  open("20001", std::nullopt);
  EXPECT_TRUE(checked(1)) << "follows all chats";
  ASSERT_NO_FATAL_FAILURE(tapItem(0));
  EXPECT_EQ(nav->topViewController(), chat);
  // The plain choice now hides the forest for this conversation; 20002, with no choice of its own,
  // still gets it.
  EXPECT_EQ(store().getChatBackgroundImageByPeerID("20001"), nullptr);
  EXPECT_TRUE(store().getChatBackgroundImageByPeerID("20002"));
}

TEST_F(ChatBackgroundChooserTest, AnOwnPictureFromTheLibraryIsPreviewedAndStored640Wide) {
  // Twice the stored limit in width, so that the 640 checked at the end shows that the picture was
  // scaled down.
  ASSERT_TRUE(sys::PhotoLibrary::shared().saveImageData(
      ui::Image::withColor(ui::Color::hex(0xFFB74D), {1280, 960}, 1)->jpegData(0.9)));
  open("20001", std::nullopt);
  ASSERT_TRUE(driver.tap(KRSetChatBackgroundViewController::kLibraryTitle));
  driver.settle();
  // Presented by the screen or by the navigation stack it is in.
  auto presented = chooser->presentedViewController() ? chooser->presentedViewController() : nav->presentedViewController();
  auto picker = std::dynamic_pointer_cast<HNAssetPickerController>(presented);
  ASSERT_TRUE(picker);
  // The first row is selected through the table's own handler, then the picker is finished as its
  // button would do.
  picker->tableViewDidSelectRowAtIndexPath(*picker->tableView(), {0, 0});
  picker->finish();
  // The preview is pushed only when the picker has been dismissed, so the test waits for it to be
  // on top.
  ASSERT_TRUE(env.runUntilAdvancing([&] {
    return std::dynamic_pointer_cast<KRPreviewChatBackgroundViewController>(nav->topViewController()) != nullptr;
  }));
  driver.settle();
  ASSERT_TRUE(driver.tap(KRPreviewChatBackgroundViewController::kConfirmTitle));
  ASSERT_TRUE(driver.tapActionSheetButton(KRPreviewChatBackgroundViewController::kSetCurrentTitle));
  driver.settle();
  auto stored = store().getChatBackgroundImageByPeerID("20001");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->size().width, 640);
  EXPECT_EQ(nav->topViewController(), chat);
}

// The camera source: without a camera a notice for 1.5 s and no picker; with
// one or two cameras the shot is previewed and stored like a library picture.
TEST_F(ChatBackgroundChooserTest, TheCameraNeedsACameraAndItsShotIsPreviewed) {
  using av::CaptureDeviceSpec;
  // The file stands in for what the camera sees. PNG keeps the colour exact, so differences at the
  // end come from the path the shot takes.
  const std::string shot = sandbox.root() + "/shot.png";
  ASSERT_TRUE(ui::Image::withColor(ui::Color::hex(0xBA68C8), {1280, 960}, 1)->writePNG(shot));
  struct Case {
    const char* what;
    std::vector<CaptureDeviceSpec> devices;
    std::string peer;
  } cases[] = {
      {"no camera", {CaptureDeviceSpec::microphone()}, "20001"},
      {"a back camera", {CaptureDeviceSpec::backCamera(), CaptureDeviceSpec::microphone()}, "20001"},
      {"a front and a back camera",
       {CaptureDeviceSpec::frontCamera(), CaptureDeviceSpec::backCamera(), CaptureDeviceSpec::microphone()}, "20002"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before the tap, because the chooser looks for cameras at that moment and not when it
    // opens.
    av::CaptureDevice::setDevicesForTesting(c.devices);
    open(c.peer, std::nullopt);
    // The tip's time counts from the tap; settling runs the animations' time on.
    const double tapped = base::Clock::uptime();
    ASSERT_TRUE(driver.tap(KRSetChatBackgroundViewController::kTakePictureTitle));
    driver.settle();
    auto camera = std::dynamic_pointer_cast<KRImagePickerController>(nav->presentedViewController());
    // The case with a single device is the one with just a microphone.
    if (c.devices.size() == 1) {
      EXPECT_FALSE(camera);
      EXPECT_TRUE(driver.isShowing(KRSetChatBackgroundViewController::kNoCameraText));
      screenshot("chat_background_chooser_no_camera");
      // Goes to 1.4 s after the tap, less the time already spent: if settling took 0.3 s, it
      // advances 1.1 s. The next step of 0.5 s then passes the 1.5 s limit. The maximum keeps the
      // step from being negative.
      env.advance(std::max(0.0, tapped + 1.4 - base::Clock::uptime()));
      EXPECT_TRUE(driver.isShowing(KRSetChatBackgroundViewController::kNoCameraText));
      env.advance(0.5);
      driver.settle();
      EXPECT_FALSE(driver.isShowing(KRSetChatBackgroundViewController::kNoCameraText));
      continue;
    }
    ASSERT_TRUE(camera) << "the camera picker, presented over the whole stack";
    EXPECT_TRUE(ui::Application::shared().isStatusBarHidden()) << "no status bar over the camera";
    av::CaptureDevice::queueFrameFile(shot);
    ASSERT_TRUE(env.runUntilAdvancing([&] { return camera->preview() != nullptr; }));
    driver.settle();
    ASSERT_TRUE(driver.tap(KRImagePickerController::kShootTitle));
    ASSERT_TRUE(env.runUntilAdvancing([&] {
      // Both are needed: the picker must be gone and the preview on top, since the push follows
      // the dismissal.
      return !nav->presentedViewController() &&
             std::dynamic_pointer_cast<KRPreviewChatBackgroundViewController>(nav->topViewController()) != nullptr;
    }));
    driver.settle();
    EXPECT_FALSE(ui::Application::shared().isStatusBarHidden()) << "the status bar is back";
    screenshot("chat_background_camera_shot_preview");
    ASSERT_TRUE(driver.tap(KRPreviewChatBackgroundViewController::kConfirmTitle));
    ASSERT_TRUE(driver.tapActionSheetButton(KRPreviewChatBackgroundViewController::kSetCurrentTitle));
    driver.settle();
    auto stored = store().getChatBackgroundImageByPeerID(c.peer);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size().width, 640);
    // The picture has one colour throughout, so one pixel is enough. The tolerance of 0.05 leaves
    // room for small shifts from encoding and scaling.
    const ui::Color seen = stored->pixelAt(10, 10), shown = ui::Color::hex(0xBA68C8);
    EXPECT_NEAR(seen.red, shown.red, 0.05) << "the camera's picture";
    EXPECT_NEAR(seen.green, shown.green, 0.05);
    EXPECT_NEAR(seen.blue, shown.blue, 0.05);
    EXPECT_EQ(nav->topViewController(), chat);
  }
}

// Reports reach the item's cell; values outside (0, 1] are dropped and the
// end of a download takes the bar away.
TEST_F(ChatBackgroundChooserTest, DownloadProgressShowsOnTheItemsCell) {
  store().saveServerChatBackgroundInfo(Json::array({item(1, "forest"), item(2, "sea")}));
  open("20001", std::nullopt);
  // The order matters, as the sea's bar carries over from row to row. 0 and 1.5 are dropped, and
  // 0.4 for item 1 goes to the forest. 0.4 for item 2 puts up the bar, the unknown id 9 leaves it
  // there, and 1.0 removes it.
  struct Case {
    int64_t id;
    float progress;
    bool barOnSea;
  } cases[] = {
      {2, 0.0f, false}, {2, 1.5f, false}, {1, 0.4f, false}, {2, 0.4f, true}, {9, 0.6f, true}, {2, 1.0f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " " << c.progress);
    // Called directly in place of the store, so no download runs and only the reports move the
    // bar.
    chooser->onFileReceive(c.id, c.progress);
    // Looked up again in each round, because hiding the bar also clears the cell's pointer to it.
    const auto& bar = cell(2)->progressView;
    EXPECT_EQ(bar && bar->superview() != nullptr, c.barOnSea);
  }
  // The forest was last told 0.4 and never 1, so its bar is still up, untouched by the end of the
  // sea's download.
  EXPECT_TRUE(cell(1)->progressView) << "the forest's own report";
  screenshot("chat_background_chooser_progress");
}

}  // namespace kr_set_chat_background_view_controller_test
}  // namespace parlix
