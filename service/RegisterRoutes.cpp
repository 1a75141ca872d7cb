// Codes, phone binding and passwords.

#include "service/AuthCodes.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {

inline constexpr std::string_view kErrorBadPhone = "20205";

void registerRegisterRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  // Open: registration asks for a code before there is an account.
  addRoute(server, context, "POST", "/register/auth_code", Access::Open, [](Call& call) {
    const std::string phone = call.text("phone");
    if (!AuthCodes::isPhoneNumber(phone)) throw RouteError(std::string(kErrorBadPhone), "手机号码格式不正确");
    AuthCodes::issue(call.store(), phone);
    return nlohmann::json{{"phone", phone}};
  });
}

}  // namespace parlix::service
