// The group home page on a signed-in client against the local service, used
// as a person uses it: a visitor applies or joins, an owner's approval turns
// the page into a member's, a dissolved group closes the page, and a page
// opened offline shows the main page of the last visit.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>

#include <httplib.h>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/KRBadgeView.h"
#include "Utils/KRRoundImageView.h"
#include "Utils/Views/KRChatSetGridView.h"
#include "Utils/Controllers/KRInputViewController.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "groups/test/GroupScreensTest.h"
#include "groups/KRGroupsSetup.h"
#include "groups/home/GroupHomePageViewController.h"
#include "groups/mine/MineGroupViewController.h"
#include "groups/invite/KRInviteFriendVc.h"
#include "groups/members/GroupMembersManViewController.h"
#include "service/ApiServer.h"
#include "service/FeedStore.h"
#include "platform/base/Json.h"
#include "media/KRVTPhotoBrowser.h"
#include "media/VTPhoto.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace group_home_page_e2e_test {

using nlohmann::json;
using Page = GroupHomePageViewController;

constexpr const char* kAccountA = "13800000051";
constexpr const char* kUidA = "20051";
// The client signs in as this account, so what a test calls a visitor, a member or an owner
// depends on how this user stands to the group that was opened.
constexpr const char* kAccountB = "13800000052";
constexpr const char* kUidB = "20052";

// Seeds one local service with groups that each have a different reason to exist, signs the client
// in as B and lets the tests act on three sides: the screen through driver_, the page object, and
// the service's own records through host_->store(). Account A is not signed in on a client; what A
// does comes in through postAsA or straight into the store.
class GroupHomePageEndToEndTest : public test::GroupScreensTest {
 protected:
  // The order matters: the groups are in the store before the sign-in, so the joined groups the
  // client then fetches already contain them, and the last wait makes sure they have arrived
  // before a test opens a page.
  void SetUp() override {
    GroupScreensTest::SetUp();
    startWithAccounts("grouphome", {{kAccountA, "pass-a", kUidA, "阿明"}, {kAccountB, "pass-b", kUidB, "小林"}},
                      [this](service::ServiceStore& store) {
                        // This callback creates the groups in order of need: union_ names room_ as
                        // its chat room, the child groups name union_ as their parent, and shown_
                        // lists the pictures added just before it. A group moved above the one it
                        // refers to would store an empty id.
                        store.updateUser(kUidB, {{"nickname", "小林"}});
                        store.updateUser(kUidA, {{"nickname", "阿明"}});
                        // With APPLY_ROLE at 1 the page asks for a note and the visitor waits for
                        // approval. free_ below has empty settings and is joined by the same
                        // button without either step.
                        asks_ = store.createGroup(kUidA, {{"name", "徒步"},
                                                          {"cat1", 1},
                                                          {"intra", "每周六去香山"},
                                                          {"settings", R"({"APPLY_ROLE":1})"}});
                        free_ = store.createGroup(kUidA, {{"name", "夜跑"}, {"cat1", 2}, {"settings", "{}"}});
                        // Has the same name as asks_ on purpose or not, so waiting for the name
                        // alone does not tell the two apart; the introductions do. B owns this
                        // one, which is why the tests for edits and covers that must succeed use
                        // it.
                        own_ = store.createGroup(kUidB, {{"name", "徒步"}, {"cat1", 2}, {"intra", "老路线"}});
                        // The email value of APPROVE_MODEL makes the page ask for a mail address
                        // instead of a note, and cat2 at 1 makes its texts speak of a union.
                        mailUnion_ = store.createGroup(kUidA, {{"name", "户外联盟"},
                                                               {"cat1", 2},
                                                               {"cat2", 1},
                                                               {"settings", R"({"APPROVE_MODEL":"email"})"}});
                        // Belongs to A and gets no other member here, so B has to be joined to it
                        // before the chat room of union_ can open.
                        room_ = store.createGroup(kUidA, {{"name", "联盟聊天室"}, {"cat1", 3}});
                        // Real pictures, each its own colour, so the browser shows which one it is on.
                        service::FeedStore pictures(store);
                        // The ids are collected as JSON because the same list goes into the
                        // group's props; a copy as strings is kept for the tests that compare or
                        // reuse single pictures.
                        json album = json::array();
                        // All five are 240 by 180 points. Tests wait for exactly that size to know
                        // that a real picture has replaced a placeholder.
                        for (uint32_t colour : {0xd94c40u, 0x408cd9u, 0x4db35au, 0xe6bf33u, 0x9959bfu})
                          album.push_back(
                              pictures.addPicture(ui::Image::withColor(ui::Color::hex(colour), {240, 180})->pngData(), kUidA));
                        album_ = album.get<std::vector<std::string>>();
                        // A group seen from outside: the two read roles keep members and feeds
                        // from a visitor, one component row names a file on this device that must
                        // not be shown, and the video component is there to be dropped, since only
                        // tables are usable.
                        shown_ = store.createGroup(
                            kUidA,
                            {{"name", "摄影"},
                             {"cat1", 2},
                             {"settings", R"({"AUTHED":"yes","MEMBER_R_ROLE":1,"STATUS_R_ROLE":3})"},
                             {"authinfo", "城市摄影协会官方群"},
                             {"props", json{{"album", album}}.dump()},
                             {"components",
                              json::array({{{"type", "table"},
                                            {"content", json::array({{{"title", "活动时间"},
                                                                      {"content", json::array({{{"type", "text"},
                                                                                                {"value", "每月第一个周日"}}})}},
                                                                     {{"title", "场地"},
                                                                      {"content", json::array({{{"type", "img"},
                                                                                                {"value", "file:///etc/hostname"}}})}}})}},
                                           {{"type", "video"}, {"content", json::array()}}})}});
                        // Five entries for a bar that holds at most three buttons: the first two
                        // get their own, and the third button opens a sheet with the other three,
                        // the last of which leads to B's own profile.
                        json menu = json::array({{{"name", "看看群主"}, {"href", "parlix://user/20051"}},
                                                 {{"name", "报名"}, {"href", "parlix://user/1"}},
                                                 {{"name", "路线"}, {"href", "parlix://user/2"}},
                                                 {{"name", "装备"}, {"href", "parlix://user/3"}},
                                                 {{"name", "看看自己"}, {"href", "parlix://user/20052"}}});
                        // Settings and props are stored as JSON text inside the record, hence the
                        // dump; a test that changes one of them has to parse the text, edit it and
                        // write the whole text back.
                        menu_ = store.createGroup(
                            kUidA, {{"name", "山野"}, {"cat1", 2}, {"props", json{{"menu", menu}}.dump()}});
                        // Owned by B, so the client sees it as its manager, and tied to room_
                        // through chat_room_id, which is where the chat room button leads.
                        union_ = store.createGroup(
                            kUidB, {{"name", "骑行联盟"},
                                    {"cat1", 2},
                                    {"cat2", 1},
                                    {"props", json{{"chat_room_id", room_}}.dump()}});
                        // Its id is not kept because it only has to be counted: together with
                        // plugged_ it makes the two child groups of union_.
                        store.createGroup(kUidA, {{"name", "骑行一队"},
                                                  {"cat1", 2},
                                                  {"props", json{{"parentId", union_}}.dump()}});
                        // The positions 5, 1 and 0 are out of order deliberately for the sorting
                        // rule. The video entry would come first with its 0 but is not a usable
                        // type, so the page is left with the banner at 1 and then the normal row
                        // at 5. Tests that wait for the banner's picture first replace its address
                        // with one of the album's.
                        json plugins = json::array(
                            {{{"display_type", "normal"},
                              {"display_postion", 5},
                              {"name", "路书"},
                              {"client_id", "route-book"},
                              {"display_content",
                               {{"text", "路书"}, {"pic_text", "每周的路线和集合点"}, {"href", "parlix://user/20051"}}}},
                             {{"display_type", "banner"},
                              {"display_postion", 1},
                              {"client_id", "route-club"},
                              {"banner", "http://127.0.0.1:9/banner.jpg"},
                              {"display_content",
                               {{"pics", json::array({{{"href", "chat"}},
                                                      {{"href", "feed"}},
                                                      {{"href", "member"}},
                                                      {{"href", "activity"}},
                                                      {{"href", "details"}},
                                                      {{"href", "vipgroup"}},
                                                      {{"href", "union"}},
                                                      {{"href", "bogus"}}})}}}},
                             {{"display_type", "video"}, {"display_postion", 0}, {"name", "看不见"}}});
                        // B becomes a plain member of this group below. INVITE_ROLE at 1 is enough
                        // for such a member to get the invitation entry, and parentId gives the
                        // page its row for the union.
                        plugged_ = store.createGroup(
                            kUidA, {{"name", "晨跑"},
                                    {"cat1", 2},
                                    {"intra", "每天六点"},
                                    {"settings", R"({"INVITE_ROLE":1})"},
                                    {"props", json{{"plugins", plugins}, {"parentId", union_}}.dump()}});
                        placed_ = store.createGroup(kUidA, {{"name", "夜骑"}, {"cat1", 2}});
                        // B is not a member here, so a tap on the place has to open a map of it
                        // and not the picker an editor would get.
                        store.updateGroup(placed_, {{"geo", {{"address", "奥森"}, {"latitude", 40.0}, {"longitude", 116.4}}}});
                        store.addMember(plugged_, kUidB);
                        // Written by A into plugged_, this becomes the text of that group's feed
                        // row, which tests both wait for and tap.
                        service::FeedStore::Feed latest;
                        latest.uid = kUidA;
                        latest.gid = plugged_;
                        latest.text = "今天跑了十公里";
                        pictures.addFeed(latest);
                      });
    // A fatal failure inside startWithAccounts only returns from that function. Without this check
    // the setup would go on against a service that may not be running.
    if (HasFatalFailure()) return;
    // The presenter is shared by the process and this one captures the fixture, so TearDown has to
    // take it away again before the fixture is destroyed.
    utils::KRUIUtils::setAlertPresenter(
        [this](const std::optional<std::string>&, const std::string& message, const std::string&) {
          alerts_.push_back(message);
        });
    // Logged in with the account, so joined groups are known as on a phone.
    ASSERT_NO_FATAL_FAILURE(showSignedIn(kAccountB, "pass-b", kUidB));
    // The joined groups come after sign-in; arriving under a page, they would
    // rebuild it while a test reads or taps it.
    ASSERT_TRUE(waitTicking([&] { return KRGroupsManager::shareInstance().getGroupInfoByGid(own_) != nullptr; }));
  }
  void TearDown() override {
    // Cleared before the base class tears down, so an alert raised while screens and service go
    // away cannot reach a fixture that is ending.
    utils::KRUIUtils::setAlertPresenter(nullptr);
    GroupScreensTest::TearDown();
  }

  // Acts as A over the service's HTTP interface, with a session opened for each call, so the
  // signed-in client learns of the result only as it would learn of another person's action.
  json postAsA(const std::string& path, const httplib::Params& params) {
    httplib::Client c("127.0.0.1", host_->apiPort());
    // A service that does not answer fails the call after five seconds instead of hanging the
    // whole run.
    c.set_read_timeout(5, 0);
    auto r = c.Post(path, {{"Authorization", "MAuth " + host_->store().openSession(kUidA).token}}, params);
    // EXPECT and not ASSERT, since a fatal assertion can only stand in a function that returns
    // nothing; the next line therefore has to handle the missing answer itself.
    EXPECT_TRUE(r);
    // The last argument turns off parse exceptions: a body that is not JSON gives a discarded
    // value, and no answer at all gives null.
    return r ? json::parse(r->body, nullptr, false) : json();
  }

  // The page of the group as an opener makes it, pushed over the root.
  std::shared_ptr<Page> open(const std::string& gid, std::function<void(int)> cmtDlg = nullptr) {
    // The record handed over holds nothing but the id, so a name or introduction seen on the page
    // later must have come from the stored page, the client's own records or the service.
    KRScreenFactories::GroupHomeArgs args;
    args.groupInfo = std::make_shared<KRGroupInfo>();
    args.groupInfo->setGroupId(gid);
    args.cmtDlg = std::move(cmtDlg);
    // The factory returns a general screen. The cast is what proves that the real page is
    // registered for this kind and not a placeholder, and it yields null otherwise, which callers
    // assert on.
    auto page = std::dynamic_pointer_cast<Page>(KRScreenFactories::make(KRScreenFactories::kGroupHome, args));
    EXPECT_TRUE(page) << "the real page is registered";
    if (!page) return nullptr;
    nav_->pushViewController(page, false);
    driver_.settle();
    return page;
  }
  // Back to the root, then the group's page again once its name shows.
  std::shared_ptr<Page> reopen(const std::string& gid, const std::string& name) {
    // Going to the root first takes the earlier page off the stack, so the new one starts from its
    // own record and texts of the old one are not found on screen.
    nav_->popToRootViewController(false);
    driver_.settle();
    auto page = open(gid);
    // A failure is recorded without stopping, and the page is still returned, so a caller's null
    // check covers only the case where no page was made.
    if (page && !loaded(page, name)) ADD_FAILURE() << "not loaded: " << name;
    return page;
  }
  // The service's answer shown, not only the stored record or the cache's.
  bool loaded(const std::shared_ptr<Page>& page, const std::string& name) {
    // Both halves are needed. The name alone may come from the stored page, and liveReplied stays
    // true after the first answer, so on a refresh it is the name that tells when the newer page
    // has arrived.
    return waitTicking([&] { return page->liveReplied() && page->groupInfo()->name() == name; });
  }

  // Taps the settings row showing `text` where a person taps it: on its row
  // button, under the row's texts.
  bool tapRow(std::string_view text) {
    // Climbs from the view with the text through its parents to the settings cell around it. The
    // text itself is not tapped because the button that takes the tap lies under it. If the text
    // is not on screen the loop does not run and the call fails.
    auto shown = driver_.find(text);
    for (auto v = shown; v; v = v->superview()) {
      if (auto cell = std::dynamic_pointer_cast<ChatSettingCell>(v)) return driver_.tap(cell->SettingBg);
    }
    ADD_FAILURE() << "no settings row shows " << text;
    return false;
  }

  // Reads the service's record directly, so a test can tell what was saved from what the page
  // merely shows. Both a missing group and a missing key come back as an empty string.
  std::string storedText(const std::string& gid, const std::string& key) {
    auto group = host_->store().group(gid);
    return group ? base::json::stringForKey(group->info, key) : std::string();
  }
  // The address sits one level deeper than the texts storedText reads, inside the record's geo
  // dictionary; an absent place gives an empty string too.
  std::string storedAddress(const std::string& gid) {
    auto group = host_->store().group(gid);
    return group ? base::json::stringForKey(base::json::dictForKey(group->info, "geo"), "address") : std::string();
  }

  std::string asks_, free_, own_, mailUnion_, room_, union_, menu_, shown_, plugged_, placed_;
  // Picture ids in the order the group lists them, so index 2 here is the third picture of the
  // page's album grid.
  std::vector<std::string> album_;
  std::vector<std::string> alerts_;
};

// After the approval the test asks for no reload: the page has to notice by itself that the client
// has become a member.
TEST_F(GroupHomePageEndToEndTest, AVisitorAppliesWithAMessageAndTheOwnersApprovalMakesTheMemberPage) {
  auto page = open(asks_);
  ASSERT_TRUE(page);
  ASSERT_TRUE(loaded(page, "徒步"));
  EXPECT_TRUE(page->bVisitor);
  EXPECT_TRUE(driver_.isShowing("每周六去香山"));
  // The stored text is the one with a blank at its end, and the blank is replaced by the kind of
  // group: 群组 here, 盟 for a union.
  ASSERT_TRUE(driver_.isShowing("申请加入该群组"));
  // Passes when there is no right button at all as well as when it exists but is hidden.
  EXPECT_FALSE(page->titleNavBarRightBtn && !page->titleNavBarRightBtn->isHidden()) << "no settings for a visitor";
  uitest::keepScreenshot(driver_, "group-home-visitor");

  ASSERT_TRUE(driver_.tap("申请加入该群组"));
  ASSERT_TRUE(driver_.isShowing("申请入群附言"));
  ASSERT_TRUE(driver_.typeText("我想一起去"));
  ASSERT_TRUE(driver_.tapAlertButton("提交"));
  // The confirmation appears only after the service has answered, so the button state checked next
  // is the one after a successful application and not a guess made at the tap.
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("申请已发出"); }));
  EXPECT_FALSE(page->bottomButton->isEnabled());
  EXPECT_EQ(page->bottomButton->currentTitle(), "已申请加入该群组");
  EXPECT_TRUE(page->bVisitor) << "still waiting for the owner";
  uitest::keepScreenshot(driver_, "group-home-applied");

  // The approval is the owner's request to the service; status 1 lets the applicant in. The client
  // has no part in it and hears of it afterwards.
  json approved = postAsA("/groupapply/approve", {{"gid", asks_}, {"uid", kUidB}, {"status", "1"}});
  ASSERT_EQ(approved.value("apistatus", 0), 1) << approved.dump();
  ASSERT_TRUE(waitTicking([&] { return !page->bVisitor; }));
  EXPECT_TRUE(driver_.isShowing("进入群聊"));
  // Asserted before use, because for a visitor the button may not have been created at all.
  ASSERT_TRUE(page->titleNavBarRightBtn);
  EXPECT_FALSE(page->titleNavBarRightBtn->isHidden());
  EXPECT_TRUE(driver_.isShowing("设置"));
  driver_.settle();
  uitest::keepScreenshot(driver_, "group-home-member");

  // The member enters the group chat once the tip has gone.
  tickFor(4);
  ASSERT_TRUE(driver_.tap("进入群聊"));
  driver_.settle();
  auto top = nav_->topViewController();
  ASSERT_TRUE(top);
  EXPECT_EQ(top->className(), KRScreenFactories::kChat.name);
  // Screens outside this test are placeholders that keep the arguments they were opened with.
  // Asking for the arguments of another kind gives null, so the pointer also confirms which screen
  // it is.
  auto* chat = std::dynamic_pointer_cast<KRPlaceholderScreen>(top)
                   ? std::dynamic_pointer_cast<KRPlaceholderScreen>(top)->args(KRScreenFactories::kChat)
                   : nullptr;
  ASSERT_TRUE(chat);
  // A group's conversation is known by the letter G followed by the group id.
  EXPECT_EQ(chat->peerId, "G" + asks_);
  // Type 0 is the ordinary group chat. The other tests expect 2 for a union's chat room and 3 for
  // its express messages, with the same form of id.
  EXPECT_EQ(chat->conversationType, 0);
}

TEST_F(GroupHomePageEndToEndTest, AGroupWithoutApplicationsIsJoinedAtOnce) {
  auto page = open(free_);
  ASSERT_TRUE(page);
  ASSERT_TRUE(loaded(page, "夜跑"));
  // The button reads the same as for a group that takes applications; the difference shows only in
  // what the tap does.
  ASSERT_TRUE(driver_.tap("申请加入该群组"));
  EXPECT_FALSE(driver_.isShowing("申请入群附言")) << "no message asked";
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("已加入群组"); }));
  EXPECT_FALSE(page->bVisitor);
  EXPECT_TRUE(driver_.isShowing("进入群聊"));
  // The membership is checked on the service and then in the client's joined groups, since the
  // page could show a member's view with either of them missing.
  EXPECT_TRUE(host_->store().member(free_, kUidB));
  EXPECT_TRUE(KRGroupsManager::shareInstance().getGroupInfoByGid(free_));
}

// The invitation arrives as the service's notice; accepting it on a group
// that takes applications makes a member at once, not a pending applicant.
TEST_F(GroupHomePageEndToEndTest, AnInvitedVisitorWhoAcceptsBecomesAMemberAtOnce) {
  json invited = postAsA("/group/invite", {{"gid", asks_}, {"uid", kUidB}});
  ASSERT_EQ(invited.value("apistatus", 0), 1) << invited.dump();
  // The invitation travels separately from the answer to A's request. Waiting until the client
  // knows it means the page finds it when it first chooses its button, where an invitation wins
  // over the application text.
  ASSERT_TRUE(waitTicking([&] { return KRMsgManager::shareInstance().groupInviteMe(asks_).has_value(); }));

  auto page = open(asks_);
  ASSERT_TRUE(page);
  ASSERT_TRUE(loaded(page, "徒步"));
  ASSERT_TRUE(driver_.isShowing("同意加入"));
  EXPECT_TRUE(page->bottomButton->isEnabled());
  uitest::keepScreenshot(driver_, "group-home-invited");

  ASSERT_TRUE(driver_.tap("同意加入"));
  // The group takes applications, so the page asks for the usual note first.
  if (driver_.isShowing("申请入群附言")) ASSERT_TRUE(driver_.tapAlertButton("提交"));
  // Waits for either outcome, so that a pending application is reported by the checks below
  // instead of as a plain timeout.
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("已加入群组") || driver_.isShowing("申请已发出"); }));
  EXPECT_TRUE(driver_.isShowing("已加入群组"));
  EXPECT_FALSE(driver_.isShowing("申请已发出"));
  EXPECT_TRUE(host_->store().member(asks_, kUidB));
  EXPECT_FALSE(page->bVisitor);
  EXPECT_TRUE(driver_.isShowing("进入群聊"));
  EXPECT_TRUE(KRGroupsManager::shareInstance().getGroupInfoByGid(asks_));
  // A leftover entry here would make the client believe that an application is still waiting
  // although the user is already in.
  EXPECT_FALSE(KRGroupsManager::shareInstance().hasApplyGroupIds().count(asks_)) << "no application is pending";
}

TEST_F(GroupHomePageEndToEndTest, ADissolvedGroupIsRemovedLocallyAndThePageCloses) {
  // The conversation has to exist before the visit, or its absence at the end would prove nothing
  // about the removal.
  manager_->createConversationWithUserId(KRCommonUtils::GroupChatIdFromGroupId(asks_), std::string("徒步"));
  ASSERT_TRUE(manager_->getConversationByUserId("G" + asks_));
  // Deleted before the page opens, so the service's first answer for the main page is already the
  // error for a dissolved group.
  host_->store().deleteGroup(asks_);
  std::vector<int> told;
  auto page = open(asks_, [&](int code) { told.push_back(code); });
  ASSERT_TRUE(page);
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("该群组已被群主解散"); }));
  uitest::keepScreenshot(driver_, "group-home-dissolved");
  // The page leaves some time after its warning appears, hence a second wait.
  ASSERT_TRUE(waitTicking([&] { return nav_->topViewController() != page; }));
  // Comparing the whole list checks that the opener was told once and not only that it was told.
  EXPECT_EQ(told, std::vector<int>{20704});
  EXPECT_FALSE(manager_->getConversationByUserId("G" + asks_));
}

TEST_F(GroupHomePageEndToEndTest, ReopenedOfflineThePageShowsTheMainPageOfTheLastVisit) {
  auto first = open(own_);
  ASSERT_TRUE(first);
  ASSERT_TRUE(loaded(first, "徒步"));
  ASSERT_TRUE(waitTicking([&] { return KRGroupsManager::shareInstance().getGroupInfoByGid(own_) != nullptr; }));
  // A stored page arriving after the live one is dropped.
  json stale = {{"apistatus", 1}, {"result", {{"groupinfo", {{"gid", own_}, {"name", "旧名"}, {"role", 4}}}}}};
  // Hands the parser a stored page directly, marked as cache, after a live one has been taken.
  // That order is hard to bring about with real requests and is the case the liveReplied flag
  // guards.
  first->parseGroupMainPageInfoJsonRet(stale, true);
  EXPECT_EQ(first->groupInfo()->name(), "徒步");
  nav_->popViewController(false);
  driver_.settle();
  // Drops the test's own reference, so the second visit cannot draw on the first page's record.
  first.reset();
  // The service stops before the second page opens, which leaves the page stored during the first
  // visit as the only source of the group's details.
  stopService();

  // The joined record is newer than the stored page: the stored page must not overwrite it.
  KRGroupsManager::shareInstance().getGroupInfoByGid(own_)->setName("本地名");
  auto again = open(own_);
  ASSERT_TRUE(again);
  // Offline: the stored page is all that comes.
  ASSERT_TRUE(waitTicking([&] { return again->groupInfo()->name() == "徒步"; }));
  EXPECT_TRUE(driver_.isShowing("老路线"));
  uitest::keepScreenshot(driver_, "group-home-offline");
  // The network failure that follows leaves the stored page in place.
  tickFor(2);
  // A failed request must not clear or close a page that already shows stored content.
  EXPECT_EQ(again->groupInfo()->name(), "徒步");
  EXPECT_EQ(nav_->topViewController(), again);
  // The name set by hand is still there: a stored page fills the screen but is kept out of the
  // joined groups, which may be newer.
  EXPECT_EQ(KRGroupsManager::shareInstance().getGroupInfoByGid(own_)->name(), "本地名");
}

TEST_F(GroupHomePageEndToEndTest, ALeftPageIsFreedEvenWhileItsWarningStillShows) {
  // Gives the dissolved case something to remove, so that the check for its absence has a meaning.
  manager_->createConversationWithUserId(KRCommonUtils::GroupChatIdFromGroupId(asks_), std::string("徒步"));
  struct Case {
    const char* name;
    enum { Online, Offline, Dissolved } visit;
    std::string gid;
    const char* shown;  // what the visit shows before the person leaves
  };
  // The order is fixed by what each visit destroys. The dissolved case deletes asks_, which the
  // others do not open, and the offline case comes last because the service is not started again
  // after it.
  const Case cases[] = {
      {"online", Case::Online, own_, "老路线"},
      {"dissolved", Case::Dissolved, asks_, "该群组已被群主解散"},
      {"offline", Case::Offline, own_, "请检查网络连接是否正常"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.visit == Case::Dissolved) {
      host_->store().deleteGroup(c.gid);
      // The black-list check tells of the dissolution too, without removing
      // anything: it is held, so the warning read is the page's own.
      host_->api().stall("GET", "/groupuser/is_in_blacklist");
    }
    if (c.visit == Case::Offline) stopService();
    std::vector<int> told;
    auto page = open(c.gid, [&](int code) { told.push_back(code); });
    ASSERT_TRUE(page);
    if (c.visit == Case::Online) ASSERT_TRUE(loaded(page, "徒步"));
    // A dissolved group goes with the page's answer, not when the warning
    // ends: gone by the time the warning shows.
    const auto gone = [&] { return !manager_->getConversationByUserId("G" + asks_); };
    EXPECT_TRUE(waitTicking([&] { return driver_.isShowing(c.shown); }));
    if (c.visit == Case::Dissolved) EXPECT_TRUE(gone()) << "gone while the warning is up";
    // From here the navigation stack should be the only owner. Once the page is popped, a live
    // weak pointer would mean that a request, a timer or the warning still holds it.
    std::weak_ptr<Page> weak = page;
    page.reset();
    nav_->popToRootViewController(false);
    driver_.settle();
    EXPECT_TRUE(weak.expired()) << "a page left is freed at once";
    // Lets the held black-list answer go only now, so it arrives for a page that no longer exists
    // and has to be dropped without touching it.
    if (c.visit == Case::Dissolved) host_->api().release();
    // The warning's time runs out after the page has gone.
    tickFor(4);
    // Leaving by hand is not the page closing itself, so the opener must not be told, not even
    // when the warning of a dissolved group would have run out later.
    EXPECT_TRUE(told.empty()) << "the page did not close itself";
  }
}

TEST_F(GroupHomePageEndToEndTest, PlaceAndDescriptionEditsSurviveAReloadAndARefusedPlaceIsPutBack) {
  auto page = open(own_);
  ASSERT_TRUE(page);
  ASSERT_TRUE(loaded(page, "徒步"));
  // Longitude comes first, then latitude. Swapped values would still be accepted as numbers here,
  // so the order deserves care.
  page->locationSelectWithLong(116.19, 39.99, std::string("香山"), std::string("香山公园"), std::string("poi-1"));
  // Saved, and its answer (the record as the service had it) taken: an answer
  // still on its way would bring the old name back after the rename below.
  ASSERT_TRUE(waitTicking([&] {
    auto joined = KRGroupsManager::shareInstance().getGroupInfoByGid(own_);
    return storedAddress(own_) == "香山" && joined && joined->address == "香山";
  }));

  // Its answer taken, so that the page below is the newest.
  ASSERT_TRUE(waitTicking([&] { return !page->updateInFlight(); }));

  // Renamed from the settings meanwhile; the description edit must not undo it.
  host_->store().updateGroup(own_, {{"name", "登山"}});
  page->refreshGroupHomePageInfo();
  // The page has had its live answer long ago, so this waits purely for the new name. The
  // description edit sends the page's name along and must therefore start from the renamed record.
  ASSERT_TRUE(loaded(page, "登山"));
  ASSERT_TRUE(tapRow("老路线"));
  driver_.settle();
  auto editor = std::dynamic_pointer_cast<KRInputViewController>(nav_->topViewController());
  ASSERT_TRUE(editor);
  // The title is made from a text with a leading blank that is filled with the word for the group,
  // giving 群组 before 简介.
  EXPECT_EQ(editor->titleText(), "群组简介");
  editor->inputTextView->setText("新路线");
  // Confirming passes the text back to the page and closes the editor; the page then sends it.
  editor->confirmAction(nullptr);
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), page) << "the editor goes back to the page";
  ASSERT_TRUE(waitTicking([&] { return storedText(own_, "intra") == "新路线"; }));
  // An edit sends the name together with the introduction. Had the page kept the name from before
  // the rename, saving the introduction would have written 徒步 over 登山.
  EXPECT_EQ(storedText(own_, "name"), "登山");

  auto reloaded = reopen(own_, "登山");
  ASSERT_TRUE(reloaded);
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("新路线") && driver_.isShowing("香山"); }));
  uitest::keepScreenshot(driver_, "group-home-owner-edited");

  // A visitor's place change is refused and the page shows the old place again.
  auto visited = reopen(asks_, "徒步");
  ASSERT_TRUE(visited);
  visited->locationSelectWithLong(116.3, 39.9, std::string("颐和园"), std::nullopt, std::nullopt);
  // Read right after the call with no wait: the new place is put into the record before the
  // service has answered, which is why a refusal needs the earlier place to go back to.
  EXPECT_EQ(Page::placeText(*visited->groupInfo()), "颐和园");
  // The message is the fixed text for a failed update with the service's reason in place of its
  // marker.
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("更新群组信息失败 不是群成员"); }));
  // This group never had a place, so putting the old one back means an empty text again.
  EXPECT_EQ(Page::placeText(*visited->groupInfo()), "");
  EXPECT_FALSE(driver_.isShowing("颐和园"));
}

// An edit's answer carries the record as it was when the edit was saved. When
// a fresher page has come since (the group renamed elsewhere), the answer,
// arriving late, must not bring the old name back.
TEST_F(GroupHomePageEndToEndTest, AnEditsLateAnswerDoesNotUndoANewerPage) {
  auto page = open(own_);
  ASSERT_TRUE(page);
  ASSERT_TRUE(loaded(page, "徒步"));
  // The service saves the edit at once and holds its answer.
  std::mutex mutex;
  // The handler blocks on the service's side while the test goes on, so both flags are shared
  // between threads and are read and written under the mutex.
  std::condition_variable moved;
  bool saved = false, letGo = false;
  // The original handler is fetched first and called from the replacement, so the edit is really
  // saved and only its answer is delayed.
  auto save = host_->api().handlerFor("POST", "/group/update_basic");
  ASSERT_TRUE(save);
  host_->api().setHandler("POST", "/group/update_basic", [&, save](const service::ApiRequest& request) {
    // The reply is built before the wait. It therefore carries the name 徒步 however long it is
    // held, which is what makes it out of date once the group is renamed.
    service::ApiReply reply = save(request);
    std::unique_lock lock(mutex);
    saved = true;
    moved.notify_all();
    // The wait gives up the mutex while it blocks, so the test can look at saved and set letGo.
    // Because letGo stays true, a later request through this handler passes without stopping.
    moved.wait(lock, [&] { return letGo; });
    return reply;
  });
  // Harmless to call twice, as happens here: once in the middle of the test and again from the
  // guard below. The guard's deleter runs even though its pointer is null, and it is declared
  // after the mutex and the condition, so it runs while they still exist.
  auto release = [&] {
    std::lock_guard lock(mutex);
    letGo = true;
    moved.notify_all();
  };
  // Let go however the test ends, so the service can stop.
  std::shared_ptr<void> releaseAtEnd(nullptr, [&](void*) { release(); });
  page->locationSelectWithLong(116.19, 39.99, std::string("香山"), std::nullopt, std::string("poi-1"));
  ASSERT_TRUE(waitTicking([&] {
    std::lock_guard lock(mutex);
    return saved;
  }));
  // Done only after the edit is known to be saved, so the store now holds both the new place and a
  // newer name than the waiting answer.
  host_->store().updateGroup(own_, {{"name", "登山"}});
  page->refreshGroupHomePageInfo();
  // The result is kept instead of asserted at once, so the held answer is released before the test
  // can stop here.
  const bool renamed = waitTicking([&] { return page->groupInfo()->name() == "登山"; });
  release();
  ASSERT_TRUE(renamed);
  // No update in flight means the late answer has been handled. Checking the name earlier would
  // pass before the danger had even arrived.
  ASSERT_TRUE(waitTicking([&] { return !page->updateInFlight(); }));
  driver_.settle();
  EXPECT_EQ(page->groupInfo()->name(), "登山");
  EXPECT_EQ(KRGroupsManager::shareInstance().getGroupInfoByGid(own_)->name(), "登山");
  // Ignoring the older record must not lose the edit itself, which the service saved before any of
  // this.
  EXPECT_EQ(storedAddress(own_), "香山");
}

TEST_F(GroupHomePageEndToEndTest, AnEmailVerifiedUnionRefusesATextThatIsNoAddress) {
  auto page = open(mailUnion_);
  ASSERT_TRUE(page);
  ASSERT_TRUE(loaded(page, "户外联盟"));
  ASSERT_TRUE(driver_.tap("申请加入该盟"));
  ASSERT_TRUE(driver_.isShowing("申请入盟邮箱验证"));
  ASSERT_TRUE(driver_.typeText("abc"));
  ASSERT_TRUE(driver_.tapAlertButton("提交"));
  // Checked without waiting, because the address is judged on the client and no request goes out.
  EXPECT_TRUE(driver_.isShowing("无效邮箱地址, 请重新申请"));
  // Gives the warning time to disappear before the button is needed again.
  tickFor(4);
  EXPECT_TRUE(page->bottomButton->isEnabled()) << "nothing was sent";

  ASSERT_TRUE(driver_.tap("申请加入该盟"));
  ASSERT_TRUE(driver_.typeText("bin@example.com"));
  ASSERT_TRUE(driver_.tapAlertButton("提交"));
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("申请已发出"); }));
  EXPECT_FALSE(host_->store().member(mailUnion_, kUidB)) << "waits for the mail to be confirmed";
  // The application counts as pending on the client while the service has no member yet; the two
  // checks together tell a sent mail from a completed entry.
  EXPECT_TRUE(KRGroupsManager::shareInstance().hasApplyGroupIds().count(mailUnion_));
}

TEST_F(GroupHomePageEndToEndTest, AtTheJoinLimitTheAlertOffersToManageMyGroups) {
  // Fills B's allowance with groups of the same cat1 as asks_, directly in the store. The client
  // does nothing for it, so the limit has to come back as the service's refusal.
  for (int i = 0; i < 20; ++i) {
    const std::string gid = host_->store().createGroup(kUidA, {{"name", "老群" + std::to_string(i)}, {"cat1", 1}});
    ASSERT_TRUE(host_->store().addMember(gid, kUidB));
  }
  auto page = open(asks_);
  ASSERT_TRUE(page);
  ASSERT_TRUE(loaded(page, "徒步"));
  ASSERT_TRUE(driver_.tap("申请加入该群组"));
  // Submitted with nothing typed: the note may be left empty.
  ASSERT_TRUE(driver_.tapAlertButton("提交"));
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("管理我的群"); }));
  uitest::keepScreenshot(driver_, "group-home-join-limit");
  // The refusal must leave no pending application behind, which would have disabled the button.
  EXPECT_TRUE(page->bottomButton->isEnabled());
  ASSERT_TRUE(driver_.tapAlertButton("管理我的群"));
  driver_.settle();
  auto mine = std::dynamic_pointer_cast<MineGroupViewController>(nav_->topViewController());
  ASSERT_TRUE(mine) << "the user's groups, not unions: the refused one is a group";
  // The alert has a second wording for unions, and the screen it opens has a mode for each, so the
  // mode shows whether the refused kind was carried through.
  EXPECT_EQ(mine->groupType, MineGroupViewController::kGroupMode);
}

TEST_F(GroupHomePageEndToEndTest, AUnionManagerEntersItsChatRoomJoiningItFirst) {
  auto page = open(union_);
  ASSERT_TRUE(page);
  ASSERT_TRUE(loaded(page, "骑行联盟"));
  EXPECT_FALSE(page->bVisitor);
  ASSERT_TRUE(driver_.isShowing("进入聊天室"));
  uitest::keepScreenshot(driver_, "group-home-union");
  ASSERT_TRUE(driver_.tap("进入聊天室"));
  // Joining the room is a request of its own, and the chat opens only after its answer, so the top
  // screen does not change at the tap.
  ASSERT_TRUE(waitTicking([&] { return nav_->topViewController() != page; }));
  EXPECT_TRUE(host_->store().member(room_, kUidB)) << "the room was joined first";
  auto chat = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  ASSERT_TRUE(chat && chat->args(KRScreenFactories::kChat));
  EXPECT_EQ(chat->args(KRScreenFactories::kChat)->peerId, "G" + room_);
  // The chat belongs to the room's id and not to the union's, and its type 2 sets it apart from an
  // ordinary group chat.
  EXPECT_EQ(chat->args(KRScreenFactories::kChat)->conversationType, 2);

  // Entering again: the service answers that the member is in the room already, which opens it too.
  nav_->popToViewController(page, false);
  driver_.settle();
  ASSERT_TRUE(driver_.tap("进入聊天室"));
  ASSERT_TRUE(waitTicking([&] { return nav_->topViewController() != page; }));
  // Asks the screen itself which conversation it shows, without relying on the type of the screen.
  EXPECT_EQ(KRConversationScreen::peerIdOf(*nav_->topViewController()), "G" + room_);
}

TEST_F(GroupHomePageEndToEndTest, TheOwnersNewCoverIsKeptAndAVisitorsIsRefusedAndPutBack) {
  auto page = open(own_);
  ASSERT_TRUE(page);
  ASSERT_TRUE(loaded(page, "徒步"));
  // Forty points wide, so that the width alone tells this picture from the 320-point cover shown
  // when a group has none.
  const auto picked = ui::Image::withColor(ui::Color::rgb255(200, 60, 60), {40, 40});
  page->imagePickerControllerDidFinishPickingImage(picked, false);
  EXPECT_EQ(page->bkImageView->image()->size().width, 40) << "shown at once";
  // Waits for the service's record, since the picture on the page appears before it has been sent.
  ASSERT_TRUE(waitTicking([&] { return !storedText(own_, "avatar").empty(); }));

  // Another visit loads the new picture from the service.
  auto again = reopen(own_, "徒步");
  ASSERT_TRUE(again);
  // The stored page of the first visit comes first; the service's has the picture.
  ASSERT_TRUE(waitTicking([&] { return again->groupInfo()->avatarUrl().has_value(); }));
  ASSERT_TRUE(waitTicking([&] {
    auto shown = again->bkImageView->image();
    return shown && shown->size().width < 100;  // the small picture, not the 320-point placeholder
  }));
  uitest::keepScreenshot(driver_, "group-home-cover");

  auto visited = reopen(asks_, "徒步");
  ASSERT_TRUE(visited);
  visited->imagePickerControllerDidFinishPickingImage(picked, false);
  // The refused picture is 40 points wide, so a width above 100 can only be the earlier cover put
  // back.
  ASSERT_TRUE(waitTicking([&] { return visited->bkImageView->image()->size().width > 100; })) << "the old cover is back";
  EXPECT_TRUE(storedText(asks_, "avatar").empty());
}

TEST_F(GroupHomePageEndToEndTest, TheGroupMenuReplacesTheApplyButtonAndItsLinksOpenTheirScreens) {
  auto page = open(menu_);
  ASSERT_TRUE(page);
  ASSERT_TRUE(loaded(page, "山野"));
  EXPECT_TRUE(page->bottomButton->isHidden());
  // Menu buttons are tagged upwards from kMenuButtonTag, so adding 2 finds the third, and a button
  // at 3 would break the limit of three.
  auto third = std::dynamic_pointer_cast<ui::Button>(driver_.findByTag(Page::kMenuButtonTag + 2));
  ASSERT_TRUE(third);
  EXPECT_EQ(third->currentTitle(), "更多");
  EXPECT_FALSE(driver_.findByTag(Page::kMenuButtonTag + 3));
  uitest::keepScreenshot(driver_, "group-home-menu");

  // Gives the user id the profile was opened with, or an empty text when some other screen is on
  // top, so one comparison covers both mistakes.
  auto profileShown = [&]() -> std::string {
    auto top = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
    auto* args = top ? top->args(KRScreenFactories::kProfile) : nullptr;
    return args ? args->uid.value_or("") : "";
  };
  ASSERT_TRUE(driver_.tap("看看群主"));
  driver_.settle();
  EXPECT_EQ(profileShown(), kUidA) << "the screen the link names is shown";

  nav_->popToViewController(page, false);
  driver_.settle();
  // The third button opens no link of its own. It brings up the entries from the third on, so 路线
  // is still reachable although its place in the bar is taken.
  ASSERT_TRUE(driver_.tap(third));
  EXPECT_TRUE(driver_.isShowing("路线"));
  EXPECT_TRUE(driver_.isShowing("装备"));
  ASSERT_TRUE(driver_.tapActionSheetButton("看看自己"));
  driver_.settle();
  EXPECT_EQ(profileShown(), kUidB);
}

TEST_F(GroupHomePageEndToEndTest, AVisitorSeesTheAlbumTheAuthenticationAndComponentsButNotWhatIsForMembers) {
  auto page = open(shown_);
  ASSERT_TRUE(page);
  ASSERT_TRUE(loaded(page, "摄影"));
  EXPECT_EQ(page->groupAlbumImages.size(), 5u);
  ASSERT_TRUE(page->groupImagesView->superview()) << "the album is in the header";
  EXPECT_EQ(page->groupImagesView->subviews().size(), 5u);
  EXPECT_TRUE(driver_.isShowing("Fenro认证"));
  EXPECT_TRUE(driver_.isShowing("城市摄影协会官方群"));
  // Two components are stored, but the video one is filtered out before the rows are built.
  ASSERT_EQ(page->componentsArray.size(), 1u) << "only table components";
  EXPECT_TRUE(driver_.isShowing("每月第一个周日"));
  // A picture named by the service loads only from the web, never from this device.
  auto place = page->tableViewCellForRowAtIndexPath(*page->tableView, ui::IndexPath::forRow(1, 0));
  for (const auto& sub : place->contentView()->subviews())
    EXPECT_FALSE(std::dynamic_pointer_cast<ui::ImageView>(sub) && sub->frame().width() == 54) << "a local file was shown";
  // The member row, below the fold.
  auto members = std::dynamic_pointer_cast<GroupPageExpandViewCell>(
      page->tableViewCellForRowAtIndexPath(*page->tableView, ui::IndexPath::forRow(1, 1)));
  ASSERT_TRUE(members);
  EXPECT_EQ(members->visibleTipLabel->text(), "仅成员可见");
  EXPECT_TRUE(members->imageGridView->isHidden());
  // The component table takes section 0, which moves the information rows to section 1, with the
  // feed in row 0 and the members in row 1.
  page->tableView->scrollToRowAtIndexPath(ui::IndexPath::forRow(0, 1), ui::TableViewScrollPosition::Top, false);
  driver_.settle();
  // The stored note has a blank before 主管理员, filled with 群 for a group, which is how this wording
  // comes about.
  EXPECT_TRUE(driver_.isShowing("仅群主管理员可见")) << "the feed row's note";
  // Neither row opens what the visitor may not read.
  ASSERT_TRUE(driver_.tap(page->tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 1))));
  auto shownMembers =
      std::dynamic_pointer_cast<GroupPageExpandViewCell>(page->tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 1)));
  ASSERT_TRUE(shownMembers);
  ASSERT_TRUE(driver_.tap(shownMembers->membersButtonBg));
  driver_.settle();
  // Both taps land on rows that open screens for a member, so an unchanged top screen is the proof
  // that the read rules hold for actions as well as for display.
  EXPECT_EQ(nav_->topViewController(), page);
  page->tableView->setContentOffset({0, 0});
  driver_.settle();
  EXPECT_TRUE(page->groupMembers.empty()) << "the service keeps the members from a visitor";
  // A cell first shows a placeholder, so having some image is not enough; the size of the seeded
  // pictures shows that the service's own have arrived.
  EXPECT_TRUE(waitTicking([&] {
    for (const auto& sub : page->groupImagesView->subviews()) {
      auto cell = std::dynamic_pointer_cast<ui::ImageView>(sub);
      if (!cell || !cell->image() || cell->image()->size() != ui::Size{240, 180}) return false;
    }
    return true;
  })) << "the album's pictures load";
  driver_.settle();
  uitest::keepScreenshot(driver_, "group-home-album-auth-components");
}

TEST_F(GroupHomePageEndToEndTest, AnAlbumPictureOpensTheBrowserOnTheGroupsFullSizePictures) {
  auto page = open(shown_);
  ASSERT_TRUE(page);
  ASSERT_TRUE(loaded(page, "摄影"));
  ASSERT_EQ(page->groupImagesView->subviews().size(), 5u);
  ASSERT_TRUE(driver_.tap(page->groupImagesView->subviews()[2]));
  driver_.settle();
  auto browser = std::dynamic_pointer_cast<KRVTPhotoBrowser>(nav_->topViewController());
  ASSERT_TRUE(browser) << "the tap opens the browser";
  EXPECT_EQ(browser->currentPageIndex(), 2);
  EXPECT_EQ(browser->numberOfPhotos(), 5);
  EXPECT_FALSE(browser->displayActionButton());
  auto photo = browser->currentPhoto();
  ASSERT_TRUE(photo);
  // Compared with the address for size 0, the full picture. The grid uses a thumbnail of the same
  // id, so checking the id alone would not notice a wrong size.
  EXPECT_EQ(photo->photoUrl(), KRCommonUtils::getPicUrlWithPicId(album_[2], 0)) << "the full size, not the grid's";
  ASSERT_TRUE(waitTicking([&] { return browser->currentImage() != nullptr; })) << "the picture loads from the service";
  uitest::keepScreenshot(driver_, "group-home-album-browser");

  // The page's answers behind the browser, in range and past it.
  EXPECT_FALSE(page->photoBrowserPhotoAtIndex(5));
  EXPECT_FALSE(page->photoBrowserPhotoAtIndex(-1));
  EXPECT_EQ(page->goalFrameForIndex(5), ui::Rect());
  EXPECT_FALSE(page->performImageForIndex(5));
  EXPECT_TRUE(page->performImageForIndex(0)) << "the grid's thumbnail is in the cache";
  // Starts out as an error on purpose: finding it empty afterwards shows that the completion was
  // called and reported none.
  std::optional<base::Error> forwardAnswer = base::Error::make("unset", 1, "");
  page->photoBrowserActionSheetAtIndex(*browser, 0, nullptr, [&](const std::optional<base::Error>& e) { forwardAnswer = e; });
  EXPECT_FALSE(forwardAnswer) << "forwarding goes on";
  driver_.settle();
  ASSERT_TRUE(driver_.tap("取消")) << "the recipient chooser is up";
  driver_.settle();
  // The reverse of the case above: it starts empty, so a value can only come from the completion,
  // here an error because button 1 is not handled.
  std::optional<base::Error> otherAnswer;
  page->photoBrowserActionSheetAtIndex(*browser, 1, nullptr, [&](const std::optional<base::Error>& e) { otherAnswer = e; });
  ASSERT_TRUE(otherAnswer);
  EXPECT_EQ(otherAnswer->domain, KRVTPhotoBrowser::kNotImplementedDomain);
  nav_->popToViewController(page, false);
  driver_.settle();

  // A page opened from the browser goes back to it instead of stacking another.
  nav_->pushViewController(browser, false);
  auto again = open(shown_);
  ASSERT_TRUE(again && loaded(again, "摄影"));
  ASSERT_TRUE(waitTicking([&] { return again->groupImagesView->subviews().size() == 5u; }));
  driver_.settle();
  ASSERT_TRUE(driver_.tap(again->groupImagesView->subviews()[0]));
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), browser);
}

TEST_F(GroupHomePageEndToEndTest, AMemberSeesPluginsTheLatestFeedAndMembersAndEachPartOpensItsScreen) {
  // The banner's picture and the normal row's icon on the service.
  json props = base::json::toDict(host_->store().group(plugged_)->info["props"]);
  // Indexing below would quietly create entries if the list were missing, so its presence is
  // asserted first. The indexes follow the stored order, with the normal row at 0 and the banner
  // at 1, not the order shown.
  ASSERT_TRUE(props["plugins"].is_array());
  props["plugins"][1]["banner"] = *KRCommonUtils::getPicUrlWithPicId(album_[1], 0);
  props["plugins"][0]["display_content"]["pic"] = *KRCommonUtils::getPicUrlWithPicId(album_[2], 0);
  // Props are replaced as one text. Starting from the stored copy keeps the parent union and the
  // remaining plug-ins.
  host_->store().updateGroup(plugged_, {{"props", props.dump()}});
  auto page = open(plugged_);
  ASSERT_TRUE(page);
  ASSERT_TRUE(loaded(page, "晨跑"));
  ASSERT_TRUE(waitTicking([&] { return page->groupPluginInfos.size() == 2u; }));
  // Position 1 comes before position 5, although the banner is stored second.
  EXPECT_EQ(page->groupPluginInfos[0]["client_id"], "route-club") << "low positions first";
  EXPECT_EQ(page->numberOfSectionsInTableView(*page->tableView), 2) << "plug-ins, then the information rows";
  EXPECT_EQ(page->tableViewHeightForHeaderInSection(*page->tableView, 0), 0);
  EXPECT_EQ(page->tableViewHeightForHeaderInSection(*page->tableView, 1), 19);
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("今天跑了十公里"); })) << "the latest feed";
  EXPECT_TRUE(driver_.isShowing("路书"));
  EXPECT_TRUE(driver_.isShowing("邀请新成员")) << "members may invite";
  auto membersCell = std::dynamic_pointer_cast<GroupPageExpandViewCell>(
      page->tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 1)));
  ASSERT_TRUE(membersCell);
  EXPECT_EQ(membersCell->imageGridView->subviews().size(), 2u) << "owner and member";
  EXPECT_EQ(page->tableViewHeightForRowAtIndexPath(*page->tableView, ui::IndexPath::forRow(1, 1)), 92);
  auto bannerShown = std::dynamic_pointer_cast<GroupPluginViewCell>(
      page->tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
  ASSERT_TRUE(bannerShown);
  ASSERT_TRUE(waitTicking([&] {
    auto picture = bannerShown->bannerBgButton->backgroundImageForState(ui::ControlState::Normal);
    return picture && picture->size() == ui::Size{240, 180};
  })) << "the banner's picture loads";
  auto normalShown = std::dynamic_pointer_cast<GroupPluginViewCell>(
      page->tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0)));
  ASSERT_TRUE(normalShown);
  EXPECT_EQ(page->tableViewHeightForRowAtIndexPath(*page->tableView, ui::IndexPath::forRow(1, 0)), 68);
  ASSERT_TRUE(waitTicking([&] {
    auto icon = normalShown->iconImageView->image();
    return icon && icon->size() == ui::Size{240, 180};
  })) << "the normal row's icon loads";
  EXPECT_TRUE(driver_.isShowing("每周的路线和集合点"));
  // For example, a mark 20 points high in this 68-point row would start at 24.
  EXPECT_EQ(normalShown->settingDisClosure->frame().y(), (68 - normalShown->settingDisClosure->frame().height()) / 2)
      << "the mark centred in the row";
  driver_.settle();
  uitest::keepScreenshot(driver_, "group-home-member-plugins");

  // One helper for every kind of screen: null means that the top is no placeholder or was opened
  // as something else, so each use asserts before reading.
  auto topArgs = [&]<class Args>(KRScreenKind<Args> kind) -> Args* {
    auto top = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
    return top ? top->args(kind) : nullptr;
  };
  auto back = [&] {
    nav_->popToViewController(page, false);
    driver_.settle();
  };
  // The banner opens the plug-in's page on the service.
  auto banner = std::dynamic_pointer_cast<GroupPluginViewCell>(
      page->tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
  ASSERT_TRUE(banner);
  ASSERT_TRUE(driver_.tap(banner->bannerBgButton));
  driver_.settle();
  auto* web = topArgs(KRScreenFactories::kWebViewWithProduct);
  ASSERT_TRUE(web && web->address);
  EXPECT_NE(web->address->find("client_id=route-club"), std::string::npos) << *web->address;
  EXPECT_NE(web->address->find("target_id=" + plugged_), std::string::npos);
  EXPECT_TRUE(web->signedInPage) << "the page the app made the address of takes the session";
  back();
  // The normal row opens its own plug-in's page too.
  driver_.tapAt(uitest::UIDriver::screenCenterOf(*normalShown->titleLabel));
  driver_.settle();
  web = topArgs(KRScreenFactories::kWebViewWithProduct);
  ASSERT_TRUE(web && web->address);
  EXPECT_NE(web->address->find("client_id=route-book"), std::string::npos) << *web->address;
  back();
  // The expand banner (never shown) would follow the row's link through the router.
  page->groupPluginViewCellWithExpandBannerAction(*normalShown);
  driver_.settle();
  auto* profile = topArgs(KRScreenFactories::kProfile);
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->uid, kUidA);
  back();

  // The member row opens the list, which reports back to the page.
  page->tableView->scrollToRowAtIndexPath(ui::IndexPath::forRow(1, 1), ui::TableViewScrollPosition::Middle, false);
  driver_.settle();
  // Fetched again after scrolling, because the table reuses its cells and the earlier pointer may
  // now belong to another row.
  membersCell = std::dynamic_pointer_cast<GroupPageExpandViewCell>(
      page->tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 1)));
  ASSERT_TRUE(membersCell);
  ASSERT_TRUE(driver_.tap(membersCell->imageGridView));
  driver_.settle();
  auto list = std::dynamic_pointer_cast<GroupMembersManViewController>(nav_->topViewController());
  ASSERT_TRUE(list) << "the member list";
  auto delegate = list->delegate.lock();
  // The page has many base classes, so its address as a delegate can differ from its own; the cast
  // makes the two pointers comparable.
  ASSERT_EQ(delegate.get(), static_cast<GroupMembersManDelegate*>(page.get()));
  back();
  const int32_t before = page->groupInfo()->memberCount;
  ASSERT_EQ(before, 2);
  delegate->groupMembersManDeletedMembers({std::make_shared<KRGroupMemberInfo>(), std::make_shared<KRGroupMemberInfo>(),
                                           std::make_shared<KRGroupMemberInfo>()},
                                          0);
  // Two members less three deleted would give minus one. The count is held at one.
  EXPECT_EQ(page->groupInfo()->memberCount, 1) << "never below one";
  EXPECT_TRUE(driver_.isShowing("1人"));

  ASSERT_TRUE(driver_.tap("邀请新成员"));
  driver_.settle();
  auto invite = std::dynamic_pointer_cast<KRInviteFriendVc>(nav_->topViewController());
  ASSERT_TRUE(invite) << "the invitation screen";
  // The same object and not a copy, so the invitation screen works on the record the page shows.
  EXPECT_EQ(invite->groupInfo(), page->groupInfo());
  back();

  ASSERT_TRUE(driver_.tap("今天跑了十公里"));
  driver_.settle();
  auto* feeds = topArgs(KRScreenFactories::kGroupTimeline);
  ASSERT_TRUE(feeds);
  EXPECT_EQ(feeds->timeLineType, 1);
  back();

  // The information rows below the fold.
  page->tableView->scrollToRowAtIndexPath(ui::IndexPath::forRow(3, 1), ui::TableViewScrollPosition::Top, false);
  driver_.settle();
  ASSERT_TRUE(tapRow("群名片"));
  driver_.settle();
  ASSERT_TRUE(topArgs(KRScreenFactories::kBarcodeCard));
  back();
  ASSERT_TRUE(tapRow("等级"));
  driver_.settle();
  auto* level = topArgs(KRScreenFactories::kCommonWeb);
  ASSERT_TRUE(level && level->address);
  EXPECT_NE(level->address->find("/group_level?gid=" + plugged_), std::string::npos) << *level->address;
  back();

  // The settings screen is told who the user is and reports back.
  ASSERT_TRUE(driver_.tap("设置"));
  driver_.settle();
  auto* settings = topArgs(KRScreenFactories::kSingleChatSet);
  ASSERT_TRUE(settings);
  EXPECT_FALSE(settings->bVisitor);
  ASSERT_EQ(settings->userInfos.size(), 1u);
  EXPECT_EQ(settings->userInfos[0]->uid, kUidB);
  // Role 1 is B's plain membership in this group, which the settings screen uses to know whom it
  // is dealing with.
  EXPECT_EQ(settings->userInfos[0]->role, 1);
  auto told = settings->csDelegate.lock();
  ASSERT_TRUE(told);
  back();
  // Called the way the settings screen would report a rename: the page takes the name into its
  // record and title at once, without a reload.
  told->ChatSetChangeGroupName(std::string("晨跑俱乐部"));
  EXPECT_EQ(page->groupInfo()->name(), "晨跑俱乐部");
  EXPECT_TRUE(driver_.isShowing("晨跑俱乐部"));
  host_->store().updateGroup(plugged_, {{"intra", "每天五点半"}});
  told->refreshGroupHomePageInfo();
  ASSERT_TRUE(waitTicking([&] { return page->groupInfo()->intra() == "每天五点半"; })) << "reloaded from the service";
}

TEST_F(GroupHomePageEndToEndTest, AUnionCountsItsGroupsAndAMemberReachesItsExpressMessages) {
  auto page = open(union_);
  ASSERT_TRUE(page);
  ASSERT_TRUE(loaded(page, "骑行联盟"));
  // The two are 骑行一队 and 晨跑, both stored with this union as their parent.
  EXPECT_EQ(page->childgroupsCount, "2");
  page->tableView->scrollToRowAtIndexPath(ui::IndexPath::forRow(3, 0), ui::TableViewScrollPosition::Top, false);
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing("盟名片"));
  ASSERT_TRUE(tapRow("查看直通车消息"));
  driver_.settle();
  auto top = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  ASSERT_TRUE(top && top->args(KRScreenFactories::kChat));
  EXPECT_EQ(top->args(KRScreenFactories::kChat)->peerId, "G" + union_);
  // The id is the union's own and only the type 3 makes this the express messages and not a group
  // chat.
  EXPECT_EQ(top->args(KRScreenFactories::kChat)->conversationType, 3);
  nav_->popToViewController(page, false);
  driver_.settle();
  ASSERT_TRUE(tapRow("子群"));
  driver_.settle();
  top = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  ASSERT_TRUE(top && top->args(KRScreenFactories::kUnionGroups));
}

TEST_F(GroupHomePageEndToEndTest, PluginPicturesOpenTheScreensTheirLinksNameAndAVisitorGetsNoChat) {
  auto page = open(plugged_);
  ASSERT_TRUE(page);
  ASSERT_TRUE(loaded(page, "晨跑"));
  ASSERT_TRUE(waitTicking([&] { return page->groupPluginInfos.size() == 2u; }));
  // The banner row's cell as shown now (reloads reuse cells).
  auto bannerCell = [&](const std::shared_ptr<Page>& p) {
    return std::dynamic_pointer_cast<GroupPluginViewCell>(p->tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
  };
  ASSERT_TRUE(bannerCell(page));
  auto topKind = [&]() -> std::string { return nav_->topViewController()->className(); };
  // The item is the index of a link in the banner's stored list of pictures. The last link names
  // nothing known, so the page itself has to stay on top.
  struct Case {
    int item;
    std::string_view screen;
  } cases[] = {
      {0, KRScreenFactories::kChat.name},         {1, KRScreenFactories::kGroupTimeline.name},
      {2, KRScreenFactories::kGroupMembersMan.name}, {3, KRScreenFactories::kMineTimeLine.name},
      {4, KRScreenFactories::kSingleChatSet.name}, {5, KRScreenFactories::kGroupVIP.name},
      {6, KRScreenFactories::kUnionGroups.name},   {7, Page::kScreenName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    // The page receives only a cell and an index, so it has to find the plug-in through the cell's
    // row. That is why the cell is looked up afresh each time.
    page->groupPluginViewCellWithGridView(*bannerCell(page), c.item);
    driver_.settle();
    EXPECT_EQ(topKind(), c.screen);
    if (c.item == 3) {
      auto top = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
      EXPECT_EQ(top->args(KRScreenFactories::kMineTimeLine)->acType, 3);
    }
    nav_->popToViewController(page, false);
    driver_.settle();
  }

  // The chat two screens down is gone back to, not opened again.
  nav_->popToRootViewController(false);
  KRScreenFactories::ChatArgs chatArgs;
  chatArgs.peerId = "G" + plugged_;
  auto chat = KRScreenFactories::make(KRScreenFactories::kChat, chatArgs);
  nav_->pushViewController(chat, false);
  // An empty screen between the chat and the page puts the chat two levels down, the nearest
  // distance at which it is searched for.
  nav_->pushViewController(std::make_shared<ui::ViewController>(), false);
  nav_->pushViewController(page, false);
  driver_.settle();
  page->groupPluginViewCellWithGridView(*bannerCell(page), 0);
  driver_.settle();
  // Compared as objects: a second chat with the same id would also look right but would pile up on
  // the stack.
  EXPECT_EQ(nav_->topViewController(), chat);

  // The feeds just below are gone back to as well.
  KRScreenFactories::GroupTimelineArgs timelineArgs;
  timelineArgs.groupId = plugged_;
  auto timeline = KRScreenFactories::make(KRScreenFactories::kGroupTimeline, timelineArgs);
  // The stack is now the root, the chat, the feeds and the page, so the feeds lie directly below
  // and the tap should return to them.
  nav_->pushViewController(timeline, false);
  nav_->pushViewController(page, false);
  driver_.settle();
  ASSERT_TRUE(driver_.tap("今天跑了十公里"));
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), timeline);

  // A visitor is told and nothing opens.
  auto visited = reopen(free_, "夜跑");
  ASSERT_TRUE(visited);
  // This group has no plug-ins of its own. Borrowing the other page's gives the visitor a banner
  // row, and the reload makes the table build it.
  visited->groupPluginInfos = page->groupPluginInfos;
  visited->tableView->reloadData();
  driver_.settle();
  auto visitorBanner = std::dynamic_pointer_cast<GroupPluginViewCell>(
      visited->tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
  ASSERT_TRUE(visitorBanner);
  visited->groupPluginViewCellWithGridView(*visitorBanner, 0);
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing("你还不是本群组成员,\n无法查看聊天"));
  EXPECT_EQ(nav_->topViewController(), visited);
}

TEST_F(GroupHomePageEndToEndTest, AGroupInAUnionOpensTheUnionAndItsPlaceOpensTheMap) {
  auto page = open(plugged_);
  ASSERT_TRUE(page);
  ASSERT_TRUE(loaded(page, "晨跑"));
  EXPECT_EQ(page->groupUnionName, "骑行联盟");
  page->tableView->scrollToRowAtIndexPath(ui::IndexPath::forRow(5, 1), ui::TableViewScrollPosition::Bottom, false);
  driver_.settle();
  ASSERT_TRUE(tapRow("从属盟"));
  driver_.settle();
  auto unionPage = std::dynamic_pointer_cast<Page>(nav_->topViewController());
  ASSERT_TRUE(unionPage) << "the union's own home page";
  // The page is for the parent's id even before its details have loaded.
  EXPECT_EQ(unionPage->conversationGroupId(), union_);
  ASSERT_TRUE(loaded(unionPage, "骑行联盟"));

  auto placed = reopen(placed_, "夜骑");
  ASSERT_TRUE(placed);
  placed->tableView->scrollToRowAtIndexPath(ui::IndexPath::forRow(3, 0), ui::TableViewScrollPosition::Top, false);
  driver_.settle();
  ASSERT_TRUE(tapRow("奥森"));
  driver_.settle();
  auto map = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  ASSERT_TRUE(map && map->args(KRScreenFactories::kMapChoose)) << "the map of the place, not the picker";
  // A small tolerance is needed because the page handles coordinates as floats, in which 116.4 is
  // off by a few millionths.
  EXPECT_NEAR(*map->args(KRScreenFactories::kMapChoose)->latitude, 40.0, 1e-4);
  EXPECT_NEAR(*map->args(KRScreenFactories::kMapChoose)->longitude, 116.4, 1e-4);
}

TEST_F(GroupHomePageEndToEndTest, ALongDescriptionGrowsItsRowAndTheRowsBelowMoveDown) {
  const std::string longText =
      "每周六早上七点在香山东门集合，沿着老路线走到鬼见愁再下山，全程大约十二公里。"
      "请自带饮水和午餐，雨天活动取消，新人第一次参加请提前在群里报名。";
  host_->store().updateGroup(own_, {{"intra", longText}});
  host_->store().updateGroup(own_, {{"geo", {{"address", "香山东门"}, {"latitude", 39.99}, {"longitude", 116.19}}}});
  auto page = open(own_);
  ASSERT_TRUE(page);
  ASSERT_TRUE(loaded(page, "徒步"));
  // Without components or plug-ins the information rows are section 0: feed, members, card, level,
  // then the description at 4 and the place at 5.
  const auto descPath = ui::IndexPath::forRow(4, 0);
  const auto placePath = ui::IndexPath::forRow(5, 0);
  // Scrolling to the row below brings both on screen; the table has cells only for visible rows,
  // so the casts would otherwise give null.
  page->tableView->scrollToRowAtIndexPath(placePath, ui::TableViewScrollPosition::Bottom, false);
  driver_.settle();
  auto desc = std::dynamic_pointer_cast<ChatSettingCell>(page->tableView->cellForRowAtIndexPath(descPath));
  auto place = std::dynamic_pointer_cast<ChatSettingCell>(page->tableView->cellForRowAtIndexPath(placePath));
  ASSERT_TRUE(desc && place);
  EXPECT_EQ(desc->settingLabel->text(), "简介");
  EXPECT_EQ(desc->cellRightLabel->text(), longText);
  EXPECT_EQ(desc->cellRightLabel->numberOfLines(), 0) << "the whole description wraps";
  const double textHeight = desc->cellRightLabel->frame().height();
  EXPECT_GT(textHeight, 60) << "several lines";
  const double rowHeight = page->tableViewHeightForRowAtIndexPath(*page->tableView, descPath);
  // The row keeps its 44 points with 20 of them exchanged for the text's height, rounded down: a
  // text 80 points high gives 104.
  EXPECT_NEAR(rowHeight, std::floor(44 + textHeight - 20), 1);
  EXPECT_TRUE(desc->settingDisClosure->isHidden()) << "the description shows no arrow";
  EXPECT_EQ(desc->SettingBg->frame().height(), rowHeight) << "the whole row takes taps";
  // Cells being right in themselves is not enough; the next row has to start where the grown one
  // ends, or the two would overlap.
  EXPECT_EQ(page->tableView->rectForRowAtIndexPath(placePath).y(), page->tableView->rectForRowAtIndexPath(descPath).maxY());
  EXPECT_EQ(place->cellRightLabel->text(), "香山东门");
  EXPECT_EQ(page->tableViewHeightForRowAtIndexPath(*page->tableView, ui::IndexPath::forRow(3, 0)), 44)
      << "the level row never grows";
  uitest::keepScreenshot(driver_, "group-home-long-description");

  // Tapping the grown row low down still edits the description.
  const ui::Rect row = page->tableView->rectForRowAtIndexPath(descPath);
  // Eight points above the row's lower edge is well outside the first 44 points, so the tap only
  // works if the button grew with the row. The point goes from the table to the window and then to
  // the screen.
  ui::Point low = page->tableView->convertPointTo({200, row.maxY() - 8}, nullptr);
  low = page->tableView->window()->convertPointToScreen(low);
  driver_.tapAt(low);
  driver_.settle();
  auto editor = std::dynamic_pointer_cast<KRInputViewController>(nav_->topViewController());
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->titleText(), "群组简介");
}

TEST_F(GroupHomePageEndToEndTest, AGridOfBuiltInEntriesShowsThemWithTheChatsBadgeAndEachOpensTheScreenItsLinkNames) {
  json props = base::json::toDict(host_->store().group(plugged_)->info["props"]);
  // The order is relied on below: the loop compares item i with entry i, and the chat has to stay
  // last because index 3 is the one given a group id and expected to have the badge.
  struct Entry {
    const char* picture;
    const char* name;
    const char* href;
  } const entries[] = {{"plugin_local_icon_member", "成员", "member"},
                       {"plugin_local_icon_feed", "动态", "feed"},
                       {"plugin_item_icon_activity", "活动", "activity"},
                       {"plugin_local_icon_chat", "群聊", "chat"}};
  json pics = json::array();
  for (const auto& e : entries) pics.push_back({{"pic", e.picture}, {"text", e.name}, {"href", e.href}});
  pics[3]["groupId"] = plugged_;
  // Position 2 places the grid between the banner at 1 and the normal row at 5, although it is
  // added last.
  props["plugins"].push_back(
      {{"display_type", "local"}, {"display_postion", 2}, {"name", "群功能"}, {"display_content", {{"pics", pics}}}});
  props["plugins"][1]["banner"] = *KRCommonUtils::getPicUrlWithPicId(album_[1], 0);
  host_->store().updateGroup(plugged_, {{"props", props.dump()}});
  // Unread messages in the group's chat.
  auto chat = KRMsgManager::shareInstance().getAndCreateConversationByUserId("G" + plugged_);
  // Set before the page opens, so the badge already has its number when the grid is first built.
  chat->unreadedNum = 3;
  auto page = open(plugged_);
  ASSERT_TRUE(page);
  ASSERT_TRUE(loaded(page, "晨跑"));
  ASSERT_TRUE(waitTicking([&] { return page->groupPluginInfos.size() == 3u; }));
  EXPECT_EQ(page->groupPluginInfos[1]["display_type"], "local") << "in position order, after the banner";
  const auto gridPath = ui::IndexPath::forRow(1, 0);
  // Two started rows of three entries.
  EXPECT_EQ(page->tableViewHeightForRowAtIndexPath(*page->tableView, gridPath), 88 * 2 + 20);
  auto gridCell = [&] {
    return std::dynamic_pointer_cast<GroupPluginViewCell>(page->tableView->cellForRowAtIndexPath(gridPath));
  };
  ASSERT_TRUE(gridCell());
  EXPECT_FALSE(gridCell()->gridImageContainerView->isHidden());
  // The grid's contents are laid out within this width, three entries to a row, so four entries
  // need a second row.
  EXPECT_EQ(gridCell()->imageGridView->frame().width(), 312);
  ASSERT_EQ(gridCell()->imageGridView->numberOfItems(), 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    auto item = gridCell()->imageGridView->cellForItemAtIndex(i);
    ASSERT_TRUE(item && !item->subviews().empty());
    // Each item is a bare container; the view with the name, picture and badge is its first child.
    auto content = std::dynamic_pointer_cast<KRChatSetGridView>(item->subviews().front());
    ASSERT_TRUE(content);
    EXPECT_EQ(content->nameLabel->text(), entries[i].name);
    ASSERT_TRUE(content->avatarImgView->imageView()->image());
    EXPECT_EQ(content->avatarImgView->imageView()->image()->name(), entries[i].picture);
    EXPECT_EQ(content->badgeView->isHidden(), i != 3) << "only the chat has a badge";
    if (i == 3) EXPECT_EQ(content->badgeView->text(), "3");
  }
  ASSERT_TRUE(waitTicking([&] {
    auto banner = std::dynamic_pointer_cast<GroupPluginViewCell>(page->tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
    auto picture = banner ? banner->bannerBgButton->backgroundImageForState(ui::ControlState::Normal) : nullptr;
    return picture && picture->size() == ui::Size{240, 180};
  })) << "the banner's picture loads";
  driver_.settle();
  uitest::keepScreenshot(driver_, "group-home-picture-grid");
  // The three kinds of rows together: the banner, the grid and the normal row.
  page->tableView->scrollToRowAtIndexPath(ui::IndexPath::forRow(0, 0), ui::TableViewScrollPosition::Top, false);
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing("每周的路线和集合点"));
  uitest::keepScreenshot(driver_, "group-home-plugin-rows");

  struct Case {
    const char* name;
    std::string_view screen;
  } cases[] = {{"成员", KRScreenFactories::kGroupMembersMan.name},
               {"动态", KRScreenFactories::kGroupTimeline.name},
               {"活动", KRScreenFactories::kMineTimeLine.name},
               {"群聊", KRScreenFactories::kChat.name}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Searched inside the grid only, since words such as 动态 may stand elsewhere on the page and a
    // tap there would prove nothing about the grid. The cell is fetched anew on every round.
    ASSERT_TRUE(driver_.tap(driver_.findIn(gridCell(), c.name)));
    driver_.settle();
    EXPECT_EQ(nav_->topViewController()->className(), c.screen);
    nav_->popToViewController(page, false);
    driver_.settle();
  }
}

}  // namespace group_home_page_e2e_test
}  // namespace parlix
