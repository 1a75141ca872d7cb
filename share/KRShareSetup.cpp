/*
 * Each factory copies the values of an argument struct into the public fields of a new controller,
 * so the screen is filled before the caller gets it. Optional input is settled here: a missing
 * invite flag becomes false, and empty picture bytes stay unset. Installing builds no screen; a
 * controller is made when its factory runs.
 */
#include "share/KRShareSetup.h"

#include "Utils/Common/KRScreenFactories.h"
#include "share/BarcodeCardViewController.h"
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
    // The composer chooses how to post by whether imgData is set, not by its size, so empty bytes
    // must not be stored.
    if (!args.imgData.empty()) composer->imgData = args.imgData;
    composer->linkString = args.linkString;
    composer->imageUrl = args.imageUrl;
    return composer;
  });
  // ==== end Weibo composer ====
  // ==== QR card ====
  KRScreenFactories::registerFactory(KRScreenFactories::kBarcodeCard,
                                     [](const KRScreenFactories::BarcodeCardArgs& args) -> ui::ViewControllerPtr {
                                       auto card = std::make_shared<BarcodeCardViewController>();
                                       // Set before showShareView(), so the group is already in
                                       // place if the sheet opens here.
                                       card->groupInfo = args.groupInfo;
                                       // The sheet may open before the page shows.
                                       if (args.showShareView) card->showShareView();
                                       return card;
                                     });
  // ==== end QR card ====
}

}  // namespace parlix
