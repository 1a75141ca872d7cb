// The chat screen's group context on mock time: the group record from the
// service and what follows it, the user's own marks, the member strip and its
// cache, member events, and the picture of a temporary group chat.

#include <algorithm>
#include <atomic>
#include <thread>
#include <filesystem>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/test/RecordingScreen.h"
#include "chat/KRGroupAvatarComposer.h"
#include "chat/test/GroupChatScreenTest.h"
#include "data/KRChatFiles.h"
#include "data/KRGroupsManager.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/GridView.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/Screen.h"
#include "sdk/Core/YondaError.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "testing/Waiting.h"

namespace parlix {
namespace chat_view_controller_group_test {

using nlohmann::json;

using test::RecordingChatDelegate;

// Fixture shared by the group chat tests. The helpers at the top build the service's replies and
// the local records. A test then opens a chat, lets the screen send its requests into a recorded
// list, and answers them by hand, so nothing a reply causes can happen before the test gives that
// reply. Seeding must come before opening, because the screen picks its kind and its first
// requests from what is known locally at that moment. Time is mock time, so queued work and alerts
// move on only when a test settles, advances or runs the environment.
class GroupContext : public test::GroupChatScreenTest {
 protected:
  // A group the user has joined, known locally.
  void knowGroup(const std::string& gid, int cat1, int cat2 = 0, json extra = json::object()) {
    // The extra keys are merged last and replace a default of the same name. Tests use this to add
    // creatorId or props without a helper for each shape of record.
    json dict = {{"gid", gid}, {"name", "Local " + gid}, {"cat1", cat1}, {"cat2", cat2}};
    dict.update(extra);
    KRGroupsManager::shareInstance().addGroupInfo(test::groupFromDic(dict));
  }

  // The envelope of a successful reply: apistatus 1 with the payload under result. The failure
  // helper keeps the same two keys with apistatus 0 and puts the error code, as a string, inside
  // result.
  static json ok(json result) { return {{"apistatus", 1}, {"result", std::move(result)}}; }
  static json failure(const std::string& code, const std::string& text) {
    return {{"apistatus", 0}, {"result", {{"error_code", code}, {"error", text}}}};
  }

  static json member(const std::string& uid, const std::string& name, const std::string& avatar = "") {
    json m = {{"id", uid}, {"name", name}, {"role", 0}};
    // The avatar key is left out rather than sent empty, which is how the picture tests make a
    // member without an address.
    if (!avatar.empty()) m["avatar"] = avatar;
    return m;
  }
  static json roles(const std::vector<json>& members) { return ok({{"roles", members}}); }

  // A picture of one colour, stored in the picture cache under the member's avatar address.
  static std::string cacheAvatar(const json& m, const ui::Color& color) {
    // The address is worked out by the member model from the same json the tests feed to the chat,
    // so the stored picture sits under the key a later lookup will ask for. Building the address
    // by hand here could miss that key, and the avatar would no longer be found in the cache.
    KRGroupMemberInfo info;
    info.setMemberInfoByDic(m);
    std::string url = info.smallAvatarUrl().value_or("");
    EXPECT_FALSE(url.empty());
    auto picture = ui::Image::withColor(color, {20, 20});
    EXPECT_TRUE(ui::ImageCache::shared().store(url, picture->pngData()));
    return url;
  }

  // Waits for the network with mock time running at most about twice real time.
  bool waitTicking(const std::function<bool()>& done) { return test::waitTicking(env_, done); }

  static std::string picturePath(const std::string& gid) {
    return KRMsgManager::getGroupChatAvatarPathBy(KRCommonUtils::GroupChatIdFromGroupId(gid));
  }
  static ui::ImagePtr readPicture(const std::string& gid) {
    // A missing file and an empty one both give null, so a test can state that no picture was
    // drawn by expecting a null result.
    auto bytes = base::file::readData(picturePath(gid));
    if (!bytes || bytes->empty()) return nullptr;
    return ui::Image::fromData(*bytes, ui::Screen::mainScreen().scale());
  }

  // How many tiles of the group picture's mosaic carry a picture (the ground is light grey).
  static size_t tilesIn(const ui::Image& picture, size_t count) {
    size_t filled = 0;
    // The tile rectangles are in points while pixels are read by index, hence the multiplication
    // by the picture's scale. A tile centred at 55 points is sampled at pixel 110 when the scale
    // is 2.
    double scale = picture.scale();
    for (const auto& r : utils::KRUIUtils::mosaicRects(count, {110, 110})) {
      ui::Color c = picture.pixelAt(static_cast<int>(r.midX() * scale), static_cast<int>(r.midY() * scale));
      // One channel under 0.6 is enough to count a tile as filled, so the test colours need at
      // least one channel below 153 of 255. The green 20, 120, 20 passes with red at about 0.08,
      // while a light grey has all three channels above the limit.
      if (c.red < 0.6 || c.green < 0.6 || c.blue < 0.6) ++filled;
    }
    return filled;
  }

  static std::vector<json> members(int count, const std::string& prefix = "2000") {
    // Adding 10 to the index keeps the suffix at two digits, so the uids have equal length for up
    // to 90 members. With the default prefix, index 0 gives uid 200010, name M0 and avatar av0,
    // and index 11 gives 200021.
    std::vector<json> out;
    for (int i = 0; i < count; ++i)
      out.push_back(member(prefix + std::to_string(i + 10), "M" + std::to_string(i), "av" + std::to_string(i)));
    return out;
  }
};

// ---- The group record ----

TEST_F(GroupContext, GroupRecordMapsTheKindAndOnlyChatRoomsReachTheStoredRecord) {
  // One row per reply. The screen's kind and the stored kind are expected separately because they
  // differ: a union shows kind 3 on screen while its stored record stays 0.
  struct Case {
    const char* name;
    int localCat1;
    int storedType;  // the conversation record's kind before the chat opens
    json reply;
    int kind;        // the screen's kind afterwards
    int storedAfter;
  };
  // Of the kinds here only the chat room, cat1 3, is carried into the stored record, as 2. The row
  // that stops being a chat room starts with 2 stored and must come back to 0, so a reply also has
  // to clear an outdated value. An unlisted cat1 such as 7 leaves both values alone.
  const Case cases[] = {
      {"private group", 1, 0, {{"cat1", 1}}, 0, 0},
      {"public group", 2, 0, {{"cat1", 2}}, 0, 0},
      {"union beats cat1", 1, 0, {{"cat1", 1}, {"cat2", 1}}, 3, 0},
      {"chat room", 2, 0, {{"cat1", 3}}, 2, 2},
      {"chat room no more", 3, 2, {{"cat1", 1}}, 0, 0},
      {"temporary in the reply", 1, 0, {{"cat1", 0}}, 1, 0},
      {"unknown cat1 keeps the kind", 1, 0, {{"cat1", 7}}, 0, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a group id of its own, 701 onwards, because the manager keeps its records
    // between rows and a reused id would start from the previous row's name and kind.
    const std::string gid = std::to_string(700 + ++n);
    knowGroup(gid, c.localCat1);
    auto conversation = manager_->createConversationWithUserId("G" + gid, std::string("Old"));
    conversation->setConversationType(c.storedType, true);
    // Requests pile up over the loop. Without clearing them, the count of exactly one /group/show
    // below would fail from the second row on.
    sent_.clear();
    open("G" + gid, "Old");
    auto shows = requestsTo("/group/show");
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_NE(shows[0].params.find("gid=" + gid), std::string::npos) << shows[0].params;
    EXPECT_NE(shows[0].params.find("showtype=3"), std::string::npos) << shows[0].params;
    EXPECT_NE(shows[0].params.find("count=4"), std::string::npos) << shows[0].params;
    EXPECT_EQ(shows[0].timeout, 20);
    json result = {{"gid", gid}, {"name", std::string("Server ") + c.name}};
    result.update(c.reply);
    ASSERT_NO_FATAL_FAILURE(answerLast("/group/show", ok(result)));
    EXPECT_EQ(chat->conversationType(), c.kind);
    EXPECT_EQ(chat->conversation()->conversationType(), c.storedAfter);
    EXPECT_EQ(chat->title(), std::string("Server ") + c.name);
    EXPECT_EQ(chat->conversation()->peerName().value_or(""), std::string("Server ") + c.name);
    // The new name has to reach three places: the title, the conversation record and the group
    // record. Each is checked, since they are separate stores.
    auto stored = KRGroupsManager::shareInstance().getGroupInfoByGid(gid);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name().value_or(""), std::string("Server ") + c.name);
    // Once answered, the request's tag must be gone from the screen's list of pending requests.
    EXPECT_TRUE(chat->requestTags.empty() || std::none_of(chat->requestTags.begin(), chat->requestTags.end(),
                                                          [&](int32_t t) { return t == shows[0].tag; }));
    nav->popViewController(false);
    driver.settle();
  }
}

TEST_F(GroupContext, OnlyScreensWithoutAHostAndNotTemporaryChatsFetchTheRecord) {
  knowGroup("801", 1);
  // The host only has to exist. Having an owner set before the screen is shown is what holds back
  // the request, although the group is known locally and would otherwise be fetched.
  auto host = std::make_shared<ui::ViewController>();
  auto embedded = ChatViewController::make("G801", std::string("Crew"), std::nullopt);
  embedded->setOwnerViewController(host);
  show(embedded);
  EXPECT_TRUE(requestsTo("/group/show").empty()) << "an embedded chat uses its host's record";
  nav->popViewController(false);
  driver.settle();

  open("G802", "temporary");  // no local record: a temporary group chat
  EXPECT_TRUE(chat->bTempGroup);
  EXPECT_TRUE(requestsTo("/group/show").empty());
  nav->popViewController(false);
  driver.settle();

  // An id without the leading G is a chat with one person, so there is no group to ask about.
  open("20002", "Peer");
  EXPECT_TRUE(requestsTo("/group/show").empty());
}

TEST_F(GroupContext, AChangedReminderReachesTheConversation) {
  knowGroup("803", 1);
  open("G803", "Crew");
  // The starting value is asserted first, so the check after the reply proves a change and not a
  // default that already matched.
  ASSERT_EQ(chat->conversation()->msgNotifyType(), KRConversationInfo::kNotifyRemind);
  ASSERT_NO_FATAL_FAILURE(
      answerLast("/group/show", ok({{"gid", "803"}, {"name", "Crew"}, {"cat1", 1}, {"group_remind", "shielded"}})));
  EXPECT_EQ(chat->conversation()->msgNotifyType(), KRConversationInfo::kNotifyShielded);
}

TEST_F(GroupContext, ADissolvedGroupClosesTheChatOnlyAfterTheAlert) {
  knowGroup("804", 1);
  manager_->createConversationWithUserId("G804", std::string("Crew"));
  open("G804", "Crew");
  ASSERT_NO_FATAL_FAILURE(answerLast("/group/show", failure("20704", "小组不存在")));
  // Right after the reply both the screen and the conversation must still be there. Leaving and
  // deleting happen together later, so the user gets to read why the chat closes.
  EXPECT_EQ(nav->topViewController(), chat) << "open while the alert shows";
  EXPECT_TRUE(manager_->getConversationByUserId("G804"));
  // Five seconds of mock time outlast the alert. After that the screen is popped, and the
  // conversation and the local group record are both gone.
  env_.advance(5);
  driver.settle();
  EXPECT_NE(nav->topViewController(), chat);
  EXPECT_FALSE(manager_->getConversationByUserId("G804"));
  EXPECT_FALSE(KRGroupsManager::shareInstance().getGroupInfoByGid("804"));
}

TEST_F(GroupContext, OtherFailuresLeaveTheChatAsItWas) {
  knowGroup("805", 1);
  manager_->createConversationWithUserId("G805", std::string("Crew"));
  open("G805", "Crew");
  // Same steps and same waiting time as for a dissolved group, with only the error code changed.
  // This shows that the closing depends on the code and not on any failure of the request.
  ASSERT_NO_FATAL_FAILURE(answerLast("/group/show", failure("20001", "稍后再试")));
  env_.advance(5);
  driver.settle();
  EXPECT_EQ(nav->topViewController(), chat);
  EXPECT_TRUE(manager_->getConversationByUserId("G805"));
  EXPECT_EQ(chat->title(), "Crew");
}

TEST_F(GroupContext, UnionLeaderComesFromTheUnionRecord) {
  // The set-up is a function, so the records for a row are stored just before its chat opens. The
  // leader is checked without answering any request, which means it has to come from local records
  // alone.
  struct Case {
    const char* name;
    std::string peer;
    std::function<void()> setUp;
    std::optional<std::string> leader;
  };
  // A cat2 of 1 marks a union, whose creator is the leader. Group 812 has no such mark but names
  // 813 as its parent, so the leader is 813's creator, 30002. An unknown parent gives no leader,
  // and neither does a plain group, even though it has a creator.
  const Case cases[] = {
      {"a union", "G811", [this] { knowGroup("811", 2, 1, {{"creatorId", "30001"}}); }, "30001"},
      {"a group in a known union",
       "G812",
       [this] {
         knowGroup("813", 2, 1, {{"creatorId", "30002"}});
         knowGroup("812", 2, 0, {{"props", {{"parentId", "813"}}}});
       },
       "30002"},
      {"a group in an unknown union", "G814", [this] { knowGroup("814", 2, 0, {{"props", {{"parentId", "899"}}}}); },
       std::nullopt},
      {"a plain group", "G815", [this] { knowGroup("815", 1, 0, {{"creatorId", "30003"}}); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    open(c.peer, "x");
    EXPECT_EQ(chat->unionLeaderId, c.leader);
    nav->popViewController(false);
    driver.settle();
  }
}

// ---- The user's own marks and other members' nicknames ----

TEST_F(GroupContext, OwnPropsUpdateTheGroupAndOthersGetTheirGroupNickname) {
  knowGroup("820", 1);
  // Bob is stored under the gid "-1" and not under group 820. The reply about him further down
  // brings only a mark, so his avatar b1 can appear in the result only if the screen finds this
  // record and adds the nickname to it.
  manager_->setGroupMemberToLocalGcvs(
      [] {
        auto u = std::make_shared<KRUserInfo>();
        u->setUserInfoByJsonDic({{"id", "20002"}, {"name", "Bob"}, {"avatar", "b1"}});
        return u;
      }(),
      "-1");
  open("G820", "Crew");
  auto props = requestsTo("/groupuser/props");
  ASSERT_EQ(props.size(), 1u);
  // The request sent on opening is about the user's own marks. Those of other members are asked
  // for one uid at a time, as done further down.
  EXPECT_NE(props[0].params.find("uid=10001"), std::string::npos) << props[0].params;
  ASSERT_NO_FATAL_FAILURE(
      answerLast("/groupuser/props", ok({{"mark", "Captain"}, {"remind", "undisturb"}, {"show_mark", 1}})));
  ASSERT_TRUE(chat->groupInfo);
  EXPECT_EQ(chat->groupInfo->userMarkname().value_or(""), "Captain");
  EXPECT_TRUE(chat->groupInfo->bshowMark());
  EXPECT_EQ(chat->groupInfo->groupremind().value_or(""), "undisturb");
  // The flag tells that the marks differ from what the group held before. It is reset by hand
  // below, so that a second, equal reply can be seen to leave it false.
  EXPECT_TRUE(chat->groupInfo->bMarkChanged);
  EXPECT_TRUE(manager_->groupShowMark("820"));
  EXPECT_EQ(manager_->groupUserMark("820").value_or(""), "Captain");

  // The same marks again change nothing.
  chat->groupInfo->bMarkChanged = false;
  chat->getGroupUserExtendInfoFor(std::string(kUid));
  ASSERT_NO_FATAL_FAILURE(answerLast("/groupuser/props", ok({{"mark", "Captain"}, {"show_mark", 1}})));
  EXPECT_FALSE(chat->groupInfo->bMarkChanged);

  // Another member's mark becomes a nickname in the peer table and in the message manager, and
  // must not touch the user's own mark on the group.
  chat->getGroupUserExtendInfoFor(std::string("20002"));
  ASSERT_NO_FATAL_FAILURE(answerLast("/groupuser/props", ok({{"mark", "Bobby"}})));
  ASSERT_EQ(chat->peerUserInfoIdDic.count("20002"), 1u);
  auto bob = chat->peerUserInfoIdDic["20002"];
  EXPECT_EQ(bob->groupNickName.value_or(""), "Bobby");
  EXPECT_EQ(bob->avatarId.value_or(""), "b1");
  EXPECT_EQ(KRMsgManager::getSenderUserGroupNicknameBy("20002", "820").value_or(""), "Bobby");
  EXPECT_TRUE(chat->requestTags.empty() || requestsTo("/group/show").size() == 1u);

  // A failure is ignored.
  chat->getGroupUserExtendInfoFor(std::string(kUid));
  ASSERT_NO_FATAL_FAILURE(answerLast("/groupuser/props", failure("20001", "x")));
  EXPECT_EQ(chat->groupInfo->userMarkname().value_or(""), "Captain");
}

// ---- Members ----

TEST_F(GroupContext, FirstEntryFetchesTheMembersAndLaterEntriesUseTheCache) {
  open("G830", "temporary");
  ASSERT_TRUE(chat->bTempGroup);
  auto lists = requestsTo("/groupuser/list");
  ASSERT_EQ(lists.size(), 1u);
  // Every member: neither a role nor a count limits the list.
  EXPECT_EQ(lists[0].params.find("count="), std::string::npos) << lists[0].params;
  EXPECT_EQ(lists[0].params.find("role="), std::string::npos) << lists[0].params;
  // The stored count is raised on entry while the screen keeps the value from before it. The first
  // visit therefore stores 1 and sees 0, and the second visit sees 1.
  EXPECT_EQ(manager_->chatFiles().getGChatEnterCountBy("830"), 1);
  EXPECT_EQ(chat->iEnterCount, 0);
  answerLast("/groupuser/list", roles({member(kUid, "Me"), member("20002", "Bob"), member("20003", "Carol"),
                                   member("20002", "Bob again")}));
  // A fatal assertion inside a helper returns only from that helper, so the test has to stop
  // itself before it reads members that may not be there.
  if (HasFatalFailure()) return;
  ASSERT_EQ(chat->groupMemebers.size(), 3u) << "a uid once";
  EXPECT_EQ(chat->chatTopGrid->numberOfItems(), 3);
  EXPECT_TRUE(chat->isInChatGroup("20003"));
  EXPECT_FALSE(chat->isInChatGroup("20009"));
  // Cache writes are queued. Reading the cache before this flush could show it without the new
  // members, and the second entry below depends on them.
  manager_->flushGroupCacheWritesForTesting();
  EXPECT_EQ(manager_->getLocalGcvsByGid("830")->size(), 3u);
  EXPECT_TRUE(KRMsgManager::getMemberFromGroup("20003", "-1"));
  nav->popViewController(false);
  driver.settle();

  sent_.clear();
  open("G830", "temporary");
  // No reply is given on this entry, so the three members in the list and the strip can only come
  // from the cache.
  EXPECT_TRUE(requestsTo("/groupuser/list").empty());
  EXPECT_EQ(chat->iEnterCount, 1);
  EXPECT_EQ(chat->groupMemebers.size(), 3u);
  EXPECT_EQ(chat->chatTopGrid->numberOfItems(), 3);
  nav->popViewController(false);
  driver.settle();

  // Entered before, but nothing cached: asked again.
  manager_->chatFiles().setGChatEnterCountBy("831", 4);
  open("G831", "temporary");
  // A count above zero is not enough to skip the request. With an empty cache the strip would
  // otherwise stay empty on each later visit.
  EXPECT_EQ(requestsTo("/groupuser/list").size(), 1u);
}

TEST_F(GroupContext, MemberListFailuresAndLateRepliesKeepTheGrid) {
  open("G832", "temporary");
  // The tag is noted before the request is answered, because it is needed afterwards to check that
  // the list of pending requests has dropped it.
  const auto listTag = requestsTo("/groupuser/list").at(0).tag;
  ASSERT_NO_FATAL_FAILURE(answerLast("/groupuser/list", failure("20001", "x")));
  EXPECT_TRUE(chat->groupMemebers.empty());
  EXPECT_EQ(std::count(chat->requestTags.begin(), chat->requestTags.end(), listTag), 0) << "the failed request's tag is let go";

  // A reply that arrives after the screen left its navigation stack.
  chat->fetchGroupMemeberInfo();
  auto lists = requestsTo("/groupuser/list");
  ASSERT_EQ(lists.size(), 2u);
  // The reply handler is taken from the engine while the screen is still open, so that it can be
  // called by hand after the pop. The test still holds the screen itself, which is why its members
  // can be read at the end.
  auto late = engine_->getonAppServiceBlockByTag(lists.back().tag);
  ASSERT_TRUE(late);
  nav->popViewController(false);
  driver.settle();
  late(lists.back().tag, roles({member("20002", "Bob")}), std::nullopt);
  EXPECT_TRUE(chat->groupMemebers.empty());
}

TEST_F(GroupContext, MemberEventsUpdateGridCacheNameAndTitle) {
  open("G840", "temporary");
  ASSERT_NO_FATAL_FAILURE(
      answerLast("/groupuser/list", roles({member(kUid, "Me"), member("20002", "Bob"), member("20003", "Carol")})));
  manager_->flushGroupCacheWritesForTesting();
  auto delegate = std::make_shared<RecordingChatDelegate>();
  chat->chatDelegate = delegate;
  auto event = [&](int type, const std::string& uid, const std::string& name) {
    return msg("G840", type, json({{"user", {{"id", uid}, {"name", name}}}}).dump(), kT0, false, uid);
  };
  struct Step {
    const char* name;
    int type;
    std::string uid, userName;
    size_t members;
    bool inCache;
  };
  // The steps run on one chat and build on each other, starting from three members: Dave makes 4,
  // his second join keeps 4, Eve makes 5, her removal 4, Carol's leaving 3, and a stranger's
  // leaving changes nothing. The last column is about the member named in the step, not about the
  // whole cache.
  const Step steps[] = {
      {"Dave joins", ChatViewController::kGroupEventMemberJoined, "20004", "Dave", 4, true},
      {"Dave joins again", ChatViewController::kGroupEventMemberJoined, "20004", "Dave", 4, true},
      {"Eve joins", ChatViewController::kGroupEventMemberJoined, "20005", "Eve", 5, true},
      {"Eve is removed", ChatViewController::kGroupEventMemberRemoved, "20005", "Eve", 4, false},
      {"Carol leaves", ChatViewController::kGroupEventMemberLeft, "20003", "Carol", 3, false},
      {"a stranger leaves", ChatViewController::kGroupEventMemberLeft, "20099", "X", 3, false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    chat->handleDealWithGroupSysMsg(event(s.type, s.uid, s.userName));
    env_.runUntilIdle();
    EXPECT_EQ(chat->groupMemebers.size(), s.members);
    EXPECT_EQ(chat->chatTopGrid->numberOfItems(), static_cast<int>(s.members));
    EXPECT_EQ(KRMsgManager::getMemberFromGroup(s.uid, "840").has_value(), s.inCache);
    // The title is compared with the local name after each step, so the two cannot drift apart in
    // the middle of the sequence, even if they agree at the end.
    EXPECT_EQ(chat->title(), manager_->getLocalGnameByGid("840"));
  }
  // The remaining members are the user, Bob and Dave. The name built from them leaves the user out
  // and here puts Dave, who joined later, before Bob.
  EXPECT_EQ(chat->title(), "Dave、Bob");
  EXPECT_EQ(chat->conversation()->peerName().value_or(""), "Dave、Bob");
  ASSERT_FALSE(delegate->names.empty());
  EXPECT_EQ(delegate->names.back().value_or(""), "Dave、Bob");

  // Other system messages change nothing.
  chat->handleDealWithGroupSysMsg(event(KRMsgType::kGroupRoleChanged, "20002", "Bob"));
  EXPECT_EQ(chat->groupMemebers.size(), 3u);
}

// A member taken out of the group sends from the open chat: the service's
// refusal shows the text failed with the reason beside it, and the input bar
// says the user is no longer in the group in place of its controls, until
// the user joins again.
TEST_F(GroupContext, ARefusedTextOfARemovedMemberShowsFailedWithTheReasonAndLocksTheInput) {
  knowGroup("850", 1);
  open("G850", "登山队");
  ASSERT_TRUE(driver.tap(chat->growingTextView));
  ASSERT_TRUE(driver.typeText("我还能说话吗"));
  ASSERT_TRUE(driver.pressReturn());
  driver.settle();
  ASSERT_FALSE(chat->allMessages.empty());
  auto sent = chat->allMessages.back();
  ASSERT_TRUE(sent->isSender);
  EXPECT_FALSE(chat->inputLockedForLeftGroup());

  // The refusal is handed straight to the engine's callback. The tag worked out from the message
  // id ties it to this text, so a wrong tag would leave the message waiting instead of failed.
  engine_->onSendMsg(nullptr, static_cast<int32_t>(KRMsgManager::tagForMsgId(sent->msgId)), 0, std::nullopt,
                     makeYondaRefusal(403, "not a member"));
  env_.advance(1.0);  // the reason line is handed on with the pool's quiet spell
  driver.settle();

  // The row is searched by message id because the reason line is added after the text, which is
  // then no longer the last message.
  int row = -1;
  for (size_t i = 0; i < chat->allMessages.size(); ++i)
    if (chat->allMessages[i]->msgId == sent->msgId) row = static_cast<int>(i);
  ASSERT_GE(row, 0);
  auto cell = std::dynamic_pointer_cast<MyChatMsgCell>(cellAt(row));
  ASSERT_TRUE(cell);
  EXPECT_FALSE(cell->sendfailBtn->isHidden()) << "the text shows its failed mark";
  EXPECT_FALSE(cell->sendingIndicator->isAnimating());
  EXPECT_TRUE(driver.isShowing("你已不在该群组，消息没有发出"));
  EXPECT_EQ(chat->allMessages.back()->msgType, KRMsgType::kSystemLine) << "the reason comes after the text";
  EXPECT_TRUE(chat->inputLockedForLeftGroup());
  EXPECT_TRUE(driver.isShowing("你已不在该群组"));
  EXPECT_FALSE(chat->growingTextView->isFirstResponder());
  EXPECT_EQ(driver.findByAccessibilityLabel("input"), nullptr) << "no control of the bar is reachable";
  EXPECT_EQ(driver.findByAccessibilityLabel("talk"), nullptr);
  EXPECT_EQ(driver.findByAccessibilityLabel("more"), nullptr);
  screenshot("chat_group_left_refused_send");

  // Opened again, the chat still takes no input.
  nav->popViewController(false);
  driver.settle();
  open("G850", "登山队");
  // This is a new screen for the same group and no refusal has been given to it, so the lock must
  // come from state kept for the group and not from the earlier screen.
  EXPECT_TRUE(chat->inputLockedForLeftGroup());
  EXPECT_EQ(driver.findByAccessibilityLabel("input"), nullptr);

  // Back in the group: the bar is whole again.
  manager_->setGroupLeft("850", false);
  // The screen that is already open has to take up the change by itself. It is not opened again
  // before the input bar is checked.
  driver.settle();
  EXPECT_FALSE(chat->inputLockedForLeftGroup());
  EXPECT_FALSE(driver.isShowing("你已不在该群组"));
  EXPECT_NE(driver.findByAccessibilityLabel("input"), nullptr);
}

TEST_F(GroupContext, TheServicesNameSurvivesMemberEvents) {
  // A chat room the local name cache never held, as one just joined.
  knowGroup("842", 3);
  open("G842", "饭局");
  ASSERT_NO_FATAL_FAILURE(answerLast("/group/show", ok({{"gid", "842"}, {"name", "簋街小龙虾"}, {"cat1", 3}})));
  // A join normally leads to a name rebuilt from the members. Here the name from the reply must
  // win over that and also over the one the chat was opened with, both in the title and in the
  // local cache.
  chat->handleDealWithGroupSysMsg(msg("G842", ChatViewController::kGroupEventMemberJoined,
                                      json({{"user", {{"id", "20004"}, {"name", "Dave"}}}}).dump(), kT0, false));
  env_.runUntilIdle();
  EXPECT_EQ(chat->title(), "簋街小龙虾");
  EXPECT_EQ(manager_->getLocalGnameByGid("842"), "簋街小龙虾");
}

TEST_F(GroupContext, ANameTheUserChoseSurvivesMemberEvents) {
  open("G841", "temporary");
  ASSERT_NO_FATAL_FAILURE(
      answerLast("/groupuser/list", roles({member(kUid, "Me"), member("20002", "Bob"), member("20003", "Carol")})));
  manager_->flushGroupCacheWritesForTesting();
  // The name is set after the list has been handled, so it replaces the one made from the members.
  // Carol's leaving then gives the screen a reason to build a new name, which it must not do.
  manager_->setLocalGcvsNameByGid("841", std::string("Weekend trip"));
  chat->handleDealWithGroupSysMsg(
      msg("G841", ChatViewController::kGroupEventMemberLeft, json({{"user", {{"id", "20003"}}}}).dump(), kT0, false));
  EXPECT_EQ(manager_->getLocalGnameByGid("841"), "Weekend trip");
  EXPECT_EQ(chat->title(), "Weekend trip");
}

TEST_F(GroupContext, GridTapOpensTheMembersProfile) {
  open("G842", "temporary");
  ASSERT_NO_FATAL_FAILURE(answerLast("/groupuser/list", roles({member("20002", "Bob"), member("20003", "Carol")})));
  chat->showChatTopGrip(true);
  driver.settle();
  // The item rectangles depend on the grid's layout. Without this step the tap could be aimed at a
  // rectangle that is not yet in place.
  chat->chatTopGrid->layoutIfNeeded();
  // Index 1 is the second member of the reply, Carol, so this also checks that the strip keeps the
  // order of the list. Tapping the first item would not show a mistake in the index.
  ui::Rect item = chat->chatTopGrid->rectForItemAtIndex(1);
  chat->chatTopGrid->tapAtPoint({item.midX(), item.midY()});
  driver.settle();
  auto profile = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->className(), KRScreenFactories::kProfile);
  EXPECT_EQ(profile->args(KRScreenFactories::kProfile)->uid.value_or(""), "20003");
}

// ---- The strip ----

TEST_F(GroupContext, TitleTapTogglesTheStripInGroupChatsOnly) {
  knowGroup("850", 1);
  open("G850", "Crew");
  ASSERT_NO_FATAL_FAILURE(answerLast("/group/show", ok({{"gid", "850"}, {"name", "Crew"}, {"cat1", 1}})));
  ASSERT_TRUE(chat->chatTopView);
  EXPECT_FALSE(chat->bShowTop) << "the title set-up closes it";
  const double top = chat->chatTopView->frame().y();
  // While closed the strip has no height, so the message table starts exactly where the strip
  // does. That position is the base for the frames expected below.
  EXPECT_DOUBLE_EQ(chat->tableView->frame().y(), top);
  EXPECT_DOUBLE_EQ(chat->tableView->frame().maxY(), chat->toolbarContainerView->frame().y());

  const double container = chat->containerView->bounds().height();
  const double bar = chat->toolbarContainerView->frame().height();
  // Opening moves the table down by the strip's height and shortens it by the same amount, so its
  // lower edge stays in place above the input bar. Closing must undo both.
  for (bool open : {true, false}) {
    SCOPED_TRACE(open ? "opened" : "closed");
    ASSERT_TRUE(driver.tap(chat->titleLabel));
    double t = open ? ChatViewController::kChatTopHeight : 0;
    EXPECT_EQ(chat->bShowTop, open);
    // The frames are read straight after the tap, before the animation time has passed, so the
    // toggle has to set the final values at once. Time is advanced only at the end, to let one
    // toggle finish before the next tap.
    EXPECT_DOUBLE_EQ(chat->chatTopView->frame().height(), t);
    EXPECT_DOUBLE_EQ(chat->chatTopBgImg->frame().height(), t);
    EXPECT_DOUBLE_EQ(chat->tableView->frame().y(), top + t);
    EXPECT_DOUBLE_EQ(chat->tableView->frame().height(), container - t - bar - 2);
    EXPECT_EQ(chat->cloudExpressionView->frame(), chat->tableView->frame());
    env_.advance(ChatViewController::kChatTopToggleDuration);
    driver.settle();
  }
  nav->popViewController(false);
  driver.settle();

  open("20002", "Peer");
  ui::Rect before = chat->tableView->frame();
  ASSERT_TRUE(driver.tap(chat->titleLabel));
  EXPECT_FALSE(chat->bShowTop);
  EXPECT_EQ(chat->tableView->frame(), before);
}

TEST_F(GroupContext, GroupChatWithTheStripOpenIsPhotographed) {
  knowGroup("851", 1);
  open("G851", "Crew");
  ASSERT_NO_FATAL_FAILURE(answerLast("/group/show", ok({{"gid", "851"}, {"name", "周末徒步群"}, {"cat1", 1}})));
  std::vector<json> list = members(6);
  // The avatars are cached before the members join, so the strip has them at hand for the
  // photograph. The two alternating colours make neighbouring cells easy to tell apart.
  for (size_t i = 0; i < list.size(); ++i)
    cacheAvatar(list[i], i % 2 ? ui::Color::rgb255(70, 130, 180) : ui::Color::rgb255(230, 120, 60));
  for (const auto& m : list)
    chat->handleDealWithGroupSysMsg(msg("G851", ChatViewController::kGroupEventMemberJoined,
                                        json({{"user", m}}).dump(), kT0, false));
  deliver({text("G851", "大家周六早上八点集合。", kT0, false, "20010"),
           text("G851", "好的，我带水。", kT0 + 30, true)});
  ASSERT_TRUE(driver.tap(chat->titleLabel));
  env_.advance(1);
  driver.settle();
  EXPECT_TRUE(chat->bShowTop);
  EXPECT_EQ(chat->chatTopGrid->numberOfItems(), 6);
  screenshot("chat_group_member_strip");
}

// ---- The picture of a temporary group chat ----

TEST_F(GroupContext, TwelveCachedAvatarsMakeANineTilePictureWithoutDownloads) {
  std::vector<json> list = members(12);
  list.push_back(member(kUid, "Me", "mine"));
  for (const auto& m : list) cacheAvatar(m, ui::Color::rgb255(200, 30, 30));
  // A count of 1 together with a filled cache makes this look like a later visit, so opening loads
  // all 13 members without a list request to answer.
  manager_->chatFiles().setGChatEnterCountBy("860", 1);
  std::vector<std::shared_ptr<KRUserInfo>> cached;
  for (const auto& m : list) {
    auto u = std::make_shared<KRGroupMemberInfo>();
    u->setMemberInfoByDic(m);
    cached.push_back(u);
  }
  manager_->setLocalGcvsByGid("860", cached);
  manager_->flushGroupCacheWritesForTesting();
  open("G860", "temporary");
  ASSERT_EQ(chat->groupMemebers.size(), 13u);
  chat->notifyGroupAvatarChange();
  // The counter is read before the queued work runs, because finishing the picture sets it back to
  // zero. Of the 13 cached avatars only 9 are taken.
  EXPECT_EQ(chat->avatarComposer()->successCount, 9) << "the walk stops at the ninth picture";
  env_.runUntilIdle();
  auto picture = readPicture("860");
  ASSERT_TRUE(picture);
  EXPECT_DOUBLE_EQ(picture->size().width, ChatViewController::kGroupAvatarSide);
  EXPECT_DOUBLE_EQ(picture->size().height, ChatViewController::kGroupAvatarSide);
  EXPECT_EQ(tilesIn(*picture, 9), 9u);
  EXPECT_EQ(chat->avatarComposer()->successCount, 0);
  EXPECT_EQ(chat->avatarComposer()->failCount, 0);
}

TEST_F(GroupContext, MissingAndFailedAvatarsAreCountedSoThePictureStillMerges) {
  // The three numbers say how many members have a cached avatar, no address, or an address whose
  // download fails. With 3 cached and 2 without an address the picture has 3 tiles; with 2 cached
  // and 2 failing it has 2.
  struct Case {
    const char* name;
    int cached, missing, failing;
    size_t tiles;  // 0: no picture at all
  };
  const Case cases[] = {
      {"some without an address", 3, 2, 0, 3},
      {"some downloads fail", 2, 0, 2, 2},
      {"nobody has an address", 0, 4, 0, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string gid = std::to_string(870 + ++n);
    std::vector<std::shared_ptr<KRUserInfo>> cached;
    auto add = [&](json m) {
      auto u = std::make_shared<KRGroupMemberInfo>();
      u->setMemberInfoByDic(m);
      cached.push_back(u);
    };
    for (int i = 0; i < c.cached; ++i) {
      json m = member("2100" + std::to_string(i), "C", "c" + std::to_string(i));
      cacheAvatar(m, ui::Color::rgb255(20, 120, 20));
      add(m);
    }
    for (int i = 0; i < c.missing; ++i) add(member("2200" + std::to_string(i), "N"));
    // Nothing answers there: the download fails.
    for (int i = 0; i < c.failing; ++i) add(member("2300" + std::to_string(i), "F", "f" + std::to_string(i)));
    manager_->chatFiles().setGChatEnterCountBy(gid, 1);
    manager_->setLocalGcvsByGid(gid, cached);
    manager_->flushGroupCacheWritesForTesting();
    open("G" + gid, "temporary");
    chat->notifyGroupAvatarChange();
    // When no picture is expected the condition holds at once, since there is no file to wait for.
    // Otherwise the wait ends when the file appears, which needs every failed download to be
    // counted first.
    ASSERT_TRUE(waitTicking([&] { return c.tiles == 0 || base::file::exists(picturePath(gid)); }))
        << "downloads never finished " << chat->avatarComposer()->successCount << "/"
        << chat->avatarComposer()->failCount;
    env_.runUntilIdle();
    auto picture = readPicture(gid);
    if (c.tiles == 0) {
      EXPECT_FALSE(picture);
    } else {
      ASSERT_TRUE(picture);
      // The sampled places are those of a mosaic for the pictures obtained, not for all members,
      // so leaving gaps for the missing ones would not match the expected layout.
      EXPECT_EQ(tilesIn(*picture, c.tiles), c.tiles);
    }
    nav->popViewController(false);
    driver.settle();
  }
}

TEST_F(GroupContext, GridFirstEntryDrawsThePictureFromFiveLoadedCells) {
  std::vector<json> list = members(7);
  for (const auto& m : list) cacheAvatar(m, ui::Color::rgb255(30, 30, 200));
  open("G880", "temporary");
  auto delegate = std::make_shared<RecordingChatDelegate>();
  chat->chatDelegate = delegate;
  ASSERT_NO_FATAL_FAILURE(answerLast("/groupuser/list", roles(list)));
  // The strip has to be shown for its cells to load their avatars. On a first entry those loaded
  // cells are what the picture is made from, and it is drawn with 5 of the 7 members.
  chat->showChatTopGrip(true);
  driver.settle();
  env_.runUntilIdle();
  driver.settle();
  // An empty name among the delegate's calls is the signal that the picture changed, as opposed to
  // a call that carries a new title.
  ASSERT_TRUE(std::find(delegate->names.begin(), delegate->names.end(), std::nullopt) != delegate->names.end())
      << "lists are told to draw the picture again";
  auto picture = readPicture("880");
  ASSERT_TRUE(picture);
  EXPECT_EQ(tilesIn(*picture, 5), 5u);
}

TEST_F(GroupContext, OnlyPlainGroupIdsNameAPictureFile) {
  open("20002", "Peer");
  auto red = ui::Image::withColor(ui::Color::redColor(), {10, 10});
  // The folder is taken from the path of an ordinary id, so the check follows the manager's own
  // choice of place.
  const std::string folder = std::filesystem::path(picturePath("1")).parent_path().string();
  ASSERT_FALSE(folder.empty());
  for (const char* gid : {"..", "a/b", ""}) {
    SCOPED_TRACE(gid);
    chat->mergeAvatar({red}, gid);
    env_.runUntilIdle();
  }
  EXPECT_TRUE(!std::filesystem::exists(folder) || std::filesystem::is_empty(folder));
  // The same call with a plain id does write a file. Without this the empty folder above could
  // also mean that merging does nothing at all.
  chat->mergeAvatar({red}, "77");
  env_.runUntilIdle();
  EXPECT_TRUE(base::file::exists(picturePath("77")));
}

// ---- Pages of the group ----

TEST_F(GroupContext, GroupHomeAndTimelineOpenThroughTheFactories) {
  knowGroup("890", 1);
  open("G890", "Crew");
  chat->timeLineAction();
  driver.settle();
  auto timeline = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
  ASSERT_TRUE(timeline);
  EXPECT_EQ(timeline->className(), KRScreenFactories::kGroupTimeline);
  // The group record is checked for null before the next line reads its id, so a page opened
  // without one fails the test instead of crashing it.
  ASSERT_TRUE(timeline->args(KRScreenFactories::kGroupTimeline)->groupInfo);
  EXPECT_EQ(timeline->args(KRScreenFactories::kGroupTimeline)->groupInfo->groupId().value_or(""), "890");
  nav->popViewController(false);
  driver.settle();

}

// From a chat opened over the group's home page, the page is found again by
// the group it shows, whether a placeholder or the feature's own screen: no
// second page.
TEST_F(GroupContext, AnOpenHomePageIsFoundAgain) {
  using Home = test::RecordingScreen<KRScreenFactories::GroupHomeArgs>;
  // The placeholder goes first because nothing in the loop takes the registration back; in the
  // other order both passes would use the registered screen.
  for (bool registered : {false, true}) {
    SCOPED_TRACE(registered ? "the feature's screen" : "a placeholder");
    if (registered) Home::registerFor(KRScreenFactories::kGroupHome);
    knowGroup("890", 1);
    open("G890", "Crew");
    chat->gotoGroupHomeAction();
    driver.settle();
    auto home = nav->topViewController();
    ASSERT_EQ(home->className(), KRScreenFactories::kGroupHome);
    EXPECT_EQ(bool(std::dynamic_pointer_cast<Home>(home)), registered);
    // The group id is read from the page the same way in both passes, which is what lets the chat
    // recognise either kind of page.
    EXPECT_EQ(KRConversationScreen::groupIdOf(*home), "890");

    auto again = ChatViewController::make("G890", std::string("Crew"), std::nullopt);
    nav->pushViewController(again, false);
    driver.settle();
    size_t depth = nav->viewControllers().size();
    again->gotoGroupHomeAction();
    driver.settle();
    EXPECT_EQ(nav->topViewController(), home);
    // Counted from the first chat, the stack is chat, home, second chat. Going back to the open
    // page drops the second chat and leaves one entry fewer; pushing another page would have made
    // it one more.
    EXPECT_EQ(nav->viewControllers().size(), depth - 1);
  }
}

// ---- On the real queues ----

// The merge and the write run on a background queue from a copy of the
// pictures; the caller hears of it on the main queue. Bounded: fails
// instead of hanging when the write never lands.
TEST(GroupPictureThreadsTest, PictureIsWrittenInTheBackgroundFromACopy) {
  test::RealQueueAccount account;
  account.manager = KRMsgManager::shareInstancePtr();
  account.manager->login();
  auto chat = ChatViewController::make("G990", std::string("temporary"), std::nullopt);
  std::vector<std::shared_ptr<ui::Image>> pictures;
  for (int i = 0; i < 4; ++i) pictures.push_back(ui::Image::withColor(ui::Color::rgb255(10, 60 * i, 90), {16, 16}));
  std::atomic<bool> written{false};
  const auto mainThread = std::this_thread::get_id();
  std::thread::id writtenOn;
  chat->mergeAvatar(pictures, "990", [&] {
    // The thread id is stored before the flag is raised. Once the flag reads true the id is
    // complete, even if the callback came on an unexpected thread, which is the case the check
    // below is there to find.
    writtenOn = std::this_thread::get_id();
    written = true;
  });
  pictures.clear();  // the merge has its own copy
  // The callback arrives on the main queue, so the test has to keep that queue running while it
  // waits. Simply blocking this thread would hold back the very call it waits for.
  ASSERT_TRUE(base::MainQueue::shared().runFor(10, [&] { return written.load(); }));
  EXPECT_EQ(writtenOn, mainThread);
  const std::string path = KRMsgManager::getGroupChatAvatarPathBy("G990");
  auto bytes = base::file::readData(path);
  ASSERT_TRUE(bytes);
  auto picture = ui::Image::fromData(*bytes, ui::Screen::mainScreen().scale());
  ASSERT_TRUE(picture);
  EXPECT_DOUBLE_EQ(picture->size().width, ChatViewController::kGroupAvatarSide);
  EXPECT_DOUBLE_EQ(picture->size().height, ChatViewController::kGroupAvatarSide);
  // FF D8 are the two bytes that open a JPEG file. The size is tested first so that a shorter file
  // fails here without reading past its end.
  EXPECT_EQ(bytes->size() > 2 && (*bytes)[0] == 0xFF && (*bytes)[1] == 0xD8, true) << "a JPEG";
}

}  // namespace
}  // namespace parlix
