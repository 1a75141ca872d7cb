// The home page's plug-in cell as the service's records fill it: the height
// and layout of each display type, the banner picture and its fallback, the
// grid of built-in entries with their unread badge or dot, the separators
// and the three taps.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRConversationInfo.h"
#include "Utils/KRBadgeView.h"
#include "Utils/KRRoundImageView.h"
#include "Utils/Views/KRChatSetGridView.h"
#include "data/test/MsgManagerTestSupport.h"
#include "discover/GroupPluginViewCell.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace group_plugin_view_cell_test {

using nlohmann::json;
using Cell = GroupPluginViewCell;

json entries(int n) {
  static const char* const kHrefs[] = {"feed", "member", "activity", "details"};
  json pics = json::array();
  for (int i = 0; i < n; ++i)
    pics.push_back({{"pic", "plugin_local_icon_feed"}, {"text", "入口" + std::to_string(i)}, {"href", kHrefs[i % 4]}});
  return pics;
}

json local(const json& pics) { return {{"display_type", "local"}, {"display_content", {{"pics", pics}}}}; }

class GroupPluginViewCellTest : public test::LoggedInMsgManagerTest {
 protected:
  void SetUp() override {
    LoggedInMsgManagerTest::SetUp();
    ui::Screen::mainScreen().setSize({320, 568});
    window_ = ui::Window::make();
    window_->makeKeyAndVisible();
    cell_ = Cell::loadFromInterface();
    ASSERT_TRUE(cell_);
  }
  void TearDown() override {
    cell_.reset();
    window_.reset();
    ui::ImageCache::shared().clearMemory();
    LoggedInMsgManagerTest::TearDown();
  }

  // Shows the cell in the window at its row's height and lays it out.
  void show(const json& plugin) {
    cell_->setPluginInfo(plugin);
    cell_->setFrame(ui::Rect(0, 20, 320, Cell::getHeightWithGroupPluginCell(plugin) - Cell::kGap));
    if (!cell_->superview()) window_->addSubview(cell_);
    driver_.settle();
  }

  // The grid's entry views, by index.
  std::shared_ptr<KRChatSetGridView> entry(int index) {
    auto gridCell = cell_->imageGridView->cellForItemAtIndex(index);
    if (!gridCell || gridCell->subviews().empty()) return nullptr;
    return std::dynamic_pointer_cast<KRChatSetGridView>(gridCell->subviews().front());
  }

  // A group conversation with unread messages in the given notify mode.
  void unreadChat(const std::string& gid, int unread, int32_t mode) {
    auto c = manager_->getAndCreateConversationByUserId("G" + gid);
    c->unreadedNum = unread;
    c->setMsgNotifyType(mode);
  }

  // A picture the loader finds in its memory cache under `url`.
  static std::shared_ptr<ui::Image> cachedPicture(const std::string& url, uint32_t colour) {
    ui::ImageCache::shared().store(url, ui::Image::withColor(ui::Color::hex(colour), {32, 8})->pngData());
    return ui::ImageCache::shared().imageFromMemory(url);
  }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<Cell> cell_;
};

TEST_F(GroupPluginViewCellTest, HeightPerDisplayType) {
  struct Case {
    const char* what;
    json plugin;
    double height;
  } cases[] = {
      {"a banner", {{"display_type", "banner"}}, 104},
      {"a normal row with an icon", {{"display_type", "normal"}, {"display_content", {{"pic", "http://p/1"}}}}, 87},
      {"a normal row without one", {{"display_type", "normal"}, {"display_content", {{"text", "路书"}}}}, 63},
      {"the icon read only from the content",
       {{"display_type", "normal"}, {"icon", "http://p/1"}, {"pic", "http://p/2"}, {"display_content", json::object()}}, 63},
      {"content given as JSON text",
       {{"display_type", "normal"}, {"display_content", json{{"pic", "http://p/1"}}.dump()}}, 87},
      {"no entries", local(json::array()), 39},
      {"one entry", local(entries(1)), 127},
      {"three entries fill a row", local(entries(3)), 127},
      {"four start a second", local(entries(4)), 215},
      {"entries not an array", {{"display_type", "local"}, {"display_content", {{"pics", "x"}}}}, 39},
      {"any other kind", {{"display_type", "video"}}, 19},
      {"no kind at all", json::object(), 19},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Cell::getHeightWithGroupPluginCell(c.plugin), c.height);
  }
}

TEST_F(GroupPluginViewCellTest, ALocalGridIsPlacedByItsNumberOfEntries) {
  struct Case {
    int n;
    double width, gridHeight, containerHeight;
  } cases[] = {{0, 0, 0, 20}, {1, 104, 74, 108}, {3, 312, 74, 108}, {4, 312, 162, 196}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    show(local(entries(c.n)));
    EXPECT_FALSE(cell_->gridImageContainerView->isHidden());
    EXPECT_TRUE(cell_->bannerContainerView->isHidden());
    EXPECT_TRUE(cell_->expandContainerView->isHidden());
    EXPECT_EQ(cell_->imageGridView->frame(), ui::Rect(11, 17, c.width, c.gridHeight));
    EXPECT_EQ(cell_->gridImageContainerView->frame().height(), c.containerHeight);
    EXPECT_EQ(c.containerHeight, Cell::getHeightWithGroupPluginCell(local(entries(c.n))) - Cell::kGap)
        << "the container ends where the row does";
    EXPECT_EQ(cell_->imageGridView->numberOfItems(), c.n);
  }
  // Entries of 90 x 74, 14 apart, three to a row.
  EXPECT_EQ(cell_->imageGridView->rectForItemAtIndex(1), ui::Rect(104, 0, 90, 74));
  EXPECT_EQ(cell_->imageGridView->rectForItemAtIndex(3), ui::Rect(0, 88, 90, 74));
}

TEST_F(GroupPluginViewCellTest, ANormalRowShowsTheContentsTitleIconAndIntroduction) {
  const json withIcon = {{"display_type", "normal"},
                         {"name", "旧名字"},
                         {"icon", "http://old/icon"},
                         {"display_content", {{"text", "路书"}, {"pic_text", "每周的路线和集合点"}, {"pic", "http://p/1"}}}};
  show(withIcon);
  EXPECT_FALSE(cell_->bannerContainerView->isHidden());
  EXPECT_TRUE(cell_->gridImageContainerView->isHidden());
  EXPECT_EQ(cell_->bannerContainerView->frame().height(), 68);
  EXPECT_EQ(cell_->titleLabel->text(), "路书");
  EXPECT_EQ(cell_->intraLabel->text(), "每周的路线和集合点");
  EXPECT_FALSE(cell_->iconImageView->isHidden());
  EXPECT_FALSE(cell_->settingDisClosure->isHidden());
  EXPECT_EQ(cell_->intraLabel->numberOfLines(), 2);
  EXPECT_EQ(cell_->intraLabel->frame().x(), cell_->iconImageView->frame().maxX() + 14);
  EXPECT_EQ(cell_->intraLabel->frame().width(), 108);
  ASSERT_TRUE(cell_->iconImageView->image());
  EXPECT_EQ(cell_->iconImageView->image()->name(), Cell::kIconPlaceholder) << "while the icon loads";
  EXPECT_FALSE(cell_->bannerBgButton->backgroundImageForState(ui::ControlState::Normal));
  EXPECT_EQ(cell_->bannerBgButton->backgroundColor(), ui::Color::whiteColor());

  // Without "pic": no icon, and one line of introduction where the icon was.
  const double iconX = cell_->iconImageView->frame().x();
  show({{"display_type", "normal"}, {"display_content", {{"text", "路书"}, {"pic_text", "每周的路线"}}}});
  EXPECT_EQ(cell_->bannerContainerView->frame().height(), 44);
  EXPECT_TRUE(cell_->iconImageView->isHidden());
  EXPECT_EQ(cell_->intraLabel->numberOfLines(), 1);
  EXPECT_EQ(cell_->intraLabel->frame().x(), iconX);
  EXPECT_EQ(cell_->intraLabel->frame().width(), 180);
  EXPECT_TRUE(driver_.isShowing("路书"));
  EXPECT_TRUE(driver_.isShowing("每周的路线"));
}

TEST_F(GroupPluginViewCellTest, ABannerLoadsItsPictureAndFallsBackToTheDisplayBanner) {
  auto own = cachedPicture("http://pics.example/banner", 0xd94c40);
  auto fallback = cachedPicture("http://pics.example/display", 0x408cd9);
  struct Case {
    const char* what;
    json plugin;
    std::shared_ptr<ui::Image> shown;
  } cases[] = {
      {"its own banner", {{"banner", "http://pics.example/banner"}, {"display_banner", "http://pics.example/display"}}, own},
      {"an empty banner", {{"banner", ""}, {"display_banner", "http://pics.example/display"}}, fallback},
      {"no banner", {{"display_banner", "http://pics.example/display"}}, fallback},
      {"the content's pic is not a banner", {{"display_content", {{"pic", "http://pics.example/banner"}}}}, nullptr},
      {"a local file is not loaded", {{"banner", "file:///etc/hostname"}}, nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    json plugin = c.plugin;
    plugin["display_type"] = "banner";
    show(plugin);
    env_.runUntilIdle();
    EXPECT_EQ(cell_->bannerContainerView->frame().height(), 85);
    for (const auto& part : {std::static_pointer_cast<ui::View>(cell_->iconImageView),
                             std::static_pointer_cast<ui::View>(cell_->titleLabel),
                             std::static_pointer_cast<ui::View>(cell_->intraLabel),
                             std::static_pointer_cast<ui::View>(cell_->settingDisClosure)})
      EXPECT_TRUE(part->isHidden());
    EXPECT_EQ(cell_->bannerBgButton->layer().cornerRadius, 5);
    auto picture = cell_->bannerBgButton->backgroundImageForState(ui::ControlState::Normal);
    ASSERT_TRUE(picture);
    if (c.shown) EXPECT_EQ(picture, c.shown);
    else EXPECT_EQ(picture->name(), Cell::kBannerPlaceholder);
  }
}

TEST_F(GroupPluginViewCellTest, AnyOtherKindKeepsTheBannerContainerAsLaidOut) {
  const double laidOut = cell_->bannerContainerView->frame().height();
  show({{"display_type", "video"}, {"display_content", {{"pic", "http://p/1"}, {"pics", entries(2)}}}});
  EXPECT_EQ(cell_->bannerContainerView->frame().height(), laidOut);
  EXPECT_FALSE(cell_->bannerContainerView->isHidden());
  EXPECT_TRUE(cell_->gridImageContainerView->isHidden());
  EXPECT_TRUE(cell_->expandContainerView->isHidden());
  show({{"display_type", "banner"}});
  show({{"display_type", "video"}});
  EXPECT_EQ(cell_->bannerContainerView->frame().height(), 85) << "the height of the last fill stays";
}

TEST_F(GroupPluginViewCellTest, GridEntriesShowBundlePicturesAndTheirGroupChatsUnreadBadgeOrDot) {
  const std::string gid = "300030", other = "300031";
  auto chat = [](const std::string& group) {
    return json{{"pic", "plugin_local_icon_chat"}, {"text", "群聊"}, {"href", "chat"}, {"groupId", group}};
  };
  struct Case {
    const char* what;
    int unread;
    int32_t mode;
    bool badge, dot;
    std::string number;
  } cases[] = {
      {"nothing unread", 0, KRConversationInfo::kNotifyRemind, false, false, ""},
      {"unread, reminded", 5, KRConversationInfo::kNotifyRemind, true, false, "5"},
      {"unread, undisturbed", 7, KRConversationInfo::kNotifyUndisturb, true, false, "7"},
      {"many unread", 150, KRConversationInfo::kNotifyRemind, true, false, "99+"},
      {"unread in a shielded group", 5, KRConversationInfo::kNotifyShielded, false, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unreadChat(gid, c.unread, c.mode);
    show(local(json::array({chat(gid), entries(1)[0]})));
    auto item = entry(0);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->nameLabel->text(), "群聊");
    ASSERT_TRUE(item->avatarImgView->imageView()->image());
    EXPECT_EQ(item->avatarImgView->imageView()->image()->name(), "plugin_local_icon_chat");
    EXPECT_EQ(!item->badgeView->isHidden(), c.badge);
    EXPECT_EQ(!item->badgeImageView->isHidden(), c.dot);
    if (c.badge) EXPECT_EQ(item->badgeView->text(), c.number);
    auto plain = entry(1);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->badgeView->isHidden() && plain->badgeImageView->isHidden());
  }

  // A reused entry view that showed a badge shows none for an entry
  // without a chat.
  unreadChat(gid, 3, KRConversationInfo::kNotifyRemind);
  show(local(json::array({chat(gid)})));
  ASSERT_FALSE(entry(0)->badgeView->isHidden());
  show(local(entries(1)));
  EXPECT_TRUE(entry(0)->badgeView->isHidden());
  EXPECT_TRUE(entry(0)->badgeImageView->isHidden());

  // The kept conversation serves only its own group.
  unreadChat(other, 9, KRConversationInfo::kNotifyRemind);
  show(local(json::array({chat(other)})));
  EXPECT_EQ(entry(0)->badgeView->text(), "9");
  // A chat entry without its group shows nothing.
  show(local(json::array({{{"pic", "plugin_local_icon_chat"}, {"href", "chat"}}})));
  EXPECT_TRUE(entry(0)->badgeView->isHidden());
}

TEST_F(GroupPluginViewCellTest, SeparatorsFollowTheRowPosition) {
  struct Case {
    int position;
    double topX, topWidth;
    bool bottomShown;
  } cases[] = {{-1, 0, 330, true}, {0, 0, 330, false}, {1, 15, 315, false}, {2, 15, 315, true}, {7, 15, 315, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    cell_->resetSepBg(c.position);
    EXPECT_EQ(cell_->topSep->frame().x(), c.topX);
    EXPECT_EQ(cell_->topSep->frame().width(), c.topWidth);
    EXPECT_FALSE(cell_->topSep->isHidden());
    EXPECT_EQ(!cell_->botSep->isHidden(), c.bottomShown);
  }
  cell_->resetSepBg(0);
  cell_->resetSepBg(-5);
  EXPECT_EQ(cell_->topSep->frame().x(), 0) << "an unknown position leaves the top line as it was";
}

TEST_F(GroupPluginViewCellTest, EachPartReportsItsOwnTap) {
  struct Delegate : GroupPluginViewCellDelegate {
    std::vector<std::string> told;
    void groupPluginViewCellWithBannerAction(GroupPluginViewCell&) override { told.push_back("banner"); }
    void groupPluginViewCellWithExpandBannerAction(GroupPluginViewCell&) override { told.push_back("expand"); }
    void groupPluginViewCellWithGridView(GroupPluginViewCell&, int index) override {
      told.push_back("item " + std::to_string(index));
    }
  };
  auto delegate = std::make_shared<Delegate>();
  cell_->delegate = delegate;

  show({{"display_type", "banner"}, {"banner", "http://p/b"}});
  ASSERT_TRUE(driver_.tap(cell_->bannerBgButton));
  show({{"display_type", "normal"}, {"display_content", {{"text", "路书"}, {"href", "http://x"}}}});
  // A finger on the title lands on the banner's button under it.
  driver_.tapAt(uitest::UIDriver::screenCenterOf(*cell_->titleLabel));
  EXPECT_TRUE(cell_->expandContainerView->isHidden());
  cell_->expandBannerButton->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  show(local(entries(4)));
  ASSERT_TRUE(driver_.tap("入口3"));
  EXPECT_EQ(delegate->told, (std::vector<std::string>{"banner", "banner", "expand", "item 3"}));

  // A delegate that answers to none of them, or none at all: nothing happens.
  cell_->delegate = std::make_shared<GroupPluginViewCellDelegate>();
  ASSERT_TRUE(driver_.tap("入口1"));
  cell_->delegate.reset();
  ASSERT_TRUE(driver_.tap("入口1"));
}

}  // namespace group_plugin_view_cell_test
}  // namespace parlix
