#pragma once
// The row of every settings-style table: a full-width row button (the tap
// area and its pressed colour), a title and, at the right, an arrow, a
// switch, a value label or a small avatar; a "new" badge; separator lines
// that group rows into blocks by the row's place (cellType).
//
// Made from the interface file "ChatSettingCell" and reused under that
// identifier. SettingHeaderCell and SettingInfoCell are the same class from
// their own interface files. The table-row configurator reaches the cell
// through settingCellInterface().

#include <memory>
#include <string>
#include <string_view>

#include "Utils/Views/KRSettingCellInterface.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/TableViewCell.h"

namespace parlix {
namespace ui {
class Button;
class ImageView;
class Label;
class Switch;
}  // namespace ui

class KRBadgeView;

class ChatSettingCell : public ui::TableViewCell, public KRSettingCellInterfaceSource {
 public:
  static constexpr std::string_view kInterfaceName = "ChatSettingCell";
  static constexpr std::string_view kReuseIdentifier = "ChatSettingCell";
  // The mark of a new feature.
  static constexpr std::string_view kNewFeatureMark = "新";
  // Row places.
  static constexpr int kOnlyRow = -1;
  static constexpr int kFirstRow = 0;
  static constexpr int kMiddleRow = 1;
  static constexpr int kLastRow = 2;

  explicit ChatSettingCell(std::string reuseIdentifier = std::string(kReuseIdentifier));
  ~ChatSettingCell() override;
  std::string className() const override { return "ChatSettingCell"; }

  // A separator line as the settings rows draw theirs; other rows of the
  // same tables use it too.
  static std::shared_ptr<ui::ImageView> separatorLine(const ui::Rect& frame);

  // The first top-level view of the interface file.
  static std::shared_ptr<ChatSettingCell> loadFromInterface();
  // Registers "ChatSettingCell", "SettingHeaderCell" and "SettingInfoCell"
  // unless registered.
  static void registerInterfaces();

  // Outlets.
  std::shared_ptr<ui::View> settingContainer;
  std::shared_ptr<ui::Button> SettingBg;
  std::shared_ptr<ui::Label> settingLabel;
  std::shared_ptr<ui::ImageView> settingDisClosure;
  std::shared_ptr<ui::Switch> settingSwitch;
  std::shared_ptr<ui::Label> cellRightLabel;
  std::shared_ptr<KRBadgeView> featureIcon;
  std::shared_ptr<ui::ImageView> cellRightAvatar;
  std::shared_ptr<ui::ImageView> topSep;
  std::shared_ptr<ui::ImageView> botSep;
  std::shared_ptr<ui::Button> hSettingBg;
  std::shared_ptr<ui::ImageView> avatarImg;
  std::shared_ptr<ui::Label> nameLabel;
  std::shared_ptr<ui::Label> uidLabel;

  int cellType() const { return cellType_; }
  // The row button becomes 340 x 50 at its origin, the right label 20 high.
  void setCellType(int type);
  // The row button takes the rectangle's origin and height, 340 wide.
  void setCellType(int type, const ui::Rect& frame);
  // Separator lines by place and the pressed colour by system look.
  void resetBg(int type);

  bool bShowSwitch() const { return bShowSwitch_; }
  // Only the switch at the right, and the row ignores taps (or the arrow,
  // and the row takes taps).
  void setBShowSwitch(bool show);
  bool bHideRightCtl() const { return bHideRightCtl_; }
  void setBHideRightCtl(bool hide);
  bool bHideAll() const { return bHideAll_; }
  void setBHideAll(bool hide);
  bool bShowNewFeature() const { return bShowNewFeature_; }
  void setBShowNewFeature(bool show);

  KRSettingCellInterface& settingCellInterface() override;

 private:
  class SettingInterface;
  std::unique_ptr<SettingInterface> settingInterface_;
  bool bShowSwitch_ = false;
  int cellType_ = 0;
  bool bHideAll_ = false;
  bool bHideRightCtl_ = false;
  bool bShowNewFeature_ = false;
};

// The profile header row of the settings screen.
class SettingHeaderCell : public ChatSettingCell {
 public:
  static constexpr std::string_view kInterfaceName = "SettingHeaderCell";
  using ChatSettingCell::ChatSettingCell;
  std::string className() const override { return "SettingHeaderCell"; }
};

class SettingInfoCell : public ChatSettingCell {
 public:
  static constexpr std::string_view kInterfaceName = "SettingInfoCell";
  using ChatSettingCell::ChatSettingCell;
  std::string className() const override { return "SettingInfoCell"; }
};

}  // namespace parlix
