// The add-friends entry against the local service: the search refuses an
// empty text and the own number however written, and hands any other number
// to the user search, which finds the account; the rows open their screens.

#include "contacts/AddContactsEntryViewController.h"

#include <gtest/gtest.h>

#include "Utils/KRSearchBar.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "contacts/KRContactsSetup.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "contacts/SearchFriendsResultViewController.h"
#include "contacts/test/ContactsServiceTest.h"
#include "platform/av/CaptureDevice.h"
#include "platform/base/Text.h"
#include "platform/social/RuZoduSDK.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"

namespace parlix::test {
namespace add_contacts_entry_view_controller_e2e_test {

// Opens the entry above a plain root screen, so that tests can tell from the top of the stack
// whether an action pushed something or was refused.
class AddContactsEntryTest : public ContactsServiceTest {
 protected:
  void SetUp() override {
    ContactsServiceTest::SetUp();
    // The screens must be registered before the factory is asked for the entry below.
    installContactsScreens();
    showInNavigation(std::make_shared<ui::ViewController>());
    auto made = KRScreenFactories::make(KRScreenFactories::kAddContactsEntry);
    screen = std::dynamic_pointer_cast<AddContactsEntryViewController>(made);
    ASSERT_TRUE(screen) << "the real entry is registered for its kind";
    nav->pushViewController(screen, false);
    driver.settle();
  }
  void TearDown() override {
    // The capture device state is shared between tests, so it is put back even when a test stops
    // early.
    av::CaptureDevice::resetForTesting();
    ContactsServiceTest::TearDown();
  }
  // Button 0 is the first one given to the alert, the one that acknowledges or declines, so
  // closing this way starts no action. With no alert showing, it only settles the driver.
  void dismissAlerts() {
    for (const auto& a : ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
    driver.settle();
  }

  std::shared_ptr<AddContactsEntryViewController> screen;
};

TEST_F(AddContactsEntryTest, TheSearchRefusesEmptyAndOwnNumbersAndFindsOthersHoweverWritten) {
  // The last row, "附近的人", is left out because a small screen may not show it before scrolling.
  for (const char* row : {"搜索手机号或Fenro号", "添加微博互粉", "添加通讯联系人", "扫描二维码", "加入群组", "创建群组", "雷达加人"})
    EXPECT_TRUE(driver.isShowing(row)) << row;
  screenshot("add_contacts_entry");
  const struct {
    const char* text;
    const char* alert;
  } refused[] = {{"", "号码不能为空"}, {"+86 138 0000 0001", "您找的是您自己！"}, {"20001", "您找的是您自己！"}};
  // The user's own number is tried as a phone number with country code and spaces and as an
  // account id, so a plain comparison with a single stored field would not pass.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    screen->searchView->setText(c.text);
    screen->searchButtonClicked(*screen->searchView);
    driver.settle();
    // Comparing the whole list also proves that only one alert came up, which is why each case
    // clears its alert before the next.
    EXPECT_EQ(alertMessages(), std::vector<std::string>{c.alert});
    EXPECT_EQ(nav->topViewController(), screen);
    dismissAlerts();
  }
  screen->searchView->setText("138 0000 0007");
  screen->searchButtonClicked(*screen->searchView);
  driver.settle();
  auto results = std::dynamic_pointer_cast<SearchFriendsResultViewController>(nav->topViewController());
  ASSERT_TRUE(results);
  // The spaces are still there: the entry passes the text on without tidying it.
  EXPECT_EQ(results->searchText(), "138 0000 0007");
  results->searchButtonClicked(*results->searchView);
  // The reply comes from the local service, so the test waits for the users to arrive before
  // reading the first one.
  ASSERT_TRUE(waitFor([&] { return !results->usersInfo.empty(); }));
  driver.settle();
  EXPECT_EQ(results->usersInfo[0]->uid, "20007");
  EXPECT_TRUE(driver.isShowing("王五"));
}

TEST_F(AddContactsEntryTest, RowsOpenTheirScreensAndAnUnboundWeiboAsksToBind) {
  av::CaptureDevice::resetForTesting();
  const struct {
    const char* row;
    const char* screen;
    bool hidesTabBar;
  } cases[] = {
      {"添加通讯联系人", "MyPbFriendsViewController", false},
      {"加入群组", "ContactJoinGroupViewController", false},
      {"创建群组", "SetGroupNameVc", true},
      {"雷达加人", "KRRadarScanVc", true},
      {"附近的人", "NearByPeopleViewController", true},
  };
  // The expected tab bar flag mirrors the second argument the entry gives to push for that row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    // The last row is below the fold on a small screen.
    if (!driver.isShowing(c.row)) screen->tableview->scrollToRowAtIndexPath({4, 1}, ui::TableViewScrollPosition::Bottom, false);
    driver.settle();
    ASSERT_TRUE(driver.tap(c.row));
    driver.settle();
    auto top = nav->topViewController();
    // Stops here if the tap opened nothing, so the checks below can't be made against the entry
    // itself.
    ASSERT_NE(top, screen);
    EXPECT_EQ(top->className(), c.screen);
    EXPECT_EQ(top->hidesBottomBarWhenPushed(), c.hidesTabBar);
    if (std::string(c.row) == "创建群组")
      EXPECT_EQ(topPlaceholder()->args(KRScreenFactories::kSetGroupName)->highGroupType, 0);
    // An opened screen may raise an alert of its own; it is cleared before going back, so the next
    // tap reaches the list.
    dismissAlerts();
    nav->popToViewController(screen, false);
    driver.settle();
  }
  ASSERT_TRUE(driver.tap("添加微博互粉"));
  EXPECT_EQ(alertMessages(), std::vector<std::string>{"你还没有绑定微博，是否绑定?"});
  dismissAlerts();
  EXPECT_EQ(nav->topViewController(), screen);
  // Bound: the friends screen opens at once.
  engine_->userInfo()->wbUid = "wb-20001";
  // Setting wbUid on the signed-in user is enough to count as bound, so the same row now skips the
  // question.
  ASSERT_TRUE(driver.tap("添加微博互粉"));
  driver.settle();
  EXPECT_EQ(nav->topViewController()->className(), "MyWbFriendsViewController");
}

TEST_F(AddContactsEntryTest, TheRuZoduCardCarriesTheCutNameTheCardLinkAndTheCachedAvatar) {
  // The recorded requests live in a shared instance; purging it here and at the end keeps them
  // from crossing into other tests.
  social::RuZoduSDK::purgeSharedInstance();
  social::RuZoduSDK::shared().registerApp("rz3c5e7a9b1d0f2e4c", "Parlix");
  auto me = engine_->userInfo();
  me->avatarId = "avatar-20001";
  const std::string avatarKey = me->smallAvatarUrl().value_or("");
  // This address is the cache key the avatar is stored under, so an empty one would make the
  // cached cases meaningless.
  ASSERT_FALSE(avatarKey.empty());
  auto avatar = ui::Image::withColor(ui::Color::rgb255(230, 120, 40), {40, 40});
  // Builds the expected thumbnail by encoding the picture again at quality 0.4. The comparison is
  // byte for byte, so a change of quality in the sending code must be made here as well.
  auto jpeg = [](const std::shared_ptr<ui::Image>& picture) {
    const base::Data data = picture->jpegData(0.4);
    return nlohmann::json::binary(std::vector<uint8_t>(data.begin(), data.end()));
  };
  // 1023 letters and then a character of two UTF-16 units: the cut at 1024
  // must not split it.
  const std::string longName = std::string(1023, 'a') + "😀b";
  // In the last case the cut at 1024 would fall between the "e" and its accent. The two count as
  // one character, so both go and 1023 letters remain.
  const struct {
    const char* what;
    std::string name;
    bool cached;
    std::string description;
  } cases[] = {
      {"a short name, no cached avatar", "小明", false, "小明"},
      {"a long name, the avatar cached", longName, true, std::string(1023, 'a')},
      {"an accent joined to the letter at the cut", std::string(1023, 'a') + "e\u0301b", true, std::string(1023, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    me->setNickName(c.name);
    // The case without a cached avatar has to run first, since nothing in the loop takes the
    // picture out again once it is stored.
    if (c.cached) ASSERT_TRUE(ui::ImageCache::shared().store(avatarKey, avatar->pngData()));
    // Requests add up over the cases, so each one checks for exactly one more than before.
    const size_t before = social::RuZoduSDK::shared().sentRequests().size();
    ASSERT_TRUE(driver.tap("添加RuZodu好友"));
    // The question has to appear first: the tap on the row alone must not send the card.
    ASSERT_EQ(alertMessages(), std::vector<std::string>{std::string(AddContactsEntryViewController::kCardQuestion)});
    ASSERT_TRUE(driver.tapAlertButton("是"));
    driver.settle();
    const auto& sent = social::RuZoduSDK::shared().sentRequests();
    ASSERT_EQ(sent.size(), before + 1);
    const auto& request = sent.back();
    EXPECT_EQ(request["bText"], false) << "a media message";
    EXPECT_EQ(request["scene"], 0);
    const auto& message = request["message"];
    EXPECT_EQ(message["title"], "我的Fenro名片");
    EXPECT_EQ(message["description"], c.description);
    EXPECT_TRUE(base::text::isValidUtf8(message["description"].get<std::string>()));
    EXPECT_EQ(message["mediaObject"]["type"], "webpage");
    EXPECT_EQ(message["mediaObject"]["webpageUrl"],
              "http://" + DeploymentSettings::text(KRMsgLinkerHandler::kCodeHostSetting) + "/user/" + kMe);
    // The cached avatar must be used when there is one; otherwise the thumbnail is the entry's
    // fallback picture, encoded the same way.
    EXPECT_EQ(message["thumbData"],
              jpeg(c.cached ? avatar : ui::Image::named(AddContactsEntryViewController::kCardFallbackImage)));
  }
  // "否" sends nothing.
  const size_t before = social::RuZoduSDK::shared().sentRequests().size();
  ASSERT_TRUE(driver.tap("添加RuZodu好友"));
  ASSERT_TRUE(driver.tapAlertButton("否"));
  // The count is compared with the one taken just before the tap, as the requests of the earlier
  // cases are still recorded.
  EXPECT_EQ(social::RuZoduSDK::shared().sentRequests().size(), before);
  social::RuZoduSDK::purgeSharedInstance();
}

}  // namespace add_contacts_entry_view_controller_e2e_test
}  // namespace parlix::test
