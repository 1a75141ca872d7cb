/*
 * Draws one row of a person's timeline and works out the height that row needs. The container
 * beside the date column shows a camera prompt, a shared link, or a feed with pictures, text or
 * meal details. build creates the views; setFeedInfo then picks which to show and lays them out.
 * It reads isShowDate and isRubMeal, so both must be set before it is called.
 * heightOfCellForFeedInfo makes the same choices without a cell, so a change to the layout sizes
 * has to be made in both places. Taps go to a weakly held delegate.
 */
#include "feeds/timelines/PersonDynamicCell.h"

#include <algorithm>
#include <limits>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRRubMealInfo.h"
#include "Engine/Model/KRShareLinkInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "Utils/KRTextFormat.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "Utils/Views/PictureGridCell.h"
#include "Utils/Views/ViewBuilders.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"

namespace parlix {
namespace person_dynamic_cell {

using Cell = PersonDynamicCell;
constexpr ui::Color kInk = ui::Color::rgb255(51, 51, 51);
constexpr ui::Color kGrey = ui::Color::rgb255(142, 142, 147);
constexpr ui::Color kBoxGrey = ui::Color::rgb255(245, 245, 245);
// Mostly transparent because the buttons lie over the content, which has to stay visible while a
// button is pressed.
constexpr ui::Color kPressed = ui::Color::rgb255(241, 241, 241, 0.3);
constexpr double kContainerX = 80;
// Keeps 10 points free at the right edge: a cell 320 wide would leave 320 - 80 - 10 = 230.
constexpr double kContainerWidth = Cell::kWidth - kContainerX - 10;
constexpr std::string_view kPictureItem = "PersonDynamicPicture";

// Treats a missing string and an empty one alike, so a feed with an empty feedId takes the same
// path as one without any.
bool hasText(const std::optional<std::string>& t) { return t && !t->empty(); }

// Measures text without a cell. Only the width limits the wrapping; the height is left open and
// cut to maxHeight afterwards.
double measured(const std::string& text, double width, double maxHeight = std::numeric_limits<float>::max()) {
  auto& label = KRExpressionLabel::shareInstance();
  // The label is shared, so its image size and font are set again on each call. They have to match
  // what build gives feedTextLabel, or the measured height would differ from the drawn one.
  label.setImageSize({0, 0});
  label.setFont(ui::Font::systemFont(Cell::kTextFont));
  label.setText(text);
  return std::min(maxHeight, label.sizeThatFits({width, std::numeric_limits<float>::max()}).height);
}

// Measures a label of the cell itself, so its own font, text and line limit count. Set these
// before calling.
double fitted(KRExpressionLabel& label, double width, double maxHeight) {
  return std::min(maxHeight, label.sizeThatFits({width, std::numeric_limits<float>::max()}).height);
}

}  // namespace person_dynamic_cell

namespace pdc = person_dynamic_cell;

PersonDynamicCell::PersonDynamicCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, std::string(kReuseIdentifier)) {}

void PersonDynamicCell::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  // make calls this each time, so a name that is already registered is left alone.
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    auto cell = std::make_shared<PersonDynamicCell>();
    // The views are built after make_shared rather than in the constructor, because build takes
    // weak references to the cell, and those need a shared_ptr that already owns it.
    cell->build();
    return cell;
  });
}

std::shared_ptr<PersonDynamicCell> PersonDynamicCell::make() {
  registerInterface();
  return ui::loadInterface<PersonDynamicCell>(kInterfaceName);
}

void PersonDynamicCell::build() {
  setFrame(ui::Rect(0, 0, kWidth, 103));
  setBackgroundColor(ui::Color::whiteColor());
  setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  auto content = contentView();
  const auto weak = weakAs<PersonDynamicCell>();
  // Turns a member function into a button handler. The handler holds the cell weakly, since the
  // cell owns the buttons and a strong reference would form a cycle. It does nothing if the cell
  // is gone or the sender is not a Button.
  auto onButton = [weak](void (PersonDynamicCell::*action)(ui::Button&)) {
    return [weak, action](ui::Control& sender, const ui::ControlEventInfo&) {
      auto self = weak.lock();
      if (auto* button = dynamic_cast<ui::Button*>(&sender); self && button) (self.get()->*action)(*button);
    };
  };

  dateLabel = views::label(ui::Rect(10, 0, 44, 30), 24, pdc::kInk, true);
  content->addSubview(dateLabel);
  monthLabel = views::label(ui::Rect(50, 10, 28, 16), 11, pdc::kInk);
  content->addSubview(monthLabel);

  // The height of 99 is only a starting value; layoutDate and placeContainer replace it once a
  // feed is set.
  containerView = std::make_shared<ui::View>(ui::Rect(pdc::kContainerX, 0, pdc::kContainerWidth, 99));
  containerView->setBackgroundColor(ui::Color::clear());
  content->addSubview(containerView);

  // The camera group and feedImageAndContentContainerView share the same place. setFeedInfo shows
  // this one for a feed with isTop and the other for the rest.
  photoButtonView = std::make_shared<ui::View>(ui::Rect(0, 0, pdc::kContainerWidth, kPictureBox));
  photoView = std::make_shared<ui::ImageView>(ui::Rect(0, 0, kPictureBox, kPictureBox));
  photoView->setBackgroundColor(pdc::kBoxGrey);
  photoButtonView->addSubview(photoView);
  photoButton = ui::Button::withType(ui::ButtonType::Custom);
  photoButton->setFrame(photoView->frame());
  photoButton->setAccessibilityLabel("take a photo");
  photoButton->addAction(
      [weak] {
        if (auto s = weak.lock()) s->photoBtnAction();
      },
      ui::ControlEvent::TouchUpInside);
  photoButtonView->addSubview(photoButton);
  noPhotoTipLabel = views::label(ui::Rect(84, 0, 140, kPictureBox), 14, pdc::kInk);
  noPhotoTipLabel->setNumberOfLines(0);
  photoButtonView->addSubview(noPhotoTipLabel);
  noPhotoTipLabel2 = views::label(ui::Rect(84, 40, 140, 18), 12, pdc::kGrey);
  noPhotoTipLabel2->setText(std::string(kMealHint));
  photoButtonView->addSubview(noPhotoTipLabel2);
  containerView->addSubview(photoButtonView);

  // Holds two alternatives at the same origin, feedContainerView and linkContainerView. Only one
  // of them is meant to be visible, and placeContainer takes its height from that one.
  feedImageAndContentContainerView = std::make_shared<ui::View>(ui::Rect(0, 0, pdc::kContainerWidth, kPictureBox));
  feedContainerView = std::make_shared<ui::View>(ui::Rect(0, 0, pdc::kContainerWidth, kPictureBox));
  imageGridView = std::make_shared<ui::GridView>(ui::Rect(0, 0, kPictureBox, kPictureBox));
  imageGridView->setBackgroundColor(ui::Color::clear());
  imageGridView->setItemSpacing(0);
  imageGridView->setRowSpacing(0);
  imageGridView->setItemInsets({0, 0, 0, 0});
  imageGridView->setLayout(ui::GridViewLayout::Vertical);
  imageGridView->setShowsVerticalScrollIndicator(false);
  imageGridView->setShowsHorizontalScrollIndicator(false);
  imageGridView->setScrollsToTop(false);
  imageGridView->setScrollEnabled(false);
  // The grid only displays pictures; it neither scrolls nor takes touches, and feedLinkButton
  // handles the taps.
  imageGridView->setUserInteractionEnabled(false);
  imageGridView->setDataSource(weakAs<PersonDynamicCell>());
  feedContainerView->addSubview(imageGridView);
  image3GridView = std::make_shared<ui::View>(ui::Rect(0, 0, kPictureBox, kPictureBox));
  auto picture = [](ui::Rect frame) {
    auto v = std::make_shared<ui::ImageView>(frame);
    v->setContentMode(ui::ContentMode::ScaleAspectFill);
    v->setClipsToBounds(true);
    return v;
  };
  // The first picture on the left, the other two stacked on the right.
  imageView1 = picture(ui::Rect(0, 0, 36, kPictureBox));
  // Two 36-point pictures and a 2-point gap fill 36 + 2 + 36 = 74 points, the same measure the
  // grid uses for its small items.
  imageView2 = picture(ui::Rect(38, 0, 36, 36));
  imageView3 = picture(ui::Rect(38, 38, 36, 36));
  for (const auto& v : {imageView1, imageView2, imageView3}) image3GridView->addSubview(v);
  feedContainerView->addSubview(image3GridView);
  feedTextLabel = std::make_shared<KRExpressionLabel>(ui::Rect(80, 0, kSideTextWidth, 20));
  feedTextLabel->setFont(ui::Font::systemFont(kTextFont));
  feedTextLabel->setTextColor(pdc::kInk);
  feedTextLabel->setBackgroundColor(ui::Color::clear());
  feedTextLabel->setNumberOfLines(0);
  feedTextLabel->setImageSize({0, 0});
  feedContainerView->addSubview(feedTextLabel);
  imageCountLabel = views::label(ui::Rect(80, 56, 80, 16), 12, pdc::kGrey);
  feedContainerView->addSubview(imageCountLabel);
  timeLabel = views::label(ui::Rect(160, 56, 60, 16), 14, pdc::kGrey);
  feedContainerView->addSubview(timeLabel);
  rubMealStateImageView = std::make_shared<ui::ImageView>(ui::Rect(80, 10, 32, 16));
  feedContainerView->addSubview(rubMealStateImageView);
  // Added after the pictures and labels so that it lies over them and one button takes the taps
  // for the feed.
  feedLinkButton = ui::Button::withType(ui::ButtonType::Custom);
  feedLinkButton->setFrame(feedContainerView->bounds());
  feedLinkButton->setAccessibilityLabel("feed content");
  feedContainerView->addSubview(feedLinkButton);
  feedImageAndContentContainerView->addSubview(feedContainerView);

  linkContainerView = std::make_shared<ui::View>(ui::Rect(0, 0, pdc::kContainerWidth, kLinkWithImage));
  shareDescLabel = views::label(ui::Rect(0, 0, pdc::kContainerWidth, kDescriptionOffset), 12, pdc::kGrey);
  linkContainerView->addSubview(shareDescLabel);
  shareImgView = std::make_shared<ui::View>(ui::Rect(0, 0, pdc::kContainerWidth, kLinkWithImage));
  shareImgView->setBackgroundColor(pdc::kBoxGrey);
  linkImageView = picture(ui::Rect(6, 6, 46, 46));
  shareImgView->addSubview(linkImageView);
  // The label starts at 61, right of the picture, and ends 11 points before the edge, hence the 72
  // taken off the width. layoutLink sets the frame again for links without a picture.
  linkNameLabel = std::make_shared<KRExpressionLabel>(ui::Rect(61, 8, pdc::kContainerWidth - 72, 42));
  linkNameLabel->setFont(ui::Font::systemFont(kTextFont));
  linkNameLabel->setTextColor(pdc::kInk);
  linkNameLabel->setBackgroundColor(ui::Color::clear());
  linkNameLabel->setNumberOfLines(2);
  shareImgView->addSubview(linkNameLabel);
  linkContainerView->addSubview(shareImgView);
  shareLinkButton = ui::Button::withType(ui::ButtonType::Custom);
  shareLinkButton->setFrame(shareImgView->frame());
  shareLinkButton->setAccessibilityLabel("shared link");
  linkContainerView->addSubview(shareLinkButton);
  feedImageAndContentContainerView->addSubview(linkContainerView);
  containerView->addSubview(feedImageAndContentContainerView);

  // Both buttons share the pressed and cancel handlers and differ only in the action for a
  // finished tap. Dragging back inside tints the button again after dragging out has cleared it.
  for (const auto& b : {feedLinkButton, shareLinkButton}) {
    b->addTarget(weak, onButton(b == feedLinkButton ? &PersonDynamicCell::feedLinkAction : &PersonDynamicCell::shareLinkAction),
                 ui::ControlEvent::TouchUpInside);
    b->addTarget(weak, onButton(&PersonDynamicCell::shareLinkDown),
                 ui::ControlEvent::TouchDown | ui::ControlEvent::TouchDragInside);
    b->addTarget(weak, onButton(&PersonDynamicCell::shareLinkCancel),
                 ui::ControlEvent::TouchDragOutside | ui::ControlEvent::TouchCancel);
  }
}

// ---- Heights ----

size_t PersonDynamicCell::pictureCount(const KRFeedInfo& feed) {
  // A feed with a feedId is counted by its picIds, one without by its local images. The drawing
  // code tests feedId in the same way, so count and pictures come from the same source.
  if (pdc::hasText(feed.feedId)) return feed.picIds ? feed.picIds->size() : 0;
  return feed.images.size();
}

double PersonDynamicCell::heightOfCellForFeedInfo(const KRFeedInfo& feed, bool isShowDate, bool isRubMeal) {
  // Must agree with the top that layoutDate computes: a meal row uses kMealTop whether or not the
  // date is shown.
  const double base = isRubMeal ? kMealTop : isShowDate ? kDateTop : 0;
  double body = 0;
  // The cases are tested in the order setFeedInfo uses: isTop wins over a link, and a link wins
  // over pictures. Changing the order in one place only would give rows the wrong height.
  if (feed.isTop) {
    body = kPictureBox;
  } else if (feed.fflag == KRFeedInfo::kFlagShareLink) {
    KRShareLinkInfo link;
    link.setShareInfoByText(feed.text.value_or(""));
    // The same sum as the height of linkContainerView in layoutLink: the optional description line
    // plus the box, which is lower without a picture.
    body = (pdc::hasText(link.shareDesc) ? kDescriptionOffset : 0) +
           (pdc::hasText(link.imageUrl) ? kLinkWithImage : kLinkWithoutImage);
  } else if (pictureCount(feed) > 0 || isRubMeal) {
    body = kPictureBox;
  } else {
    const double text = pdc::measured(feed.text.value_or(""), kTextWidth);
    // The 8 points match the padding in layoutContent, 4 above the text and 4 below. Text 30 high,
    // if under the cap, gives a body of 38 and a row of 42 when no date or meal offset applies.
    body = text <= kMaxTextHeight ? text + 8 : kMaxTextHeight + 8;
  }
  return 4 + base + body;
}

std::pair<std::string, std::string> PersonDynamicCell::dateTexts(const KRFeedInfo& feed, bool isAfter) {
  const std::string text = utils::KRUIUtils::dateDiscriptionFromNowMonthAndDay(feed.crateAt, isAfter);
  const auto dash = text.find('-');
  // A text without a dash, such as "今天", is returned whole with an empty month, which layoutDate
  // takes as the sign to widen the day label.
  if (dash == std::string::npos) return {text, ""};
  // The month stands before the dash and the day after it: "5-12" gives "12" as the day and "5"
  // put into kMonthFormat as the month.
  return {text.substr(dash + 1), KRTextFormat::withText(kMonthFormat, text.substr(0, dash))};
}

// ---- Layout ----

void PersonDynamicCell::setFeedInfo(const std::shared_ptr<KRFeedInfo>& feed) {
  feedInfo_ = feed;
  // Hidden first because only layoutLink shows it again. If it stayed visible from an earlier
  // link, placeContainer would take its height for the new feed.
  linkContainerView->setHidden(true);
  // The layout methods below dereference feedInfo_, so a null feed has to stop here. The grid then
  // reports no items.
  if (!feed) return;
  const bool top = feed->isTop;
  feedImageAndContentContainerView->setHidden(top);
  photoButtonView->setHidden(!top);
  if (top) noPhotoTipLabel->setText(feed->text.value_or(""));
  layoutDate();
  if (!top) {
    if (feed->fflag == KRFeedInfo::kFlagShareLink) layoutLink();
    else layoutContent();
  }
  // Has to follow layoutContent, since for meals it overwrites the count, time and text labels set
  // there. placeContainer comes last because it reads the finished heights.
  layoutCamera();
  placeContainer();
}

void PersonDynamicCell::layoutDate() {
  double top = 0;
  if (isShowDate) {
    top = isRubMeal ? kMealTop : kDateTop;
    auto [day, month] = dateTexts(*feedInfo_, isRubMeal);
    dateLabel->setText(day);
    monthLabel->setText(month);
    // "今天" and "昨天" take the whole column.
    views::setWidth(*dateLabel, month.empty() ? 64 : 38);
  } else if (isRubMeal) {
    top = kMealTop;
  }
  dateLabel->setHidden(!isShowDate);
  monthLabel->setHidden(!isShowDate);
  // The height follows the content (placeContainer) once it is laid out.
  containerView->setFrame(ui::Rect(pdc::kContainerX, top, pdc::kContainerWidth, kPictureBox));
}

void PersonDynamicCell::placeContainer() {
  double body = kPictureBox;
  // For isTop the inner containers may still carry frames and hidden flags from an earlier feed,
  // so they are not consulted and the body keeps the picture box height.
  if (!feedInfo_->isTop) {
    // The result equals the body in heightOfCellForFeedInfo, which leaves that method's extra 4
    // points free below the container.
    if (!linkContainerView->isHidden()) body = linkContainerView->frame().height();
    else if (!feedContainerView->isHidden()) body = feedContainerView->frame().height();
  }
  views::setHeight(*containerView, body);
}

// Parses the feed text as link info and stacks an optional description above the grey box. The
// box, its button and the outer container all derive from the same offset and boxHeight.
void PersonDynamicCell::layoutLink() {
  KRShareLinkInfo link;
  link.setShareInfoByText(feedInfo_->text.value_or(""));
  double offset = 0;
  if (pdc::hasText(link.shareDesc)) {
    shareDescLabel->setText(*link.shareDesc);
    shareDescLabel->setHidden(false);
    offset = kDescriptionOffset;
  } else {
    shareDescLabel->setHidden(true);
  }
  linkNameLabel->setText(link.shareName.value_or(""));
  feedContainerView->setHidden(true);
  linkContainerView->setHidden(false);
  linkContainerView->setBackgroundColor(pdc::kBoxGrey);
  const double width = pdc::kContainerWidth;
  double boxHeight = kLinkWithoutImage;
  if (pdc::hasText(link.imageUrl)) {
    linkImageView->setHidden(false);
    KRImageLoader::shared().setImage(linkImageView, *link.imageUrl, ui::Image::named(kLinkPlaceholder));
    linkNameLabel->setFrame(ui::Rect(61, 8, width - 72, 42));
    boxHeight = kLinkWithImage;
  } else {
    linkImageView->setHidden(true);
    // The image view may still be loading a picture for an earlier feed, so that load is cancelled
    // when this link has none.
    KRImageLoader::shared().cancel(*linkImageView);
    // Without a picture the name starts at 11 and keeps 11 points free on the right, hence the 22.
    linkNameLabel->setFrame(ui::Rect(11, 8, width - 22, 42));
  }
  // Needs the frame set above, because the width differs between the two cases and decides where
  // the name wraps.
  views::setHeight(*linkNameLabel, pdc::fitted(*linkNameLabel, linkNameLabel->frame().width(), kMaxTextHeight));
  linkContainerView->setFrame(ui::Rect(0, 0, width, boxHeight + offset));
  shareImgView->setFrame(ui::Rect(0, offset, width, boxHeight));
  shareLinkButton->setFrame(shareImgView->frame());
}

void PersonDynamicCell::layoutContent() {
  const auto& feed = *feedInfo_;
  feedContainerView->setHidden(false);
  // These three are hidden up front and shown again only where they apply: the three-picture view
  // below, the meal state and the time in layoutCamera.
  image3GridView->setHidden(true);
  rubMealStateImageView->setHidden(true);
  timeLabel->setHidden(true);
  feedTextLabel->setText(feed.text.value_or(""));
  const size_t count = pictureCount(feed);
  const double width = pdc::kContainerWidth;
  if (count > 0 || isRubMeal) {
    // Without text only the picture itself can be tapped, not the empty space beside it.
    feedLinkButton->setFrame(ui::Rect(0, 0, pdc::hasText(feed.text) ? width : kPictureBox, kPictureBox));
    feedContainerView->setBackgroundColor(ui::Color::whiteColor());
    imageCountLabel->setText(KRTextFormat::withNumbers(kCountFormat, {static_cast<long long>(count)}));
    // A single picture needs no count. For meal rows layoutCamera decides about this label again
    // afterwards.
    imageCountLabel->setHidden(count == 1);
    imageGridView->setHidden(false);
    imageGridView->setItemSpacing(count == 1 ? 0 : 2);
    imageGridView->setRowSpacing(count == 1 ? 0 : 2);
    // Undoes the two-line limit that layoutMealState may have left on a reused cell.
    feedTextLabel->setNumberOfLines(0);
    feedTextLabel->setFrame(ui::Rect(80, 0, kSideTextWidth, 20));
    views::setHeight(*feedTextLabel, pdc::fitted(*feedTextLabel, kSideTextWidth, kSideTextMaxHeight));
    feedContainerView->setFrame(ui::Rect(0, 0, width, kPictureBox));
    // Three pictures do not fit the even grid, so they get their own view with one tall picture
    // and two small ones. Meal rows show an avatar instead and stay with the grid.
    if (count == 3 && !isRubMeal) {
      image3GridView->setHidden(false);
      imageGridView->setHidden(true);
      auto& loader = KRImageLoader::shared();
      const std::vector<std::shared_ptr<ui::ImageView>> views3 = {imageView1, imageView2, imageView3};
      if (pdc::hasText(feed.feedId)) {
        const auto urls = feed.thumbnailPicURLs();
        // The URL list may be shorter than the picture count, so the index is checked and a
        // missing entry becomes an empty string.
        for (size_t i = 0; i < 3; ++i)
          loader.setImage(views3[i], i < urls.size() ? urls[i] : std::string(),
                          ui::Image::named(i == 0 ? kMiddlePlaceholder : kSmallPlaceholder));
      } else {
        const auto& images = FeedTimelineCell2::localImagesOf(feed);
        for (size_t i = 0; i < 3; ++i) {
          // Cancels a load left over from an earlier feed before the local image is set, so that
          // it cannot replace that image later.
          loader.cancel(*views3[i]);
          views3[i]->setImage(i < images.size() ? images[i] : nullptr);
        }
      }
    } else {
      // One picture or a meal avatar fills the box, two stand side by side as tall strips 36 wide,
      // and four or more form a 2 x 2 block of 36-point squares.
      const double side = isRubMeal || count <= 2 ? kPictureBox : 36;
      imageGridView->setItemSize({isRubMeal || count == 1 ? kPictureBox : 36, side});
      imageGridView->setFrame(ui::Rect(0, 0, kPictureBox, kPictureBox));
      // Comes after the item size is set, because gridViewCellForItemAtIndex creates new items
      // with grid.itemSize().
      imageGridView->reloadData();
    }
  } else {
    feedLinkButton->setFrame(ui::Rect(0, 0, width, kPictureBox));
    feedContainerView->setBackgroundColor(pdc::kBoxGrey);
    imageCountLabel->setHidden(true);
    imageGridView->setHidden(true);
    feedTextLabel->setNumberOfLines(0);
    feedTextLabel->setFrame(ui::Rect(6, 4, kTextWidth, 20));
    const double h = pdc::fitted(*feedTextLabel, kTextWidth, kMaxTextHeight);
    views::setHeight(*feedTextLabel, h);
    // The box wraps the text with 4 points above and below. The button takes its bounds next, so
    // this frame must be set first.
    feedContainerView->setFrame(ui::Rect(0, 0, width, h + 8));
    feedLinkButton->setFrame(feedContainerView->bounds());
  }
}

// Runs for every non-null feed, not just for isTop: besides the camera button it fills in the meal
// details, which layoutContent leaves open.
void PersonDynamicCell::layoutCamera() {
  if (isRubMeal) {
    noPhotoTipLabel2->setHidden(false);
    const auto f = noPhotoTipLabel2->frame();
    // Moves the main tip up to a single line at 11, so that it stays clear of the meal hint, which
    // sits at 40.
    noPhotoTipLabel->setFrame(ui::Rect(f.x(), 11, f.width(), 20));
    photoButton->setImage(ui::Image::named(kMealCameraPicture), ui::ControlState::Normal);
    if (feedInfo_->fflag == KRFeedInfo::kFlagRubMeal && !feedInfo_->isTop) {
      imageCountLabel->setFont(ui::Font::systemFont(14));
      imageCountLabel->setHidden(false);
      imageCountLabel->setText(KRTextFormat::withNumbers(kPeopleFormat, {feedInfo_->likeCount}));
      timeLabel->setFont(ui::Font::systemFont(14));
      timeLabel->setHidden(false);
      timeLabel->setText(utils::KRUIUtils::dateWithHourAndMinuteFromDate(feedInfo_->crateAt));
      layoutMealState();
    } else {
      imageCountLabel->setHidden(true);
      timeLabel->setHidden(true);
    }
  } else {
    noPhotoTipLabel->setFrame(ui::Rect(84, 0, 140, kPictureBox));
    photoButton->setImage(ui::Image::named(kCameraPicture), ui::ControlState::Normal);
    noPhotoTipLabel2->setHidden(true);
  }
  // The button keeps its picture's size unless the picture outgrows the box.
  auto image = ui::Image::named(isRubMeal ? kMealCameraPicture : kCameraPicture);
  ui::Size size = image ? image->size() : photoView->frame().size;
  const auto box = photoView->frame();
  // A missing, empty or oversized picture makes the button fill the box. Otherwise it is centred:
  // a 30 x 20 picture in a box of 74 would sit at x = (74 - 30) / 2 = 22 and y = 27.
  if (size.width <= 0 || size.height <= 0 || size.width > box.width() || size.height > box.height()) size = box.size;
  photoButton->setFrame(
      ui::Rect(box.x() + (box.width() - size.width) / 2, box.y() + (box.height() - size.height) / 2, size.width, size.height));
}

// Replaces the raw feed text shown by layoutContent with the topic parsed from it, and picks the
// state picture from rubMealType and vflag.
void PersonDynamicCell::layoutMealState() {
  KRRubMealInfo meal;
  meal.setRubMealInfoByText(feedInfo_->text.value_or(""));
  const std::string topic = meal.topic.value_or("");
  const int type = feedInfo_->rubMealType, vflag = feedInfo_->vflag;
  // No state picture appears when the topic is empty or when a non-zero type has a vflag below 1.
  // So type 1 with vflag 0 shows the bare topic, while type 0 goes on whatever its vflag is.
  if ((type != 0 && vflag < 1) || topic.empty()) {
    rubMealStateImageView->setHidden(true);
    feedTextLabel->setText(topic);
  } else {
    rubMealStateImageView->setHidden(false);
    // Type 0 gives the open picture. For other types vflag 10 gives the full picture, and any
    // other value from 1 up the joined one.
    rubMealStateImageView->setImage(
        ui::Image::named(type == 0 ? kMealOpenPicture : vflag == 10 ? kMealFullPicture : kMealJoinedPicture));
    // The state picture lies over the start of the first line, so the prefix is added only when
    // that picture is shown.
    feedTextLabel->setText(std::string(kMealStatePrefix) + topic);
  }
  feedTextLabel->setNumberOfLines(2);
  const double x = imageCountLabel->frame().x();
  feedTextLabel->setFrame(ui::Rect(x, 8, kSideTextWidth, 20));
  views::setHeight(*feedTextLabel, pdc::fitted(*feedTextLabel, kSideTextWidth, kMaxTextHeight));
}

// ---- Taps ----

void PersonDynamicCell::photoBtnAction() {
  auto d = delegate_.lock();
  // The lambda captures by reference, so it is valid only while this method runs. Nothing happens
  // if the delegate is gone.
  if (d) d->tell([&] { d->feedTimelineCellPhotoClickWithCell(*this); });
}

void PersonDynamicCell::clearAfterTap(ui::Button& sender) {
  // The pressed colour stays for kTapClearDelay after the tap, while the delegate below is told
  // without waiting for that. The button is held weakly because it may be gone by the time the
  // block runs.
  base::mainQueue().after(kTapClearDelay, [button = sender.weakAs<ui::Button>()] {
    if (auto b = button.lock()) b->setBackgroundColor(ui::Color::clear());
  });
  auto d = delegate_.lock();
  if (d) d->tell([&] { d->feedTimelineCellClickWithCell(*this); });
}

void PersonDynamicCell::feedLinkAction(ui::Button& sender) { clearAfterTap(sender); }
void PersonDynamicCell::shareLinkAction(ui::Button& sender) { clearAfterTap(sender); }
void PersonDynamicCell::shareLinkDown(ui::Button& sender) { sender.setBackgroundColor(pdc::kPressed); }
void PersonDynamicCell::shareLinkCancel(ui::Button& sender) { sender.setBackgroundColor(ui::Color::clear()); }

// ---- Grid ----

int PersonDynamicCell::numberOfItemsInGridView(ui::GridView&) {
  if (!feedInfo_) return 0;
  if (isRubMeal) return 1;
  // At most four pictures are drawn: a feed with nine shows four, while the count label still says
  // nine. Three never reach the visible grid, since layoutContent uses the separate view for them.
  return static_cast<int>(std::min<size_t>(4, pictureCount(*feedInfo_)));
}

ui::GridViewCellPtr PersonDynamicCell::gridViewCellForItemAtIndex(ui::GridView& grid, int index) {
  auto item = std::dynamic_pointer_cast<PictureGridCell>(grid.dequeueReusableCell(std::string(pdc::kPictureItem)));
  if (!item) item = PictureGridCell::make(std::string(pdc::kPictureItem), grid.itemSize());
  // Without a feed or with a negative index there is nothing to load, but the grid still gets an
  // item back.
  if (!feedInfo_ || index < 0) return item;
  auto& loader = KRImageLoader::shared();
  const size_t i = static_cast<size_t>(index);
  // A meal row has a single item showing the large avatar of the feed's user; without a user the
  // URL is empty and only the placeholder is named.
  if (isRubMeal) {
    const auto& user = feedInfo_->userInfo;
    loader.setImage(item->picture, user ? user->largeAvatarUrl().value_or("") : std::string(),
                    ui::Image::named(kAvatarPlaceholder));
  } else if (pdc::hasText(feedInfo_->feedId)) {
    const auto urls = feedInfo_->thumbnailPicURLs();
    const size_t count = pictureCount(*feedInfo_);
    // Up to three pictures use the middle placeholder, more than three the small one, in line with
    // the smaller items layoutContent sets for them.
    loader.setImage(item->picture, i < urls.size() ? urls[i] : std::string(),
                    ui::Image::named(count > 3 ? kSmallPlaceholder : kMiddlePlaceholder));
  } else {
    // Items are reused, so a load from an earlier feed is cancelled before the local image is set.
    // An index past the end clears the picture.
    loader.cancel(*item->picture);
    const auto& images = FeedTimelineCell2::localImagesOf(*feedInfo_);
    item->picture->setImage(i < images.size() ? images[i] : nullptr);
  }
  return item;
}

}  // namespace parlix
