/*
 * Runs the Weibo binding in two stages: sign-on puts the tokens into the engine, then the bind
 * request reads them back from there. signOn can be used alone, while doSSO_Process chains both
 * stages for a view. The Weibo uid does not come from the bind reply but from the last answer held
 * by KRWeiboAuthManager, so binding relies on a sign-on having been answered before.
 */
#include "Utils/Shell/KRWeiboBinding.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/Shell/KRWeiboAuthManager.h"
#include "platform/base/Json.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/View.h"

namespace parlix {

bool KRWeiboBinding::isBoundWeibo() {
  auto engine = KorvaleEngine::shareInstancePtr();
  auto me = engine ? engine->userInfo() : nullptr;
  // A missing uid and an empty one both count as not bound.
  return me && !me->wbUid.value_or("").empty();
}

void KRWeiboBinding::askToBind(const std::weak_ptr<ui::View>& view) {
  KRAlertView::make("", std::string(kBindQuestion), "取消", nullptr, "绑定", [view] { doSSO_Process(view); })->show();
}

void KRWeiboBinding::doSSO_Process(const std::weak_ptr<ui::View>& view) {
  signOn([view] {
    if (!view.expired()) bindWeiboWithToken(view);
  });
}

void KRWeiboBinding::signOn(std::function<void()> authorised) {
  KRWeiboAuthManager::shareInstance().authWithResult([authorised = std::move(authorised)](const social::WBAuthorizeResponse& response) {
    auto engine = KorvaleEngine::shareInstancePtr();
    if (!engine || response.statusCode != 0) return;
    engine->setWbToken(response.accessToken);
    engine->setWbRefreshToken(base::json::stringForKey(response.userInfo, "refresh_token"));
    engine->setWbExpireDate(response.expirationDate);
    // Runs after the three setters, since bindWeiboWithToken takes the tokens from the engine.
    if (authorised) authorised();
  });
}

void KRWeiboBinding::bindWeiboWithToken(const std::weak_ptr<ui::View>& view, std::function<void()> bound) {
  auto engine = KorvaleEngine::shareInstancePtr();
  auto shown = view.lock();
  if (!engine || !shown) return;
  auto hud = utils::KRUIUtils::showProcessHud(kBindingText, shown);
  const int32_t tag = engine->getConnectTag();
  base::Error error;
  // When the request cannot be started no reply block is registered, so the spinner has to be
  // hidden here.
  if (!engine->BindByTokenWithaToken(engine->wbToken().value_or(""), engine->wbRefreshToken().value_or(""), tag,
                                     &error)) {
    if (hud) hud->hide(true);
    utils::KRUIUtils::showCommonTip(error.description, shown);
    return;
  }
  engine->addOnAppServiceBlock(
      [view, hud, bound](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        // Comes before the checks below, so the spinner goes even when the screen or the engine is
        // gone.
        if (hud) hud->hide(true);
        auto shown = view.lock();
        auto engine = KorvaleEngine::shareInstancePtr();
        if (!shown || !engine) return;
        auto message = KorvaleEngine::getErrorMsgWithReponseDic(reply);
        // A failure without the service's text reads as the network text.
        if (!message && error) message = KorvaleEngine::getErrorMsgWithReponseDic(std::nullopt);
        if (message) {
          utils::KRUIUtils::showCommonTip(*message, shown);
          return;
        }
        const auto& last = KRWeiboAuthManager::shareInstance().authResponse();
        if (auto me = engine->userInfo(); me && last) me->wbUid = last->userID;
        if (bound) bound();
      },
      tag);
}

}  // namespace parlix
