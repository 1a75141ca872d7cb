#include "share/BarcodeScannerViewController.h"

#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>
#include <ZXing/Result.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>
#include <vector>

#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/KRAlertView.h"
#include "Utils/Views/KRActionSheet.h"
#include "media/HNAssetPickerController.h"
#include "media/HNAssetPickerState.h"
#include "platform/av/CaptureSession.h"
#include "platform/av/SystemSound.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"

namespace parlix {
namespace barcode_scanner_view_controller {

// ITU-R 601 luma of a BGRA pixel, as the greyscale source of the reader.
uint8_t luma(const uint8_t* bgra) {
  return static_cast<uint8_t>((306 * bgra[2] + 601 * bgra[1] + 117 * bgra[0] + 512) >> 10);
}

// "http://" or "https://" in any case.
bool isWebLink(std::string_view text) {
  auto startsWith = [&](std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
  };
  return startsWith("http://") || startsWith("https://");
}

}  // namespace barcode_scanner_view_controller

std::optional<std::string> BarcodeScannerViewController::decodeCentreSquare(const av::VideoFrame& frame) {
  if (frame.width < kDecodeSide || frame.height < kDecodeSide || frame.bytesPerRow < frame.width * 4 ||
      frame.pixels.size() < std::size_t(frame.bytesPerRow) * frame.height) {
    return std::nullopt;
  }
  const int x0 = (frame.width - kDecodeSide) / 2;
  const int y0 = (frame.height - kDecodeSide) / 2;
  std::vector<uint8_t> grey(std::size_t(kDecodeSide) * kDecodeSide);
  for (int y = 0; y < kDecodeSide; ++y) {
    const uint8_t* row = frame.pixels.data() + std::size_t(y0 + y) * frame.bytesPerRow + std::size_t(x0) * 4;
    for (int x = 0; x < kDecodeSide; ++x) grey[std::size_t(y) * kDecodeSide + x] = barcode_scanner_view_controller::luma(row + x * 4);
  }
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  hints.setBinarizer(ZXing::Binarizer::LocalAverage);
  const ZXing::Result result =
      ZXing::ReadBarcode(ZXing::ImageView(grey.data(), kDecodeSide, kDecodeSide, ZXing::ImageFormat::Lum), hints);
  if (!result.isValid()) return std::nullopt;
  return result.text();
}

std::optional<std::string> BarcodeScannerViewController::decodePicture(const ui::Image& picture) {
  const int width = picture.pixelWidth(), height = picture.pixelHeight();
  if (width <= 0 || height <= 0) return std::nullopt;
  const double scale = std::min(1.0, double(kAlbumReadSide) / std::min(width, height));
  const int w = std::max(1, int(width * scale)), h = std::max(1, int(height * scale));
  std::vector<uint8_t> grey(std::size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Nearest pixel; transparent parts read as white paper.
      const ui::Color c = picture.pixelAt(int(x / scale), int(y / scale));
      const double a = c.alpha;
      const auto channel = [a](double v) { return uint8_t(std::lround(255 * (v * a + (1 - a)))); };
      const uint8_t bgra[4] = {channel(c.blue), channel(c.green), channel(c.red), 255};
      grey[std::size_t(y) * w + x] = barcode_scanner_view_controller::luma(bgra);
    }
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  hints.setTryHarder(true);
  const ZXing::Result result = ZXing::ReadBarcode(ZXing::ImageView(grey.data(), w, h, ZXing::ImageFormat::Lum), hints);
  if (!result.isValid()) return std::nullopt;
  return result.text();
}

void BarcodeScannerViewController::initNormalTitleNavBarSubviews() {
  setTitle(std::string(kTitle));
  std::weak_ptr<BarcodeScannerViewController> weak = sharedAs<BarcodeScannerViewController>();
  setRightButtonWithImageName(std::string(kMenuPicture), [weak](ui::Control&) {
    if (auto s = weak.lock()) s->toolbarRightBtnAction();
  });
}

void BarcodeScannerViewController::toolbarRightBtnAction() {
  std::weak_ptr<BarcodeScannerViewController> weak = sharedAs<BarcodeScannerViewController>();
  auto sheet = KRActionSheet::make(
      "",
      [weak](int index) {
        if (auto s = weak.lock()) s->doActionSheetWithButtonIndex(index);
      },
      std::string(kCancel), "", {std::string(kFromAlbum), std::string(kMyCard)});
  sheet->showInView(view());
}

void BarcodeScannerViewController::doActionSheetWithButtonIndex(int index) {
  if (index == 0) {
    auto picker = std::make_shared<HNAssetPickerController>();
    picker->setMaxSelectNum(1);
    std::weak_ptr<BarcodeScannerViewController> weak = sharedAs<BarcodeScannerViewController>();
    std::weak_ptr<HNAssetPickerController> weakPicker = picker;
    picker->onFinish = [weak](const std::vector<HNPickedPhoto>& photos, bool) {
      auto s = weak.lock();
      if (!s) return;
      s->albumPicturePicked(photos.empty() ? nullptr : photos.front().image);
    };
    picker->onCancel = [weak] {
      if (auto s = weak.lock()) s->dismissViewController(true);
    };
    presentViewController(picker, true);
  } else if (index == 1) {
    if (auto nav = navigationController())
      nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kBarcodeCard), true);
  }
}

void BarcodeScannerViewController::albumPicturePicked(const ui::ImagePtr& picture) {
  std::optional<std::string> text = picture ? decodePicture(*picture) : std::nullopt;
  if (text) decoding = false;
  std::weak_ptr<BarcodeScannerViewController> weak = sharedAs<BarcodeScannerViewController>();
  dismissViewController(true, [weak, text] {
    auto s = weak.lock();
    if (!s) return;
    if (text)
      s->presentResultForString(*text);
    else
      KRAlertView::make("", std::string(kNoCodeInPicture), std::string(kOk))->show();
  });
}

void BarcodeScannerViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto v = view();
  const ui::Rect b = v->bounds();
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  v->setBackgroundColor(ui::Color::black());
  bgImageView = std::make_shared<ui::ImageView>(ui::Rect((b.width() - 240) / 2, top + 60, 240, 240));
  bgImageView->setImage(ui::Image::named("s_twocode_bg1.png"));
  v->addSubview(bgImageView);
  notifyLabel = std::make_shared<ui::Label>(ui::Rect(20, top + 320, b.width() - 40, 40));
  notifyLabel->setText("将二维码放入框内，即可自动扫描");
  notifyLabel->setTextColor(ui::Color::white(1.0));
  notifyLabel->setTextAlignment(ui::TextAlignment::Center);
  // Readable over whatever the camera shows.
  notifyLabel->setBackgroundColor(ui::Color::white(0, 0.45));
  notifyLabel->layer().cornerRadius = 6;
  notifyLabel->setClipsToBounds(true);
  v->addSubview(notifyLabel);
  // Covers the screen until the camera runs.
  maskView = std::make_shared<ui::View>(ui::Rect(0, top, b.width(), b.height() - top));
  maskView->setBackgroundColor(ui::Color::black());
  captureIndicator_ = std::make_shared<ui::ActivityIndicator>();
  captureIndicator_->setCenter(ui::Point{b.width() / 2, (b.height() - top) / 2});
  maskView->addSubview(captureIndicator_);
  captureIndicator_->startAnimating();
  v->addSubview(maskView);
  decoding = false;
}

void BarcodeScannerViewController::viewDidAppear(bool animated) {
  KRSuperViewController::viewDidAppear(animated);
  decoding = true;
  initCapture();
}

void BarcodeScannerViewController::viewDidDisappear(bool animated) {
  KRSuperViewController::viewDidDisappear(animated);
  stopCapture();
}

void BarcodeScannerViewController::initCapture() {
  if (captureSession) return;
  auto device = av::CaptureDevice::defaultVideoDevice();
  // Without a camera the mask stays and nothing is read.
  if (!device) return;
  captureSession = av::CaptureSession::make(device);
  std::weak_ptr<BarcodeScannerViewController> weak = sharedAs<BarcodeScannerViewController>();
  captureSession->setFrameHandler([weak](const av::VideoFrame& frame) {
    if (auto s = weak.lock()) s->captureOutput(frame);
  });
  if (captureIndicator_) captureIndicator_->stopAnimating();
  if (maskView) maskView->setHidden(true);
  captureSession->startRunning();
}

void BarcodeScannerViewController::stopCapture() {
  decoding = false;
  if (captureSession) captureSession->stopRunning();
  captureSession.reset();
}

void BarcodeScannerViewController::captureOutput(const av::VideoFrame& frame) {
  if (!decoding) return;
  auto text = decodeCentreSquare(frame);
  if (!text) return;
  // No further frame is read before the text has been dispatched.
  decoding = false;
  std::weak_ptr<BarcodeScannerViewController> weak = sharedAs<BarcodeScannerViewController>();
  base::MainQueue::shared().async([weak, text = std::move(*text)] {
    if (auto s = weak.lock()) s->presentResultForString(text);
  });
}

void BarcodeScannerViewController::presentResultForString(const std::string& text) {
  resultStr = text;
  const std::string beep = base::Sandbox::pathForResource("beep-beep", "aiff");
  if (const av::SystemSoundID sound = beep.empty() ? av::kInvalidSystemSoundID : av::SystemSound::create(beep);
      sound != av::kInvalidSystemSoundID) {
    av::SystemSound::play(sound);
    av::SystemSound::dispose(sound);
  }
  // The application's own links (people, groups, landing pages) open their
  // screen; a person found this way is asked for verification.
  KRScreenArgsEdits edits;
  edits.add(KRScreenFactories::kProfile, [this](KRScreenFactories::ProfileArgs& args) {
    args.bforceVerify = true;
    if (bfromInvite) {
      args.bfromInvite = true;
      args.groupInfo = groupInfo;
    }
    args.sourceType = std::string(kQrSource);
  });
  if (auto screen = KRMsgLinkerHandler::handleDealWithHref(text, nullptr, &edits)) {
    if (auto nav = navigationController()) nav->pushViewController(screen, true);
    return;
  }
  if (text.starts_with(kWebLoginPrefix)) {
    KRScreenFactories::BarcodeWebLoginArgs params;
    params.barcodestr = text.substr(kWebLoginPrefix.size());
    params.iswebLogin = true;
    auto confirm = KRScreenFactories::make(KRScreenFactories::kBarcodeWebLogin, params);
    if (auto nav = navigationController()) nav->pushViewController(confirm, true);
    return;
  }
  std::weak_ptr<BarcodeScannerViewController> weak = sharedAs<BarcodeScannerViewController>();
  if (barcode_scanner_view_controller::isWebLink(text)) {
    KRAlertView::make(
        std::string(kOpenLinkTitle), text, std::string(kCancel),
        [weak] {
          if (auto s = weak.lock()) s->decoding = true;
        },
        std::string(kOk),
        [weak] {
          auto s = weak.lock();
          if (!s) return;
          s->decoding = false;
          // An ordinary web link opens in the in-app web page, pushed by the handler.
          KRMsgLinkerHandler::handleDealWithHref(s->resultStr, s->navigationController());
        })
        ->show();
    return;
  }
  KRAlertView::make(std::string(kResultTitle), text, std::string(kOk), [weak] {
    if (auto s = weak.lock()) s->decoding = true;
  })->show();
}

}  // namespace parlix
