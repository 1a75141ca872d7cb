#include "share/KRShareSetup.h"

#include "Utils/Common/KRScreenFactories.h"
#include "share/BarcodeScannerViewController.h"

namespace parlix {

void installShareScreens() {
  // ==== QR scanner ====
  KRScreenFactories::registerFactory(KRScreenFactories::kBarcodeScanner, [](const KRScreenFactories::NoArgs&) {
    return std::make_shared<BarcodeScannerViewController>();
  });
  // ==== end QR scanner ====
}

}  // namespace parlix
