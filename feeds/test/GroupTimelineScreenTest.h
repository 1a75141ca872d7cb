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
#include "media/Feeds/test/TimelineScreenTest.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Window.h"
#include "testing/ui/UIDriver.h"

namespace parlix::test {

class GroupTimelineScreenTest : public TimelineScreenTest<GroupTimelineViewController2, FeedScreensTest> {
 protected:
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
    ASSERT_NO_FATAL_FAILURE(answer(pages.back().tag, ok({{"group_statuses", json(feeds)}, {"next_cursor", -1}})));
    driver_.settle();
    ASSERT_TRUE(screen_->feedInfos);
    ASSERT_EQ(screen_->feedInfos->size(), feeds.size());
  }

  void answerLast(std::string_view path, const std::optional<json>& reply) {
    auto requests = sent(path);
    ASSERT_FALSE(requests.empty()) << path;
    ASSERT_NO_FATAL_FAILURE(answer(requests.back().tag, reply));
    driver_.settle();
  }
};

}  // namespace parlix::test
