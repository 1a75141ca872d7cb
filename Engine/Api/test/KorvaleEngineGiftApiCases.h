/*
 * Lists the gift operations as rows that each hold a call and the request expected from it, ready
 * for a runner that supplies the API object, tag and error pointer. Calls take plain arguments,
 * and the expected fields show the text they must turn into. Nearly every row names the absent
 * file, the number 20 and an error rule, because members are filled by position and the rule comes
 * after the other two. The constants at the top keep those positions readable.
 */
#pragma once
// The gift family's operation table: every operation once, with the request
// it must produce.

#include <vector>

#include "Engine/Api/KorvaleEngineGiftApi.h"
#include "Engine/Api/test/ApiCase.h"

namespace parlix::test {

// Scene numbers must be sent as words: 2 becomes "group_chat" and 4 becomes "dine_together", while
// sendGiftTO is given no scene and must send "common". getProductFees uses 4000000000 because it
// fits an unsigned 32-bit integer but not a signed one, where it would turn into -294967296.
inline std::vector<ApiCase<KorvaleEngineGiftApi>> giftApiCases() {
  using F = KorvaleEngineGiftApi;
  using E = base::Error*;
  using T = int32_t;
  // Goes with operations that take no error pointer; their lambdas leave the E parameter unnamed
  // but keep it, so that every row's callable has the same signature.
  const auto none = ErrorRule::NoArgument;
  // For operations that do accept the error pointer; their lambdas name it and pass it on.
  const auto untouched = ErrorRule::Untouched;
  const auto noFile = std::nullopt;
  // The two validateProductReceipt rows pick different overloads by argument: 1u after the tag
  // selects the product form with four fields, a string there selects the currency form with two.
  // Each form has its own path, so a changed argument type could silently call the other one.
  return {
      {"getAllGiftWithScene", [=](F& f, T t, E) { return f.getAllGiftWithScene(2, t); }, "GET", "/gift/all",
       {{"scene", "group_chat"}}, noFile, 20, none},
      {"getAllGiftGroupWithScene", [=](F& f, T t, E) { return f.getAllGiftGroupWithScene(4, t); }, "GET", "/gift/group/all",
       {{"scene", "dine_together"}}, noFile, 20, none},
      {"getGiftsWith", [=](F& f, T t, E) { return f.getGiftsWith("gg1", t); }, "GET", "/gift/all", {{"gid", "gg1"}}, noFile,
       20, none},
      {"getSingleGiftWith", [=](F& f, T t, E) { return f.getSingleGiftWith("gift3", t); }, "GET", "/gift/get",
       {{"id", "gift3"}}, noFile, 20, none},
      {"sendGiftTO", [=](F& f, T t, E) { return f.sendGiftTO("u2", "gift3", 5, "g7", t); }, "POST", "/gift/user/send",
       {{"to_uid", "u2"}, {"gift_id", "gift3"}, {"count", "5"}, {"scene", "common"}, {"group_id", "g7"}}, noFile, 20,
       none},
      {"getGiftInfoWithUid", [=](F& f, T t, E) { return f.getGiftInfoWithUid("u2", "receive", 1, 8, t); }, "GET",
       "/gift/user/info", {{"uid", "u2"}, {"class", "receive"}, {"page", "1"}, {"count", "8"}}, noFile, 20, none},
      {"getGiftHistoryWithClass", [=](F& f, T t, E) { return f.getGiftHistoryWithClass("send", 2, 20, t); }, "GET",
       "/gift/user/history", {{"class", "send"}, {"page", "2"}, {"count", "20"}}, noFile, 20, none},
      {"getGivingGiftForMeGiverListWithPage", [=](F& f, T t, E) { return f.getGivingGiftForMeGiverListWithPage(1, 20, t); },
       "GET", "/gift/user/send_users", {{"page", "1"}, {"count", "20"}}, noFile, 20, none},
      {"getGiftValueWithUID", [=](F& f, T t, E) { return f.getGiftValueWithUID("u2", t); }, "GET", "/gift/user/rank",
       {{"uid", "u2"}}, noFile, 20, none},
      {"getCurrencyProductfeesWithType", [=](F& f, T t, E) { return f.getCurrencyProductfeesWithType(1, t); }, "GET",
       "/payment/currency/productfees", {{"payment_type", "1"}}, noFile, 20, none},
      {"getMyAccountWith", [=](F& f, T t, E) { return f.getMyAccountWith(t); }, "GET", "/currency/account/get",
       nlohmann::json::object(), noFile, 20, none},
      {"rechargeCurrencyWithUid", [=](F& f, T t, E e) { return f.rechargeCurrencyWithUid("u1", "o9", 600, t, e); }, "POST",
       "/currency/recharge/buy", {{"uid", "u1"}, {"order_id", "o9"}, {"amount", "600"}}, noFile, 20, untouched},
      {"getProductFees", [=](F& f, T t, E) { return f.getProductFees(t, 4000000000u); }, "GET", "/payment/productfees",
       {{"productType", "4000000000"}}, noFile, 20, none},
      {"validateProductReceipt of a product",
       [=](F& f, T t, E) { return f.validateProductReceipt(t, 1u, "vip.month", "p12", "UkVDRUlQVA=="); }, "POST",
       "/payment/ios/validate",
       {{"productType", "1"}, {"productId", "vip.month"}, {"priceId", "p12"}, {"receipt", "UkVDRUlQVA=="}}, noFile, 20,
       none},
      {"validateProductReceipt of currency",
       [=](F& f, T t, E) { return f.validateProductReceipt(t, "p3", "UkVDRUlQVA=="); }, "POST",
       "/payment/currency/ios/validate", {{"price_id", "p3"}, {"receipt", "UkVDRUlQVA=="}}, noFile, 20, none},
      {"groupPayExpiredTimeWithGroupId", [=](F& f, T t, E e) { return f.groupPayExpiredTimeWithGroupId("g7", "u1", t, e); },
       "GET", "/group/pay/expired", {{"gid", "g7"}, {"uid", "u1"}}, noFile, 20, untouched},
  };
}

}  // namespace parlix::test
