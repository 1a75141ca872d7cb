#pragma once
// The signed-in account's chat backgrounds: one setting per conversation and
// one for all chats, the service's list of backgrounds (cached in a file),
// the downloaded pictures and the user's own pictures. Pictures are shared by
// all accounts of the device; settings and the list are per account. The
// engine's sign-out discards the shared manager. Main thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Engine/Services/EngineServices.h"

namespace parlix {

namespace ui {
class Image;
}

class KRChatBGDownloadDelegate {
 public:
  virtual ~KRChatBGDownloadDelegate() = default;
  // `progress` is in (0, 1].
  virtual void onFileReceive(int64_t itemId, float progress) {}
  // After success and failure alike.
  virtual void onFileReceivedComplete(const nlohmann::json& item) {}
};

class KRChatBackgroundManager : public KRPurgeableService,
                                public std::enable_shared_from_this<KRChatBackgroundManager> {
 public:
  using ImagePtr = std::shared_ptr<const ui::Image>;
  static constexpr std::string_view kAllChatKey = "all_chat_bg";
  static constexpr std::string_view kSettingFolder = "chat_background";
  static constexpr std::string_view kListFile = "local_chat_bg_infos.xml";
  static constexpr std::string_view kSettingFile = "local_chat_bg_setting_infos.xml";
  static constexpr std::string_view kPictureFolder = "chat_background/chatbgs";
  static constexpr std::string_view kPicturePrefix = "image_";
  static constexpr int64_t kOwnPictureId = -1;

  static KRChatBackgroundManager& shareInstance();
  static std::shared_ptr<KRChatBackgroundManager> shareInstancePtr();
  static void purgeShared();
  // Registers with the engine, whose sign-out discards the shared manager.
  static void registerService();
  void purgeSharedInstance() override { purgeShared(); }

  // Documents/accounts/<uid>/chat_background (created); "" signed out.
  static std::string chatBackgroundSettingPath();
  static std::string localChatBackgroundInfosPath();
  static std::string localChatBackgroundSettingInfosPath();
  // Documents/chat_background/chatbgs (created), after moving in the pictures
  // of the older per-account folder.
  static std::string localSaveChatBackgroundImagePath();
  // An item is used only when its "origin" and "small" are paths on the image
  // host: the base URL is followed directly by them, so "@evil" would change
  // the host.
  static bool isUsableItem(const nlohmann::json& item);

  // "image_<FNV-1a of the key, signed 32-bit decimal>".
  static std::string getChatBackgroundImageKeyByUrl(std::string_view key);
  // Base URL + origin; nothing for an origin that is not a path.
  static std::optional<std::string> realChatBackgroundImagePathByUrl(const std::string& origin);
  static std::string downloadFilePathFor(std::string_view key);
  bool isOriginImageDownloaded(const std::string& origin) const;
  bool isOriginImageDownloading(const std::string& origin) const;
  // The stored picture of a service origin (`needServerHead`) or of an own
  // picture's setting key; null when not there.
  ImagePtr getChatBackGroundImageByUrl(const std::string& url, bool needServerHead) const;

  void saveServerChatBackgroundInfo(const nlohmann::json& list);
  // The cached list of usable items; null when there is none.
  nlohmann::json getLocalChatBackgroundArray() const;
  const nlohmann::json& getLocalChatBackgroundSettingDic();
  // The key's value, else that of all chats; null when neither exists.
  nlohmann::json getChatBackgroundSettingByPeerID(const std::string& peerId);
  ImagePtr getChatBackgroundImageByPeerID(const std::string& peerId);

  // An item, or nothing for the plain background (an empty string, which
  // overrides the all-chats setting for a conversation).
  void setChatBackgroundWithPeerID(const std::string& peerId, const std::optional<nlohmann::json>& item);
  // An own picture; without one and with a peer id the conversation follows
  // all chats again.
  void setChatBackgroundWithPeerID(const std::string& peerId, const ImagePtr& image);
  void deleteUserSelfChatbackgroundImageBy(const std::string& peerId);
  // One download per picture; the file is written even when no delegate is
  // left to hear of it.
  void downLoadChatBackground(const nlohmann::json& item);

  void setDelegate(std::weak_ptr<KRChatBGDownloadDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<KRChatBGDownloadDelegate> delegate() const { return delegate_.lock(); }
  const std::map<std::string, uint64_t>& downloadFileDics() const { return downloadFileDics_; }

 private:
  static std::string keyFor(const std::string& peerId);
  void writeSettings();

  std::weak_ptr<KRChatBGDownloadDelegate> delegate_;
  std::map<std::string, uint64_t> downloadFileDics_;
  std::optional<nlohmann::json> setDictionary_;
};

}  // namespace parlix
