/*
 * Builds the portable helpers on the platform's random source: lower-case hex encoding of bytes,
 * and a random UUID laid out from sixteen random bytes.
 */
#include "crypto.hpp"

#include <array>

namespace kestrova::crypto {

std::string to_hex(std::span<const unsigned char> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // High nibble first, so the byte 0xA7 becomes "a7".
    out += digits[b >> 4];
    out += digits[b & 0x0f];
  }
  return out;
}

std::string uuid_v4() {
  std::array<unsigned char, 16> b{};
  random_bytes(b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  const std::string hex = to_hex(b);
  // The 32 hex digits are split into groups of 8, 4, 4, 4 and 12 with hyphens between them.
  return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' +
         hex.substr(16, 4) + '-' + hex.substr(20, 12);
}

}  // namespace kestrova::crypto
