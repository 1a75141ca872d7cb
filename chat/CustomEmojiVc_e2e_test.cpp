// The DIY panel of a signed-in user against the local service: an older list
// is migrated, its pictures come from the image host, a tap sends the address.

#include <gtest/gtest.h>

#include "Engine/KorvaleEngine.h"
#include "chat/CustomEmojiVc.h"
#include "chat/test/ChatServiceTest.h"
#include "media/KRDiyEmojiList.h"
#include "platform/base/FileUtil.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "service/ImageHostRoutes.h"
#include "service/ServiceHost.h"

namespace parlix {
namespace custom_emoji_vc_e2e_test {

// Keeps the sent addresses; the make and edit choices play no part in this test.
class Sent : public CustomEmojiVcDelegate {
 public:
  void selectDiyEmojiUrl(const std::string& url) override { urls.push_back(url); }
  void creatDIYEmojiBtnClick() override {}
  void editDIYEmojiBtnClick() override {}
  std::vector<std::string> urls;
};

// Starts the service with one account and two hosted pictures, then signs in as that account.
class CustomEmojiVcEndToEndTest : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    startWithAccounts("diy", {{"13900000091", "pass-a", "30091", "Alice"}}, [](service::ServiceStore& store) {
      for (int i : {0, 1}) {
        // The pictures are 90 points wide, the width that loaded() looks for.
        auto png = ui::Image::withColor(ui::Color::hex(i ? 0x64B5F6 : 0xF48FB1), {90, 90}, 1)->pngData();
        service::putImageHostFile(store, "/emoji/system/user/30091/d" + std::to_string(i) + ".png", png, "image/png");
      }
    });
    // A fatal failure inside the helper returns from the helper alone, so it is checked here
    // before signing in.
    if (HasFatalFailure()) return;
    signIn("13900000091", "pass-a", "30091");
  }
  void TearDown() override {
    // The chat is closed before the base class takes down what it runs on.
    closeChat();
    ChatServiceTest::TearDown();
  }
  // Searches all pages, since an entry's tag does not depend on the page it is on.
  static std::shared_ptr<ui::Button> button(CustomEmojiVc& panel, int tag) {
    for (const auto& page : panel.backScrollView->subviews())
      for (const auto& v : page->subviews())
        if (auto b = std::dynamic_pointer_cast<ui::Button>(v); b && b->tag() == tag) return b;
    return nullptr;
  }
  // A button always has some image because of the placeholder, so the width shows whether the
  // hosted picture has replaced it.
  static bool loaded(CustomEmojiVc& panel, int tag) {
    auto b = button(panel, tag);
    auto image = b ? b->imageForState(ui::ControlState::Normal) : nullptr;
    return image && image->size().width == 90;
  }
};

TEST_F(CustomEmojiVcEndToEndTest, MigratedListLoadsFromTheImageHostAndRebuildsOnNewExpressions) {
  // The old list lies in the shared documents folder and holds bare file names.
  const std::string old = base::Sandbox::documentsPath() + "/localDiyFile.json";
  ASSERT_TRUE(base::file::writeAtomically(old, std::string_view(R"({"localDiy":["d0.png"]})")));
  openChat("30092", std::nullopt);
  auto sent = std::make_shared<Sent>();
  auto panel = std::make_shared<CustomEmojiVc>();
  panel->setDelegate(sent);
  chat->addChildViewController(panel);
  // Asking for the panel's view loads it, which runs the migration; the old file must therefore be
  // written before this.
  chat->view()->addSubview(panel->view());
  panel->view()->setFrame({0, 250, 320, 196});
  driver.settle();
  EXPECT_FALSE(base::file::exists(old));
  ASSERT_TRUE(waitTicking([&] { return loaded(*panel, 0); }));

  ASSERT_TRUE(driver.tap(button(*panel, 0)));
  // The address arrives a moment after the tap, once the highlight delay has passed.
  ASSERT_TRUE(waitTicking([&] { return !sent->urls.empty(); }));
  EXPECT_EQ(sent->urls[0], KorvaleEngine::shareInstance().baseUrl() + "/emoji/system/user/30091/d0.png");

  ASSERT_TRUE(KRDiyEmojiList::write({"d0.png", "d1.png"}));
  // Writing the list does not rebuild the panel by itself; the notification does.
  base::NotificationCenter::defaultCenter().post(KRDiyEmojiList::kNewEmojiNotification);
  ASSERT_TRUE(waitTicking([&] { return loaded(*panel, 1); }));
  panel->view()->removeFromSuperview();
  panel->removeFromParentViewController();
}

}  // namespace custom_emoji_vc_e2e_test
}  // namespace parlix
