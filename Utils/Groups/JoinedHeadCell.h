#pragma once
// A plain section head of the joined-groups list; the list writes its text.

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/TableViewCell.h"

namespace parlix::ui {
class Label;
}

namespace parlix {

class JoinedHeadCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kIdentifier = "JoinedHeadCell";
  static constexpr double kHeight = 30;

  explicit JoinedHeadCell(std::string reuseIdentifier = std::string(kIdentifier));
  std::string className() const override { return "JoinedHeadCell"; }

  std::shared_ptr<ui::Label> headLabel;
};

}  // namespace parlix
