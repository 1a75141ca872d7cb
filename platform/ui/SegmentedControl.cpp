/*
 * Draws a row of equal-width segments and turns a finished touch into a new selection. Titles,
 * enabled flags and selection live in each control, while fonts, colours and pictures come from
 * one appearance record shared by the whole class. Segment views are created lazily in
 * layoutSubviews, which then calls refreshLabels to push text and looks into them. Changes to a
 * title, an enabled flag or the selection also end in refreshLabels, which skips segments that
 * have not been laid out yet.
 */
#include "platform/ui/SegmentedControl.h"

#include <algorithm>

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix::ui {

namespace segmented_control {
// Shared looks, keyed by ControlState bits; dividers are keyed by the pair (left state, right
// state), so the order of the two matters.
struct Appearance {
  std::map<unsigned, SegmentTitleAttributes> attributes;
  std::map<unsigned, std::shared_ptr<const Image>> backgrounds;
  std::map<std::pair<unsigned, unsigned>, std::shared_ptr<const Image>> dividers;
  Color tint = Color::rgb255(0, 122, 255);
};
Appearance& appearance() {
  // Built on first use and then shared by all controls. The setters below only write to this
  // record; a control already on screen shows the change at its next refreshLabels.
  static Appearance a;
  return a;
}
}  // namespace segmented_control

void SegmentedControl::setAppearanceTitleTextAttributes(const SegmentTitleAttributes& a, unsigned state) {
  segmented_control::appearance().attributes[state] = a;
}

SegmentTitleAttributes SegmentedControl::appearanceTitleTextAttributes(unsigned state) {
  auto& m = segmented_control::appearance().attributes;
  auto it = m.find(state);
  // A missing state falls back to Normal even when it is selected, so setting just the Normal
  // attributes also fixes the title colour of the selected segment. The white or tint default
  // applies only when neither entry exists.
  if (it == m.end()) it = m.find(ControlState::Normal);
  if (it != m.end()) return it->second;
  SegmentTitleAttributes def;
  def.textColor = state & ControlState::Selected ? Color::whiteColor() : segmented_control::appearance().tint;
  return def;
}

void SegmentedControl::setAppearanceBackgroundImage(std::shared_ptr<const Image> image, unsigned state) {
  segmented_control::appearance().backgrounds[state] = std::move(image);
}

std::shared_ptr<const Image> SegmentedControl::appearanceBackgroundImage(unsigned state) {
  auto& m = segmented_control::appearance().backgrounds;
  auto it = m.find(state);
  // Selected and disabled together falls back to the Selected picture, plain disabled to the
  // Normal one. A missing Selected picture does not fall back to Normal: the result is null, and
  // refreshLabels then paints the tint instead.
  if (it == m.end()) it = m.find(state & ControlState::Selected ? unsigned(ControlState::Selected)
                                                                 : unsigned(ControlState::Normal));
  return it != m.end() ? it->second : nullptr;
}

void SegmentedControl::setAppearanceDividerImage(std::shared_ptr<const Image> image, unsigned leftState,
                                                 unsigned rightState) {
  segmented_control::appearance().dividers[{leftState, rightState}] = std::move(image);
}

std::shared_ptr<const Image> SegmentedControl::appearanceDividerImage(unsigned leftState, unsigned rightState) {
  auto& m = segmented_control::appearance().dividers;
  // Exact match only: a divider set for (Normal, Selected) is not used for (Selected, Normal), and
  // there is no fallback.
  auto it = m.find({leftState, rightState});
  return it != m.end() ? it->second : nullptr;
}

void SegmentedControl::setAppearanceTintColor(const Color& c) { segmented_control::appearance().tint = c; }
Color SegmentedControl::appearanceTintColor() { return segmented_control::appearance().tint; }
void SegmentedControl::resetAppearance() { segmented_control::appearance() = segmented_control::Appearance(); }

SegmentedControl::SegmentedControl() = default;

SegmentedControl::SegmentedControl(std::vector<std::string> items) {
  for (auto& t : items) segments_.push_back({std::move(t), nullptr, true, nullptr});
  // Sized after the segments are in place, since sizeThatFits measures their titles.
  setFrame(Rect({0, 0}, sizeThatFits({})));
}

void SegmentedControl::insertSegment(std::string title, size_t index, bool) {
  // An index past the end appends.
  index = std::min(index, segments_.size());
  segments_.insert(segments_.begin() + long(index), Segment{std::move(title), nullptr, true, nullptr});
  // Keeps the same segment selected after the shift: with segment 1 selected, inserting at 1 makes
  // it 2, while inserting at 2 leaves it. kNoSegment is -1, below any index, so it stays as it is.
  if (selected_ >= int(index)) ++selected_;
  setNeedsLayout();
}

void SegmentedControl::insertSegment(std::shared_ptr<const Image> image, size_t index, bool) {
  index = std::min(index, segments_.size());
  segments_.insert(segments_.begin() + long(index), Segment{"", std::move(image), true, nullptr});
  if (selected_ >= int(index)) ++selected_;
  setNeedsLayout();
}

void SegmentedControl::removeSegment(size_t index, bool) {
  if (index >= segments_.size()) return;
  // Views come out before the erase, because the segment holds the pointers needed to detach them.
  takeOut(segments_[index]);
  segments_.erase(segments_.begin() + long(index));
  // Removing the selected segment leaves nothing selected; removing one before it moves the index
  // down, for example from 2 to 1.
  if (selected_ == int(index)) {
    selected_ = kNoSegment;
  } else if (selected_ > int(index)) {
    --selected_;
  }
  setNeedsLayout();
}

void SegmentedControl::removeAllSegments() {
  for (auto& s : segments_) takeOut(s);
  segments_.clear();
  selected_ = kNoSegment;
}

std::string SegmentedControl::titleForSegment(size_t i) const { return i < segments_.size() ? segments_[i].title : ""; }

void SegmentedControl::setTitle(std::string title, size_t i) {
  if (i >= segments_.size()) return;
  segments_[i].title = std::move(title);
  refreshLabels();
}

std::shared_ptr<const Image> SegmentedControl::imageForSegment(size_t i) const {
  return i < segments_.size() ? segments_[i].image : nullptr;
}

void SegmentedControl::setImage(std::shared_ptr<const Image> image, size_t i) {
  if (i < segments_.size()) segments_[i].image = std::move(image);
}

void SegmentedControl::setEnabled(bool enabled, size_t i) {
  if (i < segments_.size()) segments_[i].enabled = enabled;
  refreshLabels();
}

bool SegmentedControl::isEnabledForSegment(size_t i) const { return i < segments_.size() && segments_[i].enabled; }

void SegmentedControl::setSelectedSegmentIndex(int index) {
  // Any index out of range, not just kNoSegment, clears the selection.
  selected_ = index >= 0 && index < int(segments_.size()) ? index : kNoSegment;
  refreshLabels();
}

int SegmentedControl::segmentAt(double x) const {
  if (segments_.empty() || bounds().width() <= 0) return kNoSegment;
  double w = bounds().width() / double(segments_.size());
  // With three segments in a width of 150, w is 50: x = 120 gives 2.4 and so segment 2, while x =
  // 150 gives 3, which the range check turns into kNoSegment.
  int i = int((x - bounds().x()) / w);
  return i >= 0 && i < int(segments_.size()) ? i : kNoSegment;
}

std::shared_ptr<Label> SegmentedControl::labelForSegment(size_t i) const {
  return i < segments_.size() ? segments_[i].label : nullptr;
}

Size SegmentedControl::sizeThatFits(Size) const {
  double w = 0;
  auto attrs = appearanceTitleTextAttributes(ControlState::Normal);
  // The widest title sets the width of all segments, measured in the Normal font with 20 points of
  // padding and a floor of 40. Widest titles of 50 in three segments give 70 * 3 = 210.
  for (auto& s : segments_) w = std::max(w, TextLayout::sizeWithFont(s.title, attrs.font).width + 20);
  return {std::max(w, 40.0) * double(segments_.size()), 29};
}

void SegmentedControl::takeOut(Segment& s) {
  // The views stay null until the first layout, hence the checks.
  if (s.label) s.label->removeFromSuperview();
  if (s.background) s.background->removeFromSuperview();
  if (s.divider) s.divider->removeFromSuperview();
}

// The index must be valid, as it is not checked here. Disabling the whole control marks each
// segment as disabled.
unsigned SegmentedControl::stateOf(size_t i) const {
  unsigned st = ControlState::Normal;
  if (int(i) == selected_) st |= ControlState::Selected;
  if (!segments_[i].enabled || !isEnabled()) st |= ControlState::Disabled;
  return st;
}

void SegmentedControl::refreshLabels() {
  for (size_t i = 0; i < segments_.size(); ++i) {
    auto& s = segments_[i];
    if (!s.label) continue;
    const unsigned st = stateOf(i);
    // Fetched once, as it also decides below whether the label needs the tint behind it.
    auto background = appearanceBackgroundImage(st);
    if (s.background) s.background->setImage(background);
    if (s.divider)
      s.divider->setImage(i + 1 < segments_.size() ? appearanceDividerImage(st, stateOf(i + 1)) : nullptr);
    auto attrs = appearanceTitleTextAttributes(st);
    s.label->setText(s.title);
    s.label->setFont(attrs.font);
    s.label->setTextColor(attrs.textColor);
    s.label->setShadowColor(attrs.shadowColor);
    s.label->setShadowOffset(attrs.shadowOffset);
    // The tint stands in for a missing picture on the selected segment; with a picture the label
    // stays clear so that the picture shows through.
    s.label->setBackgroundColor(int(i) == selected_ && !background ? segmented_control::appearance().tint
                                                                    : Color::clear());
  }
}

void SegmentedControl::layoutSubviews() {
  Rect b = bounds();
  double w = segments_.empty() ? 0 : b.width() / double(segments_.size());
  for (size_t i = 0; i < segments_.size(); ++i) {
    auto& s = segments_[i];
    // Views are made once per segment and reused by later layouts, which only move them.
    if (!s.label) {
      s.label = std::make_shared<Label>();
      s.label->setTextAlignment(TextAlignment::Center);
    }
    if (!s.background) s.background = std::make_shared<ImageView>();
    if (!s.divider) s.divider = std::make_shared<ImageView>();
    // Picture, then title, then the divider over the seam.
    if (s.background->superview().get() != this) addSubview(s.background);
    if (s.label->superview().get() != this) addSubview(s.label);
    if (s.divider->superview().get() != this) addSubview(s.divider);
    s.background->setFrame(Rect(w * double(i), 0, w, b.height()));
    s.label->setFrame(Rect(w * double(i), 0, w, b.height()));
    // One point wide and centred on the seam: for w = 50 the first divider starts at 49.5. The
    // last segment has one too, but refreshLabels gives it a null image.
    s.divider->setFrame(Rect(w * double(i + 1) - 0.5, 0, 1, b.height()));
  }
  refreshLabels();
}

void SegmentedControl::endTracking(const Touch* touch, const Event*) {
  if (!touch || !isTouchInside() || !isEnabled()) return;
  int i = segmentAt(touch->locationInView(this).x);
  if (i == kNoSegment || !segments_[size_t(i)].enabled) return;
  // Tapping the selected segment again sends nothing, unless the control is momentary.
  if (!momentary && i == selected_) return;
  // The selection changes before the event, so handlers can read the new index; a momentary
  // control clears it only after they have run.
  setSelectedSegmentIndex(i);
  ControlEventInfo info;
  info.touch = touch;
  sendActionsForControlEvents(ControlEvent::ValueChanged, info);
  if (momentary) setSelectedSegmentIndex(kNoSegment);
}

}  // namespace parlix::ui
