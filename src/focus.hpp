#pragma once
// The frontmost application, published to every session as it changes.

#include "broadcast.hpp"
#include "protocol.hpp"

namespace kestrova::focus {

inline constexpr std::size_t kBroadcastCapacity = 32;

// Runs the focus poller on the calling thread (the main thread) and never
// returns. Where focus is not tracked yet, the thread simply parks.
[[noreturn]] void run_on_main_thread(BroadcastPtr<protocol::AppInfo> sender);

}  // namespace kestrova::focus
