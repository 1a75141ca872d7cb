// The loudspeaker wish against the audio session's routes: wired outputs
// refuse the override, any other route takes it.

#include <gtest/gtest.h>

#include "calls/media/MediaManager.h"
#include "platform/av/AudioSession.h"

namespace parlix {
namespace media_manager_device_test {

TEST(MediaManagerDeviceTest, WiredRoutesRefuseTheLoudspeaker) {
  struct Case {
    const char* route;
    bool allowed;
  };
  for (const Case c : {Case{"Headset", false}, Case{"Headphone", false}, Case{"HeadphonesAndMicrophone", false},
                       Case{"HeadsetInOut", false}, Case{"Lineout", false}, Case{"Speaker", true},
                       Case{"SpeakerAndMicrophone", true}, Case{"Receiver", true}, Case{"HeadsetBT", true},
                       Case{"Unknown", true}, Case{"", true}})
    EXPECT_EQ(MediaManager::allowSpeaker(c.route), c.allowed) << c.route;
}

TEST(MediaManagerDeviceTest, TheOverrideFollowsTheWishWhereTheRouteAllowsIt) {
  av::AudioSession::purgeSharedInstance();
  auto& session = av::AudioSession::sharedInstance();
  auto manager = MediaManager::make({});
  struct Case {
    bool headset;
    bool wish;
    bool override;
  };
  for (const Case c : {Case{false, true, true}, Case{false, false, false}, Case{true, true, false},
                       Case{true, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.headset << c.wish);
    if (c.headset)
      session.plugHeadsetForTesting();
    else
      session.unplugHeadsetForTesting();
    manager->setSpeakerEnabled(c.wish);
    EXPECT_EQ(manager->speakerEnabled(), c.wish);
    EXPECT_EQ(session.outputToSpeaker(), c.override);
  }
  // Unplugging the headset gives a route that is not the loudspeaker: the
  // wish is applied again.
  manager->setSpeakerEnabled(true);
  session.plugHeadsetForTesting();
  EXPECT_FALSE(session.outputToSpeaker());
  session.unplugHeadsetForTesting();
  EXPECT_TRUE(session.outputToSpeaker());
  EXPECT_EQ(session.currentRoute(), "Speaker");
  manager.reset();
  av::AudioSession::purgeSharedInstance();
}

}  // namespace media_manager_device_test
}  // namespace parlix
