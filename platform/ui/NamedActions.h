#pragma once
// Operations named by text ("delete:", "copy:", a row's "openProfile"), for
// menus and rows that refer to what they do by name.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace parlix::ui {

class NamedActions {
 public:
  using Action = std::function<void()>;

  void set(std::string name, Action action);
  void remove(std::string_view name);
  bool has(std::string_view name) const;
  // False when no action has that name.
  bool perform(std::string_view name) const;
  std::vector<std::string> names() const;
  bool empty() const { return actions_.empty(); }

 private:
  std::map<std::string, Action, std::less<>> actions_;
};

}  // namespace parlix::ui
