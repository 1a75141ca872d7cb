#pragma once
// The one wait of the tests whose answers come from other threads (the local
// service, another client, the I/O thread) while the timers of mock time must
// run too: the receive pool, time-outs, tips that go.
//
// One rule for mock time: every queue runs as soon as something is posted to
// it, `done` is asked after each run, and mock time moves on by kWaitTick
// only after kWaitTick / 2 of wall time went by without `done`. So mock time
// never runs more than twice as fast as the wall clock, and slower on a
// loaded machine, where the answers come slower too: a client's time-out of
// 20 s of mock time cannot run out before an answer that took 10 s of wall
// time. A state that lasts a while of mock time (a tip shown for 2 s) is seen
// when it comes, as long as `done` asks for it alone: a wait for two things
// that need not hold at the same moment waits for each in turn.
//
// One budget: a wait gives up after kWaitBudget seconds of wall time.

#include <functional>

namespace parlix::base::test {
class TaskEnvironment;
}

namespace parlix::test {

// Mock seconds a turn of the wait moves the clock by.
inline constexpr double kWaitTick = 0.02;
// Wall-clock seconds a wait may last, however loaded the machine.
inline constexpr double kWaitBudget = 30;

// Runs `env`'s queues and moves its clock by the rule above until `done`
// holds (true) or the budget is spent (false).
bool waitTicking(base::test::TaskEnvironment& env, const std::function<bool()>& done,
                 double budgetSeconds = kWaitBudget);

// Moves `env`'s clock on by `mockSeconds` under the same rule, running what
// other threads post meanwhile: for a check that something does not happen,
// or to let a tip run out while the network keeps answering.
void tickFor(base::test::TaskEnvironment& env, double mockSeconds);

}  // namespace parlix::test
