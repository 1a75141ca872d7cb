#pragma once
// What a timeline screen (the friends' tab, a group's timeline, a person's
// feeds, a topic page) lends the row, like and comment machinery it owns: its lists and
// tables, the view things float over, and the few places where screens
// differ. Main thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parlix::ui {
class NavigationController;
class TableView;
class View;
class ViewController;
}  // namespace parlix::ui

namespace parlix {

class KRFeedInfo;

class TimelineHost {
 public:
  using FeedPtr = std::shared_ptr<KRFeedInfo>;
  using FeedList = std::vector<FeedPtr>;

  // One list of the screen with the table that shows it.
  struct Listing {
    std::shared_ptr<ui::TableView> table;
    std::optional<FeedList>* list = nullptr;
  };
  // One record of a feed in a list.
  struct Record {
    std::shared_ptr<ui::TableView> table;
    std::optional<FeedList>* list = nullptr;
    size_t row = 0;
  };

  virtual ~TimelineHost() = default;

  // The screen itself: its view, and held weakly by callbacks.
  virtual ui::ViewController& timelineScreen() = 0;
  virtual std::shared_ptr<ui::NavigationController> timelineNavigationController() const = 0;
  // Where a pushed screen pops back to (the screen, or the page embedding it).
  virtual std::shared_ptr<ui::ViewController> timelineBackScreen() = 0;
  // The table on screen; the list of a table (null: the list on screen).
  virtual std::shared_ptr<ui::TableView> timelineTable() const = 0;
  virtual std::optional<FeedList>* customFeedInfos(const ui::TableView* table) = 0;
  // Every list, in the order a notice looks for its feed.
  virtual std::vector<Listing> timelineListings() = 0;
  // The records a change reported for the feed `id` reaches (screens differ
  // in which copies count).
  virtual std::vector<Record> recordsOf(const std::string& id) = 0;
  // The view the comment bar and its panel live in.
  virtual std::shared_ptr<ui::View> commentBarContainer() = 0;
  // How far the window's bottom lies below the container's bottom.
  virtual double keyboardLift() const { return 0; }
  virtual bool timelineDisappeared() const = 0;
  // The section whose rows are the feeds (a topic page lists its modules first).
  virtual int timelineFeedSection() const { return 0; }
  // Where the photo browser lands on a picture: in the screen's view, moved
  // down by the status bar before iOS 7 (false), or from iOS 7 on (true:
  // the topic page).
  virtual bool timelineLandsBelowStatusBar() const { return false; }

  // ---- Where screens add to the shared behaviour ----
  // The like and comment pop-up is about to open.
  virtual void timelineActionsWillShow() {}
  // A tap on the pop-up's background while no pop-up is shown.
  virtual void timelineActionsBackgroundTapped() {}
  // The comment bar closed by a tap beside it.
  virtual void timelineCommentBarClosed() {}
  // A row was scrolled into view for a new comment.
  virtual void timelineRowScrolledIntoView() {}
  // The keyboard came or went: a drag in progress no longer counts.
  virtual void timelineKeyboardMoved() {}
  // The photo browser flies back onto a row.
  virtual void timelineBrowserWillLand() {}
};

}  // namespace parlix
