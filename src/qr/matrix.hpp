#pragma once
// Laying codewords out on the module grid: function patterns, the zigzag
// placement, the eight masks with their penalty scores, and the format and
// version information.

#include <cstdint>
#include <vector>

namespace kestrova::qr {

class Matrix {
 public:
  explicit Matrix(int version);

  int size() const { return size_; }
  bool dark(int x, int y) const { return modules_[index(x, y)] != 0; }
  bool is_function(int x, int y) const { return function_[index(x, y)] != 0; }
  const std::vector<std::uint8_t>& modules() const { return modules_; }

  // Places the final codeword sequence (data and error correction,
  // interleaved) in the zigzag order; remainder bits stay light.
  void place_codewords(const std::vector<std::uint8_t>& codewords);
  // Flips the data modules selected by mask pattern `mask` (0..7); applying
  // the same mask twice restores the grid.
  void apply_mask(int mask);
  // Writes both copies of the format information for level M and `mask`.
  void draw_format(int mask);

 private:
  std::size_t index(int x, int y) const { return static_cast<std::size_t>(y * size_ + x); }
  void set_function(int x, int y, bool dark);
  void draw_function_patterns();
  void draw_finder(int cx, int cy);
  void draw_alignment(int cx, int cy);
  void draw_version();

  int version_;
  int size_;
  std::vector<std::uint8_t> modules_;
  std::vector<std::uint8_t> function_;
};

// The standard's penalty score of a grid (rules 1 to 4); lower is better.
long penalty(const std::vector<std::uint8_t>& modules, int size);

// The 15-bit format information word for level M and `mask`.
std::uint32_t format_bits(int mask);
// The 18-bit version information word (versions 7 and up).
std::uint32_t version_bits(int version);

}  // namespace kestrova::qr
