#pragma once
// One page of the photo browser: a scroll view that shows one photo fitted
// to the page (the width rule), zooms by pinch and double tap, shows the
// thumbnail and a round indicator while the picture loads. A single tap is
// handed to the browser 0.2 s later unless a double tap comes first.
//
// Main thread.
#include <cstdint>
#include <memory>

#include "platform/ui/Image.h"
#include "platform/ui/ScrollView.h"

namespace parlix {

class KRRoundProgressView;
class KRVTLoadingOriginalImageView;
class VTPhoto;
class VTTapDetectingImageView;
class VTTapDetectingView;

// What a page asks of its browser.
class VTZoomingScrollViewOwner {
 public:
  virtual ~VTZoomingScrollViewOwner() = default;
  // The photo's picture, or null (and its load starts).
  virtual ui::ImagePtr imageForPhoto(const std::shared_ptr<VTPhoto>& photo) = 0;
  virtual ui::ImagePtr performImageForPhoto(const std::shared_ptr<VTPhoto>& photo) { return nullptr; }
  virtual void toggleControls() {}
  virtual void cancelControlHiding() {}
  virtual void hideControlsAfterDelay() {}
  // The user asked for this photo's original picture here.
  virtual bool isLoadingOriginalPhoto(const std::shared_ptr<VTPhoto>& photo) const { return false; }
};

class VTZoomingScrollView : public ui::ScrollView, public ui::ScrollViewDelegate {
 public:
  // Single taps wait this long for a double tap.
  static constexpr double kSingleTapDelay = 0.2;
  // Aspects closer than this count as equal.
  static constexpr double kAspectTolerance = 0.003;

  struct ZoomScales {
    double maximum = 1, minimum = 1, zoom = 1;
    bool operator==(const ZoomScales&) const = default;
  };
  // The width rule: a picture of `image` points on a page of `page` points.
  static ZoomScales zoomScalesForWidthRule(ui::Size page, ui::Size image, double screenScale);

  static std::shared_ptr<VTZoomingScrollView> initWithPhotoBrowser(std::weak_ptr<VTZoomingScrollViewOwner> browser);
  explicit VTZoomingScrollView(const ui::Rect& frame);
  std::string className() const override { return "VTZoomingScrollView"; }

  const std::shared_ptr<VTPhoto>& photo() const { return photo_; }
  void setPhoto(std::shared_ptr<VTPhoto> photo);
  // Clears the page, its caption too, for another picture.
  void prepareForReuse();
  // The caption shown under this page (it lives in the pager, beside the page).
  const std::shared_ptr<ui::View>& captionView() const { return captionView_; }
  void setCaptionView(std::shared_ptr<ui::View> caption) { captionView_ = std::move(caption); }
  void displayImage();
  void displayImageFailure();
  // The original picture replaces whatever is shown.
  void displayOriginalImage();
  void changeProgressMode(bool spinning);
  void updateDownloadingProgress(double progress);
  // The panel that covers the page while the original picture loads; while
  // it shows nothing zooms.
  void setShowOrHideLoadOriginalPhotoView(bool show);
  // A received size of -1 means the whole picture is here.
  void updateDownloadingOriginalProgress(int64_t receivedSize, int64_t expectedSize);
  const std::shared_ptr<KRVTLoadingOriginalImageView>& loadOriginalView() const { return loadOriginalView_; }
  void setMaxMinZoomScalesOrderWidthBounds();
  bool isShowingThumbnail() const { return isShowPerformImage_; }

  const std::shared_ptr<VTTapDetectingImageView>& photoImageView() const { return imageView_; }
  const std::shared_ptr<KRRoundProgressView>& progressBar() const { return progress_; }

  void layoutSubviews() override;
  ui::ViewPtr viewForZoomingInScrollView(ui::ScrollView& scrollView) override;
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
  void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool decelerate) override;
  void scrollViewWillBeginZooming(ui::ScrollView& scrollView, ui::View* view) override;

  // Taps, in the coordinates of the view tapped.
  void handleSingleTap();
  // Drops a single tap still waiting for its delay.
  void cancelPendingTap() { ++tapGeneration_; }
  void handleDoubleTap(ui::Point point, const ui::View& tapped);

 private:
  class Taps;
  void buildSubviews();
  void showPerformImage();
  void setMaxMinZoomScalesForCurrentBounds();
  void resetZoom();

  std::weak_ptr<VTZoomingScrollViewOwner> browser_;
  std::shared_ptr<VTPhoto> photo_;
  std::shared_ptr<VTTapDetectingView> tapView_;
  std::shared_ptr<VTTapDetectingImageView> imageView_;
  std::shared_ptr<KRRoundProgressView> progress_;
  std::shared_ptr<KRVTLoadingOriginalImageView> loadOriginalView_;
  std::shared_ptr<ui::View> captionView_;
  std::shared_ptr<Taps> taps_;
  bool isShowPerformImage_ = false;
  // Counts taps, so a single tap overtaken by a double tap is dropped.
  uint64_t tapGeneration_ = 0;
};

}  // namespace parlix
