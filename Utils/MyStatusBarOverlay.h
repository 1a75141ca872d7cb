#pragma once
// The new-message banner's window: a 20-point strip one level above the
// status bar that works off a queue of entries, oldest first, sliding each
// new line in from below (0.3 s) and pausing 0.4 s before the next. The last
// line stays until something hides the banner. A tap is handed to the
// delegate with the object of the line on display.
//
// Main thread; posts from other threads are handed to the main queue.

#include <any>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ui/Window.h"

namespace parlix {

namespace base {
class Timer;
}
namespace ui {
class GestureRecognizer;
class Image;
}  // namespace ui

class MyStatusBarMessageView;
class MyStatusBarOverlay;

class MyStatusBarOverlayDelegate {
 public:
  virtual ~MyStatusBarOverlayDelegate() = default;
  // `object` is what was posted with the line on display (empty when none).
  virtual void statusBarOverlayDidRecognizeGesture(ui::GestureRecognizer& recognizer, MyStatusBarOverlay& overlay,
                                                   const std::any& object) {}
  virtual void statusBarOverlayDidHide(MyStatusBarOverlay& overlay) {}
};

class MyStatusBarOverlay : public ui::Window {
 public:
  static constexpr double kStripHeight = 20;
  static constexpr double kEnlargedStatusBarHeight = 40;
  static constexpr double kSlideDuration = 0.3;
  static constexpr double kNextMessageDelay = 0.4;
  static constexpr double kFadeInDuration = 0.5;
  static constexpr std::string_view kBackgroundImage = "statusbar_message_bk";

  // One queued line.
  struct Entry {
    std::string text;            // never empty
    std::optional<int> count;    // shown as "(count)"
    double duration = 0;         // seconds until the banner hides itself; 0 stays
    bool animated = true;        // slides in
    std::any object;             // what the caller attached
  };

  MyStatusBarOverlay();
  ~MyStatusBarOverlay() override;
  // One overlay for the life of the process (purged by tests).
  static std::shared_ptr<MyStatusBarOverlay> sharedInstance();
  static std::shared_ptr<MyStatusBarOverlay> sharedOverlay() { return sharedInstance(); }
  static void purgeSharedInstance();
  std::string className() const override { return "MyStatusBarOverlay"; }

  // Posting; an empty text is ignored.
  void postMessage(const std::string& text, std::any object);
  void postMessage(const std::string& text, bool animated, std::any object);
  void postMessage(const std::string& text, double duration, std::any object);
  void postMessage(const std::string& text, double duration, bool animated, std::any object);
  void postMessage(const std::string& text, int count, std::any object);
  void postMessage(const std::string& text, bool animated, int count, std::any object);
  void postMessage(const std::string& text, double duration, int count, std::any object);
  void postMessage(const std::string& text, double duration, bool animated, int count, std::any object);

  void showNextMessage();
  // Drops every entry and hides the window at once.
  void hide();
  void clearAllMessage();
  // Hidden (entries dropped) and nothing shown until showFormTemporaryHide.
  void temporaryHideBar();
  void showFormTemporaryHide();
  void setHidden(bool hidden, bool useAlpha);
  using ui::Window::setHidden;
  // The object of the line on display; empty while the banner is hidden.
  std::any lastMessageObject() const;
  std::shared_ptr<MyStatusBarMessageView> visibleStatusLabel() const;
  void setTextColor(const ui::Color& color);
  void setFrame(const ui::Rect& frame) override;

  std::weak_ptr<MyStatusBarOverlayDelegate> barDelegate;
  bool shrinked = false;

  bool isReallyHidden() const { return alpha() == 0 || isHidden(); }
  bool forcedToHide() const { return forcedToHide_; }
  bool isActive() const;
  // The overlay's own record that the window is hidden.
  bool recordedHidden() const { return recordedHidden_; }
  double barWidth() const { return barWidth_; }
  std::shared_ptr<MyStatusBarMessageView> statusView1() const { return statusView1_; }
  std::shared_ptr<MyStatusBarMessageView> statusView2() const { return statusView2_; }
  std::shared_ptr<MyStatusBarMessageView> hiddenStatusView() const { return hiddenStatusView_; }
  std::shared_ptr<ui::View> backgroundView() const { return backgroundView_; }
  const std::optional<Entry>& lastMessageInfoDic() const { return lastMessageInfo_; }
  size_t queuedCount() const;

 private:
  void build();
  void post(Entry entry);
  void enqueue(Entry entry);
  void removeShownEntry();
  void scheduleNext();
  void cancelDelayedHide();
  void handleTap(ui::GestureRecognizer& recognizer);

  bool forcedToHide_ = false;
  bool active_ = false;
  bool recordedHidden_ = true;
  double barWidth_ = 0;
  std::shared_ptr<MyStatusBarMessageView> statusView1_;
  std::shared_ptr<MyStatusBarMessageView> statusView2_;
  std::shared_ptr<MyStatusBarMessageView> hiddenStatusView_;
  std::shared_ptr<ui::View> backgroundView_;
  std::shared_ptr<ui::GestureRecognizer> tap_;
  mutable std::mutex queueMutex_;
  // New entries at the front; the next one shown is the back (the oldest).
  std::deque<Entry> messageQueue_;
  std::optional<Entry> lastMessageInfo_;
  std::shared_ptr<base::Timer> hideTimer_;
};

}  // namespace parlix
