#pragma once
// What the feed rows of a timeline ask of their screen, shared by every
// timeline: the feed of a tapped cell, expanding and collapsing a row,
// shared links, the photo browser over a feed's pictures (its data source),
// and keeping every record of a feed in step with what the detail screen and
// the notices of "my messages" report. Owned by its screen (the host), which
// outlives it. Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "media/Feeds/TimelineHost.h"
#include "media/KRVTPhotoBrowser.h"
#include "platform/ui/TableView.h"

namespace parlix {

class FeedTimelineCell2;
class KRFeedCommentInfo;
class KRFeedLikeInfo;
class KRMsgItemInfo;

class TimelineRows : public KRVTPhotoBrowserDataSource {
 public:
  using FeedPtr = TimelineHost::FeedPtr;
  using FeedList = TimelineHost::FeedList;

  static constexpr std::string_view kUnsupportedLinkTitle = "温馨提示!";
  static constexpr std::string_view kUnsupportedLinkMessage = "此版本不支持的格式，是否要下载新版本？";
  // Where the picture of a row scrolled back for the browser's flight sits.
  static constexpr double kPictureLift = 120;

  explicit TimelineRows(TimelineHost& host) : host_(host) {}
  TimelineRows(const TimelineRows&) = delete;
  TimelineRows& operator=(const TimelineRows&) = delete;

  // The feed the pop-up, the comment bar, a reply, a delete or the browser acts on.
  FeedPtr selectedFeedInfo;
  // Pages of the photo browser: the picture (URL text, or a local picture of
  // a feed still being published) and its feed.
  struct BrowserPhoto {
    std::optional<std::string> url;
    ui::ImagePtr image;
    FeedPtr feedInfo;
  };
  std::vector<BrowserPhoto> browserPhotos;

  // A page of a timeline reply: the feeds of "result" → "group_statuses" in
  // reply order and "next_cursor" (0 when absent). A page whose list is not a
  // list or whose cursor is not a number is no page. The meal list names its
  // two keys otherwise.
  struct Page {
    FeedList feeds;
    int64_t cursor = 0;
  };
  static std::optional<Page> pageOf(const nlohmann::json& reply, std::string_view listKey = "group_statuses",
                                    std::string_view cursorKey = "next_cursor");

  static FeedPtr feedAt(std::optional<FeedList>* list, int row);
  // A feed being published goes directly below the pinned rows.
  static void insertBelowPinned(FeedList& list, const FeedPtr& feed);
  // A feed row's height, measured again only when the record changed in a
  // way that moves it (its text, pictures, likes, comments or flags).
  double rowHeight(const FeedPtr& feed, bool groupLinks, bool likeLabelHidden);
  // A feed row's cell, reused when the table has one: the group line shown
  // or not, the like-and-comment summary hidden or not.
  ui::TableViewCellPtr feedCell(ui::TableView& table, const FeedPtr& feed, bool groupLinks, bool likeLabelHidden);
  // Selecting a row: nothing for a feed still being published or while
  // another screen is on top (the browser's tap); a shared through-train
  // link opens its page (unless linksOpenTheirPage is false: the topic page
  // opens every feed's detail), any other feed its detail with the screen
  // as delegate.
  void openFeed(ui::TableView& table, const ui::IndexPath& indexPath, bool showGroupEntry,
                bool linksOpenTheirPage = true);
  // The feed of a cell's row in the list on screen; null for a cell without a row.
  FeedPtr feedOfCell(FeedTimelineCell2& cell);
  // Expands or collapses a row's text or comments; a collapsed row keeps its
  // bottom edge (and the rows below) where they were on screen.
  void toggleRowFlag(FeedTimelineCell2& cell, bool comments);
  // A shared link of type "share" opens its page; any other asks for a newer version.
  void openShareLink(FeedTimelineCell2& cell);
  // A picture of a row: the browser over that feed's pictures, on the one tapped.
  void openPictures(FeedTimelineCell2& cell, int imageIndex);

  // Photo browser.
  int numberOfPhotosInPhotoBrowser(KRVTPhotoBrowser& browser) override;
  std::shared_ptr<VTPhoto> photoBrowserPhotoAtIndex(KRVTPhotoBrowser& browser, int index) override;
  ui::Rect goalFrameForIndex(int index) override;
  ui::ImagePtr performImageForIndex(int index) override;
  std::optional<std::vector<std::string>> actionSheetTitlesInPhotoBrowser(KRVTPhotoBrowser& browser) override;
  void photoBrowserActionSheetAtIndex(KRVTPhotoBrowser& browser, int buttonIndex, const ui::ImagePtr& image,
                                      std::function<void(const std::optional<base::Error>&)> completion) override;

  // Detail reports: every record the host counts takes the change.
  void feedDeleted(const FeedPtr& feed);
  void commentChanged(const FeedPtr& feed, const std::shared_ptr<KRFeedCommentInfo>& comment, bool add);
  void likeChanged(const FeedPtr& feed, const std::shared_ptr<KRFeedLikeInfo>& like, bool add);
  // Redraws the rows of every list that hold this very record.
  void reloadRowsOfRecord(const FeedPtr& feed);
  // A like or comment notice of "my messages" copied into the listed feed (the
  // first list holding it); duplicates and other notices change nothing.
  void feedMsgAddMendaciousFrom(const std::shared_ptr<KRMsgItemInfo>& message);

 private:
  // What a row's height depends on, cheaply compared.
  struct HeightKey {
    size_t text = 0, address = 0, pictures = 0, localPictures = 0, likes = 0, comments = 0;
    // A like put in or taken out at either end may change the names shown.
    const void* firstLike = nullptr;
    const void* lastLike = nullptr;
    const void* lastComment = nullptr;
    int32_t likeCount = 0, commentCount = 0, fflag = 0;
    bool expanded = false, moreComments = false, groupLinks = false, likeLabelHidden = false;
    bool operator==(const HeightKey&) const = default;
  };
  struct Height {
    std::weak_ptr<KRFeedInfo> record;
    HeightKey key;
    double height = 0;
  };
  static HeightKey heightKeyOf(const KRFeedInfo& feed, bool groupLinks, bool likeLabelHidden);
  TimelineHost& host_;
  // By record, held weakly: a record gone from every list drops out.
  std::unordered_map<const KRFeedInfo*, Height> heights_;
  size_t heightsAtLastSweep_ = 0;
};

}  // namespace parlix
