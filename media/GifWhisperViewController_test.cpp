// The animated whisper composer as a person uses it: the eight animations
// and their thumbnails, the caption cut at 18 characters (never while an
// input method composes, never inside a surrogate pair), show times,
// shielding members, the GIF and body handed on, and the caption bar
// following the keyboard.

#include <gtest/gtest.h>

#include <thread>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Engine/Model/test/FakeEngineAccess.h"
#include "Utils/Common/KRScreenFactories.h"
#include "data/test/MsgManagerTestSupport.h"
#include "media/test/WhisperComposerFixture.h"
#include "media/GifWhisperViewController.h"
#include "media/GifWithTextView.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Text.h"
#include "platform/ui/AnimatedGIF.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace gif_whisper_view_controller_test {

using Json = nlohmann::json;
using Composer = GifWhisperViewController;

// The counts are UTF-16 units, the measure the caption limit uses. The longest default has 17, so
// no built-in caption is ever cut at 18, and the one with 9 is the only one that fits on a single
// line of the preview. A new or reworded fruit needs its count changed here too.
TEST(GifWhisperViewControllerRulesTest, EightAnimationsWithShortCaptionsAndDrawnPictures) {
  const auto& fruits = Composer::fruitArray();
  ASSERT_EQ(fruits.size(), 8u);
  const size_t lengths[] = {12, 9, 12, 12, 12, 16, 14, 17};
  for (size_t i = 0; i < fruits.size(); ++i) {
    SCOPED_TRACE(fruits[i].gif);
    EXPECT_EQ(fruits[i].preview, "whisper_gif_fruit_" + std::to_string(i + 1) + "_previw.jpg");
    EXPECT_EQ(fruits[i].gif, "whisper_gif_fruit_" + std::to_string(i + 1));
    EXPECT_EQ(base::text::length16(fruits[i].text), lengths[i]);
    auto still = ui::Image::named(fruits[i].preview);
    ASSERT_TRUE(still && still->hasPixels()) << "the thumbnail is drawn";
    EXPECT_EQ(still->size(), (ui::Size{75, 75}));
    // An empty path means the resource is absent, so a missing animation stops the test here,
    // before decoding is tried.
    const std::string path = base::Sandbox::pathForResource(fruits[i].gif, "gif");
    ASSERT_FALSE(path.empty()) << "the animation is drawn";
    auto gif = ui::AnimatedGIF::animatedImageWithAnimatedGIFURL(path);
    ASSERT_TRUE(gif);
    EXPECT_GT(gif->images().size(), 1u) << "it moves";
  }
}

TEST(GifWhisperViewControllerRulesTest, CaptionsAreCutAt18UnitsOnACharacterBoundary) {
  // Four bytes in UTF-8 but a surrogate pair in UTF-16, so a cut that counted bytes or split units
  // would give a different result in the rows below.
  const std::string face = "\xF0\x9F\x98\x80";  // two UTF-16 units
  // The limit falls inside the pair when 17 letters come first: 17 + 2 = 19, so the whole face
  // goes and 17 units remain. With 16 letters the face ends exactly at 18 and only the "b" is
  // dropped.
  struct Case {
    const char* what;
    std::string text, fitted;
    bool cut;
  } cases[] = {
      {"18 fits", std::string(18, 'a'), std::string(18, 'a'), false},
      {"19 is cut", std::string(19, 'a'), std::string(18, 'a'), true},
      {"a pair across the limit is left out whole", std::string(17, 'a') + face + "b", std::string(17, 'a'), true},
      {"a pair ending at the limit stays", std::string(16, 'a') + face + "b", std::string(16, 'a') + face, true},
      {"Chinese counts one each", "一二三四五六七八九十一二三四五六七八九", "一二三四五六七八九十一二三四五六七八", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts as the opposite of the expected answer, so a fittedCaption that left the flag
    // unwritten would fail in either direction.
    bool cut = !c.cut;
    EXPECT_EQ(Composer::fittedCaption(c.text, &cut), c.fitted);
    EXPECT_EQ(cut, c.cut);
  }
}


// Presents the composer over an opener screen and records what its send block receives. A test
// sets the screen height, the engine config or the group before open(), because the composer reads
// them while it is being set up.
class GifWhisperViewControllerTest : public test::WhisperComposerFixture<Composer> {
 protected:
  void SetUp() override {
    LoggedInMsgManagerTest::SetUp();
    // The tall layout is the default: at this height the eight thumbnails share one page. A test
    // of the paged layout overrides it before opening.
    setScreenHeight(568);
    uitest::UIDriver::resetUIState();
    KRScreenFactories::resetForTesting();
    showOpener();
  }
  void TearDown() override {
    closeComposer();
    // The provider is global, so it is removed here to keep this fixture's screen height from
    // reaching other tests.
    KRCommonUtils::setDeviceInfoProvider(nullptr);
    LoggedInMsgManagerTest::TearDown();
  }
  // Without a group the composer is opened for a one-to-one chat. The group or user ID and the
  // block are assigned before presenting, since presenting loads the view that depends on them.
  void open(std::shared_ptr<KRGroupInfo> group = nullptr) {
    composer = std::make_shared<Composer>();
    if (group) composer->groupInfo = group;
    else composer->userID = "20002";
    composer->sendBlock = [this](const base::Data& gif, const Json& body) {
      sentGif = gif;
      sentBody = body;
      ++sends;
    };
    opener->presentViewController(composer, false);
    driver.settle();
  }
  // Rendering goes to a background queue and comes back through the main queue, so each round runs
  // the queued work and then lets the screen settle, until the composer is dismissed. After 50
  // rounds it gives up without failing, which leaves the verdict to the caller's own checks. A
  // failed ASSERT only leaves this helper, hence ASSERT_NO_FATAL_FAILURE around the calls.
  void send() {
    ASSERT_TRUE(driver.tap(Composer::kSendTitle));
    for (int i = 0; i < 50 && opener->presentedViewController(); ++i) {
      env_.runUntilIdle();
      driver.settle();
    }
  }
  static void setScreenHeight(double h) {
    // The height is captured by value because the provider is called long after this function
    // returns.
    KRCommonUtils::setDeviceInfoProvider([h] { return KRCommonUtils::DeviceInfo{h, 7}; });
  }
  // Reads the text held by the animation, not the input field, so comparing the two shows that an
  // edit really reached the picture.
  std::string caption() const { return composer->gifView()->textContent(); }

  base::Data sentGif;
  Json sentBody;
  int sends = 0;
};

TEST_F(GifWhisperViewControllerTest, OpensOnTheFirstFruitAndATapOnAThumbnailSwitches) {
  test::ScopedEngineAccess access;
  // Three differs from the composer's built-in five seconds, so seeing 3 later proves that the
  // configured value was used. It must be in place before open().
  access.fake().config = {{"variables", {{"emoji_whisper_time", 3}}}};
  open();
  const auto& fruits = Composer::fruitArray();
  EXPECT_EQ(composer->inputTextView()->text(), fruits[0].text);
  EXPECT_EQ(caption(), fruits[0].text);
  EXPECT_EQ(composer->gifView()->gifName(), fruits[0].gif);
  EXPECT_EQ(composer->gifView()->frame(), ui::Rect(20, 40, 280, 400));
  EXPECT_TRUE(composer->shiledButton()->isHidden()) << "nobody to shield in a one-to-one chat";
  EXPECT_EQ(composer->showTime(), 3);
  EXPECT_EQ(composer->showTimeButton()->titleForState(ui::ControlState::Normal), " 3秒销毁");
  EXPECT_TRUE(composer->pageControl()->isHidden()) << "all eight on one page of a tall screen";
  uitest::keepScreenshot(driver, "gif_whisper_composer");

  // A caption typed before gives way to the new fruit's own.
  composer->inputTextView()->setText("随便");
  // Thumbnail tags start at 1 while the fruit array starts at 0, so tag 3 selects fruits[2].
  auto third = composer->scrollContainView()->viewWithTag(3);
  ASSERT_TRUE(third);
  ASSERT_TRUE(driver.tap(third));
  driver.settle();
  EXPECT_EQ(composer->gifView()->gifName(), fruits[2].gif);
  EXPECT_EQ(composer->inputTextView()->text(), fruits[2].text);
  EXPECT_EQ(caption(), fruits[2].text);
}

TEST_F(GifWhisperViewControllerTest, ShorterScreensPageTheThumbnailsFourAtATime) {
  setScreenHeight(480);
  open();
  EXPECT_FALSE(composer->pageControl()->isHidden());
  EXPECT_EQ(composer->pageControl()->numberOfPages(), 2);
  auto scroll = composer->scrollContainView();
  // Eight thumbnails at four a page make two pages of 300 points, hence a width of 600.
  EXPECT_EQ(scroll->contentSize(), (ui::Size{600, 75}));
  EXPECT_EQ(composer->gifView()->frame(), ui::Rect(20, 35, 280, 400));
  auto fifth = scroll->viewWithTag(5);
  ASSERT_TRUE(fifth);
  EXPECT_EQ(fifth->frame().origin, (ui::Point{300, 0})) << "first of the second page";
  // One full page width of scrolling, 300 / 300, must move the page indicator from 0 to 1.
  scroll->setContentOffset({300, 0});
  driver.settle();
  EXPECT_EQ(composer->pageControl()->currentPage(), 1);
  uitest::keepScreenshot(driver, "gif_whisper_composer_480");
}

TEST_F(GifWhisperViewControllerTest, ALongCaptionIsCutWithAnAlertButNotWhileComposing) {
  open();
  auto field = composer->inputTextView();
  ASSERT_TRUE(driver.tap(field));
  driver.settle();
  // One unit below the limit, so the two composed letters bring the field to 19. Cutting at that
  // moment would disturb the input method's unfinished text; after the commit one unit goes, which
  // leaves the "b" of "ba".
  field->setText("一二三四五六七八九十一二三四五六七");  // 17
  // The input method composes two more: nothing is cut yet.
  ASSERT_TRUE(driver.setMarkedText("ba"));
  EXPECT_EQ(base::text::length16(field->text()), 19u);
  EXPECT_FALSE(driver.isShowing("内容字已经超出最大值:18,输入文字已经被截断"));
  // Committed: the caption is cut to 18 and the user told.
  ASSERT_TRUE(driver.unmarkText());
  driver.settle();
  EXPECT_EQ(field->text(), "一二三四五六七八九十一二三四五六七b");
  EXPECT_EQ(caption(), field->text());
  EXPECT_TRUE(driver.isShowing("内容字已经超出最大值:18,输入文字已经被截断"));
  uitest::keepScreenshot(driver, "gif_whisper_caption_cut");
  // The button's title may be in either language; the second is tried only when the first is not
  // found.
  ASSERT_TRUE(driver.tapAlertButton("确定") || driver.tapAlertButton("OK"));
  driver.settle();

  // A short caption goes to the animation as typed.
  field->setText("");
  ASSERT_TRUE(driver.typeText("早安"));
  EXPECT_EQ(caption(), "早安");
}

TEST_F(GifWhisperViewControllerTest, SendingHandsTheGifAndItsBodyOnAndCloses) {
  open();
  ASSERT_TRUE(driver.tap(composer->showTimeButton()));
  driver.settle();
  EXPECT_EQ(composer->showButtonsContainerView()->frame().size.height, 140);
  uitest::keepScreenshot(driver, "gif_whisper_show_times");
  ASSERT_TRUE(driver.tap("10秒"));
  driver.settle();
  EXPECT_EQ(composer->showTime(), 10);
  EXPECT_EQ(composer->showButtonsContainerView()->frame().size.height, 0) << "a choice closes the list";
  EXPECT_EQ(composer->showTimeButton()->titleForState(ui::ControlState::Normal), " 10秒销毁");
  // The offset from 12000 picks the time: 0 gives 1 second, 1 gives 3 and 3 gives 10. Tag 12009
  // has no button of its own and is expected to leave 10. The order matters, as the last row
  // leaves the 3 seconds that the sent body must carry.
  struct Case {
    int tag, seconds;
  } cases[] = {{12000, 1}, {12003, 10}, {12009, 10}, {12001, 3}};
  for (const auto& c : cases) {
    composer->setShiledTime(c.tag);
    EXPECT_EQ(composer->showTime(), c.seconds) << c.tag;
  }
  ASSERT_NO_FATAL_FAILURE(send());
  ASSERT_EQ(sends, 1);
  EXPECT_FALSE(opener->presentedViewController()) << "the composer closes after sending";
  // A GIF opens with a six-byte signature and version, so anything longer holds more than that
  // header.
  ASSERT_GT(sentGif.size(), 6u);
  EXPECT_EQ(std::string(sentGif.begin(), sentGif.begin() + 3), "GIF");
  // The whole object is compared, so an added or missing key fails too. With nobody shielded the
  // member list is an empty string, not an absent key.
  EXPECT_EQ(sentBody, (Json{{"image_size", sentGif.size()}, {"time_left", 3}, {"shield_members", ""}}));
}

TEST_F(GifWhisperViewControllerTest, AGifThatCannotBeMadeIsNotSentButTheComposerCloses) {
  open();
  // Bypasses the composer and points the view at a resource that does not exist, so rendering has
  // no source animation to work from.
  composer->gifView()->changewGifWithMiyuType(0, "no_such_animation", "晚安");
  ASSERT_NO_FATAL_FAILURE(send());
  EXPECT_EQ(sends, 0) << "no empty whisper";
  EXPECT_FALSE(opener->presentedViewController());
}

TEST_F(GifWhisperViewControllerTest, GroupWhispersShieldChosenMembers) {
  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupId("300");
  open(group);
  ASSERT_FALSE(composer->shiledButton()->isHidden());
  ASSERT_TRUE(driver.tap(composer->shiledButton()));
  driver.settle();
  auto picker = std::dynamic_pointer_cast<KRPlaceholderScreen>(composer->presentedViewController());
  ASSERT_TRUE(picker);
  auto* args = picker->args(KRScreenFactories::kGroupMemberSelect);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->sourceType, 3);
  // Calls the picker's callback directly in place of a person choosing. The member with an empty
  // ID must be skipped when the IDs are joined, giving "11,12" and not "11,,12".
  args->didSelectContacts({test::groupMember("11"), test::groupMember(""), test::groupMember("12")});
  driver.settle();
  EXPECT_FALSE(composer->presentedViewController());
  EXPECT_EQ(composer->shiledButton()->imageForState(ui::ControlState::Normal),
            ui::Image::named(Composer::kMembersChosen));
  ASSERT_NO_FATAL_FAILURE(send());
  ASSERT_EQ(sends, 1);
  EXPECT_EQ(sentBody["shield_members"], "11,12");
}

TEST_F(GifWhisperViewControllerTest, TheCaptionBarRidesOnTheKeyboardAndReturns) {
  open();
  // Taken before the keyboard appears, because it is both the height used for the raised position
  // and the exact frame the bar must return to.
  const ui::Rect origin = composer->originInputFrame();
  ASSERT_EQ(origin, composer->theInputContainerView()->frame());
  ASSERT_TRUE(driver.tap(composer->inputTextView()));
  driver.settle();
  const ui::Rect keyboard = ui::Keyboard::shownFrame();
  EXPECT_EQ(composer->theInputContainerView()->frame(),
            ui::Rect(0, keyboard.origin.y - origin.size.height, 320, origin.size.height));
  uitest::keepScreenshot(driver, "gif_whisper_typing");
  ASSERT_TRUE(driver.pressReturn());
  driver.settle();
  EXPECT_EQ(composer->theInputContainerView()->frame(), origin);
}

// The GIF is made on a global queue and handed on from the main queue; the
// composer waits for nothing.
TEST(GifWhisperViewControllerRealThreadTest, TheGifMadeInTheBackgroundIsHandedOnOnTheMainThread) {
  // Uses real queues, so the thread on which the block runs can be checked. The test thread acts
  // as the main thread: main-queue work runs only while runFor is driving it.
  test::RealQueueAccount account;
  auto opener = std::make_shared<ui::ViewController>();
  auto window = ui::Window::make();
  window->setRootViewController(opener);
  window->makeKeyAndVisible();
  auto composer = std::make_shared<Composer>();
  composer->userID = "20002";
  // Starts false, so a block that never ran fails the check just as one run on another thread
  // would.
  const auto mainThread = std::this_thread::get_id();
  bool onMain = false;
  size_t bytes = 0;
  composer->sendBlock = [&](const base::Data& gif, const Json& body) {
    onMain = std::this_thread::get_id() == mainThread;
    bytes = gif.size();
    EXPECT_EQ(body["image_size"], gif.size());
  };
  opener->presentViewController(composer, false);
  auto& main = base::MainQueue::shared();
  main.runFor(0.2);
  composer->sendMessage();
  // Waits for the dismissal and stops as soon as it happens; 20 seconds is only the upper bound
  // for a slow render.
  ASSERT_TRUE(main.runFor(20, [&] { return opener->presentedViewController() == nullptr; }));
  EXPECT_TRUE(onMain);
  EXPECT_GT(bytes, 0u);
  // The block refers to locals of this test, so the composer is released and the main queue given
  // time to drain while they still exist.
  composer.reset();
  main.runFor(0.3);
  window.reset();
}

}  // namespace gif_whisper_view_controller_test
}  // namespace parlix
