// The chat panels against the local service: a stranger followed from the
// add-friend bar is in the service's following list afterwards; a gift's
// picture missing from the disk cache is downloaded before it plays.
#include <gtest/gtest.h>

#include <unistd.h>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Controllers/KRShellHooks.h"
#include "Utils/Common/KRGiftRules.h"
#include "chat/ChatViewController.h"
#include "data/KRContactsManager.h"
#include "chat/test/ChatServiceTest.h"
#include "gifts/GiftsGifShowView.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/Window.h"
#include "service/ServiceStore.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace chat_view_controller_panels_e2e_test {

// Each account has a sign-in number and a uid. The tests sign in with the number, while the chat's
// peer and the service's following list go by the uid.
constexpr const char* kAccountA = "13900000071";
constexpr const char* kUidA = "30071";
constexpr const char* kAccountB = "13900000072";
constexpr const char* kUidB = "30072";

class ChatPanelsEndToEndTest : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    // Both accounts exist in the service but only Alice signs in. Bob is there so that the service
    // has a record to answer with when the chat opens on his uid.
    startWithAccounts("chat-panels", {{kAccountA, "pass-a", kUidA, "Alice"}, {kAccountB, "pass-b", kUidB, "Bob"}});
  }
};

TEST_F(ChatPanelsEndToEndTest, StrangerIsFollowedFromTheBar) {
  ASSERT_NO_FATAL_FAILURE(signIn(kAccountA, "pass-a", kUidA));
  ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  // Checked first, so that the same question after the tap proves that the tap made the
  // difference.
  ASSERT_FALSE(host_->store().isFollowing(kUidA, kUidB));
  chat = ChatViewController::make(kUidB, std::string("Bob"), std::nullopt);
  chat->sourceType = "chat";
  showOnStack(chat);
  // The peer's record arrives from the service.
  ASSERT_TRUE(waitTicking([&] { return chat->requestTags.empty(); }));
  ASSERT_TRUE(chat->addFriendView);
  // Held by a pointer of its own, so the bar can still be asked for its superview whatever the
  // chat does with its member.
  auto bar = chat->addFriendView;

  ASSERT_TRUE(driver.tap("加为联系人"));
  ASSERT_TRUE(waitTicking([&] { return !bar->superview(); }));
  EXPECT_TRUE(host_->store().isFollowing(kUidA, kUidB));
  EXPECT_TRUE(chat->peerInfo->following);
  auto contact = KRContactsManager::shareInstance().getContactByUserId(kUidB);
  EXPECT_TRUE(contact);
  EXPECT_FALSE(driver.isShowing("加为联系人"));
}

TEST_F(ChatPanelsEndToEndTest, GiftPictureIsDownloadedWhenNotCachedAndAMissingOneShowsNothing) {
  ASSERT_NO_FATAL_FAILURE(signIn(kAccountA, "pass-a", kUidA));
  ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  const std::string meta =
      host_->store().storeFile(ui::Image::withColor(ui::Color::rgba(0, 0, 1), ui::Size{6, 6})->pngData(), "image/png",
                               service::ServiceStore::FileKind::Picture);
  ASSERT_FALSE(meta.empty());
  // Both layers are emptied, since a copy in either one could be shown without any download.
  ui::ImageCache::shared().clearDisk();
  ui::ImageCache::shared().clearMemory();
  chat = ChatViewController::make(kUidB, std::string("Bob"), std::nullopt);
  showOnStack(chat);

  // The show view is made for this amount, so it is the missing picture that keeps the show from
  // starting, not the amount.
  chat->getShowGift({{"effect_meta", "no-such-picture"}}, 5, std::string("Bob"));
  ASSERT_TRUE(chat->giftShowView);
  // The service answers a missing picture at once; a second is ample on loopback.
  for (int i = 0; i < 100; ++i) {
    // The expected result is that nothing starts, so there is no condition to wait for. The loop
    // keeps handling events for its full 100 rounds of 10 ms.
    env_.runUntilIdle();
    ::usleep(10000);
  }
  EXPECT_FALSE(chat->giftShowView->isShow()) << "a failed download plays nothing";

  // Uses the same chat and show view as the failed gift, so this also proves that a failed
  // download does not block the next one.
  chat->getShowGift({{"effect_meta", meta}}, 30, std::string("Bob"));
  ASSERT_TRUE(waitTicking([&] { return chat->giftShowView->isShow(); }));
  EXPECT_EQ(chat->giftShowView->shownAmount(), 30);
  ASSERT_TRUE(chat->giftShowView->metaImage());
  EXPECT_EQ(chat->giftShowView->superview(), chat->view());
  // The cache is keyed by the picture's full address, built from the service's base address and
  // the meta name, not by the meta name alone.
  auto address = KRGiftRules::giftPictureAddress(KorvaleEngine::shareInstance().baseUrl(), meta);
  ASSERT_TRUE(address);
  EXPECT_TRUE(ui::ImageCache::shared().imageFromCache(*address)) << "the downloaded picture is kept for the next show";
}

}  // namespace
}  // namespace parlix
