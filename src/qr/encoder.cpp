/*
 * Turns text into a QR symbol at level M. `plan` picks the smallest version that holds the
 * cheapest segmentation, and `data_codewords` turns that plan into padded bytes. `final_codewords`
 * splits those bytes into blocks, adds each block's Reed-Solomon remainder and interleaves
 * everything. `encode` runs these steps in that order, places the codewords in a Matrix, scores
 * all eight masks and keeps the lowest-scoring one.
 */
#include "qr/encoder.hpp"

#include <fmt/format.h>

#include "error.hpp"
#include "qr/matrix.hpp"
#include "qr/reed_solomon.hpp"
#include "qr/symbol.hpp"
#include "qr/version.hpp"

namespace kestrova::qr {
namespace {

// No text longer than this fits even as digits in version 40 (7089 digits),
// so the search is not started for it.
constexpr std::size_t kLongestEncodable = 7089;

}  // namespace

std::optional<Plan> plan(std::string_view text) {
  if (text.size() > kLongestEncodable) return std::nullopt;
  // The count fields widen at versions 10 and 27, so the best segmentation
  // is found once per band and reused for every version in it.
  std::vector<Segment> segments;
  std::size_t bits = 0;
  // Version 1 starts the first band, so `segments` and `bits` are always computed before they are
  // compared. `segments` is moved out only on return.
  for (int version = kMinVersion; version <= kMaxVersion; ++version) {
    if (version == 1 || version == 10 || version == 27) {
      segments = optimal_segments(text, version);
      bits = encoded_bits(segments, version);
    }
    // Capacity in bits, because `bits` counts mode, count and data bits.
    const auto capacity = static_cast<std::size_t>(block_layout(version).data_codewords) * 8;
    if (bits <= capacity) return Plan{version, std::move(segments)};
  }
  return std::nullopt;
}

std::vector<std::uint8_t> data_codewords(std::string_view text, const Plan& plan) {
  const auto capacity = static_cast<std::size_t>(block_layout(plan.version).data_codewords) * 8;
  BitBuffer bits;
  append_segments(bits, text, plan.segments, plan.version);
  // The terminator is up to four zero bits, fewer when the capacity is nearly used up: with 3 bits
  // left, only 3 are added.
  bits.append(0, static_cast<int>(std::min<std::size_t>(4, capacity - bits.size())));
  // Zero bits up to the next byte boundary: 93 bits get 3 more, which makes 96.
  bits.append(0, static_cast<int>((8 - bits.size() % 8) % 8));
  // XOR with 0xEC^0x11 flips the pad byte between 0xEC and 0x11 each round.
  for (std::uint32_t pad = 0xEC; bits.size() < capacity; pad ^= 0xEC ^ 0x11) bits.append(pad, 8);
  return bits.bytes();
}

std::vector<std::uint8_t> final_codewords(const std::vector<std::uint8_t>& data, int version) {
  const BlockLayout layout = block_layout(version);
  // The first blocks are one data codeword shorter than the rest when the
  // data does not divide evenly.
  const auto blocks = static_cast<std::size_t>(layout.blocks);
  // Example: 43 data codewords in 4 blocks give short_length 10, long_blocks 3 and short_blocks 1,
  // so block 0 has 10 codewords and blocks 1 to 3 have 11.
  const std::size_t short_length = data.size() / blocks;
  const std::size_t long_blocks = data.size() % blocks;
  const std::size_t short_blocks = blocks - long_blocks;

  std::vector<std::vector<std::uint8_t>> data_blocks;
  std::vector<std::vector<std::uint8_t>> ec_blocks;
  std::size_t offset = 0;
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t length = short_length + (b < short_blocks ? 0 : 1);
    data_blocks.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(offset),
                             data.begin() + static_cast<std::ptrdiff_t>(offset + length));
    ec_blocks.push_back(reed_solomon_remainder(data_blocks.back(), layout.ec_per_block));
    offset += length;
  }

  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(layout.total_codewords));
  // Takes the i-th codeword of each block in block order. The bound includes short_length so the
  // long blocks' extra last codeword is placed too; short blocks are skipped in that final round.
  for (std::size_t i = 0; i <= short_length; ++i) {
    for (const auto& block : data_blocks) {
      if (i < block.size()) out.push_back(block[i]);
    }
  }
  // Every block has `ec_per_block` error-correction codewords, so these interleave with no gaps.
  for (std::size_t i = 0; i < static_cast<std::size_t>(layout.ec_per_block); ++i) {
    for (const auto& block : ec_blocks) out.push_back(block[i]);
  }
  return out;
}

Symbol::Symbol(int version, int mask, std::vector<std::uint8_t> modules)
    : version_(version), mask_(mask), size_(symbol_size(version)), modules_(std::move(modules)) {}

Symbol encode(std::string_view text) {
  const auto chosen = plan(text);
  if (!chosen) {
    throw Error(fmt::format("the text is too long for a QR code ({} bytes)", text.size()));
  }
  Matrix matrix(chosen->version);
  matrix.place_codewords(final_codewords(data_codewords(text, *chosen), chosen->version));

  int best_mask = 0;
  long best_score = -1;
  for (int mask = 0; mask < 8; ++mask) {
    // `apply_mask` XORs only the non-function modules, so the second call restores the unmasked
    // data before the next mask is tried. The format bits are rewritten for each mask.
    matrix.apply_mask(mask);
    matrix.draw_format(mask);
    const long score = penalty(matrix.modules(), matrix.size());
    // Only a strictly lower score replaces the best, so on a tie the lower mask number wins.
    if (best_score < 0 || score < best_score) {
      best_score = score;
      best_mask = mask;
    }
    matrix.apply_mask(mask);
  }
  // Leaves the winning mask and its format bits in the matrix that the Symbol copies.
  matrix.apply_mask(best_mask);
  matrix.draw_format(best_mask);
  return Symbol(chosen->version, best_mask, matrix.modules());
}

}  // namespace kestrova::qr
