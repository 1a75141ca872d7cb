#pragma once
// The message items of the four kinds of card a screen shares into a
// conversation: a DIY expression picture, a user card, a group card and a
// shared feed. Each item carries only its type and its body, an envelope
// {"id": type, "body": ...}; the message manager's send fills in the rest.
// Every receiver reads exactly these keys. For type 50003 the "body" is JSON
// text (a serialised object) that readers parse a second time.
//
// Pure functions of their arguments and of the picture host; main thread.

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace parlix {

class KRConversationInfo;
class KRFeedInfo;
class KRGroupInfo;
class KRMsgItemInfo;
class KRUserInfo;

class KRAssemableMsgUtils {
 public:
  static constexpr std::string_view kDiyEmojiType = "emoji_duab2";
  static constexpr std::string_view kDiyEmojiDesc = "DIY表情";
  static constexpr std::string_view kShareFeedType = "share_feed";
  static constexpr std::string_view kSystemEmojiFolder = "emoji/system/";
  static constexpr std::string_view kStickerDesc = "动画表情";
  static constexpr std::string_view kPlaceMapType = "roadmap";
  static constexpr std::string_view kShareLinkType = "share_link";

  // Null when the address is empty or not on the picture host.
  static std::shared_ptr<KRMsgItemInfo> assembleDIYEmojiMsgItem(std::string_view address);
  // Without a user record the body holds only "user".
  static std::shared_ptr<KRMsgItemInfo> assembleCardInfoBy(const std::shared_ptr<KRUserInfo>& user,
                                                           const std::shared_ptr<KRConversationInfo>& conversation);
  // Without a group record the body holds only "user".
  static std::shared_ptr<KRMsgItemInfo> assembleGroupCardInfoby(
      const std::shared_ptr<KRGroupInfo>& group, const std::shared_ptr<KRConversationInfo>& conversation);
  // A sticker of a downloaded pack: named by its file name, addressed by the
  // pack's path joined with that name (the bare name without a pack path).
  static std::shared_ptr<KRMsgItemInfo> assembleStickerMsgItem(std::string_view name, std::string_view packageUrl);
  // A place with its label as given.
  static std::shared_ptr<KRMsgItemInfo> assemblePlaceMsgItem(const std::shared_ptr<KRConversationInfo>& conversation,
                                                             double longitude, double latitude, std::string_view label);
  // The body of a shared web page (type 50003) from the service's page
  // description: "img", "href" and "desc", each only when it is a text.
  static std::string shareLinkMessageBody(const nlohmann::json& page);
  // The conversation is not used.
  static std::shared_ptr<KRMsgItemInfo> assembleFeedCardInfoBy(
      const std::shared_ptr<KRFeedInfo>& feed, const std::shared_ptr<KRConversationInfo>& conversation);
};

}  // namespace parlix
