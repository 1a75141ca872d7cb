// A conference from a group chat against the local service: the call
// manager asks the gateway for a room, the chat joins it, invites the picked
// member and opens the conference screen.
#include <gtest/gtest.h>

#include <string>

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Shell/ConferenceInfo.h"
#include "Utils/Shell/VoicemediaManager.h"
#include "Utils/Shell/test/RecordingVoiceCallFacade.h"
#include "chat/test/ChatServiceTest.h"
#include "data/KRGroupsManager.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/Reachability.h"

namespace parlix {
namespace chat_calls_e2e_test {

constexpr const char* kAccount = "13900000095";
constexpr const char* kUid = "31095";
constexpr const char* kMate = "31096";

// The network status is pinned and the voice facade is a recording one, while the room itself
// still comes from the local service.
class ChatCallsEndToEndTest : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    startWithAccounts("conference", {{kAccount, "pw", kUid, "Cora"}, {"13900000096", "pw", kMate, "Mate"}},
                      [this](service::ServiceStore& store) {
                        // Cora creates the group and Mate is added to it, so the member picked
                        // later belongs to the group the room is asked for.
                        groupId_ = store.createGroup(kUid, {{"name", "Crew"}, {"cat1", 2}});
                        ASSERT_TRUE(store.addMember(groupId_, kMate));
                      });
    // An ASSERT inside the store callback only returns from that callback, so its failure has to
    // be looked for here before signing in.
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(signIn(kAccount, "pw", kUid));
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    // The earlier manager is dropped first, and the media switch and facade maker are set before
    // shareInstance() is asked again, so the manager that logs in finds both in place.
    VoicemediaManager::purgeSharedInstance();
    base::UserDefaults::standard().setBool(true, VoicemediaManager::kMediaSwitchOnKey);
    VoicemediaManager::setFacadeMaker([] { return std::make_shared<test::RecordingFacade>(); });
    VoicemediaManager::shareInstance().login();
  }
  void TearDown() override {
    // Logging out comes before the purge because it needs the manager. The maker, the switch and
    // the network status are shared by the process and would otherwise reach later tests.
    VoicemediaManager::shareInstance().logout();
    VoicemediaManager::purgeSharedInstance();
    VoicemediaManager::setFacadeMaker(nullptr);
    base::UserDefaults::standard().removeObjectForKey(VoicemediaManager::kMediaSwitchOnKey);
    net::Reachability::setTestStatus(std::nullopt);
    ChatServiceTest::TearDown();
  }
  std::string groupId_;
};

TEST_F(ChatCallsEndToEndTest, PickedMemberGetsAConferenceRoomFromTheGateway) {
  openChat("G" + groupId_, std::string("Crew"));
  chat->callFriend();
  // The microphone's answer goes through the main queue, so the picker is not up yet when
  // callFriend() returns.
  ASSERT_TRUE(waitTicking([&] { return nav->presentedViewController() != nullptr; }));
  auto picker = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->presentedViewController());
  ASSERT_TRUE(picker && picker->args(KRScreenFactories::kGroupMemberSelect));
  auto mate = std::make_shared<KRGroupMemberInfo>();
  mate->uid = kMate;
  picker->args(KRScreenFactories::kGroupMemberSelect)->didSelectContacts({mate});

  // Gives null while another screen is on top, so the wait below can poll it until the room answer
  // has led to the conference.
  auto conference = [&] {
    auto top = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
    return top ? top->args(KRScreenFactories::kConference) : nullptr;
  };
  ASSERT_TRUE(waitTicking([&] { return conference() != nullptr; }));
  auto& media = VoicemediaManager::shareInstance();
  const auto roomId = conference()->userInfo.at("roomid");
  // The tunnel reads room users as digits.
  EXPECT_TRUE(!roomId.empty() && roomId.find_first_not_of("0123456789") == std::string::npos) << roomId;
  EXPECT_FALSE(conference()->userInfo.at("key").empty());
  // The chat was opened as "G" plus the id, but the conference carries the bare group id.
  EXPECT_EQ(conference()->userInfo.at("groupid"), groupId_);
  EXPECT_EQ(media.currentConferenceId(), roomId);
  ASSERT_TRUE(media.curConferenceInfo());
  EXPECT_EQ(media.curConferenceInfo()->roomid, roomId);
  EXPECT_EQ(media.isInConference(), VoicemediaManager::kInConference);
}

}  // namespace chat_calls_e2e_test
}  // namespace parlix
