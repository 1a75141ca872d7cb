/*
 * Adjusts a system search bar in one of two ways, chosen by KRCommonUtils::isUpperSDK. On the
 * newer systems only the cancel button is touched; on the older ones each layout pass runs
 * drawOldLook, which creates its pictures once and then refreshes their frames. Setters store
 * their values in members, so that later layouts apply them again. The static helpers work on any
 * search bar.
 */
#include "Utils/KRSearchBar.h"

#include "Engine/Common/KRCommonUtils.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextField.h"

namespace parlix {

namespace kr_search_bar {
constexpr ui::Color kCancelBlue = ui::Color::rgb255(0, 122, 255);
constexpr double kIndexWidth = 30;
}  // namespace kr_search_bar

KRSearchBar::KRSearchBar() = default;

KRSearchBar::KRSearchBar(const ui::Rect& frame) : ui::SearchBar(frame) {}

void KRSearchBar::layoutSubviews() {
  ui::SearchBar::layoutSubviews();
  if (KRCommonUtils::isUpperSDK()) {
    if (auto cancel = cancelButton()) {
      cancel->setEnabled(true);
      cancel->setTitleColor(kr_search_bar::kCancelBlue, ui::ControlState::Normal);
    }
    return;
  }
  drawOldLook();
}

void KRSearchBar::drawOldLook() {
  if (auto field = searchField()) {
    ui::Rect f = field->frame();
    // The field is forced to 33 points high, and its background of 31 starts at y 1, leaving one
    // point free above and below.
    field->setFrame(ui::Rect(f.x(), f.y(), f.width(), 33));
    if (!searchFieldBgImageView_) {
      searchFieldBgImageView_ = std::make_shared<ui::ImageView>();
      searchFieldBgImageView_->setImage(ui::Image::named("searchBar_textf.png")->stretchableImage(29, 0));
      searchFieldBgImageView_->setUserInteractionEnabled(false);
      // Index 0 puts the picture beneath the field's other subviews.
      field->insertSubview(searchFieldBgImageView_, 0);
    }
    if (changedFieldRect_) {
      // Only the width of the stored rect counts: 300 gives 300 - 6 - 30 = 264 beside an index and
      // 294 without one.
      double width = changedFieldRect_->width() - 6 - (isHavIndex_ ? kr_search_bar::kIndexWidth : 0);
      searchFieldBgImageView_->setFrame(ui::Rect(6, 1, width, 31));
    } else {
      double width = f.width() - 6 - (isHavIndex_ ? kr_search_bar::kIndexWidth : 0);
      searchFieldBgImageView_->setFrame(ui::Rect(6, 1, width, 33 - 2));
    }
    field->setBorderStyle(ui::TextBorderStyle::None);
    field->setBackgroundColor(ui::Color::clear());
    // A left view that is already there is kept, so repeated layouts do not replace the icon.
    if (!field->leftView()) {
      field->setLeftView(std::make_shared<ui::ImageView>(ui::Image::named("searchBar_icon.png")));
      field->setLeftViewMode(ui::TextFieldViewMode::Always);
    }
  }
  if (!backgroundImageView_) {
    backgroundImageView_ = std::make_shared<ui::ImageView>(ui::Image::named("searchBar_bg2@2x.png"));
    backgroundImageView_->setTag(kBackgroundImageTag);
    backgroundImageView_->setUserInteractionEnabled(false);
    insertSubview(backgroundImageView_, 0);
  }
  backgroundImageView_->setFrame(bounds());
  backgroundImageView_->setHidden(isNeedHideBackgroupImageView_);
}

void KRSearchBar::changeSearchFieldBgSize(const ui::Rect& rect) {
  if (KRCommonUtils::isUpperSDK()) return;
  changedFieldRect_ = rect;
  if (searchFieldBgImageView_) {
    double width = rect.width() - 6 - (isHavIndex_ ? kr_search_bar::kIndexWidth : 0);
    searchFieldBgImageView_->setFrame(ui::Rect(6, 1, width, 31));
  }
  // The stored rect wins over the field's own width in the next layout, so the size set here
  // lasts.
  setNeedsLayout();
}

void KRSearchBar::setBackgroundImageViewHide(bool hide) {
  isNeedHideBackgroupImageView_ = hide;
  // The picture may not exist before the first layout; the flag stored above is then applied when
  // drawOldLook creates it.
  if (auto v = viewWithTag(kBackgroundImageTag)) v->setHidden(hide);
  setBackgroundColor(ui::Color::clear());
}

bool KRSearchBar::resignFirstResponder() {
  bool resigned = ui::SearchBar::resignFirstResponder();
  // Resigning can disable the bar's buttons, so they are enabled again after the base call.
  if (KRCommonUtils::isUpperSDK()) {
    if (auto cancel = cancelButton()) cancel->setEnabled(true);
  } else {
    for (auto& v : subviews()) {
      if (auto control = std::dynamic_pointer_cast<ui::Control>(v)) control->setEnabled(true);
    }
  }
  return resigned;
}

void KRSearchBar::refocusWhenCleared(const std::shared_ptr<ui::SearchBar>& bar, const std::string& text) {
  if (!bar || !text.empty() || bar->isFirstResponder()) return;
  // The weak pointer lets a bar that goes away within the 0.1 s be released.
  std::weak_ptr<ui::SearchBar> weak = bar;
  base::mainQueue().after(0.1, [weak] {
    if (auto b = weak.lock()) b->becomeFirstResponder();
  });
}

void KRSearchBar::resignKeepingButtons(ui::SearchBar& bar) {
  bar.resignFirstResponder();
  for (auto& v : bar.subviews())
    if (auto control = std::dynamic_pointer_cast<ui::Control>(v)) control->setEnabled(true);
}

}  // namespace parlix
