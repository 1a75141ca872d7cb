#pragma once
// Interface files: a name ("ConversationCell") maps to a builder that makes
// the object with its outlets in code.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/Responder.h"

namespace parlix::ui {

class InterfaceRegistry {
 public:
  using Builder = std::function<std::shared_ptr<Responder>()>;

  static InterfaceRegistry& shared();

  // Replaces a builder registered under the same name.
  void registerBuilder(std::string name, Builder builder);
  void unregisterBuilder(std::string_view name);
  bool has(std::string_view name) const;
  // A new object, or null when the name is unknown or the builder gives none.
  std::shared_ptr<Responder> build(std::string_view name) const;
  void clear() { builders_.clear(); }

 private:
  std::map<std::string, Builder, std::less<>> builders_;
};

// The interface's object as T; null when missing or of another type.
template <class T>
std::shared_ptr<T> loadInterface(std::string_view name) {
  return std::dynamic_pointer_cast<T>(InterfaceRegistry::shared().build(name));
}

}  // namespace parlix::ui
