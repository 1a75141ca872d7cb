/*
 * Moves a composer's bar and panel around a host view by changing only their tops inside
 * animations. A caller makes the object, adds both views to the host with placeBelow, then uses
 * slideUp and slideDown for the panel, and followKeyboard and keyboardGone while a keyboard comes
 * and goes. The icon's highlight is the one record of the panel being open: slideUp sets it,
 * slideDown clears it and keyboardGone reads it. The expression and emoji views are not stored
 * here, so the caller keeps what it gets back and passes it in again.
 */
#include "Utils/Views/KRExpressionPanel.h"

#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace parlix {
namespace kr_expression_panel {

constexpr ui::Color kBackground = ui::Color::rgb255(246, 246, 246);

// Moves a view's top to `y`, keeping the rest of its frame.
void setTop(ui::View& view, double y) {
  ui::Rect frame = view.frame();
  frame.origin.y = y;
  view.setFrame(frame);
}

}  // namespace kr_expression_panel

std::shared_ptr<KRExpressionPanel> KRExpressionPanel::make(double width) {
  auto p = std::make_shared<KRExpressionPanel>();
  // Both views start at the origin. placeBelow later sets their outer frames to the host's width,
  // but sets no frame for the children laid out here from `width`.
  p->toolbar = std::make_shared<ui::View>(ui::Rect(0, 0, width, kToolbarHeight));
  p->toolbar->setBackgroundColor(kr_expression_panel::kBackground);
  p->icon = std::make_shared<ui::ImageView>(ui::Rect(8, 4, 34, 34));
  p->icon->setImage(ui::Image::named("s_n_chat_bottom_btn_face@2x.png"));
  p->icon->setHighlightedImage(ui::Image::named("s_n_chat_bottom_btn_text@2x.png"));
  p->icon->setContentMode(ui::ContentMode::Center);
  p->toolbar->addSubview(p->icon);
  // Added after the icon so that it lies over it; its tap area of 50 by 42 points is larger than
  // the 34-point icon.
  p->iconButton = ui::Button::withType(ui::ButtonType::Custom);
  p->iconButton->setFrame(ui::Rect(0, 0, 50, kToolbarHeight));
  p->toolbar->addSubview(p->iconButton);

  p->panel = std::make_shared<ui::View>(ui::Rect(0, 0, width, kPanelHeight));
  p->panel->setBackgroundColor(kr_expression_panel::kBackground);
  p->tabBackground = std::make_shared<ui::ImageView>(ui::Rect(0, kPanelHeight - kTabHeight, width, kTabHeight));
  p->tabBackground->setImage(ui::Image::named(kFaceTab1));
  p->panel->addSubview(p->tabBackground);
  p->face1Button = ui::Button::withType(ui::ButtonType::Custom);
  // Each tab button covers half of the strip: with a width of 320 they span 0 to 160 and 160 to
  // 320, starting at 216 - 36 = 180.
  p->face1Button->setFrame(ui::Rect(0, kPanelHeight - kTabHeight, width / 2, kTabHeight));
  p->face1Button->setImage(ui::Image::named("15_chat_face1_p"));
  p->panel->addSubview(p->face1Button);
  p->face2Button = ui::Button::withType(ui::ButtonType::Custom);
  p->face2Button->setFrame(ui::Rect(width / 2, kPanelHeight - kTabHeight, width / 2, kTabHeight));
  p->face2Button->setImage(ui::Image::named("15_chat_face19_p"));
  p->panel->addSubview(p->face2Button);
  return p;
}

// False as well while there is no icon, as in an object that did not come from make.
bool KRExpressionPanel::isOpen() const { return icon && icon->isHighlighted(); }

// Calling this again sends the panel back below the bottom, but leaves a bar that already has a
// superview where it is, for instance riding on the keyboard.
void KRExpressionPanel::placeBelow(ui::View& host) {
  const double h = host.bounds().height(), w = host.bounds().width();
  panel->setFrame(ui::Rect(0, h, w, panel->frame().height()));
  host.addSubview(panel);
  if (!toolbar->superview()) {
    toolbar->setFrame(ui::Rect(0, h, w, toolbar->frame().height()));
    host.addSubview(toolbar);
  }
}

std::shared_ptr<ExpressionViewController> KRExpressionPanel::expressions(
    const std::shared_ptr<ExpressionViewController>& made,
    const std::shared_ptr<ExpressionViewControllerDelegate>& delegate) {
  // An existing controller comes back unchanged and `delegate` is then ignored. The caller must
  // store the result: passing null again would add a second view to the panel.
  if (made) return made;
  const double width = panel->bounds().width();
  auto expressions = std::make_shared<ExpressionViewController>(ui::Size{width, kPanelHeight - kTabHeight});
  expressions->view()->setFrame(ui::Rect(0, 0, width, kPanelHeight - kTabHeight));
  panel->addSubview(expressions->view());
  expressions->setDelegate(delegate);
  return expressions;
}

void KRExpressionPanel::showExpressions(const std::shared_ptr<ExpressionViewController>& expressions,
                                        const std::shared_ptr<EmoJiView>& emoji) {
  // Either view may be null, because a tab that was not opened yet has none; nothing is made here.
  if (expressions) expressions->view()->setHidden(false);
  if (emoji) emoji->setHidden(true);
  tabBackground->setImage(ui::Image::named(kFaceTab1));
}

std::shared_ptr<EmoJiView> KRExpressionPanel::showEmoji(const std::shared_ptr<ExpressionViewController>& expressions,
                                                        std::shared_ptr<EmoJiView> emoji,
                                                        const std::shared_ptr<IEmoJiViewDelegate>& delegate) {
  if (!emoji) {
    // The 165 points end 15 above the tab strip, which starts at 180, so the tab buttons stay
    // uncovered. As with expressions, the delegate is used only when the view is made here.
    emoji = EmoJiView::make(ui::Rect(0, 0, panel->bounds().width(), kEmojiHeight));
    emoji->setEmojiDelegate(delegate);
    panel->addSubview(emoji);
  }
  tabBackground->setImage(ui::Image::named(kFaceTab2));
  if (expressions) expressions->view()->setHidden(true);
  emoji->setHidden(false);
  return emoji;
}

void KRExpressionPanel::slideUp(ui::View& host, std::function<void()> during) {
  // Set before the animation, so isOpen is true at once and a keyboardGone block that runs from
  // now on leaves the bar in place.
  icon->setHighlighted(true);
  // The panel first, then the bar: the one brought forward last ends on top.
  host.bringSubviewToFront(panel);
  host.bringSubviewToFront(toolbar);
  // The block holds the views weakly and so does not extend their lives; if one is gone, nothing
  // moves and `during` does not run.
  std::weak_ptr<ui::View> weakHost = host.self();
  std::weak_ptr<ui::View> weakPanel = panel, weakBar = toolbar;
  ui::View::animate(kSlideDuration, [weakHost, weakPanel, weakBar, during = std::move(during)] {
    auto h = weakHost.lock();
    auto p = weakPanel.lock();
    auto b = weakBar.lock();
    if (!h || !p || !b) return;
    // The panel moves first because the bar's top is worked out from it. In a host 480 high the
    // panel goes to 480 - 216 = 264 and the bar to 264 - 42 = 222.
    kr_expression_panel::setTop(*p, h->bounds().height() - p->frame().height());
    kr_expression_panel::setTop(*b, p->frame().y() - b->frame().height());
    if (during) during();
  });
}

void KRExpressionPanel::slideDown(ui::View& host) {
  icon->setHighlighted(false);
  std::weak_ptr<ui::View> weakHost = host.self();
  std::weak_ptr<ui::View> weakPanel = panel, weakBar = toolbar;
  ui::View::animate(kSlideDuration, [weakHost, weakPanel, weakBar] {
    auto h = weakHost.lock();
    auto p = weakPanel.lock();
    auto b = weakBar.lock();
    if (!h || !p || !b) return;
    kr_expression_panel::setTop(*p, h->bounds().height());
    kr_expression_panel::setTop(*b, h->bounds().height());
  });
}

void KRExpressionPanel::followKeyboard(ui::View& host, double coveredHeight, double duration,
                                       std::function<void()> during) {
  std::weak_ptr<ui::View> weakHost = host.self();
  std::weak_ptr<ui::View> weakPanel = panel, weakBar = toolbar;
  ui::View::animate(duration, [weakHost, weakPanel, weakBar, coveredHeight, during = std::move(during)] {
    auto h = weakHost.lock();
    auto p = weakPanel.lock();
    auto b = weakBar.lock();
    if (!h || !p || !b) return;
    // Runs before the host's height is read, so a height changed in `during` counts in both
    // positions; in slideUp it runs last.
    if (during) during();
    // With a height of 480 and 258 covered, the bar starts at 222 and ends at 264, where the
    // keyboard begins.
    kr_expression_panel::setTop(*b, h->bounds().height() - coveredHeight);
    kr_expression_panel::setTop(*p, h->bounds().height());
  });
}

void KRExpressionPanel::keyboardGone(ui::View& host, double duration) {
  std::weak_ptr<ui::View> weakHost = host.self();
  std::weak_ptr<ui::View> weakBar = toolbar;
  std::weak_ptr<ui::ImageView> weakIcon = icon;
  ui::View::animate(duration, [weakHost, weakBar, weakIcon] {
    auto h = weakHost.lock();
    auto b = weakBar.lock();
    auto i = weakIcon.lock();
    // The highlight is read when the block runs, not when keyboardGone is called. An icon that no
    // longer exists counts as a closed panel.
    if (!h || !b || (i && i->isHighlighted())) return;
    kr_expression_panel::setTop(*b, h->bounds().height());
  });
}

}  // namespace parlix
