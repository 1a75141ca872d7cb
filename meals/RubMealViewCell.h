#pragma once
// One row of both meal invitation lists: the host (avatar, name, gender and
// age, constellation, credit), the invitation's title with its badge, whom it
// invites, when, who pays, where and how far, and its sign-up and comment
// counts, with the postscript below. Made from the interface
// "RubMealViewCell" and reused under that identifier. Nothing is cached: the
// height and the filling each read the invitation from the feed's text.

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/TableViewCell.h"

namespace parlix::ui {
class Button;
class ImageView;
class Label;
}  // namespace parlix::ui

namespace parlix {

class KRExpressionLabel;
class KRFeedInfo;

class RubMealViewCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kInterfaceName = "RubMealViewCell";
  static constexpr std::string_view kReuseIdentifier = "RubMealViewCell";
  static constexpr double kHeight = 210;

  RubMealViewCell();
  std::string className() const override { return "RubMealViewCell"; }

  static std::shared_ptr<RubMealViewCell> make();
  static void registerInterface();

  // The row's height for `feed`.
  static double heightOfCellForFeedInfo(const std::shared_ptr<KRFeedInfo>& feed);

  // The viewer's position, (0, 0) when unknown; set before the feed.
  void setUserCurrentLocation(double latitude, double longitude);
  void setFeedInfo(const std::shared_ptr<KRFeedInfo>& feed);
  const std::shared_ptr<KRFeedInfo>& feedInfo() const { return feedInfo_; }

  // The distance text for `metres`: one decimal below 100 km, whole
  // kilometres (cut) from there.
  static std::string distanceText(double metres);

  // The list handles the taps of these two.
  std::shared_ptr<ui::Button> avatarButton;
  std::shared_ptr<ui::Button> egoButton;

  // ---- views filled by setFeedInfo (the cell's own share adds them here) ----

 private:
  std::shared_ptr<KRFeedInfo> feedInfo_;
  double latitude_ = 0;
  double longitude_ = 0;
};

}  // namespace parlix
