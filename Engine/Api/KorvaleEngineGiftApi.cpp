/*
 * Turns gift, currency and payment calls into requests. Each operation collects its fields in a
 * temporary KRApiFields and ends the chain with get or post, which receives this engine, a path
 * and the tag. The bool from that last call is returned unchanged. Scene numbers are translated to
 * names first, through giftSceneName. Arguments are not checked for range here, so counts, pages
 * and amounts go out as the caller gave them.
 */
#include "Engine/Api/KorvaleEngineGiftApi.h"

#include "Engine/Api/KRApiFields.h"

namespace parlix {

// The returned views point at string literals, so they stay valid for the whole run and need no
// owner. A result is given for any number; there is no failure value to check for.
std::string_view KorvaleEngineGiftApi::giftSceneName(int32_t scene, bool groups) {
  switch (scene) {
    case 1:
      return "private_chat";
    case 2:
      return "group_chat";
    case 3:
      return "group_union_chat";
    case 4:
      return "dine_together";
    case 5:
      // `groups` matters only for this scene; the other numbers give the same name for both
      // callers.
      return groups ? "common" : "temporary_chat";
    // Takes 0, negative numbers and 6 upwards. A new scene number is therefore sent as "common",
    // with no sign of failure, until it gets a case of its own.
    default:
      return "common";
  }
}

bool KorvaleEngineGiftApi::getAllGiftWithScene(int32_t scene, int32_t tag) {
  return KRApiFields().text("scene", giftSceneName(scene, false)).get(*this, "/gift/all", tag, nullptr);
}

bool KorvaleEngineGiftApi::getAllGiftGroupWithScene(int32_t scene, int32_t tag) {
  return KRApiFields().text("scene", giftSceneName(scene, true)).get(*this, "/gift/group/all", tag, nullptr);
}

bool KorvaleEngineGiftApi::getGiftsWith(const std::string& groupId, int32_t tag) {
  // Shares its path with getAllGiftWithScene; the request differs by carrying "gid" in place of
  // "scene".
  return KRApiFields().text("gid", groupId).get(*this, "/gift/all", tag, nullptr);
}

bool KorvaleEngineGiftApi::getSingleGiftWith(const std::string& giftId, int32_t tag) {
  return KRApiFields().text("id", giftId).get(*this, "/gift/get", tag, nullptr);
}

bool KorvaleEngineGiftApi::sendGiftTO(const std::string& toUid, const std::string& giftId, int32_t count,
                                      const std::optional<std::string>& groupId, int32_t tag) {
  // The group id is left out when it is absent, and the other four fields are always added. The
  // scene is a fixed text, so giftSceneName is not involved.
  return KRApiFields()
      .text("to_uid", toUid)
      .text("gift_id", giftId)
      .integer("count", count)
      .text("scene", "common")
      .optionalText("group_id", groupId)
      .post(*this, "/gift/user/send", tag, nullptr);
}

bool KorvaleEngineGiftApi::getGiftInfoWithUid(const std::optional<std::string>& uid, const std::string& giftClass,
                                              int32_t page, int32_t count, int32_t tag) {
  // An absent or empty uid is left out, while class, page and count are still sent: uid "" with
  // "receive", 1 and 4 gives just those three.
  return KRApiFields()
      .optionalText("uid", uid)
      .text("class", giftClass)
      .integer("page", page)
      .integer("count", count)
      .get(*this, "/gift/user/info", tag, nullptr);
}

bool KorvaleEngineGiftApi::getGiftHistoryWithClass(const std::string& giftClass, int32_t page, int32_t count,
                                                   int32_t tag) {
  return KRApiFields()
      .text("class", giftClass)
      .integer("page", page)
      .integer("count", count)
      .get(*this, "/gift/user/history", tag, nullptr);
}

bool KorvaleEngineGiftApi::getGivingGiftForMeGiverListWithPage(int32_t page, int32_t count, int32_t tag) {
  return KRApiFields().integer("page", page).integer("count", count).get(*this, "/gift/user/send_users", tag,
                                                                          nullptr);
}

bool KorvaleEngineGiftApi::getGiftValueWithUID(const std::optional<std::string>& uid, int32_t tag) {
  // Without a uid the request carries no fields at all.
  return KRApiFields().optionalText("uid", uid).get(*this, "/gift/user/rank", tag, nullptr);
}

bool KorvaleEngineGiftApi::getCurrencyProductfeesWithType(int32_t paymentType, int32_t tag) {
  return KRApiFields().integer("payment_type", paymentType).get(*this, "/payment/currency/productfees", tag,
                                                                 nullptr);
}

bool KorvaleEngineGiftApi::getMyAccountWith(int32_t tag) {
  return KRApiFields().get(*this, "/currency/account/get", tag, nullptr);
}

bool KorvaleEngineGiftApi::rechargeCurrencyWithUid(const std::string& uid, const std::string& orderId,
                                                   int32_t amount, int32_t tag, base::Error* /*error*/) {
  // The order id and the amount are passed on as they are, with no conversion of units, so the
  // caller must supply the amount in the form the request needs.
  return KRApiFields()
      .text("uid", uid)
      .text("order_id", orderId)
      .integer("amount", amount)
      .post(*this, "/currency/recharge/buy", tag, nullptr);
}

bool KorvaleEngineGiftApi::getProductFees(int32_t tag, uint32_t productType) {
  // The field is spelled "productType" here but "payment_type" in the currency list above; the
  // spelling is part of the request, so making them uniform would change what is sent.
  return KRApiFields().integer("productType", productType).get(*this, "/payment/productfees", tag, nullptr);
}

bool KorvaleEngineGiftApi::validateProductReceipt(int32_t tag, uint32_t productType, const std::string& productId,
                                                  const std::string& priceId, const std::string& receipt) {
  // The overloads are told apart by their arguments: this one takes a product type and id as well.
  // It sends the price as "priceId".
  return KRApiFields()
      .integer("productType", productType)
      .text("productId", productId)
      .text("priceId", priceId)
      .text("receipt", receipt)
      .post(*this, "/payment/ios/validate", tag, nullptr);
}

bool KorvaleEngineGiftApi::validateProductReceipt(int32_t tag, const std::string& priceId,
                                                  const std::string& receipt) {
  // The price travels as "price_id" here, and to a different path than in the overload above, so
  // the two bodies can't be merged by simply dropping fields.
  return KRApiFields()
      .text("price_id", priceId)
      .text("receipt", receipt)
      .post(*this, "/payment/currency/ios/validate", tag, nullptr);
}

bool KorvaleEngineGiftApi::groupPayExpiredTimeWithGroupId(const std::string& groupId, const std::string& uid,
                                                          int32_t tag, base::Error* /*error*/) {
  return KRApiFields().text("gid", groupId).text("uid", uid).get(*this, "/group/pay/expired", tag, nullptr);
}

}  // namespace parlix
