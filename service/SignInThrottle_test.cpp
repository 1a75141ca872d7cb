#include "service/SignInThrottle.h"

#include <gtest/gtest.h>

#include "platform/base/test/TaskEnvironment.h"

namespace parlix::service {
namespace sign_in_throttle_test {

using Verdict = SignInThrottle::Verdict;

class SignInThrottleTest : public ::testing::Test {
 protected:
  SignInThrottleOptions options() {
    SignInThrottleOptions o;
    o.freeFailures = 3;
    o.firstDelay = 1;
    o.maxDelay = 8;
    o.lockFailures = 6;
    o.lockTime = 100;
    return o;
  }
  void failTimes(SignInThrottle& t, int n, const std::string& account, const std::string& address) {
    for (int i = 0; i < n; ++i) t.failed(account, address);
  }
  base::test::TaskEnvironment env_;
};

// Free tries, then a wait that doubles after each failure, then a lock;
// the lock ends with its time.
TEST_F(SignInThrottleTest, WrongPasswordsSlowDownThenLock) {
  SignInThrottle t(options());
  failTimes(t, 3, "ann", "10.0.0.1");
  EXPECT_EQ(t.check("ann", "10.0.0.2"), Verdict::TooSoon) << "the account is slowed from any address";
  EXPECT_EQ(t.check("bob", "10.0.0.1"), Verdict::TooSoon) << "the address is slowed for any account";
  EXPECT_EQ(t.check("bob", "10.0.0.2"), Verdict::Allowed);
  env_.advance(1.01);
  EXPECT_EQ(t.check("ann", "10.0.0.1"), Verdict::Allowed);
  t.failed("ann", "10.0.0.1");  // fourth: two seconds now
  env_.advance(1.5);
  EXPECT_EQ(t.check("ann", "10.0.0.1"), Verdict::TooSoon);
  env_.advance(0.6);
  EXPECT_EQ(t.check("ann", "10.0.0.1"), Verdict::Allowed);
  failTimes(t, 2, "ann", "10.0.0.1");  // sixth: locked
  env_.advance(50);
  EXPECT_EQ(t.check("ann", "10.0.0.3"), Verdict::Locked);
  env_.advance(51);
  EXPECT_EQ(t.check("ann", "10.0.0.3"), Verdict::Allowed);
}

TEST_F(SignInThrottleTest, ARightPasswordClearsItsAccountButNotItsAddress) {
  SignInThrottle t(options());
  failTimes(t, 3, "ann", "10.0.0.1");
  t.succeeded("ann");
  EXPECT_EQ(t.check("ann", "10.0.0.9"), Verdict::Allowed);
  EXPECT_EQ(t.check("carl", "10.0.0.1"), Verdict::TooSoon) << "guesses at others from that address still count";
}

TEST_F(SignInThrottleTest, KeysStayBounded) {
  SignInThrottleOptions o = options();
  o.maxKeys = 4;
  SignInThrottle t(o);
  failTimes(t, 3, "a", "x");
  failTimes(t, 3, "b", "y");
  // Full: a new key is not kept while the old ones are fresh...
  failTimes(t, 3, "c", "z");
  EXPECT_EQ(t.check("c", "w"), Verdict::Allowed);
  EXPECT_EQ(t.check("a", "w"), Verdict::TooSoon);
  // ...and the stale ones make room once they are.
  env_.advance(101);
  failTimes(t, 3, "c", "z");
  EXPECT_EQ(t.check("c", "w"), Verdict::TooSoon);
  EXPECT_EQ(t.check("a", "w"), Verdict::Allowed);
}

}  // namespace
}  // namespace parlix::service
