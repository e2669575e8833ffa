#include "pairing.hpp"

#include <algorithm>
#include <array>

#include "crypto.hpp"

namespace kestrova::pairing {

std::string random_pin() {
  std::string pin;
  while (pin.size() < 4) {
    std::array<unsigned char, 8> bytes{};
    crypto::random_bytes(bytes);
    for (unsigned char b : bytes) {
      // 250 is the largest multiple of 10 that fits a byte: rejecting the
      // rest keeps every digit equally likely.
      if (b < 250 && pin.size() < 4) pin.push_back(static_cast<char>('0' + b % 10));
    }
  }
  return pin;
}

PairingState::PairingState(Now now) : pin_(random_pin()), now_(std::move(now)) {}

void PairingState::rotate() {
  pin_ = random_pin();
  tries_left_ = kTries;
}

Clock::duration PairingState::cooldown_remaining() const {
  const auto now = now_();
  return now < locked_until_ ? locked_until_ - now : Clock::duration::zero();
}

Verdict PairingState::verify(std::string_view attempt) {
  const auto now = now_();
  if (now < locked_until_) {
    // A guess during the cool-down is not even compared: it neither counts
    // against the PIN nor reveals whether it was right.
    return {Verdict::Kind::LockedOut, 0, false,
            std::chrono::duration_cast<std::chrono::seconds>(locked_until_ - now)};
  }
  if (attempt == pin_) {
    rotate();
    next_cooldown_ = kFirstCooldown;
    return {Verdict::Kind::Ok, 0, false, {}};
  }
  const std::uint8_t t = tries_left_;
  tries_left_ = t == 0 ? 0 : static_cast<std::uint8_t>(t - 1);
  if (t <= 1) {
    rotate();
    const auto cooldown = next_cooldown_;
    locked_until_ = now + cooldown;
    next_cooldown_ = std::min(cooldown * 2, std::chrono::duration_cast<std::chrono::seconds>(kMaxCooldown));
    return {Verdict::Kind::LockedOut, 0, true, cooldown};
  }
  return {Verdict::Kind::WrongPin, static_cast<std::uint8_t>(t - 1), false, {}};
}

}  // namespace kestrova::pairing
