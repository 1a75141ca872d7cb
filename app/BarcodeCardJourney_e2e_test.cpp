// QR cards between two people on the local service: A saves A's own card to
// the album; B's scanner reads that album picture and opens A's profile,
// ready to greet; a group's card read the same way opens the group; A posts
// the card to the loopback Weibo.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Shell/KRRootSelectorViewController.h"
#include "Utils/Views/KRCustomerSheet.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "app/test/PersonJourneyTest.h"
#include "media/HNAssetPickerController.h"
#include "media/HNAssetPickerState.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "profile/KRProfileSetup.h"
#include "profile/PersonalProfileViewController.h"
#include "service/AuthCodes.h"
#include "service/ServiceStore.h"
#include "share/BarcodeCardViewController.h"
#include "share/BarcodeScannerViewController.h"
#include "share/KRShareSetup.h"
#include "share/ShareWeiboViewController.h"
#include "service/WeiboPostRoutes.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace barcode_card_journey_e2e_test {

// Each person needs an account, a password and a uid of their own, because signInAs takes all
// three and must match what putPerson stored in SetUp.
constexpr const char* kAccountA = "13900000921";
constexpr const char* kUidA = "30921";
constexpr const char* kAccountB = "13900000922";
constexpr const char* kUidB = "30922";

// Each test signs people in and out on one local service and drives real screens through a window
// it builds afresh. The shared photo library carries the card from A's session to B's: A's tap
// saves the picture, and after A signs out the scanner helper takes the last picture from that
// library. Helpers leave the current window and navigation stack in the fixture's fields, so
// showRoot() must come before anything that uses nav.
class BarcodeCardJourneyTest : public test::PersonJourneyTest {
 protected:
  void SetUp() override {
    // A failed ASSERT inside a helper only returns from that helper. The wrapper stops SetUp as
    // well, so nothing below touches a host_ that did not start.
    ASSERT_NO_FATAL_FAILURE(startJourney());
    putPerson(kAccountA, "pass-a", kUidA, {{"name", "Alice"}, {"nickname", "Alice"}});
    putPerson(kAccountB, "pass-b", kUidB, {{"name", "Bob"}, {"nickname", "Bob"}});
    // The store picks the group's id, so it is kept for the tests to compare against. B is not
    // added to the group here, which leaves the scanned card as B's way to it.
    groupId_ = host_->store().createGroup(kUidA, {{"name", "周末爬山"}, {"cat1", 2}});
    // KRScreenFactories::make can build the card and scanner screens once they are registered
    // here. TearDown resets the factories, so every test has to register them again.
    installShareScreens();
    // The group's page stays the placeholder that keeps what it was opened with.
    installProfileScreens();
  }
  void TearDown() override {
    // A test that stops at a failed ASSERT skips its own close(), so it is repeated here. It comes
    // first so that the screens are gone before the factories are reset and the journey ends.
    close();
    KRScreenFactories::resetForTesting();
    endJourney();
    // Opening a group made the device's group list; the next test's device starts without it.
    KRGroupsManager::purgeSharedInstance();
  }

  // Starts from a stack that holds one blank controller, so whatever a test pushes next sits at
  // index 1 with a root to go back to. It replaces nav and window, so pointers to earlier screens
  // must not be expected to be on the new stack.
  void showRoot() {
    nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    driver.settle();
  }
  // The root is detached before the window is released, and the pending work then runs to its end
  // before the driver's UI state is reset. The null check lets TearDown call this again after a
  // test already has.
  void close() {
    if (window) window->setRootViewController(nullptr);
    window.reset();
    nav.reset();
    env_.runUntilIdle();
    uitest::UIDriver::resetUIState();
  }

  // The card of `group` (none: one's own), composed, with its sheet open.
  void openCardSheet(std::shared_ptr<KRGroupInfo> group, std::shared_ptr<BarcodeCardViewController>& card,
                     std::shared_ptr<KRCustomerSheet>& sheet) {
    // The results leave through reference parameters because ASSERT macros need a function that
    // returns void. Callers wrap the call in ASSERT_NO_FATAL_FAILURE, since card and sheet may
    // still be null after a failure.
    showRoot();
    KRScreenFactories::BarcodeCardArgs args;
    args.groupInfo = std::move(group);
    card = std::dynamic_pointer_cast<BarcodeCardViewController>(
        KRScreenFactories::make(KRScreenFactories::kBarcodeCard, args));
    ASSERT_TRUE(card);
    nav->pushViewController(card, false);
    driver.settle();
    // The card composes its picture only after this delay, so the test clock is moved forward by
    // it. The sheet is opened once barcodeImage exists.
    env_.advance(BarcodeCardViewController::kComposeDelay);
    driver.settle();
    ASSERT_TRUE(card->barcodeImage);
    ASSERT_TRUE(driver.tap(card->titleNavBarRightBtn)) << driver.lastMiss();
    sheet = card->shareSheetForTesting();
    ASSERT_TRUE(sheet);
  }

  // The card saved to the album with its sheet.
  void saveCard(std::shared_ptr<KRGroupInfo> group) {
    // A null group passes straight through to the screen's arguments and gives the signed-in
    // person's own card.
    std::shared_ptr<BarcodeCardViewController> card;
    std::shared_ptr<KRCustomerSheet> sheet;
    ASSERT_NO_FATAL_FAILURE(openCardSheet(std::move(group), card, sheet));
    // The first operation, "保存".
    ASSERT_TRUE(driver.tap(sheet->sheetScrollOP->viewWithTag(KRCustomerSheet::kOperateTagBase))) << driver.lastMiss();
    // This is a non-fatal check, so close() still runs when the tip is missing. It has to come
    // before close(), which takes the window away.
    EXPECT_TRUE(driver.isShowing(BarcodeCardViewController::kSaved));
    close();
  }

  // The scanner's album choice given the newest album picture; the screen it opens.
  ui::ViewControllerPtr scanNewestAlbumPicture() {
    // This function returns a value, so it can't use ASSERT macros. Each step pairs an EXPECT with
    // an early null return, and callers assert on the result.
    showRoot();
    auto scanner = KRScreenFactories::make(KRScreenFactories::kBarcodeScanner);
    nav->pushViewController(scanner, false);
    driver.settle();
    auto* s = dynamic_cast<BarcodeScannerViewController*>(scanner.get());
    EXPECT_TRUE(s);
    if (!s) return nullptr;
    EXPECT_TRUE(driver.tap(s->titleNavBarRightBtn));
    EXPECT_TRUE(driver.tapActionSheetButton(BarcodeScannerViewController::kFromAlbum));
    driver.settle();
    auto picker = std::dynamic_pointer_cast<HNAssetPickerController>(nav->presentedViewController());
    EXPECT_TRUE(picker);
    if (!picker) return nullptr;
    const auto assets = sys::PhotoLibrary::shared().assets();
    EXPECT_FALSE(assets.empty());
    if (assets.empty()) return nullptr;
    // The last asset counts as the newest, so no other picture may be saved between saveCard and
    // this call.
    auto bytes = sys::PhotoLibrary::shared().originalData(assets.back());
    EXPECT_TRUE(bytes);
    if (!bytes) return nullptr;
    // The picker's finish callback is called directly with a single photo instead of tapping
    // through its grid. The image is built from the stored original bytes, so the scanner reads
    // what was really saved.
    picker->onFinish({HNPickedPhoto{{}, ui::Image::fromData(*bytes)}}, false);
    // Both conditions are needed: the picker can be gone while the scanner is still on top. If the
    // wait runs out, the scanner itself is returned and the caller's cast to the expected page
    // fails, printing its class name.
    waitTicking([&] { return !nav->presentedViewController() && nav->topViewController() != scanner; });
    driver.settle();
    return nav->topViewController();
  }

  uitest::UIDriver driver{env_};
  std::shared_ptr<KRNavigationController> nav;
  std::shared_ptr<ui::Window> window;
  std::string groupId_;
};

// Nothing but the album picture passes from Alice's session to Bob's, so seeing her name on the
// opened profile proves that the card identifies her.
TEST_F(BarcodeCardJourneyTest, AScannedOwnCardOpensTheProfileReadyToGreet) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountA, "pass-a", kUidA));
  ASSERT_NO_FATAL_FAILURE(saveCard(nullptr));
  signOut();

  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountB, "pass-b", kUidB));
  auto opened = scanNewestAlbumPicture();
  ASSERT_TRUE(opened);
  auto profile = std::dynamic_pointer_cast<PersonalProfileViewController>(opened);
  ASSERT_TRUE(profile) << opened->className();
  // The profile fills in over time, so each tick settles the UI and looks again. The greet title
  // and the name must both show in the same pass.
  ASSERT_TRUE(waitTicking([&] {
    driver.settle();
    return driver.isShowing(PersonalProfileViewController::kGreetTitle) && driver.isShowing("Alice");
  })) << driver.dump();
  uitest::keepScreenshot(driver, "barcode-card-scanned-profile");
  close();
  signOut();
}

TEST_F(BarcodeCardJourneyTest, AScannedGroupCardOpensTheGroup) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountA, "pass-a", kUidA));
  auto group = std::make_shared<KRGroupInfo>();
  // The group object is made by hand, but its id must be the store's, because the last check
  // compares the scanned id with groupId_.
  group->setGroupId(groupId_);
  group->setName(std::string("周末爬山"));
  group->setCat1(KRGroupInfo::kCatPublicGroup);
  // saveCard takes its own copy of the pointer, so moving it inside the helper leaves this one
  // valid for the second card below.
  ASSERT_NO_FATAL_FAILURE(saveCard(group));

  // The group's card passed into the group's own conversation: chosen,
  // confirmed, "已分享", and the card message in the conversation.
  bool listed = false;
  // The callback writes to a local by reference, so the test waits for it before going on. It
  // ignores its arguments: the flag says the refresh finished, not what it brought.
  KRGroupsManager::shareInstance().refreshGroupsWithFinish([&](auto&&...) { listed = true; });
  ASSERT_TRUE(waitTicking([&] { return listed; })) << "A's groups";
  // A has chatted in the group: its conversation is among the recent ones the chooser lists.
  const std::string peer = KRCommonUtils::GroupChatIdFromGroupId(groupId_);
  auto latest = std::make_shared<KRMsgItemInfo>();
  latest->isGroupMsg = true;
  manager_->createConversationWithUserId(peer, "周末爬山")->setLatestMsg(latest);
  manager_->setLocalGcvsNameByGid(groupId_, "周末爬山");
  showRoot();
  KRScreenFactories::BarcodeCardArgs args;
  args.groupInfo = group;
  auto card = std::dynamic_pointer_cast<BarcodeCardViewController>(
      KRScreenFactories::make(KRScreenFactories::kBarcodeCard, args));
  ASSERT_TRUE(card);
  nav->pushViewController(card, false);
  driver.settle();
  card->showShareView();
  driver.settle();
  auto sheet = card->shareSheetForTesting();
  ASSERT_TRUE(sheet);
  // Share rows are tagged from kShareTagBase upwards, so the base itself is the first row, the one
  // that presents the conversation chooser.
  ASSERT_TRUE(driver.tap(sheet->sheetShareScrollOP->viewWithTag(KRCustomerSheet::kShareTagBase))) << driver.lastMiss();
  driver.settle();
  auto selector = std::dynamic_pointer_cast<KRRootSelectorViewController>(nav->presentedViewController());
  ASSERT_TRUE(selector);
  EXPECT_EQ(selector->selectType(), KRRootSelectorViewController::kSelectTypeGroup);
  ASSERT_TRUE(driver.tap("周末爬山")) << driver.dump();
  ASSERT_TRUE(driver.tapAlertButton(KRRootSelectorViewController::kConfirmTitle));
  driver.settle();
  EXPECT_FALSE(nav->presentedViewController());
  EXPECT_TRUE(driver.isShowing(BarcodeCardViewController::kShared));
  // The message is stored asynchronously, so the database is polled instead of being read once
  // after the tip appears.
  EXPECT_TRUE(waitTicking([&] {
    return !manager_->msgDataBase()->getMessages(peer, INT64_MAX, INT64_MAX, 20, false).empty();
  })) << "the card message in the group's conversation";
  close();
  signOut();
  // A's groups stay A's: B's device starts without them.
  KRGroupsManager::purgeSharedInstance();

  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountB, "pass-b", kUidB));
  auto opened = scanNewestAlbumPicture();
  ASSERT_TRUE(opened);
  auto page = std::dynamic_pointer_cast<KRPlaceholderScreen>(opened);
  ASSERT_TRUE(page) << opened->className();
  // args() gives a null pointer unless the placeholder was opened as the group page, so this
  // checks the kind of screen as well as its group.
  const auto* target = page->args(KRScreenFactories::kGroupHome);
  ASSERT_TRUE(target && target->groupInfo) << "the group's page";
  EXPECT_EQ(target->groupInfo->groupId(), groupId_);
  close();
  signOut();
}

TEST_F(BarcodeCardJourneyTest, TheCardPictureGoesToWeiboWithTheStatus) {
  // The token and the binding use the same Weibo uid and are stored before sign-in, so that A's
  // user record can already name the account when it loads.
  service::WeiboUsers::grantToken(host_->store(), "wb-tok-921", "5550921");
  service::WeiboUsers::bind(host_->store(), kUidA, "5550921", "wb-tok-921", "");
  // Both addresses point at the local host, so the status and the picture land in host_'s store,
  // where the end of the test reads them back.
  DeploymentSettings::overrideForTests(
      {{"weibo", {{"apiBaseUrl", host_->apiBaseUrl()}, {"uploadBaseUrl", host_->apiBaseUrl()}}}});
  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountA, "pass-a", kUidA));
  // userInfo() can still be null or lack the Weibo uid just after sign-in, so the sheet is opened
  // only once the binding has arrived.
  ASSERT_TRUE(waitTicking([&] {
    auto me = KorvaleEngine::shareInstance().userInfo();
    return me && me->wbUid && !me->wbUid->empty();
  })) << "A's own record names the bound Weibo account";
  std::shared_ptr<BarcodeCardViewController> card;
  std::shared_ptr<KRCustomerSheet> sheet;
  ASSERT_NO_FATAL_FAILURE(openCardSheet(nullptr, card, sheet));
  ASSERT_TRUE(driver.tap(sheet->sheetShareScrollOP->viewWithTag(KRCustomerSheet::kShareTagBase +
                                                              BarcodeCardViewController::kShareToWeiboRow)))
      << driver.lastMiss();
  driver.settle();
  // The composer is presented over the stack, not pushed, so it is not nav's top controller.
  auto composer = std::dynamic_pointer_cast<ShareWeiboViewController>(nav->presentedViewController());
  ASSERT_TRUE(composer) << "the Weibo composer; top " << nav->topViewController()->className() << " presented "
                        << (nav->presentedViewController() ? nav->presentedViewController()->className() : "none");
  ASSERT_TRUE(driver.typeText("，扫一扫"));
  uitest::keepScreenshot(driver, "barcode-card-weibo-composer");
  ASSERT_TRUE(driver.tap(ShareWeiboViewController::kShareTitle)) << driver.lastMiss();
  ASSERT_TRUE(waitTicking([&] {
    driver.settle();
    return driver.isShowing(ShareWeiboViewController::kSent);
  })) << driver.dump();
  const auto posts = service::WeiboPosts::all(host_->store());
  // Exactly one post is required: it guards the posts[0] reads below and would catch a status sent
  // twice.
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["wb_uid"], "5550921");
  // A substring search leaves room for text the composer holds besides what was typed.
  EXPECT_NE(posts[0]["text"].get<std::string>().find("，扫一扫"), std::string::npos);
  // The posted picture is the card: it reads back to the card's content.
  const auto bytes = host_->store().fileBytes(posts[0]["pic_file"].get<std::string>());
  ASSERT_TRUE(bytes);
  auto posted = ui::Image::fromData(*bytes);
  ASSERT_TRUE(posted);
  // Comparing the decoded content instead of the bytes allows the picture to be re-encoded on its
  // way. The local card pointer keeps the screen alive for this comparison.
  EXPECT_EQ(BarcodeScannerViewController::decodePicture(*posted), card->cardContent());
  close();
  signOut();
}

}  // namespace barcode_card_journey_e2e_test
}  // namespace parlix
