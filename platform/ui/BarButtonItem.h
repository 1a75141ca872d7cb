/*
 * Holds the state that navigation bars and tab bars show, kept apart from the views that show it.
 * A setter stores its value first and then calls the change handler, so a handler that reads the
 * object back sees the new value. The bar items, the navigation item and the tab item each have a
 * handler of their own. A navigation item therefore reports that one of its buttons was swapped
 * for another, but a change made inside that button reaches only the button's handler.
 */
#pragma once
// Items shown in navigation bars, toolbars and tab bars.

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Color.h"

namespace parlix::ui {

class Image;
class View;

enum class BarButtonItemStyle { Plain, Bordered, Done };

enum class BarButtonSystemItem {
  Done, Cancel, Edit, Save, Add, FlexibleSpace, FixedSpace, Compose, Reply, Action,
  Organize, Bookmarks, Search, Refresh, Stop, Camera, Trash, Play, Pause, Rewind, FastForward,
};

// Running the action takes a shared reference to the item through weak_from_this(), so an item
// should be owned by a shared_ptr, as the with... functions make it. For one that is not,
// perform() still runs the action but nothing keeps the item alive meanwhile.
class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
 public:
  using Action = std::function<void(BarButtonItem&)>;

  BarButtonItem() = default;
  static std::shared_ptr<BarButtonItem> withTitle(std::string title, BarButtonItemStyle style = BarButtonItemStyle::Plain,
                                                  Action action = nullptr);
  static std::shared_ptr<BarButtonItem> withImage(std::shared_ptr<const Image> image,
                                                  BarButtonItemStyle style = BarButtonItemStyle::Plain,
                                                  Action action = nullptr);
  static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);
  static std::shared_ptr<BarButtonItem> withSystemItem(BarButtonSystemItem item, Action action = nullptr);

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); changed(); }
  std::shared_ptr<const Image> image() const { return image_; }
  void setImage(std::shared_ptr<const Image> image) { image_ = std::move(image); changed(); }
  std::shared_ptr<View> customView() const { return customView_; }
  void setCustomView(std::shared_ptr<View> view) { customView_ = std::move(view); changed(); }
  BarButtonItemStyle style() const { return style_; }
  void setStyle(BarButtonItemStyle style) { style_ = style; changed(); }
  bool isSystemItem() const { return hasSystemItem_; }
  // Means something only when isSystemItem() is true; for other items it returns the initial Done.
  BarButtonSystemItem systemItem() const { return systemItem_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; changed(); }
  double width() const { return width_; }
  void setWidth(double width) { width_ = width; changed(); }
  Color tintColor() const { return tintColor_; }
  void setTintColor(const Color& c) { tintColor_ = c; changed(); }
  // A plain field: writing it does not call the change handler.
  int tag = 0;

  // The action runs while `owner` lives (empty owner: always).
  void setTarget(std::weak_ptr<const void> owner, Action action);
  // Passing an empty owner also clears an earlier one, so the new action no longer depends on that
  // object's life. Neither this nor setTarget() calls the change handler.
  void setAction(Action action) { setTarget({}, std::move(action)); }
  // Stays true after the owner has gone, although perform() then does nothing.
  bool hasAction() const { return static_cast<bool>(action_); }
  // What a tap on the item's button does.
  void perform();

  // The bar showing the item refreshes through this.
  void setChangeHandler(std::function<void()> handler) { onChange_ = std::move(handler); }

 private:
  // Does nothing until a handler is set. A handler that calls one of this item's notifying setters
  // enters itself again, so it should only read.
  void changed() {
    if (onChange_) onChange_();
  }
  std::string title_;
  std::shared_ptr<const Image> image_;
  std::shared_ptr<View> customView_;
  BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
  BarButtonSystemItem systemItem_ = BarButtonSystemItem::Done;
  bool hasSystemItem_ = false;
  bool enabled_ = true;
  double width_ = 0;
  Color tintColor_;
  // Weak, so that an item held by its owner does not keep that owner alive in a cycle.
  std::weak_ptr<const void> owner_;
  // Remembers that an owner was given, because an expired owner_ and an empty one both report
  // expired().
  bool hasOwner_ = false;
  Action action_;
  std::function<void()> onChange_;
};

using BarButtonItemPtr = std::shared_ptr<BarButtonItem>;

// What a controller shows in the navigation bar while it is on top.
class NavigationItem {
 public:
  const std::string& title() const { return title_; }
  // Setters notify even when the new value equals the old one, so a handler can't take a call as
  // proof of a difference.
  void setTitle(std::string title) { title_ = std::move(title); changed(); }
  std::shared_ptr<View> titleView() const { return titleView_; }
  void setTitleView(std::shared_ptr<View> view) { titleView_ = std::move(view); changed(); }
  const std::string& prompt() const { return prompt_; }
  void setPrompt(std::string prompt) { prompt_ = std::move(prompt); changed(); }
  BarButtonItemPtr leftBarButtonItem() const { return left_; }
  void setLeftBarButtonItem(BarButtonItemPtr item, bool animated = false) { left_ = std::move(item); changed(); }
  BarButtonItemPtr rightBarButtonItem() const { return right_; }
  void setRightBarButtonItem(BarButtonItemPtr item, bool animated = false) { right_ = std::move(item); changed(); }
  // The item the next controller's back button shows for this one.
  BarButtonItemPtr backBarButtonItem() const { return back_; }
  void setBackBarButtonItem(BarButtonItemPtr item) { back_ = std::move(item); changed(); }
  bool hidesBackButton() const { return hidesBackButton_; }
  void setHidesBackButton(bool hides, bool animated = false) { hidesBackButton_ = hides; changed(); }

  // There is one handler: a second call replaces the first, and an empty function turns
  // notifications off.
  void setChangeHandler(std::function<void()> handler) { onChange_ = std::move(handler); }

 private:
  void changed() {
    if (onChange_) onChange_();
  }
  std::string title_;
  std::shared_ptr<View> titleView_;
  std::string prompt_;
  // A null pointer stands for no item, so code that reads these must check before use.
  BarButtonItemPtr left_, right_, back_;
  bool hidesBackButton_ = false;
  std::function<void()> onChange_;
};

// What a controller shows in a tab bar.
class TabBarItem {
 public:
  TabBarItem() = default;
  // Leaves the selected picture null, the badge empty and the item enabled.
  TabBarItem(std::string title, std::shared_ptr<const Image> image, int itemTag = 0)
      : tag(itemTag), title_(std::move(title)), image_(std::move(image)) {}

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); changed(); }
  std::shared_ptr<const Image> image() const { return image_; }
  void setImage(std::shared_ptr<const Image> image) { image_ = std::move(image); changed(); }
  // Null until set; there is no fallback to image() here, so the caller has to choose one.
  std::shared_ptr<const Image> selectedImage() const { return selectedImage_; }
  void setSelectedImage(std::shared_ptr<const Image> image) { selectedImage_ = std::move(image); changed(); }
  // Empty: no badge.
  const std::string& badgeValue() const { return badgeValue_; }
  void setBadgeValue(std::string value) { badgeValue_ = std::move(value); changed(); }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; changed(); }
  int tag = 0;

  void setChangeHandler(std::function<void()> handler) { onChange_ = std::move(handler); }

 private:
  void changed() {
    if (onChange_) onChange_();
  }
  std::string title_;
  std::shared_ptr<const Image> image_;
  std::shared_ptr<const Image> selectedImage_;
  std::string badgeValue_;
  bool enabled_ = true;
  std::function<void()> onChange_;
};

}  // namespace parlix::ui
