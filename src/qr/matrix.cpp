#include "qr/matrix.hpp"

#include <algorithm>
#include <cstdlib>

#include "qr/version.hpp"

namespace kestrova::qr {
namespace {

bool bit(std::uint32_t word, int i) { return ((word >> i) & 1u) != 0; }

bool mask_selects(int mask, int x, int y) {
  switch (mask) {
    case 0: return (x + y) % 2 == 0;
    case 1: return y % 2 == 0;
    case 2: return x % 3 == 0;
    case 3: return (x + y) % 3 == 0;
    case 4: return (x / 3 + y / 2) % 2 == 0;
    case 5: return x * y % 2 + x * y % 3 == 0;
    case 6: return (x * y % 2 + x * y % 3) % 2 == 0;
    case 7: return ((x + y) % 2 + x * y % 3) % 2 == 0;
    default: return false;
  }
}

// Rule 1 on one line: 3 points for a run of five equal modules, one more for
// each module beyond five.
long run_penalty(const std::vector<std::uint8_t>& line) {
  long score = 0;
  std::size_t run = 1;
  for (std::size_t i = 1; i <= line.size(); ++i) {
    if (i < line.size() && line[i] == line[i - 1]) {
      ++run;
      continue;
    }
    if (run >= 5) score += 3 + static_cast<long>(run - 5);
    run = 1;
  }
  return score;
}

// Rule 3 on one line: 40 points for each dark-light-dark-dark-dark-light-dark
// pattern with four light modules on at least one side. The quiet zone
// around the symbol is light, so modules beyond the ends count as light.
long finder_like_penalty(const std::vector<std::uint8_t>& line) {
  static constexpr std::uint8_t kCore[7] = {1, 0, 1, 1, 1, 0, 1};
  const auto n = static_cast<long>(line.size());
  const auto at = [&](long i) -> std::uint8_t { return i < 0 || i >= n ? 0 : line[static_cast<std::size_t>(i)]; };
  const auto light_run = [&](long from) {
    for (long i = from; i < from + 4; ++i) {
      if (at(i) != 0) return false;
    }
    return true;
  };
  long score = 0;
  for (long p = 0; p + 7 <= n; ++p) {
    bool core = true;
    for (long k = 0; k < 7 && core; ++k) core = at(p + k) == kCore[k];
    if (core && (light_run(p - 4) || light_run(p + 7))) score += 40;
  }
  return score;
}

}  // namespace

std::uint32_t format_bits(int mask) {
  // Level M is indicator 00, so the five data bits are the mask alone.
  const auto data = static_cast<std::uint32_t>(mask);
  std::uint32_t remainder = data;
  for (int i = 0; i < 10; ++i) remainder = (remainder << 1) ^ ((remainder >> 9) * 0x537u);
  return ((data << 10) | (remainder & 0x3FFu)) ^ 0x5412u;
}

std::uint32_t version_bits(int version) {
  const auto data = static_cast<std::uint32_t>(version);
  std::uint32_t remainder = data;
  for (int i = 0; i < 12; ++i) remainder = (remainder << 1) ^ ((remainder >> 11) * 0x1F25u);
  return (data << 12) | (remainder & 0xFFFu);
}

Matrix::Matrix(int version)
    : version_(version),
      size_(symbol_size(version)),
      modules_(static_cast<std::size_t>(size_ * size_), 0),
      function_(static_cast<std::size_t>(size_ * size_), 0) {
  draw_function_patterns();
}

void Matrix::set_function(int x, int y, bool dark) {
  modules_[index(x, y)] = dark ? 1 : 0;
  function_[index(x, y)] = 1;
}

void Matrix::draw_finder(int cx, int cy) {
  // The 7x7 finder with its light separator ring, clipped at the edges.
  for (int dy = -4; dy <= 4; ++dy) {
    for (int dx = -4; dx <= 4; ++dx) {
      const int x = cx + dx;
      const int y = cy + dy;
      if (x < 0 || y < 0 || x >= size_ || y >= size_) continue;
      const int ring = std::max(std::abs(dx), std::abs(dy));
      set_function(x, y, ring != 2 && ring != 4);
    }
  }
}

void Matrix::draw_alignment(int cx, int cy) {
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) set_function(cx + dx, cy + dy, std::max(std::abs(dx), std::abs(dy)) != 1);
  }
}

void Matrix::draw_function_patterns() {
  for (int i = 0; i < size_; ++i) {
    set_function(6, i, i % 2 == 0);
    set_function(i, 6, i % 2 == 0);
  }
  draw_finder(3, 3);
  draw_finder(size_ - 4, 3);
  draw_finder(3, size_ - 4);

  const std::vector<int> centres = alignment_positions(version_);
  const std::size_t last = centres.empty() ? 0 : centres.size() - 1;
  for (std::size_t i = 0; i < centres.size(); ++i) {
    for (std::size_t j = 0; j < centres.size(); ++j) {
      const bool under_finder = (i == 0 && j == 0) || (i == 0 && j == last) || (i == last && j == 0);
      if (!under_finder) draw_alignment(centres[i], centres[j]);
    }
  }
  // Reserve the format areas now (the real bits come with the mask) and
  // write the version information, which no mask touches.
  draw_format(0);
  draw_version();
}

void Matrix::draw_format(int mask) {
  const std::uint32_t bits = format_bits(mask);
  for (int i = 0; i <= 5; ++i) set_function(8, i, bit(bits, i));
  set_function(8, 7, bit(bits, 6));
  set_function(8, 8, bit(bits, 7));
  set_function(7, 8, bit(bits, 8));
  for (int i = 9; i < 15; ++i) set_function(14 - i, 8, bit(bits, i));

  for (int i = 0; i < 8; ++i) set_function(size_ - 1 - i, 8, bit(bits, i));
  for (int i = 8; i < 15; ++i) set_function(8, size_ - 15 + i, bit(bits, i));
  set_function(8, size_ - 8, true);  // the module that is always dark
}

void Matrix::draw_version() {
  if (version_ < 7) return;
  const std::uint32_t bits = version_bits(version_);
  for (int i = 0; i < 18; ++i) {
    const int a = size_ - 11 + i % 3;
    const int b = i / 3;
    set_function(a, b, bit(bits, i));
    set_function(b, a, bit(bits, i));
  }
}

void Matrix::place_codewords(const std::vector<std::uint8_t>& codewords) {
  const std::size_t total_bits = codewords.size() * 8;
  std::size_t next = 0;
  // Two-module-wide columns from the right edge, alternately upwards and
  // downwards, stepping over the vertical timing pattern in column 6.
  for (int right = size_ - 1; right >= 1; right -= 2) {
    if (right == 6) right = 5;
    const bool upward = ((right + 1) & 2) == 0;
    for (int step = 0; step < size_; ++step) {
      const int y = upward ? size_ - 1 - step : step;
      for (int j = 0; j < 2; ++j) {
        const int x = right - j;
        if (is_function(x, y) || next >= total_bits) continue;
        modules_[index(x, y)] = (codewords[next / 8] >> (7 - next % 8)) & 1u;
        ++next;
      }
    }
  }
}

void Matrix::apply_mask(int mask) {
  for (int y = 0; y < size_; ++y) {
    for (int x = 0; x < size_; ++x) {
      if (!is_function(x, y) && mask_selects(mask, x, y)) modules_[index(x, y)] ^= 1u;
    }
  }
}

long penalty(const std::vector<std::uint8_t>& modules, int size) {
  const auto at = [&](int x, int y) { return modules[static_cast<std::size_t>(y * size + x)]; };
  long score = 0;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(size));
  std::vector<std::uint8_t> column(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) {
    for (int j = 0; j < size; ++j) {
      row[static_cast<std::size_t>(j)] = at(j, i);
      column[static_cast<std::size_t>(j)] = at(i, j);
    }
    score += run_penalty(row) + run_penalty(column);
    score += finder_like_penalty(row) + finder_like_penalty(column);
  }
  // Rule 2: every 2x2 block of one colour.
  for (int y = 0; y + 1 < size; ++y) {
    for (int x = 0; x + 1 < size; ++x) {
      const auto c = at(x, y);
      if (c == at(x + 1, y) && c == at(x, y + 1) && c == at(x + 1, y + 1)) score += 3;
    }
  }
  // Rule 4: 10 points for every full 5% that the dark share is away from 50%.
  long dark = 0;
  for (auto m : modules) dark += m;
  const long total = static_cast<long>(size) * size;
  score += 10 * (std::labs(20 * dark - 10 * total) / total);
  return score;
}

}  // namespace kestrova::qr
