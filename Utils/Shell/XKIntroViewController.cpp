/*
 * Builds the intro pages when the screen loads, wires the view's callbacks to the controller and
 * passes on the user's choice when they leave. The share choice starts from the engine's
 * configuration, and the tick box appears only for a user with a Weibo link. Taps change the
 * choice through the view, and finished hands it to the engine or the application delegate before
 * telling the screen's own delegate.
 */
#include "Utils/Shell/XKIntroViewController.h"

#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "data/KRSettingConfig.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Screen.h"

namespace parlix {
namespace xk_intro_view_controller {

std::function<std::optional<std::string>()>& weiboUidProvider() {
  static std::function<std::optional<std::string>()> provider;
  return provider;
}

}  // namespace xk_intro_view_controller

void XKIntroViewController::setWeiboAuthorizedUidProvider(std::function<std::optional<std::string>()> provider) {
  xk_intro_view_controller::weiboUidProvider() = std::move(provider);
}

// Only screens strictly higher than kTallHeight get the longer name: page 3 is
// welcome_page_3_568.jpg at height 568 and welcome_page_3.jpg at 480.
std::string XKIntroViewController::pageImageName(int number, double screenHeight) {
  std::string name = std::string(kPagePrefix) + std::to_string(number);
  return name + (screenHeight > XKIntroView::kTallHeight ? "_568.jpg" : ".jpg");
}

void XKIntroViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  createPages();
}

void XKIntroViewController::createPages() {
  const double screenHeight = ui::Screen::mainScreen().bounds().height();
  std::vector<std::shared_ptr<XKIntroPage>> pages;
  for (int n = 1; n <= kPageCount; ++n) {
    auto page = XKIntroPage::page();
    page->image = ui::Image::named(pageImageName(n, screenHeight));
    pages.push_back(page);
  }
  introView_ = XKIntroView::make(view()->bounds(), std::move(pages));
  view()->addSubview(introView_);

  // The controller owns the view and the view owns these closures, so a strong capture would keep
  // both alive for ever.
  std::weak_ptr<XKIntroViewController> weak = sharedAs<XKIntroViewController>();
  introView_->changeShareAction = [weak] {
    if (auto s = weak.lock()) s->changeShareAction();
  };
  introView_->shareWeiboAction = [weak](bool share) {
    if (auto s = weak.lock()) s->setBShareWeibo(share);
  };
  introView_->finishedIntroCallBack = [weak] {
    if (auto s = weak.lock()) s->finished();
  };

  // The version counts as seen once the pages are built, even if the user never reaches the last
  // one.
  KRSettingConfig::saveEnterVersion();
  bAlreadyShared_ = false;

  auto engine = KorvaleEngine::shareInstancePtr();
  bool share = false;
  if (engine) {
    const nlohmann::json& config = engine->globalDefaultConfig();
    auto switches = config.find("switchs");
    if (switches != config.end() && switches->is_object()) share = base::json::boolForKey(*switches, kShareSwitch);
  }
  setBShareWeibo(share);

  // The argument acts as a hide flag: true keeps the tick box hidden, and false shows it once the
  // profile, or failing that the provider, yields a non-empty Weibo id.
  introView_->showShareView(true);
  auto user = engine ? engine->userInfo() : nullptr;
  if (user && user->wbUid && !user->wbUid->empty()) {
    introView_->showShareView(false);
  } else if (auto& provider = xk_intro_view_controller::weiboUidProvider()) {
    if (auto uid = provider(); uid && !uid->empty()) introView_->showShareView(false);
  }
}

void XKIntroViewController::setBShareWeibo(bool share) {
  bShareWeibo_ = share;
  // The choice is stored even before there is a button to draw it on; a null image clears the
  // tick.
  if (introView_ && introView_->shareBtn) {
    introView_->shareBtn->setImage(share ? ui::Image::named(kTickImage) : nullptr);
  }
}

void XKIntroViewController::changeShareAction() { introView_->setBShareWeibo(!bShareWeibo_); }

void XKIntroViewController::finished() {
  // The delegate may drop its last reference to this screen during introduceVcFinish, so this one
  // keeps the object alive until the method returns.
  auto keep = sharedAs<XKIntroViewController>();
  auto engine = KorvaleEngine::shareInstancePtr();
  if (engine && engine->isAuthed()) {
    // Only the request is limited to one; the delegate below is told on every call.
    if (!bAlreadyShared_) {
      bAlreadyShared_ = true;
      engine->inviteInstallShareWb(bShareWeibo_, bShareWeibo_, engine->isFirstLoginInThisDevice(),
                                   engine->getConnectTag());
    }
  } else if (auto* app = KRAppDelegateInterface::shared()) {
    app->setBShareWeibo(bShareWeibo_);
    app->setNeedShareWeibo(true);
  }
  if (auto d = delegate.lock()) d->introduceVcFinish(*this);
}

}  // namespace parlix
