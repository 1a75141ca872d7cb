// The chat screen on a full disk (the message store and the account's files
// refuse writes): a picture picked from the album, a held talk button and a
// GIF whisper are each not sent, show the failure mark instead of a spinner,
// and the person is told the full disk once; once space is back, the mark's
// resend delivers each exactly once.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/AmrWavCodec.h"
#include "Utils/AudioSessionManager.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/test/AudioFixtures.h"
#include "chat/ChatMsgBaseCell.h"
#include "chat/ChatViewController.h"
#include "chat/ChatWhisperMenu.h"
#include "chat/test/ChatServiceTest.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "data/test/RefusingStoreDisk.h"
#include "media/GifWhisperViewController.h"
#include "media/HNAssetPickerController.h"
#include "media/KRAssetViewController.h"
#include "platform/av/AudioInputQueue.h"
#include "platform/av/AudioSession.h"
#include "platform/base/FileUtil.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "service/Gateway.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace chat_media_refused_writes_e2e_test {

using MsgPtr = std::shared_ptr<KRMsgItemInfo>;
using Json = nlohmann::json;

// The uids also locate data on both sides: kUidA picks out the account folder that diskFull
// refuses, and kUidB with kUidA names the gateway folder where deliveries to B are counted.
constexpr const char* kAccountA = "13900000171";
constexpr const char* kUidA = "30171";
constexpr const char* kAccountB = "13900000172";
constexpr const char* kUidB = "30172";

// Signs A in with the chat to B open, then lets a test fill and free A's disk. The tests share one
// path: fill the disk, send through the screen, check the failure with expectFailedAndTold, then
// call resendDeliversOnce. That order matters, because the first helper closes the alert and
// proves B's folder empty, which makes the later count of one meaningful.
class ChatMediaRefusedWritesTest : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    // The voice session, encoder and photo library are shared beyond one test, so they are reset
    // here and again in TearDown. Otherwise a recording or saved picture could carry over into the
    // next test.
    test::resetVoiceSession();
    ReleaseStreamEncoder();
    sys::PhotoLibrary::purgeSharedInstance();
    // A generated tone takes the place of the microphone, so the held talk button has sound to
    // record without a device.
    av::AudioInputQueue::setSourceFactoryForTesting([] { return av::PcmSource::tone(440, -12, -1, 8000, false); });
    ChatServiceTest::SetUp();
    ui::AlertView::removeAllSilently();
    // Store alerts are routed to an ordinary alert view, which is what alertMessages reads and
    // tapAlertButton closes.
    KRMsgManager::installStoreAlert([](const std::string& message) { utils::KRUIUtils::showAlertWithMsg(message); });
    // Voice goes only to a peer who follows the sender.
    startWithAccounts("chat-media-refused", {{kAccountA, "pass-a", kUidA, "Alice"}, {kAccountB, "pass-b", kUidB, "Bob"}},
                      [](service::ServiceStore& store) {
                        store.follow(kUidA, kUidB);
                        store.follow(kUidB, kUidA);
                      });
    // A failed ASSERT inside a helper only returns from that helper, so the wrapper is needed to
    // stop the set-up here as well.
    ASSERT_NO_FATAL_FAILURE(signIn(kAccountA, "pass-a", kUidA));
    // The database appears some time after sign-in; resendDeliversOnce later uses this pointer
    // without checking it.
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
    engine_->setGlobalDefaultConfig(Json{{"client_features", {{"audio", {{"record", 1.0}, {"type", "amr"}}}}}});
    av::AudioSession::sharedInstance().setRecordPermissionForTesting(av::AudioSession::RecordPermission::Granted);
    openChat(kUidB, "Bob");
    ASSERT_TRUE(waitTicking([&] { return chat->peerInfo != nullptr; }));
  }
  // The refusal is lifted first, so that closing the chat and the base tear-down do not run
  // against a full disk, even when an ASSERT ended the test halfway.
  void TearDown() override {
    diskFull(false);
    closeChat();
    ChatServiceTest::TearDown();
    ui::AlertView::removeAllSilently();
    av::AudioInputQueue::setSourceFactoryForTesting(nullptr);
    test::resetVoiceSession();
    ReleaseStreamEncoder();
    sys::PhotoLibrary::purgeSharedInstance();
  }
  // The disk of A's account: the store and every file under it.
  void diskFull(bool full) {
    // The store and the plain files refuse through separate hooks, so both must be switched
    // together for the account to see one full disk.
    disk_.refuse(full ? test::RefusingStoreDisk::Refusal::kFull : test::RefusingStoreDisk::Refusal::kNone);
    if (!full) return base::file::setWriteRefusalForTesting(nullptr);
    const std::string account = std::string("/accounts/") + kUidA;
    // The account path is captured by value because the hook outlives this call. It matches
    // anywhere in the path: one containing /accounts/30171 gets ENOSPC, while one under
    // /accounts/30172 gets 0 and is written, so B's side keeps working.
    base::file::setWriteRefusalForTesting(
        [account](const std::string& path) { return path.find(account) != std::string::npos ? ENOSPC : 0; });
  }
  std::vector<std::string> alertMessages() {
    std::vector<std::string> out;
    for (const auto& alert : ui::AlertView::visibleAlerts()) out.push_back(alert->message());
    return out;
  }
  // B's items from A of `type` (for a voice, its closing piece).
  size_t deliveredToB(char type) {
    size_t n = 0;
    // The folder is named receiver first, here 30172-conv-30171.
    for (const auto& item : host_->gateway().folderItems(std::string(kUidB) + "-conv-" + kUidA)) {
      // The type is compared as the raw value of its first byte, so callers pass numbers such as 4
      // or 17, not digit characters. Items with an empty type are skipped before that byte is
      // read.
      if (item.type().empty() || item.type()[0] != type) continue;
      // One voice can arrive as several pieces; counting just the closing one makes a whole voice
      // count as 1.
      if (type == 2 && item.sequenceno() != KRMsgManager::kVoiceFinalSeq) continue;
      ++n;
    }
    return n;
  }
  // Lays the table out, scrolls the message's row into view and lays out again before asking for
  // its cell. Returns null when the chat has no such message or the cell is not a MyChatMsgCell.
  std::shared_ptr<MyChatMsgCell> mineFor(uint64_t msgId) {
    chat->tableView->layoutIfNeeded();
    const int row = chat->getMsgIndexFor(msgId);
    if (row < 0) return nullptr;
    chat->tableView->scrollToRowAtIndexPath({0, row}, ui::TableViewScrollPosition::Bottom, false);
    chat->tableView->layoutIfNeeded();
    return std::dynamic_pointer_cast<MyChatMsgCell>(chat->tableView->cellForRowAtIndexPath({0, row}));
  }
  // Keeps overwriting the match while walking the list, so the result is the last outgoing message
  // of that type, or null when there is none.
  MsgPtr lastOfType(int32_t type) {
    MsgPtr found;
    for (const auto& m : chat->allMessages)
      if (m->msgType == type && m->isSender) found = m;
    return found;
  }
  // The message shows the failure mark and no spinner; the full disk is told
  // once (`told`: the alert is up now) and nothing reached B.
  void expectFailedAndTold(const MsgPtr& m, bool told, const std::string& shot) {
    driver.settle();
    ASSERT_TRUE(m);
    // The status is a set of bits, so the failed bit is tested by itself and other bits may be set
    // beside it.
    EXPECT_NE(m->msgStatus & KRMsgManager::kStatusFailed, 0);
    auto mine = mineFor(m->msgId);
    ASSERT_TRUE(mine);
    EXPECT_FALSE(mine->sendfailBtn->isHidden()) << "the failure mark";
    EXPECT_TRUE(mine->sendingIndicator->isHidden()) << "no spinner";
    // Comparing the whole list also catches a repeated alert: two alerts give a list of two and
    // fail.
    EXPECT_EQ(alertMessages(), told ? std::vector<std::string>{std::string(KRMsgManager::kDiskFullAlert)}
                                    : std::vector<std::string>{});
    if (told) {
      uitest::keepScreenshot(driver, shot + "_told");
      // The alert is closed so that the second screenshot shows the failed message uncovered, and
      // so that resendDeliversOnce can later expect no alerts.
      ASSERT_TRUE(driver.tapAlertButton(utils::KRUIUtils::kAlertOk));
      driver.settle();
    }
    uitest::keepScreenshot(driver, shot);
    // The extra time gives a late send the chance to arrive before B's folder is checked. The
    // check covers items of any type, including voice pieces that deliveredToB would leave out.
    tickFor(1);
    EXPECT_TRUE(host_->gateway().folderItems(std::string(kUidB) + "-conv-" + kUidA).empty()) << "nothing reached B";
  }
  // Space is back: the mark's resend delivers it once.
  void resendDeliversOnce(const MsgPtr& m, char type) {
    // Space must be back before the mark is tapped, or the resend would meet the same refusal.
    diskFull(false);
    auto mine = mineFor(m->msgId);
    ASSERT_TRUE(mine);
    ASSERT_TRUE(driver.tap(mine->sendfailBtn));
    // The mark asks before it resends, so the resend takes two taps.
    ASSERT_TRUE(driver.tapAlertButton("确定"));
    ASSERT_TRUE(waitTicking([&] { return deliveredToB(type) == 1; })) << deliveredToB(type);
    // The wait above ends at the first delivery; these further ticks let a duplicate show up,
    // which would make the count 2.
    tickFor(2);
    EXPECT_EQ(deliveredToB(type), 1u) << "delivered once";
    EXPECT_TRUE(alertMessages().empty());
    // A keeps it, sent, in the store and on the screen.
    const uint64_t id = m->msgId;
    // Delivery to B does not prove that A's own row was updated, so the store is polled until it
    // holds the message as sent.
    ASSERT_TRUE(waitTicking([&] {
      auto stored = manager_->msgDataBase()->getMessage(id);
      return stored && stored->sent();
    })) << "the sender's row";
    const int row = chat->getMsgIndexFor(id);
    ASSERT_GE(row, 0) << "the chat shows it";
    EXPECT_TRUE(chat->allMessages[size_t(row)]->sent());
  }

  // The store's half of diskFull; the file half is the write hook in base::file.
  test::RefusingStoreDisk disk_;
};

TEST_F(ChatMediaRefusedWritesTest, APictureFromTheAlbumShowsFailedInsteadOfZeroPercentAndGoesOnceFromItsResend) {
  // The picture enters the photo library before the disk is filled, so the refusal meets the
  // sending and not the preparation.
  ASSERT_TRUE(sys::PhotoLibrary::shared().saveImageData(
      ui::Image::withColor(ui::Color::rgba(0.9, 0.6, 0.1), {320, 240})->jpegData(0.9)));
  diskFull(true);
  chat->pickPhotoFromLibraryAction();
  driver.settle();
  auto picker = std::dynamic_pointer_cast<HNAssetPickerController>(nav->presentedViewController());
  ASSERT_TRUE(picker && picker->assetGrid());
  auto row = std::dynamic_pointer_cast<HNAssetsTableViewCell>(picker->assetGrid()->tableView()->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(row);
  ASSERT_TRUE(driver.tap(row->tickButton(0)));
  ASSERT_TRUE(driver.tap(HNAssetPickerController::kSendTitle));
  driver.settle();
  ASSERT_TRUE(waitTicking([&] { return lastOfType(KRMsgType::kPicture) != nullptr; }));
  auto picture = lastOfType(KRMsgType::kPicture);
  ASSERT_NO_FATAL_FAILURE(expectFailedAndTold(picture, true, "chat_picture_disk_full"));
  // With the account's files refusing writes, the manager must still hold the picture, or the
  // resend would have nothing to send.
  EXPECT_TRUE(manager_->hasKeptMedia(picture->msgId)) << "its picture waits for the resend";
  ASSERT_NO_FATAL_FAILURE(resendDeliversOnce(picture, 4));
  // The picture's file could not be written while the disk was full, so finding it now shows that
  // the resend also stored it.
  EXPECT_TRUE(base::file::exists(KRChatFiles::getImageStorePathWithMsgId(picture->msgId)));
}

TEST_F(ChatMediaRefusedWritesTest, AHeldTalkButtonIsToldTheFullDiskAndItsVoiceGoesOnceFromItsResend) {
  diskFull(true);
  chat->setShowTalk(true);
  driver.settle();
  const ui::Point at = uitest::UIDriver::screenCenterOf(*chat->audioRecBtn);
  auto finger = driver.touchDown(at);
  bool toldWhileHeld = false;
  // Holds the button for 25 steps of 0.1 s, 2.5 s in all. The predicate is never true, so each run
  // lasts up to its 0.005 limit, and the flag stays set once the alert has been seen at any step.
  for (int i = 0; i < 25; ++i) {
    env_.advance(0.1);
    env_.runUntil([] { return false; }, 0.005);
    toldWhileHeld = toldWhileHeld || driver.isShowing(KRMsgManager::kDiskFullAlert);
  }
  EXPECT_TRUE(toldWhileHeld) << "the recording's file is refused at once: the person hears of it while holding";
  uitest::keepScreenshot(driver, "chat_voice_disk_full_holding");
  // The id is read while the button is still held, as the recording's item is tied to the hold. A
  // missing item gives 0, which is asserted after touchUp so that the finger is not left down.
  const uint64_t id = chat->audioMsgItem ? chat->audioMsgItem->msgId : 0;
  driver.touchUp(finger, at);
  driver.settle();
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(waitTicking([&] {
    const int row = chat->getMsgIndexFor(id);
    return row >= 0 && (chat->allMessages[size_t(row)]->msgStatus & KRMsgManager::kStatusFailed) != 0;
  }));
  auto voice = chat->allMessages[size_t(chat->getMsgIndexFor(id))];
  // One alert is expected in total, although the disk refused the recording during the hold and
  // the message failed after it.
  ASSERT_NO_FATAL_FAILURE(expectFailedAndTold(voice, true, "chat_voice_disk_full"));
  ASSERT_NO_FATAL_FAILURE(resendDeliversOnce(voice, 2));
}

TEST_F(ChatMediaRefusedWritesTest, AGifWhisperShowsFailedAndGoesOnceFromItsResend) {
  diskFull(true);
  chat->showWhisperSecondMenu();
  driver.settle();
  ASSERT_TRUE(driver.tap(ChatWhisperMenu::kGifItem));
  driver.settle();
  auto composer = std::dynamic_pointer_cast<GifWhisperViewController>(nav->presentedViewController());
  ASSERT_TRUE(composer);
  ASSERT_TRUE(driver.tap(GifWhisperViewController::kSendTitle));
  // The composer closes even though the whisper cannot be sent; the failure is then shown in the
  // chat.
  ASSERT_TRUE(waitTicking([&] { return !nav->presentedViewController(); }));
  driver.settle();
  auto whisper = lastOfType(KRMsgType::kCustomBody);
  ASSERT_TRUE(whisper);
  EXPECT_EQ(whisper->typeOfWhisperMsg(), KRMsgItemInfo::kKindWhisperEmoji);
  ASSERT_NO_FATAL_FAILURE(expectFailedAndTold(whisper, true, "chat_gif_whisper_disk_full"));
  ASSERT_NO_FATAL_FAILURE(resendDeliversOnce(whisper, 17));
}

}  // namespace chat_media_refused_writes_e2e_test
}  // namespace parlix
