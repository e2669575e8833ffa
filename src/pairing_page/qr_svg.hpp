#pragma once
#include <string>
#include <string_view>
namespace kestrova::pairing_page {
std::string qr_svg(std::string_view text);
std::string qr_svg_for(std::string_view text);
}  // namespace kestrova::pairing_page
