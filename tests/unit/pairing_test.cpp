/*
 * Checks the PIN pairing state against a clock the tests move by hand. Five wrong guesses lock the
 * state out and draw a new PIN. A right guess draws a new PIN and restores the tries. Repeated
 * lock-outs double their cool-down up to fifteen minutes, and a success resets it. Each test gets
 * a fresh PairingState whose clock reads the fixture's `now`, so changing `now` is the only way
 * time passes.
 */
#include <gtest/gtest.h>

#include <set>

#include "pairing.hpp"

namespace kestrova::pairing {
namespace {

using Kind = Verdict::Kind;
using namespace std::chrono_literals;

// A state whose clock the test moves by hand.
struct Fixture : ::testing::Test {
  Clock::time_point now = Clock::time_point{} + 1000h;
  // The lambda captures this and reads now on every call, so later changes to now reach the state.
  // now must stay declared above state, so that it is set before state is built.
  PairingState state{[this] { return now; }};

  std::string wrong() const {
    std::string w = state.pin();
    // Bumps only the first digit, wrapping 9 to 0. For 0420 this gives 1420, so the guess always
    // has the PIN's length but never equals it.
    w[0] = w[0] == '9' ? '0' : static_cast<char>(w[0] + 1);
    return w;
  }
  Verdict lock_out() {
    Verdict v;
    // Five misses use up kTries, as the countdown test shows. The verdict returned is the fifth,
    // the one that locks out.
    for (int i = 0; i < 5; ++i) v = state.verify(wrong());
    return v;
  }
};

TEST(RandomPin, FourDigitsAndVaried) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const auto pin = random_pin();
    ASSERT_EQ(pin.size(), 4u);
    ASSERT_EQ(pin.find_first_not_of("0123456789"), std::string::npos) << pin;
    seen.insert(pin);
  }
  // 200 draws from 10,000 possible PINs rarely collide, so 150 or fewer distinct values would mean
  // far more repeats than chance gives.
  EXPECT_GT(seen.size(), 150u);
}

TEST_F(Fixture, WrongPinsCountDownThenLockOutAndRotate) {
  const std::string first = state.pin();
  for (std::uint8_t left : {4, 3, 2, 1}) {
    const auto v = state.verify(wrong());
    EXPECT_EQ(v.kind, Kind::WrongPin);
    EXPECT_EQ(v.attempts_left, left);
  }
  const auto v = state.verify(wrong());
  EXPECT_EQ(v.kind, Kind::LockedOut);
  EXPECT_TRUE(v.rotated);
  EXPECT_EQ(v.cooldown, 30s);
  EXPECT_EQ(state.tries_left(), kTries);
  EXPECT_NE(state.pin(), first);  // one chance in 10,000 of a spurious failure
}

TEST_F(Fixture, ExactComparisonAndRotationOnSuccess) {
  const std::string pin = state.pin();
  EXPECT_EQ(state.verify(pin + " ").kind, Kind::WrongPin);
  EXPECT_EQ(state.verify(pin).kind, Kind::Ok);
  EXPECT_EQ(state.tries_left(), kTries);
  if (state.pin() != pin) {  // a fresh PIN equals the old one once in 10,000 draws
    EXPECT_EQ(state.verify(pin).kind, Kind::WrongPin);
  }
}

TEST_F(Fixture, CoolDownRefusesEvenTheRightPinWithoutCountingOrRotating) {
  lock_out();
  const std::string pin = state.pin();
  now += 29s;
  const auto v = state.verify(pin);
  EXPECT_EQ(v.kind, Kind::LockedOut);
  EXPECT_FALSE(v.rotated);
  EXPECT_EQ(v.cooldown, 1s);
  EXPECT_EQ(state.pin(), pin);
  EXPECT_EQ(state.tries_left(), kTries);
  now += 1s;  // the cool-down is over; attempts during it did not extend it
  EXPECT_EQ(state.verify(pin).kind, Kind::Ok);
}

TEST_F(Fixture, CoolDownDoublesUpToFifteenMinutesAndResetsOnSuccess) {
  std::vector<std::chrono::seconds> seen;
  for (int i = 0; i < 7; ++i) {
    seen.push_back(lock_out().cooldown);
    // Jumps exactly to the end of the cool-down, so the next five misses are counted rather than
    // refused.
    now += state.cooldown_remaining();
  }
  // The cool-down doubles from 30s. Doubling 480s would give 960s, which is held to 900s, and it
  // stays there.
  EXPECT_EQ(seen, (std::vector<std::chrono::seconds>{30s, 60s, 120s, 240s, 480s, 900s, 900s}));
  EXPECT_EQ(state.verify(state.pin()).kind, Kind::Ok);
  EXPECT_EQ(lock_out().cooldown, 30s);
}

}  // namespace
}  // namespace kestrova::pairing
