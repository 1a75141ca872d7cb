// The union member picker against the local service, opened by kind as a
// union's member list opens it: the owners of the union's groups above its
// members paged to the end, the rows that cannot be chosen opening the
// profile, the search on the service with its pages and its stale replies,
// and the appointment answered true, false or with an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Contacts/FriendsSearchOverlay.h"
#include "Utils/Controllers/UnionMemberSearchDelegate.h"
#include "Utils/Groups/GroupMemberCell.h"
#include "Utils/KRRoundBtnView.h"
#include "Utils/KRSearchBar.h"
#include "groups/test/GroupScreensTest.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/PullToRefreshView.h"
#include "service/ApiServer.h"
#include "testing/ui/ScrollDriver.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"
#include "unions/KRUnionsSetup.h"
#include "unions/UnionMemberSearchViewController.h"

namespace parlix {
namespace union_member_search_view_controller_e2e_test {

using nlohmann::json;
using Picker = UnionMemberSearchViewController;
using Ids = std::vector<std::string>;

// The owner's account name, used only to sign in; the service knows people by uid, as in the uid
// constants below. 张伟 and the riders get no account, so they exist only as rows in the lists.
constexpr const char* kOwner = "13800000071";
constexpr const char* kOwnerUid = "20071";
constexpr const char* kLinUid = "20072";  // a manager owning a group of the union
constexpr const char* kKaiUid = "20073";  // a manager
constexpr const char* kBobUid = "20074";  // a member owning a group of the union
constexpr const char* kZhangUid = "20075";
constexpr const char* kListPath = "/groupuser/group_union/list";
constexpr const char* kSearchPath = "/search/data";
constexpr const char* kAppointPath = "/groupuser/set_role_batch";
// Chosen to make two pages in both places. The member list holds Bob, 张伟 and 25 riders, 27 people,
// so pages of 20 and 7; a search for 骑手 finds 25, so pages of 20 and 5. The sizes 19, 26 and 25 in
// the tests all rest on this number.
constexpr int kRiders = 25;

// The member list below the picker, as far as the picker tells it.
class RecordingOpener : public UnionMemberSearchDelegate {
 public:
  // Counts the calls as well as keeping the list, because a second call would overwrite told and
  // go unnoticed.
  void setManagerFinish(const std::vector<std::shared_ptr<KRGroupMemberInfo>>& members) override {
    ++calls;
    told = members;
  }
  int calls = 0;
  std::vector<std::shared_ptr<KRGroupMemberInfo>> told;
};

Ids uids(const std::vector<Picker::Member>& members) {
  Ids out;
  // The uid is optional. A record without one shows as "?" in a failed comparison instead of being
  // dereferenced while empty.
  for (const auto& m : members) out.push_back(m->uid.value_or("?"));
  return out;
}

// Uids run from 21000 to 21024, clear of the 2007x accounts and of the 30000 range that the paging
// test makes up.
std::string riderUid(int i) { return std::to_string(21000 + i); }

// Returns the first item of that name. "<absent>" keeps a parameter that was not sent apart from
// one sent with an empty value.
std::string queryItem(const service::ApiRequest& request, const std::string& name) {
  for (const auto& [k, v] : request.queryItems)
    if (k == name) return v;
  return "<absent>";
}

std::string formField(const service::ApiRequest& request, const std::string& name) {
  for (const auto& [k, v] : request.formFields)
    if (k == name) return v;
  return "<absent>";
}

// Builds the union in the service, signs the owner in and opens the picker on nav_. A test
// normally begins with openLoaded() and checks for null, then acts through tapRow() and search(),
// and compares the picker's public lists with the requests kept by host_->api().
class UnionMemberSearchTest : public test::GroupScreensTest {
 protected:
  void SetUp() override {
    GroupScreensTest::SetUp();
    startWithAccounts("unionpicker",
                      {{kOwner, "pass-o", kOwnerUid, "阿明"},
                       {"13800000072", "pass-l", kLinUid, "小林"},
                       {"13800000073", "pass-k", kKaiUid, "Kai"},
                       {"13800000074", "pass-b", kBobUid, "Bob"}},
                      [this](service::ServiceStore& store) {
                        store.updateUser(kOwnerUid, {{"nickname", "阿明"}});
                        store.updateUser(kLinUid, {{"nickname", "小林"}});
                        store.updateUser(kKaiUid, {{"nickname", "Kai"}});
                        store.updateUser(kBobUid, {{"nickname", "Bob"}});
                        store.putUser(kZhangUid, {{"nickname", "张伟"}, {"name", "张伟"}});
                        // The union itself carries cat2; the groups made below have only cat1 and
                        // are tied to the union through the parentId in their props.
                        union_ = store.createGroup(kOwnerUid, {{"name", "骑行联盟"}, {"cat1", 1}, {"cat2", 1}});
                        for (const char* uid : {kLinUid, kKaiUid}) {
                          store.addMember(union_, uid);
                          // The role is set in the union, which is what turns Lin and Kai into
                          // managers there. Lin's row is then fixed although she is listed as a
                          // group's owner.
                          store.setRole(union_, uid, service::ServiceStore::kRoleAdmin);
                        }
                        // Bob stays a plain member of the union while owning a group in it. That
                        // makes him the one creator row that can be chosen, and the person the
                        // member page has to leave out.
                        store.addMember(union_, kBobUid);
                        // The props travel as JSON text inside the group's fields, hence the
                        // dump() at each use rather than a nested object.
                        const json props = {{"parentId", union_}};
                        // Bob's group brings 张伟 and the riders; Lin's and the owner's only themselves.
                        child_ = store.createGroup(kBobUid, {{"name", "周末骑"}, {"cat1", 1}, {"props", props.dump()}});
                        store.addMember(child_, kZhangUid);
                        for (int i = 0; i < kRiders; ++i) {
                          // Numbering from 10 gives every rider a two-digit name, 骑手10 to 骑手34, so
                          // the single text 骑手 matches them all.
                          const std::string name = "骑手" + std::to_string(10 + i);
                          store.putUser(riderUid(i), {{"nickname", name}, {"name", name}});
                          store.addMember(child_, riderUid(i));
                        }
                        store.createGroup(kLinUid, {{"name", "夜骑"}, {"cat1", 1}, {"props", props.dump()}});
                        store.createGroup(kOwnerUid, {{"name", "晨骑"}, {"cat1", 1}, {"props", props.dump()}});
                      });
    // A fatal failure inside startWithAccounts only returns from that call, so SetUp has to stop
    // by itself before it signs in against a service that may not be running.
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(showSignedIn(kOwner, "pass-o", kOwnerUid));
    installUnionsScreens();
    // The profile belongs to another feature: what it is opened with is recorded.
    KRScreenFactories::registerFactory(KRScreenFactories::kProfile,
                                       [this](const KRScreenFactories::ProfileArgs& args) -> ui::ViewControllerPtr {
                                         // Only the arguments matter to the tests. The bare
                                         // controller gives the push something to show, and the
                                         // tests pop it again to get back to the picker.
                                         profiles_.push_back(args);
                                         return std::make_shared<ui::ViewController>();
                                       });
  }

  // Makes the picker through the factory and pushes it without animation. The replies may still be
  // on their way when this returns; use openLoaded() where the lists matter.
  std::shared_ptr<Picker> open() {
    KRScreenFactories::UnionMemberSearchArgs args;
    args.groupInfo = std::make_shared<KRGroupInfo>();
    args.groupInfo->setGroupInfoByDic({{"gid", union_}, {"role", 4}, {"cat1", 1}, {"cat2", 1}});
    // The picker holds its delegate weakly, so opener_ in the fixture is what keeps the recorder
    // alive for the whole test.
    args.delegate = opener_;
    args.myRole = 4;
    auto picker = std::dynamic_pointer_cast<Picker>(KRScreenFactories::make(KRScreenFactories::kUnionMemberSearch, args));
    // EXPECT and an early return are used since ASSERT cannot be used in a function that returns a
    // value. The caller asserts on the null pointer.
    EXPECT_TRUE(picker);
    if (!picker) return nullptr;
    EXPECT_EQ(picker->myRole, 4);
    nav_->pushViewController(picker, false);
    driver_.settle();
    return picker;
  }
  // Open with the creators and the first member page in.
  std::shared_ptr<Picker> openLoaded() {
    auto picker = open();
    if (!picker) return nullptr;
    // The creators and the members come in separate replies, so both sizes are awaited. The first
    // page brings 20 people and Bob is dropped as a creator, which leaves 19. The indicator must
    // have stopped too, so that no first load is still running when the test starts counting
    // requests.
    if (!waitTicking([&] {
          return picker->childGroupCreators.size() == 3 && picker->members.size() == 19 &&
                 !picker->loadingIndicator->isAnimating();
        })) {
      ADD_FAILURE() << "not loaded: " << picker->childGroupCreators.size() << " " << picker->members.size();
      return nullptr;
    }
    driver_.settle();
    return picker;
  }
  // Reads the service's own record and not the picker's copy, so it shows whether an appointment
  // was really stored. -100 means the person has no row in the union.
  int storedRole(const std::string& uid) {
    auto member = host_->store().member(union_, uid);
    return member ? member->role : -100;
  }
  std::shared_ptr<GroupMemberCell> cellOf(const std::shared_ptr<Picker>& picker, const std::shared_ptr<ui::TableView>& table,
                                          const std::string& uid) {
    // Asks the picker as the data source for one row after another, so a person scrolled out of
    // sight is found too. Section 0 comes first: a creator would be met there before any row among
    // the members. Null means no such row.
    for (int s = 0; s < picker->numberOfSectionsInTableView(*table); ++s)
      for (int r = 0; r < picker->tableViewNumberOfRowsInSection(*table, s); ++r) {
        auto cell = std::dynamic_pointer_cast<GroupMemberCell>(
            picker->tableViewCellForRowAtIndexPath(*table, ui::IndexPath::forRow(r, s)));
        if (cell && cell->memberInfo() && cell->memberInfo()->uid == uid) return cell;
      }
    return nullptr;
  }
  // "" without a check mark, else the picture's name.
  std::string markOf(const std::shared_ptr<Picker>& picker, const std::shared_ptr<ui::TableView>& table,
                     const std::string& uid) {
    auto cell = cellOf(picker, table, uid);
    // A missing row gets its own answer, or a person absent from the list would pass for one
    // without a check mark.
    if (!cell) return "no row";
    auto image = cell->checkImageView->image();
    return cell->checkImageView->isHidden() || !image ? "" : image->name();
  }
  // The row of `uid` on screen, scrolled into view.
  std::shared_ptr<GroupMemberCell> shownCell(const std::shared_ptr<Picker>& picker,
                                             const std::shared_ptr<ui::TableView>& table, const std::string& uid) {
    for (int s = 0; s < picker->numberOfSectionsInTableView(*table); ++s)
      for (int r = 0; r < picker->tableViewNumberOfRowsInSection(*table, s); ++r) {
        const auto path = ui::IndexPath::forRow(r, s);
        auto cell = std::dynamic_pointer_cast<GroupMemberCell>(picker->tableViewCellForRowAtIndexPath(*table, path));
        if (!cell || !cell->memberInfo() || cell->memberInfo()->uid != uid) continue;
        // A tap needs a place on screen, and the middle keeps the row away from the table's edges.
        table->scrollToRowAtIndexPath(path, ui::TableViewScrollPosition::Middle, false);
        driver_.settle();
        // The cell is fetched again from the table itself after the scroll. The one from the data
        // source above served only to find the path and need not be the cell on screen.
        return std::dynamic_pointer_cast<GroupMemberCell>(table->cellForRowAtIndexPath(path));
      }
    return nullptr;
  }
  // Taps the row of `uid` as a finger would.
  bool tapRow(const std::shared_ptr<Picker>& picker, const std::shared_ptr<ui::TableView>& table,
              const std::string& uid) {
    auto shown = shownCell(picker, table, uid);
    // False both when there is no such row and when the driver could not tap it, so tests assert
    // on the result before looking at the choice.
    const bool tapped = shown && driver_.tap(shown);
    env_.advance(0.3);
    driver_.settle();
    return tapped;
  }
  // Types into the overlay's bar and presses its search button.
  void search(const std::shared_ptr<Picker>& picker, const std::string& text) {
    // The text goes in and settles before the button is pressed, because the picker follows the
    // bar through its text callback and the search uses what it has by then.
    picker->searchBar2->setText(text);
    driver_.settle();
    picker->searchButtonClicked(*picker->searchBar2);
    driver_.settle();
  }
  bool openSearch(const std::shared_ptr<Picker>& picker) {
    // The search bar has to be in view to be tapped. The top of the content lies at minus the top
    // inset: with an inset of 64 the offset is -64, not 0.
    picker->tableView->setContentOffset(ui::Point{0, -picker->tableView->contentInset().top}, false);
    driver_.settle();
    if (!driver_.tap(picker->searchBar)) return false;
    env_.advance(0.3);
    driver_.settle();
    return picker->searchOverlay->isOpen();
  }
  bool searchHudShown(const std::shared_ptr<Picker>& picker) {
    // The text is compared as well, since the appointment puts its own HUD on the same view and
    // must not count as a search.
    auto hud = ui::ProgressHUD::HUDForView(picker->view());
    return hud && hud->isShowing() && hud->labelText() == Picker::kSearching;
  }

  std::shared_ptr<RecordingOpener> opener_ = std::make_shared<RecordingOpener>();
  // Grows with each profile opened; tests clear it before a tap so that a size of 1 means exactly
  // that tap.
  std::vector<KRScreenFactories::ProfileArgs> profiles_;
  std::string union_, child_;
};

// Follows the real service through both pages: the owners above, the members without them, the
// cursor going from 2 to -1, and the control vanishing with the last page.
TEST_F(UnionMemberSearchTest, TheListsPageToTheEndWithACreatorListedOnlyAboveTheMembers) {
  auto picker = openLoaded();
  ASSERT_TRUE(picker);
  EXPECT_TRUE(driver_.isShowing("联盟成员"));
  for (const char* header : {"群主", "盟成员"}) EXPECT_TRUE(driver_.isShowing(header)) << header;
  // The order is that in which SetUp creates their groups: Bob's, Lin's, then the owner's.
  EXPECT_EQ(uids(picker->childGroupCreators), (Ids{kBobUid, kLinUid, kOwnerUid}));
  // Bob is on the first page too, and shown only as a creator.
  EXPECT_EQ(picker->members.front()->uid, kZhangUid);
  const Ids firstPage = uids(picker->members);
  EXPECT_EQ(std::count(firstPage.begin(), firstPage.end(), kBobUid), 0);
  EXPECT_EQ(picker->nextCursor, 2);
  EXPECT_TRUE(picker->loadMore->isShown()) << "the first page leaves the control";
  EXPECT_FALSE(picker->applyButton->isEnabled());
  // The table must end where the bottom bar begins, or the last rows could not be reached under
  // it.
  EXPECT_LE(picker->tableView->frame().maxY(), picker->bottomNavContainerView->frame().y());

  // Dragged to the end: the second page comes and is the last.
  const size_t asked = host_->api().requestCount(kListPath);
  ASSERT_TRUE(uitest::ScrollDriver(driver_).scrollBy(picker->tableView, ui::Point{0, 5000}));
  // The 19 already listed plus the remaining 7 riders.
  ASSERT_TRUE(waitTicking([&] { return picker->members.size() == 26; })) << picker->members.size();
  // One drag to the end may send one request only; a second would mean that the scroll callbacks
  // ask again while a page is loading.
  EXPECT_EQ(host_->api().requestCount(kListPath), asked + 1);
  EXPECT_EQ(queryItem(*host_->api().lastRequest(kListPath), "page"), "2");
  EXPECT_EQ(picker->nextCursor, -1);
  EXPECT_FALSE(picker->loadMore->isShown()) << "the last page ends the control";
  EXPECT_EQ(picker->members.back()->uid, riderUid(kRiders - 1));
  driver_.settle();
  uitest::keepScreenshot(driver_, "union-picker-two-pages");
  picker->tableView->setContentOffset(ui::Point{0, -picker->tableView->contentInset().top}, false);
  driver_.settle();
  uitest::keepScreenshot(driver_, "union-picker-creators-and-members");
  // The screen can be left.
  ASSERT_TRUE(driver_.tap(picker->titleNavBarLeftButton));
  ASSERT_TRUE(waitTicking([&] { return nav_->topViewController() != picker; }));
}

// Page replies one by one, as the control and the cursor follow them.
TEST_F(UnionMemberSearchTest, PagingEndsOnAnyEndCursorAndAFailedPageIsAskedAgain) {
  // Replies are handed straight to parseMemberPage, then the end of the list is reached by hand to
  // see whether a request follows. The cases share one picker and run in order, each starting from
  // the list and cursor left by the one before.
  auto picker = openLoaded();
  ASSERT_TRUE(picker);
  auto& api = host_->api();
  // Makes a reply with people numbered from 30000 + first, so two calls with the same first
  // describe the same people. An empty cursor leaves the key out altogether, which is a different
  // reply from a cursor of 0.
  auto page = [](int first, int count, std::optional<json> cursor) {
    json users = json::array();
    for (int i = 0; i < count; ++i) users.push_back({{"id", std::to_string(30000 + first + i)}, {"role", 1}});
    json result = {{"users", users}};
    if (cursor) result["next_cursor"] = *cursor;
    return json{{"apistatus", 1}, {"result", result}};
  };
  const json failed = {{"apistatus", 0}, {"result", {{"error_code", "20706"}, {"error", "不是群成员"}}}};
  struct Case {
    const char* what;
    std::optional<json> reply;
    // The total after the reply, not the number added: 19 + 20 = 39, still 39 for the repeated
    // page and both failures, then 3 more make 42, and one each 43 and 44. The sums hold only
    // while the service's own replies to pages 5 and 6 add nobody.
    size_t listed;
    int64_t cursor;
    bool shown;  // the control after the reply
    bool asksOnEnd;  // reaching the end then sends a request
  };
  const Case cases[] = {
      {"a page with a further one", page(0, 20, 5), 39, 5, true, true},
      {"the same people again are not listed twice", page(0, 20, 6), 39, 6, true, true},
      {"a failed page keeps its cursor", failed, 39, 6, true, true},
      {"no reply at all", std::nullopt, 39, 6, true, true},
      {"a page without a cursor ends paging", page(20, 3, std::nullopt), 42, 0, true, false},
      {"cursor 0 ends paging", page(23, 1, 0), 43, 0, true, false},
      {"cursor -1 ends paging and hides the control", page(24, 1, -1), 44, -1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An earlier case may have ended paging and hidden the control, so each case starts with it
    // shown.
    picker->loadMore->setShown(true);
    picker->parseMemberPage(c.reply, false);
    env_.advance(3);
    driver_.settle();
    EXPECT_EQ(picker->members.size(), c.listed);
    EXPECT_EQ(picker->nextCursor, c.cursor);
    EXPECT_EQ(picker->loadMore->isShown(), c.shown);
    // Counted after the reply was parsed, so only a request caused by reaching the end is seen.
    const size_t asked = api.requestCount(kListPath);
    picker->loadMore->triggerLoading();
    ASSERT_TRUE(waitTicking([&] { return !picker->loadMore->isLoading(); }));
    EXPECT_EQ(api.requestCount(kListPath), asked + (c.asksOnEnd ? 1 : 0));
    if (c.asksOnEnd) {
      EXPECT_EQ(queryItem(*api.lastRequest(kListPath), "page"), std::to_string(c.cursor)) << "the same page again";
    } else {
      EXPECT_FALSE(picker->loadMore->isShown()) << "the end hides the control for good";
    }
    // Back to the state the case describes (the real page was added meanwhile).
    env_.advance(3);
    driver_.settle();
    // The real reply to the request above moved the cursor. Without this the failure cases could
    // not show that 6 is kept.
    picker->nextCursor = c.cursor;
  }
}

// Covers the two kinds of rows and the rule that the choice goes by uid, not by record.
TEST_F(UnionMemberSearchTest, FixedRowsOpenTheProfileAndOthersAreChosenOncePerPerson) {
  auto picker = openLoaded();
  ASSERT_TRUE(picker);
  const auto& table = picker->tableView;
  // The managers, owners and the user have no check mark; the others an empty one.
  EXPECT_EQ(markOf(picker, table, kLinUid), "") << "a manager";
  EXPECT_EQ(markOf(picker, table, kOwnerUid), "") << "the owner, the user";
  // Bob is listed as a creator and can still be chosen: what counts is his role in the union,
  // where he is a plain member.
  EXPECT_EQ(markOf(picker, table, kBobUid), "s_choose_bg");
  EXPECT_EQ(markOf(picker, table, kZhangUid), "s_choose_bg");

  // Tapping a fixed row opens the profile as a union's and chooses nothing.
  for (const char* uid : {kLinUid, kOwnerUid}) {
    SCOPED_TRACE(uid);
    profiles_.clear();
    ASSERT_TRUE(tapRow(picker, table, uid));
    ASSERT_EQ(profiles_.size(), 1u);
    EXPECT_EQ(profiles_[0].uid, uid);
    EXPECT_EQ(profiles_[0].sourceType, "uni_group");
    EXPECT_EQ(profiles_[0].sourceValue, union_);
    EXPECT_TRUE(picker->selectedUnion.empty());
    // The profile covers the picker, and the next row can be tapped only once it is gone.
    nav_->popViewController(false);
    driver_.settle();
  }
  // The avatar opens any row's profile, a choosable one too.
  profiles_.clear();
  auto zhang = shownCell(picker, table, kZhangUid);
  ASSERT_TRUE(zhang);
  // The tap lands on the avatar instead of the row, which leads to the profile even where a tap on
  // the row would choose the person.
  ASSERT_TRUE(driver_.tap(zhang->avatarView));
  driver_.settle();
  ASSERT_EQ(profiles_.size(), 1u);
  EXPECT_EQ(profiles_[0].uid, kZhangUid);
  nav_->popViewController(false);
  driver_.settle();

  // Choosing and unchoosing the only chosen row turns the button off again.
  ASSERT_TRUE(tapRow(picker, table, kBobUid));
  EXPECT_EQ(markOf(picker, table, kBobUid), "s_choose_hover_bg");
  EXPECT_TRUE(picker->applyButton->isEnabled());
  ASSERT_TRUE(tapRow(picker, table, kBobUid));
  EXPECT_EQ(markOf(picker, table, kBobUid), "s_choose_bg");
  EXPECT_FALSE(picker->applyButton->isEnabled());
  ASSERT_TRUE(tapRow(picker, table, kZhangUid));
  ASSERT_TRUE(tapRow(picker, table, kBobUid));
  // Bob's row stands above 张伟's, so this order can only come from the taps and not from the lists.
  EXPECT_EQ(uids(picker->selectedUnion), (Ids{kZhangUid, kBobUid})) << "in the order tapped";
  picker->tableView->setContentOffset(ui::Point{0, -picker->tableView->contentInset().top}, false);
  driver_.settle();
  uitest::keepScreenshot(driver_, "union-picker-selection-rules");

  // A second record of a chosen person (a search result, say) is the same choice.
  auto again = std::make_shared<KRGroupMemberInfo>();
  // Role 1 matters: with a manager's role the record would be a fixed row, and tapping it would
  // open the profile.
  again->setMemberInfoByDic({{"id", kZhangUid}, {"nickname", "张伟"}, {"role", 1}});
  EXPECT_TRUE(picker->isSelected(*again));
  picker->tapMember(again);
  EXPECT_EQ(uids(picker->selectedUnion), (Ids{kBobUid})) << "tapping the other record unchooses the person";
  // From Bob alone: this tap adds 张伟 again, the list's own record takes him out, and the last tap
  // puts him back at the end.
  picker->tapMember(again);
  picker->tapMember(cellOf(picker, table, kZhangUid)->memberInfo());
  picker->tapMember(again);
  EXPECT_EQ(uids(picker->selectedUnion), (Ids{kBobUid, kZhangUid}));
}

// The list moves between two pages (someone joins the union), so one
// person is on both: listed once, and sent once when chosen.
TEST_F(UnionMemberSearchTest, APersonOnTwoPagesIsListedAndSentOnce) {
  // Page numbers count from the top of the list, so one newcomer ahead of the page break pushes
  // the last person of page 1 onto page 2 as well.
  auto picker = openLoaded();
  ASSERT_TRUE(picker);
  // Taken before the newcomer joins. The person is also members[18], the last of the 19 listed.
  const std::string lastOfFirst = *picker->members.back()->uid;
  host_->store().putUser("20090", {{"nickname", "新人"}});
  host_->store().addMember(union_, "20090");
  picker->loadMore->triggerLoading();
  ASSERT_TRUE(waitTicking([&] { return picker->members.size() > 19 && !picker->loadMore->isLoading(); }));
  const Ids listed = uids(picker->members);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), lastOfFirst), 1) << "the page repeated " << lastOfFirst;
  picker->tapMember(picker->members[18]);
  // Taps any second record of the same person. As a tap on another record unchooses, a duplicate
  // row would leave the choice empty and fail the check below.
  for (const auto& m : picker->members)
    if (m->uid == lastOfFirst && m != picker->members[18]) picker->tapMember(m);
  ASSERT_EQ(uids(picker->selectedUnion), Ids{lastOfFirst});
  ASSERT_TRUE(driver_.tap(picker->applyButton));
  ASSERT_TRUE(waitTicking([&] { return opener_->calls == 1; }));
  EXPECT_EQ(formField(*host_->api().lastRequest(kAppointPath), "uids"), lastOfFirst);
}

// Walks one search session from the first tap on the bar to cancel, checking at each step what
// happens to the choice, the results and the tip.
TEST_F(UnionMemberSearchTest, SearchAsksTheServiceClearsTheChoiceAndPagesItsResults) {
  auto picker = openLoaded();
  ASSERT_TRUE(picker);
  auto& api = host_->api();
  ASSERT_TRUE(tapRow(picker, picker->tableView, kBobUid));
  ASSERT_TRUE(openSearch(picker));
  EXPECT_EQ(uids(picker->selectedUnion), Ids{kBobUid}) << "entering search keeps the choice";
  EXPECT_TRUE(picker->searchTableView->isHidden());

  // A blank text asks nothing and shows no HUD, but clears the choice.
  const size_t asked = api.requestCount(kSearchPath);
  // The text holds only spaces: it counts as empty for the request, yet pressing the button still
  // clears Bob from the choice.
  search(picker, "  ");
  EXPECT_EQ(api.requestCount(kSearchPath), asked);
  EXPECT_FALSE(searchHudShown(picker));
  EXPECT_TRUE(picker->selectedUnion.empty());
  EXPECT_FALSE(picker->applyButton->isEnabled());

  // Two pages of riders.
  api.stall("GET", kSearchPath);
  // The spaces around the text are deliberate; the key sent must come without them. The stalled
  // reply leaves time to see the HUD.
  search(picker, " 骑手 ");
  ASSERT_TRUE(waitTicking([&] { return api.requestCount(kSearchPath) == asked + 1; }));
  EXPECT_TRUE(searchHudShown(picker));
  const auto sent = *api.lastRequest(kSearchPath);
  EXPECT_EQ(queryItem(sent, "type"), "union_user");
  EXPECT_EQ(queryItem(sent, "key"), "骑手");
  EXPECT_EQ(queryItem(sent, "filter"), "gid:" + union_);
  EXPECT_EQ(queryItem(sent, "page"), "1");
  EXPECT_EQ(queryItem(sent, "count"), "20");
  api.release();
  ASSERT_TRUE(waitTicking([&] { return picker->searchGroups.size() == 20; }));
  EXPECT_FALSE(searchHudShown(picker));
  EXPECT_EQ(picker->searchNextCursor, 2);
  EXPECT_FALSE(picker->searchTableView->isHidden());
  driver_.settle();
  ASSERT_TRUE(tapRow(picker, picker->searchTableView, riderUid(3)));
  // The same person is marked in both tables after one tap, because the mark is looked up by uid
  // in the one choice they share.
  EXPECT_EQ(markOf(picker, picker->searchTableView, riderUid(3)), "s_choose_hover_bg");
  EXPECT_EQ(markOf(picker, picker->tableView, riderUid(3)), "s_choose_hover_bg") << "one person in both lists";
  ASSERT_TRUE(uitest::ScrollDriver(driver_).scrollBy(picker->searchTableView, ui::Point{0, 5000}));
  ASSERT_TRUE(waitTicking([&] { return picker->searchGroups.size() == 25; })) << picker->searchGroups.size();
  EXPECT_EQ(queryItem(*api.lastRequest(kSearchPath), "page"), "2");
  EXPECT_EQ(picker->searchNextCursor, -1);
  EXPECT_FALSE(picker->searchLoadMore->isShown());
  driver_.settle();
  uitest::keepScreenshot(driver_, "union-picker-search-two-pages");

  // A search nobody matches: the choice and the old results go, the tip shows.
  search(picker, "没有这个人");
  EXPECT_TRUE(picker->selectedUnion.empty());
  EXPECT_TRUE(picker->searchGroups.empty()) << "the old results go at once";
  ASSERT_TRUE(waitTicking([&] { return !searchHudShown(picker); }));
  EXPECT_TRUE(picker->searchGroups.empty());
  // The tip lives inside the search table and is taken out of it when results come, which is why
  // its superview is checked and not its hidden flag.
  EXPECT_EQ(picker->seachResultNoneTipLabel->superview(), picker->searchTableView);
  EXPECT_TRUE(driver_.isShowing(Picker::kNoResult));
  env_.advance(0.5);
  driver_.settle();
  uitest::keepScreenshot(driver_, "union-picker-search-no-result");

  // Leaving search empties the choice and the results.
  search(picker, "张");
  ASSERT_TRUE(waitTicking([&] { return picker->searchGroups.size() == 1; }));
  EXPECT_EQ(picker->seachResultNoneTipLabel->superview(), nullptr);
  ASSERT_TRUE(tapRow(picker, picker->searchTableView, kZhangUid));
  EXPECT_TRUE(picker->applyButton->isEnabled());
  // Cancelling closes the overlay with a movement, so the clock is advanced before the overlay is
  // asked whether it is open.
  picker->cancelButtonClicked(*picker->searchBar2);
  env_.advance(0.5);
  driver_.settle();
  EXPECT_FALSE(picker->searchOverlay->isOpen());
  EXPECT_TRUE(picker->selectedUnion.empty());
  EXPECT_TRUE(picker->searchGroups.empty());
  EXPECT_FALSE(picker->applyButton->isEnabled());
  EXPECT_EQ(markOf(picker, picker->tableView, kZhangUid), "s_choose_bg");
}

// A reply for an older search, or for a text no longer in the bar, is
// dropped: the results always belong to the last search.
TEST_F(UnionMemberSearchTest, ASearchReplyForAnOlderTextIsDropped) {
  // First lets two real searches race, then hands over single stale replies to see each reason for
  // dropping one by itself.
  auto picker = openLoaded();
  ASSERT_TRUE(picker);
  auto& api = host_->api();
  ASSERT_TRUE(openSearch(picker));
  // Both searches on their way at once, answered together.
  api.stall("GET", kSearchPath);
  const size_t asked = api.requestCount(kSearchPath);
  search(picker, "骑手");
  search(picker, "张");
  ASSERT_TRUE(waitTicking([&] { return api.requestCount(kSearchPath) == asked + 2; }));
  api.release();
  ASSERT_TRUE(waitTicking([&] { return !searchHudShown(picker) && !picker->searchGroups.empty(); }));
  // The wait above ends with the first results. This extra second gives the other search's reply
  // time to arrive and do its damage, if it could.
  env_.advance(1);
  driver_.settle();
  EXPECT_EQ(uids(picker->searchGroups), Ids{kZhangUid});

  // The older search's reply arriving last changes nothing; nor does a page
  // for the text the bar held before.
  json riders = json::array();
  for (int i = 0; i < 3; ++i) riders.push_back({{"id", riderUid(i)}, {"role", 1}});
  // A search reply has its own shape: the people are under result inside result and the cursor is
  // nextCursor, where the member list uses users and next_cursor.
  const json reply = {{"apistatus", 1}, {"result", {{"result", riders}, {"nextCursor", 2}}}};
  struct Case {
    const char* what;
    bool first;
    std::string key;
    // Taken off the current search number: 1 is the search before, 0 the current one, where only
    // the text differs.
    int olderBy;
  };
  const Case cases[] = {
      {"the first page of an older search", true, "骑手", 1},
      {"a further page of an older search", false, "骑手", 1},
      {"this search's number with another text", true, "骑", 0},
  };
  const uint64_t current = picker->searchNumberForTesting();
  // The number is unsigned, so current - 1 would wrap to a huge value if no search had been
  // counted.
  ASSERT_GT(current, 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    picker->parseSearchPage(reply, c.first, c.key, current - c.olderBy);
    EXPECT_EQ(uids(picker->searchGroups), Ids{kZhangUid});
  }
  // Typing on after the search keeps its pages coming for the searched text;
  // an emptied bar takes none.
  picker->searchBar2->setText("张伟");
  driver_.settle();
  EXPECT_EQ(picker->searchContent, "张伟");
  // The key is the text searched for, 张, while the bar already says 张伟. Such a page still belongs
  // to the results shown and adds its 3 riders to 张伟, 4 in all.
  picker->parseSearchPage(reply, false, "张", current);
  EXPECT_EQ(picker->searchGroups.size(), 4u) << "a further page of the search shown";
  picker->searchBar2->setText("");
  driver_.settle();
  picker->parseSearchPage(reply, false, "张", current);
  EXPECT_EQ(picker->searchGroups.size(), 4u);
}

// Follows a successful appointment from the request to the closing, in the order the user sees it:
// the HUD with the names, the tip, then the screen going away.
TEST_F(UnionMemberSearchTest, AppointedMembersAreToldToTheOpenerAndThePickerClosesAfterTheTip) {
  auto picker = openLoaded();
  ASSERT_TRUE(picker);
  auto& api = host_->api();
  ASSERT_TRUE(tapRow(picker, picker->tableView, kBobUid));
  ASSERT_TRUE(tapRow(picker, picker->tableView, kZhangUid));
  ASSERT_TRUE(tapRow(picker, picker->tableView, riderUid(0)));
  // The second tap takes the rider out again, so the names and uids sent below must not contain
  // him.
  ASSERT_TRUE(tapRow(picker, picker->tableView, riderUid(0)));
  api.stall("POST", kAppointPath);
  ASSERT_TRUE(driver_.tap(picker->applyButton));
  ASSERT_TRUE(waitTicking([&] { return api.requestCount(kAppointPath) == 1; }));
  auto hud = ui::ProgressHUD::HUDForView(picker->view());
  ASSERT_TRUE(hud);
  // The names are joined by a space for the reader, and the uids below by a comma for the service,
  // both in the order tapped.
  EXPECT_EQ(hud->detailsLabelText(), "正在将Bob 张伟，设置管理员身份");
  const auto sent = *api.lastRequest(kAppointPath);
  EXPECT_EQ(formField(sent, "uids"), std::string(kBobUid) + "," + kZhangUid);
  EXPECT_EQ(formField(sent, "role"), "3");
  EXPECT_EQ(formField(sent, "gid"), union_);
  api.release();
  ASSERT_TRUE(waitTicking([&] { return opener_->calls == 1; }));
  EXPECT_EQ(nav_->topViewController(), picker) << "the tip shows first";
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing("完成"));
  uitest::keepScreenshot(driver_, "union-picker-appointed");
  EXPECT_EQ(uids(opener_->told), (Ids{kBobUid, kZhangUid}));
  // The records handed to the opener already carry the new role, so it can show them as managers
  // without asking the service again.
  for (const auto& m : opener_->told) EXPECT_EQ(m->role, 3);
  EXPECT_EQ(storedRole(kBobUid), service::ServiceStore::kRoleAdmin);
  // SetUp puts 张伟 in Bob's group only. Without the appointment storedRole would find no row for
  // him in the union and give -100.
  EXPECT_EQ(storedRole(kZhangUid), service::ServiceStore::kRoleAdmin) << "a group's member gets a union row";
  // The appointed are now fixed rows.
  EXPECT_EQ(markOf(picker, picker->tableView, kBobUid), "");
  // Longer than the 1.5 seconds of kCloseDelay, after which the picker leaves by itself.
  env_.advance(2);
  driver_.settle();
  EXPECT_NE(nav_->topViewController(), picker);
}

// The service's other answers: the choice stays and the opener hears nothing.
TEST_F(UnionMemberSearchTest, AFalseOrFailedAppointmentKeepsTheChoiceAndAFailureShowsOnlyOnTop) {
  // Goes through both ways an appointment can be turned down, then lets a refusal arrive while
  // another screen covers the picker.
  auto picker = openLoaded();
  ASSERT_TRUE(picker);
  auto& api = host_->api();
  ASSERT_TRUE(tapRow(picker, picker->tableView, kZhangUid));
  struct Case {
    const char* what;
    json reply;
    const char* shown;
    const char* picture;
  };
  // The first reply succeeds as a request but its result is false, so the picker has only its own
  // failure text to show. The second carries an error, whose text is shown instead.
  const Case cases[] = {
      {"answered false", {{"apistatus", 1}, {"result", false}}, "设置失败！", "union-picker-answered-false"},
      {"refused", {{"apistatus", 0}, {"result", {{"error_code", "20705"}, {"error", "不是群主"}}}}, "不是群主",
       "union-picker-refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    api.setReply("POST", kAppointPath, c.reply);
    ASSERT_TRUE(driver_.tap(picker->applyButton));
    ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(c.shown); }));
    uitest::keepScreenshot(driver_, c.picture);
    EXPECT_EQ(uids(picker->selectedUnion), Ids{kZhangUid});
    EXPECT_TRUE(picker->applyButton->isEnabled());
    EXPECT_EQ(opener_->calls, 0);
    // 3 seconds is past the close delay of a success, so a picker still on top has no closing
    // pending.
    env_.advance(3);
    driver_.settle();
    EXPECT_EQ(nav_->topViewController(), picker);
  }
  // A failure arriving after another screen came on top is not shown.
  api.stall("POST", kAppointPath);
  const size_t asked = api.requestCount(kAppointPath);
  ASSERT_TRUE(driver_.tap(picker->applyButton));
  ASSERT_TRUE(waitTicking([&] { return api.requestCount(kAppointPath) == asked + 1; }));
  // Pushed while the reply is held back, so the failure is sure to find the picker covered.
  nav_->pushViewController(std::make_shared<ui::ViewController>(), false);
  api.release();
  // The HUD going away is the sign that the reply was handled; looking for the text any earlier
  // would prove nothing.
  ASSERT_TRUE(waitTicking([&] { return !ui::ProgressHUD::HUDForView(picker->view()); }));
  env_.advance(0.5);
  // Searches the picker's own view for the error text of the last reply set in the loop.
  EXPECT_FALSE(driver_.findIn(picker->view(), "不是群主"));
  EXPECT_EQ(uids(picker->selectedUnion), Ids{kZhangUid});
}

}  // namespace union_member_search_view_controller_e2e_test
}  // namespace parlix
