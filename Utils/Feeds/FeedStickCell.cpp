/*
 * Builds the pinned row's views in code and fills them from one feed. make() registers the builder
 * under the interface name when it is still free and loads a row from it; setFeedInfo() may then
 * be called again for each reuse. It decides on the picture first, as this sets the title's width,
 * which the postscript then copies, so the order of those steps matters. The views are checked for
 * null before use, since another interface registered under the name need not supply them all.
 */
#include "Utils/Feeds/FeedStickCell.h"

#include "Engine/Model/KRActivityInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRShareLinkInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRTextFormat.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"

namespace parlix {

FeedStickCell::FeedStickCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, std::string(kReuseIdentifier)) {}

void FeedStickCell::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  // The first registration wins, so a layout registered earlier under this name is kept.
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    auto cell = std::make_shared<FeedStickCell>();
    // The background's 55 plus 3 above and below make up the height of 61.
    cell->setFrame(ui::Rect(0, 0, 320, kHeight));
    cell->setBackgroundColor(ui::Color::rgb255(242, 242, 242));
    auto content = cell->contentView();
    cell->bgImageView = std::make_shared<ui::ImageView>(ui::Rect(6, 3, 308, 55));
    content->addSubview(cell->bgImageView);
    cell->avatarImageView = std::make_shared<ui::ImageView>(ui::Rect(14, 10, 40, 40));
    cell->avatarImageView->setContentMode(ui::ContentMode::ScaleAspectFill);
    cell->avatarImageView->setClipsToBounds(true);
    content->addSubview(cell->avatarImageView);
    // The text starts 8 after the avatar, which ends at 14 + 40 = 54. At its full 200 it ends at
    // 262, just short of the picture at 264.
    cell->titleLabel = std::make_shared<KRExpressionLabel>(ui::Rect(62, 10, kTitleWidth, 20));
    cell->titleLabel->setFont(ui::Font::systemFont(15));
    cell->titleLabel->setTextColor(ui::Color::rgb255(51, 51, 51));
    cell->titleLabel->setBackgroundColor(ui::Color::clear());
    content->addSubview(cell->titleLabel);
    cell->postscriptLabel = std::make_shared<ui::Label>(ui::Rect(62, 33, kTitleWidth, 16));
    cell->postscriptLabel->setFont(ui::Font::systemFont(12));
    cell->postscriptLabel->setTextColor(ui::Color::rgb255(142, 142, 147));
    cell->postscriptLabel->setBackgroundColor(ui::Color::clear());
    content->addSubview(cell->postscriptLabel);
    cell->attachImageView = std::make_shared<ui::ImageView>(ui::Rect(264, 10, 40, 40));
    content->addSubview(cell->attachImageView);
    return cell;
  });
}

std::shared_ptr<FeedStickCell> FeedStickCell::make() {
  registerInterface();
  return ui::loadInterface<FeedStickCell>(kInterfaceName);
}

void FeedStickCell::setFeedInfo(std::shared_ptr<KRFeedInfo> feed) {
  feedInfo_ = std::move(feed);
  // A null feed is stored, but the views keep what they last showed.
  if (!feedInfo_) return;
  const KRFeedInfo& f = *feedInfo_;
  if (bgImageView) {
    auto bg = ui::Image::named(kBackground);
    bgImageView->setImage(bg ? bg->stretchableImage(kBackgroundCap, kBackgroundCap) : nullptr);
  }
  if (avatarImageView) {
    std::string avatar = f.userInfo ? f.userInfo->smallAvatarUrl().value_or("") : std::string();
    KRImageLoader::shared().setImage(avatarImageView, avatar, ui::Image::named(kAvatarPlaceholder));
  }

  bool pictureShown = false;
  if (attachImageView) {
    // Hidden first, so a reused row does not keep the former feed's picture.
    attachImageView->setHidden(true);
    attachImageView->setContentMode(ui::ContentMode::ScaleAspectFill);
    attachImageView->setClipsToBounds(true);
    // A feed still being published has no picture address yet.
    auto thumbnails = f.thumbnailPicURLs();
    // The check for an empty list also guards front() below.
    if (f.picIds && !f.picIds->empty() && f.feedId && !f.feedId->empty() && !thumbnails.empty()) {
      attachImageView->setHidden(false);
      KRImageLoader::shared().setImage(attachImageView, thumbnails.front(), ui::Image::named(kPicturePlaceholder));
      pictureShown = true;
    }
  }

  std::string title;
  // Declared out here because the postscript needs its start time again.
  KRActivityInfo activity;
  if (f.fflag == KRFeedInfo::kFlagActivity) {
    activity.setActivityByString(f.text.value_or(""));
    title = activity.topic.value_or("");
  } else if (f.fflag == KRFeedInfo::kFlagShareLink) {
    KRShareLinkInfo link;
    link.setShareInfoByText(f.text.value_or(""));
    title = link.shareDesc.value_or("");
  } else {
    title = f.text.value_or("");
  }
  if (titleLabel) {
    titleLabel->setText(title);
    ui::Rect frame = titleLabel->frame();
    titleLabel->setFrame(ui::Rect(frame.x(), frame.y(), pictureShown ? kTitleWidthWithPicture : kTitleWidth,
                                  frame.height()));
  }

  if (!postscriptLabel) return;
  ui::Rect frame = postscriptLabel->frame();
  const double width = titleLabel ? titleLabel->frame().width() : frame.width();
  postscriptLabel->setFrame(ui::Rect(frame.x(), frame.y(), width, frame.height()));
  postscriptLabel->setHidden(true);
  // Shown even when nobody has joined. The date goes into %@ first, and a count of 4 then turns
  // %d人 into 4人.
  if (f.fflag == KRFeedInfo::kFlagActivity) {
    // The people who joined an activity are its likes.
    postscriptLabel->setText(KRTextFormat::withNumbers(
        KRTextFormat::withText(kActivityPostscript, utils::KRUIUtils::dateDiscriptionFromDate(activity.startTime)),
        {f.likeCount}));
    postscriptLabel->setHidden(false);
  } else if (f.likeCount >= 1 || f.commentCount >= 1) {
    // One count is enough for both to be shown: one like and no comment give "1赞 · 0评论".
    postscriptLabel->setText(KRTextFormat::withNumbers(kCountsPostscript, {f.likeCount, f.commentCount}));
    postscriptLabel->setHidden(false);
  }
}

}  // namespace parlix
