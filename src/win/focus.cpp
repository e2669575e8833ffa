#include "focus.hpp"

#include <chrono>
#include <thread>

namespace kestrova::focus {
// Focus is not tracked on this platform yet: the main thread only parks.
void run_on_main_thread(BroadcastPtr<protocol::AppInfo>) {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}
}  // namespace kestrova::focus
