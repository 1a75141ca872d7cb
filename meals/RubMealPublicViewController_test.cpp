// The meal-invitation publisher against the local service, driven as a
// person uses it: typing limits, the place picker's answers, the picture
// grid at nine, the back rule, the tags, and the send with its alerts.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "meals/MealExpressionInput.h"
#include "meals/RubMealPublicViewController.h"
#include "meals/test/MealScreensTest.h"
#include "platform/base/FileUtil.h"
#include "platform/geo/LocationManager.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "service/MediaRoutes.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace rub_meal_public_test {

using Screen = RubMealPublicViewController;
using nlohmann::json;

// Appends whole UTF-8 pieces, so repeat("饭", 16) is 16 characters but 48 bytes. A count of zero or
// less gives an empty string.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The helpers drive the real controls rather than setting fields, so what a test sends has passed
// through the screen's own handling. An ASSERT inside a void helper only leaves that helper, which
// is why tests wrap such calls in ASSERT_NO_FATAL_FAILURE.
class RubMealPublicTest : public test::MealScreensTest {
 protected:
  // This one meal is already in the store, so storedMeals() starts at 1 and reads 2 after one
  // successful publish. Its two tags are also the ones the tests tap, so renaming them breaks
  // those taps.
  std::vector<Meal> meals() const override {
    Meal hotpot{kHostB, "火锅", 0, 2};
    hotpot.tags = {"火锅", "川菜"};
    return {hotpot};
  }

  // Returns null after recording a failure, because ASSERT macros cannot be used in a function
  // that returns a value. Callers must therefore check the result before using it.
  std::shared_ptr<Screen> open() {
    auto list = std::make_shared<ui::ViewController>();
    auto screen = std::dynamic_pointer_cast<Screen>(
        KRScreenFactories::make(KRScreenFactories::kRubMealPublic, KRScreenFactories::RubMealPublicArgs{}));
    // Replaces the random draw with the lowest index, which makes the remembered tags on show
    // predictable. It is set before the push so that it is in place when the tags arrive.
    screen->randomIndex = [](size_t low, size_t) { return low; };
    nav->pushViewController(screen, false);
    driver.settle();
    // The tags come from the service some time after the push, and hotTagView is the sign that
    // they have been laid out. Tests that tap a tag or read hotTagsArray depend on this wait.
    if (!waitTicking([&] { return screen->hotTagView != nullptr; })) {
      ADD_FAILURE() << "the tags never came";
      return nullptr;
    }
    driver.settle();
    return screen;
  }
  // Gives null when the top screen is of another type. The pointer does not own the screen, so it
  // must not be used after that screen is popped.
  const KRPlaceholderScreen* topPlaceholder() const {
    return dynamic_cast<const KRPlaceholderScreen*>(nav->topViewController().get());
  }
  // The place picker's answer, through the picker the place row opens.
  void pickPlace(Screen& screen, double lon, double lat, std::optional<std::string> title,
                 std::optional<std::string> poiid) {
    ASSERT_TRUE(driver.tap(screen.placeButton));
    driver.settle();
    auto picker = topPlaceholder();
    ASSERT_TRUE(picker);
    auto args = picker->args<KRScreenFactories::LocationSelectArgs>();
    ASSERT_TRUE(args && args->didSelect);
    // Longitude comes before latitude here. The answer is given while the picker is still on the
    // stack, because args belongs to it.
    args->didSelect(lon, lat, std::nullopt, title, poiid);
    // The placeholder does not close itself after answering, so the helper pops it to bring the
    // form back to the top.
    nav->popViewController(false);
    driver.settle();
  }
  // The red part changes with i, so the pictures of a test differ from one another: i = 1 gives
  // 40, and i = 7 gives 280 % 255 = 25.
  static std::shared_ptr<ui::Image> photo(int i) {
    return ui::Image::withColor(ui::Color::rgb255(40 * i % 255, 120, 200), {64, 48});
  }
  // A complete form: topic, a time, a place.
  void fillForm(Screen& screen, const std::string& topic = "周五火锅") {
    ASSERT_TRUE(driver.tap(screen.titleText));
    ASSERT_TRUE(driver.typeText(topic));
    // The first tap both opens the date panel and sets a start time, so no date has to be picked
    // for the form to count as complete.
    ASSERT_TRUE(driver.tap(screen.timeButton));
    driver.settle();
    // Closed again; the time stays.
    ASSERT_TRUE(driver.tap(screen.timeButton));
    driver.settle();
    // The title is given with its label text and quotes. The screen reduces it to 海底捞, and that is
    // the address the send tests expect.
    pickPlace(screen, kMyLongitude, kMyLatitude, "位置信息\"海底捞\"", "B000A1");
  }
  // The offset is the content height less the visible height, held at zero for short pages: 900 in
  // a frame of 600 scrolls to 300, while 500 in 600 stays at 0.
  void scrollToBottom(Screen& screen) {
    auto& page = *screen.mainScrollView;
    page.setContentOffset({0, std::max(0.0, page.contentSize().height - page.frame().height())});
    driver.settle();
  }
  // Counts what the service has stored, not what the screen believes it sent, so a refused create
  // shows up as an unchanged number.
  size_t storedMeals() { return service::FeedStore(host_->store()).mealTexts().size(); }
  std::string queueFolder() { return engine_->getCurrentAccoutDocDirectory() + "/rubMealQueue"; }
  std::string lastCreateField(const std::string& key) {
    auto sent = host_->api().requests("/cengfan/create");
    if (sent.empty()) return "<none>";
    for (const auto& [k, v] : sent.back().formFields)
      if (k == key) return v;
    return "<absent>";
  }
};

// A Chinese character costs one unit and a Latin letter half of one. The topic holds 15 units and
// the description 140, so the same limits allow 30 and 280 Latin letters.
TEST_F(RubMealPublicTest, TypingLimitsCountChineseAsOneUnitAndLatinAsHalf) {
  struct Case {
    const char* name;
    bool topic;
    std::string typed;      // typed as one change (a paste)
    bool oneByOne;          // typed character by character instead
    std::string marked;     // composed through an input method, then committed
    std::string expected;   // what the box holds afterwards
    std::string counter;
  };
  // In the mixed case "ab" costs 1 and the 16 characters cost 16, 17 in all. Cutting to 15 leaves
  // "ab" and 14 characters. The short description uses 2 of 140, hence the counter 138.
  const std::vector<Case> cases = {
      {"16 Chinese characters typed", true, repeat("饭", 16), true, "", repeat("饭", 15), "0"},
      {"40 Latin letters pasted", true, repeat("a", 40), false, "", repeat("a", 30), "0"},
      {"mixed text pasted", true, "ab" + repeat("饭", 16), false, "", "ab" + repeat("饭", 14), "0"},
      {"composed text cut once committed", true, "", false, repeat("饭", 18), repeat("饭", 15), "0"},
      {"description pasted long", false, repeat("吃", 150), false, "", repeat("吃", 140), "0"},
      {"description in Latin", false, repeat("x", 300), false, "", repeat("x", 280), "0"},
      {"description short", false, "好吃", false, "", "好吃", "138"},
  };
  // Each case opens its own screen and pops it at the end, so text from one case cannot affect the
  // next counter.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto screen = open();
    ASSERT_TRUE(screen);
    // The two boxes have different types, and the conditional operator needs one common type,
    // hence the casts to ui::View.
    ASSERT_TRUE(driver.tap(c.topic ? std::static_pointer_cast<ui::View>(screen->titleText)
                                   : std::static_pointer_cast<ui::View>(screen->growingTextView->internalTextView())));
    if (c.oneByOne) {
      // Steps by length16 units instead of bytes. 饭 takes three bytes in UTF-8, so typing byte by
      // byte would feed the box broken text.
      for (size_t i = 0; i < base::text::length16(c.typed); ++i) driver.typeText(base::text::substr16(c.typed, i, 1));
    } else if (!c.typed.empty()) {
      driver.typeText(c.typed);
    }
    // The check inside this branch reads the topic box whatever c.topic says, so a case with
    // marked text must be a topic case.
    if (!c.marked.empty()) {
      ASSERT_TRUE(driver.setMarkedText(c.marked));
      driver.settle();
      // Still composing: nothing is cut under the input method.
      EXPECT_EQ(screen->titleText->text(), c.marked);
      ASSERT_TRUE(driver.unmarkText());
    }
    driver.settle();
    EXPECT_EQ(c.topic ? screen->titleText->text() : screen->growingTextView->text(), c.expected);
    EXPECT_EQ((c.topic ? screen->remainNumLabel : screen->remainNumLabel2)->text(), c.counter);
    nav->popViewController(false);
    driver.settle();
  }
}

TEST_F(RubMealPublicTest, PlacePickerAnswerFillsTheLabelAndClearingForgetsThePlace) {
  auto screen = open();
  ASSERT_TRUE(screen);
  // The label text stands on both sides of the quoted name, so the expected 海底捞 shows that both
  // occurrences and the quotes are removed.
  ASSERT_NO_FATAL_FAILURE(pickPlace(*screen, 116.4, 39.9, "位置信息\"海底捞\"位置信息", "B000A1"));
  EXPECT_EQ(screen->geoAddressLabel->text(), "海底捞");
  EXPECT_EQ(screen->poiTitle, "海底捞");
  EXPECT_EQ(screen->addressPoiid, "B000A1");
  // The two values differ widely, so a mix-up between the picker's longitude-first order and the
  // stored fields would fail here.
  EXPECT_DOUBLE_EQ(screen->selectLocation.latitude, 39.9);
  EXPECT_DOUBLE_EQ(screen->selectLocation.longitude, 116.4);

  // "清除位置" answers 0, 0 without a place.
  ASSERT_NO_FATAL_FAILURE(pickPlace(*screen, 0, 0, std::nullopt, std::nullopt));
  EXPECT_EQ(screen->geoAddressLabel->text(), Screen::kChoosePlace);
  EXPECT_FALSE(screen->addressPoiid);
  EXPECT_FALSE(screen->poiTitle);
  EXPECT_DOUBLE_EQ(screen->selectLocation.latitude, 0);
  // Without a place the send stops at its check.
  ASSERT_TRUE(driver.tap(screen->titleText));
  driver.typeText("烤鸭");
  // One tap is enough to set a time. Without it the send would stop at the time check and not
  // reach the place check.
  driver.tap(screen->timeButton);
  driver.settle();
  ASSERT_TRUE(driver.tap(std::string(Screen::kSend)));
  driver.settle();
  EXPECT_TRUE(driver.isShowing(Screen::kNoPlace));
}

// The first fix offers the nearest place as the chosen one: the place the row
// shows is the place a send carries. A device without a position says so in
// the row, and a send asks for a place.
TEST_F(RubMealPublicTest, TheFirstFixChoosesTheNearestPlaceAndASendCarriesIt) {
  auto screen = open();
  ASSERT_TRUE(screen);
  standAt(kMyLatitude, kMyLongitude);
  // The place arrives only after the nearby request has been answered, so the test waits for the
  // id before it reads the label.
  ASSERT_TRUE(waitTicking([&] { return screen->addressPoiid.has_value(); })) << "no place from the fix";
  driver.settle();
  EXPECT_DOUBLE_EQ(screen->location.latitude, kMyLatitude);
  const std::string shown = screen->geoAddressLabel->text();
  EXPECT_NE(shown, Screen::kChoosePlace);
  EXPECT_FALSE(shown.empty());
  // The stored title and the visible label must agree, because the send further down is checked
  // against the text read here.
  EXPECT_EQ(screen->poiTitle, shown);
  EXPECT_NE(screen->selectLocation.latitude, 0);
  EXPECT_EQ(asked("/recommend/pois/nearby"), 1u);
  // Only the first fix counts.
  standAt(40.0, 116.5);
  // Gives a second request time to appear. Reading the count at once could pass simply because the
  // request had not been made yet.
  tickFor(0.1);
  EXPECT_EQ(asked("/recommend/pois/nearby"), 1u);
  // Sent without a pick: the place the row shows.
  ASSERT_TRUE(driver.tap(screen->titleText));
  ASSERT_TRUE(driver.typeText("涮肉"));
  ASSERT_TRUE(driver.tap(screen->timeButton));
  driver.settle();
  ASSERT_TRUE(driver.tap(screen->timeButton));
  driver.settle();
  ASSERT_TRUE(driver.tap(std::string(Screen::kSend)));
  driver.settle();
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing(Screen::kPublishedTitle); }))
      << (driver.isShowing(Screen::kNoPlace) ? "refused as without a place" : "not published");
  EXPECT_EQ(lastCreateField("poiId"), *screen->addressPoiid);
  EXPECT_EQ(lastCreateField("address"), shown);
  driver.tapAlertButton(Screen::kOk);
  driver.settle();

  // The position is removed before the second screen opens, so that screen has no fix from which
  // to choose a place.
  geo::LocationManager::shared().setDevicePosition(std::nullopt);
  auto failing = open();
  ASSERT_TRUE(failing);
  ASSERT_TRUE(waitTicking([&] { return failing->geoAddressLabel->text() == Screen::kNoPosition; }));
  driver.settle();
  EXPECT_FALSE(failing->addressPoiid);
  uitest::keepScreenshot(driver, "meal_publish_no_position");
  ASSERT_TRUE(driver.tap(failing->titleText));
  ASSERT_TRUE(driver.typeText("烤鸭"));
  ASSERT_TRUE(driver.tap(failing->timeButton));
  driver.settle();
  ASSERT_TRUE(driver.tap(std::string(Screen::kSend)));
  driver.settle();
  EXPECT_TRUE(driver.isShowing(Screen::kNoPlace));
}

TEST_F(RubMealPublicTest, ExpressionsGoIntoTheDescriptionAndLeaveWholeThroughThePanel) {
  auto screen = open();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(driver.tap(screen->growingTextView->internalTextView()));
  driver.typeText("好吃");
  driver.settle();
  ASSERT_TRUE(driver.tap(screen->expressionInput->panel->iconButton));
  driver.settle();
  EXPECT_TRUE(screen->expressionInput->isOpen());
  // Opening the panel takes the focus from the text view, yet the expression below must still land
  // in the description.
  EXPECT_FALSE(screen->growingTextView->isFirstResponder());
  screen->selectExpressionText("[微笑]");
  EXPECT_EQ(screen->growingTextView->text(), "好吃[微笑]");
  // The expected number is computed with getHanziTextNum, because the token mixes brackets with
  // Chinese characters and is charged by the same counting rule.
  EXPECT_EQ(screen->remainNumLabel2->text(), std::to_string(140 - KRCommonUtils::getHanziTextNum("好吃[微笑]")));
  // One delete removes all four characters of "[微笑]". Removing only the last character would leave
  // a broken token in the text.
  screen->selectedFacialView(std::string(EmoJiView::kDeleteText));
  EXPECT_EQ(screen->growingTextView->text(), "好吃");
  // A second tap gives the keyboard back.
  ASSERT_TRUE(driver.tap(screen->expressionInput->panel->iconButton));
  driver.settle();
  EXPECT_TRUE(screen->growingTextView->isFirstResponder());
}

TEST_F(RubMealPublicTest, NinePicturesLeaveNoAddItemAndDeletingTheNinthBringsItBack) {
  auto screen = open();
  ASSERT_TRUE(screen);
  for (int i = 0; i < 9; ++i) screen->addPicture(photo(i));
  driver.settle();
  // Nine items here are nine pictures, so there is no room for the add item.
  EXPECT_EQ(screen->numberOfItemsInGridView(*screen->imagesGridView), 9);
  // A tenth picture is dropped without changing the nine already held.
  screen->addPicture(photo(10));
  EXPECT_EQ(screen->images.size(), 9u);
  uitest::keepScreenshot(driver, "meal_publish_nine_pictures");
  screen->deletePictureAtIndex(8);
  driver.settle();
  // The count is 9 again, but now it is eight pictures plus the add item. The number alone cannot
  // show the difference, so the next check does: the item at index 8 cannot be deleted.
  EXPECT_EQ(screen->numberOfItemsInGridView(*screen->imagesGridView), 9);
  EXPECT_FALSE(screen->gridViewCanDeleteItemAtIndex(*screen->imagesGridView, 8));
}

TEST_F(RubMealPublicTest, BackAsksOnlyWhenSomethingCountingWasEntered) {
  // touch makes one change to a fresh screen, and asks says whether going back must then show the
  // give-up question.
  struct Case {
    const char* name;
    std::function<void(Screen&)> touch;
    bool asks;
  };
  const std::vector<Case> cases = {
      {"untouched", [](Screen&) {}, false},
      {"only place, gender and payment",
       [this](Screen& s) {
         // A failure here leaves only the lambda. The test body goes on to the back action, with
         // the failure already recorded.
         ASSERT_NO_FATAL_FAILURE(pickPlace(s, 116.4, 39.9, "海底捞", "B1"));
         driver.tap(s.goalButtons[2]);
         driver.tap(s.expenseButtons[1]);
       },
       false},
      {"a topic", [this](Screen& s) { driver.tap(s.titleText), driver.typeText("饭"); }, true},
      {"a time", [this](Screen& s) { driver.tap(s.timeButton); }, true},
      {"a picture", [](Screen& s) { s.addPicture(photo(1)); }, true},
      {"a tag", [this](Screen& s) { driver.tap("火锅"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto screen = open();
    ASSERT_TRUE(screen);
    c.touch(*screen);
    driver.settle();
    screen->backAction(nullptr);
    driver.settle();
    EXPECT_EQ(driver.isShowing(Screen::kGiveUp), c.asks);
    if (c.asks) {
      ASSERT_TRUE(driver.tapAlertButton(Screen::kOk));
      driver.settle();
    }
    // Both ways end off the screen: directly when nothing counted, or after OK when the question
    // was shown.
    EXPECT_NE(nav->topViewController(), screen);
  }
}

TEST_F(RubMealPublicTest, TheFirstTapOnTheTimeRowSetsATimeAndTheDatePanelLimits) {
  auto screen = open();
  ASSERT_TRUE(screen);
  EXPECT_FALSE(screen->startTimeText);
  ASSERT_TRUE(driver.tap(screen->timeButton));
  driver.settle();
  ASSERT_TRUE(screen->startTimeText);
  // Fourteen digits for date and time plus five characters for the zone, such as +0800, make 19.
  EXPECT_EQ(screen->startTimeText->size(), 19u);  // yyyyMMddHHmmss+zzzz
  EXPECT_TRUE(screen->floatView->superview());
  const double now = base::Date::now().timeIntervalSince1970();
  // The earliest choice is one hour ahead. now is read after the panel was set up, so the
  // difference falls slightly below 3600, which the tolerance of one second covers.
  EXPECT_NEAR(screen->datePicker->minimumDate()->timeIntervalSince1970() - now, 3600, 1);
  EXPECT_GE(screen->datePicker->maximumDate()->timeIntervalSince1970() - now, 28 * 86400);
  uitest::keepScreenshot(driver, "meal_publish_date_panel");
  ASSERT_TRUE(driver.tap(screen->timeButton));
  driver.settle();
  // The second tap takes the panel out of the view tree, and the tests that tap the row twice rely
  // on this.
  EXPECT_FALSE(screen->floatView->superview());
}

// Remembered tags are whole tags: a listed "火锅" never offers the "店" of a
// remembered "火锅店" (the tag nobody typed).
TEST_F(RubMealPublicTest, RememberedTagsAreComparedAsWholeTagsAndAtMostThreeShow) {
  // These two replace the random draw with its lower and upper bound, so the expected lists are
  // exact. The upper bound is itself a valid index.
  const auto first = [](size_t low, size_t) { return low; };
  const auto last = [](size_t, size_t high) { return high; };
  struct Case {
    const char* name;
    std::string stored;
    std::vector<std::string> service;
    Screen::RandomIndex random;
    std::vector<std::string> shown;
  };
  // With the lower bound, "a b c d e" yields a, b and c in turn. With the upper bound, each draw
  // on "a b c d" lands on d, and since a repeat is not added twice, only {"d"} is shown.
  const std::vector<Case> cases = {
      {"a longer tag keeps its text", "火锅店", {"火锅"}, first, {"火锅店"}},
      {"a listed tag hides in any case", "BBQ 烤鸭", {"bbq"}, first, {"烤鸭"}},
      {"A and B with B listed: only A", "A B", {"B"}, first, {"A"}},
      {"at most three", "a b c d e", {"火锅"}, first, {"a", "b", "c"}},
      {"repeated draws show fewer", "a b c d", {"火锅"}, last, {"d"}},
      {"no service tags: none", "a b", {}, first, {}},
      {"blank store: none", "   ", {"火锅"}, first, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Screen::rememberedTagsToShow(c.stored, c.service, c.service, c.random), c.shown);
  }
  // The stored text is matched tag by tag without regard to case, so "tea" finds "Tea", while "火锅"
  // is only the beginning of "火锅店" and does not match.
  EXPECT_TRUE(Screen::remembers("火锅店 Tea", "tea"));
  EXPECT_FALSE(Screen::remembers("火锅店", "火锅"));
}

TEST_F(RubMealPublicTest, TypedTagsAreCheckedAddedChosenAndRememberedPerAccount) {
  const std::string key = std::string("HotTag_") + kMeUid;
  // The remembered tags are one string separated by spaces, stored under a key that ends in the
  // account's id. It must be written before the screen opens, since the screen merges it with the
  // service's tags.
  base::UserDefaults::standard().setObject(base::PlistValue(std::string("老店 火锅")), key);
  auto screen = open();
  ASSERT_TRUE(screen);
  // The service lists its most used tags first; "火锅" stays hidden among the remembered.
  ASSERT_GE(screen->hotTagsArray.size(), 3u);
  EXPECT_EQ(screen->hotTagsArray.back(), Screen::kCustomTag);
  // "火锅" is both remembered and listed by the service, yet it appears once. "老店" is only
  // remembered and is added to the list.
  EXPECT_EQ(std::count(screen->hotTagsArray.begin(), screen->hotTagsArray.end(), "火锅"), 1);
  EXPECT_EQ(std::count(screen->hotTagsArray.begin(), screen->hotTagsArray.end(), "老店"), 1);

  screen->customTagsEntered("约饭 二人");
  EXPECT_EQ(screen->selectTagsArray, (std::vector<std::string>{"约饭", "二人"}));
  // New tags are appended to the stored string in the order typed, and the earlier ones are kept.
  EXPECT_EQ(base::UserDefaults::standard().stringForKey(key), "老店 火锅 约饭 二人");
  EXPECT_EQ(screen->hotTagsArray.back(), Screen::kCustomTag);

  struct Case {
    std::string input;
    std::string_view alert;
  };
  // The rejected tag has six characters. Typed alone it gives one alert, typed beside another tag
  // it gives the other, and a single tag that is already listed gives the third.
  for (const Case& c : std::vector<Case>{{"六个字的标签", Screen::kTagTooLong},
                                         {"好 六个字的标签", Screen::kTagsTooLong},
                                         {"火锅", Screen::kTagListed}}) {
    SCOPED_TRACE(c.input);
    // This is a copy, not a reference, so it still holds the old list when the refused input is
    // compared with it.
    const auto before = screen->hotTagsArray;
    screen->customTagsEntered(c.input);
    driver.settle();
    EXPECT_TRUE(driver.isShowing(c.alert));
    EXPECT_EQ(screen->hotTagsArray, before);
    driver.tapAlertButton(Screen::kOk);
    driver.settle();
  }
  // Listed and typed together: the listed one moves to the end.
  screen->customTagsEntered("火锅 甜");
  const auto& tags = screen->hotTagsArray;
  ASSERT_GE(tags.size(), 3u);
  // The custom entry keeps the last place, so the two tags just typed sit at size - 3 and size -
  // 2.
  EXPECT_EQ(tags[tags.size() - 3], "火锅");
  EXPECT_EQ(tags[tags.size() - 2], "甜");

  // A sixth choice is refused and the custom entry never becomes a tag.
  ASSERT_EQ(screen->selectTagsArray.size(), 3u);
  scrollToBottom(*screen);
  // These two taps bring the choices from three to five, which is the most allowed, so the next
  // tap on "老店" must be refused.
  EXPECT_TRUE(driver.tap("火锅"));
  EXPECT_TRUE(driver.tap("川菜"));
  driver.settle();
  ASSERT_EQ(screen->selectTagsArray.size(), 5u) << ::testing::PrintToString(screen->selectTagsArray) << ::testing::PrintToString(screen->hotTagsArray);
  driver.tap("老店");
  driver.settle();
  EXPECT_TRUE(driver.isShowing(Screen::kTooManyTags));
  EXPECT_EQ(screen->selectTagsArray.size(), 5u);
  driver.tapAlertButton(Screen::kOk);
  uitest::keepScreenshot(driver, "meal_publish_tags");
}

TEST_F(RubMealPublicTest, TheChecksReportInOrderAndNoRequestIsMade) {
  auto screen = open();
  ASSERT_TRUE(screen);
  // Sends, expects one alert and dismisses it, so the next send starts from the uncovered form.
  auto sendAndExpect = [&](std::string_view alert) {
    ASSERT_TRUE(driver.tap(std::string(Screen::kSend)));
    driver.settle();
    EXPECT_TRUE(driver.isShowing(alert)) << alert;
    driver.tapAlertButton(Screen::kOk);
    driver.settle();
  };
  ASSERT_TRUE(driver.tap(screen->titleText));
  // A topic of spaces only counts as empty.
  driver.typeText("   ");
  ASSERT_NO_FATAL_FAILURE(sendAndExpect(Screen::kEmptyTopic));
  driver.tap(screen->titleText);
  driver.typeText("烤鸭");
  ASSERT_NO_FATAL_FAILURE(sendAndExpect(Screen::kNoTime));
  // Each step supplies just what the last alert asked for, so the order topic, time, place is
  // checked one link at a time.
  driver.tap(screen->timeButton);
  driver.settle();
  ASSERT_NO_FATAL_FAILURE(sendAndExpect(Screen::kNoPlace));
  EXPECT_EQ(asked("/cengfan/create"), 0u);
  EXPECT_FALSE(screen->progressHud);
}

TEST_F(RubMealPublicTest, ASendWithoutPicturesCreatesNoFolderAndTheDailyRefusalClosesTheScreen) {
  auto screen = open();
  ASSERT_TRUE(screen);
  ASSERT_NO_FATAL_FAILURE(fillForm(*screen));
  driver.tap(screen->growingTextView->internalTextView());
  // Carries blanks at both ends and a line break. Sending trims them both in the box and in the
  // desc field.
  driver.typeText("  不见不散 \n");
  scrollToBottom(*screen);
  ASSERT_TRUE(driver.tap("火锅"));
  ASSERT_TRUE(driver.tap(std::string(Screen::kSend)));
  driver.settle();
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing(Screen::kPublishedTitle); }));
  EXPECT_EQ(screen->growingTextView->text(), "不见不散");
  // Without pictures the key is left out altogether; an empty pic_id would fail this check.
  EXPECT_EQ(lastCreateField("pic_id"), "<absent>");
  EXPECT_EQ(lastCreateField("tags"), "火锅");
  EXPECT_EQ(lastCreateField("desc"), "不见不散");
  EXPECT_EQ(lastCreateField("address"), "海底捞");
  EXPECT_EQ(lastCreateField("poiId"), "B000A1");
  EXPECT_EQ(lastCreateField("flag"), "<absent>");
  EXPECT_FALSE(base::file::exists(queueFolder()));
  driver.tapAlertButton(Screen::kOk);
  driver.settle();

  auto again = open();
  ASSERT_TRUE(again);
  // The form is complete again, so this second send passes the screen's own checks, and the
  // refusal comes from the service.
  ASSERT_NO_FATAL_FAILURE(fillForm(*again, "再来"));
  ASSERT_TRUE(driver.tap(std::string(Screen::kSend)));
  driver.settle();
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing(Screen::kDailyLimit); }));
  EXPECT_TRUE(driver.isShowing(Screen::kHintTitle));
  EXPECT_FALSE(again->progressHud);
  ASSERT_TRUE(driver.tapAlertButton(Screen::kOk));
  driver.settle();
  EXPECT_NE(nav->topViewController(), again);
  // The seeded meal and the first invitation. The refused one added nothing.
  EXPECT_EQ(storedMeals(), 2u);
}

// The uploads' replies hold the screen weakly: once it is gone, no create
// follows. The service holds both uploads until the screen is closed, so the
// close comes before their answers however slow the machine.
TEST_F(RubMealPublicTest, AScreenClosedDuringUploadsSendsNoCreate) {
  constexpr const char* kUpload = "/groups/statuses/upload/pic";
  auto screen = open();
  ASSERT_TRUE(screen);
  ASSERT_NO_FATAL_FAILURE(fillForm(*screen));
  screen->addPicture(photo(1));
  screen->addPicture(photo(2));
  // Shared ownership keeps the counter alive for as long as the handler holds it, and the atomic
  // lets the test read it while the handler counts.
  auto answered = std::make_shared<std::atomic<int>>(0);
  // The real handler is captured before the replacement is installed, so the wrapper calls it and
  // not itself. The count rises only after a reply has been built.
  host_->api().setHandler("POST", kUpload, [real = host_->api().handlerFor("POST", kUpload), answered](
                                               const service::ApiRequest& request) {
    auto reply = real(request);
    ++*answered;
    return reply;
  });
  // Must come before the send, otherwise the uploads could be answered before the screen is
  // closed.
  host_->api().stall("POST", kUpload);
  ASSERT_TRUE(driver.tap(std::string(Screen::kSend)));
  ASSERT_TRUE(waitTicking([&] { return asked(kUpload) == 2; }));
  nav->popViewController(false);
  std::weak_ptr<Screen> weak = screen;
  // The test's own reference has to go as well, or the weak pointer could not expire.
  screen.reset();
  driver.settle();
  EXPECT_TRUE(weak.expired()) << "nothing holds a closed screen";
  host_->api().release();
  ASSERT_TRUE(waitTicking([&] { return answered->load() == 2; }));
  // A create made by mistake would follow the upload replies, so the test keeps ticking for a
  // while before it counts none.
  tickFor(1);
  EXPECT_EQ(asked("/cengfan/create"), 0u);
  EXPECT_EQ(storedMeals(), 1u);
}

// One refused upload of three: the error shows, nothing is created even once
// the others have answered, and the form stays for another try, which sends
// all three again and creates one invitation with three ids.
TEST_F(RubMealPublicTest, ARefusedUploadCreatesNothingAndKeepsTheFormForAnotherSend) {
  auto screen = open();
  ASSERT_TRUE(screen);
  ASSERT_NO_FATAL_FAILURE(fillForm(*screen));
  for (int i = 1; i <= 3; ++i) screen->addPicture(photo(i));
  // One flag for each upload: only the second of the three is refused.
  service::setPictureUploadRefusalsForTesting(*host_->context(), {false, true, false});
  ASSERT_TRUE(driver.tap(std::string(Screen::kSend)));
  driver.settle();
  // Waits for all three requests and for the progress display to go, so the checks below see the
  // finished attempt.
  ASSERT_TRUE(waitTicking([&] { return asked("/groups/statuses/upload/pic") == 3 && !screen->progressHud; }));
  tickFor(0.4);
  EXPECT_EQ(asked("/cengfan/create"), 0u);
  EXPECT_EQ(storedMeals(), 1u);
  EXPECT_EQ(nav->topViewController(), screen);
  EXPECT_EQ(screen->images.size(), 3u);
  ASSERT_TRUE(driver.tapAlertButton(Screen::kOk)) << "the refusal is shown";
  driver.settle();

  // An empty list lifts the refusals, so the second attempt can succeed.
  service::setPictureUploadRefusalsForTesting(*host_->context(), {});
  ASSERT_TRUE(driver.tap(std::string(Screen::kSend)));
  driver.settle();
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing(Screen::kPublishedTitle); }));
  // Three uploads from each attempt make six. Those accepted the first time are not reused.
  EXPECT_EQ(asked("/groups/statuses/upload/pic"), 6u);
  EXPECT_EQ(asked("/cengfan/create"), 1u);
  const std::string ids = lastCreateField("pic_id");
  // Three ids joined by commas contain two commas, and the absence of ",," rules out an empty id
  // in the middle.
  EXPECT_EQ(std::count(ids.begin(), ids.end(), ','), 2) << ids;
  EXPECT_EQ(ids.find(",,"), std::string::npos) << ids;
  EXPECT_EQ(storedMeals(), 2u);
}

// Each send stages into its own folder, also two sends within one second.
TEST_F(RubMealPublicTest, TwoSendsInOneSecondStageIntoTwoFolders) {
  auto screen = open();
  ASSERT_TRUE(screen);
  // The calls run back to back, so a folder name built only from the time in seconds would
  // normally come out the same twice. Each call also creates its folder, as the checks below
  // require.
  const std::string a = screen->pathForRubMealImage();
  const std::string b = screen->pathForRubMealImage();
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_TRUE(base::file::exists(a));
  EXPECT_TRUE(base::file::exists(b));
  // Removes the whole queue folder, and with it both staged folders.
  screen->clearRubMealQueueFile();
  EXPECT_FALSE(base::file::exists(queueFolder()));
}

}  // namespace rub_meal_public_test
}  // namespace parlix
