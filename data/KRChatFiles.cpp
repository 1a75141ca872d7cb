/*
 * Keeps the chat state of the signed-in account in property lists in its folder, and names the
 * media files stored there. tableFor() loads a table into its slot with the uid and path it
 * belongs to, and reloads it when the uid changes. Drafts, input modes and alert marks are written
 * at once by the caller; settings and the message id lists go through a serial queue, and
 * readFile() serves the queued copy until it is on disk. Settings are used under settingsMutex_.
 * An empty path means no account folder: reads find nothing and writes are dropped.
 */
#include "data/KRChatFiles.h"

#include <any>
#include <charconv>
#include <map>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Services/EngineServices.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"

namespace parlix {

namespace kr_chat_files {

using base::PlistValue;
using Dictionary = PlistValue::Dictionary;

// The dictionary in a property list; nullopt when there is none or it is no dictionary.
std::optional<Dictionary> asDictionary(std::optional<PlistValue> value) {
  if (!value || !value->asDictionary()) return std::nullopt;
  return std::move(*value->asDictionary());
}

std::optional<Dictionary> readDictionary(const std::string& path) {
  if (path.empty()) return std::nullopt;
  return asDictionary(base::PropertyList::readFile(path));
}

// A missing file or a root that is no array gives an empty list, and items that are not text are
// passed over, so the rest of a mixed list still loads.
std::vector<std::string> textItems(const std::optional<PlistValue>& value) {
  std::vector<std::string> out;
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

// The signed-in uid and its folder ("" when there is none).
struct Account {
  std::string uid;
  std::string root;
};

// Uid "20001" with a folder ending in "/20001" is kept; with one ending in "/20002" the folder is
// cleared. The slash is part of the test, so "/120001" does not pass for "20001".
Account currentAccount() {
  auto& engine = KorvaleEngine::shareInstance();
  Account account{engine.uid(), engine.getCurrentAccoutDocDirectory()};
  // The folder is named after the uid: a sign-in between the two reads gives no folder.
  if (!account.root.empty() && !account.root.ends_with("/" + account.uid)) account.root.clear();
  return account;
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
  // Callers build the name from ids they are given, and one with a path in it would lead out of
  // the folder. The check comes before mediaFolder(), so a refused name creates nothing.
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
    // Stays 0 when no digits follow or the number does not fit. from_chars skips no blanks itself,
    // hence the loop: "  12a" gives 12, "a12" gives 0.
    int64_t n = 0;
    const char* begin = s->data();
    while (begin < s->data() + s->size() && *begin == ' ') ++begin;
    std::from_chars(begin, s->data() + s->size(), n);
    return n;
  }
  return 0;
}

}  // namespace kr_chat_files

// A table read while its write is queued starts from the copy the file is
// about to hold, not from the older file (a sign-out and a sign-in may come
// before the queue has run).
struct KRChatFiles::PendingWrites {
  // Guards byPath, which callers and the write queue both use. The struct is held by shared_ptr,
  // so a queued task can still reach it whatever becomes of the KRChatFiles.
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const base::PlistValue>> byPath;
};

KRChatFiles::KRChatFiles(ConversationLookup lookup)
    : lookup_(std::move(lookup)),
      writeQueue_(base::SerialQueue::make("chatFiles")),
      pending_(std::make_shared<PendingWrites>()) {}

void KRChatFiles::queueWrite(base::PlistValue value, std::string path) {
  if (path.empty()) return;  // nobody signed in
  auto copy = std::make_shared<const base::PlistValue>(std::move(value));
  {
    std::lock_guard lock(pending_->mutex);
    // Entered before the task is posted, so the task finds this copy or a newer one that has
    // replaced it.
    pending_->byPath[path] = copy;
  }
  // A serial queue keeps the writes in call order: a late write of an older
  // copy must never win over a newer one.
  writeQueue_->async([pending = pending_, copy, path = std::move(path)] {
    // Written without the lock, so readers are not held up by the disk. The entry goes only
    // afterwards; if it were dropped earlier, a reader could fall back on the old file.
    kr_chat_files::writeValue(*copy, path);
    std::lock_guard lock(pending->mutex);
    auto it = pending->byPath.find(path);
    // With copies A and B queued for one path, A's task finds B here and leaves it; B's task
    // removes it.
    if (it != pending->byPath.end() && it->second == copy) pending->byPath.erase(it);
  });
}

std::optional<base::PlistValue> KRChatFiles::readFile(const std::string& path) {
  if (path.empty()) return std::nullopt;
  {
    std::lock_guard lock(pending_->mutex);
    auto it = pending_->byPath.find(path);
    if (it != pending_->byPath.end()) return *it->second;
  }
  return base::PropertyList::readFile(path);
}

// A queued task holds the pending table, its copy and its path itself and never touches this
// object, so destroying it leaves the task nothing dangling.
KRChatFiles::~KRChatFiles() = default;

// ---- Paths ---------------------------------------------------------------------------------------

std::string KRChatFiles::getUserRootDir() {
  // Asked of the engine at each call, so the paths built on it follow a change of account.
  return KorvaleEngine::shareInstance().getCurrentAccoutDocDirectory();
}

std::string KRChatFiles::getUserDraftPath() { return kr_chat_files::accountFile(kDraftFileName); }
std::string KRChatFiles::getUserChatInputPath() { return kr_chat_files::accountFile(kChatInputFileName); }
std::string KRChatFiles::getAlertTagPath() { return kr_chat_files::accountFile(kAlertFileName); }
std::string KRChatFiles::getLocalSetPath() { return kr_chat_files::accountFile(kLocalSetFileName); }

std::string KRChatFiles::latestMsgsIdLocalPath() const { return kr_chat_files::accountFile(kLatestMsgsIdFileName); }

std::string KRChatFiles::latestMsgsIdentifiesLocalPath() const {
  return kr_chat_files::accountFile(kLatestMsgsIdentifiesFileName);
}

std::optional<base::PlistValue::Dictionary> KRChatFiles::getChatSetDict() {
  return kr_chat_files::readDictionary(getLocalSetPath());
}

std::string KRChatFiles::getUserWhisperDir() { return kr_chat_files::mediaFolder(kWhisperImagesFolder); }
std::string KRChatFiles::getUserAudioWhisperDir() { return kr_chat_files::mediaFolder(kWhisperAudiosFolder); }

std::string KRChatFiles::getAudioStorePathWithMsgId(const std::string& fileName) {
  return kr_chat_files::mediaFile(kAudioFolder, fileName);
}

std::string KRChatFiles::getLocalRecordAudioPathBySpanId(const std::string& spanId) {
  return kr_chat_files::mediaFile(kAudioFolder, spanId + ".wav");
}

std::string KRChatFiles::gettempRecodAudioPathByUnionid(const std::string& unionId) {
  return kr_chat_files::mediaFile(kAudioFolder, unionId + ".wav");
}

std::string KRChatFiles::geResendAudioPathByMsgId(uint64_t msgId) {
  return kr_chat_files::mediaFile(kAudioFolder, std::to_string(msgId) + ".amr");
}

std::string KRChatFiles::getPeerRecordAudioPathBySpanId(const std::string& spanId) {
  return kr_chat_files::mediaFile(kAudioFolder, spanId + ".amr");
}

// The files of one message lie side by side: id 42 gives "42", "thumb_42" and "original_42".
std::string KRChatFiles::getImageStorePathWithMsgId(uint64_t msgId) {
  return kr_chat_files::mediaFile(kImageFolder, std::to_string(msgId));
}

std::string KRChatFiles::getThumbImageStorePathWithMsgId(uint64_t msgId) {
  return kr_chat_files::mediaFile(kImageFolder, "thumb_" + std::to_string(msgId));
}

std::string KRChatFiles::getOriginalImageStorePathWithMsgId(uint64_t msgId) {
  return kr_chat_files::mediaFile(kImageFolder, "original_" + std::to_string(msgId));
}

// FNV-1a over the bytes in 32 bits, with the unsigned product wrapping round. Bytes are taken as
// unsigned, so values above 127 hash alike where char is signed. The result is read as signed and
// may be negative: "a" gives 0xE40C292C, which is -468965076, and so the name "image_-468965076".
// Stored files are found by this name, so a change here loses them.
int32_t KRChatFiles::whisperKeyHash(std::string_view key) {
  uint32_t hash = 2166136261u;
  for (unsigned char byte : key) {
    hash ^= byte;
    hash *= 16777619u;
  }
  return static_cast<int32_t>(hash);
}

std::string KRChatFiles::getWhisperImageKeyByUrl(std::string_view key) {
  return "image_" + std::to_string(whisperKeyHash(key));
}

std::string KRChatFiles::getWhisperAudioKeyByUrl(std::string_view key) {
  return "audio_" + std::to_string(whisperKeyHash(key)) + ".amr";
}

std::string KRChatFiles::getWAVWhisperAudioKeyByUrl(std::string_view key) {
  return "audio_" + std::to_string(whisperKeyHash(key)) + ".wav";
}

std::string KRChatFiles::downloadFilePathFor(std::string_view key) {
  return kr_chat_files::mediaFile(kWhisperImagesFolder, std::string(kWhisperImagePrefix) + getWhisperImageKeyByUrl(key));
}

std::string KRChatFiles::downloadAudioFilePathFor(std::string_view key, bool isWav) {
  return kr_chat_files::mediaFile(kWhisperAudiosFolder, isWav ? getWAVWhisperAudioKeyByUrl(key) : getWhisperAudioKeyByUrl(key));
}

// ---- Tables of one account ------------------------------------------------------------------

KRChatFiles::AccountTable& KRChatFiles::tableFor(std::optional<AccountTable>& slot, std::string_view fileName) {
  // The list reads a flag per row: a loaded table is matched on the uid alone.
  if (slot && slot->uid == KorvaleEngine::shareInstance().uid()) return *slot;
  // The slot is empty or seemed to be another account's. Uid and folder are now read as a pair and
  // the uid is tried again, as a sign-in may have come in between.
  kr_chat_files::Account account = kr_chat_files::currentAccount();
  if (slot && slot->uid == account.uid) return *slot;
  // Without a folder the path is empty: the table still works in memory, and its writes are
  // dropped.
  std::string path = account.root.empty() ? std::string() : account.root + "/" + std::string(fileName);
  kr_chat_files::Dictionary entries = kr_chat_files::asDictionary(readFile(path)).value_or(kr_chat_files::Dictionary{});
  // Replaces the old table, so references handed out earlier for this slot must not be used any
  // more. Nothing is saved first: the setters write or queue a change when they make it.
  slot = AccountTable{std::move(account.uid), std::move(path), std::move(entries)};
  return *slot;
}

// Rewrites the whole file on the calling thread, at the path the table was loaded for rather than
// that of whoever is signed in now.
void KRChatFiles::write(const AccountTable& table) { kr_chat_files::writeValue(base::PlistValue(table.entries), table.path); }

// ---- Drafts --------------------------------------------------------------------------------------

void KRChatFiles::saveDraftMsg(const std::optional<std::string>& text, const std::string& peerId) {
  // No text is kept as "", not removed, so getDraftMsgFrom() later returns "" for this peer but
  // nullopt for one never saved.
  const std::string draft = text.value_or("");
  AccountTable& table = tableFor(mDraftDic_, kDraftFileName);
  auto it = table.entries.find(peerId);
  if (it != table.entries.end()) {
    const std::string* stored = it->second.asString();
    // An unchanged draft causes neither a write nor a notification. A peer without an entry passes
    // on, even with an empty draft.
    if (stored && *stored == draft) return;
  }
  table.entries[peerId] = draft;
  write(table);
  postDraftChanged(peerId);
}

std::optional<std::string> KRChatFiles::getDraftMsgFrom(const std::string& peerId) {
  // Looks for the file before loading, so reading alone does not set up an empty table; the next
  // call looks again.
  if (!mDraftDic_ || mDraftDic_->uid != kr_chat_files::currentAccount().uid) {
    mDraftDic_.reset();
    std::string path = getUserDraftPath();
    if (path.empty() || !base::file::exists(path)) return std::nullopt;  // stays unloaded
  }
  const AccountTable& table = tableFor(mDraftDic_, kDraftFileName);
  auto it = table.entries.find(peerId);
  if (it == table.entries.end()) return std::nullopt;
  const std::string* s = it->second.asString();
  return s ? std::optional<std::string>(*s) : std::nullopt;
}

// Takes the conversation from the lookup given at construction, or else from the message manager.
// When neither yields one, the notification still goes out, with a null conversation.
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
  AccountTable& table = tableFor(mChatInputDic_, kChatInputFileName);
  table.entries[peerId] = voiceMode;
  write(table);
}

bool KRChatFiles::talkTagForChatInupt(const std::string& peerId) {
  const AccountTable& table = tableFor(mChatInputDic_, kChatInputFileName);
  auto it = table.entries.find(peerId);
  return it != table.entries.end() && kr_chat_files::flagValue(&it->second);
}

// ---- One-time alerts -----------------------------------------------------------------------------

void KRChatFiles::setAlertTag(const std::string& tag) {
  // Read afresh at every call, so marks written meanwhile are kept.
  mAlertDic_.reset();
  AccountTable& table = tableFor(mAlertDic_, kAlertFileName);
  // Any stored value counts as a mark, as in isAlreadyAlert(), so a second call writes nothing.
  if (table.entries.count(tag)) return;
  table.entries[tag] = std::string(kAlertShownValue);
  write(table);
}

bool KRChatFiles::isAlreadyAlert(const std::string& tag) {
  return tableFor(mAlertDic_, kAlertFileName).entries.count(tag) > 0;
}

// ---- Chat settings -------------------------------------------------------------------------------

KRChatFiles::AccountTable& KRChatFiles::loadChatSetLocked() { return tableFor(mChatSetDic_, kLocalSetFileName); }

// The settings nest three levels: kLocalSetKey, then the table, then the key. The caller holds
// settingsMutex_ and must finish with the pointer before letting go, as it points into the live
// table.
const base::PlistValue* KRChatFiles::chatSetEntryLocked(std::string_view table, const std::string& key) {
  const kr_chat_files::Dictionary& settings = loadChatSetLocked().entries;
  auto localSet = settings.find(kLocalSetKey);
  if (localSet == settings.end()) return nullptr;
  const base::PlistValue* entries = localSet->second.find(table);
  return entries ? entries->find(key) : nullptr;
}

void KRChatFiles::setChatSetEntry(std::string_view table, const std::string& key, base::PlistValue value) {
  base::PlistValue snapshot;
  std::string path;
  {
    std::lock_guard lock(settingsMutex_);
    AccountTable& settings = loadChatSetLocked();
    base::PlistValue& localSet = settings.entries[std::string(kLocalSetKey)];
    // A level that is missing or of another kind becomes an empty dictionary here and below; a
    // value of another kind is dropped.
    if (!localSet.asDictionary()) localSet = kr_chat_files::Dictionary{};
    base::PlistValue& entries = (*localSet.asDictionary())[std::string(table)];
    if (!entries.asDictionary()) entries = kr_chat_files::Dictionary{};
    (*entries.asDictionary())[key] = std::move(value);
    // The queue gets a copy of the whole table, so it never reads the live one, which may change
    // once the lock is gone.
    snapshot = base::PlistValue(settings.entries);
    // The file of the account the table belongs to, whoever is signed in
    // when the write runs.
    path = settings.path;
  }
  queueWrite(std::move(snapshot), std::move(path));
}

int64_t KRChatFiles::getCount(std::string_view table, const std::string& key) {
  std::lock_guard lock(settingsMutex_);
  return kr_chat_files::countValue(chatSetEntryLocked(table, key));
}

bool KRChatFiles::getChatTopSetBy(const std::string& peerId) {
  std::lock_guard lock(settingsMutex_);
  return kr_chat_files::flagValue(chatSetEntryLocked(kChatTopSetKey, peerId));
}

std::vector<std::string> KRChatFiles::chatTopPeers() {
  std::lock_guard lock(settingsMutex_);
  std::vector<std::string> peers;
  const kr_chat_files::Dictionary& settings = loadChatSetLocked().entries;
  auto localSet = settings.find(kLocalSetKey);
  if (localSet == settings.end()) return peers;
  const base::PlistValue* entries = localSet->second.find(kChatTopSetKey);
  const kr_chat_files::Dictionary* table = entries ? entries->asDictionary() : nullptr;
  if (!table) return peers;
  // setChatTopByUser() with false keeps an entry for the peer, so the value has to be tested, not
  // just the key.
  for (const auto& [peer, value] : *table)
    if (kr_chat_files::flagValue(&value)) peers.push_back(peer);
  return peers;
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
  // Both lists are replaced. Through readFile() a save still in the queue is seen, so signing in
  // again at once does not bring back older ids.
  latestMsgsId_ = kr_chat_files::textItems(readFile(latestMsgsIdLocalPath()));
  lastestMsgIdentifies_ = kr_chat_files::textItems(readFile(latestMsgsIdentifiesLocalPath()));
}

void KRChatFiles::saveLatestMsgsId() {
  // Copies and paths are taken now, so later changes to the lists or the account do not reach the
  // queued writes.
  queueWrite(kr_chat_files::textArray(latestMsgsId_), latestMsgsIdLocalPath());
  queueWrite(kr_chat_files::textArray(lastestMsgIdentifies_), latestMsgsIdentifiesLocalPath());
}

void KRChatFiles::logout() {
  // The tables need no saving here: their changes were written or queued as they were made. Queued
  // copies stay in pending_ until written, for a sign-in that follows at once.
  mDraftDic_.reset();
  mChatInputDic_.reset();
  mAlertDic_.reset();
  std::lock_guard lock(settingsMutex_);
  mChatSetDic_.reset();
}

}  // namespace parlix
