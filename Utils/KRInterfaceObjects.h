#pragma once
// What an interface file with several top-level views builds: the views in
// file order. A file with one top-level view may build that view itself.

#include <memory>
#include <string_view>
#include <vector>

#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/View.h"

namespace parlix {

class KRInterfaceObjects : public ui::Responder {
 public:
  std::string className() const override { return "KRInterfaceObjects"; }
  std::vector<std::shared_ptr<ui::View>> topLevelViews;
};

// The index-th top-level view of the interface as T; null when the file is
// unknown, has fewer views or the view is of another type.
template <class T>
std::shared_ptr<T> loadTopLevelView(std::string_view interfaceName, size_t index = 0) {
  auto built = ui::InterfaceRegistry::shared().build(interfaceName);
  if (auto objects = std::dynamic_pointer_cast<KRInterfaceObjects>(built)) {
    if (index >= objects->topLevelViews.size()) return nullptr;
    return std::dynamic_pointer_cast<T>(objects->topLevelViews[index]);
  }
  if (index != 0) return nullptr;
  return std::dynamic_pointer_cast<T>(built);
}

}  // namespace parlix
