#pragma once
// What the table-row configurator (KRCellCommonCfg) needs of a settings
// cell, and how a cell whose views are plain members provides it.

#include <memory>

#include "platform/ui/Geometry.h"

namespace parlix::ui {
class ImageView;
class Label;
class Switch;
class TableViewCell;
class View;
}  // namespace parlix::ui

namespace parlix {

// What the configurator needs of a settings cell.
class KRSettingCellInterface {
 public:
  virtual ~KRSettingCellInterface() = default;
  // Also hides the right label and the right picture, and shows either the
  // switch or the disclosure mark.
  virtual void setBShowSwitch(bool show) = 0;
  virtual bool bShowSwitch() const = 0;
  virtual std::shared_ptr<ui::Label> settingLabel() const = 0;
  virtual std::shared_ptr<ui::Label> cellRightLabel() const = 0;
  virtual std::shared_ptr<ui::ImageView> cellRightAvatar() const = 0;
  virtual std::shared_ptr<ui::Switch> settingSwitch() const = 0;
  virtual std::shared_ptr<ui::View> settingContainer() const = 0;
  virtual std::shared_ptr<ui::View> SettingBg() const = 0;
  // -1 a row alone, 0 the first, 1 a middle, 2 the last row of a group.
  virtual void setCellType(int type) = 0;
  virtual void setCellTypeWithFrame(int type, const ui::Rect& frame) = 0;

  // The interface of `cell`: the cell itself, or what a
  // KRSettingCellInterfaceSource hands out; null for any other cell.
  static KRSettingCellInterface* of(ui::TableViewCell& cell);
};

// A cell whose views are plain members under the interface's names cannot
// also answer the interface's accessors; it hands out a companion that does,
// living as long as the cell.
class KRSettingCellInterfaceSource {
 public:
  virtual ~KRSettingCellInterfaceSource() = default;
  virtual KRSettingCellInterface& settingCellInterface() = 0;
};

}  // namespace parlix
