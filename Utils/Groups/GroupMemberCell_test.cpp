// The group member row's fills: role marks, the distance line, a long name
// cut before its role and the taps of a reused row.
#include <gtest/gtest.h>

#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Groups/GroupMemberCell.h"
#include "Utils/KRRoundBtnView.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {
namespace group_member_cell_test {

using nlohmann::json;

// Fills the model through its own dictionary reader, so the tests state members as reply-like
// JSON.
std::shared_ptr<KRGroupMemberInfo> member(const json& dict) {
  auto m = std::make_shared<KRGroupMemberInfo>();
  m->setMemberInfoByDic(dict);
  return m;
}

// Checks the two static functions as tables, without building a cell. Roles 1 and 2 stand for
// those without a mark, and the lines cover neither part, each part alone and both joined by "|".
TEST(GroupMemberCellTest, RoleMarksAndTheDistanceLineFollowTheirTables) {
  struct Role {
    int role;
    bool isUnion;
    GroupMemberCell::RoleMark mark;
  } roles[] = {
      {3, false, {"管理员", "s_n_group_manager"}},       {4, false, {"群主", "s_n_group_owner"}},
      {3, true, {"盟管理员", "1.7_union_group_manager.png"}}, {4, true, {"盟主", "1.7_union_group_owner.png"}},
      {1, false, {}},                                     {2, true, {}},
  };
  for (const auto& r : roles) {
    SCOPED_TRACE(r.role);
    EXPECT_EQ(GroupMemberCell::roleMarkFor(r.role, r.isUnion), r.mark);
  }
  base::test::TaskEnvironment env;
  struct Line {
    double metres;
    uint32_t seconds;
    // 2345 metres is 2.345 km, printed as 2.35; 7200 seconds is two hours.
    std::string text;
  } lines[] = {{0, 0, ""}, {1500, 0, "1.50km"}, {0, 120, "2分钟前"}, {2345, 7200, "2.35km|2小时前"}};
  for (const auto& l : lines) {
    SCOPED_TRACE(l.text);
    EXPECT_EQ(GroupMemberCell::distanceAndTimeText(l.metres, l.seconds), l.text);
  }
}

// Counts calls instead of setting flags, so an action attached twice would show up as 2.
class RecordingDelegate : public GroupMembersCellDelegate {
 public:
  void groupMembersAvatarClickSel(GroupMemberCell&) override { ++avatarTaps; }
  void groupMembersActionClickSel(GroupMemberCell&) override { ++actionTaps; }
  int avatarTaps = 0;
  int actionTaps = 0;
};

TEST(GroupMemberCellTest, ALongNameIsCutAndItsRoleFollowsAndAReusedCellFiresOnce) {
  base::test::TaskEnvironment env;
  auto cell = GroupMemberCell::make();
  // The cell holds its delegate weakly, so this local pointer is what keeps it alive through the
  // taps.
  auto delegate = std::make_shared<RecordingDelegate>();
  cell->delegate = delegate;
  // Sixteen characters at 16 points need roughly 256 points, well past the limit of 155, so the
  // name has to be cut.
  cell->setMemberInfo(member({{"id", "1"}, {"nickname", "一个非常非常非常非常非常长的名字"}, {"role", 4}, {"gender", "m"}}));
  EXPECT_EQ(cell->nameLabel->frame().width(), GroupMemberCell::kNameMaxWidth);
  EXPECT_EQ(cell->roleIconImageView->frame().x(), cell->nameLabel->frame().maxX() + 5);
  EXPECT_EQ(cell->roleTextLabel->frame().x(), cell->roleIconImageView->frame().maxX() + 5);
  EXPECT_EQ(cell->roleTextLabel->text(), "群主");

  // Refills the same cell, which shows that the name shrinks back from 155 and that the owner's
  // mark from the first fill is cleared.
  cell->setMemberInfo(member({{"id", "2"}, {"nickname", "短"}, {"role", 1}}));
  EXPECT_LT(cell->nameLabel->frame().width(), 40);
  EXPECT_TRUE(cell->roleIconImageView->isHidden());
  EXPECT_EQ(cell->roleTextLabel->text(), "");
  cell->avatarView->button()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  EXPECT_EQ(delegate->avatarTaps, 1) << "reused twice, one tap fires once";
  // The event is sent straight to the button, which is still hidden at this point. Its action is
  // attached once in build(), so the two fills do not add to it.
  cell->actionBtn->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  EXPECT_EQ(delegate->actionTaps, 1);
}

}  // namespace group_member_cell_test
}  // namespace parlix
