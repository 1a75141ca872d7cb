/*
 * Fills a user record from a JSON object and orders records by pinyin. Names go through setName,
 * which keeps the pinyin in step for the comparison.
 */
#include "data/WbUserInfo.h"

#include <nlohmann/json.hpp>

#include "Engine/Common/PinyinUtils.h"
#include "Engine/Model/KRRecordValues.h"
#include "platform/base/Json.h"

namespace parlix {

namespace wb_user_info {

std::optional<std::string> textOf(const nlohmann::json& dict, std::string_view key) {
  // A missing key and a JSON null both give nullopt; other values, strings or not, are turned into
  // text by description.
  const auto* value = base::json::find(dict, key);
  if (!value || value->is_null()) return std::nullopt;
  return base::json::description(*value);
}

}  // namespace wb_user_info

void WbUserInfo::setName(std::optional<std::string> name) {
  name_ = std::move(name);
  pinyinOfName_ = PinyinUtils::Unicode2Pinyin(name_.value_or(""));
}

void WbUserInfo::setValueWithJsonDic(const nlohmann::json& dict) {
  // Anything but an object leaves the record as it was, whereas an object lacking a key clears
  // that field.
  if (!dict.is_object()) return;
  setName(wb_user_info::textOf(dict, "name"));
  profileUrl = wb_user_info::textOf(dict, "profile_image_url");
  uid = wb_user_info::textOf(dict, "id");
  gender = wb_user_info::textOf(dict, "gender");
  avatarLarge = wb_user_info::textOf(dict, "avatar_large");
}

int WbUserInfo::compareByPinyinOfName(const WbUserInfo& other) const {
  // Without pinyin to compare, the uid is the fallback here, not the name.
  if (auto decided = record::compareEmptyPinyins(pinyinOfName_, other.pinyinOfName_, uid.value_or(""),
                                                 other.uid.value_or("")))
    return *decided;
  return record::compareNonEmptyPinyins(*pinyinOfName_, *other.pinyinOfName_);
}

}  // namespace parlix
