/*
 * Plays the voice messages and voice whispers of a chat and keeps its rows in step with the sound.
 * A tap enters through playVoiceMsgAt or viewSoundWhisper, which put the message's id in
 * chat_.selectAudioMsgID and start the audio view. audioPlayStatus later finds the message by that
 * id, clears its row, deletes it if it is a voice whisper, or goes on to the next unread voice
 * message. Stops by hand are noted in audioStopDic to break that chain, and a whisper opened
 * during another play waits in delayViewSoundWhisper.
 */
#include "chat/ChatVoicePlayback.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/AudioRecView.h"
#include "Utils/AudioSessionManager.h"
#include "Utils/KRCustomerSoundPlayer.h"
#include "Utils/KRMediaPlayer.h"
#include "chat/ChatViewController.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgManager.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"

namespace parlix {

namespace chat_voice_playback {

// Accepts true and non-zero numbers, so 1 counts as true. Text does not, not even "true". The type
// is tested before each get because the library throws on a mismatch.
bool isTrueValue(const nlohmann::json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  return false;
}

// The key is checked before it is read, because reading a missing key from a constant JSON object
// is undefined.
bool isRead(const KRMsgItemInfo& msg) {
  const auto& dic = msg.msgDic();
  return dic.is_object() && dic.contains("read") && isTrueValue(dic["read"]);
}

// The characters pass through unsigned char because tolower is undefined for negative values other
// than EOF.
std::string lowered(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

}  // namespace chat_voice_playback

bool ChatVoicePlayback::isVoiceWhisper(const KRMsgItemInfo& msg) {
  return msg.msgType == KRMsgType::kCustomBody && msg.typeOfWhisperMsg() == KRMsgItemInfo::kKindWhisperVoice;
}

// Prefers the user's own recording when that file exists. The peer path is returned unchecked, so
// a caller that needs the file must test for it.
std::string ChatVoicePlayback::voicePathOf(const KRMsgItemInfo& msg) {
  const std::string key = std::to_string(msg.msgId);
  std::string own = KRChatFiles::getLocalRecordAudioPathBySpanId(key);
  if (!own.empty() && base::file::exists(own)) return own;
  return KRChatFiles::getPeerRecordAudioPathBySpanId(key);
}

// Prefers the WAV file, since viewSoundWhisper plays the converted sound and the playing check
// compares paths.
std::string ChatVoicePlayback::whisperVoicePathOf(const KRMsgItemInfo& msg) {
  const std::string url = msg.urlOfAudioWhisperMsg().value_or("");
  std::string wav = KRChatFiles::downloadAudioFilePathFor(url, true);
  if (!wav.empty() && base::file::exists(wav)) return wav;
  return KRChatFiles::downloadAudioFilePathFor(url, false);
}

// A message without a URL counts as downloaded, so true does not promise that a file exists.
bool ChatVoicePlayback::isAudioDownloaded(const std::optional<std::string>& url) {
  if (!url || url->empty()) return true;
  const std::string path = KRChatFiles::downloadAudioFilePathFor(*url, false);
  return !path.empty() && base::file::exists(path);
}

// Does nothing for the user's own messages or those already read, which avoids a needless write.
// Otherwise "read" is set in a copy of the body, and the new body goes back to the message and
// then to the message manager.
void ChatVoicePlayback::markVoiceRead(const MsgPtr& msg) {
  if (msg->isSender || chat_voice_playback::isRead(*msg)) return;
  nlohmann::json body = msg->msgDic();
  if (body.is_null()) body = nlohmann::json::object();
  // A body that is no dictionary is left as it came.
  if (!body.is_object()) return;
  body["read"] = true;
  msg->setMsgBody(body.dump());
  KRMsgManager::shareInstance().updateMsg(msg, chat_.conversation());
}

// Other kinds of message are skipped. With a text at row 5 and an unread voice at row 6, row 4
// leads to 6; if row 6 has been heard, the answer is -1 even when row 7 is unread.
int ChatVoicePlayback::firstUnreadVoiceBelow(int row) const {
  for (int j = row + 1; j < int(chat_.allMessages.size()); ++j) {
    const auto& m = chat_.allMessages[j];
    if (m->msgType != KRMsgType::kVoice) continue;
    // Only the first voice message below counts: a heard or own one ends the chain.
    return !m->isSender && !chat_voice_playback::isRead(*m) ? j : -1;
  }
  return -1;
}

// Switching off also stops both animations, while switching on starts none. A row without a cell
// is passed over.
void ChatVoicePlayback::setVoiceBubbleHighlighted(int row, bool on) {
  if (!chat_.tableView || row < 0 || row >= int(chat_.allMessages.size())) return;
  auto cell = std::dynamic_pointer_cast<ChatMsgBaseCell>(chat_.tableView->cellForRowAtIndexPath({0, row}));
  if (!cell) return;
  if (cell->bubbleBtn) cell->bubbleBtn->setHighlighted(on);
  if (!on) {
    if (cell->voicePlayImg) cell->voicePlayImg->stopAnimating();
    if (cell->whisperVoiceImg) cell->whisperVoiceImg->stopAnimating();
  }
}

// Callers pass false when another play follows at once, true when the sound is to end.
void ChatVoicePlayback::stopVoicePlay(bool deactivate) {
  if (chat_.audioRecView) chat_.audioRecView->stopAudioPlay(deactivate);
  else AudioSessionManager::shareInstance().stopPlayAudio(deactivate);
}

void ChatVoicePlayback::playWhisperSlideSound() {
  KRCustomerSoundPlayer::current().playCustomerSound(ChatViewController::kWhisperSlideSound, false);
}

// Finds its row through selectAudioMsgID, so the caller must set that first.
void ChatVoicePlayback::startVoiceWhisperAnimation() {
  const int row = chat_.getMsgIndexFor(chat_.selectAudioMsgID);
  if (!chat_.tableView || row < 0) return;
  auto cell = std::dynamic_pointer_cast<ChatMsgBaseCell>(chat_.tableView->cellForRowAtIndexPath({0, row}));
  if (!cell || !cell->whisperVoiceImg) return;
  // The whisper drawer may have given it no frames of its own yet.
  if (cell->whisperVoiceImg->animationImages().empty()) cell->whisperVoiceImg->setAnimationImages(chat_.playAnimationImgs_rcv);
  cell->whisperVoiceImg->animationDuration = 0.8;
  cell->whisperVoiceImg->startAnimating();
}

// A tap either stops this message or replaces whatever is playing. The old play is stopped while
// selectAudioMsgID still names it, and only then does the selection move to the new message.
void ChatVoicePlayback::playVoiceMsgAt(const ui::IndexPath& indexPath) {
  const int row = indexPath.row;
  if (row < 0 || row >= int(chat_.allMessages.size())) return;
  const MsgPtr m = chat_.allMessages[row];
  if (m->msgType != KRMsgType::kVoice) return;
  // Marked heard before looking for the file: a missing file still counts as heard.
  markVoiceRead(m);
  const uint64_t key = m->msgId;
  const std::string path = voicePathOf(*m);

  // An id of 0 means nothing is selected. The earlier message may have left the list, in which
  // case the index is -1.
  if (chat_.selectAudioMsgID != 0 && chat_.selectAudioMsgID != key) {
    const int previous = chat_.getMsgIndexFor(chat_.selectAudioMsgID);
    if (previous != -1) setVoiceBubbleHighlighted(previous, false);
  }
  // An earlier stop may have left this message marked. Without the reset, audioPlayStatus would
  // not go on to the next one when it ends.
  bManualStop = false;
  audioStopDic[key] = false;
  if (path.empty() || !base::file::exists(path)) return;

  auto& session = AudioSessionManager::shareInstance();
  if (session.isRecordingAudio() && chat_.audioRecView) chat_.audioRecView->stopAudioRec();

  if (session.isPlayingAudio(path)) {
    // A second tap on the playing message stops it.
    bManualStop = true;
    // The mark is set before the stop, so it is already in place whenever the end is reported.
    audioStopDic[key] = true;
    stopVoicePlay(true);
    return;
  }
  if (session.isPlayingAudio()) {
    bManualStop = true;
    // The mark goes to the old message, not the tapped one, so that its end does not start the
    // next voice message below it.
    if (chat_.getMsgIndexFor(chat_.selectAudioMsgID) != -1) audioStopDic[chat_.selectAudioMsgID] = true;
    // Another play follows at once: keep the session.
    stopVoicePlay(false);
  }
  chat_.selectAudioMsgID = key;
  // Cleared for as long as voice messages follow one another; audioPlayStatus sets it when the
  // chain ends.
  session.setBStopActiveFlag(false);
  if (!chat_.audioRecView || !chat_.audioRecView->startAudioPlay(path)) return;
  // The redrawn row starts its play animation; the highlight goes on the new cell.
  chat_.reloadTableRowAtIndex({0, row}, ui::TableViewRowAnimation::None);
  setVoiceBubbleHighlighted(row, true);
  chat_.attachProximityState();
}

bool ChatVoicePlayback::isPlayingAudioAt(int row) const {
  if (row < 0 || row >= int(chat_.allMessages.size())) return false;
  const auto& m = chat_.allMessages[row];
  if (m->msgType != KRMsgType::kVoice) return false;
  return AudioSessionManager::shareInstance().isPlayingAudio(voicePathOf(*m));
}

// The user's own whispers never count as playing, nor does a whisper without a URL.
bool ChatVoicePlayback::isPlayingAudioWhisperAt(int row) const {
  if (row < 0 || row >= int(chat_.allMessages.size())) return false;
  const auto& m = chat_.allMessages[row];
  if (m->msgType != KRMsgType::kCustomBody || m->isSender) return false;
  if (!m->urlOfAudioWhisperMsg()) return false;
  return AudioSessionManager::shareInstance().isPlayingAudio(whisperVoicePathOf(*m));
}

// Does nothing unless this row's file is the one in play. That check also covers the range, so the
// index below is valid.
void ChatVoicePlayback::resumePlayAudioAt(int row) {
  if (row == -1 || !isPlayingAudioAt(row)) return;
  AudioSessionManager::shareInstance().resumePlayAudio(voicePathOf(*chat_.allMessages[row]));
}

void ChatVoicePlayback::resumePlayAudioWhisperAt(int row) {
  if (!isPlayingAudioWhisperAt(row)) return;
  AudioSessionManager::shareInstance().resumePlayAudio(whisperVoicePathOf(*chat_.allMessages[row]));
}

// True tells the caller to leave the message alone for now: it has been parked, and
// audioPlayStatus opens it. False means nothing was playing and the caller may go ahead.
bool ChatVoicePlayback::checkAndStopCurrentPlayAudio(const MsgPtr& msg) {
  if (chat_.selectAudioMsgID == 0 || !AudioSessionManager::shareInstance().isPlayingAudio()) return false;
  // The end of the play being stopped opens it.
  delayViewSoundWhisper = msg;
  bManualStop = true;
  const int row = chat_.getMsgIndexFor(chat_.selectAudioMsgID);
  if (row != -1) {
    // Holds its own pointer instead of a reference into allMessages, because deleting the whisper
    // may change that list.
    const MsgPtr current = chat_.allMessages[row];
    if (isVoiceWhisper(*current)) {
      stopVoicePlay(true);
      isStopVoiceWhisperPlay(current);
    } else {
      // A plain voice message also needs its stop mark, which this call sets before stopping the
      // sound.
      setManualStopFlag();
    }
  }
  return true;
}

// Stops the play for good: the mark keeps audioPlayStatus from going on to the next message, and a
// stopped voice whisper is deleted. If the message is no longer listed, only the sound is stopped.
void ChatVoicePlayback::setManualStopFlag() {
  if (!AudioSessionManager::shareInstance().isPlayingAudio()) return;
  bManualStop = true;
  const int row = chat_.getMsgIndexFor(chat_.selectAudioMsgID);
  if (row == -1) {
    stopVoicePlay(true);
    return;
  }
  const MsgPtr current = chat_.allMessages[row];
  audioStopDic[current->msgId] = true;
  stopVoicePlay(true);
  isStopVoiceWhisperPlay(current);
}

// Stops the pictures, not the sound. With reset, the selection is also cleared, and
// audioPlayStatus finds its message through that selection.
void ChatVoicePlayback::stopVoiceAnimation(bool reset) {
  const int row = chat_.getMsgIndexFor(chat_.selectAudioMsgID);
  if (row != -1 && chat_.tableView) {
    if (auto cell = std::dynamic_pointer_cast<ChatMsgBaseCell>(chat_.tableView->cellForRowAtIndexPath({0, row}))) {
      if (cell->voicePlayImg) cell->voicePlayImg->stopAnimating();
      if (cell->whisperVoiceImg) cell->whisperVoiceImg->stopAnimating();
    }
  }
  if (reset) chat_.selectAudioMsgID = 0;
}

// Despite its name, this also deletes: true means the message was a voice whisper and is gone, so
// row numbers taken earlier may no longer fit.
bool ChatVoicePlayback::isStopVoiceWhisperPlay(const MsgPtr& msg) {
  if (!msg || !isVoiceWhisper(*msg)) return false;
  // A voice whisper is gone once heard or stopped.
  chat_.deleteMsgItemWithMsg(msg);
  return true;
}

// The order of the checks matters. An overdue whisper is deleted whoever sent it, and one of the
// user's own returns before the current play is touched. Only then may the running play be stopped
// and this message parked.
void ChatVoicePlayback::viewSoundWhisper(const MsgPtr& msg) {
  if (!msg) return;
  if (msg->isWhisperMsgOverdue()) {
    chat_.deleteMsgItemWithMsg(msg);
    return;
  }
  if (msg->isSender || checkAndStopCurrentPlayAudio(msg)) return;
  // A whisper shielded by its sender gets the slide sound and the animation; its own audio is not
  // played.
  if (msg->isShieldBySender()) {
    chat_.selectAudioMsgID = msg->msgId;
    playWhisperSlideSound();
    startVoiceWhisperAnimation();
    return;
  }
  // Lowercased first, so "AMR" passes as well. A missing type gets the alert, like any other
  // format.
  if (chat_voice_playback::lowered(msg->typeOfAudioWhisper().value_or("")) != "amr") {
    chat_.showAlertWithMsg(std::string(ChatViewController::kOldVersionAlert));
    return;
  }
  const auto url = msg->urlOfAudioWhisperMsg();
  if (!isAudioDownloaded(url)) return;
  // Set before the play starts, because audioPlayStatus looks the message up by this id.
  chat_.selectAudioMsgID = msg->msgId;
  auto wav = AudioSessionManager::convertAmr2Wav(KRChatFiles::downloadAudioFilePathFor(url.value_or(""), false));
  if (!wav || !chat_.audioRecView || !chat_.audioRecView->startAudioPlay(*wav)) return;
  const int row = chat_.getMsgIndexFor(msg->msgId);
  if (row == -1) return;
  chat_.reloadTableRowAtIndex({0, row}, ui::TableViewRowAnimation::None);
  setVoiceBubbleHighlighted(row, true);
  chat_.attachProximityState();
}

// The path is ignored; the message comes from selectAudioMsgID. Going on needs a listed message, a
// play that ran to its end, no stop mark, and a voice message instead of a whisper.
void ChatVoicePlayback::audioPlayStatus(const std::string&, bool over) {
  const int row = chat_.getMsgIndexFor(chat_.selectAudioMsgID);
  const MsgPtr m = row != -1 ? chat_.allMessages[row] : nullptr;
  if (m) setVoiceBubbleHighlighted(row, false);
  if (!ui::Device::currentDevice().proximityState()) chat_.detachProximityState();

  bool goOn = m && over;
  // The whisper is deleted here, after which row may point at another message; goOn is cleared so
  // that it is not used again.
  if (m && isStopVoiceWhisperPlay(m)) {
    goOn = false;
  } else if (m) {
    // Uses find instead of the index operator, so that asking does not add an entry.
    auto stopped = audioStopDic.find(m->msgId);
    if (stopped != audioStopDic.end() && stopped->second) goOn = false;
  }
  if (goOn && m->msgType == KRMsgType::kVoice) {
    const int next = firstUnreadVoiceBelow(row);
    // If row 3 ends and row 5 is the next unread voice message, row 5 starts. If its file is
    // missing, it is still marked read but nothing plays, and the check below ends the chain.
    if (next != -1) playVoiceMsgAt({0, next});
    auto& session = AudioSessionManager::shareInstance();
    if (!session.isPlayingAudio()) {
      // The chain ends here: other applications may take the sound back.
      session.setBStopActiveFlag(true);
      stopVoicePlay(true);
      KRMediaPlayer::shareInstance().playAudioOverSound();
    }
  }
  // The field is emptied before the call, because viewSoundWhisper may park the same message again
  // if the chain has just started another play. Clearing it afterwards would lose that.
  if (auto waiting = std::exchange(delayViewSoundWhisper, nullptr)) viewSoundWhisper(waiting);
}

// ---- The screen's operations, handed to its playback ----

void ChatViewController::playVoiceMsgAt(const ui::IndexPath& indexPath) { voicePlayback->playVoiceMsgAt(indexPath); }
bool ChatViewController::isPlayingAudioAt(int row) const { return voicePlayback->isPlayingAudioAt(row); }
bool ChatViewController::isPlayingAudioWhisperAt(int row) const { return voicePlayback->isPlayingAudioWhisperAt(row); }
void ChatViewController::resumePlayAudioAt(int row) { voicePlayback->resumePlayAudioAt(row); }
void ChatViewController::resumePlayAudioWhisperAt(int row) { voicePlayback->resumePlayAudioWhisperAt(row); }
bool ChatViewController::checkAndStopCurrentPlayAudio(const MsgPtr& msg) {
  return voicePlayback->checkAndStopCurrentPlayAudio(msg);
}
void ChatViewController::setManualStopFlag() { voicePlayback->setManualStopFlag(); }
bool ChatViewController::isStopVoiceWhisperPlay(const MsgPtr& msg) { return voicePlayback->isStopVoiceWhisperPlay(msg); }
void ChatViewController::viewSoundWhisper(const MsgPtr& msg) { voicePlayback->viewSoundWhisper(msg); }
void ChatViewController::audioPlayStatus(const std::string& path, bool over) { voicePlayback->audioPlayStatus(path, over); }

}  // namespace parlix
