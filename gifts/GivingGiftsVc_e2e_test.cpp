// The gift panel against the local service, used as a person uses it: open
// a chat, open its gift panel, choose a gift and a count, send. The balance
// shown and the one stored on the service go down by the price, and the gift
// message reaches the chat once.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <SQLiteCpp/SQLiteCpp.h>

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/AudioSessionManager.h"
#include "Utils/Shell/VoicemediaManager.h"
#include "chat/test/ChatServiceTest.h"
#include "chat/test/MoreFunctionEntries.h"
#include "data/KRGroupsManager.h"
#include "data/test/MsgManagerTestSupport.h"
#include "gifts/GiftsGifShowView.h"
#include "gifts/GivingGiftsGridViewCell.h"
#include "gifts/GivingGiftsVc.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "service/CurrencyRoutes.h"
#include "service/GiftRoutes.h"
#include "service/ServiceStore.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace giving_gifts_vc_e2e_test {

// Alice (A) signs in and pays, Bob (B) receives the gifts and creates both groups, and Carol (C)
// is only a further member of the groups.
constexpr const char* kAccountA = "13900000081";
constexpr const char* kUidA = "30081";
constexpr const char* kAccountB = "13900000082";
constexpr const char* kUidB = "30082";
constexpr const char* kAccountC = "13900000083";
constexpr const char* kUidC = "30083";

// Runs the panel through a signed-in client. A test opens a chat first, then openPanel fills the
// panel member that cell and chooseAndSend rely on; giftRows reads what the chat shows and
// storedBalance what the service holds, so the two sides can be checked against one another.
class GiftPanelEndToEndTest : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    VoicemediaManager::shareInstance().setMediaSwitchOn(true);
    startWithAccounts("gift-panel",
                      {{kAccountA, "pass-a", kUidA, "Alice"},
                       {kAccountB, "pass-b", kUidB, "Bob"},
                       {kAccountC, "pass-c", kUidC, "Carol"}},
                      [this](service::ServiceStore& store) {
                        store.updateUser(kUidA, {{"nickname", "Alice"}});
                        store.updateUser(kUidB, {{"nickname", "Bob"}});
                        store.updateUser(kUidC, {{"nickname", "Carol"}});
                        const ui::Color colours[] = {ui::Color::rgb255(230, 60, 90), ui::Color::rgb255(250, 170, 30),
                                                     ui::Color::rgb255(60, 150, 230)};
                        const char* names[] = {"玫瑰", "蛋糕", "钻戒"};
                        // Prices are text, and the tests' sums rest on them: five of the first
                        // cost 15, five of the second 250, and the third is free, marked as
                        // discounted from 5.
                        const char* prices[] = {"3", "50", "0"};
                        for (int i = 0; i < 3; ++i) {
                          // The picture goes into the service's file store first, because the gift
                          // carries only the returned reference, under images.effect_meta.
                          const std::string meta =
                              store.storeFile(ui::Image::withColor(colours[i], ui::Size{45, 45})->pngData(), "image/png",
                                              service::ServiceStore::FileKind::Picture);
                          nlohmann::json gift = {{"id", "gift" + std::to_string(i + 1)},
                                                 {"name", names[i]},
                                                 {"price", prices[i]},
                                                 {"discount", i == 2 ? "1" : "0"},
                                                 {"origin_price", "5"},
                                                 {"images", {{"effect_meta", meta}}}};
                          ASSERT_TRUE(service::putCatalogueGift(store, gift));
                        }
                        // Only Alice gets money, and 100 is the starting point of every balance
                        // these tests expect.
                        store.transaction([](SQLite::Database& db) { service::creditCurrency(db, kUidA, 100); });
                        // Bob creates both groups, so he is the expected receiver in each. They
                        // differ in name and in cat1, 1 for the joined group and 0 for the
                        // temporary one.
                        groupId_ = store.createGroup(kUidB, {{"name", "周末爬山"}, {"cat1", 1}});
                        tempGroupId_ = store.createGroup(kUidB, {{"name", ""}, {"cat1", 0}});
                        for (const auto& gid : {groupId_, tempGroupId_}) {
                          ASSERT_TRUE(store.addMember(gid, kUidA));
                          ASSERT_TRUE(store.addMember(gid, kUidC));
                        }
                      });
    // A failed ASSERT inside the seeding callback leaves only that callback, so the failure has to
    // be looked for here before signing in.
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(signIn(kAccountA, "pass-a", kUidA));
    // Sign-in alone is not enough: the message database has to be there before a test opens a
    // chat.
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  }
  void TearDown() override {
    // Lets go of the panel while the base fixture's client and service still stand.
    panel.reset();
    ChatServiceTest::TearDown();
    VoicemediaManager::purgeSharedInstance();
    AudioSessionManager::purgeSharedInstance();
    // Both caches are emptied so that the next test has to fetch its pictures again instead of
    // finding the ones loaded here.
    ui::ImageCache::shared().clearMemory();
    ui::ImageCache::shared().clearDisk();
  }

  // More functions, then the gift entry; waits for the balance and the catalogue.
  void openPanel() {
    ASSERT_TRUE(driver.tap(driver.findByAccessibilityLabel("more")));
    ASSERT_TRUE(driver.tap(test::moreFunctionEntry(*chat, "礼物")));
    panel = chat->givingGiftsVc;
    ASSERT_TRUE(panel);
    // The balance and the catalogue are waited for together; three is the number of gifts SetUp
    // stores, so a test with another catalogue cannot use this helper.
    ASSERT_TRUE(waitTicking([&] { return panel->myFenrobi() && panel->giftArray().size() == 3; }));
    // The cells' pictures come from the service too.
    ASSERT_TRUE(waitTicking([&] {
      // Settling within the condition lets newly arrived pictures reach the cells before they are
      // looked at.
      driver.settle();
      for (int i = 0; i < 3; ++i) {
        auto c = cell(i);
        if (!c || c->iconImage->image() == ui::Image::named(GivingGiftsGridViewCell::kPlaceholderPicture)) return false;
      }
      return true;
    }));
    driver.settle();
  }
  std::shared_ptr<GivingGiftsGridViewCell> cell(int index) {
    // The layout has to be up to date before a cell is asked for. The result is null when the grid
    // has no cell at the index, which the waiting loops count as not ready.
    panel->giftGridView->layoutIfNeeded();
    return std::dynamic_pointer_cast<GivingGiftsGridViewCell>(panel->giftGridView->cellForItemAtIndex(index));
  }
  // The order matters: the gift is chosen first, then the number button brings up the table in
  // which the count is found by its text. So count has to match a row of that table, as "1", "5"
  // and "11" do.
  void chooseAndSend(int index, const std::string& count) {
    ASSERT_TRUE(driver.tap(cell(index)));
    ASSERT_TRUE(driver.tap(panel->numBtn));
    ASSERT_TRUE(driver.tap(driver.findIn(panel->numberTableView, count)));
    ASSERT_TRUE(driver.tap(panel->sendButton));
  }
  int giftRows() const {
    return static_cast<int>(std::count_if(chat->allMessages.begin(), chat->allMessages.end(),
                                          [](const auto& m) { return m && m->isGiftMsg(); }));
  }
  // Reads the service's store directly, so it does not depend on what the panel's label says.
  int64_t storedBalance() { return service::currencyBalanceOf(host_->store(), kUidA); }

  std::string groupId_, tempGroupId_;
  std::shared_ptr<GivingGiftsVc> panel;
};

TEST_F(GiftPanelEndToEndTest, SingleChatGiftIsPaidShownAndArrivesOnce) {
  openChat(kUidB, std::string("Bob"));
  ASSERT_NO_FATAL_FAILURE(openPanel());
  EXPECT_EQ(panel->fenrobiLabel->text(), "100Fenro币");
  EXPECT_EQ(panel->receiverLabel()->text(), "Bob");
  uitest::keepScreenshot(driver, "gift_panel_catalogue");

  ASSERT_NO_FATAL_FAILURE(chooseAndSend(0, "5"));
  // Five at 3 is 15, and 100 less 15 leaves 85. The label changes once the service has answered,
  // hence the wait.
  ASSERT_TRUE(waitTicking([&] { return panel->fenrobiLabel->text() == "85Fenro币"; }));
  EXPECT_EQ(storedBalance(), 85);
  // The show is checked before the clock is moved on, while it is still running.
  auto show = panel->giftShowView();
  ASSERT_TRUE(show);
  EXPECT_TRUE(show->isShow());
  EXPECT_EQ(show->giftNum(), 5);
  EXPECT_EQ(show->giverName(), "Alice");

  ASSERT_TRUE(waitTicking([&] { return giftRows() >= 1; }));
  driver.settle();
  uitest::keepScreenshot(driver, "gift_panel_after_send");
  // A little more time gives a second copy of the message the chance to turn up before the rows
  // are counted.
  tickFor(0.02);
  EXPECT_EQ(giftRows(), 1) << "the service's message only, once";

  // Fifty at 5 is beyond 85: the panel refuses before asking the service.
  env_.advance(6);  // every show has ended by then
  driver.settle();
  // Five at 50 is 250; with 85 in hand 165 is lacking, which is the sum the alert has to name.
  ASSERT_NO_FATAL_FAILURE(chooseAndSend(1, "5"));
  ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
  EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->title(), "您的Fenro币不足，还需要165Fenro币\n请充值后购买礼物");
  uitest::keepScreenshot(driver, "gift_panel_short_balance_alert");
  // Cancelling has to leave both the stored balance and the chat as they were.
  ASSERT_TRUE(driver.tapAlertButton("取消"));
  tickFor(0.02);
  EXPECT_EQ(storedBalance(), 85);
  EXPECT_EQ(giftRows(), 1);
}

// The demo world's catalogue, as scripts/run seeds it: every gift shows its
// own drawing in the panel, and the one sent shows it in the chat's bubble.
TEST_F(GiftPanelEndToEndTest, TheDemoWorldsGiftsShowTheirOwnPictures) {
  auto& store = host_->store();
  // The three gifts from SetUp are removed so that the first five cells belong to the demo
  // catalogue.
  store.with([](SQLite::Database& db) { db.exec("DELETE FROM gift_catalogue"); });
  const std::string dir = PARLIX_SOURCE_DIR "/service";
  auto world = base::json::parse(base::file::readString(dir + "/demo-world.json").value_or(""));
  ASSERT_TRUE(world);
  service::seedGifts(store, *world, dir);
  openChat(kUidB, std::string("Bob"));
  // The panel is opened by hand because openPanel waits for exactly three gifts and this catalogue
  // has at least five.
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityLabel("more")));
  ASSERT_TRUE(driver.tap(test::moreFunctionEntry(*chat, "礼物")));
  panel = chat->givingGiftsVc;
  ASSERT_TRUE(panel);
  ASSERT_TRUE(waitTicking([&] { return panel->myFenrobi() && panel->giftArray().size() >= 5; }));
  const auto placeholder = ui::Image::named(GivingGiftsGridViewCell::kPlaceholderPicture);
  ASSERT_TRUE(waitTicking([&] {
    driver.settle();
    for (int i = 0; i < 5; ++i) {
      auto c = cell(i);
      // A cell without a picture counts as unfinished too, which also makes the dereference in the
      // loop below valid.
      if (!c || !c->iconImage->image() || c->iconImage->image() == placeholder) return false;
    }
    return true;
  }));
  driver.settle();
  // Each a picture of its own, none of them a person's.
  std::set<std::string> pictures;
  // The encoded bytes go into a set, so two gifts with the same picture would leave four entries
  // instead of five.
  for (int i = 0; i < 5; ++i) {
    const base::Data png = cell(i)->iconImage->image()->pngData();
    pictures.insert(std::string(png.begin(), png.end()));
  }
  EXPECT_EQ(pictures.size(), 5u);
  uitest::keepScreenshot(driver, "gift_panel_demo_catalogue");

  ASSERT_NO_FATAL_FAILURE(chooseAndSend(0, "1"));
  ASSERT_TRUE(waitTicking([&] { return giftRows() >= 1; }));
  env_.advance(6);  // the show has ended
  tickFor(0.4);
  driver.settle();
  uitest::keepScreenshot(driver, "gift_bubble_demo_rose");
}

// A joined group names its creator; a temporary group's creator is asked of
// the service by the panel itself.
TEST_F(GiftPanelEndToEndTest, GroupChatGiftGoesToTheCreatorInTheGroup) {
  struct Case {
    const char* name;
    bool temporary;
    int scene;
  } cases[] = {{"joined group", false, GivingGiftsVc::kSceneGroup},
               {"temporary group", true, GivingGiftsVc::kSceneTempGroup}};
  // Carried over from one case to the next, since the same account pays in both: 100, then 67,
  // then 34.
  int64_t balance = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string gid = c.temporary ? tempGroupId_ : groupId_;
    // Only the joined group is made known to the client, creator included. The id is converted
    // with stoi, so it has to be numeric.
    if (!c.temporary)
      KRGroupsManager::shareInstance().addGroupInfo(test::groupFromDic(
          {{"gid", std::stoi(gid)}, {"name", "周末爬山"}, {"cat1", 1}, {"creatorId", kUidB}}));
    // The chat's id is the group's id with a G in front, while the panel is expected to report the
    // bare group id.
    openChat("G" + gid, std::nullopt);
    ASSERT_NO_FATAL_FAILURE(openPanel());
    EXPECT_EQ(panel->giftSceneType(), c.scene);
    // The creator's id and name are waited for separately, as the label may follow later than the
    // id.
    ASSERT_TRUE(waitTicking([&] { return panel->receiverMarkID() == std::string(kUidB); }));
    ASSERT_TRUE(waitTicking([&] { return panel->receiverLabel()->text() == "Bob"; }))
        << panel->receiverLabel()->text();
    EXPECT_EQ(panel->receiverGroupID(), gid);
    driver.settle();
    if (!c.temporary) uitest::keepScreenshot(driver, "gift_panel_group");

    ASSERT_NO_FATAL_FAILURE(chooseAndSend(0, "11"));
    // Eleven at 3.
    balance -= 33;
    ASSERT_TRUE(waitTicking([&] { return panel->fenrobiLabel->text() == std::to_string(balance) + "Fenro币"; }));
    EXPECT_EQ(storedBalance(), balance);
    ASSERT_TRUE(waitTicking([&] { return giftRows() >= 1; }));
    tickFor(0.02);
    EXPECT_EQ(giftRows(), 1);

    // A free gift goes whatever the balance.
    env_.advance(6);  // every show has ended by then
    driver.settle();
    ASSERT_NO_FATAL_FAILURE(chooseAndSend(2, "1"));
    // One paid and one free message, counted in this chat alone.
    ASSERT_TRUE(waitTicking([&] { return giftRows() == 2; }));
    EXPECT_EQ(storedBalance(), balance);
    EXPECT_EQ(panel->fenrobiLabel->text(), std::to_string(balance) + "Fenro币");
    // The test's hold on the panel ends before its chat closes; the next round takes the panel of
    // a newly opened chat.
    panel.reset();
    closeChat();
  }
}

}  // namespace giving_gifts_vc_e2e_test
}  // namespace parlix
