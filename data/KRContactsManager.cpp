/*
 * Keeps a sorted in-memory list of followed users in step with a service and with a property list
 * on disk. Signing in reads the file on the write queue and applies it on the main queue, or asks
 * for a full reload when there is nothing to read. A synchronisation reply is merged into a
 * snapshot on the global queue, then swapped in on the main queue with the follows and unfollows
 * noted since the snapshot replayed on top. Steps that come back later carry a weak pointer and
 * the session number, and give up when the manager is gone or the session has moved on. Local
 * edits tell the listeners first and then queue a write of the whole file.
 */
#include "data/KRContactsManager.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "platform/base/SharedInstance.h"

namespace parlix {

namespace kr_contacts_manager {

using UserPtr = KRContactsManager::UserPtr;

base::SharedInstance<KRContactsManager>& sharedSlot() {
  static auto& slot = base::SharedInstance<KRContactsManager>::forProcess();
  return slot;
}

// Inserting and sorting both use this order, and findByUid depends on it: in a list sorted any
// other way its binary search would miss records. Neither pointer may be null.
bool lessByUserId(const UserPtr& a, const UserPtr& b) { return a->compareByUserID(*b) < 0; }

// The lookup of getContactByUserId over any sorted list.
UserPtr findByUid(const std::vector<UserPtr>& list, const std::string& uid) {
  // Short lists are scanned and compared exactly; from 101 records on, a match is whatever
  // compareByUserID calls equal, which ignores case. So "ABC" finds the record "abc" among 101
  // users but not among 100.
  if (list.size() < KRContactsManager::kBinaryLookupFrom) {
    for (const auto& user : list)
      if (user->uid == uid) return user;
    return nullptr;
  }
  // compareByUserID takes a record, so the uid is wrapped in a temporary one; the string
  // lower_bound passes to the lambda goes unused.
  KRUserInfo probe;
  probe.uid = uid;
  auto it = std::lower_bound(list.begin(), list.end(), uid,
                             [&](const UserPtr& user, const std::string&) { return user->compareByUserID(probe) < 0; });
  // lower_bound yields the first record not less than the probe, which may be a greater one or the
  // end, so equality has to be tested separately.
  return it != list.end() && (*it)->compareByUserID(probe) == 0 ? *it : nullptr;
}

// The first record with exactly that uid.
std::vector<UserPtr>::iterator findExact(std::vector<UserPtr>& list, const std::optional<std::string>& uid) {
  // Scans at every list size and compares the optionals themselves: case counts, and a nullopt
  // argument matches a record without a uid. The list need not be sorted.
  return std::find_if(list.begin(), list.end(), [&](const UserPtr& u) { return u->uid == uid; });
}

UserPtr userFromJson(const nlohmann::json& dict) {
  auto user = std::make_shared<KRUserInfo>();
  user->setUserInfoByJsonDic(dict);
  return user;
}

// What a synchronisation reply says, read off the main thread.
struct ReplyItems {
  // Becomes the stored version once the merge is applied, and with it the start of the next
  // incremental request.
  std::string endVersion;
  std::vector<UserPtr> added;
  std::vector<UserPtr> changed;
  std::vector<std::string> removed;
  // True only when the reply's list had no entries. A list whose entries were all skipped still
  // counts as filled and goes through a merge instead of the version-only path.
  bool empty = true;
};

// Sorts the entries by their operate value: 1 is an added user, 0 a changed one, and -1 gives just
// the uid to remove. Other values, such as 7, are skipped, as are entries that are not objects.
ReplyItems readReply(const nlohmann::json& reply) {
  ReplyItems items;
  nlohmann::json result = base::json::dictForKey(reply, "result");
  items.endVersion = base::json::stringForKey(result, "end_version");
  nlohmann::json list = base::json::arrayForKey(result, "list");
  items.empty = list.empty();
  for (const auto& item : list) {
    if (!item.is_object()) continue;
    int operate = base::json::intForKey(item, "operate");
    nlohmann::json user = base::json::dictForKey(item, "user");
    if (operate == 1 || operate == 0) {
      auto record = std::make_shared<KRUserInfo>();
      const auto* mark = base::json::find(item, "mark");
      // The mark stands beside the user object in the entry, not inside it, so it is handed to the
      // record separately; a null mark counts as absent.
      if (mark && !mark->is_null()) record->setMark(base::json::toString(*mark));
      record->setUserInfoByJsonDic(user);
      (operate == 1 ? items.added : items.changed).push_back(record);
    } else if (operate == -1) {
      items.removed.push_back(base::json::stringForKey(user, "id"));
    }
  }
  return items;
}

}  // namespace kr_contacts_manager

// --- Shared instance ------------------------------------------------------------------------------

KRContactsManager& KRContactsManager::shareInstance() { return *shareInstancePtr(); }

std::shared_ptr<KRContactsManager> KRContactsManager::shareInstancePtr() {
  bool created = false;
  auto manager = kr_contacts_manager::sharedSlot().get([] { return std::make_shared<KRContactsManager>(); }, &created);
  // Only the call that created the manager registers it, so later calls leave the registry as it
  // is.
  if (created) EngineServices::setContactsManager(manager);
  return manager;
}

void KRContactsManager::purgeSharedInstance() {
  auto old = kr_contacts_manager::sharedSlot().reset();
  // The registry is cleared only while it still points at the manager just removed; a different
  // one registered since then stays.
  if (old && EngineServices::contactsManager() == old) EngineServices::setContactsManager(nullptr);
}

// The manager has a serial queue of its own, so the file reads and writes it queues run one after
// another in the order they were asked for.
KRContactsManager::KRContactsManager()
    : contactListeners_(std::make_unique<KRWeakArray<KRContactsManagerListener>>()),
      writeQueue_(base::SerialQueue::make("contactsFiles")) {}

KRContactsManager::~KRContactsManager() = default;

// --- Account --------------------------------------------------------------------------------------

void KRContactsManager::login() {
  // Callbacks and queued steps captured the previous number and compare it before touching the
  // manager, so raising it makes work left over from an earlier sign-in give up.
  ++session_;
  contactsArray_.clear();
  localChanges_.clear();
  // Merges of an earlier session return at the session check without calling endMerge. Unless the
  // count is zeroed here it would never fall back to 0, and localChanges_ would keep growing.
  mergesRunning_ = 0;
  contactListeners_ = std::make_unique<KRWeakArray<KRContactsManagerListener>>();
  auto engine = KorvaleEngine::shareInstancePtr();
  // Without an engine the folder is empty, which makes loadLocalContacts skip the read and go for
  // a reload, while queueWrite and saveFans do nothing.
  accountDir_ = engine ? engine->getCurrentAccoutDocDirectory() : std::string();
  if (engine) engine->addNoTagYondaDelegate(shared_from_this());
  loadLocalContacts();
}

void KRContactsManager::logout() {
  ++session_;
  // login does not touch the version or the two flags after it, so they have to be reset here, or
  // the next account would start from this one's state.
  syncVerison_ = "0";
  contactsHasLoaded_ = false;
  hasSendSycnCommand_ = false;
  contactsArray_.clear();
  localChanges_.clear();
  mergesRunning_ = 0;
  contactListeners_->removeAllObjects();
  accountDir_.clear();
  if (auto engine = KorvaleEngine::shareInstancePtr()) engine->removeNoTagYondaDelegate(shared_from_this());
}

// --- Listeners -------------------------------------------------------------------------------------

void KRContactsManager::addContactListener(const std::shared_ptr<KRContactsManagerListener>& listener) {
  contactListeners_->addObject(listener);
}

void KRContactsManager::removeContactListener(const std::shared_ptr<KRContactsManagerListener>& listener) {
  contactListeners_->removeObject(listener);
}

template <typename Fn>
void KRContactsManager::tellListeners(Fn&& fn) {
  // The loop runs over a copy, so a listener may add or remove listeners from within its callback.
  for (const auto& listener : contactListeners_->copy()) fn(*listener);
}

// Listeners receive a reference to the live list. One that follows or unfollows from its callback
// changes that same list, so whoever wants to keep it must copy it.
void KRContactsManager::tellReset() {
  tellListeners([this](KRContactsManagerListener& l) { l.contactsManagerReset(contactsArray_); });
}

// --- Lookups and local changes ------------------------------------------------------------------------

kr_contacts_manager::UserPtr KRContactsManager::getContactByUserId(const std::string& uid) const { return kr_contacts_manager::findByUid(contactsArray_, uid); }

// Places the record before those that compare equal to it and does not look for duplicates; both
// callers check with findExact first.
void KRContactsManager::insertSorted(std::vector<kr_contacts_manager::UserPtr>& list, const kr_contacts_manager::UserPtr& user) const {
  auto at = std::lower_bound(list.begin(), list.end(), user, kr_contacts_manager::lessByUserId);
  list.insert(at, user);
}

// With no merge running there is no snapshot that could miss the change, so nothing is noted.
void KRContactsManager::noteLocalChange(const kr_contacts_manager::UserPtr& user, bool followed) {
  if (mergesRunning_ > 0) localChanges_.push_back({user, followed});
}

// The noted changes go only when the last merge has ended, because another one still under way
// needs the entries after its own snapshot index.
void KRContactsManager::endMerge() {
  if (mergesRunning_ > 0) --mergesRunning_;
  if (mergesRunning_ == 0) localChanges_.clear();
}

// Replays the noted changes in order, starting at changesAtSnapshot, since the snapshot already
// contains the earlier ones. With two changes noted before the snapshot and one after it, the
// index is 2 and only the third is replayed. The list must arrive sorted, as insertSorted searches
// it by halving.
void KRContactsManager::applyMerged(std::vector<kr_contacts_manager::UserPtr> merged, size_t changesAtSnapshot) {
  for (size_t i = changesAtSnapshot; i < localChanges_.size(); ++i) {
    const auto& change = localChanges_[i];
    auto it = kr_contacts_manager::findExact(merged, change.user->uid);
    if (change.followed) {
      // When the merged list already has the uid, its record stays and the local one is dropped.
      if (it == merged.end()) insertSorted(merged, change.user);
    } else if (it != merged.end()) {
      merged.erase(it);
    }
  }
  contactsArray_ = std::move(merged);
}

void KRContactsManager::addFollowingContact(const kr_contacts_manager::UserPtr& user) {
  if (!user) return;
  auto it = kr_contacts_manager::findExact(contactsArray_, user->uid);
  if (it != contactsArray_.end()) {
    // For a listed uid only followMe is taken over; other newer data in the argument is ignored
    // here and belongs in updateUserInfo. Equal flags cause neither a message nor a write.
    if ((*it)->followMe == user->followMe) return;
    (*it)->followMe = user->followMe;
    // The pointer is copied because a listener may change the list, which would invalidate the
    // iterator while the remaining listeners are still being told.
    auto stored = *it;
    tellListeners([&](KRContactsManagerListener& l) { l.contactsManagerUpdated(stored); });
    saveLocalContacts();
    return;
  }
  // The list holds the caller's own object, not a copy, so later changes to either are changes to
  // both.
  insertSorted(contactsArray_, user);
  noteLocalChange(user, true);
  tellReset();
  saveLocalContacts();
}

void KRContactsManager::delFollowingContact(const kr_contacts_manager::UserPtr& user) {
  if (!user) return;
  // The same object is tried first, then the uid, since a merge may have replaced the record the
  // caller still holds.
  auto it = std::find(contactsArray_.begin(), contactsArray_.end(), user);
  if (it == contactsArray_.end()) it = kr_contacts_manager::findExact(contactsArray_, user->uid);
  if (it != contactsArray_.end()) contactsArray_.erase(it);
  // Noted even when the user was not listed: a running merge may be about to bring that user in,
  // and the replay then takes it out again.
  noteLocalChange(user, false);
  tellReset();
  saveLocalContacts();
}

void KRContactsManager::updateUserInfo(const kr_contacts_manager::UserPtr& user) {
  if (!user) return;
  auto it = kr_contacts_manager::findExact(contactsArray_, user->uid);
  if (it == contactsArray_.end()) return;
  auto stored = *it;
  // checkUserWithUid passes the stored record itself, whose data is already in place. Data that is
  // not a JSON object is not copied, yet the listeners are told and the file is written all the
  // same.
  if (stored != user && user->userInfoByJsonDic.is_object()) stored->setUserInfoByJsonDic(user->userInfoByJsonDic);
  tellListeners([&](KRContactsManagerListener& l) { l.contactsManagerUpdated(stored); });
  // The newer data would otherwise wait for some later change to reach the file.
  saveLocalContacts();
}

void KRContactsManager::checkUserWithUid(const std::optional<std::string>& uid) {
  if (!uid) return;
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  // The tag ties the request sent at the end to the handler added before it.
  int32_t tag = engine->getConnectTag();
  std::weak_ptr<KRContactsManager> weak = weak_from_this();
  const uint64_t session = session_;
  engine->addOnAppServiceBlock(
      [weak, session, uid = *uid](int32_t, const std::optional<nlohmann::json>& reply,
                                  const std::optional<base::Error>&) {
        auto self = weak.lock();
        // A missing reply and one carrying an error are dropped silently and leave the list as it
        // was.
        if (!self || self->session_ != session || !reply || KorvaleEngine::getErrorMsgWithReponseDic(reply)) return;
        nlohmann::json result = base::json::dictForKey(*reply, "result");
        auto it = kr_contacts_manager::findExact(self->contactsArray_, uid);
        if (it != self->contactsArray_.end()) {
          auto stored = *it;
          // The stored record is refreshed before its following flag is read, so the branch below
          // goes by the service's answer and not by the old state.
          stored->setUserInfoByJsonDic(result);
          if (stored->following) {
            self->updateUserInfo(stored);
          } else {
            self->delFollowingContact(stored);
          }
        } else {
          auto user = kr_contacts_manager::userFromJson(result);
          if (user->following) self->addFollowingContact(user);
        }
      },
      tag);
  engine->getUserInfoWithUid(*uid, tag, nullptr);
}

// --- Synchronisation ------------------------------------------------------------------------------

void KRContactsManager::refreshContactsWithFinish(FinishBlock finish) {
  refreshContactsWithversion(std::string("0"), std::move(finish));
}

// What the background merge hands to the main queue. With failed set, neither list nor version
// changes; with versionOnly set, only the version moves on; otherwise list is the complete new
// list, already sorted.
struct KRContactsManager::MergeResult {
  bool failed = false;
  bool versionOnly = false;
  std::string endVersion;
  std::vector<kr_contacts_manager::UserPtr> list;
};

// Version "0" makes the reply's added users the whole list; any other value, nullopt included,
// treats the reply as changes to the current one. finish runs on the main queue after the merge,
// and is not called when there is no engine or the session has changed by then.
void KRContactsManager::refreshContactsWithversion(const std::optional<std::string>& version, FinishBlock finish) {
  // While this is set, the next onConnected after a load sends nothing, and loadLocalContacts does
  // not send a second request.
  hasSendSycnCommand_ = true;
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  int32_t tag = engine->getConnectTag();
  if (!engine->queryDiffItemsWithClassify(kFollowingsClassify, version, tag))
    PLX_LOG_WARN("followings synchronisation not sent");
  std::weak_ptr<KRContactsManager> weak = weak_from_this();
  const uint64_t session = session_;
  engine->addOnAppServiceBlock(
      [weak, session, version, finish](int32_t, const std::optional<nlohmann::json>& reply,
                                       const std::optional<base::Error>&) {
        auto self = weak.lock();
        if (!self || self->session_ != session) return;
        // The snapshot, the index and beginMerge belong together in one step on the main thread: a
        // follow falling between them could be missing from both the snapshot and the replay.
        std::vector<kr_contacts_manager::UserPtr> snapshot = self->contactsArray_;
        const size_t changesAtSnapshot = self->localChanges_.size();
        self->beginMerge();
        auto afterMerge = self->afterMergeForTesting;
        base::globalQueue().async([weak, session, version, finish, reply, afterMerge, changesAtSnapshot,
                                   snapshot = std::move(snapshot)]() mutable {
          auto result = std::make_shared<MergeResult>();
          if (!reply || KorvaleEngine::getErrorMsgWithReponseDic(reply)) {
            result->failed = true;
          } else {
            kr_contacts_manager::ReplyItems items = kr_contacts_manager::readReply(*reply);
            result->endVersion = items.endVersion;
            const bool fullReload = version == "0";
            if (!fullReload && items.empty) {
              result->versionOnly = true;
            } else {
              if (fullReload) {
                // Only entries with operate 1 count in a full reload. Added users 3 and 100 and a
                // changed user 1 give the list 100, 3, whatever was there before.
                snapshot = items.added;
              } else {
                // Outdated records are collected first and erased together before the new ones are
                // appended. If a reply both adds and removes uid 2, the removal therefore hits
                // only the old record and the new one stays.
                std::set<kr_contacts_manager::UserPtr> gone;
                for (const auto& u : items.added)
                  if (auto old = kr_contacts_manager::findByUid(snapshot, u->uid.value_or(""))) gone.insert(old);
                for (const auto& u : items.changed)
                  if (auto old = kr_contacts_manager::findByUid(snapshot, u->uid.value_or(""))) gone.insert(old);
                for (const auto& uid : items.removed)
                  if (auto old = kr_contacts_manager::findByUid(snapshot, uid)) gone.insert(old);
                std::erase_if(snapshot, [&](const kr_contacts_manager::UserPtr& u) { return gone.count(u) > 0; });
                snapshot.insert(snapshot.end(), items.added.begin(), items.added.end());
                snapshot.insert(snapshot.end(), items.changed.begin(), items.changed.end());
              }
              // New records were appended at the end, so the order must be restored before
              // findByUid or insertSorted may use the list.
              std::stable_sort(snapshot.begin(), snapshot.end(), kr_contacts_manager::lessByUserId);
              result->list = std::move(snapshot);
            }
          }
          if (afterMerge) afterMerge();
          base::mainQueue().async([weak, session, finish, result, changesAtSnapshot] {
            auto self = weak.lock();
            // The user may have signed out while the merge ran. Leaving without endMerge is fine
            // here because login and logout reset the count.
            if (!self || self->session_ != session) return;
            if (result->failed) {
              self->endMerge();
              if (finish) finish(base::Error{});
              return;
            }
            self->syncVerison_ = result->endVersion;
            if (!result->versionOnly) {
              self->applyMerged(std::move(result->list), changesAtSnapshot);
              self->contactsHasLoaded_ = true;
            }
            // This has to follow applyMerged, which still reads the changes that endMerge may
            // clear.
            self->endMerge();
            // An empty delta tells nobody and writes nothing, so the file keeps its older version
            // until the next save.
            if (!result->versionOnly) {
              self->tellReset();
              self->saveLocalContacts();
            }
            if (finish) finish(std::nullopt);
          });
        });
      },
      tag);
}

// A request made since the last connection uses up this one: the flag is cleared and nothing is
// sent. After an offline load the first connection sends, which sets the flag, the second clears
// it and the third sends again.
void KRContactsManager::onConnected(YondaSDK*) {
  if (!contactsHasLoaded_) return;
  if (hasSendSycnCommand_) {
    hasSendSycnCommand_ = false;
    return;
  }
  refreshContactsWithversion(syncVerison_, nullptr);
}

// --- Files ------------------------------------------------------------------------------------------

void KRContactsManager::loadLocalContacts() {
  const std::string path = accountDir_.empty() ? std::string() : accountDir_ + "/" + std::string(kContactsFileName);
  std::weak_ptr<KRContactsManager> weak = weak_from_this();
  const uint64_t session = session_;
  const size_t changesAtSnapshot = localChanges_.size();
  // Reading the file counts as a merge, so follows made before its result is applied are noted and
  // replayed.
  beginMerge();
  auto writes = writeQueue_;
  // After the writes queued so far, so a quick sign-out and sign-in reads
  // what the last one wrote.
  writes->async([weak, session, path, changesAtSnapshot] {
    std::optional<base::PlistValue> file;
    if (!path.empty()) file = base::PropertyList::readFile(path);
    // Null for an empty path, a file that could not be read and one whose root is not a
    // dictionary; all three lead to a full reload.
    const base::PlistValue::Dictionary* dict = file ? file->asDictionary() : nullptr;
    if (!dict) {
      base::mainQueue().async([weak, session] {
        auto self = weak.lock();
        if (!self || self->session_ != session) return;
        self->endMerge();
        // contactsHasLoaded_ stays false until the reload's reply has been merged, and until then
        // onConnected does nothing.
        self->refreshContactsWithFinish(nullptr);
      });
      return;
    }
    std::optional<std::string> version;
    if (const auto* v = file->find(kVersionKey); v && v->asString()) version = *v->asString();
    // Files of the older format reload everything at the next synchronisation.
    if (!file->find(kBugFixedKey)) version = "0";
    std::vector<kr_contacts_manager::UserPtr> list;
    if (const auto* contacts = file->find(kContactsKey); contacts && contacts->asArray()) {
      for (const auto& item : *contacts->asArray()) {
        const std::string* text = item.asString();
        // Entries that are not text or not a JSON object are skipped one by one, so a damaged
        // entry costs only itself.
        if (!text) continue;
        auto json = base::json::parse(*text);
        if (!json || !json->is_object()) continue;
        list.push_back(kr_contacts_manager::userFromJson(*json));
      }
    }
    std::stable_sort(list.begin(), list.end(), kr_contacts_manager::lessByUserId);
    base::mainQueue().async([weak, session, version, changesAtSnapshot, list = std::move(list)]() mutable {
      auto self = weak.lock();
      if (!self || self->session_ != session) return;
      self->syncVerison_ = version;
      self->applyMerged(std::move(list), changesAtSnapshot);
      self->endMerge();
      self->contactsHasLoaded_ = true;
      auto engine = KorvaleEngine::shareInstancePtr();
      // If the channel is already up, loading cannot count on a coming onConnected to start the
      // synchronisation, so it asks here, unless a request went out in the meantime.
      if (!self->hasSendSycnCommand_ && engine && engine->connectState() == 2)
        self->refreshContactsWithversion(self->syncVerison_, nullptr);
      self->tellReset();
    });
  });
}

void KRContactsManager::queueWrite(std::string_view fileName, const nlohmann::json& value) {
  if (accountDir_.empty()) return;
  auto path = base::file::appendPathComponent(accountDir_, fileName);
  if (!path) return;
  // The conversion happens before queueing and the job holds its own data and path, so later edits
  // to the list or a logout do not alter a write already queued.
  auto plist = std::make_shared<base::PlistValue>(base::PlistValue::fromJson(value));
  writeQueue_->async([plist, path = *path] {
    if (!base::PropertyList::writeFile(*plist, path, base::PlistFormat::Xml))
      PLX_LOG_WARN("a followings file was not written");
  });
}

// Writes the complete list every time, each record as its JSON text; a record without that text is
// left out of the file.
void KRContactsManager::saveLocalContacts() {
  nlohmann::json texts = nlohmann::json::array();
  for (const auto& user : contactsArray_)
    if (user->jsonString) texts.push_back(*user->jsonString);
  // loadLocalContacts looks for the bugFixed key: without it, the version read back would be
  // replaced by "0" and everything reloaded.
  nlohmann::json file = {{std::string(kBugFixedKey), true}, {std::string(kContactsKey), std::move(texts)}};
  if (syncVerison_) file[std::string(kVersionKey)] = *syncVerison_;
  queueWrite(kContactsFileName, file);
}

// Unlike the followings, this is written on the calling thread before returning. The file's root
// is the array of JSON texts itself; null records and those without a text are skipped.
void KRContactsManager::saveFans(const std::vector<kr_contacts_manager::UserPtr>& fans) {
  if (accountDir_.empty()) return;
  base::PlistValue::Array texts;
  for (const auto& user : fans)
    if (user && user->jsonString) texts.emplace_back(*user->jsonString);
  auto path = base::file::appendPathComponent(accountDir_, kFansFileName);
  if (path && !base::PropertyList::writeFile(base::PlistValue(std::move(texts)), *path, base::PlistFormat::Xml))
    PLX_LOG_WARN("the fans file was not written");
}

// The queue is serial, so an empty job run with sync returns only after the jobs queued before it
// have finished.
void KRContactsManager::flushWritesForTesting() { writeQueue_->sync([] {}); }

}  // namespace parlix
