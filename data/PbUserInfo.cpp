/*
 * Builds phone-book entries, orders them by pinyin and moves them through a keyed archive. setName
 * derives the pinyin together with the name, so comparing and encoding use the stored value
 * without converting again.
 */
#include "data/PbUserInfo.h"

#include "Engine/Common/PinyinUtils.h"
#include "Engine/Model/KRRecordValues.h"
#include "platform/base/KeyedArchive.h"

namespace parlix {

std::shared_ptr<PbUserInfo> PbUserInfo::make(const KRCommonUtils::PbPhoneContact& contact) {
  auto info = std::make_shared<PbUserInfo>();
  // An empty contact name is kept as absent, so encodeWithCoder writes no name key for it.
  info->setName(contact.name.empty() ? std::nullopt : std::optional<std::string>(contact.name));
  info->phoneNUm = contact.phoneNUm;
  info->recordId = contact.recordId;
  return info;
}

void PbUserInfo::setName(std::optional<std::string> name) {
  name_ = std::move(name);
  pinyinOfName_ = PinyinUtils::Unicode2Pinyin(name_.value_or(""));
}

int PbUserInfo::compareByPinyinOfName(const PbUserInfo& other) const {
  if (auto decided = record::compareEmptyPinyins(pinyinOfName_, other.pinyinOfName_, name_.value_or(""),
                                                 other.name_.value_or("")))
    return *decided;
  // Both dereferences rely on the helper above having decided every pair in which a pinyin is
  // absent.
  return record::compareNonEmptyPinyins(*pinyinOfName_, *other.pinyinOfName_);
}

void PbUserInfo::encodeWithCoder(base::KeyedArchiver& coder) const {
  if (name_) coder.encodeString(*name_, kNameKey);
  if (pinyinOfName_) coder.encodeString(*pinyinOfName_, kPinyinKey);
  if (phoneNUm) coder.encodeString(*phoneNUm, kPhoneKey);
  coder.encodeInt32(recordId, kRecordIdKey);
}

std::shared_ptr<PbUserInfo> PbUserInfo::initWithCoder(const base::KeyedUnarchiver& coder) {
  auto info = std::make_shared<PbUserInfo>();
  // Fields are set directly, not through setName, so the archived pinyin is restored rather than
  // recomputed. The selected and invited flags are not archived and come back false.
  info->name_ = coder.decodeString(kNameKey);
  info->pinyinOfName_ = coder.decodeString(kPinyinKey);
  info->phoneNUm = coder.decodeString(kPhoneKey);
  info->recordId = coder.decodeInt32(kRecordIdKey).value_or(0);
  return info;
}

}  // namespace parlix
