// Voice playback from the rows: one voice or voice whisper at a time, and
// which rows the user stopped.
#include "Utils/AudioRecView.h"
#include "Utils/AudioSessionManager.h"
#include "chat/ChatViewController.h"

namespace parlix {

void ChatViewController::playVoiceMsgAt(const ui::IndexPath&) {}

bool ChatViewController::isPlayingAudioAt(int) const { return false; }

bool ChatViewController::isPlayingAudioWhisperAt(int) const { return false; }

void ChatViewController::resumePlayAudioAt(int row) {
  if (!audioRecView || row < 0 || row >= int(allMessages.size())) return;
  const std::string& path = audioRecView->playingPath();
  if (!path.empty()) AudioSessionManager::shareInstance().resumePlayAudio(path);
}

void ChatViewController::resumePlayAudioWhisperAt(int) {}

bool ChatViewController::checkAndStopCurrentPlayAudio(const MsgPtr&) { return false; }

void ChatViewController::setManualStopFlag() {}

bool ChatViewController::isStopVoiceWhisperPlay(const MsgPtr&) { return false; }

void ChatViewController::viewSoundWhisper(const MsgPtr&) {}

void ChatViewController::audioPlayStatus(const std::string&, bool) {}

}  // namespace parlix
