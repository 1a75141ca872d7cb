#pragma once
// Start-up work that the first screen does not need.
//
// The path from launch to the first frame does only what that frame shows:
// the account, the message store's conversation rows, the window and the tab
// root. Everything else (a feature's manager, a core, a matcher, a check with
// the service) either starts on first use or is queued here; the application
// runs the queue on the main queue's next turn after the first frame, so a
// feature adds start-up work without adding to the first frame:
//
//   KRLaunchTasks::afterFirstFrame("calls", [] { ... });
//
// A task queued after the first frame has gone runs on the next turn. Tasks
// run in the order they were queued, each once. Main thread.

#include <functional>
#include <string>
#include <vector>

namespace parlix {

class KRLaunchTasks {
 public:
  static void afterFirstFrame(std::string name, std::function<void()> task);
  // Called by the application once the first screen is in the window: the
  // queued tasks go to the main queue.
  static void firstFrameShown();
  static bool hasShownFirstFrame();
  // The names of the tasks still waiting for the first frame.
  static std::vector<std::string> pendingNames();
  // Forgets the tasks and the first frame (a new launch in the same process).
  static void reset();
};

}  // namespace parlix
