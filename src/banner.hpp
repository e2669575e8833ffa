#pragma once
// The console banner shown at start-up and whenever the PIN changes: who this
// server is, where phones reach it, how input is injected, the PIN, the
// pairing page, and a QR code of the pairing URL.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::server {

// Everything the banner shows, copied out of the shared state beforehand so
// that building it holds no lock.
struct BannerValues {
  std::string name;                       // the configured display name
  std::uint16_t port = 0;                 // the WebSocket port
  std::string pin;                        // the pairing PIN in force
  std::string host;                       // the LAN address (netiface::lan_ip)
  bool dry_run = false;                   // input is counted, not injected
  std::optional<std::string> input_path;  // input::chosen_within(1.5 s), if it answered
};

// The banner as the pieces that are written one by one to standard output.
std::vector<std::string> pairing_banner_pieces(const BannerValues& values);

// The whole banner as one text (the pieces joined).
std::string pairing_banner_text(const BannerValues& values);

}  // namespace kestrova::server
