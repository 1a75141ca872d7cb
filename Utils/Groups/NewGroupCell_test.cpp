// The shared group row: placeholders by kind and place, the name with its
// marks, place and distance, and the member count of full groups and unions.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Groups/NewGroupCell.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace new_group_cell_test {

using nlohmann::json;

std::shared_ptr<KRGroupInfo> groupOf(const json& dict) {
  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupInfoByDic(dict);
  return group;
}

std::shared_ptr<NewGroupCell> filled(const json& dict, bool hideAddress = false, float distance = 0) {
  auto cell = std::make_shared<NewGroupCell>();
  auto group = groupOf(dict);
  group->distance = distance;
  cell->setIsHiddenAddress(hideAddress);
  cell->setGroupInfo(group);
  return cell;
}

TEST(NewGroupCellTest, RowsFollowTheGroupsKindPlaceDistanceAndMembers) {
  base::test::TaskEnvironment env;
  struct Case {
    const char* what;
    json group;
    bool hideAddress;
    float distance;
    std::string_view placeholder;
    bool privateMark;
    std::string distanceText;  // "" hidden
    bool addressShown;
    std::string count;
    bool full;
  } cases[] = {
      {"a public group with a place", {{"gid", "1"}, {"name", "夜跑"}, {"cat1", 2}, {"geo", {{"address", "奥森"}}},
        {"members", 12}, {"maxMembers", 200}}, false, 2.5f, NewGroupCell::kPlacedPlaceholder, false, "2.50km",
       true, "12/200", false},
      {"a public group without a place", {{"gid", "2"}, {"name", "读书"}, {"cat1", 2}, {"members", 50},
        {"maxMembers", 50}}, false, 120.9f, NewGroupCell::kUnplacedPlaceholder, false, "120km", false, "50/50", true},
      {"a private group", {{"gid", "3"}, {"name", "家人"}, {"cat1", 1}, {"members", 3}, {"maxMembers", 100}},
       false, 0, NewGroupCell::kPrivatePlaceholder, true, "", false, "3/100", false},
      {"a union counts without its limit", {{"gid", "4"}, {"name", "联盟"}, {"cat1", 2}, {"cat2", 1},
        {"geo", {{"address", "北京"}}}, {"members", 300}, {"maxMembers", 500}}, false, 0.8f,
       NewGroupCell::kPlacedPlaceholder, false, "0.80km", true, "300", false},
      {"the place hidden by the list", {{"gid", "5"}, {"name", "骑行"}, {"cat1", 2}, {"geo", {{"address", "望京"}}},
        {"members", 1}, {"maxMembers", 2}}, true, 3, NewGroupCell::kPlacedPlaceholder, false, "", false, "1/2",
       false},
      {"a temporary chat", {{"gid", "6"}, {"name", "临时"}, {"cat1", 0}}, false, 0, NewGroupCell::kPlaceholder, true,
       "", false, "0/0", true},
  };
  for (const auto& c : cases) {
    auto cell = filled(c.group, c.hideAddress, c.distance);
    EXPECT_EQ(NewGroupCell::placeholderFor(*cell->groupInfo()), c.placeholder) << c.what;
    ASSERT_TRUE(cell->groupAvatar->image()) << c.what;
    EXPECT_EQ(cell->groupAvatar->image()->name(), ui::Image::named(c.placeholder)->name()) << c.what;
    EXPECT_EQ(!cell->privateGroupIconImageView->isHidden(), c.privateMark) << c.what;
    EXPECT_EQ(cell->distanceLabel->isHidden(), c.distanceText.empty()) << c.what;
    if (!c.distanceText.empty()) EXPECT_EQ(cell->distanceLabel->text(), c.distanceText) << c.what;
    EXPECT_EQ(!cell->groupAddress->isHidden(), c.addressShown) << c.what;
    EXPECT_EQ(!cell->groupAddressIconView->isHidden(), c.addressShown) << c.what;
    EXPECT_EQ(cell->groupCount->text(), c.count) << c.what;
    EXPECT_EQ(cell->groupCount->textColor() == ui::Color::rgb255(252, 61, 57), c.full) << c.what;
    ASSERT_TRUE(cell->groupMemberIconImageView->image()) << c.what;
    EXPECT_EQ(cell->groupMemberIconImageView->image()->name(),
              ui::Image::named(c.full ? NewGroupCell::kPeopleFull : NewGroupCell::kPeople)->name())
        << c.what;
    EXPECT_TRUE(cell->groupLogoView->isHidden()) << c.what;
  }
}

TEST(NewGroupCellTest, TheNameSitsBesideItsMarksAndStopsAt170Points) {
  base::test::TaskEnvironment env;
  auto privateCell = filled({{"gid", "1"}, {"name", "家人"}, {"cat1", 1}});
  EXPECT_EQ(privateCell->groupNameLabel->frame().minX(), privateCell->privateGroupIconImageView->frame().maxX() + 4);
  auto publicCell = filled({{"gid", "2"}, {"name", "家人"}, {"cat1", 2}});
  EXPECT_EQ(publicCell->groupNameLabel->frame().minX(), publicCell->privateGroupIconImageView->frame().minX());
  EXPECT_LT(publicCell->groupNameLabel->frame().width(), 60);

  // A long VIP name is cut at 170 points and the mark follows it.
  auto vip = filled({{"gid", "3"}, {"name", "一个名字非常非常非常长的付费群组名称"}, {"cat1", 2}, {"needPay", 1}});
  EXPECT_EQ(vip->groupNameLabel->frame().width(), NewGroupCell::kMaxNameWidth);
  EXPECT_FALSE(vip->vipGroupIconImageView->isHidden());
  EXPECT_EQ(vip->vipGroupIconImageView->frame().minX(), vip->groupNameLabel->frame().maxX() + 10);
  EXPECT_TRUE(publicCell->vipGroupIconImageView->isHidden());

  // A reused row sets every part again: the private group's mark goes with a public group.
  privateCell->setGroupInfo(groupOf({{"gid", "4"}, {"name", "公开"}, {"cat1", 2}, {"geo", {{"address", "北京"}}}}));
  EXPECT_TRUE(privateCell->privateGroupIconImageView->isHidden());
  EXPECT_FALSE(privateCell->groupAddress->isHidden());
}

class RecordingDelegate : public INewGroupCellDelegate {
 public:
  void groupAvatarClickFromCell(NewGroupCell& cell) override { tapped.push_back(&cell); }
  std::vector<NewGroupCell*> tapped;
};

TEST(NewGroupCellTest, AnAvatarTapReachesOnlyADelegate) {
  base::test::TaskEnvironment env;
  auto cell = filled({{"gid", "1"}, {"name", "夜跑"}, {"cat1", 2}});
  cell->groupAvatarBtn->setEnabled(true);
  cell->groupAvatarBtn->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);  // no delegate: nothing
  auto delegate = std::make_shared<RecordingDelegate>();
  cell->delegate = delegate;
  cell->groupAvatarBtn->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  EXPECT_EQ(delegate->tapped, (std::vector<NewGroupCell*>{cell.get()}));
}

TEST(NewGroupCellTest, RowsOfEachKindAsAListShowsThem) {
  base::test::TaskEnvironment env;
  auto list = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 4 * NewGroupCell::kHeight));
  list->setBackgroundColor(ui::Color::whiteColor());
  const json groups[] = {
      {{"gid", "1"}, {"name", "奥森夜跑团"}, {"cat1", 2}, {"geo", {{"address", "奥林匹克森林公园"}}}, {"intra", "每周三晚上八点"},
       {"members", 48}, {"maxMembers", 200}},
      {{"gid", "2"}, {"name", "家人"}, {"cat1", 1}, {"intra", "一家人"}, {"members", 5}, {"maxMembers", 50}},
      {{"gid", "3"}, {"name", "一个名字非常非常非常长的付费群组名称"}, {"cat1", 2}, {"needPay", 1}, {"intra", "付费群"},
       {"members", 50}, {"maxMembers", 50}},
      {{"gid", "4"}, {"name", "户外联盟"}, {"cat1", 2}, {"cat2", 1}, {"geo", {{"address", "北京"}}}, {"intra", "联盟"},
       {"members", 300}, {"maxMembers", 500}},
  };
  const float distances[] = {2.5f, 0, 120.9f, 0.8f};
  for (int i = 0; i < 4; ++i) {
    auto cell = filled(groups[i], false, distances[i]);
    cell->setFrame(ui::Rect(0, i * NewGroupCell::kHeight, 320, NewGroupCell::kHeight));
    list->addSubview(cell);
    cell->layoutIfNeeded();
  }
  uitest::keepScreenshot("group-rows", [&](const std::string& path) { return ui::Renderer::writePNG(*list, path); });
}

}  // namespace new_group_cell_test
}  // namespace parlix
