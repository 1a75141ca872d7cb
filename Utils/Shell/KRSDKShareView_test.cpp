// The share confirm panel: its layout, the answers it gives, and the comment
// box with the keyboard and the expression pages, used the way a person does.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Utils/Controllers/test/ShellScreenTest.h"
#include "Utils/Shell/KRSDKShareSucessView.h"
#include "Utils/Shell/KRSDKShareView.h"
#include "Utils/Views/KRExpressionPanel.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace parlix {
namespace krsdk_share_view_test {

// Tests that use this picture put it into the image cache first, so it is found without a working
// server.
constexpr const char* kCachedPicture = "http://127.0.0.1:1/share-thumb.png";
// Never put into the cache, so loading fails and the placeholder is what remains.
constexpr const char* kUnreachablePicture = "http://127.0.0.1:1/gone.png";

// One call of the share block. The key window is taken during the call because afterwards it no
// longer tells whether the panel had closed before answering.
struct Answer {
  bool shared = false;
  std::optional<std::string> comment;
  // The key window while the block ran.
  std::shared_ptr<ui::Window> keyWindow;
};

// Puts a plain screen under the panel and collects what the blocks report. The recording blocks
// refer to the fixture, so the panels must not answer after the test ends.
class ShareViewTest : public test::ShellScreenTest {
 protected:
  void SetUp() override {
    // A picture left by an earlier test would make an address load that should fail, so the cache
    // is emptied before and after.
    ui::ImageCache::purgeSharedInstance();
    auto root = std::make_shared<ui::ViewController>();
    root->setTitle("聊天");
    showInNavigation(root);
    // Something visible below the panel, so the dimming shows in the screenshots.
    auto label = std::make_shared<ui::Label>(ui::Rect{20, 100, 280, 30});
    label->setText("下面的屏幕");
    root->view()->setBackgroundColor(ui::Color::whiteColor());
    root->view()->addSubview(label);
    driver.settle();
  }
  void TearDown() override { ui::ImageCache::purgeSharedInstance(); }

  KRSDKShareView::ShareBlock recordShare() {
    return [this](bool shared, const std::optional<std::string>& comment) {
      // Appends rather than overwrites, so a block that runs twice shows up as two answers.
      answers.push_back({shared, comment, ui::Application::shared().keyWindow()});
    };
  }
  KRSDKShareView::StayBlock recordStay() {
    return [this](bool stay) { stays.push_back(stay); };
  }
  std::shared_ptr<KRSDKShareView> showPanel(std::shared_ptr<KRSDKShareView> panel) {
    // Settles before returning, so the tests look at final positions and not at a view on its way.
    panel->show();
    driver.settle();
    return panel;
  }
  double screenHeight() const { return ui::Screen::mainScreen().bounds().height(); }
  double screenCentreY() const { return screenHeight() / 2; }

  base::test::ScopedSandbox sandbox;
  std::vector<Answer> answers;
  std::vector<bool> stays;
};

// ---- Layout ------------------------------------------------------------------------------------

TEST_F(ShareViewTest, TextsPictureAndBoxAreLaidOutFromTheTop) {
  // One unbroken run of 400 letters needs far more than 72 points at the panel's text widths, so
  // both height limits come into play.
  const std::string longText(400, 'w');
  // Must be stored before the panel is made, because the layout asks the loader for the picture
  // right away.
  ASSERT_TRUE(ui::ImageCache::shared().store(kCachedPicture,
                                             ui::Image::withColor(ui::Color::rgb255(200, 60, 60), {40, 40})->pngData()));
  // None uses the overload without a picture, while Empty passes an empty address to
  // makeWithImageUrl; both must give the same plain layout.
  enum class Picture { None, Cached, Unreachable, Empty };
  struct Case {
    const char* name;
    std::string title, subTitle;
    Picture picture;
    bool comment;
    bool titleShown;
    std::string subShown;
    ui::Rect subFrame;       // height 0: not checked
    double height;           // of the panel
  };
  // The widths in the table follow from these: W - 22 = 268 for text across the panel, and W - 108
  // = 182 beside a picture, where 108 is 97 on the left and 11 on the right.
  const double W = KRSDKShareView::kWidth, box = KRSDKShareView::kCommentHeight, bar = KRSDKShareView::kBarHeight;
  // The fixed heights come to 38 + 51 + 11 + 50 = 150, 11 + 72 + 11 + 80 + 50 = 224, 97 + 80 + 50
  // = 227 and 97 + 50 = 147. Cases with short text leave the height at 0, since it depends on the
  // font.
  const Case cases[] = {
      {"subtitle alone", "", "一段文字", Picture::None, false, false, "一段文字", {11, 11, W - 22, 0}, 0},
      {"title with an empty subtitle moves down", "只有标题", "", Picture::None, false, false, "只有标题",
       {11, 11, W - 22, 0}, 0},
      {"title and subtitle", "标题", "副标题", Picture::None, true, true, "副标题", {11, 38, W - 22, 0}, 0},
      {"long subtitle after a title is cut at 51", "标题", longText, Picture::None, false, true, longText,
       {11, 38, W - 22, 51}, 38 + 51 + 11 + bar},
      {"long subtitle alone is cut at 72", "", longText, Picture::None, true, false, longText,
       {11, 11, W - 22, 72}, 11 + 72 + 11 + box + bar},
      {"picture with title: subtitle to the picture's bottom", "标题", "副标题", Picture::Cached, true, true,
       "副标题", {97, 38, W - 108, 48}, 97 + box + bar},
      {"picture without title", "", longText, Picture::Unreachable, false, false, longText, {97, 11, W - 108, 75},
       97 + bar},
      {"an empty address is no picture", "", "文字", Picture::Empty, false, false, "文字", {11, 11, W - 22, 0}, 0},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message, as all cases share the same checks.
    SCOPED_TRACE(c.name);
    std::shared_ptr<KRSDKShareView> panel;
    if (c.picture == Picture::None) {
      panel = KRSDKShareView::make(c.title, c.subTitle, "应用", c.comment, recordShare(), nullptr);
    } else {
      // The third choice is the empty address, which has to count as no picture.
      const std::string url = c.picture == Picture::Cached      ? kCachedPicture
                              : c.picture == Picture::Unreachable ? kUnreachablePicture
                                                                  : "";
      panel = KRSDKShareView::makeWithImageUrl(c.title, c.subTitle, "应用", url, c.comment, recordShare(), nullptr);
    }
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->backgroundColor(), ui::Color::rgb255(242, 242, 242));
    EXPECT_EQ(panel->layer().cornerRadius, 3);
    // A title given without a subtitle must not leave a title label behind, since its text has
    // moved to the subtitle.
    EXPECT_EQ(panel->titleLabel != nullptr, c.titleShown);
    if (panel->titleLabel) {
      // Title and subtitle share the left edge and the width, so the expected frame borrows both
      // from the subtitle's and fixes only the top at 11 and the height at 21.
      EXPECT_EQ(panel->titleLabel->frame(), (ui::Rect{c.subFrame.x(), 11, c.subFrame.width(), 21}));
      EXPECT_EQ(panel->titleLabel->font(), ui::Font::boldSystemFont(16));
    }
    ASSERT_TRUE(panel->subTitleLabel);
    EXPECT_EQ(panel->subTitleLabel->text(), c.subShown);
    EXPECT_EQ(panel->subTitleLabel->font(), ui::Font::systemFont(14));
    EXPECT_EQ(panel->subTitleLabel->numberOfLines(), 0);
    const ui::Rect sub = panel->subTitleLabel->frame();
    EXPECT_EQ(sub.origin, c.subFrame.origin);
    EXPECT_EQ(sub.width(), c.subFrame.width());
    // Checked just where the limit or the picture decides the height, not the font.
    if (c.subFrame.height() > 0) EXPECT_EQ(sub.height(), c.subFrame.height());

    const bool picture = c.picture == Picture::Cached || c.picture == Picture::Unreachable;
    EXPECT_EQ(panel->isShowImageAvatar, picture);
    EXPECT_EQ(panel->avatarImageView != nullptr, picture);
    if (panel->avatarImageView) {
      EXPECT_EQ(panel->avatarImageView->frame(), (ui::Rect{11, 11, 75, 75}));
      EXPECT_EQ(panel->avatarImageView->contentMode(), ui::ContentMode::ScaleAspectFill);
      // Gives the loader time to finish or fail before the picture is looked at.
      driver.settle();
      auto image = panel->avatarImageView->image();
      ASSERT_TRUE(image);
      if (c.picture == Picture::Cached) {
        // The size of the stored picture itself, not of the 75 point view, so the placeholder
        // cannot pass for it.
        EXPECT_EQ(image->size(), (ui::Size{40, 40})) << "the cached picture";
      } else {
        EXPECT_EQ(image, ui::Image::named(KRSDKShareView::kPicturePlaceholder)) << "the placeholder stays";
      }
    }

    // The box and the bar follow the texts; the panel ends with the bar.
    const double textsEnd = picture ? 97 : sub.maxY() + 11;
    // The container always exists, so having a parent is the sign that the comment box is part of
    // the panel.
    EXPECT_EQ(panel->textViewContainer->superview() != nullptr, c.comment);
    if (c.comment) EXPECT_EQ(panel->textViewContainer->frame().y(), textsEnd);
    // Without a box the bar moves up into its place: for a picture it starts at 97 instead of 177.
    EXPECT_EQ(panel->bottomView->frame().y(), textsEnd + (c.comment ? box : 0));
    EXPECT_EQ(panel->frame().height(), panel->bottomView->frame().maxY());
    if (c.height > 0) EXPECT_EQ(panel->frame().height(), c.height);
  }
}

// Covers the overload that takes encoded bytes, once with a real picture and once with four bytes
// that do not decode.
TEST_F(ShareViewTest, APictureGivenAsBytesIsShownAndUndecodableBytesAreNone) {
  // Sides of 30 and 20 differ, so swapped or squared dimensions would be noticed.
  auto png = ui::Image::withColor(ui::Color::rgb255(20, 120, 200), {30, 20})->pngData();
  auto panel = KRSDKShareView::make("标题", "副标题", "应用", png, false, recordShare(), nullptr);
  ASSERT_TRUE(panel->avatarImageView);
  ASSERT_TRUE(panel->avatarImageView->image());
  EXPECT_EQ(panel->avatarImageView->image()->size(), (ui::Size{30, 20}));
  EXPECT_EQ(panel->titleLabel->frame().x(), 97);

  auto broken = KRSDKShareView::make("标题", "副标题", "应用", base::Data{'n', 'o', 'p', 'e'}, false, recordShare(),
                                     nullptr);
  // The panel still appears, laid out as if no picture had been given: the title starts at 11
  // instead of 97.
  EXPECT_FALSE(broken->isShowImageAvatar);
  EXPECT_FALSE(broken->avatarImageView);
  EXPECT_EQ(broken->titleLabel->frame().x(), 11);
}

// ---- Window and answers ------------------------------------------------------------------------

TEST_F(ShareViewTest, TheWindowDimsTheScreenAtAlertLevelAndGivesTheKeyWindowBack) {
  auto panel = showPanel(KRSDKShareView::make("标题", "副标题", "应用", true, recordShare(), nullptr));
  ASSERT_TRUE(panel->showWindow);
  // show() has to note the fixture's window before its own becomes the key window.
  EXPECT_EQ(panel->oldWindow, window);
  EXPECT_EQ(ui::Application::shared().keyWindow(), panel->showWindow);
  EXPECT_EQ(panel->showWindow->windowLevel(), ui::kWindowLevelAlert);
  EXPECT_EQ(panel->showWindow->backgroundColor(), ui::Color::rgba(0, 0, 0, 0.8));
  EXPECT_EQ(panel->showWindow->bounds(), ui::Screen::mainScreen().bounds());
  // The height differs from case to case, so the centre is compared and not the top edge.
  EXPECT_EQ(panel->center().y, screenCentreY());
  // The expression panel and the tool bar wait just below the bottom edge.
  EXPECT_EQ(panel->expressionView->frame().y(), screenHeight());
  EXPECT_EQ(panel->expressionToolbarContainerView->frame().y(), screenHeight());
  for (const auto& button : {panel->cancleButton, panel->confirmButton}) {
    // Checks that both names lead to a real picture, since a placeholder would also be non-null.
    auto background = button->backgroundImageForState(ui::ControlState::Normal);
    ASSERT_TRUE(background);
    EXPECT_FALSE(background->isPlaceholder()) << "drawn by the picture generator";
  }

  // Closing clears the panel's own pointer, so the window is held here to see afterwards that it
  // was hidden.
  auto shown = panel->showWindow;
  ASSERT_TRUE(driver.tap("取消"));
  EXPECT_EQ(ui::Application::shared().keyWindow(), window);
  EXPECT_TRUE(shown->isHidden());
  EXPECT_FALSE(panel->showWindow);
  EXPECT_FALSE(panel->oldWindow);
  // The panel has left its window as well, so the two no longer hold each other.
  EXPECT_FALSE(panel->superview());
  EXPECT_FALSE(driver.isShowing("副标题"));
}

// Runs one whole life of a panel per case: show, type, tap, choose if asked, and then try to
// answer again.
TEST_F(ShareViewTest, EachWayOutAnswersOnceWithTheTrimmedComment) {
  struct Case {
    const char* name;
    bool comment;
    const char* typed;         // null: nothing typed
    const char* tap;           // on the panel
    bool withStay;
    const char* stayTap;       // on the after-share view, null for none
    bool shared;
    std::optional<std::string> expected;
    std::vector<bool> stays;
  };
  // The comment tells the ways out apart: nullopt for a cancel, "" for a share with nothing to
  // say, even without a comment box. The third case mixes ordinary and full-width spaces, and both
  // kinds must be trimmed.
  const Case cases[] = {
      {"cancel", true, "不发了", "取消", false, nullptr, false, std::nullopt, {}},
      {"share with a comment", true, "  你好 世界 \t", "分享", false, nullptr, true, "你好 世界", {}},
      {"only spaces are no comment", true, "   　 ", "分享", false, nullptr, true, "", {}},
      {"nothing typed", true, nullptr, "分享", false, nullptr, true, "", {}},
      {"no comment box", false, nullptr, "分享", false, nullptr, true, "", {}},
      {"share then go back", true, "好", "分享", true, "返回测试应用", true, "好", {false}},
      {"share then stay", false, nullptr, "分享", true, "留在Fenro", true, "", {true}},
      {"cancel with a stay block asks nothing", true, nullptr, "取消", true, nullptr, false, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The records belong to the fixture, so answers from the case before have to go first.
    answers.clear();
    stays.clear();
    auto panel = showPanel(KRSDKShareView::make("标题", "副标题", "测试应用", c.comment, recordShare(),
                                                c.withStay ? recordStay() : nullptr));
    EXPECT_EQ(panel->isShowShareSucessView, c.withStay);
    if (c.typed) {
      // The tap gives the field focus and brings up the keyboard; the share or cancel button is
      // then tapped with the keyboard still there.
      ASSERT_TRUE(driver.tap(panel->commentField()));
      ASSERT_TRUE(driver.typeText(c.typed));
    }
    auto shown = panel->showWindow;
    ASSERT_TRUE(driver.tap(c.tap)) << driver.dump();
    // Holds for the stay cases too: the share block has run before the user chooses where to go.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].shared, c.shared);
    EXPECT_EQ(answers[0].comment, c.expected);
    // Each way out has to send the keyboard away, also the one that keeps the window open for the
    // after-share view.
    EXPECT_FALSE(ui::Keyboard::isVisible());
    if (c.stayTap) {
      // The panel waits hidden behind the after-share view.
      ASSERT_TRUE(panel->sucessView);
      // The question appears in the panel's own window, which therefore cannot have closed yet.
      EXPECT_EQ(panel->sucessView->superview(), shown);
      EXPECT_TRUE(panel->isHidden());
      // The keyboard had pushed the panel up. Equal centres show that it went back to the middle
      // before it was hidden.
      EXPECT_EQ(panel->sucessView->center(), panel->center());
      EXPECT_TRUE(stays.empty());
      // A second confirm while the question is open must return at once, without another answer or
      // another view.
      panel->confirmShare();
      int afterShareViews = 0;
      // Adds 1 for each subview with that class name, so the sum is the number of after-share
      // views.
      for (const auto& v : shown->subviews()) afterShareViews += v->className() == "KRSDKShareSucessView";
      EXPECT_EQ(afterShareViews, 1) << "a second confirm makes no second view";
      ASSERT_TRUE(driver.tap(c.stayTap)) << driver.dump();
    } else {
      // What the block shows lands on the screen below.
      EXPECT_EQ(answers[0].keyWindow, window);
    }
    // For the cases without a choice both lists are empty, which shows that the stay block did not
    // run.
    EXPECT_EQ(stays, c.stays);
    EXPECT_TRUE(shown->isHidden());
    EXPECT_EQ(ui::Application::shared().keyWindow(), window);
    // Nothing answers twice.
    panel->cancleShare();
    // Both blocks are used up by now. Depending on the way out, this returns early or closes a
    // panel that is already closed.
    panel->confirmShare();
    if (panel->sucessView) {
      // Called directly, since the view is off the screen and its buttons can no longer be tapped.
      panel->sucessView->backToAppAction();
      panel->sucessView->stayInParlixAction();
    }
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_EQ(stays, c.stays);
  }
}

// An empty name must still give a readable button, with a general word in place of the
// application's.
TEST_F(ShareViewTest, TheAfterShareViewNamesTheApplication) {
  struct Case {
    const char* appName;
    const char* back;
  };
  for (const Case& c : {Case{"微读", "返回微读"}, Case{"", "返回应用"}}) {
    SCOPED_TRACE(c.back);
    std::vector<bool> chosen;
    // The list is declared inside the loop, so each view reports into its own.
    auto view = KRSDKShareSucessView::initWithShareAppName(c.appName, [&](bool stay) { chosen.push_back(stay); });
    ASSERT_TRUE(view);
    EXPECT_EQ(view->backBtn->titleForState(ui::ControlState::Normal), c.back);
    view->backToAppAction();
    // The second choice comes after the first was taken and must be ignored, which leaves just the
    // false from going back.
    view->stayInParlixAction();
    EXPECT_EQ(chosen, std::vector<bool>{false}) << "one answer";
  }
}

// ---- Comment box, keyboard and expressions -----------------------------------------------------

TEST_F(ShareViewTest, KeyboardAndExpressionPagesTakeTurns) {
  // Watches each going of the keyboard before the panel hears of it.
  std::weak_ptr<KRSDKShareView> watched;
  // One entry for each time the keyboard leaves, holding the switch flag as it was at that moment.
  std::vector<bool> switchingAtHide;
  auto& center = base::NotificationCenter::defaultCenter();
  // Registered before the panel is made. The test counts on observers being called in that order,
  // because the panel clears the flag when its own turn comes.
  base::ScopedObservation watch(
      center, center.addObserver(this, std::string(ui::kKeyboardWillHideNotification), nullptr,
                                 [&](const base::Notification&) {
                                   if (auto p = watched.lock()) switchingAtHide.push_back(p->isChangeEmojiAndKeyboard);
                                 }));
  auto panel = showPanel(KRSDKShareView::make("分享一个网页", "网页的介绍文字", "测试应用", true, recordShare(), nullptr));
  // Changed while the panel is on screen; the same text is expected again at the end, after typing
  // and deleting.
  panel->updateCommentPlaceHodler("给朋友留言");
  driver.settle();
  watched = panel;
  // The top position of views that wait out of sight just below the screen.
  const double bottom = screenHeight();
  const double barHeight = KRExpressionPanel::kToolbarHeight;
  // References to the views themselves, so later checks read their current frames.
  auto& bar = *panel->expressionToolbarContainerView;
  auto& faces = *panel->expressionView;
  // Worked out anew on each call, because the bar moves between the keyboard, the pages and the
  // bottom.
  auto panelBottomOverBar = [&] { return bar.frame().y() - KRSDKShareView::kMargin; };

  // The keyboard comes: the bar rides on it, the panel 11 points above the bar.
  ASSERT_TRUE(driver.tap(panel->commentField()));
  ASSERT_TRUE(ui::Keyboard::isVisible());
  // The bar's lower edge touches the keyboard's upper one.
  EXPECT_EQ(bar.frame().y(), ui::Keyboard::shownFrame().y() - barHeight);
  EXPECT_EQ(panel->frame().maxY(), panelBottomOverBar());
  EXPECT_EQ(faces.frame().y(), bottom);
  EXPECT_EQ(panel->showWindow->subviews().back(), panel->expressionToolbarContainerView) << "the bar in front";
  ASSERT_TRUE(driver.typeText("你好"));
  EXPECT_TRUE(panel->placeHodlerLabel->isHidden());
  uitest::keepScreenshot(driver, "share_panel_keyboard");

  // The switch: the keyboard goes quietly, the pages come up under the bar.
  ASSERT_TRUE(driver.tap(panel->expressionPanel->iconButton));
  EXPECT_TRUE(panel->expressionIconImageView->isHighlighted());
  EXPECT_FALSE(ui::Keyboard::isVisible());
  // The flag was still set when the notice went out, so the panel could tell this going from a
  // plain one.
  EXPECT_EQ(switchingAtHide, std::vector<bool>{true}) << "the keyboard went for the switch";
  EXPECT_FALSE(panel->isChangeEmojiAndKeyboard) << "cleared by the keyboard's going";
  ASSERT_TRUE(panel->expressionViewController);
  EXPECT_EQ(faces.frame().maxY(), bottom);
  EXPECT_EQ(bar.frame().maxY(), faces.frame().y());
  // Centring would have pulled the panel away from its 11 points above the bar.
  EXPECT_EQ(panel->frame().maxY(), panelBottomOverBar()) << "the keyboard's going did not centre the panel";

  // An expression and a deletion through the picker's delegate; the selection is kept.
  panel->selectExpressionText("[微笑]");
  EXPECT_EQ(panel->commentField()->text(), "你好[微笑]");
  // Two characters and a tag of four, brackets included, put the caret at 2 + 4 = 6.
  EXPECT_EQ(panel->textRange.location, 6u);
  panel->deleteBtnClick();
  EXPECT_EQ(panel->commentField()->text(), "你好") << "a whole tag at once";
  // Deleting takes the four units of the tag together, so the caret falls from 6 to 2 and not to
  // 5.
  EXPECT_EQ(panel->textRange.location, 2u);

  // Page 2: the emoji, made once, 320 by 165 inside the expression panel.
  ASSERT_TRUE(driver.tap(panel->expressionPanel->face2Button));
  ASSERT_TRUE(panel->emoJiView);
  auto emoji = panel->emoJiView;
  // The emoji page shares the container with the expression page, which is hidden for the time and
  // not removed.
  EXPECT_EQ(emoji->superview(), panel->expressionView);
  EXPECT_EQ(emoji->frame().size, (ui::Size{320, 165}));
  EXPECT_TRUE(panel->expressionViewController->view()->isHidden());
  EXPECT_EQ(panel->chatbgImageView->image(), ui::Image::named("15_chat_face_di2@2x.png"));
  panel->selectedFacialView(EmoJiView::table().front().first);
  // The text of the table entry is what lands in the comment, at the caret after the two
  // characters.
  EXPECT_EQ(panel->commentField()->text(), "你好" + EmoJiView::table().front().first);
  panel->selectedFacialView(std::string(EmoJiView::kDeleteText));
  // The delete key arrives as text through the same call and must remove the emoji, not add
  // anything.
  EXPECT_EQ(panel->commentField()->text(), "你好");
  uitest::keepScreenshot(driver, "share_panel_emoji_page");
  ASSERT_TRUE(driver.tap(panel->expressionPanel->face1Button));
  // Now the roles are reversed: the emoji page is hidden but kept for the next visit.
  EXPECT_TRUE(emoji->isHidden());
  EXPECT_FALSE(panel->expressionViewController->view()->isHidden());
  EXPECT_EQ(panel->chatbgImageView->image(), ui::Image::named("15_chat_face_di1@2x.png"));
  ASSERT_TRUE(driver.tap(panel->expressionPanel->face2Button));
  // Compares pointers, so a newly built page would fail even if it looked the same.
  EXPECT_EQ(panel->emoJiView, emoji) << "made once";
  ASSERT_TRUE(driver.tap(panel->expressionPanel->face1Button));
  uitest::keepScreenshot(driver, "share_panel_expression_page");

  // Finish: both go down, the panel is centred, the icon stays highlighted.
  ASSERT_TRUE(driver.tap(panel->finishButton));
  // No keyboard was up here, so these moves come from finishAction itself and not from a keyboard
  // notice.
  EXPECT_EQ(bar.frame().y(), bottom);
  EXPECT_EQ(faces.frame().y(), bottom);
  EXPECT_EQ(panel->center().y, screenCentreY());
  EXPECT_TRUE(panel->expressionIconImageView->isHighlighted());
  // The next switch brings the keyboard back.
  panel->expressionIconClick();
  // The click was made by a direct call, so the keyboard and the animation are given time here.
  driver.settle();
  EXPECT_FALSE(panel->expressionIconImageView->isHighlighted());
  EXPECT_TRUE(ui::Keyboard::isVisible());
  EXPECT_EQ(bar.frame().y(), ui::Keyboard::shownFrame().y() - barHeight);

  // Return ends editing without a line break; the panel is centred again.
  ASSERT_TRUE(driver.pressReturn());
  EXPECT_FALSE(ui::Keyboard::isVisible());
  // The line break was refused by the delegate, so the text is unchanged although the return key
  // ended the edit.
  EXPECT_EQ(panel->commentField()->text(), "你好");
  // The second entry is false: the flag did not survive the switch, so this going is handled in
  // full and the panel is centred.
  EXPECT_EQ(switchingAtHide, (std::vector<bool>{true, false})) << "a plain going of the keyboard";
  EXPECT_EQ(panel->center().y, screenCentreY());
  // The keyboard's return had cleared the highlight, so the bar is allowed to go down with the
  // keyboard.
  EXPECT_EQ(bar.frame().y(), bottom);

  // An emptied box shows its placeholder again.
  ASSERT_TRUE(driver.tap(panel->commentField()));
  // Two deletions remove the two characters that are left.
  ASSERT_TRUE(driver.deleteBackward(2));
  EXPECT_FALSE(panel->placeHodlerLabel->isHidden());
  EXPECT_EQ(panel->commentPlaceholder(), "给朋友留言");

  ASSERT_TRUE(driver.tap("分享"));
  ASSERT_EQ(answers.size(), 1u);
  // The box was emptied before sharing, so the answer is an empty comment and not a missing one.
  EXPECT_EQ(answers[0].comment, "");
  EXPECT_FALSE(ui::Keyboard::isVisible()) << "no keyboard outlives the panel";
}

// Goes through the whole path once with a picture, both texts, a comment box and a stay block, and
// keeps pictures of both stages.
TEST_F(ShareViewTest, PanelOverAScreen) {
  ASSERT_TRUE(ui::ImageCache::shared().store(kCachedPicture,
                                             ui::Image::withColor(ui::Color::rgb255(230, 140, 40), {60, 60})->pngData()));
  // Title, picture and comment box are all present, so this is the 227 point layout from the table
  // above.
  auto panel = showPanel(KRSDKShareView::makeWithImageUrl("周末去爬山", "山顶的日出，一起来看看吧", "测试应用",
                                                          kCachedPicture, true, recordShare(), recordStay()));
  EXPECT_TRUE(driver.isShowing("周末去爬山"));
  // Nobody replaced the placeholder here, so the default one must show.
  EXPECT_TRUE(driver.isShowing("说点什么吧"));
  uitest::keepScreenshot(driver, "share_panel_thumbnail");
  ASSERT_TRUE(driver.tap("分享"));
  // The application's name given to the panel has travelled on to the after-share view's button.
  ASSERT_TRUE(driver.isShowing("返回测试应用"));
  uitest::keepScreenshot(driver, "share_panel_after_share");
  ASSERT_TRUE(driver.tap("留在Fenro"));
  // One entry, and true, because the user chose to stay.
  EXPECT_EQ(stays, std::vector<bool>{true});
}

}  // namespace krsdk_share_view_test
}  // namespace parlix
