#pragma once
// Clipboard contents as they travel between the watcher and the sessions.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "broadcast.hpp"

namespace kestrova::clipboard {

struct Clip {
  std::optional<std::string> text;
  std::optional<std::vector<std::uint8_t>> png;
  bool concealed = false;
};

inline constexpr std::size_t kBroadcastCapacity = 16;

// Starts the thread that publishes clipboard changes. On a platform whose
// clipboard is not watched yet it starts nothing.
void spawn_watcher(BroadcastPtr<Clip> sender);

}  // namespace kestrova::clipboard
