// The modal browser as a person uses it on a phone and a tablet: its browser
// buttons while a page loads and after, the share sheet's hold on the bars
// and on turning, the confirm panel's texts and the ways out.
#include <gtest/gtest.h>

#include <filesystem>

#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Shell/KRSDKShareView.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Screen.h"
#include "web/NFModalWebViewController.h"
#include "web/NFWebViewController.h"
#include "web/test/WebShareTest.h"

namespace parlix::test {
namespace nf_modal_web_view_controller_test {

using ui::BarButtonSystemItem;

// The title goes into both the head, where the browser's document.title script reads it, and the
// visible heading. The link is relative, so it leads to second.html in the same folder.
std::string page(const std::string& title, const std::string& body) {
  return "<html><head><title>" + title + "</title></head><body><h2>" + title + "</h2><p>" + body +
         "</p><p><a href=\"second.html\">下一页</a></p></body></html>";
}

// Gives each test two small linked pages on disk and helpers to present the browser, wait for its
// page and name its buttons. `browser` holds the one presented last.
class NFModalWebViewControllerTest : public WebShareTest {
 protected:
  void SetUp() override {
    WebShareTest::SetUp();
    const std::string plugins = base::Sandbox::documentsPath() + "/plugins";
    // The pages are local files because file addresses skip the proxy, so the tests can compare
    // the browser's address with `first` directly.
    std::filesystem::create_directories(plugins);
    ASSERT_TRUE(base::file::writeAtomically(plugins + "/first.html",
                                            page("活动介绍", "周末一起去城市公园看樱花，报名请点下面的链接。")));
    ASSERT_TRUE(base::file::writeAtomically(plugins + "/second.html", page("报名须知", "名额有限，先到先得。")));
    first = "file://" + plugins + "/first.html";
    second = "file://" + plugins + "/second.html";
  }
  // The fixture lets go of its browser before the base tears down. The device instance is purged
  // last, so the Pad idiom set by usePad does not carry into the next test.
  void TearDown() override {
    browser.reset();
    WebShareTest::TearDown();
    ui::Device::purgeSharedInstance();
  }
  // Call it before present: the page takes its size from the main screen in loadView and chooses
  // between the tablet and phone bars as soon as its view has loaded.
  void usePad() {
    ui::Device::currentDevice().userInterfaceIdiom = ui::UserInterfaceIdiom::Pad;
    ui::Screen::mainScreen().setSize({768, 1024});
    window->setFrame(ui::Screen::mainScreen().bounds());
    nav->view()->setFrame(window->bounds());
  }
  // A failed ASSERT here leaves only this helper, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  void present(std::shared_ptr<NFModalWebViewController> b) {
    browser = std::move(b);
    ASSERT_TRUE(nav->presentViewController(browser, false));
    driver.settle();
  }
  std::shared_ptr<NFWebViewController> pageScreen() const { return browser->webViewController; }
  // Needs a presented browser, since the web view exists only after the page's view has loaded.
  // Once loading ends, the remaining queued work is run so that titles and buttons are up to date.
  void waitForLoad() {
    ASSERT_TRUE(env_.runUntil([&] { return !pageScreen()->mainWebView()->isLoading(); }));
    env_.runUntilIdle();
    driver.settle();
  }
  // The items' kinds as "fixed", "flex", "back", "forward", "refresh", "stop", "action".
  std::vector<std::string> kinds(const std::vector<ui::BarButtonItemPtr>& items) const {
    std::vector<std::string> out;
    auto screen = pageScreen();
    for (const auto& item : items) {
      // The arrows are picture items without a system kind, so they are recognised by identity,
      // and this must come before the isSystemItem check that would turn them into "?".
      if (item == screen->backBarButtonItem()) out.push_back("back");
      else if (item == screen->forwardBarButtonItem()) out.push_back("forward");
      else if (!item->isSystemItem()) out.push_back("?");
      else if (item->systemItem() == BarButtonSystemItem::FixedSpace) out.push_back("fixed");
      else if (item->systemItem() == BarButtonSystemItem::FlexibleSpace) out.push_back("flex");
      else if (item->systemItem() == BarButtonSystemItem::Refresh) out.push_back("refresh");
      else if (item->systemItem() == BarButtonSystemItem::Stop) out.push_back("stop");
      else if (item->systemItem() == BarButtonSystemItem::Action) out.push_back("action");
      else out.push_back("?");
    }
    return out;
  }
  // Filled on a phone only; on a tablet the page puts its buttons in padToolbar and returns before
  // setting these.
  const std::vector<ui::BarButtonItemPtr>& phoneItems() const { return pageScreen()->toolbarItems(); }

  std::string first, second;
  std::shared_ptr<NFModalWebViewController> browser;
};

TEST_F(NFModalWebViewControllerTest, WebAddressesGoThroughTheProxyAndOthersAsTheyAre) {
  // A controller on the stack is enough here, because the constructor works out the address and no
  // view gets loaded.
  const std::string proxied = NFWebViewController("http://news.example/a?b=1").URL();
  EXPECT_NE(proxied.find("/proxy/redirect?"), std::string::npos) << proxied;
  // The whole address travels as one query value, so its own ":", "/", "?" and "=" are escaped as
  // %3A, %2F, %3F and %3D.
  EXPECT_NE(proxied.find("url=http%3A%2F%2Fnews.example%2Fa%3Fb%3D1"), std::string::npos) << proxied;
  // The scheme is matched whatever its case.
  EXPECT_NE(NFWebViewController("HTTPS://news.example/").URL().find("/proxy/redirect"), std::string::npos);
  EXPECT_EQ(NFWebViewController(first).URL(), first);
  // Text that is no address gives an empty URL, not a proxied one.
  EXPECT_EQ(NFWebViewController("no url at all").URL(), "");
  // What counts for the tool bar is that the default is not zero, so the share button is there
  // from the start.
  EXPECT_EQ(NFWebViewController(first).availableActions(), 11u);
}

TEST_F(NFModalWebViewControllerTest, OnAPhoneTheBottomBarFollowsTheLoadAndTheHistory) {
  ASSERT_NO_FATAL_FAILURE(present(NFModalWebViewController::initWithURL(first)));
  auto screen = pageScreen();
  EXPECT_FALSE(browser->isToolbarHidden());
  ASSERT_NO_FATAL_FAILURE(waitForLoad());
  // Positions matter below: index 1 is the back arrow and index 5 the slot that refresh and stop
  // share.
  EXPECT_EQ(kinds(phoneItems()), (std::vector<std::string>{"fixed", "back", "flex", "forward", "flex", "refresh",
                                                           "flex", "action", "fixed"}));
  EXPECT_DOUBLE_EQ(phoneItems()[0]->width(), 5);
  EXPECT_DOUBLE_EQ(screen->backBarButtonItem()->width(), 18);
  EXPECT_FALSE(ui::Application::shared().isNetworkActivityIndicatorVisible());
  EXPECT_EQ(screen->navigationItem().title(), "活动介绍");
  EXPECT_EQ(kinds(phoneItems())[5], "refresh");
  EXPECT_TRUE(screen->actionBarButtonItem()->isEnabled());
  EXPECT_FALSE(screen->backBarButtonItem()->isEnabled());
  EXPECT_TRUE(driver.isShowing("完成"));
  // The arrows that cannot be used look so.
  auto arrow = [&](size_t index) {
    auto b = std::dynamic_pointer_cast<ui::Button>(browser->toolbar()->itemViews().at(index));
    return b ? b->imageView()->alpha() : -1.0;
  };
  EXPECT_LT(arrow(1), 1);
  uitest::keepScreenshot(driver, "modal_browser_iphone");

  // A second page adds a history entry, which is what enables the back arrow.
  screen->mainWebView()->navigateAsScript(second);
  ASSERT_NO_FATAL_FAILURE(waitForLoad());
  EXPECT_EQ(screen->navigationItem().title(), "报名须知");
  EXPECT_TRUE(screen->backBarButtonItem()->isEnabled());
  EXPECT_FALSE(screen->forwardBarButtonItem()->isEnabled());
  EXPECT_EQ(arrow(1), 1);
  // Going back turns the two arrows round: first.html has nothing before it, but second.html now
  // lies ahead.
  screen->goBackClicked();
  ASSERT_NO_FATAL_FAILURE(waitForLoad());
  EXPECT_TRUE(screen->forwardBarButtonItem()->isEnabled());
  EXPECT_FALSE(screen->backBarButtonItem()->isEnabled());

  // Refresh starts a load: stop shows, no sharing meanwhile; stop ends it.
  screen->reloadClicked();
  // reloadClicked does not rebuild the bar itself, so stop appearing at once shows that the web
  // view reported the start of the load during the call.
  EXPECT_EQ(kinds(phoneItems())[5], "stop");
  EXPECT_FALSE(screen->actionBarButtonItem()->isEnabled());
  EXPECT_TRUE(ui::Application::shared().isNetworkActivityIndicatorVisible());
  screen->stopClicked();
  EXPECT_EQ(kinds(phoneItems())[5], "refresh");
  EXPECT_TRUE(screen->actionBarButtonItem()->isEnabled());
  // stopClicked never touches the indicator, so it can only have gone off through the page's load
  // callbacks.
  EXPECT_FALSE(ui::Application::shared().isNetworkActivityIndicatorVisible());

  // Without page actions there is no share button.
  browser->setAvailableActions(0);
  // The view is loaded, so the bar is rebuilt immediately. The outer spaces change from fixed to
  // flexible, and nine items become seven.
  EXPECT_EQ(kinds(phoneItems()),
            (std::vector<std::string>{"flex", "back", "flex", "forward", "flex", "refresh", "flex"}));
}

TEST_F(NFModalWebViewControllerTest, OnATabletTheButtonsReplaceTheRightItem) {
  usePad();
  ASSERT_NO_FATAL_FAILURE(present(NFModalWebViewController::initWithURL(first, "樱花活动", true)));
  auto screen = pageScreen();
  // The page shows the bottom bar only when it is not on a tablet, so it stays hidden here.
  EXPECT_TRUE(browser->isToolbarHidden());
  auto right = screen->navigationItem().rightBarButtonItem();
  ASSERT_TRUE(right);
  ASSERT_TRUE(screen->padToolbar());
  // The factory put "分享" on the right first; loading the view then replaced it with an item that
  // wraps the tool bar.
  EXPECT_EQ(right->customView(), screen->padToolbar()) << "the bar replaces the \"分享\" button";
  EXPECT_EQ(screen->padToolbar()->frame().width(), 250);
  EXPECT_EQ(screen->padToolbar()->frame().height(), 44);
  ASSERT_NO_FATAL_FAILURE(waitForLoad());
  EXPECT_TRUE(driver.isShowing("返回"));
  EXPECT_FALSE(driver.isShowing("分享"));
  uitest::keepScreenshot(driver, "modal_browser_ipad");

  browser->setAvailableActions(0);
  // The bar has a set width for each case, 250 with the share button and 200 without, and is
  // resized in place.
  EXPECT_EQ(screen->padToolbar()->frame().width(), 200);
  // Two fixed spaces, refresh, two arrows and two flexible spaces make seven; the share button and
  // its space would make nine.
  EXPECT_EQ(screen->padToolbar()->itemViews().size(), 7u);
}

// While a sheet is out: no bottom bar, no right button, no turning; any
// button on the sheet (refresh does nothing here) or closing it gives them back.
TEST_F(NFModalWebViewControllerTest, AShareSheetHoldsTheBarsAndTheTurnUntilItCloses) {
  ASSERT_NO_FATAL_FAILURE(present(NFModalWebViewController::initWithURL(first, "樱花活动", true)));
  ASSERT_NO_FATAL_FAILURE(waitForLoad());
  auto screen = pageScreen();
  // One reference serves all the cases, because on a phone rebuilding the tool bar does not
  // replace the right item.
  auto right = screen->navigationItem().rightBarButtonItem();
  ASSERT_TRUE(right);
  EXPECT_EQ(right->title(), "分享");

  // One way of closing the sheet, with a name for the failure trace.
  struct Case {
    const char* name;
    std::function<void()> close;
  };
  // The lambdas look the sheet up when they run. No sheet exists yet while this table is built, so
  // its views could not be fetched here.
  const Case cases[] = {
      {"refresh", [&] { ASSERT_TRUE(driver.tap(screen->shareFlow()->shareSheet()->sheetShareView->viewWithTag(26))); }},
      {"copy", [&] { ASSERT_TRUE(driver.tap(screen->shareFlow()->shareSheet()->sheetShareView->viewWithTag(23))); }},
      {"cancel", [&] { ASSERT_TRUE(driver.tap("取消")); }},
      {"outside", [&] { driver.tapAt({160, 120}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(driver.tap("分享"));
    env_.runUntilIdle();
    driver.settle();
    ASSERT_TRUE(screen->shareFlow()->shareSheet());
    EXPECT_TRUE(screen->isShareViewOut());
    EXPECT_TRUE(browser->isToolbarHidden());
    EXPECT_FALSE(right->isEnabled());
    EXPECT_FALSE(browser->shouldAutorotate());
    EXPECT_FALSE(browser->shouldAutorotateToInterfaceOrientation(ui::DeviceOrientation::LandscapeLeft));
    if (std::string(c.name) == "refresh") uitest::keepScreenshot(driver, "modal_browser_share_sheet");
    // Emptied before each close, so the check after "copy" cannot pass on text left from earlier.
    ui::Pasteboard::generalPasteboard().setString(std::nullopt);
    c.close();
    // Gives the closing sheet time to finish before the bars are checked.
    env_.advance(0.3);
    driver.settle();
    EXPECT_FALSE(screen->isShareViewOut());
    EXPECT_FALSE(browser->isToolbarHidden());
    EXPECT_TRUE(right->isEnabled());
    EXPECT_TRUE(browser->shouldAutorotate());
    // The page makes its share flow with refreshReloads and copyTipInPortrait off, and this line
    // and the next check those two choices.
    EXPECT_FALSE(screen->mainWebView()->isLoading()) << "refresh does nothing here";
    EXPECT_FALSE(driver.isShowing("链接复制成功")) << "no tip after copying";
    if (std::string(c.name) == "copy") EXPECT_EQ(ui::Pasteboard::generalPasteboard().string(), first);
  }

  // Turning: every orientation but upside-down, and the sheet follows it.
  EXPECT_EQ(browser->supportedInterfaceOrientations(), InterfaceOrientationMask::All);
  // Upside-down is refused without changing the page's record of its orientation.
  EXPECT_FALSE(browser->shouldAutorotateToInterfaceOrientation(ui::DeviceOrientation::PortraitUpsideDown));
  // Merely asking sets isPortrait to false. Nothing has really turned, yet the share button then
  // brings up the landscape sheet.
  EXPECT_TRUE(browser->shouldAutorotateToInterfaceOrientation(ui::DeviceOrientation::LandscapeRight));
  EXPECT_FALSE(screen->isPortrait());
  screen->tapAtRightShareBtn();
  EXPECT_TRUE(screen->shareFlow()->shareSheetL() && screen->shareFlow()->shareSheetL()->superview());
  // The sheet must go first, since every orientation is refused while it is out and the portrait
  // question below would fail.
  screen->shareFlow()->hideSheets();
  env_.advance(0.3);
  driver.settle();
  EXPECT_TRUE(browser->shouldAutorotateToInterfaceOrientation(ui::DeviceOrientation::Portrait));
  EXPECT_TRUE(screen->isPortrait());
}

// The sheet follows the interface as it stands, not the device: held
// sideways while a sheet is out, the interface stays and so does the choice.
TEST_F(NFModalWebViewControllerTest, TheSheetFollowsTheInterfacesTurn) {
  ASSERT_NO_FATAL_FAILURE(present(NFModalWebViewController::initWithURL(first, "樱花活动", true)));
  ASSERT_NO_FATAL_FAILURE(waitForLoad());
  auto screen = pageScreen();
  auto& device = ui::Device::currentDevice();
  device.setOrientation(ui::DeviceOrientation::LandscapeLeft);
  env_.advance(0.5);
  driver.settle();
  // Device and interface name the sides the other way round: a device turned to LandscapeLeft
  // shows a LandscapeRight interface.
  ASSERT_EQ(ui::Application::shared().statusBarOrientation(), ui::InterfaceOrientation::LandscapeRight);
  EXPECT_FALSE(screen->isPortrait());
  ASSERT_TRUE(driver.tap("分享"));
  driver.settle();
  ASSERT_TRUE(screen->shareFlow()->shareSheetL() && screen->shareFlow()->shareSheetL()->superview());

  // The device stands up while the sheet is out. shouldAutorotate answers false, so the interface
  // must stay in landscape.
  device.setOrientation(ui::DeviceOrientation::Portrait);
  env_.advance(0.5);
  driver.settle();
  EXPECT_EQ(ui::Application::shared().statusBarOrientation(), ui::InterfaceOrientation::LandscapeRight)
      << "no turn while the sheet is out";
  EXPECT_FALSE(screen->isPortrait());
  screen->shareFlow()->hideSheets();
  env_.advance(0.3);
  driver.settle();
  // Closing the sheet does not turn the interface by itself, so a sheet opened now is still chosen
  // for landscape.
  ASSERT_TRUE(driver.tap("分享"));
  driver.settle();
  EXPECT_TRUE(screen->shareFlow()->shareSheetL()->superview()) << "still the landscape sheet";
  screen->shareFlow()->hideSheets();
  env_.advance(0.3);
  driver.settle();

  // Free to turn again, the interface stands up with the device.
  ui::Application::shared().attemptRotationToDeviceOrientation();
  env_.advance(0.5);
  driver.settle();
  // The page records its orientation from this same status bar value, so the two have to agree
  // after the turn.
  EXPECT_EQ(ui::Application::shared().statusBarOrientation(), ui::InterfaceOrientation::Portrait);
  EXPECT_TRUE(screen->isPortrait());
}

// The panel names the browser's own title (or the default) and the address
// it was opened with, not the page it has reached.
TEST_F(NFModalWebViewControllerTest, TheConfirmPanelShowsTheBrowsersTitleAndItsFirstAddress) {
  // The empty title makes the panel fall back to its default text; the other must appear as given.
  for (const std::string title : {"", "樱花活动"}) {
    SCOPED_TRACE(title);
    ASSERT_NO_FATAL_FAILURE(present(NFModalWebViewController::initWithURL(first, title, true)));
    ASSERT_NO_FATAL_FAILURE(waitForLoad());
    // Moves to a page with another title and address, neither of which may reach the panel.
    pageScreen()->mainWebView()->navigateAsScript(second);
    ASSERT_NO_FATAL_FAILURE(waitForLoad());
    // Goes straight to the flow, so no sheet has to be opened and tapped first.
    pageScreen()->shareFlow()->shareToCircle();
    auto panel = pageScreen()->shareFlow()->sharePanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->title(), title.empty() ? "分享网页链接" : title);
    EXPECT_EQ(panel->subTitle(), first);
    // The panel and then the browser are taken away, so that the next pass presents from a
    // controller with nothing on it.
    panel->cancleShare();
    driver.settle();
    browser->dismissViewController(false);
    driver.settle();
  }
}

// Each way out must leave the presenting controller with nothing presented.
TEST_F(NFModalWebViewControllerTest, DoneBackAndTheEdgePanCloseTheBrowser) {
  struct Case {
    const char* name;
    bool isBack;
    std::function<void()> leave;
  };
  // Done and "返回" run the modal controller's doneButtonClicked, while the drag starts 2 points
  // from the left edge to set off the page's own edge pan.
  const Case cases[] = {
      {"done", false, [this] { ASSERT_TRUE(driver.tap("完成")); }},
      {"back", true, [this] { ASSERT_TRUE(driver.tap("返回")); }},
      {"edge pan", false, [this] { driver.drag({2, 300}, {200, 300}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(present(NFModalWebViewController::initWithURL(first, "", c.isBack)));
    ASSERT_NO_FATAL_FAILURE(waitForLoad());
    c.leave();
    // The buttons close with an animation and the edge pan without one; a second is enough for
    // both.
    env_.advance(1);
    driver.settle();
    EXPECT_FALSE(nav->presentedViewController());
  }
}

}  // namespace nf_modal_web_view_controller_test
}  // namespace parlix::test
