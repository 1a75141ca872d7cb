#pragma once
// The flight of a new feed's pictures. The composer shows it in the window as
// it leaves: a black, touch-blocking backdrop with the pictures in a grid where
// the composer's grid was. Once a timeline shows the new feed (its table-scroll
// notification) or after 5 s at the latest, the grid flies to the picture
// area of the feed's first row, the flight's end is posted and the view goes.
// Main thread only.

#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace parlix::ui {
class GridView;
class Image;
}  // namespace parlix::ui

namespace parlix {

class KRFeedInfo;

class FeedTransitView : public ui::View {
 public:
  // The fallback start, seconds after showing.
  static constexpr double kStartFallback = 5;
  static constexpr double kFlightDuration = 0.6;

  // initWithFrame: black and opaque.
  static std::shared_ptr<FeedTransitView> make(const ui::Rect& frame);
  explicit FeedTransitView(const ui::Rect& frame);
  ~FeedTransitView() override;
  std::string className() const override { return "FeedTransitView"; }

  // The pictures to fly, in order (copies no wider than 300).
  std::vector<std::shared_ptr<ui::Image>> images;
  // The new feed: where its pictures will stand in a timeline row.
  std::shared_ptr<KRFeedInfo> feedInfo;

  // Shows the view over the window from `view`'s place (none: an empty
  // place) and schedules the flight.
  void showFromView(const std::shared_ptr<ui::View>& view);
  // The table-scroll notification's observer: starts the flight once.
  void beginSendAnimation();
  // The flight.
  void send();
  void dismiss(bool animated);

  bool isSend() const { return isSend_; }
  const ui::Rect& originRect() const { return originRect_; }
  const std::shared_ptr<ui::GridView>& gridView() const { return gridView_; }

 private:
  std::shared_ptr<ui::GridView> gridView_;
  ui::Rect originRect_;
  bool isSend_ = false;
};

}  // namespace parlix
