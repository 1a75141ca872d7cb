// Sharing by sending a message (KRShareBySendMsgUtils).

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Engine/Services/EngineServices.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgManager.h"
#include "data/KRMsgManagerJson.h"
#include "data/KRShareBySendMsgUtils.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/ui/ImageScaling.h"

namespace parlix {

namespace kr_msg_manager_share {

using nlohmann::json;
using Text = KRShareBySendMsgUtils::Text;

// The sharing calls return an empty Text when the share was handed on and a text for the person
// when it was refused; this makes the second kind.
Text refusal(std::string_view text) { return std::string(text); }

// A missing key reads as "", so callers test with empty() and need no second check for absence.
std::string textAt(const json& dict, const char* key) { return msgjson::textAt(dict, key).value_or(""); }

// A number, or a text holding one (the receive pipeline writes texts).
uint64_t unsignedAt(const json& dict, const char* key) {
  // Anything that isn't an object has no keys to look up and counts as 0, as does a missing key or
  // a value of another kind.
  if (!dict.is_object()) return 0;
  auto it = dict.find(key);
  if (it == dict.end()) return 0;
  // Unsigned values are taken first and whole, since the signed reading below can't hold anything
  // above INT64_MAX. There a negative number becomes 0 and a fraction is cut, so -5 gives 0 and
  // 2.9 gives 2. A text is read up to its first character that is no digit: "1024" gives 1024 and
  // "abc" gives 0.
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number()) return static_cast<uint64_t>(std::max<int64_t>(0, it->get<int64_t>()));
  if (it->is_string()) return std::strtoull(it->get<std::string>().c_str(), nullptr, 10);
  return 0;
}

// The picture as a file of `path`; false when it can't be (logged).
bool writeJpeg(const ui::ImagePtr& image, const std::string& path) {
  // A missing picture gives empty data. The tests below run from left to right, so with no path or
  // no data the disk is never touched.
  base::Data jpeg = image ? image->jpegData(KRShareBySendMsgUtils::kJpegQuality) : base::Data();
  base::Error error;
  if (path.empty() || jpeg.empty() || !base::file::writeAtomically(path, jpeg, &error)) {
    PLX_LOG_WARN("shared picture not written to {}: {}", path, base::toString(error));
    return false;
  }
  return true;
}

// A picture that decodes, with pixels.
ui::ImagePtr readImage(const std::string& path) {
  // A file can open as an image and still hold no pixels. Both failures come back as null, so
  // callers have one check to make.
  auto image = ui::Image::fromFile(path);
  return image && image->hasPixels() ? image : nullptr;
}

// A new outgoing picture message of `conversation` under `msgId`.
KRMsgManager::MsgItemPtr newPictureMsg(KRMsgManager& manager, const KRShareBySendMsgUtils::ConversationPtr& c,
                                       uint64_t msgId, const Text& orginalImageUrl) {
  // The body is left unset here; the overload that forwards a file record fills it in afterwards.
  auto msg = std::make_shared<KRMsgItemInfo>();
  msg->msgType = KRMsgType::kPicture;
  msg->msgId = msgId;
  msg->peerUserId = c->peerId;
  msg->peerName = c->peerName();
  msg->peerAvatar = c->peerAvatar();
  msg->createTime = manager.getCreateTime();
  msg->isSender = true;
  msg->msgStatus = KRMsgItemInfo::kStatusRead;
  msg->isGroupMsg = c->groupChat();
  // Built with this message's own id, so that the identifier inside the extension belongs to the
  // new message and not to the one being forwarded.
  msg->setExtContent(manager.extendMsgInfoFor(c, msgId));
  // The address is kept in the extension, so it is set after the extension and not before, where
  // it would be replaced. An empty address is not written at all.
  if (orginalImageUrl && !orginalImageUrl->empty()) msg->setOrignalImageUrl(*orginalImageUrl);
  return msg;
}

// Files are addressed by the bare group id, while the conversation keeps the chat form: peer
// "G501" goes to "501". A one-to-one peer id is used as it is.
std::string targetOf(const KRShareBySendMsgUtils::ConversationPtr& c) {
  return c->groupChat() ? c->groupId() : c->peerId;
}

}  // namespace kr_msg_manager_share

// --- Target conversation -----------------------------------------------------------------------

KRShareBySendMsgUtils::ConversationPtr KRShareBySendMsgUtils::getShareToConversationWithObject(
    const std::shared_ptr<KRUserInfo>& user, std::shared_ptr<KRGroupInfo>*) {
  // A group member record is not a user record here.
  if (!user || typeid(*user) != typeid(KRUserInfo) || !user->uid) return nullptr;
  // Reached only by a plain KRUserInfo. typeid compares the object's real class, so a derived
  // record is turned away where a dynamic_cast would accept it. The group argument is never
  // written for a user.
  return KRMsgManager::shareInstance().getAndCreateConversationByUserId(*user->uid);
}

// Hands the given group back through groupInfo, when asked, and finds the conversation under the
// chat form of its id. Nothing is written for a missing group.
KRShareBySendMsgUtils::ConversationPtr KRShareBySendMsgUtils::getShareToConversationWithObject(
    const std::shared_ptr<KRGroupInfo>& group, std::shared_ptr<KRGroupInfo>* groupInfo) {
  if (!group) return nullptr;
  if (groupInfo) *groupInfo = group;
  return KRMsgManager::shareInstance().getAndCreateConversationByUserId(
      KRCommonUtils::GroupChatIdFromGroupId(group->groupId().value_or("")));
}

// The conversation is returned as it came. For a group its record is looked up as well, and
// groupInfo becomes null when there is no groups manager; for a one-to-one chat groupInfo keeps
// whatever it held, so the caller should set it beforehand.
KRShareBySendMsgUtils::ConversationPtr KRShareBySendMsgUtils::getShareToConversationWithObject(
    const ConversationPtr& conversation, std::shared_ptr<KRGroupInfo>* groupInfo) {
  if (!conversation) return nullptr;
  if (conversation->groupChat() && groupInfo) {
    auto groups = EngineServices::groupsManager();
    *groupInfo = groups ? groups->getGroupInfoByGid(conversation->groupId()) : nullptr;
  }
  return conversation;
}

// --- Forwarding --------------------------------------------------------------------------------

kr_msg_manager_share::Text KRShareBySendMsgUtils::shareBySendMsg(const ConversationPtr& conversation, const MsgItemPtr& msgItem,
                                           Callback callback) {
  return shareBySendMsg(conversation, msgItem, std::nullopt, std::move(callback));
}

// An empty result means the messages were handed to the manager, not that they arrived. The
// callback runs before this returns and is skipped when the share is refused.
kr_msg_manager_share::Text KRShareBySendMsgUtils::shareBySendMsg(const ConversationPtr& conversation, const MsgItemPtr& msgItem,
                                           const kr_msg_manager_share::Text& comment, Callback callback) {
  if (!conversation || !msgItem) return kr_msg_manager_share::refusal(kInvalidItemText);
  if (msgItem->msgType == KRMsgType::kPicture) return shareImageBySendMsg(conversation, msgItem, std::move(callback));
  auto& manager = KRMsgManager::shareInstance();
  // A fresh extension: the copy is the user's own new message.
  manager.sendTextMsgWithBody(msgItem->msgBody().value_or(""), std::nullopt, conversation, msgItem->msgType);
  // Sent after the forwarded message so that it follows it in the chat, as an ordinary text of its
  // own.
  if (comment && !comment->empty()) manager.sendTextMsgWithBody(*comment, conversation);
  if (callback) callback();
  return std::nullopt;
}

// Looks for the picture in up to three places. With a file id and a local thumbnail the uploaded
// file is reused and only a new message is made. With a file id but no thumbnail the full picture
// is sought in the engine's folder. Without a file id only the user's own picture can be found, by
// its message id; a received one has no path and is refused.
kr_msg_manager_share::Text KRShareBySendMsgUtils::shareImageBySendMsg(const ConversationPtr& conversation, const MsgItemPtr& oldImageMsg,
                                                Callback callback) {
  if (!conversation || !oldImageMsg || oldImageMsg->msgType != KRMsgType::kPicture)
    return kr_msg_manager_share::refusal(kInvalidItemText);
  const nlohmann::json& body = oldImageMsg->msgDic();
  kr_msg_manager_share::Text path;
  if (!kr_msg_manager_share::textAt(body, "fileid").empty()) {
    if (auto thumb = kr_msg_manager_share::readImage(KRChatFiles::getThumbImageStorePathWithMsgId(oldImageMsg->msgId))) {
      sendImageMessageWithFileID(body, thumb, oldImageMsg->originalImageUrl(), conversation);
      if (callback) callback();
      return std::nullopt;
    }
    path = getImagePathFromImageMsg(oldImageMsg);
  } else if (oldImageMsg->isSender) {
    path = forwardSenderImage(oldImageMsg);
  }
  // A path that was found may still hold something that doesn't decode, so both a missing and an
  // unreadable picture end in the same refusal.
  auto image = path ? kr_msg_manager_share::readImage(*path) : nullptr;
  if (!image) return kr_msg_manager_share::refusal(kInvalidPictureText);
  sendImageMessage(image, oldImageMsg->originalImageUrl(), conversation);
  if (callback) callback();
  return std::nullopt;
}

kr_msg_manager_share::Text KRShareBySendMsgUtils::shareImageBySendMsg(const ConversationPtr& conversation, const ui::ImagePtr& image,
                                                const kr_msg_manager_share::Text& orginalImageUrl, Callback callback) {
  if (!conversation || !image) return kr_msg_manager_share::refusal(kInvalidItemText);
  sendImageMessage(image, orginalImageUrl, conversation);
  if (callback) callback();
  return std::nullopt;
}

// --- New picture messages ---------------------------------------------------------------------

void KRShareBySendMsgUtils::sendImageMessage(const ui::ImagePtr& image, const kr_msg_manager_share::Text& orginalImageUrl,
                                             const ConversationPtr& conversation) {
  if (!image || !conversation) return;
  // The id is drawn first because both file names and the message are made from it. That is how
  // the picture is found again later from the message alone.
  const uint64_t msgId = KRMsgManager::shareInstance().getMsgId();
  const std::string path = KRChatFiles::getImageStorePathWithMsgId(msgId);
  const std::string nailpath = KRChatFiles::getThumbImageStorePathWithMsgId(msgId);
  // Both files are written before the send, which is given only their paths.
  kr_msg_manager_share::writeJpeg(image, path);
  kr_msg_manager_share::writeJpeg(thumbnailFor(image), nailpath);
  sendFileWithThumbnail(conversation, path, nailpath, orginalImageUrl, msgId, kSendTimeout);
}

void KRShareBySendMsgUtils::sendImageMessageWithFileID(const nlohmann::json& fileDic, const ui::ImagePtr& thumbImage,
                                                       const kr_msg_manager_share::Text& orginalImageUrl,
                                                       const ConversationPtr& conversation) {
  if (!conversation) return;
  const uint64_t msgId = KRMsgManager::shareInstance().getMsgId();
  const std::string nailpath = KRChatFiles::getThumbImageStorePathWithMsgId(msgId);
  // Only the thumbnail is stored under the new id. The full picture already has a file id, so it
  // is neither written nor uploaded again.
  kr_msg_manager_share::writeJpeg(thumbImage, nailpath);
  sendFileWithThumbnail(conversation, fileDic, nailpath, orginalImageUrl, msgId, kSendTimeout);
}

void KRShareBySendMsgUtils::sendFileWithThumbnail(const ConversationPtr& conversation, const std::string& path,
                                                  const std::string& nailpath, const kr_msg_manager_share::Text& orginalImageUrl,
                                                  uint64_t tag, double timeout) {
  if (!conversation) return;
  auto& manager = KRMsgManager::shareInstance();
  // tag is the full 64-bit message id and becomes the message's id. Only its shortened 32-bit form
  // goes along as the transfer's tag, by which results are matched.
  auto msg = kr_msg_manager_share::newPictureMsg(manager, conversation, tag, orginalImageUrl);
  // The address, when known, is in the extension: no full-size upload.
  manager.sendFileWithMsg(msg, conversation, kr_msg_manager_share::targetOf(conversation), path, nailpath, std::nullopt,
                          KRMsgManager::kFileContentType, timeout, static_cast<int32_t>(KRMsgManager::tagForMsgId(tag)));
}

void KRShareBySendMsgUtils::sendFileWithThumbnail(const ConversationPtr& conversation, const nlohmann::json& fileDic,
                                                  const std::string& nailpath, const kr_msg_manager_share::Text& orginalImageUrl,
                                                  uint64_t tag, double timeout) {
  if (!conversation) return;
  auto& manager = KRMsgManager::shareInstance();
  auto msg = kr_msg_manager_share::newPictureMsg(manager, conversation, tag, orginalImageUrl);
  // The old file record becomes the new message's body. Anything but an object is replaced by
  // "{}", so the body can still be parsed.
  msg->setMsgBody(fileDic.is_object() ? fileDic.dump() : nlohmann::json::object().dump());
  // Missing keys don't stop the send: the file id then goes as "" and the length and piece size as
  // 0.
  manager.sendFileWithMsg(msg, conversation, kr_msg_manager_share::targetOf(conversation), kr_msg_manager_share::textAt(fileDic, "fileid"),
                          std::string(kForwardPath), nailpath, std::nullopt, KRMsgManager::kFileContentType,
                          kr_msg_manager_share::unsignedAt(fileDic, "length"), static_cast<uint32_t>(kr_msg_manager_share::unsignedAt(fileDic, "pieceSize")),
                          timeout, static_cast<int32_t>(KRMsgManager::tagForMsgId(tag)));
}

// --- Local pictures ----------------------------------------------------------------------------

kr_msg_manager_share::Text KRShareBySendMsgUtils::getImagePathFromImageMsg(const MsgItemPtr& msg) {
  if (!msg) return std::nullopt;
  auto engine = KorvaleEngine::shareInstancePtr();
  // Without an engine or its folder there is nowhere to look, and the caller treats that like a
  // missing picture.
  if (!engine || engine->yondaInstanceDocPath().empty()) return std::nullopt;
  // The file id comes from the sender: only a plain name stays in the folder.
  auto path = base::file::appendPathComponent(engine->yondaInstanceDocPath(), kr_msg_manager_share::textAt(msg->msgDic(), "fileid"));
  // The name may have been turned down, the file may not have been fetched yet, or it may be a
  // folder; each of these gives an empty result.
  if (!path || !base::file::isRegularFile(*path)) return std::nullopt;
  return path;
}

// Looks where sendImageMessage stores a picture, under the message's own id. This finds a picture
// of the user's whose message has no file id.
kr_msg_manager_share::Text KRShareBySendMsgUtils::forwardSenderImage(const MsgItemPtr& msg) {
  if (!msg || !msg->isSender) return std::nullopt;
  std::string path = KRChatFiles::getImageStorePathWithMsgId(msg->msgId);
  if (path.empty() || !base::file::isRegularFile(path)) return std::nullopt;
  return path;
}

// --- Thumbnails --------------------------------------------------------------------------------

ui::Size KRShareBySendMsgUtils::getImageShowSizeFor(const ui::ImagePtr& image, int* stype) {
  ui::Size size = image ? image->size() : ui::Size{0, 0};
  // The larger of the two ratios decides, so the longer side ends exactly at the thumbnail side.
  // If that were 100 and the least width 40, 400 by 800 would give m = 8 and 50 by 100, while 200
  // by 800 would give 25 by 100 and be widened to 40. Small pictures have m below 1 and grow.
  double m = std::max(size.width / kThumbnailSide, size.height / kThumbnailSide);
  // A missing or empty picture has m = 0; leaving here keeps the division below from dividing by
  // zero.
  if (m <= 0) return {0, 0};
  ui::Size shown{size.width / m, size.height / m};
  if (shown.width < kThumbnailMinWidth) {
    // Widening alone breaks the proportions, so stype tells the caller that the picture needs
    // filling. It is written only in this case and must be 0 on entry.
    shown.width = kThumbnailMinWidth;
    if (stype) *stype = 1;
  }
  return shown;
}

ui::ImagePtr KRShareBySendMsgUtils::thumbnailFor(const ui::ImagePtr& image) {
  if (!image) return nullptr;
  int square = 0;
  ui::Size shown = getImageShowSizeFor(image, &square);
  // Asked before the size, so a very narrow picture is filled into a square even when it is small.
  if (square)
    return ui::ImageScaling::scaleImage(image, {kThumbnailSide, kThumbnailSide}, false,
                                        ui::ContentMode::ScaleAspectFill);
  ui::Size size = image->size();
  // Compares the picture's real size, not the shown one, which is enlarged for small pictures. A
  // picture that already fits is returned as the same object, without a copy.
  if (std::max(size.width, size.height) > kThumbnailSide) return ui::ImageScaling::scaleImage(image, shown);
  return image;
}

}  // namespace parlix
