#pragma once
// A table row's view: a content view (where screens put their subviews)
// with optional text label, detail label and picture laid out by style, an
// accessory at the right, highlight/selection looks and editing controls.
// Also the view of a section header or footer.

#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace parlix::ui {

class Button;
class ImageView;
class Label;
class TableView;

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };
enum class TableViewCellSelectionStyle { None, Blue, Gray };
enum class TableViewCellEditingStyle { None, Delete, Insert };

class TableViewCell : public View {
 public:
  explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = "");
  ~TableViewCell() override;
  std::string className() const override { return "TableViewCell"; }

  TableViewCellStyle style() const { return style_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  // Called by the table before the cell is handed out again.
  virtual void prepareForReuse();

  // ---- Subviews ----
  // Screens add their own subviews here, not to the cell.
  std::shared_ptr<View> contentView() const { return contentView_; }
  // Created on first use.
  std::shared_ptr<Label> textLabel();
  // Null for the default style.
  std::shared_ptr<Label> detailTextLabel();
  std::shared_ptr<ImageView> imageView();
  std::shared_ptr<View> backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<View> view);
  // Shown while highlighted or selected (unless the selection style is None);
  // a plain coloured view by default.
  std::shared_ptr<View> selectedBackgroundView();
  void setSelectedBackgroundView(std::shared_ptr<View> view);

  // ---- Accessory ----
  TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
  void setAccessoryType(TableViewCellAccessoryType type);
  // A custom accessory; replaces the type's.
  std::shared_ptr<View> accessoryView() const { return accessoryView_; }
  void setAccessoryView(std::shared_ptr<View> view);
  TableViewCellAccessoryType editingAccessoryType() const { return editingAccessoryType_; }
  void setEditingAccessoryType(TableViewCellAccessoryType type);
  // The accessory view shown now (custom or built for the type), or null.
  std::shared_ptr<View> currentAccessoryView() const { return shownAccessory_; }

  // ---- States ----
  TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(TableViewCellSelectionStyle s);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted) { setHighlighted(highlighted, false); }
  virtual void setHighlighted(bool highlighted, bool animated);
  bool isSelected() const { return selected_; }
  void setSelected(bool selected) { setSelected(selected, false); }
  virtual void setSelected(bool selected, bool animated);
  bool isEditing() const { return editing_; }
  void setEditing(bool editing) { setEditing(editing, false); }
  virtual void setEditing(bool editing, bool animated);
  // What the editing control at the left shows while editing (set by the table).
  TableViewCellEditingStyle editingStyle() const { return editingStyle_; }
  bool shouldIndentWhileEditing() const { return indentWhileEditing_; }
  bool showingDeleteConfirmation() const { return deleteButton_ != nullptr; }
  // The button that confirms a delete, while shown.
  std::shared_ptr<Button> deleteConfirmationButton() const { return deleteButton_; }
  // The "−"/"+" control shown at the left while editing, or null.
  std::shared_ptr<Button> editingControl() const { return editingControl_; }

  int indentationLevel = 0;
  double indentationWidth = 10;

  // The table showing this cell, if any.
  std::shared_ptr<TableView> tableView() const { return table_.lock(); }

  static constexpr double kEditingControlWidth = 38;
  static constexpr double kDeleteButtonWidth = 64;
  static constexpr double kHorizontalPadding = 10;

  void layoutSubviews() override;
  void didMoveToSuperview() override;

 protected:
  // Adds the content view (and the other subviews) once the cell is owned.
  void attachSubviewsIfNeeded();

 private:
  friend class TableView;
  void setTableView(const std::shared_ptr<TableView>& table) { table_ = table; }
  // Horizontal inset of a grouped table's rows.
  void setGroupedInset(double inset);
  void setEditingStyle(TableViewCellEditingStyle style, bool indent);
  void showDeleteConfirmation(const std::string& title);
  void hideDeleteConfirmation();
  void refreshAccessory();
  void refreshStateLooks();
  void layoutLabels(const Rect& area);

  TableViewCellStyle style_;
  std::string reuseIdentifier_;
  std::shared_ptr<View> contentView_;
  std::shared_ptr<Label> textLabel_;
  std::shared_ptr<Label> detailTextLabel_;
  std::shared_ptr<ImageView> imageView_;
  std::shared_ptr<View> backgroundView_;
  std::shared_ptr<View> selectedBackgroundView_;
  TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
  TableViewCellAccessoryType editingAccessoryType_ = TableViewCellAccessoryType::None;
  std::shared_ptr<View> accessoryView_;
  std::shared_ptr<View> shownAccessory_;
  TableViewCellAccessoryType shownAccessoryType_ = TableViewCellAccessoryType::None;
  TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Blue;
  bool highlighted_ = false;
  bool selected_ = false;
  bool editing_ = false;
  TableViewCellEditingStyle editingStyle_ = TableViewCellEditingStyle::Delete;
  bool indentWhileEditing_ = true;
  std::shared_ptr<Button> editingControl_;
  std::shared_ptr<Button> deleteButton_;
  double groupedInset_ = 0;
  bool attached_ = false;
  std::weak_ptr<TableView> table_;
};

using TableViewCellPtr = std::shared_ptr<TableViewCell>;

// The view of a section header or footer: a text label on a plain band.
class TableViewHeaderFooterView : public View {
 public:
  explicit TableViewHeaderFooterView(std::string reuseIdentifier = "");
  ~TableViewHeaderFooterView() override;
  std::string className() const override { return "TableViewHeaderFooterView"; }

  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  virtual void prepareForReuse() {}
  std::shared_ptr<View> contentView() const { return contentView_; }
  std::shared_ptr<Label> textLabel();
  std::shared_ptr<Label> detailTextLabel();
  // Grouped tables put the title near the bottom of the band.
  bool groupedLook = false;

  void layoutSubviews() override;
  void didMoveToSuperview() override;

 private:
  void attachSubviewsIfNeeded();
  std::string reuseIdentifier_;
  std::shared_ptr<View> contentView_;
  std::shared_ptr<Label> textLabel_;
  std::shared_ptr<Label> detailTextLabel_;
  bool attached_ = false;
};

using TableViewHeaderFooterViewPtr = std::shared_ptr<TableViewHeaderFooterView>;

}  // namespace parlix::ui
