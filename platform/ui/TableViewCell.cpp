/*
 * Builds table cells and section headers or footers around a content view, with labels, pictures
 * and buttons made when first needed. Setters store state, then call a refresh method or ask for a
 * layout; refreshAccessory and refreshStateLooks turn that state into views, and layoutSubviews
 * places what exists. The cell gets its own subviews only once attachSubviewsIfNeeded finds that a
 * shared pointer owns it, so state set earlier is kept and applied then. Taps on the built-in
 * buttons reach the table through a weak pointer to the cell.
 */
#include "platform/ui/TableViewCell.h"

#include <algorithm>

#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextLayout.h"

namespace parlix::ui {

namespace table_view_cell {

constexpr Color kValue1DetailColor = Color::rgb255(56, 84, 135);
constexpr Color kValue2TextColor = Color::rgb255(82, 102, 145);
constexpr Color kBlueSelection = Color::rgb255(4, 118, 226);
constexpr Color kGraySelection = Color::rgb255(217, 217, 217);
// Value2 has a fixed title column, so details in different rows start at the same x however long
// their titles are.
constexpr double kValue2TitleWidth = 67;
constexpr double kValue2Gap = 6;

Font textFontFor(TableViewCellStyle style) {
  switch (style) {
    case TableViewCellStyle::Default: return Font::boldSystemFont(20);
    case TableViewCellStyle::Subtitle: return Font::boldSystemFont(18);
    case TableViewCellStyle::Value1: return Font::boldSystemFont(17);
    case TableViewCellStyle::Value2: return Font::boldSystemFont(12);
  }
  return Font::boldSystemFont(17);
}

double textHeight(const Label& label) {
  Size s = TextLayout::sizeWithFont(label.text(), label.font());
  return std::max(s.height, std::ceil(TextLayout::lineHeight(label.font())));
}

double textWidth(const Label& label) { return TextLayout::sizeWithFont(label.text(), label.font()).width; }

// A label that was never created counts as empty, so layout can ask without creating one.
bool hasText(const std::shared_ptr<Label>& l) { return l && !l->text().empty(); }

}  // namespace table_view_cell

// Adds no subview yet: while a constructor runs, weak_from_this() is still expired, so
// attachSubviewsIfNeeded could do nothing. The frame is only a starting size.
TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
  setFrame(Rect(0, 0, 320, TableView::kDefaultRowHeight));
  setBackgroundColor(Color::whiteColor());
  contentView_ = std::make_shared<View>(bounds());
  contentView_->setBackgroundColor(Color::clear());
}

TableViewCell::~TableViewCell() = default;

// Does its work once per cell. Getters, layout and the move to a superview all call it, since any
// of them may be the first to run after the cell became owned.
void TableViewCell::attachSubviewsIfNeeded() {
  if (attached_ || weak_from_this().expired()) return;
  // Set before the calls below: while it is false, refreshAccessory returns early and
  // refreshStateLooks does not insert its view.
  attached_ = true;
  if (backgroundView_) insertSubview(backgroundView_, 0);
  addSubview(contentView_);
  refreshAccessory();
  refreshStateLooks();
}

void TableViewCell::didMoveToSuperview() {
  View::didMoveToSuperview();
  attachSubviewsIfNeeded();
}

// Clears only passing state. Texts, picture and accessory stay from the previous row, so whoever
// refills the cell has to set them.
void TableViewCell::prepareForReuse() {
  hideDeleteConfirmation();
  setHighlighted(false, false);
  setSelected(false, false);
}

// ---- Subviews ----

std::shared_ptr<Label> TableViewCell::textLabel() {
  if (!textLabel_) {
    textLabel_ = std::make_shared<Label>();
    textLabel_->setFont(table_view_cell::textFontFor(style_));
    textLabel_->setBackgroundColor(Color::clear());
    textLabel_->setHighlightedTextColor(Color::whiteColor());
    if (style_ == TableViewCellStyle::Value2) {
      textLabel_->setTextColor(table_view_cell::kValue2TextColor);
      textLabel_->setTextAlignment(TextAlignment::Right);
    }
    contentView_->addSubview(textLabel_);
    setNeedsLayout();
  }
  attachSubviewsIfNeeded();
  return textLabel_;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel() {
  // Callers must check for null: a Default cell never gets a second label.
  if (style_ == TableViewCellStyle::Default) return nullptr;
  if (!detailTextLabel_) {
    detailTextLabel_ = std::make_shared<Label>();
    detailTextLabel_->setBackgroundColor(Color::clear());
    detailTextLabel_->setHighlightedTextColor(Color::whiteColor());
    switch (style_) {
      case TableViewCellStyle::Subtitle:
        detailTextLabel_->setFont(Font::systemFont(14));
        detailTextLabel_->setTextColor(Color::gray());
        break;
      case TableViewCellStyle::Value1:
        detailTextLabel_->setFont(Font::systemFont(17));
        detailTextLabel_->setTextColor(table_view_cell::kValue1DetailColor);
        detailTextLabel_->setTextAlignment(TextAlignment::Right);
        break;
      default:
        detailTextLabel_->setFont(Font::boldSystemFont(15));
        break;
    }
    contentView_->addSubview(detailTextLabel_);
    setNeedsLayout();
  }
  attachSubviewsIfNeeded();
  return detailTextLabel_;
}

std::shared_ptr<ImageView> TableViewCell::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<ImageView>();
    // Index 0 keeps the picture behind the labels, whichever was created first.
    contentView_->insertSubview(imageView_, 0);
    setNeedsLayout();
  }
  attachSubviewsIfNeeded();
  return imageView_;
}

// Before attachment the view is only stored and attachSubviewsIfNeeded inserts it. Later, index 0
// puts it below a selected background already in place.
void TableViewCell::setBackgroundView(std::shared_ptr<View> view) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  if (backgroundView_ && attached_) insertSubview(backgroundView_, 0);
  setNeedsLayout();
}

std::shared_ptr<View> TableViewCell::selectedBackgroundView() {
  if (!selectedBackgroundView_) {
    selectedBackgroundView_ = std::make_shared<View>();
    selectedBackgroundView_->setBackgroundColor(
        selectionStyle_ == TableViewCellSelectionStyle::Gray ? table_view_cell::kGraySelection : table_view_cell::kBlueSelection);
    selectedBackgroundView_->setHidden(true);
  }
  return selectedBackgroundView_;
}

// refreshStateLooks inserts the new view if the cell is lit and hides it otherwise. Passing null
// while lit brings the default view back, because the getter creates one.
void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
  if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
  selectedBackgroundView_ = std::move(view);
  refreshStateLooks();
}

// ---- Accessory ----

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
  accessoryType_ = type;
  refreshAccessory();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
  accessoryView_ = std::move(view);
  refreshAccessory();
}

void TableViewCell::setEditingAccessoryType(TableViewCellAccessoryType type) {
  editingAccessoryType_ = type;
  refreshAccessory();
}

// Chooses the accessory that should show and swaps it in. Outside editing a custom view wins over
// the type; while editing, only editingAccessoryType_ counts. Before attachment it does nothing,
// and attachSubviewsIfNeeded calls it again.
void TableViewCell::refreshAccessory() {
  if (!attached_) return;
  std::shared_ptr<View> want;
  TableViewCellAccessoryType type = editing_ ? editingAccessoryType_ : accessoryType_;
  if (!editing_ && accessoryView_) {
    want = accessoryView_;
    type = TableViewCellAccessoryType::None;
  } else if (type == shownAccessoryType_ && shownAccessory_ && shownAccessory_ != accessoryView_) {
    // An unchanged type keeps its built view: setting Checkmark twice leaves the same label in
    // place.
    want = shownAccessory_;
  } else {
    switch (type) {
      case TableViewCellAccessoryType::None:
        break;
      case TableViewCellAccessoryType::DisclosureIndicator: {
        auto l = Label::withText("\xE2\x80\xBA", Font::boldSystemFont(20));  // ›
        l->setTextColor(Color::gray());
        l->setFrame(Rect(0, 0, 10, 20));
        l->setAccessibilityIdentifier("DisclosureIndicator");
        want = l;
        break;
      }
      case TableViewCellAccessoryType::Checkmark: {
        auto l = Label::withText("\xE2\x9C\x93", Font::boldSystemFont(17));  // ✓
        l->setTextColor(table_view_cell::kValue1DetailColor);
        l->setFrame(Rect(0, 0, 14, 20));
        l->setAccessibilityIdentifier("Checkmark");
        want = l;
        break;
      }
      case TableViewCellAccessoryType::DetailDisclosureButton: {
        auto b = std::make_shared<Button>(Rect(0, 0, 29, 31), ButtonType::DetailDisclosure);
        b->setAccessibilityLabel("More Info");
        // Weak because the cell owns the button and the button holds the action; a strong pointer
        // would form a cycle and keep the cell alive.
        std::weak_ptr<TableViewCell> weak = std::static_pointer_cast<TableViewCell>(self());
        b->addAction(
            [weak] {
              auto cell = weak.lock();
              if (!cell) return;
              if (auto t = cell->tableView()) t->cellAccessoryButtonTapped(*cell);
            },
            ControlEvent::TouchUpInside);
        want = b;
        break;
      }
    }
  }
  // The view tree is touched only when the choice differs. The old view leaves first, and a null
  // choice leaves the place empty.
  if (want != shownAccessory_) {
    if (shownAccessory_) shownAccessory_->removeFromSuperview();
    shownAccessory_ = want;
    if (shownAccessory_) addSubview(shownAccessory_);
  }
  shownAccessoryType_ = type;
  setNeedsLayout();
}

// ---- States ----

void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle s) {
  selectionStyle_ = s;
  if (selectedBackgroundView_ && s != TableViewCellSelectionStyle::None) {
    selectedBackgroundView_->setBackgroundColor(s == TableViewCellSelectionStyle::Gray ? table_view_cell::kGraySelection
                                                                                        : table_view_cell::kBlueSelection);
  }
  refreshStateLooks();
}

void TableViewCell::setHighlighted(bool highlighted, bool animated) {
  highlighted_ = highlighted;
  refreshStateLooks();
}

void TableViewCell::setSelected(bool selected, bool animated) {
  selected_ = selected;
  refreshStateLooks();
}

// The look depends on both flags together, so a selected cell stays lit when its highlight ends.
// With style None the flags are still stored but nothing lights up.
void TableViewCell::refreshStateLooks() {
  bool lit = (highlighted_ || selected_) && selectionStyle_ != TableViewCellSelectionStyle::None;
  if (textLabel_) textLabel_->setHighlighted(lit);
  if (detailTextLabel_) detailTextLabel_->setHighlighted(lit);
  if (imageView_) imageView_->setHighlighted(lit);
  if (lit) {
    auto sbv = selectedBackgroundView();
    // Inserted only when not in this cell yet, above the normal background and below the content
    // view.
    if (attached_ && sbv->superview().get() != this) {
      if (backgroundView_ && backgroundView_->superview().get() == this) insertSubviewAbove(sbv, backgroundView_);
      else insertSubview(sbv, 0);
    }
    sbv->setHidden(false);
    setNeedsLayout();
  } else if (selectedBackgroundView_) {
    selectedBackgroundView_->setHidden(true);
  }
}

void TableViewCell::setEditing(bool editing, bool animated) {
  if (editing_ == editing) return;
  editing_ = editing;
  if (!editing) hideDeleteConfirmation();
  // The control is built only for an attached cell and then kept until editing ends or the style
  // becomes None.
  if (editing && editingStyle_ != TableViewCellEditingStyle::None && attached_) {
    if (!editingControl_) {
      bool del = editingStyle_ == TableViewCellEditingStyle::Delete;
      editingControl_ = std::make_shared<Button>(ButtonType::Custom);
      editingControl_->setTitle(del ? "\xE2\x88\x92" : "+");  // − or +
      editingControl_->setTitleColor(Color::whiteColor());
      editingControl_->setBackgroundColor(del ? Color::rgb255(229, 0, 0) : Color::rgb255(52, 170, 0));
      editingControl_->setAccessibilityIdentifier("TableViewCellEditingControl");
      editingControl_->setAccessibilityLabel(del ? "Delete" : "Insert");
      std::weak_ptr<TableViewCell> weak = std::static_pointer_cast<TableViewCell>(self());
      editingControl_->addAction(
          [weak] {
            auto cell = weak.lock();
            if (!cell) return;
            if (auto t = cell->tableView()) t->cellEditingControlTapped(*cell);
          },
          ControlEvent::TouchUpInside);
      addSubview(editingControl_);
    }
  } else if (editingControl_) {
    editingControl_->removeFromSuperview();
    editingControl_.reset();
  }
  refreshAccessory();
  setNeedsLayout();
}

void TableViewCell::setEditingStyle(TableViewCellEditingStyle style, bool indent) {
  bool changed = style != editingStyle_;
  editingStyle_ = style;
  indentWhileEditing_ = indent;
  // setEditing(true) returns at once if editing_ is already true, so the flag is lowered and the
  // old control dropped first. Going from Delete to Insert thus replaces the minus with a plus.
  if (changed && editing_) {
    // Rebuild the control for the new style.
    editing_ = false;
    if (editingControl_) {
      editingControl_->removeFromSuperview();
      editingControl_.reset();
    }
    setEditing(true, false);
  }
  setNeedsLayout();
}

// An open button is reused and only gets the new title. The accessory is hidden, not removed, so
// hideDeleteConfirmation can show the same view again. The forced layout places the button before
// this returns.
void TableViewCell::showDeleteConfirmation(const std::string& title) {
  attachSubviewsIfNeeded();
  if (!deleteButton_) {
    deleteButton_ = std::make_shared<Button>(ButtonType::Custom);
    deleteButton_->setBackgroundColor(Color::rgb255(229, 0, 0));
    deleteButton_->setTitleColor(Color::whiteColor());
    deleteButton_->setAccessibilityIdentifier("TableViewCellDeleteConfirmation");
    std::weak_ptr<TableViewCell> weak = std::static_pointer_cast<TableViewCell>(self());
    deleteButton_->addAction(
        [weak] {
          auto cell = weak.lock();
          if (!cell) return;
          if (auto t = cell->tableView()) t->cellDeleteConfirmed(*cell);
        },
        ControlEvent::TouchUpInside);
    addSubview(deleteButton_);
  }
  deleteButton_->setTitle(title);
  if (shownAccessory_) shownAccessory_->setHidden(true);
  setNeedsLayout();
  layoutIfNeeded();
}

void TableViewCell::hideDeleteConfirmation() {
  if (!deleteButton_) return;
  deleteButton_->removeFromSuperview();
  deleteButton_.reset();
  if (shownAccessory_) shownAccessory_->setHidden(false);
  setNeedsLayout();
}

void TableViewCell::setGroupedInset(double inset) {
  if (inset == groupedInset_) return;
  groupedInset_ = inset;
  setNeedsLayout();
}

// ---- Layout ----

void TableViewCell::layoutSubviews() {
  attachSubviewsIfNeeded();
  Rect b = bounds();
  double w = b.width(), h = b.height();
  // left and right close in on the content. With width 320 and inset 10, both backgrounds cover 10
  // to 310; the editing control and indentation then move only left.
  double left = groupedInset_;
  double right = w - groupedInset_;
  Rect band(left, 0, right - left, h);
  if (backgroundView_) backgroundView_->setFrame(band);
  if (selectedBackgroundView_) selectedBackgroundView_->setFrame(band);

  if (editingControl_) {
    editingControl_->setFrame(Rect(left, 0, kEditingControlWidth, h));
  }
  if (editing_ && indentWhileEditing_ && editingStyle_ != TableViewCellEditingStyle::None) {
    left += kEditingControlWidth;
  }
  left += indentationLevel * indentationWidth;

  double contentRight = right;
  // The delete button takes the accessory's place. With right at 320 it starts at 320 - 10 - 64 =
  // 246, where the content ends. An accessory 10 wide starts at 300 and the content ends at 290,
  // leaving a margin on both its sides.
  if (deleteButton_) {
    double bw = kDeleteButtonWidth;
    deleteButton_->setFrame(Rect(right - kHorizontalPadding - bw, (h - 30) / 2, bw, 30));
    contentRight = right - kHorizontalPadding - bw;
  } else if (shownAccessory_) {
    Size s = shownAccessory_->bounds().size;
    shownAccessory_->setFrame(Rect(right - kHorizontalPadding - s.width, (h - s.height) / 2, s.width, s.height));
    contentRight = right - s.width - 2 * kHorizontalPadding;
  }
  contentView_->setFrame(Rect(left, 0, std::max(0.0, contentRight - left), h));
  layoutLabels(contentView_->bounds());
}

// tx is where text starts: 10 without a picture, 50 after one 30 wide. In an area 320 wide the
// second case leaves tw = 320 - 50 - 10 = 260.
void TableViewCell::layoutLabels(const Rect& area) {
  const double pad = kHorizontalPadding;
  double w = area.width(), h = area.height();
  double tx = pad;
  if (imageView_ && imageView_->image()) {
    Size s = imageView_->image()->size();
    imageView_->setFrame(Rect(pad, (h - s.height) / 2, s.width, s.height));
    tx = pad + s.width + pad;
  } else if (imageView_) {
    imageView_->setFrame(Rect(pad, 0, 0, h));
  }
  double tw = std::max(0.0, w - tx - pad);
  switch (style_) {
    case TableViewCellStyle::Default:
      if (textLabel_) textLabel_->setFrame(Rect(tx, 0, tw, h));
      break;
    case TableViewCellStyle::Subtitle: {
      // Both lines are centred as one block. Heights 22 and 18 in a row of 44 give y = 2, so the
      // title covers 2 to 24 and the detail 24 to 42. A title without text counts as 0 here.
      double th = table_view_cell::hasText(textLabel_) ? table_view_cell::textHeight(*textLabel_) : 0;
      double dh = table_view_cell::hasText(detailTextLabel_) ? table_view_cell::textHeight(*detailTextLabel_) : 0;
      double y = (h - th - dh) / 2;
      if (textLabel_) textLabel_->setFrame(Rect(tx, th > 0 ? y : 0, tw, th > 0 ? th : h));
      if (detailTextLabel_) detailTextLabel_->setFrame(Rect(tx, y + th, tw, dh));
      break;
    }
    case TableViewCellStyle::Value1: {
      // The detail is measured first and the title gets the rest. In an area 320 wide, a 60-point
      // detail starts at 250 and a title without a picture runs from 10 to 240. A longer detail is
      // limited to tw, which leaves the title zero width.
      double dw = table_view_cell::hasText(detailTextLabel_) ? std::min(table_view_cell::textWidth(*detailTextLabel_), tw) : 0;
      if (detailTextLabel_) detailTextLabel_->setFrame(Rect(w - pad - dw, 0, dw, h));
      if (textLabel_) textLabel_->setFrame(Rect(tx, 0, std::max(0.0, tw - dw - (dw > 0 ? pad : 0)), h));
      break;
    }
    case TableViewCellStyle::Value2: {
      if (textLabel_) textLabel_->setFrame(Rect(tx, 0, table_view_cell::kValue2TitleWidth, h));
      // Without a picture the title spans 10 to 77 and the detail starts at 83.
      double dx = tx + table_view_cell::kValue2TitleWidth + table_view_cell::kValue2Gap;
      if (detailTextLabel_) detailTextLabel_->setFrame(Rect(dx, 0, std::max(0.0, w - dx - pad), h));
      break;
    }
  }
}

// ---- Header and footer views ----

TableViewHeaderFooterView::TableViewHeaderFooterView(std::string reuseIdentifier)
    : reuseIdentifier_(std::move(reuseIdentifier)) {
  setFrame(Rect(0, 0, 320, TableView::kPlainSectionHeaderHeight));
  contentView_ = std::make_shared<View>(bounds());
}

TableViewHeaderFooterView::~TableViewHeaderFooterView() = default;

void TableViewHeaderFooterView::attachSubviewsIfNeeded() {
  if (attached_ || weak_from_this().expired()) return;
  attached_ = true;
  addSubview(contentView_);
}

void TableViewHeaderFooterView::didMoveToSuperview() {
  View::didMoveToSuperview();
  attachSubviewsIfNeeded();
}

std::shared_ptr<Label> TableViewHeaderFooterView::textLabel() {
  if (!textLabel_) {
    textLabel_ = std::make_shared<Label>();
    textLabel_->setFont(Font::boldSystemFont(17));
    textLabel_->setBackgroundColor(Color::clear());
    contentView_->addSubview(textLabel_);
    setNeedsLayout();
  }
  attachSubviewsIfNeeded();
  return textLabel_;
}

std::shared_ptr<Label> TableViewHeaderFooterView::detailTextLabel() {
  if (!detailTextLabel_) {
    detailTextLabel_ = std::make_shared<Label>();
    detailTextLabel_->setFont(Font::systemFont(14));
    detailTextLabel_->setBackgroundColor(Color::clear());
    contentView_->addSubview(detailTextLabel_);
    setNeedsLayout();
  }
  attachSubviewsIfNeeded();
  return detailTextLabel_;
}

void TableViewHeaderFooterView::layoutSubviews() {
  attachSubviewsIfNeeded();
  Rect b = bounds();
  contentView_->setFrame(b);
  double pad = groupedLook ? TableView::kGroupedRowInset + TableViewCell::kHorizontalPadding
                           : TableViewCell::kHorizontalPadding;
  double w = std::max(0.0, b.width() - 2 * pad);
  if (textLabel_) {
    if (groupedLook) {
      double lh = table_view_cell::textHeight(*textLabel_);
      textLabel_->setFrame(Rect(pad, std::max(0.0, b.height() - lh - 6), w, lh));
    } else {
      textLabel_->setFrame(Rect(pad, 0, w, b.height()));
    }
  }
  if (detailTextLabel_ && textLabel_) {
    // The title's frame spans the full width, so the detail is placed by the measured text
    // instead, 6 points after its end.
    double tw = table_view_cell::textWidth(*textLabel_);
    detailTextLabel_->setFrame(Rect(pad + tw + 6, textLabel_->frame().y(), std::max(0.0, w - tw - 6),
                                    textLabel_->frame().height()));
  }
}

}  // namespace parlix::ui
