#pragma once
// The row of a greeting: avatar, name, text, the action button with its
// indicator, and a separator.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/TableViewCell.h"

namespace parlix {

class KRRoundImageView;
namespace ui {
class ActivityIndicator;
class Button;
class ImageView;
class Label;
}  // namespace ui

class KRStrangerCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kInterfaceName = "KRStrangerCell";
  explicit KRStrangerCell(std::string reuseIdentifier = std::string(kInterfaceName));
  std::string className() const override { return "KRStrangerCell"; }
  static void registerInterface();
  static std::shared_ptr<KRStrangerCell> loadFromInterface();
  // Drops the pictures still loading for the notice the row showed before.
  void prepareForReuse() override;

  std::shared_ptr<ui::Button> recBtnbg;
  std::shared_ptr<ui::ImageView> roundAvatar;
  std::shared_ptr<ui::ImageView> sepline;
  std::shared_ptr<ui::Label> nameLabel;
  std::shared_ptr<ui::Label> desLabel;
  std::shared_ptr<ui::Button> actionBtn;
  std::shared_ptr<ui::ActivityIndicator> actionIndicator;
  std::optional<std::string> roundAvatarUrl;

  bool bShowAction() const { return bShowAction_; }
  void setBShowAction(bool v);
  bool bShowDealingAction() const { return bShowDealingAction_; }
  void setBShowDealingAction(bool v);

 private:
  bool bShowAction_ = false;
  bool bShowDealingAction_ = false;
};

}  // namespace parlix
