// The topic journey of two people on the local service seeded with the demo
// world. B has the weekend topic open; A finds it on the discovery tab's
// banner, likes a feed there, comments on it and answers B's comment; B pulls
// the page and sees all three; A deletes A's comment, which is gone after A's
// own pull and from the service; then A opens the past topics and one of them.
//
// One client runs at a time in this process: each person's screens stay in a
// window of their own (their phone), and the client signs in as whoever holds
// the phone before that person acts, as the phone's own client would be.
// PNGs: B's topic before; the tab's banner on its first and third topics;
// A's topic; A's like, comment and reply; B's topic after the pull; A's topic
// after the deletion; the past topics; a past topic.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Engine/Model/KRThemeItem.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Feeds/FeedCommentBar.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "discover/FoundViewController.h"
#include "discover/KRDiscoverSetup.h"
#include "discover/KRThemeViewController.h"
#include "discover/ThemeHistoryViewController.h"
#include "discover/test/DemoWorldScreenTest.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "service/ApiServer.h"
#include "service/FeedStore.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace topic_journey_e2e_test {

constexpr const char* kA = "20001";  // 小林
constexpr const char* kB = "20002";  // Mei
constexpr std::string_view kStreetWalk = "周末胡同扫街路线";
constexpr std::string_view kBsComment = "收藏了";
constexpr std::string_view kAsComment = "我也想去";
constexpr std::string_view kAsReply = "一起去拍";
// What the topic page asks for on a pull.
constexpr const char* kTopicPath = "/adstheme/theme";

// One person's phone: a navigation stack in a window of its own.
struct Phone {
  std::shared_ptr<KRNavigationController> nav;
  std::shared_ptr<ui::Window> window;
};

class TopicJourneyE2eTest : public test::DemoWorldScreenTest {
 protected:
  void registerScreens() override { installDiscoverScreens(); }
  void closeScreens() override {
    for (Phone* phone : {&phoneA, &phoneB}) {
      if (phone->window) phone->window->setRootViewController(nullptr);
      phone->window.reset();
      phone->nav.reset();
    }
    found.reset();
  }
  // Each person signs in on picking up their phone.
  bool signsInAtStart() const override { return false; }

  // The client signs in as the person picking up `phone`; the other phone is put down.
  void pickUp(Phone& phone, const std::string& account, const std::string& password, const std::string& uid) {
    if (engine_ && engine_->isAuthed()) {
      manager_.reset();
      stopClient();
      KRMsgManager::purgeSharedInstance();
      startClient();
      manager_ = KRMsgManager::shareInstancePtr();
    }
    ASSERT_NO_FATAL_FAILURE(signIn(account, password, uid));
    ASSERT_TRUE(waitTicking([&] { return manager_->msgDataBase() != nullptr; }));
    for (Phone* other : {&phoneA, &phoneB})
      if (other != &phone && other->window) other->window->setHidden(true);
    if (!phone.window) phone.window = ui::Window::make();
    phone.window->setHidden(false);
    phone.window->makeKeyAndVisible();
    driver.settle();
  }
  void show(Phone& phone, const ui::ViewControllerPtr& root) {
    phone.nav = KRNavigationController::make(root);
    phone.window->setRootViewController(phone.nav);
    driver.settle();
  }

  // Whether a picture of the shown windows is still on its way.
  static bool loadingIn(const ui::View& view) {
    if (auto picture = dynamic_cast<const ui::ImageView*>(&view); picture && KRImageLoader::shared().isLoading(*picture))
      return true;
    return std::any_of(view.subviews().begin(), view.subviews().end(), [](const auto& sub) { return loadingIn(*sub); });
  }
  // The screen as it is once its pictures came.
  void photograph(const std::string& name) {
    EXPECT_TRUE(settledUntil([&] {
      const auto windows = driver.windowsFrontToBack();
      return std::none_of(windows.begin(), windows.end(), [](const auto& w) { return loadingIn(*w); });
    })) << name;
    uitest::keepScreenshot(driver, name);
  }
  // ---- The topic page ----
  static std::shared_ptr<KRThemeViewController> topicOn(const Phone& phone) {
    return std::dynamic_pointer_cast<KRThemeViewController>(phone.nav->topViewController());
  }
  // The topic's own ten feeds followed by its groups' feeds, the pull (if any) over.
  bool fullyLoaded(const KRThemeViewController& page) const {
    return page.tempInfos.size() == 10 && page.feedInfos && page.feedInfos->size() > 10 &&
           !page.themeControl->isLoading();
  }
  // The shown comment line of `feed` whose text ends with `text`.
  std::shared_ptr<ui::View> commentLine(KRThemeViewController& page, const KRThemeViewController::FeedPtr& feed,
                                        std::string_view text) {
    auto cell = cellOf(page, feed);
    if (!cell || !feed->comments()) return nullptr;
    for (const auto& comment : FeedTimelineCell2::subarrayWithOldArray(*feed->comments()))
      if (comment->text.value_or("") == text)
        return driver.findIn(cell, FeedTimelineCell2::getCommentTextByCommentInfo(*comment));
    return nullptr;
  }
  static std::vector<std::string> commentLines(const KRFeedInfo& feed) {
    std::vector<std::string> lines;
    if (feed.comments())
      for (const auto& comment : *feed.comments()) lines.push_back(FeedTimelineCell2::getCommentTextByCommentInfo(*comment));
    return lines;
  }
  static bool likedBy(const KRFeedInfo& feed, const std::string& uid) {
    if (!feed.likes()) return false;
    return std::any_of(feed.likes()->begin(), feed.likes()->end(),
                       [&](const auto& like) { return like->userId == uid; });
  }
  // Back at the top, as a flick brings the list there, then pulled down past the refresh.
  void pull(KRThemeViewController& page) {
    page.tableView->setContentOffset({0, -page.tableView->contentInset().top});
    driver.settle();
    const ui::Point middle = uitest::UIDriver::screenCenterOf(*page.tableView);
    driver.drag({middle.x, 150}, {middle.x, 450}, 20);
    driver.settle();
  }

  Phone phoneA, phoneB;
  std::shared_ptr<FoundViewController> found;
};

TEST_F(TopicJourneyE2eTest, ALikeACommentAndAReplyReachAnotherReaderAndADeletedCommentLeavesTheService) {
  service::FeedStore store(host_->store());

  // ---- B has the weekend topic open, as a link to it opens it. ----
  ASSERT_NO_FATAL_FAILURE(pickUp(phoneB, "13800000002", "demo-pass-2", kB));
  show(phoneB, std::make_shared<ui::ViewController>());
  auto topicB = KRMsgLinkerHandler::handleDealWithHref("fenro://open_group_topic?tid=801", phoneB.nav);
  ASSERT_TRUE(topicB);
  phoneB.nav->pushViewController(topicB, false);
  auto pageB = topicOn(phoneB);
  ASSERT_TRUE(pageB) << phoneB.nav->topViewController()->className();
  ASSERT_TRUE(settledUntil([&] { return fullyLoaded(*pageB); })) << driver.dump();
  auto streetB = feedOf(*pageB, kStreetWalk);
  ASSERT_TRUE(streetB);
  EXPECT_FALSE(likedBy(*streetB, kA));
  const auto linesBefore = commentLines(*streetB);
  EXPECT_EQ(std::count(linesBefore.begin(), linesBefore.end(), "Mei: " + std::string(kBsComment)), 1);
  ASSERT_TRUE(cellOf(*pageB, streetB));
  photograph("topic_journey_b_before");

  // ---- A: the tab's three topics; the first banner page opens the topic page. ----
  ASSERT_NO_FATAL_FAILURE(pickUp(phoneA, "13800000001", "demo-pass-1", kA));
  found = std::make_shared<FoundViewController>();
  show(phoneA, discoveryTabs(found));
  ASSERT_TRUE(settledUntil([&] { return found->adsThemeArray.size() == 3; })) << "no banner from the service";
  std::vector<std::string> titles;
  for (const auto& topic : found->adsThemeArray) titles.push_back(topic->themeTitle.value_or(""));
  EXPECT_EQ(titles, (std::vector<std::string>{"周末去哪儿", "城市周末指南", "周末运动打卡"}));
  EXPECT_EQ(found->adsPageControl->numberOfPages(), 3);
  EXPECT_EQ(found->adsScrollView->subviews().size(), 5u) << "a copy of the last topic, the three, a copy of the first";
  ASSERT_TRUE(settledUntil([&] {
    return pictureLoaded(bannerPage(*found, 1)) && pictureLoaded(bannerPage(*found, 2)) &&
           pictureLoaded(bannerPage(*found, 3));
  })) << "the pictures come from the service";
  // The banner turned while the pictures came: back on the first topic, held still.
  found->stopTimer();
  found->adsScrollView->setContentOffset({found->adsScrollView->bounds().width(), 0});
  driver.settle();
  photograph("topic_journey_tab");
  found->adsScrollView->setContentOffset({3 * found->adsScrollView->bounds().width(), 0});
  photograph("topic_journey_tab_third_topic");
  found->adsScrollView->setContentOffset({found->adsScrollView->bounds().width(), 0});
  driver.settle();
  ASSERT_TRUE(tap(inside<ui::Button>(bannerPage(*found, 1)))) << driver.lastMiss();
  auto pageA = topicOn(phoneA);
  ASSERT_TRUE(pageA) << phoneA.nav->topViewController()->className();
  EXPECT_EQ(pageA->themeid, "801");
  EXPECT_FALSE(pageA->bHistory);
  ASSERT_TRUE(settledUntil([&] { return fullyLoaded(*pageA); })) << driver.dump();
  EXPECT_EQ(pageA->titleLabel->text(), "周末去哪儿");
  EXPECT_TRUE(driver.isShowing("热门户外群"));
  photograph("topic_journey_topic");

  // ---- A likes the street walk, comments on it and answers B's comment. ----
  auto street = feedOf(*pageA, kStreetWalk);
  ASSERT_TRUE(street);
  const int64_t streetId = std::stoll(street->feedId.value_or("0"));
  const int likes = street->likeCount;
  ASSERT_FALSE(street->isLiked);
  auto cell = cellOf(*pageA, street);
  ASSERT_TRUE(cell && tap(cell->likeAndCommentsBtn));
  ASSERT_TRUE(tap(pageA->likeActionBtn));
  ASSERT_TRUE(settledUntil([&] { return store.likeOf(streetId, kA).has_value(); }));
  ASSERT_TRUE(settledUntil([&] { return street->likes() && !street->likes()->empty() && street->likes()->front()->likeId; }));
  EXPECT_TRUE(street->isLiked);
  EXPECT_EQ(street->likeCount, likes + 1);

  cell = cellOf(*pageA, street);
  ASSERT_TRUE(cell && tap(cell->likeAndCommentsBtn));
  ASSERT_TRUE(tap(pageA->commentActionBtn));
  ASSERT_TRUE(driver.typeText(kAsComment));
  ASSERT_TRUE(tap(pageA->commentBar->emotionSendBtn));
  ASSERT_TRUE(settledUntil([&] { return street->comments()->back()->commentId.has_value(); }));
  EXPECT_FALSE(pageA->commentBar->isEditing()) << "the bar goes down once sent";

  ASSERT_TRUE(tap(commentLine(*pageA, street, kBsComment))) << driver.lastMiss();
  ASSERT_TRUE(pageA->replyCommentInfo);
  EXPECT_EQ(pageA->commentBar->placeHolderLabel->text(), "回复 Mei:");
  ASSERT_TRUE(driver.typeText(std::string(kAsReply) + "\n"));
  driver.settle();
  ASSERT_TRUE(settledUntil([&] { return street->comments()->back()->commentId.has_value(); }));
  EXPECT_EQ(commentLines(*street).back(), "小林: 回复 Mei: " + std::string(kAsReply));
  ASSERT_TRUE(cellOf(*pageA, street));
  photograph("topic_journey_a_acted");

  const auto stored = store.comments(streetId, {}).rows;
  auto storedBy = [&](const std::vector<service::FeedStore::Comment>& rows, std::string_view text) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& c) { return c.uid == kA && c.text == text; });
    return it == rows.end() ? std::optional<service::FeedStore::Comment>() : *it;
  };
  const auto comment = storedBy(stored, kAsComment);
  const auto reply = storedBy(stored, kAsReply);
  ASSERT_TRUE(comment && reply);
  EXPECT_EQ(comment->replyTo, 0);
  EXPECT_NE(reply->replyTo, 0) << "kept as an answer";

  // ---- B pulls the page that was open all along and sees all three. ----
  ASSERT_NO_FATAL_FAILURE(pickUp(phoneB, "13800000002", "demo-pass-2", kB));
  ASSERT_EQ(topicOn(phoneB), pageB);
  EXPECT_FALSE(likedBy(*feedOf(*pageB, kStreetWalk), kA)) << "nothing reaches the open page before the pull";
  host_->api().stall("GET", kTopicPath);  // held until the pull's loading has been seen
  pull(*pageB);
  ASSERT_TRUE(pageB->themeControl->isLoading()) << "the drag pulled";
  host_->api().release();
  ASSERT_TRUE(settledUntil([&] { return fullyLoaded(*pageB) && feedOf(*pageB, kStreetWalk) != streetB; }))
      << driver.dump();
  streetB = feedOf(*pageB, kStreetWalk);
  ASSERT_TRUE(streetB);
  EXPECT_TRUE(likedBy(*streetB, kA));
  EXPECT_EQ(streetB->likeCount, likes + 1);
  const auto linesAfter = commentLines(*streetB);
  const std::string shownComment = "小林: " + std::string(kAsComment);
  const std::string shownReply = "小林: 回复 Mei: " + std::string(kAsReply);
  EXPECT_NE(std::find(linesAfter.begin(), linesAfter.end(), shownComment), linesAfter.end());
  EXPECT_NE(std::find(linesAfter.begin(), linesAfter.end(), shownReply), linesAfter.end());
  auto cellB = cellOf(*pageB, streetB);
  ASSERT_TRUE(cellB);
  EXPECT_TRUE(driver.findIn(cellB, shownComment));
  EXPECT_TRUE(driver.findIn(cellB, shownReply));
  photograph("topic_journey_b_refreshed");

  // ---- A deletes A's comment: gone at once, from the service, and after A's pull. ----
  ASSERT_NO_FATAL_FAILURE(pickUp(phoneA, "13800000001", "demo-pass-1", kA));
  ASSERT_EQ(topicOn(phoneA), pageA);
  ASSERT_TRUE(tap(commentLine(*pageA, street, kAsComment))) << driver.lastMiss();
  ASSERT_EQ(ui::ActionSheet::visibleSheets().size(), 1u) << "an own comment offers its deletion";
  ASSERT_TRUE(driver.tapActionSheetButton("删除"));
  driver.settle();
  auto lines = commentLines(*street);
  EXPECT_EQ(std::find(lines.begin(), lines.end(), shownComment), lines.end());
  ASSERT_TRUE(settledUntil([&] { return !storedBy(store.comments(streetId, {}).rows, kAsComment); }))
      << "the service deleted it";
  EXPECT_TRUE(storedBy(store.comments(streetId, {}).rows, kAsReply)) << "the answer stays";
  host_->api().stall("GET", kTopicPath);  // held until the pull's loading has been seen
  pull(*pageA);
  ASSERT_TRUE(pageA->themeControl->isLoading()) << "the drag pulled";
  host_->api().release();
  ASSERT_TRUE(settledUntil([&] { return fullyLoaded(*pageA) && feedOf(*pageA, kStreetWalk) != street; }))
      << driver.dump();
  street = feedOf(*pageA, kStreetWalk);
  lines = commentLines(*street);
  EXPECT_EQ(std::find(lines.begin(), lines.end(), shownComment), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), shownReply), lines.end());
  EXPECT_TRUE(street->isLiked);
  ASSERT_TRUE(cellOf(*pageA, street));
  EXPECT_FALSE(driver.isShowing(shownComment));
  photograph("topic_journey_a_deleted");

  // ---- "往期专题": the past topics, and one of them opened as a past topic. ----
  ASSERT_TRUE(driver.tap(KRThemeViewController::kOldThemesTitle));
  driver.settle();
  auto history = std::dynamic_pointer_cast<ThemeHistoryViewController>(phoneA.nav->topViewController());
  ASSERT_TRUE(history) << phoneA.nav->topViewController()->className();
  ASSERT_TRUE(settledUntil([&] { return driver.isShowing("春日赏花好去处") && driver.isShowing("城市咖啡地图"); }))
      << driver.dump();
  photograph("topic_journey_past_topics");
  ASSERT_TRUE(driver.tap("春日赏花好去处"));
  driver.settle();
  auto past = topicOn(phoneA);
  ASSERT_TRUE(past) << phoneA.nav->topViewController()->className();
  EXPECT_EQ(past->themeid, "802");
  EXPECT_TRUE(past->bHistory) << "its link went through the link handler marked past";
  ASSERT_TRUE(settledUntil([&] { return past->feedInfos && past->feedInfos->size() >= 2 && past->tempInfos.size() == 2; }))
      << driver.dump();
  EXPECT_EQ(past->titleLabel->text(), "春日赏花好去处");
  EXPECT_FALSE(driver.isShowing(KRThemeViewController::kOldThemesTitle));
  EXPECT_FALSE(past->titleNavBarRightBtn);
  EXPECT_TRUE(driver.isShowing("赏花拍照"));
  photograph("topic_journey_past_topic");
}

}  // namespace topic_journey_e2e_test
}  // namespace parlix
