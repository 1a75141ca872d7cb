// The group activity editor against the local service, driven as a person
// uses it: the typing limits of topic and content (Chinese, Latin, a pasted
// text and an input method still composing), the start time and its panel,
// the place switch and picker and what each sends, success closing the
// editor through its opener, failures keeping what was typed, and leaving.
// The device's time zone is fixed to Beijing time.

#include "meals/CreateActivityViewController.h"

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRActivityInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Feeds/FeedComposerSupport.h"
#include "meals/CreateActivityItemCell.h"
#include "meals/MealExpressionInput.h"
#include "meals/test/MealScreensTest.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/Text.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextView.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/ScrollDriver.h"

namespace parlix::test {
namespace create_activity_view_controller_test {

using Screen = CreateActivityViewController;
using nlohmann::json;
// Creating and editing both send to this one path; an edit is told apart by its "id" parameter.
constexpr const char* kPath = "/groups/statuses/update/activity";

// A date `seconds` from now on a whole minute, as the picker's wheels give it.
base::Date minuteFromNow(double seconds) {
  // fmod takes off the part over a whole minute, so a time of 1000000150 seconds becomes
  // 1000000140. The result can lie almost a minute earlier than asked, which is why the tests ask
  // for one or two days and stay far from the picker's one hour minimum.
  const double at = base::Date::now().seconds + seconds;
  return base::Date(at - std::fmod(at, 60.0));
}

// Appends the whole UTF-8 string each time, so a Chinese character is never split: twenty of "山"
// are 60 bytes but 20 UTF-16 units, the measure the limits use. Zero times gives an empty text.
std::string repeat(const std::string& unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// Holds the editor, the two groups and what the opener was given. The helpers that use ASSERT
// return only from themselves when they fail, so a test wraps them in ASSERT_NO_FATAL_FAILURE to
// stop as well.
class CreateActivityTest : public MealScreensTest {
 protected:
  void SetUp() override {
    // The default zone belongs to the whole process, so the old one is kept for TearDown. Beijing
    // time is set before the base fixture starts, so whatever that builds already runs in it.
    previousZone_ = base::defaultTimeZoneId();
    base::setDefaultTimeZone("Asia/Shanghai");
    MealScreensTest::SetUp();
  }
  void TearDown() override {
    // The fixture's own reference to the editor goes first, before the base takes down what the
    // editor was running on; the zone is put back last.
    screen.reset();
    MealScreensTest::TearDown();
    base::setDefaultTimeZone(previousZone_);
  }
  void seedMore(service::ServiceStore& store) override {
    // The signed-in user joins the first group and not the second, which is what makes the service
    // refuse a publish to otherGid_.
    gid_ = store.createGroup(kHostB, {{"name", "周末爬山"}});
    store.addMember(gid_, kMeUid);
    otherGid_ = store.createGroup(kHostC, {{"name", "别人的群"}});
  }

  static std::shared_ptr<KRGroupInfo> group(const std::string& gid) {
    // The id is all that is filled in; the requests carry it as both "gid" and "group_id".
    auto g = std::make_shared<KRGroupInfo>();
    g->setGroupId(gid);
    return g;
  }

  // The editor pushed over a plain root; its opener pops back on success.
  void open(const std::string& gid, const std::shared_ptr<KRFeedInfo>& feed = nullptr) {
    KRScreenFactories::CreateActivityArgs args;
    args.groupInfo = group(gid);
    args.feedInfo = feed;
    // Stands in for a real opener: it records the activity and then pops, and that pop is what
    // closes the editor. Where this block is not called, the editor must still be on top.
    args.didCreate = [this](ui::ViewController&, const std::shared_ptr<KRFeedInfo>& activity) {
      published.push_back(activity);
      nav->popToRootViewController(false);
    };
    // Goes through the screen registry as the app's openers would, so a missing registration or
    // another class under this kind gives null and fails here.
    screen = std::dynamic_pointer_cast<Screen>(KRScreenFactories::make(KRScreenFactories::kCreateActivity, args));
    ASSERT_TRUE(screen) << "the kind is registered";
    nav->pushViewController(screen, false);
    driver.settle();
  }

  void typeTopic(const std::string& text) {
    // Typing adds to what the field holds and clears nothing, so a test whose field is already
    // filled has to empty it first.
    ASSERT_TRUE(driver.tap(screen->topicField));
    ASSERT_TRUE(driver.typeText(text));
  }
  void typeContent(const std::string& text) {
    // The growing text view wraps the view that takes the keyboard, so the tap has to land on the
    // inner one.
    ASSERT_TRUE(driver.tap(screen->contentTextView->internalTextView()));
    ASSERT_TRUE(driver.typeText(text));
  }
  // A whole text at once, as a paste gives it.
  void paste(const std::shared_ptr<ui::View>& into, const std::string& text) {
    ASSERT_TRUE(driver.tap(into));
    // The text goes to whatever has the keyboard, so the tap must have made the field first
    // responder before the single insertText call.
    ASSERT_TRUE(driver.firstResponderInput());
    driver.firstResponderInput()->insertText(text);
    driver.settle();
  }
  void pickTime() {
    // Opening the panel is enough to set a start time, since the editor takes the picker's current
    // date at that moment. publish() relies on this and never turns the wheels.
    ASSERT_TRUE(driver.tap(screen->timeButton));
    driver.settle();
  }
  std::vector<std::string> alertMessages() const {
    // Comparing the whole list, not just one message, also catches a second alert that should not
    // have been shown.
    std::vector<std::string> out;
    for (const auto& a : ui::AlertView::visibleAlerts()) out.push_back(a->message());
    return out;
  }
  void closeAlert(std::string_view button = "确定") {
    // Fails when no alert offers this button, so it also proves that an alert was there.
    ASSERT_TRUE(driver.tapAlertButton(button));
    driver.settle();
  }
  std::shared_ptr<CreateActivityItemCell> row(int index) {
    // Row 0 holds the switch, and row 1 the place, which exists only while the switch is on. The
    // result is null when the table gives no cell or one of another class.
    return std::dynamic_pointer_cast<CreateActivityItemCell>(screen->tableView->cellForRowAtIndexPath({0, index}));
  }
  // Fills a valid activity and publishes it; the request the service got.
  std::optional<service::ApiRequest> publish(const std::string& topic = "夜爬香山") {
    typeTopic(topic);
    typeContent("带头灯");
    pickTime();
    // This function returns a value, so it cannot use ASSERT itself; it asks whether one of the
    // helpers above failed and gives up with nothing.
    if (HasFatalFailure()) return std::nullopt;
    // Counted before the tap, so a request left by an earlier publish in the same test does not
    // end the wait below.
    const size_t before = asked(kPath);
    // The same button reads 完成 when editing and 发布 when creating.
    if (!driver.tap(std::string(screen->isEditing() ? Screen::kDone : Screen::kPublish))) return std::nullopt;
    // The request arrives before its answer has been handled, so the wait also needs the progress
    // HUD to be gone. After that the alert or the closing can be checked. Reading the screen here
    // works even after a success has popped it, because the fixture still holds it.
    if (!waitTicking([&] { return asked(kPath) > before && !screen->progressHud; })) return std::nullopt;
    driver.settle();
    return host_->api().lastRequest(kPath);
  }
  size_t activitiesIn(const std::string& gid) {
    // Reads the service's store and not the screen, so a refused publish must leave 0 here and an
    // edit must not add to the count.
    service::FeedStore feeds(host_->store());
    return feeds.groupTimeline(gid, {}, 2).rows.size();
  }

  std::string gid_, otherGid_;
  // A strong reference, so tests can still read the editor and compare it with the top screen
  // after it has been popped.
  std::shared_ptr<Screen> screen;
  // What didCreate received, in order; it stays empty until a publish succeeds.
  std::vector<std::shared_ptr<KRFeedInfo>> published;

 private:
  std::string previousZone_;
};

// Both fields keep whole characters within their limit, but they differ in what they say: the
// topic is cut silently, while the content shows an alert.
TEST_F(CreateActivityTest, TopicAndContentLimitsCountUtf16Units) {
  ASSERT_NO_FATAL_FAILURE(open(gid_));
  struct Case {
    const char* name;
    bool topic;      // else the content
    bool pasted;     // one insertion, else typed a character at a time
    std::string text;
    std::string kept;
    std::string alert;  // "" for none
  };
  // Shown when text already inserted had to be cut back. A character refused at a full field has a
  // different message, checked further down.
  const std::string cut = "内容字已经超出最大值:500,输入文字已经被截断";
  // An emoji takes two UTF-16 units, so 19 letters and one emoji make 21. Cutting at exactly 20
  // would leave half a surrogate pair, so the emoji goes completely and 19 units remain. The cases
  // with exactly 20 and exactly 500 show that the limit itself is still allowed.
  const std::vector<Case> cases = {
      {"topic, 25 Chinese pasted", true, true, repeat("山", 25), repeat("山", 20), ""},
      {"topic, 25 Latin pasted", true, true, repeat("a", 25), repeat("a", 20), ""},
      {"topic, 21 Chinese typed", true, false, repeat("爬", 21), repeat("爬", 20), ""},
      {"topic, an emoji over the edge is not halved", true, true, repeat("b", 19) + "😀", repeat("b", 19), ""},
      {"topic, exactly 20", true, true, repeat("x", 20), repeat("x", 20), ""},
      {"content, 501 Chinese pasted", false, true, repeat("山", 501), repeat("山", 500), cut},
      {"content, 600 Latin pasted", false, true, repeat("a", 600), repeat("a", 500), cut},
      {"content, exactly 500", false, true, repeat("好", 500), repeat("好", 500), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one editor, so both fields are emptied before each; otherwise the text kept
    // from the last case would count towards this one.
    screen->topicField->setText("");
    screen->contentTextView->setText("");
    // The two arms are pointers to different view classes, so each is cast to the common base to
    // give the conditional one type.
    std::shared_ptr<ui::View> into = c.topic ? std::static_pointer_cast<ui::View>(screen->topicField)
                                             : std::static_pointer_cast<ui::View>(screen->contentTextView->internalTextView());
    if (c.pasted) {
      ASSERT_NO_FATAL_FAILURE(paste(into, c.text));
    } else {
      ASSERT_TRUE(driver.tap(into));
      ASSERT_TRUE(driver.typeText(c.text));
    }
    EXPECT_EQ(c.topic ? screen->topicField->text() : screen->contentTextView->text(), c.kept);
    if (c.alert.empty()) {
      EXPECT_TRUE(alertMessages().empty());
    } else {
      EXPECT_EQ(alertMessages(), std::vector<std::string>{c.alert});
      // An alert left open would still be listed as visible in the next case and spoil its check.
      ASSERT_NO_FATAL_FAILURE(closeAlert());
    }
  }

  // At the limit one more character is refused with its alert; a line
  // break still goes in.
  screen->contentTextView->setText(repeat("满", 500));
  ASSERT_TRUE(driver.tap(screen->contentTextView->internalTextView()));
  // An empty range at the end makes this a pure insertion; with text selected, the new character
  // would replace some and could fit the limit.
  screen->contentTextView->setSelectedRange({500, 0});
  ASSERT_TRUE(driver.typeText("多"));
  EXPECT_EQ(alertMessages(), std::vector<std::string>{"内容字已经到达最大值:500,不能再输入"});
  ASSERT_NO_FATAL_FAILURE(closeAlert());
  EXPECT_EQ(screen->contentTextView->text(), repeat("满", 500));

  // While an input method composes, nothing is cut; once committed, it is.
  screen->contentTextView->setText(repeat("字", 498));
  ASSERT_TRUE(driver.tap(screen->contentTextView->internalTextView()));
  screen->contentTextView->setSelectedRange({498, 0});
  // Marked text counts as part of the field's text: 498 characters and the six letters of "pinyin"
  // make 504, over the limit but left alone. unmarkText commits them, and the cut then brings the
  // length to 500, which keeps two of the letters.
  ASSERT_TRUE(driver.setMarkedText("pinyin"));
  driver.settle();
  EXPECT_EQ(base::text::length16(screen->contentTextView->text()), 504u);
  EXPECT_TRUE(alertMessages().empty()) << "composing text is never cut";
  ASSERT_TRUE(driver.unmarkText());
  driver.settle();
  EXPECT_EQ(base::text::length16(screen->contentTextView->text()), 500u);
  EXPECT_EQ(alertMessages(), std::vector<std::string>{cut});
  closeAlert();
}

// The first two cases show that the time is checked before the texts: with everything missing, the
// alert is still the one about the time.
TEST_F(CreateActivityTest, ChecksBeforeSendingInTheirOrder) {
  ASSERT_NO_FATAL_FAILURE(open(gid_));
  struct Case {
    const char* name;
    std::string topic;
    std::string content;
    bool time;
    std::string alert;
  };
  const std::vector<Case> cases = {
      {"nothing", "", "", false, std::string(Screen::kNoTime)},
      {"no time, the rest filled", "夜爬", "带头灯", false, std::string(Screen::kNoTime)},
      {"a topic of blanks", "   ", "带头灯", true, std::string(Screen::kNoTopic)},
      {"content of blanks and line breaks", "夜爬", " \n \n", true, std::string(Screen::kNoContent)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    screen->topicField->setText(c.topic);
    screen->contentTextView->setText(c.content);
    // The editor is shared by the cases, so a time taken in one would carry over to the next.
    screen->startTimeText.clear();
    // Sets the time without opening the panel, so no panel covers the publish button.
    if (c.time) screen->takeDate(screen->datePicker->date());
    ASSERT_TRUE(driver.tap(std::string(Screen::kPublish)));
    // Exactly one alert, so the checks stop at the first that fails.
    EXPECT_EQ(alertMessages(), std::vector<std::string>{c.alert});
    ASSERT_NO_FATAL_FAILURE(closeAlert());
  }
  EXPECT_EQ(asked(kPath), 0u) << "nothing is sent";
}

TEST_F(CreateActivityTest, PublishingSendsTheActivityAndTheOpenerClosesTheEditor) {
  ASSERT_NO_FATAL_FAILURE(open(gid_));
  EXPECT_TRUE(driver.isShowing(Screen::kCreateTitle));
  EXPECT_EQ(screen->tableView->numberOfRowsInSection(0), 1) << "the switch row alone while it is off";
  // The leading blank here and the blanks and line break around the content are there on purpose:
  // the topic must be sent with its blank and the content without them.
  ASSERT_NO_FATAL_FAILURE(typeTopic(" 夜爬香山"));
  ASSERT_NO_FATAL_FAILURE(typeContent("  带头灯\n"));
  ASSERT_NO_FATAL_FAILURE(pickTime());
  ASSERT_TRUE(screen->isDatePanelShown());
  // The picker ranges from an hour to thirty days ahead.
  const double now = base::Date::now().seconds;
  ASSERT_TRUE(screen->datePicker->minimumDate() && screen->datePicker->maximumDate());
  // A second of slack, because the picker's limits were worked out slightly before `now` was read.
  EXPECT_NEAR(screen->datePicker->minimumDate()->seconds, now + 3600, 1);
  EXPECT_NEAR(screen->datePicker->maximumDate()->seconds, now + 30 * 86400, 1);
  const base::Date chosen = minuteFromNow(2 * 86400);
  screen->datePicker->setDate(chosen);
  // The event is sent by hand, as a turn of the wheels would send it, so that the editor's handler
  // takes the new date.
  screen->datePicker->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
  driver.settle();
  EXPECT_EQ(screen->timeLabel->text(), base::DateFormatter("MM-dd HH:mm", "en_US", "Asia/Shanghai").string(chosen));
  // The label and the request use different formats of the same moment: 18:00 on 17 December 2026
  // shows as "12-17 18:00" and is sent as "20261217180000+0800".
  const std::string sentStart = base::DateFormatter("yyyyMMddHHmmssZ", "en_US", "Asia/Shanghai").string(chosen);
  EXPECT_EQ(screen->startTimeText, sentStart);
  // The date and time digits fill the first 14 characters, so the zone starts at index 14.
  EXPECT_EQ(sentStart.substr(14), "+0800");
  uitest::keepScreenshot(driver, "activity_editor_create");

  ASSERT_TRUE(driver.tap(std::string(Screen::kPublish)));
  // Waits for the opener's block and not merely for the request, because the answered record is
  // checked next.
  ASSERT_TRUE(waitTicking([&] { return !published.empty(); }));
  driver.settle();
  auto request = host_->api().lastRequest(kPath);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->param("gid"), gid_);
  EXPECT_EQ(request->param("group_id"), gid_);
  EXPECT_EQ(request->param("topic"), " 夜爬香山") << "the topic goes as typed";
  EXPECT_EQ(request->param("description"), "带头灯") << "the content trimmed";
  EXPECT_EQ(request->param("start_time"), sentStart);
  // A new activity has no id yet, and with the switch off no part of a place may appear.
  for (const char* never : {"id", "pic_id", "istop", "latitude", "longitude", "address"}) {
    EXPECT_FALSE(request->param(never)) << never;
  }
  ASSERT_TRUE(published.front());
  EXPECT_TRUE(published.front()->feedId && !published.front()->feedId->empty()) << "the record the service answered";
  KRActivityInfo activity;
  // The activity's own fields travel as JSON inside the feed's text, so they are parsed back out
  // to see what the service stored.
  activity.setActivityByString(published.front()->text.value_or(""));
  EXPECT_EQ(activity.topic, " 夜爬香山");
  ASSERT_TRUE(activity.startTime);
  EXPECT_NEAR(activity.startTime->seconds, chosen.seconds, 1);
  EXPECT_NE(nav->topViewController(), screen) << "the opener closed the editor";
  EXPECT_EQ(activitiesIn(gid_), 1u);
}

TEST_F(CreateActivityTest, ThePlaceGoesOutOnlyWhileTheSwitchIsOn) {
  struct Case {
    const char* name;
    // Runs after the case's editor is open and reaches it through the fixture's member, so it acts
    // on the current editor and not on the one open when the table was built.
    std::function<void()> act;
    // An emptied place goes out as no "address" (the engine leaves out empty
    // texts), which the service stores as no place.
    std::optional<std::string> latitude, longitude, address;
    int rows;
    std::string placeRow;  // the place row's right text when two rows show
  };
  // Needs the switch on, since the place row does not exist otherwise. The picker here is a
  // placeholder that keeps its arguments, so the test calls didSelect itself and then pops it.
  auto pick = [this](double lon, double lat, const char* title) {
    ASSERT_TRUE(driver.tap(row(1)->SettingBg)) << driver.lastMiss();
    driver.settle();
    auto picker = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
    ASSERT_TRUE(picker) << "the place picker";
    auto* args = picker->args(KRScreenFactories::kLocationSelect);
    ASSERT_TRUE(args && args->didSelect);
    // The callback takes longitude first, while Coordinate holds latitude first; swapping them
    // would put the place somewhere else. Of the two texts, the title is the one later sent as
    // "address", not the street.
    args->didSelect(lon, lat, std::string("颐和园路"), std::string(title), std::string("poi-7"));
    nav->popViewController(false);
    driver.settle();
  };
  auto flip = [this](bool on) {
    // The switch is set and its event sent separately, because the editor reacts to the event.
    row(0)->settingSwitch->setOn(on);
    row(0)->settingSwitch->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    driver.settle();
  };
  // Removing a place is a pick with zero coordinates and an empty title. Coordinate::isSet() is
  // then false, so nothing is sent although the switch stays on and the place row stays, now
  // blank. Turning the switch off also drops the place, and with it the second row.
  const std::vector<Case> cases = {
      {"a place held from the first fix, switch off",
       [this] {
         // What the first fix leaves behind: the nearest place, the switch untouched.
         screen->location = {39.99, 116.30};
         screen->selectLocation = {39.99, 116.30};
         screen->addressText = "清华大学";
       },
       std::nullopt, std::nullopt, std::nullopt, 1, ""},
      {"a picked place, switch on",
       [&] {
         flip(true);
         pick(116.27, 39.99, "颐和园");
       },
       "39.99", "116.27", "颐和园", 2, "颐和园"},
      {"switch on, a place, switch off",
       [&] {
         flip(true);
         ASSERT_NO_FATAL_FAILURE(pick(116.27, 39.99, "颐和园"));
         flip(false);
       },
       std::nullopt, std::nullopt, std::nullopt, 1, ""},
      {"the picker's remove keeps the switch on",
       [&] {
         flip(true);
         ASSERT_NO_FATAL_FAILURE(pick(116.27, 39.99, "颐和园"));
         pick(0, 0, "");
       },
       std::nullopt, std::nullopt, std::nullopt, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nav->popToRootViewController(false);
    // A success in the last case left its record here.
    published.clear();
    ASSERT_NO_FATAL_FAILURE(open(gid_));
    c.act();
    EXPECT_EQ(screen->tableView->numberOfRowsInSection(0), c.rows);
    if (c.rows == 2) {
      ASSERT_TRUE(row(1));
      EXPECT_EQ(row(1)->cellRightLabel->text(), c.placeRow);
      EXPECT_TRUE(row(0)->settingSwitch->isOn());
    }
    auto request = publish();
    ASSERT_TRUE(request);
    // Coordinates arrive as text, so they are compared as numbers; the count of digits sent does
    // not matter.
    auto coordinate = [](const std::optional<std::string>& v) {
      return v ? std::optional<double>(std::stod(*v)) : std::nullopt;
    };
    if (c.latitude) {
      ASSERT_TRUE(request->param("latitude") && request->param("longitude"));
      EXPECT_NEAR(*coordinate(request->param("latitude")), std::stod(*c.latitude), 1e-4);
      EXPECT_NEAR(*coordinate(request->param("longitude")), std::stod(*c.longitude), 1e-4);
    } else {
      EXPECT_FALSE(request->param("latitude"));
      EXPECT_FALSE(request->param("longitude"));
    }
    // Compares the optionals themselves, so a case without a place needs the parameter to be
    // absent, and an empty one would fail.
    EXPECT_EQ(request->param("address"), c.address);
  }
}

TEST_F(CreateActivityTest, TheFirstFixHoldsTheNearestPlaceButSendsNoneWhileTheSwitchIsOff) {
  ASSERT_NO_FATAL_FAILURE(open(gid_));
  // Compared as a difference, so requests made while the editor opened do not matter.
  const size_t before = asked("/recommend/pois/nearby");
  screen->didUpdateUserLocation(39.9960, 116.4700);
  // The place arrives with the service's answer, and addressText has no value until then.
  ASSERT_TRUE(waitTicking([&] { return screen->addressText.has_value(); }));
  EXPECT_EQ(screen->addressText, "望京花园") << "the nearest stored place";
  EXPECT_NEAR(screen->selectLocation.latitude, 39.9960, 1e-4);
  EXPECT_FALSE(screen->bSwitchOn);
  EXPECT_EQ(screen->tableView->numberOfRowsInSection(0), 1) << "neither the switch nor the rows change";
  // A different position on purpose: a second lookup would show in the count below.
  screen->didUpdateUserLocation(40.0, 116.0);
  driver.settle();
  EXPECT_EQ(asked("/recommend/pois/nearby"), before + 1) << "only the first fix asks";

  auto request = publish();
  ASSERT_TRUE(request);
  EXPECT_FALSE(request->param("latitude")) << "where the user stands is not published unasked";
  EXPECT_FALSE(request->param("longitude"));
  EXPECT_FALSE(request->param("address"));
}

TEST_F(CreateActivityTest, AFailedCreationOrEditKeepsTheEditorAndTheText) {
  // Not a member of this group: the service refuses.
  ASSERT_NO_FATAL_FAILURE(open(otherGid_));
  // A returned request proves that the editor's own checks passed and the refusal came from the
  // service.
  auto request = publish("闯入的活动");
  ASSERT_TRUE(request);
  ASSERT_EQ(alertMessages().size(), 1u);
  EXPECT_FALSE(alertMessages().front().empty()) << "the service's message";
  ASSERT_NO_FATAL_FAILURE(closeAlert());
  EXPECT_EQ(nav->topViewController(), screen) << "the editor stays";
  EXPECT_EQ(screen->topicField->text(), "闯入的活动");
  EXPECT_EQ(screen->contentTextView->text(), "带头灯");
  EXPECT_FALSE(screen->startTimeText.empty());
  EXPECT_TRUE(published.empty());
  EXPECT_EQ(activitiesIn(otherGid_), 0u);

  // Editing an activity that is gone: the same.
  nav->popToRootViewController(false);
  auto gone = std::make_shared<KRFeedInfo>();
  // No feed with this id is stored, and a feed passed to the editor puts it in edit mode.
  gone->feedId = "424242";
  gone->text = json{{"topic", "旧的"}, {"description", "旧的内容"}}.dump();
  ASSERT_NO_FATAL_FAILURE(open(gid_, gone));
  // Edit mode has filled both fields from the record, and publish() types at the caret, so without
  // this the new text would be mixed with the old.
  screen->topicField->setText("");
  screen->contentTextView->setText("");
  ASSERT_TRUE(publish("改过的"));
  ASSERT_EQ(alertMessages().size(), 1u);
  ASSERT_NO_FATAL_FAILURE(closeAlert());
  EXPECT_EQ(nav->topViewController(), screen);
  EXPECT_EQ(screen->topicField->text(), "改过的");
}

TEST_F(CreateActivityTest, EditModeShowsTheActivityAndTheDatePanelReplacesItsTime) {
  // Five hours ahead in whole seconds, so the text form of the date loses nothing and can be
  // compared exactly.
  const double start = double(service::ServiceStore::now()) + 5 * 3600;
  auto feed = std::make_shared<KRFeedInfo>();
  int64_t id = 0;
  {
    // The activity is put straight into the store, so the later edit finds a real record under the
    // id that comes back.
    service::FeedStore feeds(host_->store());
    service::FeedStore::Feed stored;
    stored.uid = kMeUid;
    stored.gid = gid_;
    stored.fflag = 2;
    stored.text = json{{"topic", "夜爬"},
                       {"description", "带头灯"},
                       {"start_time", service::serviceDate(int64_t(start))},
                       {"address", "香山"}}
                      .dump();
    stored.address = "香山";
    stored.latitude = 39.99;
    stored.longitude = 116.19;
    id = feeds.addFeed(stored);
  }
  // The opener's record, as the service would answer it. Its text has no address, so the place the
  // editor shows must come from "geo".
  feed->setFeedInfoByDic(json{{"id", std::to_string(id)},
                              {"fflag", 2},
                              {"group_id", gid_},
                              {"text", json{{"topic", "夜爬"},
                                            {"description", "带头灯"},
                                            {"start_time", service::serviceDate(int64_t(start))}}
                                           .dump()},
                              {"geo", {{"address", "香山"}, {"latitude", 39.99}, {"longitude", 116.19}}}});
  // Copied before the editor sees the record, to prove at the end that editing worked on a copy.
  const std::string openerText = feed->text.value_or("");
  ASSERT_NO_FATAL_FAILURE(open(gid_, feed));
  EXPECT_TRUE(driver.isShowing(Screen::kEditTitle));
  EXPECT_TRUE(driver.isShowing(Screen::kDone));
  EXPECT_EQ(screen->topicField->text(), "夜爬");
  EXPECT_EQ(screen->contentTextView->text(), "带头灯");
  EXPECT_TRUE(screen->placeholderLabel->isHidden());
  EXPECT_EQ(screen->timeLabel->text(),
            base::DateFormatter("MM-dd HH:mm", "en_US", "Asia/Shanghai").string(base::Date(start)))
      << "the service's time read through the month names";
  EXPECT_EQ(screen->startTimeText,
            base::DateFormatter("yyyyMMddHHmmssZ", "en_US", "Asia/Shanghai").string(base::Date(start)));
  // A place in the record turns the switch on by itself, which also brings the second row.
  EXPECT_TRUE(screen->bSwitchOn);
  ASSERT_EQ(screen->tableView->numberOfRowsInSection(0), 2);
  EXPECT_EQ(row(1)->cellRightLabel->text(), "香山");
  uitest::keepScreenshot(driver, "activity_editor_edit");

  // Opening the date panel takes the picker's date, at least an hour ahead.
  ASSERT_NO_FATAL_FAILURE(pickTime());
  EXPECT_NE(screen->startTimeText,
            base::DateFormatter("yyyyMMddHHmmssZ", "en_US", "Asia/Shanghai").string(base::Date(start)));
  const base::Date chosen = minuteFromNow(86400);
  screen->datePicker->setDate(chosen);
  screen->datePicker->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
  ASSERT_TRUE(driver.tap(std::string(Screen::kDone)));
  ASSERT_TRUE(waitTicking([&] { return !published.empty(); }));
  auto request = host_->api().lastRequest(kPath);
  ASSERT_TRUE(request);
  // The id is what makes the service change the stored activity instead of adding another; the
  // count at the end confirms there is still one.
  EXPECT_EQ(request->param("id"), std::to_string(id));
  EXPECT_EQ(request->param("address"), "香山");
  EXPECT_TRUE(request->param("latitude"));
  KRActivityInfo now;
  now.setActivityByString(published.front()->text.value_or(""));
  ASSERT_TRUE(now.startTime);
  EXPECT_NEAR(now.startTime->seconds, chosen.seconds, 1);
  EXPECT_EQ(feed->text.value_or(""), openerText) << "the opener's record is not changed";
  EXPECT_EQ(activitiesIn(gid_), 1u);
}

// An edit asks even when nothing was changed, while a new activity asks only once something has
// been entered. Opening the date panel counts as entering, because it already sets a start time.
TEST_F(CreateActivityTest, LeavingAsksOnlyWhenSomethingWouldBeLost) {
  struct Case {
    const char* name;
    bool edit;
    std::function<void()> touch;
    std::string asked;  // "" leaves at once
  };
  const std::vector<Case> cases = {
      {"an untouched new activity", false, [] {}, ""},
      {"a new activity after only opening the date panel", false, [this] { pickTime(); },
       std::string(Screen::kLeaveCreate)},
      {"a new activity with a topic", false, [this] { typeTopic("夜"); },
       std::string(Screen::kLeaveCreate)},
      {"an untouched edit", true, [] {}, std::string(Screen::kLeaveEdit)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nav->popToRootViewController(false);
    std::shared_ptr<KRFeedInfo> feed;
    if (c.edit) {
      feed = std::make_shared<KRFeedInfo>();
      feed->feedId = "77";
      feed->text = json{{"topic", "t"}, {"description", "d"}}.dump();
    }
    ASSERT_NO_FATAL_FAILURE(open(gid_, feed));
    c.touch();
    // Called directly with no sender, in place of a tap on the back button.
    screen->backAction(nullptr);
    driver.settle();
    if (c.asked.empty()) {
      EXPECT_TRUE(alertMessages().empty());
      EXPECT_NE(nav->topViewController(), screen);
      // The editor is already gone, so there is no alert to answer.
      continue;
    }
    EXPECT_EQ(alertMessages(), std::vector<std::string>{c.asked});
    ASSERT_NO_FATAL_FAILURE(closeAlert("取消"));
    EXPECT_EQ(nav->topViewController(), screen) << "取消 stays";
    // Leaving a second time shows that cancelling did not use up the question: it has to be asked
    // again before 确定 can close the editor.
    screen->backAction(nullptr);
    driver.settle();
    ASSERT_NO_FATAL_FAILURE(closeAlert("确定"));
    EXPECT_NE(nav->topViewController(), screen) << "确定 leaves";
  }
}

TEST(CreateActivityItemCellTest, TypesSetTheSeparatorsAndTheSystemVersionThePressedColour) {
  struct Case {
    int type;
    double topX;
    bool bottom;
  };
  // Types 0 and -1 draw the top separator from the left edge, 1 and 2 from 22 points in; 2 and -1
  // also show the bottom one.
  const Case cases[] = {{0, 0, false}, {1, 22, false}, {2, 22, true}, {-1, 0, true}};
  // One cell goes through all the types, as a reused cell would, so each type must also undo the
  // last: the 22 of type 2 has to return to 0 for -1.
  auto cell = CreateActivityItemCell::make();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    cell->setCellType(c.type);
    EXPECT_EQ(cell->cellType(), c.type);
    EXPECT_FALSE(cell->topSep->isHidden());
    EXPECT_DOUBLE_EQ(cell->topSep->frame().x(), c.topX);
    EXPECT_DOUBLE_EQ(cell->topSep->frame().width(), 330);
    EXPECT_EQ(!cell->botSep->isHidden(), c.bottom);
    EXPECT_DOUBLE_EQ(cell->SettingBg->frame().width(), 340);
    EXPECT_DOUBLE_EQ(cell->SettingBg->frame().height(), 50);
  }
  // The position and height come from the given rectangle, but the width stays 340 and its 100 is
  // ignored.
  cell->setCellType(1, ui::Rect(5, 3, 100, 44));
  EXPECT_EQ(cell->SettingBg->frame(), ui::Rect(5, 3, 340, 44));

  for (const auto& [version, colour] : {std::pair{"6.1", CreateActivityItemCell::kPressedBefore7},
                                        std::pair{"7.0", CreateActivityItemCell::kPressedFrom7}}) {
    SCOPED_TRACE(version);
    // The device is shared by the process. The new version takes effect on the cell when resetBg
    // builds the backgrounds again.
    ui::Device::currentDevice().systemVersion = version;
    cell->resetBg(0);
    auto pressed = cell->SettingBg->backgroundImageForState(ui::ControlState::Highlighted);
    ASSERT_TRUE(pressed);
    // One pixel stands for the whole pressed background, and the tolerance leaves room for
    // rounding in the image.
    const ui::Color got = pressed->pixelAt(0, 0);
    EXPECT_NEAR(got.red, colour.red, 0.01);
    EXPECT_NEAR(got.green, colour.green, 0.01);
    EXPECT_NEAR(got.blue, colour.blue, 0.01);
  }
  // Drops the changed device, so the made-up version does not reach later tests.
  ui::Device::purgeSharedInstance();

  cell->setBShowSwitch(true);
  EXPECT_FALSE(cell->settingSwitch->isHidden());
  EXPECT_TRUE(cell->settingDisClosure->isHidden());
  EXPECT_TRUE(cell->cellRightLabel->isHidden());
  // The background is a button covering the row, so it must stop taking touches while the switch
  // is shown.
  EXPECT_FALSE(cell->SettingBg->isUserInteractionEnabled()) << "the switch takes the touches";
  cell->setBShowSwitch(false);
  EXPECT_TRUE(cell->settingSwitch->isHidden());
  EXPECT_FALSE(cell->settingDisClosure->isHidden());
  EXPECT_TRUE(cell->SettingBg->isUserInteractionEnabled());
  // Hides both controls, whichever was showing, and makes the row untouchable again.
  cell->setBHideAll(true);
  EXPECT_TRUE(cell->settingSwitch->isHidden());
  EXPECT_TRUE(cell->settingDisClosure->isHidden());
  EXPECT_FALSE(cell->SettingBg->isUserInteractionEnabled());
}

TEST(CreateActivityReadStartTimeTest, TheServiceDateReadThroughTheMonthNames) {
  struct Case {
    const char* text;
    std::optional<double> seconds;
  };
  // The "+0000" in the text decides the moment, not the default zone: 10:00 on 17 December 2026 is
  // 1797501600. A text cut off after the minutes, the compact form the editor itself sends, and an
  // empty text all give nothing.
  const Case cases[] = {
      {"Thu Dec 17 10:00:00 +0000 2026", 1797501600},
      {"Mon Jan 05 23:30:15 +0000 2026", 1767655815},
      {"Thu Dec 17 10:00", std::nullopt},
      {"20261217100000+0800", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto date = CreateActivityViewController::readStartTime(c.text);
    // Both sides must agree on whether there is a date before either value is read.
    ASSERT_EQ(date.has_value(), c.seconds.has_value());
    if (date) EXPECT_DOUBLE_EQ(date->seconds, *c.seconds);
  }
}


// ---- Expressions in the content ----

// The bar is on screen when its top is above the view's bottom.
bool barShown(Screen& s) {
  // Coordinates grow downwards, so in a view 480 high a toolbar at 480 is just out of sight and
  // one at 440 is shown.
  return s.expressionInput->panel->toolbar->frame().y() < s.view()->bounds().height();
}

TEST_F(CreateActivityTest, TheExpressionBarFollowsWhichFieldEdits) {
  ASSERT_NO_FATAL_FAILURE(open(gid_));
  struct Step {
    const char* name;
    bool content;  // tap the content, else the topic
    bool thenIcon;  // then tap the expression icon
    bool barOnScreen;
    bool panelOpen;
  };
  // The steps run in order on one editor, each starting from what the last left behind. The final
  // one therefore proves that moving to the topic closes a panel that was still open.
  const std::vector<Step> steps = {
      {"content edits", true, false, true, false},
      {"topic edits", false, false, false, false},
      {"content again", true, false, true, false},
      {"the icon opens the panel", true, true, true, true},
      {"topic after the panel", false, false, false, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    std::shared_ptr<ui::View> field = screen->topicField;
    if (step.content) field = screen->contentTextView->internalTextView();
    ASSERT_TRUE(driver.tap(field));
    driver.settle();
    if (step.thenIcon) {
      ASSERT_TRUE(driver.tap(screen->expressionInput->panel->iconButton));
      driver.settle();
    }
    EXPECT_EQ(barShown(*screen), step.barOnScreen);
    EXPECT_EQ(screen->expressionInput->isOpen(), step.panelOpen);
  }
  // While the topic edits the icon does nothing.
  ASSERT_TRUE(screen->topicField->isFirstResponder());
  // Called directly, because the bar with the icon is off screen while the topic edits and cannot
  // be tapped.
  screen->expressionInput->expressionIconClick();
  driver.settle();
  EXPECT_FALSE(screen->expressionInput->isOpen());
  EXPECT_TRUE(screen->topicField->isFirstResponder());
}

TEST_F(CreateActivityTest, ExpressionsAndEmojiGoInAtTheCaretAndLeaveWhole) {
  ASSERT_NO_FATAL_FAILURE(open(gid_));
  ASSERT_NO_FATAL_FAILURE(typeContent("早上好"));
  // The caret goes after "早上", so the insertions below must land in the middle. It has to outlast
  // the loss of the keyboard when the panel opens.
  screen->contentTextView->setSelectedRange({2, 0});
  ASSERT_TRUE(driver.tap(screen->expressionInput->panel->iconButton));
  driver.settle();
  ASSERT_TRUE(screen->expressionInput->isOpen());
  EXPECT_FALSE(screen->contentTextView->isFirstResponder());
  auto expressions = screen->expressionInput->expressionViewController;
  ASSERT_TRUE(expressions);
  // The screen has several base classes, so its pointer is cast to the delegate base before the
  // addresses are compared.
  ASSERT_EQ(expressions->delegate().get(), static_cast<ExpressionViewControllerDelegate*>(screen.get()));
  expressions->delegate()->selectExpressionText("[微笑]");
  EXPECT_EQ(screen->contentTextView->text(), "早上[微笑]好");
  EXPECT_TRUE(screen->placeholderLabel->isHidden());

  ASSERT_TRUE(driver.tap(screen->expressionInput->panel->face2Button));
  driver.settle();
  ASSERT_TRUE(screen->expressionInput->emoJiView);
  EXPECT_FALSE(screen->expressionInput->emoJiView->isHidden());
  EXPECT_TRUE(expressions->view()->isHidden());
  // Insertion continues from just behind the expression, so the caret must have moved past it.
  screen->selectedFacialView("😀");
  EXPECT_EQ(screen->contentTextView->text(), "早上[微笑]😀好");

  // Backwards: the emoji, then the whole expression, then one character.
  const std::vector<std::string> after = {"早上[微笑]好", "早上好", "早好"};
  for (const auto& text : after) {
    // The delete key of the emoji panel comes through the same callback as an emoji, marked by
    // this text, which must never be inserted. The three deletions take away two, four and one
    // UTF-16 units, and "好" behind the caret stays.
    screen->selectedFacialView(std::string(EmoJiView::kDeleteText));
    EXPECT_EQ(screen->contentTextView->text(), text);
  }
  ASSERT_TRUE(driver.tap(screen->expressionInput->panel->face1Button));
  driver.settle();
  EXPECT_FALSE(expressions->view()->isHidden());
  EXPECT_TRUE(screen->expressionInput->emoJiView->isHidden());
  // The icon again gives the keyboard back.
  ASSERT_TRUE(driver.tap(screen->expressionInput->panel->iconButton));
  driver.settle();
  EXPECT_TRUE(screen->contentTextView->isFirstResponder());
  EXPECT_FALSE(screen->expressionInput->isOpen());
}

TEST_F(CreateActivityTest, AnExpressionGoesInWholeOnlyWithinTheContentLimit) {
  ASSERT_NO_FATAL_FAILURE(open(gid_));
  struct Case {
    int before;  // characters already there
    std::string kept;
    bool alert;
  };
  // "[微笑]" is four units: after 496 characters it ends exactly at 500 and goes in, after 497 it
  // would reach 501. It is then refused as a whole, since a part of it would be left as plain
  // text.
  const std::vector<Case> cases = {
      {496, repeat("满", 496) + "[微笑]", false},
      {497, repeat("满", 497), true},
      {500, repeat("满", 500), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    screen->contentTextView->setText(repeat("满", c.before));
    // The caret is put at the end, where the expression is to go in.
    screen->contentTextView->setSelectedRange({size_t(c.before), 0});
    screen->selectExpressionText("[微笑]");
    EXPECT_EQ(screen->contentTextView->text(), c.kept);
    if (c.alert) {
      EXPECT_EQ(alertMessages(), std::vector<std::string>{"内容字已经到达最大值:500,不能再输入"});
      ASSERT_NO_FATAL_FAILURE(closeAlert());
    } else {
      EXPECT_TRUE(alertMessages().empty());
    }
  }
}

TEST_F(CreateActivityTest, DraggingTheTableOrLeavingClosesThePanel) {
  // Both ways out must end in the same state, so they share the checks below.
  for (bool leave : {false, true}) {
    SCOPED_TRACE(leave ? "leaving" : "dragging");
    ASSERT_NO_FATAL_FAILURE(open(gid_));
    ASSERT_NO_FATAL_FAILURE(typeContent("山顶"));
    ASSERT_TRUE(driver.tap(screen->expressionInput->panel->iconButton));
    driver.settle();
    ASSERT_TRUE(screen->expressionInput->isOpen());
    if (!leave) uitest::keepScreenshot(driver, "create_activity_expression_panel");
    if (leave) {
      // Popping makes the editor disappear, and that has to close the panel without a call from
      // the test. The fixture still holds the editor, so its views can be checked afterwards.
      nav->popToRootViewController(false);
    } else {
      // The start of a drag on the table reaches doforEndEdit(), which must put away the panel as
      // well as the keyboard.
      uitest::ScrollDriver(driver).dragByCode(screen->tableView, {0, 40});
    }
    driver.settle();
    EXPECT_FALSE(screen->expressionInput->isOpen());
    EXPECT_FALSE(screen->contentTextView->isFirstResponder());
    // The panel's top at or below the view's bottom edge means that no part of it is showing.
    EXPECT_GE(screen->expressionInput->panel->panel->frame().y(), screen->view()->bounds().height());
    EXPECT_FALSE(barShown(*screen));
    // Dragging leaves the editor open, so it is popped before the next turn pushes a new one.
    if (!leave) nav->popToRootViewController(false);
    driver.settle();
  }
}

}  // namespace create_activity_view_controller_test
}  // namespace parlix::test
