#pragma once
// Gift, currency and payment operations of the engine. Each builds its
// request and hands it to the dispatcher; the reply reaches the completion
// block registered for `tag`. None fills an error out-parameter: the two that
// take one leave it untouched, so an immediate failure reaches the block only.
// Several take the tag first or last, as their callers pass it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Engine/Api/KREngineRequester.h"

namespace parlix {

class KorvaleEngineGiftApi : public virtual KREngineRequester {
 public:
  // The scene names of the gift catalogue: 1 "private_chat", 2 "group_chat",
  // 3 "group_union_chat", 4 "dine_together", 5 "temporary_chat" (the gift
  // list only; gift groups give "common" for it), anything else "common".
  static std::string_view giftSceneName(int32_t scene, bool groups);

  bool getAllGiftWithScene(int32_t scene, int32_t tag);
  bool getAllGiftGroupWithScene(int32_t scene, int32_t tag);
  bool getGiftsWith(const std::string& groupId, int32_t tag);
  bool getSingleGiftWith(const std::string& giftId, int32_t tag);
  // The scene is always "common".
  bool sendGiftTO(const std::string& toUid, const std::string& giftId, int32_t count,
                  const std::optional<std::string>& groupId, int32_t tag);
  bool getGiftInfoWithUid(const std::optional<std::string>& uid, const std::string& giftClass, int32_t page,
                          int32_t count, int32_t tag);
  bool getGiftHistoryWithClass(const std::string& giftClass, int32_t page, int32_t count, int32_t tag);
  bool getGivingGiftForMeGiverListWithPage(int32_t page, int32_t count, int32_t tag);
  // Without a uid: the signed-in user's.
  bool getGiftValueWithUID(const std::optional<std::string>& uid, int32_t tag);
  bool getCurrencyProductfeesWithType(int32_t paymentType, int32_t tag);
  bool getMyAccountWith(int32_t tag);
  bool rechargeCurrencyWithUid(const std::string& uid, const std::string& orderId, int32_t amount, int32_t tag,
                               base::Error* error);
  bool getProductFees(int32_t tag, uint32_t productType);
  // A store purchase of a product.
  bool validateProductReceipt(int32_t tag, uint32_t productType, const std::string& productId,
                              const std::string& priceId, const std::string& receipt);
  // A store purchase of a currency pack.
  bool validateProductReceipt(int32_t tag, const std::string& priceId, const std::string& receipt);
  bool groupPayExpiredTimeWithGroupId(const std::string& groupId, const std::string& uid, int32_t tag,
                                      base::Error* error);
};

}  // namespace parlix
