#pragma once
// A row of the profile's lists: a main text, a second text on the right, a
// disclosure arrow and its own separator lines (the tables using it draw
// none). Made from the interface "KRProfileCell" and reused under that
// identifier.

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/TableViewCell.h"

namespace parlix::ui {
class ImageView;
class Label;
class View;
}  // namespace parlix::ui

namespace parlix {

class KRProfileCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kInterfaceName = "KRProfileCell";
  static constexpr std::string_view kReuseIdentifier = "KRProfileCell";
  static constexpr double kHeight = 44;
  // The inset bottom line starts where the text does.
  static constexpr double kLineInset = 15;
  enum BottomLineType { kInsetLine = 0, kFullWidthLine = 1 };

  KRProfileCell();
  std::string className() const override { return "KRProfileCell"; }

  // From the interface file (registered on first use when nobody registered another).
  static std::shared_ptr<KRProfileCell> make();
  // Registers the standard layout under kInterfaceName unless one is registered.
  static void registerInterface();

  // 0: the line inset by kLineInset; 1: across the whole row; any other
  // value leaves the line where it is.
  void setbottomLineWithType(int type);
  // Kept for the interface files that set it; the row shows no gender.
  void setGenderShow(bool) {}
  bool genderShow() const { return false; }

  std::shared_ptr<ui::Label> nameLabel;
  std::shared_ptr<ui::Label> textLabel1;
  std::shared_ptr<ui::ImageView> rightArrow;
  std::shared_ptr<ui::View> topline;  // hidden unless a list shows it
  std::shared_ptr<ui::View> bottomline;
  std::string gender;
};

}  // namespace parlix
