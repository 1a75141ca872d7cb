#pragma once
// A progress box over a view: spinner, progress, a custom view or only
// text, with a label and details; hides on request, after a delay or with
// a minimum show time, and may remove itself.

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace parlix::ui {

class ActivityIndicator;
class Label;

enum class ProgressHUDMode { Indeterminate, Determinate, AnnularDeterminate, CustomView, Text };

class ProgressHUD : public View {
 public:
  ProgressHUD();
  explicit ProgressHUD(const std::shared_ptr<View>& view);
  std::string className() const override { return "ProgressHUD"; }

  static constexpr double kAnimationDuration = 0.3;

  // A new HUD added on top of `view`, shown; it removes itself when hidden.
  static std::shared_ptr<ProgressHUD> showHUDAddedTo(const std::shared_ptr<View>& view, bool animated);
  // The topmost HUD directly inside `view`, or null.
  static std::shared_ptr<ProgressHUD> HUDForView(const std::shared_ptr<View>& view);
  static bool hideHUDForView(const std::shared_ptr<View>& view, bool animated);
  static int hideAllHUDsForView(const std::shared_ptr<View>& view, bool animated);

  void show(bool animated);
  void hide(bool animated);
  // On mock time in tests; a later show() cancels it.
  void hide(bool animated, double afterDelay);
  bool isShowing() const { return showing_; }

  ProgressHUDMode mode() const { return mode_; }
  void setMode(ProgressHUDMode m);
  const std::string& labelText() const;
  void setLabelText(std::string t);
  const std::string& detailsLabelText() const;
  void setDetailsLabelText(std::string t);
  void setLabelFont(const Font& f);
  void setDetailsLabelFont(const Font& f);
  std::shared_ptr<View> customView() const { return customView_; }
  void setCustomView(std::shared_ptr<View> v);
  // 0..1, for the determinate modes.
  double progress() const { return progress_; }
  void setProgress(double p);

  double margin = 20;
  double xOffset = 0;
  double yOffset = 0;
  double opacity = 0.8;
  Color color = Color::black();
  bool dimBackground = false;
  bool square = false;
  Size minSize;
  // Seconds the HUD stays at least once shown.
  double minShowTime = 0;
  bool removeFromSuperviewOnHide = false;
  // Off: the frame the owner gave stays through layouts instead of following
  // the superview's bounds.
  bool fillsSuperview = true;
  std::function<void()> completionBlock;

  std::shared_ptr<Label> label() const { return label_; }
  std::shared_ptr<Label> detailsLabel() const { return details_; }
  std::shared_ptr<ActivityIndicator> indicator() const { return indicator_; }
  // The box in this view's coordinates.
  Rect boxRect() const { return box_; }

  void layoutSubviews() override;
  void didMoveToSuperview() override;
  // The dark rounded box under the texts (white texts stay readable over any
  // screen), the dimmed background when asked, and the progress ring.
  void draw(GraphicsContext& ctx, const Rect& rect) override;
  bool hasCustomDrawing() const override { return true; }
  static constexpr double kCornerRadius = 10;

 private:
  void build();
  void done();
  std::shared_ptr<Label> label_, details_;
  std::shared_ptr<ActivityIndicator> indicator_;
  std::shared_ptr<View> customView_;
  ProgressHUDMode mode_ = ProgressHUDMode::Indeterminate;
  double progress_ = 0;
  bool showing_ = false;
  bool built_ = false;
  double shownAt_ = 0;
  uint64_t generation_ = 0;  // cancels pending delayed hides
  Rect box_;
};

using ProgressHUDPtr = std::shared_ptr<ProgressHUD>;

}  // namespace parlix::ui
