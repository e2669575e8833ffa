#pragma once
// The geometry and block structure of QR code versions 1 to 40 at
// error-correction level M, the only level this program produces.

#include <vector>

namespace kestrova::qr {

inline constexpr int kMinVersion = 1;
inline constexpr int kMaxVersion = 40;

// Width and height of a symbol in modules (without the quiet zone).
constexpr int symbol_size(int version) { return 17 + 4 * version; }

// How a version's codewords split into Reed-Solomon blocks.
struct BlockLayout {
  int total_codewords;     // data and error correction together
  int blocks;              // number of blocks
  int ec_per_block;        // error-correction codewords in every block
  int data_codewords;      // data codewords over all blocks
};

BlockLayout block_layout(int version);

// Centre coordinates of the alignment patterns along one axis (empty for version 1).
std::vector<int> alignment_positions(int version);

}  // namespace kestrova::qr
