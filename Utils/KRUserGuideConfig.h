#pragma once
// Which first-use guides the person has seen or acted on. Per account: flags
// in the property list "userGuideConfig" of the account folder. Per
// installation: one user-defaults key per screen guide, whose value "YES"
// means the guide has been shown.
//
// Main thread; the shared instance is made under a lock.

#include <memory>
#include <string>
#include <string_view>

#include "platform/base/PropertyList.h"

namespace parlix {

class KRUserGuideConfig {
 public:
  static constexpr std::string_view kFileName = "userGuideConfig";
  static constexpr std::string_view kAddContactsGuideKey = "hasActionForAddContctsGuideInMainMsgVc";
  static constexpr std::string_view kLikeToFeedGuideKey = "hasLikeWithChatToFeedGuideInChatMsgVc";
  static constexpr std::string_view kShownValue = "YES";

  // The signed-in account's instance, loaded from its file (empty when there
  // is none). Another account signed in since gets its own.
  static KRUserGuideConfig& shareInstance();
  // Drops the shared instance; the next account loads its own file.
  static void logout();

  bool hasActionForAddContctsGuideInMainMsgVc() const;
  void setHasActionForAddContctsGuideInMainMsgVc(bool value);
  bool hasLikeWithChatToFeedGuideInChatMsgVc() const;
  // Writes the file only when the value changes.
  void setHasLikeWithChatToFeedGuideInChatMsgVc(bool value);
  // Writes the flags to the account file atomically.
  bool saveToPersistence();

  // Whether the screen guide under `key` is still to be shown.
  static bool newPeopleGuideShowForVcType(std::string_view key);
  static void setNewGuideShowYES(std::string_view key);

  const base::PlistValue::Dictionary& guideConfigDic() const { return guideConfigDic_; }
  const std::string& filePath() const { return path_; }

  explicit KRUserGuideConfig(std::string accountFolder);

 private:
  bool flag(std::string_view key) const;

  std::string folder_;
  std::string path_;
  base::PlistValue::Dictionary guideConfigDic_;
};

}  // namespace parlix
