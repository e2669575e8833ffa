#pragma once
// Serving, from the injector thread to the focus poller, in start-up order.
//
// `serve` performs, on the calling (main) thread:
//   1. input::spawn(dry_run)                      the injector thread
//   2. the clipboard broadcast (16) and clipboard::spawn_watcher
//   3. the focus broadcast (32)
//   4. options.advertise(config), when given      (mDNS; an error propagates)
//   5. pairing::PairingState and the unpaired-device broadcast (8)
//   6. server::Shared
//   7. the WARN line about shell steps, when allowed
//   8. server::print_pairing_banner
//   9. the runtime (hardware_concurrency threads), then spawns
//      pairing_page::serve and server::run; their errors are logged
//  10. focus::run_on_main_thread, which never returns.
// Errors before step 9 are thrown (the caller exits with status 1).

#include <functional>

#include "config.hpp"
#include "server/shared.hpp"

namespace kestrova::server {

struct ServeOptions {
  bool dry_run = false;
  bool allow_shell = false;
  // Starts the mDNS advertisement; called after the broadcasts exist.
  std::function<void(const config::Config&)> advertise;
};

// Builds the shared state from its parts (steps 5 and 6).
SharedPtr make_shared_state(config::Config config, input::InputSender injector,
                            BroadcastPtr<clipboard::Clip> clipboard, BroadcastPtr<protocol::AppInfo> focus,
                            bool dry_run, bool allow_shell);

// Step 9 alone: starts the runtime threads and spawns the two server tasks.
void start_runtime(SharedPtr shared);

[[noreturn]] void serve(config::Config config, ServeOptions options);

}  // namespace kestrova::server
