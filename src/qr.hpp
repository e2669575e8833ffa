#pragma once
// The pairing URL that a phone scans, and QR codes drawn for a console.

#include <string>
#include <string_view>

namespace kestrova::qr {

// Percent-encodes text for a URL query value: unreserved ASCII (letters,
// digits, "-", ".", "_", "~") stays, every other byte becomes "%XX".
std::string url_encode(std::string_view text);

// "palavine://pair?v=1&host={host}&port={port}&name={encoded name}&pin={pin}".
std::string pairing_url(std::string_view host, unsigned port, std::string_view name, std::string_view pin);

// The QR code of `text` for a console: two module rows per line drawn with
// half blocks, inverted (light modules are filled) so that it scans on a dark
// terminal, quiet zone included. Lines are joined by "\n" with none after the
// last. Throws `Error` when the text is too long for a QR code.
std::string terminal_qr(std::string_view text);

// The LAN address to put into the pairing URL (see netiface::lan_ip).
std::string lan_ip();

}  // namespace kestrova::qr
