#pragma once
// Shows a received picture whisper (still or animated) full-screen while the
// finger holds it, counts down the time the sender allowed and then bursts
// the picture. The read deadline lives in the message manager, so closing
// and opening again continues the same countdown, and a whisper whose time
// has run out is refused from then on. Main thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"

namespace parlix {

namespace base {
class Timer;
}
namespace ui {
class Button;
class Image;
class ImageView;
class ProgressHUD;
class Window;
}  // namespace ui
class KRMsgItemInfo;
class KRMsgManager;

class WhisperViewController : public KRSuperViewController {
 public:
  static constexpr std::string_view kNotViewPicture = "my_chat_message_not_view";
  static constexpr std::string_view kLoadingText = "正在加载...";
  static constexpr double kTick = 0.1;

  WhisperViewController();
  ~WhisperViewController() override;
  std::string className() const override { return "WhisperViewController"; }

  // Nil when the viewer must refuse (the signed-in user is shielded).
  std::shared_ptr<KRMsgItemInfo> whisperMsg;
  std::function<void(const std::string& msgId)> beginCallback;
  std::function<void(const std::string& msgId)> timeoutCallback;
  // The manager holding the read deadlines; the shared one when unset.
  std::weak_ptr<KRMsgManager> msgManager;

  // The owner's hold: the view over `window`'s bounds with its appearance
  // calls; the release removes it, stops the count and forgets the timeout.
  void showInWindow(const std::shared_ptr<ui::Window>& window);
  void hideFromWindow();

  void loadWhisperImage();
  void showWhisperImage();
  void changeImageState(bool show);
  void fireTimer();
  void changeLabelCount();
  double getWhisperMsgLeftTime();
  void deleteMessage();
  void viewTimeOut();
  void cancleTimer();

  // The time button's text for `secondsLeft`: the whole part of one more,
  // in single precision.
  static std::string countText(double secondsLeft);
  // A still picture wider than tall, turned a quarter: orientation o becomes
  // 3 - o, and a mirrored one stays mirrored (11 - o).
  static std::shared_ptr<ui::Image> quarterTurned(const std::shared_ptr<ui::Image>& image);

  // ---- For tests ----
  bool isVisible() const { return isVisible_; }
  bool isCounting() const { return timer_ != nullptr; }
  std::shared_ptr<ui::ImageView> previewImageView() const { return previewImageView_; }
  std::shared_ptr<ui::Button> timeButton() const { return timeButton_; }
  std::shared_ptr<ui::ProgressHUD> hud() const { return hud_; }
  std::shared_ptr<ui::Image> previewImage() const { return previewImage_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;

 private:
  std::string msgIdText() const;
  std::shared_ptr<KRMsgManager> manager() const;
  void showRefusal();

  bool isVisible_ = true;
  std::shared_ptr<base::Timer> timer_;
  std::shared_ptr<ui::ImageView> previewImageView_;
  std::shared_ptr<ui::Button> timeButton_;
  std::shared_ptr<ui::Image> previewImage_;
  std::shared_ptr<ui::ProgressHUD> hud_;
};

}  // namespace parlix
