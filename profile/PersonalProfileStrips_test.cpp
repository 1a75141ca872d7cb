// The profile page's strips and groups section against the local service:
// picture lists cut to four, stored then live (and a late stored list
// dropped), a Weibo user's photos, the gifts, the arrows and the groups.

#include <gtest/gtest.h>

#include <map>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "profile/KRProfileGroupCell.h"
#include "profile/PhotoItemInfo.h"
#include "profile/test/ProfileScreensTest.h"
#include "service/ApiServer.h"
#include "testing/ui/Screenshots.h"

namespace parlix::test {
namespace personal_profile_strips_test {

using Page = PersonalProfileViewController;
using json = nlohmann::json;

// A status with its comma-joined picture ids ("" for none).
json status(const std::string& id, const std::string& pics) {
  // The text is derived from the id, so status("7", ...) carries "s7".
  json s = {{"id", id}, {"text", "s" + id}, {"uid", "100845"}};
  // Without pictures the "pic" key is left out altogether instead of being sent as an empty
  // string, so the page meets a status that lacks the field.
  if (!pics.empty()) s["pic"] = pics;
  return s;
}

// Wraps the statuses in a success reply. An empty vector still gives a success, which is how "no
// pictures" differs from the failure reply used for the alert.
json timeline(std::vector<json> statuses) {
  return service::ApiServer::success({{"group_statuses", std::move(statuses)}, {"next_cursor", -1}});
}

// Reduces picture items to comparable strings in list order: the picture id first, then the given
// thumbnail URL. An item with neither becomes "" and still counts, so the size of the result
// matches the size of the list.
std::vector<std::string> picIds(const std::vector<std::shared_ptr<PhotoItemInfo>>& items) {
  std::vector<std::string> ids;
  for (const auto& i : items) ids.push_back(i->picId.value_or(i->givenThumbnailUrl.value_or("")));
  return ids;
}

// Serves the page's two picture timelines from members of the fixture. The handler is installed
// once and reads them at each request, so a later setTimelines() takes effect without installing
// it again. A page fetches on opening, so a test sets its lists before it calls openProfile().
class PersonalProfileStripsTest : public ProfileScreensTest {
 protected:
  void SetUp() override {
    ProfileScreensTest::SetUp();
    // The timelines answer what the test puts here, by status type.
    host_->api().setHandler("GET", "/groups/statuses/user_timeline", [this](const service::ApiRequest& r) {
      // Any type other than "group_status", a missing one included, gets the personal timeline.
      const auto type = r.queryValue("status_type").value_or("");
      // Pairs with the lock in setTimelines(), so a reply is never built from a timeline that is
      // being replaced.
      std::lock_guard lock(mutex_);
      service::ApiReply reply;
      reply.body = (type == "group_status" ? groupTimeline_ : personalTimeline_).dump();
      return reply;
    });
  }

  // "/group/list" of `uid` answers `groups`; the signed-in user's own list stays the service's.
  void listGroupsOf(const std::string& uid, json groups) {
    auto& api = host_->api();
    // The handler in place is taken before it is replaced, so other uids fall through to it.
    // Repeated calls form a chain in which the newest handler looks first: after calls for three
    // uids, a request for the first one passes through two handlers before it is answered.
    auto real = api.handlerFor("GET", "/group/list");
    api.setHandler("GET", "/group/list", [real, uid, groups](const service::ApiRequest& r) {
      if (r.queryValue("uid") != uid) return real(r);
      service::ApiReply reply;
      reply.body = service::ApiServer::success({{"groups", groups}}).dump();
      return reply;
    });
  }

  // Replaces both timelines together. The group list defaults to an empty one, so a call with the
  // personal list alone also clears group pictures set earlier.
  void setTimelines(json personal, json group = timeline({})) {
    std::lock_guard lock(mutex_);
    personalTimeline_ = std::move(personal);
    groupTimeline_ = std::move(group);
  }

  // Takes the first direct subview that is a button and does not search deeper, so buttons inside
  // the strip's grid are not considered. Returns null when there is none, which the caller asserts
  // on.
  std::shared_ptr<ui::View> arrowOf(const std::shared_ptr<ui::View>& container) {
    for (const auto& v : container->subviews())
      if (std::dynamic_pointer_cast<ui::Button>(v)) return v;
    return nullptr;
  }

  // Guards personalTimeline_ and groupTimeline_, which the request handler reads and
  // setTimelines() writes.
  std::mutex mutex_;
  // Both lists start as empty successes, so a test that never calls setTimelines(), such as the
  // one for gifts, gets no picture strips.
  json personalTimeline_ = timeline({});
  json groupTimeline_ = timeline({});
};

TEST_F(PersonalProfileStripsTest, PictureStripsHoldAtMostFourInFeedAndPictureOrder) {
  struct Case {
    const char* name;
    std::vector<json> personal;
    std::vector<std::string> shown;
  };
  // Twelve pictures over four statuses: the first gives p1 to p3, the second nothing, the third
  // gives p4, and the cut at four drops p5 to p12. The group list stays the same in all cases, so
  // its position can be compared with and without a personal strip above it.
  const Case cases[] = {
      {"twelve pictures", {status("1", "p1,p2,p3"), status("2", ""), status("3", "p4,p5,p6,p7,p8"), status("4", "p9,p10,p11,p12")},
       {"p1", "p2", "p3", "p4"}},
      {"feeds without pictures add nothing", {status("1", ""), status("2", "p9"), status("3", "")}, {"p9"}},
      {"no pictures", {status("1", ""), status("2", "")}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setTimelines(timeline(c.personal), timeline({status("7", "g1,g2")}));
    auto page = openProfile(kStrangerUid);
    // The position of a strip depends on which others are present, so all three lists must have
    // answered before frames are compared.
    ASSERT_TRUE(waitTicking([&] { return page->getPicListFinished && page->getGroupPicListFinished && page->getGiftListFinished; }));
    EXPECT_EQ(picIds(page->picInfoItems), c.shown);
    EXPECT_EQ(page->picGridView->numberOfItems(), static_cast<int>(c.shown.size()));
    // A strip without pictures is not merely hidden: its container is out of the view tree, which
    // is also how the page's layout tells whether a strip is already placed.
    EXPECT_EQ(page->picContainer->superview() != nullptr, !c.shown.empty());
    // The group strip follows below the personal one, or first without it.
    ASSERT_TRUE(page->groupPicContainer->superview());
    EXPECT_EQ(page->groupPicContainer->frame().y(),
              c.shown.empty() ? 0 : page->picContainer->frame().maxY() + Page::kStripGap);
    EXPECT_EQ(page->picGridView->tag(), Page::kPicGridTag);
    EXPECT_EQ(page->groupPicGridView->tag(), Page::kGroupPicGridTag);
    // Takes this case's page off the stack, so the next case opens its own from the root.
    nav_->popToRootViewController(false);
    env_.runUntilIdle();
  }
}

TEST_F(PersonalProfileStripsTest, TheLiveListReplacesTheStoredOneAndALateStoredListIsDropped) {
  setTimelines(timeline({status("1", "old1,old2")}));
  auto first = openProfile(kStrangerUid);  // leaves the two-picture list stored
  // Its request answered before the service's list changes: answered later,
  // it would store the new list and the next page would show it from there.
  ASSERT_TRUE(waitTicking([&] { return picIds(first->picInfoItems).size() == 2; }));
  nav_->popToRootViewController(false);
  env_.runUntilIdle();
  setTimelines(timeline({status("2", "new1,new2,new3,new4")}));
  auto page = openProfile(kStrangerUid);
  // The old list has two pictures and the new one four, so the size alone tells the live list from
  // the stored one that may show first.
  ASSERT_TRUE(waitTicking([&] { return picIds(page->picInfoItems).size() == 4; }));
  EXPECT_EQ(picIds(page->picInfoItems), (std::vector<std::string>{"new1", "new2", "new3", "new4"}));
  // Hands in the old list as a stored reply that arrives after the live one. Were it accepted, the
  // strip would fall back from four pictures to two.
  page->parsePicJsonRet(timeline({status("1", "old1,old2")}), true, false);
  EXPECT_EQ(picIds(page->picInfoItems), (std::vector<std::string>{"new1", "new2", "new3", "new4"}));
  EXPECT_EQ(page->picGridView->numberOfItems(), 4);
}

TEST_F(PersonalProfileStripsTest, ListsArrivingAfterThePageLeftChangeNothingButCountAsAnswered) {
  setTimelines(timeline({status("1", "p1")}));
  auto page = openProfile(kStrangerUid);
  ASSERT_TRUE(waitTicking([&] { return page->picInfoItems.size() == 1; }));
  // Popping takes the page off the navigation stack while the test's pointer keeps the object
  // alive, so the reply below reaches a page that is no longer shown.
  nav_->popToRootViewController(false);
  env_.runUntilIdle();
  // Two other pictures are offered, so both the size and the ids would change if the page took
  // them.
  page->parsePicJsonRet(timeline({status("2", "p2,p3")}), false, false);
  EXPECT_EQ(picIds(page->picInfoItems), std::vector<std::string>{"p1"});
  EXPECT_TRUE(page->getPicListFinished);
}

TEST_F(PersonalProfileStripsTest, APictureListErrorAlertsAndKeepsTheStripEmpty) {
  // Only the personal list fails; the group list falls back to the default empty success.
  setTimelines(service::ApiServer::failure("服务繁忙", "500"));
  auto page = openProfile(kStrangerUid);
  // The alert joins the page's own prefix and the service's message with a comma.
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("获取用户相册失败,服务繁忙"); }));
  EXPECT_TRUE(page->picInfoItems.empty());
  EXPECT_FALSE(page->picContainer->superview());
}

TEST_F(PersonalProfileStripsTest, AWeiboUserGetsItsPhotosAndNoGroupStripOrSection) {
  host_->api().setReply("GET", "/weiboport/users/show", service::ApiServer::success({{"name", "微博朋友"}}));
  // Three photos are offered and the middle one has no original, so two items are expected: t1/o1
  // at index 0 and t3/o3 at index 1.
  host_->api().setReply(
      "GET", "/weiboport/photos",
      service::ApiServer::success(json::array({
          {{"thumbnail_pic", "http://wb.test/t1.jpg"}, {"original_pic", "http://wb.test/o1.jpg"}},
          {{"thumbnail_pic", "http://wb.test/t2.jpg"}},  // no original: left out
          {{"thumbnail_pic", "http://wb.test/t3.jpg"}, {"original_pic", "http://wb.test/o3.jpg"}},
      })));
  // Both ordinary timelines hold pictures, so a page that asked for them by mistake would show p1
  // or g1.
  setTimelines(timeline({status("1", "p1")}), timeline({status("2", "g1")}));
  // Counted before the page opens, so the comparison at the end covers just what this page asked
  // for.
  const size_t timelines = host_->api().requestCount("/groups/statuses/user_timeline");
  auto user = std::make_shared<KRUserInfo>();
  user->setUserInfoByJsonDic(json{{"id", "wb-77"}, {"name", "微博朋友"}, {"type", "weibo"}});
  // The uid and the Weibo flag are set directly, so they hold whatever the parser takes from the
  // JSON above.
  user->uid = "wb-77";
  user->isWeiboUserInfo = true;
  auto page = std::make_shared<Page>();
  // The user must be given before the push: the page reads it when its view loads, and the Weibo
  // flag decides which request it sends.
  page->setUserInfo(user);
  nav_->pushViewController(page, false);
  env_.runUntilIdle();
  ASSERT_TRUE(waitTicking([&] { return page->picInfoItems.size() == 2 && page->getGiftListFinished; }));
  ASSERT_EQ(page->picInfoItems.size(), 2u);
  EXPECT_EQ(page->picInfoItems[0]->thumbnailUrl(), "http://wb.test/t1.jpg");
  EXPECT_EQ(page->picInfoItems[1]->picUrl(), "http://wb.test/o3.jpg");
  EXPECT_TRUE(page->picContainer->superview());
  EXPECT_FALSE(page->groupPicContainer->superview());
  EXPECT_TRUE(page->groupPicInfoItems.empty());
  EXPECT_EQ(page->profileTable->numberOfRowsInSection(0), 0);
  // Requests for other users may be on record too, so the uids are compared instead of the number
  // of requests.
  for (const auto& r : host_->api().requests("/group/list")) EXPECT_NE(r.queryValue("uid"), "wb-77");
  EXPECT_EQ(host_->api().requestCount("/groups/statuses/user_timeline"), timelines);
}

TEST_F(PersonalProfileStripsTest, GiftsShowTheirPictureAndCountOrATipOnError) {
  // The count comes once as the number 3 and once as the string "12". The cell checked below is
  // the one with the string.
  host_->api().setReply(
      "GET", "/gift/user/info",
      service::ApiServer::success(
          {{"data", json::array({{{"gift", {{"images", {{"effect_meta", "rose"}}}}}, {"received_count", 3}},
                                 {{"gift", {{"images", {{"effect_meta", "cake"}}}}}, {"received_count", "12"}}})}}));
  auto page = openProfile(kStrangerUid);
  // The strips are laid out once all three lists have answered, not with the gifts alone.
  ASSERT_TRUE(waitTicking([&] { return page->giftArray.size() == 2 && page->giftContainer->superview(); }));
  const auto gift = host_->api().lastRequest("/gift/user/info");
  ASSERT_TRUE(gift);
  EXPECT_EQ(gift->queryValue("uid"), kStrangerUid);
  EXPECT_EQ(gift->queryValue("class"), "receive");
  EXPECT_EQ(page->giftGridView->tag(), Page::kGiftGridTag);
  ASSERT_EQ(page->giftGridView->numberOfItems(), 2);
  auto cell = page->giftGridView->cellForItemAtIndex(1);
  ASSERT_TRUE(cell);
  // The quotes are part of the search, so digits inside a longer number, such as 112, do not
  // match.
  EXPECT_NE(uitest::UIDriver::dump(*cell).find("\"12\""), std::string::npos) << uitest::UIDriver::dump(*cell);
  // The picture is asked for at the image host's "/pic/<effect>/0".
  EXPECT_TRUE(waitTicking([&] { return host_->api().requestCount("/pic/cake/0") > 0; }));
  nav_->popToRootViewController(false);
  env_.runUntilIdle();

  host_->api().setReply("GET", "/gift/user/info", service::ApiServer::failure("礼物暂不可用", "500"));
  // A different user from the first half, so nothing left over from the stranger's gifts can fill
  // the strip.
  auto refused = openProfile(kFriendUid);
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("礼物暂不可用"); }));
  EXPECT_TRUE(refused->giftArray.empty());
  EXPECT_FALSE(refused->giftContainer->superview());
}

TEST_F(PersonalProfileStripsTest, ArrowsOpenFeedsGroupStatusesAndGifts) {
  setTimelines(timeline({status("1", "p1")}), timeline({status("2", "g1")}));
  host_->api().setReply("GET", "/gift/user/info",
                        service::ApiServer::success({{"data", json::array({{{"received_count", 1}}})}}));
  auto page = openProfile(kStrangerUid);
  // The page's layout sets up a strip in the same step that attaches its container, so an attached
  // container is one whose arrow can be looked for.
  ASSERT_TRUE(waitTicking([&] {
    return page->picContainer->superview() && page->groupPicContainer->superview() && page->giftContainer->superview();
  }));
  uitest::keepScreenshot(driver_, "profile-strips");
  struct Case {
    const char* name;
    std::shared_ptr<ui::View> container;
    // A failed ASSERT inside one of these lambdas leaves just the lambda, so the loop still goes
    // back to the page and tries the remaining arrows.
    std::function<void(const ui::ViewControllerPtr&)> check;
  };
  const Case cases[] = {
      {"personal pictures", page->picContainer,
       [&](const ui::ViewControllerPtr& top) {
         // The placeholder keeps the arguments it was made with. Finding some under the expected
         // key tells which screen was opened, and must be checked before the uid is read through
         // them.
         auto screen = std::dynamic_pointer_cast<KRPlaceholderScreen>(top);
         ASSERT_TRUE(screen && screen->args(KRScreenFactories::kPersonDynamic));
         EXPECT_EQ(screen->args(KRScreenFactories::kPersonDynamic)->userInfo->uid, kStrangerUid);
       }},
      {"group pictures", page->groupPicContainer,
       [&](const ui::ViewControllerPtr& top) {
         auto screen = std::dynamic_pointer_cast<KRPlaceholderScreen>(top);
         ASSERT_TRUE(screen && screen->args(KRScreenFactories::kMineTimeLine));
         EXPECT_EQ(screen->args(KRScreenFactories::kMineTimeLine)->userInfo->uid, kStrangerUid);
       }},
      {"gifts", page->giftContainer,
       [&](const ui::ViewControllerPtr& top) {
         auto screen = std::dynamic_pointer_cast<KRPlaceholderScreen>(top);
         ASSERT_TRUE(screen && screen->args(KRScreenFactories::kGiftList));
         // The gift list is given a bare uid, where the two picture screens are given the whole
         // user record.
         EXPECT_EQ(screen->args(KRScreenFactories::kGiftList)->uid, kStrangerUid);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto arrow = arrowOf(c.container);
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow->frame().x(), Page::kArrowX);
    ASSERT_TRUE(driver_.tap(arrow)) << driver_.lastMiss();
    env_.runUntilIdle();
    c.check(nav_->topViewController());
    // The containers in cases belong to this page, so the test returns to it instead of opening
    // another one.
    nav_->popToViewController(page, false);
    env_.runUntilIdle();
  }
}

TEST_F(PersonalProfileStripsTest, GroupsSectionLeavesOutTemporaryChatsAndPlacesEachRow) {
  struct Case {
    const char* name;
    std::string uid;  // one each: a later visit would first show the stored list
    std::vector<json> groups;
    // Expected position codes, one per listed row: 0 for the first of several, 1 for one in the
    // middle, 2 for the last and 3 for a lone row.
    std::vector<int> places;
  };
  // In these cases the temporary chat is the group with cat1 0; the values 1 and 2 both count as
  // ordinary groups.
  auto group = [](const std::string& gid, const std::string& name, int cat1) {
    return json{{"gid", gid}, {"name", name}, {"cat1", cat1}};
  };
  const Case cases[] = {
      {"one group and a temporary chat", kStrangerUid, {group("501", "登山队", 1), group("502", "临时会话", 0)}, {3}},
      {"three groups", kFanUid, {group("501", "登山队", 1), group("503", "读书会", 2), group("504", "跑步群", 1)}, {0, 1, 2}},
      {"only a temporary chat", kFollowingUid, {group("502", "临时会话", 0)}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    listGroupsOf(c.uid, c.groups);
    auto page = openProfile(c.uid);
    ASSERT_TRUE(waitTicking([&] { return page->getGroupListFinished; }));
    env_.runUntilIdle();
    EXPECT_EQ(page->groupsJoined.size(), c.places.size());
    // Fatal on a mismatch, because the loop below asks for a cell at each of these rows.
    ASSERT_EQ(page->profileTable->numberOfRowsInSection(0), static_cast<int>(c.places.size()));
    for (size_t i = 0; i < c.places.size(); ++i) {
      // Asked of the page's own data-source method, not of the table's cells on screen, so a row
      // that is scrolled out of sight is checked too.
      auto cell = std::dynamic_pointer_cast<KRProfileGroupCell>(
          page->tableViewCellForRowAtIndexPath(*page->profileTable, ui::IndexPath(0, static_cast<int>(i))));
      ASSERT_TRUE(cell);
      // Only the first and the single row carry the title.
      EXPECT_EQ(cell->titleLabel->isHidden(), c.places[i] != 0 && c.places[i] != 3);
      // The mask shows on rows that have another below them, places 0 and 1, and is hidden on the
      // last and on the single row, places 2 and 3.
      EXPECT_EQ(cell->bottomMaskView->isHidden(), c.places[i] >= 2);
    }
    EXPECT_FALSE(driver_.isShowing("临时会话"));
    nav_->popToRootViewController(false);
    env_.runUntilIdle();
  }
  // Without this flag the loop would also pass when the stranger's list had not been requested at
  // all.
  bool asked = false;
  for (const auto& r : host_->api().requests("/group/list"))
    if (r.queryValue("uid") == kStrangerUid) {
      asked = true;
      EXPECT_EQ(r.queryValue("showtype"), "2");
    }
  EXPECT_TRUE(asked);
}

TEST_F(PersonalProfileStripsTest, AGroupNotJoinedOpensItsHomeAsAVisitor) {
  const std::string gid = host_->store().createGroup(kStrangerUid, {{"name", "登山队"}, {"cat1", 1}});
  // Listed with the listed user's role, which is not the viewer's.
  listGroupsOf(kStrangerUid, json::array({{{"gid", gid}, {"name", "登山队"}, {"cat1", 1}, {"role", 4}}}));
  // Records what the page hands the group home.
  std::shared_ptr<KRGroupInfo> opened;
  // Stands in for the group home while the test runs. The blank controller it returns gives the
  // page something to push.
  KRScreenFactories::registerFactory(KRScreenFactories::kGroupHome,
                                     [&opened](const KRScreenFactories::GroupHomeArgs& args) -> ui::ViewControllerPtr {
                                       opened = args.groupInfo;
                                       return std::make_shared<ui::ViewController>();
                                     });
  auto page = openProfile(kStrangerUid);
  ASSERT_TRUE(waitTicking([&] { return page->groupsJoined.size() == 1; }));
  env_.runUntilIdle();
  // Taken from the table, unlike in the test above, because the button has to be on screen to be
  // tapped.
  auto cell = std::dynamic_pointer_cast<KRProfileGroupCell>(page->profileTable->cellForRowAtIndexPath(ui::IndexPath(0, 0)));
  ASSERT_TRUE(cell && cell->cellLabel->text() == "登山队");
  // The row's button lies over the whole card.
  ASSERT_TRUE(driver_.tap(cell->cellBtn)) << driver_.lastMiss();
  env_.runUntilIdle();
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->groupId(), gid);
  // The row keeps the listed role 4 while the group home receives 0, so clearing the role for the
  // visitor must not alter the page's own list.
  EXPECT_EQ(page->groupsJoined[0]->role(), 4);
  EXPECT_EQ(opened->role(), 0);
  EXPECT_EQ(opened->name(), "登山队");
  ASSERT_NE(nav_->topViewController(), page);
  EXPECT_TRUE(nav_->topViewController()->hidesBottomBarWhenPushed());
}

}  // namespace personal_profile_strips_test
}  // namespace parlix::test
