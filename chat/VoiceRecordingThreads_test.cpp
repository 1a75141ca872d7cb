// Press-to-talk on the real queues: the microphone question is answered on
// another thread (as the system does), after the finger went down; the
// recording starts on the main queue only while the finger is still on the
// button, and nothing waits across threads.
#include <gtest/gtest.h>

#include <thread>

#include "Utils/AmrWavCodec.h"
#include "Utils/AudioSessionManager.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/test/AudioFixtures.h"
#include "chat/ChatViewController.h"
#include "chat/test/RealQueueTouch.h"
#include "data/test/MsgManagerTestSupport.h"
#include "platform/av/AudioInputQueue.h"
#include "platform/av/AudioSession.h"
#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Event.h"
#include "platform/ui/Window.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace voice_recording_threads_test {

using Permission = av::AudioSession::RecordPermission;

using test::touchAt;

// Used below as the condition to wait on, both for a recording to start and for it to end.
bool recording() { return AudioSessionManager::shareInstance().isRecordingAudio(); }

// Each case presses, answers the microphone question from a second thread and then looks at
// whether a recording runs; only whether the finger is still down at the answer differs.
TEST(VoiceRecordingThreadsTest, TheMicrophoneAnswerFromAnotherThreadStartsARecordingOnlyUnderTheFinger) {
  test::resetVoiceSession();
  ReleaseStreamEncoder();
  av::AudioInputQueue::setSourceFactoryForTesting([] { return av::PcmSource::tone(440, -12, -1, 8000, false); });
  {
    // Declared first in this block, so it is destroyed last, after the chat, the navigation and
    // the window.
    test::RealQueueAccount account;
    account.manager = KRMsgManager::shareInstancePtr();
    account.manager->login();
    auto chat = ChatViewController::make("20002", std::string("Peer"), std::nullopt);
    auto nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
    auto window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    nav->pushViewController(chat, false);
    // The test's own thread runs the main queue, so work posted to it happens only inside the
    // runFor() calls.
    auto& main = base::MainQueue::shared();
    main.runFor(0.2);
    chat->setShowTalk(true);
    main.runFor(0.1);
    ASSERT_FALSE(chat->audioRecBtn->isHidden());
    const ui::Point at = uitest::UIDriver::screenCenterOf(*chat->audioRecBtn);

    struct Case {
      const char* name;
      bool stillHeld;
    } cases[] = {{"answered while held", true}, {"answered after the finger left", false}};
    auto& session = av::AudioSession::sharedInstance();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // Set again for each case, because the answer given in the first would otherwise stand and
      // no question would be asked.
      session.setRecordPermissionForTesting(Permission::Undetermined);
      auto finger = touchAt(at, ui::TouchPhase::Began);
      main.runFor(0.1);
      // The press has asked exactly once and still waits for the answer.
      ASSERT_EQ(session.pendingRecordPermissionRequestsForTesting(), 1u);
      if (!c.stillHeld) {
        touchAt(at, ui::TouchPhase::Ended, finger);
        main.runFor(0.1);
      }
      // The main queue does not run until join() returns, so an answer that waited for the main
      // queue would hang here.
      std::thread system([&session] { session.answerRecordPermissionForTesting(true); });
      system.join();
      if (c.stillHeld) {
        EXPECT_TRUE(main.runFor(5, [] { return recording(); }));
        touchAt(at, ui::TouchPhase::Ended, finger);
        EXPECT_TRUE(main.runFor(5, [] { return !recording(); }));
      } else {
        // Gives a recording that should not start half a second to show itself.
        main.runFor(0.5);
        EXPECT_FALSE(recording()) << "nothing starts once the finger is gone";
      }
      main.runFor(1.5);  // past the too-short warning
    }
    // The screens are taken down and the queue run once more while the account still exists.
    nav->popViewController(false);
    window->setRootViewController(nullptr);
    main.runFor(0.1);
  }
  av::AudioInputQueue::setSourceFactoryForTesting(nullptr);
  test::resetVoiceSession();
  ReleaseStreamEncoder();
}

}  // namespace voice_recording_threads_test
}  // namespace parlix
