// Codes, phone binding and passwords.

#include "service/AuthCodes.h"
#include "service/RateLimit.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {

inline constexpr std::string_view kErrorBadPhone = "20205";

// Codes one address may ask for in a minute, whatever the phones.
constexpr size_t kCodesPerAddressPerMinute = 10;

void registerRegisterRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  // Open: registration asks for a code before there is an account.
  auto quota = std::make_shared<RateLimit>(kCodesPerAddressPerMinute, 60);
  addRoute(server, context, "POST", "/register/auth_code", Access::Open, [quota](Call& call) {
    const std::string phone = call.text("phone");
    if (!AuthCodes::isPhoneNumber(phone)) throw RouteError(std::string(kErrorBadPhone), "手机号码格式不正确");
    requireAddressQuota(*quota, call);
    AuthCodes::issueForRoute(call.store(), phone);
    return nlohmann::json{{"phone", phone}};
  });
}

}  // namespace parlix::service
