/*
 * Encodes bytes as standard base64 with '=' padding and decodes leniently by streaming 6-bit
 * values into a small bit buffer, emitting a byte whenever eight bits are pending.
 */
#include "base64.hpp"

#include "error.hpp"

namespace kestrova::base64 {
namespace {
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool skipped(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '=';
}
}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Each full group of three bytes becomes one 24-bit value cut into four 6-bit alphabet
    // indexes.
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    for (int shift : {18, 12, 6, 0}) out.push_back(kAlphabet[(v >> shift) & 63]);
  }
  // One or two leftover bytes give two or three characters padded to four with '='; e.g. the
  // single byte 0x4D gives "TQ==".
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (rest == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::vector<std::uint8_t> decode_lenient(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t pending = 0;
  int pending_bits = 0;
  for (unsigned char c : text) {
    if (skipped(c)) continue;
    const int value = sextet(c);
    if (value < 0) throw Error("invalid base64");
    pending = ((pending << 6) | static_cast<std::uint32_t>(value)) & 0xfff;  // never more than 12 bits matter
    pending_bits += 6;
    // Once eight bits are pending, the top eight become a byte and only the remaining 0 to 4 bits
    // are kept; e.g. "TQ" gives 12 bits, emits 0x4D and leaves 4 bits that are dropped at the end.
    if (pending_bits >= 8) {
      pending_bits -= 8;
      out.push_back(static_cast<std::uint8_t>(pending >> pending_bits));
      pending &= (1u << pending_bits) - 1;
    }
  }
  return out;
}

}  // namespace kestrova::base64
