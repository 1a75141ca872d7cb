// The intro pages on a tall and a short screen, and the follow-and-share
// choice: sent once per screen while the channel is authenticated, handed to
// the application delegate before.

#include "Utils/Shell/XKIntroViewController.h"

#include <gtest/gtest.h>

#include "Engine/Model/KRUserInfo.h"
#include "Utils/Shell/test/ShellFlowTest.h"
#include "data/KRSettingConfig.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextLayout.h"

namespace parlix::test {
namespace xk_intro_view_controller_test {

// Counts the calls, so a test can tell leaving twice from leaving once.
class Finisher : public XKIntroViewControllerDelegate {
 public:
  void introduceVcFinish(XKIntroViewController&) override { ++finishes; }
  int finishes = 0;
};

// Holds one intro screen and its delegate. The controller keeps only a weak pointer to the
// delegate, so the finisher member is what keeps it alive.
class XKIntroViewControllerTest : public ShellEngineTest {
 protected:
  void open() {
    intro->delegate = finisher;
    showInNavigation(intro);
  }
  // Jumps to the fifth page, four page widths along, because the leave button has to be on the
  // screen to be tapped. A failed ASSERT here returns only from this helper, which is why callers
  // wrap it in ASSERT_NO_FATAL_FAILURE.
  void leave() {
    intro->introView()->scrollView()->setContentOffset({4 * XKIntroView::kPageSpacing, 0});
    driver.settle();
    ASSERT_TRUE(driver.tap(intro->introView()->loginBtn));
  }
  size_t invitesSent() const {
    size_t n = 0;
    // The comparison adds 1 for a matching address and 0 for any other request.
    for (const auto& r : sent_) n += r.url == "/invite/install/by_weibo";
    return n;
  }

  std::shared_ptr<XKIntroViewController> intro = std::make_shared<XKIntroViewController>();
  std::shared_ptr<Finisher> finisher = std::make_shared<Finisher>();
};

TEST_F(XKIntroViewControllerTest, PagesAndTheLastPageControlsFollowTheScreenHeight) {
  const struct {
    double height;
    const char* firstPicture;
    double leaveY, tickY;
  } cases[] = {
      {568, "welcome_page_1_568.jpg", 476, 516},
      {480, "welcome_page_1.jpg", 388, 425},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    // The height is read once, while the pages are created, so it must be set before the screen
    // opens. A new controller is needed for each case because the previous one has already built
    // its pages.
    ui::Screen::mainScreen().setSize({320, c.height});
    intro = std::make_shared<XKIntroViewController>();
    open();
    auto view = intro->introView();
    ASSERT_EQ(view->pageViews().size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(view->pageViews()[i]->frame().x(), 320.0 * double(i));
      auto picture = std::dynamic_pointer_cast<ui::ImageView>(view->pageViews()[i]->viewWithTag(XKIntroView::kImageTag));
      ASSERT_TRUE(picture);
      // Views are indexed from 0 and pictures numbered from 1, so view 0 must hold page 1.
      EXPECT_EQ(picture->image()->name(), XKIntroViewController::pageImageName(int(i) + 1, c.height));
    }
    // The loop above compares against pageImageName itself; this literal name also catches a
    // mistake inside that function.
    EXPECT_EQ(std::dynamic_pointer_cast<ui::ImageView>(view->pageViews()[0]->viewWithTag(XKIntroView::kImageTag))
                  ->image()
                  ->name(),
              c.firstPicture);
    // Five pages of 320 points make a content width of 1600.
    EXPECT_EQ(view->scrollView()->contentSize(), (ui::Size{1600, c.height}));
    EXPECT_EQ(view->loginBtn->center(), (ui::Point{160, c.leaveY}));
    EXPECT_EQ(view->loginBtn->frame().size, (ui::Size{166, 37}));
    EXPECT_EQ(view->shareBtn->center(), (ui::Point{85, c.tickY}));
    EXPECT_EQ(view->shareImageView->center(), (ui::Point{85, c.tickY}));
    EXPECT_EQ(view->shareLabel->center(), (ui::Point{175, c.tickY}));
    EXPECT_LE(ui::TextLayout::sizeWithFont(view->shareLabel->text(), view->shareLabel->displayFont()).width,
              view->shareLabel->frame().width())
        << "the tick text fits its row";
    // Nothing has been tapped yet: opening the screen is enough to record the version.
    EXPECT_FALSE(KRSettingConfig::isFirstEnterVersion()) << "the version is recorded as seen";
  }
  // The last case leaves the 480-point screen in place, so this picture shows the short layout.
  screenshot("intro-short");
}

// Nothing but swipes moves the pages (no page dots, no skip): four swipes
// to the left bring the leave button, and only it leaves.
TEST_F(XKIntroViewControllerTest, SwipesLeadThroughThePagesToTheLeaveButton) {
  open();
  auto view = intro->introView();
  auto scroll = view->scrollView();
  ASSERT_FALSE(driver.isShowing("跳过"));
  for (int page = 1; page <= 4; ++page) {
    SCOPED_TRACE(page);
    // A drag of 220 points to the left on a 320-point screen turns one page; settling lets the
    // scroll come to rest before the offset is read.
    driver.drag({280, 300}, {60, 300});
    driver.settle();
    EXPECT_EQ(scroll->contentOffset().x, XKIntroView::kPageSpacing * page);
    EXPECT_EQ(finisher->finishes, 0);
  }
  // Past the last page there is no further page.
  driver.drag({280, 300}, {60, 300});
  driver.settle();
  EXPECT_EQ(scroll->contentOffset().x, XKIntroView::kPageSpacing * 4);
  screenshot("intro-last-page");
  ASSERT_TRUE(driver.tap(view->loginBtn));
  EXPECT_EQ(finisher->finishes, 1);
}

TEST_F(XKIntroViewControllerTest, WhileAuthenticatedTheChoiceIsSentOncePerScreen) {
  // Both settings come before open(), since the configuration's switch is read only while the
  // pages are created.
  engine_->setIsAuthed(true);
  engine_->setGlobalDefaultConfig({{"switchs", {{"firstlogin_share_weibo", true}}}});
  open();
  EXPECT_TRUE(intro->bShareWeibo());
  EXPECT_TRUE(intro->introView()->shareBtn->isHidden()) << "no Weibo link: no tick box";
  ASSERT_NO_FATAL_FAILURE(leave());
  // Leaving a second time shows the difference between the two counts: still one invite, but two
  // calls to the delegate.
  ASSERT_NO_FATAL_FAILURE(leave());
  EXPECT_EQ(invitesSent(), 1u);
  ASSERT_FALSE(sent_.empty());
  EXPECT_NE(sent_.back().params.find("true"), std::string::npos) << sent_.back().params;
  EXPECT_EQ(finisher->finishes, 2);
  // This checks that the optional is empty, so it passes only if the setter was never called, not
  // if it was called with false.
  EXPECT_FALSE(app->needShareWeibo);
}

TEST_F(XKIntroViewControllerTest, AHeldWeiboAuthorisationAlsoShowsTheTickBox) {
  // No profile with a Weibo id is set here, so the choice falls to the provider, whose non-empty
  // answer is enough to show the tick box.
  XKIntroViewController::setWeiboAuthorizedUidProvider([] { return std::optional<std::string>("wb-7"); });
  open();
  EXPECT_FALSE(intro->introView()->shareBtn->isHidden());
  EXPECT_FALSE(intro->introView()->shareLabel->isHidden());
  // The provider lives in a static and outlasts this test; left installed, it would show the tick
  // box in tests that expect none. The checks above are EXPECTs, so a failure still reaches this
  // line.
  XKIntroViewController::setWeiboAuthorizedUidProvider(nullptr);
}

TEST_F(XKIntroViewControllerTest, BeforeAuthenticationTheChoiceGoesToTheApplicationDelegate) {
  auto user = std::make_shared<KRUserInfo>();
  user->uid = "20001";
  user->wbUid = "wb-20001";
  engine_->setUserInfo(user);
  open();
  auto view = intro->introView();
  EXPECT_FALSE(view->shareBtn->isHidden()) << "a Weibo link shows the tick box";
  EXPECT_FALSE(intro->bShareWeibo()) << "off without the configuration's switch";
  // The tick box sits on the last page, so the view has to scroll there before the tap.
  view->scrollView()->setContentOffset({4 * XKIntroView::kPageSpacing, 0});
  driver.settle();
  ASSERT_TRUE(driver.tap(view->shareBtn));
  // The switch was missing, so the choice began as false and one tap turns it to true.
  EXPECT_TRUE(intro->bShareWeibo());
  ASSERT_TRUE(view->shareBtn->imageForState(ui::ControlState::Normal));
  EXPECT_EQ(view->shareBtn->imageForState(ui::ControlState::Normal)->name(), XKIntroViewController::kTickImage);
  screenshot("intro-last-page");
  ASSERT_NO_FATAL_FAILURE(leave());
  // The engine was not marked as authenticated, so the choice is handed over and no request
  // leaves.
  EXPECT_EQ(invitesSent(), 0u);
  EXPECT_EQ(app->needShareWeibo, true);
  EXPECT_EQ(app->bShareWeibo, true);
  EXPECT_EQ(finisher->finishes, 1);
}

}  // namespace
}  // namespace parlix::test
