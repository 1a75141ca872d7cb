#pragma once
// The strip laid over the status bar while the user is in a voice conference
// but has left its screen: "返回语音会议" over the hang-up button's picture;
// a tap leads back to the conference. Not the new-message banner. Shows
// itself while being made. Main thread.

#include <functional>
#include <memory>
#include <string_view>

#include "platform/ui/Window.h"

namespace parlix {

namespace ui {
class GestureRecognizer;
class Label;
}  // namespace ui

class YBStatusBarOverlay;

// Both optional.
struct YBStatusBarOverlayDelegate {
  std::function<void(ui::GestureRecognizer& recognizer, YBStatusBarOverlay& overlay)>
      statusBarOverlayDidRecognizeGesture;
  std::function<void(YBStatusBarOverlay& overlay)> statusBarOverlayDidHide;
};

class YBStatusBarOverlay : public ui::Window {
 public:
  static constexpr double kBarHeight = 20;
  static constexpr double kInCallStatusBarHeight = 40;
  static constexpr std::string_view kTitle = "返回语音会议";
  static constexpr std::string_view kBackgroundImage = "statusbar_message_bk";
  static constexpr std::string_view kBarImage = "voice_call_bt_end_default.png";
  static constexpr int kLevelAboveStatusBar = 2;

  static std::shared_ptr<YBStatusBarOverlay> make();
  // The overlay's frame over a status bar of this frame.
  static ui::Rect barFrame(ui::Rect statusBar);
  YBStatusBarOverlay();
  std::string className() const override { return "YBStatusBarOverlay"; }

  void setCfdelegate(std::weak_ptr<YBStatusBarOverlayDelegate> delegate) { cfdelegate_ = std::move(delegate); }
  void setFrame(const ui::Rect& frame) override;
  double barWidth() const { return barWidth_; }

  // For good; a second call only hides the window.
  void hide();
  // For a while; neither acts once hide() has begun.
  void temporaryHideBar();
  void showFormTemporaryHide();
  void setHidden(bool hidden, bool useAlpha);
  using ui::Window::setHidden;

  // The overlay's own flag (set by hide()), not the window's visibility.
  bool isHidden() const { return isHidden_; }
  bool isReallyHidden() const { return alpha() == 0 || isHidden_; }
  bool forcedToHide() const { return forcedToHide_; }
  const std::shared_ptr<ui::Label>& titlelabel() const { return titlelabel_; }
  const std::shared_ptr<ui::View>& backgroundView() const { return backgroundView_; }
  // What a tap does (tests and the device view).
  void handleTap(ui::GestureRecognizer& recognizer);

 private:
  void build();

  std::weak_ptr<YBStatusBarOverlayDelegate> cfdelegate_;
  double barWidth_ = 0;
  bool isHidden_ = false;
  bool forcedToHide_ = false;
  std::shared_ptr<ui::View> backgroundView_;
  std::shared_ptr<ui::Label> titlelabel_;
  std::shared_ptr<ui::GestureRecognizer> tap_;
};

}  // namespace parlix
