#include "Utils/Shell/KRSignInReplies.h"

#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "sdk/Core/YondaSDK.h"

namespace parlix {
namespace kr_sign_in_replies {
constexpr int kErrorElsewhereCode = 14;
constexpr int kErrorUpgradeCode = 15;
constexpr int kErrorServiceChangedCode = 17;
constexpr int kErrorNoNetworkCode = 31;
constexpr int kErrorTimeoutCode = 32;
}  // namespace kr_sign_in_replies

void alertSignInRefusal(const base::Error& error, const KRSignInRefusalTexts& texts, std::function<void()> again) {
  if (error.code == kr_sign_in_replies::kErrorTimeoutCode || error.domain == KorvaleEngine::kTimeoutDomain) {
    utils::KRUIUtils::showAlertWithMsg(texts.timeout);
  } else if (error.code == kr_sign_in_replies::kErrorElsewhereCode) {
    if (auto* app = KRAppDelegateInterface::shared()) {
      app->alreadyLoginNotifyWithError(error, [again = std::move(again)](bool takeOver) {
        if (takeOver && again) again();
      });
    }
  } else if (error.code == kr_sign_in_replies::kErrorUpgradeCode) {
    if (auto* app = KRAppDelegateInterface::shared()) app->handleForForceUpgradeEvent();
  } else if (error.code == kr_sign_in_replies::kErrorServiceChangedCode) {
    utils::KRUIUtils::showAlertWithMsg(kServiceChangedText);
  } else if (error.code == kr_sign_in_replies::kErrorNoNetworkCode) {
    utils::KRUIUtils::showAlertWithMsg(texts.noNetwork);
  } else {
    utils::KRUIUtils::showAlertWithMsg(texts.wrongPassword);
  }
}

void withSignedInUserRecord(const nlohmann::json& userinfo, std::string_view fetchFailed,
                            std::function<void(const std::optional<nlohmann::json>& record, bool fetched)> done) {
  if (userinfo.is_object() && !userinfo.empty()) {
    done(userinfo, false);
    return;
  }
  auto& engine = KorvaleEngine::shareInstance();
  const int32_t tag = engine.getConnectTag();
  base::Error requestError;
  engine.getUserInfoWithUid(signedInSdkUserId(engine), tag, &requestError);
  engine.addOnAppServiceBlock(
      [done = std::move(done), failed = std::string(fetchFailed)](
          int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        if (!reply || KorvaleEngine::getErrorMsgWithReponseDic(reply)) {
          done(std::nullopt, true);
          utils::KRUIUtils::showAlertWithMsg(failed);
          return;
        }
        done(reply->value("result", nlohmann::json::object()), true);
      },
      tag);
}

std::string signedInSdkUserId(KorvaleEngine& engine) {
  if (const auto& sdk = engine.ruZoduInstance()) {
    std::string uid = sdk->userId();
    if (!uid.empty()) return uid;
  }
  return engine.uid();
}

}  // namespace parlix
