// The union member picker against the local service, opened by kind as a
// union's member list opens it: the owners of the union's groups above its
// other members, a confirmation that needs a choice, and the ticked members
// made managers at the service and handed to the opener.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Controllers/UnionMemberSearchDelegate.h"
#include "data/test/MsgManagerServiceTest.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"
#include "unions/KRUnionsSetup.h"
#include "unions/UnionMemberSearchViewController.h"

namespace parlix {
namespace union_member_search_view_controller_e2e_test {

using nlohmann::json;
using Picker = UnionMemberSearchViewController;

constexpr const char* kOwner = "13800000071";
constexpr const char* kOwnerUid = "20071";
constexpr const char* kLinUid = "20072";
constexpr const char* kKaiUid = "20073";
constexpr const char* kBobUid = "20074";

// The member list below the picker, as far as the picker tells it.
class RecordingOpener : public UnionMemberSearchDelegate {
 public:
  void setManagerFinish(const std::vector<std::shared_ptr<KRGroupMemberInfo>>& members) override {
    ++calls;
    told = members;
  }
  int calls = 0;
  std::vector<std::shared_ptr<KRGroupMemberInfo>> told;
};

std::vector<std::string> uids(const std::vector<Picker::Member>& members) {
  std::vector<std::string> out;
  for (const auto& m : members) out.push_back(m->uid.value_or("?"));
  return out;
}

class UnionMemberSearchTest : public test::MsgManagerServiceTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    startWithAccounts("unionpicker",
                      {{kOwner, "pass-o", kOwnerUid, "阿明"},
                       {"13800000072", "pass-l", kLinUid, "小林"},
                       {"13800000073", "pass-k", kKaiUid, "Kai"},
                       {"13800000074", "pass-b", kBobUid, "Bob"}},
                      [this](service::ServiceStore& store) {
                        store.updateUser(kBobUid, {{"nickname", "Bob"}});
                        store.putUser("20075", {{"nickname", "张伟"}, {"name", "张伟"}});
                        union_ = store.createGroup(kOwnerUid, {{"name", "骑行联盟"}, {"cat1", 1}, {"cat2", 1}});
                        for (const char* uid : {kLinUid, kKaiUid}) {
                          store.addMember(union_, uid);
                          store.setRole(union_, uid, service::ServiceStore::kRoleAdmin);
                        }
                        store.addMember(union_, kBobUid);
                        // A group of the union brings its own member.
                        const std::string child = store.createGroup(
                            kBobUid, {{"name", "周末骑"}, {"cat1", 1}, {"props", json{{"parentId", union_}}.dump()}});
                        store.addMember(child, "20075");
                      });
    installUnionsScreens();
    signIn(kOwner, "pass-o", kOwnerUid);
    ASSERT_TRUE(waitTicking([&] { return manager_->msgDataBase() != nullptr; }));
    below_ = std::make_shared<ui::ViewController>();
    nav_ = KRNavigationController::make(below_);
    window_ = ui::Window::make();
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    if (window_) window_->setRootViewController(nullptr);
    window_.reset();
    nav_.reset();
    KRScreenFactories::resetForTesting();
    MsgManagerServiceTest::TearDown();
  }

  std::shared_ptr<Picker> open() {
    KRScreenFactories::UnionMemberSearchArgs args;
    args.groupInfo = std::make_shared<KRGroupInfo>();
    args.groupInfo->setGroupInfoByDic({{"gid", union_}, {"role", 4}, {"cat1", 1}, {"cat2", 1}});
    args.delegate = opener_;
    args.myRole = 4;
    auto picker = std::dynamic_pointer_cast<Picker>(KRScreenFactories::make(KRScreenFactories::kUnionMemberSearch, args));
    EXPECT_TRUE(picker);
    if (!picker) return nullptr;
    nav_->pushViewController(picker, false);
    driver_.settle();
    return picker;
  }
  int storedRole(const std::string& uid) {
    auto member = host_->store().member(union_, uid);
    return member ? member->role : -100;
  }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<RecordingOpener> opener_ = std::make_shared<RecordingOpener>();
  ui::ViewControllerPtr below_;
  std::shared_ptr<KRNavigationController> nav_;
  std::shared_ptr<ui::Window> window_;
  std::string union_;
};

TEST_F(UnionMemberSearchTest, TheTickedMembersBecomeManagersAndGoBackToTheOpener) {
  auto picker = open();
  ASSERT_TRUE(picker);
  // Bob owns one of the union's groups: listed with the creators only.
  ASSERT_TRUE(waitTicking([&] { return picker->childGroupCreators.size() == 1 && picker->unionMembers.size() == 1; }))
      << picker->childGroupCreators.size() << " " << picker->unionMembers.size();
  EXPECT_EQ(uids(picker->childGroupCreators), std::vector<std::string>{kBobUid});
  EXPECT_EQ(uids(picker->unionMembers), std::vector<std::string>{"20075"});
  for (const char* header : {"群主", "盟成员"}) EXPECT_TRUE(driver_.isShowing(header)) << header;
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("Bob"); }));
  // Confirming with nobody ticked asks for a choice.
  ASSERT_TRUE(driver_.tap("确定"));
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing("还没选择成员哦"));
  env_.advance(1);
  driver_.settle();
  EXPECT_EQ(opener_->calls, 0);
  ASSERT_TRUE(driver_.tap("Bob"));
  driver_.settle();
  EXPECT_EQ(uids(picker->selectedMembers), std::vector<std::string>{kBobUid});
  uitest::keepScreenshot(driver_, "union-member-picker");
  ASSERT_TRUE(driver_.tap("确定"));
  ASSERT_TRUE(waitTicking([&] { return nav_->topViewController() == below_; }));
  EXPECT_EQ(storedRole(kBobUid), service::ServiceStore::kRoleAdmin);
  ASSERT_EQ(opener_->calls, 1);
  ASSERT_EQ(uids(opener_->told), std::vector<std::string>{kBobUid});
  EXPECT_EQ(opener_->told.front()->role, 3);
}

}  // namespace union_member_search_view_controller_e2e_test
}  // namespace parlix
