/*
 * Decides when the mDNS responder must be rebuilt and performs the rebuild through injected hooks.
 * decide() holds the rules and works only on a WatchState; AddressWatch::check() feeds it the
 * current addresses and time, calls the rebuild hook, and writes the new state back only when that
 * rebuild returns normally.
 */
#include "discovery/address_watch.hpp"

#include "discovery/advert.hpp"
#include "error.hpp"
#include "log.hpp"

namespace kestrova::discovery {
namespace {

const log::Logger& logger() {
  static const log::Logger lg{"kestrova_server::discovery"};
  return lg;
}

}  // namespace

std::optional<std::string_view> decide(WatchState& state, const Addresses& now_addresses, WatchClock::time_point now) {
  // No addresses is treated as an outage, not a move: the responder is left alone, and the flag
  // makes the next non-empty check rebuild.
  if (now_addresses.empty()) {
    state.network_lost = true;
    return std::nullopt;
  }
  if (state.network_lost) return kReasonCameBack;
  if (now_addresses != state.last) return kReasonMoved;
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - state.last_rebuild);
  if (elapsed >= kPeriodicRefresh) return kReasonRefresh;
  return std::nullopt;
}

AddressWatch::AddressWatch(Hooks hooks, Addresses registered) : hooks_(std::move(hooks)) {
  state_.last = std::move(registered);
  state_.last_rebuild = hooks_.now();
}

std::optional<std::string_view> AddressWatch::check() {
  const Addresses current = hooks_.addresses();
  const auto reason = decide(state_, current, hooks_.now());
  if (!reason) return std::nullopt;
  try {
    hooks_.rebuild(current);
  } catch (...) {
    logger().warn("mDNS rebuild failed (will retry): {}", current_error().full());
    // The state is left as it was, so the next check decides the same reason and tries again.
    return reason;
  }
  logger().info({{"reason", *reason}, {"from", describe(state_.last)}, {"to", describe(current)}},
                "rebuilt the mDNS responder");
  state_.last = current;
  state_.last_rebuild = hooks_.now();
  state_.network_lost = false;
  return reason;
}

}  // namespace kestrova::discovery
