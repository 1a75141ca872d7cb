#pragma once
// A pinned feed's text as a one-line row (42 high) of the friends'
// timeline, which sets the label's text. Made from the interface
// "AnnouncementFeedCell" and reused under that identifier.

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/TableViewCell.h"

namespace parlix {

class KRExpressionLabel;

class AnnouncementFeedCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kInterfaceName = "AnnouncementFeedCell";
  static constexpr std::string_view kReuseIdentifier = "AnnouncementFeedCell";
  static constexpr double kHeight = 42;

  AnnouncementFeedCell();
  std::string className() const override { return "AnnouncementFeedCell"; }

  static std::shared_ptr<AnnouncementFeedCell> make();
  static void registerInterface();

  std::shared_ptr<KRExpressionLabel> anouncementTextLabel;
};

}  // namespace parlix
