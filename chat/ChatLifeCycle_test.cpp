// The chat screen coming and going: drafts and the input mode kept between
// visits, the background, the back button and what closing leaves behind.
#include <gtest/gtest.h>

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "chat/test/ChatScreenTest.h"
#include "data/KRChatFiles.h"
#include "data/KRContactsManager.h"
#include "data/KRGroupsManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextView.h"

namespace parlix::test {
namespace chat_life_cycle_test {

// Drafts pass through two doors here: the chat screen, which loads them on appearing and saves
// them on disappearing, and files(), with which a test seeds or reads the stored value directly.
// Screens are released in the middle of a test on purpose, since tearDown runs from the
// destructor.
class ChatLifeCycleTest : public ChatScreenTest {
 protected:
  KRChatFiles& files() { return manager_->chatFiles(); }

  // Leaves the chat with the title bar's back button, as a person does.
  void leaveByBack() {
    // An ASSERT in a helper only returns from the helper, so callers wrap this in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(driver.tap(chat->topLeftBtn));
    // The draft is written in didDisappear, so the pop has to finish before a test reads the
    // store.
    driver.settle();
    env_.runUntilIdle();
  }
  void reopen(const std::string& peer, const std::string& name) {
    // The old screen goes first, so that its tearDown does not run while a new chat is showing the
    // same conversation.
    chat.reset();
    env_.runUntilIdle();
    open(peer, name);
  }
  static void addGroup(const nlohmann::json& dic) {
    KRGroupsManager::shareInstance().addGroupInfo(groupFromDic(dic));
  }
};

TEST_F(ChatLifeCycleTest, DraftTypedComesBackAfterLeavingAndReopensTheKeyboard) {
  // The stored message keeps the conversation alive: tearDown removes one that has none, and the
  // reopened chat needs it.
  ASSERT_NO_FATAL_FAILURE(store({text("20002", "hi", kT0, false)}));
  open("20002", "Peer");
  ASSERT_TRUE(driver.tap(chat->growingTextView));
  ASSERT_TRUE(driver.typeText("half a thought"));
  chat->view()->endEditing(true);
  ASSERT_NO_FATAL_FAILURE(leaveByBack());
  EXPECT_EQ(files().getDraftMsgFrom("20002"), "half a thought");
  EXPECT_FALSE(files().talkTagForChatInupt("20002"));

  reopen("20002", "Peer");
  EXPECT_EQ(chat->growingTextView->text(), "half a thought");
  // loadDraft asks for focus at once; if that is refused it sets keyboardPending_ and didAppear
  // asks again.
  EXPECT_TRUE(chat->growingTextView->isFirstResponder());
  EXPECT_TRUE(chat->emotionSendBtn->isEnabled());
}

// Both cases still load the text; loadDraft only skips the focus request, once for the
// conversation type and once for isEmbedded().
TEST_F(ChatLifeCycleTest, DraftInAUnionOrEmbeddedChatKeepsTheKeyboardClosed) {
  struct Case {
    const char* name;
    bool union_;
    bool embedded;
  } cases[] = {{"union", true, false}, {"embedded", false, true}};
  addGroup({{"id", "77"}, {"name", "Club"}, {"cat2", 1}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Seeded inside the loop because a leaving screen saves its own input over the stored draft.
    files().saveDraftMsg(std::string("kept"), "G77");
    // A true tag would make loadDraft return before it fills the input, and the text check below
    // would fail.
    files().saveChatInputTag(false, "G77");
    auto screen = ChatViewController::make("G77", std::string("Club"), std::nullopt);
    if (c.union_) screen->setConversationType(KRConversationInfo::kTypeSubscription);
    // Declared outside the if so that the host lives on while the embedded screen is shown.
    std::shared_ptr<ui::ViewController> host;
    if (c.embedded) {
      host = std::make_shared<ui::ViewController>();
      screen->setOwnerViewController(host);
    }
    show(screen);
    EXPECT_EQ(chat->growingTextView->text(), "kept");
    EXPECT_FALSE(chat->growingTextView->isFirstResponder());
    chat.reset();
    window.reset();
    nav.reset();
    env_.runUntilIdle();
  }
}

TEST_F(ChatLifeCycleTest, VoiceModeComesBackOnlyForPeersWhoMayHearIt) {
  // A peer who does not follow the user reopens in text mode; one who does
  // and a group reopen in voice mode.
  struct Case {
    const char* peer;
    // Unset means no contact is added, as for the group.
    std::optional<bool> followMe;
    bool voice;
  } cases[] = {{"20902", false, false}, {"20903", true, true}, {"G88", std::nullopt, true}};
  addGroup({{"id", "88"}, {"name", "Team"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer);
    ASSERT_NO_FATAL_FAILURE(store({text(c.peer, "hi", kT0, false)}));
    files().saveDraftMsg(std::string("typed before"), c.peer);
    files().saveChatInputTag(true, c.peer);
    if (c.followMe) {
      auto contact = std::make_shared<KRUserInfo>();
      contact->uid = c.peer;
      contact->followMe = *c.followMe;
      // A null peerInfo allows voice, so 20902 needs a real contact with followMe false to reach
      // text mode.
      KRContactsManager::shareInstance().addFollowingContact(contact);
    }
    show(ChatViewController::make(c.peer, std::string("Peer"), std::nullopt));
    // The contacts manager is shared by later tests: these contacts go again.
    KRContactsManager::purgeSharedInstance();
    EXPECT_EQ(chat->showTalk(), c.voice);
    // The stored voice tag makes loadDraft return before setText, even when voice is refused, so
    // the draft is checked in draftTextMsg and not in the input.
    EXPECT_EQ(chat->draftTextMsg, "typed before");
    EXPECT_EQ(chat->audioRecBtn->isHidden(), !c.voice);
    chat.reset();
    window.reset();
    nav.reset();
    env_.runUntilIdle();
  }
}

TEST_F(ChatLifeCycleTest, VoiceModeIsStoredWithTheTextTypedBeforeIt) {
  ASSERT_NO_FATAL_FAILURE(store({text("20002", "hi", kT0, false)}));
  open("20002", "Peer");
  ASSERT_TRUE(driver.tap(chat->growingTextView));
  ASSERT_TRUE(driver.typeText("before voice"));
  chat->view()->endEditing(true);
  chat->setShowTalk(true);
  ASSERT_NO_FATAL_FAILURE(leaveByBack());
  // In voice mode saveDraft stores draftTextMsg instead of the input's text, so this fails if the
  // typed text never got there.
  EXPECT_EQ(files().getDraftMsgFrom("20002"), "before voice");
  EXPECT_TRUE(files().talkTagForChatInupt("20002"));
}

// A non-zero view type makes both loadDraft and saveDraft return early. The input never receives
// "mine", so a save would replace it with something else.
TEST_F(ChatLifeCycleTest, SpecialViewsOfAConversationLeaveItsDraftAlone) {
  ASSERT_NO_FATAL_FAILURE(store({text("20002", "hi", kT0, false)}));
  files().saveDraftMsg(std::string("mine"), "20002");
  for (int viewType : {1, 3}) {
    SCOPED_TRACE(viewType);
    open("20002", "Peer", viewType);
    nav->popViewController(false);
    driver.settle();
    EXPECT_EQ(files().getDraftMsgFrom("20002"), "mine");
    chat.reset();
    env_.runUntilIdle();
  }
}

TEST_F(ChatLifeCycleTest, NoChatBackgroundShowsPlainLightGrey) {
  ASSERT_NO_FATAL_FAILURE(store({text("20002", "hi", kT0, false)}));
  open("20002", "Peer");
  ASSERT_TRUE(chat->chatBgView);
  EXPECT_FALSE(chat->chatBgView->image());
  // Written as numbers, so a change to kPlainBackgroundWhite shows up here.
  EXPECT_EQ(chat->chatBgView->backgroundColor(), ui::Color::rgb255(236, 236, 236));
  // Behind the table, so the rows stay on top.
  EXPECT_EQ(chat->containerView->subviews().front(), chat->chatBgView);
}

TEST_F(ChatLifeCycleTest, ClosingAnEmptyConversationTakesItOffTheListButNotAChatRoom) {
  struct Case {
    const char* name;
    std::string peer;
    bool withMessage;
    bool chatRoom;
    bool stays;
  } cases[] = {
      {"empty one-to-one", "20005", false, false, false},
      {"one-to-one with a message", "20006", true, false, true},
      {"empty chat room", "G99", false, true, true},
  };
  addGroup({{"id", "99"}, {"name", "Room"}, {"cat1", 3}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.withMessage) deliver({text(c.peer, "hi", kT0, false)});
    open(c.peer, "Peer");
    // Setting the type after opening is early enough, because tearDown reads it only when the
    // screen is destroyed.
    if (c.chatRoom) chat->setConversationType(KRConversationInfo::kTypeChatRoom);
    // Without this check, a conversation that never existed would pass as removed.
    ASSERT_TRUE(manager_->getConversationByUserId(c.peer));
    ASSERT_NO_FATAL_FAILURE(leaveByBack());
    // Popping is not enough: the test's own reference keeps the screen, and so its tearDown,
    // waiting.
    chat.reset();
    env_.runUntilIdle();
    EXPECT_EQ(manager_->getConversationByUserId(c.peer) != nullptr, c.stays);
  }
}

TEST_F(ChatLifeCycleTest, BackSetsThePopFlagAndGoesOnlyOnceFromTheOrdinaryChat) {
  ASSERT_NO_FATAL_FAILURE(store({text("20002", "hi", kT0, false)}));
  open("20002", "Peer");
  ASSERT_NO_FATAL_FAILURE(leaveByBack());
  // The popped chat is still held by the test, so its flags can be read.
  EXPECT_TRUE(chat->bPopToParent);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  // A disappearance happens once per appearance.
  EXPECT_TRUE(chat->bViewDisappear);
  // willDisappear clears currentCvs only while it still points at this chat's conversation.
  EXPECT_EQ(manager_->currentCvs, nullptr);
}

TEST_F(ChatLifeCycleTest, DeletedGroupPopsTheChatOnItsNextAppearance) {
  addGroup({{"id", "88"}, {"name", "Team"}});
  ASSERT_NO_FATAL_FAILURE(store({text("G88", "hi", kT0, false)}));
  open("G88", "Team");
  // A second screen covers the chat, so that popping it makes the chat appear again and run
  // willAppear with the flag set.
  auto over = std::make_shared<ui::ViewController>();
  nav->pushViewController(over, false);
  driver.settle();
  chat->bDelGroup = true;
  nav->popViewController(false);
  driver.settle();
  env_.runUntilIdle();
  EXPECT_FALSE(chat->bDelGroup);
  // The stack goes from three to two with the pop above, then to one as willAppear pops the chat
  // itself.
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

}  // namespace chat_life_cycle_test
}  // namespace parlix::test
