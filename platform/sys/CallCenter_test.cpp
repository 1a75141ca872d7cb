/*
 * Checks that the phone-call state is posted on changes only: two starts in a row and one end give
 * two notifications, true and then false.
 */
#include "platform/sys/CallCenter.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/base/NotificationCenter.h"

namespace parlix {
namespace call_center_test {

TEST(CallCenterTest, AStartOrEndOfAPhoneCallIsPostedOnce) {
  auto& center = sys::CallCenter::shared();
  std::vector<bool> posted;
  const uint64_t id = base::NotificationCenter::defaultCenter().addObserver(
      std::string(sys::CallCenter::kCallStateNotification), &center,
      [&](const base::Notification& n) { posted.push_back(n.userInfo.value("inProgress", false)); });
  EXPECT_FALSE(center.hasCallInProgress());
  center.setCallInProgress(true);
  center.setCallInProgress(true);
  EXPECT_TRUE(center.hasCallInProgress());
  center.setCallInProgress(false);
  EXPECT_EQ(posted, (std::vector<bool>{true, false}));
  // The observer writes into the local vector by reference, so it must go before the vector does.
  base::NotificationCenter::defaultCenter().removeObserver(id);
}

}  // namespace call_center_test
}  // namespace parlix
