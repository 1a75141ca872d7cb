/*
 * Shows a rounded box with a spinner, progress ring or custom view above two labels, centred over
 * another view. show and hide drive it: hide waits out minShowTime, fades, and ends in done, which
 * removes the view if asked and runs the completion block. generation_ ties the delayed hides
 * together, since a timer acts only if no later show or hide has raised it. layoutSubviews
 * computes box_, which draw then fills, so anything that changes the content must ask for a new
 * layout.
 */
#include "platform/ui/ProgressHUD.h"

#include <algorithm>

#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Label.h"

namespace parlix::ui {

ProgressHUD::ProgressHUD() {
  label_ = std::make_shared<Label>();
  label_->setFont(Font::boldSystemFont(16));
  label_->setTextColor(Color::whiteColor());
  label_->setTextAlignment(TextAlignment::Center);
  details_ = std::make_shared<Label>();
  details_->setFont(Font::boldSystemFont(12));
  details_->setTextColor(Color::whiteColor());
  details_->setTextAlignment(TextAlignment::Center);
  details_->setNumberOfLines(0);
  indicator_ = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::WhiteLarge);
  // Unseen until show raises the alpha.
  setAlpha(0);
  setOpaque(false);
  setAutoresizingMask(Autoresizing::FlexibleSize);
}

ProgressHUD::ProgressHUD(const std::shared_ptr<View>& view) : ProgressHUD() {
  if (view) setFrame(view->bounds());
}

// Adds the subviews once, on entering a superview or on the first show, whichever comes first.
// built_ also tells setCustomView whether to add its view itself or leave that to this method.
void ProgressHUD::build() {
  if (built_) return;
  built_ = true;
  addSubview(indicator_);
  addSubview(label_);
  addSubview(details_);
  if (customView_) addSubview(customView_);
}

void ProgressHUD::didMoveToSuperview() {
  if (superview()) build();
}

std::shared_ptr<ProgressHUD> ProgressHUD::showHUDAddedTo(const std::shared_ptr<View>& view, bool animated) {
  if (!view) return nullptr;
  auto hud = std::make_shared<ProgressHUD>(view);
  hud->removeFromSuperviewOnHide = true;
  view->addSubview(hud);
  hud->show(animated);
  return hud;
}

std::shared_ptr<ProgressHUD> ProgressHUD::HUDForView(const std::shared_ptr<View>& view) {
  if (!view) return nullptr;
  auto& subs = view->subviews();
  // Searched from the back, so the HUD added last, on top, is found first.
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
    if (auto hud = std::dynamic_pointer_cast<ProgressHUD>(*it)) return hud;
  }
  return nullptr;
}

bool ProgressHUD::hideHUDForView(const std::shared_ptr<View>& view, bool animated) {
  auto hud = HUDForView(view);
  if (!hud) return false;
  hud->removeFromSuperviewOnHide = true;
  hud->hide(animated);
  return true;
}

int ProgressHUD::hideAllHUDsForView(const std::shared_ptr<View>& view, bool animated) {
  if (!view) return 0;
  int n = 0;
  // A copy, because hiding without animation removes the HUD from the very list being walked.
  auto subs = view->subviews();
  for (auto& s : subs) {
    if (auto hud = std::dynamic_pointer_cast<ProgressHUD>(s)) {
      hud->removeFromSuperviewOnHide = true;
      hud->hide(animated);
      ++n;
    }
  }
  return n;
}

void ProgressHUD::show(bool animated) {
  // Makes any delayed hide still waiting give up, so it cannot close the HUD that is being shown
  // again.
  ++generation_;
  build();
  showing_ = true;
  shownAt_ = base::Clock::uptime();
  if (mode_ == ProgressHUDMode::Indeterminate) indicator_->startAnimating();
  setNeedsLayout();
  if (animated) {
    auto self = sharedAs<ProgressHUD>();
    View::animate(kAnimationDuration, [self] { self->setAlpha(1); });
  } else {
    setAlpha(1);
  }
}

void ProgressHUD::hide(bool animated) {
  // Repeated hides end here, so one showing runs the completion block once at most.
  if (!showing_) return;
  double shownFor = base::Clock::uptime() - shownAt_;
  // With a minimum of 2 seconds and 0.5 shown so far, the hide is put off by 1.5. The timer then
  // calls this method again, which checks the time anew.
  if (minShowTime > 0 && shownFor < minShowTime) {
    hide(animated, minShowTime - shownFor);
    return;
  }
  ++generation_;
  // Cleared before the fade starts; the completion handler reads it to learn whether show was
  // called in the meantime.
  showing_ = false;
  auto self = sharedAs<ProgressHUD>();
  if (animated) {
    View::animate(kAnimationDuration, [self] { self->setAlpha(0.02); }, [self](bool) {
      // Shown again meanwhile: stay.
      if (!self->showing_) self->done();
    });
  } else {
    done();
  }
}

void ProgressHUD::hide(bool animated, double afterDelay) {
  // Each delayed hide gets its own number, so only the latest one scheduled can take effect.
  uint64_t gen = ++generation_;
  // Weak, so a waiting timer does not keep a discarded HUD alive.
  std::weak_ptr<View> weak = self();
  base::MainQueue::shared().after(afterDelay, [weak, gen, animated] {
    auto hud = std::static_pointer_cast<ProgressHUD>(weak.lock());
    if (hud && hud->generation_ == gen) hud->hide(animated);
  });
}

void ProgressHUD::done() {
  setAlpha(0);
  indicator_->stopAnimating();
  // Removal from the superview may drop the last other reference, and the members are still used
  // below.
  auto keep = sharedAs<ProgressHUD>();
  if (removeFromSuperviewOnHide) removeFromSuperview();
  if (completionBlock) {
    // Runs a copy, so the block may replace or clear completionBlock while it is running.
    auto block = completionBlock;
    block();
  }
}

void ProgressHUD::setMode(ProgressHUDMode m) {
  mode_ = m;
  // The spinner turns only while the HUD is up; in a hidden one, show starts it.
  if (m == ProgressHUDMode::Indeterminate && showing_) {
    indicator_->startAnimating();
  } else {
    indicator_->stopAnimating();
  }
  setNeedsLayout();
}

const std::string& ProgressHUD::labelText() const { return label_->text(); }
void ProgressHUD::setLabelText(std::string t) {
  label_->setText(std::move(t));
  setNeedsLayout();
}
const std::string& ProgressHUD::detailsLabelText() const { return details_->text(); }
void ProgressHUD::setDetailsLabelText(std::string t) {
  details_->setText(std::move(t));
  setNeedsLayout();
}
void ProgressHUD::setLabelFont(const Font& f) {
  label_->setFont(f);
  setNeedsLayout();
}
void ProgressHUD::setDetailsLabelFont(const Font& f) {
  details_->setFont(f);
  setNeedsLayout();
}

void ProgressHUD::setCustomView(std::shared_ptr<View> v) {
  // The old view is removed only if it is still a child of this HUD, as it may have been moved
  // elsewhere.
  if (customView_ && customView_->superview().get() == this) customView_->removeFromSuperview();
  customView_ = std::move(v);
  if (customView_ && built_) addSubview(customView_);
  setNeedsLayout();
}

void ProgressHUD::setProgress(double p) {
  // Values outside 0 to 1 are clamped. Only a redraw is needed, because the space for the ring
  // does not depend on the progress.
  progress_ = std::clamp(p, 0.0, 1.0);
  setNeedsDisplay();
}

void ProgressHUD::layoutSubviews() {
  if (auto sup = superview(); sup && fillsSuperview) {
    // Set only when different, so that a layout pass does not keep changing the frame.
    if (frame() != sup->bounds()) setFrame(sup->bounds());
  }
  Rect b = bounds();
  // Two margins lie inside the box and two outside. With a margin of 20 in a 320-point view, text
  // gets 240 and the box at most 280, unless minSize asks for more.
  double maxWidth = b.width() - 4 * margin;
  // The top item: spinner, progress ring (as big as the spinner) or custom view.
  View* top = nullptr;
  Size topSize;
  indicator_->setHidden(mode_ != ProgressHUDMode::Indeterminate);
  if (customView_) customView_->setHidden(mode_ != ProgressHUDMode::CustomView);
  switch (mode_) {
    case ProgressHUDMode::Indeterminate:
      top = indicator_.get();
      topSize = indicator_->bounds().size;
      break;
    case ProgressHUDMode::Determinate:
    // top stays null, as draw paints the ring; only its space is reserved here.
    case ProgressHUDMode::AnnularDeterminate: topSize = {37, 37}; break;
    case ProgressHUDMode::CustomView:
      if (customView_) {
        top = customView_.get();
        topSize = customView_->bounds().size;
      }
      break;
    case ProgressHUDMode::Text: break;
  }
  Size ls = label_->text().empty() ? Size{} : label_->sizeThatFits({0, 0});
  ls.width = std::min(ls.width, maxWidth);
  Size ds = details_->text().empty() ? Size{} : details_->sizeThatFits({maxWidth, 0});
  ds.width = std::min(ds.width, maxWidth);
  double contentW = std::max({topSize.width, ls.width, ds.width});
  double contentH = topSize.height + ls.height + ds.height;
  int parts = int(topSize.height > 0) + int(ls.height > 0) + int(ds.height > 0);
  // 4 points between neighbours, so three parts add 8. The steps of y below use the same gap.
  if (parts > 1) contentH += 4 * (parts - 1);
  Size box{contentW + 2 * margin, contentH + 2 * margin};
  if (square) box.width = box.height = std::max(box.width, box.height);
  // Applied after square, so a minimum size can still stretch the box one way.
  box.width = std::max(box.width, minSize.width);
  box.height = std::max(box.height, minSize.height);
  box_ = Rect(b.midX() - box.width / 2 + xOffset, b.midY() - box.height / 2 + yOffset, box.width, box.height);
  // Centres the content in height, which matters once square or minSize has made the box taller
  // than it needs.
  double y = box_.y() + (box.height - contentH) / 2;
  if (top) top->setFrame(Rect(box_.midX() - topSize.width / 2, y, topSize.width, topSize.height));
  if (topSize.height > 0) y += topSize.height + 4;
  label_->setFrame(Rect(box_.midX() - ls.width / 2, y, ls.width, ls.height));
  if (ls.height > 0) y += ls.height + 4;
  details_->setFrame(Rect(box_.midX() - ds.width / 2, y, ds.width, ds.height));
  setNeedsDisplay();
}

void ProgressHUD::draw(GraphicsContext& ctx, const Rect&) {
  if (dimBackground) {
    ctx.setFillColor(Color::rgba(0, 0, 0, 0.5));
    ctx.fillRect(bounds());
  }
  // The colour's own alpha is not used; opacity takes its place.
  ctx.setFillColor(Color::rgba(color.red, color.green, color.blue, opacity));
  ctx.beginPath();
  ctx.addRoundedRect(box_, kCornerRadius);
  ctx.fillPath();
  if (mode_ != ProgressHUDMode::Determinate && mode_ != ProgressHUDMode::AnnularDeterminate) return;
  // The ring sits where the spinner would, at the top of the content.
  const Rect ring(box_.midX() - 18.5, label_->frame().y() - (label_->text().empty() ? 37 : 41), 37, 37);
  const Point c{ring.midX(), ring.midY()};
  constexpr double kStart = -3.14159265358979323846 / 2;
  // Starts at the top, at minus a quarter turn. A progress of 0.25 ends at angle 0, on the right.
  const double end = kStart + 2 * 3.14159265358979323846 * progress_;
  if (mode_ == ProgressHUDMode::AnnularDeterminate) {
    ctx.setLineWidth(5);
    ctx.setStrokeColor(Color::white(1, 0.1));
    ctx.beginPath();
    // A faint full circle goes down first as the track, and the progress arc is stroked over it.
    ctx.addArc(c, 16, 0, 2 * 3.14159265358979323846, true);
    ctx.strokePath();
    if (progress_ <= 0) return;
    ctx.setStrokeColor(Color::whiteColor());
    ctx.beginPath();
    ctx.addArc(c, 16, kStart, end, true);
    ctx.strokePath();
    return;
  }
  ctx.setLineWidth(2);
  ctx.setStrokeColor(Color::whiteColor());
  ctx.beginPath();
  // Inset by 1, half the line width, so the stroke stays within the 37-point square.
  ctx.addEllipse(Rect(ring.x() + 1, ring.y() + 1, 35, 35));
  ctx.strokePath();
  if (progress_ <= 0) return;
  ctx.setFillColor(Color::whiteColor());
  ctx.beginPath();
  // Starting from the centre makes the filled shape a pie slice; the arc alone would close with a
  // straight chord. Its radius of 15.5 leaves a 1-point gap inside the outline.
  ctx.moveTo(c);
  ctx.addArc(c, 15.5, kStart, end, true);
  ctx.closePath();
  ctx.fillPath();
}

}  // namespace parlix::ui
