/*
 * Shows camera frames above a bar with two buttons and hands the frame last shown to onFinish.
 * Loading the view builds the controls, applies the stored flash choice and starts the capture
 * session; each usable frame then replaces the preview. Shooting stops the session and passes the
 * preview on, while leaving the screen stops it, restores the status bar and then stores the flash
 * choice. The controller doesn't dismiss itself: whoever sets onFinish and onCancel has to do
 * that.
 */
#include "media/KRImagePickerController.h"

#include <cairo.h>

#include <cstring>

#include "Utils/KRStatusBarUtils.h"
#include "data/KRSettingConfig.h"
#include "platform/av/CaptureSession.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"

namespace parlix {

namespace kr_image_picker_controller {
constexpr double kBarHeight = 54;
}  // namespace kr_image_picker_controller

KRImagePickerController::~KRImagePickerController() {
  // Covers a controller that is destroyed without having disappeared first.
  if (session_) session_->stopRunning();
}

ui::ImagePtr KRImagePickerController::imageFromFrame(const av::VideoFrame& frame) {
  // Rows may be padded, so bytesPerRow may exceed four bytes per pixel but not fall below it, and
  // the buffer must hold every row. A frame of 640 by 480 needs at least 2560 bytes a row, and
  // with such rows 1228800 in all.
  if (frame.width <= 0 || frame.height <= 0 || frame.bytesPerRow < frame.width * 4 ||
      frame.pixels.size() < size_t(frame.bytesPerRow) * size_t(frame.height))
    return nullptr;
  // Cairo's ARGB32 is BGRA in memory on this (little-endian) machine.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, frame.width, frame.height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  // Cairo requires a flush before its pixels are written directly and a mark_dirty afterwards.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // Copied row by row because Cairo chooses its own stride, which may differ from the frame's.
  for (int y = 0; y < frame.height; ++y)
    std::memcpy(data + size_t(y) * size_t(stride), frame.pixels.data() + size_t(y) * size_t(frame.bytesPerRow),
                size_t(frame.width) * 4);
  cairo_surface_mark_dirty(surface);
  auto image = ui::Image::fromSurface(surface, 1);
  cairo_surface_destroy(surface);
  return image;
}

void KRImagePickerController::loadView() {
  auto v = std::make_shared<ui::View>(ui::Screen::mainScreen().bounds());
  v->setBackgroundColor(ui::Color::black());
  setView(v);
}

void KRImagePickerController::viewDidLoad() {
  auto v = view();
  const double w = v->bounds().width(), h = v->bounds().height();
  previewView_ = std::make_shared<ui::ImageView>(ui::Rect(0, 0, w, h - kr_image_picker_controller::kBarHeight));
  previewView_->setContentMode(ui::ContentMode::ScaleAspectFit);
  v->addSubview(previewView_);
  // The handlers below are stored in objects this controller owns, so a strong pointer in them
  // would form a cycle and keep it alive.
  std::weak_ptr<KRImagePickerController> weak = sharedAs<KRImagePickerController>();
  shootButton_ = std::make_shared<ui::Button>(ui::Rect(w / 2 - 40, h - kr_image_picker_controller::kBarHeight, 80, kr_image_picker_controller::kBarHeight));
  shootButton_->setTitle(std::string(kShootTitle));
  shootButton_->addTarget(
      shootButton_,
      [weak](ui::Control&, const ui::ControlEventInfo&) {
        if (auto self = weak.lock()) self->shoot();
      },
      ui::ControlEvent::TouchUpInside);
  v->addSubview(shootButton_);
  cancelButton_ = std::make_shared<ui::Button>(ui::Rect(10, h - kr_image_picker_controller::kBarHeight, 60, kr_image_picker_controller::kBarHeight));
  cancelButton_->setTitle(std::string(kCancelTitle));
  cancelButton_->addTarget(
      cancelButton_,
      [weak](ui::Control&, const ui::ControlEventInfo&) {
        auto self = weak.lock();
        if (self && self->onCancel) self->onCancel();
      },
      ui::ControlEvent::TouchUpInside);
  v->addSubview(cancelButton_);

  if (auto settings = KRSettingConfig::currentInstance())
    setCameraFlashMode(cameraFlashModeForStoredStatus(settings->systemCameraFlashStatus()));
  if (auto device = av::CaptureDevice::defaultVideoDevice()) {
    session_ = av::CaptureSession::make(device);
    session_->setFrameHandler([weak](const av::VideoFrame& frame) {
      auto self = weak.lock();
      if (!self) return;
      // A frame that can't be converted leaves the previous picture in place, both on screen and
      // for shoot.
      if (auto image = imageFromFrame(frame)) {
        self->preview_ = image;
        self->previewView_->setImage(image);
      }
    });
    session_->startRunning();
  }
}

void KRImagePickerController::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  // Read before hiding, or viewWillDisappear would bring back the hidden state set here instead of
  // the earlier one.
  statusBarWasHidden_ = ui::Application::shared().isStatusBarHidden();
  KRStatusBarUtils::setStatusBarHide(true);
}

void KRImagePickerController::viewWillDisappear(bool animated) {
  ui::ViewController::viewWillDisappear(animated);
  if (session_) session_->stopRunning();
  KRStatusBarUtils::setStatusBarHide(statusBarWasHidden_);
}

void KRImagePickerController::viewDidDisappear(bool animated) {
  ui::ViewController::viewDidDisappear(animated);
  // Stays the stored value when there is no flash or the device can't be locked.
  int status = cameraFlashMode_;
  // Where the camera has a flash of its own, its mode is the user's choice.
  if (auto device = av::CaptureDevice::defaultVideoDevice(); device && device->hasFlash()) {
    if (device->lockForConfiguration(nullptr)) {
      const int mode = device->flashMode();
      device->unlockForConfiguration();
      // The device counts 0 off, 1 on and 2 automatic, the setting -1 off, 0 automatic and 1 on.
      // So 2 is stored as 0, 1 as 1 and 0 as -1, the inverse of setCameraFlashMode.
      status = mode == 2 ? 0 : mode == 1 ? 1 : -1;
    }
  }
  if (auto settings = KRSettingConfig::currentInstance()) settings->setSystemCameraFlashStatus(status);
}

void KRImagePickerController::setCameraFlashMode(int mode) {
  // Remembered even when there is no flash or no lock, so that viewDidDisappear still has the
  // choice to store.
  cameraFlashMode_ = mode;
  auto device = av::CaptureDevice::defaultVideoDevice();
  if (!device || !device->hasFlash() || !device->lockForConfiguration(nullptr)) return;
  device->setFlashMode(mode < 0 ? 0 : mode == 0 ? 2 : 1);
  device->unlockForConfiguration();
}

int KRImagePickerController::cameraFlashModeForStoredStatus(int stored) {
  return stored >= -1 && stored <= 1 ? stored : 0;
}

void KRImagePickerController::shoot() {
  // Nothing seen yet: nothing to take.
  if (!preview_) return;
  if (session_) session_->stopRunning();
  if (onFinish) onFinish(preview_);
}

}  // namespace parlix
