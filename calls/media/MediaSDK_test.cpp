/*
 * Drives the facade's event entry points directly and records what comes out, notifications and
 * delegate calls alike, in one list, so a test can compare order across the two channels. Posts
 * land in the list during the call itself, while delegate calls wait until the task environment
 * runs. The last test covers refused calls, which answer through the error argument, and the SIP
 * addresses built from the configured domain.
 */
#include "calls/media/MediaSDK.h"

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/NotificationCenter.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/sys/CallCenter.h"

namespace parlix {
namespace media_sdk_test {

// One facade without a started core, its notifications and its delegate's
// calls in the order they happened.
class MediaSDKTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MediaManager::Options options;
    options.sipDomain = "sip.parlix.example";
    sdk_ = MediaSDK::make(std::move(options));
    for (auto name : {MediaSDK::kNotificationIncoming, MediaSDK::kNotificationConnected, MediaSDK::kNotificationEnd,
                      MediaSDK::kNotificationRemotePause, MediaSDK::kNotificationError}) {
      // Passing the facade as sender limits these observers to its own posts; the last test relies
      // on that when a second facade reports a call.
      observers_.push_back(base::NotificationCenter::defaultCenter().addObserver(
          this, std::string(name), sdk_.get(), [this](const base::Notification& n) {
            std::string line = "posted " + n.name;
            if (n.userInfo.is_object()) line += " " + n.userInfo.value("uid", "");
            // The pointer form of any_cast gives null for another type instead of throwing, so
            // events that carry no error skip this part.
            if (auto* e = std::any_cast<std::pair<base::Error, std::string>>(&n.object))
              line += " " + e->first.domain + ":" + std::to_string(e->first.code) + " '" + e->second + "'";
            events_.push_back(line);
          }));
    }
  }
  // The notification center is shared and the callbacks capture this fixture, so they must be gone
  // before it is destroyed.
  void TearDown() override {
    for (auto id : observers_) base::NotificationCenter::defaultCenter().removeObserver(id);
  }

  // Declared first and so destroyed last: the facade goes away while the environment that runs its
  // queued calls still exists.
  base::test::TaskEnvironment env_;
  std::shared_ptr<MediaSDK> sdk_;
  std::vector<uint64_t> observers_;
  std::vector<std::string> events_;
};

TEST_F(MediaSDKTest, EachStateIsPostedAtOnceAndReachesTheDelegateAfter) {
  auto delegate = std::make_shared<MediaSDKDelegate>();
  delegate->mediaCallIncomingByUser = [this](const std::string& uid) { events_.push_back("incoming " + uid); };
  delegate->mediaCallConnectedByUser = [this](const std::string& uid) { events_.push_back("connected " + uid); };
  delegate->mediaCallEndByUser = [this](const std::string& uid) { events_.push_back("end " + uid); };
  delegate->mediaCallRemotePauseByUser = [this](const std::string& uid) { events_.push_back("pause " + uid); };
  delegate->mediaCallError = [this](const base::Error& e, const std::string& uid) {
    events_.push_back("error " + std::to_string(e.code) + " '" + uid + "'");
  };
  // The facade keeps only a weak reference, so the local shared pointer has to live past
  // runUntilIdle for the queued calls to find the delegate.
  sdk_->setDelegate(delegate);
  for (int state : {kMediaCallIncoming, kMediaCallConnected, kMediaCallPausedOrBusy, kMediaCallEnded})
    sdk_->mediaCallFromUser("102", state);
  sdk_->mediaCallFromUser("102", 7);  // no such state: nothing
  // A state without a uid turns into an error event: domain "media call without uid", code 102 and
  // an empty uid. That 102 is kErrorWithoutUid and only happens to look like the user's uid.
  sdk_->mediaCallFromUser("", kMediaCallConnected);
  sdk_->mediaCallFromUser("102", base::Error::make(std::string(kMediaCallErrorDomain), kMediaCallErrorEnded, ""));
  env_.runUntilIdle();
  // Six posts come first and six delegate calls follow, each group in the order of the calls
  // above. State 7 appears in neither.
  EXPECT_EQ(events_, (std::vector<std::string>{
                         "posted NotificationMediaCallIncoming 102",
                         "posted NotificationMediaCallConnected 102",
                         "posted NotificationMediaCallRemotePause 102",
                         "posted NotificationMediaCallEnd 102",
                         "posted NotificationMediaCallError media call without uid:102 ''",
                         "posted NotificationMediaCallError media call error:101 '102'",
                         "incoming 102",
                         "connected 102",
                         "pause 102",
                         "end 102",
                         "error 102 ''",
                         "error 101 '102'",
                     }));
}

// Calling an empty std::function throws, so unset methods have to be skipped, and skipping them
// must not hold back the post. Three events go in, three posts come out, and only the end reaches
// the delegate.
TEST_F(MediaSDKTest, ADelegateWithOneMethodStillLetsEveryEventBePosted) {
  auto delegate = std::make_shared<MediaSDKDelegate>();
  delegate->mediaCallEndByUser = [this](const std::string& uid) { events_.push_back("end " + uid); };
  sdk_->setDelegate(delegate);
  sdk_->mediaCallFromUser("102", kMediaCallIncoming);
  sdk_->mediaCallFromUser("102", kMediaCallEnded);
  sdk_->mediaCallFromUser("102", base::Error::make(std::string(kMediaErrorDomain), kMediaErrorBadNetwork, ""));
  env_.runUntilIdle();
  EXPECT_EQ(events_, (std::vector<std::string>{"posted NotificationMediaCallIncoming 102",
                                               "posted NotificationMediaCallEnd 102",
                                               "posted NotificationMediaCallError mediaErrorDomain:1002 '102'",
                                               "end 102"}));
}

TEST_F(MediaSDKTest, CallsAreRefusedForAnEmptyAddressOrDuringAPhoneCallAndOtherClientsHearNothing) {
  // Another facade's events are not this one's.
  MediaManager::Options options;
  auto other = MediaSDK::make(std::move(options));
  other->mediaCallFromUser("103", kMediaCallIncoming);
  base::Error error;
  sdk_->callUser("", "101", &error);
  EXPECT_EQ(std::make_pair(error.domain, error.code), std::make_pair(std::string(kMediaErrorDomain), 1000));
  // The device's own phone call refuses it.
  sys::CallCenter::shared().setCallInProgress(true);
  // The phone call flag sits in a shared object, so it is cleared right after the call to keep it
  // from leaking into other tests.
  base::Error busy;
  sdk_->callUser("102", "101", &busy);
  sys::CallCenter::shared().setCallInProgress(false);
  EXPECT_EQ(std::make_pair(busy.domain, busy.code), std::make_pair(std::string(kMediaErrorDomain), 1001));
  EXPECT_EQ(sdk_->userAddress("102"), "sip:102@sip.parlix.example");
  EXPECT_EQ(sdk_->roomAddress("5001"), "sip:5001@www.sip.parlix.example");
  // Neither refusal posts an event, and the other facade's incoming call is filtered out by
  // sender.
  EXPECT_TRUE(events_.empty());
}

}  // namespace media_sdk_test
}  // namespace parlix
