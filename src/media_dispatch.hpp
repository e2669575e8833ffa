#pragma once
// One media request, from the phone or from a macro step, goes through the
// same dispatch: mute, the volume actions, or a media key.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrova::actions {

// "mute" toggles mute; "vol_up", "vol_down" and "vol_set" step the volume
// and return the level aimed at; any other name is a media key (unknown names
// fail there). Blocks: run it on the blocking pool.
std::optional<std::int64_t> dispatch_media(std::string_view act, std::optional<std::int64_t> value);

}  // namespace kestrova::actions
