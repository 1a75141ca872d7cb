#include "share/KRShareSetup.h"

#include "Utils/Common/KRScreenFactories.h"
#include "share/BarcodeCardViewController.h"
#include "share/BarcodeScannerViewController.h"

namespace parlix {

void installShareScreens() {
  // ==== QR scanner ====
  KRScreenFactories::registerFactory(KRScreenFactories::kBarcodeScanner, [](const KRScreenFactories::GroupArgs& args) {
    auto scanner = std::make_shared<BarcodeScannerViewController>();
    scanner->groupInfo = args.groupInfo;
    scanner->bfromInvite = args.bfromInvite.value_or(false);
    return scanner;
  });
  // ==== end QR scanner ====
  // ==== QR card ====
  KRScreenFactories::registerFactory(KRScreenFactories::kBarcodeCard,
                                     [](const KRScreenFactories::BarcodeCardArgs& args) -> ui::ViewControllerPtr {
                                       auto card = std::make_shared<BarcodeCardViewController>();
                                       card->groupInfo = args.groupInfo;
                                       // The sheet may open before the page shows.
                                       if (args.showShareView) card->showShareView();
                                       return card;
                                     });
  // ==== end QR card ====
}

}  // namespace parlix
