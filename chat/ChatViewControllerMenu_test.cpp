// The edit menu over messages: long-press routing, entries by kind, copy,
// forward, and what deleting a message removes (playback, own recording,
// whisper files, the original picture only inside the account's folder).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "Utils/AudioRecView.h"
#include "Utils/AudioSessionManager.h"
#include "Utils/Shell/KRRootSelectorViewController.h"
#include "Utils/test/AudioFixtures.h"
#include "chat/test/ChatScreenTest.h"
#include "data/KRChatFiles.h"
#include "platform/av/AudioSession.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/EditMenuView.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/Window.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"

namespace parlix::test {
namespace chat_view_controller_menu_test {

namespace fs = std::filesystem;

// Keeps the order of the entries, so comparing the result with an expected list checks their
// sequence as well as their presence.
std::vector<std::string> titles(const std::vector<ui::MenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.title);
  return out;
}

// The menu, the pasteboard and the audio session manager are shared by the whole process. The
// fixture drops them before and after a test, so a menu left open, a copied text or a running
// playback cannot change the outcome of the next one.
class ChatMenuTest : public ChatScreenTest {
 protected:
  static constexpr const char* kPeer = "20002";

  void SetUp() override {
    ChatScreenTest::SetUp();
    ui::MenuController::purgeSharedInstance();
    ui::Pasteboard::purgeSharedInstance();
    AudioSessionManager::purgeSharedInstance();
    // The process id in the name keeps test processes running side by side out of each other's
    // folder. It lies outside the account's root, which the deletion test needs for a file that
    // has to survive.
    outside_ = fs::temp_directory_path() / ("parlix-menu-" + std::to_string(::getpid()));
    fs::create_directories(outside_);
  }
  void TearDown() override {
    // With an error code the removal reports a failure instead of throwing, so the rest of the
    // clean-up still runs.
    std::error_code ec;
    fs::remove_all(outside_, ec);
    ChatScreenTest::TearDown();
    ui::MenuController::purgeSharedInstance();
    ui::Pasteboard::purgeSharedInstance();
    AudioSessionManager::purgeSharedInstance();
  }

  ui::MenuController& menu() { return ui::MenuController::shared(); }

  // Stores the messages and opens the chat with the peer.
  void openWith(const std::vector<MsgPtr>& msgs) {
    // A fatal failure inside store() returns only from store(); the macro makes openWith() stop
    // too instead of opening a half-filled chat.
    ASSERT_NO_FATAL_FAILURE(store(msgs));
    open(kPeer, "Peer");
    // Each stored message has to become a row. One dropped while opening would make the later row
    // lookups miss.
    ASSERT_EQ(chat->allMessages.size(), msgs.size());
  }
  // Looks the row up by local id, because a message's place in a test's own list need not be its
  // place on screen. The result is -1 when the message has no row.
  int rowOf(const MsgPtr& m) { return chat->getMsgIndexFor(m->msgId); }
  // What a finger on the bubble's centre touches (the text label over it, say).
  std::shared_ptr<ui::View> pressableOf(const std::shared_ptr<ui::View>& bubble) {
    // The press has to land on the topmost view, as a real finger would; the bubble itself serves
    // only when the hit test finds nothing.
    auto hit = window->hitTest(uitest::UIDriver::screenCenterOf(*bubble));
    return hit ? hit : bubble;
  }
  // True means that the press was delivered, not that a menu opened: a press that merely closes
  // the keyboard succeeds as well, so tests ask the menu separately. False comes back when the row
  // has no cell or the driver could not press.
  bool longPressRow(int row) {
    // The row is brought to the middle without animation and the screen settles first, since a
    // cell is needed to press on and a moving one would be missed.
    chat->tableView->scrollToRowAtIndexPath({0, row}, ui::TableViewScrollPosition::Middle, false);
    driver.settle();
    auto cell = cellAt(row);
    if (!cell) return false;
    return driver.longPress(pressableOf(cell->bubbleBtn));
  }
  // Asks the message manager, not the screen, so a row that vanished while its record stayed is
  // noticed. The limit of 100 is far above the number of messages a test here stores.
  bool stored(const MsgPtr& m) {
    for (const auto& s : manager_->getLocalLatestMessagesForUserId(kPeer, 100))
      if (s->msgId == m->msgId) return true;
    return false;
  }
  // The default single byte is enough where only the existence of the file counts; playback tests
  // pass real sound data. Because the assertions leave only this helper, a test that depends on
  // the file wraps the call in ASSERT_NO_FATAL_FAILURE.
  static void write(const std::string& path, std::string_view bytes = "x") {
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(base::file::writeAtomically(path, bytes));
  }
  std::string pictureFolder() const {
    return KRChatFiles::getUserRootDir() + "/" + std::string(KRChatFiles::kImageFolder);
  }
  // An empty picture or voice leaves its key out of the content altogether, which is how a whisper
  // without that part is made here.
  MsgPtr whisper(std::string_view kind, bool sender, const std::string& picture, const std::string& voice,
                 uint64_t time) {
    nlohmann::json content = nlohmann::json::object();
    if (!picture.empty()) content["image_url"] = picture;
    if (!voice.empty()) content["voice_id"] = voice;
    // The kind appears twice, as the value of "type" and as the key under "data" that holds the
    // content. The double braces around that pair make an object with one key; single braces would
    // make an array of two elements.
    nlohmann::json body = {{"type", kind}, {"data", {{std::string(kind), content}}}};
    auto m = msg(kPeer, KRMsgType::kCustomBody, body.dump(), time, sender);
    // Own whispers stay in the list until delivered.
    if (sender) m->msgStatus = 0;
    return m;
  }
  MsgPtr picture(bool sender, const nlohmann::json& body, uint64_t time) {
    auto m = msg(kPeer, KRMsgType::kPicture, "", time, sender);
    m->setMsgBody(body.dump());
    return m;
  }

  // Created in SetUp and removed in TearDown, which also runs after a failed assertion in the test
  // body.
  fs::path outside_;
};

// ---- Long-press routing ----

TEST_F(ChatMenuTest, APressThatOnlyClosesTheKeyboardOrAPanelShowsNoMenuTheNextOneDoes) {
  struct Case {
    const char* name;
    std::function<void(ChatViewController&)> open;
  };
  // The cases run one after the other on the same open chat, so each has to end with the keyboard,
  // the panels and the menu closed before the next begins.
  const std::vector<Case> cases = {
      {"keyboard", [this](ChatViewController& c) { driver.tap(c.growingTextView); }},
      {"expression panel", [](ChatViewController& c) { c.expressionBtnAction(); }},
      {"more-functions panel", [](ChatViewController& c) { c.moreBtnAction(); }},
  };
  auto t = text(kPeer, "hello there", kT0, false);
  ASSERT_NO_FATAL_FAILURE(openWith({t}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.open(*chat);
    driver.settle();
    // Proves that the case really opened something. Without it, the checks that everything is
    // closed after the press would pass for an action that did nothing.
    ASSERT_TRUE(chat->growingTextView->isFirstResponder() || chat->showExpression() || chat->showMoreFunctions());
    // This first press is used up by closing the input, so it is delivered and yet no menu may
    // appear.
    ASSERT_TRUE(longPressRow(0));
    EXPECT_FALSE(chat->growingTextView->isFirstResponder());
    EXPECT_FALSE(chat->showExpression());
    EXPECT_FALSE(chat->showMoreFunctions());
    EXPECT_FALSE(menu().isMenuVisible());

    // Nothing is left open now, and the very same press has to bring the menu.
    ASSERT_TRUE(longPressRow(0));
    ASSERT_TRUE(menu().isMenuVisible());
    // Compares pointers: the selection is the row's own message object, not an equal copy.
    EXPECT_EQ(chat->selectedMsgItemInfo, chat->allMessages[0]);
    chat->hidePopMenu();
    EXPECT_FALSE(menu().isMenuVisible());
  }
}

TEST_F(ChatMenuTest, TheMenuStandsAboveTheTouchAThirdOfTheRowWide) {
  ASSERT_NO_FATAL_FAILURE(openWith({text(kPeer, "hello there", kT0, false)}));
  auto cell = cellAt(0);
  ASSERT_TRUE(cell);
  auto pressed = pressableOf(cell->bubbleBtn);
  // Worked out before the press, in the coordinates of the chat's view, because that is the view
  // the target rectangle is given in.
  const ui::Point touch =
      pressed->convertPoint({pressed->bounds().width() / 2, pressed->bounds().height() / 2}, chat->view().get());
  ASSERT_TRUE(driver.longPress(pressed));
  ASSERT_TRUE(menu().isMenuVisible());
  // With a cell 300 wide, w is 100; a touch at x = 120 then gives a target from x = 70 to 170. The
  // rectangle starts at the touch's y and is as high as the row.
  const double w = cell->frame().width() / 3;
  EXPECT_EQ(menu().targetRect(), ui::Rect(touch.x - w / 2, touch.y, w, cell->frame().height()));
  EXPECT_EQ(menu().targetView(), chat->view());
  EXPECT_EQ(menu().arrowDirection, ui::MenuArrowDirection::Down);
  // Drawn over the chat, its arrow on the finger, its entries to tap.
  auto drawn = menu().menuView();
  ASSERT_TRUE(drawn);
  // Both points are taken to screen coordinates, using the drawn menu's own window for its tip, so
  // the comparison does not depend on the menu and the bubble sharing a window. Half a point of
  // tolerance absorbs rounding.
  const ui::Point tip = drawn->window()->convertPointToScreen(drawn->convertPointTo(drawn->arrowTip(), nullptr));
  const ui::Point finger = uitest::UIDriver::screenCenterOf(*pressed);
  EXPECT_NEAR(tip.x, finger.x, 0.5);
  EXPECT_NEAR(tip.y, finger.y, 0.5);
  for (auto entry : {"复制", "转发", "删除"}) EXPECT_TRUE(driver.isShowing(entry)) << entry;
  screenshot("chat_pop_menu");
}

TEST_F(ChatMenuTest, AReceivedPictureWhisperIsViewedWhileHeldAndNeverGetsTheMenu) {
  struct Case {
    std::string_view kind;
    bool sender;
    // True where the press belongs to viewing the whisper, false where it has to bring the menu as
    // for other messages.
    bool viewed;
  };
  // Only received whispers of the two picture kinds are viewed by holding. The same kind sent by
  // the user, and a received voice whisper, fall through to the menu.
  const std::vector<Case> cases = {
      {KRMsgItemInfo::kKindWhisper, false, true},
      {KRMsgItemInfo::kKindWhisperEmoji, false, true},
      {KRMsgItemInfo::kKindWhisper, true, false},
      {KRMsgItemInfo::kKindWhisperVoice, false, false},
  };
  std::vector<MsgPtr> msgs;
  for (size_t i = 0; i < cases.size(); ++i)
    msgs.push_back(whisper(cases[i].kind, cases[i].sender, "http://img.one/w" + std::to_string(i), "", kT0 + i));
  ASSERT_NO_FATAL_FAILURE(openWith(msgs));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(std::string(cases[i].kind) + (cases[i].sender ? " sent" : " received"));
    const int row = rowOf(msgs[i]);
    auto cell = cellAt(row);
    ASSERT_TRUE(cell && cell->longPress);
    // Cleared before each press, so a selection found afterwards can only come from this press and
    // not from the previous case.
    chat->selectedMsgItemInfo = nullptr;
    ASSERT_TRUE(driver.longPress(pressableOf(cell->bubbleBtn)));
    // The whisper's press took the row's message; its picture is not here
    // yet, so nothing opens and nothing stays open after the release.
    if (cases[i].viewed) EXPECT_EQ(chat->selectedMsgItemInfo ? chat->selectedMsgItemInfo->msgId : 0, msgs[i]->msgId);
    EXPECT_EQ(chat->whisperRows->whisperVc, nullptr);
    // Exactly one of the two happens: the press is taken for viewing, or the menu shows.
    EXPECT_EQ(menu().isMenuVisible(), !cases[i].viewed);
    chat->hidePopMenu();
  }
}

// ---- Entries ----

TEST_F(ChatMenuTest, EntriesFollowTheKindOfMessage) {
  const std::vector<std::string> all = {"复制", "转发", "删除"};
  const std::vector<std::string> two = {"转发", "删除"};
  const std::vector<std::string> one = {"删除"};
  struct Case {
    const char* name;
    MsgPtr m;
    std::vector<std::string> entries;
  };
  // Made ahead of the table because its local id is needed below for the path of its picture file.
  auto ownStored = picture(true, nlohmann::json::object(), kT0 + 4);
  // Text offers all three entries. Cards, an own picture whose file is stored here and a picture
  // with a file id can be forwarded but not copied. The rest can only be deleted, and an empty
  // file id counts the same as none.
  const std::vector<Case> cases = {
      {"text", text(kPeer, "words", kT0, false), all},
      {"own text", text(kPeer, "mine", kT0 + 1, true), all},
      {"person card", msg(kPeer, KRMsgType::kPersonCard, R"({"uid":"3"})", kT0 + 2, false), two},
      {"group card", msg(kPeer, KRMsgType::kGroupCard, R"({"gid":"4"})", kT0 + 3, true), two},
      {"own picture stored here", ownStored, two},
      {"own picture not stored", picture(true, nlohmann::json::object(), kT0 + 5), one},
      {"picture on the server", picture(false, {{"fileid", "f1"}}, kT0 + 6), two},
      {"received picture without file id", picture(false, {{"fileid", ""}}, kT0 + 7), one},
      {"voice", msg(kPeer, KRMsgType::kVoice, R"({"duration":3})", kT0 + 8, false), one},
      {"place", msg(kPeer, KRMsgType::kPlace, R"({"lat":1,"lng":2})", kT0 + 9, false), one},
      {"feed", msg(kPeer, KRMsgType::kGroupFeed, R"({"fid":"9"})", kT0 + 10, false), one},
      {"typed body", msg(kPeer, KRMsgType::kCustomBody, R"({"type":"share_link"})", kT0 + 11, false), one},
      {"voice whisper", whisper(KRMsgItemInfo::kKindWhisperVoice, true, "", "v1", kT0 + 12), one},
  };
  // The body of this picture names no file, so the file stored under its message id is the sole
  // difference from the next case, and it alone adds the forward entry.
  ASSERT_NO_FATAL_FAILURE(write(KRChatFiles::getImageStorePathWithMsgId(ownStored->msgId)));
  std::vector<MsgPtr> msgs;
  for (const auto& c : cases) msgs.push_back(c.m);
  ASSERT_NO_FATAL_FAILURE(openWith(msgs));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int row = rowOf(c.m);
    ASSERT_GE(row, 0);
    // The handler is called directly at a fixed point, which leaves the routing of presses out of
    // this test: the voice whisper and the cards need no bubble to be hit.
    chat->handlePopMenuFor({0, row}, {100, 100});
    ASSERT_TRUE(menu().isMenuVisible());
    // What the menu offers is what the screen accepts from it: nothing else.
    EXPECT_EQ(titles(menu().visibleItems()), c.entries);
    chat->hidePopMenu();
  }
}

TEST_F(ChatMenuTest, OnlyTheMessageActionsAndOnlyFromTheMenu) {
  ASSERT_NO_FATAL_FAILURE(openWith({text(kPeer, "words", kT0, false)}));
  ASSERT_TRUE(longPressRow(0));
  ASSERT_TRUE(menu().isMenuVisible());
  ASSERT_TRUE(chat->menuCtl);
  // The screen tells its menu's actions from others by the sender, so this pointer is what makes
  // the same action name accepted or refused below.
  const ui::Responder* fromMenu = chat->menuCtl.get();
  // The standard edit actions are refused even when the menu itself asks; otherwise the system's
  // entries would show up beside the message entries.
  for (auto action : {"paste:", "select:", "selectAll:", "cut:", "copy:", "delete:"})
    EXPECT_FALSE(chat->canPerformAction(action, fromMenu)) << action;
  // Each message action is accepted from the menu and refused from no sender and from the text
  // input, whose own edit menu must not offer to delete a message.
  for (auto action : {ChatViewController::kCopyMsgAction, ChatViewController::kForwardMsgAction,
                      ChatViewController::kDeleteMsgAction}) {
    EXPECT_TRUE(chat->canPerformAction(action, fromMenu)) << action;
    EXPECT_FALSE(chat->canPerformAction(action, nullptr)) << action;
    EXPECT_FALSE(chat->canPerformAction(action, chat->growingTextView.get())) << action;
  }
  // An action from elsewhere does nothing.
  EXPECT_FALSE(chat->performAction(ChatViewController::kDeleteMsgAction, nullptr));
  EXPECT_EQ(chat->allMessages.size(), 1u);
}

// ---- Copy and forward ----

TEST_F(ChatMenuTest, CopyPutsTheTextOnTheGeneralPasteboardToStay) {
  ASSERT_NO_FATAL_FAILURE(openWith({text(kPeer, "copy me [微笑]", kT0, false)}));
  ASSERT_TRUE(longPressRow(0));
  ASSERT_TRUE(driver.tapMenuItem("复制"));
  auto& board = ui::Pasteboard::generalPasteboard();
  // The bracketed name comes back as the characters that were typed. Comparing with an optional
  // also fails when the pasteboard holds no text at all.
  EXPECT_EQ(board.string(), std::optional<std::string>("copy me [微笑]"));
  EXPECT_TRUE(board.isPersistent());
  EXPECT_FALSE(menu().isMenuVisible());
  // Held, the chat's input offers the copied text and takes it.
  ASSERT_TRUE(driver.longPress(chat->growingTextView));
  ASSERT_TRUE(driver.tapMenuItem("粘贴"));
  // Equality, not containment, shows that the paste added the copied text once to an input that
  // was empty.
  EXPECT_EQ(chat->growingTextView->text(), "copy me [微笑]");
}

TEST_F(ChatMenuTest, ForwardAsksForTheRecipientAndSendsTheMessageThere) {
  auto t = text(kPeer, "pass it on", kT0, false);
  ASSERT_NO_FATAL_FAILURE(openWith({t}));
  auto other = manager_->getAndCreateConversationByUserId("20003");
  ASSERT_TRUE(longPressRow(0));
  ASSERT_TRUE(driver.tapMenuItem("转发"));
  // The cast gives null both when nothing is presented and when another kind of screen is, so the
  // assertion after it covers the two before the chooser is used.
  auto chooser = std::dynamic_pointer_cast<KRRootSelectorViewController>(nav->presentedViewController());
  ASSERT_TRUE(chooser);
  EXPECT_EQ(chooser->selectType(), ChatViewController::kSelectTypeForward);
  // Stands in for picking a row: the recipient is handed to the chooser directly, without driving
  // its list.
  chooser->handleSelectedAction(other);
  driver.settle();
  EXPECT_FALSE(nav->presentedViewController());
  auto sent = manager_->getLocalLatestMessagesForUserId("20003", 10);
  // Has to be fatal, because the next checks index the first message.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]->msgType, KRMsgType::kText);
  EXPECT_EQ(sent[0]->msgBody(), std::optional<std::string>("pass it on"));
  // The original was received, yet the forwarded copy counts as the user's own message.
  EXPECT_TRUE(sent[0]->isSender);
  // The chat it came from keeps just its own message.
  EXPECT_EQ(chat->allMessages.size(), 1u);
}

TEST_F(ChatMenuTest, LeavingTheChooserSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(openWith({text(kPeer, "stay", kT0, false)}));
  // The possible recipient exists before the chooser opens, as in the forwarding test, so the two
  // differ only in how the chooser is left.
  auto other = manager_->getAndCreateConversationByUserId("20003");
  ASSERT_TRUE(longPressRow(0));
  ASSERT_TRUE(driver.tapMenuItem("转发"));
  auto chooser = std::dynamic_pointer_cast<KRRootSelectorViewController>(nav->presentedViewController());
  ASSERT_TRUE(chooser);
  ASSERT_TRUE(driver.tap("取消"));
  EXPECT_FALSE(nav->presentedViewController());
  EXPECT_TRUE(manager_->getLocalLatestMessagesForUserId("20003", 10).empty());
}

// ---- Deletion ----

TEST_F(ChatMenuTest, DeletingThePlayingVoiceStopsItAsTheUsersStopAndRemovesTheRecording) {
  auto voice = msg(kPeer, KRMsgType::kVoice, R"({"duration":3})", kT0, true);
  auto keep = text(kPeer, "after", kT0 + 1, false);
  ASSERT_NO_FATAL_FAILURE(openWith({voice, keep}));
  // An own recording is found by the message's local id written as text.
  const std::string recording = KRChatFiles::getLocalRecordAudioPathBySpanId(std::to_string(voice->msgId));
  // Real sound data is needed here, because playback has to start and still be running when the
  // entry is tapped.
  ASSERT_NO_FATAL_FAILURE(write(recording, wavOfSilence(3)));
  ASSERT_TRUE(chat->audioRecView);
  ASSERT_TRUE(chat->audioRecView->startAudioPlay(recording));
  // Playback was started on the recorder view directly, so the test itself has to name the message
  // it belongs to; this id ties the running sound to the voice being deleted.
  chat->selectAudioMsgID = voice->msgId;
  ASSERT_TRUE(AudioSessionManager::shareInstance().isPlayingAudio());

  ASSERT_TRUE(longPressRow(rowOf(voice)));
  ASSERT_TRUE(driver.tapMenuItem("删除"));
  EXPECT_FALSE(AudioSessionManager::shareInstance().isPlayingAudio());
  // The mark left when the user stops a voice: deletion has to go the same way and not just
  // silence the player.
  EXPECT_TRUE(chat->audioStopDic[voice->msgId]);
  EXPECT_FALSE(av::AudioSession::sharedInstance().isActive());
  EXPECT_FALSE(base::file::exists(recording));
  EXPECT_FALSE(stored(voice));
  EXPECT_EQ(chat->getMsgIndexFor(voice->msgId), -1);
  EXPECT_TRUE(stored(keep));
}

TEST_F(ChatMenuTest, DeletingAVoiceThatIsNotPlayingLeavesTheOtherPlayback) {
  auto playing = msg(kPeer, KRMsgType::kVoice, R"({"duration":3})", kT0, true);
  auto other = msg(kPeer, KRMsgType::kVoice, R"({"duration":3})", kT0 + 1, true);
  ASSERT_NO_FATAL_FAILURE(openWith({playing, other}));
  const std::string path = KRChatFiles::getLocalRecordAudioPathBySpanId(std::to_string(playing->msgId));
  ASSERT_NO_FATAL_FAILURE(write(path, wavOfSilence(3)));
  ASSERT_TRUE(chat->audioRecView->startAudioPlay(path));
  chat->selectAudioMsgID = playing->msgId;
  // Deleted by a direct call, so no menu picks a row and the selection has to be empty still at
  // the end.
  chat->deleteMsgItemWithMsg(other);
  EXPECT_TRUE(AudioSessionManager::shareInstance().isPlayingAudio());
  // Asked with count, which looks for a mark without creating one.
  EXPECT_EQ(chat->audioStopDic.count(other->msgId), 0u);
  EXPECT_FALSE(stored(other));
  EXPECT_EQ(chat->selectedMsgItemInfo, nullptr);
}

TEST_F(ChatMenuTest, DeletingAWhisperRemovesItsFilesBySide) {
  const std::string pictureUrl = "http://img.one/whisper/p1";
  const std::string voiceUrl = "http://img.one/whisper/v1";
  // The suffixes r and q give the three whispers different addresses, so a deletion that reached
  // for the wrong message's files would show.
  auto own = whisper(KRMsgItemInfo::kKindWhisperVoice, true, pictureUrl, voiceUrl, kT0);
  auto got = whisper(KRMsgItemInfo::kKindWhisperVoice, false, pictureUrl + "r", voiceUrl + "r", kT0 + 1);
  auto gotPicture = whisper(KRMsgItemInfo::kKindWhisper, false, pictureUrl + "q", "", kT0 + 2);
  ASSERT_NO_FATAL_FAILURE(openWith({own, got, gotPicture}));
  // Files of an own whisper are stored under its local id, those of a received one under the
  // addresses in its body. Deletion has to choose the key by the side the message is on.
  const std::string ownId = std::to_string(own->msgId);
  const std::vector<std::string> ownFiles = {KRChatFiles::downloadFilePathFor(ownId),
                                             KRChatFiles::downloadAudioFilePathFor(ownId, false)};
  // A received voice may lie under either of two paths, chosen by the flag, and deletion has to
  // clear both.
  const std::vector<std::string> gotFiles = {KRChatFiles::downloadFilePathFor(pictureUrl + "r"),
                                             KRChatFiles::downloadAudioFilePathFor(voiceUrl + "r", false),
                                             KRChatFiles::downloadAudioFilePathFor(voiceUrl + "r", true)};
  const std::string gotPictureFile = KRChatFiles::downloadFilePathFor(pictureUrl + "q");
  for (const auto& f : ownFiles) write(f);
  for (const auto& f : gotFiles) write(f);
  ASSERT_NO_FATAL_FAILURE(write(gotPictureFile));

  // The own voice whisper through the menu.
  ASSERT_TRUE(longPressRow(rowOf(own)));
  ASSERT_TRUE(driver.tapMenuItem("删除"));
  for (const auto& f : ownFiles) EXPECT_FALSE(base::file::exists(f)) << f;
  // The received files are checked while the own ones go: both whispers are of the same kind and
  // are told apart only by side and key.
  for (const auto& f : gotFiles) EXPECT_TRUE(base::file::exists(f)) << f;
  EXPECT_FALSE(stored(own));

  // Received ones as the voice playback deletes them.
  chat->deleteMsgItemWithMsg(got);
  for (const auto& f : gotFiles) EXPECT_FALSE(base::file::exists(f)) << f;
  EXPECT_TRUE(base::file::exists(gotPictureFile));
  chat->deleteMsgItemWithMsg(gotPicture);
  EXPECT_FALSE(base::file::exists(gotPictureFile));
  EXPECT_TRUE(chat->allMessages.empty());
}

TEST_F(ChatMenuTest, AReceivedPicturesOriginalIsRemovedOnlyInsideTheAccountsPictureFolder) {
  const std::string folder = pictureFolder();
  // Has to exist before the link is made in it, since creating a symlink does not create missing
  // parent folders.
  ASSERT_TRUE(base::file::createDirectories(folder));
  const std::string victim = (outside_ / "victim.jpg").string();
  // Inside the account's root but next to the picture folder, so a check against the root alone
  // would not be enough to spare it.
  const std::string besideFolder = KRChatFiles::getUserRootDir() + "/draft_like.jpg";
  const std::string link = folder + "/link_out.jpg";
  struct Case {
    const char* name;
    std::string url;      // the sender's "originalImageUrl"
    std::string file;     // the file it resolves to
    bool removed;
  };
  // Only a path that really leads into the picture folder may be removed. The dot-dot path begins
  // with the folder's name and the link lies in the folder, yet both end elsewhere. The relative
  // path is left alone although a file of that name is in the folder.
  const std::vector<Case> cases = {
      {"inside", folder + "/original_77", folder + "/original_77", true},
      {"absolute outside", victim, victim, false},
      {"dot-dot out of the folder", folder + "/../draft_like.jpg", besideFolder, false},
      {"symlink out", link, victim, false},
      {"relative", "image/original_78", folder + "/original_78", false},
  };
  // The files that have to survive are written first; a missing one would fail the check at the
  // end, which expects it to exist.
  ASSERT_NO_FATAL_FAILURE(write(victim));
  ASSERT_NO_FATAL_FAILURE(write(besideFolder));
  ASSERT_NO_FATAL_FAILURE(write(folder + "/original_78"));
  fs::create_symlink(victim, link);
  std::vector<MsgPtr> msgs;
  for (size_t i = 0; i < cases.size(); ++i) {
    auto m = picture(false, {{"fileid", "f" + std::to_string(i)}}, kT0 + i);
    m->setOrignalImageUrl(cases[i].url);
    msgs.push_back(m);
  }
  ASSERT_NO_FATAL_FAILURE(write(cases[0].file));
  ASSERT_NO_FATAL_FAILURE(openWith(msgs));
  // The first through the menu, the rest as other parts of the screen delete.
  ASSERT_TRUE(longPressRow(rowOf(msgs[0])));
  ASSERT_TRUE(driver.tapMenuItem("删除"));
  for (size_t i = 1; i < msgs.size(); ++i) chat->deleteMsgItemWithMsg(msgs[i]);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Two booleans that have to differ: the file exists exactly when the case does not say it is
    // removed.
    EXPECT_NE(base::file::exists(cases[i].file), cases[i].removed);
    // The record goes in every case, also where the file it names is kept.
    EXPECT_FALSE(stored(msgs[i]));
  }
}

}  // namespace
}  // namespace parlix::test
