#pragma once
// A spinning-wheel chooser: columns (components) of rows, one row selected
// per component. A component scrolls like a list and comes to rest with a
// row under the selection band; a tap on a row turns the wheel to it. Each
// choice made by the user is told to the delegate.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/OptionalOperations.h"
#include "platform/ui/ScrollView.h"

namespace parlix::ui {

class PickerView;

class PickerViewDataSource {
 public:
  virtual ~PickerViewDataSource() = default;
  virtual int numberOfComponentsInPickerView(PickerView& pickerView) = 0;
  virtual int pickerViewNumberOfRowsInComponent(PickerView& pickerView, int component) = 0;
};

class PickerViewDelegate : public OptionalOperations {
 public:
  // A title or a view for each row (a view wins when both are given).
  virtual std::string pickerViewTitleForRow(PickerView& pickerView, int row, int component) {
    notImplemented();
    return {};
  }
  virtual ViewPtr pickerViewViewForRow(PickerView& pickerView, int row, int component, ViewPtr reusingView) {
    notImplemented();
    return nullptr;
  }
  // Missing: the components share the width equally.
  virtual double pickerViewWidthForComponent(PickerView& pickerView, int component) {
    notImplemented();
    return 0;
  }
  // Missing: kDefaultRowHeight.
  virtual double pickerViewRowHeightForComponent(PickerView& pickerView, int component) {
    notImplemented();
    return 0;
  }
  virtual void pickerViewDidSelectRow(PickerView& pickerView, int row, int component) {}
};

class PickerView : public View {
 public:
  static constexpr double kDefaultHeight = 216;
  static constexpr double kDefaultRowHeight = 44;

  PickerView();
  explicit PickerView(const Rect& frame);
  ~PickerView() override;
  std::string className() const override { return "PickerView"; }

  std::shared_ptr<PickerViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<PickerViewDataSource> dataSource);
  std::shared_ptr<PickerViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PickerViewDelegate> delegate);
  bool showsSelectionIndicator = true;

  void reloadAllComponents();
  void reloadComponent(int component);
  int numberOfComponents();
  int numberOfRowsInComponent(int component);
  Size rowSizeForComponent(int component);
  // -1 when the component has no rows.
  int selectedRowInComponent(int component);
  // By code: the delegate is not told.
  void selectRow(int row, int component, bool animated);
  // The view showing a row (a label for titled rows).
  ViewPtr viewForRow(int row, int component);
  // The wheel of a component (a vertical scroll view), for drivers.
  ScrollViewPtr componentView(int component);
  // What a person's choice does: turns the wheel and tells the delegate.
  void userSelectRow(int row, int component);
  // The band across the wheels that marks the rows chosen (shown while
  // showsSelectionIndicator); it lets touches through to the wheels.
  ViewPtr selectionBand();

  void layoutSubviews() override;
  void setFrame(const Rect& frame) override;

 private:
  class Wheel;
  void ensureLoaded();
  void buildComponent(int component);
  void layoutWheels();
  void wheelSettled(Wheel& wheel);

  std::weak_ptr<PickerViewDataSource> dataSource_;
  std::weak_ptr<PickerViewDelegate> delegate_;
  bool needsReload_ = true;
  std::vector<std::shared_ptr<Wheel>> wheels_;
  ViewPtr band_;
};

using PickerViewPtr = std::shared_ptr<PickerView>;

}  // namespace parlix::ui
