#include "chat/CustomEmojiVc.h"

#include <algorithm>
#include <cmath>

#include "Utils/Common/KRImageLoader.h"
#include "chat/EmojiSelectedView.h"
#include "media/KRDiyEmojiList.h"
#include "platform/base/Dispatch.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace parlix {

namespace custom_emoji_vc {

// The caption sits at y 64 and is 13 high, so it ends at 77, the bottom edge of the button.
std::shared_ptr<ui::Label> buttonLabel(std::string_view text) {
  auto label = std::make_shared<ui::Label>(ui::Rect(0, 64, CustomEmojiVc::kButtonSize, 13));
  label->setFont(ui::Font::systemFont(12));
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setBackgroundColor(ui::Color::clear());
  label->setText(std::string(text));
  return label;
}

// Both edges count as inside, so neighbours share a border: x 82 belongs to the first button (5 to
// 82) and the second (82 to 159). buttonInView returns the first match, here the left one.
bool contains(const ui::Rect& f, ui::Point p) {
  return p.x >= f.x() && p.x <= f.maxX() && p.y >= f.y() && p.y <= f.maxY();
}

}  // namespace custom_emoji_vc

// The observer is registered under this pointer, so it has to be removed before the address goes
// away.
CustomEmojiVc::~CustomEmojiVc() { base::NotificationCenter::defaultCenter().removeObserver(this); }

void CustomEmojiVc::loadView() { setView(std::make_shared<ui::View>(ui::Rect(0, 0, kPageWidth, 196))); }

// The list is loaded first and the pages are built last, because setEmojiViewStyle returns early
// unless both the scroll view and the page control exist.
void CustomEmojiVc::viewDidLoad() {
  getDIYEmoji();
  backScrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, kPageWidth, kPagingHeight));
  backScrollView->setPagingEnabled(true);
  backScrollView->setShowsHorizontalScrollIndicator(false);
  backScrollView->setShowsVerticalScrollIndicator(false);
  backScrollView->setScrollsToTop(false);
  backScrollView->setBackgroundColor(ui::Color::clear());
  backScrollView->setDelegate(std::weak_ptr<ui::ScrollViewDelegate>(sharedAs<CustomEmojiVc>()));
  view()->addSubview(backScrollView);
  pageView = std::make_shared<ui::PageControl>();
  // The page control gets what the paging area leaves of the view: 196 - 173 = 23 points.
  pageView->setFrame({0, kPagingHeight, kPageWidth, view()->bounds().height() - kPagingHeight});
  pageView->pageIndicatorTintColor = ui::Color::white(0.8, 1);
  pageView->currentPageIndicatorTintColor = ui::Color::white(0.5, 1);
  // The closures below are kept by objects that can outlive the panel or are owned by it, so they
  // hold it weakly; a strong reference from the page control would keep the panel alive for good.
  std::weak_ptr<CustomEmojiVc> weak = sharedAs<CustomEmojiVc>();
  pageView->addTarget(
      pageView,
      [weak](ui::Control&, const ui::ControlEventInfo&) {
        if (auto self = weak.lock()) self->pageViewClick();
      },
      ui::ControlEvent::ValueChanged);
  view()->addSubview(pageView);
  view()->setBackgroundColor(ui::Color::clear());
  base::NotificationCenter::defaultCenter().addObserver(
      this, std::string(KRDiyEmojiList::kNewEmojiNotification), nullptr, [weak](const base::Notification&) {
        if (auto self = weak.lock()) self->setNewEmoji();
      });
  setEmojiViewStyle();
}

void CustomEmojiVc::setNewEmoji() {
  getDIYEmoji();
  setEmojiViewStyle();
}

// More than a check: the migration fills customEmojiArray_ from the old file, so the caller must
// not read the list again after a true result.
bool CustomEmojiVc::haveOldDIYFile() { return KRDiyEmojiList::migrateOldFile(customEmojiArray_); }

// An old list to migrate wins over the current file. If neither gives a list, the array is cleared
// on the first load and otherwise left alone; listSet_ tells a list that was loaded empty from one
// never loaded.
void CustomEmojiVc::getDIYEmoji() {
  if (haveOldDIYFile()) {
    listSet_ = true;
  } else if (auto list = KRDiyEmojiList::read()) {
    customEmojiArray_ = std::move(*list);
    listSet_ = true;
  } else if (!listSet_) {
    // A missing file keeps a list already shown.
    customEmojiArray_.clear();
    listSet_ = true;
  }
  // Buttons placed before the entries: make alone, or make and edit. The layout subtracts this
  // number to get an entry's index, so it must follow every change of the list.
  todoButtonNum_ = customEmojiArray_.empty() ? 1 : 2;
}

// Rebuilds all pages from scratch. The make button guarantees at least one item and so at least
// one page.
void CustomEmojiVc::setEmojiViewStyle() {
  if (!backScrollView || !pageView) return;
  const int entries = static_cast<int>(customEmojiArray_.size());
  const int items = entries + todoButtonNum_;
  // Rounds up: 7 entries and 2 buttons are 9 items, and (9 + 7) / 8 gives 2 pages.
  const int pages = (items + kPerPage - 1) / kPerPage;
  pageView->setNumberOfPages(pages);
  // Stays on the page the user was looking at, or moves to the new last page if the list has
  // shrunk.
  pageView->setCurrentPage(std::min(pageView->currentPage(), pages - 1));
  pageView->setHidden(pages == 1);
  // Iterates over a copy, because removeFromSuperview changes the subview list during the loop.
  // Subviews tagged below kPageTagBase are left in place.
  for (const auto& v : std::vector<ui::ViewPtr>(backScrollView->subviews()))
    if (v->tag() >= kPageTagBase) v->removeFromSuperview();
  // The highlight and the preview belong to a button that has just been removed.
  disApperView();

  std::weak_ptr<CustomEmojiVc> weak = sharedAs<CustomEmojiVc>();
  const ui::Size size = view()->bounds().size;
  std::shared_ptr<ui::View> page;
  for (int p = 0; p < items; ++p) {
    if (p % kPerPage == 0) {
      page = std::make_shared<ui::View>(ui::Rect(kPageWidth * (p / kPerPage), 0, size.width, size.height));
      page->setBackgroundColor(ui::Color::clear());
      page->setTag(kPageTagBase + p / kPerPage);
      // Each page carries its own tap and long press, so a touch between buttons is noticed too
      // and can clear the highlight.
      auto tap = std::make_shared<ui::TapGestureRecognizer>();
      tap->addTarget(weak, [weak](ui::GestureRecognizer& r) {
        if (auto self = weak.lock()) self->tapMsgBtn(r);
      });
      page->addGestureRecognizer(tap);
      auto longPress = std::make_shared<ui::LongPressGestureRecognizer>();
      longPress->minimumPressDuration = kPressDuration;
      longPress->addTarget(weak, [weak](ui::GestureRecognizer& r) {
        if (auto self = weak.lock()) self->longClickMsgBtn(r);
      });
      page->addGestureRecognizer(longPress);
      backScrollView->addSubview(page);
    }
    // Four columns and two rows. Item 13 is on the second page with c = 1 and r = 5 / 4 = 1, which
    // puts it at (82, 82).
    const int c = p % 4, r = (p % kPerPage) / 4;
    auto button = std::make_shared<ui::Button>(ui::Rect(5 + kButtonSize * c, 5 + kButtonSize * r, kButtonSize, kButtonSize));
    // Leaves the touch to the page's recognizers.
    button->setUserInteractionEnabled(false);
    if (p == 0) {
      button->setBackgroundImage(ui::Image::named(kMakePicture));
      button->setTag(kMakeTag);
      button->addSubview(custom_emoji_vc::buttonLabel(kMakeText));
      button->setAccessibilityLabel(std::string(kMakeText));
    } else if (p == 1 && entries > 0) {
      button->setBackgroundImage(ui::Image::named(kEditPicture));
      button->setTag(kEditTag);
      button->addSubview(custom_emoji_vc::buttonLabel(kEditText));
      button->setAccessibilityLabel(std::string(kEditText));
    } else {
      const int index = p - todoButtonNum_;
      button->setTag(index);
      button->setAccessibilityLabel(customEmojiArray_[index]);
      auto placeholder = ui::Image::named(kPlaceholder);
      button->setImage(placeholder);
      // Generated pictures come in any size: fit them to the button.
      button->setImageEdgeInsets({4, 4, 4, 4});
      button->imageView()->setContentMode(ui::ContentMode::ScaleAspectFit);
      // A rebuild can discard the button while its picture is still loading; the weak reference
      // lets the late result be dropped. A failed download leaves the placeholder showing.
      std::weak_ptr<ui::Button> weakButton = button;
      KRImageLoader::shared().downloadImage(
          KRDiyEmojiList::pictureAddress(customEmojiArray_[index]), nullptr,
          [weakButton, placeholder](std::shared_ptr<ui::Image> image, std::optional<base::Error>) {
            auto b = weakButton.lock();
            if (!b || !image) return;
            // A still picture, even from an animated one.
            auto still = ui::Image::fromData(image->pngData(), image->scale());
            b->setImage(still ? still : placeholder);
          });
    }
    page->addSubview(button);
  }
  // The content is exactly as high as the scroll view, so it scrolls sideways only.
  backScrollView->setContentSize({kPageWidth * pages, kPagingHeight});
}

// The current page changes at the halfway point: at width 320, offset 159 gives floor(-1 / 320) +
// 1 = 0 and offset 160 gives 0 + 1 = 1. A zero width is refused before the division.
void CustomEmojiVc::scrollViewDidScroll(ui::ScrollView& scrollView) {
  if (&scrollView != backScrollView.get() || !pageView) return;
  const double width = scrollView.bounds().width();
  if (width <= 0) return;
  pageView->setCurrentPage(static_cast<int>(std::floor((scrollView.contentOffset().x - width / 2) / width)) + 1);
}

void CustomEmojiVc::pageViewClick() {
  if (!backScrollView || !pageView) return;
  const ui::Size s = backScrollView->bounds().size;
  backScrollView->scrollRectToVisible({s.width * pageView->currentPage(), 0, s.width, s.height}, true);
}

// Uses the page number as an index into the subviews. That holds because setEmojiViewStyle adds
// the pages in order, so no other subview may be inserted before them.
std::shared_ptr<ui::View> CustomEmojiVc::currentPage() const {
  if (!backScrollView || !pageView) return nullptr;
  const auto& subviews = backScrollView->subviews();
  const int current = pageView->currentPage();
  if (current < 0 || current >= static_cast<int>(subviews.size())) return nullptr;
  return subviews[current];
}

std::shared_ptr<ui::Button> CustomEmojiVc::buttonInView(const std::shared_ptr<ui::View>& page, ui::Point point) const {
  if (!page) return nullptr;
  for (const auto& v : page->subviews()) {
    auto button = std::dynamic_pointer_cast<ui::Button>(v);
    if (button && custom_emoji_vc::contains(button->frame(), point)) return button;
  }
  return nullptr;
}

// The first tap highlights the button and sends after kDelay, so the press can be seen. If a
// highlight is already up, the tap is sent without that wait. A tap that hits no button just
// clears what is shown.
void CustomEmojiVc::tapMsgBtn(ui::GestureRecognizer& recognizer) {
  if (recognizer.state() != ui::GestureRecognizerState::Ended) return;
  auto page = currentPage();
  auto button = page ? buttonInView(page, recognizer.locationInView(page.get())) : nullptr;
  if (!button) {
    disApperView();
    return;
  }
  if (holdsHighlight()) {
    sendDiy(button);
    return;
  }
  Down(button);
  // If the list is rebuilt during the delay, the button is gone and nothing is sent.
  std::weak_ptr<ui::Button> weakButton = button;
  later([weakButton](CustomEmojiVc& v) {
    if (auto b = weakButton.lock()) v.sendDiy(b);
  });
}

// Looks up the button again on each event, so the preview follows the finger from entry to entry.
void CustomEmojiVc::longClickMsgBtn(ui::GestureRecognizer& recognizer) {
  auto page = currentPage();
  if (!page) {
    disApperView();
    return;
  }
  auto button = buttonInView(page, recognizer.locationInView(page.get()));
  auto previewEntry = [&] {
    // Entry tags are small indexes, while make (3000) and edit (4000) lie above 1000 and have no
    // preview.
    if (button && button->tag() < 1000) showPreviewEmojiView(button);
  };
  switch (recognizer.state()) {
    case ui::GestureRecognizerState::Began:
      previewEntry();
      break;
    case ui::GestureRecognizerState::Changed:
      // Clears first, so that a finger moved off the entries leaves neither highlight nor preview
      // behind.
      disApperView();
      previewEntry();
      break;
    case ui::GestureRecognizerState::Ended:
    case ui::GestureRecognizerState::Cancelled:
      // A long press never sends.
      if (button) {
        // A press on make or edit was not highlighted while held, so the box appears on release
        // and goes away after kDelay.
        if (!holdsHighlight()) Down(button);
        later([](CustomEmojiVc& v) { v.disApperView(); });
      } else {
        disApperView();
      }
      break;
    default:
      break;
  }
}

// Asking for view() would load it, hence the isViewLoaded test first.
bool CustomEmojiVc::holdsHighlight() { return isViewLoaded() && view()->viewWithTag(kHighlightTag) != nullptr; }

// Keeps one highlight box and moves it. It is a child of the panel's view and not of the page, so
// the button's bounds are converted to the panel's coordinates, which takes the scroll position
// into account.
void CustomEmojiVc::Down(const std::shared_ptr<ui::Button>& button) {
  auto box = view()->viewWithTag(kHighlightTag);
  if (!box) {
    box = std::make_shared<ui::View>(ui::Rect(0, 0, kButtonSize, kButtonSize));
    box->setBackgroundColor(ui::Color::black());
    box->setAlpha(0.7);
    box->layer().cornerRadius = 5;
    box->setTag(kHighlightTag);
    box->setUserInteractionEnabled(false);
    view()->addSubview(box);
  }
  box->setFrame(button->convertRect(button->bounds(), view().get()));
  box->setHidden(false);
}

// The box is removed and not merely hidden, because holdsHighlight tests for its presence.
void CustomEmojiVc::disApperView() {
  if (!isViewLoaded()) return;
  if (auto box = view()->viewWithTag(kHighlightTag)) box->removeFromSuperview();
  hideEmojiPreviewView();
}

// Highlights at once, but places the preview on the next turn of the main queue. Both references
// are weak, so a panel or button that goes away in between cancels the placement.
void CustomEmojiVc::showPreviewEmojiView(const std::shared_ptr<ui::Button>& button) {
  Down(button);
  if (!emojiPreview) emojiPreview = EmojiSelectedView::make(ui::Rect(0, 0, 100, 100));
  const int index = button->tag();
  if (index >= 0 && index < static_cast<int>(customEmojiArray_.size()))
    emojiPreview->updateSelectImageWith(KRDiyEmojiList::pictureAddress(customEmojiArray_[index]));
  std::weak_ptr<CustomEmojiVc> weak = sharedAs<CustomEmojiVc>();
  std::weak_ptr<ui::Button> weakButton = button;
  base::mainQueue().async([weak, weakButton] {
    auto self = weak.lock();
    auto b = weakButton.lock();
    if (self && b) self->addEmojiPreviewToView(b);
  });
}

// Positions the preview before adding it, so it does not appear at its previous spot.
void CustomEmojiVc::addEmojiPreviewToView(const std::shared_ptr<ui::Button>& button) {
  if (!emojiPreview) return;
  emojiPreview->pointAt(button->convertRect(button->bounds(), view().get()));
  view()->addSubview(emojiPreview);
}

// Having a superview is the sign that the preview is up. The view object is kept for the next long
// press.
void CustomEmojiVc::hideEmojiPreviewView() {
  if (emojiPreview && emojiPreview->superview()) {
    emojiPreview->removeFromSuperview();
    emojiPreview->updateSelectImage("");
  }
}

// The cleanup is scheduled before the delegate is looked up, so the highlight disappears even when
// nobody receives the choice. The index is checked again because the list may have changed since
// the button was made.
void CustomEmojiVc::sendDiy(const std::shared_ptr<ui::Button>& button) {
  later([](CustomEmojiVc& v) { v.disApperView(); });
  auto delegate = delegate_.lock();
  if (!delegate) return;
  const int tag = button->tag();
  if (tag == kEditTag) {
    delegate->editDIYEmojiBtnClick();
  } else if (tag == kMakeTag) {
    delegate->creatDIYEmojiBtnClick();
  } else if (tag >= 0 && tag < static_cast<int>(customEmojiArray_.size())) {
    delegate->selectDiyEmojiUrl(KRDiyEmojiList::pictureAddress(customEmojiArray_[tag]));
  }
}

// Nothing cancels a scheduled action, so each must cope with a panel that has changed meanwhile,
// as disApperView does when nothing is shown.
void CustomEmojiVc::later(std::function<void(CustomEmojiVc&)> action) {
  std::weak_ptr<CustomEmojiVc> weak = sharedAs<CustomEmojiVc>();
  base::mainQueue().after(kDelay, [weak, action = std::move(action)] {
    if (auto v = weak.lock()) action(*v);
  });
}

}  // namespace parlix
