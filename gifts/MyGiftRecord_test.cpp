// The gift records on mock time: the texts of a record, the two segments and
// when each list is asked for, the empty text, rows drawn from entries that
// lack what they should have, the name's profile and a tap that plays the
// gift's show from a cached picture.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "gifts/GiftPageRules.h"
#include "gifts/GiftsGifShowView.h"
#include "gifts/MyGiftRecord.h"
#include "gifts/test/GiftPageTest.h"
#include "platform/base/DateFormatter.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace parlix {
namespace my_gift_record_test {

using nlohmann::json;
using Screen = MyGiftRecord;

// One record; `over` replaces whole fields.
json record(int i, const json& over = json::object()) {
  // The index runs through the fields a test may want to tell rows apart by. For i = 3 the gift is
  // "g3" with picture data "meta3", and the user is "20003", named "友3". Price, count, time and
  // scene are the same for all indexes.
  const std::string n = std::to_string(i);
  json r = {{"gift", {{"id", "g" + n}, {"name", "玫瑰"}, {"images", {{"effect_meta", "meta" + n}}}}},
            {"user", {{"id", std::to_string(20000 + i)}, {"nickname", "友" + n}}},
            {"size", "5"},
            {"send_time", "2026-03-05 14-07-09"},
            {"real_price", "30"},
            {"origin_price", "30"},
            {"ext", {{"scene", "私聊"}}}};
  // Assignment replaces and does not merge: an override of "user" with just a nickname would drop
  // the id, and the name would then have no profile to open. That is why the long-name records
  // below give the id again.
  for (const auto& [key, value] : over.items()) r[key] = value;
  return r;
}

// Indexes run from `from` to `from + n - 1`, so page(101, 20) holds records 101 to 120 with users
// 20101 to 20120. Twenty matches the "count" the screen asks for and stands for a full page; fewer
// stands for the last one.
json page(int from, int n) {
  json out = json::array();
  for (int i = from; i < from + n; ++i) out.push_back(record(i));
  return out;
}

// ---- Texts of a record ----

TEST(MyGiftRecordTextsTest, PriceReadsFreeFullOrDiscounted) {
  struct Case {
    json real, origin;
    const char* expected;
  } cases[] = {
      {"0", "30", "限免"},
      {0, "30", "限免"},  // a number where text is expected
      {"30", "30", "30Fenro币"},
      {"24", "30", "折后24Fenro币"},
      {"30", 30, "30Fenro币"},
      {"30", nullptr, "折后30Fenro币"},
  };
  // A price of zero has to win over the comparison with the original price, or "0" against "30"
  // would read as a discount. Otherwise equal prices give the plain text, whether the original is
  // the text "30" or the number 30, and different ones the discounted text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.real.dump() + " / " + c.origin.dump());
    json entry = {{"real_price", c.real}};
    // A null in the table means the key is left out altogether, not sent as null. With "30" and no
    // original price the two do not match, so the discounted text is expected.
    if (!c.origin.is_null()) entry["origin_price"] = c.origin;
    EXPECT_EQ(Screen::priceText(entry), c.expected);
  }
}

TEST(MyGiftRecordTextsTest, PlaceIsTheSceneThenTheGroup) {
  struct Case {
    const char* name;
    json ext;
    const char* expected;
  } cases[] = {
      {"scene only", {{"scene", "私聊"}}, "私聊"},
      {"with a group", {{"scene", "群聊"}, {"gname", "周末爬山"}}, "群聊 - 周末爬山"},
      {"as JSON text", R"({"scene":"群聊","gname":"夜骑"})", "群聊 - 夜骑"},
      {"group null", {{"scene", "群聊"}, {"gname", nullptr}}, "群聊"},
      {"no ext", nullptr, ""},
      {"ext a number", 7, ""},
      {"ext broken text", "{scene", ""},
      {"ext an array", json::array({1}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json entry = json::object();
    // As with the prices, null stands for an entry that has no "ext" key. The unusable shapes (a
    // number, broken JSON text, an array) must end in an empty place and must not throw.
    if (!c.ext.is_null()) entry["ext"] = c.ext;
    EXPECT_EQ(Screen::placeText(entry), c.expected);
  }
}

TEST(MyGiftRecordTextsTest, SendTimeReadsOnlyHyphenatedTimesInTheDevicesZone) {
  const std::string zone = base::defaultTimeZoneId();
  // Shanghai is eight hours ahead of UTC all year in 2026, so 14-07-09 there is 06:07:09 UTC, the
  // instant held in `utc`. Fixing the zone keeps the result independent of the machine; a parser
  // that read the text as UTC would be 28800 seconds off.
  base::setDefaultTimeZone("Asia/Shanghai");
  const auto utc = base::DateFormatter("yyyy-MM-dd HH:mm:ss", "en_US", "UTC").date("2026-03-05 06:07:09");
  ASSERT_TRUE(utc);
  struct Case {
    const char* text;
    bool parses;
  } cases[] = {
      {"2026-03-05 14-07-09", true},
      {"2026-03-05 14:07:09", false},
      {"2026-03-05", false},
      {"14-07-09 2026-03-05", false},
      {"", false},
      {"yesterday", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto date = Screen::getDateWithDateString(c.text);
    EXPECT_EQ(date.has_value(), c.parses);
    // Both conditions matter: the first keeps an empty optional from being dereferenced, the
    // second keeps a text that parsed by mistake to the one failure reported above.
    if (date && c.parses) EXPECT_DOUBLE_EQ(date->timeIntervalSince1970(), utc->timeIntervalSince1970());
  }
  base::setDefaultTimeZone(zone);
}

// ---- The screen ----

class MyGiftRecordTest : public test::GiftPageTest {
 protected:
  void SetUp() override {
    GiftPageTest::SetUp();
    // The segmented control's look is static and shared by the whole process, so it is reset
    // before a test as well as after it. A look left behind would let the appearance checks pass
    // without this screen having set anything.
    ui::SegmentedControl::resetAppearance();
    recordOpenedProfiles();
  }
  void TearDown() override {
    // The fixture lets go of its screen before the shared state is reset, and the base class is
    // torn down last, in the reverse order of SetUp.
    screen.reset();
    KRScreenFactories::resetForTesting();
    ui::SegmentedControl::resetAppearance();
    // Both layers have to go: a gift picture stored by one test would otherwise still be found by
    // a later one, on disk even when memory is empty.
    ui::ImageCache::shared().clearMemory();
    ui::ImageCache::shared().clearDisk();
    GiftPageTest::TearDown();
  }

  // Each screen test begins here. The screen is pushed over a plain root controller, and settling
  // lets the first request for received records go out before a test looks at the requests.
  void open() {
    screen = Screen::make();
    showInNavigation(std::make_shared<ui::ViewController>());
    nav->pushViewController(screen, false);
    driver.settle();
  }
  std::vector<KorvaleEngine::ShortRequest> history(const std::string& giftClass) {
    std::vector<KorvaleEngine::ShortRequest> out;
    // Both lists ask the same path and differ in the "class" parameter, so requests are sorted out
    // by it. Answered requests stay in the result, which makes its size the number of times that
    // list has been asked for so far.
    for (const auto& r : requestsTo("/gift/user/history"))
      if (params(r)["class"] == giftClass) out.push_back(r);
    return out;
  }
  void answerHistory(const std::string& giftClass, const json& data) {
    // The latest request of the class is the one answered. A failed ASSERT in this helper returns
    // from the helper alone, so callers wrap the call in ASSERT_NO_FATAL_FAILURE or check
    // HasFatalFailure() before they go on.
    auto asked = history(giftClass);
    ASSERT_FALSE(asked.empty()) << giftClass;
    answer(asked.back(), ok({{"data", data}}));
  }
  std::shared_ptr<ui::TableViewCell> cell(const std::shared_ptr<ui::TableView>& table, int row) {
    // Layout comes first so that rows brought by the last answer have their cells before one is
    // asked for.
    table->layoutIfNeeded();
    return table->cellForRowAtIndexPath({0, row});
  }
  template <class T = ui::Label>
  std::shared_ptr<T> in(const std::shared_ptr<ui::TableView>& table, int row, int tag) {
    auto c = cell(table, row);
    // Null can mean that the row has no cell, that no view carries the tag, or that the view is of
    // another type than T. Check the result before reading it where any of these is possible.
    return c ? std::dynamic_pointer_cast<T>(c->contentView()->viewWithTag(tag)) : nullptr;
  }
  // The title is looked for inside the control alone, so the same text elsewhere on the screen
  // cannot take the tap.
  void chooseSegment(const char* title) { ASSERT_TRUE(driver.tap(driver.findIn(screen->segmentControl, title))); }

  std::shared_ptr<Screen> screen;
};

TEST_F(MyGiftRecordTest, OpensOnReceivedRecordsUnderTheSegments) {
  open();
  EXPECT_TRUE(driver.isShowing(Screen::kTitle));
  ASSERT_EQ(history("receive").size(), 1u);
  EXPECT_EQ(params(history("receive")[0])["page"], "1");
  EXPECT_EQ(params(history("receive")[0])["count"], "20");
  EXPECT_TRUE(history("send").empty()) << "sent records wait for their segment";
  EXPECT_NE(hudTexts(screen->view()).find("请求中..."), std::string::npos);

  // Everything below is stacked from the bar's height h: the segments take 29 points, then a gap
  // of 10, so the tables start at h + 39 and fill the rest of the view. Both tables share that
  // frame, and hiding the sent one decides which is seen.
  const double h = screen->titleNavBar->frame().height();
  EXPECT_EQ(screen->segmentControl->frame(), ui::Rect(10, h, 300, 29));
  EXPECT_EQ(screen->tableView->frame(), ui::Rect(0, h + 39, 320, screen->view()->bounds().height() - (h + 39)));
  EXPECT_EQ(screen->sendGiftTableView->frame(), screen->tableView->frame());
  EXPECT_TRUE(screen->sendGiftTableView->isHidden());
  // The bar's line is told from its other subviews by its height of half a point.
  for (const auto& sub : screen->titleNavBar->subviews())
    if (sub->frame().height() == 0.5) EXPECT_TRUE(sub->isHidden());
  // The look is the class's: a control made later has it too.
  EXPECT_EQ(ui::SegmentedControl::appearanceTitleTextAttributes(ui::ControlState::Normal).textColor,
            ui::Color::hex(0x848484));
  EXPECT_EQ(ui::SegmentedControl::appearanceTitleTextAttributes(ui::ControlState::Selected).font, ui::Font::systemFont(14));
  EXPECT_EQ(screen->segmentControl->layer().borderWidth, 1);
  EXPECT_EQ(screen->segmentControl->layer().cornerRadius, 4);
}

// Received: name, "送", gift and count; sent: "送", name, gift and count. A
// long name is cut to 77 points and the gift text follows it.
TEST_F(MyGiftRecordTest, RowsOfBothSegmentsReadAsTheyShould) {
  open();
  const std::string longName = "一个名字非常非常长的朋友";
  // The three records cover the three price texts: 30 of 30 is the plain price, 0 is free, 24 of
  // 30 is discounted. The third also gives its count as a number, which must read just like text.
  answerHistory("receive", json::array({record(1, {{"user", {{"id", "20001"}, {"nickname", longName}}}}),
                                        record(2, {{"real_price", "0"}, {"ext", R"({"scene":"群聊","gname":"夜骑"})"}}),
                                        record(3, {{"real_price", "24"}, {"size", 11}})}));
  if (HasFatalFailure()) return;
  EXPECT_TRUE(hudTexts(screen->view()).empty());
  ASSERT_EQ(screen->tableView->numberOfRowsInSection(0), 3);
  EXPECT_EQ(screen->tableView->rectForRowAtIndexPath({0, 0}).height(), Screen::kRowHeight);

  // A width of -1 marks a short name, whose exact width depends on the font; for those rows just
  // the limit of 77 is checked.
  struct Row {
    double nameWidth;
    const char* gift;
    const char* price;
    const char* place;
  } rows[] = {{77, "送玫瑰5", "30Fenro币", "私聊"},
              {-1, "送玫瑰5", "限免", "群聊 - 夜骑"},
              {-1, "送玫瑰11", "折后24Fenro币", "私聊"}};
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    auto name = in(screen->tableView, r, Screen::kNameTag);
    auto gift = in(screen->tableView, r, Screen::kGiftTextTag);
    auto price = in(screen->tableView, r, Screen::kPriceTag);
    auto place = in(screen->tableView, r, Screen::kPlaceTag);
    auto verb = in(screen->tableView, r, Screen::kVerbTag);
    ASSERT_TRUE(name && gift && price && place && verb);
    EXPECT_EQ(name->frame().x(), 76);
    if (rows[r].nameWidth > 0) EXPECT_EQ(name->frame().width(), rows[r].nameWidth);
    EXPECT_LE(name->frame().width(), 77);
    // The gift text starts where the name ends: 76 + 77 = 153 for the cut name, further left for a
    // short one.
    EXPECT_EQ(gift->frame().x(), 76 + name->frame().width());
    EXPECT_EQ(gift->text(), rows[r].gift);
    // A received row still has the verb's label, but empty and with an empty frame, because its
    // "送" is part of the gift text.
    EXPECT_EQ(verb->text(), "");
    EXPECT_EQ(verb->frame(), ui::Rect());
    EXPECT_EQ(price->text(), rows[r].price);
    EXPECT_DOUBLE_EQ(price->frame().maxX(), 310);
    EXPECT_EQ(place->text(), rows[r].place);
    // The price is pinned by its right edge at 310 and the place ends 15 points before the price
    // begins, so a longer price such as the discounted one pushes the place to the left.
    EXPECT_DOUBLE_EQ(place->frame().maxX(), price->frame().x() - 15);
    EXPECT_FALSE(in(screen->tableView, r, Screen::kTimeTag)->text().empty());
  }
  screenshot("gift_records_received");

  // data() works as a C string here because the title constants view whole string literals, which
  // end in a null character.
  ASSERT_NO_FATAL_FAILURE(chooseSegment(Screen::kSentSegmentTitle.data()));
  EXPECT_FALSE(screen->sendGiftTableView->isHidden());
  ASSERT_EQ(history("send").size(), 1u);
  EXPECT_EQ(params(history("send")[0])["page"], "1");
  EXPECT_NE(hudTexts(screen->view()).find("请求中..."), std::string::npos);
  answerHistory("send", json::array({record(4, {{"user", {{"id", "20004"}, {"nickname", longName}}}}),
                                     record(5, {{"ext", {{"scene", "群聊"}, {"gname", "周末爬山"}}}})}));
  if (HasFatalFailure()) return;
  ASSERT_EQ(screen->sendGiftTableView->numberOfRowsInSection(0), 2);
  for (int r = 0; r < 2; ++r) {
    SCOPED_TRACE(r);
    auto verb = in(screen->sendGiftTableView, r, Screen::kVerbTag);
    auto name = in(screen->sendGiftTableView, r, Screen::kNameTag);
    auto gift = in(screen->sendGiftTableView, r, Screen::kGiftTextTag);
    ASSERT_TRUE(verb && name && gift);
    EXPECT_EQ(verb->text(), "送");
    // The verb takes 15 points from 76, which is why a sent row's name starts at 91. With the name
    // cut to 77, the gift text of row 0 starts at 168, and it leaves out "送" since the label
    // already says it.
    EXPECT_EQ(verb->frame(), ui::Rect(76, 14, 15, 15));
    EXPECT_EQ(name->frame().x(), 91);
    EXPECT_EQ(gift->frame().x(), 91 + name->frame().width());
    EXPECT_EQ(gift->text(), "玫瑰5");
  }
  EXPECT_EQ(in(screen->sendGiftTableView, 0, Screen::kNameTag)->frame().width(), 77);
  EXPECT_EQ(in(screen->sendGiftTableView, 1, Screen::kPlaceTag)->text(), "群聊 - 周末爬山");
  screenshot("gift_records_sent");

  // Back and forth: neither list is asked again while it has entries.
  ASSERT_NO_FATAL_FAILURE(chooseSegment(Screen::kReceivedSegmentTitle.data()));
  EXPECT_TRUE(screen->sendGiftTableView->isHidden());
  ASSERT_NO_FATAL_FAILURE(chooseSegment(Screen::kSentSegmentTitle.data()));
  EXPECT_EQ(history("receive").size(), 1u);
  EXPECT_EQ(history("send").size(), 1u);
}

// Each table's footer pages its own list: its class, its next page.
TEST_F(MyGiftRecordTest, EachSegmentPagesItsOwnRecords) {
  open();
  ASSERT_NO_FATAL_FAILURE(answerHistory("receive", page(1, 20)));
  ASSERT_NO_FATAL_FAILURE(chooseSegment(Screen::kSentSegmentTitle.data()));
  ASSERT_NO_FATAL_FAILURE(answerHistory("send", page(101, 20)));
  // Twenty rows of 69 points make 1380 points of content. The table is first placed 150 points
  // short of its end, then dragged up by 250, which is 100 more than is left, so the pull reaches
  // the footer. The inner max() covers content shorter than the table, where the end is 0.
  auto dragToEnd = [&](const std::shared_ptr<ui::TableView>& table) {
    const double end = std::max(0.0, table->contentSize().height - table->bounds().height());
    table->setContentOffset({0, std::max(0.0, end - 150)}, false);
    const ui::Point centre = uitest::UIDriver::screenCenterOf(*table);
    driver.drag(centre, {centre.x, centre.y - 250});
    driver.settle();
  };
  dragToEnd(screen->sendGiftTableView);
  ASSERT_EQ(history("send").size(), 2u);
  EXPECT_EQ(params(history("send")[1])["page"], "2");
  EXPECT_EQ(history("receive").size(), 1u);
  // Three records are fewer than the 20 asked for, so this page ends the sent list: 20 + 3 = 23
  // entries and no footer. The received list has had one full page and must keep both its 20
  // entries and its footer.
  ASSERT_NO_FATAL_FAILURE(answerHistory("send", page(121, 3)));
  EXPECT_EQ(screen->sendGiftArray().size(), 23u);
  EXPECT_EQ(screen->receiveGiftArray().size(), 20u);
  EXPECT_FALSE(screen->sendList()->footer()->isShown());
  EXPECT_TRUE(screen->receiveList()->footer()->isShown());

  ASSERT_NO_FATAL_FAILURE(chooseSegment(Screen::kReceivedSegmentTitle.data()));
  dragToEnd(screen->tableView);
  ASSERT_EQ(history("receive").size(), 2u);
  EXPECT_EQ(params(history("receive")[1])["page"], "2");
  // An empty later page also ends a list, but it must not clear the entries already there.
  ASSERT_NO_FATAL_FAILURE(answerHistory("receive", json::array()));
  EXPECT_FALSE(screen->receiveList()->footer()->isShown());
  EXPECT_EQ(screen->tableView->numberOfRowsInSection(0), 20);
}

// The empty text shows over an empty list, and a later load that brings
// entries takes it away again.
TEST_F(MyGiftRecordTest, EmptyTextShowsUntilALaterLoadBringsRecords) {
  open();
  ASSERT_NO_FATAL_FAILURE(answerHistory("receive", json::array()));
  // The label is a subview of its own table, so it is shown and hidden along with that segment.
  EXPECT_EQ(screen->noReceiveLabel->superview(), screen->tableView);
  EXPECT_EQ(screen->noReceiveLabel->frame(), ui::Rect(75, 10, 144, 103));

  ASSERT_NO_FATAL_FAILURE(chooseSegment(Screen::kSentSegmentTitle.data()));
  ASSERT_NO_FATAL_FAILURE(answerHistory("send", json::array()));
  EXPECT_EQ(screen->noSendLabel->superview(), screen->sendGiftTableView);
  EXPECT_EQ(screen->noSendLabel->frame(), ui::Rect(75, 10, 160, 103));
  EXPECT_TRUE(driver.isShowing(Screen::kNoSendText));
  screenshot("gift_records_sent_empty");

  // Every switch to an empty list asks for it again.
  ASSERT_NO_FATAL_FAILURE(chooseSegment(Screen::kReceivedSegmentTitle.data()));
  EXPECT_EQ(history("receive").size(), 2u);
  ASSERT_NO_FATAL_FAILURE(answerHistory("receive", json::array()));
  ASSERT_NO_FATAL_FAILURE(chooseSegment(Screen::kSentSegmentTitle.data()));
  ASSERT_EQ(history("send").size(), 2u);
  ASSERT_NO_FATAL_FAILURE(answerHistory("send", page(1, 2)));
  // The text is taken out of the table rather than hidden, so the missing superview is what shows
  // it has gone.
  EXPECT_FALSE(screen->noSendLabel->superview());
  EXPECT_FALSE(driver.isShowing(Screen::kNoSendText));
  EXPECT_EQ(screen->sendGiftTableView->numberOfRowsInSection(0), 2);
}

// Entries without a gift or a user, with a count that is no number or an
// "ext" that is neither object nor text: the rows draw what they have, and
// tapping them or their names does nothing harmful.
TEST_F(MyGiftRecordTest, BadEntriesDrawWhatTheyCan) {
  open();
  const json entries = json::array({json::object(),
                                    {{"gift", "玫瑰"}, {"user", 5}, {"size", {{"n", 1}}}, {"ext", json::array({1})}},
                                    7,
                                    {{"user", {{"nickname", "只有名字"}}}, {"size", "abc"}, {"send_time", 20260305}},
                                    nullptr});
  ASSERT_NO_FATAL_FAILURE(answerHistory("receive", entries));
  // Entries are not filtered: the number 7 and the null count as rows too, so row indexes stay
  // equal to the positions in the answer.
  ASSERT_EQ(screen->tableView->numberOfRowsInSection(0), 5);
  for (int r = 0; r < 5; ++r) {
    SCOPED_TRACE(r);
    ASSERT_TRUE(cell(screen->tableView, r));
    EXPECT_EQ(in(screen->tableView, r, Screen::kTimeTag)->text(), "");
    // The delegate method is called directly, once per bad entry, and the queue is then run dry so
    // that work it posted fails inside this loop, under the right row number.
    screen->tableViewDidSelectRowAtIndexPath(*screen->tableView, {0, r});
    env_.runUntilIdle();
  }
  EXPECT_EQ(in(screen->tableView, 3, Screen::kNameTag)->text(), "只有名字");
  // The missing gift name leaves an empty gap and the count "abc" is passed through as it came.
  EXPECT_EQ(in(screen->tableView, 3, Screen::kGiftTextTag)->text(), "送abc");
  // With neither price present the two count as equal and not as zero, so the plain format is used
  // with nothing before the unit, neither free nor discounted.
  EXPECT_EQ(in(screen->tableView, 0, Screen::kPriceTag)->text(), "Fenro币");
  // No user id: no profile.
  ASSERT_TRUE(driver.tap(in(screen->tableView, 3, Screen::kNameTag)));
  EXPECT_TRUE(profiles.empty());
  EXPECT_EQ(nav->topViewController(), screen);
}

// The name opens the profile of the row's other person: the giver of a
// received record, the receiver of a sent one. The rest of the row does not.
TEST_F(MyGiftRecordTest, NameOpensTheOtherPersonsProfile) {
  open();
  ASSERT_NO_FATAL_FAILURE(answerHistory("receive", page(1, 3)));
  // Row 2 of page(1, 3) is record 3, hence user "20003"; further down, row 1 of page(7, 2) is
  // record 8, hence "20008".
  ASSERT_TRUE(driver.tap(in(screen->tableView, 2, Screen::kNameTag)));
  ASSERT_EQ(profiles, std::vector<std::string>{"20003"});
  // The profile lies over the records, so it has to be popped before the segments can be tapped
  // again.
  nav->popViewController(false);
  driver.settle();

  ASSERT_NO_FATAL_FAILURE(chooseSegment(Screen::kSentSegmentTitle.data()));
  ASSERT_NO_FATAL_FAILURE(answerHistory("send", page(7, 2)));
  ASSERT_TRUE(driver.tap(in(screen->sendGiftTableView, 1, Screen::kNameTag)));
  EXPECT_EQ(profiles, (std::vector<std::string>{"20003", "20008"}));
}

// A row whose picture is cached plays at once: the count, the giver (the
// row's user, or oneself for a sent gift) and the picture.
TEST_F(MyGiftRecordTest, RowTapWithACachedPicturePlaysTheShowAtOnce) {
  open();
  ASSERT_NO_FATAL_FAILURE(answerHistory("receive", json::array({record(1, {{"size", "11"}})})));
  // The override above changes the count alone, so record(1) has the same gift as the row and
  // gives the same picture address. The picture must be in the cache before the tap, or the show
  // would have to wait for a download.
  const auto address = GiftPageRules::giftPictureAddress(record(1)["gift"]);
  ASSERT_TRUE(address);
  ASSERT_TRUE(ui::ImageCache::shared().store(
      *address, ui::Image::withColor(ui::Color::hex(0xE6395A), {45, 45})->pngData()));

  // The price is a part of the row away from the name, whose own tap would open the profile
  // instead.
  ASSERT_TRUE(driver.tap(in(screen->tableView, 0, Screen::kPriceTag)));
  auto show = screen->giftShowView();
  ASSERT_TRUE(show);
  EXPECT_TRUE(show->isShow());
  EXPECT_EQ(show->shownAmount(), 11);
  EXPECT_EQ(show->giverName(), "友1");
  EXPECT_EQ(show->startFrame(), ui::Rect());
  ASSERT_TRUE(show->metaImage());
  EXPECT_EQ(show->superview(), screen->view());
  EXPECT_EQ(show->frame(), screen->view()->frame());
  env_.advance(1);
  driver.settle();
  screenshot("gift_records_show");
  // The show's view has the frame of the whole screen, so the clock is moved on before the
  // segments beneath it are tapped.
  env_.advance(6);
  driver.settle();

  // Sent: the giver is the signed-in user; the same view plays again.
  ASSERT_NO_FATAL_FAILURE(chooseSegment(Screen::kSentSegmentTitle.data()));
  // The same record again, so the picture cached earlier serves this gift too and no download is
  // needed.
  ASSERT_NO_FATAL_FAILURE(answerHistory("send", json::array({record(1, {{"size", "5"}})})));
  ASSERT_TRUE(driver.tap(in(screen->sendGiftTableView, 0, Screen::kPriceTag)));
  EXPECT_EQ(screen->giftShowView(), show);
  EXPECT_EQ(show->shownAmount(), 5);
  // The row's user is still "友1", but in a sent record that is the receiver; the giver shown must
  // be the signed-in user's name.
  EXPECT_EQ(show->giverName(), "小林");
}

}  // namespace my_gift_record_test
}  // namespace parlix
