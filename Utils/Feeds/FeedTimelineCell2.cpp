// The row's class operations: heights, picture sizes, comment texts and the
// choice of the comments and likers shown. They create no views: every text
// is measured once per call on the shared measuring label, whose parsing,
// detector and picture-size settings are put back after each measure.
#include "Utils/Feeds/FeedTimelineCell2.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <list>
#include <unordered_map>

#include "Engine/Model/KRRecordValues.h"
#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRActivityInfo.h"
#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Engine/Model/KRShareLinkInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRTextFormat.h"
#include "Utils/Text/KRSharedMeasureScope.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"

namespace parlix {

namespace feed_timeline_cell2 {

using record::isEmpty;

// The shared label's measure, also of a text with its name links.
class MeasureScope : public KRSharedMeasureScope {
 public:
  using KRSharedMeasureScope::height;
  // The text goes in before its links, since their ranges point into it. The using line above
  // keeps the inherited height() callable, which this overload would otherwise hide.
  double height(const FeedTimelineCell2::LinkedText& text, double fontSize, double width) {
    label().setFont(ui::Font::systemFont(fontSize));
    label().setText(text.text);
    for (const auto& [range, uid] : text.links) label().addLinkToURL(uid, range);
    return fit(width);
  }
};

// What the row shows of a feed, parsed once per call.
struct FeedKind {
  bool activity = false;
  std::shared_ptr<KRShareLinkInfo> link;  // shared links, through-train included
  bool train = false;
  std::shared_ptr<KRActivityInfo> activityInfo;
};

// Sets at most one of activity and link, and train only along with link.
FeedKind kindOf(const KRFeedInfo& feed) {
  FeedKind kind;
  if (feed.fflag == KRFeedInfo::kFlagActivity) {
    kind.activity = true;
    kind.activityInfo = std::make_shared<KRActivityInfo>();
    kind.activityInfo->setActivityByString(feed.text.value_or(""));
  } else if (feed.fflag == KRFeedInfo::kFlagShareLink) {
    kind.link = std::make_shared<KRShareLinkInfo>();
    kind.link->setShareInfoByText(feed.text.value_or(""));
    kind.train = kind.link->linkType && *kind.link->linkType == FeedTimelineCell2::kLinkTypeTrain;
  }
  return kind;
}

// train is asked before link because a through-train feed has both set.
std::string shownText(const KRFeedInfo& feed, const FeedKind& kind) {
  if (kind.activity) return kind.activityInfo->text.value_or("");
  if (kind.train) return kind.link->sourceContent.value_or("");
  if (kind.link) return kind.link->shareDesc.value_or("");
  return feed.text.value_or("");
}

size_t sourceImageCount(const KRShareLinkInfo& link) {
  return link.sourceImgs.is_array() ? link.sourceImgs.size() : 0;
}

bool isPublishing(const KRFeedInfo& feed) { return isEmpty(feed.feedId); }

// Until the feed has an id its pictures are the local buffers; afterwards they are counted by
// their ids.
size_t plainPictureCount(const KRFeedInfo& feed) {
  if (isPublishing(feed)) return feed.images.size();
  return feed.picIds ? feed.picIds->size() : 0;
}

// The text block's height before the place: 196 until expanded.
double textBlockHeight(const KRFeedInfo& feed, const std::string& text, double h) {
  // Text under the fold height takes 26 more than it measures, so 40 gives 66. Past the fold the
  // allowance is 66 instead of 26, whether the text is expanded or not.
  if (h > FeedTimelineCell2::kFoldedTextHeight) return feed.bExpand ? h + 66 : FeedTimelineCell2::kFoldedTextHeight + 66;
  return text.empty() ? 26 : h + 26;
}

// Decoded local pictures by record. The publishing queue holds a record for
// a short while; an entry is checked against the record's buffers, so a new
// record at a freed address decodes again, and only the latest few stay.
struct LocalImagesEntry {
  std::vector<std::pair<const uint8_t*, size_t>> buffers;
  std::vector<std::shared_ptr<ui::Image>> images;
};
constexpr size_t kLocalImagesKept = 8;

std::vector<std::pair<const uint8_t*, size_t>> buffersOf(const KRFeedInfo& feed) {
  std::vector<std::pair<const uint8_t*, size_t>> out;
  out.reserve(feed.images.size());
  for (const auto& data : feed.images) out.emplace_back(data.data(), data.size());
  return out;
}

}  // namespace feed_timeline_cell2

using namespace feed_timeline_cell2;

// Hands out a reference into a static list without a lock, so calls belong on one thread and the
// reference must not be kept: a later call can drop the entry.
const std::vector<std::shared_ptr<ui::Image>>& FeedTimelineCell2::localImagesOf(const KRFeedInfo& feed) {
  static std::list<std::pair<const KRFeedInfo*, LocalImagesEntry>> cache;
  auto buffers = buffersOf(feed);
  for (auto it = cache.begin(); it != cache.end(); ++it) {
    if (it->first != &feed) continue;
    if (it->second.buffers == buffers) {
      // Moves the entry to the front without copying it, so the one used longest ago ends up at
      // the back.
      cache.splice(cache.begin(), cache, it);
      return cache.front().second.images;
    }
    // The same address with other buffers means the entry is out of date. The loop stops here
    // because the iterator is gone and a record has at most one entry.
    cache.erase(it);
    break;
  }
  LocalImagesEntry entry;
  entry.buffers = std::move(buffers);
  for (const auto& data : feed.images) {
    auto image = ui::Image::fromData(data);
    if (!image) PLX_LOG_WARN("a local feed picture of {} bytes does not decode", data.size());
    // A picture that does not decode still adds a null, which keeps the positions equal to those
    // in feed.images.
    entry.images.push_back(std::move(image));
  }
  cache.emplace_front(&feed, std::move(entry));
  // At nine entries the one at the back goes, never the one just added at the front.
  if (cache.size() > kLocalImagesKept) cache.pop_back();
  return cache.front().second.images;
}

int FeedTimelineCell2::shownCount() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return kDefaultShownCount;
  const auto& config = engine->globalDefaultConfig();
  const auto* variables = base::json::find(config, kConfigVariables);
  // With no variables this is 0, and anything below 1 falls back to the default.
  int n = variables ? base::json::intForKey(*variables, kConfigShownCount) : 0;
  return n < 1 ? kDefaultShownCount : n;
}

std::vector<std::shared_ptr<KRFeedLikeInfo>> FeedTimelineCell2::shownLikes(
    const std::vector<std::shared_ptr<KRFeedLikeInfo>>& likes) {
  const size_t n = size_t(shownCount());
  if (likes.size() <= n) return likes;
  return {likes.begin(), likes.begin() + long(n)};
}

ui::Size FeedTimelineCell2::disposePicSize(ui::Size size) {
  double w = std::trunc(size.width), h = std::trunc(size.height);
  // A size with a zero side, such as that of a picture that did not decode, gets the full square.
  if (w == 0 || h == 0) return {kSinglePictureSide, kSinglePictureSide};
  bool wide = w >= h;
  // e compares the longer side with the allowed one. A picture twice as wide as allowed gives 2,
  // and both sides are halved, which keeps its shape.
  double e = (wide ? w : h) / kSinglePictureSide;
  if (e <= 1) {
    w *= e;
    h *= e;
  } else {
    w /= e;
    h /= e;
  }
  // A hair under a whole number after the division is that number.
  w = std::trunc(w + 1e-9);
  h = std::trunc(h + 1e-9);
  // Only the longer side needs the cap. The minimum below can widen a very narrow picture beyond
  // its true proportions.
  if (wide) w = std::min(w, kSinglePictureSide);
  else h = std::min(h, kSinglePictureSide);
  return {std::max(w, kMinPictureSide), std::max(h, kMinPictureSide)};
}

std::string FeedTimelineCell2::singlePicUrl(std::string_view picId, ui::Size size) {
  const ui::Size shown = disposePicSize(size);
  return KRCommonUtils::getPicUrlWithPicId(picId, int(2 * std::max(shown.width, shown.height))).value_or("");
}

double FeedTimelineCell2::gridHeight(size_t k, double single) {
  switch (k) {
    case 0: return 0;
    case 1: return single;
    case 2:
    case 3: return kTileSide;
    case 4: return 2 * kTileSide + kTileSpacing;
    case 9: return 3 * kTileSide + 2 * kTileSpacing;
    // Rows of three, rounded up: k = 5 gives 7 / 3 = 2 rows, k = 7 gives 3. The last row has no
    // gap below it, hence the one spacing taken off.
    default: return static_cast<double>((k + 2) / 3) * (kTileSide + kTileSpacing) - kTileSpacing;
  }
}

std::shared_ptr<KRShareLinkInfo> FeedTimelineCell2::getShareFeedInfo(const KRFeedInfo& feed) {
  if (feed.fflag != KRFeedInfo::kFlagShareLink) return nullptr;
  auto link = std::make_shared<KRShareLinkInfo>();
  link->setShareInfoByText(feed.text.value_or(""));
  if (!link->linkType || *link->linkType != kLinkTypeTrain) return nullptr;
  return link;
}

// True for through-train links alone; an ordinary shared link answers false.
bool FeedTimelineCell2::isShareLinkTypeFeed(const KRFeedInfo& feed) { return getShareFeedInfo(feed) != nullptr; }

FeedTimelineCell2::LinkedText FeedTimelineCell2::likeNamesText(
    const std::vector<std::shared_ptr<KRFeedLikeInfo>>& likes, int64_t likeCount) {
  LinkedText out;
  out.text = kLikeIconRoom;
  // Offsets count UTF-16 units, as the links' ranges do, and not the bytes of the string.
  size_t at = base::text::length16(kLikeIconRoom);
  for (size_t i = 0; i < likes.size(); ++i) {
    const auto& like = likes[i];
    std::string name;
    std::string uid;
    if (like && like->userInfo) {
      name = like->userInfo->nickName().value_or("");
      uid = like->userInfo->uid.value_or("");
    }
    size_t length = base::text::length16(name);
    if (length > 0) out.links.push_back({ui::TextRange{at, length}, uid});
    out.text += name;
    // The 1 stands for the separator, which has to stay one unit long. After a name of 3 units at
    // offset p, the next begins at p + 4.
    at += length + 1;
    if (i + 1 < likes.size()) out.text += kNameSeparator;
  }
  // The names shown can be fewer than the likes there are; the total is then added after them.
  if (likeCount > int64_t(likes.size())) out.text += KRTextFormat::withNumbers(kMoreLikers, {likeCount});
  return out;
}

// Null means the comment is no reply. The user is built anew from the raw dictionary at each call.
std::shared_ptr<KRUserInfo> FeedTimelineCell2::repliedUserOf(const KRFeedCommentInfo& comment) {
  const auto* reply = base::json::find(comment.commentInfoByDic, "reply");
  if (!reply || !reply->is_object()) return nullptr;
  auto user = std::make_shared<KRUserInfo>();
  user->setUserInfoByJsonDic(base::json::dictForKey(*reply, "user"));
  return user;
}

FeedTimelineCell2::LinkedText FeedTimelineCell2::commentText(KRFeedCommentInfo& comment) {
  LinkedText out;
  std::string name = comment.userInfo ? comment.userInfo->nickName().value_or("") : std::string();
  std::string uid = comment.userInfo ? comment.userInfo->uid.value_or("") : std::string();
  size_t nameLength = base::text::length16(name);
  out.links.push_back({ui::TextRange{0, nameLength}, uid});
  if (auto replied = repliedUserOf(comment)) {
    std::string other = replied->nickName().value_or("");
    out.text = name + std::string(kReplyWord) + other + ": " + comment.text.value_or("");
    // With a name of 2 units, the second link starts at 2 plus the length of the reply word.
    out.links.push_back({ui::TextRange{nameLength + base::text::length16(kReplyWord), base::text::length16(other)},
                         replied->uid.value_or("")});
  } else {
    out.text = name + ": " + comment.text.value_or("");
  }
  return out;
}

std::string FeedTimelineCell2::getCommentTextByCommentInfo(KRFeedCommentInfo& comment) {
  return commentText(comment).text;
}

// Adds up the row from its parts: the box for pictures or link, the text, likes, comments and
// fixed gaps. What the list may hide is taken off by the overload below, so this is the height
// with group links and summary shown.
double FeedTimelineCell2::heightOfCellForFeedInfo(KRFeedInfo& feed) {
  FeedKind kind = kindOf(feed);
  double box = 0;
  if (kind.activity) {
    box = 54;
  } else if (kind.train) {
    bool noContent = isEmpty(kind.link->sourceContent);
    // With description and content but no picture this comes to 31 - 5 = 26.
    box = isEmpty(kind.link->shareDesc) ? 11 : (noContent ? 33 : 31);
    size_t m = sourceImageCount(*kind.link);
    if (m == 0) {
      box -= 5;
    } else {
      box += gridHeight(m, kSinglePictureSide);
      if (noContent) box -= 16;
    }
  } else if (kind.link) {
    bool withImage = !isEmpty(kind.link->imageUrl) || kind.link->linkType == std::string(KRShareLinkInfo::kLinkActivity) ||
                     kind.link->linkType == std::string(KRShareLinkInfo::kLinkRubMeal);
    box = withImage ? 69 : 47;
    if (isEmpty(kind.link->shareDesc)) box -= 16;
  } else {
    size_t n = plainPictureCount(feed);
    if (n == 0) {
      box = 6;
    } else {
      double single = 0;
      if (n == 1) {
        ui::Size size{feed.picSize().width, feed.picSize().height};
        // An unpublished feed's picture size is taken from the decoded picture; if that failed, 0
        // by 0 leads to the full square.
        if (isPublishing(feed)) {
          const auto& images = localImagesOf(feed);
          size = images.empty() || !images.front() ? ui::Size{0, 0} : images.front()->size();
        }
        single = disposePicSize(size).height;
      }
      box = 11 + gridHeight(n, single);
      if (isEmpty(feed.text) && isEmpty(feed.address)) box -= 16;
    }
  }

  MeasureScope measure;
  std::string text = shownText(feed, kind);
  double textHeight = 26;
  if (!text.empty()) {
    measure.label().setNotParseExpression(false);
    textHeight = textBlockHeight(feed, text, measure.height(text, kTextFontSize, kTextWidth));
  }
  if (!isEmpty(feed.address) || kind.activity) textHeight += 20;

  double likes = 0;
  // An activity's likes are the people who joined, so no line of names is measured for it.
  if (!kind.activity && feed.likes()) {
    auto shown = shownLikes(*feed.likes());
    if (!shown.empty()) {
      // Nicknames are taken as they stand: no expression tags, nothing detected as a link.
      measure.label().setNotParseExpression(true);
      measure.label().setDataDetectorTypes(ui::kDataDetectorNone);
      likes = measure.height(likeNamesText(shown, feed.likeCount), kCommentFontSize, kCommentWidth) + 12;
    }
  }

  double comments = 0;
  size_t commentLines = 0;
  if (feed.comments()) {
    auto shown = subarrayWithOldArray(*feed.comments());
    // Comments may contain expressions, so parsing goes on again after the names.
    measure.label().setNotParseExpression(false);
    for (const auto& comment : shown) {
      if (!comment) continue;
      comments += measure.height(commentText(*comment), kCommentFontSize, kCommentWidth) + 6;
      ++commentLines;
    }
  }
  double extra = commentLines > 0 ? 8 : (likes > 0 ? 6 : 0);
  // A plain feed without text, pictures, place, likes or comments comes to 6 + 5 + 42 + 23 + 28 +
  // 8 = 112.
  return box + 5 + std::max(42.0, textHeight) + 23 + 28 + likes + comments + extra + 8;
}

double FeedTimelineCell2::heightOfCellForFeedInfo(KRFeedInfo& feed, bool groupLinks, bool likeLabelHidden) {
  double height = heightOfCellForFeedInfo(feed);
  // Starting from the bare 112 above: with group links and no counts the row is 97, without group
  // links 86, as the 15 comes off only when something else stands above.
  if (!groupLinks) height -= 26;
  bool activity = feed.fflag == KRFeedInfo::kFlagActivity;
  // An activity with comments keeps its "%d评" line even when the list
  // hides the summary, as the row does.
  bool noSummary = activity ? feed.commentCount < 1
                            : likeLabelHidden || (feed.likeCount < 1 && feed.commentCount < 1);
  bool somethingAbove = groupLinks || !isEmpty(feed.address) || activity;
  if (noSummary && somethingAbove) height -= 15;
  return height;
}

ui::Point FeedTimelineCell2::pointOfFeedImageContainerViewForFeedInfo(KRFeedInfo& feed) {
  FeedKind kind = kindOf(feed);
  std::string text = shownText(feed, kind);
  double h = 0;
  if (!text.empty()) {
    MeasureScope measure;
    measure.label().setNotParseExpression(false);
    h = measure.height(text, kTextFontSize, kTextWidth);
  }
  // Without text or local pictures y is 42 + 11 + 8 = 61 before the status bar is considered;
  // local pictures without text give 42 - 5 + 8 = 45.
  double y = std::max(42.0, std::trunc(textBlockHeight(feed, text, h)));
  y += !feed.images.empty() && isEmpty(feed.text) ? -5 : 11;
  y += 8;
  if (KRCommonUtils::isUpperSDK()) y -= utils::KRUIUtils::getStatusBarHeight();
  return {55, y};
}

}  // namespace parlix
