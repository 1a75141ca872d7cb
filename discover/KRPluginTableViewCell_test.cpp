// A row of the plug-in tab as its host fills it: records take the slots from
// the left (dictionaries only), built-in items show bundle pictures and
// their unread count, server plug-ins their icon and name, the rest of the
// slots are hidden, and a tap reports its slot.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Utils/KRBadgeView.h"
#include "discover/KRPluginTableViewCell.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace kr_plugin_table_view_cell_test {

using nlohmann::json;
using Cell = KRPluginTableViewCell;

// Every test works on one cell placed in a key window as wide as the screen, because the tap tests
// drive it through the window like a user would.
class KRPluginTableViewCellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Screen::mainScreen().setSize({320, 568});
    window_ = ui::Window::make();
    window_->makeKeyAndVisible();
    cell_ = Cell::make();
    // A fatal failure here makes the framework skip the test body, so the tests can use `cell_`
    // without a null check.
    ASSERT_TRUE(cell_);
    cell_->setFrame(ui::Rect(0, 40, 320, Cell::kRowHeight));
    window_->addSubview(cell_);
  }
  void TearDown() override {
    cell_.reset();
    window_.reset();
    // The image cache is shared by the whole process and outlives the fixture, so icons stored by
    // one test would otherwise still be there for the next.
    ui::ImageCache::shared().clearMemory();
  }

  // What slot s shows: "" when hidden, else the name, then the badge in
  // brackets when shown.
  std::vector<std::string> shown() const {
    std::vector<std::string> out;
    for (int s = 0; s < cell_->numberOfSlots(); ++s) {
      // A visible slot with an empty name also yields "", so this list alone cannot tell it from a
      // hidden slot. An item named 甲 with 150 unread reads "甲 [99+]".
      if (cell_->viewContainers[size_t(s)]->isHidden()) {
        out.push_back("");
        continue;
      }
      std::string text = cell_->labels[size_t(s)]->text();
      if (!cell_->badgeviews[size_t(s)]->isHidden()) text += " [" + cell_->badgeviews[size_t(s)]->text() + "]";
      out.push_back(text);
    }
    return out;
  }

  // The picture is read from the button's background, not from `imageviews`. "(none)" stands for
  // both a missing button and a button without a picture.
  std::string pictureOf(int slot) const {
    auto button = cell_->itemButton(slot);
    auto image = button ? button->backgroundImageForState(ui::ControlState::Normal) : nullptr;
    return image ? image->name() : std::string("(none)");
  }

  // Members are built in this order and destroyed in reverse, so the environment exists before the
  // driver that refers to it and outlasts the window and the cell.
  base::test::TaskEnvironment env_;
  base::test::ScopedSandbox sandbox_;
  uitest::UIDriver driver_{env_};
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<Cell> cell_;
};

// Without `unread` the key is left out altogether, which is a different case from a count of 0. It
// is a json value so that a test can also pass the count as text, such as "12".
json builtIn(const std::string& name, const std::string& picture, std::optional<json> unread = std::nullopt) {
  json item = {{"kr_imageName", picture}, {"kr_name", name}};
  if (unread) item["kr_unreadCount"] = *unread;
  return item;
}

TEST_F(KRPluginTableViewCellTest, RecordsFillTheSlotsFromTheLeftAndTheRestAreHidden) {
  ASSERT_EQ(cell_->numberOfSlots(), 4);
  // One cell goes through all the cases in turn, so each case also checks that nothing of the one
  // before remains: after "more than fit" has filled four slots, "nothing" must hide all four. In
  // the second case six records hold only two dictionaries, which take slots 0 and 1.
  struct Case {
    const char* what;
    std::vector<json> records;
    std::vector<std::string> shown;
  } cases[] = {
      {"two records", {builtIn("活动", "plugin_item_icon_activity", 0), {{"name", "相册"}}}, {"活动", "相册", "", ""}},
      {"non-dictionaries take no slot",
       {json(7), {{"name", "投票"}}, json("相册"), json::array(), {{"display_name", "书单"}}, json(nullptr)},
       {"投票", "书单", "", ""}},
      {"the display name first, then the name, else nothing",
       {{{"display_name", "会员书单"}, {"name", "书单"}}, {{"name", "书单"}}, {{"client_id", "x"}}, {{"display_name", ""}, {"name", "投票"}}},
       {"会员书单", "书单", "", "投票"}},
      {"counts of built-in items",
       {builtIn("甲", "plugin_item_icon_activity", 150), builtIn("乙", "plugin_item_icon_activity", 5),
        builtIn("丙", "plugin_item_icon_vip", 0), builtIn("丁", "plugin_item_icon_vip")},
       {"甲 [99+]", "乙 [5]", "丙", "丁"}},
      {"a count given as text", {builtIn("甲", "plugin_item_icon_activity", "12")}, {"甲 [12]", "", "", ""}},
      {"more than fit", std::vector<json>(6, {{"name", "多"}}), {"多", "多", "多", "多"}},
      {"nothing", {}, {"", "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cell_->setPluginItemsArray(c.records);
    EXPECT_EQ(shown(), c.shown);
    // Hiding is not enough: a hidden slot must also lose its name, count and picture, or old
    // content could show up when the slot is used again.
    for (int s = 0; s < 4; ++s)
      if (cell_->viewContainers[size_t(s)]->isHidden()) {
        EXPECT_EQ(cell_->labels[size_t(s)]->text(), "");
        EXPECT_EQ(cell_->badgeviews[size_t(s)]->unreadNum(), 0);
        EXPECT_FALSE(cell_->imageviews[size_t(s)]->image());
      }
  }
}

TEST_F(KRPluginTableViewCellTest, BuiltInItemsShowBundlePicturesAndServerPluginsTheirIcon) {
  auto icon = ui::Image::withColor(ui::Color::hex(0x408cd9), {40, 40});
  // Storing the icon under its address beforehand lets the load finish without a server. It still
  // arrives only once the environment runs, which is why the placeholder is expected first.
  ui::ImageCache::shared().store("http://pics.example/vote.png", icon->pngData());
  cell_->setPluginItemsArray({builtIn("活动", "plugin_item_icon_activity"),
                              {{"name", "投票"}, {"icon", "http://pics.example/vote.png"}},
                              {{"name", "相册"}, {"icon", ""}},
                              {{"name", "文件"}, {"icon", "file:///etc/hostname"}, {"kr_name", "不是内置"}}});
  EXPECT_EQ(pictureOf(0), "plugin_item_icon_activity");
  EXPECT_EQ(pictureOf(1), Cell::kIconPlaceholder) << "while the icon loads";
  EXPECT_EQ(pictureOf(2), Cell::kIconPlaceholder);
  EXPECT_EQ(pictureOf(3), Cell::kIconPlaceholder) << "only web addresses are loaded";
  env_.runUntilIdle();
  EXPECT_EQ(cell_->itemButton(1)->backgroundImageForState(ui::ControlState::Normal),
            ui::ImageCache::shared().imageFromMemory("http://pics.example/vote.png"));
  // Checked again after the queues have run, since a load wrongly started for the file address
  // would only show by now.
  EXPECT_EQ(pictureOf(3), Cell::kIconPlaceholder);

  // A slot refilled before its icon arrives keeps its new picture.
  ui::ImageCache::shared().store("http://pics.example/late.png", icon->pngData());
  cell_->setPluginItemsArray({builtIn("活动", "plugin_item_icon_activity"), {{"name", "晚"}, {"icon", "http://pics.example/late.png"}}});
  // No queue runs between the two fills, so the icon for slot 1 is still on its way when the
  // built-in item takes that slot. A late result must not replace the newer picture.
  cell_->setPluginItemsArray({builtIn("活动", "plugin_item_icon_activity"), builtIn("会员", "plugin_item_icon_vip")});
  env_.runUntilIdle();
  EXPECT_EQ(pictureOf(1), "plugin_item_icon_vip");
}

TEST_F(KRPluginTableViewCellTest, SlotsOutOfRangeAreLeftAlone) {
  cell_->setPluginItemsArray({{{"name", "一"}}, {{"name", "二"}}});
  // With slots 0 to 3, both -1 and 4 are out of range and change nothing, and hiding from 4 finds
  // no slot to hide.
  cell_->setItemImageNameContentUnreadCount(-1, "plugin_item_icon_vip", "负", 3);
  cell_->setItemImageUrlContentUnreadCount(4, "", "四", 3);
  cell_->hideItems(4);
  EXPECT_EQ(shown(), (std::vector<std::string>{"一", "二", "", ""}));
  // Filling slot 3 directly leaves slot 2 hidden, so the single-slot setters may leave a gap that
  // the array setter does not.
  cell_->setItemImageNameContentUnreadCount(3, "plugin_item_icon_vip", "三", 100);
  EXPECT_EQ(shown(), (std::vector<std::string>{"一", "二", "", "三 [99+]"}));
  cell_->hideItems(1);
  EXPECT_EQ(shown(), (std::vector<std::string>{"一", "", "", ""}));
  // A negative start is not ignored as a bad slot would be: it hides the row from slot 0.
  cell_->hideItems(-2);
  EXPECT_EQ(shown(), (std::vector<std::string>{"", "", "", ""}));
}

TEST_F(KRPluginTableViewCellTest, ATapReportsTheSlotOfItsTaggedButton) {
  struct Delegate : KRPluginTableViewCellDelegate {
    std::vector<int> taps;
    void didTapItemOfCell(KRPluginTableViewCell&, int index) override { taps.push_back(index); }
  };
  auto delegate = std::make_shared<Delegate>();
  cell_->delegate = delegate;
  // The number takes no slot, so the three names sit in slots 0, 1 and 2, and a tap reports the
  // slot rather than the position in the array.
  cell_->setPluginItemsArray({{{"name", "一"}}, json(0), {{"name", "二"}}, {{"name", "三"}}});
  driver_.settle();
  // The literal 1200 pins the tag numbers themselves, because buttons are found and taps are
  // turned into slots by tag.
  for (int s = 0; s < 4; ++s) EXPECT_EQ(cell_->itemButton(s)->tag(), 1200 + s);
  ASSERT_TRUE(driver_.tap(cell_->itemButton(2)));
  ASSERT_TRUE(driver_.tap(cell_->itemButton(0)));
  EXPECT_FALSE(driver_.isShowing("四")) << "slot 3 is hidden";
  EXPECT_EQ(delegate->taps, (std::vector<int>{2, 0}));

  // A delegate that does not answer, or one that is gone: nothing.
  cell_->delegate = std::make_shared<KRPluginTableViewCellDelegate>();
  ASSERT_TRUE(driver_.tap(cell_->itemButton(1)));
  cell_->delegate = delegate;
  // The test holds the only owning pointer and the cell a weak one, so this ends the delegate
  // while the cell still refers to it.
  delegate.reset();
  ASSERT_TRUE(driver_.tap(cell_->itemButton(1)));
}

}  // namespace kr_plugin_table_view_cell_test
}  // namespace parlix
