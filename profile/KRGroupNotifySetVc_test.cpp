// The group push-mode list against the local service: which joined groups
// it lists under which mode, and a mode changed through the chooser that
// the service accepts or refuses.

#include "profile/KRGroupNotifySetVc.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Views/GroupItemCell.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "profile/test/ProfileScreensTest.h"
#include "service/ApiServer.h"
#include "service/Gateway.h"
#include "service/GroupMemberEvents.h"
#include "service/ServiceStore.h"
#include "testing/ServiceTestSupport.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace kr_group_notify_set_vc_test {

using Screen = KRGroupNotifySetVc;

// One section as shown: its header's title and its rows' names.
struct Section {
  // The text of the header's first label; empty if the header is missing or begins with some other
  // view, which then fails the comparison.
  std::string title;
  std::vector<std::string> names;
  // Compares the names in order, so a group in the right section but at the wrong row makes a test
  // fail too.
  bool operator==(const Section&) const = default;
};
// Lets a failed comparison print readable sections, a title and then its names, instead of raw
// bytes. It has to stay in the namespace of Section, where googletest finds it by
// argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const Section& s) {
  out << s.title << ":";
  for (const auto& n : s.names) out << " " << n;
  return out;
}

// Opens the screen on seven joined groups and drives it as a user would. The ids in gids_ are
// filled while the service is seeded and are needed by nearly every helper, so seeding must be
// over before SetUp goes on to its own checks. The helpers use fatal assertions, which only leave
// the helper itself; callers wrap them in ASSERT_NO_FATAL_FAILURE to stop the test as well.
class GroupNotifySetTest : public test::ProfileScreensTest {
 protected:
  // The joined groups: names, kinds and the signed-in user's role.
  void seedMore(service::ServiceStore& store) override {
    using S = service::ServiceStore;
    // The order matters: within a section the tests expect the groups in this order. Five of the
    // seven can be listed; the temporary chat and the chat room are there to be left out.
    const struct {
      const char* name;
      int cat1;
      int role;  // the service's role
    } groups[] = {
        {"徒步俱乐部", KRGroupInfo::kCatPublicGroup, S::kRoleOwner},
        {"读书会", KRGroupInfo::kCatPrivateGroup, S::kRoleAdmin},
        {"摄影同好", KRGroupInfo::kCatPublicGroup, S::kRoleMember},
        {"周五聚餐", KRGroupInfo::kCatTempGroupChat, S::kRoleMember},
        {"饭局聊天室", KRGroupInfo::kCatChatRoom, S::kRoleMember},
        {"夜跑团", KRGroupInfo::kCatPrivateGroup, S::kRoleMember},
        {"桌游局", KRGroupInfo::kCatPublicGroup, S::kRoleMember},
    };
    for (const auto& g : groups) {
      // The friend creates each group, and the signed-in user then joins with the role from the
      // table, so that role is independent of who created the group.
      const std::string gid = store.createGroup(kFriendUid, {{"name", g.name}, {"cat1", g.cat1}});
      store.addMember(gid, kMeUid, g.role);
      gids_[g.name] = gid;
    }
  }

  void SetUp() override {
    ProfileScreensTest::SetUp();
    // The service's list leaves temporary group chats out; the client keeps
    // those it takes part in beside the listed groups.
    ASSERT_TRUE(waitTicking([&] { return groups_->groupsHasLoaded() && groups_->allGroups().size() == gids_.size() - 1; }))
        << groups_->allGroups().size();
    // The wait above ends at six of the seven groups. The temporary chat is added by hand so that
    // the screen itself has to filter it out; otherwise its absence from the list would prove
    // nothing.
    auto temporary = std::make_shared<KRGroupInfo>();
    temporary->setGroupInfoByDic({{"gid", gids_.at("周五聚餐")}, {"name", "周五聚餐"}, {"cat1", KRGroupInfo::kCatTempGroupChat}});
    groups_->addGroupInfo(temporary);
    ASSERT_TRUE(groups_->getGroupInfoByGid(gids_.at("周五聚餐")));
  }
  void TearDown() override {
    // Lets go of the screen while the base fixture's environment still exists.
    screen_.reset();
    ProfileScreensTest::TearDown();
  }

  // The local mode of a group, as the chooser stores it; none leaves the
  // group without an entry in the message manager's table.
  void setMode(const std::string& name, const std::string& remind) {
    auto group = groups_->getGroupInfoByGid(gids_.at(name));
    ASSERT_TRUE(group);
    // The mode is written in two places, on the group object and in the message manager's table,
    // so that both agree when the screen sorts the groups.
    group->setGroupremind(remind);
    manager_->setLocalGroupCat(group, gids_.at(name));
  }

  // Makes the screen through the factory, so its registration is tested as well: a missing or
  // different screen gives null here. Modes meant for the first sorting must be set before this
  // call, because the lists are built when the screen loads. It can be called again in one test;
  // the new screen replaces the old one in screen_.
  void open() {
    screen_ = std::dynamic_pointer_cast<Screen>(KRScreenFactories::make(KRScreenFactories::kGroupNotifySet));
    ASSERT_TRUE(screen_);
    nav_->pushViewController(screen_, false);
    driver_.settle();
  }

  // Reads what the list would show. The counts come from the table, while headers and cells are
  // asked of the screen directly, so rows outside the visible area are included and nothing has to
  // be scrolled.
  std::vector<Section> sections() {
    std::vector<Section> out;
    auto& table = *screen_->setTable;
    for (int s = 0; s < table.numberOfSections(); ++s) {
      Section section;
      auto header = screen_->tableViewViewForHeaderInSection(table, s);
      if (header && !header->subviews().empty())
        if (auto title = std::dynamic_pointer_cast<ui::Label>(header->subviews()[0])) section.title = title->text();
      for (int r = 0; r < table.numberOfRowsInSection(s); ++r) {
        auto cell = std::dynamic_pointer_cast<GroupItemCell>(screen_->tableViewCellForRowAtIndexPath(table, {s, r}));
        // A cell of another class appears as "?", so the row still counts and the comparison fails
        // visibly.
        section.names.push_back(cell ? cell->nameLabel->text() : "?");
      }
      out.push_back(section);
    }
    return out;
  }

  // Finds the cell that is really in the table, as a tap needs, unlike sections(), which asks for
  // cells of its own. Each row is scrolled to the middle and laid out first, because a table gives
  // back cells only for rows on screen. The table stays scrolled to the row found; null means that
  // no row has the name.
  std::shared_ptr<GroupItemCell> rowOf(const std::string& name) {
    auto& table = *screen_->setTable;
    for (int s = 0; s < table.numberOfSections(); ++s)
      for (int r = 0; r < table.numberOfRowsInSection(s); ++r) {
        table.scrollToRowAtIndexPath({s, r}, ui::TableViewScrollPosition::Middle, false);
        table.layoutIfNeeded();
        auto cell = std::dynamic_pointer_cast<GroupItemCell>(table.cellForRowAtIndexPath({s, r}));
        if (cell && cell->nameLabel->text() == name) return cell;
      }
    return nullptr;
  }

  // Taps the group's row and answers its chooser with `button`.
  void choose(const std::string& name, const std::string& button) {
    auto row = rowOf(name);
    ASSERT_TRUE(row) << name;
    ASSERT_TRUE(driver_.tap(row)) << driver_.lastMiss();
    driver_.settle();
    // Exactly one sheet: one left open by an earlier case would make it unclear which chooser the
    // button belongs to.
    ASSERT_EQ(ui::ActionSheet::visibleSheets().size(), 1u);
    // Returns without waiting for the service, so a caller can look at the state between the
    // request and its answer.
    ASSERT_TRUE(driver_.tapActionSheetButton(button)) << button;
  }

  // The screen keeps its last tip after it has gone, so the text counts only while the tip still
  // has a superview. Empty stands for both no tip yet and a tip that has left, which lets the
  // tests poll this.
  std::string tipText() {
    auto hud = screen_->tipHud();
    return hud && hud->superview() ? hud->labelText() : "";
  }

  std::map<std::string, std::string> gids_;
  std::shared_ptr<Screen> screen_;
};

constexpr std::string_view kNotify = Screen::kNotifyTitle;
constexpr std::string_view kUnDisturb = Screen::kUnDisturbTitle;
constexpr std::string_view kShield = Screen::kShieldTitle;

TEST_F(GroupNotifySetTest, GroupsAreSortedByModeWithoutChatRoomsOrTemporaryChats) {
  ASSERT_EQ(manager_->remindTagAtGroup(gids_.at("徒步俱乐部")), -1) << "the first group has no local entry";
  ASSERT_NO_FATAL_FAILURE(setMode("读书会", "undisturb"));
  ASSERT_NO_FATAL_FAILURE(setMode("摄影同好", "shielded"));
  // The two groups that must not appear get modes as well, so only their kind can be what keeps
  // them out.
  ASSERT_NO_FATAL_FAILURE(setMode("周五聚餐", "remind"));
  ASSERT_NO_FATAL_FAILURE(setMode("饭局聊天室", "shielded"));
  ASSERT_NO_FATAL_FAILURE(setMode("夜跑团", "silent"));  // none of the names: announced in full
  ASSERT_NO_FATAL_FAILURE(setMode("桌游局", "remind"));
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_EQ(screen_->title(), Screen::kTitle);
  // The first section gathers three different cases: 徒步俱乐部 has no entry (-1), 夜跑团 has an unknown
  // mode and 桌游局 is set to "remind".
  EXPECT_EQ(sections(), (std::vector<Section>{{std::string(kNotify), {"徒步俱乐部", "夜跑团", "桌游局"}},
                                              {std::string(kUnDisturb), {"读书会"}},
                                              {std::string(kShield), {"摄影同好"}}}));
  // Each header explains its mode under the title; rows and headers at their heights.
  auto& table = *screen_->setTable;
  EXPECT_EQ(table.rectForHeaderInSection(0).height(), Screen::kHeaderHeight);
  EXPECT_EQ(table.rectForRowAtIndexPath({0, 0}).height(), Screen::kRowHeight);
  EXPECT_TRUE(driver_.isShowing(Screen::kNotifyText));
  EXPECT_TRUE(driver_.isShowing(Screen::kUnDisturbText));
  // The marks of the rows: the owner's crown, the manager's badge, the private lock.
  auto owner = rowOf("徒步俱乐部");
  ASSERT_TRUE(owner);
  EXPECT_FALSE(owner->roleImageView->isHidden());
  EXPECT_EQ(owner->roleImageView->image()->name(), ui::Image::named(GroupItemCell::kOwnerIcon)->name());
  auto manager = rowOf("读书会");
  ASSERT_TRUE(manager);
  EXPECT_EQ(manager->roleImageView->image()->name(), ui::Image::named(GroupItemCell::kManagerIcon)->name());
  EXPECT_FALSE(manager->privateIconImageView->isHidden());
  EXPECT_TRUE(manager->separatorLineImageView->isHidden()) << "the only row of its section";
  EXPECT_FALSE(owner->separatorLineImageView->isHidden());
  EXPECT_TRUE(rowOf("桌游局")->separatorLineImageView->isHidden()) << "the last row of its section";
  // rowOf has scrolled the table. An offset of minus the top inset brings the first header back
  // just below the inset, so the picture starts at the top of the list.
  table.setContentOffset(ui::Point{0, -table.contentInset().top});
  driver_.settle();
  uitest::keepScreenshot(driver_, "group-notify-set");
}

// The temporary chat and the chat room get no mode here. A group without an entry is otherwise
// announced in full, so if either slipped through, the two cases without a first section would
// show one.
TEST_F(GroupNotifySetTest, OnlyListsWithGroupsHaveSections) {
  const struct {
    const char* what;
    // Groups not named here are set to "remind".
    std::map<std::string, std::string> modes;
    std::vector<std::string_view> titles;
  } cases[] = {
      {"all announced", {}, {kNotify}},
      {"none announced in full",
       {{"徒步俱乐部", "shielded"}, {"读书会", "undisturb"}, {"摄影同好", "shielded"}, {"夜跑团", "shielded"},
        {"桌游局", "undisturb"}},
       {kUnDisturb, kShield}},
      {"all shielded",
       {{"徒步俱乐部", "shielded"}, {"读书会", "shielded"}, {"摄影同好", "shielded"}, {"夜跑团", "shielded"},
        {"桌游局", "shielded"}},
       {kShield}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every listed group is set in every case, since modes from the previous case are still
    // stored.
    for (const auto& name : {"徒步俱乐部", "读书会", "摄影同好", "夜跑团", "桌游局"})
      ASSERT_NO_FATAL_FAILURE(setMode(name, c.modes.contains(name) ? c.modes.at(name) : "remind"));
    ASSERT_NO_FATAL_FAILURE(open());
    std::vector<std::string_view> titles;
    // Each title is swapped for the matching constant because the sections live only as long as
    // this loop; views into their own strings would dangle by the comparison below.
    for (const auto& s : sections()) titles.push_back(s.title == kNotify ? kNotify : s.title == kUnDisturb ? kUnDisturb : s.title == kShield ? kShield : "?");
    EXPECT_EQ(titles, c.titles);
    // Takes the screen off again so that the next case pushes its own onto the same stack.
    nav_->popViewController(false);
    driver_.settle();
  }
}

// The chooser waits for the service: accepted, the tip says so below the
// title bar, the group moves and its conversation takes the new mode;
// refused, it says why and nothing moves; cancelled, nothing is sent.
TEST_F(GroupNotifySetTest, AModeChangedThroughTheChooser) {
  // The cases share one screen and run in order, so each starts from the lists the previous one
  // left. Only the first moves a group: 摄影同好 starts without an entry, in the first section, and is
  // in the shielded one from then on.
  const struct {
    const char* what;
    const char* group;
    const char* button;
    bool leaveGroupFirst;  // the service no longer counts the user a member
    std::string tip;
    // Whether the choice reaches the service; it also decides whether the reply is held back to
    // look at the spinner.
    bool sent;
    std::vector<Section> after;
  } cases[] = {
      {"accepted", "摄影同好", "屏蔽:仅接收消息无推送", false, "设置成功", true,
       {{std::string(kNotify), {"徒步俱乐部", "夜跑团", "桌游局"}}, {std::string(kUnDisturb), {"读书会"}},
        {std::string(kShield), {"摄影同好"}}}},
      {"refused", "夜跑团", "智能:仅推送1条提醒", true, "设置失败:不是群成员", true,
       {{std::string(kNotify), {"徒步俱乐部", "夜跑团", "桌游局"}}, {std::string(kUnDisturb), {"读书会"}},
        {std::string(kShield), {"摄影同好"}}}},
      {"the current mode", "读书会", "智能:仅推送1条提醒 √", false, "", false,
       {{std::string(kNotify), {"徒步俱乐部", "夜跑团", "桌游局"}}, {std::string(kUnDisturb), {"读书会"}},
        {std::string(kShield), {"摄影同好"}}}},
      {"cancelled", "桌游局", "取消", false, "", false,
       {{std::string(kNotify), {"徒步俱乐部", "夜跑团", "桌游局"}}, {std::string(kUnDisturb), {"读书会"}},
        {std::string(kShield), {"摄影同好"}}}},
  };
  ASSERT_NO_FATAL_FAILURE(setMode("读书会", "undisturb"));
  ASSERT_NO_FATAL_FAILURE(open());
  // Replies to this path wait while the gate is closed, which keeps the chooser's spinner up long
  // enough to be examined.
  ASSERT_NO_FATAL_FAILURE(holdRepliesWhileGateClosed("POST", "/groupuser/update_extend"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string gid = gids_.at(c.group);
    auto conversation = KRConversationInfo::initWithUser(KRCommonUtils::GroupChatIdFromGroupId(gid), c.group);
    conversation->setGroupChat(true);
    // Starts as "remind" so that the later check for shielded can only pass if the screen has told
    // the conversation.
    conversation->setMsgNotifyType(KRConversationInfo::kNotifyRemind);
    manager_->insertConversation(conversation);
    // This is -1 for a group without an entry, so a refused change must not create one either.
    const int modeBefore = manager_->remindTagAtGroup(gid);
    // Removes the user in the service's store only. The client still lists the group, so its row
    // can be tapped and the refusal comes from the service.
    if (c.leaveGroupFirst) ASSERT_TRUE(host_->store().removeMember(gid, kMeUid));
    // Forgets the requests of earlier cases; the count of zero below would otherwise include them.
    host_->api().clearRequests();
    // Must be closed before the choice is made, or the reply could arrive before the spinner is
    // looked at.
    if (c.sent) replyGate_.close();
    ASSERT_NO_FATAL_FAILURE(choose(c.group, c.button));
    if (c.sent) {
      // The spinner waits below the title bar, even after a layout pass.
      screen_->view()->layoutIfNeeded();
      // Searched for by its text, because tipHud() gives only the screen's own tip and not the
      // chooser's spinner.
      std::shared_ptr<ui::ProgressHUD> spinner;
      for (const auto& v : screen_->view()->subviews())
        if (auto hud = std::dynamic_pointer_cast<ui::ProgressHUD>(v); hud && hud->labelText() == "正在设置") spinner = hud;
      ASSERT_TRUE(spinner);
      EXPECT_GE(spinner->frame().minY(), screen_->titleNavBar->frame().maxY());
      // Has to open before the wait: the tip comes only with the held reply.
      replyGate_.open();
      ASSERT_TRUE(waitTicking([&] { return !tipText().empty(); })) << driver_.dump();
      auto request = host_->api().lastRequest("/groupuser/update_extend");
      ASSERT_TRUE(request);
      EXPECT_EQ(request->formValue("gid"), gid);
      EXPECT_EQ(request->formValue("uid"), kMeUid);
    } else {
      // Lets all pending work run first, so that a request sent late would still be counted.
      env_.runUntilIdle();
      EXPECT_EQ(host_->api().requestCount("/groupuser/update_extend"), 0u);
    }
    EXPECT_EQ(tipText(), c.tip);
    // The group being changed is let go on every outcome, refusal and cancelling included.
    EXPECT_FALSE(screen_->operateCvs);
    EXPECT_EQ(sections(), c.after);
    // The checks in this branch name shielded outright, so another accepted case with a different
    // mode would need its own expected values.
    if (c.tip == "设置成功") {
      // Below the title bar, which stays usable.
      EXPECT_EQ(screen_->tipHud()->frame().minY(), screen_->titleNavBar->frame().maxY());
      EXPECT_EQ(conversation->storedMsgNotifyType(), KRConversationInfo::kNotifyShielded) << "the chat is told";
      EXPECT_EQ(groups_->getGroupInfoByGid(gid)->groupremind(), "shielded");
      // Half a second is well within the tip's two, so the tip is still up for the picture.
      env_.advance(0.5);  // the chooser's spinner has faded
      driver_.settle();
      ASSERT_EQ(tipText(), c.tip);
      uitest::keepScreenshot(driver_, "group-notify-set-changed");
    } else {
      EXPECT_EQ(manager_->remindTagAtGroup(gid), modeBefore) << "nothing changes locally";
    }
    // The tip must be gone before the next case, whose wait ends at any tip text. The step of 2.5
    // seconds outlasts the tip's two.
    if (!c.tip.empty()) {
      env_.advance(Screen::kTipSeconds + 0.5);
      driver_.settle();
      EXPECT_EQ(tipText(), "") << "the tip goes after two seconds";
    }
  }
}

// Leaving "shielded" from the list: the chat's earlier messages count as
// read and the group's folder is read again, so what arrived while it was
// shielded reaches the chat.
TEST_F(GroupNotifySetTest, LeavingShieldedReadsTheChatAndFetchesItsMessages) {
  ASSERT_NO_FATAL_FAILURE(setMode("摄影同好", "shielded"));
  const std::string gid = gids_.at("摄影同好");
  auto conversation = KRConversationInfo::initWithUser(KRCommonUtils::GroupChatIdFromGroupId(gid), "摄影同好");
  conversation->setGroupChat(true);
  conversation->setMsgNotifyType(KRConversationInfo::kNotifyShielded);
  manager_->insertConversation(conversation);
  conversation->unreadedNum = 3;
  // A message the folder holds that the shielded chat has not fetched.
  wire::Meta text = service::test::typedTextItem("m-shielded-1", "周末去拍日出");
  text.set_from(kFriendUid);
  text.set_to(gid);
  host_->gateway().addItem(service::groupFolderOfMember(kMeUid, gid), text);
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(choose("摄影同好", "提醒:推送全部提醒"));
  // Waits for the success text itself, so a refusal runs into the timeout instead of passing as an
  // outcome.
  ASSERT_TRUE(waitTicking([&] { return tipText() == "设置成功"; })) << driver_.dump();
  EXPECT_EQ(conversation->storedMsgNotifyType(), KRConversationInfo::kNotifyRemind);
  EXPECT_EQ(host_->api().lastRequest("/groupuser/update_extend")->formValue("remind"), "remind");
  // The tip does not mean that the folder has been read, so the message gets a wait of its own.
  // Until it arrives the latest message may be null or another one.
  ASSERT_TRUE(waitTicking([&] {
    auto latest = manager_->getConversationByUserId(KRCommonUtils::GroupChatIdFromGroupId(gid))->latestMsg();
    return latest && latest->msgBody().value_or("").find("周末去拍日出") != std::string::npos;
  })) << "the folder is read again";
  // The three unread messages are cleared to 0 and the fetched one adds 1. Without the clearing
  // the count would be 4, without the fetch 0.
  EXPECT_EQ(conversation->unreadedNum, 1) << "earlier messages read, the fetched one new";
  // The shielded list is empty now, so its section is gone, and 摄影同好 is back in its seeded third
  // place rather than at the end.
  EXPECT_EQ(sections().front(), (Section{std::string(kNotify), {"徒步俱乐部", "读书会", "摄影同好", "夜跑团", "桌游局"}}));
}

}  // namespace kr_group_notify_set_vc_test
}  // namespace parlix
