/*
 * Holds start-up tasks back until the first frame is shown, then passes them in order to the main
 * queue. One process-wide state records whether the frame has gone and which tasks wait; tasks
 * added later skip the list and are posted directly. A generation number lets a reset cancel tasks
 * that are already posted.
 */
#include "Utils/Shell/KRLaunchTasks.h"

#include <utility>

#include "platform/base/Dispatch.h"

namespace parlix {

namespace kr_launch_tasks {

struct Task {
  std::string name;
  std::function<void()> run;
};

struct State {
  bool shown = false;
  // Bumped by reset: tasks posted by an earlier launch do not run in a later one.
  unsigned generation = 0;
  std::vector<Task> pending;
};

State& state() {
  static State s;
  return s;
}

void post(Task task) {
  // Read at posting and compared at running: a task posted under generation 0 finds 1 after a
  // reset and does nothing.
  const unsigned generation = state().generation;
  base::MainQueue::shared().async([generation, run = std::move(task.run)] {
    if (state().generation == generation && run) run();
  });
}

}  // namespace kr_launch_tasks

void KRLaunchTasks::afterFirstFrame(std::string name, std::function<void()> task) {
  // An empty function is dropped here, so its name never reaches pendingNames().
  if (!task) return;
  if (kr_launch_tasks::state().shown) return kr_launch_tasks::post({std::move(name), std::move(task)});
  kr_launch_tasks::state().pending.push_back({std::move(name), std::move(task)});
}

void KRLaunchTasks::firstFrameShown() {
  if (kr_launch_tasks::state().shown) return;
  kr_launch_tasks::state().shown = true;
  auto tasks = std::move(kr_launch_tasks::state().pending);
  kr_launch_tasks::state().pending.clear();
  for (auto& task : tasks) kr_launch_tasks::post(std::move(task));
}

bool KRLaunchTasks::hasShownFirstFrame() { return kr_launch_tasks::state().shown; }

std::vector<std::string> KRLaunchTasks::pendingNames() {
  std::vector<std::string> names;
  for (const auto& task : kr_launch_tasks::state().pending) names.push_back(task.name);
  return names;
}

void KRLaunchTasks::reset() {
  kr_launch_tasks::state().shown = false;
  kr_launch_tasks::state().pending.clear();
  ++kr_launch_tasks::state().generation;
}

}  // namespace parlix
