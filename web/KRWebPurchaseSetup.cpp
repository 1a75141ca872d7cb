/*
 * Lets the plug-in page be built through the screen factories, so whoever opens it passes the kind
 * and its arguments and needs no knowledge of the controller's type.
 */
#include "web/KRWebPurchaseSetup.h"

#include "Utils/Common/KRGroupContainerScreens.h"
#include "web/KRPluginViewController.h"

namespace parlix {

void installWebPurchaseScreens() {
  KRScreenFactories::registerFactory(
      KRGroupContainerScreens::kPluginPage,
      [](const KRGroupContainerScreens::PluginPageArgs& args) -> ui::ViewControllerPtr {
        auto page = KRPluginViewController::make();
        page->setLoadUrl(args.address.value_or(""));
        page->setGinfo(args.groupInfo);
        page->setPluginIndex(args.pluginIndex.value_or(0));
        // The arguments hold the owner weakly; if it has gone by now, the page gets null.
        page->setOwnerViewController(args.owner.lock());
        return page;
      });
}

}  // namespace parlix
