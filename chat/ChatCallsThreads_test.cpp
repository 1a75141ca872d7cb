// The microphone's answer to a call from a chat may come on another
// thread; the call starts on the main queue (real queues, no mock time).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Shell/VoicemediaManager.h"
#include "chat/ChatViewController.h"
#include "data/test/MsgManagerTestSupport.h"
#include "platform/av/AudioSession.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/Window.h"

namespace parlix {
namespace chat_calls_threads_test {

class MainThreadCalls : public VoicemediaManager {
 public:
  bool callUser(const std::string&, base::Error*) override {
    onMain = onMain && base::MainQueue::shared().isCurrent();
    ++calls;
    return true;
  }
  bool hasNotNetWork() const override { return false; }
  std::atomic<int> calls{0};
  std::atomic<bool> onMain{true};
};

TEST(ChatCallsThreadsTest, MicrophoneAnswerFromAnotherThreadStartsTheCallOnTheMainQueue) {
  test::RealQueueAccount account;
  account.manager = KRMsgManager::shareInstancePtr();
  account.manager->login();
  auto media = std::make_shared<MainThreadCalls>();
  VoicemediaManager::setSharedInstanceForTesting(media);
  auto chat = ChatViewController::make("20002", std::string("Peer"), std::nullopt);
  auto nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
  auto window = ui::Window::make();
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  nav->pushViewController(chat, false);
  base::MainQueue::shared().runFor(0.1);

  // The user answers the microphone question on another thread.
  auto& session = av::AudioSession::sharedInstance();
  session.setRecordPermissionForTesting(av::AudioSession::RecordPermission::Undetermined);
  chat->callFriend();
  std::thread user([&] { session.answerRecordPermissionForTesting(true); });
  // Bounded: fails instead of hanging.
  EXPECT_TRUE(base::MainQueue::shared().runFor(10, [&] { return media->calls == 1; }));
  EXPECT_TRUE(media->onMain);
  EXPECT_EQ(media->isInConference(), VoicemediaManager::kInCall);
  user.join();

  window->setRootViewController(nullptr);
  base::MainQueue::shared().runFor(0.1);
  VoicemediaManager::purgeSharedInstance();
}

}  // namespace chat_calls_threads_test
}  // namespace parlix
