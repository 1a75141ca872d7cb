// The loudspeaker wish against the audio session's routes: wired outputs
// refuse the override, any other route takes it.

#include <gtest/gtest.h>

#include "calls/media/MediaManager.h"
#include "platform/av/AudioSession.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Application.h"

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

// Every route the platform names, with and without the wish: the override
// and what the call's sound card notes follow the wish where the route
// allows the loudspeaker.
TEST(MediaManagerDeviceTest, NamedRoutesTimesTheWishSetTheOverrideAndTheCardsOutput) {
  av::AudioSession::purgeSharedInstance();
  auto& session = av::AudioSession::sharedInstance();
  MediaManager::Options options;
  options.audio = std::make_shared<CallAudioRoute>();
  auto manager = MediaManager::make(options);
  for (const char* route : {"Headset", "Headphone", "HeadphonesAndMicrophone", "HeadsetInOut", "Lineout", "Speaker",
                            "SpeakerAndMicrophone", "Receiver", "HeadsetBT", "Unknown"}) {
    for (bool wish : {true, false}) {
      SCOPED_TRACE(testing::Message() << route << (wish ? " wished" : ""));
      session.nameRouteForTesting(route);
      manager->setSpeakerEnabled(wish);
      const bool expected = wish && MediaManager::allowSpeaker(route);
      EXPECT_EQ(session.outputToSpeaker(), expected);
      EXPECT_EQ(options.audio->loudspeaker.load(), expected);
    }
  }
  manager.reset();
  av::AudioSession::purgeSharedInstance();
}

// The first Bluetooth route only makes Bluetooth available; the next one
// switches its input on; the loudspeaker wish and a route without it switch
// it off again.
TEST(MediaManagerDeviceTest, BluetoothInputFollowsTheRoutesAfterTheFirstOne) {
  av::AudioSession::purgeSharedInstance();
  auto& session = av::AudioSession::sharedInstance();
  auto manager = MediaManager::make({});
  std::vector<nlohmann::json> notices;
  const uint64_t observer = base::NotificationCenter::defaultCenter().addObserver(
      &notices, std::string(MediaManager::kBluetoothAvailabilityNotification), manager.get(),
      [&](const base::Notification& n) { notices.push_back(n.userInfo); });
  manager->setSpeakerEnabled(false);
  EXPECT_FALSE(manager->bluetoothAvailable());

  struct Step {
    const char* name;
    std::function<void()> act;
    bool available, enabled, input;
    const char* route;
  };
  const Step steps[] = {
      {"first Bluetooth route", [&] { session.connectBluetoothForTesting(); }, true, false, false, "HeadsetBT"},
      {"Bluetooth route again", [&] { session.changeRouteConfigurationForTesting(); }, true, true, true, "HeadsetBT"},
      {"loudspeaker wished", [&] { manager->setSpeakerEnabled(true); }, true, false, false, "Speaker"},
      {"loudspeaker off", [&] { manager->setSpeakerEnabled(false); }, true, false, false, "HeadsetBT"},
      {"Bluetooth route again", [&] { session.changeRouteConfigurationForTesting(); }, true, true, true, "HeadsetBT"},
      {"Bluetooth gone", [&] { session.disconnectBluetoothForTesting(); }, true, false, false, "Receiver"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    EXPECT_EQ(manager->bluetoothAvailable(), step.available);
    EXPECT_EQ(manager->bluetoothEnabled(), step.enabled);
    EXPECT_EQ(session.bluetoothInput(), step.input);
    EXPECT_EQ(session.currentRoute(), step.route);
  }
  ASSERT_EQ(notices.size(), 3u) << "one notice per Bluetooth route";
  EXPECT_EQ(notices[0], (nlohmann::json{{"available", true}}));
  base::NotificationCenter::defaultCenter().removeObserver(observer);
  manager.reset();
  av::AudioSession::purgeSharedInstance();
}

// Without a connected call nothing watches the phone, and a phone call
// neither pauses anything nor keeps a background task.
TEST(MediaManagerDeviceTest, APhoneCallWithoutASipCallDoesNothing) {
  base::test::TaskEnvironment env;
  auto manager = MediaManager::make({});
  const size_t tasks = ui::Application::shared().openBackgroundTaskCount();
  EXPECT_FALSE(manager->watchingPhoneCalls());
  manager->handlePhoneCall(true);
  EXPECT_EQ(manager->pausedCallBgTask(), 0u);
  EXPECT_EQ(ui::Application::shared().openBackgroundTaskCount(), tasks);
}

}  // namespace media_manager_device_test
}  // namespace parlix
