#pragma once
// The full-size picture panel's bar drawn by the application's horizontal
// progress view: the bar keeps the panel's numbers and hands progress and
// pictures on to the view inside it, which fills it.

#include <memory>
#include <string>

#include "Utils/Views/KRVTLoadingOriginalImageView.h"

namespace parlix {

class CustomHorizonProgressView;

class KRHorizonLoadingProgressBar : public KRLoadingProgressBar {
 public:
  static std::shared_ptr<KRHorizonLoadingProgressBar> make(const ui::Rect& frame);
  explicit KRHorizonLoadingProgressBar(const ui::Rect& frame);
  std::string className() const override { return "KRHorizonLoadingProgressBar"; }

  void setProgress(double p) override;
  void setProgressImage(std::shared_ptr<const ui::Image> image) override;
  void setTrackImage(std::shared_ptr<const ui::Image> image) override;

  std::shared_ptr<CustomHorizonProgressView> horizonView() const { return horizonView_; }

 private:
  std::shared_ptr<CustomHorizonProgressView> horizonView_;
};

}  // namespace parlix
