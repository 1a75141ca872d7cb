/*
 * Builds, fills and measures one comment row. make() registers the builder if needed, loads the
 * cell and connects its touch handlers; the list then sets isActivityFeed and passes a comment to
 * setCommentInfo, which lays out the row from left to right. The height is computed separately
 * from the same text, font size and widths, so a change to one path must be matched in the other.
 * Touches leave through the weakly held delegate, or through the app delegate for links other than
 * the answered name.
 */
#include "Utils/Feeds/FeedCommentCell.h"

#include <algorithm>

#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "Utils/Text/KRSharedMeasureScope.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/TextLayout.h"

namespace parlix {

namespace feed_comment_cell {
constexpr double kCellWidth = 320;
constexpr double kAvatarSide = 28;
constexpr double kAvatarY = 4;
// The name line spans y 3 to 18, so the text at kTextY begins exactly where it ends; move these
// together.
constexpr double kNameY = 3, kLineHeight = 15;
constexpr double kTextY = 18;
constexpr double kTimeWidth = 90;

// A missing user and a user without a nickname both yield an empty string, so callers need no null
// check.
std::string nickNameOf(const std::shared_ptr<KRUserInfo>& user) {
  return user ? user->nickName().value_or("") : std::string();
}
}  // namespace feed_comment_cell

FeedCommentCell::FeedCommentCell()
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::string(kReuseIdentifier)) {}

void FeedCommentCell::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  // A builder already registered under this name is kept, which also makes repeated calls from
  // make() harmless.
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    using namespace feed_comment_cell;
    auto cell = std::make_shared<FeedCommentCell>();
    cell->setFrame(ui::Rect(0, 0, kCellWidth, kMinHeight));
    cell->setBackgroundColor(ui::Color::whiteColor());
    // The content takes the row's size before anything is placed in it.
    cell->layoutIfNeeded();
    auto content = cell->contentView();

    cell->commentIconView = std::make_shared<ui::ImageView>(ui::Rect(22, 10, 16, 16));
    cell->commentIconView->setImage(ui::Image::named(kCommentIcon));
    cell->commentIconView->setHidden(true);
    content->addSubview(cell->commentIconView);

    // Only over the comment icon: a button across the row would take the
    // row's own tap, which the lists use to answer the comment.
    cell->actionButton = ui::Button::withType(ui::ButtonType::Custom);
    // The frame is copied once, so moving the icon later means moving the button too.
    cell->actionButton->setFrame(cell->commentIconView->frame());
    content->addSubview(cell->actionButton);

    cell->userAvatarView = ui::Button::withType(ui::ButtonType::Custom);
    cell->userAvatarView->setFrame(ui::Rect(kAvatarX, kAvatarY, kAvatarSide, kAvatarSide));
    content->addSubview(cell->userAvatarView);

    // 55 + 28 + 8 puts the name and the text at x 91; setCommentInfo recomputes this when the
    // avatar moves for an activity.
    const double nameX = kAvatarX + kAvatarSide + kNameGap;
    cell->userNameLabel = std::make_shared<ui::Label>(ui::Rect(nameX, kNameY, 100, kLineHeight));
    cell->userNameLabel->setFont(ui::Font::boldSystemFont(12));
    cell->userNameLabel->setTextColor(ui::Color::rgb255(int(KRExpressionLabel::kLinkRed),
                                                        int(KRExpressionLabel::kLinkGreen),
                                                        int(KRExpressionLabel::kLinkBlue)));
    cell->userNameLabel->setBackgroundColor(ui::Color::clear());
    content->addSubview(cell->userNameLabel);

    cell->timeLabel = std::make_shared<ui::Label>(
        ui::Rect(kCellWidth - kTimeRightMargin - kTimeWidth, kNameY, kTimeWidth, kLineHeight));
    cell->timeLabel->setFont(ui::Font::systemFont(10));
    cell->timeLabel->setTextColor(ui::Color::rgb255(153, 153, 153));
    cell->timeLabel->setTextAlignment(ui::TextAlignment::Right);
    cell->timeLabel->setBackgroundColor(ui::Color::clear());
    // Keeps the time 13 from the right edge when the row is wider than kCellWidth; the name's
    // width in setCommentInfo counts on that.
    cell->timeLabel->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
    content->addSubview(cell->timeLabel);

    cell->actionLabel = std::make_shared<ui::Label>(ui::Rect(0, 0, 0, 0));
    cell->actionLabel->setHidden(true);
    content->addSubview(cell->actionLabel);

    cell->commentTextLabel =
        std::make_shared<KRExpressionLabel>(ui::Rect(nameX, kTextY, kTextWidth, kMinHeight - kHeightPadding));
    cell->commentTextLabel->setBackgroundColor(ui::Color::clear());
    cell->commentTextLabel->setUserInteractionEnabled(true);
    // The label starts 14 high, the minimum row less kHeightPadding, and grows with the row: a row
    // of 50 gives it 30, the measured text height.
    cell->commentTextLabel->setAutoresizingMask(ui::Autoresizing::FlexibleHeight);
    content->addSubview(cell->commentTextLabel);
    return cell;
  });
}

std::shared_ptr<FeedCommentCell> FeedCommentCell::make() {
  registerInterface();
  auto cell = ui::loadInterface<FeedCommentCell>(kInterfaceName);
  if (cell) cell->awakeFromNib();
  return cell;
}

// Runs once per cell, after a shared_ptr owns it, because shared_from_this needs an owner; a
// second run would add every action again. The closures hold the cell weakly, since the cell owns
// the buttons that own them and a strong capture would keep it alive forever.
void FeedCommentCell::awakeFromNib() {
  std::weak_ptr<FeedCommentCell> weak = std::static_pointer_cast<FeedCommentCell>(shared_from_this());
  if (commentTextLabel) commentTextLabel->setDelegate(this);
  if (actionButton)
    actionButton->addAction(
        [weak] {
          if (auto self = weak.lock()) self->feedActionBtnClick();
        },
        ui::ControlEvent::TouchUpInside);
  if (userAvatarView)
    userAvatarView->addAction(
        [weak] {
          if (auto self = weak.lock()) self->avatarClick();
        },
        ui::ControlEvent::TouchUpInside);
  auto press = std::make_shared<ui::LongPressGestureRecognizer>();
  press->addTarget(weak_from_this(), [weak](ui::GestureRecognizer& r) {
    auto self = weak.lock();
    // A long press passes through several states; acting on Began alone reports it once per press.
    if (!self || r.state() != ui::GestureRecognizerState::Began) return;
    if (auto d = self->delegate()) d->tell([&] { d->feedCommentCellCommentLongPressWithCell(*self); });
  });
  addGestureRecognizer(press);
}

std::string FeedCommentCell::getCommentTextByCommentInfo(KRFeedCommentInfo& comment) {
  const std::string text = comment.text.value_or("");
  auto replied = FeedTimelineCell2::repliedUserOf(comment);
  if (!replied) return text;
  // Built in place: a "%@" inside the name must stay as written.
  return std::string(kReplyWord) + feed_comment_cell::nickNameOf(replied) + std::string(kReplySeparator) + text;
}

// Needs no cell, only the comment. Text 14 high gives 14 + 20 = 34, the minimum; text 30 high
// gives 50.
double FeedCommentCell::heightForCommentInfo(KRFeedCommentInfo& comment, bool isActivityFeed) {
  KRSharedMeasureScope measure;
  const double height = measure.height(getCommentTextByCommentInfo(comment), kFontSize,
                                       isActivityFeed ? kActivityTextWidth : kTextWidth);
  return std::max(height + kHeightPadding, kMinHeight);
}

void FeedCommentCell::loadAvatar(const std::string& url) {
  userAvatarView->setImage(ui::Image::named(kAvatarPlaceholder));
  // Counted before the address check, so a row reused for someone without a web picture also
  // cancels the earlier load. If load 1 is pending and reuse makes the counter 2, the late image
  // carries 1 and is dropped.
  const uint64_t load = ++avatarLoad_;
  if (!KRImageLoader::isWebAddress(url)) return;
  std::weak_ptr<FeedCommentCell> weak = std::static_pointer_cast<FeedCommentCell>(shared_from_this());
  KRImageLoader::shared().downloadImage(url, nullptr, [weak, load](std::shared_ptr<ui::Image> image,
                                                                   std::optional<base::Error>) {
    auto self = weak.lock();
    // A reused row shows only its current commenter's picture.
    if (self && image && self->avatarLoad_ == load) self->userAvatarView->setImage(image);
  });
}

// The order of the blocks matters: the name's x is read from the avatar's new frame, and the
// text's x from the name's. A null comment is stored but leaves the views as they were.
void FeedCommentCell::setCommentInfo(std::shared_ptr<KRFeedCommentInfo> comment) {
  commentInfo_ = std::move(comment);
  if (!commentInfo_) return;
  KRFeedCommentInfo& c = *commentInfo_;
  const std::string name = feed_comment_cell::nickNameOf(c.userInfo);

  if (userAvatarView) {
    if (auto image = userAvatarView->imageView()) {
      image->setContentMode(ui::ContentMode::ScaleAspectFill);
      image->setClipsToBounds(true);
    }
    loadAvatar(c.userInfo ? c.userInfo->smallAvatarUrl().value_or("") : std::string());
    ui::Rect f = userAvatarView->frame();
    userAvatarView->setFrame(ui::Rect(isActivityFeed ? kActivityAvatarX : kAvatarX, f.y(), f.width(), f.height()));
  }

  const std::string time = utils::KRUIUtils::dateDiscriptionFromNow(c.crateAt, true);
  if (timeLabel) timeLabel->setText(time);

  if (userNameLabel) {
    ui::Rect f = userNameLabel->frame();
    const double x = userAvatarView ? userAvatarView->frame().maxX() + kNameGap : f.x();
    const double timeWidth = timeLabel ? ui::TextLayout::sizeWithFont(time, timeLabel->font()).width : 0;
    // Room left for the name before the time. With a row 320 wide, the name at 91 and a time 40
    // wide, it is 320 - (40 + 91 + 13) - 5 = 171; a longer name is cut to that, and negative room
    // becomes 0.
    const double room = bounds().width() - (timeWidth + x + kTimeRightMargin) - kNameTimeGap;
    const double width = std::max(0.0, std::min(ui::TextLayout::sizeWithFont(name, userNameLabel->font()).width, room));
    userNameLabel->setFrame(ui::Rect(x, f.y(), width, f.height()));
    userNameLabel->setText(name);
  }

  if (commentTextLabel) {
    commentTextLabel->setFont(ui::Font::systemFont(kFontSize));
    commentTextLabel->setTextColor(ui::Color::black());
    commentTextLabel->setText(getCommentTextByCommentInfo(c));
    // The link's range refers to the text just set, so it is added afterwards. Lengths are in
    // UTF-16 units: "Ann" after the three-unit reply word gives the range {3, 3}. An empty name
    // gets no link.
    if (auto replied = FeedTimelineCell2::repliedUserOf(c)) {
      const size_t length = base::text::length16(feed_comment_cell::nickNameOf(replied));
      if (length > 0) commentTextLabel->addLinkToURL(replied->uid.value_or(""), ui::TextRange{kReplyNameStart, length});
    }
    ui::Rect f = commentTextLabel->frame();
    const double x = userNameLabel ? userNameLabel->frame().x() : f.x();
    // Both layouts end at x 308: 91 + 217 in a feed, 52 + 256 for an activity. The height is left
    // to the autoresizing mask.
    commentTextLabel->setFrame(ui::Rect(x, f.y(), isActivityFeed ? kActivityTextWidth : kTextWidth, f.height()));
  }
}

void FeedCommentCell::feedActionBtnClick() {
  // Called directly, without tell(), because the delegate must implement this one; the same holds
  // for the avatar.
  if (auto d = delegate()) d->feedCommentCellActionBtnClickWithCell(*this);
}

void FeedCommentCell::avatarClick() {
  if (auto d = delegate()) d->feedCommentCellAvatarClickWithCell(*this);
}

void FeedCommentCell::attributedLabelDidSelectLinkWithURL(ui::AttributedLabel& label, const std::string& url) {
  // Handles a tapped link, whose url is a uid when it is the answered name.
  auto replied = commentInfo_ ? FeedTimelineCell2::repliedUserOf(*commentInfo_) : nullptr;
  if (replied) {
    // Names link to uids: the answered name is the link at its own place.
    const ui::TextRange name{kReplyNameStart, base::text::length16(feed_comment_cell::nickNameOf(replied))};
    for (const auto& link : label.links()) {
      // Value and range must both match, so a link elsewhere in the text does not count as the
      // name. Once the name matches, the tap ends here even without a delegate and never reaches
      // the app as an address.
      if (link.kind != ui::TextLink::Kind::URL || link.value != url || !(link.range == name)) continue;
      if (auto d = delegate()) d->tell([&] { d->feedCommentCellCommentToClickWithCell(*this, replied); });
      return;
    }
  }
  if (auto* app = KRAppDelegateInterface::shared()) app->attributedLabelDidSelectLink(url);
}

void FeedCommentCell::attributedLabelDidSelectLinkWithPhoneNumber(ui::AttributedLabel&, const std::string& number) {
  if (auto* app = KRAppDelegateInterface::shared()) app->attributedLabelDidSelectPhoneNumber(number);
}

}  // namespace parlix
