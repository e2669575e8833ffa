#pragma once
// The pairing PIN shared by every phone: four digits, five wrong guesses
// (counted across all phones) before it is replaced. Each lock-out also starts
// a cool-down during which every guess is refused without being checked, so
// the 10,000 PINs cannot be tried in a few seconds: 30 s after the first
// lock-out, doubling after each further one without a successful pairing in
// between, at most 15 minutes. A successful pairing resets the cool-down.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kestrova::pairing {

using Clock = std::chrono::steady_clock;
// Where the state reads the time; tests pass a clock they move themselves.
using Now = std::function<Clock::time_point()>;

inline constexpr std::uint8_t kTries = 5;
inline constexpr std::chrono::seconds kFirstCooldown{30};
inline constexpr std::chrono::seconds kMaxCooldown{15 * 60};

// Four independent, uniformly drawn decimal digits from the OS generator.
std::string random_pin();

struct Verdict {
  enum class Kind { Ok, WrongPin, LockedOut } kind = Kind::WrongPin;
  std::uint8_t attempts_left = 0;  // with WrongPin
  // With LockedOut: true when this attempt caused the lock-out (the PIN was
  // rotated and a new cool-down began); false when it fell into a cool-down.
  bool rotated = false;
  std::chrono::seconds cooldown{0};  // the cool-down in force (LockedOut)
};

class PairingState {
 public:
  explicit PairingState(Now now = [] { return Clock::now(); });

  const std::string& pin() const { return pin_; }
  std::uint8_t tries_left() const { return tries_left_; }

  // A fresh PIN, the counter back to five.
  void rotate();
  Verdict verify(std::string_view attempt);

  // Remaining cool-down, zero when none is in force.
  Clock::duration cooldown_remaining() const;

 private:
  std::string pin_;
  std::uint8_t tries_left_ = kTries;
  Now now_;
  Clock::time_point locked_until_{};
  std::chrono::seconds next_cooldown_ = kFirstCooldown;
};

}  // namespace kestrova::pairing
