#include "Utils/Shell/KRUserActionPathManager.h"

#include "Engine/Common/KRCommonUtils.h"
#include "Utils/Controllers/KRShellHooks.h"
#include "platform/base/SharedInstance.h"
#include "platform/ui/ViewController.h"

namespace parlix {

namespace kr_user_action_path_manager {
base::SharedInstance<KRUserActionPathManager>& slot() {
  static auto& s = base::SharedInstance<KRUserActionPathManager>::forProcess();
  return s;
}
}  // namespace kr_user_action_path_manager

KRUserActionPathManager& KRUserActionPathManager::shareInstance() { return *kr_user_action_path_manager::slot().get(); }
void KRUserActionPathManager::purgeSharedInstance() { kr_user_action_path_manager::slot().reset(); }

void KRUserActionPathManager::installScreenHook() {
  KRShellHooks::shared().addScreenToActionPaths = [](const std::shared_ptr<ui::ViewController>& screen) {
    if (!screen) return;
    auto& paths = shareInstance();
    paths.addToFirstUseActionWtihVc(*screen);
    paths.addToRegistActionWtihVc(*screen);
    paths.addToCreateGroupActionWtihVc(*screen);
  };
}

void KRUserActionPathManager::set(Path& path, bool on, std::string_view parameter) {
  if (!path.text.empty()) {
    KRCommonUtils::recordEvent(kEvent, {{std::string(parameter), path.text}});
    path.text.clear();
  }
  path.on = on;
}

void KRUserActionPathManager::add(Path& path, const ui::ViewController& screen, std::string_view parameter) {
  if (!path.on) return;
  path.text += screen.className() + "-";
  if (path.text.size() > kMaxPathLength) set(path, false, parameter);
}

void KRUserActionPathManager::setFirstUseActionPath(bool on) { set(firstUse_, on, "firstUseActionPath"); }
void KRUserActionPathManager::setRegistActionPath(bool on) { set(regist_, on, "registActionPath"); }
void KRUserActionPathManager::setCreateGroupActionPath(bool on) { set(createGroup_, on, "createGroupActionPath"); }

void KRUserActionPathManager::addToFirstUseActionWtihVc(const ui::ViewController& screen) {
  add(firstUse_, screen, "firstUseActionPath");
}
void KRUserActionPathManager::addToRegistActionWtihVc(const ui::ViewController& screen) {
  add(regist_, screen, "registActionPath");
}
void KRUserActionPathManager::addToCreateGroupActionWtihVc(const ui::ViewController& screen) {
  add(createGroup_, screen, "createGroupActionPath");
}

}  // namespace parlix
