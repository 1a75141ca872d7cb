// The shared views together as a settings screen: setting rows in blocks,
// a tag cloud, the tab bar with badges, then the custom alert over it.
// Written as screenshots (PARLIX_KEEP_SCREENSHOTS keeps them).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "Utils/ChatSettingCell.h"
#include "Utils/KRBadgeView.h"
#include "Utils/KRCustomerAlert.h"
#include "Utils/KRHotTagView.h"
#include "Utils/KRTabBarItemView.h"
#include "Utils/KRTabBarView.h"
#include "Utils/test/UtilsViewTest.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"

namespace parlix {
namespace settings_screen_test {

// Fixture that fills the inherited root view. The tag cloud is a member because the test asks it
// for its selection count after the screen is built.
class SettingsScreenTest : public test::UtilsViewTest {
 protected:
  // Places the parts from top to bottom by fixed frames: title, four rows from y = 74, the tag
  // cloud below the last row, and the tab bar at the bottom edge (519 + 49 = 568).
  void buildScreen() {
    auto title = std::make_shared<ui::Label>(ui::Rect(0, 20, 320, 44));
    title->setText("设置");
    title->setFont(ui::Font::boldSystemFont(18));
    title->setTextAlignment(ui::TextAlignment::Center);
    root->addSubview(title);

    struct Row {
      std::string text;
      int type;
      bool toggle;
      bool isNew;
    };
    const Row rows[] = {
        {"新消息通知", 0, false, false}, {"隐私", 1, false, true}, {"聊天设置", 2, false, false},
        {"声音", -1, true, false},
    };
    double y = 74;
    for (const Row& r : rows) {
      auto cell = ChatSettingCell::loadFromInterface();
      cell->setFrame(ui::Rect(0, y, 320, 50));
      cell->settingLabel->setText(r.text);
      cell->setCellType(r.type);
      cell->setBShowSwitch(r.toggle);
      cell->setBShowNewFeature(r.isNew);
      if (r.toggle) cell->settingSwitch->setOn(true);
      root->addSubview(cell);
      // A row of type 2 leaves 10 extra points below it, which starts a new block: the rows sit at
      // 74, 124, 174 and 234, and y ends at 284.
      y += r.type == 2 ? 60 : 50;
    }

    tags = std::make_shared<KRHotTagView>(ui::Rect(0, 0, 320, 200));
    tags->title = "我的标签";
    tags->hotTagType = 1;
    // Both keys are also among the six tags set next; they account for the selection count of 2
    // that the test expects.
    tags->hotTagDic = {{"火锅", "1"}, {"电影", "1"}};
    tags->setHotTags({"火锅", "电影", "桌游", "爬山", "摄影", "添加"});
    root->addSubview(tags);
    // The frame is read back once the tags are in, so moving the cloud to y + 10 = 294 keeps
    // whatever size it has by then.
    ui::Rect t = tags->frame();
    tags->setFrame(ui::Rect(0, y + 10, t.width(), t.height()));

    bar = std::make_shared<KRTabBarView>(ui::Rect(0, 519, 320, 49));
    root->addSubview(bar);
    std::vector<std::shared_ptr<KRTabBarItemView>> items;
    for (int i = 0; i < 5; ++i) items.push_back(KRTabBarItemView::loadFromInterface());
    bar->setItems(items);
    bar->layoutIfNeeded();
    items[0]->badgeView->setHidden(false);
    items[0]->badgeView->setUnreadNum(5);
    items[1]->badgeView->setHidden(false);
    // A count past two digits, which the test expects to see as "99+".
    items[1]->badgeView->setUnreadNum(120);
    bar->selectIndex(4);
  }
  std::shared_ptr<KRHotTagView> tags;
  std::shared_ptr<KRTabBarView> bar;
};

TEST_F(SettingsScreenTest, ScreenshotOfTheSettingsScreenAndItsOpenAlert) {
  namespace fs = std::filesystem;
  buildScreen();
  // The process id keeps test processes running side by side out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("parlix-utils-shot-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string screenShot = (dir / "settings.png").string();
  ASSERT_TRUE(driver.screenshot(screenShot));

  EXPECT_TRUE(driver.isShowing("隐私"));
  EXPECT_TRUE(driver.isShowing("99+"));
  EXPECT_TRUE(driver.isShowing("新"));
  EXPECT_TRUE(driver.isShowing("桌游"));
  EXPECT_EQ(tags->selectCount(), 2);

  auto alert = KRCustomerAlert::make("修改备注", "备注只有你自己能看到", true, 10, false, "输入备注", "取消", nullptr,
                                     "确定", [](bool, const std::optional<std::string>&) {}, nullptr);
  alert->show();
  // The tap comes first so that the text field has the focus when the typing starts.
  ASSERT_TRUE(driver.tap(alert->textview));
  ASSERT_TRUE(driver.typeText("老同学"));
  std::string alertShot = (dir / "settings_alert.png").string();
  ASSERT_TRUE(driver.screenshot(alertShot));

  auto before = ui::Image::fromFile(screenShot);
  auto after = ui::Image::fromFile(alertShot);
  // Both pointers are dereferenced below, so a picture that can't be loaded has to end the test
  // here.
  ASSERT_TRUE(before && after);
  // 320 by 568 points at two pixels per point.
  EXPECT_EQ(before->pixelWidth(), 640);
  EXPECT_EQ(before->pixelHeight(), 1136);
  // The alert's window dims the screen behind it.
  auto a = before->pixelAt(4, 300);
  // The same spot as in the first picture. Comparing channel sums keeps the test independent of
  // the exact shade.
  auto b = after->pixelAt(4, 300);
  EXPECT_LT(b.red + b.green + b.blue, a.red + a.green + a.blue);
  // The dump shows what the person sees.
  std::string dump = driver.dump();
  EXPECT_THAT(dump, ::testing::HasSubstr("修改备注"));
  EXPECT_THAT(dump, ::testing::HasSubstr("老同学"));

  if (const char* keep = std::getenv("PARLIX_KEEP_SCREENSHOTS")) {
    // Copies both pictures out before the folder is removed, replacing files left by an earlier
    // run. A failed ASSERT above returns before this point, so the folder then stays in the
    // temporary directory.
    fs::copy(dir, keep, fs::copy_options::overwrite_existing | fs::copy_options::recursive);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace parlix
