#pragma once
// Serving: builds every long-running component on the main thread in a fixed
// order, starts the runtime, and hands the main thread to the focus poller.

#include "cli.hpp"
#include "config.hpp"

namespace kestrova::serve {

// Returns only if start-up fails (the error is thrown); a serving process runs
// until it is terminated.
int run(const cli::Args& args, config::Config cfg);

}  // namespace kestrova::serve
