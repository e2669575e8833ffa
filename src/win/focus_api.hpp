#pragma once
// Windows' side of focus tracking: which program a window belongs to, the
// foreground window's program, and the programs with windows open.

#include <optional>
#include <vector>

#include "protocol.hpp"
#include "win/windows.hpp"

namespace kestrova::win::focus {

std::optional<protocol::AppInfo> app_for_window(HWND window);
std::optional<protocol::AppInfo> frontmost();
// Never fails: windows that cannot be inspected are left out.
std::vector<protocol::AppInfo> running_apps();

}  // namespace kestrova::win::focus
