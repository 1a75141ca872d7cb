#include "calls/media/MediaManager.h"

#include <gtest/gtest.h>

#include <linphone/core.h>

namespace parlix {
namespace media_manager_test {

using Report = MediaManager::Report;

TEST(MediaManagerTest, EveryCoreCallStateMapsToAFacadeStateOrNothing) {
  struct Case {
    LinphoneCallState state;
    Report plain;  // not busy, dialled 1 s ago, no other call connected
  } cases[] = {
      {LinphoneCallStateIdle, {}},
      {LinphoneCallStateIncomingReceived, {kMediaCallIncoming, false}},
      {LinphoneCallStatePushIncomingReceived, {}},
      {LinphoneCallStateOutgoingInit, {}},
      {LinphoneCallStateOutgoingProgress, {}},
      {LinphoneCallStateOutgoingRinging, {}},
      {LinphoneCallStateOutgoingEarlyMedia, {}},
      {LinphoneCallStateConnected, {kMediaCallConnected, false}},
      {LinphoneCallStateStreamsRunning, {}},
      {LinphoneCallStatePausing, {}},
      {LinphoneCallStatePaused, {}},
      {LinphoneCallStateResuming, {}},
      {LinphoneCallStateReferred, {}},
      {LinphoneCallStateError, {0, true}},
      {LinphoneCallStateEnd, {kMediaCallEnded, false}},
      {LinphoneCallStatePausedByRemote, {kMediaCallPausedOrBusy, false}},
      {LinphoneCallStateUpdatedByRemote, {}},
      {LinphoneCallStateIncomingEarlyMedia, {}},
      {LinphoneCallStateUpdating, {}},
      {LinphoneCallStateReleased, {}},
      {LinphoneCallStateEarlyUpdating, {}},
      {LinphoneCallStateEarlyUpdatedByRemote, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(linphone_call_state_to_string(c.state));
    EXPECT_EQ(MediaManager::reportFor(c.state, false, 1, false), c.plain);
  }
}

TEST(MediaManagerTest, ABusyRefusalSoonAfterDiallingIsState5AndLaterAnError) {
  struct Case {
    const char* name;
    LinphoneCallState state;
    bool busy;
    double sinceDial;
    bool otherConnected;
    Report expected;
  } cases[] = {
      {"busy error 10 s after dialling", LinphoneCallStateError, true, 10, false, {kMediaCallPausedOrBusy, false}},
      {"busy end 10 s after dialling", LinphoneCallStateEnd, true, 10, false, {kMediaCallPausedOrBusy, false}},
      {"busy error 30 s after dialling", LinphoneCallStateError, true, 30, false, {0, true}},
      {"busy error exactly at 25 s", LinphoneCallStateError, true, 25, false, {0, true}},
      {"busy error on an incoming call", LinphoneCallStateError, true, -1, false, {0, true}},
      {"other error 10 s after dialling", LinphoneCallStateError, false, 10, false, {0, true}},
      {"a second call connects", LinphoneCallStateConnected, false, 1, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MediaManager::reportFor(c.state, c.busy, c.sinceDial, c.otherConnected), c.expected);
  }
}

}  // namespace media_manager_test
}  // namespace parlix
