#include "data/KRChatFiles.h"

#include <any>
#include <charconv>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Services/EngineServices.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"

namespace parlix {

namespace {

using base::PlistValue;
using Dictionary = PlistValue::Dictionary;

// The dictionary in the file; nullopt when the file is missing or is no
// dictionary property list.
std::optional<Dictionary> readDictionary(const std::string& path) {
  if (path.empty()) return std::nullopt;
  auto value = base::PropertyList::readFile(path);
  if (!value || !value->asDictionary()) return std::nullopt;
  return std::move(*value->asDictionary());
}

std::vector<std::string> readTextArray(const std::string& path) {
  std::vector<std::string> out;
  if (path.empty()) return out;
  auto value = base::PropertyList::readFile(path);
  if (!value || !value->asArray()) return out;
  for (const PlistValue& item : *value->asArray())
    if (const std::string* s = item.asString()) out.push_back(*s);
  return out;
}

void writeValue(const PlistValue& value, const std::string& path) {
  if (path.empty()) return;  // nobody signed in
  base::Error error;
  if (!base::PropertyList::writeFile(value, path, base::PlistFormat::Xml, &error))
    PLX_LOG_WARN("cannot write {}: {}", path, error.description);
}

PlistValue textArray(const std::vector<std::string>& items) {
  PlistValue::Array array;
  array.reserve(items.size());
  for (const auto& s : items) array.emplace_back(s);
  return PlistValue(std::move(array));
}

// A file directly in the account folder.
std::string accountFile(std::string_view name) {
  std::string root = KRChatFiles::getUserRootDir();
  if (root.empty()) return {};
  return root + "/" + std::string(name);
}

// A media folder in the account folder, created when missing.
std::string mediaFolder(std::string_view name) {
  std::string folder = accountFile(name);
  if (!folder.empty()) base::file::createDirectories(folder);
  return folder;
}

// `fileName` in a media folder; "" when it is not a plain file name.
std::string mediaFile(std::string_view folder, const std::string& fileName) {
  if (!base::file::isPlainPathComponent(fileName)) {
    PLX_LOG_WARN("refusing media file name \"{}\"", fileName);
    return {};
  }
  std::string dir = mediaFolder(folder);
  if (dir.empty()) return {};
  return dir + "/" + fileName;
}

// A stored flag: a boolean, or a number other than 0.
bool flagValue(const PlistValue* value) {
  if (!value) return false;
  if (auto b = value->asBool()) return *b;
  if (auto n = value->asNumber()) return *n != 0;
  return false;
}

// A stored count: an integer, a real (truncated) or decimal text; 0 otherwise.
int64_t countValue(const PlistValue* value) {
  if (!value) return 0;
  if (auto i = value->asInt64()) return *i;
  if (auto r = value->asReal()) return static_cast<int64_t>(*r);
  if (const std::string* s = value->asString()) {
    int64_t n = 0;
    const char* begin = s->data();
    while (begin < s->data() + s->size() && *begin == ' ') ++begin;
    std::from_chars(begin, s->data() + s->size(), n);
    return n;
  }
  return 0;
}

}  // namespace

KRChatFiles::KRChatFiles(ConversationLookup lookup)
    : lookup_(std::move(lookup)), writeQueue_(base::SerialQueue::make("chatFiles")) {}

KRChatFiles::~KRChatFiles() = default;

// ---- Paths ---------------------------------------------------------------------------------------

std::string KRChatFiles::getUserRootDir() {
  return KorvaleEngine::shareInstance().getCurrentAccoutDocDirectory();
}

std::string KRChatFiles::getUserDraftPath() { return accountFile(kDraftFileName); }
std::string KRChatFiles::getUserChatInputPath() { return accountFile(kChatInputFileName); }
std::string KRChatFiles::getAlertTagPath() { return accountFile(kAlertFileName); }
std::string KRChatFiles::getLocalSetPath() { return accountFile(kLocalSetFileName); }

std::string KRChatFiles::latestMsgsIdLocalPath() const { return accountFile(kLatestMsgsIdFileName); }

std::string KRChatFiles::latestMsgsIdentifiesLocalPath() const {
  return accountFile(kLatestMsgsIdentifiesFileName);
}

std::optional<base::PlistValue::Dictionary> KRChatFiles::getChatSetDict() {
  return readDictionary(getLocalSetPath());
}

std::string KRChatFiles::getUserWhisperDir() { return mediaFolder(kWhisperImagesFolder); }
std::string KRChatFiles::getUserAudioWhisperDir() { return mediaFolder(kWhisperAudiosFolder); }

std::string KRChatFiles::getAudioStorePathWithMsgId(const std::string& fileName) {
  return mediaFile(kAudioFolder, fileName);
}

std::string KRChatFiles::getLocalRecordAudioPathBySpanId(const std::string& spanId) {
  return mediaFile(kAudioFolder, spanId + ".wav");
}

std::string KRChatFiles::gettempRecodAudioPathByUnionid(const std::string& unionId) {
  return mediaFile(kAudioFolder, unionId + ".wav");
}

std::string KRChatFiles::geResendAudioPathByMsgId(uint64_t msgId) {
  return mediaFile(kAudioFolder, std::to_string(msgId) + ".amr");
}

std::string KRChatFiles::getPeerRecordAudioPathBySpanId(const std::string& spanId) {
  return mediaFile(kAudioFolder, spanId + ".amr");
}

std::string KRChatFiles::getImageStorePathWithMsgId(uint64_t msgId) {
  return mediaFile(kImageFolder, std::to_string(msgId));
}

std::string KRChatFiles::getThumbImageStorePathWithMsgId(uint64_t msgId) {
  return mediaFile(kImageFolder, "thumb_" + std::to_string(msgId));
}

std::string KRChatFiles::getOriginalImageStorePathWithMsgId(uint64_t msgId) {
  return mediaFile(kImageFolder, "original_" + std::to_string(msgId));
}

// ---- Drafts --------------------------------------------------------------------------------------

void KRChatFiles::saveDraftMsg(const std::optional<std::string>& text, const std::string& peerId) {
  const std::string draft = text.value_or("");
  if (!mDraftDic_) mDraftDic_ = readDictionary(getUserDraftPath()).value_or(Dictionary{});
  auto it = mDraftDic_->find(peerId);
  if (it != mDraftDic_->end()) {
    const std::string* stored = it->second.asString();
    if (stored && *stored == draft) return;
  }
  (*mDraftDic_)[peerId] = draft;
  writeValue(PlistValue(*mDraftDic_), getUserDraftPath());
  postDraftChanged(peerId);
}

std::optional<std::string> KRChatFiles::getDraftMsgFrom(const std::string& peerId) {
  if (!mDraftDic_) {
    std::string path = getUserDraftPath();
    if (path.empty() || !base::file::exists(path)) return std::nullopt;  // stays unloaded
    mDraftDic_ = readDictionary(path).value_or(Dictionary{});
  }
  auto it = mDraftDic_->find(peerId);
  if (it == mDraftDic_->end()) return std::nullopt;
  const std::string* s = it->second.asString();
  return s ? std::optional<std::string>(*s) : std::nullopt;
}

void KRChatFiles::postDraftChanged(const std::string& peerId) {
  ConversationPtr conversation;
  if (lookup_) {
    conversation = lookup_(peerId);
  } else if (auto manager = EngineServices::msgManager()) {
    conversation = manager->getConversationByUserId(peerId);
  }
  // Observers may filter on the conversation, as the object they watch.
  base::NotificationCenter::defaultCenter().post(kDraftChangedNotification, conversation.get(),
                                                 nullptr, std::any(conversation));
}

// ---- Input mode ----------------------------------------------------------------------------------

void KRChatFiles::saveChatInputTag(bool voiceMode, const std::string& peerId) {
  if (!mChatInputDic_) mChatInputDic_ = readDictionary(getUserChatInputPath()).value_or(Dictionary{});
  (*mChatInputDic_)[peerId] = voiceMode;
  writeValue(PlistValue(*mChatInputDic_), getUserChatInputPath());
}

bool KRChatFiles::talkTagForChatInupt(const std::string& peerId) {
  if (!mChatInputDic_) mChatInputDic_ = readDictionary(getUserChatInputPath()).value_or(Dictionary{});
  auto it = mChatInputDic_->find(peerId);
  return it != mChatInputDic_->end() && flagValue(&it->second);
}

// ---- One-time alerts -----------------------------------------------------------------------------

void KRChatFiles::setAlertTag(const std::string& tag) {
  // Read afresh at every call, so marks written meanwhile are kept.
  mAlertDic_ = readDictionary(getAlertTagPath()).value_or(Dictionary{});
  if (mAlertDic_->count(tag)) return;
  (*mAlertDic_)[tag] = std::string(kAlertShownValue);
  writeValue(PlistValue(*mAlertDic_), getAlertTagPath());
}

bool KRChatFiles::isAlreadyAlert(const std::string& tag) {
  if (!mAlertDic_) mAlertDic_ = readDictionary(getAlertTagPath()).value_or(Dictionary{});
  return mAlertDic_->count(tag) > 0;
}

// ---- Chat settings -------------------------------------------------------------------------------

void KRChatFiles::loadChatSetLocked() {
  if (!mChatSetDic_) mChatSetDic_ = getChatSetDict().value_or(Dictionary{});
}

const base::PlistValue* KRChatFiles::chatSetEntryLocked(std::string_view table, const std::string& key) {
  loadChatSetLocked();
  auto localSet = mChatSetDic_->find(kLocalSetKey);
  if (localSet == mChatSetDic_->end()) return nullptr;
  const PlistValue* entries = localSet->second.find(table);
  return entries ? entries->find(key) : nullptr;
}

void KRChatFiles::setChatSetEntry(std::string_view table, const std::string& key, PlistValue value) {
  PlistValue snapshot;
  std::string path;
  {
    std::lock_guard lock(settingsMutex_);
    loadChatSetLocked();
    PlistValue& localSet = (*mChatSetDic_)[std::string(kLocalSetKey)];
    if (!localSet.asDictionary()) localSet = Dictionary{};
    PlistValue& entries = (*localSet.asDictionary())[std::string(table)];
    if (!entries.asDictionary()) entries = Dictionary{};
    (*entries.asDictionary())[key] = std::move(value);
    snapshot = PlistValue(*mChatSetDic_);
    path = getLocalSetPath();
  }
  // A serial queue keeps the writes in call order: a late write of an older
  // copy must never win over a newer one.
  writeQueue_->async([snapshot = std::move(snapshot), path = std::move(path)] {
    writeValue(snapshot, path);
  });
}

int64_t KRChatFiles::getCount(std::string_view table, const std::string& key) {
  std::lock_guard lock(settingsMutex_);
  return countValue(chatSetEntryLocked(table, key));
}

bool KRChatFiles::getChatTopSetBy(const std::string& peerId) {
  std::lock_guard lock(settingsMutex_);
  return flagValue(chatSetEntryLocked(kChatTopSetKey, peerId));
}

void KRChatFiles::setChatTopByUser(const std::string& peerId, bool top) {
  setChatSetEntry(kChatTopSetKey, peerId, top);
}

int64_t KRChatFiles::getGChatEnterCountBy(const std::string& groupId) {
  return getCount(kGChatCountKey, groupId);
}

int64_t KRChatFiles::getGReplyEnterCountBy(const std::string& groupId) {
  return getCount(kGReplyCountKey, groupId);
}

void KRChatFiles::setGChatEnterCountBy(const std::string& groupId, int64_t count) {
  setChatSetEntry(kGChatCountKey, groupId, count);
}

void KRChatFiles::setGRelpyEnterCountBy(const std::string& groupId, int64_t count) {
  setChatSetEntry(kGReplyCountKey, groupId, count);
}

// ---- Duplicate-detection lists -------------------------------------------------------------------

void KRChatFiles::loadLatestMsgsId() {
  latestMsgsId_ = readTextArray(latestMsgsIdLocalPath());
  lastestMsgIdentifies_ = readTextArray(latestMsgsIdentifiesLocalPath());
}

void KRChatFiles::saveLatestMsgsId() {
  writeQueue_->async([ids = textArray(latestMsgsId_), idsPath = latestMsgsIdLocalPath(),
                      identities = textArray(lastestMsgIdentifies_),
                      identitiesPath = latestMsgsIdentifiesLocalPath()] {
    writeValue(ids, idsPath);
    writeValue(identities, identitiesPath);
  });
}

void KRChatFiles::logout() {
  mDraftDic_.reset();
  mChatInputDic_.reset();
  mAlertDic_.reset();
  std::lock_guard lock(settingsMutex_);
  mChatSetDic_.reset();
}

}  // namespace parlix
