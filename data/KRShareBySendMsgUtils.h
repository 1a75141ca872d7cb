#pragma once
// Putting something into a conversation as a new outgoing message, for the
// forwarding and sharing screens: an existing chat message, a picture, or a
// picture already on the server (forwarded by its file id, not uploaded
// again). Texts go through the message manager's sending, pictures through
// its file queue. The operations answer nothing on success, or the text to
// show when nothing was sent. Main thread; implemented in KRMsgManagerShare.cpp.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace parlix {

class KRConversationInfo;
class KRGroupInfo;
class KRMsgItemInfo;
class KRUserInfo;

class KRShareBySendMsgUtils {
 public:
  using ConversationPtr = std::shared_ptr<KRConversationInfo>;
  using MsgItemPtr = std::shared_ptr<KRMsgItemInfo>;
  using Text = std::optional<std::string>;
  // Called after a successful send; may be empty.
  using Callback = std::function<void()>;

  static constexpr std::string_view kInvalidItemText = "无效信息，不能发送";
  static constexpr std::string_view kInvalidPictureText = "图片数据无效, 不能发送";
  static constexpr double kSendTimeout = 1800;
  static constexpr double kJpegQuality = 0.4;
  // Thumbnails: the longer side at most this; a narrow picture becomes a square.
  static constexpr double kThumbnailSide = 100;
  static constexpr double kThumbnailMinWidth = 50;
  // Stands in for the picture's path on a forward by file id.
  static constexpr std::string_view kForwardPath = "testpath";

  // The conversation to share into. A user: its one-to-one conversation; a
  // group: *groupInfo receives it and the conversation is "G" + its id; a
  // conversation: itself, with its group record for a group conversation.
  // Only those exact classes; anything else is null.
  static ConversationPtr getShareToConversationWithObject(const std::shared_ptr<KRUserInfo>& user,
                                                          std::shared_ptr<KRGroupInfo>* groupInfo);
  static ConversationPtr getShareToConversationWithObject(const std::shared_ptr<KRGroupInfo>& group,
                                                          std::shared_ptr<KRGroupInfo>* groupInfo);
  static ConversationPtr getShareToConversationWithObject(const ConversationPtr& conversation,
                                                          std::shared_ptr<KRGroupInfo>* groupInfo);

  // Forwards a message; a text-type one is followed by a non-empty comment.
  // A picture goes through shareImageBySendMsg without its comment.
  static Text shareBySendMsg(const ConversationPtr& conversation, const MsgItemPtr& msgItem, Callback callback);
  static Text shareBySendMsg(const ConversationPtr& conversation, const MsgItemPtr& msgItem, const Text& comment,
                             Callback callback);
  // Forwards a picture message: by file id while its thumbnail reads, else
  // uploads the received file (or the user's own stored picture) anew.
  static Text shareImageBySendMsg(const ConversationPtr& conversation, const MsgItemPtr& oldImageMsg,
                                  Callback callback);
  static Text shareImageBySendMsg(const ConversationPtr& conversation, const ui::ImagePtr& image,
                                  const Text& orginalImageUrl, Callback callback);

  // A new picture message: picture and thumbnail written for a new id, queued.
  static void sendImageMessage(const ui::ImagePtr& image, const Text& orginalImageUrl,
                               const ConversationPtr& conversation);
  // A new picture message forwarding an uploaded file (`fileDic`: the source
  // body with "fileid", "length", "pieceSize").
  static void sendImageMessageWithFileID(const nlohmann::json& fileDic, const ui::ImagePtr& thumbImage,
                                         const Text& orginalImageUrl, const ConversationPtr& conversation);
  // Build the picture message and queue it; `tag` is the new message id.
  static void sendFileWithThumbnail(const ConversationPtr& conversation, const std::string& path,
                                    const std::string& nailpath, const Text& orginalImageUrl, uint64_t tag,
                                    double timeout);
  static void sendFileWithThumbnail(const ConversationPtr& conversation, const nlohmann::json& fileDic,
                                    const std::string& nailpath, const Text& orginalImageUrl, uint64_t tag,
                                    double timeout);

  // The received file of a picture message, under the SDK's working folder
  // by its "fileid" (a plain file name only), when it exists.
  static Text getImagePathFromImageMsg(const MsgItemPtr& msg);
  // The user's own stored picture of a message, when it exists.
  static Text forwardSenderImage(const MsgItemPtr& msg);
  // The longer side scaled to 100; a width below 50 becomes 50 and sets
  // *stype to 1 (never cleared). 0 x 0 without a picture.
  static ui::Size getImageShowSizeFor(const ui::ImagePtr& image, int* stype);
  // The thumbnail sent with a new picture.
  static ui::ImagePtr thumbnailFor(const ui::ImagePtr& image);
};

}  // namespace parlix
