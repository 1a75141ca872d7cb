// The receive pipeline over a real channel: what one account sends with the
// message manager (and voice pieces sent with the SDK) reaches the other
// account's manager once each, stored, counted unread and announced.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "platform/base/FileUtil.h"
#include "service/ServiceHost.h"
#include "service/Gateway.h"
#include "service/ServiceStore.h"
#include "data/test/MsgManagerServiceTest.h"
#include "testing/ServiceHostTestSupport.h"
#include "testing/ServiceTestSupport.h"

namespace parlix {
namespace kr_msg_manager_receive_e2e_test {

using nlohmann::json;

constexpr const char* kAccountA = "13900000021";
constexpr const char* kPasswordA = "pass-a";
constexpr const char* kUidA = "30021";
constexpr const char* kAccountB = "13900000022";
constexpr const char* kPasswordB = "pass-b";
constexpr const char* kUidB = "30022";

constexpr int64_t kNewest = std::numeric_limits<int64_t>::max();

// What the listeners of the receiving manager heard, per conversation.
class RecordingListener : public KRMessageListener {
 public:
  void msgsAdded(const std::vector<MsgPtr>& msgs, const ConversationPtr& conversation) override {
    for (const auto& m : msgs) added[conversation->peerId].push_back(m);
    order.push_back("added " + conversation->peerId);
  }
  void conversationUnreadedNumChange(const ConversationPtr& conversation) override {
    if (!conversation) return;
    order.push_back("unread " + conversation->peerId);
  }
  size_t addedCount() const {
    size_t n = 0;
    for (const auto& [peer, msgs] : added) n += msgs.size();
    return n;
  }

  std::map<std::string, std::vector<MsgPtr>> added;
  std::vector<std::string> order;
};

class MsgReceiveEndToEndTest : public test::MsgManagerServiceTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    startWithAccounts("receive", {{kAccountA, kPasswordA, kUidA, "A"}, {kAccountB, kPasswordB, kUidB, "B"}},
                      [this](service::ServiceStore& store) {
                        groupId_ = store.createGroup(kUidA, {{"name", "AB"}});
                        ASSERT_TRUE(store.addMember(groupId_, kUidB));
                      });
  }

  // Signs in as one account with a fresh shared manager.
  void signInAs(const char* account, const char* password, const char* uid) {
    manager_ = KRMsgManager::shareInstancePtr();
    ASSERT_NO_FATAL_FAILURE(signIn(account, password, uid));
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  }

  void signOutManager() {
    manager_.reset();
    if (engine_) engine_->logout();
    env_.runUntilIdle();
    KRMsgManager::purgeSharedInstance();
  }

  // The next account signs in on a new client.
  void switchTo(const char* account, const char* password, const char* uid) {
    signOutManager();
    stopClient();
    LocalServiceTest::startClient();
    signInAs(account, password, uid);
  }

  std::vector<KRMsgManager::MsgItemPtr> stored(const std::string& peerId) {
    return manager_->msgDataBase()->getMessages(peerId, kNewest, kNewest, 1000, false);
  }

  std::string groupId_;
};

struct Body {
  const char* name;
  int32_t msgType;
  json body;  // null: plain text
};

const std::vector<Body>& bodies() {
  static const std::vector<Body> table = {
      {"text", KRMsgType::kText, json()},
      {"person card", KRMsgType::kPersonCard,
       {{"id", KRMsgType::kPersonCard}, {"body", {{"uid", "40001"}, {"nickname", "Card"}}}}},
      {"place", KRMsgType::kPlace,
       {{"id", KRMsgType::kPlace}, {"body", {{"lat", 31.2}, {"lng", 121.5}, {"address", "Somewhere 1"}}}}},
      {"custom", KRMsgType::kCustomBody,
       {{"id", KRMsgType::kCustomBody},
        {"body", {{"type", "rich_content"}, {"data", {{"desc", "a rich card"}, {"url", "http://x"}}}}}}},
  };
  return table;
}

std::string bodyText(const Body& b, const std::string& where) {
  return b.body.is_null() ? std::string("plain text to ") + where : b.body.dump();
}

TEST_F(MsgReceiveEndToEndTest, BodiesToAPeerAndAGroupArriveOnceStoredCountedAndAnnounced) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountA, kPasswordA, kUidA));
  const std::string groupPeer = "G" + groupId_;
  std::vector<KRMsgManager::MsgItemPtr> sent;
  for (const std::string& peer : {std::string(kUidB), groupPeer}) {
    auto conversation = manager_->getAndCreateConversationByUserId(peer);
    ASSERT_TRUE(conversation);
    for (const auto& b : bodies()) {
      auto msg = manager_->sendTextMsgWithBody(bodyText(b, peer), std::nullopt, conversation, b.msgType);
      ASSERT_TRUE(msg) << b.name << " to " << peer;
      sent.push_back(msg);
    }
  }
  // Voice pieces straight through the SDK: piece 1 carries the header, the
  // final piece the description.
  const auto& sdk = engine_->ruZoduInstance();
  ASSERT_TRUE(sdk);
  const std::string span = sdk->getVoiceSpanId(kUidB);
  const std::vector<std::pair<int32_t, std::string>> pieces = {
      {1, "#!AMR\nAAAA"}, {2, "BBBB"}, {3, "CCCC"}, {-1, "ZZ"}};
  int32_t voiceTag = 900000;
  for (const auto& [seq, audio] : pieces) {
    std::optional<base::Data> ext;
    if (seq == -1) {
      const std::string d =
          json({{"audio", {{"packetCount", 4}, {"during", 2}, {"lastSeq", 3}, {"type", "amr"}}}}).dump();
      ext = base::Data(d.begin(), d.end());
    }
    base::Error error;
    ASSERT_TRUE(sdk->yondaSendVoice(kUidB, span, seq, base::Data(audio.begin(), audio.end()), ext, voiceTag++, 10,
                                    &error))
        << error.description;
  }

  ASSERT_TRUE(waitFor([&] {
    for (const auto& m : sent)
      if (!(m->msgStatus & (KRMsgManager::kStatusSent | KRMsgManager::kStatusFailed))) return false;
    return true;
  }));
  std::set<std::string> serverIds;
  for (const auto& m : sent) {
    SCOPED_TRACE(m->msgBody().value_or("") + " to " + m->peerUserId.value_or(""));
    EXPECT_EQ(m->msgStatus & KRMsgManager::kStatusFailed, 0);
    ASSERT_TRUE(m->serMsgId());
    EXPECT_FALSE(m->serMsgId()->empty());
    serverIds.insert(*m->serMsgId());
    EXPECT_GT(m->createTime, 0u);
    auto row = manager_->msgDataBase()->getMessage(m->msgId);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->serMsgId(), m->serMsgId());
    EXPECT_TRUE(row->sent());
  }
  EXPECT_EQ(serverIds.size(), sent.size()) << "every send has its own server id";
  EXPECT_TRUE(manager_->sendingMsgs().empty());

  ASSERT_NO_FATAL_FAILURE(switchTo(kAccountB, kPasswordB, kUidB));
  auto listener = std::make_shared<RecordingListener>();
  manager_->addMessageListener(listener);
  const size_t expected = 2 * bodies().size() + 1;
  // Mock time stands still until everything came over the network, so no
  // request of the channel times out on the way; then a quiet spell hands it on.
  ASSERT_TRUE(waitFor([&] { return manager_->receivedMsgsPoolForTesting().size() >= expected; }))
      << manager_->receivedMsgsPoolForTesting().size();
  env_.advance(1);
  ASSERT_EQ(listener->addedCount(), expected);
  // Whatever comes late would come within another quiet spell.
  env_.advance(5);
  env_.runUntilIdle();

  struct Expect {
    std::string peer;
    bool group;
  };
  for (const Expect& e : {Expect{kUidA, false}, Expect{groupPeer, true}}) {
    SCOPED_TRACE(e.peer);
    auto conversation = manager_->getConversationByUserId(e.peer);
    ASSERT_TRUE(conversation);
    const size_t count = bodies().size() + (e.group ? 0 : 1);
    EXPECT_EQ(conversation->unreadedNum, static_cast<int32_t>(count));
    EXPECT_EQ(listener->added[e.peer].size(), count);
    auto rows = stored(e.peer);
    ASSERT_EQ(rows.size(), count);
    std::map<int32_t, int> byType;
    std::set<std::string> ids;
    for (const auto& r : rows) {
      ++byType[r->msgType];
      EXPECT_FALSE(r->isSender);
      EXPECT_FALSE(r->readed());
      EXPECT_EQ(r->senderUserId.value_or(""), kUidA);
      EXPECT_EQ(r->isGroupMsg, e.group);
      ASSERT_TRUE(r->serMsgId());
      ids.insert(*r->serMsgId());
    }
    EXPECT_EQ(ids.size(), rows.size()) << "a server id stored twice";
    for (const auto& b : bodies()) {
      EXPECT_EQ(byType[b.msgType], 1) << b.name;
      bool found = false;
      for (const auto& r : rows) found |= r->msgType == b.msgType && r->msgBody() == bodyText(b, e.group ? groupPeer : kUidB);
      EXPECT_TRUE(found) << b.name << " arrived with another body";
    }
    // Each hand-on tells msgsAdded, then the unread change, of the same conversation.
    for (size_t i = 0; i < listener->order.size(); ++i) {
      if (listener->order[i] != "added " + e.peer) continue;
      ASSERT_LT(i + 1, listener->order.size());
      EXPECT_EQ(listener->order[i + 1], "unread " + e.peer);
    }
  }

  // The conversation rows were stored with their counts.
  std::map<std::string, int32_t> rowUnread;
  for (const auto& c : manager_->msgDataBase()->getConversations()) rowUnread[c->peerId] = c->unreadedNum;
  EXPECT_EQ(rowUnread, (std::map<std::string, int32_t>{{kUidA, 5}, {groupPeer, 4}}));

  auto voices = stored(kUidA);
  KRMsgManager::MsgItemPtr voice;
  for (const auto& r : voices)
    if (r->msgType == KRMsgType::kVoice) voice = r;
  ASSERT_TRUE(voice) << "the voice pieces became no message";
  const json body = json::parse(voice->msgBody().value_or(""), nullptr, false);
  EXPECT_EQ(body.value("spanID", ""), span);
  EXPECT_EQ(body.value("read", true), false);
  auto file = base::file::readData(KRChatFiles::getPeerRecordAudioPathBySpanId(std::to_string(voice->msgId)));
  ASSERT_TRUE(file);
  EXPECT_EQ(std::string(file->begin(), file->end()), "#!AMR\nAAAABBBBCCCCZZ");
  EXPECT_EQ(manager_->getUnreadedMsgCount(), static_cast<int32_t>(expected));
}


// A picture item whose file id is not UTF-8 still becomes a picture message
// with its thumbnail, and the item after it is not held up.
TEST_F(MsgReceiveEndToEndTest, APictureWithAFileIdThatIsNotUtf8IsStoredWithItsThumbnail) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountB, kPasswordB, kUidB));
  auto listener = std::make_shared<RecordingListener>();
  manager_->addMessageListener(listener);

  const std::string folder = std::string(kUidB) + "-conv-" + kUidA;
  wire::Meta picture;
  picture.set_from(kUidA);
  picture.set_to(kUidB);
  picture.set_type(std::string(1, char(KRMsgManager::kItemPicture)));
  picture.set_content("f\xa0\xff" "7");
  wire::ExtContent ext;
  ext.set_thumbnail("THUMB");
  ext.set_content("{}");
  ext.set_length(1234);
  ext.set_piecesize(512);
  picture.set_contentext(ext.SerializeAsString());
  host_->gateway().deliverItem(folder, kUidB, picture);
  wire::Meta text = service::test::typedTextItem("", "after the picture");
  text.set_from(kUidA);
  text.set_to(kUidB);
  host_->gateway().deliverItem(folder, kUidB, text);

  EXPECT_TRUE(waitFor([&] { return manager_->receivedMsgsPoolForTesting().size() >= 2; }))
      << manager_->receivedMsgsPoolForTesting().size();
  env_.advance(1);
  auto rows = stored(kUidA);
  ASSERT_EQ(rows.size(), 2u);
  KRMsgManager::MsgItemPtr pictureRow;
  for (const auto& r : rows)
    if (r->msgType == KRMsgType::kPicture) pictureRow = r;
  ASSERT_TRUE(pictureRow) << "the picture was lost";
  const json body = json::parse(pictureRow->msgBody().value_or(""), nullptr, false);
  ASSERT_TRUE(body.is_object()) << pictureRow->msgBody().value_or("");
  EXPECT_FALSE(body.value("fileid", "").empty());
  EXPECT_EQ(body.value("length", ""), "1234");
  EXPECT_EQ(body.value("pieceSize", ""), "512");
  auto thumbnail = base::file::readData(KRChatFiles::getThumbImageStorePathWithMsgId(pictureRow->msgId));
  ASSERT_TRUE(thumbnail);
  EXPECT_EQ(std::string(thumbnail->begin(), thumbnail->end()), "THUMB");
}

// A peer's item whose body nests 120,000 deep, to A and to a group of A's:
// the client stays up, keeps it as a message it cannot show and what came
// after it, and starts again on the same data without doubling any of it.
TEST_F(MsgReceiveEndToEndTest, AnItemNestedTooDeeplyLeavesTheClientUpNowAndAtTheNextStart) {
  signInAs(kAccountA, kPasswordA, kUidA);
  const std::string groupPeer = "G" + groupId_;
  const std::string deep = std::string(120000, '[') + std::string(120000, ']');
  const std::string custom = R"({"id":)" + std::to_string(KRMsgType::kCustomBody) + R"(,"body":)" + deep + "}";
  const struct {
    std::string folder, to, content;
  } cases[] = {
      {std::string(kUidA) + "-conv-" + kUidB, kUidA, custom},
      {std::string(kUidA) + "-conv-" + kUidB, kUidA, deep},
      {std::string(kUidA) + "-grou-G$" + groupId_ + "$1", groupPeer, custom},
  };
  auto deliver = [&](const std::string& folder, const std::string& to, const std::string& content) {
    wire::Meta item = service::test::typedTextItem("", "");
    item.set_content(content);
    item.set_from(kUidB);
    item.set_to(to);
    host_->gateway().deliverItem(folder, kUidA, item);
  };
  auto hasText = [&](const std::string& peer, const std::string& text) {
    for (const auto& m : stored(peer))
      if (m->msgBody().value_or("").find(text) != std::string::npos) return true;
    return false;
  };
  int n = 0;
  for (const auto& c : cases) {
    deliver(c.folder, c.to, c.content);
    deliver(c.folder, c.to, service::test::typedTextItem("", "after " + std::to_string(++n)).content());
  }
  ASSERT_TRUE(waitTicking([&] { return hasText(kUidB, "after 2") && hasText(groupPeer, "after 3"); }));
  // Each deep item is one message the chat shows as unknown (a rich content
  // without entries), stored once, beside the texts that came after it.
  auto checkStored = [&](size_t texts) {
    for (const auto& [peer, unknown] : {std::pair{std::string(kUidB), 2u}, std::pair{groupPeer, 1u}}) {
      SCOPED_TRACE(peer);
      ASSERT_TRUE(manager_->getConversationByUserId(peer));
      size_t unknowns = 0;
      for (const auto& m : stored(peer)) {
        EXPECT_LT(m->msgBody().value_or("").size(), 1000u) << m->msgType;
        if (m->msgType == KRMsgType::kCustomBody) {
          EXPECT_EQ(m->typeOfWhisperMsg(), KRMsgItemInfo::kKindRichContent);
          EXPECT_EQ(m->countOfRichMsg(), 0);
          ++unknowns;
        }
      }
      EXPECT_EQ(unknowns, unknown);
      EXPECT_EQ(stored(peer).size(), unknown + (peer == groupPeer ? 1 : texts));
    }
    EXPECT_FALSE(manager_->conversations().empty());
  };
  checkStored(2);

  // The next start on the same data: the store loads, what the first sync
  // brings again is not doubled, and what comes next still arrives.
  switchTo(kAccountA, kPasswordA, kUidA);
  env_.advance(2);
  checkStored(2);
  deliver(cases[0].folder, kUidA, service::test::typedTextItem("", "after the start").content());
  ASSERT_TRUE(waitTicking([&] { return hasText(kUidB, "after the start"); }));
  checkStored(3);
}

// A's store is cut to half while A is away: the next sign-in keeps the
// broken file aside, says so once, and fills a fresh store from what the
// service hands as on a new install; the next start keeps it and says nothing.
TEST_F(MsgReceiveEndToEndTest, ABrokenStoreAtSignInIsKeptAsideToldOnceAndFilledAgainFromTheService) {
  recordStoreAlerts();
  const std::string folder = std::string(kUidA) + "-conv-" + kUidB;
  auto deliver = [&](const std::string& text) {
    wire::Meta item = service::test::typedTextItem("", text);
    item.set_from(kUidB);
    item.set_to(kUidA);
    host_->gateway().deliverItem(folder, kUidA, item);
  };
  auto hasText = [&](const std::string& text) {
    for (const auto& m : stored(kUidB))
      if (m->msgBody().value_or("").find(text) != std::string::npos) return true;
    return false;
  };
  signInAs(kAccountA, kPasswordA, kUidA);
  deliver("before the damage");
  ASSERT_TRUE(waitTicking([&] { return hasText("before the damage"); }));
  const std::string path = manager_->msgDataBase()->dbPath();
  signOutManager();
  stopClient();
  const std::string bytes = base::file::readString(path).value_or("");
  ASSERT_GT(bytes.size(), 8192u);
  ASSERT_TRUE(base::file::writeAtomically(path, bytes.substr(0, bytes.size() / 2)));
  deliver("while A was away");

  LocalServiceTest::startClient();
  signInAs(kAccountA, kPasswordA, kUidA);
  EXPECT_EQ(storeAlerts_, std::vector<std::string>{std::string(KRMsgManager::kBrokenStoreReplacedAlert)});
  const std::string aside = manager_->msgDataBase()->brokenFileMovedTo();
  EXPECT_TRUE(base::file::exists(aside)) << aside;
  ASSERT_TRUE(waitTicking([&] { return hasText("while A was away"); }));
  ASSERT_TRUE(manager_->getConversationByUserId(kUidB));
  deliver("after the fresh store");
  ASSERT_TRUE(waitTicking([&] { return hasText("after the fresh store"); }));

  storeAlerts_.clear();
  switchTo(kAccountA, kPasswordA, kUidA);
  EXPECT_TRUE(storeAlerts_.empty());
  EXPECT_EQ(manager_->msgDataBase()->brokenFileMovedTo(), "");
  EXPECT_TRUE(hasText("while A was away"));
  EXPECT_TRUE(hasText("after the fresh store"));
  ASSERT_TRUE(manager_->getConversationByUserId(kUidB));
}

}  // namespace
}  // namespace parlix
