/*
 * Keeps the rows a chat shows together with counts of their local and server ids, so that contains
 * can answer without walking the rows. Changes to the rows go through add and remove, which keep
 * the counts in step. records_ notes under which server id each record was counted, and records
 * without one wait in unsettled_ until settle, run by contains, finds that they have received it.
 */
#include "chat/ChatShownMessages.h"

#include <algorithm>

#include "Engine/Model/KRMsgItemInfo.h"

namespace parlix {

// An id of fewer than two characters counts as none, so a row with "0" is looked up by its local
// id.
bool ChatShownMessages::hasServerId(const KRMsgItemInfo& m) { return m.serMsgId() && m.serMsgId()->size() >= 2; }

ChatShownMessages& ChatShownMessages::operator=(const ChatShownMessages& other) {
  if (this != &other) assign(other.rows_);
  return *this;
}

ChatShownMessages& ChatShownMessages::operator=(std::vector<MsgPtr> rows) {
  assign(std::move(rows));
  return *this;
}

ChatShownMessages& ChatShownMessages::operator=(std::initializer_list<MsgPtr> rows) {
  assign(std::vector<MsgPtr>(rows));
  return *this;
}

void ChatShownMessages::assign(std::vector<MsgPtr> rows) {
  // The indexes hold raw pointers to the old rows, so they are emptied before those rows are let
  // go.
  localIds_.clear();
  serverIds_.clear();
  records_.clear();
  unsettled_.clear();
  rows_ = std::move(rows);
  // Nulls go first, because add dereferences every row.
  std::erase(rows_, nullptr);
  localIds_.reserve(rows_.size());
  serverIds_.reserve(rows_.size());
  records_.reserve(rows_.size());
  for (const auto& m : rows_) add(m);
}

void ChatShownMessages::clear() { assign({}); }

void ChatShownMessages::push_back(MsgPtr m) {
  if (!m) return;
  add(m);
  rows_.push_back(std::move(m));
}

ChatShownMessages::const_iterator ChatShownMessages::insert(const_iterator pos, const_iterator first,
                                                            const_iterator last) {
  // The range is copied before anything is inserted, so it may come from this same list.
  return insert(pos, std::vector<MsgPtr>(first, last));
}

ChatShownMessages::const_iterator ChatShownMessages::insert(const_iterator pos, std::vector<MsgPtr>&& rows) {
  std::erase(rows, nullptr);
  for (const auto& m : rows) add(m);
  return rows_.insert(pos, std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
}

ChatShownMessages::const_iterator ChatShownMessages::erase(const_iterator pos) {
  // The row must leave the indexes while pos is still valid.
  remove(*pos);
  return rows_.erase(pos);
}

bool ChatShownMessages::contains(const KRMsgItemInfo& msg) const {
  // A message with a server id is matched by that id alone, even if its local id is shown.
  if (!hasServerId(msg)) return hasLocalId(msg.msgId);
  settle();
  return serverIds_.count(*msg.serMsgId()) != 0;
}

// Moves a shown record's counts to its new server id. With a record shown twice under "55" that
// now has "56", "55" loses two and "56" gains two. Unknown records are ignored.
void ChatShownMessages::serverIdChanged(const KRMsgItemInfo& row) {
  auto it = records_.find(&row);
  if (it == records_.end()) return;
  Indexed& entry = it->second;
  const std::string now = hasServerId(row) ? *row.serMsgId() : std::string();
  if (now == entry.serverId) return;
  if (entry.serverId.empty()) std::erase(unsettled_, &row);
  else for (int i = 0; i < entry.count; ++i) removeServerId(entry.serverId);
  entry.serverId = now;
  if (now.empty()) unsettled_.push_back(&row);
  else for (int i = 0; i < entry.count; ++i) addServerId(now);
}

void ChatShownMessages::add(const MsgPtr& m) {
  ++localIds_[m->msgId];
  Indexed& entry = records_[m.get()];
  if (entry.count++ > 0) {
    // The same record shown twice counts its server id twice.
    if (!entry.serverId.empty()) addServerId(entry.serverId);
    return;
  }
  if (hasServerId(*m)) {
    entry.serverId = *m->serMsgId();
    addServerId(entry.serverId);
  } else {
    unsettled_.push_back(m.get());
  }
}

void ChatShownMessages::remove(const MsgPtr& m) {
  // Relies on msgId being the same as when the row was added; a count that reaches zero is erased
  // so that lookups find nothing.
  if (auto it = localIds_.find(m->msgId); it != localIds_.end() && --it->second <= 0) localIds_.erase(it);
  auto it = records_.find(m.get());
  if (it == records_.end()) return;
  Indexed& entry = it->second;
  if (!entry.serverId.empty()) removeServerId(entry.serverId);
  // The record is still shown in another row, so its entry stays.
  if (--entry.count > 0) return;
  if (entry.serverId.empty()) std::erase(unsettled_, m.get());
  records_.erase(it);
}

void ChatShownMessages::addServerId(const std::string& id) { ++serverIds_[id]; }

void ChatShownMessages::removeServerId(const std::string& id) {
  if (auto it = serverIds_.find(id); it != serverIds_.end() && --it->second <= 0) serverIds_.erase(it);
}

void ChatShownMessages::settle() const {
  if (unsettled_.empty()) return;
  std::erase_if(unsettled_, [&](const KRMsgItemInfo* row) {
    if (!hasServerId(*row)) return false;
    Indexed& entry = records_[row];
    entry.serverId = *row->serMsgId();
    // Adds the full count at once: a record shown twice before its id arrived adds two, matching
    // the two later removals.
    serverIds_[entry.serverId] += entry.count;
    return true;
  });
}

}  // namespace parlix
