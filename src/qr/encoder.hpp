#pragma once
// The steps of encoding that tests look at on their own; `encode` in
// symbol.hpp puts them together.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "qr/segments.hpp"

namespace kestrova::qr {

// The smallest version whose level-M capacity holds `text` with its cheapest
// segmentation, and that segmentation; nothing when no version does.
struct Plan {
  int version;
  std::vector<Segment> segments;
};
std::optional<Plan> plan(std::string_view text);

// Data codewords of `plan` for `text`: segments, terminator, bit padding and
// the alternating pad bytes 0xEC 0x11 up to the version's data capacity.
std::vector<std::uint8_t> data_codewords(std::string_view text, const Plan& plan);

// Splits the data codewords into blocks, adds each block's error correction
// and interleaves them into the order they are placed in.
std::vector<std::uint8_t> final_codewords(const std::vector<std::uint8_t>& data, int version);

}  // namespace kestrova::qr
