#include "stop_signals.hpp"

#include "win/windows.hpp"

#include <cstdio>
#include <mutex>

#include "error.hpp"
#include "log.hpp"
#include "win/text.hpp"

namespace kestrova {
namespace {

std::function<void()> g_before_exit;
std::once_flag g_once;

// The system calls this on a thread of its own. For close, log-off and
// shutdown it ends the process when the handler returns, so the goodbyes are
// sent before returning; the exit is made explicit for every event alike.
BOOL WINAPI on_console_event(DWORD event) {
  int status = 0;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: status = 128 + 2; break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: status = 128 + 15; break;
    default: return FALSE;
  }
  std::call_once(g_once, [] {
    try {
      g_before_exit();
    } catch (...) {
      log::Logger("kestrova_server").warn("while stopping: {}", current_error().full());
    }
  });
  log::flush();
  std::fflush(stdout);
  std::fflush(stderr);
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace

void on_stop_request(std::function<void()> before_exit) {
  g_before_exit = std::move(before_exit);
  if (!SetConsoleCtrlHandler(on_console_event, TRUE)) throw win::last_error("SetConsoleCtrlHandler");
}

}  // namespace kestrova
