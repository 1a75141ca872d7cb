/*
 * Builds the default set of hooks and keeps one set for the process, which callers read and may
 * overwrite field by field. shared() fills the slot from defaults() on first use, so a hook works
 * before anything is installed. reset() puts a new object in the slot instead of restoring fields,
 * so call shared() again after it and do not keep the old reference.
 */
#include "Utils/Controllers/KRShellHooks.h"

#include "Utils/Common/KRUIUtils.h"

#include "platform/base/SharedInstance.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace parlix {

namespace kr_shell_hooks {

// Stands in for the application's back button until one is installed.
class PlainBackButton : public ui::Button {
 public:
  PlainBackButton() : ui::Button(ui::ButtonType::Custom) {
    setTitleColor(ui::Color::rgb255(15, 157, 244));
    setTitleColor(ui::Color::rgb255(141, 221, 244), ui::ControlState::Highlighted);
  }
  std::string className() const override { return "KRPlainBackButton"; }
};

base::SharedInstance<KRShellHooks>& slot() {
  static auto& s = base::SharedInstance<KRShellHooks>::forProcess();
  return s;
}

}  // namespace kr_shell_hooks

bool KRDefaultUpdateFrameWithView(ui::View& view, ui::View& superview, bool addHeight, double delta) {
  return utils::KRUIUtils::updateFrameWithView(view, &superview, addHeight, delta);
}

KRShellHooks KRShellHooks::defaults() {
  KRShellHooks h;
  h.updateFrameWithView = [](ui::View& view, ui::View& superview, bool addHeight) {
    return KRDefaultUpdateFrameWithView(view, superview, addHeight);
  };
  // These do nothing but are not empty: calling an empty std::function throws
  // std::bad_function_call.
  h.hideStatusBarTemporary = [] {};
  h.showStatusBarFromTemporaryHide = [] {};
  h.showDelayStatusBar = [] {};
  h.addScreenToActionPaths = [](const std::shared_ptr<ui::ViewController>&) {};
  h.showAlert = [](const std::string& title, const std::string& message, const std::string& button) {
    ui::AlertView::make(title, message, button)->show();
  };
  h.makeBackButton = [] { return std::make_shared<kr_shell_hooks::PlainBackButton>(); };
  // Knows just the type that makeBackButton creates above, so replace the two hooks together;
  // otherwise a new kind of button would fail this test.
  h.isBackButton = [](const ui::Button& b) { return dynamic_cast<const kr_shell_hooks::PlainBackButton*>(&b) != nullptr; };
  return h;
}

KRShellHooks& KRShellHooks::shared() {
  return *kr_shell_hooks::slot().get([] { return std::make_shared<KRShellHooks>(defaults()); });
}

void KRShellHooks::reset() { kr_shell_hooks::slot().set(std::make_shared<KRShellHooks>(defaults())); }

}  // namespace parlix
