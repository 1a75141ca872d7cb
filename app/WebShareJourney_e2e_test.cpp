// Sharing a web page on the local service with the demo world: 小林 opens a
// stored link page in the in-app web page, taps "分享", picks Mei among the
// recent chats, writes a comment and confirms; Mei's chat then holds the
// shared page with the service's picture, link and description, and the
// comment after it. 小林 shares the same page into the hiking group, whose
// feed then holds it as a link post.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Shell/KRRootSelectorViewController.h"
#include "Utils/Shell/KRSDKShareView.h"
#include "app/test/ChatJourneyTest.h"
#include "chat/KRChatSetup.h"
#include "data/KRGroupsManager.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/FeedStore.h"
#include "service/Gateway.h"
#include "service/LinkPages.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ui/Screenshots.h"
#include "web/KRCommonWebVc.h"
#include "web/KRWebSetup.h"
#include "web/KRWebShareFlow.h"

namespace parlix {
namespace web_share_journey_e2e_test {

using nlohmann::json;

// The demo world's first two accounts, their chat and the hiking group 小林 owns.
constexpr const char* kAccountA = "13800000001";
constexpr const char* kUidA = "20001";
constexpr const char* kAccountB = "13800000002";
constexpr const char* kUidB = "20002";
constexpr const char* kNameA = "小林";
constexpr const char* kNameB = "Mei";
constexpr const char* kHikingGroup = "300001";
constexpr const char* kHikingGroupName = "周末爬山群";
constexpr const char* kPage = "http://travel.example.com/huangshan-sunrise";

class WebShareJourneyTest : public test::ChatJourneyTest {
 protected:
  void SetUp() override {
    service::ServiceHostOptions options;
    base::Error error;
    ASSERT_TRUE(service::ServiceHost::readWorld(PARLIX_SERVICE_DEMO_WORLD, options, &error)) << error.description;
    ASSERT_NO_FATAL_FAILURE(startJourney(std::move(options)));
    installWebScreens();
    installChatScreens();
  }
  void TearDown() override {
    page.reset();
    closeChat();
    signOut();
    KRScreenFactories::resetForTesting();
    endJourney();
    // The device's group list goes with its person.
    KRGroupsManager::purgeSharedInstance();
  }

  // What "/proxy/fetch" tells of the page: the fields a share carries.
  json pageInformation() {
    const auto stored = service::LinkPages::page(host_->store(), kPage);
    EXPECT_TRUE(stored);
    json info = json::object();
    if (!stored) return info;
    if (stored->img) info["img"] = *stored->img;
    if (stored->href) info["href"] = *stored->href;
    if (stored->desc) info["desc"] = *stored->desc;
    return info;
  }

  // The in-app web page as a link opens it, pushed over a plain root.
  void openPage() {
    KRScreenFactories::CommonWebArgs args;
    args.address = kPage;
    args.availableActions = 15;
    page = std::dynamic_pointer_cast<KRCommonWebVc>(KRScreenFactories::make(KRScreenFactories::kCommonWeb, args));
    ASSERT_TRUE(page);
    nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    nav->pushViewController(page, false);
    driver.settle();
    ASSERT_TRUE(waitTicking([&] {
      driver.settle();
      auto share = driver.find<ui::Button>(KRCommonWebVc::kShareTitle);
      return !page->mainWebView()->isLoading() && share && share->isEnabled();
    })) << "the page loads and its share button wakes";
    ASSERT_TRUE(waitTicking([&] { return engine_->isAuthed(); })) << "the sending buttons need the connection";
  }

  // "分享", the sheet's button `tag`, and in the chooser the recent chat named `name`.
  void chooseFromSheet(int tag, const std::string& name, const std::string& screenshot) {
    ASSERT_TRUE(driver.tap(driver.find<ui::Button>(KRCommonWebVc::kShareTitle)));
    driver.settle();
    auto sheet = page->shareFlow()->shareSheet();
    ASSERT_TRUE(sheet) << "portrait: the barcode sheet";
    auto button = sheet->sheetShareView->viewWithTag(tag);
    ASSERT_TRUE(button);
    ASSERT_TRUE(driver.tap(button)) << driver.lastMiss();
    driver.settle();
    auto selector = std::dynamic_pointer_cast<KRRootSelectorViewController>(nav->presentedViewController());
    ASSERT_TRUE(selector);
    ASSERT_TRUE(waitTicking([&] {
      driver.settle();
      return driver.isShowing(name);
    })) << name << " among the recent chats:\n" << driver.dump();
    uitest::keepScreenshot(driver, screenshot);
    ASSERT_TRUE(driver.tap(name)) << driver.lastMiss();
    ASSERT_TRUE(waitTicking([&] {
      driver.settle();
      return !nav->presentedViewController() && page->shareFlow()->sharePanel();
    })) << "the chooser closes and the confirm panel opens";
  }

  // Types the comment on the confirm panel, confirms and waits for "已分享".
  void confirm(const std::string& comment, const std::string& screenshot) {
    auto panel = page->shareFlow()->sharePanel();
    ASSERT_TRUE(driver.tap(panel->commentField()));
    ASSERT_TRUE(driver.typeText(comment));
    driver.settle();
    uitest::keepScreenshot(driver, screenshot);
    ASSERT_TRUE(driver.tap(panel->confirmButton)) << driver.lastMiss();
    ASSERT_TRUE(waitTicking([&] {
      driver.settle();
      return driver.isShowing(KRWebShareFlow::kSharedText);
    })) << driver.dump();
    uitest::keepScreenshot(driver, screenshot + "_done");
    ASSERT_TRUE(waitTicking([&] {
      driver.settle();
      return !driver.isShowing(KRWebShareFlow::kSharedText);
    })) << "the result goes after a moment";
  }

  // The contents of A's messages in a folder of the service, oldest first.
  std::vector<json> contentsFromA(const std::string& folder) {
    std::vector<json> found;
    for (const auto& item : host_->gateway().folderItems(folder))
      if (item.from() == kUidA) found.push_back(base::json::parse(item.content()).value_or(json(item.content())));
    return found;
  }

  std::shared_ptr<KRCommonWebVc> page;
};

TEST_F(WebShareJourneyTest, APageSharedToAFriendArrivesAsTheLinkThenTheCommentAndToAGroupAsAFeedPost) {
  const json info = pageInformation();
  ASSERT_EQ(info.size(), 3u) << "the demo page has a picture, a link and a description";
  const std::string folderB = std::string(kUidB) + "-conv-" + kUidA;

  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountA, "demo-pass-1", kUidA));
  // As after any sign-in: the group list, which names the group chats.
  bool listed = false;
  KRGroupsManager::shareInstance().refreshGroupsWithFinish([&](auto&&...) { listed = true; });
  ASSERT_TRUE(waitTicking([&] { return listed; }));
  ASSERT_NO_FATAL_FAILURE(openPage());
  uitest::keepScreenshot(driver, "web_share_journey_page");
  const size_t before = contentsFromA(folderB).size();

  // To Mei, with a comment: the page, then the comment as text.
  ASSERT_NO_FATAL_FAILURE(chooseFromSheet(KRWebShareFlow::kShareSection * 10 + KRWebShareFlow::kRowFriend, kNameB,
                                          "web_share_journey_friends"));
  EXPECT_EQ(page->shareFlow()->sharePanel()->commentPlaceholder(), KRWebShareFlow::kFriendPlaceholder);
  EXPECT_EQ(page->shareFlow()->sharePanel()->subTitle(), kPage) << "the page's own address, not the proxy's";
  ASSERT_NO_FATAL_FAILURE(confirm("日出真美", "web_share_journey_confirm"));
  ASSERT_TRUE(waitTicking([&] { return contentsFromA(folderB).size() == before + 2; })) << "the page and the comment";
  const auto sent = contentsFromA(folderB);
  const json& shared = sent[before];
  EXPECT_EQ(shared.value("id", 0), 50003) << shared;
  const json inner = base::json::parse(shared.value("body", "")).value_or(json());
  EXPECT_EQ(inner, json({{"type", "share_link"}, {"data", {{"source", {{"type", "site"}}}, {"object", info}}}}));
  EXPECT_EQ(sent[before + 1], json("日出真美"));

  // Into the hiking group: a link post in its feed with the comment as its text.
  ASSERT_NO_FATAL_FAILURE(chooseFromSheet(KRWebShareFlow::kShareSection * 10 + KRWebShareFlow::kRowGroups,
                                          kHikingGroupName, "web_share_journey_groups"));
  ASSERT_NO_FATAL_FAILURE(confirm("周末去黄山", "web_share_journey_group_confirm"));
  service::FeedStore feeds(host_->store());
  const auto timeline = feeds.groupTimeline(kHikingGroup, {});
  ASSERT_FALSE(timeline.rows.empty());
  const auto& post = timeline.rows.front();
  EXPECT_EQ(post.uid, kUidA);
  EXPECT_TRUE(post.share);
  EXPECT_EQ(post.text, "周末去黄山");
  const json link = host_->store().with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT img, href, desc FROM shell_share_links WHERE feed_id = ?");
    s.bind(1, post.id);
    if (!s.executeStep()) return json();
    return json{{"img", s.getColumn(0).getString()}, {"href", s.getColumn(1).getString()},
                {"desc", s.getColumn(2).getString()}};
  });
  EXPECT_EQ(link, info);
  EXPECT_EQ(contentsFromA(folderB).size(), before + 2) << "nothing more to Mei";

  page.reset();
  closeChat();
  signOut();

  // Mei's device: the chat with 小林 shows the shared page and the comment.
  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountB, "demo-pass-2", kUidB));
  openChat(kUidA, kNameA);
  ASSERT_TRUE(waitTicking([&] {
    driver.settle();
    return driver.isShowing(info.value("desc", "")) && driver.isShowing("日出真美");
  })) << driver.dump();
  uitest::keepScreenshot(driver, "web_share_journey_received");
}

}  // namespace web_share_journey_e2e_test
}  // namespace parlix
