// The friend-circle rights screen, presented over the signed-in root as the
// other user's profile presents it, against the local service: each switch
// sends its list and direction, only an accepted change reaches the account's
// store (a refused one puts the switch back), the two lists stay apart, the
// screen shows the store when opened again and is left by its back button;
// and the friend really stops seeing my circle feeds once he is blocked.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "Utils/ChatSettingCell.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRBaseSuperViewController.h"
#include "data/KRSettingConfig.h"
#include "feeds/test/FriendsTimelineEndToEndTest.h"
#include "feeds/timelines/KRFriendCircleSet.h"
#include "platform/base/Json.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Switch.h"
#include "service/ApiServer.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace kr_friend_circle_set_e2e_test {

using namespace test::friends_timeline_fixture;
using Circle = KRFriendCircleSet;

constexpr const char* kAddPath = "/groups/statuses/friends_timeline_blacklist/add";
constexpr const char* kDeletePath = "/groups/statuses/friends_timeline_blacklist/delete";

class FriendCircleSetTest : public FriendsTimelineEndToEndTest {
 protected:
  void seed(service::ServiceStore& store) override { myFeed_ = addFeed(store, kMe, "我的Fenro圈照片"); }

  void SetUp() override {
    FriendsTimelineEndToEndTest::SetUp();
    // The store of the same uid outlives a test; each starts with a fresh one.
    KRSettingConfig::logout();
    ASSERT_NO_FATAL_FAILURE(signInAndOpen());
  }
  void TearDown() override {
    circle_.reset();
    KRSettingConfig::logout();
    FriendsTimelineEndToEndTest::TearDown();
  }

  // Presented over the root for the friend, as his profile does.
  void openCircle() {
    auto made = KRScreenFactories::make(KRScreenFactories::kFriendCircleSet, {kFriend});
    circle_ = std::dynamic_pointer_cast<Circle>(made);
    ASSERT_TRUE(circle_) << "the feeds install the screen for the kind";
    nav_->presentViewController(circle_, false);
    driver_.settle();
    ASSERT_TRUE(circle_->setTable);
  }

  std::shared_ptr<ui::Switch> switchOf(int tag) const { return std::dynamic_pointer_cast<ui::Switch>(driver_.findByTag(tag)); }
  bool isOn(int tag) const {
    auto s = switchOf(tag);
    EXPECT_TRUE(s) << "no switch " << tag;
    return s && s->isOn();
  }
  // Taps the switch once the last tip has gone, and waits for the answer
  // (the HUD gone).
  void flip(int tag) {
    tipGone();
    ASSERT_TRUE(tap(switchOf(tag)));
    ASSERT_TRUE(waitTicking([&] { return !circle_->progressHud; }));
    driver_.settle();
  }
  std::string tip() const {
    auto hud = ui::ProgressHUD::HUDForView(circle_->setTable);
    return hud ? hud->detailsLabelText() : std::string();
  }
  void tipGone() {
    env_.advance(2);
    driver_.settle();
  }
  static bool blocked() { return KRSettingConfig::staticInstance().isPeerInCircleBlock(kFriend); }
  static bool shielded() { return KRSettingConfig::staticInstance().isPeerInCircleShield(kFriend); }

  // The ids of my feeds the friend reads at `path`.
  std::vector<std::string> myFeedsAsFriendSees(const std::string& path, const httplib::Params& query) {
    httplib::Client c("127.0.0.1", host_->apiPort());
    c.set_read_timeout(5, 0);
    const std::string token = host_->store().openSession(kFriend).token;
    auto r = c.Get(path, query, {{"Authorization", "MAuth " + token}});
    EXPECT_TRUE(r && r->status == 200) << path;
    std::vector<std::string> ids;
    if (!r) return ids;
    const json body = json::parse(r->body, nullptr, false);
    for (const auto& feed : base::json::arrayForKey(base::json::dictForKey(body, "result"), "group_statuses")) {
      if (base::json::stringForKey(feed, "uid") == kMe) ids.push_back(base::json::toString(feed["id"]));
    }
    return ids;
  }

  int64_t myFeed_ = 0;
  std::shared_ptr<Circle> circle_;
};

TEST_F(FriendCircleSetTest, ShowsTwoRowsFromTheStoreWithTheirFooters) {
  KRSettingConfig::staticInstance().addCircleShieldID(kFriend);
  ASSERT_NO_FATAL_FAILURE(openCircle());
  EXPECT_EQ(circle_->title(), Circle::kTitle);
  EXPECT_EQ(circle_->pid(), kFriend);
  auto& table = *circle_->setTable;
  ASSERT_EQ(table.numberOfSections(), 2);
  struct Row {
    int section;
    std::string_view text;
    int tag;
    bool on;
    std::string_view footer;
  };
  const Row rows[] = {
      {0, Circle::kBlockRowText, Circle::kBlockSwitchTag, false, Circle::kBlockFooter},
      {1, Circle::kShieldRowText, Circle::kShieldSwitchTag, true, Circle::kShieldFooter},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(table.numberOfRowsInSection(r.section), 1);
    auto cell = std::dynamic_pointer_cast<ChatSettingCell>(table.cellForRowAtIndexPath({r.section, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->settingLabel->text(), r.text);
    EXPECT_EQ(cell->settingSwitch->tag(), r.tag);
    EXPECT_EQ(cell->settingSwitch->isOn(), r.on);
    EXPECT_FALSE(cell->settingSwitch->isHidden());
    EXPECT_EQ(table.rectForRowAtIndexPath({r.section, 0}).height(), Circle::kRowHeight);
    EXPECT_TRUE(driver_.isShowing(r.footer));
  }
  EXPECT_FALSE(Circle::footStringAt(2));
  uitest::keepScreenshot(driver_, "friend-circle-set");
}

// Each switch sends its own list to the add or delete path, the service and
// the store follow, and the other list is never touched.
TEST_F(FriendCircleSetTest, EachSwitchSendsItsListAndLeavesTheOtherAlone) {
  ASSERT_NO_FATAL_FAILURE(openCircle());
  struct Step {
    int tag;
    const char* path;
    const char* type;
    bool blocked;
    bool shielded;
  };
  const Step steps[] = {
      {Circle::kBlockSwitchTag, kAddPath, "not_share", true, false},
      {Circle::kShieldSwitchTag, kAddPath, "shield", true, true},
      {Circle::kBlockSwitchTag, kDeletePath, "not_share", false, true},
      {Circle::kShieldSwitchTag, kDeletePath, "shield", false, false},
  };
  auto& api = host_->api();
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.path) + " " + s.type);
    const size_t sent = api.requestCount(s.path);
    // Held until the interim state was read.
    api.stall("POST", s.path);
    ASSERT_TRUE(tap(switchOf(s.tag)));
    ASSERT_TRUE(waitTicking([&] { return api.requestCount(s.path) == sent + 1; }));
    ASSERT_TRUE(circle_->progressHud);
    EXPECT_EQ(circle_->progressHud->labelText(), Circle::kSettingText);
    EXPECT_EQ(circle_->progressHud->mode(), ui::ProgressHUDMode::Indeterminate);
    EXPECT_EQ(isOn(s.tag), s.path == std::string(kAddPath)) << "the switch moves at once";
    auto request = api.lastRequest(s.path);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->param("uid"), kFriend);
    EXPECT_EQ(request->param("type"), s.type);
    api.release();
    ASSERT_TRUE(waitTicking([&] { return !circle_->progressHud; }));
    driver_.settle();
    EXPECT_EQ(tip(), Circle::kSucceededTip);
    EXPECT_EQ(blocked(), s.blocked);
    EXPECT_EQ(shielded(), s.shielded);
    EXPECT_EQ(isOn(Circle::kBlockSwitchTag), s.blocked);
    EXPECT_EQ(isOn(Circle::kShieldSwitchTag), s.shielded);
    tipGone();
  }
}

// Only a reply whose "apistatus" is not 0 records the change; anything else
// shows the failure tip and puts the switch back where the store has it.
TEST_F(FriendCircleSetTest, OnlyANonZeroApistatusRecordsTheChange) {
  ASSERT_NO_FATAL_FAILURE(openCircle());
  struct Case {
    const char* what;
    bool storedBefore;  // on, so the tap turns it off
    std::optional<json> reply;  // none: a reply that is not JSON
    bool accepted;
  };
  const Case cases[] = {
      {"apistatus 1", false, json{{"apistatus", 1}, {"result", json::object()}}, true},
      {"apistatus 2", false, json{{"apistatus", 2}}, true},
      {"apistatus as text", false, json{{"apistatus", "2"}}, true},
      {"removed, apistatus 1", true, json{{"apistatus", 1}}, true},
      {"apistatus 0", false, service::ApiServer::failure("failed", "20101", "不行"), false},
      {"no apistatus", false, json{{"result", json::object()}}, false},
      {"no reply", false, std::nullopt, false},
      {"removal refused", true, json{{"apistatus", 0}}, false},
  };
  auto& api = host_->api();
  auto& store = KRSettingConfig::staticInstance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.storedBefore ? store.addCircleShieldID(kFriend) : store.delCircleShieldID(kFriend);
    circle_->setTable->reloadData();
    driver_.settle();
    ASSERT_EQ(isOn(Circle::kShieldSwitchTag), c.storedBefore);
    const char* path = c.storedBefore ? kDeletePath : kAddPath;
    if (c.reply) {
      api.setReply("POST", path, *c.reply);
    } else {
      api.setRawReply("POST", path, "<html>bad gateway</html>", "text/html", 502);
    }
    ASSERT_NO_FATAL_FAILURE(flip(Circle::kShieldSwitchTag));
    const bool nowStored = c.accepted ? !c.storedBefore : c.storedBefore;
    EXPECT_EQ(tip(), c.accepted ? Circle::kSucceededTip : Circle::kFailedTip);
    EXPECT_EQ(shielded(), nowStored);
    EXPECT_EQ(isOn(Circle::kShieldSwitchTag), nowStored);
    EXPECT_FALSE(blocked());
    EXPECT_FALSE(isOn(Circle::kBlockSwitchTag));
    tipGone();
  }
}

// Opened again, the screen shows what was recorded, also once the store was
// read anew from the service; back dismisses the presented screen.
TEST_F(FriendCircleSetTest, OpenedAgainShowsTheRecordedStateAndBackLeavesIt) {
  ASSERT_NO_FATAL_FAILURE(openCircle());
  ASSERT_NO_FATAL_FAILURE(flip(Circle::kBlockSwitchTag));
  ASSERT_TRUE(blocked());

  auto leave = [&] {
    auto back = driver_.findByTag(KRBaseSuperViewController::kLeftButtonTag);
    ASSERT_TRUE(back) << "a presented screen needs a way back";
    ASSERT_TRUE(tap(back));
    env_.advance(1);
    driver_.settle();
    EXPECT_FALSE(nav_->presentedViewController());
    EXPECT_FALSE(driver_.isShowing(Circle::kTitle));
  };
  ASSERT_NO_FATAL_FAILURE(leave());
  ASSERT_NO_FATAL_FAILURE(openCircle());
  EXPECT_TRUE(isOn(Circle::kBlockSwitchTag));
  EXPECT_FALSE(isOn(Circle::kShieldSwitchTag));
  ASSERT_NO_FATAL_FAILURE(leave());

  // The local lists gone, the service's copy brings the state back.
  KRSettingConfig::staticInstance().clearBlockShare2File();
  KRSettingConfig::logout();
  auto& fresh = KRSettingConfig::staticInstance();
  ASSERT_FALSE(fresh.isPeerInCircleBlock(kFriend));
  fresh.login();
  ASSERT_TRUE(waitTicking([&] { return fresh.isPeerInCircleBlock(kFriend); }));
  ASSERT_NO_FATAL_FAILURE(openCircle());
  EXPECT_TRUE(isOn(Circle::kBlockSwitchTag));
  EXPECT_FALSE(isOn(Circle::kShieldSwitchTag));
}

// The friend reads my circle feed on his timeline and on my page until I
// block him here, and again once I take it back.
TEST_F(FriendCircleSetTest, BlockingHimHidesMyCircleFeedsFromHim) {
  const std::string feed = std::to_string(myFeed_);
  struct Read {
    const char* path;
    httplib::Params query;
  };
  const Read reads[] = {
      {"/groups/statuses/friends_timeline", {}},
      {"/groups/statuses/user_timeline", {{"uid", kMe}, {"status_type", "personal_status"}}},
  };
  auto expectSeen = [&](bool seen) {
    for (const auto& r : reads) {
      EXPECT_EQ(myFeedsAsFriendSees(r.path, r.query), seen ? std::vector<std::string>{feed} : std::vector<std::string>{})
          << r.path;
    }
  };
  expectSeen(true);
  ASSERT_NO_FATAL_FAILURE(openCircle());
  ASSERT_NO_FATAL_FAILURE(flip(Circle::kBlockSwitchTag));
  ASSERT_EQ(tip(), Circle::kSucceededTip);
  expectSeen(false);
  tipGone();
  ASSERT_NO_FATAL_FAILURE(flip(Circle::kBlockSwitchTag));
  ASSERT_FALSE(blocked());
  // Not seeing his photos is another matter: it hides nothing of mine.
  ASSERT_NO_FATAL_FAILURE(flip(Circle::kShieldSwitchTag));
  ASSERT_TRUE(shielded());
  expectSeen(true);
}

}  // namespace kr_friend_circle_set_e2e_test
}  // namespace parlix
