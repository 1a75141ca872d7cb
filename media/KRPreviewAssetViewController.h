#pragma once
// The picked-photo preview inside the multi-photo picker: pages through the
// album's pictures with the photo browser embedded, chooses or unchooses the
// picture shown (under the picker's limit), shows its date and place, offers
// original size with the picture's byte size, and finishes the picker. It
// covers the whole screen; a tap on the picture slides its bars away or back.
//
// Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/FullScreenBars.h"
#include "media/KRVTPhotoBrowser.h"
#include "platform/geo/Geocoder.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/ViewController.h"

namespace parlix::ui {
class AlertView;
class Button;
class Label;
class View;
}  // namespace parlix::ui

namespace parlix {

class HNAssetPickerState;

class KRPreviewAssetViewController : public ui::ViewController {
 public:
  static constexpr std::string_view kOriginalTitle = "原图";
  static constexpr std::string_view kChooseImage = "photo_select_asset_choose";
  static constexpr std::string_view kUnchooseImage = "photo_select_asset_unchoose";
  static constexpr std::string_view kDateFormat = "yyyy-MM-dd";
  enum OriginalState { kOriginalOff = 0, kOriginalReading = 1, kOriginalShown = 2 };

  std::string className() const override { return "KRPreviewAssetViewController"; }
  ~KRPreviewAssetViewController() override;

  std::weak_ptr<HNAssetPickerState> assetPickerState;
  std::vector<sys::PhotoAsset> imagesArray;
  int showIndex = 0;
  std::function<void()> finishSelectedImageBlock;
  std::function<void(bool)> refreshBlock;

  // "原图(…)" for a byte size: bytes below 1 KB, whole K below 1 MB, else M
  // with one decimal.
  static std::string originalSizeText(int64_t bytes);
  // "yyyy-MM-dd" and the place (locality then sub-locality), as present.
  static std::string titleText(const std::optional<double>& date, const std::optional<geo::Placemark>& placemark);

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  bool prefersStatusBarHidden() const override { return true; }
  // A page was tapped: the bars slide out or back.
  void tapViewAtIndex(int index);
  bool isShowing() const { return isShowing_; }
  static constexpr double kBarsSlideDuration = 0.3;

  void updateImageSelectedAction();
  void finishSelectedAction();
  void backAction();
  void showOriginalImageInfoAction();
  void selectedImageAtIndex(int index);

  const std::shared_ptr<KRVTPhotoBrowser>& previewBrowser() const { return previewBrowser_; }
  std::shared_ptr<ui::Label> titleLabel() const { return titleLabel_; }
  std::shared_ptr<ui::Label> originalLabel() const { return originalLabel_; }
  std::shared_ptr<ui::Button> finishButton() const { return finishBtn_; }
  std::shared_ptr<ui::Button> titleRightButton() const { return titleRightBtn_; }
  int originalImageState() const { return originalImageState_; }

 private:
  class Source;
  void updateSelectedButtonImage(int index, bool needChange);
  void updateImageInfo(int index);
  void updateTitle(const std::optional<geo::Placemark>& placemark, int index);
  void setOriginalImageState(int state);

  std::shared_ptr<Source> source_;
  std::shared_ptr<KRVTPhotoBrowser> previewBrowser_;
  std::shared_ptr<ui::View> previewContainer_;
  std::shared_ptr<ui::View> topBar_, bottomBar_;
  FullScreenBars bars_;
  bool isShowing_ = true;
  std::shared_ptr<ui::Label> titleLabel_;
  std::shared_ptr<ui::Label> originalLabel_;
  std::shared_ptr<ui::Button> titleRightBtn_, finishBtn_, originalImageButton_, backBtn_;
  std::shared_ptr<ui::AlertView> limitAlert_;
  int originalImageState_ = kOriginalOff;
  int64_t originalImageSize_ = 0;
  bool isNeedRefresh_ = false;
};

}  // namespace parlix
