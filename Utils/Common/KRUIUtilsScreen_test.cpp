// The utilities on a screen, used as a person would: a styled button that
// fails with a service error tip, a footer, a group mosaic, and a link that
// opens a profile. Rendered once to a PNG.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "Engine/Services/EngineServices.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressHUD.h"
#include "testing/ui/NavigationScreenTest.h"

namespace parlix::utils {
namespace krui_utils_screen_test {

// Puts the utilities on one screen in a navigation stack and works it by button title through the
// test driver. The screen builds its controls in viewDidLoad; one button feeds a refused service
// reply to the error tip, the other turns a link into a screen and pushes it. The single test
// depends on its order: the screenshot is taken while the tip is up, then the clock moves on until
// the tip is gone, and only then is the link followed.
class SettingsLikeScreen : public ui::ViewController {
 public:
  std::shared_ptr<ui::Button> save, link;

  void viewDidLoad() override {
    view()->setBackgroundColor(ui::Color::white(248.0 / 255));
    save = std::make_shared<ui::Button>(ui::Rect(20, 80, 280, 40));
    save->setTitle("保存");
    KRUIUtils::commonConfigtActionBtn(save, 0);
    // The view holds the button and the button holds its action, so a strong capture of the view
    // would close a cycle and keep them all alive.
    std::weak_ptr<ui::View> weakView = view();
    save->addAction(
        [weakView] {
          // The service refused: group update failed.
          nlohmann::json reply = {{"apistatus", 0}, {"result", {{"error_code", 20707}, {"error", "update"}}}};
          // The reply has no Chinese text, so code 20707 selects the local "小组更新失败" ahead of the
          // server's "update".
          KRUIUtils::showErrorMsgWithJsonRet(reply, weakView.lock(), nullptr);
        },
        ui::ControlEvent::TouchUpInside);
    view()->addSubview(save);

    link = std::make_shared<ui::Button>(ui::Rect(20, 130, 280, 40));
    link->setTitle("查看资料");
    KRUIUtils::commonConfigtActionBtn(link, 3);
    // Weak for the same reason, as the screen owns `link`. shared_from_this needs a screen already
    // held by a shared_ptr, which the test provides with make_shared.
    std::weak_ptr<ui::ViewController> weakSelf = std::static_pointer_cast<ui::ViewController>(shared_from_this());
    link->addAction(
        [weakSelf] {
          auto self = weakSelf.lock();
          if (!self) return;
          auto nav = self->navigationController();
          // The handler returns the screen and leaves the push to the caller; a null result leaves
          // the stack as it is.
          if (auto screen = KRMsgLinkerHandler::handleDealWithHref("parlix://user/1001", nav)) {
            nav->pushViewController(screen, true);
          }
        },
        ui::ControlEvent::TouchUpInside);
    view()->addSubview(link);

    auto mosaic = std::make_shared<ui::ImageView>(ui::Rect(110, 190, 100, 100));
    // Three pictures take the mosaic path, while a single one would come back unchanged.
    mosaic->setImage(KRUIUtils::mergeImages(
        {ui::Image::withColor(ui::Color::redColor(), {10, 10}), ui::Image::withColor(ui::Color::blueColor(), {10, 10}),
         ui::Image::withColor(ui::Color::greenColor(), {10, 10})},
        {100, 100}));
    view()->addSubview(mosaic);

    auto footer = KRUIUtils::footViewFor(std::string("开启后，好友可以通过手机号找到你。"));
    // Only the origin is chosen here; the width and height stay as footViewFor measured them for
    // the text.
    footer->setFrame(ui::Rect(0, 300, footer->frame().width(), footer->frame().height()));
    view()->addSubview(footer);
  }
};

class KRUIUtilsScreenTest : public uitest::NavigationScreenTest {
 protected:
  void TearDown() override {
    KRScreenFactories::resetForTesting();
    EngineServices::resetForTesting();
  }
};

TEST_F(KRUIUtilsScreenTest, ErrorTipLinkAndScreenshot) {
  auto screen = std::make_shared<SettingsLikeScreen>();
  showInNavigation(screen);
  EXPECT_TRUE(driver.isShowing("开启后，好友可以通过手机号找到你。"));

  ASSERT_TRUE(driver.tap("保存"));
  EXPECT_TRUE(driver.isShowing("小组更新失败"));

  namespace fs = std::filesystem;
  // The process id keeps test processes running side by side from sharing a directory.
  fs::path dir = fs::temp_directory_path() / ("parlix-utils-shot-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string shot = (dir / "utilities.png").string();
  ASSERT_TRUE(driver.screenshot(shot));
  auto image = ui::Image::fromFile(shot);
  ASSERT_TRUE(image);
  // Size times scale is the width in pixels, so 320 points at scale 2 and 640 at scale 1 both
  // pass.
  EXPECT_EQ(image->size().width * image->scale(), 640);
  fs::remove_all(dir);

  // Two seconds outlast the 1.5 of errorMsgShowDelayTime.
  env.advance(2);
  driver.settle();
  EXPECT_FALSE(driver.isShowing("小组更新失败")) << "the tip hides itself";

  ASSERT_TRUE(driver.tap("查看资料"));
  driver.settle();
  // The cast gives null if the settings screen is still on top, so the next check also catches a
  // push that did not happen.
  auto top = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
  ASSERT_TRUE(top);
  EXPECT_EQ(top->className(), "PersonalProfileViewController");
  EXPECT_EQ(top->args(KRScreenFactories::kProfile)->uid, "1001");
}

}  // namespace
}  // namespace parlix::utils
