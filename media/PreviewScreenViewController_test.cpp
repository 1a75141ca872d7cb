// The picture whisper composer as a person uses it: the picture handed on
// untouched or as the screen shows it, the 640-wide limit, the caption's
// counting, the show times with a configured default, the colour chips,
// shielding members and the union's group choice.

#include <gtest/gtest.h>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "data/KRMsgManager.h"
#include "Engine/Model/test/FakeEngineAccess.h"
#include "data/test/MsgManagerTestSupport.h"
#include "media/test/WhisperComposerFixture.h"
#include "media/Palette.h"
#include "media/PreviewScreenViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace preview_screen_view_controller_test {

using Json = nlohmann::json;
using Composer = PreviewScreenViewController;

// Calls the static scaling method directly, so no screen is needed. The cases cover a reduction, a
// reduction from scale 2, the exact limit and a narrower picture.
TEST(PreviewScreenViewControllerScalingTest, PicturesWiderThan640AreRedrawn640WideAtScaleOne) {
  // Sizes are in points, so {1000, 500} at scale 2 becomes 640x320 at scale 1. A width of exactly
  // 640 is not above the limit and stays as it is.
  struct Case {
    ui::Size size;
    double scale;
    bool scaled;
    ui::Size result;
  } cases[] = {{{2448, 3264}, 1, true, {640, 3264 * 640.0 / 2448}},
               {{1000, 500}, 2, true, {640, 320}},
               {{640, 960}, 1, false, {640, 960}},
               {{320, 568}, 2, false, {320, 568}}};
  for (const auto& c : cases) {
    auto picture = ui::Image::withColor(ui::Color::rgba(0.3, 0.6, 0.2), c.size, c.scale);
    auto result = Composer::fittedForUpload(picture);
    ASSERT_TRUE(result);
    // Compares pointers: a picture within the limit must come back as the very same object, and a
    // wider one as a new object.
    EXPECT_EQ(result == picture, !c.scaled) << c.size.width;
    EXPECT_NEAR(result->size().width, c.result.width, 1e-6);
    EXPECT_NEAR(result->size().height, c.result.height, 1) << "whole pixels";
    if (c.scaled) {
      EXPECT_EQ(result->scale(), 1);
      EXPECT_EQ(result->pixelWidth(), 640);
    }
  }
}


// Opens the composer over an opener screen and records what its callback receives. Each test acts
// through the driver or the composer's public methods and then reads the sent list.
class PreviewScreenViewControllerTest : public test::WhisperComposerFixture<Composer> {
 protected:
  void SetUp() override {
    LoggedInMsgManagerTest::SetUp();
    // Leftover interface state and screen factories are cleared before the opener is shown, so one
    // test cannot affect the next.
    uitest::UIDriver::resetUIState();
    KRScreenFactories::resetForTesting();
    showOpener();
  }
  void TearDown() override {
    // The composer is closed while the logged-in message manager is still there; the base teardown
    // comes after.
    closeComposer();
    LoggedInMsgManagerTest::TearDown();
  }
  void open(std::function<void(Composer&)> configure = {}) {
    composer = std::make_shared<Composer>();
    composer->image = photo;
    composer->userID = "20002";
    // Runs after the defaults, so a test can replace the user id, and before the presentation,
    // because viewDidLoad reads these fields to decide on the shield button.
    if (configure) configure(*composer);
    composer->setSendWhisperMsgCallBack([this](const std::shared_ptr<ui::Image>& picture, const Json& body) {
      sent.push_back({picture, body});
      // Records whether the opener had nothing presented at the moment of the call, which shows
      // that the callback came after the dismissal.
      goneWhenSent = opener->presentedViewController() == nullptr;
    });
    opener->presentViewController(composer, false);
    driver.settle();
  }
  // Opens the pad through the draw button, which also lets the canvas take touches, and then
  // drags. A failed assertion leaves just this helper, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  void stroke(ui::Point from, ui::Point to) {
    ASSERT_TRUE(driver.tap(Composer::kDrawTitle));
    driver.settle();
    driver.drag(from, to);
    driver.settle();
  }
  std::string shownTime() const { return composer->showTimeButton()->titleForState(ui::ControlState::Normal); }

  struct Sent {
    std::shared_ptr<ui::Image> picture;
    Json body;
  };
  // A landscape photo: shown turned, sent as it is.
  std::shared_ptr<ui::Image> photo = ui::Image::withColor(ui::Color::rgba(0.2, 0.5, 0.8), {480, 320});
  std::vector<Sent> sent;
  bool goneWhenSent = false;
};

// With no caption and no stroke, the picture handed over must be the same object as the photo,
// although the screen shows it turned.
TEST_F(PreviewScreenViewControllerTest, NothingAddedSendsThePhotoItself) {
  test::ScopedEngineAccess access;  // nothing configured: the built-in show time
  open();
  EXPECT_TRUE(composer->shiledButton()->isHidden()) << "no members to shield in a one-to-one chat";
  EXPECT_EQ(composer->imageView()->image()->orientation(), ui::ImageOrientation::Right) << "shown turned";
  EXPECT_EQ(shownTime(), " 3秒销毁");
  ASSERT_TRUE(driver.tap(Composer::kSendTitle));
  driver.settle();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(goneWhenSent);
  EXPECT_EQ(sent[0].picture, photo) << "the untouched photo, landscape";
  // The body is compared as a whole, so an extra or missing key fails too. With no members chosen,
  // the shield text is empty.
  EXPECT_EQ(sent[0].body, (Json{{"image_size", photo->jpegData(KRMsgManager::kWhisperJpegQuality).size()},
                                {"time_left", 3},
                                {"shield_members", ""}}));
}

// Adds both kinds of content and then checks single pixels of the render, once for a stroke that
// must be there and once for a control that must not.
TEST_F(PreviewScreenViewControllerTest, ACaptionAndStrokesAreBurntInWithoutTheControls) {
  open();
  ASSERT_TRUE(driver.tap(Composer::kCaptionTitle));
  ASSERT_TRUE(driver.typeText("今晚见"));
  // Return is refused as text and ends editing, so the caption below still equals the typed words
  // without a line break.
  ASSERT_TRUE(driver.pressReturn());
  driver.settle();
  EXPECT_FALSE(composer->captionView()->isEditing()) << "return ends editing";
  EXPECT_EQ(composer->captionView()->text(), "今晚见");
  ASSERT_NO_FATAL_FAILURE(stroke({40, 420}, {280, 420}));
  EXPECT_TRUE(composer->isDrawingAnything());
  uitest::keepScreenshot(driver, "picture_whisper_composer");
  ASSERT_TRUE(driver.tap(Composer::kSendTitle));
  driver.settle();
  ASSERT_EQ(sent.size(), 1u);
  auto picture = sent[0].picture;
  ASSERT_TRUE(picture);
  EXPECT_NE(picture, photo);
  // The render has the size of the screen, not of the 480x320 photo, and at 320 points wide it is
  // below the upload limit.
  EXPECT_EQ(picture->size(), (ui::Size{320, 568}));
  EXPECT_EQ(picture->scale(), ui::Image::screenScale());
  // At scale 2, pixel (320, 840) is point (160, 420), the middle of the stroke from x 40 to x 280.
  EXPECT_EQ(picture->pixelAt(320, 840), ui::Color::rgb255(247, 52, 135)) << "the stroke in the first ink";
  // Point (290, 530) lies inside the send button, which spans 232 to 308 by 512 to 552. The button
  // has the same colour as the first ink, so finding that colour here would mean it was rendered.
  EXPECT_NE(picture->pixelAt(2 * 290, 2 * 530), ui::Color::rgb255(247, 52, 135)) << "no send button";
  EXPECT_EQ(sent[0].body["image_size"], picture->jpegData(KRMsgManager::kWhisperJpegQuality).size());
}

// Undoing the last stroke must reset the drawing mark; otherwise sending would render the screen
// instead of returning the photo.
TEST_F(PreviewScreenViewControllerTest, UndoingTheOnlyStrokeSendsThePhotoAgain) {
  open();
  ASSERT_NO_FATAL_FAILURE(stroke({40, 420}, {280, 420}));
  EXPECT_TRUE(composer->isDrawingAnything());
  ASSERT_TRUE(driver.tap(Composer::kUndoTitle));
  EXPECT_FALSE(composer->isDrawingAnything());
  ASSERT_TRUE(driver.tap(Composer::kSendTitle));
  driver.settle();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].picture, photo);
}

TEST_F(PreviewScreenViewControllerTest, TheCaptionCountsChineseAsOneAndLatinAsHalf) {
  // Sixty Latin letters count as 30, which fixes the half weight that the limits below depend on.
  EXPECT_EQ(KRCommonUtils::getHanziTextNum(std::string(60, 'a')), 30);
  open();
  ASSERT_TRUE(driver.tap(Composer::kCaptionTitle));
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "字";
  ASSERT_TRUE(driver.typeText(forty));
  // The next character would make 30, and the check before a change wants a count below 30.
  EXPECT_EQ(KRCommonUtils::getHanziTextNum(composer->captionView()->text()), 29) << "typing stops at 29";
  // A composed phrase may pass 29; once composed the text is cut to 30.
  ASSERT_TRUE(driver.setMarkedText("今天天"));
  // Ending the composition leaves 29 + 3 = 32 counted characters, which textViewDidChange then
  // cuts to 30.
  ASSERT_TRUE(driver.unmarkText());
  driver.settle();
  EXPECT_EQ(KRCommonUtils::getHanziTextNum(composer->captionView()->text()), 30);
  composer->captionView()->setText("");
  ASSERT_TRUE(driver.typeText(std::string(70, 'a')));
  // 58 letters count 29. The 59th is refused, and so are the rest of the 70.
  EXPECT_EQ(composer->captionView()->text(), std::string(58, 'a'));
}

// The caption bar grows upward with its lines (its bottom stays), shrinks
// when emptied, and once editing is over a pan moves it up and down.
TEST_F(PreviewScreenViewControllerTest, TheCaptionGrowsUpwardAndAPanMovesItAfterEditing) {
  open();
  ASSERT_TRUE(driver.tap(Composer::kCaptionTitle));
  driver.settle();
  auto container = composer->textContainerView();
  auto editor = composer->captionView();
  const double oneLine = editor->heightForText("");
  EXPECT_EQ(editor->frame().height(), oneLine);
  // Taken while the keyboard is up and the caption is empty, so later differences come from the
  // growth alone.
  const ui::Rect single = container->frame();
  std::string caption;
  for (int i = 0; i < 29; ++i) caption += "字";
  ASSERT_TRUE(driver.typeText(caption));
  driver.settle();
  // The editor's own measure is the reference, so the test does not depend on a fixed line height.
  const double needed = editor->heightForText(editor->text());
  ASSERT_GT(needed, oneLine) << "29 characters take more than one line";
  EXPECT_EQ(editor->frame().height(), needed) << "every line shows";
  EXPECT_EQ(container->frame().height(), single.height() + needed - oneLine);
  // The top moved up by exactly what the height gained, which leaves the bottom edge where it was.
  EXPECT_EQ(container->frame().maxY(), single.maxY()) << "it grows upward";
  uitest::keepScreenshot(driver, "picture_whisper_caption_growing");

  ASSERT_TRUE(driver.pressReturn());
  driver.settle();
  const ui::Point middle = container->center();
  // Return has ended editing, so the pan is accepted, and the bar's centre follows the finger to y
  // 150 while x stays.
  driver.drag(middle, {middle.x, 150});
  driver.settle();
  EXPECT_NEAR(container->center().y, 150, 1) << "a pan after editing moves the caption";
  EXPECT_EQ(container->center().x, middle.x) << "up and down only";
  uitest::keepScreenshot(driver, "picture_whisper_caption_moved");
  // While editing the pan leaves it where the keyboard put it.
  ASSERT_TRUE(driver.tap(editor));
  driver.settle();
  ASSERT_TRUE(editor->isEditing());
  const ui::Point typing = container->center();
  // The same gesture is tried with the editor active, where handlePanGueture returns at once.
  driver.drag(typing, {typing.x, typing.y - 100});
  driver.settle();
  EXPECT_EQ(container->center().y, typing.y);

  composer->deleteShiledWordTextField();
  EXPECT_EQ(editor->frame().height(), oneLine) << "an emptied caption is one line again";
}

// The configured 7 is not among the offered choices, which shows that the default is taken as it
// is until the user picks a time.
TEST_F(PreviewScreenViewControllerTest, ShowTimesComeFromTheConfigurationUntilOneIsPicked) {
  test::ScopedEngineAccess access;
  access.fake().config = {{"variables", {{"whisper_time", 7}}}};
  open();
  EXPECT_EQ(composer->showTime(), 7);
  EXPECT_EQ(shownTime(), " 7秒销毁");
  ASSERT_TRUE(driver.tap(composer->showTimeButton()));
  driver.settle();
  EXPECT_EQ(composer->showButtonsContainerView()->frame().size.height, 140);
  uitest::keepScreenshot(driver, "picture_whisper_show_times");
  // The order matters for the last case: 12009 matches no choice and keeps the 5 set by 12002 just
  // before it. That 5 is also what the label and the body must show.
  struct Case {
    int tag, seconds;
  } cases[] = {{12000, 1}, {12001, 3}, {12003, 10}, {12002, 5}, {12009, 5}};
  for (const auto& c : cases) {
    composer->setShiledTime(c.tag);
    EXPECT_EQ(composer->showTime(), c.seconds) << c.tag;
  }
  EXPECT_EQ(shownTime(), " 5秒销毁");
  ASSERT_TRUE(driver.tap(Composer::kSendTitle));
  driver.settle();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body["time_left"], 5);
}

TEST_F(PreviewScreenViewControllerTest, ChoosingAChipMovesTheRingAndTheSameChipOnlyCloses) {
  open();
  const int first = Composer::kFirstChipTag, third = Composer::kFirstChipTag + 2;
  ASSERT_TRUE(driver.tap(Composer::kDrawTitle));
  driver.settle();
  EXPECT_FALSE(composer->colorPad()->isHidden());
  EXPECT_EQ(composer->colorPad()->frame(), ui::Rect(0, 53, 320, 45));
  // Read before the tap, while the third chip still fills its slot. The ring must take over
  // exactly this frame once the chip has shrunk.
  const ui::Rect thirdSlot = composer->chip(third)->frame();
  ASSERT_TRUE(driver.tap(composer->chip(third)));
  driver.settle();
  EXPECT_EQ(composer->scratchPadView()->drawColor, composer->chip(third)->backgroundColor());
  EXPECT_EQ(composer->colorPad()->viewWithTag(Composer::kRingTag)->frame(), thirdSlot);
  // The chosen chip is inset by 3 on each side, and the former one has grown back to a full slot
  // of 32x23.
  EXPECT_EQ(composer->chip(third)->frame().size, (ui::Size{26, 17}));
  EXPECT_EQ(composer->chip(first)->frame().size, (ui::Size{32, 23}));
  EXPECT_EQ(composer->lastColorButtonTag(), third);
  EXPECT_TRUE(composer->colorPad()->isHidden()) << "closed after the choice";

  ASSERT_TRUE(driver.tap(Composer::kDrawTitle));
  driver.settle();
  composer->scratchPadView()->drawColor = ui::Color::black();
  ASSERT_TRUE(driver.tap(composer->chip(third)));
  driver.settle();
  EXPECT_EQ(composer->scratchPadView()->drawColor, composer->chip(third)->backgroundColor()) << "ink set again";
  EXPECT_EQ(composer->colorPad()->viewWithTag(Composer::kRingTag)->frame(), thirdSlot);
  EXPECT_TRUE(composer->colorPad()->isHidden());
}

// Runs two composers in turn: a group one that shields members and a union one that hides the
// shield button and asks for groups when sending.
TEST_F(PreviewScreenViewControllerTest, GroupWhispersShieldMembersAndUnionsChooseGroups) {
  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupId("300");
  open([&](Composer& c) {
    // An empty user id and a false bUnion together make the shield button visible.
    c.userID = "";
    c.groupInfo = group;
  });
  ASSERT_FALSE(composer->shiledButton()->isHidden());
  ASSERT_TRUE(driver.tap(composer->shiledButton()));
  driver.settle();
  auto picker = std::dynamic_pointer_cast<KRPlaceholderScreen>(composer->presentedViewController());
  ASSERT_TRUE(picker);
  auto* args = picker->args(KRScreenFactories::kGroupMemberSelect);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->sourceType, 1);
  // The third member has an empty id and must not leave a trailing comma in the text.
  args->didSelectContacts({test::groupMember("11"), test::groupMember("12"), test::groupMember("")});
  driver.settle();
  EXPECT_EQ(composer->conbineShieldMembersUIDs(), "11,12");
  EXPECT_EQ(composer->shiledButton()->imageForState(ui::ControlState::Normal),
            ui::Image::named(Composer::kMembersChosen));
  ASSERT_TRUE(driver.tap(Composer::kSendTitle));
  driver.settle();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body["shield_members"], "11,12");

  std::vector<std::string> groups;
  bool closed = false;
  // A fresh composer, so the members picked in the first one must not turn up in its body.
  open([&](Composer& c) {
    c.userID = "";
    c.bUnion = true;
    c.groupInfo = group;
    c.setSendWhisperToUnionCallBack(
        [&](const std::shared_ptr<ui::Image>&, const Json& body, const std::vector<std::string>& ids) {
          groups = ids;
          // Stays false if the callback does not run, so the last check proves both the call and
          // that it came after the dismissal.
          closed = opener->presentedViewController() == nullptr;
          EXPECT_EQ(body["shield_members"], "");
        });
  });
  EXPECT_TRUE(composer->shiledButton()->isHidden());
  ASSERT_TRUE(driver.tap(Composer::kSendTitle));
  driver.settle();
  // Sending has not closed the composer yet; the group chooser now sits on top of it.
  auto chooser = std::dynamic_pointer_cast<KRPlaceholderScreen>(composer->presentedViewController());
  ASSERT_TRUE(chooser);
  auto* unionArgs = chooser->args(KRScreenFactories::kUnionGroupsManage);
  ASSERT_TRUE(unionArgs);
  EXPECT_EQ(unionArgs->mode, 8);
  EXPECT_EQ(unionArgs->unionId, "300");
  // Copied out before the chooser is dismissed, so the callback can be used after the chooser has
  // gone.
  auto send = unionArgs->sendToGroups;
  chooser->dismissViewController(true);
  driver.settle();
  // The composer is still presented at this point, so it can dismiss itself and then hand over the
  // chosen ids.
  send({"301"});
  driver.settle();
  EXPECT_EQ(groups, std::vector<std::string>{"301"});
  EXPECT_TRUE(closed);
}

}  // namespace preview_screen_view_controller_test
}  // namespace parlix
