#pragma once
// Keeps the advertisement in step with the computer's addresses. Every 10 s
// the watcher looks at the reachable addresses and rebuilds the responder when
// the network came back after an outage, when the addresses changed (order
// included), or when 10 minutes passed since the last rebuild. A failed
// rebuild changes nothing, so the same reason applies at the next check.
//
// The decisions take the address source, the clock and the rebuild as
// functions, so they run the same under a test's fake clock.

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace kestrova::discovery {

using Addresses = std::vector<boost::asio::ip::address>;
using WatchClock = std::chrono::steady_clock;

inline constexpr std::chrono::seconds kAddressCheckInterval{10};
inline constexpr std::chrono::seconds kPeriodicRefresh{600};

inline constexpr std::string_view kReasonCameBack = "the network came back";
inline constexpr std::string_view kReasonMoved = "this computer moved";
inline constexpr std::string_view kReasonRefresh = "periodic refresh";

struct WatchState {
  Addresses last;                    // what the current responder advertises
  WatchClock::time_point last_rebuild;
  bool network_lost = false;
};

// What one check decides: nothing, or the reason to rebuild. With no
// addresses at all it sets the network-lost flag and decides nothing.
std::optional<std::string_view> decide(WatchState& state, const Addresses& now_addresses, WatchClock::time_point now);

class AddressWatch {
 public:
  struct Hooks {
    std::function<Addresses()> addresses;
    std::function<WatchClock::time_point()> now;
    // Replaces the responder with one advertising these addresses; throws on failure.
    std::function<void(const Addresses&)> rebuild;
  };

  AddressWatch(Hooks hooks, Addresses registered);

  // One check, as done after each 10 s pause. Returns the reason of the
  // rebuild it attempted, if any.
  std::optional<std::string_view> check();

  const WatchState& state() const { return state_; }

 private:
  Hooks hooks_;
  WatchState state_;
};

}  // namespace kestrova::discovery
