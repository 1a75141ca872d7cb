#pragma once
// What the rows of the system conversations share: each is built from its
// layout by name, and a reused row drops the pictures still loading for the
// notice it showed before. Rows with an action button also share the button,
// its activity indicator and their states.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/TableViewCell.h"

namespace parlix {

namespace ui {
class ActivityIndicator;
class Button;
class ImageView;
class Label;
}  // namespace ui

class KRNoticeCell : public ui::TableViewCell {
 public:
  explicit KRNoticeCell(std::string reuseIdentifier)
      : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}
  void prepareForReuse() override;

 protected:
  // The image views whose pictures come through the image loader.
  virtual std::vector<ui::ImageView*> loadingImageViews() const = 0;

  template <class Cell>
  static void registerCell() {
    auto& registry = ui::InterfaceRegistry::shared();
    if (registry.has(Cell::kInterfaceName)) return;
    registry.registerBuilder(std::string(Cell::kInterfaceName), [] { return std::make_shared<Cell>(); });
  }
  template <class Cell>
  static std::shared_ptr<Cell> loadCell() {
    registerCell<Cell>();
    return ui::loadInterface<Cell>(Cell::kInterfaceName);
  }
};

class KRNoticeActionCell : public KRNoticeCell {
 public:
  using KRNoticeCell::KRNoticeCell;

  std::shared_ptr<ui::Button> actionBtn;
  std::shared_ptr<ui::ActivityIndicator> actionIndicator;

  bool bShowAction() const { return bShowAction_; }
  void setBShowAction(bool v);

 protected:
  // The 64x28 button at (246, buttonY) and its indicator 30 pt to the left.
  void makeActionViews(double buttonY);
  // A running indicator disables the button.
  void showActionIndicator(bool v);

 private:
  bool bShowAction_ = false;
};

// A row about a person: the avatar's button, the name and the text beside
// it, and the action with its dealing state.
class KRPersonNoticeCell : public KRNoticeActionCell {
 public:
  using KRNoticeActionCell::KRNoticeActionCell;

  std::shared_ptr<ui::Button> recBtnbg;
  std::shared_ptr<ui::Label> nameLabel;
  std::shared_ptr<ui::Label> desLabel;
  std::optional<std::string> roundAvatarUrl;

  bool bShowDealingAction() const { return bShowDealingAction_; }
  void setBShowDealingAction(bool v);

 protected:
  // The row's height, the avatar's button, the labels and the action views.
  void makePersonViews(double height, double actionY);

 private:
  bool bShowDealingAction_ = false;
};

}  // namespace parlix
