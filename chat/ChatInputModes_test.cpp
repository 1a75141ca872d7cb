// The input bar's modes as a person switches between them: the typed text
// follows from the keyboard into voice mode, the face panel and the grid and
// back; a text put back is never taken for typing; the face panel's send
// button is there only on the tabs that type into the input; a touch on the
// message list closes whatever is open under the bar.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/Model/KRUserInfo.h"
#include "chat/ChatInputModes.h"
#include "chat/test/GroupChatScreenTest.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"

namespace parlix::test {
namespace chat_input_modes_test {

class ChatFacePanelsHandOver : public GroupChatScreenTest {
 protected:
  void openGroup() {
    KRGroupsManager::shareInstance().addGroupInfo(groupFromDic({{"gid", 301}, {"name", "Team"}, {"cat1", 1}}));
    open("G301", "Team");
  }
  // One step of a person at the bar: "type:<text>", "talk", "face", "more",
  // or "tap input".
  void step(std::string_view s) {
    SCOPED_TRACE(std::string(s));
    if (s.starts_with("type:")) {
      if (!chat->growingTextView->isFirstResponder()) ASSERT_TRUE(driver.tap(chat->growingTextView));
      ASSERT_TRUE(driver.typeText(s.substr(5)));
    } else if (s == "talk") {
      ASSERT_TRUE(driver.tap(chat->talkBtn));
    } else if (s == "face") {
      ASSERT_TRUE(driver.tap(chat->expressionBtn));
    } else if (s == "more") {
      ASSERT_TRUE(driver.tap(chat->moreBtn));
    } else {
      FAIL() << "unknown step";
    }
    driver.settle();
  }
  std::shared_ptr<KRPlaceholderScreen> presentedChooser() {
    return std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->presentedViewController());
  }
  KRChatFiles& files() { return manager_->chatFiles(); }
};

TEST_F(ChatFacePanelsHandOver, TheTypedTextFollowsEveryModeChange) {
  enum Mode { kKeyboard, kVoice, kFace, kGrid };
  struct Case {
    const char* name;
    std::vector<std::string_view> steps;
    Mode mode;
    const char* input;  // the input's text (hidden in voice mode)
  } cases[] = {
      {"face panel and back", {"type:abc", "face", "face"}, kKeyboard, "abc"},
      {"voice hides the text", {"type:abc", "talk"}, kVoice, ""},
      {"voice and back", {"type:abc", "talk", "talk"}, kKeyboard, "abc"},
      {"grid twice closes back to the keyboard", {"type:abc", "more", "more"}, kKeyboard, "abc"},
      {"voice, then the face panel", {"type:abc", "talk", "face"}, kFace, "abc"},
      {"voice, then the grid", {"type:abc", "talk", "more"}, kGrid, "abc"},
      {"face panel, then the grid", {"type:abc", "face", "more"}, kGrid, "abc"},
      {"face panel, then voice and back", {"type:abc", "face", "talk", "talk"}, kKeyboard, "abc"},
      {"grid, voice and back", {"type:abc", "more", "talk", "talk"}, kKeyboard, "abc"},
      {"typed on after coming back", {"type:ab", "talk", "talk", "type:c", "face"}, kFace, "abc"},
  };
  openGroup();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    chat->growingTextView->setText("");
    chat->textViewDidChange(*chat->growingTextView);
    chat->draftTextMsg.clear();
    chat->hideChatBottomToolBar();
    if (chat->showTalk()) step("talk");
    chat->view()->endEditing(true);
    driver.settle();
    for (auto s : c.steps) step(s);
    EXPECT_EQ(chat->growingTextView->text(), c.input);
    EXPECT_EQ(chat->showTalk(), c.mode == kVoice);
    EXPECT_EQ(chat->growingTextView->isHidden(), c.mode == kVoice);
    EXPECT_EQ(chat->showExpression(), c.mode == kFace);
    EXPECT_EQ(chat->showMoreFunctions(), c.mode == kGrid);
    EXPECT_EQ(chat->growingTextView->isFirstResponder(), c.mode == kKeyboard);
    // The kept text is always the one the person typed.
    EXPECT_EQ(chat->draftTextMsg, "abc");
    // The send buttons follow what the input holds.
    EXPECT_EQ(chat->faceSenderBtn->isEnabled(), c.mode != kVoice);
    EXPECT_EQ(chat->emotionSendBtn->isEnabled(), c.mode != kVoice);
  }
  // Voice mode keeps the text when the chat is left; the keyboard brings it back once.
  ASSERT_NO_FATAL_FAILURE(step("type:d"));
  ASSERT_NO_FATAL_FAILURE(step("talk"));
  chat->saveDraft();
  EXPECT_EQ(files().getDraftMsgFrom("G301"), "abcd");
  nav->pushViewController(std::make_shared<ui::ViewController>(), false);
  driver.settle();
  nav->popViewController(false);
  driver.settle();
  ASSERT_TRUE(chat->showTalk());
  ASSERT_NO_FATAL_FAILURE(step("talk"));
  EXPECT_EQ(chat->growingTextView->text(), "abcd");
  screenshot("chat_input_text_back_from_voice");
}

// A text that comes back into the input is a restore: an "@" in it does not
// open the member chooser again.
TEST_F(ChatFacePanelsHandOver, ARestoredAtOpensNoChooser) {
  const std::vector<std::vector<std::string_view>> journeys = {
      {"talk", "talk"}, {"talk", "face"}, {"talk", "more"}};
  openGroup();
  for (const auto& journey : journeys) {
    SCOPED_TRACE(std::string(journey[0]) + ", " + std::string(journey[1]));
    chat->growingTextView->setText("");
    chat->textViewDidChange(*chat->growingTextView);
    chat->hideChatBottomToolBar();
    driver.settle();
    ASSERT_NO_FATAL_FAILURE(step("type:@"));
    ASSERT_TRUE(presentedChooser()) << "typing it opens the chooser";
    nav->dismissViewController(false);
    driver.settle();
    for (auto s : journey) step(s);
    EXPECT_EQ(chat->growingTextView->text(), "@");
    EXPECT_FALSE(presentedChooser());
    if (presentedChooser()) nav->dismissViewController(false);
    driver.settle();
  }
}

// Voice mode stored with the chat comes back with its text kept aside; the
// keyboard gets it, and so does the input when the peer turns out not to
// follow the user and voice mode goes by itself.
TEST_F(ChatFacePanelsHandOver, AStoredVoiceModeHandsItsTextToTheInput) {
  struct Case {
    const char* name;
    const char* peer;
    bool followMe;
  } cases[] = {{"the user leaves voice mode", "20002", true}, {"the peer does not follow back", "20004", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    files().saveDraftMsg(std::string("kept aside"), c.peer);
    files().saveChatInputTag(true, c.peer);
    // Voice mode comes back for a peer known to follow the user.
    auto contact = std::make_shared<KRUserInfo>();
    contact->uid = c.peer;
    contact->followMe = true;
    KRContactsManager::shareInstance().addFollowingContact(contact);
    open(c.peer, "Peer");
    ASSERT_TRUE(chat->showTalk());
    EXPECT_EQ(chat->growingTextView->text(), "");
    if (c.followMe) {
      ASSERT_NO_FATAL_FAILURE(step("talk"));
      EXPECT_TRUE(chat->growingTextView->isFirstResponder());
    } else {
      answerLast("/users/show", nlohmann::json{{"apistatus", 1},
                                               {"result", {{"id", c.peer}, {"name", "Bob"}, {"follow_me", false}}}});
      if (HasFatalFailure()) return;
      EXPECT_FALSE(chat->growingTextView->isFirstResponder()) << "nobody asked for the keyboard";
    }
    EXPECT_FALSE(chat->showTalk());
    EXPECT_EQ(chat->growingTextView->text(), "kept aside");
    EXPECT_TRUE(chat->faceSenderBtn->isEnabled());
    if (window) window->setRootViewController(nullptr);
    chat.reset();
    env_.runUntilIdle();
  }
}

class ChatFacePanelsSendButton : public GroupChatScreenTest {
 protected:
  // Whether the send button is on the screen beside the tab strip.
  bool sendShown() const {
    const ui::Rect b = chat->faceSenderBtn->frame();
    const double width = chat->expressionView->bounds().width();
    return b.x() == width - ChatInputModes::kSendButtonRightInset && b.maxX() <= width &&
           chat->faceScrollView->frame().width() == width - b.width();
  }
  bool sendGone() const {
    const double width = chat->expressionView->bounds().width();
    return chat->faceSenderBtn->frame().x() == width && chat->faceScrollView->frame().width() == width;
  }
  bool textGreyed() const { return chat->growingTextView->textColor() != ui::Color::black(); }
  void chooseTab(int tag) {
    ASSERT_TRUE(driver.tap(chat->faceScrollView->viewWithTag(tag)));
    driver.settle();
  }
};

TEST_F(ChatFacePanelsSendButton, ShownOnlyOnTabsThatTypeIntoTheInput) {
  open("20002", "Peer");
  ASSERT_TRUE(driver.tap(chat->growingTextView));
  ASSERT_TRUE(driver.typeText("hi"));
  ASSERT_TRUE(driver.tap(chat->expressionBtn));
  driver.settle();
  ASSERT_TRUE(chat->showExpression());
  EXPECT_TRUE(sendShown());
  EXPECT_TRUE(chat->faceSenderBtn->isEnabled());
  EXPECT_FALSE(textGreyed());

  // Sticker tabs send their picks at once: the button leaves and the typed text greys.
  for (int tag : {31017, 31010}) {
    SCOPED_TRACE(tag);
    ASSERT_NO_FATAL_FAILURE(chooseTab(tag));
    EXPECT_TRUE(sendGone());
    EXPECT_TRUE(textGreyed());
    EXPECT_GE(chat->faceSenderBtn->convertRectTo(chat->faceSenderBtn->bounds(), nullptr).x(),
              window->bounds().width())
        << "off the screen's edge";
  }
  screenshot("chat_face_panel_sticker_tab");

  // Closed and opened again on the sticker tab: still no button, the text
  // black only while the panel is away.
  ASSERT_TRUE(driver.tap(chat->expressionBtn));
  driver.settle();
  EXPECT_FALSE(textGreyed());
  ASSERT_TRUE(driver.tap(chat->expressionBtn));
  driver.settle();
  EXPECT_TRUE(sendGone());
  EXPECT_TRUE(textGreyed());

  ASSERT_NO_FATAL_FAILURE(chooseTab(31000));
  EXPECT_TRUE(sendShown());
  EXPECT_FALSE(textGreyed());
  screenshot("chat_face_panel_classic_tab");
  const size_t before = chat->allMessages.size();
  ASSERT_TRUE(driver.tap(chat->faceSenderBtn));
  env_.runUntilIdle();
  driver.settle();
  ASSERT_EQ(chat->allMessages.size(), before + 1);
  EXPECT_EQ(chat->allMessages.back()->msgBody().value_or(""), "hi");
  EXPECT_FALSE(chat->faceSenderBtn->isEnabled()) << "nothing left to send";
}

// Panels the screen offers no tab for follow the same rule by their index.
TEST_F(ChatFacePanelsSendButton, EmojiKeyboardKeepsTheButtonTheDiyPanelDoesNot) {
  open("20002", "Peer");
  ASSERT_TRUE(driver.tap(chat->expressionBtn));
  driver.settle();
  struct Case {
    int index;
    bool shown;
  } cases[] = {{ChatInputModes::kDiyPanel, false},
               {ChatInputModes::kEmojiKeyboardPanel, true},
               {15, false},
               {ChatInputModes::kClassicPanel, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    chat->faceChange(ChatViewController::kFaceButtonTagBase + c.index);
    driver.settle();
    EXPECT_EQ(sendShown(), c.shown);
    EXPECT_EQ(sendGone(), !c.shown);
  }
}

// A person taps the list above the bar, on a row where no content is or on
// the empty part below the rows: the grid, the face panel and the keyboard
// each close and the bar goes back to the bottom.
class ChatListTouch : public ChatScreenTest {
 protected:
  ui::Point screenPoint(const ui::View& view, ui::Point at) {
    ui::Point p = view.convertPointTo(at, nullptr);
    if (auto w = view.window()) p = w->convertPointToScreen(p);
    return p;
  }
  // A point of the list's visible part that no row covers, in screen points.
  std::optional<ui::Point> emptyPartOfTheList() {
    auto& table = *chat->tableView;
    table.layoutIfNeeded();
    const ui::Rect visible = table.bounds();
    for (double y = visible.y() + 4; y < visible.maxY() - 4; y += 4) {
      const ui::Point p{visible.midX(), y};
      bool covered = false;
      for (const auto& cell : table.visibleCells()) covered = covered || cell->frame().contains(p);
      if (!covered) return screenPoint(table, p);
    }
    return std::nullopt;
  }
  bool bottomClosed() const {
    return !chat->showMoreFunctions() && !chat->showExpression() && !chat->growingTextView->isFirstResponder() &&
           chat->toolbarContainerView->frame().maxY() == chat->containerView->bounds().height();
  }
};

TEST_F(ChatListTouch, ATouchOnTheListClosesWhatIsOpenUnderTheBar) {
  ASSERT_NO_FATAL_FAILURE(store({text("20002", "hi", kT0, false), text("20002", "are you there?", kT0 + 5, false)}));
  open("20002", "Peer");
  enum Opened { kGrid, kFacePanel, kKeyboard };
  enum Place { kRowBesideTheBubble, kEmptyPart };
  struct Case {
    const char* name;
    Opened opened;
    Place place;
  } cases[] = {
      {"grid, row", kGrid, kRowBesideTheBubble},
      {"grid, the list's empty part", kGrid, kEmptyPart},
      {"face panel, row", kFacePanel, kRowBesideTheBubble},
      {"face panel, the list's empty part", kFacePanel, kEmptyPart},
      {"keyboard, row", kKeyboard, kRowBesideTheBubble},
      {"keyboard, the list's empty part", kKeyboard, kEmptyPart},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::shared_ptr<ui::View> opener = c.opened == kGrid        ? std::shared_ptr<ui::View>(chat->moreBtn)
                                             : c.opened == kFacePanel ? std::shared_ptr<ui::View>(chat->expressionBtn)
                                                                      : std::shared_ptr<ui::View>(chat->growingTextView);
    ASSERT_TRUE(driver.tap(opener));
    driver.settle();
    ASSERT_FALSE(bottomClosed());
    if (c.opened == kGrid && c.place == kRowBesideTheBubble) screenshot("chat-list-touch-grid-open");
    ui::Point at;
    if (c.place == kRowBesideTheBubble) {
      auto row = cellAt(1);
      ASSERT_TRUE(row);
      at = screenPoint(*row, {row->bounds().width() - 20, row->bounds().height() / 2});
    } else {
      auto empty = emptyPartOfTheList();
      ASSERT_TRUE(empty);
      at = *empty;
    }
    ASSERT_LT(at.y, screenPoint(*chat->toolbarContainerView, {0, 0}).y) << "the touch lands on the list";
    driver.tapAt(at);
    driver.settle();
    EXPECT_TRUE(bottomClosed());
  }
  screenshot("chat-list-touch-closed");
}

}  // namespace chat_input_modes_test
}  // namespace parlix::test
