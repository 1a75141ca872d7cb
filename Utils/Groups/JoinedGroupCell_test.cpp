// The joined-groups list's cells: the group row's fill and card, the heads
// by kind and arrow, and the whole list as a person sees it.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Groups/JoinedFootCell.h"
#include "Utils/Groups/JoinedGroupCell.h"
#include "Utils/Groups/JoinedHeadCell.h"
#include "Utils/Groups/JoinedHeadCell_New.h"
#include "Utils/test/UtilsViewTest.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace joined_group_cell_test {

using nlohmann::json;

// Fills the model from a dictionary, as a service reply would, so the row tests also cover the
// parsing: "members" has to arrive in memberCount, and the "address" inside "geo" in address.
std::shared_ptr<KRGroupInfo> groupOf(const json& dict) {
  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupInfoByDic(dict);
  return group;
}

// Turns a null image into "(none)", so that a missing picture can be compared and printed like any
// other name.
std::string imageName(const ui::ConstImagePtr& image) { return image ? image->name() : "(none)"; }
// Sends the expected name through the same image lookup as the cell does, so both sides of a
// comparison are spelled alike.
std::string named(std::string_view name) { return imageName(ui::Image::named(name)); }

using JoinedGroupCellTest = test::UtilsViewTest;

// The cases run from a full group to one with only an id, a name and a kind. The order matters:
// the full one comes first, so a place or introduction left behind would show up in the next two.
TEST_F(JoinedGroupCellTest, AGroupRowShowsNameCountPlaceAndIntroduction) {
  struct Case {
    const char* what;
    json group;
    std::string name, count, place, intro;
  } cases[] = {
      {"a placed group", {{"gid", "1"}, {"name", "夜跑"}, {"cat1", 2}, {"members", 48}, {"geo", {{"address", "奥森"}}},
                          {"intra", "每周三晚上"}}, "夜跑", "48人", "奥森", "每周三晚上"},
      {"a private group without place or introduction", {{"gid", "2"}, {"name", "家人"}, {"cat1", 1}, {"members", 3}},
       "家人", "3人", "", ""},
      {"an empty group", {{"gid", "3"}, {"name", "新群"}, {"cat1", 2}}, "新群", "0人", "", ""},
  };
  // One cell reused for every group: nothing of the one before stays.
  auto cell = std::make_shared<JoinedGroupCell>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cell->setGroupInfo(groupOf(c.group));
    EXPECT_EQ(cell->groupNameLabel->text(), c.name);
    EXPECT_EQ(cell->groupMemberCount->text(), c.count);
    EXPECT_EQ(cell->groupLocation->text(), c.place);
    EXPECT_EQ(cell->groupDesLabel->text(), c.intro);
    // None of the cases has a picture address, so the placeholder is expected every time.
    EXPECT_EQ(imageName(cell->groupAvatar->image()), named(JoinedGroupCell::kAvatarPlaceholder));
    EXPECT_EQ(cell->groupAvatar->layer().cornerRadius, JoinedGroupCell::kAvatarCornerRadius);
  }
  // The last row's card is the same card.
  for (bool last : {false, true}) {
    // Runs on the cell used above, first as an ordinary row and then as the last one; the flag
    // must change while the card stays the same.
    cell->setBLastItem(last);
    EXPECT_EQ(cell->bLastItem(), last);
    auto card = cell->tableBkBtn->backgroundImageForState(ui::ControlState::Normal);
    EXPECT_EQ(imageName(card), named(JoinedGroupCell::kCardBackground));
    // Stops the test here on a null card, because the next line dereferences it.
    ASSERT_TRUE(card);
    EXPECT_EQ(card->capInsets().top, JoinedGroupCell::kCardTopCap);
  }
}

// Checks the head's two setters apart from each other, each with its valid values and with some
// outside the range. An empty string in a case means that the setter must leave that view alone.
TEST_F(JoinedGroupCellTest, TheHeadFollowsItsKindAndItsArrow) {
  using Head = JoinedHeadCell_New;
  struct Case {
    int type;
    std::string title, icon;  // "" left as it was
  } kinds[] = {
      {0, "我的动态", std::string(Head::kNewsIcon)},
      {1, "加入的群组", std::string(Head::kJoinedIcon)},
      {2, "社交网络", std::string(Head::kSocialIcon)},
      {3, "", ""},
      {-1, "", ""},
  };
  for (const auto& c : kinds) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    // A new head for each case, so an icon set by an earlier kind can't pass for one set by this
    // kind.
    auto head = std::make_shared<Head>();
    // A title of the list's own, written first: kinds 0 to 2 must replace it, and 3 and -1 must
    // keep it.
    head->headLabel->setText("列表自己的标题");
    head->setShowType(c.type);
    // The number is kept even when it's out of range and nothing is drawn for it.
    EXPECT_EQ(head->showType(), c.type);
    EXPECT_EQ(head->headLabel->text(), c.title.empty() ? "列表自己的标题" : c.title);
    EXPECT_EQ(imageName(head->joinedHeaderIcon->image()), c.icon.empty() ? "(none)" : named(c.icon));
  }
  struct Arrow {
    int direction;
    std::string accessory;  // "" left as it was
  } arrows[] = {{1, std::string(Head::kArrowUp)}, {0, std::string(Head::kArrowRight)}, {2, ""}};
  for (const auto& a : arrows) {
    SCOPED_TRACE(testing::Message() << "arrow " << a.direction);
    auto head = std::make_shared<Head>();
    head->setArrowDirect(a.direction);
    EXPECT_EQ(head->arrowDirect(), a.direction);
    EXPECT_EQ(imageName(head->joinedHeadAccesory->image()), a.accessory.empty() ? "(none)" : named(a.accessory));
    // The card background arrives together with the arrow, so direction 2 must leave both unset.
    EXPECT_EQ(imageName(head->headBgBtn->backgroundImageForState(ui::ControlState::Normal)),
              a.accessory.empty() ? "(none)" : named(Head::kBackground));
  }
}

// Stacks a whole list under the root view, keeps a screenshot, then renders the view again and
// samples pixels along the card's sides.
TEST_F(JoinedGroupCellTest, AJoinedGroupsListAsAPersonSeesIt) {
  double y = 64;
  // Puts a cell at the current height and moves y on by the cell's height. The open head takes 64
  // to 108, the two rows 108 to 268, the foot 268 to 278, the plain head 278 to 308 and the closed
  // heads 308 to 396.
  auto place = [&](const std::shared_ptr<ui::TableViewCell>& cell, double height) {
    cell->setFrame(ui::Rect(0, y, 320, height));
    root->addSubview(cell);
    cell->layoutIfNeeded();
    y += height;
  };
  auto head = std::make_shared<JoinedHeadCell_New>();
  head->setShowType(1);
  head->setArrowDirect(1);
  place(head, JoinedHeadCell_New::kHeight);
  const json groups[] = {
      {{"gid", "1"}, {"name", "奥森夜跑团"}, {"cat1", 2}, {"members", 48}, {"geo", {{"address", "奥林匹克森林公园"}}},
       {"intra", "每周三晚上八点南门集合"}},
      {{"gid", "2"}, {"name", "家人"}, {"cat1", 1}, {"members", 5}, {"intra", "一家人"}},
  };
  for (size_t i = 0; i < std::size(groups); ++i) {
    auto row = std::make_shared<JoinedGroupCell>();
    // True only for the final index: with two groups, i = 1 gives 1 + 1 == 2.
    row->setBLastItem(i + 1 == std::size(groups));
    row->setGroupInfo(groupOf(groups[i]));
    place(row, JoinedGroupCell::kHeight);
  }
  place(std::make_shared<JoinedFootCell>(), JoinedFootCell::kHeight);
  auto plain = std::make_shared<JoinedHeadCell>();
  plain->headLabel->setText("最近访问");
  place(plain, JoinedHeadCell::kHeight);
  for (int type : {0, 2}) {
    auto closed = std::make_shared<JoinedHeadCell_New>();
    closed->setShowType(type);
    closed->setArrowDirect(0);
    place(closed, JoinedHeadCell_New::kHeight);
  }
  driver.settle();
  uitest::keepScreenshot(driver, "joined-groups-list");

  // The card's sides are one thin line with white right inside it: a picture
  // stretched across the card's width would smear its edge into a grey band.
  auto image = ui::Renderer::render(*root, 2);
  ASSERT_TRUE(image);
  // The card button starts at x 6 and is 320 - 12 = 308 wide, so its right edge is at 314.
  const double cardLeft = 6, cardRight = 314;
  // Points are doubled because the image is rendered at scale 2. The cells' grey has a red of 242
  // / 255, about 0.95, and so falls under the limit, while pure white at 1.0 doesn't.
  auto grey = [&](double x, double yPoint) {
    ui::Color c = image->pixelAt(int(x * 2), int(yPoint * 2));
    return c.red < 0.97;
  };
  // The first height is 64 + 22 + 2 = 88, the middle of the head's card, which starts 4 points
  // down in its cell. The second is 64 + 44 + 40 = 148, the middle of the first group row.
  const double rows[] = {64 + JoinedHeadCell_New::kHeight / 2 + 2,
                         64 + JoinedHeadCell_New::kHeight + JoinedGroupCell::kHeight / 2};
  for (double yPoint : rows) {
    SCOPED_TRACE(yPoint);
    EXPECT_TRUE(grey(cardLeft, yPoint)) << "the card's left line";
    // Half a point inside the edge is pixel 627, the last column of a card that ends at pixel 628.
    EXPECT_TRUE(grey(cardRight - 0.5, yPoint)) << "the card's right line";
    // Goes from 7 to 12 in half points, one pixel at a time, and stops short of the icon and
    // picture, which start at 16.
    for (double x = cardLeft + 1; x <= cardLeft + 6; x += 0.5) EXPECT_FALSE(grey(x, yPoint)) << "left, x " << x;
    for (double x = cardRight - 6; x <= cardRight - 1.5; x += 0.5) EXPECT_FALSE(grey(x, yPoint)) << "right, x " << x;
  }
}

}  // namespace joined_group_cell_test
}  // namespace parlix
