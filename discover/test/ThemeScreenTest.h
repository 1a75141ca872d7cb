#pragma once
// A topic page on a signed-in client whose requests the test answers: opened
// by kind (as a link or the past topics open it) on an empty navigation in
// the key window, its topic and timeline replies built from small feeds,
// reached as a finger reaches it (rows scrolled into view, then tapped).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Engine/Model/KRFeedInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Feeds/test/FeedFixtures.h"
#include "data/test/SignedInDataTest.h"
#include "discover/KRDiscoverSetup.h"
#include "discover/KRThemeViewController.h"
#include "media/Feeds/test/TimelineScreenTest.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "testing/ui/UIDriver.h"

namespace parlix::test {

class ThemeScreenTest : public TimelineScreenTest<KRThemeViewController, SignedInDataTest> {
 protected:
  static constexpr const char* kTopicId = "801";
  static constexpr std::string_view kTopic = "/adstheme/theme";
  static constexpr std::string_view kTimeline = "/adstheme/theme/timeline";
  static constexpr std::string_view kTopicPicture = "http://127.0.0.1:9/pic/topic801/0";

  void SetUp() override {
    SignedInDataTest::SetUp();
    // The service's comment maximum: replies are cut at half of it.
    engine_->setGlobalDefaultConfig(
        {{"limits", {{"comment", {{"max", 140}}}}}, {"variables", {{"timeline_cmt_count", 10}}}});
    setUserRecord({{"name", "我"}});
    KRScreenFactories::resetForTesting();
    installDiscoverScreens();
    nav_ = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window_ = ui::Window::make();
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    driver_.settle();
  }

  void TearDown() override {
    ui::MenuController::shared().setMenuVisible(false);
    ui::AlertView::removeAllSilently();
    if (window_) window_->setRootViewController(nullptr);
    window_.reset();
    nav_.reset();
    screen_.reset();
    KRScreenFactories::resetForTesting();
    SignedInDataTest::TearDown();
  }

  // A feed as the service lists it, in group 500 ("登山队") unless told otherwise.
  static json feedJson(const std::string& id, json extra = json::object()) {
    json f = {{"id", id},           {"text", "动态" + id}, {"uid", "20001"},          {"user", wang()},
              {"group_id", "500"}, {"likes", json::array()}, {"comments", json::array()},
              {"created_at", usDate(base::Date::now().addingTimeInterval(-300))}};
    if (!extra.contains("group_id")) f["group"] = groupJson("500", "登山队");
    for (auto& [k, v] : extra.items()) f[k] = v;
    return f;
  }
  static std::vector<json> feeds(int count, const std::string& prefix) {
    std::vector<json> out;
    for (int i = 0; i < count; ++i) out.push_back(feedJson(prefix + std::to_string(i)));
    return out;
  }
  static json groupJson(const std::string& gid, const std::string& name) {
    return {{"gid", gid}, {"name", name}, {"cat1", 2}, {"cat2", 0}};
  }
  // The topic reply: two modules (the second without groups) and the feeds.
  static json topic(const std::vector<json>& own, const std::string& name = "春日登山") {
    json modules = json::array({{{"id", "1"}, {"pid", kTopicId}, {"type", "1"}, {"modulename", "热门群组"},
                                 {"groupInfo", {groupJson("601", "登山队"), groupJson("602", "骑行团")}}},
                                {{"id", "2"}, {"pid", kTopicId}, {"type", "2"}, {"modulename", "新群推荐"}}});
    return ok({{"id", kTopicId},
               {"themename", name},
               {"themepic", std::string(kTopicPicture)},
               {"moduleInfo", modules},
               {"Dynamic", {{"modulename", "专题动态"}, {"feedData", json(own)}}}});
  }
  static json page(const std::vector<json>& statuses, int64_t cursor) {
    return ok({{"group_statuses", json(statuses)}, {"next_cursor", cursor}});
  }

  // Opens the topic by kind and lets it read its stored reply.
  void open(std::optional<std::string> id = kTopicId, bool history = false,
            std::optional<std::string> title = std::nullopt) {
    KRScreenFactories::ThemeArgs args;
    args.themeid = std::move(id);
    args.bHistory = history;
    args.themeTitle = std::move(title);
    screen_ = std::dynamic_pointer_cast<Screen>(KRScreenFactories::make(KRScreenFactories::kTheme, args));
    ASSERT_TRUE(screen_);
    nav_->pushViewController(screen_, false);
    driver_.settle();
  }
  // Answers the live topic; the feeds are read on the global queue, then the
  // first timeline page is asked for.
  void answerTopic(const std::optional<json>& reply) { answerLast(kTopic, reply); }
  // Opens the topic, answers it with `own` and the first page with `statuses`.
  void openWith(const std::vector<json>& own, const std::vector<json>& statuses, int64_t cursor = -1) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(answerTopic(topic(own)));
    ASSERT_NO_FATAL_FAILURE(answerLast(kTimeline, page(statuses, cursor)));
    ASSERT_TRUE(screen_->feedInfos);
    ASSERT_EQ(screen_->feedInfos->size(), own.size() + statuses.size());
  }

  void answerLast(std::string_view path, const std::optional<json>& reply) {
    auto requests = sent(path);
    ASSERT_FALSE(requests.empty()) << path;
    ASSERT_NO_FATAL_FAILURE(answer(requests.back().tag, reply));
    env_.runUntilIdle();
    driver_.settle();
  }

  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    if (screen_->feedInfos)
      for (const auto& f : *screen_->feedInfos) out.push_back(f->feedId.value_or(""));
    return out;
  }
  int feedSection() const override { return screen_->timelineFeedSection(); }
  // The screen on top of the stack, as the placeholder of its kind when its feature is not here.
  template <class Args>
  const Args* pushed(KRScreenKind<Args> kind) const {
    auto top = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
    if (!top || top->className() != kind.name) return nullptr;
    return top->args(kind);
  }
  void backToTopic() {
    nav_->popToViewController(screen_, false);
    driver_.settle();
  }

  std::shared_ptr<KRNavigationController> nav_;
  std::shared_ptr<ui::Window> window_;
};

}  // namespace parlix::test
