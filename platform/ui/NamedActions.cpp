/*
 * Maps text names to callbacks and runs them on request; storing an empty callback removes the
 * name, so a name that is present can be performed.
 */
#include "platform/ui/NamedActions.h"

namespace parlix::ui {

void NamedActions::set(std::string name, Action action) {
  if (!action) {
    remove(name);
    return;
  }
  actions_[std::move(name)] = std::move(action);
}

void NamedActions::remove(std::string_view name) {
  auto it = actions_.find(name);
  if (it != actions_.end()) actions_.erase(it);
}

bool NamedActions::has(std::string_view name) const { return actions_.find(name) != actions_.end(); }

bool NamedActions::perform(std::string_view name) const {
  auto it = actions_.find(name);
  if (it == actions_.end()) return false;
  // A copy: the action may replace itself.
  Action action = it->second;
  action();
  return true;
}

// The map is ordered, so the names come out sorted.
std::vector<std::string> NamedActions::names() const {
  std::vector<std::string> out;
  for (auto& [k, v] : actions_) out.push_back(k);
  return out;
}

}  // namespace parlix::ui
