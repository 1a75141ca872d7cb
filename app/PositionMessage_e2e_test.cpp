// A position from one chat to the other on the local service: A picks her
// position on the map screen from the chat's position button and sends it;
// B opens the message on the map screen, which marks the place, and hands a
// route to it on to a map application.
#include <gtest/gtest.h>

#include <unistd.h>

#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Controllers/KRShellHooks.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "chat/ChatMsgBaseCell.h"
#include "chat/ChatViewController.h"
#include "chat/KRChatSetup.h"
#include "data/KRMsgManager.h"
#include "nearby/KRNearbySetup.h"
#include "nearby/places/MapChooseVcViewController.h"
#include "platform/geo/Geocoder.h"
#include "platform/geo/LocationManager.h"
#include "platform/map/MapView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "app/test/ChatJourneyTest.h"
#include "testing/ServiceHostTestSupport.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace position_message_e2e_test {

using MsgPtr = std::shared_ptr<KRMsgItemInfo>;
using MapScreen = MapChooseVcViewController;

// Follows one place message from sender to receiver, with the map screen in both of its roles:
// sending for A, showing for B. ChatJourneyTest supplies the sign-in and the chat, and marked
// tells when a map is ready. The users share one device, so A's chat must be closed and A signed
// out, with the message already sent, before B signs in. Positions enter as WGS-84 fixes and are
// compared after conversion to GCJ-02.
constexpr const char* kAccountA = "13900000081";
constexpr const char* kUidA = "30081";
constexpr const char* kAccountB = "13900000082";
constexpr const char* kUidB = "30082";
// The two devices' fixes (WGS-84), a few streets apart in Beijing.
constexpr geo::Coordinate kAliceFix{39.9042, 116.4074};
constexpr geo::Coordinate kBobFix{39.9152, 116.3970};

class PositionMessageEndToEndTest : public test::ChatJourneyTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startJourney());
    putPerson(kAccountA, "pass-a", kUidA, {{"name", "Alice"}});
    putPerson(kAccountB, "pass-b", kUidB, {{"name", "Bob"}});
    installChatScreens();
    installNearbyScreens();
  }
  // The location manager, the location service and the geocoder are shared by the whole process.
  // They are purged after the chat has closed, so that neither a fix nor the placemark set below
  // reaches the next test.
  void TearDown() override {
    closeChat();
    signOut();
    KRScreenFactories::resetForTesting();
    KRLocationServiceUtil::purgeSharedInstance();
    geo::LocationManager::purgeSharedInstance();
    geo::Geocoder::resetForTesting();
    endJourney();
  }

  // Ready means exactly one annotation on the map and a right-hand bar button that is there and
  // visible. The button's pointer is tested before isHidden is asked, as it may still be null.
  static bool marked(const std::shared_ptr<MapScreen>& screen) {
    return screen->mapView->annotations().size() == 1 && screen->titleNavBarRightBtn &&
           !screen->titleNavBarRightBtn->isHidden();
  }
};

TEST_F(PositionMessageEndToEndTest, ASendsHerPositionAndBOpensItAndHandsARouteOn) {
  // GCJ-02 is the shifted grid that maps of mainland China use. The expected positions go through
  // the app's own conversion, so the raw 39.9042 would not match what the message carries.
  const geo::Coordinate alice = KRLocationServiceUtil::wgs84ToGcj02(kAliceFix);
  const geo::Coordinate bob = KRLocationServiceUtil::wgs84ToGcj02(kBobFix);
  // The placemark is keyed by the converted position. Its second name, "东城区", is the title B is
  // later expected to see.
  geo::Geocoder::setPlacemarksForTesting(alice, {{std::string("北京市"), std::string("东城区")}});

  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountA, "pass-a", kUidA));
  openChat(kUidB, "Bob");
  chat->changeMoreFunctionState(2);
  driver.settle();
  // For sending, the map is presented over the chat; for showing, it is pushed on the stack, which
  // is why B's screen is looked up with topViewController instead.
  auto sending = std::dynamic_pointer_cast<MapScreen>(nav->presentedViewController());
  ASSERT_TRUE(sending) << "the position button presents the map screen";
  EXPECT_TRUE(driver.isShowing(MapScreen::kSendTitle));
  geo::LocationManager::shared().injectFix(kAliceFix);
  ASSERT_TRUE(waitTicking([&] { return marked(sending); }));
  driver.settle();
  uitest::keepScreenshot(driver, "position-e2e-send");
  ASSERT_TRUE(driver.tap(MapScreen::kSelectTitle));
  driver.settle();
  EXPECT_FALSE(nav->presentedViewController()) << "the map screen closed";
  ASSERT_TRUE(waitTicking([&] { return chat->allMessages.size() == 1; }));
  MsgPtr sent = chat->allMessages[0];
  EXPECT_EQ(sent->msgType, KRMsgType::kPlace);
  // The message stands in A's chat before it counts as sent. Signing out without this wait could
  // leave B with nothing to open.
  ASSERT_TRUE(waitTicking([&] { return sent->sent(); }));
  closeChat();
  signOut();

  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountB, "pass-b", kUidB));
  // The route leaves as a URL, so the map application's scheme is registered before B asks for
  // one.
  ui::Application::shared().registerURLScheme("baidumap");
  openChat(kUidA, "Alice");
  ASSERT_TRUE(waitTicking([&] { return chat->allMessages.size() == 1; }));
  MsgPtr got = chat->allMessages[0];
  ASSERT_EQ(got->msgType, KRMsgType::kPlace);
  // Lays the table out first, so that there is a cell to fetch for the row.
  chat->tableView->layoutIfNeeded();
  auto cell = std::dynamic_pointer_cast<ChatMsgBaseCell>(chat->tableView->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(cell && cell->bubbleBtn);
  driver.tapAt(uitest::UIDriver::screenCenterOf(*cell->bubbleBtn));
  driver.settle();
  auto showing = std::dynamic_pointer_cast<MapScreen>(nav->topViewController());
  ASSERT_TRUE(showing) << "the message opens the map screen";
  EXPECT_TRUE(showing->showMode);
  EXPECT_EQ(showing->showPlaceTitle, "东城区");
  EXPECT_DOUBLE_EQ(showing->showLocation.latitude, alice.latitude);
  ASSERT_TRUE(waitTicking([&] { return marked(showing); }));
  driver.settle();
  EXPECT_TRUE(driver.isShowing(MapScreen::kShowTitle));
  uitest::keepScreenshot(driver, "position-e2e-show");

  ASSERT_TRUE(driver.tap(MapScreen::kRouteTitle));
  ASSERT_TRUE(driver.tapActionSheetButton(MapScreen::kBaiduMaps));
  driver.settle();
  // Bob's device has no fix on this screen yet: it is asked for first.
  geo::LocationManager::shared().injectFix(kBobFix);
  // back() on an empty list is undefined, so this has to be an ASSERT. The route then runs from
  // B's converted position to A's.
  ASSERT_TRUE(waitTicking([&] { return !ui::Application::shared().openedURLs().empty(); }));
  EXPECT_EQ(ui::Application::shared().openedURLs().back(), MapScreen::baiduRouteURL(bob, alice));
}

}  // namespace position_message_e2e_test
}  // namespace parlix
