// The QR card as a person uses it: what each card shows and encodes, the
// composed picture read back by the scanner, and every way the share sheet
// passes the card on.

#include "share/BarcodeCardViewController.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Engine/Services/EngineServices.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/test/ShellScreenTest.h"
#include "Utils/Views/KRCustomerSheet.h"
#include "platform/base/Text.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/social/RuZoduSDK.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ScrollView.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "share/BarcodeScannerViewController.h"
#include "share/KRShareSetup.h"

namespace parlix {
namespace barcode_card_view_controller_test {

using Card = BarcodeCardViewController;
// Set on both the engine and the profile, so expected texts ending in 20001 hold whichever of the
// two the page reads.
constexpr const char* kMe = "20001";

// A picture that JPEG cannot squeeze much: random grey noise.
ui::ImagePtr noise(int side, unsigned seed) {
  // Scale 1 makes `side` a pixel count, which the thumbnail sizes below depend on.
  ui::GraphicsContext::beginImageContext(ui::Size{double(side), double(side)}, true, 1);
  auto* context = ui::GraphicsContext::current();
  // Blocks of 2 by 2 pixels, each with a colour unrelated to its neighbours', leave JPEG little to
  // smooth away.
  for (int y = 0; y < side; y += 2)
    for (int x = 0; x < side; x += 2) {
      // A linear congruential step that relies on unsigned arithmetic wrapping around. The same
      // seed gives the same picture, so the encoded sizes repeat from run to run.
      seed = seed * 1103515245u + 12345u;
      // The lowest byte of the seed is left out because the low bits of such a generator repeat
      // after a short period.
      context->setFillColor(ui::Color::rgb255(int(seed >> 8) & 255, int(seed >> 16) & 255, int(seed >> 24) & 255));
      context->fillRect(ui::Rect(x, y, 2, 2));
    }
  auto image = ui::GraphicsContext::imageFromCurrentImageContext();
  ui::GraphicsContext::endImageContext();
  return image;
}

// Gives each test a signed-in user, an offline engine and fresh shared services, and offers
// helpers to open a card and tap its sheet. The services are process-wide singletons, so what the
// constructor sets up the destructor has to clear, or one test's pasteboard, album or cached
// avatars would show in the next.
class BarcodeCardTest : public test::ShellScreenTest {
 protected:
  BarcodeCardTest() {
    // Two different hosts, so a test can tell the address inside a group's code from the landing
    // link that is copied and posted.
    DeploymentSettings::overrideForTests(
        {{"web", {{"codeHost", "qr.parlix.example"}, {"host", "www.parlix.example"}}}});
    EngineServices::resetForTesting();
    engine = KorvaleEngine::make(KorvaleEngine::Options::offline());
    KorvaleEngine::setSharedInstanceForTesting(engine);
    // The engine carries the uid as well as the profile, since cardLink reads it from there for
    // the user's own card.
    engine->setUid(kMe);
    me = std::make_shared<KRUserInfo>();
    me->uid = kMe;
    me->setRealNickName(std::string("小明"));
    engine->setUserInfo(me);
    // Purging first empties the list of sent requests, and registering the app follows on the new
    // instance.
    social::RuZoduSDK::purgeSharedInstance();
    social::RuZoduSDK::shared().registerApp("rz-test", "Fenro");
    // The reset drops factories left by an earlier test; installing afterwards brings back the
    // real card screen, which open() needs for its cast.
    KRScreenFactories::resetForTesting();
    installShareScreens();
  }
  ~BarcodeCardTest() override {
    // The screens are let go before the services they use are purged.
    if (window) window->setRootViewController(nullptr);
    KRScreenFactories::resetForTesting();
    social::RuZoduSDK::purgeSharedInstance();
    ui::Pasteboard::purgeSharedInstance();
    sys::PhotoLibrary::purgeSharedInstance();
    ui::ImageCache::purgeSharedInstance();
    KorvaleEngine::purgeSharedInstance();
    DeploymentSettings::reset();
    uitest::UIDriver::resetUIState();
  }

  // A group with fixed id, member counts and introduction. cat1 chooses public or private, cat2
  // group (0) or union (1); the expected titles and links below are built from these values.
  std::shared_ptr<KRGroupInfo> group(int32_t cat1, int32_t cat2, std::string name = "周末徒步") {
    auto g = std::make_shared<KRGroupInfo>();
    g->setGroupId(std::string("300001"));
    g->setName(std::move(name));
    g->setCat1(cat1);
    g->cat2 = cat2;
    g->memberCount = 12;
    g->maxMembers = 500;
    g->setIntra(std::string("每周六早上出发"));
    return g;
  }

  // The card pushed the way its openers do; `composed` lets the picture be made.
  std::shared_ptr<Card> open(std::shared_ptr<KRGroupInfo> g, bool composed = true) {
    // The card is pushed onto a plain root page, so tests can see whether it is still on top or
    // has something presented over it.
    showInNavigation(std::make_shared<ui::ViewController>());
    KRScreenFactories::BarcodeCardArgs args;
    args.groupInfo = std::move(g);
    auto card = std::dynamic_pointer_cast<Card>(KRScreenFactories::make(KRScreenFactories::kBarcodeCard, args));
    EXPECT_TRUE(card) << "the share feature registers its card";
    if (!card) return nullptr;
    nav->pushViewController(card, false);
    driver.settle();
    // With `composed` false the clock stops short of the delay and barcodeImage is still null, the
    // state some tests want to look at.
    if (composed) {
      env.advance(Card::kComposeDelay);
      driver.settle();
    }
    return card;
  }

  // Opens the sheet with the title bar's button and taps the item titled `title`.
  void tapSheetItem(Card& card, std::string_view title) {
    // A fatal assertion leaves just this helper, not the test that called it, so callers wrap it
    // in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(driver.tap(card.titleNavBarRightBtn)) << driver.lastMiss();
    auto sheet = card.shareSheetForTesting();
    ASSERT_TRUE(sheet);
    tapItem(*sheet, title);
  }
  // Taps the sheet's button over the title `title`, scrolled into view.
  void tapItem(KRCustomerSheet& sheet, std::string_view title) {
    // Scroll the share row so that every target can be reached.
    for (auto* row : {sheet.sheetShareScrollOP.get(), sheet.sheetScrollOP.get()}) {
      for (const auto& sub : row->subviews()) {
        auto label = std::dynamic_pointer_cast<ui::Label>(sub);
        if (!label || label->text() != title) continue;
        // Moves the row until the label's right edge meets the row's: a label ending at 400 in a
        // row 320 wide gives an offset of 80. A label that already fits gives 0 through the max.
        row->setContentOffset({std::max(0.0, label->frame().maxX() - row->frame().width()), 0});
        driver.settle();
      }
    }
    // The second pass looks the label up again and taps, now that it is in view.
    for (auto* row : {sheet.sheetShareScrollOP.get(), sheet.sheetScrollOP.get()}) {
      for (const auto& sub : row->subviews()) {
        auto label = std::dynamic_pointer_cast<ui::Label>(sub);
        if (!label || label->text() != title) continue;
        // Label and button are separate siblings. The button is the subview with a non-zero tag
        // whose left edge lies 10 to the right of the label's, so a change in the sheet's layout
        // must be followed here.
        for (const auto& other : row->subviews())
          if (other->tag() && other->frame().x() == label->frame().x() + 10) {
            ASSERT_TRUE(driver.tap(other)) << driver.lastMiss();
            driver.settle();
            return;
          }
      }
    }
    FAIL() << "no sheet item " << title;
  }

  ui::ViewControllerPtr top() const { return nav->topViewController(); }

  base::test::ScopedSandbox sandbox;
  std::shared_ptr<KorvaleEngine> engine;
  std::shared_ptr<KRUserInfo> me;
};

// Opens the three kinds of card and follows each from its labels to the picture. The composed
// picture is decoded with the avatar over its middle, so the test fails if the logo ever hides
// more than the error correction can restore.
TEST_F(BarcodeCardTest, EachCardShowsItsTextsAndItsPictureReadsBackAsItsLink) {
  const struct Case {
    const char* what;
    std::optional<int32_t> cat2;  // none: one's own card
    std::string title, number, notify, content;
  } cases[] = {
      {"own", std::nullopt, "我的二维码名片", "Fenro号: 20001", std::string(Card::kUserNotify),
       "http://qr.parlix.example/user/20001"},
      {"group", 0, "分享群名片", "Fenro群组号: 300001", "扫一扫上面的二维码，加入群组",
       "http://qr.parlix.example/group/300001"},
      {"union", 1, "分享盟名片", "Fenro联盟号: 300001", "扫一扫上面的二维码，加入联盟",
       "http://qr.parlix.example/group/300001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Opened uncomposed, so that the null picture can be checked before the clock is moved on.
    auto card = open(c.cat2 ? group(KRGroupInfo::kCatPublicGroup, *c.cat2) : nullptr, false);
    ASSERT_TRUE(card);
    EXPECT_TRUE(driver.isShowing(c.title));
    EXPECT_EQ(card->nameLabel->text(), c.cat2 ? "周末徒步" : "小明");
    EXPECT_EQ(card->desLabel->text(), c.number);
    EXPECT_EQ(card->notifyLabel->text(), c.notify);
    EXPECT_EQ(card->cardContent(), c.content);
    EXPECT_FALSE(card->barcodeImage) << "composed only a moment later";
    env.advance(Card::kComposeDelay);
    driver.settle();
    ASSERT_TRUE(card->barcodeImage);
    // The picture is rendered at screen scale: 240 points on a screen of scale 2 make 480 pixels,
    // not the 460 of the bare code.
    EXPECT_EQ(card->barcodeImage->pixelWidth(), int(card->codeView->bounds().width() * ui::Image::screenScale()));
    EXPECT_EQ(BarcodeScannerViewController::decodePicture(*card->barcodeImage), c.content);
    // What is saved is what the scanner reads from the album.
    auto saved = ui::Image::fromData(card->barcodeImage->pngData());
    ASSERT_TRUE(saved);
    EXPECT_EQ(BarcodeScannerViewController::decodePicture(*saved), c.content);
    if (!c.cat2 || *c.cat2 == 0) screenshot(std::string("barcode-card-") + c.what);
    // The window goes after each case, so the next one starts without the previous card on screen.
    nav.reset();
    window.reset();
    uitest::UIDriver::resetUIState();
  }
}

// The round trip covers the bare code, without an avatar. The long input also pins the level: the
// largest QR code holds 1,273 bytes at level H but 1,663 at the next lower level, so 1,300 bytes
// fail at H alone.
TEST_F(BarcodeCardTest, TheCodeIsALevelHSquareOfFourHundredSixtyPixels) {
  auto code = Card::codePicture("http://qr.parlix.example/user/20001");
  ASSERT_TRUE(code);
  EXPECT_EQ(code->pixelWidth(), Card::kCodeSide);
  EXPECT_EQ(code->pixelHeight(), Card::kCodeSide);
  EXPECT_EQ(BarcodeScannerViewController::decodePicture(*code), "http://qr.parlix.example/user/20001");
  // Past what level H holds the encoder gives nothing and the page shows no code.
  EXPECT_FALSE(Card::codePicture(std::string(1300, 'x')));
}

// The sheet's answers by section and row (or action name): what each opens or does.
TEST_F(BarcodeCardTest, TheSheetsItemsPassTheCardOn) {
  enum class Then { Selector, Binding, RuZodu, Saved, Copied };
  // `detail` is read in the Selector and RuZodu cases; the other rows leave it 0.
  const struct Case {
    std::string item;
    Then then;
    int detail;  // selector type or RuZodu scene
  } cases[] = {
      {"Fenro群组", Then::Selector, KRRootSelectorViewController::kSelectTypeGroup},
      {"Fenro好友", Then::Selector, KRRootSelectorViewController::kSelectTypeFriend},
      {"微博", Then::Binding, 0},
      {"RuZodu好友", Then::RuZodu, 0},
      {"朋友圈", Then::RuZodu, 1},
      {"保存", Then::Saved, 0},
      {"复制链接", Then::Copied, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    // A new card for each item, since several of them push or present another screen.
    auto card = open(nullptr);
    ASSERT_TRUE(card);
    ASSERT_NO_FATAL_FAILURE(tapSheetItem(*card, c.item));
    switch (c.then) {
      case Then::Selector: {
        auto selector = std::dynamic_pointer_cast<KRRootSelectorViewController>(nav->presentedViewController());
        ASSERT_TRUE(selector);
        EXPECT_EQ(selector->selectType(), c.detail);
        // Choosing no one only closes the chooser.
        card->rootSelector(selector, std::monostate{});
        // The dismissal is animated, so it has to settle before the presented screen is checked.
        driver.settle();
        EXPECT_FALSE(nav->presentedViewController());
        EXPECT_EQ(top(), card);
        break;
      }
      case Then::Binding:
        // The fixture's user has no wbUid, which sends shareToWeibo to the binding screen instead
        // of the composer.
        EXPECT_EQ(top()->className(), KRScreenFactories::kBindingWb.name) << "no Weibo account linked";
        break;
      case Then::RuZodu: {
        const auto& sent = social::RuZoduSDK::shared().sentRequests();
        // Exactly one, because the SDK is purged after each RuZodu case and its list begins empty.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["scene"], c.detail);
        EXPECT_EQ(sent[0]["bText"], false);
        EXPECT_EQ(sent[0]["message"]["title"], "我的Fenro名片");
        EXPECT_EQ(sent[0]["message"]["description"], "小明");
        EXPECT_EQ(sent[0]["message"]["mediaObject"]["webpageUrl"], "http://qr.parlix.example/user/20001");
        // This user has no avatarId, so no avatar is cached and the card's fallback picture is
        // used.
        EXPECT_TRUE(sent[0]["message"].contains("thumbData")) << "the bundle's friend picture";
        social::RuZoduSDK::purgeSharedInstance();
        social::RuZoduSDK::shared().registerApp("rz-test", "Fenro");
        break;
      }
      case Then::Saved: {
        EXPECT_TRUE(driver.isShowing(Card::kSaved));
        const auto assets = sys::PhotoLibrary::shared().assets();
        // One asset is right because a single row of the table saves, and the album is purged
        // between tests.
        ASSERT_EQ(assets.size(), 1u);
        auto data = sys::PhotoLibrary::shared().originalData(assets[0]);
        ASSERT_TRUE(data);
        auto picture = ui::Image::fromData(*data);
        ASSERT_TRUE(picture);
        EXPECT_EQ(BarcodeScannerViewController::decodePicture(*picture), card->cardContent());
        break;
      }
      case Then::Copied:
        EXPECT_EQ(ui::Pasteboard::generalPasteboard().string(), "http://qr.parlix.example/user/20001");
        EXPECT_TRUE(ui::Pasteboard::generalPasteboard().isPersistent());
        EXPECT_TRUE(driver.isShowing(Card::kLinkCopied));
        // Three seconds, one more than the tip stays up.
        env.advance(Card::kLinkTipSeconds + 1);
        driver.settle();
        EXPECT_FALSE(driver.isShowing(Card::kLinkCopied)) << "the tip goes after two seconds";
        break;
    }
    nav.reset();
    window.reset();
    uitest::UIDriver::resetUIState();
  }
  // Answers the page has no operation for are ignored.
  auto card = open(nullptr);
  ASSERT_TRUE(card);
  // Three answers that must do nothing: an action name that is neither of the page's two, a row
  // past the last share row 4, and row 0 outside the share section, which inside it would open the
  // group chooser.
  card->customerSheetClickAt(ui::IndexPath(2, 5), std::string("deleteEverything"));
  card->customerSheetClickAt(ui::IndexPath(1, 5), std::nullopt);
  card->customerSheetClickAt(ui::IndexPath(0, 0), std::nullopt);
  driver.settle();
  EXPECT_EQ(top(), card);
  EXPECT_FALSE(nav->presentedViewController());
  EXPECT_TRUE(social::RuZoduSDK::shared().sentRequests().empty());
}

// The two hidden targets matter beyond their look: the page answers share taps by row number, and
// those numbers hold only while union and circle are missing.
TEST_F(BarcodeCardTest, TheSheetShowsItsFiveTargetsAndTwoOperations) {
  auto card = open(group(KRGroupInfo::kCatPublicGroup, 0));
  ASSERT_TRUE(card);
  ASSERT_TRUE(driver.tap(card->titleNavBarRightBtn));
  auto sheet = card->shareSheetForTesting();
  ASSERT_TRUE(sheet);
  for (const char* title : {"Fenro群组", "Fenro好友", "微博", "保存", "复制链接"})
    EXPECT_TRUE(driver.isShowing(title)) << title;
  EXPECT_FALSE(driver.isShowing("Fenro联盟"));
  EXPECT_FALSE(driver.isShowing("Fenro圈"));
  screenshot("barcode-card-sheet");
}

// Before the picture is composed there is nothing to save or to post: the
// album is not written and says so, the Weibo composer opens without one.
TEST_F(BarcodeCardTest, WithoutAComposedPictureSavingFailsAndWeiboGoesWithoutOne) {
  // With an account linked, shareToWeibo gets past the binding screen and reaches the composer.
  me->wbUid = "wb-1";
  // What the card hands the composer, read from the placeholder the kind makes without it.
  KRScreenFactories::registerFactory(KRScreenFactories::kShareWeibo, nullptr);
  // A union opened uncomposed covers two things at once: the missing picture and the union wording
  // of the post.
  auto card = open(group(KRGroupInfo::kCatPublicGroup, 1), false);
  ASSERT_TRUE(card);
  // Called directly, without the sheet, to stay ahead of the compose delay.
  card->saveBarCode();
  driver.settle();
  EXPECT_TRUE(driver.isShowing(Card::kSaveFailed));
  EXPECT_FALSE(driver.isShowing(Card::kSaved));
  EXPECT_TRUE(sys::PhotoLibrary::shared().assets().empty());

  card->shareToWeibo();
  driver.settle();
  auto composer = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->presentedViewController());
  ASSERT_TRUE(composer);
  const auto* args = composer->args(KRScreenFactories::kShareWeibo);
  ASSERT_TRUE(args);
  EXPECT_FALSE(args->thumbnailImg);
  EXPECT_TRUE(args->imgData.empty());
  EXPECT_EQ(args->titleName, "联盟 周末徒步 的Fenro名片");
  EXPECT_EQ(args->shareDescription, "【小明 的Fenro】 我很喜欢#Fenro#的这个联盟：周末徒步，扫扫加入吧 【来自@Fenro】");
  EXPECT_EQ(args->linkString, "http://www.parlix.example/landing/group_300001");
  // The first composer has to close, so that the one looked up after the second share is the new
  // one.
  composer->goBack();
  driver.settle();

  // Composed: the post carries the card picture as PNG.
  env.advance(Card::kComposeDelay);
  driver.settle();
  ASSERT_TRUE(card->barcodeImage);
  card->shareToWeibo();
  driver.settle();
  composer = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->presentedViewController());
  ASSERT_TRUE(composer);
  args = composer->args(KRScreenFactories::kShareWeibo);
  ASSERT_TRUE(args);
  // The thumbnail is the very image object the page holds, while imgData is its PNG encoding,
  // decoded below to show that it still scans.
  EXPECT_EQ(args->thumbnailImg, card->barcodeImage);
  auto posted = ui::Image::fromData(args->imgData);
  ASSERT_TRUE(posted);
  EXPECT_EQ(BarcodeScannerViewController::decodePicture(*posted), card->cardContent());
}

// A group's RuZodu message: its title with the member counts, the
// introduction only of a public group, cut to 1,024 UTF-16 units without
// splitting a character, the landing page as its link.
TEST_F(BarcodeCardTest, AGroupsRuZoduMessageKeepsItsDescriptionWholeCharacters) {
  // 1,023 units, then an emoji of two units that would straddle the limit.
  const std::string long1500 = std::string(1023, 'a') + "😀" + std::string(475, 'b');
  // The long introduction has 1,023 + 2 + 475 = 1,500 units. Cutting at 1,024 would keep half of
  // the emoji, so the expected text ends at 1,023. Plain letters have no such boundary and fill
  // the full 1,024.
  const struct Case {
    const char* what;
    int32_t cat1;
    std::string intra;
    std::string description;
  } cases[] = {
      {"public", KRGroupInfo::kCatPublicGroup, "每周六早上出发", "每周六早上出发"},
      {"private", KRGroupInfo::kCatPrivateGroup, "每周六早上出发", ""},
      {"long", KRGroupInfo::kCatPublicGroup, long1500, std::string(1023, 'a')},
      {"long, exact", KRGroupInfo::kCatPublicGroup, std::string(1500, 'c'), std::string(1024, 'c')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto g = group(c.cat1, 0);
    g->setIntra(c.intra);
    auto card = open(g);
    ASSERT_TRUE(card);
    card->shareToRuZodu(0);
    const auto& sent = social::RuZoduSDK::shared().sentRequests();
    ASSERT_EQ(sent.size(), 1u);
    const auto& message = sent[0]["message"];
    EXPECT_EQ(message["title"], "周末徒步(12/500)");
    // The default makes a message without a description equal to an empty one, which is what the
    // private group expects.
    EXPECT_EQ(message.value("description", std::string()), c.description);
    EXPECT_EQ(message["mediaObject"]["webpageUrl"], "http://www.parlix.example/landing/group_300001");
    social::RuZoduSDK::purgeSharedInstance();
    social::RuZoduSDK::shared().registerApp("rz-test", "Fenro");
    nav.reset();
    window.reset();
    uitest::UIDriver::resetUIState();
  }
}

// The avatar in the disk cache is the thumbnail, re-encoded smaller when too
// large (harder for a group), and left out when still not under 32,768 bytes.
TEST_F(BarcodeCardTest, ThumbnailsStayUnderTheLimit) {
  // Noise squeezes badly: at 330 pixels quality 0.4 is over the limit and
  // 0.2 under it; at 500 only 0.0 gets under it; at 900 nothing does.
  enum class Thumb { AtFirst, AtSecond, None };
  // The same side can end differently by kind: at 500 pixels the user's second attempt at 0.2 is
  // still too large, while the group's at 0.0 fits.
  const struct Case {
    const char* what;
    bool group;
    int side;
    Thumb thumb;
  } cases[] = {
      {"own, small avatar", false, 60, Thumb::AtFirst},  {"own, larger avatar", false, 330, Thumb::AtSecond},
      {"own, large avatar", false, 500, Thumb::None},    {"group, small avatar", true, 60, Thumb::AtFirst},
      {"group, larger avatar", true, 330, Thumb::AtSecond}, {"group, large avatar", true, 500, Thumb::AtSecond},
      {"group, huge avatar", true, 900, Thumb::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto g = c.group ? group(KRGroupInfo::kCatPublicGroup, 0) : nullptr;
    // The id is what gives the user an avatar address; the group gets its own through the
    // dictionary.
    me->avatarId = "avatar-1";
    if (g) g->setGroupInfoByDic({{"avatar", "group-avatar-1"}});
    // The page asks for the avatar under this same address, so storing the noise there stands for
    // an avatar already downloaded.
    const std::string key = c.group ? g->smallAvatarUrl().value_or("") : me->smallAvatarUrl().value_or("");
    ASSERT_FALSE(key.empty());
    auto avatar = noise(c.side, 7);
    ASSERT_TRUE(ui::ImageCache::shared().store(key, avatar->pngData()));
    auto card = open(g);
    ASSERT_TRUE(card);
    card->shareToRuZodu(1);
    const auto& sent = social::RuZoduSDK::shared().sentRequests();
    ASSERT_EQ(sent.size(), 1u);
    const auto& message = sent[0]["message"];
    if (c.thumb == Thumb::None) {
      // A cached avatar that stays too large is left out entirely; the bundled fallback does not
      // replace it.
      EXPECT_FALSE(message.contains("thumbData"));
    } else {
      ASSERT_TRUE(message.contains("thumbData"));
      // The first attempt is made at 0.4 for both kinds. The second depends on the card: 0.0 for a
      // group, 0.2 for a user, matching the constants in the header.
      const double quality = c.thumb == Thumb::AtFirst ? 0.4 : (c.group ? 0.0 : 0.2);
      // Encoding the original noise gives the size to expect because the cache was filled with
      // PNG, which returns the same pixels.
      const base::Data expected = avatar->jpegData(quality);
      EXPECT_EQ(message["thumbData"].get_binary().size(), expected.size()) << "the cached avatar at " << quality;
      // Checks the table itself: the quality it names must really come in under the limit.
      EXPECT_LT(expected.size(), 32768u);
    }
    social::RuZoduSDK::purgeSharedInstance();
    social::RuZoduSDK::shared().registerApp("rz-test", "Fenro");
    // The next case uses the same key with another picture, so the stored one must go first.
    ui::ImageCache::purgeSharedInstance();
    nav.reset();
    window.reset();
    uitest::UIDriver::resetUIState();
  }
}

// The group timeline opens the card with its sheet already up.
TEST_F(BarcodeCardTest, OpenedToShareTheSheetIsUpBeforeThePageShows) {
  KRScreenFactories::BarcodeCardArgs args;
  args.groupInfo = group(KRGroupInfo::kCatPublicGroup, 0);
  args.showShareView = true;
  showInNavigation(std::make_shared<ui::ViewController>());
  auto card = std::dynamic_pointer_cast<Card>(KRScreenFactories::make(KRScreenFactories::kBarcodeCard, args));
  ASSERT_TRUE(card);
  // The sheet exists before the card is pushed, so building it must not depend on the page being
  // in a navigation stack.
  ASSERT_TRUE(card->shareSheetForTesting());
  nav->pushViewController(card, false);
  driver.settle();
  EXPECT_TRUE(driver.isShowing("复制链接"));
  ASSERT_NO_FATAL_FAILURE(tapItem(*card->shareSheetForTesting(), "复制链接"));
  // Copying from a group's card gives the landing page, not the address its code holds.
  EXPECT_EQ(ui::Pasteboard::generalPasteboard().string(), "http://www.parlix.example/landing/group_300001");
}

}  // namespace barcode_card_view_controller_test
}  // namespace parlix
