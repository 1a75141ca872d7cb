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
    o.accountLockFailures = 12;
    return o;
  }
  void failTimes(SignInThrottle& t, int n, const std::string& account, const std::string& address) {
    for (int i = 0; i < n; ++i) t.failed(account, address);
  }
  base::test::TaskEnvironment env_;
};

// Free tries, then a wait that doubles after each failure, then a lock;
// the lock ends with its time. The address is slowed for any account; the
// account only at that address.
TEST_F(SignInThrottleTest, WrongPasswordsSlowDownThenLockTheAccountAtTheAddress) {
  SignInThrottle t(options());
  failTimes(t, 3, "ann", "10.0.0.1");
  EXPECT_EQ(t.check("ann", "10.0.0.1"), Verdict::TooSoon);
  EXPECT_EQ(t.check("bob", "10.0.0.1"), Verdict::TooSoon) << "the address is slowed for any account";
  EXPECT_EQ(t.check("ann", "10.0.0.2"), Verdict::Allowed) << "the owner elsewhere is not";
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
  EXPECT_EQ(t.check("ann", "10.0.0.1"), Verdict::Locked);
  EXPECT_EQ(t.check("ann", "10.0.0.3"), Verdict::Allowed) << "a lock at one address holds no other";
  env_.advance(51);
  EXPECT_EQ(t.check("ann", "10.0.0.1"), Verdict::Allowed);
}

// Mei's password guessed wrong six times from one address, then typed by her
// from another at once: she is let in, and stays so however long the
// guesses go on, until she mistypes herself.
TEST_F(SignInThrottleTest, OthersGuessesNeverHoldTheOwnerAtHerAddress) {
  SignInThrottle t(options());
  failTimes(t, 6, "mei", "10.0.0.66");
  EXPECT_EQ(t.check("mei", "10.0.0.66"), Verdict::Locked);
  EXPECT_EQ(t.check("mei", "10.0.0.7"), Verdict::Allowed);
  // Far past the account-wide lock, from many addresses.
  for (int i = 0; i < 40; ++i) t.failed("mei", "10.0.1." + std::to_string(i));
  EXPECT_EQ(t.check("mei", "10.0.0.7"), Verdict::Allowed);
  t.succeeded("mei", "10.0.0.7");
  EXPECT_EQ(t.check("mei", "10.0.0.7"), Verdict::Allowed);
}

// Guesses spread over many addresses: past the account-wide number each
// address that already failed for the account is locked, so each guess
// takes a new address; the lock ends a lock time after the last guess.
TEST_F(SignInThrottleTest, GuessesFromManyAddressesLockEveryAddressThatFailed) {
  SignInThrottle t(options());
  for (int i = 0; i < 11; ++i) t.failed("ann", "10.0.1." + std::to_string(i));
  EXPECT_EQ(t.check("ann", "10.0.1.0"), Verdict::Allowed) << "one failure there, below every bound";
  t.failed("ann", "10.0.1.11");  // the twelfth for the account
  for (const char* address : {"10.0.1.0", "10.0.1.5", "10.0.1.11"})
    EXPECT_EQ(t.check("ann", address), Verdict::Locked) << address;
  EXPECT_EQ(t.check("ann", "10.0.2.1"), Verdict::Allowed) << "a new address gets its one guess";
  t.failed("ann", "10.0.2.1");
  EXPECT_EQ(t.check("ann", "10.0.2.1"), Verdict::Locked);
  EXPECT_EQ(t.check("bob", "10.0.1.0"), Verdict::Allowed) << "the lock is the account's";
  env_.advance(101);
  EXPECT_EQ(t.check("ann", "10.0.2.1"), Verdict::Allowed);
}

TEST_F(SignInThrottleTest, ARightPasswordClearsItsAccountAtItsAddressButNotTheAddress) {
  SignInThrottle t(options());
  failTimes(t, 2, "ann", "10.0.0.1");
  failTimes(t, 2, "carl", "10.0.0.1");
  t.succeeded("ann", "10.0.0.1");
  EXPECT_EQ(t.check("ann", "10.0.0.1"), Verdict::TooSoon) << "the address's four failures still count";
  env_.advance(1.01);
  t.failed("ann", "10.0.0.1");
  EXPECT_EQ(t.check("carl", "10.0.0.1"), Verdict::TooSoon) << "guesses at others from that address still count";
  env_.advance(100);
  t.succeeded("ann", "10.0.0.1");
  failTimes(t, 2, "ann", "10.0.0.2");
  EXPECT_EQ(t.check("ann", "10.0.0.2"), Verdict::Allowed);
}

TEST_F(SignInThrottleTest, KeysStayBounded) {
  SignInThrottleOptions o = options();
  o.maxKeys = 6;  // a failure keeps three counts: account at address, account, address
  SignInThrottle t(o);
  failTimes(t, 3, "a", "x");
  failTimes(t, 3, "b", "y");
  // Full: a new key is not kept while the old ones are fresh...
  failTimes(t, 3, "c", "z");
  EXPECT_EQ(t.check("c", "z"), Verdict::Allowed);
  EXPECT_EQ(t.check("a", "x"), Verdict::TooSoon);
  // ...and the stale ones make room once they are.
  env_.advance(101);
  failTimes(t, 3, "c", "z");
  EXPECT_EQ(t.check("c", "z"), Verdict::TooSoon);
  EXPECT_EQ(t.check("a", "x"), Verdict::Allowed);
}

}  // namespace sign_in_throttle_test
}  // namespace parlix::service
