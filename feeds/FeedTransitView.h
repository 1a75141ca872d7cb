#pragma once
// The flight of a new feed's pictures. The composer shows it in the window as
// it leaves: a black, touch-blocking backdrop with the pictures in a grid where
// the composer's grid was. Once a timeline shows the new feed (its table-scroll
// notification) or after 5 s at the latest, the grid flies to the picture
// area of the feed's first row, the flight's end is posted and the view goes.
// The window takes touches again at dismissal, and also when the view is
// released without flying. Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/GridView.h"
#include "platform/ui/View.h"

namespace parlix::ui {
class Image;
class Window;
}  // namespace parlix::ui

namespace parlix {

class KRFeedInfo;

class FeedTransitView : public ui::View, public ui::GridViewDataSource {
 public:
  // The fallback start, seconds after showing.
  static constexpr double kStartFallback = 5;
  static constexpr double kFlightDuration = 0.6;
  static constexpr double kDismissDuration = 0.3;
  static constexpr double kQuickDismissDuration = 0.01;
  static constexpr double kItemSide = 70;
  static constexpr double kItemSpacing = 7;
  static constexpr double kFlyingItemSpacing = 9;
  static constexpr double kGridLeftInset = 10;
  // Grid rows before the flight: the first 80 high, each further one 78.
  static constexpr double kFirstRowHeight = 80;
  static constexpr double kRowStep = 78;
  // The grid's move into the row, and each cell's move within the grid.
  static constexpr double kGridShiftX = 44;
  static constexpr double kCellShiftX = 78;
  // One picture's side in the row.
  static constexpr double kSinglePictureSide = 150;
  static constexpr double kSmallPictureSide = 75;
  static constexpr double kMinPictureSide = 50;
  static constexpr double kGridPictureSide = 75;

  // initWithFrame: black and opaque.
  static std::shared_ptr<FeedTransitView> make(const ui::Rect& frame);
  explicit FeedTransitView(const ui::Rect& frame);
  ~FeedTransitView() override;
  std::string className() const override { return "FeedTransitView"; }

  // The pictures to fly, in order (copies no wider than 300).
  std::vector<std::shared_ptr<ui::Image>> images;
  // The new feed: where its pictures will stand in a timeline row.
  std::shared_ptr<KRFeedInfo> feedInfo;

  // Shows the view over the key window from `view`'s place (none, or a view
  // outside any tree: an empty place) and schedules the flight.
  void showFromView(const std::shared_ptr<ui::View>& view);
  // The table-scroll notification's observer: starts the flight once.
  void beginSendAnimation();
  // The flight.
  void send();
  void dismiss(bool animated);

  bool isSend() const { return isSend_; }
  const ui::Rect& originRect() const { return originRect_; }
  const std::shared_ptr<ui::GridView>& gridView() const { return gridView_; }

  // The size one picture flies at.
  static ui::Size flightSizeOfPicture(const std::shared_ptr<ui::Image>& image);

  // Grid data source.
  int numberOfItemsInGridView(ui::GridView& gridView) override;
  ui::GridViewCellPtr gridViewCellForItemAtIndex(ui::GridView& gridView, int index) override;
  bool gridViewCanDeleteItemAtIndex(ui::GridView& gridView, int index) override;

 private:
  // Gives the window its touches back (once).
  void unblockWindow();

  std::shared_ptr<ui::GridView> gridView_;
  ui::Rect originRect_;
  bool isSend_ = false;
  uint64_t observation_ = 0;
  std::weak_ptr<ui::Window> window_;
  bool blocking_ = false;
};

}  // namespace parlix
