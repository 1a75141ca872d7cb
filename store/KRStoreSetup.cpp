/*
 * Links the currency screen's key to a function that makes the page and hands it the opener's
 * arguments.
 */
#include "store/KRStoreSetup.h"

#include "Utils/Common/KRScreenFactories.h"
#include "store/MyCurrencyViewController.h"

namespace parlix {

void installStoreScreens() {
  KRScreenFactories::registerFactory(KRScreenFactories::kMyCurrency,
                                     [](const KRScreenFactories::MyCurrencyArgs& args) -> ui::ViewControllerPtr {
                                       auto page = MyCurrencyViewController::make();
                                       // Everything is set before the page is returned, as
                                       // viewDidLoad reads the user. The delegate is held weakly,
                                       // so the page does not keep its opener alive.
                                       page->setUserInfo(args.userInfo);
                                       page->delegate = args.delegate;
                                       page->bFromChat = args.bFromChat;
                                       page->bGroupChat = args.bGroupChat;
                                       return page;
                                     });
}

}  // namespace parlix
