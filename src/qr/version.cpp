#include "qr/version.hpp"

#include <array>

namespace kestrova::qr {
namespace {

// Level M, indexed by version (index 0 unused).
constexpr std::array<int, 41> kEcPerBlock{
    0,  10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
    26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28};
constexpr std::array<int, 41> kBlocks{
    0,  1,  1,  1,  2,  2,  4,  4,  4,  5,  5,  5,  8,  9,  9,  10, 10, 11, 13, 14, 16,
    17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49};

// Modules left for codewords once finder, timing, alignment, format and
// version patterns have taken theirs (remainder bits included).
int raw_data_modules(int version) {
  int modules = (16 * version + 128) * version + 64;
  if (version >= 2) {
    const int alignments = version / 7 + 2;
    modules -= (25 * alignments - 10) * alignments - 55;
    if (version >= 7) modules -= 36;
  }
  return modules;
}

}  // namespace

BlockLayout block_layout(int version) {
  BlockLayout layout{};
  layout.total_codewords = raw_data_modules(version) / 8;
  layout.blocks = kBlocks[static_cast<std::size_t>(version)];
  layout.ec_per_block = kEcPerBlock[static_cast<std::size_t>(version)];
  layout.data_codewords = layout.total_codewords - layout.blocks * layout.ec_per_block;
  return layout;
}

std::vector<int> alignment_positions(int version) {
  if (version == 1) return {};
  const int count = version / 7 + 2;
  // Evenly spaced from the last position back towards 6, with an even step;
  // version 32 is the one irregular case of the standard's table.
  const int step = version == 32 ? 26 : (version * 4 + count * 2 + 1) / (count * 2 - 2) * 2;
  std::vector<int> positions(static_cast<std::size_t>(count));
  positions.front() = 6;
  int position = symbol_size(version) - 7;
  for (int i = count - 1; i >= 1; --i, position -= step) positions[static_cast<std::size_t>(i)] = position;
  return positions;
}

}  // namespace kestrova::qr
