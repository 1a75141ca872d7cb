#pragma once
// The row of the pickers: round avatar, name, a check button and a role icon.

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/TableViewCell.h"

namespace parlix {

class KRRoundImageView;
namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui

class SelectContactCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kReuseIdentifier = "selectTag";
  static constexpr std::string_view kChosenImage = "s_choose_hover_bg";
  static constexpr double kRowHeight = 61;

  SelectContactCell();
  std::string className() const override { return "SelectContactCell"; }
  static std::shared_ptr<SelectContactCell> dequeue(ui::TableView& table);

  std::shared_ptr<KRRoundImageView> roundAvatar;
  std::shared_ptr<ui::Label> contactName;
  std::shared_ptr<ui::Button> selectBtn;
  std::shared_ptr<ui::ImageView> roleImageView;
  std::shared_ptr<ui::View> contentViewContainer;
  // Which table the row belongs to: the main list or the search results.
  bool inSearchResults = false;

  void setChosen(bool chosen);
  // For pickers that hide the check button: the container starts at the
  // button's left edge when hidden, else keeps the button's margin on both
  // sides; it stretches to the cell's right edge.
  void resizeContentViewSize();
};

}  // namespace parlix
