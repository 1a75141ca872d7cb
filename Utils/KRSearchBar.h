#pragma once
// The search bar with the application's look. From system 7 on it only
// keeps its cancel button usable (enabled, system blue) also after the
// keyboard went away; before 7 it draws its own field background (30 points
// narrower beside a list with a section index), bar background and icon.

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/SearchBar.h"

namespace parlix {
namespace ui {
class ImageView;
}

class KRSearchBar : public ui::SearchBar {
 public:
  static constexpr int kBackgroundImageTag = 1105;

  KRSearchBar();
  explicit KRSearchBar(const ui::Rect& frame);
  std::string className() const override { return "KRSearchBar"; }

  bool isHavIndex() const { return isHavIndex_; }
  void setIsHavIndex(bool hasIndex) { isHavIndex_ = hasIndex; }
  bool isNeedHideBackgroupImageView() const { return isNeedHideBackgroupImageView_; }
  // Hides or shows the bar background picture and clears the bar's colour.
  void setBackgroundImageViewHide(bool hide);
  // Before 7 only: the field background for a field of that width.
  void changeSearchFieldBgSize(const ui::Rect& rect);
  std::shared_ptr<ui::ImageView> searchFieldBgImageView() const { return searchFieldBgImageView_; }

  bool resignFirstResponder() override;
  void layoutSubviews() override;

  // The clear button empties the field and takes the keyboard away: a text
  // change to empty on a bar that is not first responder gives the keyboard
  // back after 0.1 s. Call from the delegate's text change.
  static void refocusWhenCleared(const std::shared_ptr<ui::SearchBar>& bar, const std::string& text);
  // Takes the keyboard away but keeps the bar's buttons usable, so Cancel
  // still works without the keyboard.
  static void resignKeepingButtons(ui::SearchBar& bar);

 private:
  void drawOldLook();
  std::shared_ptr<ui::ImageView> searchFieldBgImageView_;
  std::shared_ptr<ui::ImageView> backgroundImageView_;
  bool isHavIndex_ = false;
  bool isNeedHideBackgroupImageView_ = false;
  // Set by changeSearchFieldBgSize: the field background follows that size.
  std::optional<ui::Rect> changedFieldRect_;
};

}  // namespace parlix
