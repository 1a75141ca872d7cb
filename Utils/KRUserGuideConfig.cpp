/*
 * Keeps first-use flags in two places. Account flags are loaded from a property list into a
 * dictionary when the instance is made, read from that dictionary, and written back as a whole by
 * the setters. The shared instance belongs to one account folder and is made anew when the folder
 * differs. Screen guides bypass the instance and go straight to the user defaults.
 */
#include "Utils/KRUserGuideConfig.h"

#include "Engine/KorvaleEngine.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/base/SharedInstance.h"
#include "platform/base/UserDefaults.h"

namespace parlix {
namespace kr_user_guide_config {

base::SharedInstance<KRUserGuideConfig>& slot() {
  static auto& s = base::SharedInstance<KRUserGuideConfig>::forProcess();
  return s;
}

std::string currentAccountFolder() { return KorvaleEngine::shareInstance().getCurrentAccoutDocDirectory(); }

}  // namespace kr_user_guide_config

// Doesn't fail: with no path, no file or unreadable content the flags start out empty. After
// unreadable content the next save replaces the file with the flags set since.
KRUserGuideConfig::KRUserGuideConfig(std::string accountFolder) : folder_(std::move(accountFolder)) {
  path_ = base::file::appendPathComponent(folder_, kFileName).value_or("");
  if (path_.empty() || !base::file::exists(path_)) return;
  auto stored = base::PropertyList::readFile(path_);
  if (const auto* dictionary = stored ? stored->asDictionary() : nullptr) guideConfigDic_ = *dictionary;
  else PLX_LOG_WARN("guide flags unreadable, starting empty");
}

// Asks for the account folder on each call, so a change of account is noticed without logout().
// The slot owns the instance; don't hold on to the reference across logout() or a change of
// account.
KRUserGuideConfig& KRUserGuideConfig::shareInstance() {
  const std::string folder = kr_user_guide_config::currentAccountFolder();
  auto& s = kr_user_guide_config::slot();
  auto instance = s.get([&] { return std::make_shared<KRUserGuideConfig>(folder); });
  if (instance->folder_ != folder) {
    s.reset();
    instance = s.get([&] { return std::make_shared<KRUserGuideConfig>(folder); });
  }
  return *instance;
}

void KRUserGuideConfig::logout() { kr_user_guide_config::slot().reset(); }

// Accepts a boolean or a number, so a stored 1 reads as true and 0 as false. A missing key or a
// value of another type reads as false.
bool KRUserGuideConfig::flag(std::string_view key) const {
  auto it = guideConfigDic_.find(key);
  if (it == guideConfigDic_.end()) return false;
  if (auto b = it->second.asBool()) return *b;
  if (auto n = it->second.asNumber()) return *n != 0;
  return false;
}

bool KRUserGuideConfig::hasActionForAddContctsGuideInMainMsgVc() const { return flag(kAddContactsGuideKey); }

void KRUserGuideConfig::setHasActionForAddContctsGuideInMainMsgVc(bool value) {
  // Saves even when the value is unchanged, unlike the setter for the like flag.
  guideConfigDic_[std::string(kAddContactsGuideKey)] = value;
  saveToPersistence();
}

bool KRUserGuideConfig::hasLikeWithChatToFeedGuideInChatMsgVc() const { return flag(kLikeToFeedGuideKey); }

void KRUserGuideConfig::setHasLikeWithChatToFeedGuideInChatMsgVc(bool value) {
  // A missing key also reads as false, so without the count() check a first explicit false would
  // not be stored.
  if (guideConfigDic_.count(kLikeToFeedGuideKey) && flag(kLikeToFeedGuideKey) == value) return;
  guideConfigDic_[std::string(kLikeToFeedGuideKey)] = value;
  saveToPersistence();
}

// False means nothing was written. The setters ignore the result, so after a failure the new value
// still holds in memory for as long as this instance lives.
bool KRUserGuideConfig::saveToPersistence() {
  if (path_.empty()) return false;
  base::Error error;
  if (!base::PropertyList::writeFile(base::PlistValue(guideConfigDic_), path_, base::PlistFormat::Xml, &error)) {
    PLX_LOG_WARN("guide flags not saved: {}", error.description);
    return false;
  }
  return true;
}

bool KRUserGuideConfig::newPeopleGuideShowForVcType(std::string_view key) {
  auto value = base::UserDefaults::standard().objectForKey(key);
  const std::string* text = value ? value->asString() : nullptr;
  // True means still to be shown. Just the exact string "YES" counts as shown; a missing key or a
  // value that isn't a string leaves the guide pending.
  return !(text && *text == kShownValue);
}

void KRUserGuideConfig::setNewGuideShowYES(std::string_view key) {
  base::UserDefaults::standard().setObject(base::PlistValue(kShownValue), key);
}

}  // namespace parlix
