#pragma once
// A group timeline on a signed-in client whose requests the test answers:
// opened stand-alone on a group, its feed list given by the first live page,
// and reached as a finger reaches it (rows scrolled into view, then tapped).

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Feeds/FeedStickCell.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "Utils/Feeds/test/FeedFixtures.h"
#include "data/KRFeedPulishManager.h"
#include "data/KRGroupsManager.h"
#include "data/test/SignedInDataTest.h"
#include "feeds/test/FeedScreensTest.h"
#include "feeds/GroupTimelineViewController2.h"
#include "feeds/KRFeedsSetup.h"
#include "platform/base/Url.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "testing/ui/UIDriver.h"

namespace parlix::test {

class GroupTimelineScreenTest : public FeedScreensTest {
 protected:
  using Screen = GroupTimelineViewController2;
  using Request = KorvaleEngine::ShortRequest;
  using json = nlohmann::json;
  static constexpr const char* kMe = "10001";  // the signed-in uid
  static constexpr const char* kGid = "500";
  static constexpr std::string_view kTimeline = "/groups/statuses/timeline";

  void SetUp() override {
    FeedScreensTest::SetUp();
    engine_->setGlobalDefaultConfig(
        {{"limits", {{"comment", {{"max", 280}}}}}, {"variables", {{"timeline_cmt_count", 10}}}});
    setUserRecord({{"name", "我"}});
    showNavigation();
    driver_.settle();
  }

  void TearDown() override {
    ui::MenuController::shared().setMenuVisible(false);
    closeNavigation();
    screen_.reset();
    KRScreenFactories::resetForTesting();
    // The timeline woke these up for this client only.
    KRGroupsManager::purgeSharedInstance();
    KRFeedPulishManager::purgeSharedInstance();
    FeedScreensTest::TearDown();
  }

  static json me() { return user(kMe, "我"); }
  static json wang() { return user("20001", "小王"); }
  static json li() { return user("20002", "小李"); }
  static json ok(json result) { return {{"apistatus", 1}, {"result", std::move(result)}}; }
  static json failure(const std::string& text) {
    return {{"apistatus", 0}, {"result", {{"error_code", "20101"}, {"error_zh_CN", text}}}};
  }
  static std::optional<std::string> param(const Request& r, std::string_view key) {
    for (const auto& [k, v] : base::parseQuery(r.params))
      if (k == key) return v;
    return std::nullopt;
  }
  // A feed of the group as the service lists it.
  static json groupFeed(const std::string& id, json extra = json::object()) {
    json f = {{"id", id},        {"text", "动态" + id}, {"uid", "20001"},          {"user", wang()},
              {"group_id", kGid}, {"likes", json::array()}, {"comments", json::array()},
              {"created_at", usDate(base::Date::now().addingTimeInterval(-300))}};
    for (auto& [k, v] : extra.items()) f[k] = v;
    return f;
  }

  // Opens the timeline stand-alone on the group and gives it its first page.
  void open(const std::vector<json>& feeds, json group = json::object()) {
    group["gid"] = kGid;
    if (!group.contains("name")) group["name"] = "登山队";
    auto record = std::make_shared<KRGroupInfo>();
    record->setGroupInfoByDic(group);
    screen_ = Screen::init();
    screen_->groupInfo = record;
    screen_->timeLineType = Screen::kStandAlone;
    nav_->pushViewController(screen_, false);
    driver_.settle();
    auto pages = sentTo(std::string(kTimeline));
    ASSERT_FALSE(pages.empty()) << "the timeline asks for its first page";
    answer(pages.back().tag, ok({{"group_statuses", json(feeds)}, {"next_cursor", -1}}));
    driver_.settle();
    ASSERT_TRUE(screen_->feedInfos);
    ASSERT_EQ(screen_->feedInfos->size(), feeds.size());
  }

  std::vector<Request> sent(std::string_view path) const { return sentTo(std::string(path)); }
  void answerLast(std::string_view path, const std::optional<json>& reply) {
    auto requests = sent(path);
    ASSERT_FALSE(requests.empty()) << path;
    answer(requests.back().tag, reply);
    driver_.settle();
  }

  Screen::FeedPtr feedAt(size_t i) const { return (*screen_->feedInfos)[i]; }
  ui::TableView& table() const { return *screen_->tableView; }

  // The row's cell, scrolled into view as a finger would.
  template <class Cell = FeedTimelineCell2>
  std::shared_ptr<Cell> cellAt(int row, ui::TableViewScrollPosition where = ui::TableViewScrollPosition::Middle) {
    table().scrollToRowAtIndexPath({0, row}, where, false);
    driver_.settle();
    return std::dynamic_pointer_cast<Cell>(table().cellForRowAtIndexPath({0, row}));
  }
  bool tap(const std::shared_ptr<ui::View>& view) {
    const bool tapped = view && driver_.tap(view);
    driver_.settle();
    return tapped;
  }
  std::string hudText() const {
    auto hud = ui::ProgressHUD::HUDForView(screen_->view());
    return hud ? hud->detailsLabelText() : std::string();
  }
  std::vector<std::string> alertMessages() const {
    std::vector<std::string> out;
    for (const auto& a : ui::AlertView::visibleAlerts()) out.push_back(a->message());
    return out;
  }
  std::vector<std::string> commentTexts(size_t row) const {
    std::vector<std::string> out;
    if (const auto& comments = feedAt(row)->comments())
      for (const auto& c : *comments) out.push_back(c->text.value_or(""));
    return out;
  }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<Screen> screen_;
};

}  // namespace parlix::test
