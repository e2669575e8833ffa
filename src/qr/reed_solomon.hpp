#pragma once
// Reed-Solomon error correction over GF(256) with the QR code's field
// polynomial x^8 + x^4 + x^3 + x^2 + 1 and generator roots a^0 .. a^(n-1).

#include <cstdint>
#include <span>
#include <vector>

namespace kestrova::qr {

// The `degree` error-correction codewords that follow `data` in a block.
std::vector<std::uint8_t> reed_solomon_remainder(std::span<const std::uint8_t> data, int degree);

}  // namespace kestrova::qr
