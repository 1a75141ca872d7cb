// Group chats open on a signed-in client against the local service: a
// temporary group chat's members come from the service, and when a member
// leaves, the service's member event renames the chat and draws its picture
// again; a group renamed elsewhere retitles the open chat.
#include <gtest/gtest.h>

#include <unistd.h>

#include <httplib.h>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Controllers/KRShellHooks.h"
#include "chat/ChatViewController.h"
#include "chat/test/ChatServiceTest.h"
#include "data/KRGroupsManager.h"
#include "platform/base/Json.h"
#include "platform/ui/Label.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/Device.h"
#include "platform/ui/GridView.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/GroupMemberEvents.h"
#include "service/ServiceHost.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace chat_view_controller_group_e2e_test {

// Each account pairs the login that signIn takes with the uid under which the store and the chat's
// member list know that person.
constexpr const char* kAccountA = "13900000071";
constexpr const char* kUidA = "30071";
constexpr const char* kAccountB = "13900000072";
constexpr const char* kUidB = "30072";
constexpr const char* kAccountC = "13900000073";
constexpr const char* kUidC = "30073";

// Seeds a three-person group into the service before anyone signs in: Alice creates it, Bob and
// Carol are added. The id that the store hands out is kept in groupId_, which the helpers and the
// test use afterwards.
class GroupChatEndToEndTest : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    startWithAccounts("groupchat",
                      {{kAccountA, "pass-a", kUidA, "Alice"}, {kAccountB, "pass-b", kUidB, "Bob"},
                       {kAccountC, "pass-c", kUidC, "Carol"}},
                      [this](service::ServiceStore& store) {
                        // The avatar names must match those later given to cacheAvatar, because
                        // the picture cache is keyed by a url made from uid and avatar name.
                        store.updateUser(kUidB, {{"avatar", "bob1"}});
                        store.updateUser(kUidC, {{"avatar", "carol1"}});
                        groupId_ = store.createGroup(kUidA, {{"name", ""}, {"cat1", 0}});
                        // A failed ASSERT here returns from this lambda only, not from SetUp;
                        // googletest still skips the test body once SetUp has recorded a fatal
                        // failure.
                        ASSERT_TRUE(store.addMember(groupId_, kUidB));
                        ASSERT_TRUE(store.addMember(groupId_, kUidC));
                      });
  }
  // The image cache is shared by the whole process and also kept on disk, so both layers are
  // emptied or the coloured avatars would reach later tests.
  void TearDown() override {
    ui::ImageCache::shared().clearMemory();
    ui::ImageCache::shared().clearDisk();
    ChatServiceTest::TearDown();
  }

  // The member's avatar in the picture cache, one colour.
  void cacheAvatar(const std::string& uid, const std::string& avatar, const ui::Color& color) {
    KRGroupMemberInfo m;
    m.setMemberInfoByDic({{"id", uid}, {"avatar", avatar}});
    // Stored as encoded PNG bytes under the url that KRGroupMemberInfo gives for this member.
    ASSERT_TRUE(ui::ImageCache::shared().store(m.smallAvatarUrl().value_or(""),
                                               ui::Image::withColor(color, {20, 20})->pngData()));
  }

  // Reads the group's picture file afresh on each call, so a redraw shows up without reopening the
  // chat. Null means the file is missing or still empty, which lets a wait poll it.
  ui::ImagePtr groupPicture() {
    auto bytes = base::file::readData(
        KRMsgManager::getGroupChatAvatarPathBy(KRCommonUtils::GroupChatIdFromGroupId(groupId_)));
    if (!bytes || bytes->empty()) return nullptr;
    return ui::Image::fromData(*bytes, ui::Screen::mainScreen().scale());
  }

  std::string groupId_;
};

// Alice's client stays open throughout. The picture and title are first checked with both others
// present, then Carol is removed on the service and the same things are checked again with Bob
// alone.
TEST_F(GroupChatEndToEndTest, AMemberLeavingRenamesTheChatAndRedrawsItsPicture) {
  // An ASSERT inside a helper leaves only that helper, so the wrapper is what stops the test when
  // signing in fails.
  ASSERT_NO_FATAL_FAILURE(signIn(kAccountA, "pass-a", kUidA));
  ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  // Red and blue are far enough apart for one pixel to tell whose avatar was drawn.
  const ui::Color bob = ui::Color::rgb255(220, 40, 40), carol = ui::Color::rgb255(40, 40, 220);
  // Both avatars go into the cache before openChat, since the first entry already draws the group
  // picture.
  ASSERT_NO_FATAL_FAILURE(cacheAvatar(kUidB, "bob1", bob));
  ASSERT_NO_FATAL_FAILURE(cacheAvatar(kUidC, "carol1", carol));

  // No title is passed, so the names checked below have to come from the fetched members.
  openChat("G" + groupId_, std::nullopt);
  ASSERT_TRUE(chat->bTempGroup);

  // The first entry asks the service for the members and draws both others.
  ASSERT_TRUE(waitTicking([&] { return chat->groupMemebers.size() == 3 && groupPicture(); }));
  driver.settle();
  // The grid counts Alice herself, while the title is checked only for the two others.
  EXPECT_EQ(chat->chatTopGrid->numberOfItems(), 3);
  auto before = groupPicture();
  ASSERT_TRUE(before);
  EXPECT_DOUBLE_EQ(before->size().width, ChatViewController::kGroupAvatarSide);
  const std::string twoNames = chat->title();
  // Only the presence of each name is checked, so the order in the title is left open.
  EXPECT_NE(twoNames.find("Bob"), std::string::npos) << twoNames;
  EXPECT_NE(twoNames.find("Carol"), std::string::npos) << twoNames;

  // Carol leaves: the service puts the event into the members' group folders
  // and the channel delivers it to this client.
  ASSERT_TRUE(host_->store().removeMember(groupId_, kUidC));
  // Announced after the store change, so the service already holds two members when the event goes
  // out.
  service::announceGroupMemberChange(*host_->context(), groupId_, kUidC, kUidC, false);

  // The streamed lambda runs only if the wait fails, so it lists the message rows as they stood at
  // that point.
  ASSERT_TRUE(waitTicking([&] { return chat->groupMemebers.size() == 2; })) << [&] {
    std::string out = std::to_string(chat->groupMemebers.size()) + " members; rows:";
    for (const auto& m : chat->allMessages) out += " " + std::to_string(m->msgType) + ":" + m->msgBody().value_or("");
    return out;
  }();
  EXPECT_FALSE(chat->isInChatGroup(kUidC));
  EXPECT_EQ(chat->title(), "Bob");
  // The new name must reach the manager's local record as well as the open chat, and Carol's
  // stored membership must be gone.
  EXPECT_EQ(manager_->getLocalGnameByGid(groupId_), "Bob");
  EXPECT_FALSE(KRMsgManager::getMemberFromGroup(kUidC, groupId_));
  // Only Bob is left in the picture.
  ASSERT_TRUE(waitTicking([&] {
    // Polled because the file may still hold the earlier picture when the member list shrinks.
    // Bob's red 220/255 is about 0.86 and his blue 40/255 about 0.16, so he passes both limits;
    // Carol's values are the reverse and fail both.
    auto p = groupPicture();
    if (!p) return false;
    ui::Color c = p->pixelAt(p->pixelWidth() / 2, p->pixelHeight() / 2);
    return c.red > 0.7 && c.blue < 0.3;
  })) << [&] {
    auto p = groupPicture();
    if (!p) return std::string("no picture");
    ui::Color c = p->pixelAt(p->pixelWidth() / 2, p->pixelHeight() / 2);
    return std::to_string(p->pixelWidth()) + " px, centre " + std::to_string(c.red) + "," + std::to_string(c.green) +
           "," + std::to_string(c.blue) + " members " + std::to_string(chat->groupMemebers.size());
  }();
}

// A public group's chat open on one member's client while another member
// renames the group on the service: the service's 31004 event retitles the
// open chat; a change of the introduction alone leaves the title.
using nlohmann::json;

constexpr const char* kRenameAccountA = "13900000081";
constexpr const char* kRenameUidA = "30081";
constexpr const char* kRenameAccountB = "13900000082";
constexpr const char* kRenameUidB = "30082";

// Alice creates the group but Bob is the one signed in, so each change Alice makes reaches the
// open chat from outside.
class ChatTitleEndToEndTest : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    startWithAccounts("chattitle",
                      {{kRenameAccountA, "pass-a", kRenameUidA, "Alice"}, {kRenameAccountB, "pass-b", kRenameUidB, "Bob"}},
                      [this](service::ServiceStore& store) {
                        groupId_ = store.createGroup(kRenameUidA, {{"name", "夜跑"}, {"cat1", 2}, {"intra", "周三"}});
                        ASSERT_TRUE(store.addMember(groupId_, kRenameUidB));
                      });
  }
  void TearDown() override {
    ChatServiceTest::TearDown();
    // The test adds a group to this shared manager, and purging it keeps that record from the next
    // test.
    KRGroupsManager::purgeSharedInstance();
  }
  // Sends a form post as Alice without a client of hers: each call opens a new session in the
  // store and uses its token. No response fails the test and gives a null json; an unparsable body
  // gives a discarded value, not an exception.
  json postAsA(const std::string& path, const httplib::Params& params) {
    httplib::Client c("127.0.0.1", host_->apiPort());
    c.set_read_timeout(5, 0);
    auto r = c.Post(path, {{"Authorization", "MAuth " + host_->store().openSession(kRenameUidA).token}}, params);
    EXPECT_TRUE(r);
    return r ? json::parse(r->body, nullptr, false) : json();
  }
  size_t propertyEvents() {
    size_t n = 0;
    // The comparison adds 1 for each matching row and 0 for the others.
    for (const auto& m : chat->allMessages) n += m->msgType == KRMsgType::kGroupPropertyChanged;
    return n;
  }
  std::string groupId_;
};

// Two updates are posted, each changing one field: first the introduction, then the name.
TEST_F(ChatTitleEndToEndTest, ARenameElsewhereRetitlesTheOpenChat) {
  ASSERT_NO_FATAL_FAILURE(signIn(kRenameAccountB, "pass-b", kRenameUidB));
  ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  // A joined group, as the group list keeps it.
  auto joined = std::make_shared<KRGroupInfo>();
  // The test keeps its own pointer to this record so that it can check at the end that the rename
  // reached it.
  joined->setGroupInfoByDic({{"gid", groupId_}, {"name", "夜跑"}, {"cat1", 2}, {"role", 1}});
  KRGroupsManager::shareInstance().addGroupInfo(joined);
  openChat("G" + groupId_, std::string("夜跑"));
  ASSERT_TRUE(chat->titleLabel);
  EXPECT_EQ(chat->titleLabel->text(), "夜跑");

  // Only the introduction: the event arrives, the title stays.
  ASSERT_EQ(postAsA("/group/update_basic", {{"gid", groupId_}, {"name", "夜跑"}, {"intra", "周四"}}).value("apistatus", 0),
            1);
  // Waiting for the event row comes first; checked straight after the post, an unchanged title
  // would prove nothing.
  ASSERT_TRUE(waitTicking([&] { return propertyEvents() == 1; }));
  EXPECT_EQ(chat->titleLabel->text(), "夜跑");

  // The introduction repeats the value just set, so the name is the only difference. A reply
  // without apistatus reads as 0 and fails.
  ASSERT_EQ(postAsA("/group/update_basic", {{"gid", groupId_}, {"name", "夜骑"}, {"intra", "周四"}}).value("apistatus", 0),
            1);
  ASSERT_TRUE(waitTicking([&] { return chat->titleLabel->text() == "夜骑"; })) << chat->titleLabel->text();
  EXPECT_EQ(chat->conversation()->peerName(), "夜骑");
  // One row from the introduction change and one from the rename.
  EXPECT_EQ(propertyEvents(), 2u);
  EXPECT_EQ(joined->name(), "夜骑") << "the joined record follows too";
}

}  // namespace
}  // namespace parlix
