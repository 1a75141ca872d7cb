// A union's conversation on mock time: it opens on its menu bar (the input
// bar when a draft waits), switches between the two bars, its items, and its
// voice collected while recording and sent as one message at the end.
#include <gtest/gtest.h>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/AmrWavCodec.h"
#include "Utils/test/AudioFixtures.h"
#include "chat/test/ChatScreenTest.h"
#include "data/KRChatFiles.h"
#include "data/KRGroupsManager.h"
#include "platform/av/AudioInputQueue.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextView.h"

namespace parlix::test {
namespace union_menu_bar_test {

// A conversation's id is "G" before the group's id: SetUp() registers the group as "77", and
// requests name it without the letter, as in subscribe_id=77.
constexpr const char* kUnion = "G77";
constexpr const char* kSendUrl = "/message/send/subscribe";

class UnionMenuBarTest : public ChatScreenTest {
 protected:
  // Registers group 77 with cat2 of 1, which makes it a union, before a test opens its
  // conversation.
  void SetUp() override {
    ChatScreenTest::SetUp();
    KRGroupsManager::shareInstance().addGroupInfo(groupFromDic({{"id", "77"}, {"name", "Club"}, {"cat2", 1}}));
  }
  void openUnion() {
    // The conversation list hands the chat a conversation that is already a union's.
    manager_->getAndCreateConversationByUserId(kUnion)->setConversationType(KRConversationInfo::kTypeSubscription,
                                                                             false);
    auto screen = ChatViewController::make(kUnion, std::string("Club"), std::nullopt);
    // The type is set on the screen before show(), so it is already known when the view comes up.
    // The stored conversation has been given the same type above.
    screen->setConversationType(KRConversationInfo::kTypeSubscription);
    show(screen);
  }
  // True only when the menu's container exists, is visible at the top, and the toolbar has taken
  // its height; a menu shown in a toolbar of the wrong height does not count.
  bool onMenuBar() {
    auto& bar = *chat->unionMenuBar;
    return bar.customViewContainer && !bar.customViewContainer->isHidden() &&
           bar.customViewContainer->frame().y() == 0 &&
           chat->toolbarContainerView->frame().height() == bar.customViewContainer->frame().height();
  }
  // The counterpart of onMenuBar(): the menu's container must exist but be hidden. It is therefore
  // false for a conversation that never built a menu, even though that one shows its input bar.
  bool onInputBar() {
    auto& bar = *chat->unionMenuBar;
    return bar.customViewContainer && bar.customViewContainer->isHidden() &&
           chat->normalToolBarContainerView->frame().y() == 0 &&
           chat->toolbarContainerView->frame().height() == chat->normalToolBarHeight;
  }
  // Counts the switches in the input bar by their tag: 1 is right for a union, 0 for other
  // conversations, and 2 would mean a rebuild added another.
  int switchViews() {
    int n = 0;
    for (const auto& v : chat->normalToolBarContainerView->subviews()) n += v->tag() == ChatUnionMenuBar::kSwitchTag;
    return n;
  }
};

TEST_F(UnionMenuBarTest, OpensOnItsMenuBarAndSwitchesBothWays) {
  openUnion();
  ASSERT_TRUE(onMenuBar());
  EXPECT_EQ(switchViews(), 1);
  EXPECT_TRUE(driver.isShowing(ChatUnionMenuBar::kChatRoomItem));
  EXPECT_TRUE(driver.isShowing(ChatUnionMenuBar::kTimelineItem));
  screenshot("union_menu_bar");
  // Back to typing, then to the menu again through the switch in the input bar.
  ASSERT_TRUE(driver.tap(chat->unionMenuBar->customChangeButton));
  EXPECT_TRUE(onInputBar());
  // The input controls stand right of the switch, without overlapping.
  const double switchEnd = chat->normalToolBarContainerView->viewWithTag(ChatUnionMenuBar::kSwitchTag)->frame().maxX();
  // From left to right come the switch, the talk button and the text field, each starting after
  // the end of the one before.
  EXPECT_GT(chat->talkBtn->frame().x(), switchEnd);
  EXPECT_GT(chat->inputViewBgImageView->frame().x(), chat->talkBtn->frame().maxX());
  EXPECT_EQ(chat->inputViewBgImageView->frame().width(), 132);
  EXPECT_GT(chat->moreBtn->frame().x(), chat->expressionBtn->frame().maxX());
  screenshot("union_input_bar");
  // The switch is a container, and the part to tap is its last subview.
  auto show = chat->normalToolBarContainerView->viewWithTag(ChatUnionMenuBar::kSwitchTag)->subviews().back();
  ASSERT_TRUE(driver.tap(show));
  EXPECT_TRUE(onMenuBar());
  // A refreshed union rebuilds its items but moves nothing twice.
  const double talkX = chat->talkBtn->frame().x();
  // talkX was read after the controls had already made room for the switch, so a second shift
  // would show as a difference below.
  chat->initCustomButtons();
  EXPECT_EQ(switchViews(), 1);
  EXPECT_EQ(chat->talkBtn->frame().x(), talkX);
}

TEST_F(UnionMenuBarTest, ADraftOpensTheInputBarAndTheKeyboardIsWaitedFor) {
  // The draft has to be stored before the chat opens, because opening is when the bar is chosen.
  manager_->chatFiles().saveDraftMsg(std::string("half a thought"), kUnion);
  openUnion();
  EXPECT_TRUE(onInputBar());
  // With the keyboard up the menu comes once the keyboard has gone.
  chat->growingTextView->becomeFirstResponder();
  driver.settle();
  chat->changeCustomMenuState(false, true);
  driver.settle();
  // The keyboard leaves on mock time, so the clock has to move on before the menu can come; the
  // settle after it runs what was waiting for that.
  env_.advance(1);
  driver.settle();
  EXPECT_TRUE(onMenuBar());
}

TEST_F(UnionMenuBarTest, OtherConversationsKeepTheirInputBar) {
  open("20002", "Peer");
  // Both calls are made directly on an ordinary chat and must leave it alone: no menu container is
  // built and no switch is added.
  chat->initCustomButtons();
  chat->changeCustomMenuState(true, false);
  EXPECT_FALSE(chat->unionMenuBar->customViewContainer);
  EXPECT_EQ(switchViews(), 0);
}

TEST_F(UnionMenuBarTest, TheChatRoomItemEntersTheUnionsRoom) {
  auto club = groupFromDic(
      {{"gid", "77"}, {"name", "Club"}, {"cat1", 2}, {"cat2", 1}, {"props", {{"chat_room_id", "78"}}}});
  // The union is set up again, now with a chat_room_id of 78 in its props, and all of it is in
  // place before the chat opens.
  club->cat2 = KRGroupInfo::kCat2Union;
  KRGroupsManager::shareInstance().addGroupInfo(club);
  manager_->setLocalGroupCat(club, "77");
  // The user is in the room already.
  KRGroupsManager::shareInstance().addGroupInfo(
      groupFromDic({{"gid", "78"}, {"name", "Club room"}, {"cat1", 3}, {"group_remind", "remind"}}));
  openUnion();
  ASSERT_TRUE(onMenuBar());
  ASSERT_TRUE(driver.tap(ChatUnionMenuBar::kChatRoomItem));
  driver.settle();
  auto room = std::dynamic_pointer_cast<ChatViewController>(nav->topViewController());
  // The union's own conversation is a ChatViewController too, so the cast alone would pass if
  // nothing had opened; the top screen must also be a different one.
  ASSERT_TRUE(room && room != chat);
  // The room's conversation id is built from the chat_room_id: 78 becomes "G78".
  EXPECT_EQ(room->peerId, "G78");
  EXPECT_EQ(room->conversationType(), KRConversationInfo::kTypeChatRoom);
}

TEST_F(UnionMenuBarTest, TheTimelineItemOpensTheUnionsFeed) {
  openUnion();
  // The top screen is remembered because the check only asks that another one has taken its place.
  auto before = nav->topViewController();
  ASSERT_TRUE(driver.tap(ChatUnionMenuBar::kTimelineItem));
  EXPECT_NE(nav->topViewController(), before);
}

// Both cases run in turn on one open chat, so each must leave nothing behind for the next: the
// collected message and its buffer are checked empty after either ending.
TEST_F(UnionMenuBarTest, VoiceIsCollectedAndSentAsOneMessageOrDroppedWhenCancelled) {
  struct Case {
    const char* name;
    bool slideOff;
  } cases[] = {{"sent", false}, {"slid off", true}};
  // The voice session and the stream encoder outlive a single test, so they are reset here and
  // again at the end.
  resetVoiceSession();
  ReleaseStreamEncoder();
  // A generated tone takes the place of the microphone, so the pieces come without a sound device.
  av::AudioInputQueue::setSourceFactoryForTesting([] { return av::PcmSource::tone(440, -12, -1, 8000, false); });
  openUnion();
  // The union opens on its menu bar, while the talk button belongs to the input bar, which
  // therefore has to come first.
  chat->changeCustomMenuState(false, false);
  chat->setShowTalk(true);
  driver.settle();
  ASSERT_FALSE(chat->audioRecBtn->isHidden());
  const ui::Point on = uitest::UIDriver::screenCenterOf(*chat->audioRecBtn);
  // The finger cancels by sliding up and off the button, here 200 points above its centre.
  const ui::Point off = {on.x, on.y - 200};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Requests pile up over the two cases, so each one compares with the count before its own
    // press.
    const size_t sendsBefore = requestsTo(kSendUrl).size();
    auto finger = driver.touchDown(on);
    env_.advance(0.1);
    ASSERT_TRUE(chat->audioMsgItem);
    // The id is taken while the recording runs; the row is looked up by it after the recording has
    // ended.
    const uint64_t id = chat->audioMsgItem->msgId;
    driver.touchMove(finger, on, 1.0);
    // The first piece shows the voice while the finger is down; nothing is sent yet.
    manager_->doHandleNewMsg(true);
    env_.runUntilIdle();
    EXPECT_GE(chat->getMsgIndexFor(id), 0);
    EXPECT_EQ(requestsTo(kSendUrl).size(), sendsBefore) << "nothing goes piece by piece";
    // Both branches hold for the same half second, so the two recordings differ only in where the
    // finger ends.
    if (c.slideOff) driver.touchMove(finger, off, 0.5);
    else driver.touchMove(finger, on, 0.5);
    driver.touchUp(finger, c.slideOff ? off : on);
    driver.settle();
    env_.runUntilIdle();
    if (c.slideOff) {
      EXPECT_LT(chat->getMsgIndexFor(id), 0) << "the cancelled voice goes";
      EXPECT_EQ(requestsTo(kSendUrl).size(), sendsBefore);
    } else {
      auto sends = requestsTo(kSendUrl);
      ASSERT_EQ(sends.size(), sendsBefore + 1);
      ASSERT_TRUE(sends.back().data);
      // An AMR file starts with these six bytes, so the request carries a file with its header and
      // not bare frames.
      EXPECT_EQ(std::string(sends.back().data->begin(), sends.back().data->begin() + 6), "#!AMR\n")
          << "every piece joined into one file";
      EXPECT_NE(sends.back().params.find("subscribe_id=77"), std::string::npos) << sends.back().params;
      EXPECT_GE(chat->getMsgIndexFor(id), 0);
    }
    EXPECT_FALSE(chat->unionMenuBar->subscribeAudioMsg);
    // The buffer may be gone or merely empty; either way no sound is carried into the next
    // recording.
    EXPECT_TRUE(!chat->unionMenuBar->subscribeAudioBuffer || chat->unionMenuBar->subscribeAudioBuffer->empty());
    env_.advance(1.5);  // past the too-short warning
    driver.settle();
  }
  // The source factory is shared by the whole program, so the tone is taken out again for the
  // tests that follow.
  av::AudioInputQueue::setSourceFactoryForTesting(nullptr);
  resetVoiceSession();
  ReleaseStreamEncoder();
}

}  // namespace union_menu_bar_test
}  // namespace parlix::test
