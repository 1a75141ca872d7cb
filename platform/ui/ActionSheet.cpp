/*
 * Builds, shows and dismisses a bottom sheet of buttons. Titles and indexes are gathered first;
 * showInView() turns them into views with build(), lays them out and hands the sheet to its
 * AlertLevelWindow. A tap runs clickButton(), then dismissWithClickedButtonIndex(), which tells
 * the delegate and finally the handler. Shown sheets are also kept in one process-wide list, used
 * by visibleSheets() and removeAllSilently().
 */
#include "platform/ui/ActionSheet.h"

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace parlix::ui {

namespace action_sheet {
ShownViews<ActionSheet>& shownSheets() {
  static ShownViews<ActionSheet> sheets;
  return sheets;
}
constexpr double kButtonHeight = 44;
}  // namespace action_sheet

ActionSheet::ActionSheet() = default;

// An empty title means no such button and leaves its index at -1. With "Delete", others "A" and
// "B", and "Cancel", the indexes are 0, 1, 2 and 3.
ActionSheet::ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate, std::string cancelButtonTitle,
                         std::string destructiveButtonTitle, std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), delegate_(std::move(delegate)) {
  if (!destructiveButtonTitle.empty()) {
    destructiveIndex_ = 0;
    buttonTitles_.push_back(std::move(destructiveButtonTitle));
  }
  for (auto& t : otherButtonTitles) buttonTitles_.push_back(std::move(t));
  if (!cancelButtonTitle.empty()) {
    cancelIndex_ = int(buttonTitles_.size());
    buttonTitles_.push_back(std::move(cancelButtonTitle));
  }
}

std::shared_ptr<ActionSheet> ActionSheet::make(std::string title, std::string cancelButtonTitle,
                                               std::string destructiveButtonTitle,
                                               std::vector<std::string> otherButtonTitles,
                                               std::weak_ptr<ActionSheetDelegate> delegate) {
  return std::make_shared<ActionSheet>(std::move(title), std::move(delegate), std::move(cancelButtonTitle),
                                       std::move(destructiveButtonTitle), std::move(otherButtonTitles));
}

// Appends without touching the cancel or destructive index, so a cancel button may end up in the
// middle of the list; layoutSubviews() still places it at the bottom.
int ActionSheet::addButtonWithTitle(std::string title) {
  buttonTitles_.push_back(std::move(title));
  return int(buttonTitles_.size()) - 1;
}

std::string ActionSheet::buttonTitleAtIndex(int index) const {
  if (index < 0 || index >= int(buttonTitles_.size())) return {};
  return buttonTitles_[size_t(index)];
}

int ActionSheet::firstOtherButtonIndex() const {
  for (int i = 0; i < int(buttonTitles_.size()); ++i) {
    if (i != cancelIndex_ && i != destructiveIndex_) return i;
  }
  return -1;
}

// Buttons exist only after build(), so this is null before the first show even for a valid title
// index.
std::shared_ptr<Button> ActionSheet::buttonAtIndex(int index) const {
  if (index < 0 || index >= int(buttons_.size())) return nullptr;
  return buttons_[size_t(index)];
}

void ActionSheet::build() {
  removeAllSubviews();
  buttons_.clear();
  setBackgroundColor(Color::white(0.97));
  titleLabel_ = std::make_shared<Label>();
  titleLabel_->setFont(Font::systemFont(13));
  titleLabel_->setTextColor(Color::gray());
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setNumberOfLines(0);
  titleLabel_->setText(title_);
  addSubview(titleLabel_);
  // The sheet owns its buttons; a strong pointer in their callback could form a cycle that keeps
  // the sheet alive.
  std::weak_ptr<ActionSheet> weak = sharedAs<ActionSheet>();
  buttons_ = makeChoiceButtons(buttonTitles_, cancelIndex_, [weak](int i) {
    if (auto s = weak.lock()) s->clickButton(i);
  });
  for (int i = 0; i < int(buttons_.size()); ++i) {
    if (i == destructiveIndex_) buttons_[size_t(i)]->setTitleColor(Color::redColor());
    addSubview(buttons_[size_t(i)]);
  }
}

// Stacks title, buttons and cancel, then fits the sheet to the bottom of the screen. build() must
// have run, as titleLabel_ is used unchecked. A 16-high title, two buttons and cancel give 40 + 88
// + 8 + 44 = 180.
void ActionSheet::layoutSubviews() {
  Rect screen = Screen::mainScreen().bounds();
  double w = screen.width(), y = 0;
  if (!title_.empty()) {
    Size s = titleLabel_->sizeThatFits({w - 32, 0});
    titleLabel_->setFrame(Rect(16, 12, w - 32, s.height));
    y = s.height + 24;
  } else {
    titleLabel_->setHidden(true);
  }
  for (int i = 0; i < int(buttons_.size()); ++i) {
    // Cancel is skipped here and placed last, after a gap of 8, whatever its index.
    if (i == cancelIndex_) continue;
    buttons_[size_t(i)]->setFrame(Rect(0, y, w, action_sheet::kButtonHeight));
    y += action_sheet::kButtonHeight;
  }
  if (cancelIndex_ >= 0 && cancelIndex_ < int(buttons_.size())) {
    y += 8;
    buttons_[size_t(cancelIndex_)]->setFrame(Rect(0, y, w, action_sheet::kButtonHeight));
    y += action_sheet::kButtonHeight;
  }
  Rect want(0, screen.height() - y, w, y);
  if (frame() != want) setFrame(want);
}

void ActionSheet::showInView(const std::shared_ptr<View>& view) {
  if (isVisible()) return;
  auto self = sharedAs<ActionSheet>();
  shownIn_ = view;
  // Told before build(), so a delegate may still change the title or add buttons for this showing.
  if (auto d = delegate()) d->willPresentActionSheet(*this);
  build();
  Rect screen = presentation_.open();
  // The height of 100 is provisional; the forced layout below sets the real frame before the sheet
  // is presented.
  setFrame(Rect(0, screen.height(), screen.width(), 100));
  setNeedsLayout();
  layoutIfNeeded();
  presentation_.present(self);
  action_sheet::shownSheets().add(self);
  if (auto d = delegate()) d->didPresentActionSheet(*this);
}

void ActionSheet::clickButton(int index) {
  if (!presentation_.canDismiss()) return;
  // Keeps the sheet alive if the delegate lets go of the last reference during the call.
  auto self = sharedAs<ActionSheet>();
  if (auto d = delegate()) d->clickedButtonAtIndex(*this, index);
  // Asks canDismiss() again, which matters when the delegate has already dismissed the sheet
  // itself.
  dismissWithClickedButtonIndex(index, true);
}

// Called directly, it skips clickedButtonAtIndex(). The order is will-dismiss, window closed,
// did-dismiss, handler.
void ActionSheet::dismissWithClickedButtonIndex(int index, bool animated) {
  if (!presentation_.canDismiss()) return;
  auto self = sharedAs<ActionSheet>();
  // Comes before the delegate call, so the dismissal is already under way if the delegate calls
  // back into the sheet.
  presentation_.beginDismissing();
  if (auto d = delegate()) d->willDismissWithButtonIndex(*this, index);
  // Holds the sheet strongly, so it lives until the animation has ended and the last callback has
  // run.
  auto finish = [self, index] {
    self->presentation_.close(*self);
    action_sheet::shownSheets().remove(self);
    if (auto d = self->delegate()) d->didDismissWithButtonIndex(*self, index);
    callHandlerOnce(self->handler_, *self, index);
  };
  if (animated) {
    View::animate(
        kDismissDuration, [self] { self->setFrame(self->frame().offsetBy(0, self->frame().height())); },
        [finish](bool) { finish(); });
  } else {
    // Without animation, did-dismiss and the handler run before this method returns.
    finish();
  }
}

std::vector<std::shared_ptr<ActionSheet>> ActionSheet::visibleSheets() { return action_sheet::shownSheets().all(); }

void ActionSheet::removeAllSilently() {
  for (auto& a : action_sheet::shownSheets().takeAll()) {
    // Dropping the handler also releases whatever it captured.
    a->handler_ = nullptr;
    a->presentation_.close(*a);
  }
}

}  // namespace parlix::ui
