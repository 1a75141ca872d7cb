/*
 * Shows one screen in two modes, chosen by iswebLogin: confirming a web sign-in with a scanned
 * code, or offering to end a web session that is already signed in. Both fields have to be set
 * before the view loads, because viewDidLoad lays out the controls and picks the mode once.
 * Confirming sends the code through the engine, and the reply comes back by tag to
 * webLoginReplied, which either reports the problem or leaves past the scanner. The second button
 * goes through cancel(), which reads the same flag to decide between leaving and asking about
 * sign-out. Callbacks hold the screen weakly, so a late reply or tap does nothing once it is gone.
 */
#include "app/BarcodeWebLoginViewController.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Switch.h"
#include "sdk/Core/YondaSDK.h"

namespace parlix {
namespace barcode_web_login_view_controller {

// The button's closure takes no argument, so it passes the button on as a raw pointer. A shared
// pointer there would make the button own itself through its own action.
std::shared_ptr<ui::Button> makeButton(const ui::Rect& frame, std::string_view title,
                                       std::function<void(ui::Control*)> action) {
  auto button = ui::Button::withType(ui::ButtonType::Custom);
  button->setFrame(frame);
  button->setTitle(std::string(title));
  button->addAction([action = std::move(action), raw = button.get()] { action(raw); },
                    ui::ControlEvent::TouchUpInside);
  return button;
}

}  // namespace barcode_web_login_view_controller

void BarcodeWebLoginViewController::registerScreen() {
  KRScreenFactories::registerFactory(KRScreenFactories::kBarcodeWebLogin, [](const KRScreenFactories::BarcodeWebLoginArgs& params) {
    auto screen = std::make_shared<BarcodeWebLoginViewController>();
    // Absent arguments become an empty code and false, so a caller that leaves out iswebLogin gets
    // the signed-in mode.
    screen->barcodestr = params.barcodestr.value_or("");
    screen->iswebLogin = params.iswebLogin.value_or(false);
    return screen;
  });
}

void BarcodeWebLoginViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto v = view();
  const double w = v->bounds().width();
  // The base class has to load first, since the layout hangs below its title bar; without a bar it
  // starts at 0. With w = 320 and top = 64, the picture is at x = 100 and y = 104, the label at
  // 240, the switch row at 296, and the buttons at 360 and 416.
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  std::weak_ptr<BarcodeWebLoginViewController> weak = sharedAs<BarcodeWebLoginViewController>();
  // Turns a member function into a button action that locks the screen for the length of the call.
  // A strong capture would form a cycle, as the screen owns the buttons that own these actions.
  auto call = [weak](void (BarcodeWebLoginViewController::*method)(ui::Control*)) {
    return [weak, method](ui::Control* sender) {
      if (auto s = weak.lock()) ((*s).*method)(sender);
    };
  };

  codeImagview = std::make_shared<ui::ImageView>(ui::Rect((w - 120) / 2, top + 40, 120, 120));
  codeImagview->setImage(ui::Image::named("weblogin_computer.png"));
  v->addSubview(codeImagview);
  textlabel = std::make_shared<ui::Label>(ui::Rect(20, top + 176, w - 40, 44));
  textlabel->setNumberOfLines(0);
  textlabel->setTextAlignment(ui::TextAlignment::Center);
  v->addSubview(textlabel);

  setNewMessageView = std::make_shared<ui::View>(ui::Rect(0, top + 232, w, 44));
  setNewMessageView->setBackgroundColor(ui::Color::white(1.0));
  auto switchLabel = std::make_shared<ui::Label>(ui::Rect(20, 0, w - 120, 44));
  switchLabel->setText("在手机上接收新消息提醒");
  setNewMessageView->addSubview(switchLabel);
  setSwitch = std::make_shared<ui::Switch>(ui::Rect(w - 80, 7, 60, 30));
  setSwitch->setOn(true);
  setSwitch->addAction([weak, raw = setSwitch.get()] {
    if (auto s = weak.lock()) s->setNewMeassageAction(raw);
  }, ui::ControlEvent::ValueChanged);
  setNewMessageView->addSubview(setSwitch);
  v->addSubview(setNewMessageView);

  webloginbtn = barcode_web_login_view_controller::makeButton(ui::Rect(20, top + 296, w - 40, 44), kConfirmTitle,
                           call(&BarcodeWebLoginViewController::webloginFenro));
  v->addSubview(webloginbtn);
  cancelbtn = barcode_web_login_view_controller::makeButton(ui::Rect(20, top + 352, w - 40, 44), kCancelTitle,
                         call(&BarcodeWebLoginViewController::cancel));
  v->addSubview(cancelbtn);

  // The signed-in mode reuses the cancel button for sign-out and hides the confirm button and
  // switch, so webloginFenro can be tapped only in the confirming mode. A change to this flag
  // after loading would alter what cancel() does but not the titles.
  if (iswebLogin) {
    textlabel->setText(std::string(kConfirmText));
    utils::KRUIUtils::commonConfigBtn(webloginbtn, 0);
  } else {
    textlabel->setText(std::string(kSignedInText));
    cancelbtn->setTitle(std::string(kSignOutTitle));
    webloginbtn->setHidden(true);
    setNewMessageView->setHidden(true);
  }
  utils::KRUIUtils::commonConfigBtn(cancelbtn, 1);
}

void BarcodeWebLoginViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  if (textlabel) textlabel->setTextColor(ui::Color::rgb255(132, 132, 132));
  view()->setBackgroundColor(ui::Color::rgb255(224, 226, 229));
}

void BarcodeWebLoginViewController::showProgressMsg(std::string_view message, const std::shared_ptr<ui::View>& on) {
  if (!on) return;
  progressHud = std::make_shared<ui::ProgressHUD>(on);
  progressHud->setLabelText(std::string(message));
  // Each call makes a new indicator, so a hidden one must leave the view by itself or they would
  // pile up. webLoginReplied hides the one held in progressHud.
  progressHud->removeFromSuperviewOnHide = true;
  on->addSubview(progressHud);
  progressHud->show(true);
}

void BarcodeWebLoginViewController::webloginFenro(ui::Control*) {
  showProgressMsg(kSigningIn, view());
  // The button stays disabled until the reply arrives, so a second tap can't send the same code
  // again.
  if (webloginbtn) webloginbtn->setEnabled(false);
  auto& engine = KorvaleEngine::shareInstance();
  const int32_t tag = engine.getConnectTag();
  std::optional<std::string> auth;
  // Without an SDK instance auth stays empty, and the request is still sent.
  if (auto sdk = engine.ruZoduInstance()) auth = sdk->yondaGetMAuth();
  std::weak_ptr<BarcodeWebLoginViewController> weak = sharedAs<BarcodeWebLoginViewController>();
  // The reply block is registered under the tag before the request goes out with the same tag, so
  // a quick reply already finds its receiver.
  engine.addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        if (auto s = weak.lock()) s->webLoginReplied(reply, error);
      },
      tag);
  engine.sendBarcodeWebLoginAPI(barcodestr, auth, tag);
}

void BarcodeWebLoginViewController::webLoginReplied(const std::optional<nlohmann::json>& reply,
                                                    const std::optional<base::Error>& error) {
  // The indicator and the button are restored before any early return, so every failure below
  // leaves the screen ready for another try.
  if (progressHud) progressHud->hide(true);
  if (webloginbtn) webloginbtn->setEnabled(true);
  // The screen may have left while the request ran.
  if (!navigationController() && !presentingViewController()) return;
  // A request error comes first, with a fixed text when its description is empty; otherwise the
  // engine derives a message from the reply. Only when neither gives a message is the result
  // itself read.
  std::optional<std::string> message;
  if (error) message = error->description.empty() ? std::string("请检查网络连接是否正常") : error->description;
  else message = KorvaleEngine::getErrorMsgWithReponseDic(reply);
  if (message) {
    utils::KRUIUtils::showCommonTip(*message, view());
    return;
  }
  const bool signedIn = base::json::toBool(reply->value("result", nlohmann::json()));
  if (!signedIn) {
    KRAlertView::make("", std::string(kFailed), std::string(kOk))->show();
    return;
  }
  std::weak_ptr<BarcodeWebLoginViewController> weak = sharedAs<BarcodeWebLoginViewController>();
  // The screen leaves when the alert's button is tapped, not when the reply arrives.
  KRAlertView::make("", std::string(kSucceeded), std::string(kOk), [weak] {
    if (auto s = weak.lock()) s->returnToScannerOpener();
  })->show();
}

void BarcodeWebLoginViewController::returnToScannerOpener() {
  auto nav = navigationController();
  if (!nav) return;
  const auto& stack = nav->viewControllers();
  const auto here = std::find(stack.begin(), stack.end(), self());
  // The scanner sits right below this screen and its opener below that; a
  // stack without room for both goes back to its root.
  if (here == stack.end() || here - stack.begin() < 2) {
    nav->popToRootViewController(true);
    return;
  }
  // With a stack of home, scanner and this screen, here is at index 2 and the pop lands on home at
  // index 0. With only the scanner below, the index is 1 and the branch above goes to the root.
  nav->popToViewController(*(here - 2), true);
}

void BarcodeWebLoginViewController::cancel(ui::Control*) {
  // Nothing has been signed in yet in this mode, so leaving needs no question. The screen is
  // popped from a stack or dismissed if it was presented.
  if (iswebLogin) {
    if (auto nav = navigationController()) nav->popViewController(true);
    else dismissViewController(true);
    return;
  }
  std::weak_ptr<BarcodeWebLoginViewController> weak = sharedAs<BarcodeWebLoginViewController>();
  KRAlertView::make("", std::string(kSignOutQuestion), std::string(kNo), nullptr, std::string(kYes), [weak] {
    auto s = weak.lock();
    if (!s) return;
    auto& engine = KorvaleEngine::shareInstance();
    base::Error error;
    auto sdk = engine.ruZoduInstance();
    // A missing SDK and a failed send are treated alike: the failure is only logged and the screen
    // is popped anyway, so leaving does not prove that the notice went out.
    if (!sdk || !sdk->yondaSendNoticeMessage(engine.uid(), kSignOutNoticeType, std::string(kSignOutNoticeContent),
                                             &error)) {
      PLX_LOG_INFO("web sign-out notice not sent: {}", error.description);
    }
    if (auto nav = s->navigationController()) nav->popViewController(true);
  })->show();
}

void BarcodeWebLoginViewController::setNewMeassageAction(ui::Control*) {
  // What the switch stands for is not decided; it changes nothing yet.
  if (setSwitch) PLX_LOG_VERBOSE("web sign-in message switch {}", setSwitch->isOn());
}

}  // namespace parlix
