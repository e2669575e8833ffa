#pragma once
// The phone's binary pointer frames: packed 5-byte records, kind (1 = move,
// 2 = scroll) then dx and dy as little-endian signed 16-bit values. A shorter
// tail is ignored; unknown kinds are skipped. Nothing here allocates.

#include <cstdint>
#include <string_view>

#include "input/command.hpp"

namespace kestrova::server {

inline constexpr std::size_t kPointerRecordSize = 5;

template <class Fn>
void for_each_pointer_record(std::string_view bytes, Fn&& fn) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t at = 0; at + kPointerRecordSize <= bytes.size(); at += kPointerRecordSize) {
    const auto dx = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[at + 1] | (p[at + 2] << 8)));
    const auto dy = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[at + 3] | (p[at + 4] << 8)));
    switch (p[at]) {
      case 1: fn(input::InputCmd(input::cmd::MoveRel{dx, dy})); break;
      case 2: fn(input::InputCmd(input::cmd::Scroll{dx, dy})); break;
      default: break;
    }
  }
}

}  // namespace kestrova::server
