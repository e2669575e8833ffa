#pragma once
// The phone names keys in its own vocabulary ("ctrl", "enter", "f5", "a").
// These tables turn those names into Windows virtual-key codes. They are pure
// data, so they compile and are tested on every platform; only submitting the
// resulting input records needs Windows.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrova::win::input {

using VirtualKey = std::uint16_t;

// "ctrl", "shift", "alt", "cmd", "win"; nothing for any other name
// (compared byte for byte, so "Ctrl" is unknown).
std::optional<VirtualKey> find_modifier(std::string_view name);
// Named keys first ("enter", "f12", ...), then a single ASCII letter, digit
// or punctuation character. "+" shares the =/+ key with "=".
std::optional<VirtualKey> find_key(std::string_view name);

// The same, failing with "unknown modifier: {}" / "no key known for {}"
// (the name in quoted form).
VirtualKey modifier_vk(std::string_view name);
VirtualKey key_vk(std::string_view name);

}  // namespace kestrova::win::input
