#include "qr/segments.hpp"

#include <array>
#include <limits>
#include <string>

namespace kestrova::qr {
namespace {

constexpr std::string_view kAlphanumeric = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool fits(Mode mode, char c) {
  switch (mode) {
    case Mode::Numeric: return is_digit(c);
    case Mode::Alphanumeric: return is_alphanumeric(c);
    case Mode::Byte: return true;
  }
  return false;
}

std::uint32_t mode_indicator(Mode mode) {
  switch (mode) {
    case Mode::Numeric: return 0x1;
    case Mode::Alphanumeric: return 0x2;
    case Mode::Byte: return 0x4;
  }
  return 0;
}

std::size_t data_bits(Mode mode, std::size_t length) {
  switch (mode) {
    case Mode::Numeric: return 10 * (length / 3) + std::array<std::size_t, 3>{0, 4, 7}[length % 3];
    case Mode::Alphanumeric: return 11 * (length / 2) + 6 * (length % 2);
    case Mode::Byte: return 8 * length;
  }
  return 0;
}

// The segmentation search walks the text once. A state is the mode of the
// segment that holds the current character plus how far that character
// leaves a numeric triple or alphanumeric pair filled; with that residue the
// cost of every further character is exact (numeric 4, 3, 3 bits per
// triple; alphanumeric 6, 5 per pair; byte 8), so the minimum is exact too.
struct State {
  Mode mode;
  int residue;  // characters in the open group after this one (mod 3 or 2)
};
constexpr std::array<State, 6> kStates{State{Mode::Numeric, 1}, State{Mode::Numeric, 2}, State{Mode::Numeric, 0},
                                       State{Mode::Alphanumeric, 1}, State{Mode::Alphanumeric, 0},
                                       State{Mode::Byte, 0}};

// Cost of adding one character that brings a segment's group to `residue`.
int step_bits(const State& s) {
  switch (s.mode) {
    case Mode::Numeric: return s.residue == 1 ? 4 : 3;
    case Mode::Alphanumeric: return s.residue == 1 ? 6 : 5;
    case Mode::Byte: return 8;
  }
  return 0;
}

// `to` directly continues a segment whose last state was `from`.
bool continues(const State& from, const State& to) {
  if (from.mode != to.mode) return false;
  switch (to.mode) {
    case Mode::Numeric: return to.residue == (from.residue + 1) % 3;
    case Mode::Alphanumeric: return to.residue == (from.residue + 1) % 2;
    case Mode::Byte: return true;
  }
  return false;
}

// A new segment starts with its first character.
bool starts(const State& s) { return s.residue == (s.mode == Mode::Byte ? 0 : 1); }

}  // namespace

void BitBuffer::append(std::uint32_t value, int bits) {
  for (int i = bits - 1; i >= 0; --i) bits_.push_back(((value >> i) & 1u) != 0);
}

std::vector<std::uint8_t> BitBuffer::bytes() const {
  std::vector<std::uint8_t> out(bits_.size() / 8, 0);
  for (std::size_t i = 0; i < bits_.size(); ++i) {
    if (bits_[i]) out[i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
  }
  return out;
}

bool is_alphanumeric(char c) { return kAlphanumeric.find(c) != std::string_view::npos; }

int count_bits(Mode mode, int version) {
  const int band = version <= 9 ? 0 : version <= 26 ? 1 : 2;
  switch (mode) {
    case Mode::Numeric: return std::array{10, 12, 14}[static_cast<std::size_t>(band)];
    case Mode::Alphanumeric: return std::array{9, 11, 13}[static_cast<std::size_t>(band)];
    case Mode::Byte: return std::array{8, 16, 16}[static_cast<std::size_t>(band)];
  }
  return 0;
}

std::vector<Segment> optimal_segments(std::string_view text, int version) {
  constexpr std::size_t kStateCount = kStates.size();
  constexpr long kUnreachable = std::numeric_limits<long>::max() / 2;
  const std::size_t n = text.size();
  if (n == 0) return {};

  // cost[i][s]: fewest bits for text[0..i] with character i in state s;
  // from[i][s]: the state of character i-1 on that cheapest path.
  std::vector<std::array<long, kStateCount>> cost(n);
  std::vector<std::array<std::uint8_t, kStateCount>> from(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t s = 0; s < kStateCount; ++s) {
      cost[i][s] = kUnreachable;
      const State& to = kStates[s];
      if (!fits(to.mode, text[i])) continue;
      const long header = 4 + count_bits(to.mode, version);
      if (i == 0) {
        if (starts(to)) cost[i][s] = header + step_bits(to);
        continue;
      }
      for (std::size_t p = 0; p < kStateCount; ++p) {
        if (cost[i - 1][p] >= kUnreachable) continue;
        long candidate = kUnreachable;
        if (continues(kStates[p], to)) candidate = cost[i - 1][p] + step_bits(to);
        else if (starts(to)) candidate = cost[i - 1][p] + header + step_bits(to);
        if (candidate < cost[i][s]) {
          cost[i][s] = candidate;
          from[i][s] = static_cast<std::uint8_t>(p);
        }
      }
    }
  }

  std::size_t state = 0;
  for (std::size_t s = 1; s < kStateCount; ++s) {
    if (cost[n - 1][s] < cost[n - 1][state]) state = s;
  }
  // Walk back, cutting wherever the path does not continue its segment.
  std::vector<Segment> reversed;
  std::size_t end = n;
  for (std::size_t i = n - 1;; --i) {
    const std::size_t previous = from[i][state];
    if (i == 0 || !continues(kStates[previous], kStates[state])) {
      reversed.push_back({kStates[state].mode, i, end - i});
      end = i;
    }
    if (i == 0) break;
    state = previous;
  }
  return {reversed.rbegin(), reversed.rend()};
}

std::size_t encoded_bits(const std::vector<Segment>& segments, int version) {
  std::size_t total = 0;
  for (const auto& segment : segments) {
    const int width = count_bits(segment.mode, version);
    if (segment.length >= (std::size_t{1} << width)) return std::numeric_limits<std::size_t>::max();
    total += 4 + static_cast<std::size_t>(width) + data_bits(segment.mode, segment.length);
  }
  return total;
}

void append_segments(BitBuffer& out, std::string_view text, const std::vector<Segment>& segments, int version) {
  for (const auto& segment : segments) {
    const std::string_view part = text.substr(segment.begin, segment.length);
    out.append(mode_indicator(segment.mode), 4);
    out.append(static_cast<std::uint32_t>(part.size()), count_bits(segment.mode, version));
    switch (segment.mode) {
      case Mode::Numeric:
        for (std::size_t i = 0; i < part.size(); i += 3) {
          const std::size_t digits = std::min<std::size_t>(3, part.size() - i);
          out.append(static_cast<std::uint32_t>(std::stoul(std::string(part.substr(i, digits)))),
                     static_cast<int>(digits * 3 + 1));
        }
        break;
      case Mode::Alphanumeric:
        for (std::size_t i = 0; i < part.size(); i += 2) {
          const auto first = static_cast<std::uint32_t>(kAlphanumeric.find(part[i]));
          if (i + 1 < part.size()) {
            out.append(first * 45 + static_cast<std::uint32_t>(kAlphanumeric.find(part[i + 1])), 11);
          } else {
            out.append(first, 6);
          }
        }
        break;
      case Mode::Byte:
        for (char c : part) out.append(static_cast<std::uint8_t>(c), 8);
        break;
    }
  }
}

}  // namespace kestrova::qr
