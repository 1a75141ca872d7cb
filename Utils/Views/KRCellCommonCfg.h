#pragma once
// Settings-like screens describe their tables as row descriptions: the
// table's "s%d" entry is a section, whose "r%d" entry is a row. The
// configurator builds those descriptions and, for any row, configures a
// settings cell, gives the row's height and performs its action. Texts,
// switch states and actions that depend on the screen's data are named in a
// row by the name of an operation of the screen (the owner): answerless ones
// are the owner's named actions; ones that answer, or take the cell, are in
// its KRCellOperations.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "Utils/Views/KRSettingCellInterface.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/IndexPath.h"

namespace parlix::ui {
class ImageView;
class Label;
class Responder;
class Switch;
class TableViewCell;
class View;
}  // namespace parlix::ui

namespace parlix {

// Named operations of a screen that answer (a text, a switch state) or take
// the cell as their one argument.
class KRCellOperations {
 public:
  using Answer = std::variant<std::monostate, bool, std::string>;

  void set(std::string name, std::function<Answer()> operation);
  void setWithCell(std::string name, std::function<Answer(ui::TableViewCell& cell)> operation);
  bool respondsTo(std::string_view name) const;
  // Calls it, with the cell only when it takes one; nothing when unknown.
  std::optional<Answer> perform(std::string_view name, ui::TableViewCell* cell) const;

 private:
  struct Operation {
    bool takesCell = false;
    std::function<Answer()> plain;
    std::function<Answer(ui::TableViewCell&)> withCell;
  };
  std::map<std::string, Operation, std::less<>> operations_;
};

// A screen that names operations in its rows.
class KRCellOperationsOwner {
 public:
  virtual ~KRCellOperationsOwner() = default;
  KRCellOperations cellOperations;
};

class KRCellCommonCfg {
 public:
  static constexpr double kRowHeight = 44;
  static constexpr double kRightTextWidth = 180;
  static constexpr double kRightFontSize = 14;
  static constexpr double kOneLineHeight = 20;

  static KRCellCommonCfg& shareInstance();

  // ---- Row descriptions (absent names and texts are stored as "") ----
  nlohmann::json settingModuleLabelCfg(const std::string& title, const std::string& labelCfg,
                                       const std::string& action, int type) const;
  nlohmann::json settingModuleWith(const std::string& title, const std::string& rightLabel,
                                   const std::string& rightCfg, bool forceShow, int align, bool arrangeCell,
                                   const std::string& action, int type) const;
  nlohmann::json settingModuleWithRightAvatar(const std::string& title, const std::string& imgName,
                                              const std::string& action, int type) const;
  nlohmann::json settingModuleWithSwitch(const std::string& title, int tag, const std::string& switchCfg,
                                         int type) const;

  // The row of `indexPath`, or null.
  static const nlohmann::json* rowAt(const ui::IndexPath& indexPath, const nlohmann::json& table);

  void configCell(const std::shared_ptr<ui::TableViewCell>& cell, const ui::IndexPath& indexPath,
                  const nlohmann::json& table, const std::shared_ptr<ui::Responder>& owner) const;
  double heightForCommonTableCellAt(const ui::IndexPath& indexPath, const nlohmann::json& table) const;
  void handleResponseAt(const ui::IndexPath& indexPath, const nlohmann::json& table,
                        const std::shared_ptr<ui::Responder>& owner) const;
  // Fits the cell to a right text; the frame for its background.
  ui::Rect arrangeCell(KRSettingCellInterface& cell, const std::string& text) const;
  // Adds the text's extra height to `height`.
  void calcuHeight4Content(const std::string& text, int* height) const;

 private:
  static double measure(const std::string& text);
  // Calls an owner operation by name: nothing when the owner has none.
  static std::optional<KRCellOperations::Answer> callOwner(const std::shared_ptr<ui::Responder>& owner,
                                                           std::string_view name, ui::TableViewCell* cell);
};

}  // namespace parlix
