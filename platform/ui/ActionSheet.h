/*
 * Declares the sheet and its delegate. Button titles and the two special indexes are plain data
 * that can be set before showing; the views are made from them on each show. Results come back by
 * two routes, the weakly held delegate and a single handler. A sheet must be owned by a
 * shared_ptr, since showing and dismissing take shared references to it.
 */
#pragma once
// A list of choices that slides up from the bottom: a title, buttons, one
// of them maybe destructive, the cancel button last.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/AlertLevelWindow.h"
#include "platform/ui/View.h"

namespace parlix::ui {

class ActionSheet;
class Button;
class Label;

// Each method does nothing by default, so a delegate overrides just what it needs. For a tapped
// button the order is clicked, will-dismiss, did-dismiss.
class ActionSheetDelegate {
 public:
  virtual ~ActionSheetDelegate() = default;
  virtual void clickedButtonAtIndex(ActionSheet& sheet, int index) {}
  virtual void willPresentActionSheet(ActionSheet& sheet) {}
  virtual void didPresentActionSheet(ActionSheet& sheet) {}
  virtual void willDismissWithButtonIndex(ActionSheet& sheet, int index) {}
  virtual void didDismissWithButtonIndex(ActionSheet& sheet, int index) {}
  virtual void actionSheetCancel(ActionSheet& sheet) {}
};

enum class ActionSheetStyle { Automatic, Default, BlackTranslucent, BlackOpaque };

class ActionSheet : public View {
 public:
  using Handler = std::function<void(ActionSheet& sheet, int buttonIndex)>;

  // Starts with no title or buttons; fill it with addButtonWithTitle() and set the cancel and
  // destructive indexes by hand.
  ActionSheet();
  // Buttons in order: destructive (if any), the others, cancel (if any).
  ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate, std::string cancelButtonTitle,
              std::string destructiveButtonTitle, std::vector<std::string> otherButtonTitles = {});
  // Takes the delegate last, unlike the constructor, where it comes second.
  static std::shared_ptr<ActionSheet> make(std::string title, std::string cancelButtonTitle,
                                           std::string destructiveButtonTitle,
                                           std::vector<std::string> otherButtonTitles = {},
                                           std::weak_ptr<ActionSheetDelegate> delegate = {});
  std::string className() const override { return "ActionSheet"; }

  static constexpr double kDismissDuration = 0.25;

  const std::string& title() const { return title_; }
  // Read when the sheet is built, so a change while it is shown does not reach the label until the
  // next show.
  void setTitle(std::string t) { title_ = std::move(t); }
  // Null when no delegate was set or it has been destroyed; the returned pointer keeps it alive
  // during a call.
  std::shared_ptr<ActionSheetDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ActionSheetDelegate> d) { delegate_ = std::move(d); }
  // Replaces any earlier handler. It runs after the delegate's didDismissWithButtonIndex().
  void setHandler(Handler h) { handler_ = std::move(h); }
  ActionSheetStyle actionSheetStyle = ActionSheetStyle::Automatic;

  int addButtonWithTitle(std::string title);
  std::string buttonTitleAtIndex(int index) const;
  int numberOfButtons() const { return int(buttonTitles_.size()); }
  int cancelButtonIndex() const { return cancelIndex_; }
  // Marks an existing button and moves no title. The index is not checked here; layoutSubviews()
  // treats one out of range as no cancel button.
  void setCancelButtonIndex(int i) { cancelIndex_ = i; }
  int destructiveButtonIndex() const { return destructiveIndex_; }
  void setDestructiveButtonIndex(int i) { destructiveIndex_ = i; }
  int firstOtherButtonIndex() const;
  std::shared_ptr<Button> buttonAtIndex(int index) const;

  // Every form shows the sheet over the whole screen; the view only says
  // where it was asked from.
  void showInView(const std::shared_ptr<View>& view);
  void showFromTabBar(const std::shared_ptr<View>& tabBar) { showInView(tabBar); }
  void showFromToolbar(const std::shared_ptr<View>& toolbar) { showInView(toolbar); }
  void showInWindow() { showInView(nullptr); }
  // Null after showInWindow(), and also once the view has been destroyed.
  std::shared_ptr<View> shownInView() const { return shownIn_.lock(); }
  bool isVisible() const { return presentation_.isVisible(); }
  void dismissWithClickedButtonIndex(int index, bool animated);
  void clickButton(int index);
  // Takes every shown one off the screen without telling delegates or
  // handlers (application purge between tests).
  static void removeAllSilently();
  static std::vector<std::shared_ptr<ActionSheet>> visibleSheets();

  void layoutSubviews() override;

 private:
  void build();
  std::string title_;
  std::weak_ptr<ActionSheetDelegate> delegate_;
  Handler handler_;
  // The source for buttons_, which build() remakes in the same order, so one index serves both.
  // Titles added later have no button until the next build.
  std::vector<std::string> buttonTitles_;
  // -1 means there is none; the same holds for destructiveIndex_.
  int cancelIndex_ = -1;
  int destructiveIndex_ = -1;
  std::vector<std::shared_ptr<Button>> buttons_;
  std::shared_ptr<Label> titleLabel_;
  AlertLevelWindow presentation_;
  // Weak, so a sheet does not keep the view it was asked from alive.
  std::weak_ptr<View> shownIn_;
};

using ActionSheetPtr = std::shared_ptr<ActionSheet>;

}  // namespace parlix::ui
