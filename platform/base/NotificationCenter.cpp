/*
 * Keeps a list of handlers registered by name and optional sender, and calls the matching ones on
 * the posting thread. One mutex guards the entries, the token counter and the alive flags, and it
 * is released before a handler runs. A post first copies shared pointers to the matching handlers
 * and flags, then checks each flag just before its call, so a removal made meanwhile still takes
 * effect.
 */
#include "platform/base/NotificationCenter.h"

namespace parlix::base {

NotificationCenter& NotificationCenter::defaultCenter() {
  // Never destroyed: shared managers remove their observers from their own
  // destructors, which may run after this would have been torn down at exit.
  static NotificationCenter* center = new NotificationCenter;
  return *center;
}

uint64_t NotificationCenter::addObserver(const void* observer, std::string name, const void* sender,
                                         Handler handler) {
  std::lock_guard lock(mutex_);
  uint64_t token = nextToken_++;
  // Handler and flag are shared so that a post in progress can still use both after this entry has
  // been erased.
  entries_.push_back({token, observer, std::move(name), sender,
                      std::make_shared<Handler>(std::move(handler)), std::make_shared<bool>(true)});
  return token;
}

void NotificationCenter::removeObserver(uint64_t token) {
  std::lock_guard lock(mutex_);
  // The flag is cleared as well as the entry erased, because a running post looks only at the
  // flags it has copied.
  std::erase_if(entries_, [&](Entry& e) {
    if (e.token != token) return false;
    *e.alive = false;
    return true;
  });
}

void NotificationCenter::removeObserver(const void* observer) {
  // Observer-less registrations store null, so a null argument would otherwise remove all of them.
  if (!observer) return;
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](Entry& e) {
    if (e.observer != observer) return false;
    *e.alive = false;
    return true;
  });
}

void NotificationCenter::removeObserver(const void* observer, std::string_view name, const void* sender) {
  if (!observer) return;
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](Entry& e) {
    // A null sender matches registrations for the name whatever sender they filter on.
    if (e.observer != observer || e.name != name || (sender && e.sender != sender)) return false;
    *e.alive = false;
    return true;
  });
}

void NotificationCenter::post(std::string_view name, const void* sender, nlohmann::json userInfo,
                              std::any object) {
  post(Notification{std::string(name), sender, std::move(object), std::move(userInfo)});
}

void NotificationCenter::post(const Notification& notification) {
  std::vector<std::pair<std::shared_ptr<Handler>, std::shared_ptr<bool>>> targets;
  {
    std::lock_guard lock(mutex_);
    for (auto& e : entries_) {
      if (e.name != notification.name) continue;
      // A post with a null sender reaches only the entries that have no sender filter.
      if (e.sender && e.sender != notification.sender) continue;
      targets.emplace_back(e.handler, e.alive);
    }
  }
  // Handlers run without the lock so that they may observe, remove and post.
  for (auto& [handler, alive] : targets) {
    bool stillThere;
    {
      std::lock_guard lock(mutex_);
      stillThere = *alive;
    }
    // Calling an empty std::function would throw, so an empty handler is skipped.
    if (stillThere && *handler) (*handler)(notification);
  }
}

size_t NotificationCenter::observerCount() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace parlix::base
