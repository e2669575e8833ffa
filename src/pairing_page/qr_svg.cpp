/*
 * Encodes a text as a QR symbol and draws each dark module as one square in a single SVG path. The
 * image, quiet zone included, is scaled to at least 260 pixels per side.
 */
#include "pairing_page/qr_svg.hpp"

#include <algorithm>
#include <iterator>
#include <optional>

#include <fmt/format.h>

#include "error.hpp"
#include "qr/symbol.hpp"

namespace kestrova::pairing_page {
namespace {

constexpr int kQuietZone = 4;
constexpr int kMinimumSide = 260;

}  // namespace

std::string qr_svg(std::string_view text) {
  std::optional<qr::Symbol> symbol;
  try {
    symbol.emplace(qr::encode(text));
  } catch (const Error&) {
    return "<p>could not build the code</p>";
  }
  const int modules = symbol->size() + 2 * kQuietZone;
  // Ceiling division: a 25-module symbol plus the quiet zone is 33 modules, so unit = 292 / 33 = 8
  // and the side is 264.
  const int unit = std::max(1, (kMinimumSide + modules - 1) / modules);
  const int side = modules * unit;

  std::string out;
  auto sink = std::back_inserter(out);
  fmt::format_to(sink,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"{0}\" height=\"{0}\" "
                 "viewBox=\"0 0 {0} {0}\" shape-rendering=\"crispEdges\">"
                 "<rect x=\"0\" y=\"0\" width=\"{0}\" height=\"{0}\" fill=\"#ffffff\"/>"
                 "<path fill=\"#171514\" d=\"",
                 side);
  for (int y = 0; y < symbol->size(); ++y) {
    for (int x = 0; x < symbol->size(); ++x) {
      if (!symbol->dark(x, y)) continue;
      const int px = (x + kQuietZone) * unit;
      const int py = (y + kQuietZone) * unit;
      // Absolute moves trace each module's outline back to its corner, and the path's fill paints
      // it dark.
      fmt::format_to(sink, "M{} {}h{}v{}H{}V{}", px, py, unit, unit, px, py);
    }
  }
  out += "\"/></svg>";
  return out;
}

std::string qr_svg_for(std::string_view text) { return qr_svg(text); }

}  // namespace kestrova::pairing_page
