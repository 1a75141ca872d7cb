// The gift records and the givers' ranking against the local service: the
// pictures come from its picture host over real HTTP. A row whose gift
// picture is not cached plays its show once the picture has downloaded, and
// not at all when the download fails; the ranking shows the givers' avatars.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "chat/test/ChatServiceTest.h"
#include "gifts/GiftsGifShowView.h"
#include "gifts/GiverListVc.h"
#include "gifts/MyGiftRecord.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "service/ApiServer.h"
#include "service/ServiceStore.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace gift_records_e2e_test {

using nlohmann::json;
using service::ApiServer;

constexpr const char* kAccount = "13900000091";
constexpr const char* kUid = "30091";

// Gives each test a signed-in account, empty picture caches and three pictures already stored on
// the service, whose ids wait in metas_.
class GiftRecordsEndToEndTest : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    // Both caches are emptied before the service starts, since a picture left by an earlier test
    // could fill a row without any download.
    ui::ImageCache::shared().clearMemory();
    ui::ImageCache::shared().clearDisk();
    startWithAccounts("gift-records", {{kAccount, "pass-a", kUid, "Alice"}}, [this](service::ServiceStore& store) {
      store.updateUser(kUid, {{"nickname", "Alice"}});
      // Three plain colours, each stored as a 45 by 45 PNG. The ranking test recognises a loaded
      // avatar by that size, so the two must change together.
      const ui::Color colours[] = {ui::Color::rgb255(230, 60, 90), ui::Color::rgb255(250, 170, 30),
                                   ui::Color::rgb255(60, 150, 230)};
      for (const auto& colour : colours)
        metas_.push_back(store.storeFile(ui::Image::withColor(colour, ui::Size{45, 45})->pngData(), "image/png",
                                         service::ServiceStore::FileKind::Avatar));
    });
    // A fatal assertion inside startWithAccounts returns only from that helper; without this check
    // SetUp would go on to sign in after a failed start.
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(signIn(kAccount, "pass-a", kUid));
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  }
  void TearDown() override {
    ChatServiceTest::TearDown();
    ui::ImageCache::shared().clearMemory();
    ui::ImageCache::shared().clearDisk();
  }

  // Record i takes its ids and names from its number: record 2 is gift g2 from user 30102. It
  // alone has a lower real price (24 against 30) and an ext given as JSON text; the others carry
  // ext as an object, so both forms reach the screen.
  json record(int i, const std::string& meta, const std::string& size) {
    const std::string n = std::to_string(i);
    return {{"gift", {{"id", "g" + n}, {"name", i == 2 ? "蛋糕" : "玫瑰"}, {"images", {{"effect_meta", meta}}}}},
            {"user", {{"id", std::to_string(30100 + i)}, {"nickname", "朋友" + n}}},
            {"size", size},
            {"send_time", "2026-03-05 14-07-09"},
            {"real_price", i == 2 ? "24" : "3"},
            {"origin_price", i == 2 ? "30" : "3"},
            {"ext", i == 2 ? json(R"({"scene":"群聊","gname":"周末爬山"})") : json({{"scene", "私聊"}})}};
  }
  // Lays the table out before asking, so that rows from data that has just arrived can have their
  // cells.
  std::shared_ptr<ui::TableViewCell> row(const std::shared_ptr<ui::TableView>& table, int r) {
    table->layoutIfNeeded();
    return table->cellForRowAtIndexPath({0, r});
  }
  std::vector<std::string> metas_;
};

TEST_F(GiftRecordsEndToEndTest, RowTapPlaysAfterTheDownloadAndNeverWhenItFails) {
  // The counts 5, 11 and 30 travel as text. The third record names a picture that SetUp never
  // stored.
  const json received = json::array({record(1, metas_[0], "5"), record(2, metas_[1], "11"),
                                      record(3, "no-such-picture", "30")});
  host_->api().setHandler("GET", "/gift/user/history", [&](const service::ApiRequest& request) {
    // One path serves both lists, told apart by the class query. The sent list stays empty, so the
    // three records can only arrive as received gifts.
    const bool sent = request.queryValue("class").value_or("") == "send";
    return service::ApiReply{200, ApiServer::success({{"data", sent ? json::array() : received}}).dump(),
                             "application/json"};
  });
  auto screen = MyGiftRecord::make();
  showOnStack(screen);
  ASSERT_TRUE(waitTicking([&] { return screen->receiveGiftArray().size() == 3; }));
  // The rows' pictures load from the picture host.
  ASSERT_TRUE(waitTicking([&] {
    // The cell is looked up anew on each poll, because a reload may put another one in the row.
    auto picture = std::dynamic_pointer_cast<ui::ImageView>(
        row(screen->tableView, 0)->contentView()->viewWithTag(MyGiftRecord::kGiftPictureTag));
    return picture && picture->image() && picture->image()->hasPixels() &&
           picture->image() != ui::Image::named("s_n_feed_img_small");
  }));
  driver.settle();
  uitest::keepScreenshot(driver, "gift_records_live");

  // Its picture is nowhere: nothing plays.
  ui::ImageCache::shared().clearMemory();
  ui::ImageCache::shared().clearDisk();
  ASSERT_TRUE(driver.tap(row(screen->tableView, 2)));
  // An absence can't be waited for, so the failing download gets a second of ticks before the
  // checks.
  tickFor(1);
  auto show = screen->giftShowView();
  ASSERT_TRUE(show);
  EXPECT_FALSE(show->isShow());
  EXPECT_FALSE(show->superview());

  // Not cached: the show plays once the picture is there.
  ASSERT_TRUE(driver.tap(row(screen->tableView, 1)));
  // Polls the view taken after the failed tap, so this passes only if the screen plays on that
  // same view.
  ASSERT_TRUE(waitTicking([&] { return show->isShow(); }));
  EXPECT_EQ(show->shownAmount(), 11);
  EXPECT_EQ(show->giverName(), "朋友2");
  EXPECT_EQ(show->superview(), screen->view());
  ASSERT_TRUE(show->metaImage());
  EXPECT_TRUE(show->metaImage()->hasPixels());
  // By 1.5 s the pause and the gathering of the eleven (0.5 + 0.8 = 1.3 s) are over, and a single
  // picture is left for the screenshot.
  env_.advance(1.5);
  driver.settle();
  uitest::keepScreenshot(driver, "gift_records_live_show");
}

TEST_F(GiftRecordsEndToEndTest, RankingShowsTheGiversAvatars) {
  json data = json::array();
  const char* names[] = {"第一名", "第二名", "第三名"};
  // Prices fall 900, 600, 300 in list order. The entries share one user id, so only avatar,
  // nickname and price tell the rows apart.
  for (int i = 0; i < 3; ++i)
    data.push_back({{"user", {{"id", kUid}, {"avatar", metas_[size_t(i)]}, {"nickname", names[i]}}},
                    {"prices", std::to_string(900 - 300 * i)}});
  // Set before the screen appears, so that its first request already finds this reply.
  host_->api().setReply("GET", "/gift/user/send_users", ApiServer::success({{"data", data}}));
  auto screen = GiverListVc::make();
  showOnStack(screen);
  ASSERT_TRUE(waitTicking([&] { return screen->giversArray().size() == 3; }));
  ASSERT_TRUE(waitTicking([&] {
    for (int r = 0; r < 3; ++r) {
      auto avatar = std::dynamic_pointer_cast<ui::ImageView>(
          row(screen->tableView, r)->contentView()->viewWithTag(GiverListVc::kAvatarTag));
      if (!avatar || !avatar->image() || avatar->image()->size() != ui::Size{45, 45}) return false;
    }
    return true;
  }));
  driver.settle();
  EXPECT_EQ(host_->api().lastRequest("/gift/user/send_users")->queryValue("count").value_or(""), "20");
  uitest::keepScreenshot(driver, "givers_ranking_live");
}

}  // namespace gift_records_e2e_test
}  // namespace parlix
