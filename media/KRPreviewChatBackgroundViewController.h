#pragma once
// Shows a picture the user chose as a chat background and stores it, for the
// conversation or for all chats, then goes back to the screen the choice
// started from.

#include <memory>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/Image.h"

namespace parlix {

namespace ui {
class ImageView;
}

class KRPreviewChatBackgroundViewController : public KRSuperViewController {
 public:
  static constexpr std::string_view kTitle = "预览";
  static constexpr std::string_view kConfirmTitle = "确定";
  static constexpr std::string_view kSetCurrentTitle = "设置为当前背景";
  static constexpr std::string_view kSetAllTitle = "应用到所有背景";
  static constexpr std::string_view kCancelTitle = "取消";
  // Pictures wider than this are stored this wide.
  static constexpr double kMaxWidth = 640;

  std::string className() const override { return "KRPreviewChatBackgroundViewController"; }
  void loadView() override;
  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;

  void setPreviewImage(std::shared_ptr<const ui::Image> image) { previewImage_ = std::move(image); }
  std::shared_ptr<const ui::Image> previewImage() const { return previewImage_; }
  // Empty for all chats.
  void setSetChatPeerid(std::string peerId) { setChatPeerid_ = std::move(peerId); }

  void showActionSheet();
  void setAsCurrentChatBackground();
  void setAsAllChatBackground();
  // The picture as stored: at most 640 wide, at scale 1.
  static std::shared_ptr<const ui::Image> generateChatBackgroundImage(const std::shared_ptr<const ui::Image>& image);
  // Pops to the chat, group timeline or group home page below, else one level.
  void backToPreviewViewcontroller();

  std::shared_ptr<ui::ImageView> previewImageview;

 private:
  std::shared_ptr<const ui::Image> previewImage_;
  std::string setChatPeerid_;
};

// The back walk shared with the chooser: the first screen from the top that
// a background is chosen for, or null.
ui::ViewControllerPtr chatBackgroundReturnScreen(const ui::NavigationController& navigation);

}  // namespace parlix
