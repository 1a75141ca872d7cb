#include "sdk/Core/Manager/SessionReceive.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Dispatch.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "sdk/Core/Manager/SessionManager.h"
#include "sdk/Core/YondaSDKDelegate.h"
#include "sdk/proto/Fenro.pb.h"

namespace parlix {
namespace session_receive_test {

using nlohmann::json;

std::string text(const base::Data& d) { return std::string(d.begin(), d.end()); }

// Folder ids of the signed-in user "u1".
constexpr const char* kConv = "u1-conv-u2";
constexpr const char* kGroup = "u1-grou-G$42$1";
constexpr const char* kContact = "u1-conv-contact";
constexpr const char* kSystem = "system-conv-4";
constexpr const char* kSub = "u1-sub-77";
constexpr const char* kPub = "u1-pub-78";
constexpr const char* kMembers = "42-prop-GMembers";
constexpr const char* kSip = "u1-sip-stack";
constexpr const char* kRoot = "u1-root";

std::string groupOperationBytes(std::string groupId, uint8_t type, std::string user, std::string extend) {
  wire::GroupOperation op;
  op.set_groupid(std::move(groupId));
  op.set_type(std::string(1, char(type)));
  op.set_username(std::move(user));
  op.set_extend(std::move(extend));
  return op.SerializeAsString();
}

std::string extBytes(std::string thumbnail, std::string content, int32_t length, int32_t piecesize) {
  wire::ExtContent ext;
  ext.set_thumbnail(std::move(thumbnail));
  ext.set_content(std::move(content));
  ext.set_length(length);
  ext.set_piecesize(piecesize);
  return ext.SerializeAsString();
}

struct Item {
  int type = 1;
  std::string content = "hello";
  std::string spanId;
  int32_t sequenceNo = 0;
  std::string index = "m1";
  std::optional<std::string> ext;
};

void addItem(wire::SyncResp& reply, const Item& item) {
  wire::Meta* meta = reply.add_serverchanges();
  meta->set_index(item.index);
  if (item.type >= 0) meta->set_type(std::string(1, char(uint8_t(item.type))));
  meta->set_from("u2");
  meta->set_to("u1");
  meta->set_time(1700000000);
  meta->set_content(item.content);
  if (item.ext) meta->set_contentext(*item.ext);
  meta->set_spanid(item.spanId);
  meta->set_sequenceno(item.sequenceNo);
}

struct Event {
  std::string name;
  json args;
  bool onCallbackQueue = false;
};

class SessionReceiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    callbackQueue_ = base::SerialQueue::make("synccallbackqueue");
    delegate_ = std::make_shared<YondaSDKDelegate>();
    auto& d = *delegate_;
    using Err = YondaSDKDelegate::Err;
    d.onRecvMsg = [this](YondaSDK*, const std::string& id, const std::string& from, const std::string& to,
                         int32_t type, int32_t time, const base::Data& content, const base::Data& ext, const Err&) {
      record("onRecvMsg", {id, from, to, type, time, text(content), text(ext)});
    };
    d.onRecvGroupMsg = [this](YondaSDK*, const std::string& id, const std::string& gid, const std::string& from,
                              int32_t type, int32_t time, const base::Data& content, const base::Data& ext,
                              const Err&) { record("onRecvGroupMsg", {id, gid, from, type, time, text(content), text(ext)}); };
    d.onRecvVoice = [this](YondaSDK*, const std::string& id, const std::string& from, const std::string& to,
                           const std::string& span, int32_t seq, int32_t, const base::Data& content,
                           const base::Data&, const Err&) {
      record("onRecvVoice", {id, from, to, span, seq, text(content)});
    };
    d.onRecvGroupVoice = [this](YondaSDK*, const std::string& id, const std::string& gid, const std::string& from,
                                const std::string& span, int32_t seq, int32_t, const base::Data& content,
                                const base::Data&, const Err&) {
      record("onRecvGroupVoice", {id, gid, from, span, seq, text(content)});
    };
    d.onRecvFile = [this](YondaSDK*, const std::string& id, const std::string& from, const std::string& to,
                          int32_t type, int32_t, const std::string& fid, const base::Data& thumb,
                          const base::Data& ext, uint64_t length, uint32_t piece, const Err&) {
      record("onRecvFile", {id, from, to, type, fid, text(thumb), text(ext), length, piece});
    };
    d.onRecvGroupFile = [this](YondaSDK*, const std::string& id, const std::string& gid, const std::string& from,
                               int32_t type, int32_t, const std::string& fid, const base::Data& thumb,
                               const base::Data& ext, uint64_t length, uint32_t piece, const Err&) {
      record("onRecvGroupFile", {id, gid, from, type, fid, text(thumb), text(ext), length, piece});
    };
    d.onRecvSubscribeMsg = [this](YondaSDK*, const std::string& id, const std::string& from, const std::string& to,
                                  int32_t type, const std::string& span, int32_t seq, const std::string& fid,
                                  const base::Data& thumb, uint64_t length, uint32_t piece, int32_t time,
                                  const base::Data& content, const base::Data& ext, const Err&) {
      record("onRecvSubscribeMsg",
             {id, from, to, type, span, seq, fid, text(thumb), length, piece, time, text(content), text(ext)});
    };
    d.onGroupOperation = [this](YondaSDK*, const std::string& gid, const std::string& uid, int32_t type,
                                const std::string& extend, const Err&) {
      record("onGroupOperation", {gid, uid, type, extend});
    };
    d.onGetGroupMembers = [this](YondaSDK*, const std::string& gid, const std::string& uid, const Err&) {
      record("onGetGroupMembers", {gid, uid});
    };
    d.onReceiveConfeneceCallback = [this](YondaSDK*, int32_t type, const YondaSDKDelegate::OptText& from,
                                          const YondaSDKDelegate::OptText& gid,
                                          const YondaSDKDelegate::OptText& room,
                                          const YondaSDKDelegate::OptText& key, const YondaSDKDelegate::Users& users,
                                          const YondaSDKDelegate::OptText&, const YondaSDKDelegate::OptText&,
                                          const Err&) {
      record("onReceiveConfeneceCallback",
             {type, from.value_or("-"), gid.value_or("-"), room.value_or("-"), key.value_or("-"), users.has_value()});
    };
    d.onRecvUnreadNumberUserGroup = [this](YondaSDK*, const json& users, const json& groups) {
      record("onRecvUnreadNumberUserGroup", {users, groups});
    };
    d.onRecvUnreadNumberBlockGroup = [this](YondaSDK*, const json& groups) {
      record("onRecvUnreadNumberBlockGroup", json::array({groups}));
    };
    d.missCallFromUser = [this](const std::string& from, int64_t time) { record("missCallFromUser", {from, time}); };

    context_.delegate = delegate_;
    context_.callbackQueue = callbackQueue_;
    context_.connectionQueue = connectionQueue_;
    context_.recvSIPMessage = [this](const base::Data& content, int64_t time) {
      record("recvSIPMessage", {text(content), time});
    };
    context_.doCallbackFlow = [this](const std::string& index, int time, const std::string& messageId) {
      record("doCallbackFlow", {index, time, messageId});
    };
    context_.processUnreadMsg = [this](const std::string& folder) { record("processUnreadMsg", {folder}); };
    context_.getEnterGroups = [this] { return entered_; };
    context_.finishRecordSync = [this] { record("finishRecordSync", json::array()); };
    context_.recordLog = [this](const std::string& t) { record("recordLog", {t}); };
  }

  void record(std::string name, json args) {
    events_.push_back({std::move(name), std::move(args), callbackQueue_->isCurrent()});
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : events_) out.push_back(e.name);
    return out;
  }

  // The single event raised on the callback queue with `expected` as its
  // arguments; no event at all when `expected` is null.
  void expectOneCallbackEvent(const json& expected) {
    if (expected.is_null()) {
      EXPECT_TRUE(events_.empty());
      return;
    }
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].args, expected);
    EXPECT_TRUE(events_[0].onCallbackQueue);
  }

  // Events other than the timing record.
  std::vector<Event> received() const {
    std::vector<Event> out;
    for (const auto& e : events_)
      if (e.name != "finishRecordSync") out.push_back(e);
    return out;
  }

  void dispatch(const std::string& folder, const std::vector<Item>& items) {
    wire::SyncResp reply;
    reply.set_folderid(folder);
    for (const auto& item : items) addItem(reply, item);
    receive::doSyncContentFlow(context_, reply);
    env_.runUntilIdle();
  }

  base::test::TaskEnvironment env_;
  base::QueuePtr callbackQueue_;
  base::QueuePtr connectionQueue_ = base::SerialQueue::make("syncHttpConnection");
  std::shared_ptr<YondaSDKDelegate> delegate_;
  receive::ReceiveContext context_;
  std::optional<std::vector<std::string>> entered_;
  std::vector<Event> events_;
};

std::string contentFor(int type) {
  if (type == 7) return groupOperationBytes("42", 1, "u3", "x");
  if (type == 20) return R"({"cmd":3,"from":"u2","groupid":"42","room":{"id":"r1","key":"k1"}})";
  return "hello";
}

TEST_F(SessionReceiveTest, EachItemTypeAndFolderKindRaisesItsOneCallback) {
  struct Case {
    int type;
    const char* folder;
    const char* expected;  // "" for nothing
  } cases[] = {
      {1, kConv, "onRecvMsg"},
      {2, kConv, "onRecvMsg"},
      {17, kConv, "onRecvMsg"},
      {1, kContact, "onRecvMsg"},
      {1, kSystem, "onRecvMsg"},
      {1, kGroup, "onRecvGroupMsg"},
      {17, kGroup, "onRecvGroupMsg"},
      {1, kRoot, ""},
      {1, kSip, ""},
      {3, kConv, "onRecvFile"},
      {4, kConv, "onRecvFile"},
      {5, kGroup, "onRecvGroupFile"},
      {18, kGroup, "onRecvGroupFile"},
      {3, kMembers, ""},
      {7, kGroup, "onGroupOperation"},
      {7, kConv, ""},
      {9, kMembers, "onGetGroupMembers"},
      {9, "-prop-GMembers", ""},
      {9, kGroup, ""},
      {19, kSip, "recvSIPMessage"},
      {19, kConv, ""},
      {20, kConv, "onReceiveConfeneceCallback"},
      {20, kRoot, "onReceiveConfeneceCallback"},
      {0, kConv, ""},
      {6, kConv, ""},
      {8, kGroup, ""},
      {21, kConv, ""},
      {255, kConv, ""},
      // Subscription and public folders take every type.
      {1, kSub, "onRecvSubscribeMsg"},
      {3, kSub, "onRecvSubscribeMsg"},
      {7, kSub, "onRecvSubscribeMsg"},
      {9, kPub, "onRecvSubscribeMsg"},
      {19, kPub, "onRecvSubscribeMsg"},
      {20, kSub, "onRecvSubscribeMsg"},
      {200, kPub, "onRecvSubscribeMsg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " in " << c.folder);
    events_.clear();
    dispatch(c.folder, {{.type = c.type, .content = contentFor(c.type)}});
    auto got = received();
    const std::string expected = c.expected;
    if (expected.empty()) {
      EXPECT_TRUE(got.empty()) << got.front().name;
    } else {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].name, expected);
      // Everything but the conference command goes through the callback queue.
      EXPECT_EQ(got[0].onCallbackQueue, expected != "onReceiveConfeneceCallback");
      if (expected == "recvSIPMessage") {
        EXPECT_EQ(got[0].args, json({"hello", 1700000000}));
      }
    }
  }
}

TEST_F(SessionReceiveTest, CallbackArgumentsComeFromItemFolderAndExtension) {
  dispatch(kGroup, {{.type = 5, .content = "fid-9", .index = "m5", .ext = extBytes("TH", "EXT", -1, 51200)},
                    {.type = 1, .content = "hi", .index = "m6", .ext = extBytes("", "{\"a\":1}", 0, 0)}});
  dispatch(kConv, {{.type = 3, .content = "fid-3", .index = "m7", .ext = extBytes("T", "E", 2000000, 1024)},
                   {.type = 2, .content = "txt", .index = "m8"}});
  dispatch(kSub, {{.type = 4, .content = "fid-s", .spanId = "sp", .sequenceNo = 2, .index = "m9",
                   .ext = extBytes("T2", "E2", 77, 11)}});
  auto got = received();
  ASSERT_EQ(got.size(), 5u);
  // A 32-bit length of -1 widens with its sign.
  EXPECT_EQ(got[0].args, json({"m5", "42", "u2", 5, "fid-9", "TH", "EXT", uint64_t(0xFFFFFFFFFFFFFFFFull), 51200}));
  EXPECT_EQ(got[1].args, json({"m6", "42", "u2", 1, 1700000000, "hi", "{\"a\":1}"}));
  EXPECT_EQ(got[2].args, json({"m7", "u2", "u1", 3, "fid-3", "T", "E", 2000000, 1024}));
  // Without an extension its fields read as empty and 0.
  EXPECT_EQ(got[3].args, json({"m8", "u2", "u1", 2, 1700000000, "txt", ""}));
  EXPECT_EQ(got[4].args, json({"m9", "u2", "u1", 4, "sp", 2, "fid-s", "T2", 77, 11, 1700000000, "fid-s", "E2"}));
}

// The chat items of a conversation's or group's reply are listed ahead of
// them on the callback queue (for one look into the delegate's store), at
// most kMaxArrivingItems of a reply; every item is still handed on.
TEST_F(SessionReceiveTest, AReplysChatItemsAreAnnouncedAheadOfThemUpToABound) {
  delegate_->onSyncItemsArriving = [this](YondaSDK*, const std::vector<YondaSDKDelegate::ArrivingItem>& items) {
    json listed = json::array();
    for (const auto& item : items)
      listed.push_back({item.messageId, item.fromUid, item.toUid, item.groupId.value_or("-"), text(item.extBody)});
    record("arriving", listed);
  };
  dispatch(kGroup, {{.type = 1, .index = "m5", .ext = extBytes("", "EXT", 0, 0)}, {.type = 17, .index = "m6"}});
  ASSERT_EQ(names(), (std::vector<std::string>{"finishRecordSync", "arriving", "onRecvGroupMsg", "onRecvGroupMsg"}));
  EXPECT_EQ(events_[1].args, json({{"m5", "u2", "u1", "42", "EXT"}, {"m6", "u2", "u1", "42", ""}}));
  EXPECT_TRUE(events_[1].onCallbackQueue);
  events_.clear();
  // Not a chat folder: nothing listed.
  dispatch(kSub, {{.type = 1, .index = "m7"}});
  EXPECT_EQ(names(), (std::vector<std::string>{"finishRecordSync", "onRecvSubscribeMsg"}));
  events_.clear();
  const size_t past = YondaSDKDelegate::kMaxArrivingItems + 50;
  std::vector<Item> many;
  for (size_t i = 0; i < past; ++i) many.push_back({.index = "n" + std::to_string(i)});
  dispatch(kConv, many);
  ASSERT_EQ(events_.size(), past + 2);
  EXPECT_EQ(events_[1].name, "arriving");
  EXPECT_EQ(events_[1].args.size(), YondaSDKDelegate::kMaxArrivingItems);
  EXPECT_EQ(events_.back().name, "onRecvMsg");
}

TEST_F(SessionReceiveTest, VoiceSegmentsNeedSpanIdAndNonZeroSequence) {
  struct Case {
    int type;
    const char* folder;
    const char* spanId;
    int32_t sequenceNo;
    const char* expected;
    json args;
  } cases[] = {
      {2, kConv, "s1", 1, "onRecvVoice", {"m1", "u2", "u1", "s1", 1, "hello"}},
      {2, kConv, "s1", -1, "onRecvVoice", {"m1", "u2", "u1", "s1", -1, "hello"}},  // the end piece
      {2, kGroup, "s1", 3, "onRecvGroupVoice", {"m1", "42", "u2", "s1", 3, "hello"}},
      {17, kGroup, "s2", -1, "onRecvGroupVoice", {"m1", "42", "u2", "s2", -1, "hello"}},
      // Whatever the folder kind, a voice segment without a group id is onRecvVoice.
      {2, kSip, "s1", 1, "onRecvVoice", {"m1", "u2", "u1", "s1", 1, "hello"}},
      {1, kRoot, "s1", 4, "onRecvVoice", {"m1", "u2", "u1", "s1", 4, "hello"}},
      {1, kConv, "", 5, "onRecvMsg", {"m1", "u2", "u1", 1, 1700000000, "hello", ""}},
      {2, kConv, "s1", 0, "onRecvMsg", {"m1", "u2", "u1", 2, 1700000000, "hello", ""}},
      {2, kGroup, "", 0, "onRecvGroupMsg", {"m1", "42", "u2", 2, 1700000000, "hello", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.folder << " " << c.spanId << " " << c.sequenceNo);
    events_.clear();
    dispatch(c.folder, {{.type = c.type, .spanId = c.spanId, .sequenceNo = c.sequenceNo}});
    auto got = received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, c.expected);
    EXPECT_EQ(got[0].args, c.args);
  }
}

TEST_F(SessionReceiveTest, ItemsInOrderThenConfirmationsAfterTimingRecord) {
  wire::SyncResp reply;
  reply.set_folderid(kConv);
  addItem(reply, {.type = 1, .index = "a"});
  addItem(reply, {.type = 3, .content = "fid", .index = "b"});
  addItem(reply, {.type = 2, .index = "c"});
  for (auto [index, msgId] : {std::pair{"10001", "srv-1"}, std::pair{"10002", "srv-2"}}) {
    wire::Meta* own = reply.add_clientchanges();
    own->set_index(index);
    own->set_time(1700000100);
    own->set_content(msgId);
  }
  receive::doSyncContentFlow(context_, reply);
  env_.runUntilIdle();
  EXPECT_EQ(names(), (std::vector<std::string>{"finishRecordSync", "onRecvMsg", "onRecvFile", "onRecvMsg",
                                               "doCallbackFlow", "doCallbackFlow"}));
  EXPECT_EQ(events_[4].args, json({"10001", 1700000100, "srv-1"}));
  EXPECT_EQ(events_[5].args, json({"10002", 1700000100, "srv-2"}));
  EXPECT_EQ(events_[1].args[0], "a");
  EXPECT_EQ(events_[3].args[0], "c");

  // An empty reply still ends the timing record.
  events_.clear();
  receive::doSyncContentFlow(context_, wire::SyncResp());
  EXPECT_EQ(names(), std::vector<std::string>{"finishRecordSync"});
}

TEST_F(SessionReceiveTest, MalformedItemsAreSkippedAndTheRestDelivered) {
  dispatch(kGroup, {
                       {.type = 1, .index = "before"},
                       {.type = 1, .index = "badext", .ext = std::string("\xff\xff\xff", 3)},
                       {.type = 7, .content = std::string("\x0a\xff\x01", 3), .index = "badop"},
                       {.type = 7, .content = groupOperationBytes("99", 0xC8, "u3", "ext"), .index = "op"},
                       {.type = 21, .index = "unknown"},
                       {.type = -1, .index = "notype"},
                       {.type = 1, .index = "after"},
                   });
  auto got = received();
  ASSERT_EQ(got.size(), 4u);
  // The extension failure is recorded for upload at once (the callbacks are
  // queued) and the item raises nothing.
  EXPECT_EQ(got[0].name, "recordLog");
  EXPECT_EQ(got[0].args[0].get<std::string>().rfind("PB Exception ", 0), 0u);
  EXPECT_EQ(got[1].args[0], "before");
  // The operation's own group id and its type byte read unsigned.
  EXPECT_EQ(got[2].name, "onGroupOperation");
  EXPECT_EQ(got[2].args, json({"99", "u3", 200, "ext"}));
  EXPECT_EQ(got[3].args[0], "after");
}

TEST_F(SessionReceiveTest, ThrowingDelegateDoesNotStopTheReply) {
  int calls = 0;
  delegate_->onRecvMsg = [&](auto&&...) {
    ++calls;
    throw std::runtime_error("listener failed");
  };
  wire::SyncResp reply;
  reply.set_folderid(kConv);
  addItem(reply, {.type = 1, .index = "a"});
  addItem(reply, {.type = 1, .index = "b"});
  reply.add_clientchanges()->set_index("10001");
  EXPECT_NO_THROW(receive::doSyncContentFlow(context_, reply));
  env_.runUntilIdle();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(names().back(), "doCallbackFlow");
}

TEST_F(SessionReceiveTest, MissingCallbacksAndMissingDelegateAreSkipped) {
  delegate_->onRecvMsg = nullptr;
  delegate_->onRecvFile = nullptr;
  dispatch(kConv, {{.type = 1}, {.type = 3}, {.type = 20, .content = contentFor(20)}});
  EXPECT_EQ(names(), (std::vector<std::string>{"finishRecordSync", "onReceiveConfeneceCallback"}));

  context_.delegate = nullptr;
  events_.clear();
  wire::SyncResp reply;
  reply.set_folderid(kGroup);
  addItem(reply, {.type = 1});
  reply.add_clientchanges()->set_index("10001");
  receive::doSyncContentFlow(context_, reply);
  env_.runUntilIdle();
  EXPECT_EQ(names(), (std::vector<std::string>{"finishRecordSync", "doCallbackFlow"}));
}

TEST_F(SessionReceiveTest, ConferenceCommandOnlyForCommandThree) {
  struct Case {
    const char* body;
    json expected;  // null: nothing raised
  } cases[] = {
      {R"({"cmd":3,"from":"u2","groupid":"42","room":{"id":"r1","key":"k1"}})", {3, "u2", "42", "r1", "k1", false}},
      {R"({"cmd":"3","from":"u2","groupid":42,"room":{"id":7,"key":"k"}})", {3, "u2", "42", "7", "k", false}},
      {R"({"cmd":3})", {3, "(null)", "(null)", "(null)", "(null)", false}},
      {R"({"cmd":3,"room":"flat"})", {3, "(null)", "(null)", "(null)", "(null)", false}},
      {R"({"cmd":"4","from":"u2"})", nullptr},
      {R"({"from":"u2"})", nullptr},
      {R"([3])", nullptr},
      {"not json", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    events_.clear();
    dispatch(kConv, {{.type = 20, .content = c.body}});
    auto got = received();
    if (c.expected.is_null()) {
      EXPECT_TRUE(got.empty());
    } else {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].args, c.expected);
    }
  }
}

TEST_F(SessionReceiveTest, NoticePushCountsShieldedGroupsAndSyncsTheRest) {
  struct Unread {
    const char* folder;
    int num;
    const char* type;
  };
  struct Case {
    const char* name;
    std::vector<Unread> unread;
    std::optional<std::vector<std::string>> entered;
    std::vector<std::string> synced;
    json blockGroups;  // null: no callback
  } cases[] = {
      {"shielded not entered", {{kGroup, 5, "shield"}}, std::nullopt, {}, json::object({{"42", {{"num", 5}, {"time", 1700000000}}}})},
      {"shielded and entered", {{kGroup, 5, "shield"}}, std::vector<std::string>{"42"}, {kGroup}, nullptr},
      {"conversation with nothing new", {{kConv, 0, ""}}, std::nullopt, {}, nullptr},
      {"conversation with new items", {{kConv, 3, ""}}, std::nullopt, {kConv}, nullptr},
      {"all plain", {{kConv, 1, ""}, {kGroup, 2, "normal"}, {kSub, 1, ""}}, std::nullopt, {kConv, kGroup, kSub}, nullptr},
      {"shield without group id and a later entry replacing an earlier one",
       {{"u1-grou-broken", 1, "shield"}, {kGroup, 1, "shield"}, {kGroup, 9, "shield"}, {kConv, 2, ""}},
       std::vector<std::string>{"7"},
       {kConv},
       json::object({{"0", {{"num", 1}, {"time", 1700000000}}}, {"42", {{"num", 9}, {"time", 1700000000}}}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    entered_ = c.entered;
    wire::GetItemUnreadResp push;
    for (const auto& u : c.unread) {
      auto* entry = push.add_unread();
      entry->set_folderid(u.folder);
      entry->set_num(u.num);
      entry->set_type(u.type);
      entry->set_time(1700000000);
    }
    receive::onProcessNotice(context_, push);
    // Syncs go out at once; the count report is queued behind them.
    std::vector<std::string> synced;
    for (const auto& e : events_) {
      ASSERT_EQ(e.name, "processUnreadMsg");
      synced.push_back(e.args[0]);
    }
    EXPECT_EQ(synced, c.synced);
    events_.clear();
    env_.runUntilIdle();
    if (c.blockGroups.is_null()) {
      EXPECT_TRUE(events_.empty());
    } else {
      ASSERT_EQ(events_.size(), 1u);
      EXPECT_EQ(events_[0].name, "onRecvUnreadNumberBlockGroup");
      EXPECT_TRUE(events_[0].onCallbackQueue);
      EXPECT_EQ(events_[0].args[0], c.blockGroups);
    }
  }
}

TEST_F(SessionReceiveTest, UnreadReportsAfterSignInAreQueuedInOrderEvenWhenEmpty) {
  const json users = {{"u2", {{"num", 2}, {"time", 5}}}};
  const json groups = {{"42", {{"num", 1}, {"time", 6}}}};
  receive::onRecvUnreadNumber(context_, users, groups);
  receive::onRecvUnreadNumberWithBlockGroup(context_, json::object());
  EXPECT_TRUE(events_.empty()) << "queued, never waited for";
  env_.runUntilIdle();
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0].name, "onRecvUnreadNumberUserGroup");
  EXPECT_EQ(events_[0].args, json({users, groups}));
  EXPECT_EQ(events_[1].name, "onRecvUnreadNumberBlockGroup");
  EXPECT_EQ(events_[1].args[0], json::object());
  EXPECT_TRUE(events_[0].onCallbackQueue);
  EXPECT_TRUE(events_[1].onCallbackQueue);
}

TEST_F(SessionReceiveTest, MissedCallNeedsTextUidAndTime) {
  struct Case {
    json userInfo;
    json expected;  // null: dropped
  } cases[] = {
      {{{"fromUid", "u9"}, {"time", "1700000000"}}, {"u9", 1700000000}},
      {{{"fromUid", "u9"}, {"time", "12abc"}}, {"u9", 12}},
      {{{"fromUid", "u9"}, {"time", "later"}}, {"u9", 0}},
      {{{"fromUid", "u9"}, {"time", 1700000000}}, nullptr},
      {{{"fromUid", 9}, {"time", "1700000000"}}, nullptr},
      {{{"time", "1700000000"}}, nullptr},
      {{{"fromUid", "u9"}}, nullptr},
      {nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.userInfo.dump());
    events_.clear();
    receive::missCallFromUser(context_, c.userInfo);
    EXPECT_TRUE(events_.empty());  // queued, not raised inline
    env_.runUntilIdle();
    expectOneCallbackEvent(c.expected);
  }
}

TEST_F(SessionReceiveTest, PushedNoticesReachTheDelegateRawAndAsNotices) {
  std::vector<std::string> raw;
  delegate_->onPushNotice = [&](YondaSDK*, const YondaSDKDelegate::OptData& content, const YondaSDKDelegate::Err&) {
    raw.push_back(content ? text(*content) : "-");
  };
  delegate_->onRecvNoticeMessage = [this](YondaSDK*, const std::string& from, int32_t type, const std::string& c) {
    record("onRecvNoticeMessage", {from, type, c});
  };
  struct Case {
    std::string content;
    json expected;  // null: only the raw push
  } cases[] = {
      {R"({"from":"u2","to":"u1","type":1001,"content":""})", {"u2", 1001, ""}},
      {R"({"from":"42","type":"1002","content":"read"})", {"42", 1002, "read"}},
      {R"({"from":7100,"type":2,"content":"signed in elsewhere"})", {"7100", 2, "signed in elsewhere"}},
      {R"({"from":"u2","type":1027})", {"u2", 1027, ""}},
      {R"({"from":"u2","type":3,"content":{"a":1}})", {"u2", 3, ""}},
      {R"({"type":1001,"content":""})", nullptr},
      {R"({"from":"u2","content":"x"})", nullptr},
      {R"({"from":"u2","type":"","content":"x"})", nullptr},
      {R"(["u2",1001])", nullptr},
      {"not json", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    events_.clear();
    raw.clear();
    receive::doNoticeCallback(context_, base::Data(c.content.begin(), c.content.end()));
    env_.runUntilIdle();
    EXPECT_EQ(raw, std::vector<std::string>{c.content});
    expectOneCallbackEvent(c.expected);
  }
}

// The session's own forms: its delegate, instance, callback queue, entered
// groups and folder syncs are the ones used.
class RecordingSession : public SessionManager {
 public:
  void processUnreadMsg(const std::string& folderId) override { synced.push_back(folderId); }
  std::optional<std::vector<std::string>> getEnterGroups() override { return entered; }
  std::vector<std::string> synced;
  std::optional<std::vector<std::string>> entered;
};

TEST(SessionReceiveSessionTest, SessionFormsUseTheSessionsDelegateQueueAndTables) {
  base::test::TaskEnvironment env;
  base::test::ScopedSandbox sandbox;
  auto session = std::make_shared<RecordingSession>();
  auto* instance = reinterpret_cast<YondaSDK*>(session.get());
  session->initWithCachePath("/nonexistent", base::SerialQueue::make("syncHttpConnection"), instance);
  auto delegate = std::make_shared<YondaSDKDelegate>();
  session->setDelegate(delegate);

  std::vector<std::string> seen;
  auto onQueue = [&] { return session->serverCallbackQueue()->isCurrent(); };
  delegate->onRecvGroupMsg = [&](YondaSDK* sdk, const std::string& id, const std::string& gid, auto&&...) {
    EXPECT_EQ(sdk, instance);
    EXPECT_TRUE(onQueue());
    seen.push_back("msg " + id + " " + gid);
  };
  delegate->onRecvUnreadNumberBlockGroup = [&](YondaSDK* sdk, const json& groups) {
    EXPECT_EQ(sdk, instance);
    EXPECT_TRUE(onQueue());
    seen.push_back("block " + groups.dump());
  };
  delegate->missCallFromUser = [&](const std::string& from, int64_t time) {
    EXPECT_TRUE(onQueue());
    seen.push_back("miss " + from + " " + std::to_string(time));
  };

  wire::SyncResp reply;
  reply.set_folderid(kGroup);
  addItem(reply, {.type = 1, .index = "g1"});
  receive::doSyncContentFlow(*session, reply);
  env.runUntilIdle();
  EXPECT_EQ(seen, std::vector<std::string>{"msg g1 42"});

  session->entered = std::vector<std::string>{"42"};
  wire::GetItemUnreadResp push;
  for (auto folder : {kGroup, "u1-grou-G$43$1"}) {
    auto* u = push.add_unread();
    u->set_folderid(folder);
    u->set_num(2);
    u->set_type("shield");
    u->set_time(8);
  }
  receive::onProcessNotice(*session, push);
  EXPECT_EQ(session->synced, std::vector<std::string>{kGroup});

  base::Notification missed;
  missed.name = std::string(SessionManager::kMissCallNotification);
  missed.userInfo = {{"fromUid", "u7"}, {"time", "1700000009"}};
  receive::missCallFromUser(*session, missed);
  env.runUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{"msg g1 42", R"(block {"43":{"num":2,"time":8}})",
                                            "miss u7 1700000009"}));
}

}  // namespace
}  // namespace parlix
