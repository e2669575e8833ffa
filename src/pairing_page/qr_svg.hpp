#pragma once
// The QR code of a text as an SVG picture, for the pairing page and --qr-svg.

#include <string>
#include <string_view>

namespace kestrova::pairing_page {

// One square SVG at least 260 pixels wide: a white background and one path
// of dark squares, quiet zone included. A text too long for a QR code gives
// the HTML fragment "<p>could not build the code</p>" instead.
std::string qr_svg(std::string_view text);

// The same as `qr_svg`.
std::string qr_svg_for(std::string_view text);

}  // namespace kestrova::pairing_page
