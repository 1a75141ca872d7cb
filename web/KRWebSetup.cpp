/*
 * Ties four screen kinds to lambdas that build a new page per request; registering builds nothing.
 * The two web pages take the same argument type and are set up alike, so a change to one set of
 * arguments reaches both.
 */
#include "web/KRWebSetup.h"

#include "Utils/Common/KRGroupContainerScreens.h"
#include "Utils/Common/KRScreenFactories.h"
#include "web/KRCommonWebVc.h"
#include "web/KRNetWorkNoteVc.h"
#include "web/KRPluginViewController.h"
#include "web/KRWebViewWithProductVc.h"

namespace parlix {

void installWebScreens() {
  using F = KRScreenFactories;
  F::registerFactory(F::kCommonWeb, [](const F::CommonWebArgs& args) -> ui::ViewControllerPtr {
    // A missing address becomes an empty string, so the page is still built.
    auto page = KRCommonWebVc::makeWithAddress(args.address.value_or(""));
    // Without this argument the page keeps the actions it was made with; zero is still passed on,
    // as only absence is skipped.
    if (args.availableActions) page->setAvailableActions(uint32_t(*args.availableActions));
    page->setSignedInPage(args.signedInPage);
    return page;
  });
  F::registerFactory(F::kWebViewWithProduct, [](const F::CommonWebArgs& args) -> ui::ViewControllerPtr {
    auto page = KRWebViewWithProductVc::makeWithAddress(args.address.value_or(""));
    if (args.availableActions) page->setAvailableActions(uint32_t(*args.availableActions));
    page->setSignedInPage(args.signedInPage);
    return page;
  });
  F::registerFactory(F::kNetWorkNote, [](const F::NoArgs&) -> ui::ViewControllerPtr {
    return std::make_shared<KRNetWorkNoteVc>();
  });
  F::registerFactory(KRGroupContainerScreens::kPluginPage,
                     [](const KRGroupContainerScreens::PluginPageArgs& args) -> ui::ViewControllerPtr {
                       auto page = KRPluginViewController::make();
                       page->setLoadUrl(args.address.value_or(""));
                       page->setGinfo(args.groupInfo);
                       // No index given counts as index 0.
                       page->setPluginIndex(args.pluginIndex.value_or(0));
                       page->setOwnerViewController(args.owner.lock());
                       return page;
                     });
}

}  // namespace parlix
