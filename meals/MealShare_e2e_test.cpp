// End to end on the local service: 阿明 (A) shares 老板娘's (B) invitation
// from its detail to a group he is in, where the repost is stored with his
// words, and to B's one-to-one chat as a card with a comment; the link the
// shares carry opens the invitation's landing page.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <httplib.h>

#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Feeds/KRFeedShareActionSheet.h"
#include "Utils/Feeds/test/FeedSheetDriving.h"
#include "Utils/Shell/KRRootSelectorViewController.h"
#include "Utils/Shell/KRSDKShareView.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "meals/RubMealDetailViewController.h"
#include "meals/test/MealScreensTest.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "service/Gateway.h"
#include "service/ServiceHost.h"

namespace parlix {
namespace meal_share_e2e_test {

using Detail = RubMealDetailViewController;
using nlohmann::json;

class MealShareE2eTest : public test::MealScreensTest {
 protected:
  std::vector<Meal> meals() const override { return {{kHostB, "周五涮肉"}}; }
  void seedMore(service::ServiceStore& store) override {
    group_ = store.createGroup(kHostC, {{"name", "饭友群"}, {"cat1", 2}});
    store.addMember(group_, kMeUid);
  }

  // Taps `target` in the detail's more sheet, chooses `name` and shares with `comment`.
  void shareFromSheet(const std::shared_ptr<Detail>& screen, std::string_view target, const std::string& name,
                      const std::string& comment, std::string_view done) {
    ASSERT_TRUE(driver.tap(screen->moreButton));
    ASSERT_TRUE(screen->shareAction && screen->shareAction->isShown());
    ASSERT_NO_FATAL_FAILURE(test::tapSheetItem(driver, *screen->shareAction->csheet(), target));
    ASSERT_TRUE(std::dynamic_pointer_cast<KRRootSelectorViewController>(nav->presentedViewController()))
        << driver.dump();
    ASSERT_TRUE(driver.tap(name)) << driver.dump();
    ASSERT_TRUE(waitTicking([&] { return screen->shareAction->sharePanel() != nullptr; }));
    driver.settle();
    auto panel = screen->shareAction->sharePanel();
    EXPECT_EQ(panel->subTitle(), "周五涮肉");
    ASSERT_TRUE(driver.tap(panel->commentField()));
    ASSERT_TRUE(driver.typeText(comment));
    ASSERT_TRUE(driver.tap("分享"));
    ASSERT_TRUE(waitTicking([&] { return driver.isShowing(done); })) << driver.dump();
    env_.advance(3);
    driver.settle();
  }

  std::string group_;
};

TEST_F(MealShareE2eTest, AnInvitationSharedToAGroupIsRepostedThereAndToTheHostsChatArrivesAsACard) {
  auto record = std::make_shared<KRGroupInfo>();
  record->setGroupInfoByDic({{"gid", group_}, {"name", "饭友群"}, {"cat1", 2}, {"role", 1}});
  KRGroupsManager::shareInstance().addGroupInfo(record);
  listRecentChat("G" + group_, "饭友群");
  listRecentChat(kHostB, "老板娘");

  KRScreenFactories::RubMealDetailArgs args;
  args.feedInfo = std::make_shared<KRFeedInfo>();
  args.feedInfo->feedId = std::to_string(ids_[0]);
  auto screen = std::dynamic_pointer_cast<Detail>(KRScreenFactories::make(KRScreenFactories::kRubMealDetail, args));
  ASSERT_TRUE(screen);
  nav->pushViewController(screen, false);
  ASSERT_TRUE(waitTicking([&] { return screen->moreButton && screen->moreButton->isEnabled(); }));
  driver.settle();

  // The group: a repost of B's invitation by A, with A's words as its comment.
  ASSERT_NO_FATAL_FAILURE(shareFromSheet(screen, "Fenro群组", "饭友群", "周五一起", "已分享"));
  service::FeedStore feeds(host_->store());
  service::FeedStore::Page page;
  const auto timeline = feeds.groupTimeline(group_, page);
  ASSERT_EQ(timeline.rows.size(), 1u);
  const auto& repost = timeline.rows.front();
  EXPECT_EQ(repost.uid, kMeUid);
  EXPECT_EQ(repost.fflag, 4) << "a link to the invitation, never a second one";
  EXPECT_EQ(repost.props["repost_of"].value("id", ""), std::to_string(ids_[0]));
  const auto comments = feeds.comments(repost.id, page);
  ASSERT_EQ(comments.rows.size(), 1u);
  EXPECT_EQ(comments.rows.front().text, "周五一起");

  // B's chat: the card and the comment.
  ASSERT_NO_FATAL_FAILURE(shareFromSheet(screen, "Fenro好友", "老板娘", "去不去", "已发送"));
  const std::string folder = std::string(kHostB) + "-conv-" + kMeUid;
  auto contents = [&] {
    std::string all;
    for (const auto& item : host_->gateway().folderItems(folder)) all += item.content() + "\n";
    return all;
  };
  ASSERT_TRUE(waitTicking([&] { return host_->gateway().folderItems(folder).size() >= 2; })) << contents();
  EXPECT_THAT(contents(), testing::HasSubstr("去不去"));
  EXPECT_THAT(contents(), testing::HasSubstr(std::to_string(ids_[0])));

  // The landing page the shares link to shows the invitation.
  const std::string link = KRMsgLinkerHandler::rubMealLandingLink(std::to_string(ids_[0]));
  const std::string path = link.substr(link.find("/landing/"));
  httplib::Client client("127.0.0.1", host_->api().port());
  auto landing = client.Get(path);
  ASSERT_TRUE(landing);
  EXPECT_EQ(landing->status, 200);
  EXPECT_THAT(landing->body, testing::HasSubstr("周五涮肉"));
  EXPECT_THAT(landing->body, testing::HasSubstr("老板娘"));
}

}  // namespace meal_share_e2e_test
}  // namespace parlix
