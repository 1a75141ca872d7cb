/*
 * Builds a paged grid of emoji buttons and turns touches on them into text for a delegate. A
 * static code table becomes pairs of UTF-8 strings; build() copies them and tags each emoji button
 * by its position, and selected() turns that tag back into a string. The press, drag and cancel
 * events work one highlight mark laid over the pressed button. The scroll view and the page
 * control follow each other through scrollViewDidScroll() and changePage(). Views must come from
 * make(), since build() needs shared ownership.
 */
#include "Utils/Views/EmoJiView.h"

#include <cstdint>

#include "Utils/Text/KRExpressionParser.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Text.h"
#include "platform/ui/Image.h"

namespace parlix {

namespace emo_ji_view {

// The values are 32 bits wide because many of the Unicode ones lie above 0xFFFF. kEmoji has the
// fixed length kCount, so an extra pair would not compile, while a missing one would leave a pair
// of zeros at the end.
struct CodePair {
  uint32_t unicode;
  uint32_t legacy;
};

// Display order: page by page, 20 a page.
constexpr CodePair kEmoji[EmoJiView::kCount] = {
      {0x1F604, 0xE415}, {0x1F603, 0xE057}, {0x1F609, 0xE405}, {0x1F60C, 0xE40A}, {0x1F601, 0xE404}, {0x1F60D, 0xE106}, {0x1F602, 0xE412}, {0x1F60A, 0xE056}, {0x1F60F, 0xE402}, {0x1F612, 0xE40E}, {0x1F613, 0xE108}, {0x1F614, 0xE403}, {0x1F616, 0xE407}, {0x1F618, 0xE418}, {0x1F61A, 0xE417}, {0x1F61C, 0xE105}, {0x1F61D, 0xE409}, {0x1F61E, 0xE058}, {0x1F620, 0xE059}, {0x1F621, 0xE416},
      {0x1F622, 0xE413}, {0x1F623, 0xE406}, {0x1F625, 0xE401}, {0x1F628, 0xE40B}, {0x1F62A, 0xE408}, {0x1F62D, 0xE411}, {0x1F630, 0xE40F}, {0x1F631, 0xE107}, {0x1F632, 0xE410}, {0x1F633, 0xE40D}, {0x1F637, 0xE40C}, {0x1F47F, 0xE11A}, {0x1F47D, 0xE10C}, {0x1F494, 0xE023}, {0x1F497, 0xE328}, {0x1F498, 0xE329}, {0x2728, 0xE32E}, {0x1F31F, 0xE335}, {0x2755, 0xE337}, {0x2754, 0xE336},
      {0x1F4A4, 0xE13C}, {0x1F4A6, 0xE331}, {0x1F3B5, 0xE03E}, {0x1F525, 0xE11D}, {0x1F4A9, 0xE05A}, {0x1F44D, 0xE00E}, {0x1F44E, 0xE421}, {0x1F44A, 0xE00D}, {0x1F44F, 0xE41E}, {0x1F446, 0xE22E}, {0x1F447, 0xE22F}, {0x1F448, 0xE230}, {0x1F449, 0xE231}, {0x1F44C, 0xE420}, {0x1F4AA, 0xE14C}, {0x1F48F, 0xE111}, {0x1F491, 0xE425}, {0x1F466, 0xE001}, {0x1F467, 0xE002}, {0x1F468, 0xE004},
      {0x1F469, 0xE005}, {0x1F47C, 0xE04E}, {0x1F480, 0xE11C}, {0x1F48B, 0xE003}, {0x26C4, 0xE048}, {0x1F319, 0xE04C}, {0x1F30A, 0xE43E}, {0x1F431, 0xE04F}, {0x1F433, 0xE054}, {0x1F434, 0xE01A}, {0x1F435, 0xE109}, {0x1F436, 0xE052}, {0x1F437, 0xE10B}, {0x1F438, 0xE531}, {0x1F439, 0xE524}, {0x1F43A, 0xE52A}, {0x1F43B, 0xE051}, {0x1F414, 0xE52E}, {0x1F417, 0xE52F}, {0x1F418, 0xE526},
      {0x1F419, 0xE10A}, {0x1F41A, 0xE441}, {0x1F41B, 0xE525}, {0x1F41F, 0xE019}, {0x1F420, 0xE522}, {0x1F424, 0xE523}, {0x1F426, 0xE521}, {0x1F427, 0xE055}, {0x1F428, 0xE527}, {0x1F42B, 0xE530}, {0x1F42C, 0xE520}, {0x1F42D, 0xE053}, {0x1F40D, 0xE52D}, {0x1F339, 0xE032}, {0x1F33A, 0xE303}, {0x1F334, 0xE307}, {0x1F335, 0xE308}, {0x1F49D, 0xE437}, {0x1F383, 0xE445}, {0x1F47B, 0xE11B},
      {0x1F385, 0xE448}, {0x1F384, 0xE033}, {0x1F381, 0xE112}, {0x1F514, 0xE325}, {0x1F389, 0xE312}, {0x1F388, 0xE310}, {0x1F4BF, 0xE126}, {0x1F4F7, 0xE008}, {0x1F3A5, 0xE03D}, {0x1F4BB, 0xE00C}, {0x1F4FA, 0xE12A}, {0x1F511, 0xE03F}, {0x1F512, 0xE144}, {0x1F513, 0xE145}, {0x1F528, 0xE116}, {0x1F4A1, 0xE10F}, {0x1F4EB, 0xE101}, {0x1F6C0, 0xE13F}, {0x1F4B0, 0xE12F}, {0x1F4A3, 0xE311},
      {0x1F52B, 0xE113}, {0x1F48A, 0xE30F}, {0x1F3C8, 0xE42B}, {0x1F3C0, 0xE42A}, {0x26BD, 0xE018}, {0x26BE, 0xE016}, {0x26F3, 0xE014}, {0x1F3C6, 0xE131}, {0x1F47E, 0xE12B}, {0x1F3A4, 0xE03C}, {0x1F3B8, 0xE041}, {0x1F459, 0xE322}, {0x1F451, 0xE10E}, {0x1F302, 0xE43C}, {0x1F45C, 0xE323}, {0x1F484, 0xE31C}, {0x1F48D, 0xE034}, {0x1F48E, 0xE035}, {0x1F37A, 0xE047}, {0x1F37B, 0xE30C},
      {0x1F378, 0xE044}, {0x1F354, 0xE120}, {0x1F35F, 0xE33B}, {0x1F35D, 0xE33F}, {0x1F363, 0xE344}, {0x1F35C, 0xE340}, {0x1F373, 0xE147}, {0x1F366, 0xE33A}, {0x1F382, 0xE34B}, {0x1F34E, 0xE345}, {0x1F51E, 0xE207}, {0x1F683, 0xE01E}, {0x1F6B2, 0xE136}, {0x1F685, 0xE01F}, {0x1F6BE, 0xE309}, {0x1F3C1, 0xE132}, {0x1F6B9, 0xE138}, {0x1F6BA, 0xE139}, {0x2B55, 0xE332}, {0x274C, 0xE333},
};

// Goes through UTF-16, where a code above 0xFFFF needs two units. For 0x1F604, taking off 0x10000
// leaves 0xF604; its upper bits give 0xD800 + 0x3D = 0xD83D and its lower ten bits 0xDC00 + 0x204
// = 0xDE04. A code such as 0xE415 fits in one unit.
std::string utf8Of(uint32_t cp) {
  std::u16string u;
  if (cp > 0xFFFF) {
    cp -= 0x10000;
    u.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    u.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    u.push_back(static_cast<char16_t>(cp));
  }
  return base::text::fromUtf16(u);
}

// Height of the strip at the bottom that the pages leave free for the dots.
constexpr double kPageControlHeight = 30;

}  // namespace emo_ji_view

// The list is made on the first call and lives until the program ends, so the reference stays
// valid. The language makes that first initialisation thread-safe.
const std::vector<EmoJiView::Entry>& EmoJiView::table() {
  static const std::vector<Entry> entries = [] {
    std::vector<Entry> out;
    out.reserve(kCount);
    for (const emo_ji_view::CodePair& p : emo_ji_view::kEmoji) out.emplace_back(emo_ji_view::utf8Of(p.unicode), emo_ji_view::utf8Of(p.legacy));
    return out;
  }();
  return entries;
}

EmoJiView::EmoJiView(ui::Rect frame) : ui::View(frame) {}

// build() asks for shared pointers to this view, which do not exist while the constructor runs, so
// building is a separate step after make_shared.
std::shared_ptr<EmoJiView> EmoJiView::make(ui::Rect frame) {
  auto view = std::make_shared<EmoJiView>(frame);
  view->build();
  return view;
}

std::vector<std::string> EmoJiView::emojis5() const {
  std::vector<std::string> out;
  out.reserve(emoJiArray_.size());
  for (const auto& e : emoJiArray_) out.push_back(e.first);
  return out;
}

void EmoJiView::build() {
  emoJiArray_ = table();
  const double w = frame().width();
  const double h = frame().height();
  scrollView_ = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, w, h));
  scrollView_->setBackgroundColor(ui::Color::hex(0xF4F4F4));
  scrollView_->setScrollsToTop(false);
  scrollView_->setShowsHorizontalScrollIndicator(false);
  scrollView_->setShowsVerticalScrollIndicator(false);
  scrollView_->setPagingEnabled(true);
  scrollView_->setContentSize({kPages * kPageWidth, h});
  scrollView_->setDelegate(std::weak_ptr<ui::ScrollViewDelegate>(sharedAs<EmoJiView>()));
  addSubview(scrollView_);

  // The view owns the buttons through the scroll view and its pages, so a strong pointer in a
  // handler would form a cycle and keep the view alive for good.
  std::weak_ptr<EmoJiView> weak = sharedAs<EmoJiView>();
  auto on = [&weak](const std::shared_ptr<ui::Button>& button, void (EmoJiView::*handler)(ui::Button&),
                    uint32_t events) {
    button->addTarget(
        button,
        [weak, handler](ui::Control& sender, const ui::ControlEventInfo&) {
          auto self = weak.lock();
          auto* b = dynamic_cast<ui::Button*>(&sender);
          if (self && b) ((*self).*handler)(*b);
        },
        events);
  };
  const int count = static_cast<int>(emoJiArray_.size());
  for (int p = 0; p < kPages; ++p) {
    auto page = std::make_shared<ui::View>(ui::Rect(kPageWidth * p, 0, w, h - emo_ji_view::kPageControlHeight));
    page->setBackgroundColor(ui::Color::clear());
    scrollView_->addSubview(page);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 7; ++c) {
        // Three rows of seven make 21 cells, and the last goes to the delete key. Its frame, x 277
        // to 308 and y 105 to 131, lies inside the cell an emoji would have there, x 275 to 308
        // and y 95 to 138.
        if (r == 2 && c == 6) {
          auto del = std::make_shared<ui::Button>(ui::Rect(277, 105, 31, 26));
          del->setImage(ui::Image::named(KRExpressionParser::kDeleteKeyImage));
          // Emoji tags run from 2110 to 2269, so this one cannot be taken for an emoji.
          del->setTag(kDeleteTag);
          del->setAccessibilityLabel(std::string(kDeleteText));
          on(del, &EmoJiView::selected, ui::ControlEvent::TouchUpInside);
          page->addSubview(del);
          continue;
        }
        // Counted from 0: page 1, row 2, column 5 gives 20 + 14 + 5 = 39, the last emoji of the
        // second page.
        const int position = kPerPage * p + 7 * r + c;
        if (position >= count) continue;
        auto button = std::make_shared<ui::Button>(ui::Rect(11 + 44 * c, 9 + 43 * r, 33, 43));
        button->setTitle(emoJiArray_[position].first);
        button->titleLabel()->setFont(ui::Font::named("AppleColorEmoji", 32));
        button->setTitleColor(ui::Color::hex(0x333333));
        button->setTag(kFirstTag + position);
        on(button, &EmoJiView::selected, ui::ControlEvent::TouchUpInside);
        on(button, &EmoJiView::Down, ui::ControlEvent::TouchDown);
        on(button, &EmoJiView::Cancel, ui::ControlEvent::TouchCancel);
        on(button, &EmoJiView::DragOutside, ui::ControlEvent::TouchDragOutside);
        on(button, &EmoJiView::DragInside, ui::ControlEvent::TouchDragInside);
        page->addSubview(button);
      }
    }
  }

  pageControl_ = std::make_shared<ui::PageControl>();
  // Centred for a view 320 wide: 85 + 150 / 2 = 160.
  pageControl_->setFrame({85, h - emo_ji_view::kPageControlHeight, 150, emo_ji_view::kPageControlHeight});
  pageControl_->setNumberOfPages(kPages);
  pageControl_->setCurrentPage(0);
  pageControl_->setBackgroundColor(ui::Color::clear());
  pageControl_->pageIndicatorTintColor = ui::Color::hex(0xC7C7CC);
  pageControl_->currentPageIndicatorTintColor = ui::Color::hex(0x8E8E93);
  pageControl_->addTarget(
      pageControl_,
      [weak](ui::Control&, const ui::ControlEventInfo&) {
        if (auto self = weak.lock()) self->changePage();
      },
      ui::ControlEvent::ValueChanged);
  addSubview(pageControl_);
}

// The mark is looked up by its tag and kept in no field, so null means that none is in the view
// now.
std::shared_ptr<ui::View> EmoJiView::highlight() { return viewWithTag(kHighlightTag); }

// Makes a mark if the last one was removed, then lays it over the button. convertRect brings the
// button's bounds from its scrolled page into this view's coordinates, where the mark lives. On
// the unscrolled first page, the button at (11, 9) of 33 by 43 gets a mark at (11, 15) of 32 by
// 30.
void EmoJiView::Down(ui::Button& button) {
  auto mark = highlight();
  if (!mark) {
    mark = std::make_shared<ui::View>();
    mark->layer().cornerRadius = 5;
    mark->setBackgroundColor(ui::Color::rgba(0, 0, 0, 0.7));
    mark->setTag(kHighlightTag);
    // The mark lies over the button and must not take its touches.
    mark->setUserInteractionEnabled(false);
    addSubview(mark);
  }
  const ui::Rect f = button.convertRect(button.bounds(), this);
  mark->setFrame({f.x(), f.y() + 6, f.width() - 1, f.height() - 13});
  // A reused mark may still be hidden from a drag that left the button.
  mark->setHidden(false);
}

void EmoJiView::DragInside(ui::Button&) {
  if (auto mark = highlight()) mark->setHidden(false);
}

// Hides the mark but leaves it in the view, so that DragInside() can show it again if the finger
// comes back.
void EmoJiView::DragOutside(ui::Button&) {
  if (auto mark = highlight()) mark->setHidden(true);
}

void EmoJiView::Cancel(ui::Button&) { disApperView(); }

void EmoJiView::disApperView() {
  if (auto mark = highlight()) mark->removeFromSuperview();
}

void EmoJiView::selected(ui::Button& button) {
  std::weak_ptr<EmoJiView> weak = sharedAs<EmoJiView>();
  // Queued before the early return below, so the mark goes away even when no text is sent. The
  // short wait keeps the mark of a quick tap visible for a moment.
  base::mainQueue().after(0.1, [weak] {
    if (auto self = weak.lock()) self->disApperView();
  });
  std::string text;
  if (button.tag() == kDeleteTag) {
    text = std::string(kDeleteText);
  } else {
    const int position = button.tag() - kFirstTag;
    // setEmoJiArray() can replace the list after the buttons were tagged, so the position is
    // checked against its present size.
    if (position < 0 || position >= static_cast<int>(emoJiArray_.size())) return;
    text = emoJiArray_[position].first;
  }
  if (auto d = emojiDelegate_.lock()) d->selectedFacialView(text);
}

// The cast drops the fraction, so on the way forward the dot moves once a page is fully in: offset
// 319 gives page 0 and 320 gives page 1. build() sets the delegate before it makes the page
// control, hence the null check.
void EmoJiView::scrollViewDidScroll(ui::ScrollView& sv) {
  if (pageControl_) pageControl_->setCurrentPage(static_cast<int>(sv.contentOffset().x / kPageWidth));
}

// Scrolls to the rectangle of the page picked on the dots; in a view 320 wide, page 3 starts at x
// 960.
void EmoJiView::changePage() {
  if (!scrollView_ || !pageControl_) return;
  scrollView_->scrollRectToVisible(
      {bounds().width() * pageControl_->currentPage(), 0, bounds().width(), bounds().height()}, true);
}

}  // namespace parlix
