#pragma once
// The messages a chat table shows, oldest first, with an index of their local
// and server ids kept up to date by every change of the list, so asking
// whether a message is shown costs a lookup, not a walk over thousands of
// rows. Reads like a vector of rows; main thread only.
//
// A server id is taken when a row comes in. A row that has none yet (an own
// message still sending) is looked at again on each lookup until it has one;
// a row whose id is replaced later is told with `serverIdChanged`.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace parlix {

class KRMsgItemInfo;

class ChatShownMessages {
 public:
  using MsgPtr = std::shared_ptr<KRMsgItemInfo>;
  using const_iterator = std::vector<MsgPtr>::const_iterator;
  using const_reverse_iterator = std::vector<MsgPtr>::const_reverse_iterator;

  // Whether the message carries a server id two messages can be matched by.
  static bool hasServerId(const KRMsgItemInfo& m);

  ChatShownMessages() = default;
  ChatShownMessages(const ChatShownMessages& other) : ChatShownMessages() { assign(other.rows_); }
  ChatShownMessages& operator=(const ChatShownMessages& other);
  ChatShownMessages(ChatShownMessages&&) = default;
  ChatShownMessages& operator=(ChatShownMessages&&) = default;
  ChatShownMessages& operator=(std::vector<MsgPtr> rows);
  ChatShownMessages& operator=(std::initializer_list<MsgPtr> rows);

  operator const std::vector<MsgPtr>&() const { return rows_; }
  const std::vector<MsgPtr>& rows() const { return rows_; }

  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  const MsgPtr& front() const { return rows_.front(); }
  const MsgPtr& back() const { return rows_.back(); }
  const MsgPtr& operator[](size_t i) const { return rows_[i]; }
  const MsgPtr& at(size_t i) const { return rows_.at(i); }
  const_iterator begin() const { return rows_.begin(); }
  const_iterator end() const { return rows_.end(); }
  const_reverse_iterator rbegin() const { return rows_.rbegin(); }
  const_reverse_iterator rend() const { return rows_.rend(); }

  void clear();
  void push_back(MsgPtr m);
  const_iterator insert(const_iterator pos, const_iterator first, const_iterator last);
  const_iterator insert(const_iterator pos, std::vector<MsgPtr>&& rows);
  const_iterator erase(const_iterator pos);
  template <class Pred>
  size_t eraseIf(Pred pred) {
    std::vector<MsgPtr> kept;
    kept.reserve(rows_.size());
    for (auto& m : rows_)
      if (!pred(std::as_const(m))) kept.push_back(std::move(m));
    const size_t removed = rows_.size() - kept.size();
    if (removed != 0) assign(std::move(kept));
    else rows_ = std::move(kept);
    return removed;
  }

  // Shown under its server id if it has one, else under its local id: the
  // test the table has always made for repeated copies.
  bool contains(const KRMsgItemInfo& msg) const;
  bool hasLocalId(uint64_t msgId) const { return localIds_.count(msgId) != 0; }
  // The row's server id was replaced after it came in.
  void serverIdChanged(const KRMsgItemInfo& row);

 private:
  struct Indexed {
    int count = 0;
    std::string serverId;  // empty: none when it came in
  };
  void assign(std::vector<MsgPtr> rows);
  void add(const MsgPtr& m);
  void remove(const MsgPtr& m);
  void addServerId(const std::string& id);
  void removeServerId(const std::string& id);
  // Takes in the server ids that rows without one have got since.
  void settle() const;

  std::vector<MsgPtr> rows_;
  std::unordered_map<uint64_t, int> localIds_;
  mutable std::unordered_map<std::string, int> serverIds_;
  mutable std::unordered_map<const KRMsgItemInfo*, Indexed> records_;
  mutable std::vector<const KRMsgItemInfo*> unsettled_;
};

}  // namespace parlix
