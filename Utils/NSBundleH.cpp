/*
 * Looks for the voice folder once per process and keeps the answer, found or not, in a shared
 * record that later calls read.
 */
#include "Utils/NSBundleH.h"

#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/base/Sandbox.h"

namespace parlix {

namespace ns_bundle_h {
struct Found {
  std::once_flag once;
  std::optional<std::string> folder;
};
std::mutex& slotMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<Found>& slot() {
  static std::shared_ptr<Found> s = std::make_shared<Found>();
  return s;
}
}  // namespace ns_bundle_h

std::optional<std::string> NSBundleH::asdkBundleAt(const std::optional<std::string>& bundle) {
  std::shared_ptr<ns_bundle_h::Found> found;
  {
    // The lock covers just the pointer copy, so the disk check runs outside it. The copy keeps the
    // record alive if a reset swaps it meanwhile.
    std::lock_guard lock(ns_bundle_h::slotMutex());
    found = ns_bundle_h::slot();
  }
  std::call_once(found->once, [&] {
    const std::string inside = bundle.value_or(base::Sandbox::bundlePath());
    const auto folder = std::filesystem::path(inside) / (std::string(kVoiceBundleName) + "." + kVoiceBundleExtension);
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) found->folder = folder.string();
  });
  return found->folder;
}

void NSBundleH::resetForTesting() {
  std::lock_guard lock(ns_bundle_h::slotMutex());
  // A once_flag can't be rearmed, so a fresh record takes the old one's place.
  ns_bundle_h::slot() = std::make_shared<ns_bundle_h::Found>();
}

}  // namespace parlix
