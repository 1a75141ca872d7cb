/*
 * Lays out text tags as wrapped rows of buttons and reports taps on them to a weakly held
 * delegate. Setting the tags throws away the old buttons and builds new ones from the title, type
 * and starting selections, which is why those must be set first. Each button carries its index in
 * the tag list, and a tap uses that index to find the text again. In multiple choice the selected
 * state lives in the buttons while two counters follow it, one for real selections and one for the
 * number reported to the delegate.
 */
#include "Utils/KRHotTagView.h"

#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextLayout.h"

namespace parlix {

namespace kr_hot_tag_view {
const ui::Font kTagFont = ui::Font::systemFont(14);

// Touches on the tag buttons stay with the buttons.
class OutsideButtonsOnly : public ui::GestureRecognizerDelegate {
 public:
  // Refuses touches that land on a button, so the view's tap recognizer handles just the space
  // around the tags. A touch whose view is gone casts to null and is let through.
  bool shouldReceiveTouch(ui::GestureRecognizer&, const ui::Touch& touch) override {
    auto v = touch.view.lock();
    return !std::dynamic_pointer_cast<ui::Button>(v);
  }
};
}  // namespace kr_hot_tag_view

KRHotTagView::KRHotTagView(const ui::Rect& frame) : ui::ScrollView(frame) {
  setShowsHorizontalScrollIndicator(false);
  setShowsVerticalScrollIndicator(true);
}

void KRHotTagView::setHotTags(std::vector<std::string> tags) {
  hotTags_ = std::move(tags);
  resetHotTagView();
}

// Removes the old buttons and label before building, since otherwise repeated calls would stack
// them. The counters restart from zero and are rebuilt from hotTagDic, so selections made by
// tapping are lost.
void KRHotTagView::resetHotTagView() {
  for (auto& b : buttons_) b->removeFromSuperview();
  buttons_.clear();
  if (titleLabel_) titleLabel_->removeFromSuperview();
  selectCount_ = 0;
  anotherCount_ = 0;
  double width = bounds().width();

  // 1. Title.
  double titleHeight = title.empty() ? 0 : ui::TextLayout::sizeWithFont(title, kr_hot_tag_view::kTagFont).height;
  titleLabel_ = std::make_shared<ui::Label>(ui::Rect(kMargin, kMargin, 320, titleHeight));
  titleLabel_->setText(title);
  titleLabel_->setFont(kr_hot_tag_view::kTagFont);
  titleLabel_->setTextColor(ui::Color::rgb255(128, 128, 128));
  titleLabel_->setBackgroundColor(ui::Color::clear());
  addSubview(titleLabel_);
  double titleBottom = kMargin + titleHeight;

  // 2-5. Tags in rows.
  std::weak_ptr<KRHotTagView> weak = sharedAs<KRHotTagView>();
  double x = kMargin;
  int row = 0;
  double bottom = 0;
  for (size_t i = 0; i < hotTags_.size(); ++i) {
    const std::string& text = hotTags_[i];
    const bool addItem = hotTagType == kMultipleChoiceType && i + 1 == hotTags_.size();
    double w = ui::TextLayout::sizeWithFont(text, kr_hot_tag_view::kTagFont).width + kTagPadding;
    // The add icon sits left of the title: room for it, whatever the title.
    if (addItem) w += kAddIconRoom;
    // Wraps when the tag would pass the right margin. In a view 320 wide the limit is 309: tags
    // 100 wide start at 11 and 122, and the third would end at 333, so it goes to x 11 on the next
    // row.
    if (x + w > width - kMargin) {
      ++row;
      x = kMargin;
    }
    // With a title 17 high, titleBottom is 28, so row 0 starts at 39 and row 1 at 86.
    double y = titleBottom + kMargin + row * kRowStep;
    auto button = std::make_shared<ui::Button>(ui::Rect(x, y, w, kTagHeight));
    button->setTag(int(i));
    button->setTitle(text);
    button->setFont(kr_hot_tag_view::kTagFont);
    button->setTitleColor(ui::Color::black());
    button->setTitleColor(ui::Color::black(), ui::ControlState::Selected);
    bool selected = false;
    if (!hotTagDic.empty()) {
      auto it = hotTagDic.find(text);
      selected = it != hotTagDic.end() && it->second == "1";
    }
    setButtonBg(*button, selected);
    if (selected) {
      ++selectCount_;
      ++anotherCount_;
    }
    if (addItem) {
      // Equal and opposite insets move the title 7 points right without narrowing it, clearing the
      // icon on the left.
      button->setTitleEdgeInsets({0, kAddIconRoom / 2, 0, -kAddIconRoom / 2});
      auto icon = std::make_shared<ui::ImageView>(ui::Rect(11, 11, 13, 13));
      icon->setImage(ui::Image::named(kAddTagIcon));
      // Keeps touches on the icon going to the button beneath it.
      icon->setUserInteractionEnabled(false);
      button->addSubview(icon);
    }
    button->addAction(
        [weak](ui::Control& sender, const ui::ControlEventInfo&) {
          if (auto self = weak.lock()) self->clickAtTagBtn(static_cast<ui::Button&>(sender));
        },
        ui::ControlEvent::TouchUpInside);
    button->addAction(
        [weak](ui::Control& sender, const ui::ControlEventInfo&) {
          if (auto self = weak.lock()) self->cancleTouchAtTagBtn(static_cast<ui::Button&>(sender));
        },
        ui::ControlEvent::TouchCancel);
    button->addAction(
        [weak](ui::Control& sender, const ui::ControlEventInfo&) {
          if (auto self = weak.lock()) self->dragOutAtTagBtn(static_cast<ui::Button&>(sender));
        },
        ui::ControlEvent::TouchDragOutside);
    addSubview(button);
    buttons_.push_back(button);
    x += w + kMargin;
    bottom = y + kTagHeight;
  }

  // 7. Size.
  double height = (buttons_.empty() ? 0 : bottom) + kMargin;
  if (hotTagType == kMultipleChoiceType) {
    setFrame(ui::Rect(0, 0, 320, height));
    setBackgroundColor(ui::Color::rgb255(240, 240, 240));
    // The recognizer outlives rebuilds; adding another each time would report one tap several
    // times.
    if (!tap_) {
      tap_ = std::make_shared<ui::TapGestureRecognizer>();
      static auto outside = std::make_shared<kr_hot_tag_view::OutsideButtonsOnly>();
      tap_->setDelegate(outside);
      tap_->addTarget(weak, [weak](ui::GestureRecognizer& g) {
        auto self = weak.lock();
        if (!self || g.state() != ui::GestureRecognizerState::Ended) return;
        if (auto d = self->tagDelegator.lock()) d->didTouchHotView();
      });
      addGestureRecognizer(tap_);
    }
  } else {
    setContentSize({320, height});
  }
}

// In multiple choice this also sets the button's selected state, which clickAtTagBtn reads to
// decide between selecting and unselecting. Other types ignore isHight and get the plain picture.
void KRHotTagView::setButtonBg(ui::Button& button, bool isHight) {
  if (hotTagType == kMultipleChoiceType) {
    button.setBackgroundImage(ui::Image::named(isHight ? kTagSelectedImage : kTagImage)->stretchableImage(20, 20));
    button.setSelected(isHight);
  } else {
    button.setBackgroundImage(ui::Image::named(kTagImage)->stretchableImage(20, 20));
  }
}

void KRHotTagView::cancleTouchAtTagBtn(ui::Button& button) {
  if (hotTagType == kMultipleChoiceType) {
    // Reapplies the state the button already has, so an abandoned touch changes neither the
    // selection nor the counters.
    setButtonBg(button, button.isSelected());
  } else {
    setButtonBg(button, false);
  }
}

void KRHotTagView::dragOutAtTagBtn(ui::Button& button) { cancleTouchAtTagBtn(button); }

void KRHotTagView::clickAtTagBtn(ui::Button& button) {
  auto d = tagDelegator.lock();
  if (!d || hotTags_.empty()) return;
  int index = button.tag();
  if (index < 0 || size_t(index) >= hotTags_.size()) return;
  const std::string& text = hotTags_[size_t(index)];
  if (d->answersDidSelectHotTag()) {
    setButtonBg(button, false);
    d->didSelectHotTag(text);
    return;
  }
  if (!d->answersDidTouchHotTag()) return;
  bool addItem = size_t(index) + 1 == hotTags_.size();
  if (hotTagType == kMultipleChoiceType && !addItem) {
    if (!button.isSelected()) {
      if (selectCount_ >= kMaxSelected) {
        // A refused tap raises only the reported number: with five selected, further taps on
        // unselected tags report 6, then 7. The next accepted change sets it back to the real
        // count.
        ++anotherCount_;
      } else {
        setButtonBg(button, true);
        ++selectCount_;
        anotherCount_ = selectCount_;
      }
    } else {
      setButtonBg(button, false);
      --selectCount_;
      anotherCount_ = selectCount_;
    }
  }
  d->didTouchHotTag(text, index, anotherCount_);
}

}  // namespace parlix
