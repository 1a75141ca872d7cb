/*
 * Runs the Weibo step as a chain in which each successful reply starts the next request:
 * authorize, bind the tokens, fetch the Weibo profile, download and upload the avatar, save the
 * profile, open the recommendations. Skipping goes to the brief-info screen, which rejoins at the
 * recommendations. Each engine request takes a tag and registers its reply block under the same
 * tag. The blocks hold the screen weakly, so a reply that comes after it is gone is dropped.
 * tempUserInfo carries the profile from the Weibo reply to the final save.
 */
#include "app/KRBindWeiboVc.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "Utils/Shell/KRWeiboAuthManager.h"
#include "app/KREditBriefInfoVc.h"
#include "data/WbUserInfo.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {

void KRBindWeiboVc::initNormalTitleNavBarSubviews() {
  setTitle(std::string(kTitle));
  setRightButtonWithTitle(std::string(kSkipTitle), action(&KRBindWeiboVc::skipAction));
  // Closing the way back takes several parts: this button does nothing and its view is hidden,
  // viewDidLoad disables the pan gesture, and backAction is overridden with an empty body.
  // Bringing back leaving means changing them together.
  setLeftButtonWithTitle("", [](ui::Control&) {});
  setTilteLeftViewHide(true);
}

void KRBindWeiboVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setDisablePan(true);
  auto v = view();
  const double w = v->bounds().width();
  auto note = std::make_shared<ui::Label>(ui::Rect(20, 90, w - 40, 60));
  note->setFont(ui::Font::systemFont(14));
  note->setNumberOfLines(0);
  note->setText("绑定微博后，你的微博名字、性别和头像会成为你在Fenro的资料");
  v->addSubview(note);

  bindBtn = ui::Button::withType(ui::ButtonType::Custom);
  bindBtn->setFrame(ui::Rect(20, 170, w - 40, 44));
  bindBtn->setTitle(std::string(kBindTitle));
  // The screen owns the button and the button owns this handler, so a strong pointer here would
  // form a cycle and keep the screen alive.
  std::weak_ptr<KRBindWeiboVc> weak = sharedAs<KRBindWeiboVc>();
  bindBtn->addAction(
      [weak](ui::Control& sender, const ui::ControlEventInfo&) {
        if (auto s = weak.lock()) s->doBindAction(&sender);
      },
      ui::ControlEvent::TouchUpInside);
  v->addSubview(bindBtn);
  utils::KRUIUtils::commonConfigBtn(bindBtn, 0);
}

void KRBindWeiboVc::skipAction(ui::Control*) {
  if (auto nav = navigationController()) nav->pushViewController(std::make_shared<KREditBriefInfoVc>(), true);
}

// Each call replaces progressHud without hiding the previous one, so hideHud must come first or
// the old one stays on the view with nothing pointing to it.
void KRBindWeiboVc::showHud(std::string_view label) {
  progressHud = std::make_shared<ui::ProgressHUD>(view());
  progressHud->setLabelText(std::string(label));
  progressHud->removeFromSuperviewOnHide = true;
  view()->addSubview(progressHud);
  progressHud->show(true);
}

// Does nothing when no HUD is up, so failure paths may call it freely.
void KRBindWeiboVc::hideHud(bool animated) {
  if (progressHud) progressHud->hide(animated);
  progressHud.reset();
}

// The tip is not kept in progressHud, so hideHud does not cut it short; it hides itself after
// kTipSeconds.
void KRBindWeiboVc::showTipHud(const std::string& text) {
  auto tip = std::make_shared<ui::ProgressHUD>(view());
  tip->setMode(ui::ProgressHUDMode::Text);
  tip->setDetailsLabelText(text);
  tip->removeFromSuperviewOnHide = true;
  view()->addSubview(tip);
  tip->show(true);
  tip->hide(true, kTipSeconds);
}

void KRBindWeiboVc::doBindAction(ui::Control*) {
  std::weak_ptr<KRBindWeiboVc> weak = sharedAs<KRBindWeiboVc>();
  KRWeiboAuthManager::shareInstance().authWithResult([weak](const social::WBAuthorizeResponse& response) {
    auto s = weak.lock();
    // Only status 0 goes on. With any other status the stored tokens stay as they were and the
    // screen stays ready for another tap.
    if (!s || response.statusCode != 0) return;
    auto& engine = KorvaleEngine::shareInstance();
    engine.setWbToken(response.accessToken);
    const auto* refresh = base::json::find(response.userInfo, "refresh_token");
    // A reply without refresh_token stores nullopt, which bindWeiboWithToken then sends as an
    // empty string.
    engine.setWbRefreshToken(refresh ? std::optional<std::string>(base::json::toString(*refresh)) : std::nullopt);
    engine.setWbExpireDate(response.expirationDate);
    s->bindWeiboWithToken();
  });
}

// Takes the tokens from the engine, not from parameters, so doBindAction must have stored them
// first.
void KRBindWeiboVc::bindWeiboWithToken() {
  showHud(kBinding);
  auto& engine = KorvaleEngine::shareInstance();
  const int32_t tag = engine.getConnectTag();
  base::Error error;
  engine.BindByTokenWithaToken(engine.wbToken().value_or(""), engine.wbRefreshToken().value_or(""), tag, &error);
  std::weak_ptr<KRBindWeiboVc> weak = sharedAs<KRBindWeiboVc>();
  engine.addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        auto s = weak.lock();
        if (!s) return;
        // Hidden before the outcome is examined, because both branches put up a HUD of their own:
        // the tip on failure, the fetching one in getUserInfo.
        s->hideHud(false);
        auto message = KorvaleEngine::getErrorMsgWithReponseDic(reply);
        if (error || message) {
          // The service's message wins over the connection error. With both present the message is
          // shown; with only an error, its description.
          s->showTipHud(message.value_or(error ? error->description : std::string()));
          return;
        }
        auto& engine = KorvaleEngine::shareInstance();
        const auto& response = KRWeiboAuthManager::shareInstance().authResponse();
        // The Weibo id is copied to the engine's current user only when there is both a user and a
        // stored authorization; the chain goes on either way.
        if (auto user = engine.userInfo(); user && response) user->wbUid = response->userID;
        s->getUserInfo();
      },
      tag);
}

// The HUD shown here covers the rest of the chain. On success it stays up through the avatar
// steps, and it is closed by saveProfile's reply or by whichever step fails.
void KRBindWeiboVc::getUserInfo() {
  showHud(kFetching);
  auto& engine = KorvaleEngine::shareInstance();
  const int32_t tag = engine.getConnectTag();
  const auto& response = KRWeiboAuthManager::shareInstance().authResponse();
  engine.weiboShowUserInfo(response ? response->userID.value_or("") : std::string(), tag);
  std::weak_ptr<KRBindWeiboVc> weak = sharedAs<KRBindWeiboVc>();
  engine.addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        auto s = weak.lock();
        if (!s) return;
        // Success needs a JSON object without an "error_code" key, since a refusal can also arrive
        // as a well-formed object with no connection error.
        if (!error && reply && reply->is_object() && !reply->contains("error_code")) {
          WbUserInfo weiboUser;
          weiboUser.setValueWithJsonDic(*reply);
          s->saveUserInfoBy(weiboUser);
          return;
        }
        s->hideHud(false);
        std::string text(kWeiboInfoFailedFormat);
        const std::string reason = KorvaleEngine::getErrorMsgWithReponseDic(reply).value_or(
            error ? error->description : std::string());
        // Replaces the two characters "%@" with the reason, so "timeout" gives
        // "获取微博用户信息失败:timeout".
        text.replace(text.find("%@"), 2, reason);
        s->showTipHud(text);
      },
      tag);
}

void KRBindWeiboVc::saveUserInfoBy(const WbUserInfo& weiboUser) {
  auto& engine = KorvaleEngine::shareInstance();
  // Starts from an empty profile, so nothing from an earlier attempt carries over. The Weibo name
  // serves as both the nickname and the Weibo name.
  tempUserInfo = std::make_shared<KRUserInfo>();
  tempUserInfo->uid = engine.uid();
  tempUserInfo->setRealNickName(weiboUser.name());
  tempUserInfo->gender = weiboUser.gender;
  tempUserInfo->wbName = weiboUser.name();
  tempUserInfo->wbUid = weiboUser.uid;

  const std::string url = weiboUser.avatarLarge.value_or("");
  const std::string dest = base::Sandbox::documentsPath() + "/" + std::string(kTempAvatarFile);
  std::weak_ptr<KRBindWeiboVc> weak = sharedAs<KRBindWeiboVc>();
  // The download blocks, so it runs on a background queue. The engine and main queue are captured
  // as shared pointers to keep them alive until it ends, while the screen is only held weakly and
  // is locked back on the main queue.
  auto engineRef = KorvaleEngine::shareInstancePtr();
  auto main = base::MainQueue::sharedPtr();
  base::globalQueue().async([engineRef, url, dest, weak, main] {
    engineRef->syncDownloadImgWithUrl(url, dest);
    main->async([weak, dest] {
      if (auto s = weak.lock()) s->saveAvatar(dest);
    });
  });
}

void KRBindWeiboVc::saveAvatar(const std::string& path) {
  auto& engine = KorvaleEngine::shareInstance();
  // A file that cannot be read becomes empty data and the upload is still sent, so the outcome is
  // decided by the reply.
  const base::Data bytes = base::file::readData(path).value_or(base::Data());
  const int32_t tag = engine.getConnectTag();
  base::Error error;
  engine.uploadAvatarWithContent(bytes, 0, tag, &error);
  std::weak_ptr<KRBindWeiboVc> weak = sharedAs<KRBindWeiboVc>();
  engine.addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto s = weak.lock();
        if (!s) return;
        if (!reply || KorvaleEngine::getErrorMsgWithReponseDic(reply)) {
          s->hideHud(false);
          const std::string reason = KorvaleEngine::getErrorMsgWithReponseDic(reply).value_or("");
          utils::KRUIUtils::showAlertWithMsg(reason + "," + std::string(kAvatarFailed));
          return;
        }
        const nlohmann::json result = base::json::dictForKey(*reply, "result");
        // The new avatar id must be in the profile before saveProfile sends it, which is why the
        // upload comes before the save.
        s->tempUserInfo->avatarId = base::json::stringForKey(result, "avatar");
        s->saveProfile();
      },
      tag);
}

void KRBindWeiboVc::saveProfile() {
  auto& engine = KorvaleEngine::shareInstance();
  const int32_t tag = engine.getConnectTag();
  base::Error error;
  engine.updateUserInfoWith(*tempUserInfo, tag, &error);
  std::weak_ptr<KRBindWeiboVc> weak = sharedAs<KRBindWeiboVc>();
  engine.addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto s = weak.lock();
        if (!s) return;
        s->hideHud(false);
        if (auto message = KorvaleEngine::getErrorMsgWithReponseDic(reply)) {
          utils::KRUIUtils::showAlertWithMsg(*message);
          return;
        }
        s->tempUserInfo->setUserInfoByJsonDic(base::json::dictForKey(*reply, "result"));
        // The profile becomes the engine's user only after the service's result has been merged
        // into it. An error message returns earlier and leaves the engine's user as it was.
        KorvaleEngine::shareInstance().setUserInfo(s->tempUserInfo);
        showRecommendInfo(s);
      },
      tag);
}

// Static and given its screen, so that the brief-info screen can end the same way. Without a
// navigation controller nothing is pushed.
void KRBindWeiboVc::showRecommendInfo(const std::shared_ptr<ui::ViewController>& from) {
  KRScreenFactories::RecommendArgs params;
  // The block captures nothing, so it can run after the screens of this step are gone. The
  // first-login flag is set before signIn so that it is already in place when the sign-in starts.
  params.finishBlock = [] {
    if (auto* app = KRAppDelegateInterface::shared()) {
      app->setFirstLogin(true);
      app->signIn();
    }
  };
  if (auto nav = from->navigationController())
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kRecommend, params), true);
}

}  // namespace parlix
