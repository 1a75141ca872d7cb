/*
 * Sets up a tab root once its view has loaded. The pop gesture it switches off belongs to the
 * navigation controller, so the setting reaches beyond this screen.
 */
#include "Utils/Controllers/SuperMainViewController.h"

#include "Utils/Controllers/KRShellHooks.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/View.h"

namespace parlix {

void SuperMainViewController::viewDidLoad() {
  KRBaseSuperViewController::viewDidLoad();
  view()->setBackgroundColor(ui::Color::whiteColor());
  if (auto& add = KRShellHooks::shared().addScreenToActionPaths) add(self());
  if (auto nav = navigationController()) {
    if (auto edge = nav->interactivePopGestureRecognizer()) edge->setEnabled(false);
  }
}

}  // namespace parlix
