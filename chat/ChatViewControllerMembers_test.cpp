// Member actions from the avatars of the chat screen on mock time: which
// avatar opens the member sheet, what each sheet button does, the removal and
// its role checks, the mention, special attention and the quick strip.
#include <algorithm>
#include <mutex>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Views/KRUserOperationVc.h"
#include "chat/test/GroupChatScreenTest.h"
#include "data/KRChatFiles.h"
#include "data/KRGroupsManager.h"
#include "platform/base/Dispatch.h"
#include "gifts/GivingGiftsVc.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/GridView.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/Screen.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix {
namespace chat_view_controller_members_test {

using nlohmann::json;

// The tables below also spell these ids out inside expected parameters and lists, such as
// "add_list=20002", so a change here needs the same change there.
constexpr const char* kGid = "901";
constexpr const char* kBob = "20002";
constexpr const char* kCarol = "20003";

using test::RecordingChatDelegate;

// Opens a group chat with known members and rows, acts through real taps or direct calls to the
// screen, then reads the recorded requests from sent_ and answers them with answerLast. Replies
// come when a test gives them, so the state between request and reply can be checked.
class MemberActions : public test::GroupChatScreenTest {
 protected:
 public:
  // Public and static because the test on the real queues at the end builds its members with it,
  // outside this fixture. Without an avatar argument the key is left out instead of being sent
  // empty.
  static json member(const std::string& uid, const std::string& name, const std::string& avatar = "") {
    json m = {{"id", uid}, {"name", name}, {"nickname", name}, {"role", 0}};
    if (!avatar.empty()) m["avatar"] = avatar;
    return m;
  }
  // Built as a group member, so the member fields of the dictionary are read, but handed out as
  // the base type that the caches take.
  static std::shared_ptr<KRUserInfo> record(const json& dict) {
    auto m = std::make_shared<KRGroupMemberInfo>();
    m->setMemberInfoByDic(dict);
    return m;
  }

  // A plain group (or a union, cat2 1) where the user has `role`, with Bob
  // and Carol in its member cache and rows from Bob, Carol and the user.
  void openGroup(int role, int cat2 = 0, const std::string& gid = kGid) {
    // The group record goes in before the screen opens, since the screen takes the user's role
    // from it and the sheet's remove button depends on that role.
    KRGroupsManager::shareInstance().addGroupInfo(
        test::groupFromDic({{"gid", gid}, {"name", "Crew"}, {"cat1", 1}, {"cat2", cat2}, {"role", role}}));
    manager_->setGroupMemberToLocalGcvs(record(member(kBob, "Bob")), gid);
    manager_->setGroupMemberToLocalGcvs(record(member(kCarol, "Carol")), gid);
    // Finishes the pending cache writes, so the screen opened below starts with both members
    // stored.
    manager_->flushGroupCacheWritesForTesting();
    ASSERT_NO_FATAL_FAILURE(storeRows("G" + gid));
    open("G" + gid, "Crew");
  }
  // The times are one second apart and fix the order the tests rely on: row 0 is Bob's, row 1
  // Carol's and row 2 the user's own.
  void storeRows(const std::string& peer) {
    store({text(peer, "from Bob", kT0, false, kBob), text(peer, "from Carol", kT0 + 1, false, kCarol),
           text(peer, "mine", kT0 + 2, true)});
  }

  // Taps the avatar of a row; the sheet it opened, if any.
  std::shared_ptr<KRUserOperationVc> tapAvatarOfRow(int row) {
    auto cell = cellAt(row);
    // EXPECT and not ASSERT, because a function that returns a value cannot use the fatal form;
    // the null return lets the caller stop.
    EXPECT_TRUE(cell) << "row " << row;
    if (!cell) return nullptr;
    EXPECT_TRUE(driver.tap(cell->roundAvatar));
    return chat->operationView;
  }
  // Searches the views of the key window, so it tells what is displayed. The screen's
  // operationView is just the pointer it holds.
  bool sheetOnScreen() const {
    auto key = driver.keyWindow();
    if (!key) return false;
    const auto& views = key->subviews();
    return std::any_of(views.begin(), views.end(),
                       [](const auto& v) { return std::dynamic_pointer_cast<KRUserOperationVc>(v) != nullptr; });
  }
  // Gives false for a null sheet, a missing button or a failed tap, so a test can pass
  // tapAvatarOfRow's result straight in and assert once.
  bool tapSheetButton(const std::shared_ptr<KRUserOperationVc>& sheet, int tag) {
    auto button = sheet ? sheet->buttonWithTag(tag) : nullptr;
    return button && driver.tap(button);
  }

  // The two reply shapes the screen tells apart: apistatus 1 with a result, or 0 with the code and
  // text of the error inside the result.
  static json ok(json result) { return {{"apistatus", 1}, {"result", std::move(result)}}; }
  static json failure(const std::string& code, const std::string& text) {
    return {{"apistatus", 0}, {"result", {{"error_code", code}, {"error", text}}}};
  }
  static bool has(const std::string& params, const std::string& part) {
    return params.find(part) != std::string::npos;
  }
  // The newest alert's text, or an empty string when none is up; tests compare with "" to state
  // that nothing was shown.
  std::string alertMessage() const {
    auto alerts = ui::AlertView::visibleAlerts();
    return alerts.empty() ? std::string() : alerts.back()->message();
  }
};

// ---- Which avatar opens what ----

TEST_F(MemberActions, ReceivedGroupRowsOpenTheSheetWithTheMembersCard) {
  ASSERT_NO_FATAL_FAILURE(openGroup(3));
  // The field is focused first, so that losing the focus shows that opening the sheet closed the
  // input panels.
  chat->growingTextView->becomeFirstResponder();
  auto sheet = tapAvatarOfRow(1);
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheetOnScreen());
  ASSERT_TRUE(chat->tapavatarUserInfo);
  EXPECT_EQ(chat->tapavatarUserInfo->uid.value_or(""), kCarol);
  EXPECT_TRUE(driver.isShowing("Carol")) << driver.dump();
  EXPECT_FALSE(chat->growingTextView->isFirstResponder()) << "the input panels close";
  screenshot("chat_member_sheet");

  // A touch outside the card closes it and forgets the member; a late action does nothing.
  // Below the card.
  driver.tapAt({sheet->bounds().midX(), sheet->bounds().maxY() - 10});
  EXPECT_FALSE(sheetOnScreen());
  EXPECT_FALSE(chat->tapavatarUserInfo);
  EXPECT_FALSE(chat->operationView);
  // Row 5 would change the text and row 2 would send a request, so the two checks together show
  // that both late presses were ignored.
  const size_t before = sent_.size();
  chat->userOperationSheetClickAt({3, 5});
  chat->userOperationSheetClickAt({3, 2});
  EXPECT_EQ(sent_.size(), before);
  EXPECT_EQ(chat->growingTextView->text(), "");
}

// Own rows, unions and the other view types never show the sheet (their
// profiles are checked below).
TEST_F(MemberActions, OwnUnionAndOtherViewAvatarsOpenNoSheet) {
  // In the stored rows, 0 is Bob's and 2 the user's own. The role is 3 throughout, so the missing
  // sheet is not a matter of rights.
  struct Case {
    const char* name;
    int cat2;
    int viewType;
    int row;
  };
  const Case cases[] = {
      {"own row in a group", 0, 0, 2},
      {"member row in a union", 1, 0, 0},
      {"member row in the found-message view", 0, 1, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives 911, 912 and 913: a group of its own for each case, so no rows or members carry over
    // from the one before.
    const std::string gid = std::to_string(910 + ++n);
    KRGroupsManager::shareInstance().addGroupInfo(
        test::groupFromDic({{"gid", gid}, {"name", "Crew"}, {"cat1", 1}, {"cat2", c.cat2}, {"role", 3}}));
    ASSERT_NO_FATAL_FAILURE(storeRows("G" + gid));
    if (c.viewType == 1) {
      auto found = text("G" + gid, "from Bob", kT0, false, kBob);
      // The fourth argument, a message, opens the chat as the found-message view, whose type is
      // not 0.
      show(ChatViewController::make("G" + gid, std::string("Crew"), std::nullopt, found));
    } else {
      open("G" + gid, "Crew");
    }
    // Set by hand, because tapAvatarAt goes by the conversation type of the screen and does not
    // look at cat2.
    if (c.cat2 == 1) chat->setConversationType(KRConversationInfo::kTypeSubscription);
    // A row past the end makes tapAvatarAt return quietly, and the checks below would then pass
    // without testing anything.
    ASSERT_GT(chat->allMessages.size(), static_cast<size_t>(c.row));
    // Enters below the hit test, so the row counts even where no touch could reach its avatar.
    chat->tapAvatarAt({0, c.row});
    driver.settle();
    EXPECT_FALSE(chat->operationView);
    EXPECT_FALSE(sheetOnScreen());
    nav->popToRootViewController(false);
    driver.settle();
  }
}

// Needs the profile page opened by openProfileFor.
TEST_F(MemberActions, OwnUnionOneToOneAndOtherViewAvatarsOpenTheProfile) {
  // A peer that starts with 'G' is a group, with the id after that letter; otherwise it is the
  // other person of a one-to-one chat.
  struct Case {
    const char* name;
    std::string peer;
    int cat2;
    int viewType;
    std::string uid;  // whose row is tapped, and whose profile opens
  };
  const Case cases[] = {
      {"own row in a group", "G921", 0, 0, kUid},
      {"member row in a union", "G922", 1, 0, kBob},
      {"member row in the found-message view", "G923", 0, 1, kCarol},
      {"peer row of a one-to-one chat", kBob, 0, 0, kBob},
      {"own row of a one-to-one chat", kBob, 0, 0, kUid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.peer[0] == 'G') {
      KRGroupsManager::shareInstance().addGroupInfo(test::groupFromDic(
          {{"gid", c.peer.substr(1)}, {"name", "Crew"}, {"cat1", 1}, {"cat2", c.cat2}, {"role", 3}}));
      ASSERT_NO_FATAL_FAILURE(storeRows(c.peer));
    } else {
      // A one-to-one chat needs no group record: one row from Bob and one of the user's own are
      // enough for both cases.
      ASSERT_NO_FATAL_FAILURE(store({text(c.peer, "hi", kT0, false, kBob), text(c.peer, "mine", kT0 + 2, true)}));
    }
    if (c.viewType == 1)
      show(ChatViewController::make(c.peer, std::string("Crew"), std::nullopt,
                                    text(c.peer, "from Bob", kT0, false, kBob)));
    else
      open(c.peer, "Crew");
    if (c.cat2 == 1) chat->setConversationType(KRConversationInfo::kTypeSubscription);
    // Finds the first row of the wanted person. Own messages are recognised by isSender and
    // counted as kUid, the same distinction tapAvatarAt makes; the others go by their sender. If
    // none matches, row stays -1 and the assertion below names the uid.
    int row = -1;
    for (size_t i = 0; i < chat->allMessages.size() && row < 0; ++i) {
      const auto& m = chat->allMessages[i];
      if ((m->isSender ? std::string(kUid) : m->senderUserId.value_or("")) == c.uid) row = static_cast<int>(i);
    }
    ASSERT_GE(row, 0) << "no row of " << c.uid;
    chat->tapAvatarAt({0, row});
    driver.settle();
    auto profile = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->className(), KRScreenFactories::kProfile);
    EXPECT_EQ(profile->args(KRScreenFactories::kProfile)->uid.value_or(""), c.uid);
    nav->popToRootViewController(false);
    driver.settle();
  }
}

// Needs the profile page opened by openProfileFor.
TEST_F(MemberActions, SheetProfileButtonOpensTheMembersProfile) {
  // Role 1 is enough, since looking at a profile needs no rights in the group. Tag 30 is section
  // 3, row 0.
  ASSERT_NO_FATAL_FAILURE(openGroup(1));
  ASSERT_TRUE(tapSheetButton(tapAvatarOfRow(0), 30));
  auto profile = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->className(), KRScreenFactories::kProfile);
  EXPECT_EQ(profile->args(KRScreenFactories::kProfile)->uid.value_or(""), kBob);
}

// ---- The sheet's buttons ----

TEST_F(MemberActions, EachSheetButtonDoesItsRowsAction) {
  // The check runs after the press and gets the group's id, because each case has its own group
  // and some expect that id in a request or in the new chat.
  struct Case {
    const char* name;
    int tag;
    std::function<void(const std::string& gid)> check;
  };
  const Case cases[] = {
      {"row 1 does nothing", 31,
       [this](const std::string& gid) {
         // Row 1 has no action, so the traces of the other actions are looked for and must be
         // missing: requests, an alert, a new page and text in the field.
         EXPECT_TRUE(requestsTo("/groupuser/update_attention").empty());
         EXPECT_TRUE(requestsTo("/groupuser/del").empty());
         EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
         EXPECT_EQ(nav->topViewController(), chat);
         EXPECT_EQ(chat->growingTextView->text(), "");
       }},
      {"attention on", 32,
       [this](const std::string& gid) {
         auto sent = requestsTo("/groupuser/update_attention");
         ASSERT_EQ(sent.size(), 1u);
         EXPECT_TRUE(has(sent[0].params, "gid=" + gid)) << sent[0].params;
         // Bob is not followed at the start, so the press has to ask for an addition and leave him
         // out of the removals.
         EXPECT_TRUE(has(sent[0].params, "add_list=20002")) << sent[0].params;
         EXPECT_FALSE(has(sent[0].params, "remove_list=20002")) << sent[0].params;
       }},
      {"removal asks first", 33,
       [this](const std::string& gid) {
         // At this point the question is up and the uid waits in preRemoveUserID, but nothing has
         // been sent; the request belongs to the confirmation.
         EXPECT_EQ(alertMessage(), ChatViewController::kRemoveMemberQuestion);
         EXPECT_EQ(chat->preRemoveUserID, kBob);
         EXPECT_TRUE(requestsTo("/groupuser/del").empty());
       }},
      {"private chat", 34,
       [this](const std::string& gid) {
         auto pushed = std::dynamic_pointer_cast<ChatViewController>(nav->topViewController());
         ASSERT_TRUE(pushed);
         // The old chat is of the same class, so the cast alone would also succeed if nothing had
         // been pushed.
         ASSERT_NE(pushed, chat);
         EXPECT_EQ(pushed->peerId, kBob);
         EXPECT_EQ(pushed->sourceType.value_or(""), "group");
         EXPECT_EQ(pushed->sourceValue.value_or(""), gid);
       }},
      {"mention", 35, [this](const std::string& gid) { EXPECT_EQ(chat->growingTextView->text(), "@Bob "); }},
      {"gift", 36,
       [this](const std::string& gid) {
         ASSERT_TRUE(chat->givingGiftsVc);
         // The gift page must have received the member whose avatar was tapped, both the uid and
         // the name.
         EXPECT_EQ(chat->givingGiftsVc->receiverMarkID().value_or(""), kBob);
         EXPECT_EQ(chat->givingGiftsVc->receiverName().value_or(""), "Bob");
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, because the checks count requests and one left from the case before
    // would be counted too.
    sent_.clear();
    const std::string gid = std::to_string(980 + ++n);
    ASSERT_NO_FATAL_FAILURE(openGroup(3, 0, gid));
    auto sheet = tapAvatarOfRow(0);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(tapSheetButton(sheet, c.tag));
    EXPECT_FALSE(sheetOnScreen()) << "a press closes the sheet";
    // The action runs after the sheet has closed and still needs the member, so a press must not
    // forget it the way a touch outside the card does.
    EXPECT_TRUE(chat->tapavatarUserInfo) << "and keeps the member for the action";
    c.check(gid);
    // The removal case leaves its question on the screen; cancelling it lets the next case start
    // without an alert.
    if (!ui::AlertView::visibleAlerts().empty()) driver.tapAlertButton(ChatViewController::kCancelTitle);
    nav->popToRootViewController(false);
    driver.settle();
  }
}

TEST_F(MemberActions, PrivateChatSourceFollowsTheGroupKind) {
  // The group fields are laid over a common base, so a case names just what makes its kind.
  struct Case {
    const char* name;
    json group;
    std::string type, value;
  };
  const Case cases[] = {
      {"group", {{"cat1", 1}}, "group", "931"},
      {"union", {{"cat1", 1}, {"cat2", 1}}, "uni_group", "931"},
      {"chat room", {{"cat1", 3}, {"props", {{"related_object_id", "77"}}}}, "uni_group", "77"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(openGroup(1, 0, "931"));
    // The same group is opened in each case and its record then replaced, because privateChatWith
    // reads the kind from groupInfo when it is called. For the chat room, cat1 3 with related id
    // 77 gives "uni_group" and "77" instead of 931.
    chat->groupInfo = test::groupFromDic([&] {
      json d = {{"gid", "931"}, {"name", "Crew"}};
      d.update(c.group);
      return d;
    }());
    // The member is set directly and the row pressed without a sheet, as this test is about the
    // source of the new chat alone.
    chat->tapavatarUserInfo = chat->getPeerChatUserInfoByUid(std::string(kBob));
    chat->userOperationSheetClickAt({3, 4});
    driver.settle();
    auto pushed = std::dynamic_pointer_cast<ChatViewController>(nav->topViewController());
    ASSERT_TRUE(pushed && pushed != chat);
    EXPECT_EQ(pushed->sourceType.value_or(""), c.type);
    EXPECT_EQ(pushed->sourceValue.value_or(""), c.value);
    nav->popToRootViewController(false);
    driver.settle();
  }
}

TEST_F(MemberActions, OnlyTheSheetsSectionActs) {
  ASSERT_NO_FATAL_FAILURE(openGroup(3));
  ASSERT_TRUE(tapAvatarOfRow(0));
  // {2, 5} has the mention's row and {4, 3} the removal's, both in another section; {3, 9} has the
  // right section but a row without an action. Role 3 matters here: without it the removal would
  // be refused anyway.
  for (ui::IndexPath ip : {ui::IndexPath(2, 5), ui::IndexPath(4, 3), ui::IndexPath(3, 9)}) {
    chat->userOperationSheetClickAt(ip);
    driver.settle();
  }
  EXPECT_EQ(chat->growingTextView->text(), "");
  EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
  EXPECT_TRUE(requestsTo("/groupuser/del").empty());
}

// ---- Removal ----

TEST_F(MemberActions, RemoveButtonAndRequestFollowTheRole) {
  // The roles 1 to 4 cover both sides of kRoleMayRemove: 2 is still refused and 3 is the first
  // that may remove.
  struct Case {
    const char* name;
    int role;
    bool allowed;
  };
  const Case cases[] = {
      {"member", 1, false},
      {"VIP", 2, false},
      {"administrator", 3, true},
      {"owner", 4, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sent_.clear();
    ASSERT_NO_FATAL_FAILURE(openGroup(c.role, 0, std::to_string(940 + ++n)));
    auto sheet = tapAvatarOfRow(0);
    ASSERT_TRUE(sheet);
    // First the button's visibility, then the press itself: the screen checks the role again in
    // askRemoveMember, whatever the sheet shows.
    EXPECT_EQ(sheet->buttonWithTag(KRUserOperationVc::kDeleteTag)->isHidden(), !c.allowed);
    // The request itself is checked too, even without the button.
    chat->userOperationSheetClickAt({3, 3});
    driver.settle();
    EXPECT_EQ(!ui::AlertView::visibleAlerts().empty(), c.allowed);
    // A refused request must leave no uid behind, or a later confirmation could send it.
    EXPECT_EQ(chat->preRemoveUserID, c.allowed ? kBob : "");
    if (c.allowed) {
      ASSERT_TRUE(driver.tapAlertButton(ChatViewController::kAlertOkTitle));
      auto sent = requestsTo("/groupuser/del");
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_TRUE(has(sent[0].params, "gid=" + std::to_string(940 + n))) << sent[0].params;
      EXPECT_TRUE(has(sent[0].params, "uid=20002")) << sent[0].params;
      // Empty as soon as the request is sent, before a reply comes, because removeGroupMemebers
      // takes the uid out at its start.
      EXPECT_EQ(chat->preRemoveUserID, "");
    }
    EXPECT_TRUE(requestsTo("/groupuser/del").size() == (c.allowed ? 1u : 0u));
    nav->popToRootViewController(false);
    driver.settle();
  }
}

TEST_F(MemberActions, ARoleLostBeforeTheConfirmationSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(openGroup(3));
  ASSERT_TRUE(tapSheetButton(tapAvatarOfRow(0), KRUserOperationVc::kDeleteTag));
  ASSERT_EQ(alertMessage(), ChatViewController::kRemoveMemberQuestion);
  // Lowered on the record the screen already holds while the question is up, so it is the second
  // role check, in removeGroupMemebers, that has to stop the request.
  chat->groupInfo->setRole(2);
  ASSERT_TRUE(driver.tapAlertButton(ChatViewController::kAlertOkTitle));
  EXPECT_TRUE(requestsTo("/groupuser/del").empty());
  EXPECT_EQ(chat->preRemoveUserID, "") << "cleared in every case";
  // A confirmation forced later finds nothing waiting.
  chat->groupInfo->setRole(3);
  // With the role restored, the empty uid is the one thing left to stop this call.
  chat->removeGroupMemebers();
  EXPECT_TRUE(requestsTo("/groupuser/del").empty());
}

// The role may arrive from the service after the rows were drawn: the sheet
// follows the role the screen has when it opens.
TEST_F(MemberActions, RemoveButtonFollowsARoleThatArrivedAfterTheRows) {
  ASSERT_NO_FATAL_FAILURE(openGroup(1));
  // The rows were drawn under role 1, so a sheet that followed their flag would hide the button.
  chat->groupInfo->setRole(3);
  auto sheet = tapAvatarOfRow(0);
  ASSERT_TRUE(sheet);
  EXPECT_FALSE(sheet->buttonWithTag(KRUserOperationVc::kDeleteTag)->isHidden());
}

TEST_F(MemberActions, RemovalRepliesUpdateTheGroupOrTellTheFailure) {
  // Taken from the same function the screen uses for a missing reply, so the expected alert
  // follows its wording.
  const std::string network = utils::KRUIUtils::getLocalErrorMsgWithJsonRet(std::nullopt).value_or("");
  struct Case {
    const char* name;
    std::optional<json> reply;
    std::string alert;  // empty: success
  };
  // The failures differ in where the text comes from: a refusal brings the service's own words, a
  // missing reply the local network message. Both follow the same opening words of the failure
  // format.
  const Case cases[] = {
      {"success", ok(json::object()), ""},
      {"refused", failure("29999", "not allowed here"), "删除成员失败 not allowed here"},
      {"no reply", std::nullopt, "删除成员失败 " + network},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string gid = std::to_string(950 + ++n);
    ASSERT_NO_FATAL_FAILURE(openGroup(3, 0, gid));
    // Records the names the screen passes on. A success tells the group's name even when it has
    // not changed, so an empty record means the success path was not taken.
    auto delegate = std::make_shared<RecordingChatDelegate>();
    chat->chatDelegate = delegate;
    ASSERT_TRUE(tapSheetButton(tapAvatarOfRow(0), KRUserOperationVc::kDeleteTag));
    ASSERT_TRUE(driver.tapAlertButton(ChatViewController::kAlertOkTitle));
    ASSERT_NO_FATAL_FAILURE(answerLast("/groupuser/del", c.reply));
    // Bob stays cached exactly when an alert is expected; Carol must stay in either case, which
    // shows that one member was taken out and not the whole group.
    EXPECT_EQ(KRMsgManager::getMemberFromGroup(kBob, gid).has_value(), !c.alert.empty());
    EXPECT_TRUE(KRMsgManager::getMemberFromGroup(kCarol, gid).has_value());
    EXPECT_EQ(alertMessage(), c.alert);
    EXPECT_EQ(delegate->names.empty(), !c.alert.empty()) << "the title is told only on success";
    if (!c.alert.empty()) driver.tapAlertButton(ChatViewController::kAlertOkTitle);
    nav->popToRootViewController(false);
    driver.settle();
  }
}

TEST_F(MemberActions, TheRemovalFinishesAfterTheScreenWasLeft) {
  ASSERT_NO_FATAL_FAILURE(openGroup(3));
  ASSERT_TRUE(tapSheetButton(tapAvatarOfRow(0), KRUserOperationVc::kDeleteTag));
  ASSERT_TRUE(driver.tapAlertButton(ChatViewController::kAlertOkTitle));
  // Read while the request is at hand, since after the screen has gone the tag is the way to reach
  // its block.
  const int32_t tag = requestsTo("/groupuser/del").back().tag;
  std::weak_ptr<ChatViewController> weak = chat;
  nav->popToRootViewController(false);
  driver.settle();
  // Drops the test's own reference. With the screen off the navigation stack as well, what still
  // holds it is the block of the pending removal.
  chat.reset();
  env_.runUntilIdle();
  EXPECT_FALSE(weak.expired()) << "the pending removal keeps the screen";
  auto block = engine_->getonAppServiceBlockByTag(tag);
  ASSERT_TRUE(block) << "leaving the screen does not withdraw the removal";
  // Plays the reply by hand: the block is taken out of the engine first and then called with a
  // success.
  engine_->removeOnAppServiceBlockForTag(tag);
  block(tag, ok(json::object()), std::nullopt);
  // The block holds the screen, so letting go of this copy allows the screen to be freed before
  // the cache is checked.
  block = nullptr;
  env_.runUntilIdle();
  EXPECT_FALSE(KRMsgManager::getMemberFromGroup(kBob, kGid).has_value());
}

TEST_F(MemberActions, RemovingFromATemporaryChatRenamesItAndRebuildsItsPicture) {
  const std::string gid = "960";
  // The third argument is the avatar, needed here because the group's picture is put together from
  // the members' pictures.
  std::vector<json> list = {member(kUid, "Me", "mine"), member(kBob, "Bob", "bob"), member(kCarol, "Carol", "carol")};
  std::vector<std::shared_ptr<KRUserInfo>> cached;
  for (const auto& m : list) {
    KRGroupMemberInfo info;
    // The colours tell whose avatar was drawn: after Carol's removal the picture should show Bob,
    // and a blue centre would mean somebody else.
    info.setMemberInfoByDic(m);
    // Bob red, the others blue.
    const ui::Color color = m["id"] == kBob ? ui::Color::rgb255(200, 30, 30) : ui::Color::rgb255(30, 30, 200);
    // Stored under the address of the small avatar, so the picture can be drawn from the cache
    // without fetching anything.
    ASSERT_TRUE(ui::ImageCache::shared().store(info.smallAvatarUrl().value_or(""),
                                               ui::Image::withColor(color, {20, 20})->pngData()));
    cached.push_back(record(m));
    // Senders of a temporary chat are looked up among the known users.
    manager_->setGroupMemberToLocalGcvs(record(m), "-1");
  }
  manager_->chatFiles().setGChatEnterCountBy(gid, 1);
  manager_->setLocalGcvsByGid(gid, cached);
  // The stored name equals the one built from the members, so the chat counts as automatically
  // named and has to be renamed by the removal.
  manager_->setLocalGcvsNameByGid(gid, KRMsgManager::getTempGroupNameByGid(gid));
  manager_->flushGroupCacheWritesForTesting();
  ASSERT_NO_FATAL_FAILURE(storeRows("G" + gid));
  open("G" + gid, "temporary");
  ASSERT_TRUE(chat->bTempGroup);
  ASSERT_EQ(chat->groupMemebers.size(), 3u);
  // Set by hand, as no group record with a role was added for this chat; without it the sheet
  // would hide the button and the request would be refused.
  chat->groupInfo->setRole(4);
  const std::string picturePath =
      KRMsgManager::getGroupChatAvatarPathBy(KRCommonUtils::GroupChatIdFromGroupId(gid));
  // Deleted so that a file found at the end must have been drawn after the removal.
  base::file::remove(picturePath);

  // Row 1 is Carol's, hence uid 20003 in the request and Bob as the one left beside the user.
  ASSERT_TRUE(tapSheetButton(tapAvatarOfRow(1), KRUserOperationVc::kDeleteTag));
  ASSERT_TRUE(driver.tapAlertButton(ChatViewController::kAlertOkTitle));
  auto sent = requestsTo("/groupuser/del");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(has(sent[0].params, "uid=20003")) << sent[0].params;
  ASSERT_NO_FATAL_FAILURE(answerLast("/groupuser/del", ok(json::object())));
  env_.runUntilIdle();

  // Three members less one. The strip above the chat has to show the same number as the list.
  EXPECT_EQ(chat->groupMemebers.size(), 2u);
  EXPECT_EQ(chat->chatTopGrid->numberOfItems(), 2);
  // The automatic name leaves the user out, so with two members it is the other one's name. Title,
  // stored name and conversation must agree on it.
  EXPECT_EQ(chat->title(), "Bob");
  EXPECT_EQ(manager_->getLocalGnameByGid(gid), "Bob");
  EXPECT_EQ(chat->conversation()->peerName().value_or(""), "Bob");
  // The picture is drawn again, from the one other member left: Bob's.
  auto bytes = base::file::readData(picturePath);
  ASSERT_TRUE(bytes && !bytes->empty());
  auto picture = ui::Image::fromData(*bytes, ui::Screen::mainScreen().scale());
  ASSERT_TRUE(picture);
  const ui::Color centre = picture->pixelAt(picture->pixelWidth() / 2, picture->pixelHeight() / 2);
  // Bob's red is 200 of 255, about 0.78, and his blue 30 of 255, about 0.12. The others have these
  // two the other way round, so the limits 0.7 and 0.3 separate them with room for small changes
  // in drawing.
  EXPECT_GT(centre.red, 0.7);
  EXPECT_LT(centre.blue, 0.3);
}

// ---- Mention ----

TEST_F(MemberActions, MentionAppendsToTheEditedTextOrTheKeptDraft) {
  // Field and draft differ on purpose in the editing case ("typed" and "old"), so the result shows
  // which of them was continued.
  struct Case {
    const char* name;
    bool editing;
    std::string field, draft;
    bool voice;
    std::string expected;
  };
  const Case cases[] = {
      {"not editing: the kept draft", false, "", "kept", false, "kept@Bob "},
      {"editing: the field's text", true, "typed", "old", false, "typed@Bob "},
      {"nothing yet", false, "", "", false, "@Bob "},
      {"voice input: back to text", false, "", "said", true, "said@Bob "},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(openGroup(1, 0, std::to_string(970 + ++n)));
    // The sheet is opened before the input is set up, because opening it closes the panels and
    // would take away the focus the editing case needs.
    auto sheet = tapAvatarOfRow(0);
    ASSERT_TRUE(sheet);
    chat->setShowTalk(c.voice);
    chat->growingTextView->setText(c.field);
    chat->draftTextMsg = c.draft;
    if (c.editing) chat->growingTextView->becomeFirstResponder();
    ASSERT_TRUE(tapSheetButton(sheet, 35));
    EXPECT_EQ(chat->growingTextView->text(), c.expected);
    // The draft must match the field, as switchToTextInput and the next mention outside editing
    // both start from the draft.
    EXPECT_EQ(chat->draftTextMsg, c.expected);
    EXPECT_TRUE(chat->growingTextView->isFirstResponder());
    // Text input must be showing at the end in all four cases; for the voice case this is the
    // switch back, for the others nothing changes.
    EXPECT_FALSE(chat->showTalk());
    EXPECT_FALSE(chat->growingTextView->isHidden());
    nav->popToRootViewController(false);
    driver.settle();
  }
}

TEST_F(MemberActions, MentionUsesTheGroupNicknameWhereTheGroupShowsThem) {
  ASSERT_NO_FATAL_FAILURE(openGroup(1));
  // The screen asks for the group's properties when it opens. The answer with show_mark 1 is what
  // turns on nicknames within the group.
  auto props = requestsTo("/groupuser/props");
  ASSERT_FALSE(props.empty());
  ASSERT_NO_FATAL_FAILURE(answerLast("/groupuser/props", ok({{"show_mark", 1}})));
  ASSERT_TRUE(manager_->groupShowMark(kGid));
  // Stored again over the record from openGroup, this time with a group nickname. The mention
  // looks the member up when it is pressed, so it finds the new record.
  auto bob = record(member(kBob, "Bob"));
  bob->groupNickName = "Captain";
  manager_->setGroupMemberToLocalGcvs(bob, kGid);
  manager_->flushGroupCacheWritesForTesting();
  ASSERT_TRUE(tapSheetButton(tapAvatarOfRow(0), 35));
  EXPECT_EQ(chat->growingTextView->text(), "@Captain ");
}

// ---- Special attention ----

TEST_F(MemberActions, AttentionButtonAddsOrRemovesAndKeepsTheList) {
  // The stored list decides the direction of the request, and the reply decides what is stored
  // afterwards, so each case gives both.
  struct Case {
    const char* name;
    std::string listed;  // the stored list before
    std::optional<json> reply;
    std::string param;    // what the request carries
    std::string storedAfter;
  };
  // With a list in the reply that list is stored as it is: "20003,20002" becomes "20003". Without
  // one the change is made to the cached list, and "20003" becomes "20003,20002". A refusal leaves
  // the list untouched.
  const Case cases[] = {
      {"add", "", ok({{"attentions", json::array({kBob})}}), "add_list=20002", "20002"},
      {"remove", "20003,20002", ok({{"attentions", json::array({kCarol})}}), "remove_list=20002", "20003"},
      {"add, reply without the list", "20003", ok(json::object()), "add_list=20002", "20003,20002"},
      {"refused", "", failure("20703", "no"), "add_list=20002", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sent_.clear();
    const std::string gid = std::to_string(990 + ++n);
    // Stored before the chat opens, since the row's flag comes from this list and the press asks
    // for its opposite. In the "remove" case Bob (20002) is listed, so the request carries
    // remove_list.
    KRGroupsManager::shareInstance().setAttentionsByGroupId(gid, KRGroupsManager::Text(c.listed));
    ASSERT_NO_FATAL_FAILURE(openGroup(1, 0, gid));
    // Draws the rows again, so their flags match the stored list before the avatar is tapped.
    chat->tableView->reloadData();
    driver.settle();
    ASSERT_TRUE(tapSheetButton(tapAvatarOfRow(0), KRUserOperationVc::kAttentionTag));
    auto sent = requestsTo("/groupuser/update_attention");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(has(sent[0].params, c.param)) << sent[0].params;
    ASSERT_NO_FATAL_FAILURE(answerLast("/groupuser/update_attention", c.reply));
    EXPECT_EQ(KRGroupsManager::shareInstance().getAttentionsByGroupId(gid).value_or(""), c.storedAfter);
    nav->popToRootViewController(false);
    driver.settle();
  }
}

// ---- Quick strip ----

TEST_F(MemberActions, ClosingThePanelsClosesAnOpenQuickStripOnly) {
  ASSERT_NO_FATAL_FAILURE(openGroup(1));
  // Two received rows, so that closing one strip can be told from closing whatever strip is
  // visible.
  auto bob = std::dynamic_pointer_cast<OthersChatMsgCell>(cellAt(0));
  auto carol = std::dynamic_pointer_cast<OthersChatMsgCell>(cellAt(1));
  ASSERT_TRUE(bob && carol);
  // Nothing open: nothing changes, not even a strip shown by other means.
  carol->quickButtonsContainer->setHidden(false);
  // With no currentShowQuickMsg the closing returns at once, so Carol's container, shown here by
  // hand, stays visible.
  chat->hideChatBottomToolBar();
  EXPECT_FALSE(carol->quickButtonsContainer->isHidden());
  chat->onButtonClickedWithTag(3);
  EXPECT_TRUE(sent_.empty() || requestsTo("/groupuser/del").empty());
  // An open strip closes with the panels.
  chat->currentShowQuickMsg = chat->allMessages[0];
  bob->quickButtonsContainer->setHidden(false);
  // Now the message of row 0 is remembered; its row is found again by message id and the container
  // of that cell is hidden.
  chat->hideChatBottomToolBar();
  EXPECT_TRUE(bob->quickButtonsContainer->isHidden());
  EXPECT_FALSE(chat->currentShowQuickMsg);
}

}  // namespace
}  // namespace parlix

namespace parlix {
namespace chat_view_controller_members_test {

// On the real queues (no mock time): a confirmed removal from a temporary
// chat updates the strip and title on the main queue and has the picture
// written on the background queue; bounded waits fail instead of hanging.
TEST(ChatViewControllerMembersThreadsTest, RemovalFromATemporaryChatRedrawsItsPictureOffTheMainQueue) {
  test::RealQueueAccount account;
  std::vector<KorvaleEngine::ShortRequest> sent;
  // Requests may be recorded on another thread here, so the engine and this test share one lock
  // for the list.
  std::mutex sentMutex;
  auto engine = test::makeRecordingOfflineEngine(sent, &sentMutex);
  DeploymentSettings::overrideForTests({{"platforms", {{"1", {{"imageBaseUrl", "http://127.0.0.1:9"}}}}}});
  // Binds to the account's own member, so the manager used here and the one the account holds are
  // the same pointer.
  auto& manager = account.manager = KRMsgManager::shareInstancePtr();
  manager->login();

  const std::string gid = "965";
  std::vector<std::shared_ptr<KRUserInfo>> cached;
  // The same colours as in the test on mock time: Bob red, the user and Carol blue.
  for (const auto& [uid, color] : {std::pair{std::string("10001"), ui::Color::rgb255(30, 30, 200)},
                                   std::pair{std::string(kBob), ui::Color::rgb255(200, 30, 30)},
                                   std::pair{std::string(kCarol), ui::Color::rgb255(30, 30, 200)}}) {
    auto m = MemberActions::record(MemberActions::member(uid, "N" + uid, "a" + uid));
    ASSERT_TRUE(ui::ImageCache::shared().store(m->smallAvatarUrl().value_or(""),
                                               ui::Image::withColor(color, {20, 20})->pngData()));
    cached.push_back(m);
    manager->setGroupMemberToLocalGcvs(m, "-1");
  }
  manager->chatFiles().setGChatEnterCountBy(gid, 1);
  manager->setLocalGcvsByGid(gid, cached);
  manager->flushGroupCacheWritesForTesting();

  auto chat = ChatViewController::make("G" + gid, std::string("temporary"), std::nullopt);
  auto nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
  auto window = ui::Window::make();
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  nav->pushViewController(chat, false);
  // Lets the real main queue run for a moment, so the screen can load its members before they are
  // counted.
  base::MainQueue::shared().runFor(0.2);
  ASSERT_TRUE(chat->bTempGroup);
  ASSERT_EQ(chat->groupMemebers.size(), 3u);
  chat->groupInfo->setRole(4);
  const std::string picturePath =
      KRMsgManager::getGroupChatAvatarPathBy(KRCommonUtils::GroupChatIdFromGroupId(gid));
  base::file::remove(picturePath);

  chat->tapavatarUserInfo = chat->getPeerChatUserInfoByUid(std::string(kCarol));
  ASSERT_TRUE(chat->tapavatarUserInfo);
  // Puts the uid where the question would have left it and goes straight to the confirmation,
  // without an alert on the real queues.
  chat->preRemoveUserID = kCarol;
  chat->removeGroupMemebers();
  int32_t tag = -1;
  {
    // Locked just for the search. The scope ends before the block is called, so the engine can
    // record further requests meanwhile.
    std::lock_guard lock(sentMutex);
    for (const auto& r : sent)
      if (r.url == "/groupuser/del") tag = r.tag;
  }
  // Still -1 if no removal was sent, for instance because the role check had refused it.
  ASSERT_NE(tag, -1);
  auto block = engine->getonAppServiceBlockByTag(tag);
  ASSERT_TRUE(block);
  engine->removeOnAppServiceBlockForTag(tag);
  block(tag, nlohmann::json{{"apistatus", 1}, {"result", nlohmann::json::object()}}, std::nullopt);
  block = nullptr;

  // Checked before the main queue runs again: the list and the title change within the block's own
  // call, and just the picture comes later.
  EXPECT_EQ(chat->groupMemebers.size(), 2u);
  EXPECT_EQ(chat->title(), "N20002");
  // Asks again until the picture is right, for ten seconds at the longest. A file that is missing,
  // empty or not yet readable counts as "not yet" and not as a failure, since the background queue
  // may still be writing it.
  EXPECT_TRUE(base::MainQueue::shared().runFor(10, [&] {
    auto bytes = base::file::readData(picturePath);
    if (!bytes || bytes->empty()) return false;
    auto picture = ui::Image::fromData(*bytes, ui::Screen::mainScreen().scale());
    if (!picture) return false;
    ui::Color c = picture->pixelAt(picture->pixelWidth() / 2, picture->pixelHeight() / 2);
    return c.red > 0.7 && c.blue < 0.3;
  })) << "Bob's picture never written";

  // The screen and window are taken down and the queue runs once more, so work still waiting ends
  // inside this test.
  nav->popViewController(false);
  window->setRootViewController(nullptr);
  base::MainQueue::shared().runFor(0.1);
  // The coloured avatars would otherwise stay in the shared cache for the tests that follow.
  ui::ImageCache::shared().clearMemory();
  ui::ImageCache::shared().clearDisk();
}

}  // namespace
}  // namespace parlix
