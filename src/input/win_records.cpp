/*
 * Builds the records for pointer moves, clicks, wheel turns, typed text and key combinations.
 * Pointer positions are clamped onto the virtual desktop and scaled to the 0 to 65535 absolute
 * range. Text becomes UTF-16 units sent as Unicode key presses. Combos resolve every name before
 * emitting presses and releases.
 */
#include "input/win_records.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "utf8.hpp"

namespace kestrova::win::input {
namespace {

constexpr std::int64_t kAbsoluteMax = 65535;

// The last pixel maps exactly to 65535: offset 1919 in an extent of 1920 gives 1919*65535/1919 =
// 65535, and offset 0 gives 0; an extent of 1 divides by 1.
std::int64_t scale(std::int64_t offset, std::int64_t extent) {
  return offset * kAbsoluteMax / std::max<std::int64_t>(extent - 1, 1);
}

// Truncates toward zero, saturating at the 32-bit range; NaN gives 0.
std::int64_t truncated_offset(double fraction, std::int32_t extent) {
  // std::clamp lets NaN through; it is caught below.
  const double value = std::clamp(fraction, 0.0, 1.0) * extent;
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int64_t>(value);
}

// Keeps desktop.left or top plus an offset within int32 when the sum leaves that range.
std::int32_t saturate(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// Each unit becomes a press and a release with virtual key 0, the unit travelling in the scan
// field.
void append_unit(Records& out, std::uint16_t unit) {
  out.emplace_back(KeyRecord{0, unit, kUnicode});
  out.emplace_back(KeyRecord{0, unit, kUnicode | kKeyUp});
}

}  // namespace

Point normalised(const Desktop& desktop, std::int32_t x, std::int32_t y) {
  const std::int64_t w = std::max(desktop.width, 1);
  const std::int64_t h = std::max(desktop.height, 1);
  // Example: a desktop at left -1920 with width 3840 maps x = 0 to offset 1920, and
  // 1920*65535/3839 = 32776.
  const std::int64_t cx = std::clamp<std::int64_t>(x, desktop.left, desktop.left + w - 1);
  const std::int64_t cy = std::clamp<std::int64_t>(y, desktop.top, desktop.top + h - 1);
  return {static_cast<std::int32_t>(scale(cx - desktop.left, w)), static_cast<std::int32_t>(scale(cy - desktop.top, h))};
}

Point fraction_to_pixel(const Desktop& desktop, double fx, double fy) {
  // A zero or negative size counts as one pixel, so the extent passed on is never zero.
  const std::int32_t w = std::max(desktop.width, 1);
  const std::int32_t h = std::max(desktop.height, 1);
  return {saturate(desktop.left + truncated_offset(fx, w)), saturate(desktop.top + truncated_offset(fy, h))};
}

MouseRecord absolute_move(const Desktop& desktop, std::int32_t x, std::int32_t y) {
  const Point n = normalised(desktop, x, y);
  return {n.x, n.y, 0, kMove | kVirtualDesk | kAbsolute};
}

MouseRecord button_record(protocol::Btn btn, bool down) {
  std::uint32_t flags = 0;
  switch (btn) {
    case protocol::Btn::L: flags = down ? 0x0002 : 0x0004; break;
    case protocol::Btn::R: flags = down ? 0x0008 : 0x0010; break;
    case protocol::Btn::M: flags = down ? 0x0020 : 0x0040; break;
  }
  return {0, 0, 0, flags};
}

ScrollRecords scroll_records(std::int32_t dx, std::int32_t dy) {
  ScrollRecords out;
  // Positive dy scrolls the content down (toward the user): a negative wheel delta.
  if (dy != 0) out.records[out.count++] = {0, 0, saturate(-std::int64_t{kWheelDelta} * dy), kWheel};
  // Example: dy = 1, dx = -2 gives a vertical record with data -120 first, then a horizontal one
  // with data -240, and count 2.
  if (dx != 0) out.records[out.count++] = {0, 0, saturate(std::int64_t{kWheelDelta} * dx), kHWheel};
  return out;
}

Records text_records(std::string_view text) {
  Records out;
  // At most one UTF-16 unit per UTF-8 byte, two records per unit.
  out.reserve(text.size() * 2);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = utf8::next(text, pos);
    // A code point above U+FFFF splits in two: U+1F600 gives v = 0xF600, high unit 0xD800 + 0x3D =
    // 0xD83D and low unit 0xDC00 + 0x200 = 0xDE00.
    if (c >= 0x10000) {
      const char32_t v = c - 0x10000;
      append_unit(out, static_cast<std::uint16_t>(0xD800 + (v >> 10)));
      append_unit(out, static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      append_unit(out, static_cast<std::uint16_t>(c));
    }
  }
  return out;
}

Records combo_records(const std::vector<std::string>& mods, std::string_view key) {
  std::vector<VirtualKey> mod_keys;
  mod_keys.reserve(mods.size());
  for (const auto& m : mods) mod_keys.push_back(modifier_vk(m));
  const VirtualKey key_code = key_vk(key);

  // Example: mods {"ctrl", "shift"} and key "t" give six records: ctrl, shift and T pressed, then
  // T, shift and ctrl released.
  Records out;
  out.reserve(2 * mods.size() + 2);
  for (VirtualKey vk : mod_keys) out.emplace_back(KeyRecord{vk, 0, 0});
  out.emplace_back(KeyRecord{key_code, 0, 0});
  out.emplace_back(KeyRecord{key_code, 0, kKeyUp});
  // Reverse order keeps each modifier held until everything pressed after it is up.
  for (auto it = mod_keys.rbegin(); it != mod_keys.rend(); ++it) out.emplace_back(KeyRecord{*it, 0, kKeyUp});
  return out;
}

Records key_tap(VirtualKey vk) { return {KeyRecord{vk, 0, 0}, KeyRecord{vk, 0, kKeyUp}}; }

}  // namespace kestrova::win::input
