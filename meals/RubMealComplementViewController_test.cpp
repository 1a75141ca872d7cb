// The meal completion screen as a person uses it, against recorded requests
// in mock time: the description's limit (Chinese, Latin, composed text), the
// tags given by the opener or suggested by the service, custom tags, at most
// four pictures (unreadable files among the given ones left out), and
// finishing: the files, then the pop, then the block. Nothing in the
// application opens the screen yet, so it is pushed directly.

#include "meals/RubMealComplementViewController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "Utils/Controllers/KRNavigationController.h"
#include "data/test/SignedInDataTest.h"
#include "meals/MealExpressionInput.h"
#include "media/HNAssetPickerController.h"
#include "media/KRVTPhotoBrowser.h"
#include "platform/av/CaptureDevice.h"
#include "platform/base/FileUtil.h"
#include "platform/net/Reachability.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/GridView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace rub_meal_complement_view_controller_test {

namespace fs = std::filesystem;
using nlohmann::json;
using Screen = RubMealComplementViewController;
using testing::ElementsAre;
using testing::IsEmpty;

// Used with sentTo to pick out the suggestion requests; an empty result is how a test proves that
// none was sent.
constexpr const char* kTags = "/cengfan/gettags";

// Joins whole units, so a multi-byte Chinese character is never split; zero times gives an empty
// string.
std::string repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// Each test gets a fresh screen that is built but not yet pushed, so it can fill in the opener's
// fields first and then call open(). What the screen hands over on finishing lands in heard.
class RubMealComplementTest : public test::SignedInDataTest {
 protected:
  // The base class goes first because the account and its recorded requests must exist before the
  // user record is set. Network status, camera state and screen size are process-wide settings, so
  // they are fixed here rather than inherited from whichever test ran before.
  void SetUp() override {
    SignedInDataTest::SetUp();
    uitest::UIDriver::resetUIState();
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    setUserRecord({{"nickname", "阿明"}});
    ui::Screen::mainScreen().setSize({320, 568});
    av::CaptureDevice::setCameraAvailable(true);
    av::CaptureDevice::setAuthorizationStatus(av::CaptureAuthorizationStatus::Authorized);
    // A plain controller sits at the root, so the tested screen is the second one. A stack of one
    // therefore means that the screen has been popped.
    nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    screen = std::make_shared<Screen>();
    // The stack depth is taken inside the block, at the moment of the call; reading it after the
    // test has settled could not tell whether the pop came before the block or after it.
    screen->rubMealPublicCallBack = [this](const std::vector<std::string>& tags,
                                           const std::optional<std::vector<std::string>>& paths,
                                           const std::string& text) {
      heard.push_back({tags, paths, text, nav->viewControllers().size()});
    };
  }
  // The root controller is detached before the window is released, and the overrides made in SetUp
  // are undone before the base class tears down the account. Alerts are removed silently so that
  // none is left for the next test to count.
  void TearDown() override {
    screen.reset();
    if (window) window->setRootViewController(nullptr);
    window.reset();
    nav.reset();
    ui::AlertView::removeAllSilently();
    net::Reachability::setTestStatus(std::nullopt);
    av::CaptureDevice::resetForTesting();
    uitest::UIDriver::resetUIState();
    SignedInDataTest::TearDown();
  }

  // Tags, text and picture paths have to be set on the screen before this call, as the tests do;
  // the checks that follow read what the screen made of them on opening.
  void open() {
    nav->pushViewController(screen, false);
    driver.settle();
  }
  // Insists on exactly one suggestion request so far, so it serves only the first screen of a test
  // that opens without tags. A failed ASSERT here leaves just this helper, which is why callers
  // wrap it in ASSERT_NO_FATAL_FAILURE.
  void answerTags(const std::optional<json>& reply) {
    auto sent = sentTo(kTags);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].params, "count=3");
    ASSERT_NO_FATAL_FAILURE(answer(sent[0].tag, reply));
    driver.settle();
  }
  // Returns all messages rather than the first, so comparing with a one-element list also proves
  // that no second alert is up.
  std::vector<std::string> alertMessages() const {
    std::vector<std::string> out;
    for (const auto& a : ui::AlertView::visibleAlerts()) out.push_back(a->message());
    return out;
  }
  void closeAlert() { ASSERT_TRUE(driver.tapAlertButton("确定")); }
  // Offered tags that show selected.
  std::vector<std::string> highlightedTags() const {
    // Read from the buttons and not from selectTagsArray, so that a test can compare what is drawn
    // with what is stored and notice when the two part.
    std::vector<std::string> out;
    for (const auto& b : screen->hotTagView->tagButtons())
      if (b->isSelected()) out.push_back(b->titleForState(ui::ControlState::Normal));
    return out;
  }
  // Finds a button by its exact title and gives null when no such tag is offered.
  std::shared_ptr<ui::Button> tagButton(const std::string& tag) const {
    for (const auto& b : screen->hotTagView->tagButtons())
      if (b->titleForState(ui::ControlState::Normal) == tag) return b;
    return nullptr;
  }
  // The check is an EXPECT because ASSERT cannot be used in a function that returns a value; the
  // path comes back even if the write failed. JPEG loses detail, so tests recognise these pictures
  // by their sizes, not their pixels.
  std::string writePicture(const std::string& name, ui::Color color, ui::Size size) {
    const std::string path = accountFile(name);
    EXPECT_TRUE(base::file::writeAtomically(path, ui::Image::withColor(color, size)->jpegData(0.9)));
    return path;
  }
  // Lies inside the signed-in account's files; one test expects the written pictures below it,
  // another that it does not exist at all.
  std::string queueFolder() const { return accountFile(std::string(Screen::kQueueFolder)); }

  // One call of the finishing block. Absent paths mean that there were no pictures, which is kept
  // apart from a list that happens to be empty.
  struct Heard {
    std::vector<std::string> tags;
    std::optional<std::vector<std::string>> paths;
    std::string text;
    size_t stackDepth = 0;
  };
  // A list and not a single slot, so that a block called twice would show as a size of two.
  std::vector<Heard> heard;
  std::shared_ptr<KRNavigationController> nav;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<Screen> screen;
  // Can be built from env_ here because the base class is constructed before this class's members.
  uitest::UIDriver driver{env_};
};

// One table for the limit of 140 counted characters: a Chinese character
// counts one, a Latin letter a half; composed text is cut only once it is
// committed.
TEST_F(RubMealComplementTest, TheDescriptionStopsAt140CountedCharacters) {
  // The sum is rounded up to whole characters before it is taken from 140. In the mixed case 130 +
  // 3 × 0.5 = 131.5 counts 132 and leaves 8; 279 letters make 139.5, which counts 140 and leaves
  // 0. The 281st letter would make 140.5, so the text is cut to 280.
  struct Case {
    const char* name;
    std::string typed;
    // In the composed case 139 + 3 = 142 characters stand while composing; committing cuts the
    // last two and keeps 你. Empty means that the case skips composing.
    std::string marked;  // composed after typing, then committed
    std::string expected;
    int remain;
  } cases[] = {
      {"chinese", repeat("饭", 141), "", repeat("饭", 140), 0},
      {"latin 279 counts 140", repeat("a", 279), "", repeat("a", 279), 0},
      {"latin 280th still fits", repeat("a", 281), "", repeat("a", 280), 0},
      {"mixed", repeat("饭", 130) + "abc", "", repeat("饭", 130) + "abc", 8},
      {"composed", repeat("饭", 139), "你好吗", repeat("饭", 139) + "你", 0},
  };
  // With a tag given the screen asks for no suggestions, so this test has no request to answer.
  screen->tagArray = {"火锅"};
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one screen. The delegate call is made by hand so that the counter and the
    // placeholder follow the cleared text before the next case types.
    screen->descTextView->setText("");
    screen->textViewDidChange(*screen->descTextView);
    EXPECT_FALSE(screen->placeholderLabel->isHidden());
    ASSERT_TRUE(driver.tap(screen->descTextView));
    ASSERT_TRUE(driver.typeText(c.typed));
    if (!c.marked.empty()) {
      ASSERT_TRUE(driver.setMarkedText(c.marked));
      // The prefix is spelled out, so this line fits only a case whose typed text is 139 times 饭.
      EXPECT_EQ(screen->descTextView->text(), repeat("饭", 139) + c.marked) << "not cut while composing";
      ASSERT_TRUE(driver.unmarkText());
    }
    EXPECT_EQ(screen->descTextView->text(), c.expected);
    EXPECT_EQ(screen->remainTextNum, c.remain);
    EXPECT_EQ(screen->remainNumLabel->text(), std::to_string(c.remain));
    EXPECT_TRUE(screen->placeholderLabel->isHidden());
  }
}

TEST_F(RubMealComplementTest, TheBarRidesOnTheKeyboardAndExpressionsGoInAtTheCaret) {
  screen->tagArray = {"火锅"};
  open();
  ASSERT_TRUE(driver.tap(screen->descTextView));
  ASSERT_TRUE(driver.typeText("好"));
  auto panel = screen->expressionInput->panel;
  EXPECT_DOUBLE_EQ(panel->toolbar->frame().maxY(), screen->expressionInput->keyboardBounds.y() + 42) << "just above the keyboard";
  EXPECT_GE(screen->mainScrollView->contentOffset().y, 0);

  // The icon button swaps the keyboard for the expression panel: the text view gives up focus, the
  // panel stands on the bottom edge of the view and the toolbar sits directly on top of it.
  ASSERT_TRUE(driver.tap(panel->iconButton));
  EXPECT_TRUE(screen->isExpressionOn());
  EXPECT_FALSE(screen->descTextView->isFirstResponder());
  const double h = screen->view()->bounds().height();
  EXPECT_DOUBLE_EQ(panel->panel->frame().maxY(), h);
  EXPECT_DOUBLE_EQ(panel->toolbar->frame().maxY(), panel->panel->frame().y());
  // The panel's callbacks are called directly instead of tapping single faces, so the test does
  // not depend on how the faces are laid out.
  screen->selectExpressionText("[微笑]");
  EXPECT_EQ(screen->descTextView->text(), "好[微笑]");
  ASSERT_TRUE(driver.tap(panel->face2Button));
  screen->selectedFacialView("😀");
  EXPECT_EQ(screen->descTextView->text(), "好[微笑]😀");
  uitest::keepScreenshot(driver, "rub_meal_complement_emoji");
  // The delete key arrives through the same callback as a face, told apart by its text. The first
  // call takes 😀, the second the whole of [微笑] with its brackets, leaving 好.
  screen->selectedFacialView("删除");
  screen->selectedFacialView("删除");
  EXPECT_EQ(screen->descTextView->text(), "好") << "a whole expression goes at once";

  // Touching the tag cloud outside a tag closes the panel.
  screen->didTouchHotView();
  // The closing takes mock time, so the clock has to move before the panel's final place is read.
  driver.env().advance(1);
  driver.settle();
  EXPECT_FALSE(screen->isExpressionOn());
  // A top edge equal to the view's height puts the panel entirely below the visible area.
  EXPECT_DOUBLE_EQ(panel->panel->frame().y(), h);
}

TEST_F(RubMealComplementTest, TagsGivenByTheOpenerAreAllChosenAndNoneAreFetched) {
  screen->tagArray = {"火锅", "K歌"};
  open();
  EXPECT_THAT(sentTo(kTags), IsEmpty());
  ASSERT_TRUE(screen->hotTagView);
  // The add entry follows the real tags in the cloud's list, so every expected list of offered
  // tags ends with it.
  EXPECT_THAT(screen->hotTagView->hotTags(), ElementsAre("火锅", "K歌", "自定义添加标签"));
  EXPECT_THAT(highlightedTags(), ElementsAre("火锅", "K歌"));
  EXPECT_DOUBLE_EQ(screen->hotTagView->frame().y(), screen->inputContainerView->frame().maxY());
  // Tapping a chosen tag takes it back, both in the stored list and on the button.
  ASSERT_TRUE(driver.tap(tagButton("火锅")));
  EXPECT_THAT(screen->selectTagsArray, ElementsAre("K歌"));
  EXPECT_THAT(highlightedTags(), ElementsAre("K歌"));
}

TEST_F(RubMealComplementTest, WithoutTagsThreeAreSuggestedAndAFailureIsSaid) {
  open();
  // Suggested tags are only offered, in the order of the reply; nothing is chosen until the user
  // taps.
  ASSERT_NO_FATAL_FAILURE(answerTags(json{{"apistatus", 1}, {"result", {"撸串", "桌游", "爬山"}}}));
  ASSERT_TRUE(screen->hotTagView);
  EXPECT_THAT(screen->hotTagView->hotTags(), ElementsAre("撸串", "桌游", "爬山", "自定义添加标签"));
  EXPECT_THAT(highlightedTags(), IsEmpty());
  ASSERT_TRUE(driver.tap(tagButton("桌游")));
  EXPECT_THAT(screen->selectTagsArray, ElementsAre("桌游"));
  ASSERT_TRUE(driver.tap(tagButton("自定义添加标签")));
  EXPECT_TRUE(driver.isShowing("自定义乐趣标签"));
  EXPECT_THAT(screen->selectTagsArray, ElementsAre("桌游")) << "the add entry is never chosen";

  // A second screen is pushed over the first, whose request stays in the record. So two requests
  // are expected and the new one is at index 1, which is also why answerTags, wanting exactly one,
  // cannot be used here.
  auto failing = std::make_shared<Screen>();
  nav->pushViewController(failing, false);
  driver.settle();
  auto sent = sentTo(kTags);
  ASSERT_EQ(sent.size(), 2u);
  // No reply at all stands for a lost connection: the screen shows the network message and builds
  // no tag cloud.
  ASSERT_NO_FATAL_FAILURE(answer(sent[1].tag, std::nullopt));
  driver.settle();
  EXPECT_THAT(alertMessages(), ElementsAre("请检查网络连接是否正常"));
  EXPECT_FALSE(failing->hotTagView);
}

TEST_F(RubMealComplementTest, CustomTagsAndTheFiveTagLimit) {
  screen->tagArray = {"火锅", "K歌", "桌游"};
  open();
  // The cases run on one screen and build on each other, so their order matters: a refused input
  // must leave the lists exactly as the case before it left them.
  struct Case {
    // Letters count whole here, unlike in the description: abcdef has six and is over five. In a
    // list split at spaces one overlong tag refuses the whole input, so ab is not added either. A
    // lone duplicate raises an alert, while a duplicate among several does not.
    const char* input;
    std::vector<std::string> offered;   // without the add entry
    // Kept in the order of choosing. In the last case four are chosen already, 爬山 becomes the
    // fifth, 火锅 keeps its first place here though it moves in the offered list, and 看海 finds no
    // room.
    std::vector<std::string> selected;
    const char* alert;
  } cases[] = {
      {"火锅", {"火锅", "K歌", "桌游"}, {"火锅", "K歌", "桌游"}, "已经有这个标签"},
      {"abcdef", {"火锅", "K歌", "桌游"}, {"火锅", "K歌", "桌游"}, "标签最大长度为5"},
      {"ab abcdef", {"火锅", "K歌", "桌游"}, {"火锅", "K歌", "桌游"}, "每个标签最大长度为5"},
      {"  撸串  ", {"火锅", "K歌", "桌游", "撸串"}, {"火锅", "K歌", "桌游", "撸串"}, nullptr},
      // The fifth is chosen, the sixth only offered; an offered one moves to the end.
      {"爬山 火锅 看海", {"K歌", "桌游", "撸串", "爬山", "火锅", "看海"}, {"火锅", "K歌", "桌游", "撸串", "爬山"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    screen->addCustomTags(c.input);
    driver.settle();
    auto offered = c.offered;
    offered.emplace_back("自定义添加标签");
    EXPECT_EQ(screen->hotTagView->hotTags(), offered);
    EXPECT_EQ(screen->selectTagsArray, c.selected);
    // The alert has to be closed before the next case, or its message would still be there when
    // that case looks.
    if (c.alert) {
      EXPECT_THAT(alertMessages(), ElementsAre(c.alert));
      ASSERT_NO_FATAL_FAILURE(closeAlert());
    } else {
      EXPECT_THAT(alertMessages(), IsEmpty());
    }
  }
  // A sixth tap is refused: five stay chosen.
  ASSERT_TRUE(driver.tap(tagButton("看海")));
  EXPECT_THAT(alertMessages(), ElementsAre("最多选择5个乐趣标签"));
  ASSERT_NO_FATAL_FAILURE(closeAlert());
  EXPECT_EQ(screen->selectTagsArray.size(), 5u);
  EXPECT_EQ(highlightedTags().size(), 5u);
}

TEST_F(RubMealComplementTest, AtMostFourPicturesAndUnreadableFilesAreLeftOut) {
  screen->tagArray = {"火锅"};
  // This file exists but cannot be decoded, while gone.jpg is never written: two different ways
  // for a path to yield no picture. Of the four paths two remain, in their given order.
  const std::string broken = accountFile("broken.jpg");
  ASSERT_TRUE(base::file::writeAtomically(broken, std::string_view("not a picture")));
  screen->imagePaths = {writePicture("a.jpg", ui::Color::redColor(), {60, 40}), broken, accountFile("gone.jpg"),
                        writePicture("b.jpg", ui::Color::greenColor(), {40, 60})};
  open();
  auto grid = screen->imagesGridView;
  ASSERT_EQ(screen->images.size(), 2u);
  EXPECT_EQ(screen->images[1]->size(), (ui::Size{40, 60}));
  EXPECT_EQ(grid->numberOfItems(), 3) << "two pictures and the add item";

  // The pictures hold items 0 and 1, so the add item is at index 2.
  ASSERT_TRUE(driver.tap(grid->cellForItemAtIndex(2)));
  ASSERT_TRUE(driver.tapActionSheetButton("从手机相册选择"));
  auto album = std::dynamic_pointer_cast<HNAssetPickerController>(nav->presentedViewController());
  ASSERT_TRUE(album);
  EXPECT_EQ(album->maxSelectNum(), 2) << "what is left of four";
  // The album's finishing block is called directly with two made-up pictures, just as many as it
  // was allowed to return.
  std::vector<HNPickedPhoto> picked(2);
  for (auto& p : picked) p.image = ui::Image::withColor(ui::Color::darkGray(), {50, 50});
  album->onFinish(picked, false);
  driver.settle();
  EXPECT_EQ(screen->images.size(), 4u);
  EXPECT_EQ(grid->numberOfItems(), 4) << "no add item with four pictures";
  EXPECT_DOUBLE_EQ(grid->frame().height(), 84);
  // The part below the grid is placed by the grid's lower edge, so it has to move whenever the
  // grid's height changes.
  EXPECT_DOUBLE_EQ(screen->secondLabelView->frame().y(), grid->frame().maxY());

  // Deleting the fourth brings the add item back in its place.
  driver.longPress(grid->cellForItemAtIndex(0));
  ASSERT_TRUE(grid->isEditing());
  // Both the cell and its button are checked first, since the next line goes through them.
  ASSERT_TRUE(grid->cellForItemAtIndex(3) && grid->cellForItemAtIndex(3)->deleteButton());
  ASSERT_TRUE(driver.tap(grid->cellForItemAtIndex(3)->deleteButton()));
  EXPECT_EQ(screen->images.size(), 3u);
  // Still four items, but now three pictures and the add item.
  EXPECT_EQ(grid->numberOfItems(), 4);
  EXPECT_FALSE(grid->cellForItemAtIndex(3)->deleteButton()) << "the add item cannot be deleted";

  // Dragging the screen ends both the typing and the edit mode.
  ASSERT_TRUE(grid->isEditing());
  ASSERT_TRUE(driver.tap(screen->descTextView));
  ASSERT_TRUE(screen->descTextView->isFirstResponder());
  driver.drag({160, 500}, {160, 440});
  driver.settle();
  EXPECT_FALSE(grid->isEditing());
  EXPECT_FALSE(screen->descTextView->isFirstResponder());

  // The browser opens at the tapped picture; its 删除 takes that one.
  const auto second = screen->images[1];
  ASSERT_TRUE(driver.tap(grid->cellForItemAtIndex(1)));
  auto browser = std::dynamic_pointer_cast<KRVTPhotoBrowser>(nav->topViewController());
  ASSERT_TRUE(browser);
  EXPECT_EQ(browser->currentPageIndex(), 1);
  EXPECT_EQ(screen->goalFrameForIndex(1).size, (ui::Size{70, 70}));
  ASSERT_TRUE(browser->titleBarMenuButton());
  ASSERT_TRUE(driver.tap(browser->titleBarMenuButton()));
  ASSERT_EQ(screen->images.size(), 2u);
  EXPECT_NE(screen->images[0], second);
  EXPECT_NE(screen->images[1], second);
  // The browser stays open and has to count the shortened list, or it would page to a picture that
  // is gone.
  EXPECT_EQ(browser->numberOfPhotos(), 2);
}

TEST_F(RubMealComplementTest, FinishingWritesThePicturesThenPopsThenCallsTheBlock) {
  screen->tagArray = {"火锅", "K歌"};
  screen->descString = "七点见";
  screen->imagePaths = {writePicture("a.jpg", ui::Color::redColor(), {60, 40}),
                        writePicture("b.jpg", ui::Color::greenColor(), {40, 60})};
  open();
  EXPECT_EQ(screen->descTextView->text(), "七点见");
  EXPECT_TRUE(screen->placeholderLabel->isHidden());
  // Three characters were handed in by the opener: 140 - 3 = 137, so the counter is right before
  // anything is typed.
  EXPECT_EQ(screen->remainTextNum, 137);
  uitest::keepScreenshot(driver, "rub_meal_complement");
  ASSERT_TRUE(driver.tap(screen->titleNavBarRightBtn));
  driver.settle();

  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].stackDepth, 1u) << "the block runs once the screen is popped";
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_THAT(heard[0].tags, ElementsAre("火锅", "K歌"));
  EXPECT_EQ(heard[0].text, "七点见");
  ASSERT_TRUE(heard[0].paths);
  ASSERT_EQ(heard[0].paths->size(), 2u);
  const ui::Size sizes[] = {{60, 40}, {40, 60}};
  // Each file is named by its position, 0 and 1, without an extension. The two pictures have
  // different sizes, so comparing sizes after decoding proves that the order was kept as well as
  // that the files are readable.
  for (size_t i = 0; i < 2; ++i) {
    const fs::path path = (*heard[0].paths)[i];
    EXPECT_EQ(path.filename(), std::to_string(i));
    EXPECT_EQ(path.parent_path().filename(), "images");
    // Between the queue folder and images lies one more folder, whose name is left open here.
    EXPECT_EQ(path.parent_path().parent_path().parent_path(), fs::path(queueFolder()));
    auto data = base::file::readData(path.string());
    ASSERT_TRUE(data);
    auto image = ui::Image::fromData(*data);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), sizes[i]);
  }
}

TEST_F(RubMealComplementTest, FinishingWithoutPicturesHandsNoPathsAndWritesNoFolder) {
  screen->tagArray = {"火锅"};
  // This is the placeholder's own wording, handed in as if it were a description.
  screen->descString = "简单说点什么吧";
  open();
  EXPECT_EQ(screen->descTextView->text(), "") << "the placeholder text counts as empty";
  EXPECT_FALSE(screen->placeholderLabel->isHidden());
  EXPECT_EQ(screen->remainTextNum, 140);
  ASSERT_TRUE(driver.tap(screen->titleNavBarRightBtn));
  driver.settle();
  ASSERT_EQ(heard.size(), 1u);
  // No pictures means no list at all, not an empty one, so a receiver has to test for it before
  // reading.
  EXPECT_FALSE(heard[0].paths);
  EXPECT_EQ(heard[0].text, "");
  EXPECT_THAT(heard[0].tags, ElementsAre("火锅"));
  EXPECT_EQ(heard[0].stackDepth, 1u);
  EXPECT_FALSE(fs::exists(queueFolder()));
}

TEST_F(RubMealComplementTest, LeavingAsksOnlyWhenSomethingWasAdded) {
  open();
  // Suggestions that merely arrive do not count as something added; without a choice, text or
  // picture the screen leaves at once.
  ASSERT_NO_FATAL_FAILURE(answerTags(json{{"apistatus", 1}, {"result", {"撸串"}}}));
  screen->backAction(nullptr);
  driver.settle();
  EXPECT_THAT(alertMessages(), IsEmpty());
  EXPECT_EQ(nav->viewControllers().size(), 1u);

  // The first screen has been popped, so the second half needs a new one.
  screen = std::make_shared<Screen>();
  // Tags from the opener are chosen from the start, which is enough to make leaving ask.
  screen->tagArray = {"火锅"};
  open();
  screen->backAction(nullptr);
  driver.settle();
  EXPECT_THAT(alertMessages(), ElementsAre("确定要放弃本次操作?"));
  ASSERT_NO_FATAL_FAILURE(closeAlert());
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_TRUE(heard.empty()) << "leaving hands nothing over";
}

}  // namespace rub_meal_complement_view_controller_test
}  // namespace parlix
