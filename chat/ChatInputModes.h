#pragma once
// The input bar's three mode buttons (voice, face panel, more-functions grid)
// and how the typed text moves between them: it goes into the screen's
// draftTextMsg whenever the input leaves the screen or the keyboard gives way
// to a panel, and comes back into the input when the input returns. A text
// put back is a restore, not typing (bLoadDraft is set around it), so a
// restored "@" never opens the member chooser again. Also the face panel's
// send button: shown beside the tab strip on the tabs that type into the
// input (the classic expressions and the emoji keyboard), moved off the
// right edge on the sticker and DIY tabs, whose picks are sent at once;
// the input's text is greyed while it is away.
//
// Owned by its ChatViewController, whose button actions hand over here.
// Main thread.

#include <string>

namespace parlix {

class ChatViewController;

class ChatInputModes {
 public:
  // Panel indices of the face panel's tabs (tab tag − 31000).
  static constexpr int kClassicPanel = 0;
  static constexpr int kEmojiKeyboardPanel = 1;
  static constexpr int kDiyPanel = 8;
  // While shown the send button starts this far left of the screen's right
  // edge (x 259 on the 320-pt screen); hidden it starts at that edge.
  static constexpr double kSendButtonRightInset = 61;
  static constexpr double kSendButtonMoveDuration = 0.3;

  explicit ChatInputModes(ChatViewController& chat) : chat_(chat) {}
  ChatInputModes(const ChatInputModes&) = delete;
  ChatInputModes& operator=(const ChatInputModes&) = delete;

  // The voice button: voice mode on or off.
  void talkAction();
  // The more-functions button: opens the grid, or closes it back to the keyboard.
  void moreFunctionAction();
  // The face button: opens the face panel, or closes it back to the keyboard.
  void showExpressionAction();

  // A face tab was chosen: the send button shows only where the picks type
  // into the input.
  void faceTabChosen(int panelIndex);
  static bool tabTypesIntoInput(int panelIndex) {
    return panelIndex == kClassicPanel || panelIndex == kEmojiKeyboardPanel;
  }
  // Shows the send button beside the tab strip or moves it off the right
  // edge, and colours the input's text to match.
  void setSenderBtnVisible(bool visible);
  // Black text while it is what the send button sends, grey otherwise.
  void setGrowingTextViewColor(bool normal);

  // Voice mode went off without the user (the peer stopped following):
  // the kept text returns to the input.
  void voiceModeEnded();

 private:
  // Puts draftTextMsg back into the input as a restore.
  void restoreDraft();
  // Sets the input's text and tells the screen, as an edit of the input does.
  void putInputText(const std::string& text);
  ChatViewController& chat_;
};

}  // namespace parlix
