#include "Utils/Shell/KRAppCommentGuideVc.h"

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRExternalLinks.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "platform/base/Json.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix {

void KRAppCommentGuideVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto v = view();
  v->setBackgroundColor(ui::Color::clear());
  const double w = v->bounds().width();
  contentContainerView = std::make_shared<ui::View>(ui::Rect(20, 0, w - 40, 300));
  contentContainerView->setBackgroundColor(ui::Color::white(1.0));
  contentContainerView->layer().cornerRadius = 6;
  auto label = std::make_shared<ui::Label>(ui::Rect(20, 30, w - 80, 40));
  label->setText("喜欢我们吗？给个评价吧");
  label->setTextAlignment(ui::TextAlignment::Center);
  contentContainerView->addSubview(label);
  std::weak_ptr<KRAppCommentGuideVc> weak = sharedAs<KRAppCommentGuideVc>();
  using Method = void (KRAppCommentGuideVc::*)(ui::Control*);
  const std::pair<std::string_view, Method> buttons[] = {{kRateTitle, &KRAppCommentGuideVc::goToAppStoreAction},
                                                         {kRefuseTitle, &KRAppCommentGuideVc::rejectAction},
                                                         {kComplainTitle, &KRAppCommentGuideVc::complainAction}};
  double y = 100;
  for (const auto& [title, method] : buttons) {
    auto button = ui::Button::withType(ui::ButtonType::Custom);
    button->setFrame(ui::Rect(20, y, w - 80, 44));
    button->setTitle(std::string(title));
    button->addAction(
        [weak, method = method, raw = button.get()] {
          if (auto s = weak.lock()) ((*s).*method)(raw);
        },
        ui::ControlEvent::TouchUpInside);
    contentContainerView->addSubview(button);
    y += 60;
  }
  // Stays centred when the owner sizes the prompt to its window.
  auto frame = contentContainerView->frame();
  frame.origin.y = (v->bounds().height() - frame.height()) / 2;
  contentContainerView->setFrame(frame);
  contentContainerView->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin |
                                            ui::Autoresizing::FlexibleBottomMargin);
  v->addSubview(contentContainerView);
}

void KRAppCommentGuideVc::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  if (!contentContainerView) return;
  auto frame = contentContainerView->frame();
  frame.origin.y = (view()->bounds().height() - frame.height()) / 2;
  contentContainerView->setFrame(frame);
}

std::string KRAppCommentGuideVc::storeAddressToRate() {
  bool review = true;
  if (KRCommonUtils::isUpperSDK()) {
    const auto& config = KorvaleEngine::shareInstance().globalDefaultConfig();
    const auto* switches = base::json::find(config, "switchs");
    const auto* access = switches ? base::json::find(*switches, "appstore_comment_page_access") : nullptr;
    review = access && base::json::toBool(*access);
  }
  return DeploymentSettings::text(review ? kStoreReviewSetting : kStorePageSetting);
}

void KRAppCommentGuideVc::goToAppStoreAction(ui::Control*) {
  KRExternalLinks::openOrTell(storeAddressToRate());
  finish();
}

void KRAppCommentGuideVc::rejectAction(ui::Control*) { finish(); }

void KRAppCommentGuideVc::complainAction(ui::Control*) {
  auto& engine = KorvaleEngine::shareInstance();
  // The reply is not read.
  engine.sendComplainRequestWithtag(engine.getConnectTag());
  KRScreenFactories::ChatArgs params;
  params.peerId = std::string(kTeamUid);
  params.peerName = std::string(kTeamName);
  auto chat = KRScreenFactories::make(KRScreenFactories::kChat, params);
  auto* app = KRAppDelegateInterface::shared();
  auto tabs = app ? app->mainTabViewController() : nullptr;
  if (auto nav = tabs ? tabs->navigationController() : nullptr) nav->pushViewController(chat, true);
  finish();
}

void KRAppCommentGuideVc::finish() {
  if (auto delegate = delegate_.lock()) delegate->cancelAppCommentGuideVc(sharedAs<KRAppCommentGuideVc>());
}

}  // namespace parlix
