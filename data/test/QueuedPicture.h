#pragma once
// A picture message to a conversation whose picture and thumbnail are files
// written under its id, queued for sending: what a chat screen hands the
// message manager, for tests that send pictures without a screen.

#include <memory>
#include <optional>
#include <string>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgManager.h"
#include "platform/base/FileUtil.h"

namespace parlix::test {

// Null when the files cannot be written. The bytes are made from `n`, so
// each picture is a file of its own.
inline std::shared_ptr<KRMsgItemInfo> queuePictureFromFiles(KRMsgManager& manager,
                                                            const std::shared_ptr<KRConversationInfo>& conversation,
                                                            const std::string& peerUid, int n) {
  auto msg = std::make_shared<KRMsgItemInfo>();
  msg->msgId = manager.getMsgId();
  msg->msgType = KRMsgType::kPicture;
  msg->peerUserId = conversation->peerId;
  msg->isSender = true;
  msg->msgStatus = KRMsgItemInfo::kStatusRead;
  msg->setExtContent(manager.extendMsgInfoFor(conversation, msg->msgId));
  const std::string path = KRChatFiles::getImageStorePathWithMsgId(msg->msgId);
  const std::string nail = KRChatFiles::getThumbImageStorePathWithMsgId(msg->msgId);
  const std::string picture = "picture-" + std::to_string(n) + std::string(3000, 'p');
  const std::string thumb = "thumb-" + std::to_string(n);
  if (!base::file::writeAtomically(path, base::Data(picture.begin(), picture.end())) ||
      !base::file::writeAtomically(nail, base::Data(thumb.begin(), thumb.end())))
    return nullptr;
  manager.sendFileWithMsg(msg, conversation, peerUid, std::nullopt, path, nail, std::nullopt, 4, 0, 0, 60,
                          static_cast<int32_t>(KRMsgManager::tagForMsgId(msg->msgId)));
  return msg;
}

}  // namespace parlix::test
