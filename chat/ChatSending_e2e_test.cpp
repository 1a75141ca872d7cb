// Composed messages from the chat screen against the local service: what the
// peer's folder receives is exactly the body the screen built. The sticker
// packs the chat offers, published as the demo world names them: every pack
// downloads and unpacks into a complete pack of drawn stickers; in the chat a
// pack downloads from its notice, shows its grid and sends a tapped sticker;
// a sticker received from a pack not on the disk shows its picture fetched
// from the service.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/KRContactSelectDelegate.h"
#include "Utils/KRMediaPlayer.h"
#include "chat/ChatStickerPanels.h"
#include "chat/ChatViewController.h"
#include "chat/EmojiDaubBaseView.h"
#include "chat/test/ChatServiceTest.h"
#include "media/KREmojiManager.h"
#include "media/StickerPackArchive.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/ui/AnimatedGIF.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "service/Gateway.h"
#include "service/ImageHostRoutes.h"
#include "service/LinkPages.h"
#include "service/ServiceStore.h"
#include "testing/ui/Screenshots.h"

namespace parlix::test {
namespace chat_sending_e2e_test {

using nlohmann::json;

constexpr const char* kAccountA = "13900000071";
constexpr const char* kUidA = "30071";
constexpr const char* kAccountB = "13900000072";
constexpr const char* kUidB = "30072";

// The pack's folder on the image host: "/emoji/system/1" for "/emoji/system/1/package.zip".
std::string hostFolder(std::string_view packageName) { return std::string(packageName.substr(0, packageName.rfind('/'))); }

// A drawing, not a flat box: several opaque colours, one of them not grey.
bool looksDrawn(const std::shared_ptr<const ui::Image>& image) {
  if (!image || image->pixelWidth() < 40 || image->pixelHeight() < 40) return false;
  std::set<int> colours;
  bool tinted = false;
  for (int y = 0; y < image->pixelHeight(); y += 3) {
    for (int x = 0; x < image->pixelWidth(); x += 3) {
      const ui::Color c = image->pixelAt(x, y);
      if (c.alpha < 0.9) continue;
      colours.insert(int(c.red * 15) * 256 + int(c.green * 15) * 16 + int(c.blue * 15));
      tinted = tinted || std::abs(c.red - c.blue) > 0.2 || std::abs(c.green - c.blue) > 0.2;
    }
  }
  return colours.size() >= 3 && tinted;
}

ui::ImagePtr decode(const base::Data& bytes) {
  auto image = ui::AnimatedGIF::animatedImageWithAnimatedGIFData(bytes);
  return image ? image : ui::Image::fromData(bytes);
}

struct Outcome : KREmojiManagerDelegate {
  std::set<std::string> finished, failed;
  void onEmojiReceivedFinished(const std::string& name) override { finished.insert(name); }
  void onEmojiReceivedFailed(const std::string& name, const base::Error&) override { failed.insert(name); }
};

class ChatSendingEndToEndTest : public ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    // The sticker packs the demo world names, as the service publishes them from the build's drawings.
    const auto text = base::file::readString(PARLIX_SOURCE_DIR "/service/demo-world.json");
    ASSERT_TRUE(text);
    const json world = base::json::parse(*text).value_or(json::object());
    startWithAccounts("chat", {{kAccountA, "pass-a", kUidA, "Alice"}, {kAccountB, "pass-b", kUidB, "Bob"}},
                      [&](service::ServiceStore& store) {
                        service::LinkPages::addPage(store, {"http://news.example/a", "http://pic.local/p.jpg",
                                                            "http://news.example/a", "今日新闻"});
                        service::seedStickerPacks(store, world, "");
                      });
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(signIn(kAccountA, "pass-a", kUidA));
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  }
  void TearDown() override {
    ChatServiceTest::TearDown();
    // The player disposes its sounds: before the sound table goes at exit.
    KRMediaPlayer::purgeSharedInstance();
  }
  // The bodies in Bob's folder of his chat with Alice, oldest first.
  std::vector<json> bobsBodies() const {
    std::vector<json> out;
    for (const auto& item : host_->gateway().folderItems(std::string(kUidB) + "-conv-" + kUidA))
      out.push_back(json::parse(item.content(), nullptr, false));
    return out;
  }
  static json inner(const json& body) {
    return body.contains("body") && body["body"].is_string() ? json::parse(body["body"].get<std::string>()) : json();
  }
};

TEST_F(ChatSendingEndToEndTest, StickerPlaceCardAndLinkReachThePeerAsBuilt) {
  openChat(kUidB, "Bob");
  chat->selectedDaubEmojiName("wave.png", "/emoji/system/3");

  chat->changeMoreFunctionState(2);
  driver.settle();
  auto map = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->presentedViewController());
  ASSERT_TRUE(map);
  map->args(KRScreenFactories::kMapChoose)->didSelectMapLocationAt(KRScreenFactories::MapChooseArgs::Place{"西山", ""},
                                                                    39.99, 116.2);
  map->dismissViewController(false);
  driver.settle();

  chat->changeMoreFunctionState(3);
  driver.settle();
  auto chooser = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->presentedViewController());
  ASSERT_TRUE(chooser);
  auto carol = std::make_shared<KRUserInfo>();
  carol->setUserInfoByJsonDic({{"id", "30073"}, {"name", "Carol"}, {"avatar", "c1"}, {"level", "2"}});
  chooser->args(KRScreenFactories::kGroupSelect)->delegate.lock()->groupSelectVc(
      *chooser, std::vector<KRContactSelectDelegate::SelectedContact>{{carol, nullptr, nullptr}});
  env_.runUntilIdle();
  driver.settle();
  ASSERT_TRUE(driver.tapAlertButton("确定"));

  chat->inputAlertClickedButton(1, "news.example/a");
  ASSERT_TRUE(waitTicking([&] { return bobsBodies().size() == 4; }));

  const auto bodies = bobsBodies();
  const json user = {{"uid", kUidB}, {"name", "Bob"}};
  EXPECT_EQ(bodies[0]["id"], 50003);
  EXPECT_EQ(inner(bodies[0]),
            json({{"type", "emoji_duab2"},
                  {"data",
                   {{"desc", "动画表情"},
                    {"emoji", {{"emoji_name", "wave.png"}, {"emoji_url", "/emoji/system/3/wave.png"}}}}}}));
  EXPECT_EQ(bodies[1], json({{"id", 10004},
                             {"body",
                              {{"user", user},
                               {"lon", 116.2},
                               {"lat", 39.99},
                               {"label", "西山"},
                               {"maptype", "roadmap"}}}}));
  EXPECT_EQ(bodies[2],
            json({{"id", 10003},
                  {"body",
                   {{"user", user}, {"card", {{"uid", "30073"}, {"name", "Carol"}, {"avatar", "c1"}, {"level", "2"}}}}}}));
  EXPECT_EQ(bodies[3]["id"], 50003);
  EXPECT_EQ(inner(bodies[3]),
            json({{"type", "share_link"},
                  {"data",
                   {{"source", {{"type", "site"}}},
                    {"object",
                     {{"img", "http://pic.local/p.jpg"}, {"href", "http://news.example/a"}, {"desc", "今日新闻"}}}}}}));
}

// A DIY expression picked in the chat's DIY panel reaches the peer as an
// animated-expression message naming the picture on the picture host.
TEST_F(ChatSendingEndToEndTest, ADiyExpressionReachesThePeerWithItsPictureAddress) {
  openChat(kUidB, "Bob");
  auto engine = KorvaleEngine::shareInstancePtr();
  ASSERT_TRUE(engine);
  chat->selectDiyEmojiUrl(engine->baseUrl() + "/emoji/system/user/30071/face_1.png");
  ASSERT_TRUE(waitTicking([&] { return bobsBodies().size() == 1; }));
  const auto bodies = bobsBodies();
  EXPECT_EQ(bodies[0]["id"], 50003);
  const json message = inner(bodies[0]);
  EXPECT_EQ(message["type"], "emoji_duab2");
  EXPECT_EQ(message["data"]["desc"], "DIY表情");
  EXPECT_EQ(message["data"]["emoji"]["emoji_url"], "/emoji/system/user/30071/face_1.png");
}

TEST_F(ChatSendingEndToEndTest, EveryOfferedPackDownloadsWholeWithDrawnStickers) {
  auto& manager = KREmojiManager::shareInstance();
  auto outcome = std::make_shared<Outcome>();
  manager.addFileDelegate(outcome);
  for (const auto& pack : ChatViewController::downloadFacePacks()) {
    const std::string url(pack.url);
    SCOPED_TRACE(url);
    manager.downloadEmojiPackageWithPackageName(url);
    ASSERT_TRUE(waitTicking([&] { return outcome->finished.count(url) || outcome->failed.count(url); }));
    ASSERT_TRUE(outcome->finished.count(url)) << "the download failed";
    ASSERT_TRUE(manager.isEmojiPackageDownloaded(url)) << "an archive the pack reader refused";

    const std::string folder = KREmojiManager::emojiPackageSaveDirWithPackageName(url);
    const std::string readme = KREmojiManager::emojiPackageSavePropertyDirWithPackageName(url);
    const auto order = StickerPackArchive::readOrder(readme + "/order.txt", folder);
    ASSERT_TRUE(order);
    EXPECT_EQ(order->size(), size_t(pack.count)) << "as many stickers as the notice says";
    const auto captions = StickerPackArchive::readMeaningMap(readme + "/meaningMap.txt");
    ASSERT_TRUE(captions);
    std::set<base::Data> seen;
    for (const auto& name : *order) {
      SCOPED_TRACE(name);
      EXPECT_FALSE(captions->value(name, "").empty());
      const auto bytes = base::file::readData(folder + "/" + name);
      ASSERT_TRUE(bytes);
      EXPECT_TRUE(looksDrawn(decode(*bytes)));
      EXPECT_TRUE(seen.insert(*bytes).second) << "the same picture as another sticker of the pack";
      EXPECT_TRUE(base::file::isRegularFile(KREmojiManager::emojiPackageSavePreviewDirWithPackageName(url) + "/" +
                                            name.substr(0, name.rfind('.')) + ".png"));
      // A peer without the pack fetches the sticker by its own path.
      EXPECT_EQ(service::imageHostFile(host_->store(), hostFolder(url) + "/" + name), bytes);
    }
  }
  manager.removeFileDelegate(outcome.get());
}

// In the chat: ☺, the pack's tab, 下载; the grid shows the pack's drawn
// stickers, a tap sends one; then Bob's sticker of a pack Alice never
// downloaded shows its picture.
TEST_F(ChatSendingEndToEndTest, APackDownloadsInTheChatSendsAndAReceivedStickerShows) {
  // The pack whose tab shows without scrolling the tab row.
  const auto& packs = ChatViewController::downloadFacePacks();
  const auto& pack = *std::find_if(packs.begin(), packs.end(), [](const auto& p) { return p.type == 17; });
  openChat(kUidB, "Bob");
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityLabel("expression")));
  ASSERT_TRUE(driver.tap(chat->faceScrollView->viewWithTag(31000 + pack.type)));
  auto panel = chat->stickerPanels->panel(pack.type);
  ASSERT_TRUE(panel);
  ASSERT_EQ(panel->state(), EmojiDaubBaseView::NotInstalled);
  char title[64];
  std::snprintf(title, sizeof title, "下载(%.2fM)", pack.packageSize / 1024.0);
  ASSERT_TRUE(driver.tap(title));
  ASSERT_TRUE(waitTicking([&] { return panel->state() != EmojiDaubBaseView::Downloading; }));
  driver.settle();
  ASSERT_EQ(panel->state(), EmojiDaubBaseView::Installed);
  EXPECT_FALSE(driver.isShowing("表情包下载失败,请重试"));
  ASSERT_EQ(panel->emojiArray().size(), size_t(pack.count));
  EXPECT_TRUE(driver.isShowing("开心")) << "the captions under the stickers";
  for (int i = 0; i < 8; ++i) {
    auto button = std::dynamic_pointer_cast<ui::Button>(panel->viewWithTag(3000 + i));
    ASSERT_TRUE(button);
    EXPECT_TRUE(looksDrawn(button->currentImage())) << i;
  }
  uitest::keepScreenshot(driver, "chat_sticker_pack_downloaded");

  ASSERT_TRUE(driver.tap(panel->viewWithTag(3001)));
  ASSERT_TRUE(waitTicking([&] { return bobsBodies().size() == 1; }));
  const json sent = inner(bobsBodies().front());
  EXPECT_EQ(sent["type"], "emoji_duab2");
  const std::string sentUrl = hostFolder(pack.url) + "/" + panel->emojiArray()[1];
  EXPECT_EQ(sent["data"]["emoji"]["emoji_url"], sentUrl);
  EXPECT_TRUE(service::imageHostFile(host_->store(), sentUrl)) << "the peer can fetch what was sent";

  // Bob sends a sticker of another pack, which Alice has not downloaded.
  const auto& other = packs.front();
  ASSERT_FALSE(KREmojiManager::shareInstance().isEmojiPackageDownloaded(std::string(other.url)));
  json received = sent;
  received["data"]["emoji"] = {{"emoji_name", "03.gif"}, {"emoji_url", hostFolder(other.url) + "/03.gif"}};
  // As Bob's client sends it: the item Alice's client sent, the other way round.
  wire::Meta item = host_->gateway().folderItems(std::string(kUidB) + "-conv-" + kUidA).back();
  item.set_index("");
  item.set_content(json({{"id", 50003}, {"body", received.dump()}}).dump());
  item.set_from(kUidB);
  item.set_to(kUidA);
  host_->gateway().deliverItem(std::string(kUidA) + "-conv-" + kUidB, kUidA, item);
  driver.settle();

  // The sent sticker draws from the pack on disk, the received one once fetched.
  ASSERT_TRUE(waitTicking([&] {
    driver.settle();
    int drawn = 0;
    for (const auto& cell : chat->tableView->visibleCells())
      if (auto view = std::dynamic_pointer_cast<ui::ImageView>(cell->viewWithTag(ChatViewController::kTagPicture)))
        drawn += looksDrawn(view->image()) ? 1 : 0;
    return drawn == 2;
  })) << "the received sticker stays a placeholder";
  uitest::keepScreenshot(driver, "chat_sticker_received");
}

}  // namespace chat_sending_e2e_test
}  // namespace parlix::test
