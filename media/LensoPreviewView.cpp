/*
 * Shows a capture session's frames as the image of a view and maps points of that view back to the
 * camera. The factory seeds the image and registers a frame observer, whose id the destructor
 * hands back to the session. One gravity value drives both the content mode and the point mapping,
 * so a point is read against the picture as it is laid out.
 */
#include "media/LensoPreviewView.h"

#include "media/KRImagePickerController.h"
#include "platform/av/CaptureSession.h"

namespace parlix {

std::shared_ptr<LensoPreviewView> LensoPreviewView::layerWithSession(std::shared_ptr<av::CaptureSession> session,
                                                                    const ui::Rect& frame) {
  auto view = std::make_shared<LensoPreviewView>(frame);
  view->setBackgroundColor(ui::Color::black());
  view->setClipsToBounds(true);
  view->setVideoGravity(Gravity::AspectFill);
  view->session_ = std::move(session);
  // Without a session the view stays black, and the destructor has no observer to remove.
  if (!view->session_) return view;
  if (auto current = view->session_->currentFrame()) view->setImage(KRImagePickerController::imageFromFrame(*current));
  // The view owns the session, so a strong capture here would close a cycle and the destructor
  // would never run.
  std::weak_ptr<LensoPreviewView> weak = view;
  view->observer_ = view->session_->addFrameObserver([weak](const av::VideoFrame& frame) {
    if (auto self = weak.lock()) self->setImage(KRImagePickerController::imageFromFrame(frame));
  });
  return view;
}

LensoPreviewView::~LensoPreviewView() {
  if (session_) session_->removeFrameObserver(observer_);
}

void LensoPreviewView::setVideoGravity(Gravity gravity) {
  gravity_ = gravity;
  setContentMode(gravity == Gravity::Resize   ? ui::ContentMode::ScaleToFill
                 : gravity == Gravity::Aspect ? ui::ContentMode::ScaleAspectFit
                                              : ui::ContentMode::ScaleAspectFill);
}

av::CapturePoint LensoPreviewView::captureDevicePointOfInterestForPoint(ui::Point point) const {
  std::optional<av::CleanAperture> aperture;
  if (session_) {
    // The first video port wins; with none, the aperture stays empty and every gravity but Resize
    // answers the centre.
    for (const auto& input : session_->inputs())
      for (const auto& port : input->ports())
        if (!aperture && port.mediaType == av::CaptureMediaType::Video) aperture = port.cleanAperture;
  }
  return pointOfInterest(point, bounds().size, gravity_, aperture);
}

av::CapturePoint LensoPreviewView::pointOfInterest(ui::Point p, ui::Size view, Gravity gravity,
                                                   const std::optional<av::CleanAperture>& aperture) {
  const double w = view.width, h = view.height, x = p.x, y = p.y;
  const av::CapturePoint centre;
  if (w <= 0 || h <= 0) return centre;
  // The sensor lies on its side: the view's x runs along the picture's y.
  if (gravity == Gravity::Resize) return {y / h, 1 - x / w};
  if (!aperture || aperture->width <= 0 || aperture->height <= 0) return centre;
  const double aw = aperture->width, ah = aperture->height;
  // Height over width, because the picture is shown turned: 640x480 gives 0.75, against 0.563 for
  // a 320x568 view.
  const double apertureRatio = ah / aw, viewRatio = w / h;
  if (gravity == Gravity::Aspect) {
    if (viewRatio > apertureRatio) {
      const double x2 = h * ah / aw, bar = (w - x2) / 2;
      if (x >= bar && x <= bar + x2) return {y / h, 1 - (x - bar) / x2};
    } else {
      // Bars above and below: for those sizes y2 is 426.7 and each bar 70.7, so y = 50 misses the
      // picture and gives the centre.
      const double y2 = w / apertureRatio, bar = (h - y2) / 2;
      if (y >= bar && y <= bar + y2) return {(y - bar) / y2, 1 - x / w};
    }
    return centre;
  }
  if (viewRatio > apertureRatio) {
    const double y2 = aw * w / ah;
    return {(y + (y2 - h) / 2) / y2, (w - x) / w};
  }
  // The picture overhangs left and right: x2 is 426, 53 hidden on each side, so x = 0 gives 1 -
  // 53/426, about 0.876.
  const double x2 = ah * h / aw;
  return {y / h, 1 - (x + (x2 - w) / 2) / x2};
}

}  // namespace parlix
