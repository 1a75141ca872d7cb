/*
 * Combines a text field and a cancel button into one view whose owner talks only to the bar. The
 * text and placeholder live in the field and the bar keeps no copy, so reads and writes go
 * straight through. The delegate is held weakly, and once it is gone editing goes on as if every
 * question were answered yes.
 */
#pragma once
// A search field with an optional cancel button, reporting to its delegate.

#include <memory>
#include <string>

#include "platform/ui/TextInput.h"
#include "platform/ui/View.h"

namespace parlix::ui {

class Button;
class SearchBar;
class TextField;

// The defaults allow everything and do nothing, so a delegate overrides only what it needs.
class SearchBarDelegate {
 public:
  virtual ~SearchBarDelegate() = default;
  virtual bool searchBarShouldBeginEditing(SearchBar& bar) { return true; }
  virtual void textDidBeginEditing(SearchBar& bar) {}
  virtual bool searchBarShouldEndEditing(SearchBar& bar) { return true; }
  virtual void textDidEndEditing(SearchBar& bar) {}
  virtual void textDidChange(SearchBar& bar, const std::string& text) {}
  virtual bool shouldChangeTextInRange(SearchBar& bar, TextRange16 range, const std::string& text) { return true; }
  virtual void searchButtonClicked(SearchBar& bar) {}
  virtual void cancelButtonClicked(SearchBar& bar) {}
};

class SearchBar : public View {
 public:
  SearchBar();
  explicit SearchBar(const Rect& frame);
  std::string className() const override { return "SearchBar"; }

  // Refers to the field's own string; copy it if it must survive a later change of the text.
  const std::string& text() const;
  // From code: the delegate hears textDidChange, as on the phone.
  void setText(std::string text);
  const std::string& placeholder() const;
  void setPlaceholder(std::string p);
  bool showsCancelButton() const { return showsCancel_; }
  void setShowsCancelButton(bool shows, bool animated = false);
  Color barTintColor;
  // Read at construction and again by each setShowsCancelButton call, so assign it before that
  // call.
  std::string cancelButtonTitle = "取消";

  std::shared_ptr<SearchBarDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<SearchBarDelegate> d) { delegate_ = std::move(d); }

  std::shared_ptr<TextField> searchField() const { return field_; }
  std::shared_ptr<Button> cancelButton() const { return cancel_; }

  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  bool isFirstResponder() const;
  void layoutSubviews() override;
  void didMoveToSuperview() override;
  // The height is fixed at 44. A width of zero or less counts as unspecified and becomes 320.
  Size sizeThatFits(Size size) const override { return {size.width > 0 ? size.width : 320, 44}; }

 private:
  // Nested so that it can reach the private cancel button.
  class FieldDelegate;
  void init();
  void attach();
  std::shared_ptr<TextField> field_;
  std::shared_ptr<Button> cancel_;
  // Held here so the adapter lives as long as the bar it points back to.
  std::shared_ptr<FieldDelegate> fieldDelegate_;
  std::weak_ptr<SearchBarDelegate> delegate_;
  bool showsCancel_ = false;
  // True once the field and button have been added as subviews.
  bool attached_ = false;
};

using SearchBarPtr = std::shared_ptr<SearchBar>;

}  // namespace parlix::ui
