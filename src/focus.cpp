// Focus tracking and the application list: the parts every platform shares.
// The platform files only say which window is in front and which windows
// exist; naming, de-duplication, sorting and change detection live here.

#include "focus.hpp"

#include <algorithm>
#include <thread>

#include "utf8.hpp"

namespace kestrova::focus {
namespace {

constexpr std::string_view kExeEnding = ".exe";

bool in(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

// Simple (one-to-one) lower-case mapping of the Latin, Greek and Cyrillic
// capitals; every other scalar value maps to itself.
char32_t lower(char32_t c) {
  if (in(c, 'A', 'Z') || (in(c, 0xC0, 0xDE) && c != 0xD7)) return c + 32;
  if (c < 0x100) return c;
  if (c == 0x130) return 'i';
  if (c == 0x178) return 0xFF;
  const bool even = c % 2 == 0;
  if ((in(c, 0x100, 0x137) || in(c, 0x14A, 0x177)) && even) return c + 1;
  if ((in(c, 0x139, 0x148) || in(c, 0x179, 0x17E)) && !even) return c + 1;
  if (in(c, 0x391, 0x3AB) && c != 0x3A2) return c + 32;
  if (c == 0x386) return 0x3AC;
  if (in(c, 0x388, 0x38A)) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (in(c, 0x38E, 0x38F)) return c + 63;
  if (in(c, 0x400, 0x40F)) return c + 80;
  if (in(c, 0x410, 0x42F)) return c + 32;
  if ((in(c, 0x460, 0x481) || in(c, 0x48A, 0x4BF) || in(c, 0x4D0, 0x52F)) && even) return c + 1;
  if (c == 0x4C0) return 0x4CF;
  if (in(c, 0x4C1, 0x4CE) && !even) return c + 1;
  return c;
}

}  // namespace

std::string to_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) utf8::append(out, lower(utf8::next(text, pos)));
  return out;
}

std::optional<protocol::AppInfo> app_from_image_path(std::string_view path) {
  const auto slash = path.rfind('\\');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty()) return std::nullopt;
  if (name.ends_with(kExeEnding)) name.remove_suffix(kExeEnding.size());
  if (name.empty()) return std::nullopt;
  return protocol::AppInfo{std::string(name), to_lower(path)};
}

std::vector<protocol::AppInfo> apps_from_windows(std::span<const WindowRecord> windows) {
  std::vector<protocol::AppInfo> apps;
  for (const WindowRecord& window : windows) {
    if (!window.visible || window.title_length <= 0 || !window.image_path) continue;
    auto app = app_from_image_path(*window.image_path);
    if (!app) continue;
    const bool known = std::any_of(apps.begin(), apps.end(), [&](const auto& a) { return a.bundle == app->bundle; });
    if (!known) apps.push_back(std::move(*app));
  }
  std::vector<std::pair<std::string, protocol::AppInfo>> keyed;
  keyed.reserve(apps.size());
  for (auto& app : apps) keyed.emplace_back(to_lower(app.name), std::move(app));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  apps.clear();
  for (auto& entry : keyed) apps.push_back(std::move(entry.second));
  return apps;
}

std::optional<protocol::AppInfo> FocusTracker::update(const std::optional<protocol::AppInfo>& front) {
  // Moments without an identifiable window keep the last name, so coming
  // back to the same program afterwards is not news.
  if (!front || front->name == last_name_) return std::nullopt;
  last_name_ = front->name;
  return protocol::AppInfo{front->name, std::nullopt};
}

void poll_loop(BroadcastPtr<protocol::AppInfo> sender) {
  FocusTracker tracker;
  for (;;) {
    if (auto changed = tracker.update(frontmost())) sender->publish(std::move(*changed));
    std::this_thread::sleep_for(kPollInterval);
  }
}

void run_on_main_thread(BroadcastPtr<protocol::AppInfo> sender) { poll_loop(std::move(sender)); }

}  // namespace kestrova::focus
