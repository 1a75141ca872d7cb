#pragma once
// The row of a greeting: avatar, name, text, the action button with its
// indicator, and a separator.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Views/KRNoticeCell.h"

namespace parlix {

namespace ui {
class ImageView;
}  // namespace ui

class KRStrangerCell : public KRPersonNoticeCell {
 public:
  static constexpr std::string_view kInterfaceName = "KRStrangerCell";
  explicit KRStrangerCell(std::string reuseIdentifier = std::string(kInterfaceName));
  std::string className() const override { return "KRStrangerCell"; }
  static void registerInterface();
  static std::shared_ptr<KRStrangerCell> loadFromInterface();

  std::shared_ptr<ui::ImageView> roundAvatar;
  std::shared_ptr<ui::ImageView> sepline;

 protected:
  std::vector<ui::ImageView*> loadingImageViews() const override;
};

}  // namespace parlix
