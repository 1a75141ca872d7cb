#pragma once
// The row that shows one feed in every feed list: author, time, text with
// expressions, pictures, place, the shared-link or activity box, the group
// line, the like-and-comment summary, the likers and the last comments.
// Every tap goes to the delegate; the cell sends no request.
//
// The class operations size a row before any cell exists, from the record
// alone, with the shared measuring label and the cell's own fonts and
// widths; a filled cell ends exactly where they say. Main thread only.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Utils/Feeds/FeedTimelineCellDelegate2.h"
#include "Utils/Feeds/ICustomComViewDelegate.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/GridView.h"
#include "platform/ui/TableViewCell.h"

namespace parlix::ui {
class Button;
class Image;
class ImageView;
class Label;
class View;
}  // namespace parlix::ui

namespace parlix {

class CustomComView;
class KRFeedCommentInfo;
class KRFeedInfo;
class KRFeedLikeInfo;
class KRShareLinkInfo;

class FeedTimelineCell2 : public ui::TableViewCell,
                          public ui::GridViewDataSource,
                          public ui::GridViewDelegate,
                          public ui::AttributedLabelDelegate,
                          public ICustomComViewDelegate {
 public:
  static constexpr std::string_view kInterfaceName = "FeedTimelineCell2";
  static constexpr std::string_view kReuseIdentifier = "FeedTimelineCell2";

  // Widths every measurement uses, so heights agree without a cell.
  static constexpr double kTextWidth = 254;
  static constexpr double kCommentWidth = 238;
  static constexpr double kTextFontSize = 14;
  static constexpr double kCommentFontSize = 13;
  // A longer text is cut to this until expanded.
  static constexpr double kFoldedTextHeight = 196;
  static constexpr double kSinglePictureSide = 150;
  static constexpr double kMinPictureSide = 50;
  static constexpr double kTileSide = 75;
  static constexpr double kTileSpacing = 4;
  static constexpr int kDefaultShownCount = 10;
  static constexpr size_t kCommentPoolLimit = 10;

  static constexpr int kLikeNamesTag = 31110;
  static constexpr int kLikeLineTag = 31111;
  static constexpr int kCommentLineTag = 3111;
  static constexpr int kCommentTextTagBase = 21110;

  static constexpr std::string_view kCardBackground = "s_n_dynamic_white_bg.png";
  static constexpr std::string_view kGroupLineBackground = "1.0_feedgroup_links_bg.png";
  static constexpr std::string_view kGroupLineBackgroundPressed = "1.0_feedgroup_links_bg_p.png";
  static constexpr std::string_view kLikesBackground = "1.3.0_feedLikedandcomment_bg.png";
  static constexpr std::string_view kAvatarPlaceholder = "s_group_head_120_normal@2x.png";
  static constexpr std::string_view kActivityLinkPicture = "1.8_activity_my_icon.png";
  static constexpr std::string_view kLinkPlaceholder = "s_n_feed_img_small.png";
  static constexpr std::string_view kSmallPlaceholder = "s_n_feed_img_small";
  static constexpr std::string_view kMiddlePlaceholder = "s_n_feed_img_middle";
  static constexpr std::string_view kLargePlaceholder = "s_n_feed_img_large";
  static constexpr std::string_view kPlaceIcon = "feed_place_icon.png";
  static constexpr std::string_view kLikeIcon = "feed_like_icon.png";

  static constexpr std::string_view kShowMoreTitle = "显示更多";
  static constexpr std::string_view kCollapseTitle = "收起";
  static constexpr std::string_view kMyAlbum = "我的相册";
  static constexpr std::string_view kCopyTitle = "复制";
  static constexpr std::string_view kNameSeparator = "，";
  static constexpr std::string_view kLikeIconRoom = "      ";
  static constexpr std::string_view kReplyWord = ": 回复 ";
  static constexpr std::string_view kConfigVariables = "variables";
  static constexpr std::string_view kConfigShownCount = "timeline_cmt_count";
  static constexpr std::string_view kLinkTypeTrain = "direct_train";

  // A text with the links of its names (range, the user's uid).
  struct LinkedText {
    std::string text;
    std::vector<std::pair<ui::TextRange, std::string>> links;
  };

  // ---- Class operations ----
  // The full row: group line and summary line included.
  static double heightOfCellForFeedInfo(KRFeedInfo& feed);
  // As the lists use it: without the group line 26 less, and 15 less again
  // when the summary line takes no room and something sits above it.
  static double heightOfCellForFeedInfo(KRFeedInfo& feed, bool groupLinks, bool likeLabelHidden);
  // Where the picture block of a new first row starts (publishing flight).
  static ui::Point pointOfFeedImageContainerViewForFeedInfo(KRFeedInfo& feed);
  // A single picture's shown size: the longer side at most 150, each at least 50.
  static ui::Size disposePicSize(ui::Size size);
  // "name: text", or "name: 回复 other: text" for a reply.
  static std::string getCommentTextByCommentInfo(KRFeedCommentInfo& comment);
  // The last N entries (N from the configuration, 10 when missing or below 1).
  template <class T>
  static std::vector<T> subarrayWithOldArray(const std::vector<T>& array) {
    long k = static_cast<long>(array.size()) - shownCount();
    if (k < 1) return array;
    return std::vector<T>(array.begin() + k, array.end());
  }
  // The link of a through-train feed, parsed anew; null for anything else.
  static std::shared_ptr<KRShareLinkInfo> getShareFeedInfo(const KRFeedInfo& feed);
  static bool isShareLinkTypeFeed(const KRFeedInfo& feed);

  // N of the rows: comments and liker names shown.
  static int shownCount();
  // Six spaces, then the likers' names joined by "，", each linked to its uid.
  static LinkedText likeNamesText(const std::vector<std::shared_ptr<KRFeedLikeInfo>>& likes);
  // The comment line's text with the commenter's and the replied-to user's links.
  static LinkedText commentText(KRFeedCommentInfo& comment);
  // Grid height for k pictures; `single` is the one picture's height.
  static double gridHeight(size_t k, double single);
  // The local pictures of a feed being published, decoded once per record.
  static const std::vector<std::shared_ptr<ui::Image>>& localImagesOf(const KRFeedInfo& feed);
};

}  // namespace parlix
