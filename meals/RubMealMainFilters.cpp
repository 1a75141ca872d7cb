// The filter bar of the nearby meal list: the author's gender, who pays and
// when. Kept per account in the user defaults; the numbers stored + 100 so
// that "any" (-1) stays apart from nothing stored (0).

#include <cmath>
#include <limits>

#include "Engine/KorvaleEngine.h"
#include "Utils/Views/KRActionSheet.h"
#include "meals/RubMealMainViewController.h"
#include "platform/base/PropertyList.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace rub_meal_main_filters {
// With this offset the payment choices -1 to 2 are stored as 99 to 102 and the time choices -1 to
// 1 as 99 to 101, so none of them collides with 0.
constexpr int kStoredOffset = 100;
// A stored time of 104 is an old form of "any time".
constexpr int64_t kOldAnyTime = 104;

// Without an engine the uid is empty and the filter keys end in a bare underscore, so a choice
// made then belongs to no account.
std::string uidNow() {
  auto engine = KorvaleEngine::shareInstancePtr();
  return engine ? engine->uid() : std::string();
}

void turnBack(const std::shared_ptr<ui::ImageView>& arrow) {
  if (arrow) arrow->setTransform(ui::Transform::identity());
}
}  // namespace rub_meal_main_filters

namespace rmmf = rub_meal_main_filters;

// Needs buildViews to have run, because the labels, buttons and arrows are used here without a
// null check. It only reads the stored choices into the conditions and the bar, and starts no
// request.
void RubMealMainViewController::initStatusActionSheetButtonIndex() {
  auto& defaults = base::UserDefaults::standard();
  const std::string uid = rmmf::uidNow();

  const std::string gender = defaults.stringForKey(filterKey(kGenderKey, uid));
  // An unset gender means "all", and the label then keeps the first row's text that buildFilter
  // gave it.
  genderCondition = gender.empty() ? "all" : gender;
  if (!gender.empty()) {
    for (int i = 0; i < 3; ++i)
      if (gender == kGenderValues[i]) sexLabel->setText(std::string(kGenderRows[i]));
  }

  const int64_t type = defaults.integerForKey(filterKey(kTypeKey, uid));
  if (type == 0) {
    typeCondition = -1;
  } else {
    typeCondition = int32_t(type - rmmf::kStoredOffset);
    // The stored number minus 99 is the row: 101 gives condition 1 and row 2. A number outside 99
    // to 102 has no row, so the label stays as it was.
    if (type >= 99 && type <= 102) typeLabel->setText(std::string(kTypeRows[type - 99]));
  }

  const int64_t time = defaults.integerForKey(filterKey(kTimeKey, uid));
  if (time == 0) {
    timeCondition = -1;
  } else {
    // The old mark must be caught before the offset comes off, or 104 would become condition 4,
    // which has no row. A stored 101 becomes 1 and shows row 2.
    timeCondition = time == rmmf::kOldAnyTime ? -1 : int32_t(time - rmmf::kStoredOffset);
    if (timeCondition >= -1 && timeCondition <= 1) timeLabel->setText(std::string(kTimeRows[timeCondition + 1]));
  }

  // Needed even when nothing was stored, since buildFilter leaves label and arrow at x 0.
  resetActionLayoutFrameWithLabel(*sexLabel, *sexButton, *sexImageViewArrow);
  resetActionLayoutFrameWithLabel(*typeLabel, *typeButton, *typeImageViewArrow);
  resetActionLayoutFrameWithLabel(*timeLabel, *timeButton, *timeImageViewArrow);
}

// Shrinks the label to its text, up to the limit, and centres it on its button. For the middle
// button, centred at 160, a text 40 wide spans 140 to 180 and the arrow starts at 180 plus
// kArrowGap.
void RubMealMainViewController::resetActionLayoutFrameWithLabel(ui::Label& label, const ui::Button& button,
                                                                ui::ImageView& arrow) {
  const double unbounded = std::numeric_limits<double>::max();
  const double width = std::min(label.sizeThatFits({unbounded, label.frame().height()}).width, kFilterLabelMaxWidth);
  ui::Rect frame = label.frame();
  frame.size.width = width;
  label.setFrame(frame);
  // Centring needs the new width, and the arrow below reads the label's final right edge, so the
  // order matters.
  label.setCenter({button.center().x, label.center().y});
  ui::Rect arrowFrame = arrow.frame();
  arrowFrame.origin.x = label.frame().maxX() + kArrowGap;
  arrow.setFrame(arrowFrame);
}

void RubMealMainViewController::sexAction(ui::Control* sender) { refreshTabFilterView(sender); }
void RubMealMainViewController::typeAction(ui::Control* sender) { refreshTabFilterView(sender); }
void RubMealMainViewController::timeAction(ui::Control* sender) { refreshTabFilterView(sender); }

void RubMealMainViewController::turnArrowsBack(const ui::ImageView* except) {
  for (const auto& arrow : {sexImageViewArrow, typeImageViewArrow, timeImageViewArrow})
    if (arrow.get() != except) rmmf::turnBack(arrow);
}

// The tapped button's pointer tells which filter is meant, both here and again when the sheet
// answers. Any other sender just turns the arrows back and opens nothing.
void RubMealMainViewController::refreshTabFilterView(const ui::Control* sender) {
  std::string_view title;
  std::vector<std::string_view> rows;
  int current = 0;
  std::shared_ptr<ui::ImageView> arrow;
  if (sender && sender == sexButton.get()) {
    title = kGenderSheetTitle;
    rows.assign(std::begin(kGenderRows), std::end(kGenderRows));
    for (int i = 0; i < 3; ++i)
      if (genderCondition == kGenderValues[i]) current = i;
    arrow = sexImageViewArrow;
  } else if (sender && sender == typeButton.get()) {
    title = kTypeSheetTitle;
    rows.assign(std::begin(kTypeRows), std::end(kTypeRows));
    // Rows start at "any", so condition -1 is row 0 and condition 2 is row 3.
    current = typeCondition + 1;
    arrow = typeImageViewArrow;
  } else if (sender && sender == timeButton.get()) {
    title = kTimeSheetTitle;
    rows.assign(std::begin(kTimeRows), std::end(kTimeRows));
    current = timeCondition + 1;
    arrow = timeImageViewArrow;
  } else {
    return turnArrowsBack(nullptr);
  }
  turnArrowsBack(arrow.get());
  if (arrow) arrow->setTransform(ui::Transform::rotation(M_PI));

  // The sheet does not keep the screen alive. The raw sender is only compared with the button
  // members later, not dereferenced.
  std::weak_ptr<RubMealMainViewController> weak = sharedAs<RubMealMainViewController>();
  auto sheet = KRActionSheet::make(std::string(title), [weak, sender](int index) {
    if (auto s = weak.lock()) s->filterActionSheetButtonIndex(index, sender);
  });
  // The rows go in before the cancel button, so a button index can be used directly as a row
  // index.
  for (int i = 0; i < int(rows.size()); ++i)
    sheet->addButtonWithTitle(std::string(rows[size_t(i)]) + (i == current ? std::string(kTick) : std::string()));
  sheet->setCancelButtonIndex(sheet->addButtonWithTitle(std::string(kCancel)));
  sheet->showInWindow();
}

void RubMealMainViewController::filterActionSheetButtonIndex(int index, const ui::Control* sender) {
  turnArrowsBack(nullptr);
  auto& defaults = base::UserDefaults::standard();
  const std::string uid = rmmf::uidNow();
  if (sender && sender == sexButton.get()) {
    // The cancel button's index falls outside the rows, so it changes neither the choice nor the
    // stored value and loads nothing.
    if (index < 0 || index >= 3) return;
    sexLabel->setText(std::string(kGenderRows[index]));
    resetActionLayoutFrameWithLabel(*sexLabel, *sexButton, *sexImageViewArrow);
    genderCondition = std::string(kGenderValues[index]);
    defaults.setObject(base::PlistValue(genderCondition), filterKey(kGenderKey, uid));
  } else if (sender && sender == typeButton.get()) {
    if (index < 0 || index >= 4) return;
    typeLabel->setText(std::string(kTypeRows[index]));
    resetActionLayoutFrameWithLabel(*typeLabel, *typeButton, *typeImageViewArrow);
    typeCondition = index - 1;
    defaults.setInteger(typeCondition + rmmf::kStoredOffset, filterKey(kTypeKey, uid));
  } else if (sender && sender == timeButton.get()) {
    if (index < 0 || index >= 3) return;
    timeLabel->setText(std::string(kTimeRows[index]));
    resetActionLayoutFrameWithLabel(*timeLabel, *timeButton, *timeImageViewArrow);
    timeCondition = index - 1;
    defaults.setInteger(timeCondition + rmmf::kStoredOffset, filterKey(kTimeKey, uid));
  } else {
    return;
  }
  // Comes after the condition is set, because sendNearby reads the conditions when it builds the
  // request. Picking the row already chosen also loads the list again.
  refreshRubMealFeeds();
}

}  // namespace parlix
