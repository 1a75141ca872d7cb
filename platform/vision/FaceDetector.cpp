/*
 * Runs OpenCV's cascade classifier over a Cairo-backed picture. The constructor tries to load the
 * cascade and keeps it on success, so a null cascade_ marks a detector that finds nothing.
 * Detection goes from upright pixels to equalized gray, then to pixel rectangles, and last to
 * bounds in points counted from the bottom.
 */
#include "platform/vision/FaceDetector.h"

#include <algorithm>
#include <mutex>

#include <cairo.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "platform/base/Log.h"
#include "platform/ui/Image.h"

namespace parlix::vision {

// detectMultiScale changes the classifier's own state, even when reached from the const
// featuresInImage, so a mutex sits beside it.
struct FaceDetector::Cascade {
  cv::CascadeClassifier classifier;
  std::mutex mutex;
};

FaceDetector::FaceDetector(std::string cascadePath, Accuracy accuracy)
    : cascadePath_(cascadePath.empty() ? std::string(kDefaultCascadePath) : std::move(cascadePath)),
      accuracy_(accuracy) {
  auto cascade = std::make_unique<Cascade>();
  bool loaded = false;
  try {
    loaded = cascade->classifier.load(cascadePath_);
  } catch (const cv::Exception& e) {
    PLX_LOG_ERROR("face cascade {} is not readable: {}", cascadePath_, e.what());
  }
  if (loaded) {
    cascade_ = std::move(cascade);
  } else {
    PLX_LOG_ERROR("no face cascade at {}: faces are not detected", cascadePath_);
  }
}

// Defaulted here because unique_ptr can delete a Cascade only where the type is complete.
FaceDetector::~FaceDetector() = default;

bool FaceDetector::isLoaded() const { return cascade_ != nullptr; }

std::vector<FaceFeature> FaceDetector::featuresInImage(const ui::Image& image) const {
  if (!cascade_ || !image.hasPixels()) return {};
  // upright owns the turned copy and must outlive picture and surface, which point into it.
  ui::ImagePtr upright = image.orientation() == ui::ImageOrientation::Up ? nullptr : image.normalized();
  const ui::Image& picture = upright ? *upright : image;
  cairo_surface_t* surface = picture.surface();
  if (!surface) return {};
  // Pending drawing must reach memory before the pixels are read directly.
  cairo_surface_flush(surface);
  int width = cairo_image_surface_get_width(surface);
  int height = cairo_image_surface_get_height(surface);
  if (width <= 0 || height <= 0) return {};
  // Cairo's ARGB32 is B, G, R, A in memory on little-endian machines.
  cv::Mat bgra(height, width, CV_8UC4, cairo_image_surface_get_data(surface),
               static_cast<size_t>(cairo_image_surface_get_stride(surface)));
  // bgra borrows the surface's memory; gray has its own, so equalizing leaves the picture
  // unchanged.
  cv::Mat gray;
  cv::cvtColor(bgra, gray, cv::COLOR_BGRA2GRAY);
  cv::equalizeHist(gray, gray);

  double scaleFactor = accuracy_ == Accuracy::Low ? 1.2 : 1.05;
  int neighbours = accuracy_ == Accuracy::Low ? 3 : 5;
  std::vector<cv::Rect> found;
  try {
    std::lock_guard lock(cascade_->mutex);
    cascade_->classifier.detectMultiScale(gray, found, scaleFactor, neighbours, 0, cv::Size(24, 24));
  } catch (const cv::Exception& e) {
    PLX_LOG_ERROR("face detection failed: {}", e.what());
    return {};
  }
  std::sort(found.begin(), found.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.area() > b.area(); });

  double scale = picture.scale() > 0 ? picture.scale() : 1;
  std::vector<FaceFeature> faces;
  faces.reserve(found.size());
  for (const cv::Rect& r : found) {
    // The phone's detector counts y from the bottom.
    double bottomUpY = height - r.y - r.height;
    // With height 1280, r.y 280, r.height 240 and scale 2, bottomUpY is 760 and the bounds start
    // at 380 points.
    faces.push_back({ui::Rect(r.x / scale, bottomUpY / scale, r.width / scale, r.height / scale)});
  }
  return faces;
}

}  // namespace parlix::vision
