// A picture whisper end to end on the local service: A sends it from the
// chat's whisper menu, sees it sent and counting down, and loses it when its
// time is up; B receives it, the row downloads the picture, B holds it open,
// takes a screenshot (the service keeps the notice, once, and accepts it
// only because B received that whisper from A), lets go, and the row counts
// down and deletes it from the chat and the store.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "chat/test/ChatServiceTest.h"
#include "data/KRMsgManager.h"
#include "media/MyAVCameraViewController.h"
#include "media/WhisperViewController.h"
#include "platform/av/CaptureDevice.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "service/ServiceHost.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace whisper_rows_e2e_test {

using MsgPtr = std::shared_ptr<KRMsgItemInfo>;
using Json = nlohmann::json;

constexpr const char* kAccountA = "13900000151";
constexpr const char* kUidA = "30151";
constexpr const char* kAccountB = "13900000152";
constexpr const char* kUidB = "30152";

class WhisperRowsEndToEndTest : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    av::CaptureDevice::setAuthorizationStatus(av::CaptureAuthorizationStatus::Authorized);
    startWithAccounts("chat-whispers", {{kAccountA, "pass-a", kUidA, "Alice"}, {kAccountB, "pass-b", kUidB, "Bob"}});
  }
  void TearDown() override {
    closeChat();
    ChatServiceTest::TearDown();
    av::CaptureDevice::setAuthorizationStatus(av::CaptureAuthorizationStatus::NotDetermined);
  }
  void signInAs(const char* account, const char* password, const char* uid) {
    if (engine_) {
      closeChat();
      manager_.reset();
      stopClient();
      KRMsgManager::purgeSharedInstance();
      startClient();
      manager_ = KRMsgManager::shareInstancePtr();
    }
    ASSERT_NO_FATAL_FAILURE(signIn(account, password, uid));
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  }
  MsgPtr whisperRow() {
    for (const auto& m : chat->allMessages)
      if (m->msgType == KRMsgType::kCustomBody && m->typeOfWhisperMsg() == KRMsgItemInfo::kKindWhisper) return m;
    return nullptr;
  }
  std::shared_ptr<ChatMsgBaseCell> cellOf(const MsgPtr& m) {
    chat->tableView->layoutIfNeeded();
    return std::dynamic_pointer_cast<ChatMsgBaseCell>(
        chat->tableView->cellForRowAtIndexPath({0, chat->getMsgIndexFor(m->msgId)}));
  }
  // Whole seconds of mock time, the network served in between.
  void seconds(int n) {
    for (int i = 0; i < n * 10; ++i) {
      env_.runUntil([] { return false; }, 0.005);
      env_.advance(0.1);
    }
    driver.settle();
  }
  int captures() {
    return host_->store().with([](SQLite::Database& db) {
      return db.execAndGet("SELECT COUNT(*) FROM whisper_captures WHERE viewer = '30152' AND sender = '30151'")
          .getInt();
    });
  }
};

TEST_F(WhisperRowsEndToEndTest, AWhisperIsSentHeldCountedDownAndGoneOnBothSides) {
  // A composes a picture whisper of 4 s for B.
  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountA, "pass-a", kUidA));
  engine_->setGlobalDefaultConfig(Json{{"variables", {{"whisper_time", 4}}}});
  openChat(kUidB, "Bob");
  chat->showWhisperSecondMenu();
  driver.settle();
  ASSERT_TRUE(driver.tap(ChatWhisperMenu::kPictureItem));
  auto camera = std::dynamic_pointer_cast<MyAVCameraViewController>(nav->presentedViewController());
  ASSERT_TRUE(camera && camera->sendWhisperMsgCallBack);
  EXPECT_EQ(camera->userID, kUidB);
  camera->sendWhisperMsgCallBack(ui::Image::withColor(ui::Color::rgba(0.2, 0.6, 0.9), {120, 160}),
                                 Json{{"image_size", 4000}, {"time_left", 30}, {"shield_members", ""}});
  nav->dismissViewController(false);
  camera.reset();
  driver.settle();
  MsgPtr sent;
  ASSERT_TRUE(waitTicking([&] {
    sent = whisperRow();
    return sent && sent->sent();
  }));
  // Sent: its row counts the reading time down, then it goes.
  seconds(1);
  auto cell = cellOf(sent);
  ASSERT_TRUE(cell);
  EXPECT_FALSE(cell->durationLabel->isHidden());
  EXPECT_EQ(cell->durationLabel->text().substr(2), "''");
  seconds(5);
  EXPECT_FALSE(whisperRow()) << "gone from A's chat";

  // B: the whisper arrives and its picture is fetched when its row is drawn.
  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountB, "pass-b", kUidB));
  openChat(kUidA, "Alice");
  MsgPtr received;
  ASSERT_TRUE(waitTicking([&] {
    received = whisperRow();
    return received != nullptr;
  }));
  ASSERT_TRUE(waitTicking([&] { return ChatWhisperRows::isDownloaded(*received->urlOfWhisperMsg()); }));
  driver.settle();
  cell = cellOf(received);
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->durationLabel->text(), "30''");

  // Held open; a screenshot tells A once.
  const ui::Point at = uitest::UIDriver::screenCenterOf(*cell->bubbleBtn);
  auto touch = driver.touchDown(at);
  driver.touchMove(touch, at, 0.8);
  ASSERT_TRUE(chat->whisperRows->whisperVc);
  ASSERT_TRUE(chat->whisperRows->whisperVc->whisperMsg);
  driver.takeScreenshotWithButtons();
  driver.takeScreenshotWithButtons();
  // Real time for the round trip; the count stands still meanwhile.
  for (int i = 0; i < 200 && captures() != 1; ++i) env_.runUntil([&] { return captures() == 1; }, 0.05);
  ASSERT_EQ(captures(), 1);
  driver.touchUp(touch, at);
  EXPECT_FALSE(chat->whisperRows->whisperVc);
  // Let go: the rest of the time in the row, then it is gone here too.
  ASSERT_GE(chat->getMsgIndexFor(received->msgId), 0) << "still counting";
  seconds(2);
  cell = cellOf(received);
  ASSERT_TRUE(cell);
  EXPECT_LT(cell->durationLabel->text(), "30''");
  seconds(30);
  EXPECT_FALSE(whisperRow()) << "gone from B's chat";
  for (const auto& m : manager_->getLocalLatestMessagesForUserId(kUidA, 20))
    EXPECT_NE(m->typeOfWhisperMsg(), KRMsgItemInfo::kKindWhisper) << "and from B's store";
  EXPECT_EQ(captures(), 1);
}

}  // namespace whisper_rows_e2e_test
}  // namespace parlix
