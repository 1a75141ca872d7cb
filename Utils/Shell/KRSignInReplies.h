#pragma once
// What the screens that sign in with a password do with the engine's answer:
// the refusals they alert, and the signed-in user's record they go on with.
// Main thread.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base/Error.h"

namespace parlix {

class KorvaleEngine;

// A sign-in refused because the service holds another key than the one the
// client's settings name: the service changed, not the password. The stored
// account stays, so the next start signs in with it again.
inline constexpr std::string_view kServiceChangedText = "服务已更换，请重新启动客户端以重新登录";

struct KRSignInRefusalTexts {
  std::string_view timeout;
  std::string_view noNetwork;
  std::string_view wrongPassword;
};

// Alerts why a sign-in was refused. "Signed in elsewhere" asks the
// application instead, and `again` signs in again when the user takes over; a
// required upgrade goes to the application; a changed service is
// kServiceChangedText.
void alertSignInRefusal(const base::Error& error, const KRSignInRefusalTexts& texts, std::function<void()> again);

// The signed-in user's record: the answer's own when it carried one (given at
// once, `fetched` false), else asked of the service (given on the main queue,
// `fetched` true, or nothing after a failed request, which is alerted with
// `fetchFailed`). The caller keeps `done` from outliving its screen.
void withSignedInUserRecord(const nlohmann::json& userinfo, std::string_view fetchFailed,
                            std::function<void(const std::optional<nlohmann::json>& record, bool fetched)> done);

// The signed-in user's id as the SDK knows it, else the engine's.
std::string signedInSdkUserId(KorvaleEngine& engine);

}  // namespace parlix
