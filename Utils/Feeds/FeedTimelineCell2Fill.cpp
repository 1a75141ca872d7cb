// The row itself: its interface file, the fill, and the taps, link taps,
// comment-line touches and the copy menu it hands on to its delegate.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Engine/Model/KRRecordValues.h"
#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRActivityInfo.h"
#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRShareLinkInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Feeds/CustomComView.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "Utils/Views/PictureGridCell.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/NamedActions.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/TextLayout.h"

namespace parlix {

namespace feed_timeline_cell2_fill {

// The width the interface is laid out for. The fill takes the real width from bounds() for the
// time label and the lower block, while the like button keeps the x it got from this value.
constexpr double kCellWidth = 320;
constexpr double kLeft = 55;
// The text block starts at 11 and its inner text at 26, so an ordinary text begins at 37 in the
// row, under the 18-point name line that starts at 13.
constexpr double kBlockTop = 11;
// Inside the text block: the activity box (and so the text) starts below
// the name line.
constexpr double kTextTop = 26;
constexpr double kActivityBoxHeight = 48;
constexpr double kLinkTitleHeight = 20;
constexpr double kShowMoreHeight = 40;
// Keeps the text block as tall as the avatar beside it: 11 + 42 = 53, a little below the avatar's
// bottom at 13 + 36 = 49. A feed without text is lifted back by 16 in the fill, because 42 - 26 =
// 16 points would stay empty.
constexpr double kMinBlockHeight = 42;
// The lower block: place line, group line, summary line, then the likes
// and comments area. These agree with the class heights.
constexpr double kPlaceLineHeight = 25;
constexpr double kGroupLineHeight = 20;
constexpr double kGroupLineY = 30;
constexpr double kSummaryY = 56;
constexpr double kAreaY = 78;
// Equals kAreaY less kNoSummaryLift (78 - 15). Change these together: the fill takes the same 15
// from the lower block's height and from the like button's y, and a difference would pull them
// apart.
constexpr double kAreaYWithoutSummary = 63;
constexpr double kLowerLayoutHeight = 76;
constexpr double kLikeButtonY = 46;
constexpr double kNoSummaryLift = 15;
constexpr double kGroupNameMaxWidth = 80;
// The room around the two labels of the group line: 5 before the type, 5 between type and name, 5
// after the name.
constexpr double kGroupLinePadding = 15;
constexpr double kTipSpacing = 8;
constexpr double kTipGap = 4;
constexpr double kLinkBoxWithImage = 58;
constexpr double kLinkBoxWithoutImage = 36;
constexpr int kMaxActivityState = 2;

const ui::Color kNameColour = ui::Color::rgb255(62, 91, 140);
const ui::Color kGreyText = ui::Color::rgb255(142, 142, 147);
const ui::Color kLineHighlight = ui::Color::rgb255(241, 241, 241);

using record::isEmpty;

double textWidth(const std::string& text, const ui::Font& font) {
  return ui::TextLayout::sizeWithFont(text, font).width;
}

std::shared_ptr<ui::Label> label(ui::Rect frame, const ui::Font& font, ui::Color colour) {
  auto l = std::make_shared<ui::Label>(frame);
  l->setFont(font);
  l->setTextColor(colour);
  l->setBackgroundColor(ui::Color::clear());
  return l;
}

// Aspect fill makes a picture cover the frame and run over it on one side, so the view has to
// clip.
std::shared_ptr<ui::ImageView> pictureView(ui::Rect frame) {
  auto v = std::make_shared<ui::ImageView>(frame);
  v->setContentMode(ui::ContentMode::ScaleAspectFill);
  v->setClipsToBounds(true);
  return v;
}

constexpr const char* kPictureItemIdentifier = "FeedPicture";

std::string activityStateText(int state) {
  switch (state) {
    case 0: return "|报名中";
    case 1: return "|已开始";
    default: return "|已结束";
  }
}

ui::Color activityStateColour(int state) {
  switch (state) {
    case 0: return ui::Color::rgb255(255, 43, 81);
    case 1: return ui::Color::rgb255(4, 178, 0);
    default: return ui::Color::rgb255(156, 156, 156);
  }
}

// A missing or unknown kind gives an empty text, which measures 0 wide and so takes nothing from
// the author's name.
std::string linkTip(const std::optional<std::string>& type) {
  if (!type) return "";
  if (*type == KRShareLinkInfo::kLinkStatus) return "分享了一个动态";
  if (*type == KRShareLinkInfo::kLinkWeb) return "分享了一个链接";
  if (*type == KRShareLinkInfo::kLinkActivity) return "分享了一个活动";
  if (*type == KRShareLinkInfo::kLinkRubMeal) return "分享了一个蹭饭";
  return "";
}

// Gives an empty address when the sources are no array or the index is past the end, so the grid
// item falls back to its placeholder.
std::string sourceImageAt(const KRShareLinkInfo& link, size_t i) {
  if (!link.sourceImgs.is_array() || i >= link.sourceImgs.size()) return "";
  return base::json::toString(link.sourceImgs[i]);
}

// The group line's name for a feed that shows an album instead of a group. The uid comparison
// needs a non-empty author id, since otherwise a feed without an author would match an engine
// without a uid and pass for the user's own. A nickname counted as 6 or more is cut to 5 and gets
// "..."; one counted as 5 stays whole.
std::string albumText(KRFeedInfo& feed) {
  auto author = feed.userInfo;
  std::string authorId = author && author->uid ? *author->uid : feed.userId.value_or("");
  auto engine = KorvaleEngine::shareInstancePtr();
  if (engine && !authorId.empty() && authorId == engine->uid()) return std::string(FeedTimelineCell2::kMyAlbum);
  std::string nick = author ? author->nickName().value_or("") : std::string();
  if (KRCommonUtils::getHanziTextNum(nick) >= 6) return KRCommonUtils::getHanziTextWithText(nick, 5) + "...的相册";
  return nick + "的相册";
}

}  // namespace feed_timeline_cell2_fill

using namespace feed_timeline_cell2_fill;

FeedTimelineCell2::FeedTimelineCell2(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

// May be called before every load: a name that is already registered is left alone. The builder
// makes the shared pointer first and fills the cell afterwards, because awakeFromInterface takes
// weak references to the cell, which a constructor could not yet hand out.
void FeedTimelineCell2::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    auto cell = std::make_shared<FeedTimelineCell2>();
    cell->awakeFromInterface();
    return cell;
  });
}

std::shared_ptr<FeedTimelineCell2> FeedTimelineCell2::make() {
  registerInterface();
  return ui::loadInterface<FeedTimelineCell2>(kInterfaceName);
}

// Builds the view tree once per cell; setFeedInfo later changes contents, frames and visibility
// but creates no outlet. The order of addSubview is the drawing and touch order, so the card goes
// in first and the buttons after what they cover. The frames given here matter where the fill
// reads them back, such as the x of labels and the heights it keeps.
void FeedTimelineCell2::awakeFromInterface() {
  setFrame(ui::Rect(0, 0, kCellWidth, 200));
  setBackgroundColor(ui::Color::clear());
  auto content = contentView();
  const auto weak = weakAs<FeedTimelineCell2>();
  // Wraps a method without arguments as a handler. It holds the cell weakly, because the cell owns
  // the button and the button owns the handler: a strong reference would close a ring and the cell
  // would never be freed.
  auto on = [weak](void (FeedTimelineCell2::*action)()) {
    return [weak, action] {
      if (auto self = weak.lock()) (self.get()->*action)();
    };
  };
  // The same for methods that need the button itself. The sender arrives as a Control, and a call
  // whose sender is no Button is dropped.
  auto onButton = [weak](void (FeedTimelineCell2::*action)(ui::Button&)) {
    return [weak, action](ui::Control& sender, const ui::ControlEventInfo&) {
      auto self = weak.lock();
      if (auto* button = dynamic_cast<ui::Button*>(&sender); self && button) (self.get()->*action)(*button);
    };
  };

  bgImageView = std::make_shared<ui::ImageView>(ui::Rect(5, 3, kCellWidth - 10, 194));
  bgImageView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
  content->addSubview(bgImageView);

  userAvatarImageView = pictureView(ui::Rect(12, 13, 36, 36));
  content->addSubview(userAvatarImageView);
  // Lies exactly over the avatar picture and takes its taps, so the picture view needs no touch
  // handling of its own.
  userAvatarBtn = ui::Button::withType(ui::ButtonType::Custom);
  userAvatarBtn->setFrame(userAvatarImageView->frame());
  userAvatarBtn->addAction(on(&FeedTimelineCell2::avatarClickAction), ui::ControlEvent::TouchUpInside);
  content->addSubview(userAvatarBtn);
  userNameLabel = label(ui::Rect(kLeft, 13, 150, 18), ui::Font::boldSystemFont(14), kNameColour);
  content->addSubview(userNameLabel);
  timeLabel = label(ui::Rect(kCellWidth - 75, 14, 60, 16), ui::Font::systemFont(11), kGreyText);
  content->addSubview(timeLabel);
  linkTipLabel = label(ui::Rect(kLeft, 13, 100, 18), ui::Font::systemFont(13), kGreyText);
  content->addSubview(linkTipLabel);

  feedInfoContainerView = std::make_shared<ui::View>(ui::Rect(kLeft, kBlockTop, kTextWidth, kMinBlockHeight));
  feedInfoContainerView->setBackgroundColor(ui::Color::clear());
  content->addSubview(feedInfoContainerView);
  activityContainerView = std::make_shared<ui::View>(ui::Rect(0, kTextTop, kTextWidth, kActivityBoxHeight));
  activityNameLabel = label(ui::Rect(0, 2, kTextWidth, 20), ui::Font::boldSystemFont(15), ui::Color::black());
  activityContainerView->addSubview(activityNameLabel);
  activityTimeLabel = label(ui::Rect(0, 24, 170, 18), ui::Font::systemFont(12), kGreyText);
  activityContainerView->addSubview(activityTimeLabel);
  activityStateLabel = label(ui::Rect(170, 24, 60, 18), ui::Font::systemFont(12), kGreyText);
  activityContainerView->addSubview(activityStateLabel);
  feedInfoContainerView->addSubview(activityContainerView);
  linkTitleLabel = label(ui::Rect(0, kTextTop, kTextWidth, kLinkTitleHeight), ui::Font::systemFont(14), kNameColour);
  feedInfoContainerView->addSubview(linkTitleLabel);
  feedTextLabel = std::make_shared<KRExpressionLabel>(ui::Rect(0, kTextTop, kTextWidth, 16));
  feedTextLabel->setNumberOfLines(0);
  feedTextLabel->setClipsToBounds(true);
  feedTextLabel->setBackgroundColor(ui::Color::clear());
  feedTextLabel->setUserInteractionEnabled(true);
  feedTextLabel->setDelegate(this);
  feedInfoContainerView->addSubview(feedTextLabel);
  // Sits inside the text block, so the block has to grow by this button's height when it shows;
  // otherwise the button would lie outside its parent and get no touches.
  showMoreButton = ui::Button::withType(ui::ButtonType::Custom);
  showMoreButton->setFrame(ui::Rect(0, kTextTop, 80, kShowMoreHeight));
  showMoreButton->setFont(ui::Font::systemFont(14));
  showMoreButton->setTitleColor(kNameColour);
  showMoreButton->addAction(on(&FeedTimelineCell2::showMoreClickAction), ui::ControlEvent::TouchUpInside);
  feedInfoContainerView->addSubview(showMoreButton);

  feedImageContainerView = std::make_shared<ui::View>(ui::Rect(kLeft, 60, 233, 75));
  imageGridView = std::make_shared<ui::GridView>(feedImageContainerView->bounds());
  imageGridView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
  imageGridView->setBackgroundColor(ui::Color::clear());
  imageGridView->setItemSpacing(0);
  imageGridView->setRowSpacing(0);
  imageGridView->setItemInsets({0, 0, 0, 0});
  imageGridView->setShowsVerticalScrollIndicator(false);
  imageGridView->setShowsHorizontalScrollIndicator(false);
  imageGridView->setScrollsToTop(false);
  // The block is sized to its pictures: a drag over them belongs to the list.
  imageGridView->setScrollEnabled(false);
  feedImageContainerView->addSubview(imageGridView);
  content->addSubview(feedImageContainerView);

  linkContainerView = std::make_shared<ui::View>(ui::Rect(kLeft, 60, kTextWidth, kLinkBoxWithImage));
  linkImageView = pictureView(ui::Rect(5, 5, 48, 48));
  linkContainerView->addSubview(linkImageView);
  linkNameLabel = std::make_shared<KRExpressionLabel>(ui::Rect(61, 8, kTextWidth - 72, 20));
  linkNameLabel->setFont(ui::Font::systemFont(14));
  linkNameLabel->setBackgroundColor(ui::Color::clear());
  linkContainerView->addSubview(linkNameLabel);
  linkDescLabel = label(ui::Rect(61, 30, kTextWidth - 72, 18), ui::Font::systemFont(12), kGreyText);
  linkContainerView->addSubview(linkDescLabel);
  // Covers the whole link box and is added last, so a touch on the picture or the title lands on
  // the button.
  shareLinkButton = ui::Button::withType(ui::ButtonType::Custom);
  shareLinkButton->setFrame(linkContainerView->bounds());
  shareLinkButton->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
  linkContainerView->addSubview(shareLinkButton);
  content->addSubview(linkContainerView);

  // Holds place line, group line, summary line and the likes and comments area at fixed offsets.
  // The fill moves this one view up to close the gaps of missing lines instead of moving the lines
  // one by one.
  likeAndCommentContainerView = std::make_shared<ui::View>(ui::Rect(0, 60, kCellWidth, kLowerLayoutHeight));
  feedGeoContainerView = std::make_shared<ui::View>(ui::Rect(kLeft, 4, kTextWidth, kPlaceLineHeight));
  activityMemberNumView = std::make_shared<ui::View>(ui::Rect(0, 0, 56, kPlaceLineHeight));
  activityMemberNumLabel = label(ui::Rect(0, 0, 56, kPlaceLineHeight), ui::Font::systemFont(12), kGreyText);
  activityMemberNumView->addSubview(activityMemberNumLabel);
  feedGeoContainerView->addSubview(activityMemberNumView);
  feedGeoAddressView = std::make_shared<ui::View>(ui::Rect(0, 0, kTextWidth - 60, kPlaceLineHeight));
  feedGeoImageView = std::make_shared<ui::ImageView>(ui::Rect(0, 6, 12, 12));
  feedGeoImageView->setImage(ui::Image::named(kPlaceIcon));
  feedGeoAddressView->addSubview(feedGeoImageView);
  feedGeoLabel = label(ui::Rect(16, 0, kTextWidth - 76, kPlaceLineHeight), ui::Font::systemFont(12), kGreyText);
  feedGeoAddressView->addSubview(feedGeoLabel);
  feedGeoContainerView->addSubview(feedGeoAddressView);
  likeAndCommentContainerView->addSubview(feedGeoContainerView);

  groupContainerView = std::make_shared<ui::View>(ui::Rect(kLeft, kGroupLineY, 120, kGroupLineHeight));
  groupContainerButton = ui::Button::withType(ui::ButtonType::Custom);
  groupContainerButton->setFrame(groupContainerView->bounds());
  groupContainerButton->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
  groupContainerButton->addAction(on(&FeedTimelineCell2::groupClickAction), ui::ControlEvent::TouchUpInside);
  groupContainerView->addSubview(groupContainerButton);
  groupTypeLabel = label(ui::Rect(5, 0, 40, kGroupLineHeight), ui::Font::systemFont(12), kGreyText);
  groupTypeLabel->setUserInteractionEnabled(false);
  groupContainerView->addSubview(groupTypeLabel);
  groupNameLabel = label(ui::Rect(50, 0, 60, kGroupLineHeight), ui::Font::systemFont(12), kNameColour);
  groupNameLabel->setUserInteractionEnabled(false);
  groupContainerView->addSubview(groupNameLabel);
  likeAndCommentContainerView->addSubview(groupContainerView);
  groupTypeTipLabel = label(ui::Rect(180, kGroupLineY, 80, kGroupLineHeight), ui::Font::systemFont(11), kGreyText);
  likeAndCommentContainerView->addSubview(groupTypeTipLabel);

  likeAndCommentsLabel = label(ui::Rect(kLeft, kSummaryY, 150, 15), ui::Font::systemFont(12), kGreyText);
  likeAndCommentContainerView->addSubview(likeAndCommentsLabel);

  commentContainerView = std::make_shared<ui::View>(ui::Rect(0, kAreaY, kCellWidth, 0));
  likebgImageView = std::make_shared<ui::ImageView>(ui::Rect(kLeft, 0, kTextWidth, 0));
  // This tag, like that of the likes container and the separator, keeps the view in the area when
  // fillLikesAndComments clears it. A new permanent child of commentContainerView needs the tag as
  // well, or the next fill removes it.
  likebgImageView->setTag(kLikeLineTag);
  commentContainerView->addSubview(likebgImageView);
  likeContainerView = std::make_shared<ui::View>(ui::Rect(kLeft, 0, kTextWidth, 0));
  likeContainerView->setTag(kLikeLineTag);
  likeIconImageView = std::make_shared<ui::ImageView>(ui::Rect(8, 7, 14, 14));
  likeIconImageView->setImage(ui::Image::named(kLikeIcon));
  likeContainerView->addSubview(likeIconImageView);
  likeNamesLabel = std::make_shared<KRExpressionLabel>(ui::Rect(8, 6, kCommentWidth, 16));
  // The link handler tells the likes label from the comment labels by this tag.
  likeNamesLabel->setTag(kLikeNamesTag);
  likeNamesLabel->setFont(ui::Font::systemFont(kCommentFontSize));
  likeNamesLabel->setNumberOfLines(0);
  likeNamesLabel->setBackgroundColor(ui::Color::clear());
  likeNamesLabel->setUserInteractionEnabled(true);
  likeNamesLabel->setNotParseExpression(true);
  // With detection off, digits or an address inside a nickname get no link of their own; the links
  // here are the ones the fill adds for the names.
  likeNamesLabel->setDataDetectorTypes(ui::kDataDetectorNone);
  likeNamesLabel->setDelegate(this);
  likeContainerView->addSubview(likeNamesLabel);
  commentContainerView->addSubview(likeContainerView);
  likeSpaceImageView = std::make_shared<ui::ImageView>(ui::Rect(kLeft + 5, 0, kTextWidth - 10, 1));
  likeSpaceImageView->setTag(kLikeLineTag);
  likeSpaceImageView->setImage(ui::Image::named(kLikeSeparator));
  commentContainerView->addSubview(likeSpaceImageView);
  likeAndCommentContainerView->addSubview(commentContainerView);
  content->addSubview(likeAndCommentContainerView);

  // A child of the content view, not of the lower block, though it moves with it: the fill sets
  // its y from the block's y and then brings it to the front, since the block spans the full row
  // width and would cover it.
  likeAndCommentsBtn = ui::Button::withType(ui::ButtonType::Custom);
  likeAndCommentsBtn->setFrame(ui::Rect(kCellWidth - 55, 60 + kLikeButtonY, 40, 28));
  likeAndCommentsBtn->setImage(ui::Image::named(kLikeCommentIcon));
  likeAndCommentsBtn->addAction(on(&FeedTimelineCell2::likeCommentClickAction), ui::ControlEvent::TouchUpInside);
  content->addSubview(likeAndCommentsBtn);
  // The more-comments control: this row always shows the last comments, so
  // it stays hidden here; lists that want it show it.
  comMoreBtn = ui::Button::withType(ui::ButtonType::Custom);
  comMoreBtn->setFrame(ui::Rect(kLeft, 0, 100, 20));
  comMoreBtn->setHidden(true);
  comMoreBtn->addAction(on(&FeedTimelineCell2::comMoreBtnClicked), ui::ControlEvent::TouchUpInside);
  content->addSubview(comMoreBtn);

  imageGridView->setDataSource(weakAs<FeedTimelineCell2>());
  imageGridView->setDelegate(weakAs<FeedTimelineCell2>());
  // Three handlers share the highlight: down and drag inside colour the button, cancel and drag
  // outside clear it at once, and a finished tap clears it after a short delay.
  shareLinkButton->addTarget(weak, onButton(&FeedTimelineCell2::shareLinkAction), ui::ControlEvent::TouchUpInside);
  shareLinkButton->addTarget(weak, onButton(&FeedTimelineCell2::shareLinkDown),
                             ui::ControlEvent::TouchDown | ui::ControlEvent::TouchDragInside);
  shareLinkButton->addTarget(weak, onButton(&FeedTimelineCell2::shareLinkCancel),
                             ui::ControlEvent::TouchCancel | ui::ControlEvent::TouchDragOutside);
  // The copy menu's item carries this action name, and the name leads back to the method here.
  // Menu item, canPerformAction and this entry must use the same kCopyAction.
  actions().set(std::string(kCopyAction), on(&FeedTimelineCell2::copyReplyTextAction));
}

void FeedTimelineCell2::layoutSubviews() {
  ui::TableViewCell::layoutSubviews();
  ui::Rect b = contentView()->bounds();
  // Keeps a margin of 5 at the sides and 3 above and below: a row 100 high gets a card 94 high.
  // The lower bound stops a row under 6 points from giving a negative height.
  bgImageView->setFrame(ui::Rect(5, 3, b.width() - 10, std::max(0.0, b.height() - 6)));
}

// Runs top to bottom, since each block is placed from the bottom edge of the one before. Two
// inputs must be set by the caller beforehand: isLikeAndCommentsLabelHidden, and whether
// groupContainerView is hidden, which this method reads but does not set. A null feed is stored
// and the elements stay as they are. Because rows are reused, each branch has to set or hide what
// another kind of feed may have left behind.
void FeedTimelineCell2::setFeedInfo(std::shared_ptr<KRFeedInfo> feed) {
  feedInfo_ = std::move(feed);
  if (!feedInfo_) return;
  KRFeedInfo& f = *feedInfo_;
  const double width = bounds().width();
  // An empty feed id means the feed is still being published; its pictures then come from the
  // local images instead of the picture ids.
  const bool publishing = isEmpty(f.feedId);
  const bool activity = f.fflag == KRFeedInfo::kFlagActivity;
  const bool hasPlace = !isEmpty(f.address);

  // 1. Kept; a feed still being published offers no like or comment.
  if (publishing) likeAndCommentsBtn->setHidden(true);
  linkTipLabel->setHidden(true);
  linkTitleLabel->setHidden(true);

  // 2. Time and the room left for the name.
  timeLabel->setText(utils::KRUIUtils::dateDiscriptionFromNow(f.crateAt));
  double timeWidth = textWidth(timeLabel->text(), timeLabel->font());
  // Right-aligned: the label is as wide as its text and ends 15 before the row's edge.
  timeLabel->setFrame(ui::Rect(width - 15 - timeWidth, timeLabel->frame().y(), timeWidth, timeLabel->frame().height()));
  // With width 320, a time 40 wide and the name at 55, this leaves 320 - 120 - 15 = 185. The name
  // then ends at 240 at the latest and the time starts at 265. A tip takes its width from this
  // room and starts 10 after the name, so it ends by 250.
  double nameRoom = width - (timeWidth + userNameLabel->frame().x() + 25) - 15;

  // 3. Kind boxes.
  std::shared_ptr<KRActivityInfo> activityInfo;
  std::shared_ptr<KRShareLinkInfo> link;
  // Cleared before the kind is known: the grid and its taps look at trainLink_ first, so a link
  // left from the last feed would make this row show and open the wrong pictures.
  trainLink_ = nullptr;
  if (activity) {
    activityInfo = std::make_shared<KRActivityInfo>();
    // An activity feed carries its whole record in the text field, so the title, the start time
    // and the shown text come from parsing it, not from f.text directly.
    activityInfo->setActivityByString(f.text.value_or(""));
    activityNameLabel->setText(activityInfo->topic.value_or(""));
    activityTimeLabel->setText("活动时间：" + utils::KRUIUtils::dateDiscriptionFromDate(activityInfo->startTime));
    // For an activity the like count stands for the people taking part. A count of 0 is shown as
    // 1.
    activityMemberNumLabel->setText(std::to_string(f.likeCount == 0 ? 1 : f.likeCount) + "人");
    // Holds the state within 0 to 2, the values the text and colour functions know; a result of -1
    // would show as 0, "|报名中".
    int state = std::clamp(utils::KRUIUtils::activityStateFromNowCompareDate(activityInfo->startTime), 0,
                           kMaxActivityState);
    activityStateLabel->setText(activityStateText(state));
    activityStateLabel->setTextColor(activityStateColour(state));
    double timeTextWidth = textWidth(activityTimeLabel->text(), activityTimeLabel->font());
    activityTimeLabel->setFrame(ui::Rect(0, activityTimeLabel->frame().y(), timeTextWidth, activityTimeLabel->frame().height()));
    // The state follows the time text with a gap of 4: a time text 120 wide puts it at 124.
    activityStateLabel->setFrame(ui::Rect(timeTextWidth + 4, activityStateLabel->frame().y(),
                                          textWidth(activityStateLabel->text(), activityStateLabel->font()),
                                          activityStateLabel->frame().height()));
  } else if (f.fflag == KRFeedInfo::kFlagShareLink) {
    link = std::make_shared<KRShareLinkInfo>();
    link->setShareInfoByText(f.text.value_or(""));
    linkTipLabel->setHidden(false);
    // An unknown kind shows no tip rather than a reused row's old one.
    linkTipLabel->setText(linkTip(link->linkType));
    double tipWidth = textWidth(linkTipLabel->text(), linkTipLabel->font());
    nameRoom -= tipWidth;
    // A through-train link is laid out like a picture feed, so its tip is hidden and the room
    // taken for it goes back to the name. Both link and trainLink_ are set for it, which is why
    // later steps test "link && !train" when they mean an ordinary link box.
    if (link->linkType && *link->linkType == kLinkTypeTrain) {
      trainLink_ = link;
      linkTipLabel->setHidden(true);
      nameRoom += tipWidth;
    }
  }
  const bool train = trainLink_ != nullptr;

  // 4. Group line.
  const bool groupVisible = !groupContainerView->isHidden();
  if (groupVisible) {
    groupTypeTipLabel->setHidden(false);
    auto group = f.groupInfo();
    int32_t cat1 = group ? group->cat1() : 0;
    std::string type = "来自", tip = "仅好友可见";
    // A feed with bShareToFriends equal to 2 skips both group cases and keeps the friends-only
    // wording, whatever group it carries; its name becomes the album text.
    if (cat1 == KRGroupInfo::kCatPrivateGroup && f.bShareToFriends != 2) {
      type = "来自私密群";
      tip = "仅群成员可见";
    } else if (cat1 == KRGroupInfo::kCatPublicGroup && f.bShareToFriends != 2) {
      type = group->cat2 == KRGroupInfo::kCat2Union ? "来自联盟" : "来自公开群";
      tip = "所有人可见";
    }
    groupTypeLabel->setText(type);
    groupTypeTipLabel->setText(tip);
    bool noGroupName = !group || isEmpty(group->name());
    // A group id of "0" counts as no group, the same as an empty one.
    bool noGroupId = isEmpty(f.groupId) || *f.groupId == "0";
    groupNameLabel->setText(f.bShareToFriends == 2 || (noGroupName && noGroupId) ? albumText(f)
                                                                                    : group->name().value_or(""));
    double typeWidth = textWidth(groupTypeLabel->text(), groupTypeLabel->font());
    double nameWidth = textWidth(groupNameLabel->text(), groupNameLabel->font());
    if (cat1 == 0 || cat1 == KRGroupInfo::kCatPrivateGroup || cat1 == KRGroupInfo::kCatPublicGroup)
      nameWidth = std::min(nameWidth, kGroupNameMaxWidth);
    // The tip ends before the like/comment button beside it; the name gives up the room.
    const double tipWidth = textWidth(tip, groupTypeTipLabel->font());
    // The widest name that still lets the tip end 4 before the button. With the button at 265, the
    // line at 55, a type 60 wide and a tip 66 wide: 265 - 4 - 55 - 60 - 15 - 8 - 66 = 57. The line
    // is then 132 wide and ends at 187, and the tip runs from 195 to 261. A negative result is
    // raised to 0 below, so the name disappears before the tip is moved.
    const double tipRoom = likeAndCommentsBtn->frame().x() - kTipGap - groupContainerView->frame().x() - typeWidth -
                           kGroupLinePadding - kTipSpacing - tipWidth;
    nameWidth = std::max(0.0, std::min(nameWidth, tipRoom));
    auto typeFrame = groupTypeLabel->frame();
    groupTypeLabel->setFrame(ui::Rect(typeFrame.x(), typeFrame.y(), typeWidth, typeFrame.height()));
    groupNameLabel->setFrame(ui::Rect(typeFrame.x() + typeWidth + 5, typeFrame.y(), nameWidth, typeFrame.height()));
    auto line = groupContainerView->frame();
    groupContainerView->setFrame(ui::Rect(line.x(), line.y(), typeWidth + nameWidth + kGroupLinePadding, line.height()));
    // Read again because the tip is placed from the new right edge, not from the width of the last
    // fill.
    line = groupContainerView->frame();
    groupTypeTipLabel->setFrame(
        ui::Rect(line.maxX() + kTipSpacing, line.y(), tipWidth, groupTypeTipLabel->frame().height()));
    groupContainerButton->setBackgroundImage(ui::Image::named(kGroupLineBackground)->stretchableImage(4, 2));
    groupContainerButton->setBackgroundImage(ui::Image::named(kGroupLineBackgroundPressed)->stretchableImage(4, 2),
                                             ui::ControlState::Highlighted);
  } else {
    groupTypeTipLabel->setHidden(true);
  }

  // 5. Card.
  bgImageView->setImage(ui::Image::named(kCardBackground)->stretchableImage(10, 10));

  // 6. Picture count.
  size_t n = 0;
  // This count chooses the layout, while the grid asks numberOfItemsInGridView for its own. Both
  // take the link's sources first and the local images for a feed being published; a change to one
  // needs the same change in the other, or the block's size will not fit its pictures.
  if (train) n = trainLink_->sourceImgs.is_array() ? trainLink_->sourceImgs.size() : 0;
  else if (publishing) n = f.images.size();
  else n = f.picIds ? f.picIds->size() : 0;
  // Activities and ordinary links show no picture block, even if the record lists pictures.
  if (activity || (link && !train)) n = 0;

  // 7. Author.
  auto author = f.userInfo;
  userAvatarImageView->setImage(nullptr);
  KRImageLoader::shared().setImage(userAvatarImageView, author ? author->smallAvatarUrl().value_or("") : "",
                                   ui::Image::named(kAvatarPlaceholder));
  userNameLabel->setText(author ? author->nickName().value_or("") : "");
  // The room can fall below 0 when the tip is long, so it is held at 0 before it limits the name.
  double nameWidth = std::min(textWidth(userNameLabel->text(), userNameLabel->font()), std::max(0.0, nameRoom));
  auto nameFrame = userNameLabel->frame();
  userNameLabel->setFrame(ui::Rect(nameFrame.x(), nameFrame.y(), nameWidth, nameFrame.height()));
  auto tipFrame = linkTipLabel->frame();
  linkTipLabel->setFrame(ui::Rect(nameFrame.x() + nameWidth + 10, tipFrame.y(),
                                  textWidth(linkTipLabel->text(), linkTipLabel->font()), tipFrame.height()));

  // 8. Summary line, and F: the summary line takes no room.
  bool noSummaryRoom = false;
  if (isLikeAndCommentsLabelHidden) {
    likeAndCommentsLabel->setHidden(true);
    noSummaryRoom = groupVisible || hasPlace;
  } else if (f.likeCount >= 1 || f.commentCount >= 1) {
    likeAndCommentsLabel->setHidden(false);
    likeAndCommentsLabel->setText(std::to_string(f.likeCount) + "赞 · " + std::to_string(f.commentCount) + "评论");
  } else {
    likeAndCommentsLabel->setHidden(true);
    noSummaryRoom = groupVisible || hasPlace;
  }
  // Overrides the choice above, including isLikeAndCommentsLabelHidden. Likes are participants
  // here and already stand in the member count, so the line names comments alone. Without comments
  // its room always goes, since the member count keeps the place line visible above it.
  if (activity) {
    if (f.commentCount >= 1) {
      likeAndCommentsLabel->setHidden(false);
      likeAndCommentsLabel->setText(std::to_string(f.commentCount) + "评");
      noSummaryRoom = false;
    } else {
      likeAndCommentsLabel->setHidden(true);
      noSummaryRoom = true;
    }
  }

  // 9. Text block.
  feedTextLabel->setFont(ui::Font::systemFont(kTextFontSize));
  feedTextLabel->setTextColor(ui::Color::black());
  std::string text;
  if (activity) text = activityInfo->text.value_or("");
  else if (train) text = trainLink_->sourceContent.value_or("");
  else if (link) text = link->shareDesc.value_or("");
  else text = f.text.value_or("");
  // For a through-train link the description becomes the coloured title line and the source's
  // content becomes the text below it.
  linkTitleLabel->setText(train ? trainLink_->shareDesc.value_or("") : "");
  if (train) linkTitleLabel->setHidden(false);
  feedTextLabel->setText(text);
  // An empty text takes no room, as in the class height.
  double h = text.empty() ? 0 : feedTextLabel->sizeThatFits({kTextWidth, std::numeric_limits<float>::max()}).height;
  activityContainerView->setHidden(!activity);
  // Where the text starts inside the block: 26 for a plain feed, 26 + 48 = 74 under the activity
  // box, 26 + 20 = 46 under a link title. An empty title adds nothing.
  double textTop = activityContainerView->frame().y();
  if (activity) textTop = activityContainerView->frame().maxY();
  else if (train && !isEmpty(trainLink_->shareDesc)) textTop = linkTitleLabel->frame().maxY();
  // The fold state lives in the feed record, so it outlasts the reuse of this cell. A text 300
  // high is cut to 196 and, with the button, gives a block of 26 + 196 + 40 = 262; expanded it
  // gives 366. The button stays in both states so the text can be folded again. At exactly 196
  // there is nothing to fold.
  double shownHeight = f.bExpand ? h : std::min(h, kFoldedTextHeight);
  showMoreButton->setTitle(std::string(f.bExpand ? kCollapseTitle : kShowMoreTitle));
  feedTextLabel->setFrame(ui::Rect(0, textTop, kTextWidth, shownHeight));
  bool foldable = h > kFoldedTextHeight;
  showMoreButton->setHidden(!foldable);
  double blockHeight = textTop + shownHeight;
  if (foldable) {
    auto b = showMoreButton->frame();
    showMoreButton->setFrame(ui::Rect(b.x(), blockHeight, b.width(), b.height()));
    blockHeight += b.height();
  }
  // A feed without text comes to 26 and is raised to 42; the picture block and the link box take
  // the 16 points back below.
  blockHeight = std::max(kMinBlockHeight, blockHeight);
  auto block = feedInfoContainerView->frame();
  feedInfoContainerView->setFrame(ui::Rect(block.x(), kBlockTop, block.width(), blockHeight));
  block = feedInfoContainerView->frame();
  contentView()->bringSubviewToFront(feedInfoContainerView);

  // 10. Picture block.
  const double below = block.maxY() + 5;
  linkContainerView->setHidden(true);
  if (n >= 1) {
    // Without text the block above ends at 11 + 42 = 53 although its content ends at 37. Lifting
    // the pictures by 16 puts them at 53 + 5 - 16 = 42, so the gap of 5 is the same as under a
    // real text.
    bool noText = train ? isEmpty(trainLink_->sourceContent) && isEmpty(trainLink_->shareDesc) : isEmpty(f.text);
    ui::Size size;
    double spacing = kTileSpacing;
    if (n == 1) {
      spacing = 0;
      if (train) {
        size = {kSinglePictureSide, kSinglePictureSide};
      } else if (publishing) {
        // Before the service knows the picture its size can come only from the decoded local
        // image; a missing one is measured as 0 by 0 and left to disposePicSize.
        const auto& images = localImagesOf(f);
        size = disposePicSize(images.empty() || !images.front() ? ui::Size{0, 0} : images.front()->size());
      } else {
        size = disposePicSize({f.picSize().width, f.picSize().height});
      }
    } else {
      // Two and four pictures use two columns, other counts three, so four make a square. The
      // width fits its tiles exactly: 2 * 75 + 4 = 154, or 3 * 75 + 2 * 4 = 233.
      double columns = (n == 2 || n == 4) ? 2 : 3;
      size = {columns * kTileSide + (columns - 1) * kTileSpacing, gridHeight(n, 0)};
    }
    // While the sending animation runs the block is hidden but still gets its frame, because the
    // lower block is placed from that frame.
    feedImageContainerView->setHidden(f.isAnimationSending);
    feedImageContainerView->setFrame(ui::Rect(kLeft, below - (noText ? 16 : 0), size.width, size.height));
    imageGridView->setFrame(feedImageContainerView->bounds());
    imageGridView->setItemSpacing(spacing);
    imageGridView->setRowSpacing(spacing);
    ui::Size item{kTileSide, kTileSide};
    if (train) item = n == 1 ? ui::Size{kSinglePictureSide, kSinglePictureSide} : item;
    else if (n < 2) item = size;
    imageGridView->setItemSize(item);
    // Comes after frame, spacing and item size, which the grid needs to arrange the pictures, and
    // after feedInfo_ and trainLink_ are set, since its data source methods read both.
    imageGridView->reloadData();
    contentView()->bringSubviewToFront(feedImageContainerView);
  } else if (activity) {
    feedImageContainerView->setFrame(ui::Rect(kLeft, below, kSinglePictureSide, kSinglePictureSide));
    feedImageContainerView->setHidden(true);
  } else if (link && !train) {
    feedImageContainerView->setHidden(true);
    // 11. Link box.
    linkContainerView->setHidden(false);
    linkContainerView->setBackgroundColor(ui::Color::rgb255(249, 249, 249));
    const auto& type = link->linkType;
    bool activityLink = type && *type == KRShareLinkInfo::kLinkActivity;
    bool mealLink = type && *type == KRShareLinkInfo::kLinkRubMeal;
    // Activity and meal links have a picture even without an image address: the first uses a
    // bundled icon, the second the source's avatar.
    bool withImage = !isEmpty(link->imageUrl) || activityLink || mealLink;
    double boxHeight = withImage ? kLinkBoxWithImage : kLinkBoxWithoutImage;
    linkContainerView->setFrame(ui::Rect(kLeft, below - (isEmpty(link->shareDesc) ? 16 : 0), kTextWidth, boxHeight));
    // The title starts 8 after the 48-point picture (5 + 48 + 8 = 61), or at 11 without one. The
    // widths of 182 and 232 both end at 243, which leaves 11 at the right edge.
    double nameX = withImage ? 61 : 11;
    double nameWidthInBox = kTextWidth - (withImage ? 72 : 22);
    linkImageView->setHidden(!withImage);
    auto& loader = KRImageLoader::shared();
    if (withImage) {
      if (activityLink) {
        // A load started for the last feed of this reused row could finish later and replace the
        // bundled icon.
        loader.cancel(*linkImageView);
        linkImageView->setImage(ui::Image::named(kActivityLinkPicture));
      } else if (mealLink) {
        loader.setImage(linkImageView, link->sourceAvatar.value_or(""), ui::Image::named(kAvatarPlaceholder));
      } else {
        loader.setImage(linkImageView, link->imageUrl.value_or(""), ui::Image::named(kLinkPicturePlaceholder));
      }
    }
    linkNameLabel->setText(link->shareName.value_or(""));
    if (activityLink || mealLink) {
      linkNameLabel->setNumberOfLines(1);
      linkNameLabel->setFrame(ui::Rect(nameX, 8, nameWidthInBox, 20));
      linkDescLabel->setHidden(false);
      std::string address = link->address.value_or("");
      // Without a start time the line is the address alone, with no leading space.
      linkDescLabel->setText(link->startTime
                                 ? utils::KRUIUtils::dateDiscriptionNOYearFromDate(link->startTime) + " " + address
                                 : address);
      linkDescLabel->setFrame(ui::Rect(nameX, 30, nameWidthInBox, 18));
    } else {
      linkDescLabel->setHidden(true);
      linkNameLabel->setNumberOfLines(2);
      linkNameLabel->setFrame(ui::Rect(nameX, 10, nameWidthInBox, boxHeight - 20));
    }
    shareLinkButton->setBackgroundImage(nullptr, ui::ControlState::Highlighted);
    contentView()->bringSubviewToFront(linkContainerView);
  } else {
    feedImageContainerView->setHidden(true);
  }

  // 12. Likes and comments.
  std::vector<std::shared_ptr<KRFeedLikeInfo>> likes;
  if (f.likes()) likes = shownLikes(*f.likes());
  std::vector<std::shared_ptr<KRFeedCommentInfo>> comments;
  // Cuts to the newest comments: with 14 comments and N = 10 the first 4 are left out. Line tags
  // and the indexes sent to the delegate count within this cut list, not within the feed's full
  // one.
  if (f.comments()) comments = subarrayWithOldArray(*f.comments());
  // An activity's likes are its participants, so no likes line is shown for them.
  if (activity) likes.clear();
  // Runs before the lower block is placed, because that block's height depends on the height this
  // call gives the comment area. The call keeps the area's y, which is set just below.
  fillLikesAndComments(likes, comments, f.likeCount);
  double area = commentContainerView->frame().height();
  auto areaFrame = commentContainerView->frame();
  double areaY = noSummaryRoom ? kAreaYWithoutSummary : kAreaY;
  commentContainerView->setFrame(ui::Rect(areaFrame.x(), areaY, areaFrame.width(), area));

  // 13. Lower block.
  double lowerY = block.maxY();
  if (link && !train) lowerY = linkContainerView->frame().maxY();
  else if (!activity && n >= 1) lowerY = feedImageContainerView->frame().maxY();
  // The lower block reserves 4 to 29 for the place line and starts the group line at 30. With
  // content ending at 100 and a place, the block starts at 95 and the place line at 99. Without a
  // place it starts at 75 and the group line at 105, so the empty line leaves no gap. An activity
  // always uses the place line, for its member count.
  if (activity) {
    activityMemberNumView->setHidden(false);
    auto a = feedGeoAddressView->frame();
    feedGeoAddressView->setFrame(ui::Rect(60, a.y(), a.width(), a.height()));
    feedGeoContainerView->setHidden(false);
    lowerY -= 5;
    feedGeoAddressView->setHidden(!hasPlace);
    feedGeoLabel->setText(f.address.value_or(""));
  } else {
    activityMemberNumView->setHidden(true);
    auto a = feedGeoAddressView->frame();
    feedGeoAddressView->setFrame(ui::Rect(0, a.y(), a.width(), a.height()));
    feedGeoAddressView->setHidden(!hasPlace);
    feedGeoContainerView->setHidden(!hasPlace);
    feedGeoLabel->setText(f.address.value_or(""));
    lowerY -= hasPlace ? 5 : kPlaceLineHeight;
  }
  auto geo = feedGeoContainerView->frame();
  if (!groupVisible) {
    // Lifts the block by the 26 points of the missing group line. The place line goes from 4 to 30
    // inside the block, which cancels the lift, so it stays where it was on screen and the summary
    // line moves up under it.
    lowerY -= kGroupLineHeight + 6;
    feedGeoContainerView->setFrame(ui::Rect(geo.x(), kGroupLineHeight + 10, geo.width(), geo.height()));
  } else {
    feedGeoContainerView->setFrame(ui::Rect(geo.x(), 4, geo.width(), geo.height()));
  }
  double layoutHeight = kLowerLayoutHeight - (noSummaryRoom ? kNoSummaryLift : 0);
  likeAndCommentContainerView->setFrame(ui::Rect(0, lowerY, width, layoutHeight + area));
  auto button = likeAndCommentsBtn->frame();
  likeAndCommentsBtn->setFrame(
      ui::Rect(button.x(), lowerY + kLikeButtonY - (noSummaryRoom ? kNoSummaryLift : 0), button.width(), button.height()));
  contentView()->bringSubviewToFront(likeAndCommentsBtn);
  // Without the group line the lower block starts beside the avatar and would take its taps.
  contentView()->bringSubviewToFront(userAvatarBtn);
  if (!activity) activityContainerView->setHidden(true);
}

// Rebuilds the area from the two lists: likes line at the top, then a line for each comment, with
// y as the running bottom edge. It stores both lists, because later taps are traced back through
// them by label tag and link range. It sets the area's height and leaves its y to setFeedInfo.
void FeedTimelineCell2::fillLikesAndComments(const std::vector<std::shared_ptr<KRFeedLikeInfo>>& likes,
                                             const std::vector<std::shared_ptr<KRFeedCommentInfo>>& comments,
                                             int64_t likeCount) {
  // Lines go back to the pool; everything else but the likes line goes.
  auto subviews = commentContainerView->subviews();
  for (const auto& view : subviews) {
    if (view->tag() == kCommentLineTag) {
      if (auto line = std::dynamic_pointer_cast<CustomComView>(view)) queueReusableCell(line);
      view->removeFromSuperview();
    } else if (view->tag() != kLikeNamesTag && view->tag() != kLikeLineTag) {
      view->removeFromSuperview();
    }
  }
  likeSpaceImageView->setHidden(true);
  // Kept together with the tags given below: a comment label's tag less kCommentTextTagBase is an
  // index into shownComments_, so neither list may change without a new fill.
  shownLikes_ = likes;
  shownComments_ = comments;

  double likesHeight = 0;
  if (likes.empty()) {
    likeContainerView->setHidden(true);
    likeNamesLabel->setText("");
  } else {
    likeContainerView->setHidden(false);
    LinkedText names = likeNamesText(likes, likeCount);
    likeNamesLabel->setText(names.text);
    // Links go on after the text, because their ranges are positions within it.
    for (const auto& [range, uid] : names.links) likeNamesLabel->addLinkToURL(uid, range);
    double fit = likeNamesLabel->sizeThatFits({kCommentWidth, std::numeric_limits<float>::max()}).height;
    double plain = ui::TextLayout::sizeWithFont(names.text, ui::Font::systemFont(kCommentFontSize),
                                                {kCommentWidth, std::numeric_limits<float>::max()},
                                                ui::LineBreakMode::WordWrap)
                       .height;
    auto icon = likeIconImageView->frame();
    // When the label's own layout comes out at least 8 taller than a plain measurement of the same
    // text, the icon goes down by 1 to stay level with the first line.
    likeIconImageView->setFrame(ui::Rect(icon.x(), fit - plain >= 8 ? 8 : 7, icon.width(), icon.height()));
    auto names_ = likeNamesLabel->frame();
    likeNamesLabel->setFrame(ui::Rect(names_.x(), names_.y(), kCommentWidth, fit));
    // The label starts 6 from the top and 6 more are left below it, so names 16 high give a line
    // of 28.
    likesHeight = fit + 12;
    auto c = likeContainerView->frame();
    likeContainerView->setFrame(ui::Rect(c.x(), 0, c.width(), likesHeight));
  }

  double y = likesHeight;
  const auto self = weakAs<FeedTimelineCell2>();
  for (size_t i = 0; i < comments.size(); ++i) {
    // A null entry gets no line, but i still counts it, so the tags of the lines after it keep
    // matching shownComments_.
    if (!comments[i]) continue;
    auto line = commentCellViewForAtIndex(i);
    line->setComDelegate(self);
    auto text = line->textLabel();
    text->setTag(kCommentTextTagBase + static_cast<int>(i));
    text->setDelegate(this);
    LinkedText linked = commentText(*comments[i]);
    text->setText(linked.text);
    for (const auto& [range, uid] : linked.links) {
      // An empty nickname gives an empty range, and there is nothing in it to tap.
      if (range.length > 0) text->addLinkToURL(uid, range);
    }
    double fit = text->sizeThatFits({kCommentWidth, std::numeric_limits<float>::max()}).height;
    auto tf = text->frame();
    text->setFrame(ui::Rect(tf.x(), tf.y(), kCommentWidth, fit));
    // The last line gets 2 more as a bottom margin. After a likes line of 28, two comments 16 high
    // start at 28 and 50, and the area ends at 74.
    double lineHeight = fit + 6 + (i + 1 == comments.size() ? 2 : 0);
    auto lf = line->frame();
    line->setFrame(ui::Rect(lf.x(), y, lf.width(), lineHeight));
    commentContainerView->addSubview(line);
    y += lineHeight;
  }
  if (!comments.empty()) {
    likeSpaceImageView->setHidden(false);
    auto s = likeSpaceImageView->frame();
    // Placed at the bottom edge of the likes line, or at the very top when nobody is named.
    likeSpaceImageView->setFrame(ui::Rect(s.x(), likesHeight, s.width(), s.height()));
  }
  auto area = commentContainerView->frame();
  commentContainerView->setFrame(ui::Rect(area.x(), area.y(), area.width(), y));
  likebgImageView->setFrame(ui::Rect(likebgImageView->frame().x(), 0, likebgImageView->frame().width(), y));
  // Without likes and comments the area has no height, so its background goes too.
  likebgImageView->setHidden(y == 0);
  likebgImageView->setImage(ui::Image::named(kLikesBackground)->stretchableImage(18, 15));
  commentContainerView->sendSubviewToBack(likebgImageView);
}

// ---- Taps ----

template <class F>
void FeedTimelineCell2::tell(F&& call) {
  auto d = delegate();
  if (!d) return;
  auto keep = sharedAs<FeedTimelineCell2>();
  if (!d->tell([&] { call(*d); })) PLX_LOG_VERBOSE("feed row: the list does not answer this tap");
}

void FeedTimelineCell2::avatarClickAction() {
  tell([this](FeedTimelineCellDelegate2& d) { d.feedTimelineCellAvatarClickWithCell(*this); });
}

void FeedTimelineCell2::likeCommentClickAction() {
  // Taken in the row's coordinates, because the delegate gets the rectangle together with the row
  // and cannot know where the button lies inside it.
  ui::Rect inCell = likeAndCommentsBtn->convertRectTo(likeAndCommentsBtn->bounds(), this);
  tell([this, inCell](FeedTimelineCellDelegate2& d) { d.feedTimelineCellLikeCommentClickWithCell(*this, inCell); });
}

void FeedTimelineCell2::showMoreClickAction() {
  tell([this](FeedTimelineCellDelegate2& d) { d.feedTimelineCellShowMoreClickWithCell(*this); });
}

void FeedTimelineCell2::comMoreBtnClicked() {
  tell([this](FeedTimelineCellDelegate2& d) { d.feedTimelineCellShowMoreCommentClickWithCell(*this); });
}

void FeedTimelineCell2::groupClickAction() {
  // The tap is dropped when the feed has no author or no group set, as there is then no group page
  // to ask for.
  if (!feedInfo_ || !feedInfo_->userInfo || !feedInfo_->groupInfoIfSet()) return;
  tell([this](FeedTimelineCellDelegate2& d) { d.feedTimelineCellGroupClickWithCell(*this); });
}

void FeedTimelineCell2::shareLinkAction(ui::Button& sender) {
  // The highlight stays for 0.15 seconds so that a quick tap is still seen. Row and button are
  // held weakly, since the tap may lead to another page and the row may be gone when the timer
  // fires. It is scheduled before the delegate is told.
  base::mainQueue().after(kShareLinkClearDelay, [weak = weakAs<FeedTimelineCell2>(), button = sender.weakAs<ui::Button>()] {
    auto self = weak.lock();
    auto b = button.lock();
    if (self && b) self->disApperView(*b);
  });
  tell([this](FeedTimelineCellDelegate2& d) { d.feedTimelineCellShareLinkClickWithCell(*this); });
}

// Mostly transparent, because the button lies over the link box and an opaque colour would hide
// its picture and title.
void FeedTimelineCell2::shareLinkDown(ui::Button& sender) { sender.setBackgroundColor(ui::Color::rgb255(241, 241, 241, 0.3)); }
void FeedTimelineCell2::shareLinkCancel(ui::Button& sender) { sender.setBackgroundColor(ui::Color::clear()); }
void FeedTimelineCell2::disApperView(ui::Button& sender) { sender.setBackgroundColor(ui::Color::clear()); }

// The index is not used: a pooled line is as good as another. A line from the pool still has the
// text, links, tag and frame of its last use, so the caller has to set them all, as
// fillLikesAndComments does. A new line is 66 narrower than the row, which is 254 at a width of
// 320.
std::shared_ptr<CustomComView> FeedTimelineCell2::commentCellViewForAtIndex(size_t) {
  if (!commentCells_.empty()) {
    auto line = commentCells_.back();
    commentCells_.pop_back();
    return line;
  }
  auto line = CustomComView::make(ui::Rect(kLeft, 0, bounds().width() - 66, 13));
  line->setBackgroundColor(ui::Color::clear());
  line->setTag(kCommentLineTag);
  return line;
}

void FeedTimelineCell2::queueReusableCell(const std::shared_ptr<CustomComView>& line) {
  // The pool holds at most 10 lines; one that comes when it is full is not kept and goes with its
  // last owner.
  if (!line || commentCells_.size() > kCommentPoolLimit - 1) return;
  // A line queued twice would be handed out twice and stand for two comments at once.
  if (std::find(commentCells_.begin(), commentCells_.end(), line) != commentCells_.end()) return;
  line->setAlpha(1);
  // A line can be put back while it is still highlighted from a touch, and its next comment must
  // not start out coloured.
  line->setBackgroundColor(ui::Color::clear());
  commentCells_.push_back(line);
}

// Allows the copy action alone, and only when the application's own menu asks for it. Standard
// edit actions, and a query from any other sender, are refused.
bool FeedTimelineCell2::canPerformAction(std::string_view action, const ui::Responder* sender) const {
  auto* app = KRAppDelegateInterface::shared();
  auto menu = app ? app->appMenu() : nullptr;
  return action == kCopyAction && menu && sender == menu.get();
}

void FeedTimelineCell2::copyReplyTextAction() {
  if (!commentInfo_) return;
  auto& board = ui::Pasteboard::generalPasteboard();
  board.setString(commentInfo_->text.value_or(""));
  board.setPersistent(true);
  // The comment is let go after copying, so a second copy does nothing until the next long press
  // chooses one.
  commentInfo_ = nullptr;
}

// ---- Grid ----

int FeedTimelineCell2::numberOfItemsInGridView(ui::GridView&) {
  if (!feedInfo_) return 0;
  if (trainLink_) return trainLink_->sourceImgs.is_array() ? static_cast<int>(trainLink_->sourceImgs.size()) : 0;
  if (!isEmpty(feedInfo_->feedId) && feedInfo_->picIds && !feedInfo_->picIds->empty())
    return static_cast<int>(feedInfo_->picIds->size());
  return static_cast<int>(feedInfo_->images.size());
}

// Reuses an item where it can and fills it from the source that fits the feed. Without a feed or
// with a negative index the item goes back unfilled; an index past the end of a source gives an
// empty address or no image.
ui::GridViewCellPtr FeedTimelineCell2::gridViewCellForItemAtIndex(ui::GridView& grid, int index) {
  auto item = std::dynamic_pointer_cast<PictureGridCell>(grid.dequeueReusableCell(kPictureItemIdentifier));
  if (!item) item = PictureGridCell::make(kPictureItemIdentifier, grid.itemSize());
  if (!feedInfo_ || index < 0) return item;
  auto& loader = KRImageLoader::shared();
  const auto& picture = item->picture;
  size_t i = static_cast<size_t>(index);
  if (trainLink_) {
    loader.setImage(picture, sourceImageAt(*trainLink_, i), ui::Image::named(kSmallPlaceholder));
  } else if (!isEmpty(feedInfo_->feedId) && feedInfo_->picIds && !feedInfo_->picIds->empty()) {
    const auto& ids = *feedInfo_->picIds;
    // A single picture is shown larger than a tile, so it is asked for at a size that suits its
    // own dimensions; several pictures use the feed's thumbnails.
    if (ids.size() == 1) {
      loader.setImage(picture,
                      singlePicUrl(ids.front(), {feedInfo_->picSize().width, feedInfo_->picSize().height}),
                      ui::Image::named(kLargePlaceholder));
    } else {
      auto urls = feedInfo_->thumbnailPicURLs();
      std::string url = i < urls.size() ? urls[i] : std::string();
      loader.setImage(picture, url, ui::Image::named(ids.size() == 2 ? kMiddlePlaceholder : kSmallPlaceholder));
    }
  } else {
    // Ends a load this reused item may still be waiting for, which could otherwise replace the
    // local picture when it arrives.
    loader.cancel(*picture);
    const auto& images = localImagesOf(*feedInfo_);
    picture->setImage(i < images.size() ? images[i] : nullptr);
  }
  return item;
}

void FeedTimelineCell2::gridViewDidTapItemAtIndex(ui::GridView&, int index) {
  // Pictures of a through-train link belong to the linked source, so a tap on one counts as a tap
  // on the row and carries no index.
  if (trainLink_) {
    tell([this](FeedTimelineCellDelegate2& d) { d.feedTimelineCellClickWithCell(*this); });
    return;
  }
  tell([this, index](FeedTimelineCellDelegate2& d) { d.feedTimelineCellImageClickWithCell(*this, index); });
}

void FeedTimelineCell2::gridViewDidTapOnEmptySpace(ui::GridView&) {
  tell([this](FeedTimelineCellDelegate2& d) { d.feedTimelineCellClickWithCell(*this); });
}

// ---- Links ----

std::shared_ptr<KRFeedCommentInfo> FeedTimelineCell2::shownComment(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= shownComments_.size()) return nullptr;
  return shownComments_[static_cast<size_t>(index)];
}

void FeedTimelineCell2::sendClickLink(const std::shared_ptr<KRUserInfo>& user) {
  tell([this, &user](FeedTimelineCellDelegate2& d) { d.feedCommentCellCommentToClickLinkWithCell(*this, user); });
}

// Finds the user behind a tapped name. The label reports just the link's value, so the handler
// collects the ranges carrying it and compares them with the ranges where names stand. A link in a
// comment that matches no name range, such as an address typed in the text, goes on to the
// application.
void FeedTimelineCell2::attributedLabelDidSelectLinkWithURL(ui::AttributedLabel& label, const std::string& url) {
  // The tapped range: the label's link with this address (names link to uids).
  std::vector<ui::TextRange> ranges;
  for (const auto& link : label.links())
    if (link.kind == ui::TextLink::Kind::URL && link.value == url) ranges.push_back(link.range);
  auto tapped = [&](ui::TextRange range) { return std::find(ranges.begin(), ranges.end(), range) != ranges.end(); };

  if (label.tag() == kLikeNamesTag) {
    // Rebuilt from the list the fill stored, to get the same name ranges. The total count is left
    // out, because the "等N人" ending comes after the names and does not move them.
    LinkedText names = likeNamesText(shownLikes_);
    size_t li = 0;
    for (const auto& like : shownLikes_) {
      std::string name = like && like->userInfo ? like->userInfo->nickName().value_or("") : std::string();
      if (!name.empty()) {
        if (li < names.links.size() && tapped(names.links[li].first)) return sendClickLink(like->userInfo);
        // Counts likers with a nickname only, so that li stays in step with the links while likers
        // without a name are passed over.
        ++li;
      }
    }
    return;
  }
  if (label.tag() >= kCommentTextTagBase) {
    auto comment = shownComment(label.tag() - kCommentTextTagBase);
    if (!comment) return;
    size_t nameLength = base::text::length16(comment->userInfo ? comment->userInfo->nickName().value_or("") : "");
    // Ranges are counted in UTF-16 units, as the label's links are. In "小明: 回复 小红: 好" the first
    // name is 0 to 2, the reply word takes 5 units, and the second name starts at 7 with length 2.
    // The text built by commentText must keep this form, or name taps would miss.
    if (tapped({0, nameLength})) return sendClickLink(comment->userInfo);
    if (auto replied = repliedUserOf(*comment)) {
      size_t otherLength = base::text::length16(replied->nickName().value_or(""));
      if (tapped({nameLength + base::text::length16(kReplyWord), otherLength})) return sendClickLink(replied);
    }
  }
  if (auto* app = KRAppDelegateInterface::shared()) app->attributedLabelDidSelectLink(url);
}

void FeedTimelineCell2::attributedLabelDidSelectLinkWithPhoneNumber(ui::AttributedLabel&, const std::string& number) {
  if (auto* app = KRAppDelegateInterface::shared()) app->attributedLabelDidSelectPhoneNumber(number);
}

// ---- Comment lines ----

void FeedTimelineCell2::customComViewTextLabelActionFromCell(CustomComView& line) {
  line.setBackgroundColor(kLineHighlight);
  int index = line.textLabel() ? line.textLabel()->tag() - kCommentTextTagBase : -1;
  // The bottom edge of the line in the row, summed over its two containers: a lower block at 120,
  // the area at 78 inside it and a line ending at 50 give 248. The index passed along is the place
  // in the shown comments, or -1 for a line without a label.
  double y = likeAndCommentContainerView->frame().y() + commentContainerView->frame().y() + line.frame().maxY();
  tell([this, index, y](FeedTimelineCellDelegate2& d) {
    d.feedTimelineCellReplyCommentClickWithCell(*this, index, y);
  });
}

void FeedTimelineCell2::customComViewTextLabelCancelledActionFromCell(CustomComView& line) {
  line.setBackgroundColor(ui::Color::clear());
}

// Opens the copy menu over a comment. The comment is stored first, since copyReplyTextAction later
// gets no argument and reads commentInfo_. Nothing is stored when the line has no comment or there
// is no menu.
void FeedTimelineCell2::customComViewLongPressAction(CustomComView& line) {
  int index = line.textLabel() ? line.textLabel()->tag() - kCommentTextTagBase : -1;
  auto comment = shownComment(index);
  if (!comment) return;
  auto* app = KRAppDelegateInterface::shared();
  auto menu = app ? app->appMenu() : nullptr;
  if (!menu) return;
  commentInfo_ = comment;
  // The menu looks for its action through the first responder, so the row has to take that role
  // before the menu is shown; canPerformAction then admits the item.
  becomeFirstResponder();
  menu->setMenuItems({ui::MenuItem{std::string(kCopyTitle), std::string(kCopyAction)}});
  menu->arrowDirection = ui::MenuArrowDirection::Down;
  ui::Rect target = line.frame();
  // Turns the line's y into the row's coordinates, the view handed over with the target, and sets
  // it 10 lower, so that the menu's downward arrow reaches into the line.
  target.origin.y = likeAndCommentContainerView->frame().y() + commentContainerView->frame().y() + target.y() + 10;
  menu->setTargetRect(target, sharedAs<FeedTimelineCell2>());
  menu->setMenuVisible(true);
}

}  // namespace parlix
