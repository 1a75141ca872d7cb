// The gift panel in a chat on mock time: what it asks the engine for, how a
// person chooses a gift, a count and a receiver, and what sending does with
// the balance it holds.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Engine/Model/KRUserInfo.h"
#include "Utils/AudioSessionManager.h"
#include "Utils/Shell/VoicemediaManager.h"
#include "Utils/Views/GiftPageControl.h"
#include "chat/test/ChatPanelsTest.h"
#include "chat/test/ChatScreenTest.h"
#include "data/KRContactsManager.h"
#include "data/KRGroupsManager.h"
#include "gifts/GiftsGifShowView.h"
#include "gifts/GivingGiftsGridViewCell.h"
#include "gifts/GivingGiftsVc.h"
#include "platform/base/Json.h"
#include "platform/base/PropertyList.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace parlix {
namespace giving_gifts_vc_sending_test {

using nlohmann::json;

// The shape of an accepted reply: apistatus 1 with the payload under result. The payload may be an
// object, an array or a bare string; the send tests pass "1" for a gift given and "0" for one that
// was not.
json ok(json result) { return {{"apistatus", 1}, {"result", std::move(result)}}; }
// A refusal has apistatus 0 and carries its message inside result, under error_zh_CN. Tests
// compare the tip on the panel with that same text, so each case passes a text of its own.
json failed(const std::string& text) {
  return {{"apistatus", 0}, {"result", {{"error_zh_CN", text}, {"error_code", "40001"}}}};
}

// Price and discount are strings here, not numbers. The free gift of the balance test needs both
// of its values set, price "0" and discount "1".
json gift(const std::string& id, const std::string& price, const std::string& discount = "0") {
  return {{"id", id},        {"name", "礼物" + id},          {"price", price},
          {"discount", discount}, {"origin_price", "10"}, {"images", {{"effect_meta", "meta" + id}}}};
}
// Ids count from 1 while the grid counts from 0, so the gift at index 6 is g7. With the default
// price of 3 the totals are easy to follow: eleven of one gift cost 33.
json gifts(int n, const std::string& price = "3") {
  json out = json::array();
  for (int i = 1; i <= n; ++i) out.push_back(gift("g" + std::to_string(i), price));
  return out;
}

// Keeps what the panel asked of its opener.
class RecordingPanelDelegate : public GivingGiftsDelegate {
 public:
  void toContactSelect() override { ++contactSelects; }
  void rechargeFenrobi(GivingGiftsVc&) override { ++recharges; }
  void leaveGifts() override { ++leaves; }
  int contactSelects = 0, recharges = 0, leaves = 0;
};

// Opens the panel through a real chat screen and plays the service by hand: a request stays open
// until a test answers it. The usual order is to open a chat, open the panel, answer balance and
// catalogue, then tap. A test about set-up alone builds a bare panel instead and calls view() on
// it.
class GiftPanelTest : public test::ChatPanelsTest {
 protected:
  void SetUp() override {
    ChatPanelsTest::SetUp();
    // The nickname set here is the giver's name that the gift show is later expected to display.
    auto me = std::make_shared<KRUserInfo>();
    me->uid = kUid;
    me->setNickName(std::string("小林"));
    engine_->setUserInfo(me);
  }

  // More functions, then the gift entry, as a person opens the panel.
  void openPanel() {
    // A fatal assertion inside a helper leaves only that helper, so calls to such helpers are
    // wrapped; otherwise a test would run on with no panel.
    ASSERT_NO_FATAL_FAILURE(tapMore());
    ASSERT_TRUE(driver.tap(test::moreFunctionEntry(*chat, "礼物")));
    env_.advance(0.6);
    driver.settle();
    // Read again at each opening: a test that opens a new chat for each case would otherwise go on
    // looking at the former chat's panel.
    panel = chat->givingGiftsVc;
    ASSERT_TRUE(panel);
  }
  // A single chat with the panel open, its balance and catalogue answered.
  void openSingle(const std::optional<int64_t>& balance, const json& catalogue, const std::string& peerName = "Peer") {
    // 20002 is the peer, and so the to_uid that a send from this chat must carry.
    open("20002", peerName);
    ASSERT_NO_FATAL_FAILURE(openPanel());
    // Tests whether a balance was given, not its value: 0 is answered like any other amount, while
    // nullopt leaves the request open so that a test can send before the balance is known.
    if (balance) answerLast("/currency/account/get", ok({{"balance", *balance}}));
    answerLast("/gift/all", ok(catalogue));
  }
  std::shared_ptr<GivingGiftsGridViewCell> cell(int index) {
    // The layout comes first so that the grid has its cells in place before one is looked up. The
    // result is null when there is no cell at the index or it is of another class.
    panel->giftGridView->layoutIfNeeded();
    return std::dynamic_pointer_cast<GivingGiftsGridViewCell>(panel->giftGridView->cellForItemAtIndex(index));
  }
  void tapGift(int index) { ASSERT_TRUE(driver.tap(cell(index))); }
  // Expects the count list to be closed, since the first tap has to open it. The row is searched
  // for inside the list alone, because the same number may also stand in the label beside the
  // button.
  void chooseCount(const std::string& count) {
    ASSERT_TRUE(driver.tap(panel->numBtn));
    ASSERT_TRUE(driver.tap(driver.findIn(panel->numberTableView, count)));
  }
  void tapSend() { ASSERT_TRUE(driver.tap(panel->sendButton)); }
  std::vector<std::string> alertTitles() {
    std::vector<std::string> out;
    for (const auto& alert : ui::AlertView::visibleAlerts()) out.push_back(alert->title());
    return out;
  }
  // The texts of the tips and indicators over `view`.
  static std::string hudTexts(const ui::ViewPtr& view) {
    std::string out;
    // Looks at direct subviews only and skips hidden indicators. The bar after each entry keeps
    // the texts of two neighbours from running together into a match that neither of them shows.
    for (const auto& sub : view->subviews())
      if (auto hud = std::dynamic_pointer_cast<ui::ProgressHUD>(sub); hud && !hud->isHidden())
        out += hud->labelText() + hud->detailsLabelText() + "|";
    return out;
  }
  // A substring search, so an empty text is found in anything; callers with an optional tip must
  // test for empty first.
  bool tipShows(const std::string& text) { return hudTexts(panel->view()).find(text) != std::string::npos; }
  // The fields of the last gift sent (plain values only).
  std::map<std::string, std::string> sentParams() {
    // Splits the query of the latest send at "&" and then at the first "=". For example
    // "to_uid=20002&group_id=&count=5" gives three fields, with group_id empty. Values are kept as
    // sent, without percent decoding. Reading a missing field with [] also gives an empty string,
    // so the two cases look alike to a caller.
    std::map<std::string, std::string> out;
    auto requests = requestsTo("/gift/user/send");
    if (requests.empty()) return out;
    std::string rest = requests.back().params;
    while (!rest.empty()) {
      const size_t amp = rest.find('&');
      // On the last pair amp is npos, and substr then takes all that is left; the assignment at
      // the end of the loop empties rest and so ends it.
      const std::string pair = rest.substr(0, amp);
      const size_t eq = pair.find('=');
      if (eq != std::string::npos) out[pair.substr(0, eq)] = pair.substr(eq + 1);
      rest = amp == std::string::npos ? "" : rest.substr(amp + 1);
    }
    return out;
  }
  std::map<std::string, std::string> storedCounts() {
    std::map<std::string, std::string> out;
    // The shared defaults are dropped before reading, so that the comparison is with what was
    // stored and not with an object still held in memory.
    base::UserDefaults::purgeSharedInstance();
    for (const auto& [id, v] : base::UserDefaults::standard().dictionaryForKey(GivingGiftsVc::kSelectGiftCountKey))
      if (v.asString()) out[id] = *v.asString();
    return out;
  }

  // A strong reference, which lets a test read the panel's state after the chat has removed its
  // view.
  std::shared_ptr<GivingGiftsVc> panel;
};

// ---- Set-up ----

TEST_F(GiftPanelTest, SetUpAsksBalanceGroupCatalogueAndNameInThatOrder) {
  // Nothing is answered in this test, so the list holds just what set-up asks by itself. The group
  // is looked up for a temporary group whose receiver is not fully known, and the user when there
  // is an id without a name. With neither id nor name outside the group reply there is no user to
  // ask about, which is why the fifth case has no /users/show.
  struct Case {
    const char* name;
    int scene;
    bool temp;
    std::optional<std::string> receiverName, receiverId;
    std::vector<std::string> urls;
    std::string sceneWord;
  } cases[] = {
      {"single", 1, false, "Peer", "20002", {"/currency/account/get", "/gift/all"}, "private_chat"},
      {"group", 2, false, "老周", "20003", {"/currency/account/get", "/gift/all"}, "group_chat"},
      {"union", 3, false, "老周", "20003", {"/currency/account/get", "/gift/all"}, "group_union_chat"},
      {"chat room", 4, false, "老周", "20003", {"/currency/account/get", "/gift/all"}, "dine_together"},
      {"temporary, no receiver",
       5,
       true,
       std::nullopt,
       std::nullopt,
       {"/currency/account/get", "/group/show", "/gift/all"},
       "temporary_chat"},
      {"temporary, known receiver", 5, true, "老周", "20003", {"/currency/account/get", "/gift/all"}, "temporary_chat"},
      {"name unknown",
       0,
       false,
       std::nullopt,
       "20003",
       {"/currency/account/get", "/gift/all", "/users/show"},
       "common"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Requests pile up over the cases; without this the comparison of the whole list and the count
    // of one catalogue request would fail from the second case on.
    sent_.clear();
    auto vc = std::make_shared<GivingGiftsVc>();
    vc->setGiftSceneType(c.scene);
    vc->setIsTempGroup(c.temp);
    vc->setReceiverName(c.receiverName);
    vc->setReceiverMarkID(c.receiverId);
    vc->setReceiverGroupID("302");
    // Asking for the view loads it and sends the requests, so scene, receiver and group must all
    // be set before this call.
    vc->view();
    std::vector<std::string> urls;
    for (const auto& r : sent_) urls.push_back(r.url);
    EXPECT_EQ(urls, c.urls);
    auto catalogue = requestsTo("/gift/all");
    ASSERT_EQ(catalogue.size(), 1u);
    // The scene number travels as a word in the catalogue request; scene 0, which is none of the
    // named ones, goes out as "common".
    EXPECT_NE(catalogue[0].params.find(c.sceneWord), std::string::npos) << catalogue[0].params;
    EXPECT_EQ(vc->giftNum(), 1);
    EXPECT_EQ(vc->numLabel->text(), "1");
  }
}

TEST_F(GiftPanelTest, TemporaryGroupReceiverIsItsCreator) {
  // Ids may come as numbers or as strings and end up as strings: creatorId 20007 matches the user
  // whose id is the number 20007 and becomes "20007". A creator missing from the users still gives
  // the receiver's id, while the name known before stays. A failed lookup changes neither.
  struct Case {
    const char* name;
    std::optional<json> reply;
    std::optional<std::string> receiverId, receiverName;
  } cases[] = {
      {"creator among the users",
       ok({{"creatorId", 20007}, {"users", {{{"id", "20006"}, {"nickname", "甲"}}, {{"id", 20007}, {"nickname", "乙"}}}}}),
       "20007", "乙"},
      {"creator not among the users", ok({{"creatorId", "20008"}, {"users", json::array()}}), "20008", "旧名"},
      {"error", failed("群不存在"), std::nullopt, "旧名"},
      {"no reply", std::nullopt, std::nullopt, "旧名"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sent_.clear();
    auto vc = std::make_shared<GivingGiftsVc>();
    vc->setGiftSceneType(GivingGiftsVc::kSceneTempGroup);
    vc->setIsTempGroup(true);
    // The name is known but the id is not, and that alone is enough for the group to be asked for.
    vc->setReceiverName(std::string("旧名"));
    vc->setReceiverGroupID("302");
    vc->view();
    ASSERT_NO_FATAL_FAILURE(answerLast("/group/show", c.reply));
    EXPECT_EQ(vc->receiverMarkID(), c.receiverId);
    EXPECT_EQ(vc->receiverName(), c.receiverName);
    EXPECT_EQ(vc->receiverLabel()->text(), *c.receiverName);
    EXPECT_EQ(hudTexts(vc->view()).find("群不存在"), std::string::npos) << "a failed lookup shows nothing";
    // This is the text other requests show when no reply comes, so the "no reply" case has to stay
    // silent as well, not just the refusal.
    EXPECT_EQ(hudTexts(vc->view()).find("请检查网络连接是否正常"), std::string::npos);
  }
  EXPECT_NE(requestsTo("/group/show").back().params.find("302"), std::string::npos);
}

TEST_F(GiftPanelTest, RepliesAfterThePanelIsGoneChangeNothing) {
  auto vc = std::make_shared<GivingGiftsVc>();
  vc->setGiftSceneType(GivingGiftsVc::kSceneTempGroup);
  vc->setIsTempGroup(true);
  vc->setReceiverMarkID(std::string("20003"));
  vc->setReceiverGroupID("302");
  vc->view();
  std::weak_ptr<GivingGiftsVc> weak = vc;
  // Drops the one strong reference while the requests are still open. A completion block that held
  // the panel strongly would keep it alive, and the lock below would succeed.
  vc.reset();
  EXPECT_FALSE(weak.lock()) << "the blocks hold the panel weakly";
  ASSERT_NO_FATAL_FAILURE(answerLast("/currency/account/get", ok({{"balance", 5}})));
  ASSERT_NO_FATAL_FAILURE(answerLast("/group/show", ok({{"creatorId", "20007"}, {"users", json::array()}})));
  // A refusal rather than a catalogue, so that the path which puts a tip on the panel also runs
  // with the panel gone.
  ASSERT_NO_FATAL_FAILURE(answerLast("/gift/all", failed("礼物服务维护中")));
  answerLast("/users/show", ok({{"nickname", "乙"}}));
}

// Pages are the gift count divided by eight and rounded up: 9 gives 2, 8 gives 1 and 0 gives 0.
// The dots appear from two pages on. A failure leaves the grid empty, like an empty catalogue, but
// with a tip.
TEST_F(GiftPanelTest, CatalogueFillsPagesOfEightAndAFailureIsTold) {
  struct Case {
    const char* name;
    std::optional<json> reply;
    int items, pages;
    bool dotsHidden;
    std::string tip;
  } cases[] = {
      {"nine", ok(gifts(9)), 9, 2, false, ""},
      {"eight", ok(gifts(8)), 8, 1, true, ""},
      {"none", ok(json::array()), 0, 0, true, ""},
      {"error", failed("礼物服务维护中"), 0, 0, true, "礼物服务维护中"},
      {"no reply", std::nullopt, 0, 0, true, "请检查网络连接是否正常"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new chat, because a panel fetches its catalogue once and would not ask
    // again on reopening.
    open("20002", "Peer");
    ASSERT_NO_FATAL_FAILURE(openPanel());
    EXPECT_TRUE(tipShows(std::string(GivingGiftsVc::kLoadingText)));
    ASSERT_NO_FATAL_FAILURE(answerLast("/gift/all", c.reply));
    // The loading indicator must go whatever the outcome, a missing reply included; otherwise it
    // would stay over the panel.
    EXPECT_FALSE(tipShows(std::string(GivingGiftsVc::kLoadingText)));
    EXPECT_EQ(panel->giftGridView->numberOfItems(), c.items);
    EXPECT_EQ(panel->giftPageCont()->numberOfPages(), c.pages);
    EXPECT_EQ(panel->giftPageCont()->isHidden(), c.dotsHidden);
    if (!c.tip.empty()) EXPECT_TRUE(tipShows(c.tip)) << hudTexts(panel->view());
    // Gives the tip time to go before the next case looks for its own.
    env_.advance(3);
    driver.settle();
  }
}

TEST_F(GiftPanelTest, GridLaysOutFourAcrossTwoDownAndTheDotsPage) {
  ASSERT_NO_FATAL_FAILURE(openSingle(100, gifts(9)));
  auto grid = panel->giftGridView;
  EXPECT_EQ(grid->itemsPerPage(), 8);
  EXPECT_EQ(grid->rectForItemAtIndex(0), (ui::Rect{18, 10, 68, 74}));
  // Index 5 is column 1 of row 1. Its x is 18 + (68 + 10) = 96 and its y is 10 + (74 + 10) = 94,
  // from the insets, the item size and the spacing.
  EXPECT_EQ(grid->rectForItemAtIndex(5), (ui::Rect{18 + 78, 10 + 84, 68, 74}));
  EXPECT_FALSE(grid->showsHorizontalScrollIndicator());

  // The dots move the grid; the grid's own scrolling moves the dots.
  const ui::Point centre = driver.screenCenterOf(*panel->giftPageCont());
  // A tap to the right of the centre goes one page forward, and the grid must follow by exactly
  // its own width.
  driver.tapAt({centre.x + 40, centre.y});
  driver.settle();
  EXPECT_EQ(panel->giftPageCont()->currentPage(), 1);
  EXPECT_DOUBLE_EQ(grid->contentOffset().x, grid->bounds().width());
  grid->setContentOffset({0, 0}, false);
  EXPECT_EQ(panel->giftPageCont()->currentPage(), 0);
}

TEST_F(GiftPanelTest, BalanceIsShownAndAFailureIsTold) {
  open("20002", "Peer");
  ASSERT_NO_FATAL_FAILURE(openPanel());
  // The balance is a string here and a number in openSingle; the panel takes both and keeps it as
  // text.
  ASSERT_NO_FATAL_FAILURE(answerLast("/currency/account/get", ok({{"balance", "120"}})));
  EXPECT_EQ(panel->myFenrobi(), "120");
  EXPECT_EQ(panel->fenrobiLabel->text(), "120Fenro币");

  // A purchase on the currency page: its amount is not trusted, the balance is asked again.
  const size_t asked = requestsTo("/currency/account/get").size();
  // The amount differs from the balance on purpose: if the panel added it up by itself, the
  // balance checked below would no longer be 120.
  panel->didCalculateCurrency(1000);
  EXPECT_EQ(requestsTo("/currency/account/get").size(), asked + 1);
  ASSERT_NO_FATAL_FAILURE(answerLast("/currency/account/get", failed("账户异常")));
  EXPECT_TRUE(tipShows("账户异常"));
  EXPECT_EQ(panel->myFenrobi(), "120") << "a failure keeps the balance known";
}

// ---- Choosing ----

TEST_F(GiftPanelTest, ChoosingMarksOneGiftAndTappingItAgainUnchoosesIt) {
  ASSERT_NO_FATAL_FAILURE(openSingle(100, gifts(3)));
  ASSERT_NO_FATAL_FAILURE(tapGift(1));
  EXPECT_TRUE(panel->isSendButtonEnabled());
  EXPECT_EQ(panel->giftIndex(), 1);
  EXPECT_FALSE(cell(1)->selectImageView->isHidden());
  // The cell's place is kept in the chat view's coordinates, not the grid's, because the show that
  // starts from it lies over the chat.
  EXPECT_EQ(panel->anEndFrame(), cell(1)->convertRectTo(cell(1)->bounds(), chat->view().get()));
  EXPECT_EQ(panel->metaImage(), cell(1)->iconImage->image());

  ASSERT_NO_FATAL_FAILURE(tapGift(2));
  EXPECT_TRUE(cell(1)->selectImageView->isHidden());
  EXPECT_FALSE(cell(2)->selectImageView->isHidden());

  ASSERT_NO_FATAL_FAILURE(tapGift(2));
  EXPECT_FALSE(panel->isSendButtonEnabled());
  EXPECT_TRUE(cell(2)->selectImageView->isHidden());
  // The send button still takes taps when no gift is chosen. The flag decides what the tap does: a
  // tip here, and no request.
  ASSERT_NO_FATAL_FAILURE(tapSend());
  EXPECT_TRUE(tipShows(std::string(GivingGiftsVc::kChooseGiftText)));
  EXPECT_TRUE(requestsTo("/gift/user/send").empty());
}

TEST_F(GiftPanelTest, RememberedCountIsOfferedOnlyWhenItIsAChoice) {
  // Stored before the panel opens, as if left by an earlier send. 7 is not among the counts
  // offered, 30 is, and g3 has nothing stored, so the three gifts show 1, 30 and 1.
  base::UserDefaults::standard().setObject(
      base::PlistValue(base::PlistValue::Dictionary{{"g1", "7"}, {"g2", "30"}}), GivingGiftsVc::kSelectGiftCountKey);
  ASSERT_NO_FATAL_FAILURE(openSingle(10000, gifts(3)));
  struct Case {
    int index;
    std::string shown;
  } cases[] = {{0, "1"}, {1, "30"}, {2, "1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    ASSERT_NO_FATAL_FAILURE(tapGift(c.index));
    EXPECT_EQ(panel->numLabel->text(), c.shown);
    EXPECT_EQ(panel->giftNum(), std::stoi(c.shown));
    // The selected row of the list has to follow the label, or the list would open with another
    // count marked than the one to be sent.
    auto selected = panel->numberTableView->indexPathForSelectedRow();
    ASSERT_TRUE(selected);
    EXPECT_EQ(GivingGiftsVc::numberArray()[selected->row], c.shown);
  }
  EXPECT_EQ(panel->selectGiftCountDic(), (std::map<std::string, std::string>{{"g2", "30"}})) << "7 is no choice";

  // The whole dictionary goes to the application's defaults at a send.
  ASSERT_NO_FATAL_FAILURE(tapGift(0));
  ASSERT_NO_FATAL_FAILURE(chooseCount("11"));
  // The reply is not awaited: the counts are stored at the tap. g2 keeps its 30 although g1 is the
  // gift being sent, since the dictionary is written as a whole.
  ASSERT_NO_FATAL_FAILURE(tapSend());
  EXPECT_EQ(storedCounts(), (std::map<std::string, std::string>{{"g1", "11"}, {"g2", "30"}}));
}

TEST_F(GiftPanelTest, CountListOpensAboveTheButtonAndClosesFromEveryWay) {
  ASSERT_NO_FATAL_FAILURE(openSingle(100, gifts(3)));
  auto list = panel->numberTableView;
  auto back = panel->numPopBackImage;
  EXPECT_EQ(list->tag(), 1000);
  EXPECT_EQ(list->frame(), (ui::Rect{113, 216, 98, 0}));
  EXPECT_EQ(back->frame(), (ui::Rect{112, 221, 100, 0}));

  ASSERT_TRUE(driver.tap(panel->numBtn));
  // Six rows of 35 make the height of 210. The background reaches one point further on the left,
  // the right and the top, and six further at the bottom: -1 + 217 = 216 against 210.
  EXPECT_EQ(list->frame(), (ui::Rect{113, 0, 98, 210}));
  EXPECT_EQ(back->frame(), (ui::Rect{112, -1, 100, 217}));
  EXPECT_TRUE(panel->numBtn->isSelected());
  // The angle is recovered from the transform's matrix; pi is half a turn, so the arrow points the
  // other way while the list is open.
  EXPECT_NEAR(std::atan2(panel->numUpImageView->transform().b, panel->numUpImageView->transform().a),
              std::numbers::pi, 1e-9);
  ASSERT_EQ(panel->packUpBtn->superview(), panel->view());
  const auto& subviews = panel->view()->subviews();
  auto at = [&](const ui::ViewPtr& v) { return std::find(subviews.begin(), subviews.end(), v) - subviews.begin(); };
  EXPECT_EQ(at(panel->packUpBtn) + 1, at(back)) << "the catcher lies just below the list's background";
  // The catcher starts 27 points above the panel and ends at its lower edge, -27 + 288 = 261, so a
  // tap just above the panel closes the list too.
  EXPECT_EQ(panel->packUpBtn->frame(), (ui::Rect{0, -27, 320, 288}));

  // Rows: six counts of 35 points, a line under each but the last.
  ASSERT_EQ(list->numberOfRowsInSection(0), 6);
  for (int row = 0; row < 6; ++row) {
    SCOPED_TRACE(row);
    auto rowCell = list->cellForRowAtIndexPath({0, row});
    ASSERT_TRUE(rowCell);
    EXPECT_EQ(rowCell->textLabel()->text(), GivingGiftsVc::numberArray()[row]);
    EXPECT_DOUBLE_EQ(rowCell->frame().height(), 35);
    auto line = rowCell->contentView()->viewWithTag(101);
    // The last row has its line as well, but hidden; rows are told apart by isHidden and not by
    // whether the view exists.
    ASSERT_TRUE(line);
    EXPECT_EQ(line->isHidden(), row == 5);
  }
  screenshot("gift_panel_count_list");

  struct Way {
    const char* name;
    std::function<void()> close;
  } ways[] = {
      // The catcher lies over the count button too.
      {"count button", [&] { driver.tapAt(driver.screenCenterOf(*panel->numBtn)); }},
      {"catcher", [&] { driver.tapAt({20, driver.screenCenterOf(*panel->giftGridView).y}); }},
      {"a row", [&] { ASSERT_TRUE(driver.tap(driver.findIn(list, "50"))); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    // The list is still open from the checks above when the first way runs; later ways find it
    // closed and open it again.
    if (!panel->numBtn->isSelected()) ASSERT_TRUE(driver.tap(panel->numBtn));
    way.close();
    driver.settle();
    EXPECT_EQ(list->frame(), (ui::Rect{113, 216, 98, 0}));
    EXPECT_EQ(back->frame(), (ui::Rect{112, 221, 100, 0}));
    // The catcher must leave the view when the list closes, or it would go on taking the taps
    // meant for the gifts under it.
    EXPECT_FALSE(panel->packUpBtn->superview());
    EXPECT_FALSE(panel->numBtn->isSelected());
    EXPECT_TRUE(panel->numUpImageView->transform() == ui::Transform::identity());
  }
  EXPECT_EQ(panel->numLabel->text(), "50");
  EXPECT_EQ(panel->giftNum(), 50);
  EXPECT_TRUE(panel->selectGiftCountDic().empty()) << "a count is remembered only when sent";
}

// ---- Receiver ----

TEST_F(GiftPanelTest, SingleChatLongNameRunsByAndStopsShortNameStays) {
  struct Case {
    const char* name;
    std::string peer, peerName;
    bool runs;
  } cases[] = {
      {"long", "20002", "一个很长很长很长很长的名字", true},
      {"short", "20004", "老周", false},
  };
  // The run repeats for days: it must stay while the test looks.
  driver.setSettlesAnimations(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.peer, c.peerName);
    ASSERT_NO_FATAL_FAILURE(openPanel());
    ASSERT_NO_FATAL_FAILURE(answerLast("/gift/all", ok(gifts(1))));
    auto label = panel->receiverLabel();
    EXPECT_EQ(label->frame(), (ui::Rect{0, 0, 75, 36}));
    EXPECT_EQ(panel->receiverBackView->frame(), (ui::Rect{39, 0, 75, 36}));
    EXPECT_TRUE(panel->senderTipImageView->isHidden());
    ASSERT_TRUE(driver.tap(panel->giftBtn));
    // Points to an animation owned by the layer, so it is read only before the second tap, which
    // removes it.
    const auto* run = label->layer().animationForKey("position");
    EXPECT_EQ(run != nullptr, c.runs);
    EXPECT_EQ(panel->giftBtn->isSelected(), c.runs);
    if (run) {
      EXPECT_DOUBLE_EQ(run->duration, 8.8);
      EXPECT_DOUBLE_EQ(run->repeatCount, 999999);
      EXPECT_FALSE(run->autoreverses);
      EXPECT_DOUBLE_EQ(label->frame().x(), 75) << "starts just right of the visible part";
      EXPECT_GT(label->frame().width(), 75);
      // Thirty seconds are more than three runs of 8.8 (26.4), so finding the animation afterwards
      // shows that it repeats.
      env_.advance(30);
      driver.settle();
      EXPECT_TRUE(label->layer().animationForKey("position")) << "still running";
      ASSERT_TRUE(driver.tap(panel->giftBtn));
      EXPECT_FALSE(label->layer().animationForKey("position"));
      EXPECT_FALSE(panel->giftBtn->isSelected());
    }
    // Holds for both names: the long one is put back by the second tap, the short one was not
    // moved at all.
    EXPECT_EQ(label->frame(), (ui::Rect{0, 0, 75, 36}));
  }
}

TEST_F(GiftPanelTest, GroupReceiverTapAsksForTheMemberPickerAndNeverRuns) {
  openGroup("301", 0);
  ASSERT_NO_FATAL_FAILURE(openPanel());
  ASSERT_NO_FATAL_FAILURE(answerLast("/gift/all", ok(gifts(1))));
  // The panel holds its delegate weakly, so this local must live to the end of the test. It takes
  // the chat's place, and the taps are counted instead of opening the picker.
  auto delegate = std::make_shared<RecordingPanelDelegate>();
  panel->setGivingGiftsDelegate(delegate);
  panel->setReceiverName(std::string("一个很长很长很长很长的名字"));
  EXPECT_EQ(panel->receiverLabel()->frame(), (ui::Rect{0, 0, 60, 36}));
  EXPECT_EQ(panel->receiverBackView->frame(), (ui::Rect{34, 0, 60, 36}));
  EXPECT_FALSE(panel->senderTipImageView->isHidden());
  ASSERT_TRUE(driver.tap(panel->giftBtn));
  ASSERT_TRUE(driver.tap(panel->receiverBackView));
  // One request from the button and one from the area around the name; either may be tapped.
  EXPECT_EQ(delegate->contactSelects, 2);
  EXPECT_FALSE(panel->receiverLabel()->layer().animationForKey("position"));
}

// ---- Sending ----

TEST_F(GiftPanelTest, BalanceTestDecidesBetweenAlertAndSend) {
  // The shortfall is price times count less the balance: 3 x 5 - 10 = 5. A balance that equals the
  // total is enough and leaves 0. One that has not arrived counts as nothing, so the whole 15 is
  // missing.
  struct Case {
    const char* name;
    std::optional<int64_t> balance;
    json gift;
    std::string count;
    int shortfall;  // 0: sent
    std::string balanceAfter;
  } cases[] = {
      {"short by 5", 10, gift("g1", "3"), "5", 5, ""},
      {"exactly enough", 15, gift("g1", "3"), "5", 0, "0Fenro币"},
      {"free with nothing", 0, gift("g1", "0", "1"), "1", 0, "0Fenro币"},
      {"balance not arrived", std::nullopt, gift("g1", "3"), "5", 15, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A count remembered from the case before would add to the stored dictionary or change the
    // count offered.
    base::UserDefaults::standard().removeObjectForKey(GivingGiftsVc::kSelectGiftCountKey);
    sent_.clear();
    ASSERT_NO_FATAL_FAILURE(openSingle(c.balance, json::array({c.gift})));
    ASSERT_NO_FATAL_FAILURE(tapGift(0));
    ASSERT_NO_FATAL_FAILURE(chooseCount(c.count));
    ASSERT_NO_FATAL_FAILURE(tapSend());
    EXPECT_EQ(storedCounts(), (std::map<std::string, std::string>{{"g1", c.count}})) << "remembered either way";
    if (c.shortfall) {
      EXPECT_EQ(alertTitles(), std::vector<std::string>{"您的Fenro币不足，还需要" + std::to_string(c.shortfall) +
                                                        "Fenro币\n请充值后购买礼物"});
      EXPECT_TRUE(requestsTo("/gift/user/send").empty());
      // Visible alerts are read for the whole application, so one left open would turn up in the
      // next case's titles.
      ASSERT_TRUE(driver.tapAlertButton("取消"));
      continue;
    }
    EXPECT_TRUE(alertTitles().empty());
    auto params = sentParams();
    EXPECT_EQ(params["to_uid"], "20002");
    EXPECT_EQ(params["gift_id"], "g1");
    EXPECT_EQ(params["count"], c.count);
    EXPECT_EQ(params["group_id"], "") << "no group in a single chat";
    ASSERT_NO_FATAL_FAILURE(answerLast("/gift/user/send", ok("1")));
    EXPECT_EQ(panel->fenrobiLabel->text(), c.balanceAfter);
    env_.advance(5);
    driver.settle();
  }
}

TEST_F(GiftPanelTest, ShortBalanceOffersARecharge) {
  ASSERT_NO_FATAL_FAILURE(openSingle(1, gifts(1)));
  auto delegate = std::make_shared<RecordingPanelDelegate>();
  panel->setGivingGiftsDelegate(delegate);
  ASSERT_NO_FATAL_FAILURE(tapGift(0));
  // One gift at 3 against a balance of 1 is enough to bring up the alert; no count needs choosing.
  ASSERT_NO_FATAL_FAILURE(tapSend());
  screenshot("gift_panel_short_balance");
  ASSERT_TRUE(driver.tapAlertButton("充值"));
  env_.runUntilIdle();
  driver.settle();
  EXPECT_EQ(delegate->recharges, 1);
  ASSERT_TRUE(driver.tap(panel->rechargeButton));
  EXPECT_EQ(delegate->recharges, 2);
}

TEST_F(GiftPanelTest, SendWithoutAReceiverAsksForOne) {
  ASSERT_NO_FATAL_FAILURE(openSingle(100, gifts(1)));
  // Gift and balance are both in order, so the missing receiver is the one thing that can stop
  // this send.
  panel->setReceiverMarkID(std::nullopt);
  ASSERT_NO_FATAL_FAILURE(tapGift(0));
  ASSERT_NO_FATAL_FAILURE(tapSend());
  EXPECT_EQ(alertTitles(), std::vector<std::string>{"请重新选择赠送用户"});
  EXPECT_TRUE(driver.tapAlertButton("确定"));
  EXPECT_TRUE(requestsTo("/gift/user/send").empty());
}

TEST_F(GiftPanelTest, ConfirmedSendPlaysTheShowOverTheChatAndLowersTheBalance) {
  ASSERT_NO_FATAL_FAILURE(openSingle(100, gifts(9)));
  ASSERT_NO_FATAL_FAILURE(tapGift(6));
  ASSERT_NO_FATAL_FAILURE(chooseCount("11"));
  ASSERT_NO_FATAL_FAILURE(tapSend());
  EXPECT_NE(hudTexts(chat->view()).find(GivingGiftsVc::kSendingText), std::string::npos) << "over the chat";
  ASSERT_NO_FATAL_FAILURE(answerLast("/gift/user/send", ok("1")));
  EXPECT_EQ(hudTexts(chat->view()).find(GivingGiftsVc::kSendingText), std::string::npos);
  auto show = panel->giftShowView();
  ASSERT_TRUE(show);
  EXPECT_EQ(show->superview(), chat->view());
  EXPECT_EQ(show->frame(), chat->view()->frame());
  EXPECT_TRUE(show->isShow());
  EXPECT_EQ(show->giftNum(), 11);
  EXPECT_EQ(show->shownAmount(), 11);
  EXPECT_EQ(show->giverName(), "小林");
  // The cell of index 6 lies in the second row, so a start frame that ignored the chosen gift
  // would not match.
  EXPECT_EQ(show->startFrame(), cell(6)->convertRectTo(cell(6)->bounds(), chat->view().get()));
  // 11 gifts at 3 cost 33, and 100 - 33 = 67. The panel works this out itself: no new balance is
  // answered here.
  EXPECT_EQ(panel->fenrobiLabel->text(), "67Fenro币");
  EXPECT_EQ(panel->myFenrobi(), "67");

  // The same view plays the next gift; the chosen gift stays chosen.
  env_.advance(5);
  driver.settle();
  // Neither gift nor count is chosen again. The second send takes another 33, which also shows
  // that the count of 11 outlived the first one: 67 - 33 = 34.
  ASSERT_NO_FATAL_FAILURE(tapSend());
  ASSERT_NO_FATAL_FAILURE(answerLast("/gift/user/send", ok("1")));
  EXPECT_EQ(panel->giftShowView(), show);
  EXPECT_EQ(panel->fenrobiLabel->text(), "34Fenro币");
}

TEST_F(GiftPanelTest, FailedSendKeepsTheBalance) {
  // A send can fail in three ways, each with its own text: refused by the service, not answered,
  // or accepted with a result of "0". The last has apistatus 1, so a good status alone must not
  // lower the balance or start the show.
  struct Case {
    const char* name;
    std::optional<json> reply;
    std::string tip;
  } cases[] = {
      {"error", failed("对方不是群成员"), "对方不是群成员"},
      {"no reply", std::nullopt, "请检查网络连接是否正常"},
      {"not given", ok("0"), "赠送失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(openSingle(100, gifts(1)));
    ASSERT_NO_FATAL_FAILURE(tapGift(0));
    ASSERT_NO_FATAL_FAILURE(tapSend());
    ASSERT_NO_FATAL_FAILURE(answerLast("/gift/user/send", c.reply));
    EXPECT_TRUE(tipShows(c.tip)) << hudTexts(panel->view());
    EXPECT_EQ(panel->fenrobiLabel->text(), "100Fenro币");
    EXPECT_FALSE(panel->giftShowView());
    env_.advance(3);
    driver.settle();
  }
}

TEST_F(GiftPanelTest, ClosingAndReopeningSendsTheDefaultCount) {
  ASSERT_NO_FATAL_FAILURE(openSingle(1000, gifts(2)));
  ASSERT_NO_FATAL_FAILURE(tapGift(1));
  ASSERT_NO_FATAL_FAILURE(chooseCount("30"));
  // Closed without a send, so 30 was not remembered and the count falls back to 1. The gift itself
  // stays chosen, which is why the send after reopening needs no new choice.
  ASSERT_TRUE(driver.tap(panel->leaveView));
  EXPECT_TRUE(panel->isLeave());
  EXPECT_FALSE(panel->view()->superview()) << "the chat took the panel away";
  EXPECT_EQ(panel->giftNum(), 1);

  ASSERT_NO_FATAL_FAILURE(openPanel());
  EXPECT_FALSE(panel->isLeave());
  EXPECT_EQ(panel->numLabel->text(), "1");
  EXPECT_FALSE(panel->numBtn->isSelected()) << "the list comes back closed";
  EXPECT_FALSE(panel->packUpBtn->superview());
  EXPECT_TRUE(panel->isSendButtonEnabled()) << "the chosen gift stays";
  EXPECT_EQ(panel->giftIndex(), 1);
  EXPECT_EQ(requestsTo("/gift/all").size(), 1u) << "the catalogue is fetched once";
  ASSERT_NO_FATAL_FAILURE(tapSend());
  EXPECT_EQ(sentParams()["count"], "1");
}

TEST_F(GiftPanelTest, GroupGiftGoesToTheReceiverInTheGroup) {
  openGroup("301", 0);
  ASSERT_NO_FATAL_FAILURE(openPanel());
  ASSERT_NO_FATAL_FAILURE(answerLast("/currency/account/get", ok({{"balance", 100}})));
  ASSERT_NO_FATAL_FAILURE(answerLast("/gift/all", ok(gifts(2))));
  ASSERT_NO_FATAL_FAILURE(tapGift(0));
  ASSERT_NO_FATAL_FAILURE(tapSend());
  auto params = sentParams();
  EXPECT_EQ(params["to_uid"], "20003");
  // The group's id goes along with the receiver's, whereas a single chat leaves this field empty.
  EXPECT_EQ(params["group_id"], "301");
}

}  // namespace giving_gifts_vc_sending_test
}  // namespace parlix
