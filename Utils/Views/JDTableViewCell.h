#pragma once
// A table row that slides sideways to uncover utility buttons at its right
// edge (and, when given, at its left edge). The row's content moves into a
// horizontal scroll view; because that covers the whole cell, the cell also
// highlights and selects itself through the table's delegate, driven by a
// long-press recogniser: a quick tap highlights at once and selects when
// kSelectDelay has passed since the touch began; a press past
// kPressDuration highlights then and selects on release.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Utils/JDLongPressGestureRecognizer.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/OptionalOperations.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace parlix::ui {
class TableView;
}  // namespace parlix::ui

namespace parlix {

class JDTableViewCell;
class JDUtilityButtonView;

enum JDCellState : int { kCellStateCenter = 0, kCellStateLeft = 1, kCellStateRight = 2 };

// All operations optional: a missing one behaves as not asked.
class JDTableViewCellDelegate : public ui::OptionalOperations {
 public:
  virtual void swipeableTableViewCellDidTriggerLeftUtilityButtonWithIndex(JDTableViewCell& cell, int index) {
    notImplemented();
  }
  virtual void swipeableTableViewCellDidTriggerRightUtilityButtonWithIndex(JDTableViewCell& cell, int index) {
    notImplemented();
  }
  virtual void swipeableTableViewCellScrollingToState(JDTableViewCell& cell, int state) { notImplemented(); }
  // Asked, when a row opens, for every other visible swipeable row.
  virtual bool swipeableTableViewCellShouldHideUtilityButtonsOnSwipe(JDTableViewCell& other) {
    notImplemented();
    return false;
  }
  virtual bool swipeableTableViewCellCanSwipeToState(JDTableViewCell& cell, int state) {
    notImplemented();
    return true;
  }
};

// The horizontally sliding scroll view of a row. It keeps touches to itself,
// so that the table does not select the row on its own.
class JDCellScrollView : public ui::ScrollView {
 public:
  using ui::ScrollView::ScrollView;
  std::string className() const override { return "JDCellScrollView"; }
  // Pans go together with others only while nearly vertical-still
  // (|vertical velocity| at most 0.25 points per second).
  static bool shouldRecognizeSimultaneously(ui::GestureRecognizer& recognizer, ui::GestureRecognizer& other);
  // Makes this view the delegate of its own pan.
  void adoptOwnRecognizers();
  void touchesBegan(const ui::TouchSet&, const ui::Event*) override {}
  void touchesMoved(const ui::TouchSet&, const ui::Event*) override {}
  void touchesEnded(const ui::TouchSet&, const ui::Event*) override {}
  void touchesCancelled(const ui::TouchSet&, const ui::Event*) override {}

 private:
  std::shared_ptr<ui::GestureRecognizerDelegate> recognizerDelegate_;
};

// A tap on one utility button, carrying its place in the row.
class JDUtilityButtonTapGestureRecognizer : public ui::TapGestureRecognizer {
 public:
  using ui::TapGestureRecognizer::TapGestureRecognizer;
  std::string className() const override { return "JDUtilityButtonTapGestureRecognizer"; }
  unsigned buttonIndex = 0;
};

// One side's row of utility buttons.
class JDUtilityButtonView : public ui::View {
 public:
  using Handler = void (JDTableViewCell::*)(JDUtilityButtonTapGestureRecognizer&);
  static constexpr double kButtonWidth = 62;
  static constexpr double kMaxRowWidth = 260;

  JDUtilityButtonView(std::vector<ui::ButtonPtr> buttons, std::weak_ptr<JDTableViewCell> parentCell,
                      Handler utilityButtonSelector);
  std::string className() const override { return "JDUtilityButtonView"; }

  const std::vector<ui::ButtonPtr>& utilityButtons() const { return utilityButtons_; }
  double utilityButtonWidth() const { return utilityButtonWidth_; }
  double utilityButtonsWidth() const { return double(utilityButtons_.size()) * utilityButtonWidth_; }
  // 62 points each, narrower when the row would pass 260.
  static double calculateUtilityButtonWidth(size_t count);
  // Frames the buttons and puts them in the view; done once.
  void populateUtilityButtons();
  bool isPopulated() const { return populated_; }
  // Re-frames every button at this height.
  void setHeight(double height);

 private:
  std::vector<ui::ButtonPtr> utilityButtons_;
  double utilityButtonWidth_ = 0;
  std::weak_ptr<JDTableViewCell> parentCell_;
  Handler utilityButtonSelector_;
  bool populated_ = false;
};

class JDTableViewCell : public ui::TableViewCell, public ui::ScrollViewDelegate, public JDLongPressDelegate {
 public:
  explicit JDTableViewCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                           std::string reuseIdentifier = "");
  ~JDTableViewCell() override;
  std::string className() const override { return "JDTableViewCell"; }

  static constexpr double kSectionIndexPadding = 15;
  static constexpr double kPressDuration = 0.2;
  static constexpr double kSelectDelay = 0.15;
  // Release velocity (points per millisecond) that decides by itself.
  static constexpr double kVelocityThreshold = 0.5;

  // ---- Buttons ----
  const std::vector<ui::ButtonPtr>& leftUtilityButtons() const { return leftUtilityButtons_; }
  void setLeftUtilityButtons(std::vector<ui::ButtonPtr> buttons);
  const std::vector<ui::ButtonPtr>& rightUtilityButtons() const { return rightUtilityButtons_; }
  void setRightUtilityButtons(std::vector<ui::ButtonPtr> buttons);
  double leftUtilityButtonsWidth() const;
  double rightUtilityButtonsWidth() const;
  double utilityButtonsPadding() const { return leftUtilityButtonsWidth() + rightUtilityButtonsWidth(); }

  std::shared_ptr<JDTableViewCellDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<JDTableViewCellDelegate> d) { delegate_ = std::move(d); }

  std::shared_ptr<ui::TableView> containingTableView() const { return containingTableView_.lock(); }
  void setContainingTableView(const std::shared_ptr<ui::TableView>& table);

  std::shared_ptr<JDCellScrollView> cellScrollView() const { return cellScrollView_; }
  std::shared_ptr<JDUtilityButtonView> scrollViewButtonViewLeft() const { return buttonViewLeft_; }
  std::shared_ptr<JDUtilityButtonView> scrollViewButtonViewRight() const { return buttonViewRight_; }
  // The sliding content: everything the cell shows.
  std::shared_ptr<ui::View> scrollViewContentView() const { return scrollViewContentView_.lock(); }
  std::shared_ptr<JDLongPressGestureRecognizer> longPressGestureRecognizer() const { return longPress_; }
  std::shared_ptr<ui::TapGestureRecognizer> tapGestureRecognizer() const { return tap_; }

  double height() const { return height_; }
  void setCellHeight(double height);
  int cellState() const { return cellState_; }
  double additionalRightPadding() const { return additionalRightPadding_; }

  void hideUtilityButtonsAnimated(bool animated);
  // Runs `block` when forced, else only the first time.
  void setAppearanceWithBlock(const std::function<void()>& block, bool force);
  bool isAppearanceSet() const { return appearanceSet_; }

  void setBackgroundColor(const ui::Color& color) override;
  void setSelected(bool selected, bool animated) override;
  void setHighlighted(bool highlighted, bool animated) override;
  void layoutSubviews() override;
  void didMoveToSuperview() override;
  void prepareForReuse() override;

  // ---- Recogniser reports (touch start, move, end with the selection delay) ----
  void JDLongPressBegain(JDLongPressGestureRecognizer& recognizer) override;
  // A failed or called-off press un-highlights.
  void JDLongPressMove(JDLongPressGestureRecognizer& recognizer) override;
  void JDLongPressEnd(JDLongPressGestureRecognizer& recognizer, double delay) override;
  void scrollViewPressed(ui::GestureRecognizer& recognizer);
  void scrollViewUp(ui::GestureRecognizer& recognizer);
  void leftUtilityButtonHandler(JDUtilityButtonTapGestureRecognizer& recognizer);
  void rightUtilityButtonHandler(JDUtilityButtonTapGestureRecognizer& recognizer);

  // ---- Scroll view ----
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;
  void scrollViewWillEndDragging(ui::ScrollView& scrollView, ui::Point velocity, ui::Point* target) override;
  void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;
  void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;
  void scrollViewDidEndScrollingAnimation(ui::ScrollView& scrollView) override;

 private:
  std::shared_ptr<ui::GestureRecognizerDelegate> pressDelegate_;
  void initializer();
  void scrollToRight(ui::Point* target);
  void scrollToCenter(ui::Point* target);
  void scrollToLeft(ui::Point* target);
  // Tells the delegate the row opens to `state` and closes the other open
  // rows it names.
  void openedTo(int state);
  void setCellState();
  void highlightCell();
  void selectCell();
  bool tableIsMoving() const;
  bool canSwipeTo(int state);
  void pinOffset(ui::Point offset);
  std::shared_ptr<JDUtilityButtonView> makeButtonView(std::vector<ui::ButtonPtr> buttons, bool left);
  double contentWidth() const { return bounds().width(); }

  std::vector<ui::ButtonPtr> leftUtilityButtons_, rightUtilityButtons_;
  std::weak_ptr<JDTableViewCellDelegate> delegate_;
  std::weak_ptr<ui::TableView> containingTableView_;
  std::shared_ptr<JDCellScrollView> cellScrollView_;
  std::shared_ptr<JDUtilityButtonView> buttonViewLeft_, buttonViewRight_;
  std::weak_ptr<ui::View> scrollViewContentView_;
  std::shared_ptr<ui::View> contentHolder_;
  std::shared_ptr<JDLongPressGestureRecognizer> longPress_;
  std::shared_ptr<ui::TapGestureRecognizer> tap_;
  double height_ = 44;
  bool appearanceSet_ = false;
  int cellState_ = kCellStateCenter;
  // Counts reuses: a touch selects the row the cell showed when the touch
  // began, never one a reload reused the cell for since.
  unsigned reuses_ = 0;
  unsigned reusesAtTouch_ = 0;
  double additionalRightPadding_ = 0;
  bool initialized_ = false;
  ui::Color contentColor_ = ui::Color::whiteColor();
};

// Button factories: each makes a custom button and appends it.
namespace JDUtilityButtons {
void jd_addUtilityButtonWithColor(std::vector<ui::ButtonPtr>& buttons, const ui::Color& color,
                                  const std::string& title);
void jd_addUtilityButtonWithColor(std::vector<ui::ButtonPtr>& buttons, const ui::Color& color,
                                  std::shared_ptr<const ui::Image> icon);
void jd_addUtilityButtonWithColor(std::vector<ui::ButtonPtr>& buttons, const ui::Color& color,
                                  std::shared_ptr<const ui::Image> normalIcon,
                                  std::shared_ptr<const ui::Image> selectedIcon);
}  // namespace JDUtilityButtons

}  // namespace parlix
