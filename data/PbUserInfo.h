#pragma once
// One phone number of a phone-book person, as the friend-finding screens list
// it and the phone-book match sends it. Kept in keyed archives under the keys
// "1" (name), "2" (its pinyin), "3" (number) and "4" (record id).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Engine/Common/KRCommonUtils.h"

namespace parlix {

namespace base {
class KeyedArchiver;
class KeyedUnarchiver;
}  // namespace base

class PbUserInfo {
 public:
  static constexpr std::string_view kNameKey = "1";
  static constexpr std::string_view kPinyinKey = "2";
  static constexpr std::string_view kPhoneKey = "3";
  static constexpr std::string_view kRecordIdKey = "4";

  PbUserInfo() = default;
  static std::shared_ptr<PbUserInfo> make(const KRCommonUtils::PbPhoneContact& contact);

  const std::optional<std::string>& name() const { return name_; }
  // Also sets the pinyin.
  void setName(std::optional<std::string> name);
  const std::optional<std::string>& pinyinOfName() const { return pinyinOfName_; }

  // -1 this record first, 1 the other first, 0 equal: a pinyin before none,
  // one beginning with a letter before others, then case-insensitively; two
  // records without pinyin compare their names.
  int compareByPinyinOfName(const PbUserInfo& other) const;

  void encodeWithCoder(base::KeyedArchiver& coder) const;
  static std::shared_ptr<PbUserInfo> initWithCoder(const base::KeyedUnarchiver& coder);

  // The digits and "+" of the number.
  std::optional<std::string> phoneNUm;
  int32_t recordId = 0;
  bool selected = false;
  bool invited = false;

 private:
  std::optional<std::string> name_;
  std::optional<std::string> pinyinOfName_;
};

}  // namespace parlix
