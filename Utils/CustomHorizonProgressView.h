#pragma once
// A progress bar of two stretched pictures: the track and, on top of it and
// inset by one point, the progress part as wide as the progress.

#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace parlix {
namespace ui {
class Image;
class ImageView;
}  // namespace ui

class CustomHorizonProgressView : public ui::View {
 public:
  explicit CustomHorizonProgressView(const ui::Rect& frame);
  std::string className() const override { return "CustomHorizonProgressView"; }
  void didMoveToSuperview() override;

  float progress() const { return progress_; }
  // 0 to 1.
  void setProgress(float progress);
  void setTrackImage(std::shared_ptr<const ui::Image> image);
  void setProgressImage(std::shared_ptr<const ui::Image> image);
  std::shared_ptr<ui::ImageView> trackBkImgView() const { return trackBkImgView_; }
  std::shared_ptr<ui::ImageView> progressBkImgView() const { return progressBkImgView_; }

 private:
  // Subviews join the view once it is owned (a constructor cannot hand itself out).
  void attachSubviewsIfNeeded();
  bool attached_ = false;
  float progress_ = 0;
  std::shared_ptr<const ui::Image> trackImage_, progressImage_;
  std::shared_ptr<ui::ImageView> progressBkImgView_, trackBkImgView_;
};

}  // namespace parlix
