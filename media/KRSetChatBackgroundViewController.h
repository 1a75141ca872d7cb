#pragma once
// The chat background chooser: the plain background and the service's
// backgrounds as a grid with download marks, progress and a check on the
// current choice, and an own picture from the photo library or the camera,
// which the preview stores. The service list is fetched through `fetchList` (the
// engine's "/common/chat_bg" by default).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "media/KRChatBackgroundManager.h"
#include "platform/ui/GridView.h"
#include "platform/ui/Image.h"

namespace parlix {

namespace ui {
class ImageView;
class Label;
class Button;
}  // namespace ui
class KRHorizonLoadingProgressBar;

class KRSetChatBackgroundGridCell : public ui::GridViewCell {
 public:
  KRSetChatBackgroundGridCell();
  // A cell with its content; subviews need the cell owned first.
  static std::shared_ptr<KRSetChatBackgroundGridCell> make();
  std::string className() const override { return "KRSetChatBackgroundGridCell"; }
  void initProgressBar();
  // Values outside [0, 1] are ignored; 1 hides the bar.
  void setProgress(float progress);
  void hideProgressBar();
  void loadContent();

  std::shared_ptr<ui::ImageView> previewImageView;
  std::shared_ptr<ui::View> downloadView;
  std::shared_ptr<ui::ImageView> downalodImageView;
  std::shared_ptr<ui::ImageView> selectedImageView;
  std::shared_ptr<KRHorizonLoadingProgressBar> progressView;
};

class KRSetChatBackgroundViewController : public KRSuperViewController,
                                          public ui::GridViewDataSource,
                                          public ui::GridViewDelegate,
                                          public KRChatBGDownloadDelegate {
 public:
  static constexpr std::string_view kTitle = "聊天背景";
  static constexpr std::string_view kUnionTitle = "聊天室背景";
  static constexpr std::string_view kLibraryTitle = "从相册选择";
  static constexpr std::string_view kTakePictureTitle = "拍照";
  static constexpr std::string_view kNoCameraText = "当前设备没有照相功能，不能拍照";
  static constexpr double kNoCameraTipSeconds = 1.5;
  static constexpr std::string_view kRecommendTitle = "推荐背景";
  static constexpr double kBackDelay = 1.0;
  static constexpr double kItemWidth = 92, kItemHeight = 93;

  // Answers the service's reply, or nothing on an error.
  using ListReply = std::function<void(std::optional<nlohmann::json> reply)>;
  std::function<void(ListReply)> fetchList;

  std::string className() const override { return "KRSetChatBackgroundViewController"; }
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void initNormalTitleNavBarSubviews() override;

  void setSetChatPeerID(std::string peerId) { setChatPeerID_ = std::move(peerId); }
  void setBUnion(bool value) { bUnion_ = value; }

  // A reply replaces the cached list only when its count differs.
  void didReceiveList(const std::optional<nlohmann::json>& reply);
  void selectPictureFromLibrary();
  // Without a camera a notice for 1.5 s; otherwise the camera picker, whose
  // shot goes to the preview (and to the album when the user keeps shots).
  void takePicture();
  void previewImage(const ui::ImagePtr& image);
  void backToPreviewViewcontroller();

  int numberOfItemsInGridView(ui::GridView& gridView) override;
  ui::GridViewCellPtr gridViewCellForItemAtIndex(ui::GridView& gridView, int index) override;
  void gridViewDidTapItemAtIndex(ui::GridView& gridView, int index) override;
  void onFileReceive(int64_t itemId, float progress) override;
  void onFileReceivedComplete(const nlohmann::json& item) override;

  const nlohmann::json& bgArray() const { return bgArray_; }
  std::shared_ptr<ui::GridView> previewGridView;
  std::shared_ptr<ui::Button> selectButton;
  std::shared_ptr<ui::Button> takePictureButton;

 private:
  int indexOfItem(int64_t id) const;
  bool bUnion_ = false;
  std::string setChatPeerID_;
  nlohmann::json bgArray_ = nlohmann::json::array();
};

}  // namespace parlix
