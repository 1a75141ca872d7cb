// A group activity from start to change, as a member does it: created from
// the group chat's activity entry, then its time changed from the feed
// detail, each step stored by the local service and shown back. A member
// removed from the group while typing is refused, and the editor keeps the
// text.

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRActivityInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Feeds/test/FeedSheetDriving.h"
#include "Utils/Views/KRCustomerSheet.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "data/KRGroupsManager.h"
#include "data/test/MsgManagerTestSupport.h"
#include "meals/CreateActivityViewController.h"
#include "meals/test/MealScreensTest.h"
#include "platform/base/DateFormatter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/TextView.h"

namespace parlix::test {
namespace activity_editor_e2e_test {

using Editor = CreateActivityViewController;
using nlohmann::json;
// Creating and changing both post here: the tests know the create by its group_id and the change
// by the id of the stored activity.
constexpr const char* kPath = "/groups/statuses/update/activity";

// Cuts the moment down to a whole minute by taking off the remainder of 60 seconds: 185 becomes
// 180. The chosen time then has no seconds that could get lost on the way to the store.
base::Date minuteFromNow(double seconds) {
  const double at = base::Date::now().seconds + seconds;
  return base::Date(at - std::fmod(at, 60.0));
}

// Searches depth first for a sheet that is in a window; one that is in none is passed over, though
// its subviews are still searched. Null for a null root or when nothing matches.
std::shared_ptr<KRCustomerSheet> findSheet(const std::shared_ptr<ui::View>& root) {
  if (!root) return nullptr;
  if (auto sheet = std::dynamic_pointer_cast<KRCustomerSheet>(root); sheet && sheet->window()) return sheet;
  for (const auto& sub : root->subviews())
    if (auto found = findSheet(sub)) return found;
  return nullptr;
}

// The user under test is a member of two groups owned by others. The tests drive the screens, then
// read the result from the service's store with activities() and startOf(), so what the client
// shows cannot hide a failed save.
class ActivityEditorEndToEnd : public MealScreensTest {
 protected:
  void SetUp() override {
    // The default zone is shared by the whole process, so the old one is kept for TearDown.
    // Shanghai is set before the base SetUp, so that what starts there already uses it.
    previousZone_ = base::defaultTimeZoneId();
    base::setDefaultTimeZone("Asia/Shanghai");
    MealScreensTest::SetUp();
    installFeedsScreensForFlow();
  }
  void TearDown() override {
    MealScreensTest::TearDown();
    base::setDefaultTimeZone(previousZone_);
  }
  void seedMore(service::ServiceStore& store) override {
    gid_ = store.createGroup(kHostB, {{"name", "周末爬山"}});
    store.addMember(gid_, kMeUid);
    formerGid_ = store.createGroup(kHostC, {{"name", "退出的群"}});
    store.addMember(formerGid_, kMeUid);
  }

  // The group chat as A's client knows the group: a member.
  void openGroupChat(const std::string& gid, const std::string& name) {
    // The client's record of the group is set by hand, apart from the membership seeded in the
    // service, so the two can come to differ, as they do in the second test.
    KRGroupsManager::shareInstance().addGroupInfo(groupFromDic({{"gid", gid}, {"name", name}, {"cat1", 1}, {"role", 1}}));
    // On the fixture's own stack: sheets go to the application's main window.
    chat = ChatViewController::make("G" + gid, name, std::nullopt);
    nav->pushViewController(chat, false);
    driver.settle();
  }
  // Looked up anew on each call and null when another screen is on top, so it doubles as the check
  // that the editor is open.
  std::shared_ptr<Editor> editor() const { return std::dynamic_pointer_cast<Editor>(nav->topViewController()); }

  // A failed ASSERT returns from this helper alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE
  // to stop as well.
  void fill(const std::string& topic, const std::string& content) {
    ASSERT_TRUE(driver.tap(editor()->topicField));
    ASSERT_TRUE(driver.typeText(topic));
    ASSERT_TRUE(driver.tap(editor()->contentTextView->internalTextView()));
    ASSERT_TRUE(driver.typeText(content));
  }
  // Opens the date panel and turns the picker to `date`.
  void chooseTime(base::Date date) {
    ASSERT_TRUE(driver.tap(editor()->timeButton));
    driver.settle();
    editor()->datePicker->setDate(date);
    // Setting the date in code does not raise the event that turning the picker by hand does, so
    // it is sent here for the editor to take up the new time.
    editor()->datePicker->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    driver.settle();
  }
  // Reads the service's store directly, without a request from the client, so request counts and
  // lastRequest stay as the screens left them.
  std::vector<service::FeedStore::Feed> activities(const std::string& gid) {
    service::FeedStore feeds(host_->store());
    return feeds.groupTimeline(gid, {}, 2).rows;
  }
  static std::optional<double> startOf(const std::string& text) {
    KRActivityInfo activity;
    activity.setActivityByString(text);
    return activity.startTime ? std::optional<double>(activity.startTime->seconds) : std::nullopt;
  }

  std::string gid_, formerGid_;

 private:
  std::string previousZone_;
};

TEST_F(ActivityEditorEndToEnd, AMemberCreatesFromTheChatAndChangesTheTimeFromTheFeedDetail) {
  openGroupChat(gid_, "周末爬山");
  chat->createActivity();
  driver.settle();
  ASSERT_TRUE(editor()) << "the chat's activity entry opens the editor";
  EXPECT_TRUE(driver.isShowing(Editor::kCreateTitle));
  ASSERT_NO_FATAL_FAILURE(fill("夜爬香山", "东门集合，带头灯"));
  const base::Date first = minuteFromNow(2 * 86400);
  ASSERT_NO_FATAL_FAILURE(chooseTime(first));
  ASSERT_TRUE(driver.tap(std::string(Editor::kPublish)));
  ASSERT_TRUE(waitTicking([&] { return nav->topViewController() == chat; })) << "the chat closes the editor";
  // Publishing is followed by a join request for the new activity. It may come after the editor
  // has closed, so it is awaited rather than read once.
  ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount("/groups/like/activity/join") == 1; }));

  auto stored = activities(gid_);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].uid, kMeUid);
  ASSERT_TRUE(startOf(stored[0].text));
  EXPECT_NEAR(*startOf(stored[0].text), first.seconds, 1);
  const std::string id = std::to_string(stored[0].id);

  // The feed detail of that activity, over the chat: 更多, 编辑活动, a new
  // time, 完成.
  auto feed = std::make_shared<KRFeedInfo>();
  // Only the id is filled in, so the detail has to find the topic awaited below by itself.
  feed->feedId = id;
  KRScreenFactories::FeedDetailArgs args;
  args.feedInfo = feed;
  auto detail = std::dynamic_pointer_cast<KRSuperViewController>(KRScreenFactories::make(KRScreenFactories::kFeedDetail, args));
  ASSERT_TRUE(detail);
  nav->pushViewController(detail, false);
  driver.settle();
  ASSERT_TRUE(waitTicking([&] {
    driver.settle();
    return driver.isShowing("夜爬香山");
  })) << driver.dump();
  ASSERT_TRUE(detail->titleNavBarRightBtn);
  ASSERT_TRUE(driver.tap(detail->titleNavBarRightBtn)) << driver.lastMiss();
  std::shared_ptr<KRCustomerSheet> sheet;
  ASSERT_TRUE(waitTicking([&] {
    driver.settle();
    // Looks in the key window first and then in the others, as the sheet may sit in a window of
    // its own. The wait ends once the wanted item is there too.
    sheet = findSheet(driver.keyWindow());
    if (!sheet)
      for (const auto& w : driver.windowsFrontToBack())
        if ((sheet = findSheet(w))) break;
    return sheet && sheetItemButton(*sheet, "编辑活动");
  })) << driver.dump();
  ASSERT_NO_FATAL_FAILURE(tapSheetItem(driver, *sheet, "编辑活动"));
  ASSERT_TRUE(waitTicking([&] { return editor() != nullptr; }));
  EXPECT_TRUE(driver.isShowing(Editor::kEditTitle));
  EXPECT_EQ(editor()->topicField->text(), "夜爬香山");
  // Three days after the first time, so a change that was not stored cannot pass the check to
  // within a second.
  const base::Date second = minuteFromNow(5 * 86400);
  ASSERT_NO_FATAL_FAILURE(chooseTime(second));
  ASSERT_TRUE(driver.tap(std::string(Editor::kDone)));
  ASSERT_TRUE(waitTicking([&] { return nav->topViewController() == detail; })) << "the detail closes the editor";

  auto request = host_->api().lastRequest(kPath);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->param("id"), id);
  // Local time with its offset: 08:05 on 3 March 2030 in Shanghai is sent as 20300303080500+0800.
  EXPECT_EQ(request->param("start_time"),
            base::DateFormatter("yyyyMMddHHmmssZ", "en_US", "Asia/Shanghai").string(second));
  stored = activities(gid_);
  ASSERT_EQ(stored.size(), 1u) << "changed, not added";
  ASSERT_TRUE(startOf(stored[0].text));
  EXPECT_NEAR(*startOf(stored[0].text), second.seconds, 1);
  EXPECT_EQ(stored[0].uid, kMeUid);
}

TEST_F(ActivityEditorEndToEnd, AMemberRemovedWhileTypingIsRefusedAndKeepsTheText) {
  openGroupChat(formerGid_, "退出的群");
  chat->createActivity();
  driver.settle();
  ASSERT_TRUE(editor());
  ASSERT_NO_FATAL_FAILURE(fill("不该发出的活动", "内容"));
  // The group's owner removes A while A types: the service no longer counts A.
  ASSERT_TRUE(host_->store().removeMember(formerGid_, kMeUid));
  ASSERT_NO_FATAL_FAILURE(chooseTime(minuteFromNow(86400)));
  ASSERT_TRUE(driver.tap(std::string(Editor::kPublish)));
  ASSERT_TRUE(waitTicking([&] {
    driver.settle();
    return !ui::AlertView::visibleAlerts().empty();
  }));
  // Shows that the editor did send the activity, so the alert is not the work of a check made
  // before sending.
  EXPECT_EQ(host_->api().lastRequest(kPath)->param("group_id"), formerGid_);
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  driver.settle();
  ASSERT_TRUE(editor()) << "the editor stays";
  EXPECT_EQ(editor()->topicField->text(), "不该发出的活动");
  EXPECT_EQ(editor()->contentTextView->text(), "内容");
  EXPECT_TRUE(activities(formerGid_).empty());
  // The join belongs to a successful creation, so a refused one must not lead to it.
  EXPECT_EQ(host_->api().requestCount("/groups/like/activity/join"), 0u);
}

}  // namespace activity_editor_e2e_test
}  // namespace parlix::test
