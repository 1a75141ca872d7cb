// The plain group row: which marks a group's kind and role show, where the
// name starts and ends between them, and the picture's placeholder.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Views/GroupItemCell.h"
#include "Utils/test/UtilsViewTest.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace group_item_cell_test {

// Builds a group through the same dictionary parser the model offers, with one fixed gid for all.
// No picture address is given, so the rows are left with their placeholder.
std::shared_ptr<KRGroupInfo> group(const std::string& name, int cat1, int role) {
  auto g = std::make_shared<KRGroupInfo>();
  g->setGroupInfoByDic({{"gid", "7001"}, {"name", name}, {"cat1", cat1}, {"role", role}});
  return g;
}

// Puts finished rows into the fixture's root view so that they can be checked and captured in a
// screenshot.
class GroupItemCellTest : public test::UtilsViewTest {
 protected:
  // Fills a row in the order a list would: picture, name and marks, then the separator. The group
  // must not be null, since it is dereferenced for the marks.
  std::shared_ptr<GroupItemCell> shown(const std::shared_ptr<KRGroupInfo>& g, double y, bool last) {
    auto cell = std::make_shared<GroupItemCell>();
    cell->setFrame(ui::Rect(0, y, 320, GroupItemCell::kHeight));
    cell->setGroupInfo(g);
    cell->showNameAndMarks(*g);
    cell->setShowsSeparator(!last);
    root->addSubview(cell);
    cell->layoutIfNeeded();
    return cell;
  }
};

// Runs through both kinds and four roles; two of the roles have no icon, which an empty roleIcon
// stands for.
TEST_F(GroupItemCellTest, MarksFollowKindAndRoleAndTheNameFitsBetweenThem) {
  const struct Case {
    const char* name;
    int cat1;
    int role;
    bool privateMark;
    std::string_view roleIcon;
    std::string_view placeholder;
  } cases[] = {
      {"公开群成员", KRGroupInfo::kCatPublicGroup, KRGroupInfo::kRoleMember, false, "", "group_avatar_default_geo_no"},
      {"私密群管理员", KRGroupInfo::kCatPrivateGroup, KRGroupInfo::kRoleAdministrator, true, GroupItemCell::kManagerIcon,
       "group_avatar_default_private"},
      {"公开群群主有一个很长很长很长很长很长很长的名字", KRGroupInfo::kCatPublicGroup, KRGroupInfo::kRoleOwner, false,
       GroupItemCell::kOwnerIcon, "group_avatar_default_geo_no"},
      {"私密群VIP", KRGroupInfo::kCatPrivateGroup, KRGroupInfo::kRoleVip, true, "", "group_avatar_default_private"},
  };
  // Rows are stacked without gaps, at 80, 132, 184 and 236, so that one screenshot shows them
  // together.
  double y = 80;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    auto cell = shown(group(c.name, c.cat1, c.role), y, i + 1 == std::size(cases));
    y += GroupItemCell::kHeight;
    EXPECT_EQ(cell->nameLabel->text(), c.name);
    EXPECT_EQ(cell->privateIconImageView->isHidden(), !c.privateMark);
    const auto& mark = cell->privateIconImageView->frame();
    if (c.privateMark) {
      ASSERT_TRUE(cell->privateIconImageView->image());
      // Compared by name, so the check does not depend on two lookups giving the same image
      // object.
      EXPECT_EQ(cell->privateIconImageView->image()->name(), ui::Image::named(GroupItemCell::kPrivateIcon)->name());
      EXPECT_EQ(cell->nameLabel->frame().minX(), mark.maxX() + GroupItemCell::kMarkGap);
    } else {
      EXPECT_EQ(cell->nameLabel->frame().minX(), mark.minX()) << "the name takes the mark's place";
    }
    EXPECT_EQ(cell->roleImageView->isHidden(), c.roleIcon.empty());
    if (!c.roleIcon.empty()) {
      ASSERT_TRUE(cell->roleImageView->image());
      EXPECT_EQ(cell->roleImageView->image()->name(), ui::Image::named(c.roleIcon)->name());
      // The owner row has the long name: its label ends at 296 - 6 = 290, short of the mark at
      // 296.
      EXPECT_LT(cell->nameLabel->frame().maxX(), cell->roleImageView->frame().minX())
          << "a long name ends before the role mark";
    }
    // Covers the rows without a role mark too, where the label may reach 310.
    EXPECT_LE(cell->nameLabel->frame().maxX(), 320);
    ASSERT_TRUE(cell->avatarView->image());
    EXPECT_EQ(cell->avatarView->image()->name(), ui::Image::named(c.placeholder)->name());
    EXPECT_EQ(cell->separatorLineImageView->isHidden(), i + 1 == std::size(cases)) << "no line under the last row";
  }
  driver.settle();
  uitest::keepScreenshot(driver, "group-item-cells");
}

// Takes one cell from a private group's owner to a public group's member without making a new row,
// as a table does on reuse. What the first group switched on must be switched off by the second
// fill alone.
TEST_F(GroupItemCellTest, AReusedRowDropsTheMarksOfItsLastGroup) {
  auto cell = shown(group("私密群群主", KRGroupInfo::kCatPrivateGroup, KRGroupInfo::kRoleOwner), 80, true);
  ASSERT_FALSE(cell->privateIconImageView->isHidden());
  ASSERT_FALSE(cell->roleImageView->isHidden());
  auto plain = group("公开群", KRGroupInfo::kCatPublicGroup, KRGroupInfo::kRoleMember);
  cell->setGroupInfo(plain);
  cell->showNameAndMarks(*plain);
  // The row was first shown as the last one, with its line hidden, so this checks that the line
  // can come back.
  cell->setShowsSeparator(true);
  EXPECT_TRUE(cell->privateIconImageView->isHidden());
  EXPECT_TRUE(cell->roleImageView->isHidden());
  // The name has to move back from 78 to 60 once the private mark is gone.
  EXPECT_EQ(cell->nameLabel->frame().minX(), cell->privateIconImageView->frame().minX());
  EXPECT_FALSE(cell->separatorLineImageView->isHidden());
  // The same shared object is expected, not an equal copy.
  EXPECT_EQ(cell->groupInfo(), plain);
}

}  // namespace group_item_cell_test
}  // namespace parlix
