#pragma once
// The frontmost application, published to every session as it changes, and
// the list of applications that have windows open.

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "broadcast.hpp"
#include "protocol.hpp"

namespace kestrova::focus {

inline constexpr std::size_t kBroadcastCapacity = 32;
inline constexpr std::chrono::milliseconds kPollInterval{300};

// ---- platform operations (src/win/focus.cpp, src/linux/focus.cpp) ----

// The application of the foreground window, with its bundle; nothing when
// there is no foreground window or its process cannot be identified.
std::optional<protocol::AppInfo> frontmost();
// The applications with a visible, titled window, one entry per program,
// sorted by name. Throws Error where windows cannot be enumerated.
std::vector<protocol::AppInfo> running_apps();

// ---- shared by every platform ----

// Publishes the frontmost application's name whenever it changes, polling
// every kPollInterval on the calling thread. Never returns.
[[noreturn]] void poll_loop(BroadcastPtr<protocol::AppInfo> sender);
// Start-up hands the main thread over to the poller as its last act.
[[noreturn]] void run_on_main_thread(BroadcastPtr<protocol::AppInfo> sender);

// Remembers the last application reported and says when a new one is due.
class FocusTracker {
 public:
  // The AppInfo to publish (name only) for what is in front now, or nothing
  // when it is the same program as last time or nothing identifiable.
  std::optional<protocol::AppInfo> update(const std::optional<protocol::AppInfo>& front);

 private:
  std::optional<std::string> last_name_;
};

// A program identified by the full path of its process image: the file name
// without a trailing lower-case ".exe" as its name, the lower-cased path as
// its bundle. Nothing when no name is left.
std::optional<protocol::AppInfo> app_from_image_path(std::string_view path);

// What the window enumeration learns about one top-level window.
struct WindowRecord {
  bool visible = false;
  int title_length = 0;
  std::optional<std::string> image_path;  // of the window's process, when it could be read
};
// The application list from the windows in enumeration order (front to
// back): only visible, titled windows of identifiable programs, the first
// window of each program, stably sorted by lower-cased name.
std::vector<protocol::AppInfo> apps_from_windows(std::span<const WindowRecord> windows);

// Lower case for the letters of the common alphabets (Latin, Greek,
// Cyrillic), applied to UTF-8 text; everything else is kept as it is.
std::string to_lower(std::string_view text);

}  // namespace kestrova::focus
