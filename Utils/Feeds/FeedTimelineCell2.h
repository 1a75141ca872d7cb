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
class KRUserInfo;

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
  static constexpr std::string_view kLinkPicturePlaceholder = "s_n_feed_img_small.png";
  static constexpr std::string_view kSmallPlaceholder = "s_n_feed_img_small";
  static constexpr std::string_view kMiddlePlaceholder = "s_n_feed_img_middle";
  static constexpr std::string_view kLargePlaceholder = "s_n_feed_img_large";
  static constexpr std::string_view kPlaceIcon = "s_n_foundgroup_icon_location.png";
  static constexpr std::string_view kLikeIcon = "s_new_feed_like";
  static constexpr std::string_view kLikeCommentIcon = "feed_like_comment_more.png";
  static constexpr std::string_view kLikeSeparator = "s_n_set_line";

  static constexpr std::string_view kShowMoreTitle = "显示更多";
  static constexpr std::string_view kCollapseTitle = "收起";
  static constexpr std::string_view kMyAlbum = "我的相册";
  static constexpr std::string_view kCopyTitle = "复制";
  static constexpr std::string_view kNameSeparator = "，";
  static constexpr std::string_view kLikeIconRoom = "      ";
  static constexpr std::string_view kMoreLikers = "等%d人";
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
  // The address of a single picture at the size it is shown: twice the
  // longer shown side; empty without an id.
  static std::string singlePicUrl(std::string_view picId, ui::Size size);
  // "name: text", or "name: 回复 other: text" for a reply.
  static std::string getCommentTextByCommentInfo(KRFeedCommentInfo& comment);
  // The last N entries (N from the configuration, 10 when missing or below 1).
  template <class T>
  static std::vector<T> subarrayWithOldArray(const std::vector<T>& array) {
    long k = static_cast<long>(array.size()) - shownCount();
    if (k < 1) return array;
    return std::vector<T>(array.begin() + k, array.end());
  }
  // The likers a row names: the newest N. Likes come newest first (from the
  // service and from every like made here), so a new like is among them.
  static std::vector<std::shared_ptr<KRFeedLikeInfo>> shownLikes(const std::vector<std::shared_ptr<KRFeedLikeInfo>>& likes);
  // The link of a through-train feed, parsed anew; null for anything else.
  static std::shared_ptr<KRShareLinkInfo> getShareFeedInfo(const KRFeedInfo& feed);
  static bool isShareLinkTypeFeed(const KRFeedInfo& feed);

  // N of the rows: comments and liker names shown.
  static int shownCount();
  // Six spaces, then the likers' names joined by "，", each linked to its uid;
  // when more liked than are named, "等N人" with all of them counted.
  static LinkedText likeNamesText(const std::vector<std::shared_ptr<KRFeedLikeInfo>>& likes, int64_t likeCount = 0);
  // The comment line's text with the commenter's and the replied-to user's links.
  static LinkedText commentText(KRFeedCommentInfo& comment);
  // The replied-to user ("user" of a "reply" dictionary); null for a plain comment.
  static std::shared_ptr<KRUserInfo> repliedUserOf(const KRFeedCommentInfo& comment);
  // Grid height for k pictures; `single` is the one picture's height.
  static double gridHeight(size_t k, double single);
  // The local pictures of a feed being published, decoded once per record.
  static const std::vector<std::shared_ptr<ui::Image>>& localImagesOf(const KRFeedInfo& feed);

  // ---- The row ----
  // Registers the interface file "FeedTimelineCell2" (once).
  static void registerInterface();
  // A cell from the interface file.
  static std::shared_ptr<FeedTimelineCell2> make();
  explicit FeedTimelineCell2(std::string reuseIdentifier = std::string(kReuseIdentifier));
  std::string className() const override { return "FeedTimelineCell2"; }

  // Not retained.
  std::shared_ptr<FeedTimelineCellDelegate2> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<FeedTimelineCellDelegate2> d) { delegate_ = std::move(d); }
  const std::shared_ptr<KRFeedInfo>& feedInfo() const { return feedInfo_; }
  // Keeps the feed and fills and places every element.
  void setFeedInfo(std::shared_ptr<KRFeedInfo> feed);
  // Set by the list before each fill.
  bool isLikeAndCommentsLabelHidden = false;

  void avatarClickAction();
  void likeCommentClickAction();
  void showMoreClickAction();
  void comMoreBtnClicked();
  void groupClickAction();
  void shareLinkAction(ui::Button& sender);
  void shareLinkDown(ui::Button& sender);
  void shareLinkCancel(ui::Button& sender);
  void disApperView(ui::Button& sender);
  // A line from the pool, else a new one.
  std::shared_ptr<CustomComView> commentCellViewForAtIndex(size_t index);
  void queueReusableCell(const std::shared_ptr<CustomComView>& line);
  size_t commentPoolSizeForTesting() const { return commentCells_.size(); }
  const std::shared_ptr<KRFeedCommentInfo>& commentInfoForTesting() const { return commentInfo_; }

  // The card follows the row's height.
  void layoutSubviews() override;
  bool canBecomeFirstResponder() const override { return true; }
  bool canPerformAction(std::string_view action, const ui::Responder* sender) const override;
  void copyReplyTextAction();

  // Grid answers.
  int numberOfItemsInGridView(ui::GridView& grid) override;
  ui::GridViewCellPtr gridViewCellForItemAtIndex(ui::GridView& grid, int index) override;
  void gridViewDidTapItemAtIndex(ui::GridView& grid, int index) override;
  void gridViewDidTapOnEmptySpace(ui::GridView& grid) override;
  void scrollViewDidScroll(ui::ScrollView&) override {}
  // Link taps of the likes and comment labels.
  void attributedLabelDidSelectLinkWithURL(ui::AttributedLabel& label, const std::string& url) override;
  void attributedLabelDidSelectLinkWithPhoneNumber(ui::AttributedLabel& label, const std::string& number) override;
  // Comment lines.
  void customComViewTextLabelActionFromCell(CustomComView& line) override;
  void customComViewTextLabelCancelledActionFromCell(CustomComView& line) override;
  void customComViewLongPressAction(CustomComView& line) override;

  static constexpr std::string_view kCopyAction = "copyReplyTextAction:";
  static constexpr double kShareLinkClearDelay = 0.15;

  // ---- Outlets ----
  std::shared_ptr<ui::ImageView> bgImageView;
  std::shared_ptr<ui::Button> userAvatarBtn;
  std::shared_ptr<ui::ImageView> userAvatarImageView;
  std::shared_ptr<ui::Label> userNameLabel;
  std::shared_ptr<ui::Label> timeLabel;
  std::shared_ptr<ui::Label> linkTipLabel;
  std::shared_ptr<ui::View> feedInfoContainerView;
  std::shared_ptr<ui::View> activityContainerView;
  std::shared_ptr<ui::Label> activityNameLabel;
  std::shared_ptr<ui::Label> activityTimeLabel;
  std::shared_ptr<ui::Label> activityStateLabel;
  std::shared_ptr<ui::Label> linkTitleLabel;
  std::shared_ptr<KRExpressionLabel> feedTextLabel;
  std::shared_ptr<ui::Button> showMoreButton;
  std::shared_ptr<ui::View> feedImageContainerView;
  std::shared_ptr<ui::GridView> imageGridView;
  std::shared_ptr<ui::View> linkContainerView;
  std::shared_ptr<ui::ImageView> linkImageView;
  std::shared_ptr<KRExpressionLabel> linkNameLabel;
  std::shared_ptr<ui::Label> linkDescLabel;
  std::shared_ptr<ui::Button> shareLinkButton;
  std::shared_ptr<ui::View> likeAndCommentContainerView;
  std::shared_ptr<ui::View> groupContainerView;
  std::shared_ptr<ui::Label> groupTypeLabel;
  std::shared_ptr<ui::Label> groupNameLabel;
  std::shared_ptr<ui::Button> groupContainerButton;
  std::shared_ptr<ui::Label> groupTypeTipLabel;
  std::shared_ptr<ui::View> feedGeoContainerView;
  std::shared_ptr<ui::View> feedGeoAddressView;
  std::shared_ptr<ui::ImageView> feedGeoImageView;
  std::shared_ptr<ui::Label> feedGeoLabel;
  std::shared_ptr<ui::View> activityMemberNumView;
  std::shared_ptr<ui::Label> activityMemberNumLabel;
  std::shared_ptr<ui::Label> likeAndCommentsLabel;
  std::shared_ptr<ui::Button> likeAndCommentsBtn;
  std::shared_ptr<ui::Button> comMoreBtn;
  std::shared_ptr<ui::View> commentContainerView;
  std::shared_ptr<ui::ImageView> likebgImageView;
  std::shared_ptr<ui::View> likeContainerView;
  std::shared_ptr<ui::ImageView> likeIconImageView;
  std::shared_ptr<KRExpressionLabel> likeNamesLabel;
  std::shared_ptr<ui::ImageView> likeSpaceImageView;

 private:
  void awakeFromInterface();
  void fillLikesAndComments(const std::vector<std::shared_ptr<KRFeedLikeInfo>>& likes,
                            const std::vector<std::shared_ptr<KRFeedCommentInfo>>& comments, int64_t likeCount);
  // The comment of a text label shown at `index`, else null.
  std::shared_ptr<KRFeedCommentInfo> shownComment(int index) const;
  CustomComView* lineWithLabel(const ui::AttributedLabel& label) const;
  void sendClickLink(const std::shared_ptr<KRUserInfo>& user);
  template <class F>
  void tell(F&& call);

  std::weak_ptr<FeedTimelineCellDelegate2> delegate_;
  std::shared_ptr<KRFeedInfo> feedInfo_;
  std::vector<std::shared_ptr<CustomComView>> commentCells_;
  std::shared_ptr<KRFeedCommentInfo> commentInfo_;
  // What the last fill showed, for taps.
  std::shared_ptr<KRShareLinkInfo> trainLink_;
  std::vector<std::shared_ptr<KRFeedLikeInfo>> shownLikes_;
  std::vector<std::shared_ptr<KRFeedCommentInfo>> shownComments_;
};

}  // namespace parlix
