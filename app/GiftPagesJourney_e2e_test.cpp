// The gift pages as two people use them on the local service: A gives B
// gifts from the panel in their chat and in a group they share; B sees them
// in the chat, on my gifts (value, grid, givers) and in the records, where a
// row plays its show with the picture from the picture host; A sees them
// among the sent records. With 42 more gifts stored, B's records page in as
// 20, 40, 45 and load-more stops.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "app/test/ChatJourneyTest.h"
#include "chat/ChatMsgBaseCell.h"
#include "chat/ChatViewController.h"
#include "chat/KRChatSetup.h"
#include "chat/KRGiftMsgView.h"
#include "chat/test/MoreFunctionEntries.h"
#include "data/KRGroupsManager.h"
#include "data/test/MsgManagerTestSupport.h"
#include "gifts/GiftPageRules.h"
#include "gifts/GiftsGifShowView.h"
#include "gifts/GivingGiftsGridViewCell.h"
#include "gifts/GivingGiftsVc.h"
#include "gifts/KRGiftsSetup.h"
#include "gifts/MyGiftRecord.h"
#include "gifts/MyGiftVc.h"
#include "gifts/ReceivedGiftItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/GridView.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "service/ApiServer.h"
#include "service/CurrencyRoutes.h"
#include "service/GiftRoutes.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ui/ScrollDriver.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace gift_pages_journey_e2e_test {

using nlohmann::json;
using Records = MyGiftRecord;

constexpr const char* kAccountA = "13900000391";
constexpr const char* kUidA = "30391";
constexpr const char* kAccountB = "13900000392";
constexpr const char* kUidB = "30392";
constexpr const char* kGroupName = "周末爬山";
// The catalogue: a 3-coin flower first, a 10-coin cake second.
constexpr int kFlower = 0;
// Both are positions in the panel's gift grid, so they depend on the order in which the gifts come
// back.
constexpr int kCake = 1;
// Covers what A spends, 3 + 15 + 110 = 128, with 372 left over.
constexpr int64_t kStartBalance = 500;
// With the three gifts given by hand this makes 45 records: two pages of 20 and a last one of 5.
constexpr int kStoredGifts = 42;

// The four texts of a record row, so a whole list can be compared at once, order included.
struct RecordRow {
  std::string name;
  std::string gift;
  std::string place;
  std::string price;
  bool operator==(const RecordRow&) const = default;
};

// Holds the two people, their group and the catalogue, with helpers for the panel and for the
// records. Helpers that assert return void, so callers wrap them in ASSERT_NO_FATAL_FAILURE to
// stop as well; those that return a pointer give null on failure.
class GiftPagesJourneyTest : public test::ChatJourneyTest {
 protected:
  void SetUp() override {
    // The image cache is shared by the whole process and also lies on disk. A picture left from
    // another run would be shown without asking the picture host, so it is emptied before and
    // after.
    ui::ImageCache::shared().clearMemory();
    ui::ImageCache::shared().clearDisk();
    ASSERT_NO_FATAL_FAILURE(startJourney());
    putPerson(kAccountA, "pass-a", kUidA, {{"name", "Alice"}, {"nickname", "Alice"}});
    putPerson(kAccountB, "pass-b", kUidB, {{"name", "Bob"}, {"nickname", "Bob"}});
    auto& store = host_->store();
    // Plain 45 × 45 pictures; that size is how the test later knows them in the chat and in the
    // show. The id returned here goes into the gift's effect_meta.
    flowerPicture_ = store.storeFile(ui::Image::withColor(ui::Color::rgb255(230, 60, 90), {45, 45})->pngData(), "image/png",
                                     service::ServiceStore::FileKind::Picture);
    cakePicture_ = store.storeFile(ui::Image::withColor(ui::Color::rgb255(250, 170, 30), {45, 45})->pngData(), "image/png",
                                   service::ServiceStore::FileKind::Picture);
    // Price 3 and, for the cake, 10, both with a discount of 0, so the values expected below are
    // plain price times count.
    ASSERT_TRUE(service::putCatalogueGift(store, {{"id", "flower"}, {"name", "小花"}, {"price", "3"}, {"discount", "0"},
                                                  {"origin_price", "3"}, {"images", {{"effect_meta", flowerPicture_}}}}));
    ASSERT_TRUE(service::putCatalogueGift(store, {{"id", "cake"}, {"name", "蛋糕"}, {"price", "10"}, {"discount", "0"},
                                                  {"origin_price", "10"}, {"images", {{"effect_meta", cakePicture_}}}}));
    store.transaction([](SQLite::Database& db) { service::creditCurrency(db, kUidA, kStartBalance); });
    // B creates the group and A joins it, which makes B the receiver when A picks nobody.
    groupId_ = store.createGroup(kUidB, {{"name", kGroupName}, {"cat1", 1}});
    ASSERT_TRUE(store.addMember(groupId_, kUidA));
    installChatScreens();
    installGiftsScreens();
  }
  void TearDown() override {
    // The fixture's own hold on the panel goes first, so it does not outlive the chat it belongs
    // to.
    panel.reset();
    closeChat();
    leaveDevice();
    KRScreenFactories::resetForTesting();
    endJourney();
    ui::ImageCache::shared().clearMemory();
    ui::ImageCache::shared().clearDisk();
  }

  // Signs out and takes the joined groups with the device.
  void leaveDevice() {
    signOut();
    // The groups sit in a shared instance, so the next person to sign in would otherwise find
    // those of the last one.
    KRGroupsManager::purgeSharedInstance();
  }

  // `screen` pushed over a plain root in a key window, as a tab's stack holds it.
  void openOnStack(const ui::ViewControllerPtr& screen) {
    // An open chat has its own stack and window, which are closed before nav and window are set
    // anew.
    closeChat();
    nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    nav->pushViewController(screen, false);
    driver.settle();
  }
  template <class T>
  std::shared_ptr<T> top() const {
    // Null when the top screen is of another type.
    return std::dynamic_pointer_cast<T>(nav->topViewController());
  }

  // ---- The panel ----
  void openPanel() {
    ASSERT_TRUE(driver.tap(driver.findByAccessibilityLabel("more"))) << driver.lastMiss();
    driver.settle();
    ASSERT_TRUE(driver.tap(test::moreFunctionEntry(*chat, "礼物"))) << driver.lastMiss();
    driver.settle();
    panel = chat->givingGiftsVc;
    ASSERT_TRUE(panel);
    // Waits for the balance and both gifts, as give() needs the grid filled and a balance to
    // spend.
    ASSERT_TRUE(waitTicking([&] { return panel->myFenrobi() && panel->giftArray().size() == 2; }));
    driver.settle();
  }
  std::shared_ptr<GivingGiftsGridViewCell> panelCell(int index) {
    // Cells exist once the grid is laid out, so this comes before the lookup.
    panel->giftGridView->layoutIfNeeded();
    return std::dynamic_pointer_cast<GivingGiftsGridViewCell>(panel->giftGridView->cellForItemAtIndex(index));
  }
  // Gift (unless it is still chosen: a second tap would let it go), count
  // from the list, send; then waits until the balance shown is `left`.
  void give(int index, const std::string& count, int64_t left) {
    // A chosen gift shows as an enabled send button together with its index. Giving 1 and then 5
    // flowers, the second call skips the tap if index 0 is still chosen.
    if (!panel->isSendButtonEnabled() || panel->giftIndex() != index)
      ASSERT_TRUE(driver.tap(panelCell(index))) << driver.lastMiss();
    ASSERT_TRUE(driver.tap(panel->numBtn)) << driver.lastMiss();
    env_.advance(0.6);
    driver.settle();
    // Looked up by its text within the list, so `count` has to be one of the listed numbers.
    ASSERT_TRUE(driver.tap(driver.findIn(panel->numberTableView, count))) << driver.lastMiss();
    env_.advance(0.6);
    driver.settle();
    ASSERT_EQ(std::to_string(panel->giftNum()), count);
    ASSERT_TRUE(driver.tap(panel->sendButton)) << driver.lastMiss();
    // The label follows the service's answer, so the wait also covers the request; the service's
    // own figure is compared after it.
    ASSERT_TRUE(waitTicking([&] { return panel->fenrobiLabel->text() == std::to_string(left) + "Fenro币"; }))
        << panel->fenrobiLabel->text();
    EXPECT_EQ(service::currencyBalanceOf(host_->store(), kUidA), left);
    env_.advance(6);  // the show has ended
    driver.settle();
  }
  // Mock time ticks `ticks` times while the network answers whatever it was asked.
  void letRun(int ticks) {
    // Each round is 10 ms of real time for the sockets and 0.02 s of mock time for timers; 20
    // rounds give 0.2 s and 0.4 s.
    for (int i = 0; i < ticks; ++i) {
      env_.runUntilIdle();
      ::usleep(10000);
      env_.advance(0.02);
    }
  }
  int giftRows() const {
    // Counts gift messages alone and passes over null entries, so other rows in the chat do not
    // disturb it.
    return static_cast<int>(std::count_if(chat->allMessages.begin(), chat->allMessages.end(),
                                          [](const auto& m) { return m && m->isGiftMsg(); }));
  }
  std::shared_ptr<KRGiftMsgView> giftBubble(int row) {
    chat->tableView->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<ChatMsgBaseCell>(chat->tableView->cellForRowAtIndexPath({0, row}));
    // A row that is not laid out, or whose cell is of another kind, gives null instead of a
    // bubble.
    if (!cell) return nullptr;
    return std::dynamic_pointer_cast<KRGiftMsgView>(
        cell->msgContainerView->viewWithTag(ChatViewController::CardTags::kGiftView));
  }

  // ---- The records ----
  // My gifts as the me tab opens it, for the signed-in person.
  std::shared_ptr<MyGiftVc> openMyGifts() {
    auto page = std::dynamic_pointer_cast<MyGiftVc>(
        KRScreenFactories::make(KRScreenFactories::kMyGift, {.userInfo = engine_->userInfo()}));
    if (!page) return nullptr;
    openOnStack(page);
    // The page fills from three requests; with fewer answered, some of its parts could still be
    // empty.
    if (!waitTicking([&] { return page->apiResponseCount() == 3; })) return nullptr;
    driver.settle();
    return page;
  }
  // "礼物记录" from my gifts, its first page in.
  std::shared_ptr<Records> openRecords(size_t firstPage) {
    // Tapped by its title, so my gifts has to be the page on screen.
    if (!driver.tap(std::string(MyGiftVc::kRecordTitle))) return nullptr;
    driver.settle();
    auto records = top<Records>();
    // The first page has answered once a next page is set.
    if (!records || !waitTicking([&] { return records->receiveList()->paging().nextPage != 0; })) return nullptr;
    driver.settle();
    // A wrong number of entries gives null as well, so a caller that gets a page also knows its
    // first page had that size.
    return records->receiveGiftArray().size() == firstPage ? records : nullptr;
  }
  static std::shared_ptr<ui::TableViewCell> recordCell(const std::shared_ptr<ui::TableView>& table, int row) {
    table->layoutIfNeeded();
    return table->cellForRowAtIndexPath({0, row});
  }
  static std::string labelText(const std::shared_ptr<ui::TableViewCell>& cell, int tag) {
    auto label = cell ? std::dynamic_pointer_cast<ui::Label>(cell->contentView()->viewWithTag(tag)) : nullptr;
    return label ? label->text() : "<none>";
  }
  static std::vector<RecordRow> rowsOf(const std::shared_ptr<ui::TableView>& table, int count) {
    std::vector<RecordRow> rows;
    for (int r = 0; r < count; ++r) {
      auto cell = recordCell(table, r);
      rows.push_back({labelText(cell, Records::kNameTag), labelText(cell, Records::kGiftTextTag),
                      labelText(cell, Records::kPlaceTag), labelText(cell, Records::kPriceTag)});
    }
    return rows;
  }
  static bool showsGiftPicture(const std::shared_ptr<ui::ImageView>& view) {
    // A placeholder is an image with pixels too, so it is ruled out by name; what is left has been
    // loaded.
    return view && view->image() && view->image()->hasPixels() &&
           view->image() != ui::Image::named(GiftPageRules::kGiftPlaceholder);
  }
  size_t pictureRequests(const std::string& pictureId) {
    // The closing slash keeps an id from matching a longer one: "/pic/1/" does not match
    // "/pic/12/…".
    const std::string prefix = "/pic/" + pictureId + "/";
    size_t n = 0;
    for (const auto& r : host_->api().requests())
      if (r.path.starts_with(prefix)) ++n;
    return n;
  }
  // Drags the list up until its load-more footer runs, then waits for `entries`.
  bool loadMore(const std::shared_ptr<Records>& records, size_t entries) {
    // Drags at most 30 times and stops as soon as the footer is loading or the entries are in, so
    // that one call brings one page.
    uitest::ScrollDriver scroll(driver);
    auto footer = records->receiveList()->footer();
    for (int i = 0; i < 30 && !footer->isLoading() && records->receiveGiftArray().size() < entries; ++i)
      scroll.scrollBy(records->tableView, ui::Point{0, 600});
    // The count has to match exactly and the footer be idle, or the next call could take this load
    // for its own.
    const bool done = waitTicking([&] { return records->receiveGiftArray().size() == entries && !footer->isLoading(); });
    driver.settle();
    return done;
  }

  std::string flowerPicture_, cakePicture_, groupId_;
  // Set by openPanel() for the chat that is open; released before that chat closes.
  std::shared_ptr<GivingGiftsVc> panel;
};

// Lets the test framework print a row as text when lists differ. It has to stay in RecordRow's
// namespace to be found.
void PrintTo(const RecordRow& r, std::ostream* os) { *os << r.name << "|" << r.gift << "|" << r.place << "|" << r.price; }

TEST_F(GiftPagesJourneyTest, GiftsGivenInTheChatsShowOnTheReceiversPagesAndTheRecordsPageToTheEnd) {
  // ---- A gives: 1 and 5 flowers in the pair's chat, 11 cakes in the group. ----
  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountA, "pass-a", kUidA));
  openChat(kUidB, "Bob");
  ASSERT_NO_FATAL_FAILURE(openPanel());
  EXPECT_EQ(panel->receiverLabel()->text(), "Bob");
  // 500 − 3 = 497. The next gift costs 3 × 5 = 15, and 500 − 3 − 15 = 482, written as the total
  // spent so far.
  ASSERT_NO_FATAL_FAILURE(give(kFlower, "1", kStartBalance - 3));
  ASSERT_NO_FATAL_FAILURE(give(kFlower, "5", kStartBalance - 18));
  ASSERT_TRUE(waitTicking([&] { return giftRows() == 2; }));
  panel.reset();
  closeChat();

  // The app has to know the group, and who created it, before its chat opens. The manager takes
  // the id as a number; the chat takes it as text after a "G".
  KRGroupsManager::shareInstance().addGroupInfo(
      test::groupFromDic({{"gid", std::stoi(groupId_)}, {"name", kGroupName}, {"cat1", 1}, {"creatorId", kUidB}}));
  openChat("G" + groupId_, kGroupName);
  ASSERT_NO_FATAL_FAILURE(openPanel());
  EXPECT_EQ(panel->giftSceneType(), GivingGiftsVc::kSceneGroup);
  // Nobody chosen: the group's creator receives.
  ASSERT_TRUE(waitTicking([&] { return panel->receiverLabel()->text() == "Bob"; })) << panel->receiverLabel()->text();
  EXPECT_EQ(panel->receiverMarkID(), std::string(kUidB));
  // 10 × 11 = 110 on top of the 18 spent, so 372 is left.
  ASSERT_NO_FATAL_FAILURE(give(kCake, "11", kStartBalance - 128));
  // One, not three: the gifts to B alone belong to another conversation.
  ASSERT_TRUE(waitTicking([&] { return giftRows() == 1; }));
  panel.reset();

  // ---- A's sent records. ----
  auto mine = openMyGifts();
  ASSERT_TRUE(mine);
  // A has received nothing, so the page opens with 0 entries; her gifts are behind the other
  // segment.
  auto sentRecords = openRecords(0);
  ASSERT_TRUE(sentRecords);
  ASSERT_TRUE(driver.tap(driver.findIn(sentRecords->segmentControl, std::string(Records::kSentSegmentTitle))))
      << driver.lastMiss();
  ASSERT_TRUE(waitTicking([&] { return sentRecords->sendGiftArray().size() == 3; }));
  driver.settle();
  EXPECT_FALSE(sentRecords->sendGiftTableView->isHidden());
  const std::string groupPlace = std::string("群聊 - ") + kGroupName;
  // Newest first, the reverse of the giving. The prices are 10 × 11, 3 × 5 and 3 × 1.
  EXPECT_EQ(rowsOf(sentRecords->sendGiftTableView, 3),
            (std::vector<RecordRow>{{"Bob", "蛋糕11", groupPlace, "110Fenro币"},
                                    {"Bob", "小花5", "私聊", "15Fenro币"},
                                    {"Bob", "小花1", "私聊", "3Fenro币"}}));
  // Among the sent records the verb has a label of its own; the received ones carry it in the gift
  // text, as "送蛋糕11".
  EXPECT_EQ(labelText(recordCell(sentRecords->sendGiftTableView, 0), Records::kVerbTag), "送");
  closeChat();
  leaveDevice();

  // ---- B's chat with A: the two gift rows. ----
  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountB, "pass-b", kUidB));
  openChat(kUidA, "Alice");
  ASSERT_TRUE(waitTicking([&] { return giftRows() == 2; }));
  driver.settle();
  // Nothing but the two gifts, so rows 0 and 1 can be read as bubbles below.
  ASSERT_EQ(chat->allMessages.size(), 2u);
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    auto bubble = giftBubble(row);
    ASSERT_TRUE(bubble);
    // The chat runs oldest first, unlike the records: the single flower is row 0.
    EXPECT_EQ(bubble->giftCountLabel()->text(), row == 0 ? "1" : "5");
    EXPECT_EQ(bubble->giftUnitLabel()->text(), KRGiftMsgView::kDefaultUnit);
    // The picture comes from the picture host.
    ASSERT_TRUE(waitTicking([&] {
      driver.settle();
      // The stored picture's size shows that it has arrived in place of whatever stood there
      // before.
      auto image = bubble->giftImageView()->image();
      return image && image->size() == ui::Size{45, 45};
    }));
  }
  // Each line names the gift it came with.
  EXPECT_EQ(driver.findAll("送给@你 小花 x1").size(), 1u);
  EXPECT_EQ(driver.findAll("送给@你 小花 x5").size(), 1u);
  uitest::keepScreenshot(driver, "gift-pages-journey-chat");

  // ---- B's my gifts: value, grid, givers. ----
  auto page = openMyGifts();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->numPayLabel->text(), "128");  // 3 × 1 + 3 × 5 + 10 × 11
  ASSERT_EQ(page->giftArray.size(), 2u);
  page->giftListGridView->layoutIfNeeded();
  // Keyed by name, so the order of the grid does not count.
  std::map<std::string, std::string> grid;
  for (int i = 0; i < 2; ++i) {
    auto item = std::dynamic_pointer_cast<ReceivedGiftItem>(page->giftListGridView->cellForItemAtIndex(i));
    ASSERT_TRUE(item);
    grid[item->nameLabel()->text()] = item->countLabel()->text();
    ASSERT_TRUE(waitTicking([&] {
      driver.settle();
      return showsGiftPicture(item->pictureView());
    }));
  }
  // The same gift is summed over its sends: 1 + 5 flowers make 6.
  EXPECT_EQ(grid, (std::map<std::string, std::string>{{"小花", "6"}, {"蛋糕", "11"}}));
  // Three gifts from one person make one giver, with their values added up to 128.
  ASSERT_EQ(page->giverArray.size(), 1u);
  EXPECT_EQ(page->giverArray[0]["user"].value("id", ""), kUidA);
  EXPECT_EQ(page->giverArray[0]["prices"], 128);
  driver.settle();
  uitest::keepScreenshot(driver, "gift-pages-journey-my-gifts");

  // ---- B's received records, newest first; a row plays its show. ----
  auto records = openRecords(3);
  ASSERT_TRUE(records);
  EXPECT_EQ(rowsOf(records->tableView, 3),
            (std::vector<RecordRow>{{"Alice", "送蛋糕11", groupPlace, "110Fenro币"},
                                    {"Alice", "送小花5", "私聊", "15Fenro币"},
                                    {"Alice", "送小花1", "私聊", "3Fenro币"}}));
  // Row 0 has to have its picture before the caches are cleared, or a late request from the row
  // could be taken for one from the tap.
  ASSERT_TRUE(waitTicking([&] {
    driver.settle();
    return showsGiftPicture(std::dynamic_pointer_cast<ui::ImageView>(
        recordCell(records->tableView, 0)->contentView()->viewWithTag(Records::kGiftPictureTag)));
  }));
  // Nothing cached: the tap has the picture host asked for the cake.
  ui::ImageCache::shared().clearMemory();
  ui::ImageCache::shared().clearDisk();
  // The rows have asked for this picture before, so the count is compared with where it stands
  // now.
  const size_t cakeAsked = pictureRequests(cakePicture_);
  ASSERT_TRUE(driver.tap(recordCell(records->tableView, 0))) << driver.lastMiss();
  auto show = records->giftShowView();
  ASSERT_TRUE(show);
  // The show waits for its picture, which now has to come over the network.
  ASSERT_TRUE(waitTicking([&] { return show->isShow(); }));
  EXPECT_GT(pictureRequests(cakePicture_), cakeAsked);
  EXPECT_EQ(show->superview(), records->view());
  // The show takes amount and giver from the tapped row: 11 cakes from Alice.
  EXPECT_EQ(show->shownAmount(), 11);
  EXPECT_EQ(show->giverName(), "Alice");
  ASSERT_TRUE(show->metaImage());
  EXPECT_EQ(show->metaImage()->size(), (ui::Size{45, 45}));
  env_.advance(6);  // the show has ended
  driver.settle();

  // ---- 42 more, stored on the service: 20, 40, 45, and no more. ----
  json sends = json::array();
  // The ages run from 3600 to 3600 + 60 × 41 = 6060, one value each, so the order is settled and
  // the three gifts just given stay the newest.
  for (int i = 0; i < kStoredGifts; ++i)
    sends.push_back({{"from", kUidA}, {"to", kUidB}, {"gift", "flower"}, {"count", 1}, {"ago", 3600 + 60 * i}});
  // Written straight to the store, so A's balance and the panel play no part.
  service::seedGiftSends(host_->store(), {{"giftSends", sends}});
  ASSERT_TRUE(driver.tap("返回")) << driver.lastMiss();
  driver.settle();
  ASSERT_EQ(top<MyGiftVc>(), page);
  // The old records page had loaded its three entries already; a new one starts again at page 1.
  records = openRecords(20);
  ASSERT_TRUE(records);
  auto footer = records->receiveList()->footer();
  EXPECT_TRUE(footer->isShown());
  EXPECT_EQ(records->tableView->numberOfRowsInSection(0), 20);

  ASSERT_TRUE(loadMore(records, 40));
  EXPECT_EQ(records->tableView->numberOfRowsInSection(0), 40);
  // The second page was full and five entries remain, so loading more has to stay on.
  EXPECT_TRUE(records->receiveList()->paging().loadMoreOn);
  EXPECT_EQ(host_->api().lastRequest("/gift/user/history")->queryValue("page").value_or(""), "2");

  ASSERT_TRUE(loadMore(records, 45));
  EXPECT_EQ(records->tableView->numberOfRowsInSection(0), 45);
  // Page 3 brings 45 − 40 = 5 entries, fewer than a full 20, and that ends the paging.
  EXPECT_EQ(host_->api().lastRequest("/gift/user/history")->queryValue("page").value_or(""), "3");
  EXPECT_FALSE(records->receiveList()->paging().loadMoreOn);
  EXPECT_FALSE(footer->isShown());
  // The newest three are still A's gifts from the chats; the oldest is the last stored.
  EXPECT_EQ(records->receiveGiftArray()[0].value("size", ""), "11");
  // Index 44 is the last of the 45 and one of the seeded flowers, sent with a count of 1.
  EXPECT_EQ(records->receiveGiftArray()[44].value("size", ""), "1");

  // At the end, another drag asks for nothing.
  const size_t asked = host_->api().requestCount("/gift/user/history");
  // loadMore() would not drag here, as 45 entries are already in, so the list is scrolled
  // directly.
  uitest::ScrollDriver scroll(driver);
  for (int i = 0; i < 3; ++i) scroll.scrollBy(records->tableView, ui::Point{0, 600});
  // A request set off by the drags gets time to reach the service before the count is compared.
  letRun(20);
  driver.settle();
  EXPECT_EQ(host_->api().requestCount("/gift/user/history"), asked);
  EXPECT_EQ(records->receiveGiftArray().size(), 45u);
  // The last row is fetched through the table, which shows that the final page reached the screen
  // and not just the array.
  auto last = recordCell(records->tableView, 44);
  ASSERT_TRUE(last);
  EXPECT_EQ(labelText(last, Records::kGiftTextTag), "送小花1");
  uitest::keepScreenshot(driver, "gift-pages-journey-records-45");
}

}  // namespace gift_pages_journey_e2e_test
}  // namespace parlix
