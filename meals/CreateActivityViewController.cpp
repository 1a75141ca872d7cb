/*
 * Edits one group activity (topic, start time, content and an optional place) and sends it to the
 * engine, either as a new activity or under the id of an existing one. Loading the view replaces
 * the opener's record with a private copy, builds the form as the table's header and fills it in
 * when editing; the table's own rows hold only the place. The keyboard, the expression panel and
 * the date panel share the bottom of the screen, so opening one puts the others away. Replies and
 * callbacks hold the screen weakly and do nothing once it is gone.
 */
#include "meals/CreateActivityViewController.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Feeds/FeedComposerSupport.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRTextFormat.h"
#include "Utils/Views/ViewBuilders.h"
#include "meals/CreateActivityItemCell.h"
#include "meals/MealExpressionInput.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextView.h"

namespace parlix {
namespace create_activity_view_controller {

using Self = CreateActivityViewController;

constexpr ui::Color kBackground = ui::Color::rgb255(240, 240, 240);
constexpr ui::Color kText = ui::Color::rgb255(51, 51, 51);
constexpr ui::Color kHint = ui::Color::rgb255(170, 170, 170);
constexpr double kWidth = 320;
// Also the floor in layoutContent, so an empty content box stays 89 points high inside a white box
// of 99.
constexpr double kContentMinHeight = 89;
constexpr double kDatePanelHeight = 216;
constexpr double kTipSeconds = 1.5;
// Past this height the content scrolls inside instead of growing.
constexpr double kContentScrollHeight = 120;

// Blanks only: a topic keeps its line breaks.
std::string trimBlanks(const std::string& text) {
  // For "  a b " the first non-blank is at 2 and the last at 4, so three characters are kept: "a
  // b". A text of blanks alone gives an empty string.
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Gives the text as it would read after the edit. The range counts UTF-16 units, so the cuts must
// too, not bytes of the UTF-8 string: "abcd" with location 1, length 2 and replacement "X" becomes
// "aXd".
std::string replaced16(const std::string& text, ui::TextRange16 range, const std::string& replacement) {
  return base::text::substr16(text, 0, range.location) + replacement +
         base::text::substr16(text, range.location + range.length);
}

std::shared_ptr<ui::View> whiteBox(const ui::Rect& frame) {
  auto v = std::make_shared<ui::View>(frame);
  v->setBackgroundColor(ui::Color::whiteColor());
  return v;
}

}  // namespace create_activity_view_controller

namespace cavc = create_activity_view_controller;

CreateActivityViewController::CreateActivityViewController() = default;
CreateActivityViewController::~CreateActivityViewController() = default;

// Only hands over the arguments; feedInfo is still the opener's own object until viewDidLoad swaps
// in the copy.
std::shared_ptr<CreateActivityViewController> CreateActivityViewController::make(
    const KRScreenFactories::CreateActivityArgs& args) {
  auto screen = std::make_shared<CreateActivityViewController>();
  screen->groupInfo = args.groupInfo;
  screen->feedInfo = args.feedInfo;
  screen->didCreate = args.didCreate;
  return screen;
}

// The feed id alone decides the mode. A record without an id, or with an empty one, counts as a
// new activity.
bool CreateActivityViewController::isEditing() const {
  return feedInfo && feedInfo->feedId && !feedInfo->feedId->empty();
}

// Being in the view tree is the panel's only shown state; there is no separate flag to keep in
// step.
bool CreateActivityViewController::isDatePanelShown() const { return datePanel && datePanel->superview(); }

// ---- Setting up ---------------------------------------------------------------------------------

void CreateActivityViewController::initNormalTitleNavBarSubviews() {
  // The opener's record decides the mode: the copy is made only once the view loads.
  const bool editing = feedInfo && feedInfo->feedId && !feedInfo->feedId->empty();
  setTitle(std::string(editing ? kEditTitle : kCreateTitle));
  setRightButtonWithTitle(std::string(editing ? kDone : kPublish), action(&CreateActivityViewController::sendAction));
}

void CreateActivityViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  // A copy of the opener's activity, so that its record never changes here.
  auto copy = std::make_shared<KRFeedInfo>();
  // The copy goes through JSON text. If that cannot be parsed the copy stays blank, but the id is
  // still carried over, so the screen remains in edit mode.
  if (feedInfo) {
    if (auto dict = base::json::parse(feedInfo->jsonString()); dict && dict->is_object()) copy->setFeedInfoByDic(*dict);
    copy->feedId = feedInfo->feedId;
  }
  // From here on feedInfo is never null, which initActivityInfo and sendAction rely on when they
  // read it unchecked.
  feedInfo = copy;
  bSwitchOn = false;
  bContextChange = false;
  // The views must exist before initActivityInfo writes into them, and the layout comes last so
  // that it measures the filled-in content.
  buildViews();
  if (isEditing()) initActivityInfo();
  layoutContent();
}

void CreateActivityViewController::buildViews() {
  using namespace cavc;
  auto v = view();
  v->setBackgroundColor(kBackground);
  auto self = sharedAs<CreateActivityViewController>();
  // The buttons, the picker and their actions belong to this screen; a strong pointer inside the
  // actions would keep it alive for good.
  std::weak_ptr<CreateActivityViewController> weak = self;
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;

  // The 300 is provisional: layoutContent works out the real height and makes this view the
  // table's header.
  contentContainerView = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, 300));
  auto topicBox = whiteBox(ui::Rect(0, 10, kWidth, 44));
  topicField = std::make_shared<ui::TextField>(ui::Rect(15, 7, 290, 30));
  topicField->setFont(ui::Font::systemFont(16));
  topicField->setTextColor(kText);
  topicField->setPlaceholder(std::string(kTopicPlaceholder));
  topicField->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(self));
  topicBox->addSubview(topicField);
  contentContainerView->addSubview(topicBox);

  auto timeBox = whiteBox(ui::Rect(0, 64, kWidth, 44));
  // The button covers the whole box. The labels above it have touches turned off so that a tap on
  // the text still reaches it.
  timeButton = views::button(timeBox->bounds());
  timeButton->addAction(
      [weak] {
        if (auto s = weak.lock()) s->selectDate(s->timeButton.get());
      },
      ui::ControlEvent::TouchUpInside);
  timeBox->addSubview(timeButton);
  auto timeTitle = views::label(ui::Rect(15, 12, 100, 20), 16, kText);
  timeTitle->setText(std::string(kTimeTitle));
  timeTitle->setUserInteractionEnabled(false);
  timeBox->addSubview(timeTitle);
  timeLabel = views::label(ui::Rect(120, 12, 185, 20), 16, kHint);
  timeLabel->setTextAlignment(ui::TextAlignment::Right);
  timeLabel->setText(std::string(kTimePlaceholder));
  timeLabel->setUserInteractionEnabled(false);
  timeBox->addSubview(timeLabel);
  contentContainerView->addSubview(timeBox);

  inputContainerView = whiteBox(ui::Rect(0, 118, kWidth, kContentMinHeight + 10));
  contentTextView = KRGrowingTextView::make(ui::Rect(10, 5, 300, kContentMinHeight));
  contentTextView->setFont(ui::Font::systemFont(15));
  contentTextView->setMinHeight(kContentMinHeight);
  contentTextView->setMaxHeight(240);
  contentTextView->setDelegate(std::static_pointer_cast<KRGrowingTextViewDelegate>(self));
  inputContainerView->addSubview(contentTextView);
  placeholderLabel = views::label(ui::Rect(17, 13, 280, 18), 15, kHint);
  placeholderLabel->setText(std::string(kContentPlaceholder));
  // The hint lies over the text view, so it has to let taps through for editing to start.
  placeholderLabel->setUserInteractionEnabled(false);
  inputContainerView->addSubview(placeholderLabel);
  contentContainerView->addSubview(inputContainerView);

  tableView = std::make_shared<ui::TableView>(ui::Rect(0, top, kWidth, v->bounds().height() - top));
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setBackgroundColor(kBackground);
  tableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  v->addSubview(tableView);

  // The date panel sits at the bottom of the view while open.
  datePanel = whiteBox(ui::Rect(0, v->bounds().height() - kDatePanelHeight, kWidth, kDatePanelHeight));
  datePicker = std::make_shared<ui::DatePicker>(ui::Rect(0, 0, kWidth, kDatePanelHeight));
  datePicker->setMode(ui::DatePickerMode::DateAndTime);
  const base::Date now = base::Date::now();
  // The picker offers times from one hour to 30 days ahead. Both limits are counted once, from the
  // moment the view is built, and do not move while the screen stays open.
  const base::Date earliest(now.seconds + 60 * 60);
  datePicker->setMinimumDate(earliest);
  datePicker->setMaximumDate(base::Date(now.seconds + 30 * 24 * 60 * 60));
  datePicker->setDate(earliest);
  datePicker->addAction(
      [weak] {
        if (auto s = weak.lock()) s->datePickerValueChanged(s->datePicker.get());
      },
      ui::ControlEvent::ValueChanged);
  datePanel->addSubview(datePicker);
  // Comes last because the expression input is attached to the finished view and to the content
  // box's inner text view.
  setUpExpressions();
}

void CreateActivityViewController::setUpExpressions() {
  std::weak_ptr<CreateActivityViewController> weak = sharedAs<CreateActivityViewController>();
  // The table scrolls up by what would cover the content's bottom.
  auto uncover = [weak](bool panel) {
    // Builds one hook for each case. The panel's height is a known constant, while the keyboard's
    // is read from its bounds when the hook runs.
    return [weak, panel] {
      auto s = weak.lock();
      if (!s) return;
      const double covered = panel ? KRExpressionPanel::kPanelHeight + KRExpressionPanel::kToolbarHeight
                                   : s->expressionInput->keyboardBounds.height();
      const ui::Rect input = s->inputContainerView->frame();
      // The header starts at the top of the table's content, so the box's frame can be used as a
      // scroll position. With the box ending at 217, 216 points covered and a table 400 high, the
      // offset is 33; with a table 504 high it is -71 and nothing scrolls.
      const double offset = input.maxY() + covered - s->tableView->frame().height();
      if (offset > 0) s->tableView->setContentOffset({0, offset});
    };
  };
  MealExpressionInput::Hooks hooks;
  // Expressions go only into the content, so the icon is refused while the topic is being typed.
  hooks.iconAllowed = [weak] {
    auto s = weak.lock();
    return s && !s->topicField->isFirstResponder();
  };
  // The keyboard comes up where the date panel sits, so the panel is taken away first.
  hooks.keyboardShowing = [weak] {
    if (auto s = weak.lock()) s->showDatePanel(false);
  };
  hooks.duringShow = uncover(false);
  hooks.duringSlideUp = uncover(true);
  auto self = sharedAs<CreateActivityViewController>();
  expressionInput = MealExpressionInput::make(view(), contentTextView->internalTextView(),
                                              std::static_pointer_cast<ExpressionViewControllerDelegate>(self),
                                              std::static_pointer_cast<IEmoJiViewDelegate>(self), std::move(hooks));
}

// Edit mode: the activity's topic, content, time and place.
void CreateActivityViewController::initActivityInfo() {
  // The topic, description and start time are not fields of the feed record; they are keys of the
  // structured data held in its text.
  const nlohmann::json activity = base::json::toDict(nlohmann::json(feedInfo->text.value_or("")));
  topicField->setText(base::json::stringForKey(activity, "topic"));
  contentTextView->setText(base::json::stringForKey(activity, "description"));
  placeholderLabel->setHidden(contentTextView->hasText());
  // A time that cannot be read leaves startTimeText empty, and sendAction then refuses to send
  // until a time is chosen.
  if (auto start = readStartTime(base::json::stringForKey(activity, "start_time"))) takeDate(*start);
  // An existing address is what turns the switch on; without one the coordinates are not taken
  // over either.
  if (feedInfo->address && !feedInfo->address->empty()) {
    bSwitchOn = true;
    addressText = feedInfo->address;
    selectLocation = {double(feedInfo->latitude), double(feedInfo->longitude)};
  }
}

void CreateActivityViewController::viewWillDisappear(bool animated) {
  KRSuperViewController::viewWillDisappear(animated);
  // Also runs when the place picker is pushed on top, so no keyboard or panel is left open behind
  // it.
  doforEndEdit();
}

void CreateActivityViewController::layoutContent() {
  // The header view is null until buildViews has run; there is nothing to lay out before that.
  if (!contentContainerView) return;
  const double h = std::max(contentTextView->frame().height(), cavc::kContentMinHeight);
  ui::Rect input = inputContainerView->frame();
  input.size.height = h + 10;
  inputContainerView->setFrame(input);
  // For content at its 89-point minimum the box is 99 high and ends at 118 + 99 = 217, which makes
  // the header 237. Content of 120 points gives 130, 248 and 268.
  const double height = input.maxY() + 20;
  // Most keystrokes leave the height alone. Returning here avoids setting the header again, with
  // the loss of focus that it brings.
  if (tableView->tableHeaderView() == contentContainerView && contentContainerView->frame().height() == height) return;
  contentContainerView->setFrame(ui::Rect(0, 0, cavc::kWidth, height));
  // Setting the header again moves it, which ends editing: the field being
  // typed in keeps the keyboard.
  const bool topicEditing = topicField->isFirstResponder();
  const bool contentEditing = contentTextView->isFirstResponder();
  tableView->setTableHeaderView(contentContainerView);
  if (topicEditing) topicField->becomeFirstResponder();
  if (contentEditing) contentTextView->becomeFirstResponder();
}

// ---- Date ---------------------------------------------------------------------------------------

void CreateActivityViewController::selectDate(ui::Control*) {
  // Opening the time row counts as a change, so backAction asks before it leaves a new activity.
  bContextChange = true;
  // Takes the picker's date at once: someone who accepts the date shown never turns the wheel, and
  // no ValueChanged would arrive.
  takeDate(datePicker->date());
  showDatePanel(!isDatePanelShown());
}

void CreateActivityViewController::showDatePanel(bool show) {
  if (!show) {
    // The panel is only detached, not destroyed, so the picker keeps its date for the next time.
    // The null check covers calls made before the views are built.
    if (datePanel) datePanel->removeFromSuperview();
    return;
  }
  // Whatever else may occupy the bottom is closed before the panel is added there.
  topicField->resignFirstResponder();
  contentTextView->resignFirstResponder();
  if (expressionInput) expressionInput->close();
  datePanel->setAlpha(1);
  view()->addSubview(datePanel);
}

void CreateActivityViewController::datePickerValueChanged(ui::Control*) { takeDate(datePicker->date()); }

// Writes the same moment twice, once for the label and once as the text to be sent. A non-empty
// startTimeText is also how sendAction knows that a time was chosen. The fixed locale keeps the
// output independent of the device's language.
void CreateActivityViewController::takeDate(base::Date date) {
  timeLabel->setText(base::DateFormatter(kShowFormat, "en_US").string(date));
  timeLabel->setTextColor(cavc::kText);
  startTimeText = base::DateFormatter(kSendFormat, "en_US").string(date);
}

// Turns the stored text into a date, or gives nothing if neither pattern fits. The first four
// characters, the weekday and its space, are dropped and the month name becomes a number: "Tue Mar
// 05 18:30:00" turns into "03-05 18:30:00", followed by the zone and the year.
std::optional<base::Date> CreateActivityViewController::readStartTime(const std::string& startTime) {
  static constexpr std::pair<std::string_view, std::string_view> kMonths[] = {
      {"Jan ", "01-"}, {"Feb ", "02-"}, {"Mar ", "03-"}, {"Apr ", "04-"}, {"May ", "05-"}, {"Jun ", "06-"},
      {"Jul ", "07-"}, {"Aug ", "08-"}, {"Sep ", "09-"}, {"Oct ", "10-"}, {"Nov ", "11-"}, {"Dec ", "12-"}};
  // Protects the cut below: substr throws when its start lies beyond the end of the string.
  if (startTime.size() <= 4) return std::nullopt;
  std::string text = startTime.substr(4);
  for (const auto& [name, number] : kMonths) {
    // The names include their trailing space, so "Mar 05" becomes "03-05" with the dash that the
    // patterns expect.
    if (auto at = text.find(name); at != std::string::npos) text.replace(at, name.size(), number);
  }
  // The patterns differ only in how the time zone is written; the first one that parses wins.
  for (std::string_view pattern : {"MM-dd HH:mm:ss zzz yyyy", "MM-dd HH:mm:ss Z yyyy"}) {
    if (auto date = base::DateFormatter(pattern, "en_US").date(text)) return date;
  }
  return std::nullopt;
}

// ---- Text ---------------------------------------------------------------------------------------

bool CreateActivityViewController::shouldChangeCharactersInRange(ui::TextField& field, ui::TextRange16 range,
                                                                 const std::string& replacement) {
  // A line break is let through without counting the length.
  if (replacement == "\n") return true;
  const std::string next = cavc::replaced16(field.text(), range, replacement);
  if (base::text::length16(next) <= size_t(kTopicMax)) return true;
  // An edit that is too long is cut, not dropped. The field gets the cut text here, and returning
  // false keeps it from applying the edit a second time. The cut is made at the end of the whole
  // text, so pasting into the middle of a full topic pushes out its tail.
  field.setText(base::text::cutToLength16(next, kTopicMax));
  return false;
}

bool CreateActivityViewController::growingTextViewShouldChangeTextInRange(KRGrowingTextView& view,
                                                                           ui::TextRange16 range,
                                                                           const std::string& replacement) {
  const bool allowed = FeedComposerSupport::shouldChangeText(view, range, replacement, kContentMax);
  if (!allowed) layoutContent();
  return allowed;
}

void CreateActivityViewController::growingTextViewDidChange(KRGrowingTextView& view) {
  // Besides the text view's own callback, the expression insert and delete paths call this method
  // directly, so every kind of change goes through the same limit, placeholder and layout steps.
  if (FeedComposerSupport::cutToMaximum(view, kContentMax)) return;
  placeholderLabel->setHidden(view.hasText());
  layoutContent();
}

void CreateActivityViewController::growingTextViewDidChangeHeight(KRGrowingTextView&, double) { layoutContent(); }

void CreateActivityViewController::growingTextViewDidBeginEditing(KRGrowingTextView&) {
  // The null check matters because the input is created at the very end of buildViews, after this
  // screen has become the text view's delegate.
  if (expressionInput) expressionInput->boxBeganEditing();
}

void CreateActivityViewController::textFieldDidBeginEditing(ui::TextField&) {
  // The topic takes no expressions, so the bar goes away as soon as its field gets the focus.
  if (expressionInput) expressionInput->hideBar();
}

// ---- Expressions in the content -----------------------------------------------------------------

void CreateActivityViewController::selectExpressionText(const std::string& text) {
  // A whole expression or nothing: a cut one would leave half its name behind.
  if (base::text::length16(contentTextView->text()) + base::text::length16(text) > size_t(kContentMax)) {
    // Reaching the limit exactly is still allowed; only a sum above it comes here. Lengths are
    // counted in UTF-16 units, as for the topic.
    KRAlertView::make("", KRTextFormat::withNumbers(FeedComposerSupport::kMaxReachedFormat, {kContentMax}),
                      std::string(kOk))
        ->show();
    return;
  }
  FeedComposerSupport::insertExpression(*contentTextView, text, cavc::kContentScrollHeight);
  growingTextViewDidChange(*contentTextView);
}

void CreateActivityViewController::deleteBtnClick() {
  FeedComposerSupport::deleteBackward(*contentTextView);
  growingTextViewDidChange(*contentTextView);
}

void CreateActivityViewController::selectedFacialView(const std::string& text) {
  // The panel reports its delete key through the same callback as its expressions, so that marker
  // must be caught before it is inserted as text.
  if (text == EmoJiView::kDeleteText) return deleteBtnClick();
  selectExpressionText(text);
}

void CreateActivityViewController::doforEndEdit() {
  // The checks let this run before the view is built, which can happen through viewWillDisappear.
  if (topicField) topicField->resignFirstResponder();
  if (contentTextView) contentTextView->resignFirstResponder();
  if (expressionInput) expressionInput->close();
  showDatePanel(false);
}

// ---- Place --------------------------------------------------------------------------------------

int CreateActivityViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) { return bSwitchOn ? 2 : 1; }

// Row 0 is the switch and row 1, present only while the switch is on, is the chosen place. A cell
// may come back from the other row, so everything that differs between the two is set each time.
ui::TableViewCellPtr CreateActivityViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                  const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<CreateActivityItemCell>(
      table.dequeueReusableCell(std::string(CreateActivityItemCell::kIdentifier)));
  if (!cell) {
    cell = CreateActivityItemCell::make();
    std::weak_ptr<CreateActivityViewController> weak = sharedAs<CreateActivityViewController>();
    // The actions live inside the cell's own subviews, so a strong pointer to the cell would form
    // a cycle.
    std::weak_ptr<CreateActivityItemCell> weakCell = cell;
    // Actions are added only to a newly made cell. Adding them on reuse as well would make one tap
    // fire several times.
    cell->settingSwitch->addAction(
        [weak, weakCell] {
          auto s = weak.lock();
          auto c = weakCell.lock();
          if (s && c) s->switchAction(c->settingSwitch->isOn());
        },
        ui::ControlEvent::ValueChanged);
    // A tap on the row's background selects the row under it.
    cell->SettingBg->addAction(
        [weak, weakCell] {
          auto s = weak.lock();
          auto c = weakCell.lock();
          if (!s || !c) return;
          // The row is looked up when the tap comes, not when the cell is made, because by then
          // the cell may serve another row.
          if (auto path = s->tableView->indexPathForCell(*c)) s->tableViewDidSelectRowAtIndexPath(*s->tableView, *path);
        },
        ui::ControlEvent::TouchUpInside);
  }
  const int rows = bSwitchOn ? 2 : 1;
  // Hiding everything must come before showing the switch; the other way round, the switch would
  // be hidden again.
  cell->setBHideAll(true);
  cell->setBShowSwitch(true);
  if (indexPath.row == 0) {
    cell->settingLabel->setText(std::string(kSwitchRow));
    cell->settingSwitch->setOn(bSwitchOn);
    // With a place row below, only the top line is drawn here and the place row adds the closing
    // one. Standing alone, this row closes itself.
    cell->setCellType(rows == 2 ? 0 : -1);
  } else {
    cell->settingLabel->setText(std::string(kPlaceRow));
    cell->setCellType(-1);
    // This hides the right label and lets the background take touches again, so the label can only
    // be unhidden after it.
    cell->setBShowSwitch(false);
    cell->cellRightLabel->setHidden(false);
    cell->cellRightLabel->setText(addressText.value_or(""));
  }
  return cell;
}

void CreateActivityViewController::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
  // The switch row has nothing to open; only the place row leads on.
  if (indexPath.row != 1) return;
  auto nav = navigationController();
  if (!nav) return;
  KRScreenFactories::LocationSelectArgs args;
  args.selLocation = {selectLocation.latitude, selectLocation.longitude};
  args.location = {location.latitude, location.longitude};
  args.selPlaceAddress = addressPoiid;
  args.selPlaceTitle = addressText;
  std::weak_ptr<CreateActivityViewController> weak = sharedAs<CreateActivityViewController>();
  // The callback gives longitude first, while Coordinate is filled latitude first. Both are plain
  // doubles, so swapping them would compile without complaint.
  args.didSelect = [weak](double lon, double lat, const std::optional<std::string>& address,
                          const std::optional<std::string>& title, const std::optional<std::string>& poiid) {
    if (auto s = weak.lock()) s->locationSelect(lon, lat, address, title, poiid);
  };
  if (auto screen = KRScreenFactories::make(KRScreenFactories::kLocationSelect, std::move(args)))
    nav->pushViewController(screen, true);
}

void CreateActivityViewController::switchAction(bool on) {
  bSwitchOn = on;
  if (!on) {
    // Clearing the stored fix as well lets didUpdateUserLocation accept the next one and look up a
    // place again.
    location = {};
    selectLocation = {};
    addressText = std::string();
  }
  // The switch changes the number of rows, so the whole table is read anew.
  tableView->reloadData();
}

void CreateActivityViewController::locationSelect(double lon, double lat, const std::optional<std::string>&,
                                                  const std::optional<std::string>& title,
                                                  const std::optional<std::string>& poiid) {
  // Zero for both values is the signal for no place. A point with only one zero, on the equator or
  // the prime meridian, is still taken as a place.
  if (lon != 0 || lat != 0) {
    selectLocation = {lat, lon};
    addressText = title;
    addressPoiid = poiid;
  } else {
    // The picker's remove: the place goes, the switch stays on.
    location = {};
    selectLocation = {};
    addressText = std::string();
  }
  tableView->reloadData();
  layoutContent();
}

void CreateActivityViewController::didUpdateUserLocation(double latitude, double longitude) {
  // Once a fix with both values non-zero is held, later ones are ignored, so moving about does not
  // replace the place.
  if (location.latitude != 0 && location.longitude != 0) return;
  // Stored before the request goes out, so fixes that arrive while it is under way do not start
  // another search.
  location = {latitude, longitude};
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  std::weak_ptr<CreateActivityViewController> weak = sharedAs<CreateActivityViewController>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto s = weak.lock();
        // A failed or malformed reply is passed over silently; the user can still choose a place
        // by hand.
        if (!s || !reply) return;
        const nlohmann::json* result = base::json::find(*reply, "result");
        const nlohmann::json* pois = result ? base::json::find(*result, "pois") : nullptr;
        if (!pois || !pois->is_array()) return;
        for (const auto& poi : *pois) {
          if (!poi.is_object()) continue;
          // Each usable entry overwrites the one before, so the last one in the list stays. This
          // can fill in a place while the switch is off, which is why sendAction checks the switch
          // itself.
          s->addressText = base::json::stringForKey(poi, "title");
          s->selectLocation = {base::json::doubleForKey(poi, "lat"), base::json::doubleForKey(poi, "lon")};
        }
      },
      [&](int32_t tag, base::Error* error) {
        return engine->getNearByWithLong(longitude, latitude, std::string(), 1, 1, tag, error);
      },
      "nearest place");
}

// ---- Sending ------------------------------------------------------------------------------------

void CreateActivityViewController::sendAction(ui::Control*) {
  // The checks run in the order time, topic, content and stop at the first one missing, so only
  // one alert shows. Nothing has been closed by then and the user can go on typing.
  if (startTimeText.empty()) return utils::KRUIUtils::showAlertWithMsg(kNoTime);
  const std::string topic = topicField->text();
  // Blanks are stripped only for the test; the topic goes out as typed, while the content is sent
  // trimmed.
  if (cavc::trimBlanks(topic).empty()) return utils::KRUIUtils::showAlertWithMsg(kNoTopic);
  const std::string content = base::text::trim(contentTextView->text());
  if (content.empty()) return utils::KRUIUtils::showAlertWithMsg(kNoContent);
  doforEndEdit();
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  // Shown only after the engine is known to exist, since takeReply is what takes it down and no
  // reply would come without a request.
  progressHud = utils::KRUIUtils::showProcessHud(kSending, view());

  // The place goes out only while the switch is on: a place held from the
  // first fix would otherwise publish where the user stands, unasked.
  Coordinate place = bSwitchOn ? selectLocation : Coordinate{};
  std::optional<std::string> address = addressText;
  // With the switch off an address already held is sent as an empty string, while one that was
  // never set stays absent.
  if (!bSwitchOn && address) address = std::string();
  // An opener's group record may carry no id yet; the edited activity names its group.
  std::optional<std::string> gid = groupInfo ? groupInfo->groupId() : std::nullopt;
  if ((!gid || gid->empty()) && feedInfo->groupId && !feedInfo->groupId->empty()) gid = feedInfo->groupId;
  // One request serves both modes; the activity id is present only when editing.
  const std::optional<std::string> activityId = isEditing() ? feedInfo->feedId : std::nullopt;
  std::weak_ptr<CreateActivityViewController> weak = sharedAs<CreateActivityViewController>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        if (auto s = weak.lock()) s->takeReply(reply);
      },
      [&](int32_t tag, base::Error* error) {
        // This lambda captures the locals by reference and so must run before sendAction returns.
        // The reply handler above runs later and therefore holds only the weak pointer.
        return engine->groupActivityCreateWithGid(gid, activityId, gid, {}, topic, content, startTimeText,
                                                  float(place.latitude), float(place.longitude), address, 0, tag,
                                                  error);
      },
      "activity");
}

void CreateActivityViewController::takeReply(const std::optional<nlohmann::json>& reply) {
  // The progress view comes down first, whatever the reply says, so that it cannot stay over the
  // alert or the tip.
  if (progressHud) {
    progressHud->hide(false);
    progressHud->removeFromSuperview();
    progressHud.reset();
  }
  // Having no reply at all counts as a failure too, even when no message can be read from it.
  if (auto message = KorvaleEngineCore::getErrorMsgWithReponseDic(reply); message || !reply) {
    // Creating or editing, the editor stays with what was typed: closing it
    // on a failed creation would lose the text.
    KRAlertView::make("", message.value_or(""), std::string(kOk))->show();
    return;
  }
  auto published = std::make_shared<KRFeedInfo>();
  published->setFeedInfoByDic(base::json::dictForKey(*reply, "result"));
  // The opener's group is filled in only when the reply brought none, so that the published record
  // still leads to its group.
  if (groupInfo && !published->groupInfoIfSet()) published->setGroupInfo(groupInfo);
  utils::KRUIUtils::showCommonTip(kSent, view(), cavc::kTipSeconds);
  // This method does not leave the editor itself. The opener gets the screen along with the new
  // record, after an edit as well as after a creation.
  if (didCreate) didCreate(*this, published);
}

// ---- Leaving ------------------------------------------------------------------------------------

void CreateActivityViewController::backAction(ui::Control*) {
  std::weak_ptr<CreateActivityViewController> weak = sharedAs<CreateActivityViewController>();
  // The alert may call this later, so it checks that the screen still exists before it runs the
  // base class's way back.
  auto leave = [weak] {
    if (auto s = weak.lock()) s->KRSuperViewController::backAction(nullptr);
  };
  if (!isEditing()) {
    // A new activity can be left without a question only if the content, topic and address are
    // empty and the time row was never tapped. Editing always asks, even when nothing was changed.
    const bool untouched = !contentTextView->hasText() && topicField->text().empty() && !bContextChange &&
                           addressText.value_or("").empty();
    if (untouched) return leave();
  }
  // Cancel has no handler, so it just closes the alert; only the other button leaves.
  KRAlertView::make("", std::string(isEditing() ? kLeaveEdit : kLeaveCreate), std::string(kCancel), nullptr,
                    std::string(kOk), leave)
      ->show();
}

}  // namespace parlix
