/*
 * Keeps the settings of the signed-in account: switches and numbers in a keyed archive and three
 * id lists in property lists, all in that account's directory. One shared store exists at a time;
 * it is replaced when the engine reports another uid, and a new one loads its archive, applies the
 * engine's user record and reads the lists. Local setters save at once. Privacy switches go the
 * other way round: a change is sent to the service, and the fields follow its reply or the next
 * user record. First-start markers and the phone-binding skip are static and lie in the documents
 * directory.
 */
#include "data/KRSettingConfig.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Engine/Common/PathHelper.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Engine/Services/EngineServices.h"
#include "data/KRMsgManager.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/KeyedArchive.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/PropertyList.h"
#include "platform/base/SharedInstance.h"
#include "platform/base/Text.h"
#include "platform/ui/Application.h"

namespace parlix {

namespace kr_setting_config {

using base::PlistValue;

// The slot that staticInstancePtr() fills and logout() empties. peek() looks at it without
// creating a store.
base::SharedInstance<KRSettingConfig>& sharedSlot() {
  static auto& slot = base::SharedInstance<KRSettingConfig>::forProcess();
  return slot;
}

// Empty until setLocationFetcher() is called, so updatePrivacy() tests it before calling it.
std::function<void(bool)>& locationFetcher() {
  static std::function<void(bool)> fetcher;
  return fetcher;
}

// Cached first-start answers: the running version's, and each named marker's.
struct VersionCache {
  // Guards both answers below. It stays locked while a missing answer is read from disk, so of two
  // threads asking at once the second finds the cached answer.
  std::mutex mutex;
  // No value means nobody has asked yet, which differs from a cached false (this version has been
  // entered before).
  std::optional<bool> firstEnterVersion;
  std::map<std::string, bool> firstEnterPublic;
};

VersionCache& versionCache() {
  static VersionCache cache;
  return cache;
}

// No uid goes into these paths, unlike those of signedInFile(). That is why the skip file has to
// key its entries by uid.
std::string documentsFile(std::string_view name) {
  return PathHelper::documentDirectoryPathWithName(std::nullopt) + "/" + std::string(name);
}

// A missing file, one that is not an array and an empty path all give an empty set, and elements
// that are not strings are passed over. Callers therefore cannot tell "no list stored" from
// "stored list is empty".
std::set<std::string> readIdSet(const std::string& path) {
  std::set<std::string> ids;
  if (path.empty()) return ids;
  auto value = base::PropertyList::readFile(path);
  if (!value || !value->asArray()) return ids;
  for (const auto& item : *value->asArray())
    if (const std::string* s = item.asString()) ids.insert(*s);
  return ids;
}

// An empty path means there is no account directory, and then nothing is written. The set is
// sorted, so the same ids always give the same element order in the file.
void writeIdSet(const std::set<std::string>& ids, const std::string& path) {
  if (path.empty()) return;
  PlistValue::Array array(ids.begin(), ids.end());
  if (!base::PropertyList::writeFile(PlistValue(std::move(array)), path, base::PlistFormat::Xml))
    PLX_LOG_WARN("an id list of the settings was not written");
}

// No value stands for an absent file as well as for one whose root is not a dictionary; callers
// treat both as nothing stored.
std::optional<PlistValue::Dictionary> readDictionary(const std::string& path) {
  auto value = base::PropertyList::readFile(path);
  if (!value || !value->asDictionary()) return std::nullopt;
  return *value->asDictionary();
}

// The engine's user record of the signed-in account, when it has one.
std::shared_ptr<KRUserInfo> signedInUser() {
  auto engine = KorvaleEngine::shareInstancePtr();
  return engine ? engine->userInfo() : nullptr;
}

// What the engine calls of the store.
class SettingConfigEngineService : public KRSettingConfigService {
 public:
  void staticInstance() override { KRSettingConfig::staticInstance(); }
  void logout() override { KRSettingConfig::logout(); }
  void setUserCfg(const nlohmann::json& userJson) override {
    // Only a store already made: the record of another moment's account must
    // not create one.
    if (auto store = KRSettingConfig::currentInstance()) store->setUserCfg(userJson);
  }
  // Unlike setUserCfg above, this and the next call go through staticInstance() and so make the
  // store when there is none.
  bool bAutoSave2Album() override { return KRSettingConfig::staticInstance().bAutoSave2Album(); }
  void setBUExt1Modified(bool modified) override { KRSettingConfig::staticInstance().setBUExt1Modified(modified); }
};

}  // namespace kr_setting_config

// --- The shared store ---------------------------------------------------------------------------

KRSettingConfig& KRSettingConfig::staticInstance() { return *staticInstancePtr(); }

std::shared_ptr<KRSettingConfig> KRSettingConfig::currentInstance() { return kr_setting_config::sharedSlot().peek(); }

// Returns the store of the uid the engine has now, making it if needed. Without an engine the uid
// and the directory are empty: such a store works in memory, but its fileInAccount() paths are
// empty and its saves do nothing.
std::shared_ptr<KRSettingConfig> KRSettingConfig::staticInstancePtr() {
  auto engine = KorvaleEngine::shareInstancePtr();
  const std::string uid = engine ? engine->uid() : std::string();
  auto current = kr_setting_config::sharedSlot().peek();
  // A store keeps its uid and directory for life, so a change of account means a new store and
  // never a reloaded one.
  if (current && current->uid() == uid) return current;
  if (current) logout();  // another account signed in since

  bool created = false;
  auto store = kr_setting_config::sharedSlot().get(
      [&] {
        // Made as a shared_ptr before anything else is done with it, because followUserRecord()
        // below needs weak_from_this().
        auto made = std::make_shared<KRSettingConfig>(uid, engine ? engine->getCurrentAccoutDocDirectory() : "");
        if (auto bytes = base::file::readData(made->fileInAccount(kConfigFileName))) {
          if (auto archive = base::KeyedUnarchiver::fromData(*bytes)) made->initWithCoder(*archive);
          // The bytes are remembered even when they do not decode. They have to be in place before
          // followUserRecord(), which may save: saveSettingCfg() compares against them to decide
          // whether to write.
          made->storedArchive_ = std::move(*bytes);
        }
        // Read or fresh, the store follows the user record and keeps its
        // lists from the start.
        made->followUserRecord();
        made->readBlackListFromLs();
        return made;
      },
      &created);
  // Only the call that made the store registers it with the engine, so each store is added once.
  // Through this registration onyondaAuth() is reached, which loads the lists from the service.
  if (created && engine) engine->addNoTagYondaDelegate(store);
  return store;
}

// The slot is emptied first, while `old` keeps the store alive until it is off the engine's
// delegate list. Code still holding a pointer keeps a usable store whose saves go to the directory
// it was made with, not to the next account's.
void KRSettingConfig::logout() {
  auto old = kr_setting_config::sharedSlot().reset();
  if (!old) return;
  if (auto engine = KorvaleEngine::shareInstancePtr()) engine->removeNoTagYondaDelegate(old);
}

void KRSettingConfig::registerService() {
  EngineServices::setSettingConfig(std::make_shared<kr_setting_config::SettingConfigEngineService>());
  // The message manager asks through this hook at the time of the question, so the answer comes
  // from whichever account is signed in then.
  KRMsgManager::shareInstance().isExt1Modified = [] { return KRSettingConfig::staticInstance().bUExt1Modified(); };
}

void KRSettingConfig::setLocationFetcher(std::function<void(bool)> fetcher) { kr_setting_config::locationFetcher() = std::move(fetcher); }

KRSettingConfig::KRSettingConfig(std::string uid, std::string accountDir)
    : uid_(std::move(uid)), accountDir_(std::move(accountDir)) {}

// The notification center was given `this` as the observer, so the registration must end with the
// object.
KRSettingConfig::~KRSettingConfig() {
  if (userInfoObservation_) base::NotificationCenter::defaultCenter().removeObserver(userInfoObservation_);
}

// Applies the record the engine already has, then listens for later ones; without the first step a
// store made after the record arrived would wait for the next change. A second call applies the
// record again but does not subscribe twice.
void KRSettingConfig::followUserRecord() {
  if (auto user = kr_setting_config::signedInUser(); user && user->userInfoByJsonDic.is_object()) setUserCfg(user->userInfoByJsonDic);
  if (userInfoObservation_) return;
  // The center keeps the callback, so it holds only a weak pointer. A strong one would keep the
  // store alive, and the destructor that ends the subscription would not run.
  std::weak_ptr<KRSettingConfig> weak = weak_from_this();
  userInfoObservation_ = base::NotificationCenter::defaultCenter().addObserver(
      this, std::string(KorvaleEngineCore::kUserInfoChangedNotification), nullptr,
      [weak](const base::Notification&) {
        if (auto self = weak.lock()) self->handleUserInfoChanged();
      });
}

// --- Paths ----------------------------------------------------------------------------------------

std::string KRSettingConfig::fileInAccount(std::string_view name) const {
  // Uses the directory given at construction, whereas signedInFile() asks the engine each time.
  // Saves go through this one, so a store that outlives its sign-in cannot write into another
  // account's files. Empty means no file, and it must not become "/name".
  return accountDir_.empty() ? std::string() : accountDir_ + "/" + std::string(name);
}

namespace kr_setting_config {
// The path for the account signed in at the moment of the call, or empty when there is no engine
// or no account directory.
std::string signedInFile(std::string_view name) {
  auto engine = KorvaleEngine::shareInstancePtr();
  std::string dir = engine ? engine->getCurrentAccoutDocDirectory() : std::string();
  return dir.empty() ? std::string() : dir + "/" + std::string(name);
}
}  // namespace kr_setting_config

std::string KRSettingConfig::getConfigStoredPath() { return kr_setting_config::signedInFile(kConfigFileName); }
std::string KRSettingConfig::getLocalSetPath() { return kr_setting_config::signedInFile(kBlackListFileName); }
std::string KRSettingConfig::getLocalCircleBlockSetPath() { return kr_setting_config::signedInFile(kCircleBlockFileName); }
std::string KRSettingConfig::getLocalCircleShieldSetPath() { return kr_setting_config::signedInFile(kCircleShieldFileName); }
std::string KRSettingConfig::getTagPath() { return kr_setting_config::documentsFile(kVersionTagFileName); }
std::string KRSettingConfig::getSkipSavePath() { return kr_setting_config::documentsFile(kSkipFileName); }

std::string KRSettingConfig::getPublicPath(const std::string& name) {
  // The caller's name becomes part of a file name, so one that is not a plain path component, such
  // as "a/b", gets an empty path. versionIsNew() then answers true and saveVersion() writes
  // nothing.
  std::string fileName = name + std::string(kVersionTagFileName);
  if (!base::file::isPlainPathComponent(fileName)) return {};
  return kr_setting_config::documentsFile(fileName);
}

// --- First start of a version, phone-binding skip ---------------------------------------------------

namespace kr_setting_config {

// A version is new when the marker file does not list it. A missing or unreadable file lists
// nothing, so a first installation also counts as new.
bool versionIsNew(const std::string& path) {
  if (path.empty()) return true;
  auto versions = readDictionary(path);
  return !versions || !versions->count(KorvaleEngineCore::bundleVersion());
}

void saveVersion(const std::string& path) {
  if (path.empty()) return;
  // The dictionary is built afresh, so the file names only the version saved last. After saving
  // 2.1 and then 2.2 it holds {"2.2": "1"}, and going back to 2.1 counts as a first start again.
  PlistValue::Dictionary versions{{KorvaleEngineCore::bundleVersion(), PlistValue("1")}};
  base::PropertyList::writeFile(PlistValue(std::move(versions)), path, base::PlistFormat::Xml);
}

}  // namespace kr_setting_config

void KRSettingConfig::saveEnterVersion() {
  // The file is written before the lock is taken; only the cached answer needs the mutex. Without
  // the cache update, isFirstEnterVersion() could go on returning an earlier true until the
  // process ends.
  kr_setting_config::saveVersion(getTagPath());
  std::lock_guard lock(kr_setting_config::versionCache().mutex);
  kr_setting_config::versionCache().firstEnterVersion = false;
}

// The file is read at most once for each cached answer. Asking does not mark the version as
// entered: the result stays true until saveEnterVersion() is called.
bool KRSettingConfig::isFirstEnterVersion() {
  std::lock_guard lock(kr_setting_config::versionCache().mutex);
  auto& cached = kr_setting_config::versionCache().firstEnterVersion;
  if (!cached) cached = kr_setting_config::versionIsNew(getTagPath());
  return *cached;
}

void KRSettingConfig::saveEnterPublicVersion(const std::string& name) {
  kr_setting_config::saveVersion(getPublicPath(name));
  std::lock_guard lock(kr_setting_config::versionCache().mutex);
  kr_setting_config::versionCache().firstEnterPublic[name] = false;
}

// The same scheme with one cached answer per marker name, so marking one name leaves the others at
// their first start.
bool KRSettingConfig::isFirstEnterPublicVersion(const std::string& name) {
  std::lock_guard lock(kr_setting_config::versionCache().mutex);
  auto& answers = kr_setting_config::versionCache().firstEnterPublic;
  auto it = answers.find(name);
  if (it == answers.end()) it = answers.emplace(name, kr_setting_config::versionIsNew(getPublicPath(name))).first;
  return it->second;
}

// Forgets only the cached answers. The marker files stay, so the next question reads them again,
// much as a new process would.
void KRSettingConfig::resetVersionCacheForTesting() {
  std::lock_guard lock(kr_setting_config::versionCache().mutex);
  kr_setting_config::versionCache().firstEnterVersion.reset();
  kr_setting_config::versionCache().firstEnterPublic.clear();
}

void KRSettingConfig::saveEnterUsr() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || engine->uid().empty()) return;
  // The file holds the accounts of every uid marked so far, so it is read, extended and written
  // back whole. Starting from an empty dictionary would forget the other accounts.
  auto skipped = kr_setting_config::readDictionary(getSkipSavePath()).value_or(base::PlistValue::Dictionary{});
  // Every sign-in marks the account; once marked, the file is left alone.
  if (auto it = skipped.find(engine->uid()); it != skipped.end() && it->second == base::PlistValue("1")) return;
  skipped[engine->uid()] = base::PlistValue("1");
  base::PropertyList::writeFile(base::PlistValue(std::move(skipped)), getSkipSavePath(), base::PlistFormat::Xml);
}

// Only the presence of the uid counts, not the value stored with it. With nobody signed in the
// answer is false.
bool KRSettingConfig::isSkipBindPb() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || engine->uid().empty()) return false;
  auto skipped = kr_setting_config::readDictionary(getSkipSavePath());
  return skipped && skipped->count(engine->uid());
}

// --- Archive ----------------------------------------------------------------------------------------

namespace kr_setting_config {

// These strings are the stored format, shared by encodeWithCoder() and initWithCoder(). Changing
// one makes existing archives look as if the value were missing, and it falls back to its default.
// Some differ from their field names, such as "_bMatchPb" for bMatchPbFlag_, so they must not be
// brought into line.
constexpr std::string_view kKeyHideDetail = "bHideDetailFlag";
constexpr std::string_view kKeyAutoSave = "bAutoSave2Album";
constexpr std::string_view kKeyVoice = "bVoiceFlag";
constexpr std::string_view kKeyVib = "bVibFlag";
constexpr std::string_view kKeyGVoice = "bGVoiceFlag";
constexpr std::string_view kKeyGVib = "bGVibFlag";
constexpr std::string_view kKeyDisturb = "bDisturbFlag";
constexpr std::string_view kKeyTimeFrom = "timeFrom";
constexpr std::string_view kKeyTimeTo = "timeTo";
constexpr std::string_view kKeyAddAfterReply = "bAddAfterReply";
constexpr std::string_view kKeyAllowAnoMsg = "bAllowAnoMsg";
constexpr std::string_view kKeyAllowAnoAdd = "bAllowAnoAdd";
constexpr std::string_view kKeyAllowAnoInv = "bAllowAnoInv";
constexpr std::string_view kKeyAllowUsePb = "bAllowUsePb";
constexpr std::string_view kKeyAllowUseWb = "bAllowUseWb";
constexpr std::string_view kKeyShowWb = "bShowWb";
constexpr std::string_view kKeyShowPos = "bShowPos";
constexpr std::string_view kKeyMatchPb = "_bMatchPb";
constexpr std::string_view kKeyMatchWb = "_bMatchWb";
constexpr std::string_view kKeySpeekMode = "bSpeekMode";
constexpr std::string_view kKeySystemFlash = "systemCameraFlashStatus";
constexpr std::string_view kKeyWhisperFlash = "whisperFlashStatus";
constexpr std::string_view kKeyGiftNum = "givingGiftNum";
constexpr std::string_view kKeyTimelineUnread = "friendTimelineUnreadEvent";
constexpr std::string_view kKeyGender = "scanNearbyUserGender";
constexpr std::string_view kKeyExt1 = "bUExt1Modified";
constexpr std::string_view kKeyImageWhisper = "bImageWhisperNotice";
constexpr std::string_view kKeySoundWhisper = "bSoundWhisperNotice";
constexpr std::string_view kKeyGifWhisper = "bGifWhisperNotice";

}  // namespace kr_setting_config

// Each value written here needs its counterpart in initWithCoder(), with the same key and type.
// The output is also what saveSettingCfg() compares with the stored bytes, so one more value makes
// the next save write the file once.
void KRSettingConfig::encodeWithCoder(base::KeyedArchiver& c) const {
  c.encodeBool(bHideDetailFlag_, kr_setting_config::kKeyHideDetail);
  c.encodeBool(bAutoSave2Album_, kr_setting_config::kKeyAutoSave);
  c.encodeBool(bVoiceFlag_, kr_setting_config::kKeyVoice);
  c.encodeBool(bVibFlag_, kr_setting_config::kKeyVib);
  c.encodeBool(bGvoiceFlag_, kr_setting_config::kKeyGVoice);
  c.encodeBool(bGvibFlag_, kr_setting_config::kKeyGVib);
  c.encodeBool(bDisturbFlag_, kr_setting_config::kKeyDisturb);
  c.encodeFloat(timeFrom_, kr_setting_config::kKeyTimeFrom);
  c.encodeFloat(timeTo_, kr_setting_config::kKeyTimeTo);
  c.encodeBool(bAddAfterReply_, kr_setting_config::kKeyAddAfterReply);
  c.encodeBool(bAllowAnoMsg_, kr_setting_config::kKeyAllowAnoMsg);
  c.encodeBool(bAllowAnoAdd_, kr_setting_config::kKeyAllowAnoAdd);
  c.encodeBool(bAllowAnoInv_, kr_setting_config::kKeyAllowAnoInv);
  c.encodeBool(bAllowUsePb_, kr_setting_config::kKeyAllowUsePb);
  c.encodeBool(bAllowUseWb_, kr_setting_config::kKeyAllowUseWb);
  c.encodeBool(bShowWb_, kr_setting_config::kKeyShowWb);
  c.encodeBool(bShowPos_, kr_setting_config::kKeyShowPos);
  c.encodeBool(bMatchPbFlag_, kr_setting_config::kKeyMatchPb);
  c.encodeBool(bMatchWbFlag_, kr_setting_config::kKeyMatchWb);
  c.encodeBool(bSpeekMode_, kr_setting_config::kKeySpeekMode);
  c.encodeInt32(systemCameraFlashStatus_, kr_setting_config::kKeySystemFlash);
  c.encodeInt32(whisperCameraFlashStatus_, kr_setting_config::kKeyWhisperFlash);
  c.encodeInt32(givingGiftNum_, kr_setting_config::kKeyGiftNum);
  c.encodeBool(friendTimelineUnreadEvent_, kr_setting_config::kKeyTimelineUnread);
  c.encodeInt32(scanNearbyUserGender_, kr_setting_config::kKeyGender);
  c.encodeBool(bUExt1Modified_, kr_setting_config::kKeyExt1);
  c.encodeBool(bImageWhisperNotice_, kr_setting_config::kKeyImageWhisper);
  c.encodeBool(bSoundWhisperNotice_, kr_setting_config::kKeySoundWhisper);
  c.encodeBool(bGifWhisperNotice_, kr_setting_config::kKeyGifWhisper);
}

// Overwrites every archived field, and a key the archive lacks gives false or 0 unless stated
// otherwise. Numbers are taken as stored; the clamping is done in the setters.
void KRSettingConfig::initWithCoder(const base::KeyedUnarchiver& c) {
  // `missing` is the value for an absent key only. A stored false is still returned as false, even
  // for the group vibration switch, whose default is true.
  auto flag = [&](std::string_view key, bool missing = false) { return c.decodeBool(key).value_or(missing); };
  auto number = [&](std::string_view key) { return c.decodeInt32(key).value_or(0); };
  bHideDetailFlag_ = flag(kr_setting_config::kKeyHideDetail);
  bAutoSave2Album_ = flag(kr_setting_config::kKeyAutoSave);
  bVoiceFlag_ = flag(kr_setting_config::kKeyVoice);
  bVibFlag_ = flag(kr_setting_config::kKeyVib);
  // Archives older than the group switches: group sound off, vibration on.
  bGvoiceFlag_ = flag(kr_setting_config::kKeyGVoice, false);
  bGvibFlag_ = flag(kr_setting_config::kKeyGVib, true);
  bDisturbFlag_ = flag(kr_setting_config::kKeyDisturb);
  timeFrom_ = c.decodeFloat(kr_setting_config::kKeyTimeFrom).value_or(0);
  timeTo_ = c.decodeFloat(kr_setting_config::kKeyTimeTo).value_or(0);
  bAddAfterReply_ = flag(kr_setting_config::kKeyAddAfterReply);
  bAllowAnoMsg_ = flag(kr_setting_config::kKeyAllowAnoMsg);
  bAllowAnoAdd_ = flag(kr_setting_config::kKeyAllowAnoAdd);
  bAllowAnoInv_ = flag(kr_setting_config::kKeyAllowAnoInv);
  bAllowUsePb_ = flag(kr_setting_config::kKeyAllowUsePb);
  bAllowUseWb_ = flag(kr_setting_config::kKeyAllowUseWb);
  bShowWb_ = flag(kr_setting_config::kKeyShowWb);
  bShowPos_ = flag(kr_setting_config::kKeyShowPos);
  bMatchPbFlag_ = flag(kr_setting_config::kKeyMatchPb);
  bMatchWbFlag_ = flag(kr_setting_config::kKeyMatchWb);
  bSpeekMode_ = flag(kr_setting_config::kKeySpeekMode);
  systemCameraFlashStatus_ = number(kr_setting_config::kKeySystemFlash);
  whisperCameraFlashStatus_ = number(kr_setting_config::kKeyWhisperFlash);
  givingGiftNum_ = number(kr_setting_config::kKeyGiftNum);
  friendTimelineUnreadEvent_ = flag(kr_setting_config::kKeyTimelineUnread);
  scanNearbyUserGender_ = number(kr_setting_config::kKeyGender);
  bUExt1Modified_ = flag(kr_setting_config::kKeyExt1);
  bImageWhisperNotice_ = flag(kr_setting_config::kKeyImageWhisper);
  bSoundWhisperNotice_ = flag(kr_setting_config::kKeySoundWhisper);
  bGifWhisperNotice_ = flag(kr_setting_config::kKeyGifWhisper);
}

// All changes of archived values end here. Without an account directory nothing is stored and the
// values live only as long as the store.
void KRSettingConfig::saveSettingCfg() {
  std::string path = fileInAccount(kConfigFileName);
  if (path.empty()) return;
  base::KeyedArchiver archiver;
  encodeWithCoder(archiver);
  // Most calls (every launch follows the user record) change nothing; the
  // file is written, and synced, only when its bytes would differ.
  auto bytes = archiver.encodedData();
  if (bytes && storedArchive_ && *bytes == *storedArchive_) return;
  if (!archiver.writeToFile(path)) {
    PLX_LOG_WARN("settings archive not written");
    // The content of the file is unknown after a failed write. Forgetting the stored bytes makes
    // the next save write again, even if no value has changed by then.
    storedArchive_.reset();
    return;
  }
  storedArchive_ = std::move(bytes);
}

// --- Local values -----------------------------------------------------------------------------------

bool KRSettingConfig::bPushFlag() { return ui::Application::shared().enabledRemoteNotificationTypes() != 0; }

// Each of these setters assigns and saves in one step, so a caller needs no separate save. Setting
// the value a field already has costs an encoding but, thanks to the comparison in
// saveSettingCfg(), no write.
#define PLX_SETTING_SETTER(Name, field)      \
  void KRSettingConfig::Name(bool v) {       \
    field = v;                               \
    saveSettingCfg();                        \
  }
PLX_SETTING_SETTER(setBHideDetailFlag, bHideDetailFlag_)
PLX_SETTING_SETTER(setBAutoSave2Album, bAutoSave2Album_)
PLX_SETTING_SETTER(setBVoiceFlag, bVoiceFlag_)
PLX_SETTING_SETTER(setBVibFlag, bVibFlag_)
PLX_SETTING_SETTER(setBGvoiceFlag, bGvoiceFlag_)
PLX_SETTING_SETTER(setBGvibFlag, bGvibFlag_)
PLX_SETTING_SETTER(setBDisturbFlag, bDisturbFlag_)
PLX_SETTING_SETTER(setBSpeekMode, bSpeekMode_)
PLX_SETTING_SETTER(setBUExt1Modified, bUExt1Modified_)
PLX_SETTING_SETTER(setBImageWhisperNotice, bImageWhisperNotice_)
PLX_SETTING_SETTER(setBSoundWhisperNotice, bSoundWhisperNotice_)
PLX_SETTING_SETTER(setBGifWhisperNotice, bGifWhisperNotice_)
#undef PLX_SETTING_SETTER

void KRSettingConfig::setGivingGiftNum(int32_t v) {
  // Stored as given, without the range limits of the three number setters below.
  givingGiftNum_ = v;
  saveSettingCfg();
}

void KRSettingConfig::setSystemCameraFlashStatus(int32_t v) {
  // Out-of-range values are pulled to the nearest limit instead of being refused: 5 becomes 1 and
  // -7 becomes -1.
  systemCameraFlashStatus_ = std::clamp(v, -1, 1);
  saveSettingCfg();
}

void KRSettingConfig::setWhisperCameraFlashStatus(int32_t v) {
  // The range differs from the system camera's: here -1 becomes 0 and 3 becomes 2.
  whisperCameraFlashStatus_ = std::clamp(v, 0, 2);
  saveSettingCfg();
}

void KRSettingConfig::setScanNearbyUserGender(int32_t v) {
  scanNearbyUserGender_ = std::clamp(v, 0, 2);
  saveSettingCfg();
}

void KRSettingConfig::setFriendTimelineUnreadEvent(bool v) {
  // Returning early keeps the notification to real changes. Observers may rely on the value having
  // flipped, and setting true twice posts once.
  if (v == friendTimelineUnreadEvent_) return;
  friendTimelineUnreadEvent_ = v;
  // Posted after the field is set, so an observer reading the store sees the new value. The save
  // comes afterwards.
  base::NotificationCenter::defaultCenter().post(kFriendTimelineUnreadNotification);
  saveSettingCfg();
}

// A time is kept as hour.minute in decimal digits, so 22.30 means 22:30 and not 22 hours and 18
// minutes. One call changes one part: a non-negative hour replaces the hour and ignores `minute`,
// and minutes are set by passing a negative hour. With both negative the time stays, though the
// delegate is still told.
void KRSettingConfig::setTimeBound(float& bound, int hour, int minute) {
  const double current = bound;
  const double wholeHour = std::floor(current);
  if (hour >= 0) {
    // A float cannot hold 22.30 exactly, so its fraction times 100 comes out slightly off 30 and
    // has to be rounded, not truncated, to keep the minutes. Setting hour 8 on 22.30 then gives
    // 8.30.
    const double minutes = std::round((current - wholeHour) * 100);
    bound = static_cast<float>(hour + minutes / 100);
  } else if (minute >= 0) {
    // With 22.30 stored and minute 5 this gives 22 + 0.05 = 22.05, so single-digit minutes keep
    // their leading zero.
    bound = static_cast<float>(wholeHour + minute / 100.0);
  }
  saveSettingCfg();
  tellDelegate([](SettingConfigChangeD& d) { d.SettingTimerChanged(); });
}

void KRSettingConfig::setTimeFrom(int hour, int minute) { setTimeBound(timeFrom_, hour, minute); }
void KRSettingConfig::setTimeTo(int hour, int minute) { setTimeBound(timeTo_, hour, minute); }

void KRSettingConfig::tellDelegate(const std::function<void(SettingConfigChangeD&)>& fn) {
  // The delegate is held weakly: one that is gone is skipped, and lock() keeps a living one alive
  // until the call returns.
  if (auto delegate = settingDelegater.lock()) fn(*delegate);
}

// --- Privacy ------------------------------------------------------------------------------------------

void KRSettingConfig::updatePrivacy(bool value, std::string_view key) {
  // Sends one switch to the service and leaves the fields alone; they change when the reply is
  // applied. Until then the getters show the old value, and on failure there is nothing to roll
  // back.
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  // An owned copy, because the reply block below runs after this call and `key` is only a view of
  // the caller's text.
  const std::string name(key);
  int32_t tag = engine->getConnectTag();
  if (!engine->updateUserPrivacy({{name, value ? "true" : "false"}}, tag, nullptr))
    PLX_LOG_WARN("privacy change not sent");
  // Switching position sharing off also asks the service to delete the stored location. This is a
  // separate request with its own tag, so its answer cannot be taken for the privacy reply.
  if (!value && key == kShowGeoSent) engine->delLocationWithtag(engine->getConnectTag(), nullptr);
  std::weak_ptr<KRSettingConfig> weak = weak_from_this();
  engine->addOnAppServiceBlock(
      [weak, name](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        // The store may have been dropped by a sign-out while the request was under way; the reply
        // then belongs to nobody and is ignored.
        auto self = weak.lock();
        if (!self) return;
        // A missing reply and one carrying an error message are both failures. The fields keep
        // their values, and the delegate learns that the change did not take effect.
        if (!reply || KorvaleEngine::getErrorMsgWithReponseDic(reply)) {
          self->tellDelegate([](SettingConfigChangeD& d) { d.SettingConfigValueChanged(false); });
          return;
        }
        if (auto engine = KorvaleEngine::shareInstancePtr()) engine->refreshUserInfo();
        // The fields are updated before the delegate is told, so a screen that reloads in its
        // callback reads the new values.
        self->setUserCfg(base::json::dictForKey(*reply, "result"));
        self->tellDelegate([](SettingConfigChangeD& d) { d.SettingConfigValueChanged(true); });
        // bShowPos_ is now the value setUserCfg() has just taken from the reply, not the one that
        // was asked for. The fetcher therefore runs only when the service itself reports the
        // position as shown.
        if (self->bShowPos_ && name == kShowGeoSent && kr_setting_config::locationFetcher()) kr_setting_config::locationFetcher()(true);
      },
      tag);
}

// The record decides all eleven switches at once: a key it lacks turns its switch off. Passing
// only the changed keys would therefore clear the others.
void KRSettingConfig::setUserCfg(const nlohmann::json& user) {
  bool changed = false;
  auto set = [&](bool& field, std::string_view key) {
    const bool value = base::json::boolForKey(user, key, false);
    // Compared before the assignment, since afterwards the two are equal and no change would be
    // seen. `changed` stays true once set, so eleven switches lead to at most one save.
    changed = changed || field != value;
    field = value;
  };
  set(bAddAfterReply_, kReplyAutoAddFriend);
  set(bAddNeedVerify_, kAddFriendVerify);
  set(bAllowAnoAdd_, kForbidStrangerFollow);
  set(bAllowAnoMsg_, kRecStrangerDm);
  set(bAllowAnoInv_, kRecStrangerInviteRead);
  set(bAllowUsePb_, kAllowAddressBookAutoAdd);
  set(bAllowUseWb_, kAllowWeiboFriendAutoAdd);
  set(bShowWb_, kShowWeibo);
  set(bShowPos_, kShowGeoRead);
  set(bMatchPbFlag_, kAllowAddressBookMatch);
  set(bMatchWbFlag_, kAllowWeiboFriendMatch);
  // Every launch applies the user record: the file is written only when it changes something.
  if (changed) saveSettingCfg();
}

void KRSettingConfig::handleUserInfoChanged() {
  // Reads the record from the engine instead of the notification. After a sign-out, or before a
  // record has arrived, there is no object to apply and the switches stay as they are.
  if (auto user = kr_setting_config::signedInUser(); user && user->userInfoByJsonDic.is_object()) setUserCfg(user->userInfoByJsonDic);
}

// The switch counts only while the account has a phone number bound. The stored flag is not
// changed, so the answer turns true again once the record has a number.
bool KRSettingConfig::bMatchPb() const {
  auto user = kr_setting_config::signedInUser();
  return user && user->phone && !user->phone->empty() && bMatchPbFlag_;
}

// The same rule as for the phone book, with the bound wbUid in place of the phone number.
bool KRSettingConfig::bMatchWb() const {
  auto user = kr_setting_config::signedInUser();
  return user && user->wbUid && !user->wbUid->empty() && bMatchWbFlag_;
}

// --- Sign-in: the three lists from the service ------------------------------------------------------

void KRSettingConfig::onyondaAuth(YondaSDK*, const nlohmann::json&, const Err& error) {
  // The lists are requested only after a successful sign-in; after a failed one the copies read
  // from the files stay in use.
  if (!error) login();
}

// Asks for three lists in three independent requests, so one failing leaves the other two
// unaffected. The blocks hold the store weakly, and a reply arriving after it has gone is dropped.
void KRSettingConfig::login() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  std::weak_ptr<KRSettingConfig> weak = weak_from_this();

  int32_t tag = engine->getConnectTag();
  // The block is registered under its tag before the request is made, so that a reply has
  // somewhere to go however soon it arrives.
  engine->addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto self = weak.lock();
        if (!self || !reply) return;
        const auto* result = base::json::find(*reply, "result");
        if (!result || !result->is_array()) return;
        // Kept in lower case, as every question about it is asked.
        for (const auto& item : *result) self->apnBlockSet_.insert(base::text::lowercase(base::json::toString(item)));
        self->saveBlackList2File();
      },
      tag);
  engine->getApnBlackMember("", tag);

  for (bool shield : {false, true}) {
    // A tag of its own for each pass, and `shield` captured by value, so the two replies can come
    // in either order and each still reaches its own set.
    int32_t listTag = engine->getConnectTag();
    engine->addOnAppServiceBlock(
        [weak, shield](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
          if (auto self = weak.lock()) self->takeCircleList(reply, shield);
        },
        listTag);
    engine->getFriendTimeBlackList(-1, 2147483647, shield ? 1 : 0, listTag);
  }
}

void KRSettingConfig::takeCircleList(const std::optional<nlohmann::json>& reply, bool shield) {
  // No answer at all says nothing about the list: keep the one we have.
  if (!reply) return;
  // A status of 0, or none at all, leaves the set and its file as they are. Clearing must come
  // after this check, or a failed request would wipe the list.
  if (base::json::intForKey(*reply, "apistatus", 0) == 0) return;
  auto& set = shield ? circleShieldShare_ : circleBlockShare_;
  // The service's answer replaces the list instead of adding to it. The file is removed along with
  // the set, so an empty result below can simply return and leaves both empty.
  set.clear();
  if (shield) {
    clearShieldShare2File();
  } else {
    clearBlockShare2File();
  }
  const auto* result = base::json::find(*reply, "result");
  if (!result || !result->is_array() || result->empty()) return;
  for (const auto& item : *result) {
    // An element may be an object or a string holding one as JSON text, and both forms are reduced
    // to their "id". Text that does not parse becomes null, and entries without an id are skipped.
    nlohmann::json entry = item.is_string() ? base::json::parse(item.get<std::string>()).value_or(nullptr) : item;
    std::string id = base::json::stringForKey(entry, "id");
    if (!id.empty()) set.insert(id);
  }
  if (shield) {
    saveShieldShare2File();
  } else {
    saveBlockShare2File();
  }
}

// --- Notification black list --------------------------------------------------------------------------

bool KRSettingConfig::isPeerInBlackMember(const std::string& peerId) const {
  // The set holds lower-case ids, so the question is lowered too: "ABC1" finds "abc1". Every
  // insertion has to keep to this, or the entry could not be found.
  return apnBlockSet_.count(base::text::lowercase(peerId)) > 0;
}

void KRSettingConfig::setApnBlockMember(const std::string& peerId, int32_t ptype, RetBlock retBlock) {
  changeApnBlockMember(peerId, ptype, std::move(retBlock), true);
}

void KRSettingConfig::delApnBlockMember(const std::string& peerId, int32_t ptype, RetBlock retBlock) {
  changeApnBlockMember(peerId, ptype, std::move(retBlock), false);
}

// The local set and file change at once, before the service is asked, and the reply does not undo
// them. A caller that wants a refused change taken back uses restoreApnBlockMember(). Without an
// engine the change stays local and `retBlock` is not called.
void KRSettingConfig::changeApnBlockMember(const std::string& peerId, int32_t ptype, RetBlock retBlock, bool add) {
  const std::string lower = base::text::lowercase(peerId);
  if (add) {
    apnBlockSet_.insert(lower);
  } else {
    apnBlockSet_.erase(lower);
  }
  saveBlackList2File();
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  int32_t tag = engine->getConnectTag();
  // Kept by tag until the reply comes, so several changes can be under way and each reply finds
  // its own completion.
  blockDict_[tag] = std::move(retBlock);
  std::weak_ptr<KRSettingConfig> weak = weak_from_this();
  engine->addOnAppServiceBlock(
      [weak](int32_t tag, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto self = weak.lock();
        if (!self) return;
        auto it = self->blockDict_.find(tag);
        if (it == self->blockDict_.end()) return;
        // Moved out and erased before the call, because the completion may itself change the black
        // list and so alter blockDict_ while `it` still points into it.
        RetBlock block = std::move(it->second);
        self->blockDict_.erase(it);
        if (block) block(reply);
      },
      tag);
  // The service gets the id as the caller wrote it; the lower-case form is for the local set only.
  bool sent = add ? engine->addApnBlackMemeber(peerId, ptype, tag) : engine->delApnBlackMember(peerId, ptype, tag);
  if (!sent) PLX_LOG_WARN("notification black-list change not sent");
}

// Puts one entry into the given state locally, without a request, unlike setApnBlockMember() and
// delApnBlockMember(). It can be repeated without harm, since a set ignores a second insert or
// erase.
void KRSettingConfig::restoreApnBlockMember(const std::string& peerId, bool blocked) {
  const std::string lower = base::text::lowercase(peerId);
  if (blocked)
    apnBlockSet_.insert(lower);
  else
    apnBlockSet_.erase(lower);
  saveBlackList2File();
}

// Returns false and leaves the set and file untouched for a missing reply, an error or a result
// that is not an array. An empty array is a valid answer: it clears the list and returns true.
bool KRSettingConfig::replaceBlackMembersWith(const std::optional<nlohmann::json>& reply) {
  if (!reply || KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) return false;
  const auto* result = base::json::find(*reply, "result");
  if (!result || !result->is_array()) return false;
  std::set<std::string> list;
  for (const auto& item : *result) list.insert(base::text::lowercase(base::json::toString(item)));
  apnBlockSet_ = std::move(list);
  saveBlackList2File();
  return true;
}

void KRSettingConfig::saveBlackList2File() { kr_setting_config::writeIdSet(apnBlockSet_, fileInAccount(kBlackListFileName)); }

// --- Friend-circle lists --------------------------------------------------------------------------------

void KRSettingConfig::addCircleBlockID(const std::string& uid) {
  // These ids are kept exactly as given, without the lower-casing of the notification list, so
  // adding and deleting must use the same spelling.
  circleBlockShare_.insert(uid);
  saveBlockShare2File();
}

void KRSettingConfig::addCircleBlockIDs(const std::vector<std::string>& uids) {
  // Adding several at once writes the file a single time, where calling addCircleBlockID() for
  // each would write it for every id.
  circleBlockShare_.insert(uids.begin(), uids.end());
  saveBlockShare2File();
}

void KRSettingConfig::delCircleBlockID(const std::string& uid) {
  circleBlockShare_.erase(uid);
  saveBlockShare2File();
}

void KRSettingConfig::addCircleShieldID(const std::string& uid) {
  // The shield list has its own set and file, so an id can be in both lists, and removing it from
  // one leaves the other alone.
  circleShieldShare_.insert(uid);
  saveShieldShare2File();
}

void KRSettingConfig::addCircleShieldIDs(const std::vector<std::string>& uids) {
  circleShieldShare_.insert(uids.begin(), uids.end());
  saveShieldShare2File();
}

void KRSettingConfig::delCircleShieldID(const std::string& uid) {
  circleShieldShare_.erase(uid);
  saveShieldShare2File();
}

void KRSettingConfig::saveBlockShare2File() { kr_setting_config::writeIdSet(circleBlockShare_, fileInAccount(kCircleBlockFileName)); }
void KRSettingConfig::saveShieldShare2File() { kr_setting_config::writeIdSet(circleShieldShare_, fileInAccount(kCircleShieldFileName)); }

// Removing the file is enough to store an empty list, because readIdSet() gives an empty set when
// there is nothing to read. The set in memory is left to the caller.
void KRSettingConfig::clearBlockShare2File() {
  std::string path = fileInAccount(kCircleBlockFileName);
  if (!path.empty() && base::file::exists(path)) base::file::remove(path);
}

void KRSettingConfig::clearShieldShare2File() {
  std::string path = fileInAccount(kCircleShieldFileName);
  if (!path.empty() && base::file::exists(path)) base::file::remove(path);
}

// Replaces all three sets with what the files hold, so anything not yet saved would be lost. It
// runs while the store is being made, before the engine knows the store, and thus before a sign-in
// can bring in the service's lists.
void KRSettingConfig::readBlackListFromLs() {
  apnBlockSet_ = kr_setting_config::readIdSet(fileInAccount(kBlackListFileName));
  circleBlockShare_ = kr_setting_config::readIdSet(fileInAccount(kCircleBlockFileName));
  circleShieldShare_ = kr_setting_config::readIdSet(fileInAccount(kCircleShieldFileName));
}

}  // namespace parlix
