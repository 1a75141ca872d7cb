#pragma once
// The settings-style row of the activity editor's place table: a background
// button that lights up when pressed, a left label, and on the right either
// a switch, a disclosure mark or a text. The type decides the separators:
// 0 top from the edge; 1 top indented; 2 top indented and bottom; -1 top
// from the edge and bottom. Main thread.

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/TableViewCell.h"

namespace parlix::ui {
class Button;
class ImageView;
class Label;
class Switch;
}  // namespace parlix::ui

namespace parlix {

class CreateActivityItemCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kIdentifier = "CreateActivityItemCell";
  static constexpr std::string_view kDisclosure = "s_n_setting_arrow";
  static constexpr double kBackgroundWidth = 340;
  static constexpr double kSeparatorWidth = 330;
  // The pressed background before and from system version 7.
  static constexpr ui::Color kPressedBefore7 = ui::Color::rgb255(10, 96, 254);
  static constexpr ui::Color kPressedFrom7 = ui::Color::rgb255(199, 199, 199);

  CreateActivityItemCell();
  std::string className() const override { return "CreateActivityItemCell"; }
  static std::shared_ptr<CreateActivityItemCell> make();

  void setCellType(int type);
  void setCellType(int type, const ui::Rect& frame);
  int cellType() const { return cellType_; }
  // Shows the switch (the background then ignores touches) or the
  // disclosure mark; the right text is hidden either way.
  void setBShowSwitch(bool show);
  bool bShowSwitch() const { return bShowSwitch_; }
  // Hides the disclosure mark, the switch and the right text.
  void setBHideAll(bool hide);
  bool bHideAll() const { return bHideAll_; }
  void resetBg(int type);

  std::shared_ptr<ui::View> settingContainer;
  std::shared_ptr<ui::Button> SettingBg;
  std::shared_ptr<ui::Label> settingLabel;
  std::shared_ptr<ui::ImageView> settingDisClosure;
  std::shared_ptr<ui::Switch> settingSwitch;
  std::shared_ptr<ui::Label> cellRightLabel;
  std::shared_ptr<ui::View> topSep;
  std::shared_ptr<ui::View> botSep;

 private:
  int cellType_ = 0;
  bool bShowSwitch_ = false;
  bool bHideAll_ = false;
};

}  // namespace parlix
