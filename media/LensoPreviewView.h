#pragma once
// The camera's picture on screen, as a preview layer on a capture session
// shows it: the session's current frame, renewed with each frame the session
// delivers, laid out by the video gravity (aspect-fill unless told). It turns
// a point of the view into the camera's point of interest through the clean
// aperture of the camera input's video port.
//
// Main thread.
#include <memory>
#include <optional>

#include "platform/av/CaptureDevice.h"
#include "platform/ui/ImageView.h"

namespace parlix::av {
class CaptureSession;
}

namespace parlix {

class LensoPreviewView : public ui::ImageView {
 public:
  enum class Gravity { Resize, Aspect, AspectFill };

  static std::shared_ptr<LensoPreviewView> layerWithSession(std::shared_ptr<av::CaptureSession> session,
                                                            const ui::Rect& frame);
  explicit LensoPreviewView(const ui::Rect& frame) : ui::ImageView(frame) {}
  ~LensoPreviewView() override;
  std::string className() const override { return "LensoPreviewView"; }

  Gravity videoGravity() const { return gravity_; }
  void setVideoGravity(Gravity gravity);
  // (0.5, 0.5) without a camera picture or outside the picture shown.
  av::CapturePoint captureDevicePointOfInterestForPoint(ui::Point point) const;
  static av::CapturePoint pointOfInterest(ui::Point point, ui::Size view, Gravity gravity,
                                          const std::optional<av::CleanAperture>& aperture);

 private:
  std::shared_ptr<av::CaptureSession> session_;
  uint64_t observer_ = 0;
  Gravity gravity_ = Gravity::AspectFill;
};

}  // namespace parlix
