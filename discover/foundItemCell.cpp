/*
 * Builds a discovery row in code and switches what stands at its right edge. A builder put in the
 * interface registry creates every subview at a fixed place, and make() registers it if needed and
 * then loads a row from it. The setters afterwards only show, hide, fill or move those subviews,
 * so they need a row that came from the builder. A reused row keeps its earlier state until each
 * setter is called again.
 */
#include "discover/foundItemCell.h"

#include "Utils/Common/KRImageLoader.h"
#include "Utils/KRBadgeView.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"

namespace parlix {

namespace found_item_cell {

const ui::Color kLineColor = ui::Color::rgb255(220, 220, 220);
constexpr double kIconX = 15, kIconSize = 25;
constexpr double kTitleX = 59, kTitleHeight = 20, kTitleWidth = 150;
constexpr double kArrowX = 296, kArrowWidth = 9, kArrowHeight = 14;
// The badge keeps its right edge here as it grows; the mark sits left of it.
constexpr double kBadgeRight = 288, kBadgeHeight = 20;
// The mark spans 232 to 254 and a badge at its smallest starts at 268, which leaves 14 points for
// the badge to widen to the left.
constexpr double kMarkSize = 22, kMarkX = 232;
constexpr double kPictureSize = 36, kPictureGap = 6;
constexpr double kFeatureWidth = 30, kFeatureHeight = 15;
const ui::Color kFeatureColor = ui::Color::hex(0xF04A3E);

std::shared_ptr<ui::View> line(const ui::Rect& frame) {
  auto v = std::make_shared<ui::View>(frame);
  v->setBackgroundColor(kLineColor);
  return v;
}

// x is relative to the picture container, while y centres the picture in the row: (48 - 36) / 2 =
// 6.
std::shared_ptr<ui::ImageView> picture(double x) {
  auto v = std::make_shared<ui::ImageView>(
      ui::Rect(x, (foundItemCell::kHeight - kPictureSize) / 2, kPictureSize, kPictureSize));
  v->setContentMode(ui::ContentMode::ScaleAspectFill);
  // Aspect fill scales a picture that isn't square beyond its frame, so without clipping it would
  // spill over its neighbours and the rounded corners.
  v->setClipsToBounds(true);
  v->layer().cornerRadius = 3;
  return v;
}

// A null url empties the place. The pointer is only read during the call, so it may point into the
// caller's list.
void fill(const std::shared_ptr<ui::ImageView>& view, const std::string* url) {
  view->setHidden(url == nullptr);
  if (url) {
    KRImageLoader::shared().setImage(view, *url);
  } else {
    // Cancelled before the picture is cleared, so that a load begun for the row's earlier content
    // doesn't fill the emptied place later.
    KRImageLoader::shared().cancel(*view);
    view->setImage(nullptr);
  }
}

}  // namespace found_item_cell

// Only the style and reuse identifier are set here; the subview pointers stay null until the
// builder fills them.
foundItemCell::foundItemCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, std::string(kReuseIdentifier)) {}

void foundItemCell::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  // A layout registered earlier under this name wins, which also makes repeated calls from make()
  // harmless.
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    using namespace found_item_cell;
    auto cell = std::make_shared<foundItemCell>();
    cell->setFrame(ui::Rect(0, 0, kWidth, kHeight));
    cell->setBackgroundColor(ui::Color::whiteColor());
    auto content = cell->contentView();
    content->setFrame(ui::Rect(0, 0, kWidth, kHeight));

    cell->avatarImg = std::make_shared<ui::ImageView>(ui::Rect(kIconX, (kHeight - kIconSize) / 2, kIconSize, kIconSize));
    content->addSubview(cell->avatarImg);
    cell->titleLabel =
        std::make_shared<ui::Label>(ui::Rect(kTitleX, (kHeight - kTitleHeight) / 2, kTitleWidth, kTitleHeight));
    cell->titleLabel->setFont(ui::Font::systemFont(kTitleFontSize));
    cell->titleLabel->setTextColor(ui::Color::hex(0x333333));
    cell->titleLabel->setBackgroundColor(ui::Color::clear());
    content->addSubview(cell->titleLabel);

    // Starts at the title's own x and hidden; setBShowNewFeature gives it its real x once the
    // title text is known.
    cell->featureView = std::make_shared<ui::View>(
        ui::Rect(kTitleX, (kHeight - kFeatureHeight) / 2, kFeatureWidth, kFeatureHeight));
    cell->featureView->setBackgroundColor(kFeatureColor);
    cell->featureView->layer().cornerRadius = 3;
    cell->featureView->setHidden(true);
    cell->featureLabel = std::make_shared<ui::Label>(ui::Rect(0, 0, kFeatureWidth, kFeatureHeight));
    cell->featureLabel->setFont(ui::Font::boldSystemFont(10));
    cell->featureLabel->setTextColor(ui::Color::whiteColor());
    cell->featureLabel->setTextAlignment(ui::TextAlignment::Center);
    cell->featureLabel->setBackgroundColor(ui::Color::clear());
    cell->featureView->addSubview(cell->featureLabel);
    content->addSubview(cell->featureView);

    auto arrow = std::make_shared<ui::ImageView>(
        ui::Rect(kArrowX, (kHeight - kArrowHeight) / 2, kArrowWidth, kArrowHeight));
    arrow->setImage(ui::Image::named(kArrowPicture));
    content->addSubview(arrow);

    cell->rightimage = std::make_shared<ui::ImageView>(ui::Rect(kMarkX, (kHeight - kMarkSize) / 2, kMarkSize, kMarkSize));
    cell->rightimage->setHidden(true);
    content->addSubview(cell->rightimage);
    cell->badgeview = std::make_shared<KRBadgeView>(
        ui::Rect(kBadgeRight - kBadgeHeight, (kHeight - kBadgeHeight) / 2, kBadgeHeight, kBadgeHeight));
    cell->badgeview->setHidden(true);
    content->addSubview(cell->badgeview);

    // Three pictures and two gaps take 3 * 36 + 2 * 6 = 120 points, so the container starts at 296
    // - 8 - 120 = 168 and ends at 288, level with the badge's right edge. The places inside it
    // start at 0, 42 and 84.
    const double containerWidth = 3 * kPictureSize + 2 * kPictureGap;
    cell->imageViewcontainer = std::make_shared<ui::View>(ui::Rect(kArrowX - 8 - containerWidth, 0, containerWidth, kHeight));
    cell->imageViewcontainer->setHidden(true);
    cell->imageView1 = picture(0);
    cell->imageView2 = picture(kPictureSize + kPictureGap);
    cell->imageView3 = picture(2 * (kPictureSize + kPictureGap));
    for (const auto& v : {cell->imageView1, cell->imageView2, cell->imageView3}) cell->imageViewcontainer->addSubview(v);
    content->addSubview(cell->imageViewcontainer);

    cell->topline = line(ui::Rect(0, 0, kWidth, 0.5));
    cell->topline->setHidden(true);
    content->addSubview(cell->topline);
    cell->sepline = line(ui::Rect(kInsetLineX, kHeight - 1, kInsetLineWidth, 1));
    content->addSubview(cell->sepline);
    return cell;
  });
}

std::shared_ptr<foundItemCell> foundItemCell::make() {
  registerInterface();
  return ui::loadInterface<foundItemCell>(kInterfaceName);
}

void foundItemCell::setbottomLineWithType(int type) {
  // The line is missing on a row that was constructed directly, so that case is passed over along
  // with unknown types.
  if (!sepline || (type != kInsetLine && type != kFullWidthLine)) return;
  // Taken from the row's present height rather than kHeight; a row 48 high gets its line at 47. A
  // later change of height doesn't move the line until this is called again.
  const double y = bounds().height() - 1;
  if (type == kInsetLine) sepline->setFrame(ui::Rect(kInsetLineX, y, kInsetLineWidth, 1));
  else sepline->setFrame(ui::Rect(kFullLineX, y, kFullLineWidth, 1));
}

void foundItemCell::setImageUrls(const std::optional<std::vector<std::string>>& urls) {
  using found_item_cell::fill;
  // No list and an empty list are treated alike.
  const size_t n = urls ? urls->size() : 0;
  imageViewcontainer->setHidden(n == 0);
  if (n == 0) {
    fill(imageView1, nullptr);
    fill(imageView2, nullptr);
    fill(imageView3, nullptr);
    // The badge's number and the mark's picture are read at this moment, so set both before
    // calling this for a row without pictures.
    badgeview->setHidden(badgeview->unreadNum() <= 0);
    rightimage->setHidden(rightimage->image() == nullptr);
    return;
  }
  badgeview->setHidden(true);
  rightimage->setHidden(true);
  const auto& list = *urls;
  // Places fill from the right: one address gives (none, none, 0), two give (none, 0, 1), and from
  // three on the first three are used and the rest ignored.
  fill(imageView1, n >= 3 ? &list[0] : nullptr);
  fill(imageView2, n >= 3 ? &list[1] : n == 2 ? &list[0] : nullptr);
  fill(imageView3, n >= 3 ? &list[2] : &list[n - 1]);
}

void foundItemCell::setBShowNewFeature(bool show) {
  bShowNewFeature_ = show;
  featureView->setHidden(!show);
  if (!show) return;
  // Measured from the current text and font, so set the title first and call this again whenever
  // it changes. A text 32 points wide puts the mark at 59 + 32 + 9 = 100.
  const double textWidth = ui::TextLayout::sizeWithFont(titleLabel->text(), titleLabel->font()).width;
  ui::Rect frame = featureView->frame();
  frame.origin.x = titleLabel->frame().minX() + textWidth + kFeatureGap;
  featureView->setFrame(frame);
}

}  // namespace parlix
