/*
 * Keeps one background choice per conversation and one for all chats in a property-list file, and
 * the pictures behind them in a common folder under hashed names. A lookup tries the
 * conversation's key, then the all-chats key, and turns the entry's "origin" into a file name: a
 * service origin gets the base URL in front, an own picture's origin is the setting key itself.
 * Settings are read once into setDictionary_, and each change writes the whole dictionary back. A
 * download stores its file under the name the lookup computes, so a choice made earlier shows once
 * the file exists.
 */
#include "media/KRChatBackgroundManager.h"

#include "Engine/Common/PathHelper.h"
#include "Utils/Common/KRImageLoader.h"
#include "data/KRChatFiles.h"
#include "media/MediaAccountEnvironment.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "platform/base/SharedInstance.h"
#include "platform/base/Text.h"
#include "platform/ui/Image.h"

namespace parlix {

namespace kr_chat_background_manager {

// The reference is bound on the first call, so the static functions below all act on one
// process-wide holder.
base::SharedInstance<KRChatBackgroundManager>& slot() {
  static auto& s = base::SharedInstance<KRChatBackgroundManager>::forProcess();
  return s;
}

constexpr double kJpegQuality = 1.0;

// A missing key, a number or "" gives false. is_string() has to come first, because get_ref throws
// on a value of another type.
bool isHostPath(const nlohmann::json& item, std::string_view key) {
  const auto* value = base::json::find(item, key);
  return value && value->is_string() && value->get_ref<const std::string&>().starts_with('/');
}

// An item without an "id" gets the default -1, the same as kOwnPictureId, and so counts as the
// user's own picture.
bool isServicePicture(const nlohmann::json& item) { return base::json::int64ForKey(item, "id", -1) >= 0; }

}  // namespace kr_chat_background_manager

KRChatBackgroundManager& KRChatBackgroundManager::shareInstance() { return *kr_chat_background_manager::slot().get(); }
std::shared_ptr<KRChatBackgroundManager> KRChatBackgroundManager::shareInstancePtr() { return kr_chat_background_manager::slot().get(); }
void KRChatBackgroundManager::purgeShared() { kr_chat_background_manager::slot().reset(); }
void KRChatBackgroundManager::registerService() { EngineServices::setChatBackgroundManager(shareInstancePtr()); }

std::string KRChatBackgroundManager::chatBackgroundSettingPath() {
  return MediaAccountEnvironment::accountSubfolder(kSettingFolder);
}

// Without the check for an empty folder the path would become "/local_chat_bg_infos.xml", at the
// root of the file system.
std::string KRChatBackgroundManager::localChatBackgroundInfosPath() {
  const std::string folder = chatBackgroundSettingPath();
  return folder.empty() ? std::string() : folder + "/" + std::string(kListFile);
}

std::string KRChatBackgroundManager::localChatBackgroundSettingInfosPath() {
  const std::string folder = chatBackgroundSettingPath();
  return folder.empty() ? std::string() : folder + "/" + std::string(kSettingFile);
}

// Every file path is built through here, so the older folder is looked for each time; once it is
// gone, the isDirectory test is all that remains of the move. The older folder is that of the
// account signed in now, so another account's pictures come over when that account is used.
std::string KRChatBackgroundManager::localSaveChatBackgroundImagePath() {
  const std::string folder = PathHelper::documentDirectoryPathWithName(std::string(kPictureFolder));
  const std::string account = MediaAccountEnvironment::current().accountFolder();
  const std::string older = account.empty() ? std::string() : account + "/" + std::string(kPictureFolder);
  if (!older.empty() && base::file::isDirectory(older)) {
    for (const auto& name : base::file::contentsOfDirectory(older).value_or(std::vector<std::string>{})) {
      // Other files are not moved and go with the older folder when it is removed.
      if (!name.starts_with(kPicturePrefix)) continue;
      if (!base::file::move(older + "/" + name, folder + "/" + name))
        PLX_LOG_INFO("older chat background not moved: {}", name);
    }
    (void)base::file::remove(older);
  }
  return folder;
}

// Applied when the cached list is read and again before a download. {"origin": "/a.jpg"} without
// "small" is refused.
bool KRChatBackgroundManager::isUsableItem(const nlohmann::json& item) {
  return item.is_object() && kr_chat_background_manager::isHostPath(item, "origin") && kr_chat_background_manager::isHostPath(item, "small");
}

// The name is computed anew at each lookup and not kept in the settings, so another hash would
// leave the pictures already on disk unfound.
std::string KRChatBackgroundManager::getChatBackgroundImageKeyByUrl(std::string_view key) {
  return KRChatFiles::getWhisperImageKeyByUrl(key);
}

std::optional<std::string> KRChatBackgroundManager::realChatBackgroundImagePathByUrl(const std::string& origin) {
  if (!origin.starts_with('/')) return std::nullopt;
  return MediaAccountEnvironment::current().baseUrl() + origin;
}

std::string KRChatBackgroundManager::downloadFilePathFor(std::string_view key) {
  return localSaveChatBackgroundImagePath() + "/" + getChatBackgroundImageKeyByUrl(key);
}

bool KRChatBackgroundManager::isOriginImageDownloaded(const std::string& origin) const {
  auto url = realChatBackgroundImagePathByUrl(origin);
  return url && base::file::isRegularFile(downloadFilePathFor(*url));
}

// Entries are keyed by the full URL and last from the start of the request until its completion
// erases them.
bool KRChatBackgroundManager::isOriginImageDownloading(const std::string& origin) const {
  auto url = realChatBackgroundImagePathByUrl(origin);
  return url && downloadFileDics_.count(*url) > 0;
}

KRChatBackgroundManager::ImagePtr KRChatBackgroundManager::getChatBackGroundImageByUrl(const std::string& url,
                                                                                      bool needServerHead) const {
  // An own picture's key such as "all_chat_bg" has no leading slash and would yield no URL, so it
  // has to be passed with needServerHead false.
  std::optional<std::string> key = needServerHead ? realChatBackgroundImagePathByUrl(url) : url;
  if (!key) return nullptr;
  const std::string path = downloadFilePathFor(*key);
  if (!base::file::isRegularFile(path)) return nullptr;
  return ui::Image::fromFile(path);
}

// The list is stored unfiltered; getLocalChatBackgroundArray drops unusable items when reading. A
// value that is not an array leaves the earlier file as it is.
void KRChatBackgroundManager::saveServerChatBackgroundInfo(const nlohmann::json& list) {
  const std::string path = localChatBackgroundInfosPath();
  if (path.empty() || !list.is_array()) return;
  base::Error error;
  if (!base::PropertyList::writeFile(base::PlistValue::fromJson(list), path, base::PlistFormat::Xml, &error))
    PLX_LOG_WARN("chat background list not written: {}", base::toString(error));
}

nlohmann::json KRChatBackgroundManager::getLocalChatBackgroundArray() const {
  const std::string path = localChatBackgroundInfosPath();
  if (path.empty()) return nullptr;
  auto value = base::PropertyList::readFile(path);
  if (!value) return nullptr;
  nlohmann::json stored = value->toJson();
  if (!stored.is_array()) return nullptr;
  // A stored list whose items are all refused gives an empty array, while null means that no list
  // could be read.
  nlohmann::json usable = nlohmann::json::array();
  for (const auto& item : stored)
    if (isUsableItem(item)) usable.push_back(item);
  return usable;
}

const nlohmann::json& KRChatBackgroundManager::getLocalChatBackgroundSettingDic() {
  if (!setDictionary_) {
    // Set before reading, so a missing or unreadable file counts as loaded and is not tried again.
    // The dictionary belongs to the account signed in at this first call, so another account needs
    // a new manager.
    setDictionary_ = nlohmann::json::object();
    const std::string path = localChatBackgroundSettingInfosPath();
    if (auto value = path.empty() ? std::nullopt : base::PropertyList::readFile(path)) {
      nlohmann::json stored = value->toJson();
      if (stored.is_object()) setDictionary_ = std::move(stored);
    }
  }
  return *setDictionary_;
}

std::string KRChatBackgroundManager::keyFor(const std::string& peerId) {
  return peerId.empty() ? std::string(kAllChatKey) : peerId;
}

void KRChatBackgroundManager::writeSettings() {
  const std::string path = localChatBackgroundSettingInfosPath();
  if (path.empty() || !setDictionary_) return;
  base::Error error;
  if (!base::PropertyList::writeFile(base::PlistValue::fromJson(*setDictionary_), path, base::PlistFormat::Xml,
                                     &error))
    PLX_LOG_WARN("chat background settings not written: {}", base::toString(error));
}

nlohmann::json KRChatBackgroundManager::getChatBackgroundSettingByPeerID(const std::string& peerId) {
  const auto& settings = getLocalChatBackgroundSettingDic();
  // A stored "" is a found value and is returned as it is; only a missing key goes on to the
  // all-chats entry.
  if (const auto* value = base::json::find(settings, keyFor(peerId))) return *value;
  if (const auto* value = base::json::find(settings, kAllChatKey)) return *value;
  return nullptr;
}

KRChatBackgroundManager::ImagePtr KRChatBackgroundManager::getChatBackgroundImageByPeerID(const std::string& peerId) {
  const auto& settings = getLocalChatBackgroundSettingDic();
  const auto* value = base::json::find(settings, keyFor(peerId));
  if (!value) value = base::json::find(settings, kAllChatKey);
  // An empty string is the plain background and hides the all-chats one.
  if (!value || !value->is_object()) return nullptr;
  const auto* origin = base::json::find(*value, "origin");
  if (!origin || !origin->is_string()) return nullptr;
  // An own all-chats picture has the origin "all_chat_bg", so any conversation falling back to it
  // finds the file saved under that key.
  return getChatBackGroundImageByUrl(origin->get<std::string>(), kr_chat_background_manager::isServicePicture(*value));
}

void KRChatBackgroundManager::setChatBackgroundWithPeerID(const std::string& peerId,
                                                          const std::optional<nlohmann::json>& item) {
  // The dictionary has to be loaded before the key is set: the optional may still be empty, and
  // the other conversations' entries must be in it when the whole file is rewritten.
  const std::string key = keyFor(peerId);
  (void)getLocalChatBackgroundSettingDic();
  (*setDictionary_)[key] = item ? *item : nlohmann::json("");
  // Written before the old picture is deleted, so a stop in between leaves an unused file and not
  // a setting whose picture is gone.
  writeSettings();
  // The key's own picture is no longer in use.
  if (!item || kr_chat_background_manager::isServicePicture(*item)) deleteUserSelfChatbackgroundImageBy(peerId);
}

void KRChatBackgroundManager::setChatBackgroundWithPeerID(const std::string& peerId, const ImagePtr& image) {
  const std::string key = keyFor(peerId);
  // All chats has no wider setting to fall back to, so an empty peer id stores an entry even
  // without an image.
  if (image || peerId.empty()) {
    if (image) {
      const base::Data jpeg = image->jpegData(kr_chat_background_manager::kJpegQuality);
      if (jpeg.empty() || !base::file::writeAtomically(downloadFilePathFor(key), jpeg))
        PLX_LOG_WARN("own chat background not written");
    }
    // The explicit optional selects the overload for items. Its id of -1 keeps that overload from
    // deleting the file just written.
    setChatBackgroundWithPeerID(peerId, std::optional<nlohmann::json>({{"id", kOwnPictureId}, {"origin", key}}));
    return;
  }
  (void)getLocalChatBackgroundSettingDic();
  // Erased, not set to "": an empty string would hide the all-chats background instead of
  // following it.
  setDictionary_->erase(key);
  writeSettings();
  deleteUserSelfChatbackgroundImageBy(peerId);
}

// Removes only the file named after the setting key. A service picture is named after its full URL
// and stays for other conversations.
void KRChatBackgroundManager::deleteUserSelfChatbackgroundImageBy(const std::string& peerId) {
  const std::string path = downloadFilePathFor(keyFor(peerId));
  if (base::file::exists(path)) (void)base::file::remove(path);
}

void KRChatBackgroundManager::downLoadChatBackground(const nlohmann::json& item) {
  if (!isUsableItem(item)) return;
  const auto url = realChatBackgroundImagePathByUrl(base::json::stringForKey(item, "origin"));
  // Only a download under way is refused here; a picture already on disk would be fetched again.
  if (!url || downloadFileDics_.count(*url)) return;
  const int64_t id = base::json::int64ForKey(item, "id");
  std::weak_ptr<KRChatBackgroundManager> weak = weak_from_this();
  const std::string fullUrl = *url;
  // Holds the manager until the end, so the picture is written even after
  // the chooser and a sign-out have let go.
  auto self = shared_from_this();
  // The entry is made when downloadImage returns, so the completion has to run later than that for
  // its erase to find it.
  downloadFileDics_[fullUrl] = KRImageLoader::shared().downloadImage(
      fullUrl,
      [weak, id](int64_t received, int64_t expected) {
        auto manager = weak.lock();
        // Keeps the fraction in (0, 1] and avoids dividing by zero: 50 of 200 reports 0.25, while
        // 0 of 200 or an unknown total reports nothing.
        if (!manager || expected <= 0 || received <= 0 || received > expected) return;
        if (auto d = manager->delegate())
          d->onFileReceive(id, static_cast<float>(static_cast<double>(received) / static_cast<double>(expected)));
      },
      [self, fullUrl, item](std::shared_ptr<ui::Image> image, std::optional<base::Error> error) {
        // Erased before the delegate is told, so a delegate that asks during the callback sees the
        // download as ended and can start it again.
        self->downloadFileDics_.erase(fullUrl);
        if (image && !error) {
          // The decoded image is encoded anew, so the file need not match the received bytes.
          const base::Data jpeg = image->jpegData(kr_chat_background_manager::kJpegQuality);
          if (jpeg.empty() || !base::file::writeAtomically(downloadFilePathFor(fullUrl), jpeg))
            PLX_LOG_WARN("chat background not written");
        }
        // The delegate is looked up only now, so one set during the download is the one that hears
        // of its end.
        if (auto d = self->delegate()) d->onFileReceivedComplete(item);
      });
}

}  // namespace parlix
