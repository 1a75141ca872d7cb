// A notice in "我的消息" about a feed that has since been deleted, with the
// notice list and the feed detail the application installs: the detail
// shows the service's error, the list hears the code and drops the notice,
// and the detail closes once the error has shown.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRFeedInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "chat/KRSysNotifyVc.h"
#include "chat/test/ChatListTest.h"
#include "feeds/FeedDetailViewController.h"
#include "feeds/KRFeedsSetup.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {
namespace feed_notice_to_feed_detail_test {

using nlohmann::json;

// Runs the list and the detail without a live service: requests are looked up in sent_, and the
// test answers by calling the reply block itself.
class FeedNoticeToFeedDetailTest : public test::ChatListTest {
 protected:
  void SetUp() override {
    ChatListTest::SetUp();
    installFeedsScreens();
  }
  void TearDown() override {
    // The list is let go before the base takes down what it was built on.
    list.reset();
    KRScreenFactories::resetForTesting();
    ChatListTest::TearDown();
  }

  bool stored(const std::shared_ptr<KRMsgItemInfo>& m) const {
    // Both bounds are at their maximum, so neither cuts the result short of the 1000 limit. Ids
    // are compared, so a separately loaded copy matches too. peerUserId has to be set.
    for (const auto& s : manager->getLocalMessagesForUserId(*m->peerUserId, INT64_MAX, INT64_MAX, 1000))
      if (s->msgId == m->msgId) return true;
    return false;
  }

  std::shared_ptr<KRSysNotifyVc> list;
};

TEST_F(FeedNoticeToFeedDetailTest, ADeletedFeedsNoticeGoesAndItsDetailCloses) {
  // The feedid=9 in this link is what the detail has to open with; feedInfo is checked for it
  // below.
  const json object = {{"type", "status"}, {"desc", "动态"}, {"href", "fenro://showfeed?feedid=9&commentid=4"}};
  const json data = {{"desc", "评论了你的动态"},
                     {"business_id", "k9"},
                     {"source", {{"desc", "Lin"}, {"type", "user"}, {"href", "parlix://user/20002"}}},
                     {"object", object}};
  auto notice = message("3", 200, json{{"body", {{"type", "notice"}, {"data", data}}}});
  notice->ext1 = "20002";
  // Saved under "3", the id the list is opened with, and before the list is made, so it is there
  // as row 0.
  ASSERT_TRUE(manager->msgDataBase()->saveMessage(notice));
  list = KRSysNotifyVc::initWithUserID("3");
  showInNavigation(list);

  list->tableViewDidSelectRowAtIndexPath(*list->systemMsgTable, ui::IndexPath::forRow(0, 0));
  driver.settle();
  auto detail = std::dynamic_pointer_cast<FeedDetailViewController>(nav->topViewController());
  ASSERT_TRUE(detail) << "the application's own feed detail";
  EXPECT_EQ(detail->feedInfo->feedId, "9");

  const KorvaleEngine::ShortRequest* show = nullptr;
  // There is no break, so the last matching request is the one answered.
  for (const auto& r : sent_)
    if (r.url == "/groups/statuses/show") show = &r;
  ASSERT_TRUE(show);
  auto block = engine_->getonAppServiceBlockByTag(show->tag);
  ASSERT_TRUE(block);
  // The block is fetched first, then unregistered, then called, as if the reply had arrived. The
  // error argument is empty, so the refusal lies in the payload alone.
  engine_->removeOnAppServiceBlockForTag(show->tag);
  block(show->tag,
        json{{"apistatus", 0}, {"result", {{"error_code", "20430"}, {"error", "gone"}, {"error_zh_CN", "不存在"}}}},
        std::nullopt);
  // Runs what is queued without moving the clock, so the timed close is still to come; 1.5 later
  // it has happened.
  env_.runUntilIdle();
  EXPECT_FALSE(stored(notice)) << "the list heard 20430 and dropped the notice";
  EXPECT_TRUE(ui::ProgressHUD::HUDForView(nav->view()));
  EXPECT_EQ(nav->topViewController(), detail) << "the error shows first";
  env_.advance(1.5);
  driver.settle();
  EXPECT_EQ(nav->topViewController(), list);
}

}  // namespace feed_notice_to_feed_detail_test
}  // namespace parlix
