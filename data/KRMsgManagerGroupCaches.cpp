// The message manager's local group caches: invitations, category data,
// display names, member tables, uid lists and system accounts.

#include <map>
#include <unordered_set>

#include "Engine/Common/PathHelper.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgManager.h"
#include "data/KRSignedInUid.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"

namespace parlix {

namespace kr_msg_manager_group_caches {

using base::PlistValue;
using Dictionary = PlistValue::Dictionary;

// The signed-in account's folder; "" when nobody is signed in (or the folder
// is not the uid's, as during a change of account).
std::string accountRoot(const std::string& uid) {
  // The folder must end in "/" and the whole uid, so "20002" does not match a folder named
  // "120002". While the folder still belongs to another account the answer is "", which keeps one
  // account's data out of the other's files.
  if (uid.empty()) return {};
  std::string root = KRChatFiles::getUserRootDir();
  if (root.empty() || !root.ends_with("/" + uid)) return {};
  return root;
}

// An empty root gives an empty path and not "/name"; readFile, queueWrite and writeValue take an
// empty path as nothing to do.
std::string fileIn(const std::string& root, std::string_view name) {
  if (root.empty()) return {};
  return root + "/" + std::string(name);
}

// `root`/`folder`/`groupId`; "" when the id is not a plain file name.
std::string groupFileIn(const std::string& root, std::string_view folder, const std::string& groupId,
                        bool createFolder) {
  if (root.empty()) return {};
  // The id becomes a file name, so one holding a path separator must not reach the path building
  // below. Such a group still works from memory but is not kept across sessions.
  if (!base::file::isPlainPathComponent(groupId)) {
    PLX_LOG_WARN("group id is not a plain file name; its cache stays in memory");
    return {};
  }
  std::string dir = root + "/" + std::string(folder);
  // Readers pass false, so looking up an unknown group leaves no folder behind.
  if (createFolder) base::file::createDirectories(dir);
  // The result is dereferenced without a test, so the check for a plain name has to stay ahead of
  // it.
  return *base::file::appendPathComponent(dir, groupId);
}

// A failed write is logged and otherwise ignored; the tables in memory stay as they are, and the
// next save of the same file writes them again in full.
void writeValue(const PlistValue& value, const std::string& path) {
  if (path.empty()) return;
  base::Error error;
  if (!base::PropertyList::writeFile(value, path, base::PlistFormat::Xml, &error))
    PLX_LOG_WARN("cannot write a group cache file: {}", error.description);
}

// A missing key and a value that is not text both give null. The pointer leads into the
// dictionary, so it must not outlive a change to it.
const std::string* textAt(const Dictionary& dict, std::string_view key) {
  auto it = dict.find(key);
  return it == dict.end() ? nullptr : it->second.asString();
}

const Dictionary* dictAt(const Dictionary& dict, std::string_view key) {
  auto it = dict.find(key);
  return it == dict.end() ? nullptr : it->second.asDictionary();
}

// Items that are not text are dropped, and a missing file or one that is not an array gives an
// empty list.
std::vector<std::string> textItems(const std::optional<PlistValue>& value) {
  std::vector<std::string> out;
  if (!value || !value->asArray()) return out;
  for (const PlistValue& item : *value->asArray())
    if (const std::string* s = item.asString()) out.push_back(*s);
  return out;
}

PlistValue textArray(const std::vector<std::string>& items) {
  PlistValue::Array array;
  for (const auto& s : items) array.emplace_back(s);
  return PlistValue(std::move(array));
}

// Takes a boolean or a number, where 0 is false and anything else true; a missing value or another
// type counts as false.
bool flagValue(const PlistValue* value) {
  if (!value) return false;
  if (auto b = value->asBool()) return *b;
  if (auto n = value->asNumber()) return *n != 0;
  return false;
}

// What a member entry takes from a user record, read on the caller's thread.
struct MemberFields {
  std::string uid;
  std::optional<std::string> avatar, name, mark, realname, groupNickName;
  // Tells "nickname removed" from "nickname not known": both leave groupNickName empty, but just
  // the first may erase a stored one.
  bool groupNickNameCleared = false;
};

// Copies everything out of the record, so a merge that runs later on the write queue does not
// touch an object the caller may be changing.
MemberFields fieldsOf(KRUserInfo& user) {
  MemberFields f;
  f.uid = user.uid.value_or("");
  f.avatar = user.avatarId;
  f.name = user.nickName();
  f.mark = user.mark();
  f.realname = user.storedRealNickName();  // not the "no name" fallback
  f.groupNickName = user.groupNickName;
  f.groupNickNameCleared = !user.groupNickName && user.bChangeGroupNickName;
  return f;
}

// Updates a member's entry from the fields that have a value. An empty optional leaves what is
// stored, so a record that carries just a name does not wipe the avatar. It cannot remove a key;
// setGroupMemberToLocalGcvs does that for a cleared nickname.
void fillEntry(Dictionary& entry, const MemberFields& f) {
  // Only what changed is written: a reset mostly stores what is there already.
  auto set = [&](std::string_view key, const std::string& value) {
    auto it = entry.find(key);
    if (it == entry.end()) {
      entry.emplace(std::string(key), value);
      return;
    }
    const std::string* stored = it->second.asString();
    // A stored value that is not text is replaced as well.
    if (!stored || *stored != value) it->second = value;
  };
  auto put = [&](std::string_view key, const std::optional<std::string>& value) {
    if (value) set(key, *value);
  };
  put(KRMsgManager::kMemberAvatarKey, f.avatar);
  put(KRMsgManager::kMemberNameKey, f.name);
  put(KRMsgManager::kMemberMarkKey, f.mark);
  put(KRMsgManager::kMemberRealNameKey, f.realname);
  put(KRMsgManager::kMemberGroupNickNameKey, f.groupNickName);
  set(KRMsgManager::kMemberIdKey, f.uid);
}

}  // namespace kr_msg_manager_group_caches

// The tables with their locks and the write queue. The account tables have `mutex`, the category
// table gcatMutex and the system accounts sysMutex, so a save of one kind does not hold up the
// others. Where locks nest, `mutex` is taken before gcatMutex, and pendingMutex comes last; keep
// that order. The object is shared so that queued writes can keep it alive.
struct KRMsgManager::GroupCaches : std::enable_shared_from_this<KRMsgManager::GroupCaches> {
  // Guards the account tables; recursive because a name lookup reads the
  // member table.
  std::recursive_mutex mutex;
  std::string uid;   // the account the tables below belong to
  std::string root;  // its folder ("" nobody: nothing is written)
  // Unset means not read from disk yet, which differs from a table that was read and is empty; the
  // same holds for `names`, `gcat` and `sysUsers`.
  std::optional<kr_msg_manager_group_caches::Dictionary> invites;
  std::optional<kr_msg_manager_group_caches::Dictionary> names;
  // By group id: the member table maps each uid to its entry, and memberKeys holds the same
  // group's uids in order, which the sorted table cannot keep.
  std::map<std::string, kr_msg_manager_group_caches::Dictionary> members;
  std::map<std::string, std::vector<std::string>> memberKeys;

  std::mutex gcatMutex;
  // Shared by all accounts of the device: group id to an entry with the group's own data, plus one
  // nested dictionary for each uid holding that user's settings. It is therefore not dropped by
  // syncAccountLocked.
  std::optional<kr_msg_manager_group_caches::Dictionary> gcat;

  std::mutex sysMutex;
  std::optional<kr_msg_manager_group_caches::Dictionary> sysUsers;

  // Writes go out in call order; until one is written, reads of its path see it.
  std::shared_ptr<base::Queue> writeQueue = base::SerialQueue::make("groupCaches");
  std::mutex pendingMutex;
  // The newest value queued for each path. A queued write compares itself with it by pointer to
  // learn whether it is still the latest.
  std::map<std::string, std::shared_ptr<const base::PlistValue>> pending;

  // Drops the account tables when another account is signed in. Callers hold `mutex`.
  void syncAccountLocked() {
    std::string current = signedInUid();
    std::string currentRoot = kr_msg_manager_group_caches::accountRoot(current);
    // The folder is compared as well as the uid. While an account changes, the uid can be new and
    // the folder still "", and tables read then are empty; once the folder fits, this drops them
    // so that they are read properly.
    if (current == uid && currentRoot == root) return;
    uid = std::move(current);
    root = std::move(currentRoot);
    invites.reset();
    names.reset();
    members.clear();
    memberKeys.clear();
  }

  // Leaves queued writes alone: each took its path and its value when it was queued, so it still
  // lands in the old account's folder.
  void dropAccountTables() {
    std::lock_guard lock(mutex);
    uid.clear();
    root.clear();
    invites.reset();
    names.reset();
    members.clear();
    memberKeys.clear();
  }

  std::optional<base::PlistValue> readFile(const std::string& path) {
    if (path.empty()) return std::nullopt;
    {
      std::lock_guard lock(pendingMutex);
      auto it = pending.find(path);
      // The queued value is newer than the file. Reading the disk here would bring back the state
      // before the last store.
      if (it != pending.end()) return *it->second;
    }
    return base::PropertyList::readFile(path);
  }

  std::shared_ptr<const base::PlistValue> pendingCopy(const std::string& path) {
    std::lock_guard lock(pendingMutex);
    auto it = pending.find(path);
    return it == pending.end() ? nullptr : it->second;
  }

  bool isPending(const std::string& path) {
    std::lock_guard lock(pendingMutex);
    return pending.count(path) > 0;
  }

  kr_msg_manager_group_caches::Dictionary readDictionary(const std::string& path) {
    auto value = readFile(path);
    if (!value || !value->asDictionary()) return {};
    // Moved out, since readFile already returned a copy of its own.
    return std::move(*value->asDictionary());
  }

  // Stores a value for a path and returns before it is on disk. If three stores A, B and C are
  // queued before the first runs, pending holds C: the tasks of A and B find another pointer and
  // return, and C alone is written.
  void queueWrite(base::PlistValue value, std::string path) {
    if (path.empty()) return;
    auto copy = std::make_shared<const base::PlistValue>(std::move(value));
    {
      std::lock_guard lock(pendingMutex);
      // Has to precede the async call; a task that ran first would not find its own copy and would
      // skip the write.
      pending[path] = copy;
    }
    // The task holds a reference to the caches, so the write still finishes when the manager is
    // gone.
    writeQueue->async([self = shared_from_this(), copy, path = std::move(path)] {
      // A burst of stores writes the file once: a newer copy queued behind
      // this one writes the same file with everything in it.
      if (self->pendingCopy(path) != copy) return;
      // Written without holding pendingMutex, so readers do not wait for the disk.
      kr_msg_manager_group_caches::writeValue(*copy, path);
      std::lock_guard lock(self->pendingMutex);
      auto it = self->pending.find(path);
      // A store made during the write has put a newer copy here, which must stay until its own
      // task has written it.
      if (it != self->pending.end() && it->second == copy) self->pending.erase(it);
    });
  }

  // ---- Member tables (callers hold `mutex`) ----
  kr_msg_manager_group_caches::Dictionary& memberTableLocked(const std::string& groupId) {
    auto it = members.find(groupId);
    if (it != members.end()) return it->second;
    return members[groupId] = readDictionary(kr_msg_manager_group_caches::groupFileIn(root, kGroupCvsFolder, groupId, false));
  }

  std::vector<std::string>& memberKeysLocked(const std::string& groupId) {
    auto it = memberKeys.find(groupId);
    if (it != memberKeys.end()) return it->second;
    return memberKeys[groupId] = kr_msg_manager_group_caches::textItems(readFile(kr_msg_manager_group_caches::groupFileIn(root, kGroupCvsKeysFolder, groupId, false)));
  }

  // The member table has to be loaded first: indexing a group that is not in the map would create
  // an empty table, and the queued write would replace the file with it.
  void writeMembersLocked(const std::string& groupId) {
    queueWrite(base::PlistValue(members[groupId]), kr_msg_manager_group_caches::groupFileIn(root, kGroupCvsFolder, groupId, true));
  }

  // As with the member table, the list must have been loaded through memberKeysLocked before it is
  // written.
  void writeMemberKeysLocked(const std::string& groupId) {
    queueWrite(kr_msg_manager_group_caches::textArray(memberKeys[groupId]), kr_msg_manager_group_caches::groupFileIn(root, kGroupCvsKeysFolder, groupId, true));
  }

  // Merges members into the group's table and uid list; `replace` empties both first.
  void mergeLocked(const std::string& groupId, const std::vector<kr_msg_manager_group_caches::MemberFields>& list, bool replace) {
    kr_msg_manager_group_caches::Dictionary& table = memberTableLocked(groupId);
    std::vector<std::string>& keys = memberKeysLocked(groupId);
    if (replace) {
      table.clear();
      keys.clear();
    }
    // A set of the listed uids: a search of the list for each member made a
    // reset of thousands quadratic.
    std::unordered_set<std::string> listed(keys.begin(), keys.end());
    for (const kr_msg_manager_group_caches::MemberFields& f : list) {
      // The uid is the key of the entry, so a member without one cannot be stored.
      if (f.uid.empty()) continue;
      auto it = table.find(f.uid);
      // A stored value that is not a dictionary is replaced by a fresh entry.
      if (it == table.end() || !it->second.asDictionary()) {
        kr_msg_manager_group_caches::Dictionary entry;
        kr_msg_manager_group_caches::fillEntry(entry, f);
        table.insert_or_assign(f.uid, std::move(entry));
      } else {
        kr_msg_manager_group_caches::fillEntry(*it->second.asDictionary(), f);  // in place: no copy of the stored entry
      }
      if (listed.insert(f.uid).second) keys.push_back(f.uid);
    }
  }

  // ---- Category table ----
  kr_msg_manager_group_caches::Dictionary& gcatLocked() {
    if (!gcat) gcat = readDictionary(KRMsgManager::getLocalGroupCatPath());
    return *gcat;
  }

  // Returns a copy, so callers work on it after the lock is gone. It does not load the table:
  // until login or a save has done so, every group is unknown here.
  std::optional<kr_msg_manager_group_caches::Dictionary> gcatEntry(const std::string& groupId) {
    std::lock_guard lock(gcatMutex);
    if (!gcat) return std::nullopt;
    const kr_msg_manager_group_caches::Dictionary* entry = kr_msg_manager_group_caches::dictAt(*gcat, groupId);
    return entry ? std::optional<kr_msg_manager_group_caches::Dictionary>(*entry) : std::nullopt;
  }

  // The signed-in user's settings in a group's entry.
  std::optional<kr_msg_manager_group_caches::Dictionary> ownSettings(const std::string& groupId) {
    std::string me = signedInUid();
    if (me.empty()) return std::nullopt;
    auto entry = gcatEntry(groupId);
    if (!entry) return std::nullopt;
    const kr_msg_manager_group_caches::Dictionary* own = kr_msg_manager_group_caches::dictAt(*entry, me);
    return own ? std::optional<kr_msg_manager_group_caches::Dictionary>(*own) : std::nullopt;
  }

  // Merges one group into the table in memory; nothing is written. It starts from the stored
  // entry, so settings of other accounts in the same group and values this group object lacks are
  // kept.
  void saveGcatToCacheLocked(const KRGroupInfo& group) {
    if (!group.groupId() || group.groupId()->empty()) return;
    kr_msg_manager_group_caches::Dictionary& table = gcatLocked();
    kr_msg_manager_group_caches::Dictionary entry;
    if (const kr_msg_manager_group_caches::Dictionary* stored = kr_msg_manager_group_caches::dictAt(table, *group.groupId())) entry = *stored;
    std::string avatar = group.smallAvatarUrl().value_or("");
    // The temporary avatar is used just when the group has no small one; with neither, the stored
    // address stays.
    if (avatar.empty()) avatar = group.tempAvatarUrl.value_or("");
    const std::string* storedAvatar = kr_msg_manager_group_caches::textAt(entry, kGcatSmallAvatarKey);
    if (!avatar.empty() && (!storedAvatar || *storedAvatar != avatar))
      entry[std::string(kGcatSmallAvatarKey)] = avatar;
    // Written on every save, unlike the values around it, so a later save can turn a temporary
    // group into another kind.
    entry[std::string(kGcatCat1Key)] = group.cat1();
    if (group.createDate) entry[std::string(kGcatCdateKey)] = *group.createDate;
    std::string me = signedInUid();
    if (!me.empty()) {
      kr_msg_manager_group_caches::Dictionary own;
      // Starts from this user's stored settings, so a group object that brings a new mark name
      // alone does not lose the remind setting.
      if (const kr_msg_manager_group_caches::Dictionary* stored = kr_msg_manager_group_caches::dictAt(entry, me)) own = *stored;
      // The flag has no "not set" value of its own, so it is taken over just when marked as
      // changed; otherwise a default would overwrite the user's choice.
      if (group.bMarkChanged) own[std::string(kGcatShowMarkKey)] = group.bshowMark();
      if (group.userMarkname()) own[std::string(kGcatMarkKey)] = *group.userMarkname();
      if (group.groupremind()) own[std::string(kGcatRemindKey)] = *group.groupremind();
      // The uid is a key beside the group's own keys, which is how ownSettings finds the
      // dictionary again.
      entry[me] = std::move(own);
    }
    table[*group.groupId()] = std::move(entry);
  }

  // ---- System accounts (callers hold sysMutex) ----
  kr_msg_manager_group_caches::Dictionary& sysUsersLocked() {
    if (!sysUsers) {
      std::string path = KRMsgManager::sysUserPath();
      // A queued save counts as an existing file, because readDictionary answers it from pending.
      if (!base::file::exists(path) && !isPending(path)) path = KRMsgManager::sysUserPathRes();
      sysUsers = readDictionary(path);
    }
    return *sysUsers;
  }
};

// ---- Set-up ------------------------------------------------------------------------------------

void KRMsgManager::installGroupCaches() {
  groupCaches_ = std::make_shared<GroupCaches>();
  // The lookup holds a weak reference, so a copy of it does not keep the caches alive; once they
  // are gone it answers that nothing is set.
  std::weak_ptr<GroupCaches> weak = groupCaches_;
  groupRemindLookup = [weak](const std::string& groupId) -> Text {
    auto caches = weak.lock();
    if (!caches) return std::nullopt;
    auto own = caches->ownSettings(groupId);
    if (!own) return std::nullopt;
    const std::string* remind = kr_msg_manager_group_caches::textAt(*own, kGcatRemindKey);
    return remind ? Text(*remind) : std::nullopt;
  };
}

void KRMsgManager::loginGroupCaches() {
  {
    std::lock_guard lock(groupCaches_->gcatMutex);
    // Reads the category table anew at login. This load matters, as the lookups through gcatEntry
    // do not load it themselves. A save still queued is seen through pending; changes cached but
    // not saved are dropped.
    groupCaches_->gcat.reset();
    groupCaches_->gcatLocked();
  }
  // Taken after gcatMutex has been released: getLocalGnameByGid holds this lock while it asks for
  // gcatMutex, so holding both in the reverse order could deadlock.
  std::lock_guard lock(groupCaches_->mutex);
  groupCaches_->syncAccountLocked();
}

void KRMsgManager::logoutGroupCaches() { groupCaches_->dropAccountTables(); }

// The queue is serial, so when the empty task has run, everything queued before it has run too.
void KRMsgManager::flushGroupCacheWritesForTesting() { groupCaches_->writeQueue->sync([] {}); }

std::shared_ptr<base::Queue> KRMsgManager::groupCacheWriteQueueForTesting() { return groupCaches_->writeQueue; }

// ---- Invitations -------------------------------------------------------------------------------

std::string KRMsgManager::getLocalGroupInvitePath() {
  return kr_msg_manager_group_caches::fileIn(kr_msg_manager_group_caches::accountRoot(signedInUid()), kGroupInviteFileName);
}

// Reads the file and not the table in memory; this works because setGroupInvite writes before it
// returns. The result is empty when nobody is signed in or the file is missing or not a
// dictionary.
std::optional<KRMsgManager::Dictionary> KRMsgManager::getGroupInviteDic() {
  std::string path = getLocalGroupInvitePath();
  if (path.empty()) return std::nullopt;
  auto value = base::PropertyList::readFile(path);
  if (!value || !value->asDictionary()) return std::nullopt;
  return std::move(*value->asDictionary());
}

// Gives the uid stored by setGroupInvite, or nullopt when no invitation to the group is known.
KRMsgManager::Text KRMsgManager::groupInviteMe(const std::string& groupId) {
  auto& c = *groupCaches_;
  std::lock_guard lock(c.mutex);
  c.syncAccountLocked();
  if (!c.invites) c.invites = c.readDictionary(kr_msg_manager_group_caches::fileIn(c.root, kGroupInviteFileName));
  const std::string* from = kr_msg_manager_group_caches::textAt(*c.invites, groupId);
  return from ? Text(*from) : std::nullopt;
}

// The first inviter is kept: after an invitation from "1", one from "2" to the same group changes
// nothing and writes nothing.
void KRMsgManager::setGroupInvite(const std::string& groupId, const std::string& fromUid) {
  auto& c = *groupCaches_;
  std::lock_guard lock(c.mutex);
  c.syncAccountLocked();
  if (!c.invites) c.invites = c.readDictionary(kr_msg_manager_group_caches::fileIn(c.root, kGroupInviteFileName));
  if (c.invites->count(groupId)) return;
  (*c.invites)[groupId] = fromUid;
  // Written directly and not through the queue, so getGroupInviteDic, which does not look at
  // pending, finds it at once.
  kr_msg_manager_group_caches::writeValue(base::PlistValue(*c.invites), kr_msg_manager_group_caches::fileIn(c.root, kGroupInviteFileName));
}

// ---- Category table ------------------------------------------------------------------------------

std::string KRMsgManager::getLocalGroupCatPath() {
  return PathHelper::documentDirectoryPathWithName(std::nullopt) + "/" + std::string(kGroupCatFileName);
}

// Merges all groups under one lock and saves once, so a long list costs a single file write.
void KRMsgManager::setLocalGroupsCat(const std::vector<GroupPtr>& groups) {
  {
    std::lock_guard lock(groupCaches_->gcatMutex);
    for (const auto& group : groups)
      if (group) groupCaches_->saveGcatToCacheLocked(*group);
  }
  // Called after the block, because saveGcat takes gcatMutex itself and that mutex is not
  // recursive.
  saveGcat();
}

void KRMsgManager::setLocalGroupCat(const GroupPtr& group, const std::string&) {
  if (!group) return;
  {
    std::lock_guard lock(groupCaches_->gcatMutex);
    groupCaches_->saveGcatToCacheLocked(*group);
  }
  saveGcat();
}

// For callers that store several groups and save later: the change stays in memory until a call of
// saveGcat.
void KRMsgManager::saveGcatToCache(const KRGroupInfo& group) {
  std::lock_guard lock(groupCaches_->gcatMutex);
  groupCaches_->saveGcatToCacheLocked(group);
}

void KRMsgManager::saveGcat() {
  base::PlistValue copy;
  {
    std::lock_guard lock(groupCaches_->gcatMutex);
    // The copy is made under the lock and queued outside it, so later changes to the table do not
    // reach the value being written.
    copy = base::PlistValue(groupCaches_->gcatLocked());
  }
  groupCaches_->queueWrite(std::move(copy), getLocalGroupCatPath());
}

// False also when nobody is signed in or the setting was never stored.
bool KRMsgManager::groupShowMark(const std::string& groupId) {
  auto own = groupCaches_->ownSettings(groupId);
  if (!own) return false;
  auto it = own->find(kGcatShowMarkKey);
  return it != own->end() && kr_msg_manager_group_caches::flagValue(&it->second);
}

KRMsgManager::Text KRMsgManager::groupUserMark(const std::string& groupId) {
  // Signed out gives an empty text, while a signed-in user without a stored mark gets nullopt;
  // callers can tell the two apart.
  if (signedInUid().empty()) return std::string();
  auto own = groupCaches_->ownSettings(groupId);
  if (!own) return std::nullopt;
  const std::string* mark = kr_msg_manager_group_caches::textAt(*own, kGcatMarkKey);
  return mark ? Text(*mark) : std::nullopt;
}

// A group with no entry or no category counts as temporary, the opposite default to
// isPrivateGroup. This is what lets a group that is not known yet get a name made from its
// members.
bool KRMsgManager::isTempGroup(const std::string& groupId) {
  auto entry = groupCaches_->gcatEntry(groupId);
  if (!entry) return true;
  auto it = entry->find(kGcatCat1Key);
  auto cat1 = it == entry->end() ? std::nullopt : it->second.asNumber();
  return !cat1 || *cat1 == KRGroupInfo::kCatTempGroupChat;
}

// True just for a stored category that matches; an unknown group is not private.
bool KRMsgManager::isPrivateGroup(const std::string& groupId) {
  auto entry = groupCaches_->gcatEntry(groupId);
  if (!entry) return false;
  auto it = entry->find(kGcatCat1Key);
  auto cat1 = it == entry->end() ? std::nullopt : it->second.asNumber();
  return cat1 && *cat1 == KRGroupInfo::kCatPrivateGroup;
}

KRMsgManager::Text KRMsgManager::getGroupAvatarUrl(const std::string& groupId) {
  auto entry = groupCaches_->gcatEntry(groupId);
  if (!entry) return std::nullopt;
  const std::string* url = kr_msg_manager_group_caches::textAt(*entry, kGcatSmallAvatarKey);
  return url ? Text(*url) : std::nullopt;
}

// ---- Group names ---------------------------------------------------------------------------------

std::string KRMsgManager::getLocalGnamePath() { return kr_msg_manager_group_caches::fileIn(kr_msg_manager_group_caches::accountRoot(signedInUid()), kGroupNameFileName); }

// Reads the saved dictionary, or its queued copy, and not the table in memory, so a name that
// getLocalGnameByGid made up and nobody saved is missing here.
KRMsgManager::Dictionary KRMsgManager::getLocalGnameDic() {
  auto& c = *groupCaches_;
  std::lock_guard lock(c.mutex);
  c.syncAccountLocked();
  return c.readDictionary(kr_msg_manager_group_caches::fileIn(c.root, kGroupNameFileName));
}

// Returns the stored name or makes one from the members. The lock is held throughout, and
// getTempGroupNameByGid takes it again through the member table, which needs the mutex to be
// recursive.
std::string KRMsgManager::getLocalGnameByGid(const std::string& groupId) {
  auto& c = *groupCaches_;
  std::lock_guard lock(c.mutex);
  c.syncAccountLocked();
  if (!c.names) c.names = c.readDictionary(kr_msg_manager_group_caches::fileIn(c.root, kGroupNameFileName));
  const std::string* stored = kr_msg_manager_group_caches::textAt(*c.names, groupId);
  std::string name = stored ? *stored : std::string();
  // The placeholder is tried again for a temporary group, since it may have been stored before any
  // member was known. A group of another category that really bears this name keeps it.
  if (name.empty() || (name == kTempGroupChatName && isTempGroup(groupId))) {
    name = getTempGroupNameByGid(groupId);
    (*c.names)[groupId] = name;  // written with the next save
  }
  return name;
}

// Joins the names of up to three members other than the signed-in user. Each name goes in front,
// so for members a, b, c, d in this order the result is c, b, a with the separator between them,
// and d is left out.
std::string KRMsgManager::getTempGroupNameByGid(const std::string& groupId) {
  KRMsgManager& manager = shareInstance();
  auto table = manager.getLocalGcvsByGid(groupId);
  // Happens for an empty group id; an unknown group gives an empty table and reaches the same
  // placeholder at the end.
  if (!table) return std::string(kTempGroupChatName);
  // A stable order: the group's uid list, then members missing from it.
  std::vector<std::string> order = manager.getLocalGcvsKeysByGid(groupId);
  for (const auto& [uid, entry] : *table)
    if (std::find(order.begin(), order.end(), uid) == order.end()) order.push_back(uid);
  const std::string me = signedInUid();
  std::string text;
  int others = 0;
  for (const auto& uid : order) {
    auto it = table->find(uid);
    // A uid can be listed without an entry, as a deleted member is taken out of the table and not
    // out of the list.
    if (it == table->end() || !it->second.asDictionary()) continue;
    const kr_msg_manager_group_caches::Dictionary& entry = *it->second.asDictionary();
    const std::string* id = kr_msg_manager_group_caches::textAt(entry, kMemberIdKey);
    if (id && *id == me) continue;
    // Counted after the signed-in user has been skipped, so the three places go to others.
    if (++others > 3) break;
    const std::string* real = kr_msg_manager_group_caches::textAt(entry, kMemberRealNameKey);
    const std::string* name = kr_msg_manager_group_caches::textAt(entry, kMemberNameKey);
    // The real name wins when it is not empty, then the plain name. A member with neither still
    // takes one of the three places, with an empty text.
    std::string shown = real && !real->empty() ? *real : name ? *name : std::string();
    text = shown + std::string(kTempGroupNameSeparator) + text;
  }
  if (text.empty()) return std::string(kTempGroupChatName);
  // Every name was followed by a separator, so exactly one is left over at the end.
  return text.substr(0, text.size() - kTempGroupNameSeparator.size());
}

// An empty name is ignored and does not clear a stored one. An unchanged name returns before the
// save, so repeated updates from the server cost no file write.
void KRMsgManager::setLocalGcvsNameByGid(const std::string& groupId, const Text& name) {
  if (!name || name->empty()) return;
  {
    auto& c = *groupCaches_;
    std::lock_guard lock(c.mutex);
    c.syncAccountLocked();
    if (!c.names) c.names = c.readDictionary(kr_msg_manager_group_caches::fileIn(c.root, kGroupNameFileName));
    const std::string* stored = kr_msg_manager_group_caches::textAt(*c.names, groupId);
    if (stored && *stored == *name) return;
    (*c.names)[groupId] = *name;
  }
  saveGnameDic();
}

void KRMsgManager::setLocalGcvsNameByGids(const std::vector<GroupPtr>& groups) {
  {
    auto& c = *groupCaches_;
    std::lock_guard lock(c.mutex);
    c.syncAccountLocked();
    // Loaded before the merge, so that the save below writes the names of all groups and not just
    // of those passed in.
    if (!c.names) c.names = c.readDictionary(kr_msg_manager_group_caches::fileIn(c.root, kGroupNameFileName));
    for (const auto& group : groups) {
      // Groups without an id or a name are skipped and keep what is stored for them.
      if (!group || !group->groupId() || !group->name() || group->name()->empty()) continue;
      (*c.names)[*group->groupId()] = *group->name();
    }
  }
  saveGnameDic();
}

void KRMsgManager::saveGnameDic() {
  auto& c = *groupCaches_;
  std::lock_guard lock(c.mutex);
  c.syncAccountLocked();
  if (!c.names) return;  // nothing read, nothing changed
  // Writes the whole table, so names made up by getLocalGnameByGid since the last save go out with
  // it.
  c.queueWrite(base::PlistValue(*c.names), kr_msg_manager_group_caches::fileIn(c.root, kGroupNameFileName));
}

// ---- Member tables -------------------------------------------------------------------------------

std::string KRMsgManager::getGroupCvsInfoPath() {
  std::string root = kr_msg_manager_group_caches::accountRoot(signedInUid());
  if (root.empty()) return {};
  std::string dir = kr_msg_manager_group_caches::fileIn(root, kGroupCvsFolder);
  base::file::createDirectories(dir);
  return dir;
}

// Gives "" also for a group id that is not a plain file name, so callers have to test the path
// before using it.
std::string KRMsgManager::getLocalGcvsPathByGid(const std::string& groupId) {
  return kr_msg_manager_group_caches::groupFileIn(kr_msg_manager_group_caches::accountRoot(signedInUid()), kGroupCvsFolder, groupId, true);
}

std::string KRMsgManager::getGroupCvsKeyInfosP() {
  std::string root = kr_msg_manager_group_caches::accountRoot(signedInUid());
  if (root.empty()) return {};
  std::string dir = kr_msg_manager_group_caches::fileIn(root, kGroupCvsKeysFolder);
  base::file::createDirectories(dir);
  return dir;
}

std::string KRMsgManager::getGCvsKeyInfoByGid(const std::string& groupId) {
  return kr_msg_manager_group_caches::groupFileIn(kr_msg_manager_group_caches::accountRoot(signedInUid()), kGroupCvsKeysFolder, groupId, true);
}

std::string KRMsgManager::getGroupCvsKeyInfos() {
  return kr_msg_manager_group_caches::fileIn(kr_msg_manager_group_caches::accountRoot(signedInUid()), kDeprecatedGroupCvsKeysFileName);
}

// Deletes the single file that getGroupCvsKeyInfos names; the uid lists are read from one file for
// each group in the keys folder.
void KRMsgManager::removeDeprecatedFile() {
  std::string path = getGroupCvsKeyInfos();
  if (!path.empty() && base::file::exists(path)) base::file::remove(path);
}

// Runs `read` on the group's table in place, under the lock, and returns false without calling it
// for an empty id. The callback must not keep the reference, nor start another read: a nested call
// may trim the very table it is looking at.
bool KRMsgManager::readLocalGcvs(const std::string& groupId, const std::function<void(const Dictionary&)>& read) {
  if (groupId.empty()) return false;
  auto& c = *groupCaches_;
  std::lock_guard lock(c.mutex);
  c.syncAccountLocked();
  // Trimmed before the requested table is looked up, so that table cannot be among those removed
  // before `read` sees it. The map is sorted, so the ones dropped have the lowest group ids as
  // text, not the longest unused; a dropped table is read again on its next use.
  if (c.members.size() > kMaxCachedMemberTables) {
    auto end = c.members.begin();
    std::advance(end, kTrimmedMemberTables);
    c.members.erase(c.members.begin(), end);
  }
  read(c.memberTableLocked(groupId));
  return true;
}

// An independent copy for callers that need the table after the lock. Empty just for an empty
// group id; a group nobody stored gives an empty dictionary.
std::optional<KRMsgManager::Dictionary> KRMsgManager::getLocalGcvsByGid(const std::string& groupId) {
  std::optional<Dictionary> copy;
  readLocalGcvs(groupId, [&](const Dictionary& table) { copy = table; });
  return copy;
}

std::vector<std::string> KRMsgManager::getLocalGcvsKeysByGid(const std::string& groupId) {
  if (groupId.empty()) return {};
  auto& c = *groupCaches_;
  std::lock_guard lock(c.mutex);
  c.syncAccountLocked();
  return c.memberKeysLocked(groupId);
}

// Replaces a group's members with the list. The records are read here and merged later on the
// write queue, so a reader right after this call may still see the old table.
void KRMsgManager::setLocalGcvsByGid(const std::string& groupId, const std::vector<UserPtr>& list) {
  std::vector<kr_msg_manager_group_caches::MemberFields> fields;
  fields.reserve(list.size());
  for (const auto& user : list)
    if (user) fields.push_back(kr_msg_manager_group_caches::fieldsOf(*user));
  std::string owner;
  {
    std::lock_guard lock(groupCaches_->mutex);
    groupCaches_->syncAccountLocked();
    // Remembers whose tables the list belongs to, because the merge may run after another account
    // has signed in.
    owner = groupCaches_->uid;
  }
  // Merged on the write queue, so stores of one group finish in call order.
  groupCaches_->writeQueue->async([caches = groupCaches_, groupId, owner, fields = std::move(fields)] {
    std::lock_guard lock(caches->mutex);
    // Without this check the old account's members would go into the new account's table and
    // files.
    if (caches->uid != owner) return;  // the account changed meanwhile
    const bool everyone = groupId == kAllMembersGroupId;
    // An empty list does not replace, so a reply without members leaves the stored ones. The table
    // for all members gathers people from many groups, so it is added to and not emptied either.
    caches->mergeLocked(groupId, fields, !fields.empty() && !everyone);
    // The gathered table is not written from here, nor is its uid list.
    if (everyone) return;
    caches->writeMembersLocked(groupId);
    caches->writeMemberKeysLocked(groupId);
  });
}

// Adds or updates members and removes nobody. Unlike setLocalGcvsByGid it merges before returning,
// so the next read sees the change; just the file writes are queued.
void KRMsgManager::updateLocalGcvsByGid(const std::string& groupId, const std::vector<UserPtr>& list) {
  std::vector<kr_msg_manager_group_caches::MemberFields> fields;
  for (const auto& user : list)
    if (user && user->uid && !user->uid->empty()) fields.push_back(kr_msg_manager_group_caches::fieldsOf(*user));
  auto& c = *groupCaches_;
  std::lock_guard lock(c.mutex);
  c.syncAccountLocked();
  c.mergeLocked(groupId, fields, false);
  if (groupId == kAllMembersGroupId) return;
  c.writeMembersLocked(groupId);
  c.writeMemberKeysLocked(groupId);
}

// Stores one member in the group and also in the table for all members, where a user can be looked
// up without knowing a shared group.
void KRMsgManager::setGroupMemberToLocalGcvs(const UserPtr& member, const std::string& groupId) {
  if (!member || !member->uid || member->uid->empty()) return;
  kr_msg_manager_group_caches::MemberFields fields = kr_msg_manager_group_caches::fieldsOf(*member);
  auto& c = *groupCaches_;
  std::lock_guard lock(c.mutex);
  c.syncAccountLocked();
  auto store = [&](const std::string& gid) {
    kr_msg_manager_group_caches::Dictionary& table = c.memberTableLocked(gid);
    kr_msg_manager_group_caches::Dictionary entry;
    // Starts from the stored entry, so fields this record lacks are kept.
    if (const kr_msg_manager_group_caches::Dictionary* stored = kr_msg_manager_group_caches::dictAt(table, fields.uid)) entry = *stored;
    kr_msg_manager_group_caches::fillEntry(entry, fields);
    // fillEntry skips an absent nickname, so a removed one has to be erased here or the old one
    // would stay.
    if (fields.groupNickNameCleared) entry.erase(std::string(kMemberGroupNickNameKey));
    table[fields.uid] = std::move(entry);
    c.writeMembersLocked(gid);
  };
  store(groupId);
  // The check keeps a call for the table of all members from storing and writing the same entry
  // twice.
  if (groupId != kAllMembersGroupId) store(std::string(kAllMembersGroupId));
}

// Takes the member out of this group alone; the entry in the table for all members stays, so the
// name can still be shown for old messages.
void KRMsgManager::deleteGroupMemberFromLocalGcvs(const std::string& uid, const std::string& groupId) {
  if (uid.empty() || groupId.empty()) return;
  auto& c = *groupCaches_;
  std::lock_guard lock(c.mutex);
  c.syncAccountLocked();
  kr_msg_manager_group_caches::Dictionary& table = c.memberTableLocked(groupId);
  table.erase(uid);
  std::string path = kr_msg_manager_group_caches::groupFileIn(c.root, kGroupCvsFolder, groupId, true);
  {
    // Written at once; a queued older copy must not land after it.
    std::lock_guard pendingLock(c.pendingMutex);
    // With the pending entry gone, the queued task finds no copy of its own and returns without
    // writing. It also makes later reads go to the file written below instead of the older copy.
    c.pending.erase(path);
  }
  kr_msg_manager_group_caches::writeValue(base::PlistValue(table), path);
}

namespace kr_msg_manager_group_caches {

// The shared lookup behind the getSender functions. An unknown member or an empty group id gives
// an empty text; a known member without the key gives nullopt, or an empty text when
// emptyWhenMissingKey is set. So nullopt means that the member is there but this value is not.
KRMsgManager::Text memberText(const std::string& uid, const std::string& groupId, std::string_view key,
                              bool emptyWhenMissingKey) {
  // Read in place: a lookup per chat row must not copy the whole table.
  KRMsgManager::Text text = std::string();
  KRMsgManager::shareInstance().readLocalGcvs(groupId, [&](const Dictionary& table) {
    const Dictionary* entry = dictAt(table, uid);
    if (!entry) return;
    const std::string* value = textAt(*entry, key);
    if (value)
      text = *value;
    else if (!emptyWhenMissingKey)
      text = std::nullopt;
  });
  return text;
}

}  // namespace kr_msg_manager_group_caches

KRMsgManager::Text KRMsgManager::getSenderUserNameBy(const std::string& uid, const std::string& groupId) {
  return kr_msg_manager_group_caches::memberText(uid, groupId, kMemberNameKey, false);
}

KRMsgManager::Text KRMsgManager::getSenderUserNickNameBy(const std::string& uid, const std::string& groupId) {
  // Reads the stored real name, although the caller asks for a nickname; getSenderUserNameBy reads
  // the plain name.
  return kr_msg_manager_group_caches::memberText(uid, groupId, kMemberRealNameKey, false);
}

KRMsgManager::Text KRMsgManager::getSenderUserMarknameBy(const std::string& uid, const std::string& groupId) {
  return kr_msg_manager_group_caches::memberText(uid, groupId, kMemberMarkKey, false);
}

KRMsgManager::Text KRMsgManager::getSenderUserGroupNicknameBy(const std::string& uid, const std::string& groupId) {
  // The one getter that gives an empty text for a missing key, so a member without a group
  // nickname looks the same as an unknown member.
  return kr_msg_manager_group_caches::memberText(uid, groupId, kMemberGroupNickNameKey, true);
}

KRMsgManager::Text KRMsgManager::getSenderUserAvatarBy(const std::string& uid, const std::string& groupId) {
  return kr_msg_manager_group_caches::memberText(uid, groupId, kMemberAvatarKey, false);
}

// Copies one entry and not the whole table; empty when the group or the member is unknown.
std::optional<KRMsgManager::Dictionary> KRMsgManager::getMemberFromGroup(const std::string& uid,
                                                                        const std::string& groupId) {
  std::optional<Dictionary> member;
  shareInstance().readLocalGcvs(groupId, [&](const Dictionary& table) {
    if (const Dictionary* entry = kr_msg_manager_group_caches::dictAt(table, uid)) member = *entry;
  });
  return member;
}

std::string KRMsgManager::getGroupChatAvatarPathBy(const std::string& groupId) {
  std::string root = kr_msg_manager_group_caches::accountRoot(signedInUid());
  if (root.empty()) return {};
  // The name is checked with its extension, and the folder is made so that a caller can write the
  // picture at once.
  return kr_msg_manager_group_caches::groupFileIn(root, kGroupAvatarFolder, groupId + ".jpg", true);
}

// ---- System accounts -----------------------------------------------------------------------------

std::string KRMsgManager::sysUserPath() {
  return PathHelper::documentDirectoryPathWithName(std::nullopt) + "/" + std::string(kSysUserFileName);
}

std::string KRMsgManager::sysUserPathRes() {
  return base::Sandbox::bundlePath() + "/" + std::string(kSysUserFileName);
}

// Stores one account record under its id, replacing an older record as a whole instead of merging
// the two. A record that is not an object or has no id is ignored.
void KRMsgManager::saveSysUser(const nlohmann::json& record) {
  if (!record.is_object()) return;
  const auto* id = base::json::find(record, "id");
  std::string key = id ? base::json::toString(*id) : std::string();
  if (key.empty()) return;
  kr_msg_manager_group_caches::Dictionary entry;
  for (const auto& [k, v] : record.items())
    if (!v.is_null()) entry[k] = base::PlistValue::fromJson(v);
  base::PlistValue copy;
  {
    std::lock_guard lock(groupCaches_->sysMutex);
    kr_msg_manager_group_caches::Dictionary& table = groupCaches_->sysUsersLocked();
    table[key] = std::move(entry);
    // Copied under the lock and queued after it, so the file gets a consistent table even when
    // another record is saved meanwhile.
    copy = base::PlistValue(table);
  }
  // Goes to the documents folder even when the table came from the bundle, whose file is left as
  // shipped.
  groupCaches_->queueWrite(std::move(copy), sysUserPath());
}

// The first call loads the table, so shipped accounts are found before anything was saved. The
// record is turned back to JSON while the lock is held, which makes the result independent of
// later changes.
std::optional<nlohmann::json> KRMsgManager::sysUserFromLocal(const std::string& id) {
  std::lock_guard lock(groupCaches_->sysMutex);
  const kr_msg_manager_group_caches::Dictionary& table = groupCaches_->sysUsersLocked();
  auto it = table.find(id);
  if (it == table.end()) return std::nullopt;
  return it->second.toJson();
}

}  // namespace parlix
