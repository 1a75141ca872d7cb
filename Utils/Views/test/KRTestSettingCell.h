#pragma once
// A settings cell for tests: the operations the table-row configurator uses,
// with a title at the left, a right label or picture, a switch or a
// disclosure mark, and a background band.

#include <memory>

#include "Utils/Views/KRCellCommonCfg.h"
#include "platform/ui/TableViewCell.h"

namespace parlix::test {

class KRTestSettingCell : public ui::TableViewCell, public KRSettingCellInterface {
 public:
  KRTestSettingCell();
  static std::shared_ptr<KRTestSettingCell> make();
  std::string className() const override { return "KRTestSettingCell"; }

  void setBShowSwitch(bool show) override;
  bool bShowSwitch() const override { return showSwitch_; }
  std::shared_ptr<ui::Label> settingLabel() const override { return label_; }
  std::shared_ptr<ui::Label> cellRightLabel() const override { return rightLabel_; }
  std::shared_ptr<ui::ImageView> cellRightAvatar() const override { return avatar_; }
  std::shared_ptr<ui::Switch> settingSwitch() const override { return switch_; }
  std::shared_ptr<ui::View> settingContainer() const override { return container_; }
  std::shared_ptr<ui::View> SettingBg() const override { return bg_; }
  void setCellType(int type) override { cellType = type; fittedFrame.reset(); }
  void setCellTypeWithFrame(int type, const ui::Rect& frame) override {
    cellType = type;
    fittedFrame = frame;
  }

  int cellType = 0;
  std::optional<ui::Rect> fittedFrame;

 private:
  void build();
  bool showSwitch_ = false;
  std::shared_ptr<ui::Label> label_, rightLabel_;
  std::shared_ptr<ui::ImageView> avatar_;
  std::shared_ptr<ui::Switch> switch_;
  std::shared_ptr<ui::View> container_, bg_, disclosure_;
};

}  // namespace parlix::test
