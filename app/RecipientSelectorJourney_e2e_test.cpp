// Forwarding to several persons on the local service: A forwards a message
// from the chat with B, picks B and C in the recipient chooser's person
// picker, and the one temporary group chat made for them receives it in both
// members' folders.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Shell/KRRootSelectorViewController.h"
#include "app/test/ChatJourneyTest.h"
#include "chat/KRChatSetup.h"
#include "contacts/KRContactSelectVc.h"
#include "contacts/KRContactsSetup.h"
#include "data/KRContactsManager.h"
#include "data/KRGroupsManager.h"
#include "platform/ui/Button.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/Gateway.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace recipient_selector_journey_e2e_test {

// Runs one forward through the real screens and checks the outcome on both sides. The fixture
// fills the service's store before anyone signs in, and the test then drives the client by taps,
// polling with waitTicking because replies arrive later. Results are read from the host's store
// and gateway, and at the end from the device's own group manager. The counts compare against a
// snapshot of A's groups taken before the forward.
constexpr const char* kAccountA = "13900000921";
constexpr const char* kUidA = "30921";
constexpr const char* kUidB = "30922";
constexpr const char* kUidC = "30923";
constexpr const char* kText = "周六一起去爬山";

class RecipientSelectorJourneyTest : public test::ChatJourneyTest {
 protected:
  void SetUp() override {
    // A fatal failure inside a helper only leaves that helper, so the macro is what stops SetUp
    // here before host_ is used.
    ASSERT_NO_FATAL_FAILURE(startJourney());
    putPerson(kAccountA, "pass-a", kUidA, {{"name", "Alice"}, {"nickname", "Alice"}});
    putPerson("13900000922", "pass-b", kUidB, {{"name", "Bob"}, {"nickname", "Bob"}});
    putPerson("13900000923", "pass-c", kUidC, {{"name", "Carol"}, {"nickname", "Carol"}});
    auto& store = host_->store();
    // Follows go both ways, so A and each of the others follow one another before A's contacts are
    // first fetched.
    for (const char* other : {kUidB, kUidC}) {
      store.follow(kUidA, other);
      store.follow(other, kUidA);
    }
    installChatScreens();
    installContactsScreens();
  }
  void TearDown() override {
    // The chat closes while its account is still signed in; the shared managers are dropped only
    // after sign-out.
    closeChat();
    signOut();
    KRGroupsManager::purgeSharedInstance();
    KRContactsManager::purgeSharedInstance();
    KRScreenFactories::resetForTesting();
    endJourney();
  }

  // Counts by sender and by substring, so the text is found even when the stored content wraps it
  // in something more.
  size_t itemsFromA(const std::string& folder) {
    size_t n = 0;
    for (const auto& item : host_->gateway().folderItems(folder))
      if (item.from() == kUidA && item.content().find(kText) != std::string::npos) ++n;
    return n;
  }
};

TEST_F(RecipientSelectorJourneyTest, TwoPersonsPickedMakeOneTemporaryGroupThatGetsTheForward) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountA, "pass-a", kUidA));
  auto& contacts = KRContactsManager::shareInstance();
  contacts.login();
  // No callback is passed, so the wait below polls for both contacts instead.
  contacts.refreshContactsWithFinish(nullptr);
  ASSERT_TRUE(waitTicking([&] { return contacts.getContactByUserId(kUidB) && contacts.getContactByUserId(kUidC); }));
  const auto groupsBefore = host_->store().groupsOf(kUidA);

  openChat(kUidB, "Bob");
  // The message exists only in memory and is never sent to B, so the service can get this text
  // only through the forward.
  auto message = std::make_shared<KRMsgItemInfo>();
  message->peerUserId = kUidB;
  message->msgType = KRMsgType::kText;
  message->setMsgBody(std::string(kText));
  chat->selectedMsgItemInfo = message;
  chat->forwardMsgItem();
  driver.settle();
  auto chooser = std::dynamic_pointer_cast<KRRootSelectorViewController>(nav->presentedViewController());
  ASSERT_TRUE(chooser);

  ASSERT_TRUE(driver.tap(KRRootSelectorViewController::kPersonEntryText));
  driver.settle();
  auto picker = std::dynamic_pointer_cast<KRContactSelectVc>(chooser->presentedViewController());
  ASSERT_TRUE(picker);
  ASSERT_TRUE(waitTicking([&] {
    driver.settle();
    return driver.isShowing("Bob") && driver.isShowing("Carol");
  }));
  ASSERT_TRUE(driver.tap("Bob"));
  ASSERT_TRUE(driver.tap("Carol"));
  driver.settle();
  uitest::keepScreenshot(driver, "root_selector_journey_persons");
  ASSERT_TRUE(driver.tap(picker->bottomAddBtn));
  // The picker is presented by the chooser and the chooser by nav, so an empty nav means both have
  // gone.
  ASSERT_TRUE(waitTicking([&] {
    driver.settle();
    return !nav->presentedViewController();
  })) << "the group is made, reported and the forward sent";

  const auto groupsAfter = host_->store().groupsOf(kUidA);
  ASSERT_EQ(groupsAfter.size(), groupsBefore.size() + 1) << "one temporary group";
  const std::string gid = groupsAfter.back();
  // Three members: A, who forwards, plus B and C.
  EXPECT_EQ(host_->store().members(gid).size(), 3u);
  // Each member has a folder for the group: with gid 77, B's would be "30922-grou-G$77$1".
  ASSERT_TRUE(waitTicking([&] {
    return itemsFromA(std::string(kUidB) + "-grou-G$" + gid + "$1") == 1 &&
           itemsFromA(std::string(kUidC) + "-grou-G$" + gid + "$1") == 1;
  })) << "both members get the forward once";
  // This asks the device rather than the service: the client must also hold the new group, with A
  // as owner.
  auto stored = KRGroupsManager::shareInstance().getGroupInfoByGid(gid);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->role(), KRGroupInfo::kRoleOwner);
}

}  // namespace recipient_selector_journey_e2e_test
}  // namespace parlix
