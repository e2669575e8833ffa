#include "stop_signals.hpp"

#include "win/windows.hpp"

#include <cstdio>
#include <mutex>
#include <thread>

#include "error.hpp"
#include "log.hpp"
#include "win/text.hpp"

namespace kestrova {
namespace {

constexpr int kInterrupted = 128 + 2;  // SIGINT's number, as on POSIX
constexpr int kTerminated = 128 + 15;  // SIGTERM's number

std::function<void()> g_before_exit;
std::once_flag g_once;

[[noreturn]] void stop_now(int status) {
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

// With a console (started from one, or a console build), the system calls this
// on a thread of its own. For close, log-off and shutdown it would end the
// process as soon as the handler returns, so the work is done before that.
BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: stop_now(kInterrupted);
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: stop_now(kTerminated);
    default: return FALSE;
  }
}

// A windowed program without a console hears of log-off and shutdown only
// through its top-level windows (WM_ENDSESSION), and of a polite "taskkill"
// through WM_CLOSE; a hidden window listens for both. (A message-only window
// would not receive the session broadcasts.)
LRESULT CALLBACK on_window_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_QUERYENDSESSION: return TRUE;
    case WM_ENDSESSION:
      if (wparam) stop_now(kTerminated);
      return 0;
    case WM_CLOSE: stop_now(kTerminated);
    default: return DefWindowProcW(window, message, wparam, lparam);
  }
}

void run_stop_window() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = on_window_message;
  window_class.hInstance = instance;
  window_class.lpszClassName = L"KestrovaStopRequests";
  if (!RegisterClassW(&window_class)) {
    log::Logger("kestrova_server").warn("{}", win::last_error("RegisterClassW").full());
    return;
  }
  // Never shown: no WS_VISIBLE, no size.
  HWND window = CreateWindowExW(0, window_class.lpszClassName, L"kestrova-server", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                nullptr, instance, nullptr);
  if (window == nullptr) {
    log::Logger("kestrova_server").warn("{}", win::last_error("CreateWindowExW").full());
    return;
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace

void on_stop_request(std::function<void()> before_exit) {
  g_before_exit = std::move(before_exit);
  if (!SetConsoleCtrlHandler(on_console_event, TRUE)) throw win::last_error("SetConsoleCtrlHandler");
  std::thread(run_stop_window).detach();
}

}  // namespace kestrova
