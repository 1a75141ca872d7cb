#pragma once
// A Weibo friend as the friend-finding screens list it.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace parlix {

class WbUserInfo {
 public:
  const std::optional<std::string>& name() const { return name_; }
  // Also sets the pinyin.
  void setName(std::optional<std::string> name);
  const std::optional<std::string>& pinyinOfName() const { return pinyinOfName_; }

  // Fills every field from a Weibo user object ("name", "profile_image_url",
  // "id", "gender", "avatar_large"); a missing key clears its field. Anything
  // that is not an object is ignored.
  void setValueWithJsonDic(const nlohmann::json& dict);

  // As PbUserInfo's, two records without pinyin comparing their uids.
  int compareByPinyinOfName(const WbUserInfo& other) const;

  std::optional<std::string> profileUrl;
  std::optional<std::string> uid;
  std::optional<std::string> gender;
  std::optional<std::string> avatarLarge;
  bool selected = false;
  bool invited = false;

 private:
  std::optional<std::string> name_;
  std::optional<std::string> pinyinOfName_;
};

}  // namespace parlix
