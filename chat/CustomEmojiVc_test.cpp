// The DIY expression panel through the UI driver, its pictures from a
// loopback image host.

#include <gtest/gtest.h>

#include <future>
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Controllers/test/ShellScreenTest.h"
#include "chat/ChatStickerPanels.h"
#include "chat/CustomEmojiVc.h"
#include "chat/EmojiSelectedView.h"
#include "media/KRDiyEmojiList.h"
#include "media/MediaAccountEnvironment.h"
#include "platform/base/FileUtil.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Sandbox.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/net/test/TestHttpServer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/ViewController.h"

namespace parlix {
namespace custom_emoji_vc_test {

using Names = std::vector<std::string>;

// Logs all three choices in one list, so a test can compare both their kind and their order.
class Recorder : public CustomEmojiVcDelegate {
 public:
  void selectDiyEmojiUrl(const std::string& url) override { calls.push_back("send " + url); }
  void creatDIYEmojiBtnClick() override { calls.push_back("make"); }
  void editDIYEmojiBtnClick() override { calls.push_back("edit"); }
  std::vector<std::string> calls;
};

// Produces d0.png, d1.png and so on, names that the picture route below accepts.
Names entries(int count) {
  Names names;
  for (int i = 0; i < count; ++i) names.push_back("d" + std::to_string(i) + ".png");
  return names;
}

// Runs a panel inside a plain screen, with a sandboxed account folder and a loopback server in
// place of the real account and image host.
class CustomEmojiVcTest : public test::ShellScreenTest {
 protected:
  void SetUp() override {
    account = sandbox.root() + "/Documents/accounts/77";
    server->Get(R"(/emoji/system/user/77/d(\d+)\.png)", [this](const httplib::Request& req, httplib::Response& res) {
      // Blocks the request until the pictures are released, which lets a test look at the panel
      // before any picture arrives.
      released.wait();
      const uint32_t colours[] = {0xF48FB1, 0x64B5F6, 0xAED581, 0xFFD54F, 0xBA68C8};
      auto png = ui::Image::withColor(ui::Color::hex(colours[std::stoi(req.matches[1]) % 5]), {60, 60}, 2)->pngData();
      res.set_content(std::string(png.begin(), png.end()), "image/png");
    });
    ASSERT_TRUE(server.start());
    MediaAccountEnvironment environment;
    environment.accountFolder = [this] { return account; };
    // Asked for on use, so the addresses carry the port of the server started above.
    environment.baseUrl = [this] { return server.url(""); };
    environment.uid = [] { return std::string("77"); };
    // Must be in place before a panel is made, because loading the view already reads the list and
    // requests pictures.
    MediaAccountEnvironment::setForTesting(environment);
    screen = std::make_shared<ui::ViewController>();
    showInNavigation(screen);
    recorder = std::make_shared<Recorder>();
  }
  void TearDown() override {
    // Comes before stopping the server: a handler still waiting on the future would otherwise
    // never return.
    releasePictures();
    server.stop();
    MediaAccountEnvironment::setForTesting(std::nullopt);
    KRImageLoader::purgeSharedInstance();
  }

  // The panel's view loads when it is added to the screen, so a test writes its list before
  // calling this.
  std::shared_ptr<CustomEmojiVc> makePanel() {
    auto p = std::make_shared<CustomEmojiVc>();
    p->setDelegate(recorder);
    screen->addChildViewController(p);
    screen->view()->addSubview(p->view());
    p->view()->setFrame({0, 200, 320, 196});
    screen->view()->setBackgroundColor(ui::Color::hex(0xF4F4F4));
    driver.settle();
    return p;
  }
  // Looks in the panel member, which a test has to set first.
  std::shared_ptr<ui::Button> button(int tag) {
    for (const auto& page : panel->backScrollView->subviews())
      for (const auto& v : page->subviews())
        if (auto b = std::dynamic_pointer_cast<ui::Button>(v); b && b->tag() == tag) return b;
    return nullptr;
  }
  bool highlighted() { return panel->view()->viewWithTag(CustomEmojiVc::kHighlightTag) != nullptr; }
  std::string address(const std::string& name) {
    return server.url("/emoji/system/user/77/" + name);
  }

  // Pictures are served once this is set; a test may take it back first.
  std::promise<void> release;
  // Pictures are served from the start by default: the promise is fulfilled before its future is
  // taken. The initializer uses release, so release must be declared above it.
  std::shared_future<void> released = [this] { release.set_value(); return release.get_future().share(); }();
  // Swaps in a promise not yet fulfilled. Call it before the panel is made, since building the
  // buttons starts the downloads.
  void holdPictures() {
    release = std::promise<void>();
    released = release.get_future().share();
  }
  void releasePictures() {
    // Setting a promise twice throws, so one already fulfilled is left alone. That lets TearDown
    // call this after a test has released the pictures itself.
    if (released.wait_for(std::chrono::seconds(0)) != std::future_status::ready) release.set_value();
  }

  // Members are destroyed in reverse order: the panel goes before the server, and the server
  // before the sandbox and the future its handlers wait on.
  base::test::ScopedSandbox sandbox;
  std::string account;
  net::test::TestHttpServer server;
  std::shared_ptr<ui::ViewController> screen;
  std::shared_ptr<Recorder> recorder;
  std::shared_ptr<CustomEmojiVc> panel;
};

TEST_F(CustomEmojiVcTest, PagesOfEightBehindTheMakeAndEditButtons) {
  // The counts sit on both sides of a page break: 6 entries and 2 buttons fill one page of 8, 7
  // need a second, 14 fill two and 15 need a third. With no entries the make button stands alone.
  struct Case {
    int entries;
    int pages;
    bool edit;
  } cases[] = {{0, 1, false}, {6, 1, true}, {7, 2, true}, {14, 2, true}, {15, 3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries);
    ASSERT_TRUE(KRDiyEmojiList::write(entries(c.entries)));
    panel = makePanel();
    EXPECT_EQ(panel->todoButtonNum(), c.edit ? 2 : 1);
    EXPECT_EQ(panel->pageView->numberOfPages(), c.pages);
    EXPECT_EQ(panel->pageView->isHidden(), c.pages == 1);
    EXPECT_EQ(panel->backScrollView->contentSize().width, 320.0 * c.pages);
    ASSERT_TRUE(button(CustomEmojiVc::kMakeTag));
    EXPECT_EQ(button(CustomEmojiVc::kMakeTag)->frame(), ui::Rect(5, 5, 77, 77));
    EXPECT_EQ(button(CustomEmojiVc::kEditTag) != nullptr, c.edit);
    if (c.edit) {
      EXPECT_EQ(button(CustomEmojiVc::kEditTag)->frame(), ui::Rect(82, 5, 77, 77));
      // Entry 0 is the third item, so it starts at x = 5 + 2 * 77 = 159.
      EXPECT_EQ(button(0)->frame(), ui::Rect(159, 5, 77, 77));
    }
    if (c.entries == 7) {
      // Entry 5 ends the first page's second row, entry 6 starts the next page.
      EXPECT_EQ(button(5)->frame(), ui::Rect(236, 82, 77, 77));
      // A button's frame is relative to its page, so the page's own x shows which page it is on.
      EXPECT_EQ(button(6)->superview()->frame().x(), 320);
      EXPECT_EQ(button(6)->frame(), ui::Rect(5, 5, 77, 77));
    }
    // Takes the panel off the screen before the next case adds its own.
    panel->view()->removeFromSuperview();
    panel->removeFromParentViewController();
  }
}

TEST_F(CustomEmojiVcTest, MigratesTheOldListAndRebuildsOnNewExpressions) {
  const std::string old = base::Sandbox::documentsPath() + "/localDiyFile.json";
  ASSERT_TRUE(base::file::writeAtomically(old, std::string_view(R"({"localDiy":["d0.png","d1.png","d2.png"]})")));
  panel = makePanel();
  EXPECT_EQ(panel->customEmojiArray(), (Names{"d0.png", "d1.png", "d2.png"}));
  EXPECT_FALSE(base::file::exists(old));
  // Reading the list back shows that the migration wrote the current file and did not just fill
  // the panel.
  EXPECT_EQ(KRDiyEmojiList::read(), panel->customEmojiArray());
  EXPECT_TRUE(driver.isShowing("制作表情"));
  EXPECT_TRUE(driver.isShowing("编辑"));
  // The button holds the placeholder until its download ends, so the wait is for a picture of
  // another width.
  ASSERT_TRUE(env.runUntil([&] { auto i = button(2)->imageForState(ui::ControlState::Normal); return i && i->size().width != ui::Image::named(CustomEmojiVc::kPlaceholder)->size().width; }, 10.0));
  driver.settle();
  screenshot("diy_panel");

  ASSERT_TRUE(KRDiyEmojiList::write(entries(9)));
  base::NotificationCenter::defaultCenter().post(KRDiyEmojiList::kNewEmojiNotification);
  // Checked without waiting: the post runs the observer before it returns.
  EXPECT_EQ(panel->customEmojiArray().size(), 9u);
  EXPECT_TRUE(button(8));
  // 9 entries and 2 buttons make 11 items, hence two pages.
  EXPECT_EQ(panel->pageView->numberOfPages(), 2);

  // A list that vanished leaves the one shown; an unreadable one shows the make button alone.
  ASSERT_TRUE(base::file::remove(KRDiyEmojiList::filePath()));
  base::NotificationCenter::defaultCenter().post(KRDiyEmojiList::kNewEmojiNotification);
  EXPECT_EQ(panel->customEmojiArray().size(), 9u);
  ASSERT_TRUE(base::file::writeAtomically(KRDiyEmojiList::filePath(), std::string_view("{")));
  base::NotificationCenter::defaultCenter().post(KRDiyEmojiList::kNewEmojiNotification);
  EXPECT_TRUE(panel->customEmojiArray().empty());
  EXPECT_TRUE(button(CustomEmojiVc::kMakeTag));
  EXPECT_FALSE(button(CustomEmojiVc::kEditTag));
  EXPECT_FALSE(button(0));

  // Released, it no longer listens.
  std::weak_ptr<CustomEmojiVc> weak = panel;
  panel->view()->removeFromSuperview();
  panel->removeFromParentViewController();
  panel.reset();
  EXPECT_TRUE(weak.expired());
  // Must pass without reaching the destroyed panel.
  base::NotificationCenter::defaultCenter().post(KRDiyEmojiList::kNewEmojiNotification);
}

// Steps the clock by hand to separate the moments of a tap: highlight at once, send after one
// kDelay, cleared after a second one.
TEST_F(CustomEmojiVcTest, TapSendsLaterLongPressOnlyPreviews) {
  ASSERT_TRUE(KRDiyEmojiList::write(entries(3)));
  panel = makePanel();

  ASSERT_TRUE(driver.tap(button(1)));
  EXPECT_TRUE(highlighted());
  EXPECT_TRUE(recorder->calls.empty());
  env.advance(CustomEmojiVc::kDelay);
  EXPECT_EQ(recorder->calls, Names{"send " + address("d1.png")});
  // sendDiy schedules the cleanup when it runs, so the highlight lasts for two delays in all.
  env.advance(CustomEmojiVc::kDelay);
  EXPECT_FALSE(highlighted());

  ASSERT_TRUE(driver.tap(button(CustomEmojiVc::kMakeTag)));
  // A full second lets the highlight disappear, so the next tap takes the delayed path again.
  env.advance(1);
  ASSERT_TRUE(driver.tap(button(CustomEmojiVc::kEditTag)));
  env.advance(1);
  EXPECT_EQ(recorder->calls, (Names{"send " + address("d1.png"), "make", "edit"}));

  // While a highlight is shown, a tap sends at once.
  ASSERT_TRUE(driver.tap(button(0)));
  ASSERT_TRUE(highlighted());
  // The clock has not moved since the tap before, so the highlight is still up and this one is
  // sent straight away.
  ASSERT_TRUE(driver.tap(button(2)));
  EXPECT_EQ(recorder->calls.back(), "send " + address("d2.png"));
  env.advance(1);
  recorder->calls.clear();

  // Off the buttons: nothing.
  driver.tapAt({300, 200 + 150});
  env.advance(1);
  EXPECT_TRUE(recorder->calls.empty());

  // A long press previews entries and follows the finger; letting go sends nothing.
  const ui::Point a = uitest::UIDriver::screenCenterOf(*button(0));
  const ui::Point b = uitest::UIDriver::screenCenterOf(*button(1));
  auto touch = driver.touchDown(a);
  // Longer than kPressDuration, so the press is recognized and the queued placement of the preview
  // has run.
  env.advance(0.5);
  ASSERT_TRUE(panel->emojiPreview && panel->emojiPreview->superview());
  const double firstX = panel->emojiPreview->frame().x();
  driver.touchMove(touch, b);
  // Each move takes the preview down and queues it again; this small step lets the queue run.
  env.advance(0.01);
  ASSERT_TRUE(panel->emojiPreview->superview());
  EXPECT_GT(panel->emojiPreview->frame().x(), firstX);
  driver.touchUp(touch, b);
  env.advance(1);
  EXPECT_TRUE(recorder->calls.empty());
  EXPECT_FALSE(panel->emojiPreview->superview());
  EXPECT_FALSE(highlighted());

  // On the make button a long press shows nothing while held and opens nothing.
  const ui::Point make = uitest::UIDriver::screenCenterOf(*button(CustomEmojiVc::kMakeTag));
  touch = driver.touchDown(make);
  env.advance(0.5);
  // The preview object is left over from the press above, so it can be examined even though it is
  // not on screen.
  EXPECT_FALSE(panel->emojiPreview->superview());
  EXPECT_FALSE(highlighted());
  driver.touchUp(touch, make);
  // The highlight comes with the release, not with the press, and goes after kDelay.
  EXPECT_TRUE(highlighted());
  env.advance(1);
  EXPECT_FALSE(highlighted());
  EXPECT_TRUE(recorder->calls.empty());
}

// The preview is placed before its picture arrives; the picture changes its
// size but not where it points.
TEST_F(CustomEmojiVcTest, APictureArrivingLateKeepsThePreviewOverItsEntry) {
  ASSERT_TRUE(KRDiyEmojiList::write(entries(1)));
  // Has to precede makePanel, which already requests the entry's picture.
  holdPictures();
  panel = makePanel();
  // Taken in the panel's coordinates, the same ones the preview's frame uses.
  const ui::Rect entry = button(0)->convertRect(button(0)->bounds(), panel->view().get());
  auto touch = driver.touchDown(uitest::UIDriver::screenCenterOf(*button(0)));
  env.advance(0.5);
  ASSERT_TRUE(panel->emojiPreview && panel->emojiPreview->superview());
  // Proves that the preview is up without its picture; otherwise the rest would not test a late
  // arrival.
  ASSERT_FALSE(panel->emojiPreview->previewImage());
  releasePictures();
  ASSERT_TRUE(env.runUntil([&] { return panel->emojiPreview->previewImage() != nullptr; }, 10.0));
  const ui::Rect preview = panel->emojiPreview->frame();
  EXPECT_EQ(preview.size.width, panel->emojiPreview->previewImage()->size().width + EmojiSelectedView::kPadding);
  // The preview's bottom edge touches the top of the entry, and the next check centres it over the
  // entry, both measured after the picture has changed its size.
  EXPECT_EQ(preview.y() + preview.size.height, entry.y());
  EXPECT_EQ(preview.x() + preview.size.width / 2, entry.x() + entry.size.width / 2);
  driver.touchUp(touch, uitest::UIDriver::screenCenterOf(*button(0)));
  env.advance(1);
}

// The chat's panels make the DIY panel once, swap it with a sticker panel and
// relay its three choices.
TEST_F(CustomEmojiVcTest, ChatPanelsShowItAndRelayItsChoices) {
  ASSERT_TRUE(KRDiyEmojiList::write(entries(1)));
  std::vector<std::string> calls;
  auto panels = std::make_shared<ChatStickerPanels>(
      [&](const std::string& name, const std::optional<std::string>&) { calls.push_back("sticker " + name); },
      ChatStickerPanels::DiySinks{[&](const std::string& url) { calls.push_back("send " + url); },
                                  [&] { calls.push_back("make"); }, [&] { calls.push_back("edit"); }});
  auto area = std::make_shared<ui::View>(ui::Rect(0, 300, 320, 216));
  screen->view()->addSubview(area);
  panels->showDiy(screen, area, {0, 0, 320, 180});
  auto diy = panels->diyPanel();
  ASSERT_TRUE(diy);
  EXPECT_EQ(diy->view()->superview(), area);
  // Lets the fixture's button() search the panel that the chat panels made.
  panel = diy;
  driver.settle();
  for (int tag : {0, CustomEmojiVc::kMakeTag, CustomEmojiVc::kEditTag}) {
    ASSERT_TRUE(driver.tap(button(tag)));
    // Waits out both delays, so each choice is relayed before the next tap.
    env.advance(1);
  }
  EXPECT_EQ(calls, (Names{"send " + address("d0.png"), "make", "edit"}));

  panels->show(17, {{"emoji_url", "/emoji/system/1/package.zip"}, {"emoji_count", 1}, {"emoji_package_size", 1}},
               area, {0, 0, 320, 180});
  EXPECT_TRUE(diy->view()->isHidden());
  panels->showDiy(screen, area, {0, 0, 320, 180});
  // The same object comes back, so showing the panel again reveals the old one and builds no
  // second.
  EXPECT_EQ(panels->diyPanel(), diy);
  EXPECT_FALSE(diy->view()->isHidden());
  EXPECT_TRUE(panels->panel(17)->isHidden());
  // The sinks refer to the local calls by reference, so the fixture lets go of the panel before
  // this body ends.
  panel.reset();
}

}  // namespace custom_emoji_vc_test
}  // namespace parlix
