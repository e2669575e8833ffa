#pragma once
// The console banner: addresses, input path, PIN, pairing page and QR code.

namespace kestrova::server {
struct Shared;
// Prints the banner for the current name, port and PIN on standard output.
// May wait up to 1.5 s for the injector to report its input path.
void print_pairing_banner(Shared& shared);
}  // namespace kestrova::server
