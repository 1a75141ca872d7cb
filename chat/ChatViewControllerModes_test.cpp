// The chat screen's modes on mock time: a chat opened at a found message
// pages newer stored messages in at the bottom (headers, duplicates, expired
// own whispers, the end of paging) and older ones in at the top; the
// special-attention view takes its member list from the cache or the
// service and reloads 0.3 s after the list changes; a shielded group opens
// by its unread count. One case runs on the real queues.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "Engine/KorvaleEngine.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "chat/test/ChatScreenTest.h"
#include "chat/test/RealQueueChatScreen.h"
#include "data/KRGroupsManager.h"
#include "data/test/MsgManagerTestSupport.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/Window.h"

namespace parlix {
namespace chat_view_controller_modes_test {

using MsgPtr = std::shared_ptr<KRMsgItemInfo>;

std::vector<uint64_t> idsOf(const std::vector<MsgPtr>& msgs) {
  std::vector<uint64_t> out;
  for (const auto& m : msgs) out.push_back(m->msgId);
  return out;
}

class ChatModesTest : public test::ChatScreenTest {
 protected:
  static constexpr const char* kPeer = "20002";

  // `before` messages 1 s apart ending 100 s before the found one, the found
  // one at kT0, then the given times after it.
  MsgPtr storeAround(int before, const std::vector<uint64_t>& afterTimes) {
    std::vector<MsgPtr> all;
    for (int i = 0; i < before; ++i) all.push_back(text(kPeer, "before " + std::to_string(i), kT0 - 100 - before + i, false));
    auto found = text(kPeer, "found", kT0, false);
    all.push_back(found);
    for (size_t i = 0; i < afterTimes.size(); ++i) all.push_back(text(kPeer, "after " + std::to_string(i), afterTimes[i], false));
    store(all);
    after_ = std::vector<MsgPtr>(all.end() - static_cast<long>(afterTimes.size()), all.end());
    return found;
  }

  void openAt(const MsgPtr& found) { show(ChatViewController::make(kPeer, std::string("Peer"), std::nullopt, found)); }

  // What a person's pull past the bottom does.
  void pullUp() {
    ASSERT_TRUE(chat->bottomInfiniteScroll());
    chat->bottomInfiniteScroll()->triggerLoading();
    env_.runUntilIdle();
    driver.settle();
  }

  std::vector<MsgPtr> after_;
};

TEST_F(ChatModesTest, FoundMessageViewPagesNewerMessagesInUntilNoneAreLeft) {
  // 15 stored after the found one: 10 open with it, a pull adds the other 5.
  std::vector<uint64_t> times;
  for (int i = 1; i <= 10; ++i) times.push_back(kT0 + 10 * i);
  for (uint64_t t : {kT0 + 120, kT0 + 250, kT0 + 260, kT0 + 270, kT0 + 280}) times.push_back(t);
  auto found = storeAround(10, times);
  openAt(found);
  ASSERT_EQ(chat->allMessages.size(), 21u);
  EXPECT_TRUE(chat->toolbarContainerView->isHidden()) << "no input bar in this view";
  EXPECT_EQ(chat->allMessages[10]->msgId, found->msgId);

  ASSERT_NO_FATAL_FAILURE(pullUp());
  ASSERT_EQ(chat->allMessages.size(), 26u);
  EXPECT_EQ(chat->tableView->numberOfRowsInSection(0), 26);
  EXPECT_EQ(idsOf({chat->allMessages.begin() + 21, chat->allMessages.end()}),
            idsOf({after_.begin() + 10, after_.end()}));
  // The reference is the table's first header (the first row, 110 s before
  // the found message): 250 is more than 300 s after it; the page's last
  // row always has a header.
  std::vector<bool> headers;
  for (size_t i = 21; i < 26; ++i) headers.push_back(chat->allMessages[i]->showTime);
  EXPECT_EQ(headers, (std::vector<bool>{false, true, false, false, true}));
  EXPECT_FALSE(chat->bottomInfiniteScroll()->isLoading());
  EXPECT_TRUE(chat->bottomInfiniteScroll()->isShown());

  ASSERT_NO_FATAL_FAILURE(pullUp());
  EXPECT_EQ(chat->allMessages.size(), 26u);
  EXPECT_FALSE(chat->bottomInfiniteScroll()->isShown()) << "an empty page ends the paging";
}

TEST_F(ChatModesTest, DownwardPageDeletesStoredCopiesAndExpiredOwnWhispers) {
  auto found = text(kPeer, "found", kT0, false);
  auto shown = text(kPeer, "shown", kT0 + 1, false);
  shown->setSerMsgId(std::string("1-2-500"));
  auto last = text(kPeer, "last", kT0 + 2, false);
  // After the last row: a second stored copy of "shown", an own delivered
  // whisper, an own whisper whose sending failed and a new message.
  auto copy = text(kPeer, "shown", kT0 + 3, false);
  copy->setSerMsgId(std::string("1-2-500"));
  auto whisper = msg(kPeer, KRMsgType::kCustomBody, R"({"type":"whisper"})", kT0 + 4, true);
  auto failedWhisper = msg(kPeer, KRMsgType::kCustomBody, R"({"type":"whisper_voice"})", kT0 + 5, true);
  failedWhisper->msgStatus = KRMsgManager::kStatusFailed;
  auto fresh = text(kPeer, "fresh", kT0 + 6, false);
  ASSERT_NO_FATAL_FAILURE(store({found, shown, last}));
  openAt(found);
  ASSERT_EQ(chat->allMessages.size(), 3u);
  ASSERT_NO_FATAL_FAILURE(store({copy, whisper, failedWhisper, fresh}));

  ASSERT_NO_FATAL_FAILURE(pullUp());
  EXPECT_EQ(idsOf(chat->allMessages), (std::vector<uint64_t>{found->msgId, shown->msgId, last->msgId,
                                                             failedWhisper->msgId, fresh->msgId}));
  auto db = manager_->msgDataBase();
  EXPECT_FALSE(db->getMessage(copy->msgId)) << "the stored copy of a shown message goes";
  EXPECT_FALSE(db->getMessage(whisper->msgId)) << "an own delivered whisper expires";
  EXPECT_TRUE(db->getMessage(failedWhisper->msgId));
  EXPECT_TRUE(db->getMessage(shown->msgId));
}

TEST_F(ChatModesTest, OlderStoredMessagesComeInAboveWithoutMovingTheShownRows) {
  // 15 stored before the found one: 10 open with it, history adds 5 above.
  auto found = storeAround(15, {kT0 + 10});
  openAt(found);
  ASSERT_EQ(chat->allMessages.size(), 12u);
  auto firstShown = chat->allMessages.front();
  chat->getLocalMessage();
  env_.runUntilIdle();
  driver.settle();
  ASSERT_EQ(chat->allMessages.size(), 17u);
  EXPECT_EQ(chat->allMessages[5], firstShown);
  EXPECT_EQ(chat->tableView->numberOfRowsInSection(0), 17);
  EXPECT_TRUE(chat->allMessages[4]->showTime) << "the page's newest message is headed";
  EXPECT_TRUE(firstShown->showTime);
  // The older rows sit above what was on screen.
  double above = 0;
  for (int i = 0; i < 5; ++i) above += rowHeight(i);
  EXPECT_DOUBLE_EQ(chat->tableView->contentOffset().y, above - chat->tableContentInsetValue);
}

TEST_F(ChatModesTest, NormalChatHasNoBottomPaging) {
  ASSERT_NO_FATAL_FAILURE(store({text(kPeer, "a", kT0, false)}));
  open(kPeer, "Peer");
  EXPECT_FALSE(chat->bottomInfiniteScroll());
  chat->loadMoreLocalMessage();
  env_.runUntilIdle();
  EXPECT_EQ(chat->allMessages.size(), 1u);
}

// ---- Special attention ----

class ChatAttentionTest : public ChatModesTest {
 protected:
  static constexpr const char* kGroup = "77";
  static constexpr const char* kGroupPeer = "G77";

  size_t attentionRequests() {
    size_t n = 0;
    for (const auto& r : sent_)
      if (r.url == "/groupuser/get_attention_on_user") ++n;
    return n;
  }
  // Answers the last attention request with these member uids.
  void answerAttention(const std::vector<std::string>& uids) {
    nlohmann::json roles = nlohmann::json::array();
    for (const auto& u : uids) roles.push_back({{"uid", u}});
    for (auto it = sent_.rbegin(); it != sent_.rend(); ++it) {
      if (it->url != "/groupuser/get_attention_on_user") continue;
      auto block = engine_->getonAppServiceBlockByTag(it->tag);
      ASSERT_TRUE(block);
      block(it->tag, nlohmann::json{{"result", {{"roles", roles}}}}, std::nullopt);
      return;
    }
    FAIL() << "no attention request";
  }
  // The tag of the last attention request (other requests may follow it).
  int32_t lastAttentionTag() {
    for (auto it = sent_.rbegin(); it != sent_.rend(); ++it)
      if (it->url == "/groupuser/get_attention_on_user") return it->tag;
    ADD_FAILURE() << "no attention request";
    return 0;
  }
  // A row that a reload from scratch takes away.
  void markRows() { chat->allMessages = {text(kGroupPeer, "marker", kT0, false)}; }
  bool markerGone() { return chat->allMessages.empty(); }
};

TEST_F(ChatAttentionTest, TheListComesFromTheCacheUnlessForcedOrMissing) {
  struct Case {
    const char* group;
    int viewType;
    std::optional<std::string> cached;
    size_t requests;
    std::vector<std::string> uids;
  };
  for (const Case& c : {Case{"71", 0, std::string("20002,20003"), 0, {"20002", "20003"}},
                        Case{"72", 0, std::nullopt, 1, {}},
                        Case{"73", 2, std::string("20002"), 1, {"20002"}}}) {
    SCOPED_TRACE(c.group);
    sent_.clear();
    if (c.cached) KRGroupsManager::shareInstance().setAttentionsByGroupId(c.group, c.cached);
    open(std::string("G") + c.group, "Team", c.viewType);
    EXPECT_EQ(attentionRequests(), c.requests);
    if (c.requests) {
      const auto& r = *std::find_if(sent_.rbegin(), sent_.rend(),
                                    [](const auto& s) { return s.url == "/groupuser/get_attention_on_user"; });
      EXPECT_NE(r.params.find(std::string("gid=") + c.group), std::string::npos) << r.params;
      EXPECT_NE(r.params.find("target_uid=10001"), std::string::npos) << r.params;
    }
    EXPECT_EQ(chat->attentionUids, c.uids);
  }
}

TEST_F(ChatAttentionTest, AttentionViewReloadsShortlyAfterTheListChangesAndNotForAnEqualList) {
  KRGroupsManager::shareInstance().setAttentionsByGroupId(kGroup, std::optional<std::string>("20002,20003"));
  open(kGroupPeer, "Team", 2);
  EXPECT_EQ(attentionRequests(), 1u) << "the view asks the service even with a cached list";
  EXPECT_EQ(chat->attentionUids, (std::vector<std::string>{"20002", "20003"}));
  env_.advance(1);

  // The service answers the same members: nothing is loaded again.
  markRows();
  ASSERT_NO_FATAL_FAILURE(answerAttention({"20002", "20003"}));
  env_.advance(1);
  EXPECT_FALSE(markerGone());

  // Another list (through the groups manager's listener) reloads 0.3 s later.
  KRGroupsManager::shareInstance().setAttentionsByGroupId(kGroup, std::optional<std::string>("20004"));
  EXPECT_EQ(chat->attentionUids, (std::vector<std::string>{"20004"}));
  env_.advance(0.29);
  EXPECT_FALSE(markerGone());
  env_.advance(0.02);
  EXPECT_TRUE(markerGone()) << "the messages are loaded again 0.3 s after the list was set";
}

TEST_F(ChatAttentionTest, AFailedListRequestKeepsTheCachedList) {
  KRGroupsManager::shareInstance().setAttentionsByGroupId(kGroup, std::optional<std::string>("20002"));
  open(kGroupPeer, "Team", 2);
  const int32_t tag = lastAttentionTag();
  auto block = engine_->getonAppServiceBlockByTag(tag);
  ASSERT_TRUE(block);
  block(tag, std::nullopt, base::Error::make("net", 1, "down"));
  EXPECT_EQ(KRGroupsManager::shareInstance().getAttentionsByGroupId(kGroup), std::optional<std::string>("20002"));
  EXPECT_EQ(chat->attentionUids, (std::vector<std::string>{"20002"}));
  EXPECT_TRUE(std::find(chat->requestTags.begin(), chat->requestTags.end(), tag) == chat->requestTags.end());
}

// ---- Shielded groups ----

TEST_F(ChatModesTest, ShieldedGroupOpensByItsUnreadCount) {
  for (int unread : {0, 3}) {
    SCOPED_TRACE(unread);
    const std::string peer = "G9" + std::to_string(unread);
    ASSERT_NO_FATAL_FAILURE(store({text(peer, "old", kT0, false), text(peer, "newer", kT0 + 1, false)}));
    auto c = manager_->getAndCreateConversationByUserId(peer);
    c->setMsgNotifyType(KRConversationInfo::kNotifyShielded);
    c->unreadedNum = unread;
    open(peer, "Muted");
    if (unread == 0) {
      // Shown at once, and receiving starts again from the latest.
      EXPECT_EQ(chat->allMessages.size(), 2u);
      EXPECT_EQ(chat->shieldMsgUnreadCount, 0);
    } else {
      // The unread history comes from the service 0.3 s later, not from the store.
      EXPECT_TRUE(chat->allMessages.empty());
      EXPECT_EQ(chat->shieldMsgUnreadCount, 3);
      env_.advance(0.31);
      EXPECT_EQ(chat->tableView->contentOffset().y, -chat->needOffsetHeight);
      EXPECT_TRUE(chat->allMessages.empty());
    }
  }
}

// ---- The downward page on the real queues ----

TEST(ChatModesThreadsTest, DownwardPageIsReadOffTheMainThreadAndAppliedOnIt) {
  test::RealQueueAccount account;
  account.manager = KRMsgManager::shareInstancePtr();
  account.manager->login();
  std::vector<MsgPtr> stored;
  for (int i = 0; i < 14; ++i) {
    auto m = std::make_shared<KRMsgItemInfo>();
    m->msgId = 7000 + i;
    m->peerUserId = "20002";
    m->senderUserId = "20002";
    m->msgType = KRMsgType::kText;
    m->setMsgBody("m" + std::to_string(i));
    m->createTime = 1700000000 + i;
    stored.push_back(m);
  }
  ASSERT_TRUE(account.manager->msgDataBase()->saveMessages(stored));
  auto chat = ChatViewController::make("20002", std::string("Peer"), std::nullopt, stored[0]);
  std::promise<std::thread::id> readOn;
  auto readThread = readOn.get_future();
  chat->pageReadForTesting = [&readOn] { readOn.set_value(std::this_thread::get_id()); };
  test::RealQueueChatScreen screen(chat);
  ASSERT_EQ(chat->allMessages.size(), 11u);

  chat->bottomInfiniteScroll()->triggerLoading();
  // Bounded: fails instead of hanging when the page never comes.
  ASSERT_EQ(readThread.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(readThread.get(), std::this_thread::get_id());
  EXPECT_TRUE(base::MainQueue::shared().runFor(10, [&] { return chat->allMessages.size() == 14; }));
  EXPECT_EQ(chat->tableView->numberOfRowsInSection(0), 14);
  EXPECT_FALSE(chat->bottomInfiniteScroll()->isLoading());
}

TEST_F(ChatModesTest, PullingTheTableToItsTopLoadsTheOlderPage) {
  std::vector<MsgPtr> all;
  for (int i = 0; i < 30; ++i) all.push_back(text(kPeer, "m" + std::to_string(i), kT0 + i, false));
  ASSERT_NO_FATAL_FAILURE(store(all));
  show(ChatViewController::make(kPeer, std::string("Peer"), std::nullopt, nullptr));
  ASSERT_EQ(chat->allMessages.size(), 20u);
  auto& table = *chat->tableView;
  const double top = -table.contentInset().top;
  // Scrolling about in the middle asks for nothing.
  table.setContentOffset({0, top + 150}, false);
  const ui::Point mid = uitest::UIDriver::screenCenterOf(table);
  driver.drag(mid, {mid.x, mid.y + 60}, 10, 0.05);
  env_.runUntilIdle();
  driver.settle();
  EXPECT_EQ(chat->allMessages.size(), 20u);
  // A pull past the top springs back to it and brings the older ten in.
  driver.drag(mid, {mid.x, mid.y + 200}, 10, 0.05);
  env_.runUntilIdle();
  driver.settle();
  ASSERT_EQ(chat->allMessages.size(), 30u);
  EXPECT_EQ(*chat->allMessages.front()->msgBody(), "m0");
  EXPECT_EQ(*chat->allMessages[10]->msgBody(), "m10");
}

}  // namespace
}  // namespace parlix
