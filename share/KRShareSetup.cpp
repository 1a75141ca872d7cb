#include "share/KRShareSetup.h"

#include "Utils/Common/KRScreenFactories.h"
#include "share/BarcodeScannerViewController.h"

namespace parlix {

void installShareScreens() {
  // ==== QR scanner ====
  KRScreenFactories::registerFactory(KRScreenFactories::kBarcodeScanner, [](const KRScreenFactories::BarcodeScannerArgs& args) {
    auto scanner = std::make_shared<BarcodeScannerViewController>();
    scanner->groupInfo = args.groupInfo;
    scanner->bfromInvite = args.bfromInvite.value_or(false);
    return scanner;
  });
  // ==== end QR scanner ====
}

}  // namespace parlix
