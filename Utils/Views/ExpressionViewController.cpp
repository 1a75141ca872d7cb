/*
 * Runs a paged picker of expression pictures and hands the name of the chosen one to a delegate.
 * loadView() makes the views, and viewDidLoad() then fills the scroll view with pages of buttons
 * and connects the events, so it relies on what loadView() made. Picture buttons take no touches
 * themselves: recognizers on each page find the button under the finger and pass it to the preview
 * and to expresionClick(). The preview and the list of highlighted buttons are shared state,
 * cleared together by hidePreviewExpress().
 */
#include "Utils/Views/ExpressionViewController.h"

#include <cmath>

#include "Utils/Common/KRUIUtils.h"
#include "Utils/Text/KRExpressionParser.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/Image.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace parlix {

namespace expression_view_controller {

constexpr double kTop = 20;
constexpr double kLeft = 13;
constexpr double kPageControlHeight = 30;
// Fits the picture, 12 + 40 + 12 = 64 wide, and the label, which ends at 50 + 18 = 68, 4 above the
// lower edge.
const ui::Size kPreviewSize{64, 72};

std::string pickerImageName(int index) {
  return KRExpressionParser::imageName(KRExpressionParser::kPickerImagePattern, index);
}

}  // namespace expression_view_controller

ExpressionViewController::ExpressionViewController(ui::Size size) : size_(size) {}

void ExpressionViewController::loadView() {
  auto root = std::make_shared<ui::View>(ui::Rect({0, 0}, size_));
  root->setBackgroundColor(ui::Color::hex(0xF4F4F4));
  scrollView = std::make_shared<ui::ScrollView>(root->bounds());
  root->addSubview(scrollView);
  pageControl = std::make_shared<GiftPageControl>(
      ui::Rect(0, size_.height - expression_view_controller::kPageControlHeight, size_.width, expression_view_controller::kPageControlHeight));
  root->addSubview(pageControl);
  // Not added to the root here: showPreviewExpress() puts it in and hidePreviewExpress() takes it
  // out.
  preExpContainerView = std::make_shared<ui::View>(ui::Rect({0, 0}, expression_view_controller::kPreviewSize));
  preExpContainerView->setBackgroundColor(ui::Color::whiteColor());
  preExpContainerView->layer().cornerRadius = 6;
  preExpContainerView->layer().borderWidth = 0.5;
  preExpContainerView->layer().borderColor = ui::Color::hex(0xC7C7CC);
  preExpImageView = std::make_shared<ui::ImageView>(ui::Rect(12, 8, 40, 40));
  preExpContainerView->addSubview(preExpImageView);
  preExpNameLabel = std::make_shared<ui::Label>(ui::Rect(0, 50, expression_view_controller::kPreviewSize.width, 18));
  preExpNameLabel->setFont(ui::Font::systemFont(11));
  preExpNameLabel->setTextAlignment(ui::TextAlignment::Center);
  preExpContainerView->addSubview(preExpNameLabel);
  setView(root);
}

void ExpressionViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  auto root = view();
  scrollView->setScrollsToTop(false);
  scrollView->setPagingEnabled(true);
  scrollView->setShowsHorizontalScrollIndicator(false);
  // The handlers below are held by views this controller owns, so they refer to it weakly to avoid
  // a cycle.
  std::weak_ptr<ExpressionViewController> weak = sharedAs<ExpressionViewController>();
  const ui::Rect bounds = root->bounds();
  for (int p = 0; p < kPages; ++p) {
    auto page = std::make_shared<ui::View>(ui::Rect(bounds.x() + p * bounds.width(), bounds.y(), bounds.width(),
                                                    bounds.height()));
    page->setBackgroundColor(ui::Color::clear());
    // Pages must be added in order and before any other subview, because currentPageView() uses
    // the page number as an index into the subviews.
    scrollView->addSubview(page);
    auto longPress = std::make_shared<ui::LongPressGestureRecognizer>();
    longPress->minimumPressDuration = kPressDuration;
    longPress->addTarget(weak, [weak](ui::GestureRecognizer& r) {
      if (auto self = weak.lock()) self->longClickMsgBtn(r);
    });
    page->addGestureRecognizer(longPress);
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    // The delete key handles its own touch.
    tap->cancelsTouchesInView = false;
    tap->addTarget(weak, [weak](ui::GestureRecognizer& r) {
      if (auto self = weak.lock()) self->tapMsgBtn(r);
    });
    page->addGestureRecognizer(tap);

    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kColumns; ++c) {
        const bool isDelete = r == kRows - 1 && c == kColumns - 1;
        const int index = indexAt(p, r, c);
        // Expressions may run out before the cells do, but the delete key is exempt and so appears
        // on every page. The count itself is still a valid number, hence > and not >=.
        if (!isDelete && index > kExpressionCount) continue;
        auto button = std::make_shared<ui::Button>(
            ui::Rect(expression_view_controller::kLeft + kCell * c - (isDelete ? 1 : 0), expression_view_controller::kTop + kCell * r, kCell, kCell));
        if (isDelete) {
          // buttonInView() knows the delete key by tag 0, so no picture may have that number.
          button->setTag(0);
          button->setImage(ui::Image::named(KRExpressionParser::kDeleteKeyImage));
          button->setImageEdgeInsets({9, 5, 9, 5});
          button->setAccessibilityLabel("删除");
          button->addTarget(
              button,
              [weak](ui::Control&, const ui::ControlEventInfo&) {
                if (auto self = weak.lock()) self->delBtnClick();
              },
              ui::ControlEvent::TouchUpInside);
        } else {
          button->setTag(index);
          auto picture = ui::Image::named(expression_view_controller::pickerImageName(index));
          button->setImage(picture);
          button->setEnabled(picture != nullptr);
          button->setImageEdgeInsets({7, 7, 7, 7});
          // Leaves the touches to the page's recognizers, which look the button up by its frame.
          button->setUserInteractionEnabled(false);
          if (auto name = utils::KRUIUtils::getExpressionMeansByIndex(index)) button->setAccessibilityLabel(*name);
        }
        page->addSubview(button);
      }
    }
  }
  scrollView->setContentSize({kPages * scrollView->frame().width(), scrollView->frame().height()});
  scrollView->setDelegate(std::weak_ptr<ui::ScrollViewDelegate>(sharedAs<ExpressionViewController>()));
  pageControl->setNumberOfPages(kPages);
  // The dots take their pictures when the page is set.
  pageControl->setCurrentPage(0);
  pageControl->addTarget(
      pageControl,
      [weak](ui::Control&, const ui::ControlEventInfo&) {
        if (auto self = weak.lock()) self->changePage();
      },
      ui::ControlEvent::ValueChanged);
  // The scroll view fills the whole root, so the dots share its bottom strip and have to lie in
  // front.
  view()->bringSubviewToFront(pageControl);
}

void ExpressionViewController::viewDidUnload() {
  scrollView.reset();
  pageControl.reset();
}

// Gives null after viewDidUnload() or when the page number matches no subview; both recognizer
// handlers then do nothing.
std::shared_ptr<ui::View> ExpressionViewController::currentPageView() const {
  if (!scrollView || !pageControl) return nullptr;
  const auto& pages = scrollView->subviews();
  const int current = pageControl->currentPage();
  if (current < 0 || current >= static_cast<int>(pages.size())) return nullptr;
  return pages[current];
}

// Takes the point in the page's own coordinates. All four edges count as inside, so a point on an
// edge shared by two buttons goes to the one added first. The delete key gives null, just as empty
// space does.
std::shared_ptr<ui::Button> ExpressionViewController::buttonInView(const ui::View& pageView, ui::Point point) const {
  for (const auto& v : pageView.subviews()) {
    auto button = std::dynamic_pointer_cast<ui::Button>(v);
    if (!button) continue;
    const ui::Rect f = button->frame();
    if (point.x >= f.x() && point.x <= f.maxX() && point.y >= f.y() && point.y <= f.maxY())
      return button->tag() == 0 ? nullptr : button;
  }
  return nullptr;
}

// A tap on the delete key can arrive here too; it finds no button and merely hides the preview,
// while delBtnClick() does the reporting.
void ExpressionViewController::tapMsgBtn(ui::GestureRecognizer& recognizer) {
  auto page = currentPageView();
  if (!page || recognizer.state() != ui::GestureRecognizerState::Ended) return;
  if (auto button = buttonInView(*page, recognizer.locationInView(page.get()))) {
    showPreviewExpress(button);
    expresionClick(button);
  } else {
    hidePreviewExpress();
  }
}

void ExpressionViewController::longClickMsgBtn(ui::GestureRecognizer& recognizer) {
  auto page = currentPageView();
  if (!page) return;
  auto button = buttonInView(*page, recognizer.locationInView(page.get()));
  switch (recognizer.state()) {
    case ui::GestureRecognizerState::Began:
    case ui::GestureRecognizerState::Changed:
      // Hiding first takes the highlight off the previous button as the finger slides to another.
      // Over empty space nothing is shown in its place.
      hidePreviewExpress();
      if (button) showPreviewExpress(button);
      break;
    case ui::GestureRecognizerState::Ended:
    case ui::GestureRecognizerState::Cancelled:
      if (button)
        expresionClick(button);
      else
        hidePreviewExpress();
      break;
    default:
      break;
  }
}

void ExpressionViewController::expresionClick(const std::shared_ptr<ui::Button>& button) {
  std::weak_ptr<ExpressionViewController> weak = sharedAs<ExpressionViewController>();
  // Queued before the delegate is looked up, so the preview goes away even when nobody is
  // listening. The weak pointer keeps the wait from prolonging the controller's life.
  base::mainQueue().after(kHideDelay, [weak] {
    if (auto self = weak.lock()) self->hidePreviewExpress();
  });
  auto d = delegate();
  if (!d) return;
  // A number without a name sends nothing.
  if (auto name = utils::KRUIUtils::getExpressionMeansByIndex(button->tag())) d->selectExpressionText(*name);
}

void ExpressionViewController::delBtnClick() {
  if (auto d = delegate()) d->deleteBtnClick();
}

// Centres the preview over the button and lets it overlap the button's top third. For a button at
// (100, 100) of 42 by 42 in the root view, x is 100 - (64 - 42) / 2 = 89 and y is 100 - 72 + 14 =
// 42, so the preview ends at y 114.
void ExpressionViewController::showPreviewExpress(const std::shared_ptr<ui::Button>& button) {
  if (!preExpContainerView || !view()) return;
  const ui::Size s = preExpContainerView->frame().size;
  const ui::Rect b = button->convertRect(button->bounds(), view().get());
  preExpContainerView->setFrame(
      {b.x() - (s.width - b.width()) / 2, b.y() - s.height + b.height() / 3, s.width, s.height});
  preExpImageView->setImage(ui::Image::named(expression_view_controller::pickerImageName(button->tag())));
  view()->addSubview(preExpContainerView);
  button->setHighlighted(true);
  // A list and not a single button, because tapMsgBtn() shows without hiding first and two quick
  // taps can leave two buttons highlighted.
  lastShowBtnArray.push_back(button);
}

// May be called at any time, also with no preview up: the list is then empty and the superview
// check skips the rest.
void ExpressionViewController::hidePreviewExpress() {
  for (const auto& b : lastShowBtnArray) b->setHighlighted(false);
  lastShowBtnArray.clear();
  if (preExpContainerView && preExpContainerView->superview()) {
    preExpContainerView->removeFromSuperview();
    preExpImageView->setImage(nullptr);
    preExpNameLabel->setText("");
  }
}

void ExpressionViewController::scrollViewDidScroll(ui::ScrollView& sv) {
  // The preview is placed in the root view and would not move along with its button.
  hidePreviewExpress();
  if (&sv != scrollView.get() || !pageControl) return;
  const double width = sv.frame().width();
  // A width of zero would make the division below meaningless.
  if (width <= 0) return;
  // Rounds to the nearest page. With width 320, offset 159 gives floor(-0.003) + 1 = 0 and offset
  // 160 gives 0 + 1 = 1. floor is needed because a plain cast would turn the -0.5 of offset 0 into
  // 0 and report page 1.
  pageControl->setCurrentPage(static_cast<int>(std::floor((sv.contentOffset().x - width / 2) / width)) + 1);
}

// Handles a page picked on the dots. The preview goes first, as its button is about to scroll
// away.
void ExpressionViewController::changePage() {
  hidePreviewExpress();
  if (!scrollView || !view()) return;
  const ui::Rect b = view()->bounds();
  scrollView->scrollRectToVisible({b.width() * pageControl->currentPage(), 0, b.width(), b.height()}, true);
}

}  // namespace parlix
