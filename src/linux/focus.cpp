// Windows and their processes are not tracked on this platform: there is no
// frontmost application to report and no application list.

#include "focus.hpp"

#include "error.hpp"

namespace kestrova::focus {

std::optional<protocol::AppInfo> frontmost() { return std::nullopt; }

std::vector<protocol::AppInfo> running_apps() { throw Error("the application list is not available on this platform"); }

}  // namespace kestrova::focus
