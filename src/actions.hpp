#pragma once
// Media, volume and power actions, and the application list. Each call blocks
// (it may start a program and wait for it) and therefore runs on the blocking
// pool. Throws kestrova::Error on failure.

#include <cstdint>
#include <string_view>
#include <vector>

#include "protocol.hpp"

namespace kestrova::actions {

void media(std::string_view act);
void mute_toggle();
std::int64_t volume_get();
void volume_set(std::int64_t level);
void power(std::string_view act);
std::vector<protocol::AppInfo> running_apps();

}  // namespace kestrova::actions
