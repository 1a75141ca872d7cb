// The chat screen's voice plug-in on the real queues (no mock time): a
// recording still running when the screen loads is waited for on the global
// queue, and the recorder view is then made on the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Utils/AudioRecView.h"
#include "Utils/AudioSessionManager.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "chat/ChatViewController.h"
#include "data/test/MsgManagerTestSupport.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/Window.h"

namespace parlix {
namespace chat_view_controller_panels_threads_test {

TEST(ChatPanelsThreadsTest, VoicePlugInWaitsOffTheMainThreadForARunningRecording) {
  test::RealQueueAccount account;
  account.manager = KRMsgManager::shareInstancePtr();
  account.manager->login();
  AudioSessionManager::shareInstance().setRecordingAudio(true);
  auto chat = ChatViewController::make("20002", std::string("Peer"), std::nullopt);
  auto nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
  auto window = ui::Window::make();
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  nav->pushViewController(chat, false);

  // The main thread stays free while the recording runs.
  std::atomic<int> mainTicks{0};
  auto tick = base::Timer::scheduled(0.05, true, [&](base::Timer&) { ++mainTicks; });
  base::MainQueue::shared().runFor(0.6);
  EXPECT_FALSE(chat->audioRecView);
  EXPECT_GE(mainTicks.load(), 5) << "the wait must not block the main queue";

  // The recorder ends on another thread; the plug-in finishes within a look or two.
  const auto ended = std::chrono::steady_clock::now();
  std::thread recorder([] { AudioSessionManager::shareInstance().setRecordingAudio(false); });
  recorder.join();
  // Bounded: fails instead of hanging when the wait never ends.
  ASSERT_TRUE(base::MainQueue::shared().runFor(5, [&] { return chat->audioRecView != nullptr; }));
  EXPECT_LT(std::chrono::steady_clock::now() - ended, std::chrono::seconds(2));
  EXPECT_EQ(chat->audioRecView->superview(), chat->view());
  tick->invalidate();

  nav->popViewController(false);
  window->setRootViewController(nullptr);
  base::MainQueue::shared().runFor(0.1);
  AudioSessionManager::purgeSharedInstance();
}

}  // namespace
}  // namespace parlix
