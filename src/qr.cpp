/*
 * Builds the pairing link that a phone scans and draws a QR code of it for a terminal.
 * `url_encode` escapes the device name for the query string, and `pairing_url` puts the host,
 * port, encoded name and pin into the link. `terminal_qr` gets a module grid from `encode` and
 * prints it as half blocks, two module rows per text line.
 */
#include "qr.hpp"

#include <fmt/format.h>

#include "netiface.hpp"
#include "qr/symbol.hpp"

namespace kestrova::qr {
namespace {

// Width in modules of the light margin drawn around the symbol on every side.
constexpr int kQuietZone = 4;

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string url_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out.push_back(ch);
    } else {
      // A space becomes "%20" and byte 0xC3 becomes "%C3", in uppercase hex.
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string pairing_url(std::string_view host, unsigned port, std::string_view name, std::string_view pin) {
  // Only the name is percent-encoded. The host and pin are inserted as given.
  return fmt::format("palavine://pair?v=1&host={}&port={}&name={}&pin={}", host, port, url_encode(name), pin);
}

std::string terminal_qr(std::string_view text) {
  const Symbol symbol = encode(text);
  const int side = symbol.size() + 2 * kQuietZone;
  // Light means filled; the quiet zone is light and anything past the last
  // row is left empty.
  const auto light = [&](int x, int y) {
    // When `side` is odd, the last text line's lower half lies past the grid and is left unfilled.
    if (y >= side) return false;
    const int sx = x - kQuietZone;
    const int sy = y - kQuietZone;
    if (sx < 0 || sy < 0 || sx >= symbol.size() || sy >= symbol.size()) return true;
    return !symbol.dark(sx, sy);
  };
  std::string out;
  for (int y = 0; y < side; y += 2) {
    if (y > 0) out.push_back('\n');
    for (int x = 0; x < side; ++x) {
      const bool upper = light(x, y);
      const bool lower = light(x, y + 1);
      // Both halves filled give a full block, only the upper one an upper half block, only the
      // lower one a lower half block, and neither a space.
      out += upper ? (lower ? "\u2588" : "\u2580") : (lower ? "\u2584" : " ");
    }
  }
  return out;
}

std::string lan_ip() { return netiface::lan_ip(); }

}  // namespace kestrova::qr
