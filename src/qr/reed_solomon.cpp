#include "qr/reed_solomon.hpp"

#include <algorithm>

namespace kestrova::qr {
namespace {

std::uint8_t gf_multiply(std::uint8_t a, std::uint8_t b) {
  // Russian-peasant multiplication, reducing by the field polynomial (0x11D).
  unsigned product = 0;
  for (int bit = 7; bit >= 0; --bit) {
    product = (product << 1) ^ ((product >> 7) * 0x11Du);
    product ^= ((b >> bit) & 1u) * a;
  }
  return static_cast<std::uint8_t>(product);
}

// Coefficients of (x - a^0)(x - a^1)...(x - a^(degree-1)), highest power
// first, without the leading 1.
std::vector<std::uint8_t> generator(int degree) {
  std::vector<std::uint8_t> coefficients(static_cast<std::size_t>(degree), 0);
  coefficients.back() = 1;
  std::uint8_t root = 1;
  for (int i = 0; i < degree; ++i) {
    for (std::size_t j = 0; j < coefficients.size(); ++j) {
      coefficients[j] = gf_multiply(coefficients[j], root);
      if (j + 1 < coefficients.size()) coefficients[j] ^= coefficients[j + 1];
    }
    root = gf_multiply(root, 0x02);
  }
  return coefficients;
}

}  // namespace

std::vector<std::uint8_t> reed_solomon_remainder(std::span<const std::uint8_t> data, int degree) {
  const std::vector<std::uint8_t> divisor = generator(degree);
  std::vector<std::uint8_t> remainder(divisor.size(), 0);
  for (std::uint8_t byte : data) {
    const std::uint8_t factor = byte ^ remainder.front();
    std::rotate(remainder.begin(), remainder.begin() + 1, remainder.end());
    remainder.back() = 0;
    for (std::size_t i = 0; i < remainder.size(); ++i) remainder[i] ^= gf_multiply(divisor[i], factor);
  }
  return remainder;
}

}  // namespace kestrova::qr
