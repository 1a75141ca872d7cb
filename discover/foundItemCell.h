#pragma once
// A row of the discovery tab, 48 points high: an icon, a title with an
// optional new-feature mark after it, and at the right edge either up to
// three pictures, or an unread badge and a mark (the footprint). The row
// draws its own separator lines; the table draws none. Made from the
// interface "foundItemCell" and reused under that identifier.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/TableViewCell.h"

namespace parlix::ui {
class ImageView;
class Label;
class View;
}  // namespace parlix::ui

namespace parlix {

class KRBadgeView;

class foundItemCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kInterfaceName = "foundItemCell";
  static constexpr std::string_view kReuseIdentifier = "foundItemCell";
  static constexpr double kHeight = 48;
  static constexpr double kWidth = 320;
  enum BottomLineType { kInsetLine = 0, kFullWidthLine = 1 };
  // The bottom line: inset under the title, or across the row and past its edges.
  static constexpr double kInsetLineX = 59, kInsetLineWidth = 265;
  static constexpr double kFullLineX = -4, kFullLineWidth = 328;
  // Between the end of the title text and the new-feature mark.
  static constexpr double kFeatureGap = 9;
  static constexpr double kTitleFontSize = 16;
  static constexpr std::string_view kArrowPicture = "s_n_setting_arrow";

  foundItemCell();
  std::string className() const override { return "foundItemCell"; }

  // From the interface file (registered on first use when nobody registered another).
  static std::shared_ptr<foundItemCell> make();
  // Registers the standard layout under kInterfaceName unless one is registered.
  static void registerInterface();

  // 0: from under the title to the right edge; 1: across the row; any
  // other value leaves the line where it is. 1 point high, on the row's floor.
  void setbottomLineWithType(int type);
  // With any address the pictures show in place of the badge and the mark:
  // one fills the rightmost place, two the right two (first, last), three
  // or more all three. Without, the pictures go, the badge shows when its
  // number is above 0 and the mark when it has a picture.
  void setImageUrls(const std::optional<std::vector<std::string>>& urls);
  bool bShowNewFeature() const { return bShowNewFeature_; }
  // Shows the mark kFeatureGap after the end of the title's text, or hides it.
  void setBShowNewFeature(bool show);

  std::shared_ptr<ui::Label> titleLabel;
  std::shared_ptr<ui::ImageView> avatarImg;
  std::shared_ptr<ui::ImageView> rightimage;
  std::shared_ptr<KRBadgeView> badgeview;
  std::shared_ptr<ui::View> featureView;
  std::shared_ptr<ui::Label> featureLabel;
  std::shared_ptr<ui::View> sepline;
  std::shared_ptr<ui::View> topline;  // hidden unless the table shows it
  std::shared_ptr<ui::View> imageViewcontainer;
  std::shared_ptr<ui::ImageView> imageView1;
  std::shared_ptr<ui::ImageView> imageView2;
  std::shared_ptr<ui::ImageView> imageView3;

 private:
  bool bShowNewFeature_ = false;
};

}  // namespace parlix
