#include "Engine/Model/KRConversationInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Services/EngineServices.h"
#include "Engine/Services/test/FakeGroupsManager.h"
#include "platform/base/NotificationCenter.h"

namespace parlix {
namespace kr_conversation_info_test {

using MsgPtr = std::shared_ptr<KRMsgItemInfo>;

// Records the calls a conversation makes on the message manager.
class FakeMsgManager : public KRMsgManagerService {
 public:
  std::vector<std::string> calls;
  std::vector<std::string> unreadSources;
  std::map<std::string, int> remindTags;

  ConversationPtr getConversationByUserId(const std::string&) override { return nullptr; }
  ConversationPtr getAndCreateConversationByUserId(const std::string&) override { return nullptr; }
  uint64_t getMsgId() override { return 0; }
  uint64_t getCreateTime() override { return 0; }
  std::string downloadFilePathFor(const std::string&) override { return {}; }
  void noticeShiledGroupUnreadedNumChanged(const ConversationPtr&) override {}
  int remindTagAtGroup(const std::string& groupId) override {
    auto it = remindTags.find(groupId);
    return it == remindTags.end() ? -1 : it->second;
  }
  int remindIndexWith(const std::optional<std::string>& name) override {
    return KRConversationInfo::remindIndexWith(name);
  }
  std::vector<MsgItemPtr> getLocalLatestMessagesForUserId(const std::string& peerId, int count) override {
    calls.push_back("latest " + peerId + " " + std::to_string(count));
    return {};
  }
  void deleteMsgWithMsgItem(const MsgItemPtr& item, const std::string& peerId) override {
    calls.push_back("delete " + std::to_string(item->msgId) + " " + peerId);
  }
  std::vector<std::string> getGreetConversationUnreadedMsgUids(const std::string&) override { return unreadSources; }
  void setMsgReadedForConversation(const ConversationPtr& c) override { calls.push_back("read " + c->peerId); }
  void changeMsgNotifyStyle(const ConversationPtr& c) override { calls.push_back("style " + c->peerId); }
  bool setConversationIsChatRoom(int type, const std::string& peerId) override {
    calls.push_back("type " + std::to_string(type) + " " + peerId);
    return true;
  }
  void clearAllMsgsByUserId(const std::string& peerId) override { calls.push_back("clear " + peerId); }
};

using FakeGroups = test::FakeGroupsManager;

MsgPtr makeMsg(uint64_t id, uint64_t time, bool read = false) {
  auto m = std::make_shared<KRMsgItemInfo>();
  m->msgId = id;
  m->createTime = time;
  m->msgStatus = read ? 3 : 2;
  return m;
}

class KRConversationInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineServices::setMsgManager(manager_);
    EngineServices::setGroupsManager(groups_);
  }
  void TearDown() override { EngineServices::resetForTesting(); }

  std::shared_ptr<FakeMsgManager> manager_ = std::make_shared<FakeMsgManager>();
  std::shared_ptr<FakeGroups> groups_ = std::make_shared<FakeGroups>();
};

TEST_F(KRConversationInfoTest, GroupConversationsDeriveTheirFlagsAndNotifyMode) {
  auto group = KRConversationInfo::initWithUser("G42", "群");
  EXPECT_EQ(group->groupId(), "42");
  EXPECT_TRUE(group->groupChat());
  EXPECT_EQ(group->msgNotifyType(), 0);  // not a joined group
  EXPECT_EQ(group->storedMsgNotifyType(), -1);

  struct Case {
    std::optional<std::string> remind;
    int expected;
    int stored;
  } cases[] = {{"Undisturb", 1, 1}, {"shielded", 2, 2}, {"other", 0, 0}, {"", 0, -1}, {std::nullopt, 0, -1}};
  for (const auto& c : cases) {
    auto info = std::make_shared<KRGroupInfo>();
    info->setGroupremind(c.remind);
    groups_->groups["42"] = info;
    auto conversation = KRConversationInfo::initWithUser("G42", std::nullopt);
    EXPECT_EQ(conversation->msgNotifyType(), c.expected) << c.remind.value_or("nil");
    EXPECT_EQ(conversation->storedMsgNotifyType(), c.stored);
  }

  auto single = KRConversationInfo::initWithUser("10001", "Tom");
  EXPECT_EQ(single->groupId(), "10001");
  EXPECT_FALSE(single->groupChat());
  EXPECT_EQ(single->msgNotifyType(), -1);
  EXPECT_FALSE(KRConversationInfo::initWithUser("G", std::nullopt)->groupChat());
  // A group flag set on the latest item counts without changing the stored flag.
  auto byItem = KRConversationInfo::initWithUser("5", std::nullopt);
  auto item = makeMsg(1, 1);
  item->isGroupMsg = true;
  byItem->setLatestMsg(item);
  EXPECT_TRUE(byItem->groupChat());

  manager_->remindTags["42"] = 2;
  EXPECT_EQ(group->sortType(), 2);
  manager_->remindTags["42"] = 1;
  EXPECT_EQ(group->sortType(), 0);
  EXPECT_EQ(single->sortType(), 0);
}

TEST_F(KRConversationInfoTest, NewItemsRaiseTheUnreadCount) {
  auto group = KRConversationInfo::initWithUser("G1", "g");
  group->handleNewMsg(makeMsg(1, 1, true));
  EXPECT_EQ(group->unreadedNum, 0);
  EXPECT_FALSE(group->shieldhasNewMsgs);
  group->handleNewMsg(makeMsg(2, 2));
  EXPECT_EQ(group->unreadedNum, 1);
  EXPECT_TRUE(group->shieldhasNewMsgs);
  EXPECT_EQ(group->latestMsg()->msgId, 2u);

  // Greetings count sources: a second item about an already unread source adds nothing.
  auto greetings = KRConversationInfo::initWithUser("6", "greetings");
  auto about = [](uint64_t id, const char* source) {
    auto m = makeMsg(id, id);
    m->ext1 = source;
    return m;
  };
  greetings->handleNewMsg(about(1, "u1"));
  manager_->unreadSources = {"u1"};
  greetings->handleNewMsg(about(2, "u1"));
  greetings->handleNewMsg(about(3, "u2"));
  EXPECT_EQ(greetings->unreadedNum, 2);
}

TEST_F(KRConversationInfoTest, NewItemsCarryNamesAndServerIds) {
  auto c = KRConversationInfo::initWithUser("7", "Old");
  auto named = makeMsg(1, 1, true);
  named->peerName = "Tom";
  named->svrMsgIDNum = 900;
  c->handleNewMsg(named);
  EXPECT_EQ(c->peerName(), "Tom");
  EXPECT_EQ(c->pinyinPeerName(), "Tom");

  // An own item not yet confirmed takes the latest item's server id.
  auto own = makeMsg(2, 2, true);
  own->isSender = true;
  own->msgStatus = 1;
  own->peerName = "Tom";
  c->handleNewMsg(own);
  EXPECT_EQ(own->svrMsgIDNum, 900u);

  // An item without a name clears the name; the pinyin stays.
  c->handleNewMsg(makeMsg(3, 3, true));
  EXPECT_FALSE(c->peerName());
  EXPECT_EQ(c->pinyinPeerName(), "Tom");
}

TEST_F(KRConversationInfoTest, SequenceNumbers) {
  struct Case {
    int32_t stored;
    std::optional<int32_t> latest;
    int32_t expected;
  } cases[] = {{3, 5, 5}, {7, 5, 7}, {0, std::nullopt, 1}, {0, 0, 1}};
  for (const auto& c : cases) {
    auto conversation = KRConversationInfo::initWithUser("1", std::nullopt);
    conversation->setMsgSequece(c.stored);
    if (c.latest) {
      auto m = makeMsg(1, 1);
      m->setMsgSequece(*c.latest);
      conversation->setLatestMsg(m);
    }
    EXPECT_EQ(conversation->msgSequece(), c.expected) << c.stored;
  }
}

TEST_F(KRConversationInfoTest, ListTimeAndOrdering) {
  struct Case {
    std::string peer;
    int32_t storedMode;
    int32_t unread;
    uint64_t recvTime;
    std::optional<uint64_t> latestTime;
    uint64_t expected;
  } cases[] = {
      {"G1", 2, 4, 1000, 500, 1000},
      {"G1", 2, 0, 1000, 500, 500},
      {"G1", 1, 4, 1000, 500, 500},
      {"G1", 2, 4, 0, 500, 500},
      {"shieldGroup", -1, 0, 2000, 1500, 2000},
      {"shieldGroup", -1, 0, 2000, 2500, 2500},
      {"5", -1, 0, 0, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    auto conversation = KRConversationInfo::initWithUser(c.peer, std::nullopt);
    conversation->setMsgNotifyType(c.storedMode);
    conversation->unreadedNum = c.unread;
    conversation->setLatestMsgRecvTime(c.recvTime);
    if (c.latestTime) conversation->setLatestMsg(makeMsg(1, *c.latestTime));
    EXPECT_EQ(conversation->latestMsgTime(), c.expected) << c.peer << " " << c.storedMode << " " << c.unread;
  }

  std::vector<KRConversationInfo::Ptr> list;
  for (auto [peer, time] : {std::pair{"A", 100}, {"B", 300}, {"C", 200}}) {
    list.push_back(KRConversationInfo::initWithUser(peer, std::nullopt));
    list.back()->setLatestMsg(makeMsg(1, static_cast<uint64_t>(time)));
  }
  std::sort(list.begin(), list.end(), [](const auto& x, const auto& y) { return x->compareByTime(*y) < 0; });
  EXPECT_EQ(list[0]->peerId + list[1]->peerId + list[2]->peerId, "BCA");
  EXPECT_EQ(list[0]->compareByTime(*list[0]), 0);
  EXPECT_LT(list[2]->compareByPeedId(*list[1]), 0);
  EXPECT_GT(KRConversationInfo("a", std::nullopt).compareByPeedId(KRConversationInfo("B", std::nullopt)), 0);
}

TEST_F(KRConversationInfoTest, ReadsDeletesAndSettingsGoThroughTheManager) {
  auto c = KRConversationInfo::initWithUser("9", std::nullopt);
  auto latest = makeMsg(5, 5);
  c->setLatestMsg(latest);
  c->markAllMessageReaded();  // nothing unread: the manager is not asked
  EXPECT_TRUE(manager_->calls.empty());

  c->unreadedNum = 3;
  c->markAllMessageReaded();
  EXPECT_EQ(c->unreadedNum, 0);
  EXPECT_TRUE(latest->readed());

  std::vector<std::any> posted;
  auto token = base::NotificationCenter::defaultCenter().addObserver(
      std::string(KRConversationInfo::kGroupNoticeTypeChangedNotification), nullptr,
      [&](const base::Notification& n) { posted.push_back(n.object); });
  c->changeMsgNotifyStyle(1);  // no unread items: a notification instead
  c->unreadedNum = 1;
  c->changeMsgNotifyStyle(2);
  base::NotificationCenter::defaultCenter().removeObserver(token);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(std::any_cast<KRConversationInfo::Ptr>(posted[0]), c);
  EXPECT_EQ(c->storedMsgNotifyType(), 2);

  c->setConversationType(2, false);
  c->setConversationType(3, true);
  EXPECT_EQ(c->conversationType(), 3);
  c->getLocalLatestMessagesCount(4);
  c->deleteMsgItem(makeMsg(4, 4));
  EXPECT_EQ(c->latestMsg(), latest);
  c->deleteMsgItem(latest);
  EXPECT_FALSE(c->latestMsg());
  c->clearAllMsg();
  EXPECT_EQ(c->unreadedNum, 0);
  EXPECT_EQ(manager_->calls, (std::vector<std::string>{"read 9", "style 9", "type 3 9", "latest 9 4", "delete 4 9",
                                                        "delete 5 9", "clear 9"}));
}

TEST_F(KRConversationInfoTest, LatestItemUpdates) {
  auto c = KRConversationInfo::initWithUser("9", std::nullopt);
  auto first = makeMsg(1, 1);
  first->peerAvatar = "from-item";
  first->peerUserId = "9";
  c->addMsg(first);
  EXPECT_EQ(c->unreadedNum, 0);
  EXPECT_EQ(c->peerAvatar(), "from-item");
  c->setPeerAvatar("own");
  EXPECT_EQ(c->peerAvatar(), "own");

  c->handleUpdateMsg(makeMsg(2, 2));  // another id: ignored
  EXPECT_EQ(c->latestMsg(), first);
  auto changed = makeMsg(1, 1, true);
  c->handleUpdateMsg(changed);
  EXPECT_EQ(c->latestMsg(), changed);
  c->handleUpdateLatestMsg(nullptr);
  EXPECT_EQ(c->latestMsg(), changed);
  c->removeMsgItem(1);
  EXPECT_FALSE(c->latestMsg());

  std::vector<MsgPtr> items = {makeMsg(1, 1), makeMsg(2, 2, true)};
  KRConversationInfo::setAllMsgsReaded(items);
  EXPECT_TRUE(items[0]->readed());
  EXPECT_EQ(items[1]->msgStatus, 3);
}

}  // namespace
}  // namespace parlix
