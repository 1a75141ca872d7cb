#pragma once
// A darkening overlay over a picture being sent or fetched, with the whole
// percentage: the dark part shrinks upward as the progress grows.

#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace parlix {
namespace ui {
class ImageView;
class Label;
}  // namespace ui

class CustomWaterProgressView : public ui::View {
 public:
  explicit CustomWaterProgressView(const ui::Rect& frame, bool isHideProgressLabel = false);
  std::string className() const override { return "CustomWaterProgressView"; }
  void didMoveToSuperview() override;

  float progress() const { return progress_; }
  // 0 to 1.
  void setProgress(float progress);
  void setProgressViewAlpha(float alpha);
  bool isHideProgressLabel = false;

  std::shared_ptr<ui::ImageView> progressBkImgView() const { return progressBkImgView_; }
  std::shared_ptr<ui::Label> progressLabel() const { return progressLabel_; }

 private:
  // Subviews join the view once it is owned (a constructor cannot hand itself out).
  void attachSubviewsIfNeeded();
  bool attached_ = false;
  float progress_ = 0;
  std::shared_ptr<ui::ImageView> progressBkImgView_;
  std::shared_ptr<ui::Label> progressLabel_;
};

}  // namespace parlix
