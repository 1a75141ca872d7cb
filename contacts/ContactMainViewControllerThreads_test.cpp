// The contacts tab on the real queues (no mock time): each new list from the
// contacts manager is sorted on the global pool and handed to the main queue.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Engine/Model/KRUserInfo.h"
#include "Utils/Contacts/ContactIndex.h"
#include "contacts/ContactMainViewController.h"
#include "data/KRContactsManager.h"
#include "data/test/MsgManagerTestSupport.h"
#include "platform/base/Dispatch.h"

namespace parlix {
namespace contact_main_view_controller_threads_test {

using UserPtr = std::shared_ptr<KRUserInfo>;

UserPtr user(int i) {
  auto u = std::make_shared<KRUserInfo>();
  u->setUserInfoByJsonDic({{"id", std::to_string(30000 + i)}, {"name", "友" + std::to_string(i)}});
  return u;
}

class ContactMainViewControllerThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    account_.manager = KRMsgManager::shareInstancePtr();
    account_.manager->login();
  }
  // The screen made the shared contacts manager on the real queues.
  void TearDown() override { KRContactsManager::purgeSharedInstance(); }

  test::RealQueueAccount account_;
};

// An unfollow refused at once (no network) sends the list without the row and
// straight after the list with it: the later list stays, whichever sort ends first.
TEST_F(ContactMainViewControllerThreadsTest, AnEarlierListSortedLastNeverReplacesALaterOne) {
  auto screen = std::make_shared<ContactMainViewController>();
  ASSERT_TRUE(screen->view());

  std::vector<UserPtr> earlier;
  for (int i = 0; i < 20000; ++i) earlier.push_back(user(i));
  const std::vector<UserPtr> later{user(1), user(2), user(3)};
  // The earlier list's sort takes this long here; the checks wait for a few of them.
  const auto start = std::chrono::steady_clock::now();
  (void)ContactIndex::sortContacts(earlier);
  const double sortSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    screen->contactsManagerReset(earlier);
    screen->contactsManagerReset(later);
    ASSERT_TRUE(base::MainQueue::shared().runFor(10, [&] { return screen->allContacts.size() == later.size(); }));
    base::MainQueue::shared().runFor(0.2 + 4 * sortSeconds);
    EXPECT_EQ(screen->allContacts.size(), later.size());
  }
  screen->contactsManagerReset({});
  base::MainQueue::shared().runFor(10, [&] { return screen->allContacts.empty(); });
}

}  // namespace contact_main_view_controller_threads_test
}  // namespace parlix
