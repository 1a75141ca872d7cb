// Appointing union managers end to end, as the union's owner does it: from
// the union's member list through the member picker to the service, then
// the member list and the through-train allotment showing the new managers;
// and a batch naming someone outside the union changing nobody.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Groups/GroupMemberCell.h"
#include "groups/test/GroupScreensTest.h"
#include "platform/base/Json.h"
#include "platform/ui/TableView.h"
#include "service/ApiServer.h"
#include "testing/ui/UIDriver.h"
#include "unions/KRUnionsSetup.h"
#include "unions/UnionMemberSearchViewController.h"
#include "unions/car/UnionCarRoleAllotViewController.h"

namespace parlix {
namespace union_managers_e2e_test {

using nlohmann::json;
using Ids = std::vector<std::string>;

// The name the owner signs in with; the constants below it are uids, which the store and the role
// requests use.
constexpr const char* kOwner = "13800000301";
constexpr const char* kOwnerUid = "20301";  // A, the union's owner
constexpr const char* kBUid = "20302";      // a member of the union
constexpr const char* kCUid = "20303";      // a member of one of its groups only
constexpr const char* kDUid = "20304";      // that group's owner
constexpr const char* kFUid = "20305";      // another member of the union
constexpr const char* kEUid = "20306";      // outside the union and its groups

// Seeds a service store with one union and its people, signs the owner in and registers the union
// screens. The tests can then look at a result from two sides: unionRole() reads the store,
// sectionOf() reads what the member list shows.
class UnionManagersTest : public test::GroupScreensTest {
 protected:
  void SetUp() override {
    GroupScreensTest::SetUp();
    startWithAccounts("unionmanagers",
                      {{kOwner, "pass-a", kOwnerUid, "阿明"},
                       {"13800000302", "pass-b", kBUid, "Bob"},
                       {"13800000303", "pass-c", kCUid, "陈晨"},
                       {"13800000304", "pass-d", kDUid, "丁丁"},
                       {"13800000305", "pass-f", kFUid, "方方"},
                       {"13800000306", "pass-e", kEUid, "路人"}},
                      [this](service::ServiceStore& store) {
                        for (auto [uid, name] : {std::pair{kOwnerUid, "阿明"}, {kBUid, "Bob"}, {kCUid, "陈晨"},
                                                 {kDUid, "丁丁"}, {kFUid, "方方"}, {kEUid, "路人"}})
                          store.updateUser(uid, {{"nickname", name}});
                        union_ = store.createGroup(kOwnerUid, {{"name", "骑行联盟"}, {"cat1", 1}, {"cat2", 1}});
                        store.addMember(union_, kBUid);
                        store.addMember(union_, kFUid);
                        // The parentId that ties this group to the union sits in props, which is
                        // itself JSON text, hence the dump(). It gives C and D no member row in
                        // the union, so unionRole() is -1 for them at the start.
                        const std::string child = store.createGroup(
                            kDUid, {{"name", "周末骑"}, {"cat1", 1}, {"props", json{{"parentId", union_}}.dump()}});
                        store.addMember(child, kCUid);
                        // E shares a group with F, a union member, and still counts as outside:
                        // this group has no parentId.
                        const std::string elsewhere = store.createGroup(kEUid, {{"name", "别处"}, {"cat1", 1}});
                        store.addMember(elsewhere, kFUid);
                      });
    // A fatal assertion inside a helper returns from that helper only, so the set-up has to stop
    // itself here.
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(showSignedIn(kOwner, "pass-a", kOwnerUid));
    installUnionsScreens();
  }

  // The union as the owner's screens receive it: cat2 1 makes openProfile() name a union as the
  // source. Each call builds a fresh record, so two screens never share one.
  std::shared_ptr<KRGroupInfo> unionInfo() {
    auto info = std::make_shared<KRGroupInfo>();
    info->setGroupInfoByDic({{"gid", union_}, {"role", 4}, {"cat1", 1}, {"cat2", 1}});
    return info;
  }
  // Read from the store, not from a screen. -1 means no row in the union, which differs from being
  // a plain member.
  int unionRole(const std::string& uid) {
    auto m = host_->store().member(union_, uid);
    return m ? m->role : -1;
  }
  // The uids of a section of the member list, read off its table as shown.
  Ids sectionOf(const ui::ViewControllerPtr& list, int section) {
    // Asks the data source for its cells as the table itself would. The result is also empty when
    // there is no table or no such section, so a test that somebody is absent should go with one
    // that somebody is present.
    Ids out;
    auto table = tableIn(list->view());
    auto source = table ? table->dataSource() : nullptr;
    if (!source || section >= source->numberOfSectionsInTableView(*table)) return out;
    for (int r = 0; r < source->tableViewNumberOfRowsInSection(*table, section); ++r) {
      auto cell = std::dynamic_pointer_cast<GroupMemberCell>(
          source->tableViewCellForRowAtIndexPath(*table, ui::IndexPath::forRow(r, section)));
      // A record without a uid is kept as "?", so it still shows up in a failure message.
      if (cell && cell->memberInfo()) out.push_back(cell->memberInfo()->uid.value_or("?"));
    }
    return out;
  }
  static std::shared_ptr<ui::TableView> tableIn(const ui::ViewPtr& root) {
    // Looks at direct subviews and takes the first visible table; one that is hidden or nested
    // deeper is passed over.
    for (const auto& v : root->subviews())
      if (auto table = std::dynamic_pointer_cast<ui::TableView>(v); table && !table->isHidden()) return table;
    return nullptr;
  }
  static bool holds(const Ids& ids, const std::string& uid) { return std::find(ids.begin(), ids.end(), uid) != ids.end(); }

  std::string union_;
};

// Walks the owner's whole path: list, menu, picker, request, and back to the list. B already has a
// row in the union while C belongs just to one of its groups, so the two cover both changing a
// role and creating a row.
TEST_F(UnionManagersTest, TheOwnerAppointsAUnionMemberAndAGroupMemberWhoThenShowAsManagers) {
  KRScreenFactories::GroupArgs args;
  args.groupInfo = unionInfo();
  auto list = KRScreenFactories::make(KRScreenFactories::kGroupMembersMan, args);
  ASSERT_TRUE(list);
  nav_->pushViewController(list, false);
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("管理") && driver_.isShowing("Bob"); }));
  env_.advance(1);
  driver_.settle();
  ASSERT_TRUE(driver_.tap("管理"));
  driver_.settle();
  ASSERT_TRUE(driver_.tap("设置管理员"));
  driver_.settle();
  auto picker = std::dynamic_pointer_cast<UnionMemberSearchViewController>(nav_->topViewController());
  ASSERT_TRUE(picker);
  // Members and creators come from two requests that may answer in either order, and
  // parseCreators() can still take people out of members. Both counts have to be right before
  // anyone is tapped.
  ASSERT_TRUE(waitTicking([&] { return picker->members.size() == 3 && picker->childGroupCreators.size() == 1; }))
      << picker->members.size();
  driver_.settle();
  // tapMember() changes selectedUnion and leaves members alone, so the inner loop can go on after
  // a tap. A second tap on the same person would undo the first.
  for (const char* uid : {kBUid, kCUid}) {
    for (const auto& m : picker->members)
      if (m->uid == uid) picker->tapMember(m);
  }
  ASSERT_EQ(picker->selectedUnion.size(), 2u);
  ASSERT_TRUE(driver_.tap(picker->applyButton));
  // The picker closes itself a short delay after the service agrees, so the list comes back
  // without a tap.
  ASSERT_TRUE(waitTicking([&] { return nav_->topViewController() == list; }));

  EXPECT_EQ(unionRole(kBUid), service::ServiceStore::kRoleAdmin);
  EXPECT_EQ(unionRole(kCUid), service::ServiceStore::kRoleAdmin) << "given a union row";
  EXPECT_EQ(unionRole(kFUid), service::ServiceStore::kRoleMember);
  driver_.settle();
  // The list moved them from the members to the managers.
  const Ids managers = sectionOf(list, 1), members = sectionOf(list, 2);
  EXPECT_TRUE(holds(managers, kBUid) && holds(managers, kCUid)) << ::testing::PrintToString(managers);
  EXPECT_FALSE(holds(members, kBUid) || holds(members, kCUid)) << ::testing::PrintToString(members);

  // The allotment lists both.
  auto allot = UnionCarRoleAllotViewController::make();
  allot->setGroupInfo(unionInfo());
  nav_->pushViewController(allot, false);
  // Exactly two: the owner is not counted among the managers here. The comparison below also fixes
  // their order, B before C.
  ASSERT_TRUE(waitTicking([&] { return allot->members.size() == 2; })) << allot->members.size();
  Ids listed;
  for (const auto& m : allot->members) listed.push_back(m->uid.value_or("?"));
  EXPECT_EQ(listed, (Ids{kBUid, kCUid}));
}

// Sends batches straight through the engine, without the picker, to show that one outsider makes
// the service refuse the whole batch. The cases share one store, so their order matters: the
// accepted one comes last because it makes F a manager, and the refused ones expect F to be a
// plain member.
TEST_F(UnionManagersTest, ABatchNamingSomeoneOutsideTheUnionChangesNobody) {
  auto engine = KorvaleEngine::shareInstancePtr();
  ASSERT_TRUE(engine);
  struct Case {
    const char* what;
    Ids uids;
    bool done;
  };
  // E is outside; D owns a group of the union, so D may be appointed.
  const Case cases[] = {
      {"a union member and an outsider", {kFUid, kEUid}, false},
      {"a group member and an outsider", {kCUid, kEUid}, false},
      {"a group's owner and a union member", {kDUid, kFUid}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Filled through a reference, so the wait below must see the reply before this variable goes
    // out of scope.
    std::optional<KREngineReply> answer;
    sendEngineRequest(
        *engine, [&](const KREngineReply& reply) { answer = reply; },
        [&](int32_t tag, base::Error* e) { return engine->groupuserSetRoleWithGroupId(union_, c.uids, 3, tag, e); },
        "test appointment");
    ASSERT_TRUE(waitTicking([&] { return answer.has_value(); }));
    // Two layers of optional: the outer one says that a reply came, the inner one that it carries
    // JSON.
    ASSERT_TRUE(answer->has_value());
    if (c.done) {
      // The whole result must be the value true; an object describing an error, or a missing
      // result read as null, fails the comparison.
      EXPECT_EQ(base::json::find(**answer, "result") ? *base::json::find(**answer, "result") : json(), json(true));
      for (const auto& uid : c.uids) EXPECT_EQ(unionRole(uid), service::ServiceStore::kRoleAdmin) << uid;
    } else {
      EXPECT_EQ(base::json::stringForKey(base::json::dictForKey(**answer, "result"), "error_code"), "20706");
      // Checked after each refusal, whoever the batch named: the valid person beside E must be
      // left as they were too.
      EXPECT_EQ(unionRole(kFUid), service::ServiceStore::kRoleMember);
      EXPECT_EQ(unionRole(kCUid), -1);
      EXPECT_EQ(unionRole(kEUid), -1);
    }
  }
}

}  // namespace union_managers_e2e_test
}  // namespace parlix
