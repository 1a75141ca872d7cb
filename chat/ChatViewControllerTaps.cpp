// What a tap on a message does: the dispatch by kind and the pages it opens.
#include <algorithm>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRRecordValues.h"
#include "Utils/AmrWavCodec.h"
#include "Utils/AudioSessionManager.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Shell/VoicemediaManager.h"
#include "chat/ChatBackToMessages.h"
#include "chat/ChatViewController.h"
#include "chat/ChatVoiceRecording.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "data/KRChatFiles.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "data/KRSignedInUid.h"
#include "gifts/GiftsGifShowView.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/base/Url.h"
#include "platform/ui/Control.h"
#include "platform/ui/Event.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

namespace chat_view_controller_taps {

using Json = nlohmann::json;
using Text = std::optional<std::string>;

// An absent string and an empty one count alike, so a caller that gets true may dereference the
// value at once.
bool nonEmpty(const Text& t) { return t && !t->empty(); }

bool kindIs(const Text& kind, std::string_view expected) { return record::textEquals(kind, expected); }

// The resend of a picture without a resend entry (failed by its result, or
// never sent because the disk refused it): its stored files of the id.
bool pictureResendParams(const KRMsgItemInfo& m, const std::shared_ptr<KRConversationInfo>& c,
                         KRMsgManager::FileSendParams* params) {
  auto& manager = KRMsgManager::shareInstance();
  // The stored picture of the id, or what the manager kept of a write the
  // disk refused.
  auto available = [&](const std::string& path) {
    return !path.empty() && (base::file::isRegularFile(path) || manager.keptMedia(m.msgId, path));
  };
  const std::string picture = KRChatFiles::getImageStorePathWithMsgId(m.msgId);
  const std::string thumbnail = KRChatFiles::getThumbImageStorePathWithMsgId(m.msgId);
  // The picture and its thumbnail must both be available; the original is optional and is passed
  // on just when found. Nothing is written to params before this check, so a false result leaves
  // it as it was.
  if (!available(picture) || !available(thumbnail)) return false;
  const std::string original = KRChatFiles::getOriginalImageStorePathWithMsgId(m.msgId);
  params->conversation = c;
  // The target is the group's id in a group chat and the peer's id otherwise. The conversation is
  // dereferenced here, so the caller must pass one.
  params->tuid = c->groupChat() ? c->groupId() : c->peerId;
  params->fileName = picture;
  params->nailFile = thumbnail;
  if (available(original)) params->orginalImagePath = original;
  params->fileType = KRMsgManager::kFileContentType;
  params->timeout = KRMsgManager::kReSendFileTimeout;
  params->tag = static_cast<int32_t>(KRMsgManager::tagForMsgId(m.msgId));
  return true;
}

}  // namespace chat_view_controller_taps

// ---- Tap routing ----

void ChatViewController::tapMsgBtn(ui::GestureRecognizer& g) {
  // The recognizer can report other states too; acting on Recognized alone gives one dispatch for
  // one tap.
  if (g.state() != ui::GestureRecognizerState::Recognized || !tableView) return;
  if (auto row = tableView->indexPathForRowAtPoint(g.locationInView(tableView.get()))) handleClickMsgAt(*row);
}

// Finds the row from the place of the touch, not from a row number kept in the control. A touch is
// asked for table coordinates directly, while a bare location is in the control's own coordinates
// and is converted first. With neither there is no row, and the callers do nothing.
std::optional<ui::IndexPath> ChatViewController::rowOfControlTouch(ui::Control& sender,
                                                                   const ui::ControlEventInfo& info) const {
  if (!tableView) return std::nullopt;
  ui::Point p;
  if (info.touch)
    p = info.touch->locationInView(tableView.get());
  else if (info.hasLocation)
    p = sender.convertPoint(info.location, tableView.get());
  else
    return std::nullopt;
  return tableView->indexPathForRowAtPoint(p);
}

void ChatViewController::clickMsgBtn(ui::Control& sender, const ui::ControlEventInfo& info) {
  if (auto row = rowOfControlTouch(sender, info)) handleClickMsgAt(*row);
}

// The control's tag is the index of the entry inside the card: a button with tag 2 opens the link
// of the third entry.
void ChatViewController::clickMsgBtn1(ui::Control& sender, const ui::ControlEventInfo& info) {
  auto row = rowOfControlTouch(sender, info);
  // The row comes from the table and the message from allMessages. The two can differ until the
  // table is reloaded, so the index is checked against the list before it is used.
  if (!row || row->row < 0 || row->row >= static_cast<int>(allMessages.size())) return;
  selectGoalViewWith(allMessages[size_t(row->row)], sender.tag());
}

void ChatViewController::askResendAction(ui::Control& sender, const ui::ControlEventInfo& info) {
  auto row = rowOfControlTouch(sender, info);
  if (!row || row->row < 0 || row->row >= static_cast<int>(allMessages.size())) return;
  // The message is remembered, not its row, because rows can move while the question is on screen.
  // handleResendMsgItem reads this field once the user agrees.
  selectedMsgItemInfo = allMessages[size_t(row->row)];
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  showAlertWithMsg(std::string(kResendQuestion), nullptr, [weak] {
    if (auto s = weak.lock()) s->handleResendMsgItem();
  });
}

// Tries the ways to resend in order: a voice from its recording, a whisper from its stored file,
// then the remaining kinds through the switch. Voices and whispers replace the old row under the
// same id, while the switch sends the same message object again. A way that lacks its data ends in
// cannotResend, which logs and shows the reason and leaves the failed mark alone.
void ChatViewController::handleResendMsgItem() {
  // A pointer of its own keeps the message alive when its row is deleted further down, where the
  // whisper's body and id are still needed.
  MsgPtr m = selectedMsgItemInfo;
  if (!m) return;
  auto& manager = KRMsgManager::shareInstance();
  const uint64_t id = m->msgId;
  const chat_view_controller_taps::Json& ext = m->extContentDic();
  auto cannotResend = [&](std::string_view why) {
    PLX_LOG_WARN("message {} kept unsent: {}", id, why);
    showAlertWithMsg(std::string(why));
  };

  if (m->msgType == KRMsgType::kVoice) {
    if (!ext.is_object()) return cannotResend(kVoiceResendIncomplete);
    const std::string wavPath = KRChatFiles::getLocalRecordAudioPathBySpanId(std::to_string(id));
    // A voice not sent because the disk refused it: the manager kept its
    // recording as AMR; written now, it gives the recording its WAV again.
    const std::string keptAmr = KRChatFiles::geResendAudioPathByMsgId(id);
    if (manager.keptMedia(id, keptAmr)) {
      if (manager.writeKeptMedia(id)) return;  // still refused: it stays failed (logged)
      // No path for the recording, or a decoder result of zero or less, means there is no WAV to
      // go on with, so the resend stops before the file is read.
      if (wavPath.empty() || DecodeAmrFileToWavFile(keptAmr.c_str(), wavPath.c_str()) <= 0)
        return cannotResend(kResendVoiceNotConverted);
    }
    auto wav = base::file::readData(wavPath);
    if (!wav || wav->empty()) return cannotResend(kResendFileMissing);
    // The old identity goes with it: a peer that got the first copy drops this one.
    chat_view_controller_taps::Json old = record::entry(ext, "audio");
    // Indexing JSON by a string key turns null into an object but throws on an array, a number or
    // a string, hence the type check. A null audio entry becomes an object that holds just the
    // identity.
    if (const chat_view_controller_taps::Json& iden = record::entry(ext, KRMsgItemInfo::kExtMessageIden); iden.is_string() &&
        (old.is_object() || old.is_null()))
      old[std::string(KRMsgItemInfo::kExtMessageIden)] = iden;
    resendAudioMsg(*wav, old, id);
    return;
  }

  // The kind is read for custom bodies alone; for other message types it stays empty and the three
  // whisper flags are false.
  const chat_view_controller_taps::Text kind = m->msgType == KRMsgType::kCustomBody ? m->typeOfWhisperMsg() : std::nullopt;
  const bool whisperPicture = chat_view_controller_taps::kindIs(kind, KRMsgItemInfo::kKindWhisper);
  const bool whisperEmoji = chat_view_controller_taps::kindIs(kind, KRMsgItemInfo::kKindWhisperEmoji);
  const bool whisperVoice = chat_view_controller_taps::kindIs(kind, KRMsgItemInfo::kKindWhisperVoice);
  // A whisper whose extension lacks the original body is not handled here. It reaches the switch
  // below and goes out again as a custom body.
  if ((whisperPicture || whisperEmoji || whisperVoice) && ext.is_object() &&
      ext.contains(KRMsgManager::kWhisperOriginalDicKey)) {
    const chat_view_controller_taps::Json& body = record::entry(ext, KRMsgManager::kWhisperOriginalDicKey);
    const chat_view_controller_taps::Text path = record::textForKey(
        ext, whisperVoice ? KRMsgManager::kWhisperAudioPathKey : KRMsgManager::kWhisperImagePathKey);
    if (!chat_view_controller_taps::nonEmpty(path) || !body.is_object()) return cannotResend(kResendFileMissing);
    // The extension may come from history: only the account's own whisper
    // files are ever read. A file the disk refused is kept by the manager.
    auto real = accountMediaPath(*path, whisperVoice ? KRChatFiles::kWhisperAudiosFolder
                                                     : KRChatFiles::kWhisperImagesFolder);
    // The disk is asked first and the manager's kept copy second. If neither has the data, the
    // resend ends while the old row is still there.
    std::optional<base::Data> data = real ? base::file::readData(*real) : std::nullopt;
    if (!data) data = manager.keptMedia(id, *path);
    if (!data) return cannotResend(kResendFileMissing);
    // A picture is decoded before the old row is deleted, so data that gives no pixels is refused
    // while the message still exists. Emoji and voice data need only be non-empty.
    ui::ImagePtr image = whisperPicture ? ui::Image::fromData(*data) : nullptr;
    if (!data || data->empty() || (whisperPicture && (!image || !image->hasPixels())))
      return cannotResend(kResendFileMissing);
    // The old row and its kept file go first: the new send stores both again under the same id.
    deleteMsgItemWithMsg(m);
    if (whisperPicture)
      manager.sendWhisperMsgWithImage(image, body, conversation(), id);
    else if (whisperEmoji)
      manager.sendWhisperMsgWithEmojiData(*data, body, conversation(), id);
    else
      manager.sendWhisperMsgWithAudio(*data, body, conversation(), id);
    return;
  }

  switch (m->msgType) {
    case KRMsgType::kText:
    case KRMsgType::kPersonCard:
    case KRMsgType::kPlace:
    case KRMsgType::kGroupCard:
    case KRMsgType::kCustomBody:
      // Clears the failed bit and leaves the other status bits as they are. It must happen before
      // the reload at the end, which draws the row from this status.
      m->msgStatus &= ~KRMsgManager::kStatusFailed;
      manager.sendTextMsgWithMsg(m, conversation(), m->msgType);
      break;
    case KRMsgType::kPicture: {
      // The parameters are copied, so the send does not work on the manager's own entry. Without
      // an entry they are rebuilt from the stored files, and the failed bit is cleared only after
      // one of the two has succeeded.
      KRMsgManager::FileSendParams copy;
      if (const auto* params = manager.reSendFileParamsFor(id))
        copy = *params;
      else if (!chat_view_controller_taps::pictureResendParams(*m, conversation(), &copy))
        return cannotResend(kResendFileMissing);
      m->msgStatus &= ~KRMsgManager::kStatusFailed;
      manager.sendFileWithMsg(m, copy);
      break;
    }
    default:
      return cannotResend(kResendUnsupported);
  }
  // The row is looked up again by id; a negative index means the message is not in the list, and
  // nothing is redrawn.
  int row = getMsgIndexFor(id);
  if (row >= 0 && tableView) reloadTableRowAtIndex({0, row}, ui::TableViewRowAnimation::None);
}

// Writes the WAV and converts it to AMR on a global queue, then returns to the main queue, where
// the old row is deleted and the AMR is fed through voiceRecording like a new voice. The recording
// is captured by value because deleting the row removes its file.
void ChatViewController::resendAudioMsg(const base::Data& wav, const chat_view_controller_taps::Json& oldAudioDic, uint64_t msgId) {
  if (wav.empty()) return;
  const std::string idText = std::to_string(msgId);
  const chat_view_controller_taps::Json& lastSeqValue = record::entry(oldAudioDic, "lastSeq");
  // Without a lastSeq in the old record the data gets number 2, the one after the opening 1.
  const int lastSeq = lastSeqValue.is_null() ? 2 : record::intOf(lastSeqValue);
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  const std::string wavPath = KRChatFiles::getLocalRecordAudioPathBySpanId(idText);
  const std::string amrPath = KRChatFiles::geResendAudioPathByMsgId(msgId);
  base::globalQueue().async([weak, wav, oldAudioDic, msgId, idText, lastSeq, wavPath, amrPath] {
    std::optional<base::Data> amr;
    // The conversion reads the file at wavPath, so the write has to succeed first. If any step
    // fails, amr stays empty and the main queue reports it.
    if (!wavPath.empty() && !amrPath.empty() && base::file::writeAtomically(wavPath, wav) &&
        AudioSessionManager::convertWav2Amr(wavPath, amrPath) > 0)
      amr = base::file::readData(amrPath);
    // A failed conversion can leave a file behind. It is removed so that a later resend does not
    // find an unusable AMR under this id.
    if ((!amr || amr->empty()) && base::file::exists(amrPath)) (void)base::file::remove(amrPath);
    base::mainQueue().async([weak, wav, oldAudioDic, msgId, idText, lastSeq, wavPath, amrPath, amr] {
      // The chat is reached through a weak pointer, and the row is looked up only now, because the
      // list may have changed while the conversion ran.
      auto self = weak.lock();
      // A closed chat or a message deleted meanwhile: nothing to replace.
      const int row = self ? self->getMsgIndexFor(msgId) : -1;
      if (row < 0) {
        if (amr) base::globalQueue().async([amrPath] { (void)base::file::remove(amrPath); });
        return;
      }
      // The old row has not been touched yet, so after a failed conversion the message is still
      // there to be tried again.
      if (!amr || amr->empty()) {
        self->showAlertWithMsg(std::string(kResendVoiceNotConverted));
        return;
      }
      // Removing the old row also removes its recording; it is kept for a later resend.
      self->deleteMsgItemWithMsg(self->allMessages[size_t(row)]);
      base::globalQueue().async([wavPath, wav] { (void)base::file::writeAtomically(wavPath, wav); });
      // The old audio record is filed under the same text that sendVoice gets as its id, and
      // before the first of those calls.
      self->resendingAudioDic[idText] = oldAudioDic.dump();
      auto item = std::make_shared<KRMsgItemInfo>();
      // The new item takes over the old id, so the message keeps its identity through the resend.
      item->msgId = msgId;
      self->audioMsgItem = item;
      auto& voice = *self->voiceRecording;
      // The order matters: number 1 without data, the whole AMR under lastSeq, then -1 without
      // data. An old record with lastSeq 7 gives 1, 7, -1.
      voice.sendVoice(idText, 1, std::nullopt);
      voice.sendVoice(idText, lastSeq, *amr);
      voice.sendVoice(idText, -1, std::nullopt);
    });
  });
}

// ---- The dispatch ----

void ChatViewController::handleClickMsgAt(const ui::IndexPath& indexPath) {
  // The toolbar is hidden before the row is checked, so a tap that hits no valid row still closes
  // it.
  hideChatBottomToolBar();
  if (indexPath.row < 0 || indexPath.row >= static_cast<int>(allMessages.size())) return;
  MsgPtr m = allMessages[size_t(indexPath.row)];
  // An opened page reports back a bare code. This id tells backWithErrorCode which message the
  // code is about, so it is set before any page opens.
  selectMsgID = m->msgId;
  // Feed types leave before the switch, which therefore needs no case for them.
  if (m->isFeedChatType()) {
    handleFeedTap(m);
    return;
  }
  const chat_view_controller_taps::Json body = m->msgBodyDic();
  switch (m->msgType) {
    case KRMsgType::kVoice:
      playVoiceMsgAt(indexPath);
      break;
    case KRMsgType::kPicture:
      openPhotoBrowserForMsg(m);
      break;
    case KRMsgType::kPersonCard:
      if (chat_view_controller_taps::Text uid = record::textValueForKey(record::dictForKey(body, "card"), "uid"); chat_view_controller_taps::nonEmpty(uid))
        openProfileFor(*uid);
      break;
    case KRMsgType::kPlace:
      openMapOfMsg(m);
      break;
    case KRMsgType::kGroupCard: {
      chat_view_controller_taps::Json card = record::dictForKey(body, "card");
      // textValueForKey gives a number back as text, so the gid may arrive as 301 or as "301". An
      // unknown group is opened from the name and category on the card.
      if (chat_view_controller_taps::Text gid = record::textValueForKey(card, "gid"); chat_view_controller_taps::nonEmpty(gid))
        openGroupView(*gid, record::textForKey(card, "gname"), record::intOf(record::entry(card, "gcat2")));
      break;
    }
    case KRMsgType::kNotice: {
      chat_view_controller_taps::Text gid = record::textValueForKey(record::dictForKey(body, "group"), "gid");
      chat_view_controller_taps::Text wgid = record::textValueForKey(body, "weibo_gid");
      // An id the body lacks is passed on as an empty string; the import page opens all the same.
      handleImportGroup(gid.value_or(""), wgid.value_or(""));
      break;
    }
    case KRMsgType::kSpecialNotice: {
      chat_view_controller_taps::Text url = record::textForKey(body, "url");
      if (!chat_view_controller_taps::nonEmpty(url)) break;
      // A question mark in the address means it already has a query, so the uid is joined with an
      // ampersand. For user 10001 a query of a=1 becomes a=1&uid=10001, and an address without a
      // query gets ?uid=10001.
      std::string link = *url + (url->find('?') == std::string::npos ? "?uid=" : "&uid=") + signedInUid();
      KRMsgLinkerHandler::handleDealWithHref(link, chatNavigationController());
      break;
    }
    case KRMsgType::kText:
      tapWholeTextLinkAt(indexPath, m);
      break;
    case KRMsgType::kCustomBody:
      handleCustomBodyTap(m);
      break;
    case KRMsgType::kEventBody:
      // Events react to the two gift kinds alone. The same kinds inside a custom body reach
      // showGiftOfMsg through handleCustomBodyTap.
      if (chat_view_controller_taps::Text kind = m->bodyType();
          chat_view_controller_taps::kindIs(kind, KRMsgItemInfo::kKindGiftGroup) || chat_view_controller_taps::kindIs(kind, KRMsgItemInfo::kKindGiftSingle))
        showGiftOfMsg(m);
      break;
    default:  // call records and everything else: nothing
      break;
  }
}

// parseFeedMsg runs before feedInfo is read. A link in the message wins; without one a group feed
// opens its activity address or its detail page, and a feed of another type does nothing.
void ChatViewController::handleFeedTap(const MsgPtr& m) {
  m->parseFeedMsg();
  chat_view_controller_taps::Text href = m->objectHref();
  if (m->msgType == KRMsgType::kGroupFeed && !chat_view_controller_taps::nonEmpty(href)) {
    if (m->feedInfo && m->feedInfo->fflag == KRFeedInfo::kFlagActivity) {
      openActivityUrlWithFeed(m);
      return;
    }
    auto nav = chatNavigationController();
    if (!nav) return;
    KRScreenFactories::FeedDetailArgs params;
    params.feedInfo = m->feedInfo;
    params.cmtDlg = cmtDlgCallback();
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kFeedDetail, params), true);
    return;
  }
  if (chat_view_controller_taps::nonEmpty(href)) handleHref(*href, chatNavigationController());
}

void ChatViewController::handleCustomBodyTap(const MsgPtr& m) {
  const chat_view_controller_taps::Text kind = m->typeOfWhisperMsg();
  if (chat_view_controller_taps::kindIs(kind, KRMsgItemInfo::kKindShareFeed)) {
    chat_view_controller_taps::Text feedId = m->feedIDOfShareFeedMsg();
    // The type name is lowered before the comparison, so its letter case does not matter. This one
    // name leads to the meal page, and any other to the feed detail.
    if (chat_view_controller_taps::kindIs(record::lower(m->feedTypeNameOfShareFeedMsg()), "cengfan"))
      openRubMealFeedView(feedId.value_or(""));
    else
      openFeedView(feedId.value_or(""), true);
  } else if (chat_view_controller_taps::kindIs(kind, KRMsgItemInfo::kKindActivity)) {
    openFeedView(record::textValueForKey(m->objectDic(), "id").value_or(""), true);
  } else if (chat_view_controller_taps::kindIs(kind, "cengfan")) {
    openRubMealFeedView(record::textValueForKey(m->objectDic(), "id").value_or(""));
  } else if (chat_view_controller_taps::kindIs(kind, KRMsgItemInfo::kKindShare) || chat_view_controller_taps::kindIs(kind, KRMsgItemInfo::kKindShareLink) ||
             chat_view_controller_taps::kindIs(kind, KRMsgItemInfo::kKindComment)) {
    if (chat_view_controller_taps::Text href = m->objectHref(); chat_view_controller_taps::nonEmpty(href)) handleHref(*href, chatNavigationController());
  } else if (chat_view_controller_taps::kindIs(kind, KRMsgItemInfo::kKindRichContent)) {
    // A tap on the bubble as a whole opens the first entry. The buttons of single entries come
    // through clickMsgBtn1 with their own index.
    selectGoalViewWith(m, 0);
  } else if (chat_view_controller_taps::kindIs(kind, KRMsgItemInfo::kKindVoiceChat)) {
    // With calls switched off the tap stays silent. Otherwise callFriend runs only after the
    // question has been confirmed.
    if (!VoicemediaManager::shareInstance().mediaSwitchOn()) return;
    std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
    showAlertWithMsg(std::string(kFreeCallQuestion), nullptr, [weak] {
      if (auto s = weak.lock()) s->callFriend();
    });
  } else if (chat_view_controller_taps::kindIs(kind, KRMsgItemInfo::kKindWhisperVoice)) {
    // A true result ends the tap here, so a tap that stops the whisper does not start it again.
    if (!checkAndStopCurrentPlayAudio(m)) {
      delayViewSoundWhisper = nullptr;
      viewSoundWhisper(m);
    }
  } else if (chat_view_controller_taps::kindIs(kind, KRMsgItemInfo::kKindGiftGroup) || chat_view_controller_taps::kindIs(kind, KRMsgItemInfo::kKindGiftSingle)) {
    showGiftOfMsg(m);
  }
  // Picture whispers, stickers and the rest open by pressing, or not at all.
}

void ChatViewController::showGiftOfMsg(const MsgPtr& m) {
  // One animation at a time: a tap during a running show is dropped, not queued.
  if (giftShowView && giftShowView->isShow()) return;
  chat_view_controller_taps::Json ext = m->bodyExtDic();
  getShowGift(record::dictForKey(ext, "gift_images"), record::intOf(record::entry(ext, "count")), m->srcDes());
}

void ChatViewController::openMapOfMsg(const MsgPtr& m) {
  auto nav = chatNavigationController();
  if (!nav) return;
  chat_view_controller_taps::Json body = m->msgBodyDic();
  std::string label = record::textForKey(body, "label").value_or("");
  // The title ends before the first @. In "Harbour Market@Pier 3@Gate" that is at index 14, which
  // leaves "Harbour Market"; a label without @ stays whole.
  if (auto at = label.find('@'); at != std::string::npos) label.resize(at);
  KRScreenFactories::MapChooseArgs params;
  // Coordinates may be stored as text or as numbers: "31.25" and 31.25 give the same latitude.
  params.latitude = base::json::toDouble(record::entry(body, "lat"));
  params.longitude = base::json::toDouble(record::entry(body, "lon"));
  params.showPlaceTitle = label;
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kMapChoose, params), true);
}

// Makes the whole bubble act as a link when the text is nothing but that link. The cell must be on
// screen, since the links are taken from its label, and the label's delegate then opens the link
// as for a tap on the text itself.
void ChatViewController::tapWholeTextLinkAt(const ui::IndexPath& indexPath, const MsgPtr& m) {
  if (!tableView) return;
  auto cell = tableView->cellForRowAtIndexPath(indexPath);
  if (!cell || !cell->contentView()) return;
  auto label = std::dynamic_pointer_cast<ui::AttributedLabel>(cell->contentView()->viewWithTag(kTagTextLabel));
  if (!label || label->links().size() != 1) return;
  // A copy, so the link stays valid if the delegate changes the label while it handles the tap.
  const ui::TextLink link = label->links().front();
  // Both lengths are in UTF-16 units; a character beyond the basic plane counts as two in each. A
  // link of 20 units in a text of 24 does not cover it, so the tap does nothing.
  if (link.range.length != base::text::length16(m->msgBody().value_or(""))) return;
  auto* delegate = label->delegate();
  if (!delegate) return;
  if (link.kind == ui::TextLink::Kind::PhoneNumber)
    delegate->attributedLabelDidSelectLinkWithPhoneNumber(*label, link.value);
  else
    delegate->attributedLabelDidSelectLinkWithURL(*label, link.value);
}

// clickMsgBtn1 passes whatever message lies under the touch, so the type and kind are checked
// here. An index whose entry has no link opens nothing.
void ChatViewController::selectGoalViewWith(const MsgPtr& msg, int index) {
  if (!msg || msg->msgType != KRMsgType::kCustomBody ||
      !chat_view_controller_taps::kindIs(msg->typeOfWhisperMsg(), KRMsgItemInfo::kKindRichContent))
    return;
  if (chat_view_controller_taps::Text href = msg->msgHrefWithRichMsgAtIndex(index); chat_view_controller_taps::nonEmpty(href)) handleHref(*href, chatNavigationController());
}

// ---- Pages ----

std::function<void(int)> ChatViewController::cmtDlgCallback() {
  // The page may call back after the chat has closed. The weak pointer neither keeps the chat
  // alive nor lets a late code reach a destroyed one.
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  return [weak](int code) {
    if (auto s = weak.lock()) s->backWithErrorCode(code);
  };
}

namespace chat_view_controller_taps {

// The page reads what it is: a single chat's settings its delegate, a
// person's profile where it was opened from and what leaving it does.
void addChatContext(ChatViewController& chat, KRScreenFactories::ProfileArgs& params) {
  const auto& groupInfo = chat.groupInfo;
  // A public account's page is its conversation settings, which report to the chat.
  params.chatDelegate = chat.settingsEntry->settingsDelegate();
  // A chat room is named by its related id, another group by its own. A union 300 gives
  // "uni_group" and 300, a chat room related to 900 gives "uni_group" and 900, and a plain group
  // 300 gives "group" and 300. A one-to-one chat has no group record and gives "group" without a
  // value.
  if (groupInfo && groupInfo->cat1() == KRGroupInfo::kCatChatRoom) {
    params.sourceType = "uni_group";
    params.sourceValue = groupInfo->chatroomRelatedId();
  } else {
    params.sourceType = groupInfo && groupInfo->cat2 == KRGroupInfo::kCat2Union ? "uni_group" : "group";
    params.sourceValue = groupInfo ? groupInfo->groupId() : std::nullopt;
  }
  // The profile page keeps this block, so it holds the chat weakly; once the chat is gone the
  // block does nothing.
  std::weak_ptr<ChatViewController> weak = chat.sharedAs<ChatViewController>();
  params.deleteFollowingBlock = [weak](std::shared_ptr<KRUserInfo>) {
    if (auto s = weak.lock()) s->backToMsgMain();
  };
}

}  // namespace chat_view_controller_taps

void ChatViewController::openProfileFor(const std::string& uid) {
  if (uid.empty()) return;
  // Ids that start with G are group chats: "G300" stands for group 300. The chat's own group goes
  // to its home page, another known group opens from its record, and an unknown one opens nothing.
  if (uid[0] == 'G') {
    std::string gid = KRCommonUtils::GroupIdFromGroupChatId(uid);
    if (gid == chatGroupId()) {
      gotoGroupHomeAction();
    } else if (auto group = KRGroupsManager::shareInstance().getGroupInfoByGid(gid)) {
      openGroupView(group->groupId().value_or(gid), group->name(), group->cat2);
    }
    return;
  }
  auto nav = chatNavigationController();
  if (!nav) return;
  KRScreenFactories::ProfileArgs params;
  params.uid = uid;
  chat_view_controller_taps::addChatContext(*this, params);
  // For a public account the factory can return the conversation settings page in place of a
  // profile, which is why the arguments also carry the chat's settings delegate.
  auto page = KRScreenFactories::make(KRScreenFactories::kProfile, params);
  nav->pushViewController(page, true);
}

void ChatViewController::openGroupView(const std::string& groupId, const std::optional<std::string>& name, int cat2) {
  auto nav = chatNavigationController();
  if (!nav) return;
  KRScreenFactories::GroupHomeArgs params;
  params.groupInfo = KRGroupsManager::shareInstance().getGroupInfoByGid(groupId);
  // A stored record is preferred, so a local group name wins over the one on a card. For an
  // unknown group a record is built from the three values the caller has, and the home page still
  // opens.
  if (!params.groupInfo) {
    params.groupInfo = std::make_shared<KRGroupInfo>();
    params.groupInfo->setGroupId(groupId);
    params.groupInfo->setName(name);
    params.groupInfo->cat2 = cat2;
  }
  params.cmtDlg = cmtDlgCallback();
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kGroupHome, params), true);
}

void ChatViewController::openActivityUrlWithFeed(const MsgPtr& msg) {
  if (!msg) return;
  KRFeedInfo feed;
  feed.setFeedInfoByDic(record::dictForKey(msg->msgBodyDic(), "status"));
  // The feed's text is itself JSON kept in a string. If it does not parse, the value becomes null,
  // no address is found in it, and nothing opens.
  chat_view_controller_taps::Json text = base::json::parse(feed.text.value_or("")).value_or(nullptr);
  chat_view_controller_taps::Json description = record::dictForKey(text, "description");
  // A non-empty opcom_id stops the tap before the address is looked at.
  if (chat_view_controller_taps::nonEmpty(record::textValueForKey(description, "opcom_id"))) return;
  if (chat_view_controller_taps::Text url = record::textForKey(description, "url"); chat_view_controller_taps::nonEmpty(url))
    KRMsgLinkerHandler::handleDealWithHref(*url, chatNavigationController());
}

void ChatViewController::openFeedView(const std::string& feedId, bool showGroupEntry) {
  auto nav = chatNavigationController();
  if (!nav) return;
  KRScreenFactories::FeedDetailArgs params;
  params.feedInfo = std::make_shared<KRFeedInfo>();
  // The record holds just the id, because the caller knows nothing else about the feed.
  params.feedInfo->feedId = feedId;
  params.bShowGroupEntry = showGroupEntry;
  params.cmtDlg = cmtDlgCallback();
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kFeedDetail, params), true);
}

void ChatViewController::openRubMealFeedView(const std::string& feedId) {
  auto nav = chatNavigationController();
  if (!nav) return;
  KRScreenFactories::RubMealDetailArgs params;
  params.feedInfo = std::make_shared<KRFeedInfo>();
  params.feedInfo->feedId = feedId;
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kRubMealDetail, params), true);
}

void ChatViewController::handleImportGroup(const std::string& groupId, const std::string& weiboGroupId) {
  auto nav = chatNavigationController();
  if (!nav) return;
  // The import screen loads the Weibo group and invites its members into our group.
  KRScreenFactories::ConvenArgs params;
  // The two ids change places here: groupId of the page takes the Weibo group, importGroupId takes
  // ours. For a notice with gid 300 and weibo_gid 778 the page gets groupId 778 and importGroupId
  // 300.
  params.groupId = weiboGroupId;
  params.importGroupId = groupId;
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kConven, params), true);
}

// Lets the link handler choose the page and registers edits for the page kinds that need something
// from this chat: the report callback for feeds, timelines and group homes, and the follow source
// for profiles. An edit takes effect only if the link leads to its kind of page.
void ChatViewController::handleHref(const std::string& href,
                                    const std::shared_ptr<ui::NavigationController>& navigation,
                                    bool feedGroupEntry) {
  auto cmtDlg = cmtDlgCallback();
  KRScreenArgsEdits edits;
  edits.add(KRScreenFactories::kFeedDetail, [cmtDlg, feedGroupEntry](KRScreenFactories::FeedDetailArgs& a) {
    a.bCommit = false;
    a.cmtDlg = cmtDlg;
    // The entry can only be turned off here. With feedGroupEntry true, the value set by the link
    // handler stands.
    if (!feedGroupEntry) a.bShowGroupEntry = false;
  });
  edits.add(KRScreenFactories::kGroupTimeline, [cmtDlg](KRScreenFactories::GroupTimelineArgs& a) { a.cmtDlg = cmtDlg; });
  edits.add(KRScreenFactories::kGroupHome, [cmtDlg](KRScreenFactories::GroupHomeArgs& a) { a.cmtDlg = cmtDlg; });
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  edits.add(KRScreenFactories::kProfile, [weak](KRScreenFactories::ProfileArgs& a) {
    if (auto s = weak.lock()) chat_view_controller_taps::addChatContext(*s, a);
  });
  auto page = KRMsgLinkerHandler::handleDealWithHref(href, navigation, &edits);
  // Null means there is no page left for the chat to push, either because the link named none or
  // because it was opened elsewhere.
  if (!page) return;
  if (auto nav = chatNavigationController()) nav->pushViewController(page, true);
}

void ChatViewController::handleClickByUrlAction(std::string_view url) {
  // A link without parameters names nothing to open.
  auto parsed = base::Url::parse(url);
  if (!parsed || KRCommonUtils::getParamDictFrom(parsed->query).empty()) return;
  // False hides the group entry on a feed opened this way; a tap on a message leaves the entry as
  // the link handler set it.
  handleHref(std::string(url), chatNavigationController(), false);
}

// What leaving means depends on the chat. After a contact is deleted from a group chat the group
// stays open, while a one-to-one chat closes and the messages tab shows.
void ChatViewController::backToMsgMain() {
  if (auto nav = chatNavigationController()) backToMessages(*nav, isGroupChat());
}

// These three codes alone let backWithErrorCode delete the message; a code such as 0 or 10022
// leaves it in place.
bool ChatViewController::isVanishedObjectCode(int code) { return code == 20430 || code == 20704 || code == 20727; }

void ChatViewController::backWithErrorCode(int code) {
  if (!isVanishedObjectCode(code)) return;
  // The message is searched by the id of the last tap, not by a remembered row, since the list may
  // have changed while the page was open. If it is gone already, nothing happens.
  auto it = std::find_if(allMessages.begin(), allMessages.end(),
                         [this](const MsgPtr& m) { return m && m->msgId == selectMsgID; });
  if (it == allMessages.end()) return;
  // A pointer of its own is taken first, because the deletion may remove the element from
  // allMessages that the iterator refers to.
  MsgPtr m = *it;
  conversation()->deleteMsgItem(m);
}

}  // namespace parlix
