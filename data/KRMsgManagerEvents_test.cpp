/*
 * Checks how KRMsgManager applies notices to groups, contacts, member caches and conversations,
 * and which messages it keeps or shows. The fixture signs a user in, records posted notifications
 * and offers builders for messages, groups and users; requests show up in sent_. Most tests run a
 * table of cases through one manager, so each loop first restores the state its checks rely on.
 * The remaining tests cover read notices, the handled mark on the latest received message and the
 * order of greetings.
 */
#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "data/KRContactsManager.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "data/KRSettingConfig.h"
#include "data/test/MsgManagerTestSupport.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "sdk/Core/YondaSDKDelegate.h"

namespace parlix {
namespace kr_msg_manager_events_test {

using Json = nlohmann::json;
using MsgPtr = std::shared_ptr<KRMsgItemInfo>;
using ConvPtr = KRMsgManager::ConversationPtr;

// Cases "about me" put this uid in a notice, so it has to equal the uid the base fixture signs in
// with.
constexpr const char* kMe = "10001";
// Accepted as a service sender by its number, not by the list of named accounts.
constexpr const char* kService = "0";

// Adds the group and contact managers and a record of notifications to the signed-in manager
// fixture. Those managers are shared instances, so they are purged after each test to keep groups
// and contacts from leaking into the next.
class KRMsgManagerEventsTest : public test::LoggedInMsgManagerTest {
 protected:
  void SetUp() override {
    LoggedInMsgManagerTest::SetUp();
    engine_->setIsAuthed(true);
    groups_ = KRGroupsManager::shareInstancePtr();
    contacts_ = KRContactsManager::shareInstancePtr();
    // Notifications are copied into posted_ in the order they arrive. Only these three names are
    // observed, so an empty posted_ says nothing about others.
    for (auto name : {KRMsgManager::kGroupMembersChangedNotification, KRMsgManager::kNearbyUserNotification,
                      KRMsgManager::kNewFriendEventNotification})
      observations_.push_back(base::NotificationCenter::defaultCenter().addObserver(
          std::string(name), nullptr, [this](const base::Notification& n) { posted_.push_back(n); }));
  }

  void TearDown() override {
    // The observers capture this and must go before the fixture does. The shared pointers are then
    // released ahead of the purge, so that the fixture does not keep the old managers alive.
    for (auto token : observations_) base::NotificationCenter::defaultCenter().removeObserver(token);
    groups_.reset();
    contacts_.reset();
    KRGroupsManager::purgeSharedInstance();
    KRContactsManager::purgeSharedInstance();
    KRSettingConfig::logout();
    LoggedInMsgManagerTest::TearDown();
  }

  // Wraps the body in the id and body envelope that messages carry, with the id equal to the
  // message type. The sender defaults to the service, so a test about ordinary users has to name
  // one.
  static MsgPtr notice(int32_t type, const Json& body, const std::string& sender = kService) {
    auto msg = std::make_shared<KRMsgItemInfo>();
    msg->msgType = type;
    msg->senderUserId = sender;
    msg->setMsgBody(base::json::write(Json{{"id", type}, {"body", body}}));
    return msg;
  }

  // Role 1 is the plain member's role in these tests and 3 the administrator's.
  static std::shared_ptr<KRGroupInfo> group(const std::string& gid, const std::string& name, int32_t role = 1) {
    auto g = std::make_shared<KRGroupInfo>();
    g->setGroupId(gid);
    g->setName(name);
    g->setRole(role);
    return g;
  }

  static std::shared_ptr<KRUserInfo> user(const std::string& uid, bool followMe) {
    auto u = std::make_shared<KRUserInfo>();
    u->uid = uid;
    u->followMe = followMe;
    return u;
  }

  // The cached user has nothing but a uid, which is enough because the tests look members up by
  // uid alone.
  void cacheMember(const std::string& uid, const std::string& gid) {
    manager_->setGroupMemberToLocalGcvs(user(uid, false), gid);
  }
  // A group without a table counts as not holding the member, so a check for absence also passes
  // when the whole table is gone.
  bool cachedMember(const std::string& uid, const std::string& gid) {
    auto table = manager_->getLocalGcvsByGid(gid);
    return table && table->count(uid) != 0;
  }
  // The path must match in full; a request with anything added to it is not counted.
  size_t sentTo(std::string_view path) const {
    size_t n = 0;
    for (const auto& r : sent_) n += r.url == path ? 1 : 0;
    return n;
  }
  std::vector<std::string> postedNames() const {
    std::vector<std::string> names;
    for (const auto& n : posted_) names.push_back(n.name);
    return names;
  }
  // Stores a message directly, without going through the receive path. With own set, both the
  // sender and isSender change, which is how a test gets a newer message that the lookup for
  // received ones must pass over.
  MsgPtr storeReceived(const std::string& peer, const Json& body, uint64_t createTime, bool own = false) {
    auto msg = notice(KRMsgType::kEventBodyPeer4, body, own ? kMe : "20002");
    msg->msgId = manager_->getMsgId();
    msg->peerUserId = peer;
    msg->isSender = own;
    msg->createTime = createTime;
    msg->ext1 = "u" + std::to_string(createTime);  // the requester, one per message here
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot stand
    // in a function that returns one.
    EXPECT_TRUE(manager_->msgDataBase()->saveMessage(msg));
    return msg;
  }

  std::shared_ptr<KRGroupsManager> groups_;
  std::shared_ptr<KRContactsManager> contacts_;
  std::vector<uint64_t> observations_;
  std::vector<base::Notification> posted_;
};

// Each event body from the service: what it changes locally and whether it is shown.
TEST_F(KRMsgManagerEventsTest, ServiceEventBodiesApplyTheirEffects) {
  // The mixed case of "chat_Room" is deliberate: it has to come out as category 3, which shows
  // that the comparison ignores case.
  const Json g1Object = {{"id", "g1"}, {"desc", "Hikers"}, {"ext", {{"groupType", "chat_Room"}, {"members", 12}}}};
  struct Case {
    const char* name;
    int32_t type;
    Json body;
    // The expected return value of showAfterHandleEventMsg. It is independent of the effects: a
    // row may change state and still expect false.
    bool shown;
    // Runs after the notice has been applied and receives the row's conversation, which may by
    // then be gone from the manager's list.
    std::function<void(const ConvPtr&)> check;
    int32_t heldRole = 1;  // my role in the held group before the notice
  };
  // Rows start from the same state: group "g1" held with my role from heldRole, members 30003,
  // 30004 and me cached, conversation "Gg1" listed and contact 50005 following me. A row therefore
  // states just the notice and what differs afterwards.
  const std::vector<Case> cases = {
      {"join_group_event_msg adds the group", KRMsgType::kEventBody,
       {{"type", "join_group_event_msg"}, {"desc", "joined"}, {"object", g1Object}}, true,
       [this](const ConvPtr& c) {
         auto g = this->groups_->getGroupInfoByGid("g1");
         // A fatal assertion leaves only this lambda. It guards the dereferences below, and the
         // loop goes on with the next row.
         ASSERT_TRUE(g);
         EXPECT_EQ(g->name(), "Hikers");
         EXPECT_EQ(g->cat1(), 3) << "group type compared in upper case";
         EXPECT_EQ(c->membersNum, 12u);
         // The name is expected in three places: the group record, the local name cache and the
         // conversation's title.
         EXPECT_EQ(this->manager_->getLocalGnameByGid("g1"), "Hikers");
         EXPECT_EQ(c->peerName(), "Hikers");
         EXPECT_EQ(this->sentTo("/group/show"), 0u) << "about another user: no fetch";
       }},
      {"join_group_event about me also fetches the group", KRMsgType::kEventBody,
       {{"type", "join_group_event"}, {"desc", "joined"}, {"source", {{"id", kMe}}}, {"object", g1Object}}, true,
       [this](const ConvPtr&) {
         EXPECT_TRUE(this->groups_->getGroupInfoByGid("g1"));
         // Exactly one request: the notice has already stored the group, and the fetch comes on
         // top because the source is the signed-in user.
         EXPECT_EQ(this->sentTo("/group/show"), 1u);
       }},
      {"join_group_event about another user only refreshes", KRMsgType::kEventBody,
       {{"type", "join_group_event"}, {"source", {{"id", "30003"}}}, {"object", g1Object}}, false,
       [this](const ConvPtr&) {
         // The row has no description, so the notice is not shown, yet the group has been stored
         // all the same.
         EXPECT_TRUE(this->groups_->getGroupInfoByGid("g1"));
         EXPECT_EQ(this->sentTo("/group/show"), 0u);
       }},
      {"group_setting_change_event renames a held group", KRMsgType::kEventBody,
       {{"type", "group_setting_change_event"}, {"desc", "renamed"},
        {"object", {{"id", "g1"}, {"desc", "New name"}, {"ext", {{"groupType", "PUBLIC"}}}}}},
       true,
       [this](const ConvPtr&) {
         auto g = this->groups_->getGroupInfoByGid("g1");
         ASSERT_TRUE(g);
         EXPECT_EQ(g->name(), "New name");
         EXPECT_EQ(g->cat1(), 2);
         // The row starts with role 3. A record replaced by the one built from the notice would
         // not have it.
         EXPECT_EQ(g->role(), 3) << "the held record keeps its role";
         EXPECT_EQ(this->groups_->allGroups().size(), 1u);
       },
       3},
      {"group_update_type to private", KRMsgType::kEventBody,
       {{"type", "group_update_type"}, {"desc", "now private"},
        {"object", {{"id", "g1"}, {"desc", "Club"}, {"ext", {{"groupType", "PRIVATE"}}}}}},
       true, [this](const ConvPtr&) { EXPECT_EQ(this->groups_->getGroupInfoByGid("g1")->cat1(), 1); }},
      {"quit_group_event without description: cache, count, notification, dropped", KRMsgType::kEventBody,
       {{"type", "quit_group_event"}, {"object", {{"id", "30003"}, {"ext", {{"members", 4}}}}}}, false,
       [this](const ConvPtr& c) {
         // The notice does not name the group. "g1" comes from the conversation passed along with
         // it, and the second member shows that the rest of the table is untouched.
         EXPECT_FALSE(this->cachedMember("30003", "g1"));
         EXPECT_TRUE(this->cachedMember("30004", "g1"));
         EXPECT_EQ(c->membersNum, 4u);
         ASSERT_EQ(this->posted_.size(), 1u);
         EXPECT_EQ(this->posted_[0].name, KRMsgManager::kGroupMembersChangedNotification);
         // any_cast throws unless the stored type is exactly this one, so the line also fixes the
         // type that observers have to expect.
         EXPECT_EQ(std::any_cast<ConvPtr>(this->posted_[0].object), c);
         EXPECT_TRUE(this->groups_->getGroupInfoByGid("g1")) << "another member quit";
       }},
      {"quit_group_event about me with description", KRMsgType::kEventBody,
       {{"type", "quit_group_event"}, {"desc", "you left"}, {"object", {{"id", kMe}}}}, true,
       [this](const ConvPtr&) {
         EXPECT_FALSE(this->groups_->getGroupInfoByGid("g1"));
         EXPECT_FALSE(this->cachedMember(kMe, "g1"));
         // The notice has a description and is shown, so no notification about changed members is
         // posted.
         EXPECT_TRUE(this->posted_.empty());
       }},
      {"realtime_recommend_user", KRMsgType::kEventBody, {{"type", "realtime_recommend_user"}, {"desc", "near"}}, false,
       [this](const ConvPtr&) {
         // Not shown although it has a description: the notification is the only result.
         EXPECT_EQ(this->postedNames(), std::vector<std::string>{std::string(KRMsgManager::kNearbyUserNotification)});
       }},
      {"realtime_recommend_group", KRMsgType::kEventBody, {{"type", "REALTIME_RECOMMEND_GROUP"}, {"desc", "near"}},
       false,
       [this](const ConvPtr&) {
         // The type is sent in upper case here and has to be recognised all the same.
         EXPECT_EQ(this->postedNames(), std::vector<std::string>{std::string(KRMsgManager::kNearbyUserNotification)});
       }},
      {"friends_timeline_unread_event", KRMsgType::kEventBody,
       {{"type", "friends_timeline_unread_event"}, {"desc", "x"}}, false,
       [](const ConvPtr&) {
         EXPECT_TRUE(KRSettingConfig::staticInstance().friendTimelineUnreadEvent());
       }},
      {"new_friend_event adds a following that follows me", KRMsgType::kEventBody,
       {{"type", "new_friend_event"},
        {"desc", "follows you"},
        {"source", {{"id", "40004"}, {"desc", "Mia"}, {"img", "http://img.one/avatar/40004/abc123/0/140"}}}},
       true,
       [this](const ConvPtr&) {
         auto u = this->contacts_->getContactByUserId("40004");
         ASSERT_TRUE(u);
         EXPECT_TRUE(u->followMe);
         EXPECT_EQ(u->nickName(), "Mia");
         // The id is the path segment after the uid in the picture address, without the numbers
         // that follow it.
         EXPECT_EQ(u->avatarId, "abc123");
         ASSERT_EQ(this->postedNames(), std::vector<std::string>{std::string(KRMsgManager::kNewFriendEventNotification)});
         // Compares pointers: observers are handed the very record the contacts manager holds, not
         // a copy.
         EXPECT_EQ(std::any_cast<std::shared_ptr<KRUserInfo>>(this->posted_[0].object), u);
       }},
      {"add_friend_event reloads the followings", KRMsgType::kEventBody, {{"type", "add_friend_event"}}, false,
       [this](const ConvPtr&) { EXPECT_FALSE(this->sent_.empty()); }},
      {"remove_friend_event clears follows-me", KRMsgType::kEventBody,
       {{"type", "remove_friend_event"}, {"desc", "gone"}, {"object", {{"id", "50005"}}}}, true,
       [this](const ConvPtr&) {
         auto u = this->contacts_->getContactByUserId("50005");
         // The contact must survive; losing a follower does not end the user's own following.
         ASSERT_TRUE(u);
         EXPECT_FALSE(u->followMe);
       }},
      {"group_manage_change_event makes me administrator", KRMsgType::kEventBody,
       {{"type", "group_manage_change_event"}, {"desc", "admin"}, {"object", {{"id", kMe}}}, {"target", {{"id", "g1"}}}},
       true, [this](const ConvPtr&) { EXPECT_EQ(this->groups_->getGroupInfoByGid("g1")->role(), 3); }},
      {"group_manage_change_event about another user changes nothing", KRMsgType::kEventBody,
       {{"type", "group_manage_change_event"}, {"desc", "admin"}, {"object", {{"id", "30003"}}},
        {"target", {{"id", "g1"}}}},
       true, [this](const ConvPtr&) { EXPECT_EQ(this->groups_->getGroupInfoByGid("g1")->role(), 1); }},
      {"user_quit_group_event about me removes group and conversation", KRMsgType::kEventBody,
       {{"type", "user_quit_group_event"}, {"desc", "left"}, {"source", {{"id", kMe}}}, {"object", {{"id", "g1"}}}},
       false,
       [this](const ConvPtr&) {
         // All three are expected to go: the group, its conversation and my entry in the member
         // cache.
         EXPECT_FALSE(this->groups_->getGroupInfoByGid("g1"));
         EXPECT_FALSE(this->manager_->getConversationByUserId("Gg1"));
         EXPECT_FALSE(this->cachedMember(kMe, "g1"));
       }},
      {"user_quit_group_event about another member", KRMsgType::kEventBody,
       {{"type", "user_quit_group_event"}, {"desc", "left"}, {"source", {{"id", "30004"}}}, {"object", {{"id", "g1"}}}},
       false,
       [this](const ConvPtr&) {
         // Someone else leaving takes just that member out of the cache. 30003 is the control that
         // the table was not dropped as a whole.
         EXPECT_TRUE(this->groups_->getGroupInfoByGid("g1"));
         EXPECT_TRUE(this->manager_->getConversationByUserId("Gg1"));
         EXPECT_FALSE(this->cachedMember("30004", "g1"));
         EXPECT_TRUE(this->cachedMember("30003", "g1"));
       }},
      {"group_invite records who invited me for the group's page", KRMsgType::kEventBody,
       {{"type", "group_invite"}, {"desc", "invited"}, {"source", {{"id", "30003"}}}, {"object", {{"id", "g7"}}}}, true,
       [this](const ConvPtr&) { EXPECT_EQ(this->manager_->groupInviteMe("g7"), "30003"); }},
      {"unknown 50001 body: only the description test", KRMsgType::kEventBody, {{"type", "something_new"}, {"desc", "hi"}},
       true, [this](const ConvPtr&) { EXPECT_EQ(this->groups_->allGroups().size(), 1u); }},
      {"kicked_out_group about me", KRMsgType::kEventBodyPeer4,
       {{"type", "kicked_out_group"}, {"desc", "kicked"}, {"object", {{"id", kMe}}}, {"target", {{"id", "g1"}}}}, true,
       [this](const ConvPtr&) {
         // The conversation is not checked here: unlike user_quit_group_event, this notice removes
         // the group and the cached member but does not touch the list.
         EXPECT_FALSE(this->groups_->getGroupInfoByGid("g1"));
         EXPECT_FALSE(this->cachedMember(kMe, "g1"));
       }},
      {"kicked_out_group about another member", KRMsgType::kEventBodyPeer4,
       {{"type", "kicked_out_group"}, {"object", {{"id", "30003"}}}, {"target", {{"id", "g1"}}}}, false,
       [this](const ConvPtr&) {
         EXPECT_TRUE(this->groups_->getGroupInfoByGid("g1"));
         // The group id comes from the notice's target, not from the conversation.
         EXPECT_FALSE(this->cachedMember("30003", "g1"));
       }},
      {"unset_group_manage makes me a member", KRMsgType::kEventBodyPeer4,
       {{"type", "unset_group_manage"}, {"desc", "unset"}, {"object", {{"id", kMe}}}, {"target", {{"id", "g1"}}}},
       true,
       [this](const ConvPtr&) { EXPECT_EQ(this->groups_->getGroupInfoByGid("g1")->role(), 1); }, 3},
      {"group_manage_change_event for a group I do not hold", KRMsgType::kEventBody,
       {{"type", "group_manage_change_event"}, {"object", {{"id", kMe}}}, {"target", {{"id", "g404"}}}}, false,
       [this](const ConvPtr&) {
         // A role notice must not create a group, and the held "g1" shows that no other record
         // takes the role instead.
         EXPECT_FALSE(this->groups_->getGroupInfoByGid("g404"));
         EXPECT_EQ(this->groups_->getGroupInfoByGid("g1")->role(), 1);
       }},
      {"approve_group_join_groupunion reloads the groups", KRMsgType::kEventBodyPeer4,
       {{"type", "approve_group_join_groupunion"}, {"desc", "ok"}}, true,
       [this](const ConvPtr&) { EXPECT_FALSE(this->sent_.empty()); }},
      {"group_quit_groupunion_remind reloads the groups", KRMsgType::kEventBodyPeer4,
       {{"type", "group_quit_groupunion_remind"}}, false,
       [this](const ConvPtr&) { EXPECT_FALSE(this->sent_.empty()); }},
      {"unknown 50002 body", KRMsgType::kEventBodyPeer4, {{"type", "other"}}, false,
       [this](const ConvPtr&) { EXPECT_EQ(this->groups_->allGroups().size(), 1u); }},
      {"50004 body: nothing applied", KRMsgType::kEventBodyPeer6,
       {{"type", "kicked_out_group"}, {"desc", "x"}, {"object", {{"id", kMe}}}, {"target", {{"id", "g1"}}}}, true,
       [this](const ConvPtr&) { EXPECT_TRUE(this->groups_->getGroupInfoByGid("g1")); }},
  };
  // The held groups are copied into a new vector before they are removed, because removing from
  // the list being walked would invalidate the iteration.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A held group with two cached members, its conversation, a following.
    for (const auto& g : std::vector<std::shared_ptr<KRGroupInfo>>(groups_->allGroups()))
      groups_->removeGroupWithGroupId(*g->groupId());
    // Added anew for each row, so a name, category or role changed by the row before does not
    // carry over.
    groups_->addGroupInfo(group("g1", "Old", c.heldRole));
    cacheMember("30003", "g1");
    cacheMember("30004", "g1");
    cacheMember(kMe, "g1");
    contacts_->addFollowingContact(user("50005", true));
    // Creates the conversation again when the row before has removed it; otherwise the existing
    // one comes back, which is why membersNum is reset next.
    auto conversation = manager_->getAndCreateConversationByUserId("Gg1");
    conversation->membersNum = 0;
    // Cleared after the set-up, so that requests or notifications caused by preparing the row are
    // not taken for effects of the notice.
    sent_.clear();
    posted_.clear();
    KRSettingConfig::staticInstance().setFriendTimelineUnreadEvent(false);

    EXPECT_EQ(manager_->showAfterHandleEventMsg(notice(c.type, c.body), conversation), c.shown);
    c.check(conversation);
  }
}

// The same bodies from an ordinary user change nothing and are at most shown.
TEST_F(KRMsgManagerEventsTest, OnlyServiceSendersChangeLocalState) {
  // One uid and whether it counts as the service.
  struct Sender {
    std::string uid;
    bool service;
  };
  // The numbers 0 and 7 are inside the reserved range and 8 is the first outside it. 7101 and
  // 71000 show that the named accounts match in full, not by prefix or range. The others are not
  // plain decimal numbers: empty, signed, with a trailing letter, or written with a non-ASCII
  // digit.
  const std::vector<Sender> senders = {
      {"0", true},     {"7", true},      {"7100", true},  {"7110", true},  {"7120", true},   {"7130", true},
      {"8", false},    {"20002", false}, {"7101", false}, {"", false},     {"-1", false},    {"07x", false},
      {"10001", false}, {"71000", false}, {"७", false}};
  for (const auto& s : senders) EXPECT_EQ(KRMsgManager::isServiceSender(s.uid), s.service) << s.uid;
  EXPECT_FALSE(KRMsgManager::isServiceSender(std::nullopt));

  // Bodies that would have changed something had the service sent them. The first one is sent
  // again from a system account at the end of the test, so it has to stay first.
  const std::vector<std::pair<int32_t, Json>> bodies = {
      {KRMsgType::kEventBody,
       {{"type", "user_quit_group_event"}, {"desc", "left"}, {"source", {{"id", kMe}}}, {"object", {{"id", "g1"}}}}},
      {KRMsgType::kEventBody, {{"type", "quit_group_event"}, {"object", {{"id", "30003"}}}}},
      {KRMsgType::kEventBody,
       {{"type", "group_setting_change_event"}, {"desc", "renamed"}, {"object", {{"id", "g1"}, {"desc", "Spoof"}}}}},
      {KRMsgType::kEventBody,
       {{"type", "group_manage_change_event"}, {"desc", "admin"}, {"object", {{"id", kMe}}}, {"target", {{"id", "g1"}}}}},
      {KRMsgType::kEventBody, {{"type", "new_friend_event"}, {"desc", "hi"}, {"source", {{"id", "40004"}}}}},
      {KRMsgType::kEventBody, {{"type", "remove_friend_event"}, {"desc", "x"}, {"object", {{"id", "50005"}}}}},
      {KRMsgType::kEventBody, {{"type", "realtime_recommend_user"}}},
      {KRMsgType::kEventBody, {{"type", "group_invite"}, {"source", {{"id", "20002"}}}, {"object", {{"id", "g1"}}}}},
      {KRMsgType::kEventBodyPeer4,
       {{"type", "kicked_out_group"}, {"desc", "kicked"}, {"object", {{"id", kMe}}}, {"target", {{"id", "g1"}}}}},
  };
  // State that the bodies would alter: a held group with its local name, a cached member and a
  // contact who follows me.
  groups_->addGroupInfo(group("g1", "Old"));
  manager_->setLocalGcvsNameByGid("g1", std::string("Old"));
  cacheMember("30003", "g1");
  contacts_->addFollowingContact(user("50005", true));
  auto conversation = manager_->getAndCreateConversationByUserId("Gg1");
  for (const auto& [type, body] : bodies) {
    SCOPED_TRACE(body.dump());
    auto msg = notice(type, body, "20002");
    // The expected answer comes from the message itself, since for an ordinary sender nothing but
    // the description decides.
    const bool shown = !msg->bodyDesc().value_or("").empty();
    EXPECT_EQ(manager_->showAfterHandleEventMsg(msg, conversation), shown);
  }
  // Checked once after all bodies. They share one state, so a single applied body is enough to
  // fail here.
  auto g = groups_->getGroupInfoByGid("g1");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->name(), "Old");
  // The role notice in the list names me and would have raised this to 3.
  EXPECT_EQ(g->role(), 1);
  EXPECT_EQ(manager_->getLocalGnameByGid("g1"), "Old");
  EXPECT_TRUE(cachedMember("30003", "g1"));
  EXPECT_TRUE(manager_->getConversationByUserId("Gg1"));
  // The new_friend_event in the list would have added this user.
  EXPECT_FALSE(contacts_->getContactByUserId("40004"));
  EXPECT_TRUE(contacts_->getContactByUserId("50005")->followMe);
  EXPECT_TRUE(posted_.empty());
  EXPECT_FALSE(manager_->groupInviteMe("g1")) << "a user cannot forge an invitation";

  // From a system account the same body applies.
  manager_->showAfterHandleEventMsg(notice(KRMsgType::kEventBody, bodies[0].second, "7120"), conversation);
  // Proves that the earlier checks passed because of the sender: the same body removes the group
  // once a service account sends it.
  EXPECT_FALSE(groups_->getGroupInfoByGid("g1"));
  EXPECT_FALSE(manager_->getConversationByUserId("Gg1"));
}

// The description test decides the bodies without an answer of their own,
// and a missing or malformed body is harmless.
TEST_F(KRMsgManagerEventsTest, DescriptionTestAndMalformedBodies) {
  // The content is raw text and not built with notice(), so that a row can hold broken JSON or a
  // body of the wrong shape.
  struct Case {
    const char* name;
    int32_t type;
    std::string content;
    bool shown;
  };
  // Rows with a malformed body have no usable description and expect false. "object is text"
  // reaches the join branch with nothing to take a group id from, and the kText row shows that a
  // type name has no effect outside the event message types.
  const std::vector<Case> cases = {
      {"description", KRMsgType::kEventBody, R"({"id":50001,"body":{"type":"x","desc":"hello"}})", true},
      {"empty description", KRMsgType::kEventBody, R"({"id":50001,"body":{"type":"x","desc":""}})", false},
      {"no description", KRMsgType::kEventBody, R"({"id":50001,"body":{"type":"x"}})", false},
      {"description in data", KRMsgType::kEventBody, R"({"id":50001,"body":{"data":{"desc":"d"}}})", true},
      {"other message type", KRMsgType::kText, R"({"id":1,"body":{"type":"join_group_event","desc":"d"}})", true},
      {"other type, no description", KRMsgType::kText, R"({"id":1,"body":"plain"})", false},
      {"not JSON", KRMsgType::kEventBody, "{{", false},
      {"object is text", KRMsgType::kEventBody, R"({"id":50001,"body":{"type":"join_group_event","object":"g"}})",
       false},
      {"ids are numbers", KRMsgType::kEventBodyPeer4,
       R"({"id":50002,"body":{"type":"kicked_out_group","object":{"id":10001},"target":{"id":7}}})", false},
  };
  // No group "g9" is held, so the rows have no local record to change through this conversation.
  auto conversation = manager_->getAndCreateConversationByUserId("Gg9");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto msg = std::make_shared<KRMsgItemInfo>();
    msg->msgType = c.type;
    msg->senderUserId = kService;
    msg->setMsgBody(c.content);
    EXPECT_EQ(manager_->showAfterHandleEventMsg(msg, conversation), c.shown);
  }
  // A null message is declined before anything reads it.
  EXPECT_FALSE(manager_->showAfterHandleEventMsg(nullptr, conversation));
  // Without a conversation the group id is empty, so the member and group removals are skipped and
  // the description alone gives true.
  EXPECT_TRUE(manager_->showAfterHandleEventMsg(
      notice(KRMsgType::kEventBody, {{"type", "quit_group_event"}, {"desc", "x"}, {"object", {{"id", "1"}}}}), nullptr));
}

// What the receive pipeline keeps, and the empty conversation of a declined 50001.
TEST_F(KRMsgManagerEventsTest, DeclinedNoticeIsDroppedWithItsEmptyConversation) {
  // It has a description on purpose: this type is declined in spite of it, so the drop cannot be
  // put down to an empty text.
  const Json recommend = {{"type", "realtime_recommend_user"}, {"desc", "near"}};

  // Nothing is stored for peer "7", so the conversation was opened for this notice alone and has
  // to go with it.
  auto empty = manager_->getAndCreateConversationByUserId("7");
  EXPECT_FALSE(manager_->recvEventMsg(notice(KRMsgType::kEventBody, recommend), empty));
  EXPECT_FALSE(manager_->getConversationByUserId("7"));

  // A stored message makes the difference from the case above: the notice is declined again, but
  // the conversation stays.
  storeReceived("6", {{"type", "hello"}, {"desc", "hi"}}, 100);
  auto used = manager_->getAndCreateConversationByUserId("6");
  EXPECT_FALSE(manager_->recvEventMsg(notice(KRMsgType::kEventBody, recommend), used));
  EXPECT_TRUE(manager_->getConversationByUserId("6")) << "holds a stored message";

  // These bodies have no description and the handler answers false, yet the messages are kept,
  // because only kEventBody can be dropped. The conversation stays although nothing is stored in
  // it.
  auto peer4 = manager_->getAndCreateConversationByUserId("4");
  EXPECT_TRUE(manager_->recvEventMsg(notice(KRMsgType::kEventBodyPeer4, {{"type", "other"}}), peer4))
      << "50002 kept whatever the answer";
  EXPECT_TRUE(manager_->recvEventMsg(notice(KRMsgType::kEventBodyPeer6, {{"type", "other"}}), peer4));
  EXPECT_TRUE(manager_->getConversationByUserId("4"));

  // This conversation is empty too, but a shown kEventBody returns before the clean-up is reached.
  auto shown = manager_->getAndCreateConversationByUserId("8");
  EXPECT_TRUE(manager_->recvEventMsg(notice(KRMsgType::kEventBody, {{"type", "x"}, {"desc", "d"}}), shown));
  EXPECT_TRUE(manager_->getConversationByUserId("8"));
  EXPECT_FALSE(manager_->recvEventMsg(nullptr, shown));
}

// Read notices mark a listed conversation read and never create one.
TEST_F(KRMsgManagerEventsTest, ReadNoticesMarkWithoutCreating) {
  auto peer = manager_->getAndCreateConversationByUserId("20002");
  auto group = manager_->getAndCreateConversationByUserId("Gg1");
  struct Case {
    std::string from;
    int32_t type;
    // Compared by pointer with the two conversations below. Null matches neither, so both have to
    // keep their counts.
    ConvPtr marked;  // null: none
    std::string absent;
  };
  // The same id under the other notice type must find nothing: "g1" as a peer is not "Gg1", and
  // "20002" as a group would be "G20002". The last two rows use types that are neither read
  // notice.
  const std::vector<Case> cases = {
      {"20002", KRMsgManager::kReadNoticePeer, peer, ""},
      {"g1", KRMsgManager::kReadNoticeGroup, group, ""},
      {"g1", KRMsgManager::kReadNoticePeer, nullptr, "g1"},
      {"20002", KRMsgManager::kReadNoticeGroup, nullptr, "G20002"},
      {"30003", KRMsgManager::kReadNoticePeer, nullptr, "30003"},
      {"20002", 1000, nullptr, ""},
      {"20002", 1027, nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from + " " + std::to_string(c.type));
    // The counts are set again for each row and differ from each other, so a failure tells which
    // conversation was marked.
    peer->unreadedNum = 3;
    group->unreadedNum = 5;
    const size_t listed = manager_->conversations().size();
    manager_->onRecvNoticeMessage(nullptr, c.from, c.type, "ignored");
    EXPECT_EQ(peer->unreadedNum, c.marked == peer ? 0 : 3);
    EXPECT_EQ(group->unreadedNum, c.marked == group ? 0 : 5);
    // A lookup that created the missing conversation would raise this number.
    EXPECT_EQ(manager_->conversations().size(), listed);
    if (!c.absent.empty()) EXPECT_FALSE(manager_->getConversationByUserId(c.absent));
  }

  // As the SDK reports it, through the engine's forwarding.
  group->unreadedNum = 2;
  engine_->sdkDelegateForTesting()->onRecvNoticeMessage(nullptr, "g1", KRMsgManager::kReadNoticeGroup, "");
  // Lets the forwarded notice be handled before the count is read, as that need not happen within
  // the call.
  env_.runUntilIdle();
  EXPECT_EQ(group->unreadedNum, 0);
}

// The latest received message's action label becomes an extension key set to "1".
TEST_F(KRMsgManagerEventsTest, LatestSystemMessageMarkedHandled) {
  // The label "agreed" names the extension key that is to be set to "1".
  const Json labelled = {{"type", "friend_request"}, {"action", {{"label", "agreed"}}}};
  storeReceived("4", labelled, 100);
  auto latest = storeReceived("4", labelled, 200);
  // Gives the message a key of its own, to show that the mark is added to the extension content
  // and does not replace it.
  latest->setExtContent(std::string(R"({"keep":"yes"})"));
  // The lookup works on stored messages, so the changed content has to be written back first.
  ASSERT_TRUE(manager_->msgDataBase()->updateMessages({latest}));
  // The newest message by time, but sent by the user. The mark has to go to the one from 200.
  storeReceived("4", labelled, 300, /*own=*/true);
  manager_->getAndCreateConversationByUserId("4");

  manager_->updateLastestSysMessgaeState("4", "40004");
  // Read again by id, so the check covers what was stored and not an object in memory.
  auto stored = manager_->msgDataBase()->getMessage(latest->msgId);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->extContentDic(), (Json{{"keep", "yes"}, {"agreed", "1"}}));
  EXPECT_FALSE(sent_.empty()) << "the user is fetched in the new-friends conversation";

  // Without a label, or with nothing received, nothing changes.
  sent_.clear();
  // Peer "6" is one of the two conversations that check the user, so an empty sent_ shows that a
  // missing label ends the call before that step.
  auto plain = storeReceived("6", {{"type", "hello"}}, 400);
  manager_->updateLastestSysMessgaeState("6", "40004");
  EXPECT_FALSE(manager_->msgDataBase()->getMessage(plain->msgId)->extContent());
  EXPECT_TRUE(sent_.empty());
  // Nothing is stored for this peer, so the call returns before there is a message to mark.
  manager_->updateLastestSysMessgaeState("30003", "40004");
  EXPECT_TRUE(sent_.empty());

  // Elsewhere the label is set without fetching the user.
  auto other = storeReceived("7100", labelled, 500);
  // The mark does not depend on the peer; the user check does, and "7100" is neither "4" nor "6".
  manager_->updateLastestSysMessgaeState("7100", "40004");
  EXPECT_EQ(manager_->msgDataBase()->getMessage(other->msgId)->extContentDic(), (Json{{"agreed", "1"}}));
  EXPECT_TRUE(sent_.empty());
}

// Saves three greetings and reads them back. The store answers newest first, so times in rising
// order show that the manager has turned the list round.
TEST_F(KRMsgManagerEventsTest, GreetingMessagesOldestFirst) {
  for (uint64_t t : {100, 200, 300}) {
    auto msg = notice(KRMsgType::kEventBodyPeer6, {{"type", "hello"}}, "40004");
    msg->msgId = manager_->getMsgId();
    msg->peerUserId = "6";
    msg->createTime = t;
    // The user the greeting belongs to. Reading with this id finds the messages, while the last
    // check asks for another user and gets nothing.
    msg->ext1 = "40004";
    manager_->saveGreetMsgToDataBase(msg);
  }
  // A null message is ignored, so the list below still has exactly three entries.
  manager_->saveGreetMsgToDataBase(nullptr);
  std::vector<uint64_t> times;
  // The limit of 10 is above the number stored, so it cuts nothing off and the order is all that
  // is tested.
  for (const auto& m : manager_->getGreetMsgsWithPeerid("6", "40004", 10)) times.push_back(m->createTime);
  EXPECT_EQ(times, (std::vector<uint64_t>{100, 200, 300}));
  EXPECT_TRUE(manager_->getGreetMsgsWithPeerid("6", "20002", 10).empty());
}

}  // namespace
}  // namespace parlix
