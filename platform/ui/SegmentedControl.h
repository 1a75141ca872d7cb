#pragma once
// A row of segments, one selected (or momentary); the looks of every
// segmented control are set once for the class.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"

namespace parlix::ui {

class Image;
class ImageView;
class Label;

struct SegmentTitleAttributes {
  Font font = Font::systemFont(13);
  Color textColor;
  Color shadowColor = Color::clear();
  Size shadowOffset;
  bool operator==(const SegmentTitleAttributes&) const = default;
};

class SegmentedControl : public Control {
 public:
  static constexpr int kNoSegment = -1;

  SegmentedControl();
  explicit SegmentedControl(std::vector<std::string> items);
  std::string className() const override { return "SegmentedControl"; }

  // ---- Class-wide appearance ----
  static void setAppearanceTitleTextAttributes(const SegmentTitleAttributes& attributes, unsigned state);
  // Attributes for the state, else the normal ones, else the default.
  static SegmentTitleAttributes appearanceTitleTextAttributes(unsigned state);
  // A picture stretched over each segment in `state` (in place of the tint),
  // and the one between two segments in the given states.
  static void setAppearanceBackgroundImage(std::shared_ptr<const Image> image, unsigned state);
  static std::shared_ptr<const Image> appearanceBackgroundImage(unsigned state);
  static void setAppearanceDividerImage(std::shared_ptr<const Image> image, unsigned leftState, unsigned rightState);
  static std::shared_ptr<const Image> appearanceDividerImage(unsigned leftState, unsigned rightState);
  static void setAppearanceTintColor(const Color& color);
  static Color appearanceTintColor();
  static void resetAppearance();

  size_t numberOfSegments() const { return segments_.size(); }
  void insertSegment(std::string title, size_t index, bool animated = false);
  void insertSegment(std::shared_ptr<const Image> image, size_t index, bool animated = false);
  void removeSegment(size_t index, bool animated = false);
  void removeAllSegments();
  std::string titleForSegment(size_t index) const;
  void setTitle(std::string title, size_t index);
  std::shared_ptr<const Image> imageForSegment(size_t index) const;
  void setImage(std::shared_ptr<const Image> image, size_t index);
  void setEnabled(bool enabled, size_t segment);
  bool isEnabledForSegment(size_t segment) const;
  using Control::setEnabled;

  int selectedSegmentIndex() const { return selected_; }
  // From code: no event.
  void setSelectedSegmentIndex(int index);
  bool momentary = false;

  // The segment under x (own coordinates), or kNoSegment.
  int segmentAt(double x) const;
  // The segment's title label (as shown, with the class-wide attributes).
  std::shared_ptr<Label> labelForSegment(size_t index) const;

  Size sizeThatFits(Size) const override;
  void layoutSubviews() override;

 protected:
  void endTracking(const Touch* touch, const Event* event) override;

 private:
  struct Segment {
    std::string title;
    std::shared_ptr<const Image> image;
    bool enabled = true;
    std::shared_ptr<Label> label;
    std::shared_ptr<ImageView> background;
    // Between this segment and the next.
    std::shared_ptr<ImageView> divider;
  };
  unsigned stateOf(size_t index) const;
  // Removes the segment's views from the control.
  static void takeOut(Segment& segment);
  void refreshLabels();
  std::vector<Segment> segments_;
  int selected_ = kNoSegment;
};


}  // namespace parlix::ui
