#pragma once
// The closing row of the joined-groups list: room under the last card.

#include <string>
#include <string_view>

#include "platform/ui/TableViewCell.h"

namespace parlix {

class JoinedFootCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kIdentifier = "JoinedFootCell";
  static constexpr double kHeight = 10;

  explicit JoinedFootCell(std::string reuseIdentifier = std::string(kIdentifier));
  std::string className() const override { return "JoinedFootCell"; }
};

}  // namespace parlix
