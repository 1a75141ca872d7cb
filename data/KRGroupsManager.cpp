/*
 * Keeps the signed-in user's list of groups, merging three sources: the file of the last save, the
 * service's list, and single changes made while either was being read. Login starts the file read
 * and, if the connection is up, a refresh; each later authentication refreshes again. Results are
 * built off the main thread and applied on it, guarded by generation_ against a change of account
 * and by changes_ against stale lists. Listeners and the message manager hear of the outcome.
 * Attention lists, recently chosen groups and the poll for unread feeds are kept alongside, with
 * files in the account's directory.
 */
#include "data/KRGroupsManager.h"

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "data/KRMsgManager.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/PropertyList.h"
#include "platform/base/SharedInstance.h"
#include "sdk/Core/YondaSDK.h"

namespace parlix {

namespace kr_groups_manager {

using base::PlistValue;
using GroupPtr = KRGroupsManager::GroupPtr;

// The slot is looked up once and the reference kept, so creating and purging the manager work on
// the same holder.
base::SharedInstance<KRGroupsManager>& sharedSlot() {
  static auto& slot = base::SharedInstance<KRGroupsManager>::forProcess();
  return slot;
}

// The id as text, whether the service sent a number or a string. A missing or null gid gives an
// empty string, which then finds no kept record unless one has an empty id.
std::string groupIdOf(const nlohmann::json& dict) {
  const auto* gid = base::json::find(dict, "gid");
  return gid && !gid->is_null() ? base::json::toString(*gid) : std::string();
}

// A record built from a kept dictionary (or its JSON text); null for anything else.
GroupPtr groupFromStored(const PlistValue& entry) {
  nlohmann::json dict;
  if (entry.asDictionary()) {
    dict = entry.toJson();
  } else if (const std::string* text = entry.asString()) {
    dict = base::json::parse(*text).value_or(nullptr);
  }
  // Text that does not parse and entries of other types leave dict null, and JSON text may also
  // hold an array or a number; this one test refuses them all.
  if (!dict.is_object()) return nullptr;
  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupInfoByDic(dict);
  return group;
}

// A kept dictionary as a file entry: a dictionary when the property list can
// hold it, else its JSON text (a null inside, say), which reading accepts too.
PlistValue storedForm(const nlohmann::json& dict) {
  PlistValue value = PlistValue::fromJson(dict);
  if (base::PropertyList::isWritable(value)) return value;
  return PlistValue(base::json::write(dict));
}

// An empty path means there is no account directory, so nothing is written. A failed write is
// logged and not reported to the caller.
void writeFile(const PlistValue& value, const std::string& path) {
  if (path.empty()) return;
  base::Error error;
  if (!base::PropertyList::writeFile(value, path, base::PlistFormat::Xml, &error))
    PLX_LOG_WARN("cannot write a groups file: {}", error.description);
}

}  // namespace kr_groups_manager

// --- Shared instance -----------------------------------------------------------------------------

KRGroupsManager& KRGroupsManager::shareInstance() { return *shareInstancePtr(); }

std::shared_ptr<KRGroupsManager> KRGroupsManager::shareInstancePtr() {
  bool created = false;
  auto manager = kr_groups_manager::sharedSlot().get([] { return std::make_shared<KRGroupsManager>(); }, &created);
  // Registered on creation alone, so later calls leave whatever manager the engine services hold
  // by then.
  if (created) EngineServices::setGroupsManager(manager);
  return manager;
}

void KRGroupsManager::purgeSharedInstance() {
  std::shared_ptr<KRGroupsManager> old = kr_groups_manager::sharedSlot().reset();
  // Cleared only while it still points at the purged manager; one set in its place stays.
  if (old && EngineServices::groupsManager() == old) EngineServices::setGroupsManager(nullptr);
}

KRGroupsManager::KRGroupsManager()
    : listeners_(std::make_unique<KRWeakArray<KRGroupsManagerListener>>()),
      writeQueue_(base::SerialQueue::make("groupsFiles")) {}

// The timer and the background observer capture the manager weakly, so they do not keep it alive
// and may still be registered when it is destroyed without a logout.
KRGroupsManager::~KRGroupsManager() {
  if (groupFeedUnreadNumTimer_) groupFeedUnreadNumTimer_->invalidate();
  if (backgroundObservation_) base::NotificationCenter::defaultCenter().removeObserver(backgroundObservation_);
}

// --- Account -------------------------------------------------------------------------------------

void KRGroupsManager::login() {
  // Callbacks remember the generation they were started in. Raising it here and in logout makes
  // answers and file reads still under way for the previous session drop out when they arrive.
  ++generation_;
  // Must be cleared before loadLocalGroups, since a true value left from the last session would
  // make the file's list be thrown away.
  refreshApplied_ = false;
  publicGroupsWritten_.reset();
  allGroups_.clear();
  addedAt_.clear();
  removedAt_.clear();
  // A fresh array, so a listener added before login is not told of anything afterwards and has to
  // be added again.
  listeners_ = std::make_unique<KRWeakArray<KRGroupsManagerListener>>();
  auto engine = KorvaleEngine::shareInstancePtr();
  // With the connection already up, the refresh is sent at once; otherwise the list is fetched
  // when onyondaAuth reports success.
  if (engine && engine->ruZoduInstance() && engine->ruZoduInstance()->isRunning()) refreshGroupsWithFinish(nullptr);
  if (engine) engine->addNoTagYondaDelegate(shared_from_this());
  loadLocalGroups();
  loadAttentions();
  // A second login without a logout between them keeps the one observer, so entering the
  // background saves once.
  if (!backgroundObservation_) {
    std::weak_ptr<KRGroupsManager> weak = weak_from_this();
    backgroundObservation_ = base::NotificationCenter::defaultCenter().addObserver(
        this, std::string(kDidEnterBackgroundNotification), nullptr, [weak](const base::Notification&) {
          if (auto self = weak.lock()) self->appDidEnterBackground();
        });
  }
}

void KRGroupsManager::logout() {
  ++generation_;
  stopPoll();
  // Set directly and not through the setter, which would start the poll again and tell the
  // listeners.
  groupFeedTimelineUnreadEvent_ = false;
  allGroups_.clear();
  addedAt_.clear();
  removedAt_.clear();
  listeners_->removeAllObjects();
  hasApplyGroupIds_.clear();
  if (auto engine = KorvaleEngine::shareInstancePtr()) engine->removeNoTagYondaDelegate(shared_from_this());
  if (backgroundObservation_) {
    base::NotificationCenter::defaultCenter().removeObserver(backgroundObservation_);
    backgroundObservation_ = 0;
  }
}

void KRGroupsManager::addListener(const std::shared_ptr<KRGroupsManagerListener>& listener) {
  listeners_->addObject(listener);
}

void KRGroupsManager::removeListener(const std::shared_ptr<KRGroupsManagerListener>& listener) {
  listeners_->removeObject(listener.get());
}

// Walks a copy of the listeners, so a callback may add or remove listeners, or even log in and
// replace the array, without upsetting the loop.
template <typename Fn>
void KRGroupsManager::tellListeners(Fn&& fn) {
  for (const auto& listener : listeners_->copy()) fn(*listener);
}

// The list is copied first, so a listener that changes the groups from its callback does not alter
// what the following listeners are given.
void KRGroupsManager::tellReset() {
  auto groups = allGroups_;
  tellListeners([&](KRGroupsManagerListener& l) { l.groupsManagerReset(groups); });
}

void KRGroupsManager::postFixChatRoomType() {
  base::NotificationCenter::defaultCenter().post(kFixChatRoomTypeNotification);
}

// --- The list ------------------------------------------------------------------------------------

kr_groups_manager::GroupPtr KRGroupsManager::getGroupInfoByGid(const std::string& groupId) {
  // Returns the listed record itself and not a copy: a change made through it shows in the list.
  // Records without an id never match.
  auto groups = allGroups_;
  for (const auto& g : groups)
    if (g->groupId() && *g->groupId() == groupId) return g;
  return nullptr;
}

int KRGroupsManager::groupsNumExceptTemp() const {
  return static_cast<int>(std::count_if(allGroups_.begin(), allGroups_.end(), [](const kr_groups_manager::GroupPtr& g) {
    return g->cat1() != KRGroupInfo::kCatTempGroupChat;
  }));
}

int KRGroupsManager::getNormalPublicGroups() const {
  return static_cast<int>(std::count_if(allGroups_.begin(), allGroups_.end(), [](const kr_groups_manager::GroupPtr& g) {
    return g->cat1() == KRGroupInfo::kCatPublicGroup && g->cat2 == 0;
  }));
}

// finish gets true on failure and false once the new list is in place. It is not called at all
// when the account changes or the manager goes away before the answer is applied, so a caller must
// not wait on it without end.
void KRGroupsManager::refreshGroupsWithFinish(FinishBlock finish) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) {
    if (finish) finish(true);
    return;
  }
  std::weak_ptr<KRGroupsManager> weak = weak_from_this();
  const uint64_t generation = generation_;
  // The count of local changes at the moment of asking. Whatever is added or removed while the
  // request runs gets a higher number and outranks the answer.
  const uint64_t asked = changes_;
  int32_t tag = engine->getConnectTag();
  // The block is registered under the tag before the request goes out, so that no answer can
  // arrive without a receiver.
  engine->addOnAppServiceBlock(
      [weak, generation, asked, finish](int32_t, const std::optional<nlohmann::json>& reply,
                                        const std::optional<base::Error>&) {
        auto self = weak.lock();
        if (!self || self->generation_ != generation) return;
        const nlohmann::json* list = nullptr;
        // reply is dereferenced only past this check, which therefore has to report an error for
        // an absent reply too.
        if (!KorvaleEngine::getErrorMsgWithReponseDic(reply)) {
          const auto* result = base::json::find(*reply, "result");
          const auto* groups = result ? base::json::find(*result, "groups") : nullptr;
          if (groups && groups->is_array()) list = groups;
        }
        if (!list) {
          // A failed request, or an answer without a list: keep what we have.
          if (finish) finish(true);
          return;
        }
        // The records are built off the main thread from copies of the kept dictionaries.
        std::map<std::string, nlohmann::json> known;
        // Dictionaries are copied here on purpose: the records themselves may be changed by other
        // calls while the worker reads.
        for (const auto& g : self->allGroups_)
          if (g->groupId() && !g->contectDic().is_null()) known.emplace(*g->groupId(), g->contectDic());
        base::globalQueue().async([weak, generation, asked, finish, entries = *list, known = std::move(known)] {
          auto built = std::make_shared<std::vector<kr_groups_manager::GroupPtr>>();
          for (const auto& entry : entries) {
            if (!entry.is_object()) continue;
            auto group = std::make_shared<KRGroupInfo>();
            auto old = known.find(kr_groups_manager::groupIdOf(entry));
            // The kept dictionary goes in first and the service's entry after it, so where both
            // carry a value the service's is applied last.
            if (old != known.end()) group->setGroupInfoByDic(old->second);
            group->setGroupInfoByDic(entry);
            built->push_back(std::move(group));
          }
          base::mainQueue().async([weak, generation, asked, finish, built] {
            auto self = weak.lock();
            // Checked a second time, because a logout or another login may have happened while the
            // records were being built.
            if (!self || self->generation_ != generation) return;
            // Has to run before the assignment below, as it reads the groups added meanwhile from
            // the old allGroups_.
            self->keepChangesSince(asked, *built);
            self->allGroups_ = std::move(*built);
            self->refreshApplied_ = true;
            self->tryToGetGroupFeedUnreadNum();
            // Set before the notification and the listeners, so code that reacts to either already
            // sees the list as loaded.
            self->groupsHasLoaded_ = true;
            self->postFixChatRoomType();
            self->tellReset();
            if (finish) finish(false);
            self->saveLocalGroups();
          });
        });
      },
      tag);
  base::Error error;
  if (!engine->groupListWithShowType(kGroupListShowType, tag, &error))
    PLX_LOG_WARN("group list request not sent: {}", error.description);  // the block hears of it
}

// Asks the service about one group and brings the list in line with the answer: a role of 0 takes
// a listed group out, another role adds an unlisted one. On an error or an answer without a
// dictionary the list stays as it is.
void KRGroupsManager::checkGroupWithGid(const Text& groupId) {
  if (!groupId) return;
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  std::weak_ptr<KRGroupsManager> weak = weak_from_this();
  const uint64_t generation = generation_;
  const std::string gid = *groupId;
  int32_t tag = engine->getConnectTag();
  engine->addOnAppServiceBlock(
      [weak, generation, gid](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto self = weak.lock();
        if (!self || self->generation_ != generation) return;
        if (KorvaleEngine::getErrorMsgWithReponseDic(reply)) return;
        const auto* result = base::json::find(*reply, "result");
        if (!result || !result->is_object()) return;
        if (auto listed = self->getGroupInfoByGid(gid)) {
          listed->setGroupInfoByDic(*result);
          if (listed->role() == 0) self->removeGroupWithGroupId(gid);
          return;
        }
        auto group = std::make_shared<KRGroupInfo>();
        group->setGroupInfoByDic(*result);
        if (group->role() != 0) self->addGroupInfo(group);
      },
      tag);
  base::Error error;
  if (!engine->groupGetShowWithGroupId(gid, kGroupCheckShowType, kGroupCheckCount, tag, &error))
    PLX_LOG_WARN("group check not sent: {}", error.description);
}

// Puts the record in place of the one with the same id, keeping its position, or at the end. A
// group without an id matches nothing, so it is appended on each call and gets no change number.
void KRGroupsManager::addGroupInfo(const kr_groups_manager::GroupPtr& group) {
  if (!group) return;
  auto same = std::find_if(allGroups_.begin(), allGroups_.end(), [&](const kr_groups_manager::GroupPtr& g) {
    return group->groupId() && g->groupId() == group->groupId();
  });
  if (same != allGroups_.end()) {
    *same = group;  // one record per group
  } else {
    allGroups_.push_back(group);
  }
  if (group->groupId()) {
    // An id stands in at most one of addedAt_ and removedAt_: adding clears the removal and
    // removing clears the addition, so the latest action decides in keepChangesSince.
    addedAt_[*group->groupId()] = ++changes_;
    removedAt_.erase(*group->groupId());
  }
  auto& messages = KRMsgManager::shareInstance();
  const std::string gid = group->groupId().value_or("");
  messages.setLocalGroupCat(group, gid);
  messages.setLocalGcvsNameByGid(gid, group->name());
  tellReset();
}

// Corrects a list that was asked for when changes_ stood at since. For example, with since 4, a
// group removed as change 5 is erased from the list although the answer still names it, and one
// added as change 5 is appended if the answer lacks it. Changes numbered 4 or lower are taken as
// known to the answer.
void KRGroupsManager::keepChangesSince(uint64_t since, std::vector<GroupPtr>& list) const {
  std::erase_if(list, [&](const GroupPtr& g) {
    if (!g || !g->groupId()) return false;
    auto removed = removedAt_.find(*g->groupId());
    return removed != removedAt_.end() && removed->second > since;
  });
  for (const auto& group : allGroups_) {
    if (!group || !group->groupId()) continue;
    auto added = addedAt_.find(*group->groupId());
    if (added == addedAt_.end() || added->second <= since) continue;
    // If the answer already names the added group, its record from the answer is used and the
    // local one is dropped.
    const bool listed = std::any_of(list.begin(), list.end(), [&](const GroupPtr& g) { return g && g->groupId() == group->groupId(); });
    if (!listed) list.push_back(group);
  }
}

void KRGroupsManager::updateGroupInfo(const kr_groups_manager::GroupPtr& group) {
  kr_groups_manager::GroupPtr listed = group && group->groupId() ? getGroupInfoByGid(*group->groupId()) : nullptr;
  // A group that is not listed, or has no id, is not added here, yet the listeners are still told
  // to reset.
  if (!listed) {
    tellReset();
    return;
  }
  const nlohmann::json& given = group->contectDic();
  if (!given.is_object() || given.empty()) return;
  // Keys present only in the stored dictionary do not count as a change. Passing the listed record
  // itself compares it with itself, so no reset follows; edits should come in a separate record.
  const nlohmann::json& stored = listed->contectDic();
  bool changed = false;
  for (const auto& [key, value] : given.items()) {
    const auto* old = stored.is_object() ? base::json::find(stored, key) : nullptr;
    if (!old || base::json::description(*old) != base::json::description(value)) {
      changed = true;
      break;
    }
  }
  if (!changed) return;
  listed->setGroupInfoByDic(given);
  tellReset();
}

void KRGroupsManager::removeGroupWithGroupId(const std::string& groupId) {
  auto it = std::find_if(allGroups_.begin(), allGroups_.end(),
                         [&](const kr_groups_manager::GroupPtr& g) { return g->groupId() && *g->groupId() == groupId; });
  if (it != allGroups_.end()) allGroups_.erase(it);
  addedAt_.erase(groupId);
  // Noted even if the group was not listed, so that a list already on its way cannot bring it in.
  removedAt_[groupId] = ++changes_;
  tellReset();
}

// --- Attention lists -----------------------------------------------------------------------------

KRGroupsManager::Text KRGroupsManager::getAttentionsByGroupId(const std::string& groupId) const {
  // No value means nothing is kept for the group, while an empty string means a list was set and
  // is empty.
  auto it = attentionDic_.find(groupId);
  return it == attentionDic_.end() ? std::nullopt : Text(it->second);
}

void KRGroupsManager::setAttentionsByGroupId(const std::string& groupId, const Text& attentions) {
  if (groupId.empty()) return;
  attentionDic_[groupId] = attentions.value_or("");
  // Written straight away on the calling thread, unlike the group files, which go through
  // writeQueue_.
  saveAttentions();
  tellListeners([&](KRGroupsManagerListener& l) { l.groupAttentionsChangeForGroup(groupId); });
}

// Joins the uids with commas: entries with uid 30001, an empty uid and 30002 give "30001,30002".
// Anything but an array gives an empty string, which replaces the list kept before.
void KRGroupsManager::setAttentionsByGroupId(const std::string& groupId, const nlohmann::json& attentionArray) {
  if (groupId.empty()) return;
  std::string joined;
  if (attentionArray.is_array()) {
    for (const auto& entry : attentionArray) {
      if (!entry.is_object()) continue;
      const auto* uid = base::json::find(entry, "uid");
      std::string text = uid && !uid->is_null() ? base::json::toString(*uid) : std::string();
      if (text.empty()) continue;
      if (!joined.empty()) joined += ",";
      joined += text;
    }
  }
  // The explicit Text picks the other overload; a plain string would also convert to json and
  // leave the call ambiguous.
  setAttentionsByGroupId(groupId, Text(joined));
}

void KRGroupsManager::loadAttentions() {
  // Cleared before reading, so a missing or unreadable file leaves no lists of a previous account
  // behind.
  attentionDic_.clear();
  auto value = base::PropertyList::readFile(fileInAccount(kAttentionFileName));
  if (!value || !value->asDictionary()) return;
  for (const auto& [gid, uids] : *value->asDictionary())
    if (const std::string* text = uids.asString()) attentionDic_[gid] = *text;
}

void KRGroupsManager::saveAttentions() {
  base::PlistValue::Dictionary dict;
  for (const auto& [gid, uids] : attentionDic_) dict[gid] = uids;
  kr_groups_manager::writeFile(base::PlistValue(std::move(dict)), fileInAccount(kAttentionFileName));
}

// --- Recently chosen groups ----------------------------------------------------------------------

std::vector<kr_groups_manager::GroupPtr> KRGroupsManager::getChangePublicGroups() {
  std::vector<kr_groups_manager::GroupPtr> groups;
  const std::string path = fileInAccount(kPublicGroupsFileName);
  std::vector<std::string> texts;
  // The last written texts are used in place of the file, whose write may still be waiting in the
  // queue. The path is compared too, so texts of one account are not returned for another.
  if (publicGroupsWritten_ && publicGroupsWritten_->first == path) {
    texts = publicGroupsWritten_->second;
  } else if (auto value = base::PropertyList::readFile(path); value && value->asArray()) {
    for (const auto& entry : *value->asArray())
      if (const std::string* text = entry.asString()) texts.push_back(*text);
  }
  for (const auto& text : texts)
    if (auto group = kr_groups_manager::groupFromStored(base::PlistValue(text))) groups.push_back(std::move(group));
  return groups;
}

// Moves the group to the front without a duplicate: choosing B with A, B, C kept gives B, A, C.
// The whole list is then rewritten.
void KRGroupsManager::addSaveChangePublicGroups(const kr_groups_manager::GroupPtr& group) {
  if (!group) return;
  auto groups = getChangePublicGroups();
  auto same = std::find_if(groups.begin(), groups.end(),
                           [&](const kr_groups_manager::GroupPtr& g) { return g->groupId() == group->groupId(); });
  if (same != groups.end()) groups.erase(same);
  groups.insert(groups.begin(), group);
  std::vector<std::string> texts;
  base::PlistValue::Array entries;
  for (const auto& g : groups) {
    if (!g->contectDic().is_object()) continue;
    texts.push_back(base::json::write(g->contectDic()));
    entries.emplace_back(texts.back());
  }
  const std::string path = fileInAccount(kPublicGroupsFileName);
  // Set before the write is queued, so a second choice made right after this one builds on it and
  // not on the old file. The entries hold their own copies, so the texts can be moved.
  publicGroupsWritten_.emplace(path, std::move(texts));
  writeQueue_->async([value = base::PlistValue(std::move(entries)), path] { kr_groups_manager::writeFile(value, path); });
}

void KRGroupsManager::removeApplyGroupId(const std::string& groupId) {
  if (hasApplyGroupIds_.empty() || groupId.empty()) return;
  hasApplyGroupIds_.erase(groupId);
}

// --- Unread group feeds --------------------------------------------------------------------------

void KRGroupsManager::setGroupFeedTimelineUnreadEvent(bool unread) {
  // Setting the same value again neither touches the poll nor tells the listeners.
  if (unread == groupFeedTimelineUnreadEvent_) return;
  groupFeedTimelineUnreadEvent_ = unread;
  // Once something is unread there is nothing more to ask for, so polling rests until the mark is
  // cleared.
  if (unread) {
    stopPoll();
  } else {
    tryToGetGroupFeedUnreadNum();
  }
  tellListeners([](KRGroupsManagerListener& l) { l.groupFeedTimelineUnreadEventChangeWithGid(std::nullopt); });
}

void KRGroupsManager::tryToGetGroupFeedUnreadNum() {
  // Safe to call after every refresh: a running timer is kept, so there is one poll at a time.
  if (groupFeedTimelineUnreadEvent_ || groupFeedUnreadNumTimer_) return;
  std::weak_ptr<KRGroupsManager> weak = weak_from_this();
  groupFeedUnreadNumTimer_ = base::Timer::scheduled(kUnreadFeedPollInterval, true, [weak](base::Timer&) {
    if (auto self = weak.lock()) self->getGroupFeedUnreadNum();
  });
}

void KRGroupsManager::stopPoll() {
  if (!groupFeedUnreadNumTimer_) return;
  groupFeedUnreadNumTimer_->invalidate();
  // Dropping the pointer matters as much as stopping the timer, since tryToGetGroupFeedUnreadNum
  // takes a held timer for a running poll.
  groupFeedUnreadNumTimer_.reset();
}

void KRGroupsManager::getGroupFeedUnreadNum() {
  std::vector<std::string> ids;
  // Temporary group chats are left out; with no other groups, no request is sent.
  for (const auto& g : allGroups_)
    if (g->cat1() != KRGroupInfo::kCatTempGroupChat && g->groupId()) ids.push_back(*g->groupId());
  if (ids.empty()) return;
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  std::weak_ptr<KRGroupsManager> weak = weak_from_this();
  const uint64_t generation = generation_;
  int32_t tag = engine->getConnectTag();
  engine->addOnAppServiceBlock(
      [weak, generation](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto self = weak.lock();
        if (!self || self->generation_ != generation) return;
        if (KorvaleEngine::getErrorMsgWithReponseDic(reply)) return;
        const auto* result = base::json::find(*reply, "result");
        if (!result || !result->is_array() || result->empty()) return;
        // Only the first element of the result is read. A count above 0 sets the mark, which in
        // turn stops the poll; a missing count is taken as nothing unread.
        const auto* count = base::json::find((*result)[0], "unread_count");
        self->setGroupFeedTimelineUnreadEvent(count && base::json::toInt64(*count) > 0);
      },
      tag);
  engine->groupStatusesGetUnreadFeedsNumWithGroupIds(ids, true, tag);
}

// --- Files ---------------------------------------------------------------------------------------

std::string KRGroupsManager::getStorePath() const {
  auto engine = KorvaleEngine::shareInstancePtr();
  return engine ? engine->getCurrentAccoutDocDirectory() : std::string();
}

std::string KRGroupsManager::fileInAccount(std::string_view name) const {
  std::string root = getStorePath();
  // Stays empty without an account directory, so that callers skip the file and do not build a
  // path at the root of the disk.
  return root.empty() ? std::string() : root + "/" + std::string(name);
}

void KRGroupsManager::loadLocalGroups() {
  std::string path = fileInAccount(kGroupsFileName);
  if (path.empty()) return;
  std::weak_ptr<KRGroupsManager> weak = weak_from_this();
  const uint64_t generation = generation_;
  const uint64_t asked = changes_;
  // Behind any queued write of the same file.
  writeQueue_->async([weak, generation, asked, path] {
    auto value = base::PropertyList::readFile(path);
    if (!value || !value->asArray()) return;
    auto built = std::make_shared<std::vector<kr_groups_manager::GroupPtr>>();
    for (const auto& entry : *value->asArray())
      if (auto group = kr_groups_manager::groupFromStored(entry)) built->push_back(std::move(group));
    base::mainQueue().async([weak, generation, asked, built] {
      auto self = weak.lock();
      if (!self || self->generation_ != generation) return;
      // The file read and the refresh run side by side in login, and either may finish first.
      if (self->refreshApplied_) return;  // the service's list is newer than the file
      self->keepChangesSince(asked, *built);
      self->allGroups_ = std::move(*built);
      self->groupsHasLoaded_ = true;
      self->postFixChatRoomType();
      self->tellReset();
    });
  });
}

// Entries and path are taken now, so a change of account before the queue gets to the write cannot
// mix one account's groups into another's file. The message manager is updated directly, without
// waiting for the write.
void KRGroupsManager::saveLocalGroups() {
  base::PlistValue::Array entries;
  for (const auto& g : allGroups_)
    if (g->contectDic().is_object()) entries.push_back(kr_groups_manager::storedForm(g->contectDic()));
  writeQueue_->async([value = base::PlistValue(std::move(entries)), path = fileInAccount(kGroupsFileName)] {
    kr_groups_manager::writeFile(value, path);
  });
  auto& messages = KRMsgManager::shareInstance();
  messages.setLocalGcvsNameByGids(allGroups_);
  messages.setLocalGroupsCat(allGroups_);
}

// The queue is serial, so the empty task returns after all writes queued before it. It must not be
// called from that queue, which would then wait for itself.
void KRGroupsManager::flushWritesForTesting() { writeQueue_->sync([] {}); }

// --- Engine callbacks ----------------------------------------------------------------------------

void KRGroupsManager::onyondaAuth(YondaSDK*, const nlohmann::json&, const Err& error) {
  if (!error) refreshGroupsWithFinish(nullptr);
}

// Adding, updating or removing a single group does not write the file, so this save keeps such
// changes made since the last refresh.
void KRGroupsManager::appDidEnterBackground() { saveLocalGroups(); }

}  // namespace parlix
