// Sending whispers from the chat on mock time: the whisper menu over the
// window, each composer opened for the chat's peer or group, what the
// composers return sent as whispers, and the status bar while one is viewed.
#include <gtest/gtest.h>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/GroupContainer.h"
#include "chat/test/ChatScreenTest.h"
#include "media/GifWhisperViewController.h"
#include "media/KRSoundWhisperViewController.h"
#include "media/MyAVCameraViewController.h"
#include "media/WhisperViewController.h"
#include "platform/av/CaptureDevice.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Image.h"

namespace parlix::test {
namespace whisper_sending_test {

using Json = nlohmann::json;
constexpr const char* kPeer = "20002";

// The camera permission is set for the whole process, so it is granted for each test and put back
// afterwards; otherwise tests that run later would inherit it.
class WhisperSendingTest : public ChatScreenTest {
 protected:
  void SetUp() override {
    ChatScreenTest::SetUp();
    av::CaptureDevice::setAuthorizationStatus(av::CaptureAuthorizationStatus::Authorized);
  }
  void TearDown() override {
    ChatScreenTest::TearDown();
    av::CaptureDevice::setAuthorizationStatus(av::CaptureAuthorizationStatus::NotDetermined);
  }
  size_t overlaysInWindow() const {
    size_t n = 0;
    // Occurrences are counted instead of asking whether there is one, so an overlay added twice
    // shows up as 2.
    for (const auto& v : window->subviews()) n += v == chat->whisperMenu->whisperSecondMenuView;
    return n;
  }
  ui::ViewControllerPtr presented() const { return nav->presentedViewController(); }
  void closeComposer() {
    // Closing without animation lets the next step find no composer presented.
    nav->dismissViewController(false);
    driver.settle();
  }
};

// ---- The menu ----

TEST_F(WhisperSendingTest, TheMenuSlidesUpOnceAndLeavesTheWindowOnEveryHide) {
  open(kPeer, "Peer");
  chat->showWhisperSecondMenu();
  driver.settle();
  auto& menu = *chat->whisperMenu;
  ASSERT_EQ(overlaysInWindow(), 1u);
  // The frame is copied, so that it can be compared after the second showing.
  const ui::Rect panel = menu.whisperSecondMenuContainerView->frame();
  // The panel covers the toolbar and the panel below it, less half a point. With heights of 50 and
  // 200 it would be 249.5 high, and in a window of 600 it would start at 351 and end half a point
  // below the edge.
  const double expectedHeight =
      chat->toolbarContainerView->frame().height() + chat->moreFunctionsView->frame().height() - 0.5;
  EXPECT_DOUBLE_EQ(panel.height(), expectedHeight);
  EXPECT_DOUBLE_EQ(panel.y(), window->bounds().height() - expectedHeight + 0.5);
  EXPECT_EQ(panel.width(), window->bounds().width());
  screenshot("whisper_menu");
  // Shown again: still one overlay, the panel where it was.
  chat->showWhisperSecondMenu();
  driver.settle();
  EXPECT_EQ(overlaysInWindow(), 1u);
  EXPECT_EQ(menu.whisperSecondMenuContainerView->frame(), panel);

  ASSERT_TRUE(driver.tap(ChatWhisperMenu::kCloseItem));
  EXPECT_EQ(overlaysInWindow(), 0u);
  // Being hidden and being out of the window are separate states, and closing must bring about
  // both.
  EXPECT_TRUE(menu.whisperSecondMenuView->isHidden());
  // An animated hide of a hidden menu does nothing; a plain one always removes.
  menu.hideWhisperSecondMenu(true);
  driver.settle();
  EXPECT_EQ(overlaysInWindow(), 0u);
  chat->showWhisperSecondMenu();
  driver.settle();
  menu.hideWhisperSecondMenu(false);
  // Nothing is settled before this check, because a plain hide has to remove the overlay at once.
  EXPECT_EQ(overlaysInWindow(), 0u);

  // Leaving the chat takes it away too.
  chat->showWhisperSecondMenu();
  driver.settle();
  // A blank screen pushed on top is enough to make the chat disappear; the chat itself stays on
  // the stack.
  nav->pushViewController(std::make_shared<ui::ViewController>(), false);
  driver.settle();
  EXPECT_EQ(overlaysInWindow(), 0u);
}

// ---- Composers ----

TEST_F(WhisperSendingTest, EachItemOpensItsComposerForThePeer) {
  struct Case {
    std::string_view item;
    std::function<std::string(const ui::ViewControllerPtr&)> target;  // empty: not that composer
  } cases[] = {
      {ChatWhisperMenu::kPictureItem,
       [](const ui::ViewControllerPtr& vc) {
         auto c = std::dynamic_pointer_cast<MyAVCameraViewController>(vc);
         return c ? c->userID.value_or("<none>") : "";
       }},
      {ChatWhisperMenu::kSoundItem,
       [](const ui::ViewControllerPtr& vc) {
         auto c = std::dynamic_pointer_cast<KRSoundWhisperViewController>(vc);
         return c ? c->userID : "";
       }},
      {ChatWhisperMenu::kGifItem,
       [](const ui::ViewControllerPtr& vc) {
         auto c = std::dynamic_pointer_cast<GifWhisperViewController>(vc);
         return c ? c->userID : "";
       }},
  };
  open(kPeer, "Peer");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.item));
    chat->showWhisperSecondMenu();
    driver.settle();
    ASSERT_TRUE(driver.tap(c.item));
    ASSERT_TRUE(presented());
    // The composer's type and its addressee are checked in one comparison, as neither substitute
    // text equals the peer's id.
    EXPECT_EQ(c.target(presented()), kPeer);
    // Closed before the composer opens, or as the chat goes behind it.
    EXPECT_EQ(overlaysInWindow(), 0u);
    closeComposer();
    // The next round must start without a menu, even if this one has left it in place.
    chat->whisperMenu->hideWhisperSecondMenu(false);
  }
}

TEST_F(WhisperSendingTest, AGroupChatWithoutItsRecordStillAddressesTheGroup) {
  open("G777", "Group");
  // With no record at all, the group's id has to come from the chat's own id: "G777" loses its
  // leading G and becomes "777".
  chat->groupInfo = nullptr;
  chat->sendGifWispher();
  driver.settle();
  auto gif = std::dynamic_pointer_cast<GifWhisperViewController>(presented());
  ASSERT_TRUE(gif);
  ASSERT_TRUE(gif->groupInfo);
  EXPECT_EQ(gif->groupInfo->groupId(), "777");
  // A group whisper leaves the user id empty, so it cannot be taken for one to a single person.
  EXPECT_TRUE(gif->userID.empty());
}

TEST_F(WhisperSendingTest, RefusalsBeforeAComposerOpens) {
  // The camera denied: its words, no composer.
  open(kPeer, "Peer");
  // This replaces the permission granted in `SetUp`, and comes before the action because the
  // refusal is decided when the composer is asked for.
  av::CaptureDevice::setAuthorizationStatus(av::CaptureAuthorizationStatus::Denied);
  chat->sendCryptolaliaAction();
  driver.settle();
  EXPECT_FALSE(presented());
  EXPECT_TRUE(driver.isShowing(utils::KRUIUtils::documentOfAVCaptureDenied()));
}

TEST_F(WhisperSendingTest, AGroupRecordWithoutItsIdStopsThePictureAndGifComposersOnly) {
  const struct {
    std::string_view item;
    bool opens;
  } cases[] = {{ChatWhisperMenu::kPictureItem, false}, {ChatWhisperMenu::kGifItem, false},
               {ChatWhisperMenu::kSoundItem, true}};
  open("G777", "Group");
  // A record that lost its id: nobody to address.
  chat->groupInfo = std::make_shared<KRGroupInfo>();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.item));
    chat->showWhisperSecondMenu();
    driver.settle();
    ASSERT_TRUE(driver.tap(c.item));
    EXPECT_EQ(bool(presented()), c.opens);
    // The alert and the composer exclude each other: each item must produce exactly one of them.
    EXPECT_EQ(driver.isShowing(ChatWhisperMenu::kNoTargetAlert), !c.opens);
    // An alert left standing would be found by the next round and make its check meaningless.
    for (const auto& a : ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
    if (presented()) closeComposer();
    driver.settle();
  }
}

TEST_F(WhisperSendingTest, WhatAComposerReturnsIsSentAsAWhisper) {
  open(kPeer, "Peer");
  struct Case {
    std::string_view kind;
    // A failed ASSERT inside one of these functions leaves that function alone; the count of
    // messages checked after it then stops the test.
    std::function<void()> compose;
  } cases[] = {
      {KRMsgItemInfo::kKindWhisperEmoji,
       [&] {
         chat->sendGifWispher();
         driver.settle();
         auto c = std::dynamic_pointer_cast<GifWhisperViewController>(presented());
         ASSERT_TRUE(c && c->sendBlock);
         // The callback is called directly, in place of the user's sending. The `image_size` of 10
         // matches the ten bytes handed over.
         c->sendBlock(base::Data{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0},
                      Json{{"image_size", 10}, {"time_left", 5}, {"shield_members", ""}});
       }},
      {KRMsgItemInfo::kKindWhisper,
       [&] {
         chat->sendCryptolaliaAction();
         driver.settle();
         auto c = std::dynamic_pointer_cast<MyAVCameraViewController>(presented());
         ASSERT_TRUE(c && c->sendWhisperMsgCallBack);
         c->sendWhisperMsgCallBack(ui::Image::withColor(ui::Color::rgba(1, 0, 0), {20, 20}),
                                   Json{{"image_size", 100}, {"time_left", 3}, {"shield_members", ""}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind));
    // Taken anew in each round, because the whisper sent in the round before stays in the list.
    const size_t before = chat->allMessages.size();
    c.compose();
    closeComposer();
    ASSERT_EQ(chat->allMessages.size(), before + 1);
    // The new message is expected at the end of the list, where the latest ones stand.
    const auto& m = chat->allMessages.back();
    EXPECT_TRUE(m->isSender);
    EXPECT_EQ(m->msgType, KRMsgType::kCustomBody);
    EXPECT_EQ(m->typeOfWhisperMsg(), c.kind);
  }
}

TEST_F(WhisperSendingTest, TheStatusBarFollowsTheViewerUnlessEmbedded) {
  open(kPeer, "Peer");
  auto& center = base::NotificationCenter::defaultCenter();
  // The notification carries a plain bool as its payload, true to hide the bar and false to bring
  // it back.
  center.post(GroupContainer::kWhisperHideStatusBarNotification, nullptr, nullptr, std::any(true));
  EXPECT_TRUE(chat->prefersStatusBarHidden());
  center.post(GroupContainer::kWhisperHideStatusBarNotification, nullptr, nullptr, std::any(false));
  EXPECT_FALSE(chat->prefersStatusBarHidden());

  // Inside a host screen the host owns the status bar.
  auto host = std::make_shared<ui::ViewController>();
  auto embedded = ChatViewController::make(kPeer, std::string("Peer"), std::nullopt);
  // The owner is set before the screen is shown, so the chat is already embedded when the
  // notification arrives.
  embedded->setOwnerViewController(host);
  show(embedded);
  center.post(GroupContainer::kWhisperHideStatusBarNotification, nullptr, nullptr, std::any(true));
  // The flag itself must stay false: the embedded chat ignores the notification and does not
  // merely answer differently.
  EXPECT_FALSE(chat->whisperMenu->isHideStatusBar);
  EXPECT_FALSE(chat->prefersStatusBarHidden());
}

}  // namespace whisper_sending_test
}  // namespace parlix::test
