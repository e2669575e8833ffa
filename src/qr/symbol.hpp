#pragma once
// A finished QR code: a square of dark and light modules, without the quiet
// zone (renderers add it).

#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrova::qr {

class Symbol {
 public:
  Symbol(int version, int mask, std::vector<std::uint8_t> modules);

  int version() const { return version_; }
  int mask() const { return mask_; }
  int size() const { return size_; }
  // x is the column, y the row, both from the top-left corner.
  bool dark(int x, int y) const { return modules_[static_cast<std::size_t>(y * size_ + x)] != 0; }

 private:
  int version_;
  int mask_;
  int size_;
  std::vector<std::uint8_t> modules_;
};

// Encodes `text` (its bytes; UTF-8 stays as it is) at error-correction level M
// in the smallest version that holds it, with the cheapest mix of modes and
// the mask of lowest penalty. Throws `Error` when even version 40 is too small.
Symbol encode(std::string_view text);

}  // namespace kestrova::qr
