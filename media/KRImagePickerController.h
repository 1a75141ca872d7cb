#pragma once
// The camera picker: the camera's frames as a live picture and "拍照" to take
// the one on screen, "取消" to leave. The finish handler gets the photo. The
// camera's flash (-1 off, 0 automatic, 1 on) starts from the user's last
// choice and is remembered when the picker goes. The status bar is hidden
// while it is in front, and comes back as it was when it goes.
//
// Main thread.
#include <functional>
#include <memory>

#include "platform/ui/Image.h"
#include "platform/ui/ViewController.h"

namespace parlix::av {
class CaptureSession;
struct VideoFrame;
}  // namespace parlix::av
namespace parlix::ui {
class Button;
class ImageView;
}  // namespace parlix::ui

namespace parlix {

class KRImagePickerController : public ui::ViewController {
 public:
  static constexpr std::string_view kShootTitle = "拍照";
  static constexpr std::string_view kCancelTitle = "取消";

  std::function<void(const ui::ImagePtr& photo)> onFinish;
  std::function<void()> onCancel;

  ~KRImagePickerController() override;
  std::string className() const override { return "KRImagePickerController"; }
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  bool prefersStatusBarHidden() const override { return true; }

  void viewDidDisappear(bool animated) override;

  // The flash a stored choice opens with: -1, 0 and 1 as they are, anything
  // else automatic (0).
  static int cameraFlashModeForStoredStatus(int stored);
  int cameraFlashMode() const { return cameraFlashMode_; }
  // Also sets the camera's own flash (off, automatic, on).
  void setCameraFlashMode(int mode);

  // A frame as a picture (scale 1).
  static ui::ImagePtr imageFromFrame(const av::VideoFrame& frame);
  // The last frame seen, null before the first.
  ui::ImagePtr preview() const { return preview_; }

 private:
  void shoot();
  std::shared_ptr<av::CaptureSession> session_;
  ui::ImagePtr preview_;
  int cameraFlashMode_ = 0;
  // Whether the status bar was hidden before the picker came.
  bool statusBarWasHidden_ = false;
  std::shared_ptr<ui::ImageView> previewView_;
  std::shared_ptr<ui::Button> shootButton_, cancelButton_;
};

}  // namespace parlix
