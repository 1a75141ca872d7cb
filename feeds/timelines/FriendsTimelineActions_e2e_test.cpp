// What the friends' timeline opens from its rows and title bar: the author
// of a row by source and by where the feed was published, the text composer
// on a long press, and which lists a feed being published enters.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Views/FeedChooseButton.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "feeds/test/FriendsTimelineEndToEndTest.h"
#include "feeds/timelines/FriendsTimelineViewController.h"
#include "feeds/timelines/MineTimeLineViewController.h"
#include "feeds/timelines/PersonDynamicViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"

namespace parlix {
namespace friends_timeline_actions_test {

using namespace test::friends_timeline_fixture;

// Each test starts from the two seeded feeds, one for friends only and one in the group as well,
// which differ in where they may be listed and what their avatars open.
class FriendsTimelineActionsTest : public FriendsTimelineEndToEndTest {
 protected:
  // Called during SetUp, before the client signs in, so both feeds are there for the first
  // timeline request.
  void seed(service::ServiceStore& store) override {
    friendsOnly_ = addFeed(store, kFriend, "只给好友", 2);
    inGroup_ = addFeed(store, kFriend, "群里也给好友", 1, gid_);
  }
  void openAndWait() {
    ASSERT_NO_FATAL_FAILURE(signInAndOpen());
    // Two, because the group's feed is shared with friends too and so appears beside the
    // friends-only one.
    ASSERT_TRUE(waitTicking([&] { return screen_->friendFeedInfos && screen_->friendFeedInfos->size() == 2; }));
    driver_.settle();
  }
  // The kind of screen the avatar of a row opens, with the person it is for.
  std::pair<std::string, std::string> avatarOpens(int64_t id) {
    auto cell = cellOf(id);
    // A missing cell or failed tap gives two empty strings, which match no expected screen.
    if (!cell || !tap(cell->userAvatarBtn)) return {"", ""};
    // Screens outside this feature come up as placeholders that keep their arguments. The two real
    // screens fail this cast, leaving `top` null, and are recognised by the casts that follow.
    auto top = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
    std::pair<std::string, std::string> opened{top ? top->className() : "", ""};
    // The group statuses are a screen of this feature, made for real.
    if (auto statuses = std::dynamic_pointer_cast<MineTimeLineViewController>(nav_->topViewController())) {
      opened = {statuses->className(), statuses->userInfo ? statuses->userInfo->uid.value_or("") : ""};
      EXPECT_EQ(statuses->acType, MineTimeLineViewController::kStatuses) << "the author's group statuses";
    }
    // So is the person's page.
    if (auto page = std::dynamic_pointer_cast<PersonDynamicViewController>(nav_->topViewController()))
      opened = {page->className(), page->userInfo() ? page->userInfo()->uid.value_or("") : ""};
    if (top) {
      // For a profile the source is joined to the class name, so a single comparison covers both:
      // "PersonalProfileViewController group " and then the group's id.
      if (auto a = top->args(KRScreenFactories::kProfile)) {
        opened.second = a->userInfo->uid.value_or("");
        opened.first += " " + a->sourceType.value_or("") + " " + a->sourceValue.value_or("");
      }
    }
    // Back to the timeline, so that the next call finds its row and not the screen just opened.
    nav_->popToRootViewController(false);
    driver_.settle();
    return opened;
  }
  int64_t friendsOnly_ = 0, inGroup_ = 0;
};

TEST_F(FriendsTimelineActionsTest, AnAvatarOpensItsAuthorBySourceAndByWhereTheFeedWent) {
  ASSERT_NO_FATAL_FAILURE(openAndWait());
  EXPECT_EQ(avatarOpens(friendsOnly_), (std::pair<std::string, std::string>{"PersonDynamicViewController", kFriend}))
      << "a feed for friends only: the person's page";
  EXPECT_EQ(avatarOpens(inGroup_), (std::pair<std::string, std::string>{"MineTimeLineViewController", kFriend}))
      << "a group's feed: the author's group statuses";
  // The same group feed is then opened from the other source, so only the side it is viewed from
  // can account for the different screen.
  ASSERT_TRUE(tap(screen_->feedChooseButton->groupFeedButton()));
  // The groups' list may still be absent or empty after the switch, and there is no row to tap
  // until it has a feed.
  ASSERT_TRUE(waitTicking([&] { return screen_->groupFeedInfos && !screen_->groupFeedInfos->empty(); }));
  driver_.settle();
  EXPECT_EQ(avatarOpens(inGroup_),
            (std::pair<std::string, std::string>{"PersonalProfileViewController group " + gid_, kFriend}))
      << "on the groups' side: the profile, from the group";
}

TEST_F(FriendsTimelineActionsTest, ALongPressOnTheCameraOpensTheTextComposerOnce) {
  ASSERT_NO_FATAL_FAILURE(openAndWait());
  auto camera = screen_->titleNavBarRightBtn;
  ASSERT_TRUE(camera);
  // The two presses, 0.4 and 0.8 seconds, lie on either side of the limit, so the test holds for a
  // limit anywhere between them.
  ASSERT_TRUE(driver_.longPress(camera, 0.4));
  driver_.settle();
  EXPECT_EQ(nav_->presentedViewController(), nullptr) << "0.4 s is no long press";
  // It is a tap: the camera's choices.
  EXPECT_TRUE(driver_.isShowing(Screen::kTakePhotoTitle));
  // The choices from the short press must be closed, or they would still be showing when the later
  // check expects them gone.
  ASSERT_TRUE(driver_.tapActionSheetButton(Screen::kCancelTitle));
  driver_.settle();
  ASSERT_TRUE(driver_.longPress(camera, 0.8));
  driver_.settle();
  auto presented = std::dynamic_pointer_cast<ui::NavigationController>(nav_->presentedViewController());
  ASSERT_TRUE(presented);
  EXPECT_FALSE(driver_.isShowing(Screen::kTakePhotoTitle)) << "the press is not a tap as well";
  ASSERT_EQ(presented->viewControllers().size(), 1u) << "opened once";
  // The composer may be a placeholder or the real screen. Only the placeholder keeps its arguments
  // for checking; for the real one the class name has to do.
  auto composer = std::dynamic_pointer_cast<KRPlaceholderScreen>(presented->topViewController());
  if (composer) {
    auto args = composer->args(KRScreenFactories::kFeedPublic);
    ASSERT_TRUE(args);
    EXPECT_EQ(args->publishType, Screen::kPublishTypeChooseGroup);
  } else {
    EXPECT_EQ(presented->topViewController()->className(), "FeedPublicViewController");
  }
}

TEST_F(FriendsTimelineActionsTest, AFeedBeingPublishedEntersTheListsItIsSharedTo) {
  ASSERT_NO_FATAL_FAILURE(openAndWait());
  ASSERT_TRUE(tap(screen_->feedChooseButton->groupFeedButton()));
  // Waits only for the list to exist, as it may be empty; the sizes read from it below need a
  // value.
  ASSERT_TRUE(waitTicking([&] { return screen_->groupFeedInfos.has_value(); }));
  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupInfoByDic({{"gid", gid_}, {"name", "读书会"}});
  // One way of publishing and where the feed should turn up. `groupsIsCopy` means something only
  // when `groupsList` is true.
  struct Case {
    const char* what;
    int64_t share;
    bool inGroup;
    bool friendsList;    // the queue's record in the friends' list
    bool groupsList;     // a record in the groups' list
    bool groupsIsCopy;   // ... a copy of it, not the queue's record
    int shown;           // the source shown afterwards
  };
  // The second and last rows both reach the two lists but differ in the record: with share 1 the
  // lists hold one shared object, while with share 2 and a chosen group the groups' list holds a
  // copy.
  const Case cases[] = {
      {"its group only", 0, true, false, true, false, Screen::kGroupsSource},
      {"its group and friends", 1, true, true, true, false, Screen::kFriendsSource},
      {"composed without a group, for friends", 2, false, true, false, false, Screen::kFriendsSource},
      {"composed without a group, a group chosen", 2, true, true, true, true, Screen::kFriendsSource},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Sizes are taken anew each round, so the checks count only what this feed adds. A feed for
    // both lists raises each by one, and one for its group alone leaves the friends' count as it
    // was.
    const size_t friendsBefore = screen_->friendFeedInfos->size(), groupsBefore = screen_->groupFeedInfos->size();
    auto feed = std::make_shared<KRFeedInfo>();
    feed->setFeedInfoByDic({{"text", c.what}, {"uid", kMe}});
    feed->bShareToFriends = int32_t(c.share);
    if (c.inGroup) {
      feed->groupId = gid_;
      feed->setGroupInfo(group);
    }
    // The handler is called directly with a record made here, so no upload runs and the lists
    // change only through the timeline's own handling.
    screen_->handleStartPublicFeed(feed);
    driver_.settle();
    EXPECT_EQ(screen_->friendFeedInfos->size(), friendsBefore + (c.friendsList ? 1 : 0));
    // The new feed goes to the front, ahead of those already loaded.
    if (c.friendsList) EXPECT_EQ(screen_->friendFeedInfos->front(), feed);
    ASSERT_EQ(screen_->groupFeedInfos->size(), groupsBefore + (c.groupsList ? 1 : 0));
    if (c.groupsList) {
      auto listed = screen_->groupFeedInfos->front();
      // Compares the objects, not their contents: the same pointer unless a copy is expected. The
      // text must agree in both cases.
      EXPECT_EQ(listed == feed, !c.groupsIsCopy);
      EXPECT_EQ(listed->text, feed->text);
    }
    // The groups' side was chosen before the loop, so the group-only feed leaves it showing, while
    // the next round has to switch to friends.
    EXPECT_EQ(screen_->feedType, c.shown);
    // The queue gives the feed up: every placeholder of it leaves.
    screen_->handleFailedPublicFeed(feed, "内容不能发布");
    // Both lists must return to their earlier sizes. In the last round the groups' list holds a
    // different object from `feed`, so finding it there cannot rest on the pointer alone.
    EXPECT_EQ(screen_->friendFeedInfos->size(), friendsBefore);
    EXPECT_EQ(screen_->groupFeedInfos->size(), groupsBefore);
    driver_.settle();
  }
}

}  // namespace friends_timeline_actions_test
}  // namespace parlix
