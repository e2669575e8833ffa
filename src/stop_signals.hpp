#pragma once
// An orderly exit when the process is asked to stop: on Linux SIGINT or
// SIGTERM, on Windows Ctrl+C, Ctrl+Break, closing the console, log-off or
// shutdown. `before_exit` runs once, on a thread of its own (never inside a
// signal handler), then the log is flushed and the process ends with status
// 128 + the signal number (130 for an interrupt, 143 for a termination
// request), the status a shell reports for a process stopped by that signal.

#include <functional>

namespace kestrova {

// Install once, early in main (before the serving threads start, so that no
// stop request is missed). Throws Error when the hook cannot be installed.
void on_stop_request(std::function<void()> before_exit);

}  // namespace kestrova
