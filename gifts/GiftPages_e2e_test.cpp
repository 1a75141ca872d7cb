// The my-gifts page and the received-gifts grid against the local service:
// opened as the application opens them (the factories registered at launch),
// the service's replies and pictures over real HTTP, a tap from one page to
// the other and the pages of the grid.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "Utils/Common/KRScreenFactories.h"
#include "chat/test/ChatServiceTest.h"
#include "gifts/GiftListVc.h"
#include "gifts/GiftPageRules.h"
#include "gifts/KRGiftsSetup.h"
#include "gifts/MyGiftVc.h"
#include "gifts/ReceivedGiftItem.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PullToRefreshView.h"
#include "service/ApiServer.h"
#include "service/ServiceStore.h"
#include "testing/ui/ScrollDriver.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace gift_pages_e2e_test {

using nlohmann::json;

constexpr const char* kAccount = "13900000191";
constexpr const char* kUid = "30191";
// One full page of 20 and a short one of 3, so the second page is the one that ends the list.
constexpr int kReceivedKinds = 23;

// Signs in against the local service, which answers rank and givers with fixed replies and pages
// the received gifts for real.
class GiftPagesEndToEndTest : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    startWithAccounts("gift-pages", {{kAccount, "pass-a", kUid, "阿明"}}, [this](service::ServiceStore& store) {
      // A real picture is stored and its id goes into each gift's "effect_meta", so the pages
      // fetch it over HTTP like any other gift picture.
      pictureId_ = store.storeFile(ui::Image::withColor(ui::Color::rgb255(230, 60, 90), ui::Size{40, 40})->pngData(),
                                   "image/png", service::ServiceStore::FileKind::Picture);
    });
    // A fatal failure inside a helper returns from that helper only, so it is checked here before
    // going on to sign in.
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(signIn(kAccount, "pass-a", kUid));
    // Registers the screen factories, which must be done before the test asks for the my-gifts
    // page.
    installGiftsScreens();
    auto& api = host_->api();
    api.setReply("GET", "/gift/user/rank", {{"apistatus", 1}, {"result", {{"receive_prices", "66"}}}});
    // The giver's avatar id contains a step up the folders, so the page has to refuse it and keep
    // the placeholder.
    api.setReply("GET", "/gift/user/send_users",
                 {{"apistatus", 1},
                  {"result", {{"data", json::array({{{"user", {{"id", "30192"}, {"avatar", "../x"}, {"nickname", "乙"}}},
                                                     {"prices", "50"}}})}}}});
    // The received gifts, paged by the request's page and count.
    api.setHandler("GET", "/gift/user/info", [this](const service::ApiRequest& r) {
      const int page = std::stoi(r.param("page").value_or("1"));
      const int count = std::stoi(r.param("count").value_or("20"));
      {
        // The service's handler writes this list while the test reads it, possibly from another
        // thread, so both sides take the mutex.
        std::lock_guard lock(mutex_);
        asked_.push_back(r.param("uid").value_or("") + ":" + std::to_string(page) + ":" + std::to_string(count));
      }
      json data = json::array();
      // Page 2 of 20 runs from 21 to min(40, 23), which gives 3 gifts; page 3 would start at 41
      // and give none.
      for (int i = (page - 1) * count + 1; i <= std::min(page * count, kReceivedKinds); ++i)
        data.push_back({{"gift", {{"id", std::to_string(i)}, {"name", "花" + std::to_string(i)},
                                  {"images", {{"effect_meta", pictureId_}}}}},
                        {"received_count", i}});
      service::ApiReply reply;
      reply.body = json({{"apistatus", 1}, {"result", {{"data", data}}}}).dump();
      return reply;
    });
  }
  void TearDown() override {
    ChatServiceTest::TearDown();
    // Both caches are emptied, so a later test cannot find this test's pictures there without
    // asking the service.
    ui::ImageCache::shared().clearMemory();
    ui::ImageCache::shared().clearDisk();
  }
  // Returns a copy made under the lock, so the caller can compare it while further requests come
  // in.
  std::vector<std::string> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  // The placeholder is an image too, so having an image is not enough: it must be a different one.
  static bool showsPicture(const std::shared_ptr<ui::ImageView>& view) {
    return view && view->image() && view->image() != ui::Image::named(GiftPageRules::kGiftPlaceholder);
  }

  std::string pictureId_;
  std::mutex mutex_;
  std::vector<std::string> asked_;
};

TEST_F(GiftPagesEndToEndTest, MyGiftsShowsWhatTheServiceSaysAndOpensTheWholeGrid) {
  auto page = std::dynamic_pointer_cast<MyGiftVc>(
      KRScreenFactories::make(KRScreenFactories::kMyGift, {.userInfo = engine_->userInfo()}));
  ASSERT_TRUE(page) << "the real page is registered";
  showOnStack(page);
  // One response for each of the three addresses set up above: rank, givers and received gifts.
  ASSERT_TRUE(waitTicking([&] { return page->apiResponseCount() == 3; }));
  driver.settle();
  // The entries read uid:page:count. The my-gifts page sends no uid and asks for 8 gifts, so the
  // first part is empty.
  EXPECT_EQ(asked(), std::vector<std::string>{":1:8"});
  EXPECT_EQ(page->numPayLabel->text(), "66");
  EXPECT_EQ(page->giftArray.size(), 8u);
  ASSERT_EQ(page->giverArray.size(), 1u);
  // The picture comes from the service, made still.
  page->giftListGridView->layoutIfNeeded();
  auto item = std::dynamic_pointer_cast<ReceivedGiftItem>(page->giftListGridView->cellForItemAtIndex(0));
  ASSERT_TRUE(item);
  // The picture arrives over HTTP after the item was built, so the view is looked at again on each
  // round until the placeholder is gone.
  ASSERT_TRUE(waitTicking([&] {
    driver.settle();
    return showsPicture(item->pictureView());
  }));
  // An animated image would list its frames here; a still one has none.
  EXPECT_TRUE(item->pictureView()->image()->images().empty());
  // The giver's avatar id is not a plain name: the placeholder, nothing asked.
  page->giverGridView->layoutIfNeeded();
  auto giver = std::dynamic_pointer_cast<ui::ImageView>(page->giverGridView->cellForItemAtIndex(0)->viewWithTag(101));
  ASSERT_TRUE(giver);
  EXPECT_EQ(giver->image(), ui::Image::named(GiftPageRules::kAvatarPlaceholder));
  uitest::keepScreenshot(driver, "gift_pages_e2e_my_gifts");

  ASSERT_TRUE(driver.tap(item));
  auto list = std::dynamic_pointer_cast<GiftListVc>(nav->topViewController());
  ASSERT_TRUE(list) << nav->topViewController()->className();
  EXPECT_EQ(list->title(), "我收到的礼物");
  ASSERT_TRUE(waitTicking([&] { return list->list()->entries().size() == 20; }));
  driver.settle();
  // Unlike the my-gifts page, the grid names the user and asks for twenty.
  EXPECT_EQ(asked().back(), std::string(kUid) + ":1:20");

  uitest::ScrollDriver scroll(driver);
  // Scrolls until the footer starts on page 2; the limit keeps a footer that never starts from
  // hanging the test.
  for (int i = 0; i < 20 && !list->list()->footer()->isLoading(); ++i) scroll.scrollBy(list->gridView, ui::Point{0, 300});
  ASSERT_TRUE(waitTicking([&] { return list->list()->entries().size() == kReceivedKinds; }));
  driver.settle();
  EXPECT_EQ(asked().back(), std::string(kUid) + ":2:20");
  // 3 entries are fewer than a full page, so load-more is off.
  EXPECT_FALSE(list->list()->footer()->isShown());
  list->gridView->layoutIfNeeded();
  auto last = std::dynamic_pointer_cast<ReceivedGiftItem>(list->gridView->cellForItemAtIndex(kReceivedKinds - 1));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->nameLabel()->text(), "花23");
  // The service uses the same number for name and count, so 23 in both labels shows that the last
  // item was filled from the last entry.
  EXPECT_EQ(last->countLabel()->text(), "23");
  ASSERT_TRUE(waitTicking([&] {
    driver.settle();
    return showsPicture(last->pictureView());
  }));
  uitest::keepScreenshot(driver, "gift_pages_e2e_list_end");
}

}  // namespace gift_pages_e2e_test
}  // namespace parlix
