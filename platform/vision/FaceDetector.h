#pragma once
// Finds frontal faces in a picture with a Haar cascade, as the phone's face
// detector does: the faces' bounds in the picture's points with the origin at
// the bottom left.
//
// The cascade file is a deployment setting; one that cannot be loaded is
// logged once per detector and gives no faces. A detector may be used from
// any one queue at a time; make one per background task.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Geometry.h"

namespace parlix::ui {
class Image;
}

namespace parlix::vision {

struct FaceFeature {
  // Picture points, origin at the bottom left.
  ui::Rect bounds;
};

class FaceDetector {
 public:
  // Where Debian's opencv-data puts the frontal-face cascade.
  static constexpr std::string_view kDefaultCascadePath =
      "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";

  // Low: coarse steps over the scales, for a quick answer while the user
  // looks; High: finer steps and more agreeing neighbours.
  enum class Accuracy { Low, High };

  // An empty path means the default.
  explicit FaceDetector(std::string cascadePath = {}, Accuracy accuracy = Accuracy::Low);
  ~FaceDetector();
  FaceDetector(const FaceDetector&) = delete;
  FaceDetector& operator=(const FaceDetector&) = delete;

  bool isLoaded() const;
  const std::string& cascadePath() const { return cascadePath_; }

  // Largest first. None for a picture without pixels or without a cascade.
  std::vector<FaceFeature> featuresInImage(const ui::Image& image) const;

 private:
  struct Cascade;
  std::string cascadePath_;
  Accuracy accuracy_;
  std::unique_ptr<Cascade> cascade_;
};

}  // namespace parlix::vision
