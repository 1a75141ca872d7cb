/*
 * Lays out the intro pages side by side in a paging scroll view and reports the user's taps
 * through callbacks. make constructs the view and then builds it, and build asks viewForPage for
 * each page's stacked pictures. The page at index 4 also gets the leave button and the share row.
 * The view decides nothing about a tap itself: each handler forwards to a std::function that the
 * owner may leave unset.
 */
#include "Utils/Shell/XKIntroView.h"

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

// Only stores the pages. The subviews need a shared pointer to this view, which doesn't exist
// until construction is over, so use make to get a complete view.
XKIntroView::XKIntroView(const ui::Rect& frame, std::vector<std::shared_ptr<XKIntroPage>> pages)
    : ui::View(frame), introPages_(std::move(pages)) {}

std::shared_ptr<XKIntroView> XKIntroView::make(const ui::Rect& frame,
                                               std::vector<std::shared_ptr<XKIntroPage>> pages) {
  auto view = std::make_shared<XKIntroView>(frame, std::move(pages));
  view->build();
  return view;
}

// Must run once, after a shared_ptr owns the view, because sharedAs is used for the delegate and
// the button handlers. scrollView_ has to be set before the loop, as viewForPage reads its frame.
void XKIntroView::build() {
  const ui::Rect b = bounds();
  scrollView_ = std::make_shared<ui::ScrollView>(b);
  scrollView_->setPagingEnabled(true);
  scrollView_->setShowsHorizontalScrollIndicator(false);
  scrollView_->setShowsVerticalScrollIndicator(false);
  scrollView_->setDelegate(sharedAs<XKIntroView>());
  scrollView_->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin);
  addSubview(scrollView_);
  const ui::Rect sb = scrollView_->frame();
  for (size_t i = 0; i < introPages_.size(); ++i) {
    auto pageView = viewForPage(*introPages_[i], i);
    // Replaces the frame given in viewForPage: page 2 starts at x 640, for example.
    pageView->setFrame(ui::Rect(kPageSpacing * double(i), 0, sb.width(), sb.height()));
    scrollView_->addSubview(pageView);
    pageViews_.push_back(pageView);
  }
  // Five pages give a content width of 1600.
  scrollView_->setContentSize(ui::Size{kPageSpacing * double(introPages_.size()), sb.height()});
}

std::shared_ptr<ui::View> XKIntroView::viewForPage(const XKIntroPage& page, size_t index) {
  auto pageView = std::make_shared<ui::View>(frame());
  // The first page takes this view's frame, the others the scroll view's at x 0.
  const ui::Rect pictureFrame =
      index == 0 ? frame() : ui::Rect(0, scrollView_->frame().y(), scrollView_->frame().width(),
                                      scrollView_->frame().height());
  // The array order is the drawing order, since later subviews lie over earlier ones. The tags
  // only identify the pictures; their numbers don't follow that order.
  const std::pair<const ui::ConstImagePtr*, int> layers[] = {{&page.desImage, kDesTag},
                                                             {&page.detailImage, kDetailTag},
                                                             {&page.middleImage, kMiddleTag},
                                                             {&page.image, kImageTag},
                                                             {&page.footImage, kFootTag}};
  for (const auto& [picture, tag] : layers) {
    // A page may leave out any picture; no empty image view is made for it, so a lookup by its tag
    // finds nothing.
    if (!*picture) continue;
    auto imageView = std::make_shared<ui::ImageView>(pictureFrame);
    imageView->setImage(*picture);
    imageView->setTag(tag);
    pageView->addSubview(imageView);
  }
  // With fewer than five pages the controls below are never created and their public pointers stay
  // null.
  if (index != 4) return pageView;

  // Picks the row of both position tables. A height of 568 gives y 476 and 516; exactly 500 is
  // still short and gives 388 and 425.
  const int tall = bounds().height() > kTallHeight ? 1 : 0;
  const double y1 = kLeaveButtonY[tall];
  const double y2 = kTickRowY[tall];
  std::weak_ptr<XKIntroView> weak = sharedAs<XKIntroView>();

  loginBtn = ui::Button::withType(ui::ButtonType::Custom);
  loginBtn->setFrame(ui::Rect(0, 0, 166, 37));
  // 160 is the middle of a 320 pt page, so the button spans x 77 to 243.
  loginBtn->setCenter(ui::Point{160, y1});
  loginBtn->setBackgroundImage(ui::Image::named(kLeaveButtonImage));
  loginBtn->setAccessibilityLabel("进入");
  loginBtn->addAction(
      [weak] {
        if (auto s = weak.lock()) s->gotoFenro();
      },
      ui::ControlEvent::TouchUpInside);
  pageView->addSubview(loginBtn);

  shareImageView = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 18, 18));
  shareImageView->setImage(ui::Image::named(kBoxImage));
  shareImageView->setCenter(ui::Point{85, y2});
  pageView->addSubview(shareImageView);

  // A button without a picture, centred on the 18 pt box and added after it, so it lies on top and
  // widens the touch area to 30 pt.
  shareBtn = ui::Button::withType(ui::ButtonType::Custom);
  shareBtn->setFrame(ui::Rect(0, 0, 30, 30));
  shareBtn->setCenter(ui::Point{85, y2});
  shareBtn->addAction(
      [weak] {
        if (auto s = weak.lock()) s->changeShare();
      },
      ui::ControlEvent::TouchUpInside);
  pageView->addSubview(shareBtn);

  shareLabel = std::make_shared<ui::Label>(ui::Rect(0, 0, 140, 20));
  // Spans x 105 to 245, starting 5 pt right of the tick button's edge.
  shareLabel->setCenter(ui::Point{175, y2});
  shareLabel->setBackgroundColor(ui::Color::clear());
  shareLabel->setTextColor(ui::Color::whiteColor());
  shareLabel->setFont(ui::Font::systemFont(14));
  // The text is wider than its row at 14 points: it shrinks rather than lose its end.
  shareLabel->setAdjustsFontSizeToFitWidth(true);
  shareLabel->setMinimumFontSize(10);
  shareLabel->setText(std::string(kShareText));
  pageView->addSubview(shareLabel);
  return pageView;
}

// Can be called whatever the number of pages, as each control may be null. The leave button is
// left alone.
void XKIntroView::showShareView(bool hidden) {
  if (shareBtn) shareBtn->setHidden(hidden);
  if (shareImageView) shareImageView->setHidden(hidden);
  if (shareLabel) shareLabel->setHidden(hidden);
}

// Calls a copy, so the callback may replace or clear finishedIntroCallBack while it is running.
void XKIntroView::gotoFenro() {
  if (auto callback = finishedIntroCallBack) callback();
}

void XKIntroView::changeShare() {
  if (auto callback = changeShareAction) callback();
}

// Passes the choice on and keeps no state, so a value given while no callback is set is lost.
void XKIntroView::setBShareWeibo(bool share) {
  if (auto callback = shareWeiboAction) callback(share);
}

}  // namespace parlix
