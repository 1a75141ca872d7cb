#pragma once
// The panel the photo browser's page shows while it downloads a picture in
// full size: the thumbnail, a notice, a byte counter and a progress bar that
// never shows less than kMinimumProgress.

#include <functional>
#include <memory>
#include <string_view>

#include "platform/ui/View.h"

namespace parlix::ui {
class Image;
class ImageView;
class Label;
}  // namespace parlix::ui

namespace parlix {

// The bar the panel fills. The application installs its horizontal progress
// view behind it (KRVTLoadingOriginalImageView::progressBarFactory); this
// plain one only fills a view set with setFillView.
class KRLoadingProgressBar : public ui::View {
 public:
  using ui::View::View;
  std::string className() const override { return "KRLoadingProgressBar"; }
  double progress() const { return progress_; }
  // 0 to 1.
  virtual void setProgress(double p) {
    progress_ = p;
    if (auto fill = fill_.lock()) fill->setFrame(ui::Rect(0, 0, bounds().width() * p, bounds().height()));
  }
  const std::shared_ptr<const ui::Image>& progressImage() const { return progressImage_; }
  virtual void setProgressImage(std::shared_ptr<const ui::Image> image) { progressImage_ = std::move(image); }
  const std::shared_ptr<const ui::Image>& trackImage() const { return trackImage_; }
  virtual void setTrackImage(std::shared_ptr<const ui::Image> image) { trackImage_ = std::move(image); }
  void setFillView(const std::shared_ptr<ui::View>& fill) { fill_ = fill; }

 private:
  double progress_ = 0;
  std::shared_ptr<const ui::Image> progressImage_;
  std::shared_ptr<const ui::Image> trackImage_;
  std::weak_ptr<ui::View> fill_;
};

class KRVTLoadingOriginalImageView : public ui::View {
 public:
  static constexpr std::string_view kInterfaceName = "KRVTLoadingOriginalImageView";
  static constexpr std::string_view kProgressFormat = "正在加载图片(%dK / %dK)";
  static constexpr std::string_view kNotice = "正在努力的加载原始图片 \n 由于尺寸较大，可能需要较长时间";
  static constexpr std::string_view kProgressImage = "custom_horizon_progress_hover";
  static constexpr std::string_view kTrackImage = "custom_horizon_progress_bg";
  static constexpr double kMinimumProgress = 0.05;

  std::string className() const override { return "KRVTLoadingOriginalImageView"; }

  // The panel of the interface file (registered on first use when nobody
  // registered another); `imageSize` 0 while the size is not known.
  static std::shared_ptr<KRVTLoadingOriginalImageView> make(std::shared_ptr<const ui::Image> thumbImage,
                                                            int imageSize);
  // Registers the standard layout under kInterfaceName unless one is registered.
  static void registerInterface();
  // Makes the progress bar in `frame`; replaceable.
  static std::function<std::shared_ptr<KRLoadingProgressBar>(const ui::Rect& frame)>& progressBarFactory();

  int imageSize = 0;
  int receviedSize = 0;
  std::shared_ptr<ui::ImageView> thumbImageView;
  std::shared_ptr<ui::Label> progressDescribeLabel;
  std::shared_ptr<ui::Label> noticeLabel;
  std::shared_ptr<ui::View> progressContainerView;
  std::shared_ptr<KRLoadingProgressBar> progressBar;

  void updateProgress(int received);
};

}  // namespace parlix
