#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "error.hpp"
#include "qr/encoder.hpp"
#include "qr/matrix.hpp"
#include "qr/reed_solomon.hpp"
#include "qr/segments.hpp"
#include "qr/symbol.hpp"
#include "qr/version.hpp"

namespace kestrova::qr {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Worked examples of a 1-M symbol: the data codewords (segments, terminator
// and padding) and the Reed-Solomon codewords that follow them.
TEST(QrEncoder, CodewordsOfKnownVersionOneSymbols) {
  struct Case {
    const char* text;
    Bytes data;
    Bytes ec;
  };
  const Case cases[] = {
      {"HELLO WORLD",
       {32, 91, 11, 120, 209, 114, 220, 77, 67, 64, 236, 17, 236, 17, 236, 17},
       {196, 35, 39, 119, 235, 215, 231, 226, 93, 23}},
      {"01234567",
       {16, 32, 12, 86, 97, 128, 236, 17, 236, 17, 236, 17, 236, 17, 236, 17},
       {165, 36, 212, 193, 237, 54, 199, 135, 44, 85}},
  };
  for (const auto& c : cases) {
    const auto chosen = plan(c.text);
    ASSERT_TRUE(chosen) << c.text;
    EXPECT_EQ(chosen->version, 1) << c.text;
    EXPECT_EQ(data_codewords(c.text, *chosen), c.data) << c.text;
    EXPECT_EQ(reed_solomon_remainder(c.data, 10), c.ec) << c.text;
    Bytes whole = c.data;
    whole.insert(whole.end(), c.ec.begin(), c.ec.end());
    EXPECT_EQ(final_codewords(c.data, 1), whole) << c.text;  // one block: nothing to interleave
  }
}

// Version 5-M has two blocks of 43 data codewords: the first codewords of
// both blocks come first, then the second ones, ..., then the EC codewords
// the same way.
TEST(QrEncoder, BlocksAreInterleaved) {
  Bytes data(86);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  const Bytes out = final_codewords(data, 5);
  ASSERT_EQ(out.size(), 134u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{0, 43, 1, 44}));
  const Bytes ec_first = reed_solomon_remainder(Bytes(data.begin(), data.begin() + 43), 24);
  const Bytes ec_second = reed_solomon_remainder(Bytes(data.begin() + 43, data.end()), 24);
  EXPECT_EQ(out[86], ec_first[0]);
  EXPECT_EQ(out[87], ec_second[0]);
  EXPECT_EQ(out[133], ec_second[23]);
}

// Version 14-M mixes short and long blocks (9 blocks of 24 EC codewords:
// four short ones with 40 data codewords, five long ones with 41); the extra
// codewords of the long blocks come after all the shared columns.
TEST(QrEncoder, ShortBlocksComeFirstAndLongBlocksEndTheDataPart) {
  const BlockLayout layout = block_layout(14);
  EXPECT_EQ(layout.blocks, 9);
  EXPECT_EQ(layout.ec_per_block, 24);
  EXPECT_EQ(layout.data_codewords, 365);  // 4 x 40 + 5 x 41
  Bytes data(365);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i / 2);
  const Bytes out = final_codewords(data, 14);
  ASSERT_EQ(out.size(), static_cast<std::size_t>(layout.total_codewords));
  // Column 0: the first codeword of each block (blocks start at 0, 40, 80,
  // 120, 160, 201, 242, 283, 324).
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 9), (Bytes{0, 20, 40, 60, 80, 100, 121, 141, 162}));
  // Column 40 exists only in the long blocks: their last codewords 200, 241,
  // 282, 323, 364; then the first EC codeword of the first block.
  EXPECT_EQ(Bytes(out.begin() + 360, out.begin() + 366),
            (Bytes{100, 120, 141, 161, 182, reed_solomon_remainder(Bytes(data.begin(), data.begin() + 40), 24)[0]}));
}

TEST(QrEncoder, FormatAndVersionInformation) {
  const std::uint32_t expected_format[8] = {0b101010000010010, 0b101000100100101, 0b101111001111100,
                                            0b101101101001011, 0b100010111111001, 0b100000011001110,
                                            0b100111110010111, 0b100101010100000};
  for (int mask = 0; mask < 8; ++mask) EXPECT_EQ(format_bits(mask), expected_format[mask]) << mask;
  EXPECT_EQ(version_bits(7), 0x07C94u);
  EXPECT_EQ(version_bits(21), 0x15683u);
  EXPECT_EQ(version_bits(40), 0x28C69u);
}

TEST(QrEncoder, AlignmentPatternCentres) {
  EXPECT_EQ(alignment_positions(1), std::vector<int>{});
  EXPECT_EQ(alignment_positions(2), (std::vector<int>{6, 18}));
  EXPECT_EQ(alignment_positions(7), (std::vector<int>{6, 22, 38}));
  EXPECT_EQ(alignment_positions(22), (std::vector<int>{6, 26, 50, 74, 98}));
  EXPECT_EQ(alignment_positions(32), (std::vector<int>{6, 34, 60, 86, 112, 138}));
  EXPECT_EQ(alignment_positions(36), (std::vector<int>{6, 24, 50, 76, 102, 128, 154}));
  EXPECT_EQ(alignment_positions(40), (std::vector<int>{6, 30, 58, 86, 114, 142, 170}));
}

// Level-M capacities at the edges of versions 1, 2, 10 and 40, per mode.
TEST(QrEncoder, SmallestVersionAtCapacityBoundaries) {
  struct Case {
    char fill;
    std::size_t length;
    int version;  // 0: does not fit at all
  };
  const Case cases[] = {
      {'7', 34, 1},   {'7', 35, 2},   {'7', 63, 2},     {'7', 64, 3},     {'7', 5596, 40}, {'7', 5597, 0},
      {'K', 20, 1},   {'K', 21, 2},   {'K', 38, 2},     {'K', 39, 3},     {'K', 3391, 40}, {'K', 3392, 0},
      {'k', 14, 1},   {'k', 15, 2},   {'k', 26, 2},     {'k', 27, 3},     {'k', 213, 10},  {'k', 214, 11},
      {'k', 2331, 40}, {'k', 2332, 0}, {'k', 5000, 0},
  };
  for (const auto& c : cases) {
    const std::string text(c.length, c.fill);
    const auto chosen = plan(text);
    EXPECT_EQ(chosen ? chosen->version : 0, c.version) << c.length << " x " << c.fill;
  }
  EXPECT_EQ(plan("")->version, 1);
}

TEST(QrEncoder, TooLongTextIsAnError) {
  EXPECT_THROW(encode(std::string(5000, 'x')), Error);
  EXPECT_NO_THROW(encode(std::string(2331, 'x')));
}

TEST(QrSegments, ChosenSegmentations) {
  using S = Segment;
  struct Case {
    const char* text;
    int version;
    std::vector<Segment> expected;
  };
  const Case cases[] = {
      {"HELLO WORLD", 1, {S{Mode::Alphanumeric, 0, 11}}},
      {"0123456789", 1, {S{Mode::Numeric, 0, 10}}},
      {"hello", 1, {S{Mode::Byte, 0, 5}}},
      // A short digit run inside bytes is cheaper left in the byte segment.
      {"a1234b", 1, {S{Mode::Byte, 0, 6}}},
      // A long one pays for its own header.
      {"abc12345678901234def", 1, {S{Mode::Byte, 0, 3}, S{Mode::Numeric, 3, 14}, S{Mode::Byte, 17, 3}}},
      {"ABCDEF0123456789012", 1, {S{Mode::Alphanumeric, 0, 6}, S{Mode::Numeric, 6, 13}}},
      {"caf\xC3\xA9 1234567890123", 1, {S{Mode::Byte, 0, 6}, S{Mode::Numeric, 6, 13}}},
  };
  for (const auto& c : cases) EXPECT_EQ(optimal_segments(c.text, c.version), c.expected) << c.text;
}

// The cheapest of all segmentations, by brute force over every assignment
// of a mode to each character (splitting a run of one mode only adds a header).
std::size_t brute_force_bits(const std::string& text, int version) {
  const std::size_t n = text.size();
  std::size_t assignments = 1;
  for (std::size_t i = 0; i < n; ++i) assignments *= 3;
  std::size_t best = SIZE_MAX;
  for (std::size_t code = 0; code < assignments; ++code) {
    std::vector<Segment> segments;
    std::size_t rest = code;
    bool valid = true;
    for (std::size_t i = 0; i < n && valid; ++i) {
      const auto mode = static_cast<Mode>(rest % 3);
      rest /= 3;
      valid = mode == Mode::Byte || (mode == Mode::Alphanumeric ? is_alphanumeric(text[i])
                                                                : text[i] >= '0' && text[i] <= '9');
      if (!segments.empty() && segments.back().mode == mode) {
        ++segments.back().length;
      } else {
        segments.push_back({mode, i, 1});
      }
    }
    if (valid) best = std::min(best, encoded_bits(segments, version));
  }
  return best;
}

TEST(QrSegments, AlwaysAsShortAsTheBestSegmentation) {
  std::mt19937 random(20261215);
  const std::string alphabet = "0123456789AZ:$ a?\xC3";
  for (int round = 0; round < 300; ++round) {
    const std::size_t length = 1 + random() % 9;
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text.push_back(alphabet[random() % alphabet.size()]);
    for (int version : {1, 10, 27}) {
      const auto segments = optimal_segments(text, version);
      std::size_t covered = 0;
      for (const auto& s : segments) {
        EXPECT_EQ(s.begin, covered);
        covered += s.length;
      }
      EXPECT_EQ(covered, text.size());
      EXPECT_EQ(encoded_bits(segments, version), brute_force_bits(text, version)) << text << " v" << version;
    }
  }
}

// Function patterns of a finished symbol: finders, timing and the dark module.
TEST(QrEncoder, SymbolCarriesFunctionPatterns) {
  const Symbol symbol = encode("https://example.com/some/longer/path?query=1234567890");
  const int n = symbol.size();
  EXPECT_EQ(n, 17 + 4 * symbol.version());
  for (auto [cx, cy] : {std::pair{3, 3}, std::pair{n - 4, 3}, std::pair{3, n - 4}}) {
    EXPECT_TRUE(symbol.dark(cx, cy));
    EXPECT_FALSE(symbol.dark(cx - 2, cy));
    EXPECT_TRUE(symbol.dark(cx - 3, cy - 3));
  }
  for (int i = 8; i < n - 8; ++i) {
    EXPECT_EQ(symbol.dark(6, i), i % 2 == 0);
    EXPECT_EQ(symbol.dark(i, 6), i % 2 == 0);
  }
  EXPECT_TRUE(symbol.dark(8, n - 8));
}

// The chosen mask has the lowest penalty of all eight.
TEST(QrEncoder, ChosenMaskHasTheLowestPenalty) {
  const std::string text = "palavine://pair?v=1&host=192.168.1.5&port=1978&name=Ann%27s%20PC&pin=4821";
  const Symbol chosen = encode(text);
  const auto p = *plan(text);
  const Bytes codewords = final_codewords(data_codewords(text, p), p.version);
  auto to_modules = [](const Matrix& m) { return m.modules(); };
  std::vector<long> scores;
  for (int mask = 0; mask < 8; ++mask) {
    Matrix matrix(p.version);
    matrix.place_codewords(codewords);
    matrix.apply_mask(mask);
    matrix.draw_format(mask);
    scores.push_back(penalty(to_modules(matrix), matrix.size()));
  }
  EXPECT_EQ(scores[static_cast<std::size_t>(chosen.mask())], *std::min_element(scores.begin(), scores.end()));
}

// Penalty rules on grids small enough to count by hand.
TEST(QrEncoder, PenaltyRules) {
  // 5x5 all light: rule 1 gives 3 for each of 5 rows and 5 columns (30),
  // rule 2 gives 3 for each of 16 blocks (48), rule 4 gives 10 x 10 (100).
  EXPECT_EQ(penalty(Bytes(25, 0), 5), 30 + 48 + 100);
  // A checkerboard: no runs, no blocks, no finder-like patterns; dark share 13/25.
  Bytes checker(25);
  for (int i = 0; i < 25; ++i) checker[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i / 5 + i % 5) % 2 == 0);
  EXPECT_EQ(penalty(checker, 5), 0);
  // One row 1011101 in a 7x7 grid (the rest light): the light quiet zone
  // beside it counts, so that row scores 40 once; its columns each hold one
  // dark module with light around.
  Bytes grid(49, 0);
  const std::uint8_t row[7] = {1, 0, 1, 1, 1, 0, 1};
  for (int x = 0; x < 7; ++x) grid[static_cast<std::size_t>(21 + x)] = row[x];
  const long base = penalty(Bytes(49, 0), 7);
  EXPECT_GT(penalty(grid, 7), 40);
  EXPECT_LT(penalty(grid, 7), base);  // the row breaks many light runs and blocks
}

}  // namespace
}  // namespace kestrova::qr
