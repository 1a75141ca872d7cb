#include "share/KRShareSetup.h"

#include "Utils/Common/KRScreenFactories.h"
#include "share/BarcodeScannerViewController.h"
#include "share/ShareWeiboViewController.h"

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
  // ==== Weibo composer ====
  KRScreenFactories::registerFactory(KRScreenFactories::kShareWeibo, [](const KRScreenFactories::ShareWeiboArgs& args) {
    auto composer = ShareWeiboViewController::init();
    composer->titleName = args.titleName;
    composer->thumbnailImg = args.thumbnailImg;
    composer->shareDescription = args.shareDescription;
    if (!args.imgData.empty()) composer->imgData = args.imgData;
    composer->linkString = args.linkString;
    composer->imageUrl = args.imageUrl;
    return composer;
  });
  // ==== end Weibo composer ====
}

}  // namespace parlix
