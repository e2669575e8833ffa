// Windows and their processes, as the focus poller and the application list
// see them. Every failure here is silent: a window that cannot be inspected
// is simply not an application.

#include "win/focus_api.hpp"

#include <string>

#include "focus.hpp"
#include "win/text.hpp"

namespace kestrova::win::focus {
namespace {

constexpr DWORD kImagePathUnits = 260;

// The full path of the process image behind `window`.
std::optional<std::string> image_path(HWND window) {
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  if (process_id == 0) return std::nullopt;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (!process) return std::nullopt;
  wchar_t buffer[kImagePathUnits];
  DWORD units = kImagePathUnits;
  const BOOL ok = QueryFullProcessImageNameW(process, 0, buffer, &units);
  CloseHandle(process);
  if (!ok) return std::nullopt;
  return to_utf8(std::wstring_view(buffer, units));
}

BOOL CALLBACK visit(HWND window, LPARAM context) {
  auto& windows = *reinterpret_cast<std::vector<kestrova::focus::WindowRecord>*>(context);
  kestrova::focus::WindowRecord record;
  record.visible = IsWindowVisible(window) != FALSE;
  if (record.visible) record.title_length = GetWindowTextLengthW(window);
  // Only windows that can count are worth opening their process for.
  if (record.visible && record.title_length > 0) record.image_path = image_path(window);
  windows.push_back(std::move(record));
  return TRUE;
}

}  // namespace

std::optional<protocol::AppInfo> app_for_window(HWND window) {
  const auto path = image_path(window);
  if (!path) return std::nullopt;
  return kestrova::focus::app_from_image_path(*path);
}

std::optional<protocol::AppInfo> frontmost() {
  HWND window = GetForegroundWindow();
  if (!window) return std::nullopt;
  return app_for_window(window);
}

std::vector<protocol::AppInfo> running_apps() {
  std::vector<kestrova::focus::WindowRecord> windows;
  // A failed enumeration still leaves the windows met so far.
  EnumWindows(visit, reinterpret_cast<LPARAM>(&windows));
  return kestrova::focus::apps_from_windows(windows);
}

}  // namespace kestrova::win::focus

namespace kestrova::focus {

std::optional<protocol::AppInfo> frontmost() { return win::focus::frontmost(); }
std::vector<protocol::AppInfo> running_apps() { return win::focus::running_apps(); }

}  // namespace kestrova::focus
