// Voice playback from the rows: one voice or voice whisper at a time, and
// which rows the user stopped.
#include <algorithm>
#include <cctype>
#include <utility>

#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/AudioRecView.h"
#include "Utils/AudioSessionManager.h"
#include "Utils/KRCustomerSoundPlayer.h"
#include "chat/ChatViewController.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgManager.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"

namespace parlix {

namespace {

// Accepts a boolean or a non-zero number: 1 counts as true, while the string "true", null and
// containers do not.
bool isTrueValue(const nlohmann::json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  return false;
}

// A body that is no dictionary, or has no "read" key, counts as unread. The key is checked first
// because operator[] on a const json must not be given a missing one.
bool isRead(const KRMsgItemInfo& msg) {
  const auto& dic = msg.msgDic();
  return dic.is_object() && dic.contains("read") && isTrueValue(dic["read"]);
}

// The unsigned char parameter matters: std::tolower is undefined for negative values, which a
// plain char can hold.
std::string lowered(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

}  // namespace

// Both tests are needed, since other kinds of whisper are custom bodies too.
bool ChatViewController::isVoiceWhisper(const KRMsgItemInfo& msg) {
  return msg.msgType == KRMsgType::kCustomBody && msg.typeOfWhisperMsg() == KRMsgItemInfo::kKindWhisperVoice;
}

// The user's own recording wins if its file exists. The peer path is returned unchecked, so
// whoever opens the file has to test for it.
std::string ChatViewController::voicePathOf(const KRMsgItemInfo& msg) {
  const std::string key = std::to_string(msg.msgId);
  std::string own = KRChatFiles::getLocalRecordAudioPathBySpanId(key);
  if (!own.empty() && base::file::exists(own)) return own;
  return KRChatFiles::getPeerRecordAudioPathBySpanId(key);
}

// Prefers the decoded WAV, because that is the file viewSoundWhisper starts. Comparing the
// download's path with the playing one would miss it.
std::string ChatViewController::whisperVoicePathOf(const KRMsgItemInfo& msg) {
  const std::string url = msg.urlOfAudioWhisperMsg().value_or("");
  std::string wav = KRChatFiles::downloadAudioFilePathFor(url, true);
  if (!wav.empty() && base::file::exists(wav)) return wav;
  return KRChatFiles::downloadAudioFilePathFor(url, false);
}

// A missing or empty address answers true, so true does not prove that a file exists.
bool ChatViewController::isAudioDownloaded(const std::optional<std::string>& url) {
  if (!url || url->empty()) return true;
  const std::string path = KRChatFiles::downloadAudioFilePathFor(*url, false);
  return !path.empty() && base::file::exists(path);
}

// Adds the mark to a copy of the body and writes the whole back, so other keys survive:
// {"seqcount":3} keeps its count. Own and already read messages are not saved again.
void ChatViewController::markVoiceRead(const MsgPtr& msg) {
  if (msg->isSender || isRead(*msg)) return;
  nlohmann::json body = msg->msgDic();
  if (body.is_null()) body = nlohmann::json::object();
  // A body that is no dictionary is left as it came.
  if (!body.is_object()) return;
  body["read"] = true;
  msg->setMsgBody(body.dump());
  KRMsgManager::shareInstance().updateMsg(msg, conversation());
}

// Rows of other types are skipped. With a text at 1 and voices at 2 and 3, row 0 leads to 2 if
// that is unread, but to -1 if it was heard, even when 3 is unread.
int ChatViewController::firstUnreadVoiceBelow(int row) const {
  for (int j = row + 1; j < int(allMessages.size()); ++j) {
    const auto& m = allMessages[j];
    if (m->msgType != KRMsgType::kVoice) continue;
    // Only the first voice message below counts: a heard or own one ends the chain.
    return !m->isSender && !isRead(*m) ? j : -1;
  }
  return -1;
}

// A row without a cell on screen is left alone. Switching off also stops both animations, while
// switching on starts none: that is left to the redrawn row.
void ChatViewController::setVoiceBubbleHighlighted(int row, bool on) {
  if (!tableView || row < 0 || row >= int(allMessages.size())) return;
  auto cell = std::dynamic_pointer_cast<ChatMsgBaseCell>(tableView->cellForRowAtIndexPath({0, row}));
  if (!cell) return;
  if (cell->bubbleBtn) cell->bubbleBtn->setHighlighted(on);
  if (!on) {
    if (cell->voicePlayImg) cell->voicePlayImg->stopAnimating();
    if (cell->whisperVoiceImg) cell->whisperVoiceImg->stopAnimating();
  }
}

// `deactivate` decides whether the audio session is given back; callers pass false when another
// play follows at once.
void ChatViewController::stopVoicePlay(bool deactivate) {
  if (audioRecView) audioRecView->stopAudioPlay(deactivate);
  else AudioSessionManager::shareInstance().stopPlayAudio(deactivate);
}

void ChatViewController::playWhisperSlideSound() {
  KRCustomerSoundPlayer::current().playCustomerSound(kWhisperSlideSound, false);
}

// Finds its cell through selectAudioMsgID, so that has to be set before the call.
void ChatViewController::startVoiceWhisperAnimation() {
  const int row = getMsgIndexFor(selectAudioMsgID);
  if (!tableView || row < 0) return;
  auto cell = std::dynamic_pointer_cast<ChatMsgBaseCell>(tableView->cellForRowAtIndexPath({0, row}));
  if (!cell || !cell->whisperVoiceImg) return;
  // The whisper drawer may have given it no frames of its own yet.
  if (cell->whisperVoiceImg->animationImages().empty()) cell->whisperVoiceImg->setAnimationImages(playAnimationImgs_rcv);
  cell->whisperVoiceImg->animationDuration = 0.8;
  cell->whisperVoiceImg->startAnimating();
}

// Serves both the user's tap and the move to the next voice from audioPlayStatus. It toggles a
// message that is playing, and otherwise replaces whatever plays.
void ChatViewController::playVoiceMsgAt(const ui::IndexPath& indexPath) {
  const int row = indexPath.row;
  if (row < 0 || row >= int(allMessages.size())) return;
  const MsgPtr m = allMessages[row];
  if (m->msgType != KRMsgType::kVoice) return;
  // Marked heard before looking for the file: a missing file still counts as heard.
  markVoiceRead(m);
  const uint64_t key = m->msgId;
  const std::string path = voicePathOf(*m);

  if (selectAudioMsgID != 0 && selectAudioMsgID != key) {
    const int previous = getMsgIndexFor(selectAudioMsgID);
    if (previous != -1) setVoiceBubbleHighlighted(previous, false);
  }
  // Cleared before the file check, so a stop from an earlier play does not linger even when there
  // is nothing to play.
  bManualStop = false;
  audioStopDic[key] = false;
  if (path.empty() || !base::file::exists(path)) return;

  auto& session = AudioSessionManager::shareInstance();
  if (session.isRecordingAudio() && audioRecView) audioRecView->stopAudioRec();

  // This message is tested before any other play; in the other order a second tap would stop the
  // voice and start it again.
  if (session.isPlayingAudio(path)) {
    // A second tap on the playing message stops it.
    bManualStop = true;
    // Set before the stop, because audioPlayStatus reads it to decide whether to go on to the next
    // voice.
    audioStopDic[key] = true;
    stopVoicePlay(true);
    return;
  }
  if (session.isPlayingAudio()) {
    bManualStop = true;
    if (getMsgIndexFor(selectAudioMsgID) != -1) audioStopDic[selectAudioMsgID] = true;
    // Another play follows at once: keep the session.
    stopVoicePlay(false);
  }
  // Changed after the old play was stopped, so that stop still ran with the old message selected.
  selectAudioMsgID = key;
  session.setBStopActiveFlag(false);
  if (!audioRecView || !audioRecView->startAudioPlay(path)) return;
  // The redrawn row starts its play animation; the highlight goes on the new cell.
  reloadTableRowAtIndex({0, row}, ui::TableViewRowAnimation::None);
  setVoiceBubbleHighlighted(row, true);
  attachProximityState();
}

// Goes by the file being played, not by selectAudioMsgID, which keeps its value after a play has
// ended.
bool ChatViewController::isPlayingAudioAt(int row) const {
  if (row < 0 || row >= int(allMessages.size())) return false;
  const auto& m = allMessages[row];
  if (m->msgType != KRMsgType::kVoice) return false;
  return AudioSessionManager::shareInstance().isPlayingAudio(voicePathOf(*m));
}

bool ChatViewController::isPlayingAudioWhisperAt(int row) const {
  if (row < 0 || row >= int(allMessages.size())) return false;
  const auto& m = allMessages[row];
  if (m->msgType != KRMsgType::kCustomBody || m->isSender) return false;
  if (!m->urlOfAudioWhisperMsg()) return false;
  return AudioSessionManager::shareInstance().isPlayingAudio(whisperVoicePathOf(*m));
}

// Does nothing unless this very row is playing, so a caller may pass any row, including -1.
void ChatViewController::resumePlayAudioAt(int row) {
  if (row == -1 || !isPlayingAudioAt(row)) return;
  AudioSessionManager::shareInstance().resumePlayAudio(voicePathOf(*allMessages[row]));
}

void ChatViewController::resumePlayAudioWhisperAt(int row) {
  if (!isPlayingAudioWhisperAt(row)) return;
  AudioSessionManager::shareInstance().resumePlayAudio(whisperVoicePathOf(*allMessages[row]));
}

// True means that something was playing and `msg` now waits in delayViewSoundWhisper, so the
// caller must not open it itself. audioPlayStatus opens it later.
bool ChatViewController::checkAndStopCurrentPlayAudio(const MsgPtr& msg) {
  if (selectAudioMsgID == 0 || !AudioSessionManager::shareInstance().isPlayingAudio()) return false;
  // The end of the play being stopped opens it.
  delayViewSoundWhisper = msg;
  bManualStop = true;
  const int row = getMsgIndexFor(selectAudioMsgID);
  if (row != -1) {
    // A copy of the pointer, since the stop can delete the message from allMessages.
    const MsgPtr current = allMessages[row];
    if (isVoiceWhisper(*current)) {
      stopVoicePlay(true);
      isStopVoiceWhisperPlay(current);
    } else {
      setManualStopFlag();
    }
  }
  return true;
}

// With nothing playing, bManualStop stays as it was. If the playing message has left the list, the
// sound still stops but no per-message mark is made.
void ChatViewController::setManualStopFlag() {
  if (!AudioSessionManager::shareInstance().isPlayingAudio()) return;
  bManualStop = true;
  const int row = getMsgIndexFor(selectAudioMsgID);
  if (row == -1) {
    stopVoicePlay(true);
    return;
  }
  const MsgPtr current = allMessages[row];
  audioStopDic[current->msgId] = true;
  stopVoicePlay(true);
  isStopVoiceWhisperPlay(current);
}

// The result tells audioPlayStatus that the message was a voice whisper and that no further voice
// may follow it.
bool ChatViewController::isStopVoiceWhisperPlay(const MsgPtr& msg) {
  if (!msg || !isVoiceWhisper(*msg)) return false;
  // A voice whisper is gone once heard or stopped.
  deleteMsgItemWithMsg(msg);
  return true;
}

// The order of checks counts: an overdue whisper is deleted even if it is the user's own or
// something plays, and a running play is stopped before shield, format or download are looked at.
void ChatViewController::viewSoundWhisper(const MsgPtr& msg) {
  if (!msg) return;
  if (msg->isWhisperMsgOverdue()) {
    deleteMsgItemWithMsg(msg);
    return;
  }
  if (msg->isSender || checkAndStopCurrentPlayAudio(msg)) return;
  if (msg->isShieldBySender()) {
    // Selected first, because the animation looks up its row by this id. No voice is played for a
    // shielded reader.
    selectAudioMsgID = msg->msgId;
    playWhisperSlideSound();
    startVoiceWhisperAnimation();
    return;
  }
  // "AMR" and "amr" both pass; "mp3" or a missing type brings the alert.
  if (lowered(msg->typeOfAudioWhisper().value_or("")) != "amr") {
    showAlertWithMsg(std::string(kOldVersionAlert));
    return;
  }
  const auto url = msg->urlOfAudioWhisperMsg();
  if (!isAudioDownloaded(url)) return;
  selectAudioMsgID = msg->msgId;
  auto wav = AudioSessionManager::convertAmr2Wav(KRChatFiles::downloadAudioFilePathFor(url.value_or(""), false));
  if (!wav || !audioRecView || !audioRecView->startAudioPlay(*wav)) return;
  const int row = getMsgIndexFor(msg->msgId);
  if (row == -1) return;
  reloadTableRowAtIndex({0, row}, ui::TableViewRowAnimation::None);
  setVoiceBubbleHighlighted(row, true);
  attachProximityState();
}

// Runs at the end of a play and finds the message through selectAudioMsgID, not through the path
// it is given. It clears the row, may start the next voice, and opens a waiting whisper last.
void ChatViewController::audioPlayStatus(const std::string&, bool over) {
  const int row = getMsgIndexFor(selectAudioMsgID);
  const MsgPtr m = row != -1 ? allMessages[row] : nullptr;
  if (m) setVoiceBubbleHighlighted(row, false);
  // While the phone is still at the ear the sensor stays watched.
  if (!ui::Device::currentDevice().proximityState()) detachProximityState();

  bool goOn = m && over;
  if (m && isStopVoiceWhisperPlay(m)) {
    goOn = false;
  } else if (m) {
    auto stopped = audioStopDic.find(m->msgId);
    // A message without an entry counts as not stopped by the user.
    if (stopped != audioStopDic.end() && stopped->second) goOn = false;
  }
  if (goOn && m->msgType == KRMsgType::kVoice) {
    const int next = firstUnreadVoiceBelow(row);
    if (next != -1) playVoiceMsgAt({0, next});
    auto& session = AudioSessionManager::shareInstance();
    // Asking the session covers both ends of the chain: no next voice, and a next one that could
    // not start, for example without its file.
    if (!session.isPlayingAudio()) {
      // The chain ends here: other applications may take the sound back.
      session.setBStopActiveFlag(true);
      stopVoicePlay(true);
    }
  }
  // The slot is emptied before the call, so a whisper opens once and the call is free to park
  // another.
  if (auto waiting = std::exchange(delayViewSoundWhisper, nullptr)) viewSoundWhisper(waiting);
}

}  // namespace parlix
