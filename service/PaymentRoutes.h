#pragma once
// Store purchases the service grants, and paid (VIP) groups:
//   "/payment/ios/validate"   a receipt for a product; product type 1 is a
//                             paid group's membership: the fee's months are
//                             added and the buyer becomes a member; any
//                             other type is a web page's product (WebProducts)
//   "/group/pay/expired"      when a member's paid membership ends
//   "/groupuser/join_group/statuses/update"  a member shares having joined
//                             (recorded)
// A paid group has "needPay" 1 and its fees in props "fees": {"feeId" (the
// store product), "name", "price", "valid" (months)}.

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "service/PaymentSettings.h"
#include "service/ServiceStore.h"

namespace parlix::service {

class ApiServer;
struct RouteContext;

inline constexpr int64_t kProductTypeGroupMembership = 1;
// An application to a paid group that is already waiting for its payment.
inline constexpr std::string_view kErrorPaidApplicationWaiting = "20732";

bool isPaidGroup(const ServiceStore::Group& group);
// The fee of a paid group sold under a store product; nothing when the group
// sells none.
std::optional<nlohmann::json> paidGroupFee(const ServiceStore::Group& group, const std::string& feeId);
// `seconds` moved on by whole calendar months (the day clamped to the
// month's end) in the service's zone, UTC+8.
int64_t addMonths(int64_t seconds, int64_t months);

void registerPaymentRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context,
                           PaymentSettings settings = {});

}  // namespace parlix::service
