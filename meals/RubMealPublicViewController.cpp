/*
 * Builds the invitation form, keeps what the user enters and lays the page out. viewDidLoad
 * creates the views first and then starts two requests, for tags and for the device's position,
 * whose answers write into those views. Choices end up in plain members such as goal, expense,
 * startTimeText, selectLocation and addressPoiid, while topic and description stay in their text
 * boxes with a counter label beside each. A place picked by hand and one found near the device
 * both pass through locationSelectWithLong, so label, title, coordinates and id change together.
 * Callbacks hold the screen weakly and do nothing once it is gone.
 */
#include "meals/RubMealPublicViewController.h"

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "platform/base/Json.h"
#include "platform/geo/LocationManager.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Feeds/FeedComposerSupport.h"
#include "Utils/KRAlertView.h"
#include "Utils/Views/PictureGridCell.h"
#include "Utils/Views/ViewBuilders.h"
#include "platform/base/Date.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ScrollView.h"

namespace parlix {
namespace rub_meal_public_view_controller {

constexpr ui::Color kDarkGrey = ui::Color::rgb255(68, 68, 68);
constexpr ui::Color kLightGrey = ui::Color::rgb255(170, 170, 170);
constexpr ui::Color kPage = ui::Color::rgb255(240, 240, 240);
constexpr double kRowHeight = 44;
constexpr double kDatePanelHeight = 216;

// y is the top of the row; 12 above, 20 of text and 12 below fill the row height of 44.
std::shared_ptr<ui::Label> rowTitle(double y, std::string_view text) {
  auto label = views::label(ui::Rect(12, y + 12, 80, 20), 15, ui::Color::rgb255(51, 51, 51));
  label->setText(std::string(text));
  return label;
}

}  // namespace rub_meal_public_view_controller

namespace rmp = rub_meal_public_view_controller;
using Self = RubMealPublicViewController;

RubMealPublicViewController::RubMealPublicViewController() : PictureGridComposer(kGridCellIdentifier) {}
RubMealPublicViewController::~RubMealPublicViewController() = default;

// randomIndex is left empty here, so the remembered tags are drawn with the built-in generator
// unless someone sets it afterwards.
std::shared_ptr<RubMealPublicViewController> RubMealPublicViewController::make(
    const KRScreenFactories::RubMealPublicArgs& args) {
  auto screen = std::make_shared<RubMealPublicViewController>();
  screen->publicFinished = args.publicFinished;
  return screen;
}

void RubMealPublicViewController::initNormalTitleNavBarSubviews() {
  setTitle(std::string(kTitle));
  std::weak_ptr<RubMealPublicViewController> weak = sharedAs<RubMealPublicViewController>();
  setRightButtonWithTitle(std::string(kSend), [weak](ui::Control&) {
    if (auto s = weak.lock()) s->publicRubMeal();
  });
}

// Creates the form, the picture grid and the date panel in that order, then registers for text
// changes and starts the requests. Vertical positions of grid and tags are not decided here but in
// layoutSubviews, which runs last.
void RubMealPublicViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto v = view();
  v->setBackgroundColor(rmp::kPage);
  auto self = sharedAs<RubMealPublicViewController>();
  std::weak_ptr<RubMealPublicViewController> weak = self;
  // Without a navigation bar the page starts at the top edge.
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  const double width = v->bounds().width();

  mainScrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, top, width, v->bounds().height() - top));
  mainScrollView->setShowsHorizontalScrollIndicator(false);
  v->addSubview(mainScrollView);
  contentContainerView = std::make_shared<ui::View>(ui::Rect(0, 0, width, mainScrollView->frame().height()));
  mainScrollView->addSubview(contentContainerView);
  auto& c = contentContainerView;

  // Topic, description and the rows of choices.
  inputContainerView = std::make_shared<ui::View>(ui::Rect(0, 8, width, 0));
  inputContainerView->setBackgroundColor(ui::Color::whiteColor());
  // Running top of the next row inside the container. The topic is at 0, the description at 44,
  // the two button rows at 120 and 164, time at 208 and place at 252, which makes 296 in all.
  double y = 0;
  titleText = std::make_shared<ui::TextField>(ui::Rect(12, y + 7, width - 60, 30));
  titleText->setPlaceholder(std::string(kTopicPlaceholder));
  titleText->setFont(ui::Font::systemFont(16));
  titleText->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(self));
  inputContainerView->addSubview(titleText);
  remainNumLabel = views::label(ui::Rect(width - 44, y + 12, 32, 20), 13, rmp::kLightGrey);
  remainNumLabel->setTextAlignment(ui::TextAlignment::Right);
  // formTouched compares the label with this same number, so the starting text and kTopicMax have
  // to stay equal.
  remainNumLabel->setText(std::to_string(kTopicMax));
  inputContainerView->addSubview(remainNumLabel);
  y += rmp::kRowHeight;

  growingTextView = KRGrowingTextView::make(ui::Rect(8, y + 2, width - 16, 70));
  growingTextView->setFont(ui::Font::systemFont(15));
  growingTextView->setMinHeight(70);
  growingTextView->setMaxHeight(120);
  growingTextView->setDelegate(std::static_pointer_cast<KRGrowingTextViewDelegate>(self));
  inputContainerView->addSubview(growingTextView);
  // The placeholder is a label of its own lying over the text box, so the text delegate methods
  // have to hide and show it.
  placeholderLabel = views::label(ui::Rect(14, y + 10, 200, 18), 15, rmp::kLightGrey);
  placeholderLabel->setText(std::string(kDescPlaceholder));
  inputContainerView->addSubview(placeholderLabel);
  remainNumLabel2 = views::label(ui::Rect(width - 44, y + 52, 32, 18), 13, rmp::kLightGrey);
  remainNumLabel2->setTextAlignment(ui::TextAlignment::Right);
  remainNumLabel2->setText(std::to_string(kDescMax));
  inputContainerView->addSubview(remainNumLabel2);
  y += 76;

  // Adds a title and three buttons and moves y on by one row. The lambda itself captures locals by
  // reference and is used only within this method; the button actions outlive it and therefore
  // capture weak, method and tag by value.
  auto trio = [&](std::string_view title, const std::string_view (&names)[3], int firstTag, size_t initial,
                  void (Self::*method)(int)) {
    inputContainerView->addSubview(rmp::rowTitle(y, title));
    std::vector<std::shared_ptr<ui::Button>> buttons;
    for (int i = 0; i < 3; ++i) {
      auto b = views::button(ui::Rect(84 + i * 78, y + 8, 78, 28));
      b->setTitle(std::string(names[i]));
      b->setTitleColor(rmp::kDarkGrey);
      b->titleLabel()->setFont(ui::Font::systemFont(12));
      b->setTag(firstTag + i);
      b->setImage(ui::Image::named(size_t(i) == initial ? kChooseHoverBg : kChooseBg));
      const int tag = firstTag + i;
      b->addAction([weak, method, tag] {
        if (auto s = weak.lock()) ((*s).*method)(tag);
      }, ui::ControlEvent::TouchUpInside);
      inputContainerView->addSubview(b);
      buttons.push_back(b);
    }
    y += rmp::kRowHeight;
    return buttons;
  };
  // The initial index only sets the picture. It has to agree with the defaults of the members,
  // goal = 1 and expense = 0, or the form would show another choice than it holds.
  goalButtons = trio("约谁", kGoalTitles, 101, 1, &Self::chooseDatewith);
  expenseButtons = trio("谁买单", kExpenseTitles, 104, 0, &Self::choosePayment);

  // Builds a row that opens something when tapped. The button is added after the labels and covers
  // the full width, so a tap anywhere in the row reaches it.
  auto row = [&](std::string_view title, std::string_view value, void (Self::*method)()) {
    inputContainerView->addSubview(rmp::rowTitle(y, title));
    auto label = views::label(ui::Rect(88, y + 12, width - 100, 20), 14, rmp::kLightGrey);
    label->setText(std::string(value));
    inputContainerView->addSubview(label);
    auto b = views::button(ui::Rect(0, y, width, rmp::kRowHeight));
    b->addAction([weak, method] {
      if (auto s = weak.lock()) ((*s).*method)();
    }, ui::ControlEvent::TouchUpInside);
    inputContainerView->addSubview(b);
    y += rmp::kRowHeight;
    return std::make_pair(b, label);
  };
  std::tie(timeButton, timeLabel) = row("时间", kChooseTime, &Self::selectPublicTime);
  std::tie(placeButton, geoAddressLabel) = row("地点", kChoosePlace, &Self::selectAddress);
  inputContainerView->setFrame(ui::Rect(0, 8, width, y));
  c->addSubview(inputContainerView);

  imagesBgImageView = std::make_shared<ui::ImageView>(ui::Rect(0, 0, width, 84));
  imagesBgImageView->setBackgroundColor(ui::Color::whiteColor());
  c->addSubview(imagesBgImageView);
  imagesGridView = std::make_shared<ui::GridView>(ui::Rect(0, 0, width, 84));
  setUpPictureGrid();
  c->addSubview(imagesGridView);

  // The date panel: limits computed once, an hour from now to a month on.
  floatView = std::make_shared<ui::View>(ui::Rect(0, v->bounds().height() - rmp::kDatePanelHeight, width,
                                                  rmp::kDatePanelHeight));
  floatView->setBackgroundColor(ui::Color::whiteColor());
  datePicker = std::make_shared<ui::DatePicker>(floatView->bounds());
  datePicker->setMode(ui::DatePickerMode::DateAndTime);
  auto rule = std::make_shared<ui::View>(ui::Rect(0, 0, width, 1));
  rule->setBackgroundColor(ui::Color::rgb255(210, 210, 210));
  const base::Date now = base::Date::now();
  auto parts = base::Calendar::components(now);
  // Relies on the calendar carrying the surplus: 14:30 becomes 14 hours and 90 minutes, which
  // stands for 15:30. The same holds for the month below, where December becomes month 13.
  parts.minute += 60;
  const base::Date earliest = base::Calendar::dateFromComponents(parts);
  // Starts again from now, so the added hour does not slip into the upper limit.
  parts = base::Calendar::components(now);
  parts.month += 1;
  datePicker->setMinimumDate(earliest);
  datePicker->setMaximumDate(base::Calendar::dateFromComponents(parts));
  // The picker starts at the earliest allowed time, which is therefore what a first tap on the
  // time row enters.
  datePicker->setDate(earliest);
  datePicker->addAction([weak] {
    if (auto s = weak.lock()) s->datePickerValueChanged();
  }, ui::ControlEvent::ValueChanged);
  floatView->addSubview(datePicker);
  floatView->addSubview(rule);

  auto& center = base::NotificationCenter::defaultCenter();
  // No particular sender is given, and topicChanged ignores the notification's content: it reads
  // titleText again whenever it is called.
  observations_.emplace_back(center, center.addObserver(this, std::string(ui::kTextFieldTextDidChangeNotification), nullptr,
                                                        [weak](const base::Notification& n) {
                                                          if (auto s = weak.lock()) s->topicChanged(n);
                                                        }));
  setUpExpressionPanel();
  // Both requests come after the views, because their answers use the content container, the
  // picture grid and the place label.
  getJoyLabel();
  takeFirstFix();
  layoutSubviews();
}

void RubMealPublicViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  layoutSubviews();
  if (imagesGridView) imagesGridView->reloadData();
}

void RubMealPublicViewController::viewWillDisappear(bool animated) {
  KRSuperViewController::viewWillDisappear(animated);
  endEditing();
}

// The grid 5 below the form, the tags 5 below the grid, the page always scrollable.
void RubMealPublicViewController::layoutSubviews() {
  // There is nothing to place until viewDidLoad has created the container.
  if (!contentContainerView) return;
  // Works from top to bottom, each part taking its position from the one above. The form's height
  // is fixed by then, while the grid and the tags can change theirs, so a change to either needs a
  // new pass.
  ui::Rect grid = imagesGridView->frame();
  grid.origin.y = inputContainerView->frame().maxY() + 5;
  imagesGridView->setFrame(grid);
  double bottom = fitPictureGrid();
  ui::Rect bg = imagesBgImageView->frame();
  bg.size.height += 10;
  imagesBgImageView->setFrame(bg);
  // The tag view is missing until the service has answered; the page then ends below the pictures.
  if (hotTagView) {
    ui::Rect tags = hotTagView->frame();
    tags.origin.y = bottom + 5;
    tags.size.height = std::max(80.0, tags.height());  // the view sizes itself to its tags
    hotTagView->setFrame(tags);
    bottom = tags.maxY();
  }
  ui::Rect content = contentContainerView->frame();
  content.size.height = bottom + 10;
  contentContainerView->setFrame(content);
  // One more than the visible height is the minimum: with 500 visible and 320 of content the size
  // becomes 501, enough to let the page scroll.
  mainScrollView->setContentSize({content.width(), std::max(content.height(), mainScrollView->frame().height() + 1)});
}

// An index without a picture is the tile for adding one. The base class builds the cell, and only
// its image is replaced by this screen's own.
ui::GridViewCellPtr RubMealPublicViewController::gridViewCellForItemAtIndex(ui::GridView& gridView, int index) {
  auto cell = PictureGridComposer::gridViewCellForItemAtIndex(gridView, index);
  if (!pictureAt(index))
    if (auto grid = std::dynamic_pointer_cast<PictureGridCell>(cell)) grid->picture->setImage(ui::Image::named(kAddMealPicture));
  return cell;
}

// Reads the counter labels instead of the texts, so a topic or description measured as zero units
// counts as untouched. A single tap on the time row does count, because it sets startTimeText.
bool RubMealPublicViewController::formTouched() const {
  return remainNumLabel->text() != std::to_string(kTopicMax) || startTimeText.has_value() ||
         !selectTagsArray.empty() || std::atoi(remainNumLabel2->text().c_str()) < kDescMax || !images.empty();
}

void RubMealPublicViewController::backAction(ui::Control* sender) {
  if (!formTouched()) {
    KRSuperViewController::backAction(sender);
    return;
  }
  std::weak_ptr<RubMealPublicViewController> weak = sharedAs<RubMealPublicViewController>();
  // The confirm action calls the base class version by name; calling this override again would
  // only bring up the same question. Cancel has no handler, so the form stays as it is.
  KRAlertView::make("", std::string(kGiveUp), std::string(kCancel), nullptr, std::string(kOk), [weak, sender] {
    if (auto s = weak.lock()) s->KRSuperViewController::backAction(sender);
  })->show();
}

void RubMealPublicViewController::endEditing() {
  // doforEndEdit works on both text boxes, so it is called only once they exist.
  if (titleText && growingTextView) doforEndEdit();
}

// ---- Topic: 15 units, input-method text cut only once committed ----------------------------------

bool RubMealPublicViewController::shouldChangeCharactersInRange(ui::TextField& field, ui::TextRange16 range,
                                                                const std::string& replacement) {
  // Tells the next topicChanged that the edit came through here, so it refreshes the counter,
  // clears the flag and leaves the text alone.
  isInFieldDelegate_ = true;
  // The return key closes the keyboard instead of entering a line break.
  if (replacement == "\n") {
    field.resignFirstResponder();
    return false;
  }
  // A deletion cannot exceed the limit, so it needs no measuring.
  if (replacement.empty()) return true;
  const std::string& text = field.text();
  // The text as it would be after the edit. The range counts UTF-16 units, hence substr16: in
  // "abcd", replacing the two units from 1 with "X" gives "aXd".
  const std::string changed = base::text::substr16(text, 0, range.location) + replacement +
                              base::text::substr16(text, range.end());
  if (KRCommonUtils::getHanziTextNum(changed) > kTopicMax) {
    // The shortened text is set by hand, and false keeps the field from applying the edit a second
    // time. With 14 units present and 3 pasted at the end, 15 remain and the counter shows 0.
    field.setText(KRCommonUtils::getHanziTextWithText(changed, kTopicMax));
    remainNumLabel->setText("0");
    return false;
  }
  return true;
}

bool RubMealPublicViewController::textFieldShouldReturn(ui::TextField& field) {
  field.resignFirstResponder();
  return false;
}

void RubMealPublicViewController::topicChanged(const base::Notification&) {
  // Comes first so that the counter follows every change, including those the flag lets pass
  // without trimming.
  refreshTopicCounter();
  if (isInFieldDelegate_) {
    isInFieldDelegate_ = false;
    return;
  }
  // Marked text is still being composed and may shrink when it is committed, so the limit waits
  // until no mark is left.
  if (!titleText->markedTextRange().found() && KRCommonUtils::getHanziTextNum(titleText->text()) > kTopicMax) {
    titleText->setText(KRCommonUtils::getHanziTextWithText(titleText->text(), kTopicMax));
    // Needed again after the cut: at 18 units the first call got -3 and left the label alone, and
    // now it can show 0.
    refreshTopicCounter();
  }
}

// A negative rest, possible while text is being composed, leaves the last number in place instead
// of showing a minus.
void RubMealPublicViewController::refreshTopicCounter() {
  const int64_t left = kTopicMax - KRCommonUtils::getHanziTextNum(titleText->text());
  if (left >= 0) remainNumLabel->setText(std::to_string(left));
}

// ---- Description: 140 units -----------------------------------------------------------------

bool RubMealPublicViewController::growingTextViewShouldChangeTextInRange(KRGrowingTextView& view,
                                                                         ui::TextRange16 range,
                                                                         const std::string& replacement) {
  if (replacement.empty()) return true;
  const bool marked = view.internalTextView()->markedTextRange().found();
  // A quick test that counts the replacement as if it were appended, so replacing a selection can
  // get here without being too long. With 139 units, 10 of them selected and 5 pasted, the test
  // sees 144, but the real result built below has 134 and is within the limit.
  if (!marked && KRCommonUtils::getHanziTextNum(view.text() + replacement) > kDescMax) {
    const std::string& text = view.text();
    const std::string changed = base::text::substr16(text, 0, range.location) + replacement +
                                base::text::substr16(text, range.end());
    placeholderLabel->setHidden(true);
    view.setText(KRCommonUtils::getHanziTextWithText(changed, kDescMax));
    // The box is not allowed to apply the edit itself, so placeholder and counter are brought up
    // to date from here.
    growingTextViewDidChange(view);
    return false;
  }
  return true;
}

void RubMealPublicViewController::growingTextViewDidChange(KRGrowingTextView& view) {
  const bool marked = view.internalTextView()->markedTextRange().found();
  // As with the topic, text still being composed is not cut.
  if (!marked && KRCommonUtils::getHanziTextNum(view.text()) > kDescMax) {
    view.setText(KRCommonUtils::getHanziTextWithText(view.text(), kDescMax));
    return;
  }
  placeholderLabel->setHidden(view.hasText());
  refreshDescCounter();
}

void RubMealPublicViewController::refreshDescCounter() {
  const int64_t left = kDescMax - KRCommonUtils::getHanziTextNum(growingTextView->text());
  if (left >= 0) remainNumLabel2->setText(std::to_string(left));
}

// ---- Gender, payment, time ------------------------------------------------------------------

void RubMealPublicViewController::markChoice(const std::vector<std::shared_ptr<ui::Button>>& trio, size_t chosen) {
  // Sets the picture of every button in the row, so the previous choice loses its mark without
  // having to be known.
  for (size_t i = 0; i < trio.size(); ++i)
    trio[i]->setImage(ui::Image::named(i == chosen ? kChooseHoverBg : kChooseBg));
}

// Maps the button tag to an index into kGoalTitles: 102 gives goal 1, "约女士". Tags outside the row
// are ignored.
void RubMealPublicViewController::chooseDatewith(int tag) {
  if (tag < 101 || tag > 103) return;
  goal = tag - 101;
  markChoice(goalButtons, size_t(goal));
}

// Same mapping from 104 on, into kExpenseTitles: 104 gives expense 0, "我请客".
void RubMealPublicViewController::choosePayment(int tag) {
  if (tag < 104 || tag > 106) return;
  expense = tag - 104;
  markChoice(expenseButtons, size_t(expense));
}

// Formats the date twice: a short text without year or zone for the row, and the full one with
// seconds and zone in startTimeText. Setting the latter also makes formTouched true.
void RubMealPublicViewController::setValueByDate(base::Date date) {
  timeLabel->setText(base::DateFormatter(kShownDateFormat, "zh_CN").string(date));
  timeLabel->setTextColor(rmp::kDarkGrey);
  startTimeText = base::DateFormatter(kSendDateFormat, "zh_CN").string(date);
}

void RubMealPublicViewController::datePickerValueChanged() { setValueByDate(datePicker->date()); }

// One tap already sets a time: the picker's date is taken before the panel opens.
void RubMealPublicViewController::selectPublicTime() {
  setValueByDate(datePicker->date());
  // Whether the panel has a superview serves as its open state, so a second tap on the row closes
  // it.
  if (floatView->superview()) {
    hideDatePanel();
    return;
  }
  // The keyboard goes down first, since the panel occupies the bottom of the screen.
  endEditing();
  floatView->setAlpha(1);
  // Added to the screen's view and not to the scrolling content, so it stays at the bottom while
  // the form moves. The alpha has to be restored above because hideDatePanel leaves it at 0.
  view()->addSubview(floatView);
}

void RubMealPublicViewController::hideDatePanel() {
  floatView->setAlpha(0);
  floatView->removeFromSuperview();
}

// ---- Place ----------------------------------------------------------------------------------

void RubMealPublicViewController::selectAddress() {
  KRScreenFactories::LocationSelectArgs args;
  std::weak_ptr<RubMealPublicViewController> weak = sharedAs<RubMealPublicViewController>();
  args.didSelect = [weak](double lon, double lat, const std::optional<std::string>& address,
                          const std::optional<std::string>& title, const std::optional<std::string>& poiid) {
    if (auto s = weak.lock()) s->locationSelectWithLong(lon, lat, address, title, poiid);
  };
  // Without a navigation controller the tap has no effect.
  if (auto nav = navigationController()) nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kLocationSelect, args), true);
}

void RubMealPublicViewController::locationSelectWithLong(double lon, double lat, const std::optional<std::string>&,
                                                         const std::optional<std::string>& title,
                                                         const std::optional<std::string>& poiid) {
  // Only both coordinates at zero mean that the place was cleared; a place exactly on the equator
  // or the prime meridian still counts as chosen.
  if (lon != 0 || lat != 0) {
    std::string shown = title.value_or("");
    // Removes each noise text wherever it occurs, so "河边面馆"位置信息 is shown as 河边面馆. The search
    // resumes at the same position because erasing moves the following text there.
    for (auto noise : kPlaceNoise)
      for (size_t at = shown.find(noise); at != std::string::npos; at = shown.find(noise, at)) shown.erase(at, noise.size());
    geoAddressLabel->setText(shown);
    geoAddressLabel->setTextColor(rmp::kDarkGrey);
    poiTitle = shown;
    // The arguments come longitude first, the struct holds latitude first.
    selectLocation = {lat, lon};
  } else {
    // "清除位置": the place is forgotten, and the next fix is taken again.
    selectLocation = {};
    // Must be zeroed before the new request, because firstFix ignores any fix while a position is
    // known.
    location = {};
    takeFirstFix();
    geoAddressLabel->setText(std::string(kChoosePlace));
    geoAddressLabel->setTextColor(rmp::kLightGrey);
    poiTitle = title;
  }
  // Set in both cases. After clearing without an id it is empty again, which lets the answer to
  // the next fix choose a place.
  addressPoiid = poiid;
}

// Asks for a position and hands it to firstFix. If none can be had, only the place label changes,
// to say so; location keeps its value.
void RubMealPublicViewController::takeFirstFix() {
  std::weak_ptr<RubMealPublicViewController> weak = sharedAs<RubMealPublicViewController>();
  geo::LocationManager::shared().requestLocation(
      [weak](const std::optional<geo::Coordinate>& fix, const std::optional<base::Error>&) {
        auto s = weak.lock();
        if (!s) return;
        if (!fix) {
          s->geoAddressLabel->setText(std::string(kNoPosition));
          return;
        }
        s->firstFix(fix->latitude, fix->longitude);
      });
}

void RubMealPublicViewController::firstFix(double latitude, double longitude) {
  // Only the first fix counts. Later ones are dropped until clearing the place sets location back
  // to zero.
  if (location.latitude != 0 || location.longitude != 0) return;
  location = {latitude, longitude};
  auto& engine = KorvaleEngine::shareInstance();
  const int32_t tag = engine.getConnectTag();
  base::Error error;
  (void)engine.getNearByWithLong(longitude, latitude, std::string(), 1, 1, tag, &error);
  std::weak_ptr<RubMealPublicViewController> weak = sharedAs<RubMealPublicViewController>();
  engine.addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto s = weak.lock();
        // A failed or empty answer changes nothing; a place picked meanwhile stays.
        if (!s || KorvaleEngine::getErrorMsgWithReponseDic(reply) || s->addressPoiid) return;
        const nlohmann::json result = base::json::dictForKey(*reply, "result");
        const nlohmann::json pois = result.contains("pois") ? result["pois"] : nlohmann::json();
        // An answer without a list of places leaves the row as it is.
        if (!pois.is_array()) return;
        // Taken as if picked: the place the row shows as chosen is the one a
        // send carries, not one it refuses as missing.
        for (const auto& poi : pois) {
          const std::string poiid = base::json::stringForKey(poi, "poiid");
          const double lat = base::json::doubleForKey(poi, "lat");
          const double lon = base::json::doubleForKey(poi, "lon");
          // An entry without an id cannot be recorded as a chosen place, and one at 0, 0 would be
          // taken by locationSelectWithLong as a request to clear it.
          if (poiid.empty() || (lat == 0 && lon == 0)) continue;
          s->locationSelectWithLong(lon, lat, base::json::stringForKey(poi, "address"),
                                    base::json::stringForKey(poi, "title"), poiid);
        }
      },
      tag);
}

}  // namespace parlix
