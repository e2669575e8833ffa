#pragma once
// The input records that synthesise each operation, in the layout of the
// Windows INPUT structure but without Windows types, so that the maths and
// the ordering are built and tested on every platform. Submitting them is
// src/win/input's job.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "input/win_keys.hpp"
#include "protocol.hpp"

namespace kestrova::win::input {

// Keyboard flags.
inline constexpr std::uint32_t kKeyUp = 0x0002;
inline constexpr std::uint32_t kUnicode = 0x0004;
// Mouse flags.
inline constexpr std::uint32_t kMove = 0x0001;
inline constexpr std::uint32_t kWheel = 0x0800;
inline constexpr std::uint32_t kHWheel = 0x1000;
inline constexpr std::uint32_t kVirtualDesk = 0x4000;
inline constexpr std::uint32_t kAbsolute = 0x8000;
// One notch of the wheel.
inline constexpr std::int32_t kWheelDelta = 120;

struct KeyRecord {
  VirtualKey vk = 0;
  std::uint16_t scan = 0;
  std::uint32_t flags = 0;
  bool operator==(const KeyRecord&) const = default;
};

struct MouseRecord {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  std::int32_t data = 0;  // the wheel amount; signed, stored bit for bit in mouseData
  std::uint32_t flags = 0;
  bool operator==(const MouseRecord&) const = default;
};

using Record = std::variant<KeyRecord, MouseRecord>;
using Records = std::vector<Record>;

// The virtual desktop: the bounding box of every monitor, in pixels.
struct Desktop {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Point&) const = default;
};

// The desktop pixel (clamped onto the desktop) in the input API's absolute
// coordinates: 0 at the left/top edge, 65535 at the right/bottom one.
Point normalised(const Desktop& desktop, std::int32_t x, std::int32_t y);
// The pixel at fractions (0.0 to 1.0, clamped; NaN counts as 0) of the desktop.
Point fraction_to_pixel(const Desktop& desktop, double fx, double fy);

// One absolute move to a desktop pixel.
MouseRecord absolute_move(const Desktop& desktop, std::int32_t x, std::int32_t y);
// Press (down) or release one button where the pointer is.
MouseRecord button_record(protocol::Btn btn, bool down);

// Up to two wheel records, vertical first; kept inline because scrolls are on
// the pointer path, where nothing is allocated.
struct ScrollRecords {
  MouseRecord records[2];
  std::size_t count = 0;
};
ScrollRecords scroll_records(std::int32_t dx, std::int32_t dy);

// A press and release per UTF-16 unit (surrogate pairs high unit first).
Records text_records(std::string_view utf8);
// Modifiers pressed in order, the key tapped, modifiers released in reverse.
// Throws "unknown modifier: {}" / "no key known for {}" before building anything.
Records combo_records(const std::vector<std::string>& mods, std::string_view key);
// One press and release of a virtual key (media and volume keys).
Records key_tap(VirtualKey vk);

}  // namespace kestrova::win::input
