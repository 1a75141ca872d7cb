// Received items over a real channel to a client whose disk refuses writes:
// what the store cannot take is not confirmed to the service, so nothing is
// lost; it comes again, and is stored once, when the disk takes writes again
// in the same run or after a restart. A voice message first: its pieces are
// confirmed only once the whole voice is stored.
#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "data/test/MsgManagerServiceTest.h"
#include "data/test/RefusingStoreDisk.h"
#include "platform/base/FileUtil.h"
#include "service/Gateway.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ServiceHostTestSupport.h"
#include "testing/ServiceTestSupport.h"

namespace parlix {
namespace kr_msg_manager_receive_refused_e2e_test {

using nlohmann::json;

constexpr const char* kAccountA = "13900000081";
constexpr const char* kUidA = "30081";
constexpr const char* kAccountB = "13900000082";
constexpr const char* kPasswordB = "pass-b";
constexpr const char* kUidB = "30082";
constexpr int64_t kNewest = std::numeric_limits<int64_t>::max();

// What refuses: B's store, the files of B's account, or both (a full disk).
struct Refusal {
  const char* name;
  bool store;
  bool files;
};

class ReceiveRefusedTest : public test::MsgManagerServiceTest, public ::testing::WithParamInterface<Refusal> {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    recordStoreAlerts();
    startWithAccounts("receive-refused", {{kAccountA, "pass-a", kUidA, "A"}, {kAccountB, kPasswordB, kUidB, "B"}});
  }
  void TearDown() override {
    base::file::setWriteRefusalForTesting(nullptr);
    MsgManagerServiceTest::TearDown();
  }
  void signInB() {
    manager_ = KRMsgManager::shareInstancePtr();
    ASSERT_NO_FATAL_FAILURE(signIn(kAccountB, kPasswordB, kUidB));
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  }
  void refuse(bool on) {
    const Refusal& r = GetParam();
    disk_.refuse(on && r.store ? test::RefusingStoreDisk::Refusal::kFull : test::RefusingStoreDisk::Refusal::kNone);
    if (on && r.files) {
      const std::string account = std::string("/accounts/") + kUidB;
      base::file::setWriteRefusalForTesting(
          [account](const std::string& path) { return path.find(account) != std::string::npos ? ENOSPC : 0; });
    } else {
      base::file::setWriteRefusalForTesting(nullptr);
    }
  }
  std::string folder() const { return std::string(kUidB) + "-conv-" + kUidA; }
  // A voice of three numbered pieces and its final piece, from A to B.
  void deliverVoice(const std::string& span) {
    const std::vector<std::pair<int, std::string>> pieces = {
        {1, "#!AMR\nAAAA"}, {2, "BBBB"}, {3, "CCCC"}, {-1, "ZZ"}};
    for (const auto& [seq, audio] : pieces) {
      wire::Meta item;
      item.set_type(std::string(1, char(KRMsgManager::kItemVoice)));
      item.set_from(kUidA);
      item.set_to(kUidB);
      item.set_spanid(span);
      item.set_sequenceno(seq);
      item.set_content(audio);
      if (seq == -1) {
        wire::ExtContent ext;
        ext.set_content(json({{"audio", {{"packetCount", 4}, {"during", 2}, {"lastSeq", 3}, {"type", "amr"}}}}).dump());
        item.set_contentext(ext.SerializeAsString());
      }
      host_->gateway().deliverItem(folder(), kUidB, item);
    }
  }
  void deliverText(const std::string& text) {
    wire::Meta item = service::test::typedTextItem("", text);
    item.set_from(kUidA);
    item.set_to(kUidB);
    host_->gateway().deliverItem(folder(), kUidB, item);
  }
  std::vector<KRMsgManager::MsgItemPtr> storedOf(int32_t type) {
    std::vector<KRMsgManager::MsgItemPtr> out;
    for (const auto& m : manager_->msgDataBase()->getMessages(kUidA, kNewest, kNewest, 100, false))
      if (m->msgType == type) out.push_back(m);
    return out;
  }
  // The one stored voice holds every piece's audio.
  void expectOneWholeVoice() {
    auto voices = storedOf(KRMsgType::kVoice);
    ASSERT_EQ(voices.size(), 1u) << "stored once";
    auto file = base::file::readString(KRChatFiles::getPeerRecordAudioPathBySpanId(std::to_string(voices[0]->msgId)));
    EXPECT_EQ(file.value_or(""), "#!AMR\nAAAABBBBCCCCZZ");
    // The list shows a stored message, never one taken back.
    auto conversation = manager_->getConversationByUserId(kUidA);
    ASSERT_TRUE(conversation);
    ASSERT_TRUE(conversation->latestMsg());
    EXPECT_TRUE(manager_->msgDataBase()->getMessage(conversation->latestMsg()->msgId));
  }
  // How many items of the folder the service counts as confirmed (read):
  // a client confirms a reply's items by syncing on from the reply's key.
  int64_t confirmed() { return host_->store().readMark(folder()); }
  // Lives longer than the store, which the fixture's tear-down closes.
  test::RefusingStoreDisk disk_;
};

// B's disk refuses while a voice comes: nothing of it is stored or shown, its
// items stay unconfirmed at the service, and B is told once. Space comes
// back: the voice comes again and is stored once, whole.
TEST_P(ReceiveRefusedTest, AVoiceTheStoreRefusesIsFetchedAgainAndStoredOnceWhenTheDiskTakesWrites) {
  ASSERT_NO_FATAL_FAILURE(signInB());
  refuse(true);
  deliverVoice("span-1");
  ASSERT_TRUE(waitTicking([&] { return manager_->receivedUnkeptForTesting(); }));
  env_.advance(1);
  EXPECT_TRUE(storedOf(KRMsgType::kVoice).empty());
  EXPECT_EQ(storeAlerts_, std::vector<std::string>{std::string(KRMsgManager::kReceivedDiskFullAlert)});
  auto conversation = manager_->getConversationByUserId(kUidA);
  EXPECT_TRUE(!conversation || !conversation->latestMsg()) << "nothing shows what is not stored";
  EXPECT_LE(confirmed(), 3) << "the final piece is not confirmed";
  // The retry finds the disk still full: nothing more is told.
  env_.advance(KRMsgManager::kReceivedRetryInterval + 1);
  ASSERT_TRUE(waitTicking([&] { return manager_->receivedUnkeptForTesting(); }));
  EXPECT_TRUE(storedOf(KRMsgType::kVoice).empty());
  EXPECT_EQ(storeAlerts_.size(), 1u);

  EXPECT_LE(confirmed(), 3);

  refuse(false);
  ASSERT_TRUE(waitTicking([&] { return storedOf(KRMsgType::kVoice).size() == 1; }));
  ASSERT_NO_FATAL_FAILURE(expectOneWholeVoice());
  EXPECT_FALSE(manager_->receivedUnkeptForTesting());
  // What comes next is stored at once, its sync confirms the voice, and
  // nothing comes twice.
  deliverText("after the space came back");
  ASSERT_TRUE(waitTicking([&] { return storedOf(KRMsgType::kText).size() == 1 && confirmed() >= 4; }));
  env_.advance(KRMsgManager::kReceivedRetryMax);
  env_.runUntilIdle();
  ASSERT_NO_FATAL_FAILURE(expectOneWholeVoice());
  EXPECT_EQ(storedOf(KRMsgType::kText).size(), 1u);
}

// The client is ended while its disk refuses: after the restart with space
// back, the voice and a text that came with it arrive, once each.
TEST_P(ReceiveRefusedTest, WhatTheStoreRefusedArrivesOnceAfterARestart) {
  ASSERT_NO_FATAL_FAILURE(signInB());
  refuse(true);
  deliverVoice("span-2");
  deliverText("with the voice");
  ASSERT_TRUE(waitTicking([&] { return manager_->receivedUnkeptForTesting(); }));
  env_.advance(1);
  EXPECT_TRUE(storedOf(KRMsgType::kVoice).empty());
  EXPECT_LE(confirmed(), 3);

  manager_.reset();
  stopClient();
  KRMsgManager::purgeSharedInstance();
  refuse(false);
  LocalServiceTest::startClient();
  ASSERT_NO_FATAL_FAILURE(signInB());
  ASSERT_TRUE(waitTicking([&] {
    return storedOf(KRMsgType::kVoice).size() == 1 && storedOf(KRMsgType::kText).size() == 1;
  }));
  ASSERT_NO_FATAL_FAILURE(expectOneWholeVoice());
  env_.advance(2);
  EXPECT_EQ(storedOf(KRMsgType::kText).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Disks, ReceiveRefusedTest,
                         ::testing::Values(Refusal{"store", true, false}, Refusal{"files", false, true},
                                           Refusal{"full_disk", true, true}),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace kr_msg_manager_receive_refused_e2e_test
}  // namespace parlix
