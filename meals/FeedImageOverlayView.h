#pragma once
// What the photo browser shows over the foot of an invitation's picture: the
// invitation's text and its counts of applicants and comments. A tap on it
// is taken here, so it does not close the browser. Main thread.

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/View.h"

namespace parlix::ui {
class Label;
}  // namespace parlix::ui

namespace parlix {

class FeedImageOverlayView : public ui::View {
 public:
  static constexpr std::string_view kInterfaceName = "FeedImageOverlayView";
  static constexpr double kHeight = 64;
  static std::shared_ptr<FeedImageOverlayView> make();
  FeedImageOverlayView();
  std::string className() const override { return "FeedImageOverlayView"; }

  std::shared_ptr<ui::Label> textLabel;
  std::shared_ptr<ui::Label> likeLabel;
  std::shared_ptr<ui::Label> commentsLabel;
};

}  // namespace parlix
