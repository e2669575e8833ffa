#pragma once
// Splitting a text into numeric, alphanumeric and byte segments so that the
// encoded bit stream is as short as possible for a given version.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrova::qr {

enum class Mode { Numeric, Alphanumeric, Byte };

// A run of the text's bytes encoded in one mode.
struct Segment {
  Mode mode;
  std::size_t begin;
  std::size_t length;
  bool operator==(const Segment&) const = default;
};

// A growing sequence of bits, most significant first.
class BitBuffer {
 public:
  void append(std::uint32_t value, int bits);
  std::size_t size() const { return bits_.size(); }
  // Packs the bits into bytes (the size must be a multiple of 8).
  std::vector<std::uint8_t> bytes() const;

 private:
  std::vector<bool> bits_;
};

bool is_alphanumeric(char c);

// Width of the character count field of `mode` in `version`.
int count_bits(Mode mode, int version);

// The segmentation with the fewest bits for `text` at `version`; the whole
// text is covered, in order. Empty text gives no segments.
std::vector<Segment> optimal_segments(std::string_view text, int version);

// Bits of the segments with their headers (no terminator or padding); when a
// segment is too long for its count field the result is SIZE_MAX.
std::size_t encoded_bits(const std::vector<Segment>& segments, int version);

// Writes mode indicators, counts and data of every segment.
void append_segments(BitBuffer& out, std::string_view text, const std::vector<Segment>& segments, int version);

}  // namespace kestrova::qr
