/*
 * Registers builders for two gift pages with the shared screen factories, so that code elsewhere
 * can open them by key and arguments without including their classes, provided installGiftsScreens
 * has run first.
 */
#include "gifts/KRGiftsSetup.h"

#include "Utils/Common/KRScreenFactories.h"
#include "gifts/GiftListVc.h"
#include "gifts/MyGiftVc.h"

namespace parlix {

void installGiftsScreens() {
  KRScreenFactories::registerFactory(KRScreenFactories::kMyGift,
                                     [](const KRScreenFactories::MyGiftArgs& args) -> ui::ViewControllerPtr {
                                       // The user info is set before the page is handed back, so
                                       // the caller receives it ready to show.
                                       auto page = MyGiftVc::make();
                                       page->setUserInfo(args.userInfo);
                                       return page;
                                     });
  KRScreenFactories::registerFactory(KRScreenFactories::kGiftList,
                                     [](const KRScreenFactories::GiftListArgs& args) -> ui::ViewControllerPtr {
                                       auto page = GiftListVc::make();
                                       page->setUid(args.uid);
                                       return page;
                                     });
}

}  // namespace parlix
