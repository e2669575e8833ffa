#pragma once
// The pairing page's HTML, drawn from a snapshot of the server's state taken
// at request time, so it always shows the PIN in force and the current list.

#include <cstdint>
#include <string>
#include <vector>

namespace kestrova::pairing_page {

struct PairedPhone {
  std::string name;
  std::string device_id;
};

struct PageView {
  std::string server_name;
  std::string pin;
  std::string address;    // where a phone can reach the server
  std::uint16_t port = 0; // the phones' port, not the page's
  std::string qr_svg;     // the pairing URL's QR code, as SVG markup
  std::vector<PairedPhone> phones;
};

// "No phone paired yet", "One phone paired · scan to add another", ...
std::string subtitle(std::size_t paired);

std::string render(const PageView& view);

}  // namespace kestrova::pairing_page
