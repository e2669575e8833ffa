/*
 * Collects the banner's values, each under its own lock where one guards it, and writes the pieces
 * to standard output.
 */
#include "server/print_banner.hpp"

#include <cstdio>
#include <string>

#include "banner.hpp"
#include "input/backend.hpp"
#include "netiface.hpp"
#include "server/shared.hpp"

namespace kestrova::server {

void print_pairing_banner(Shared& shared) {
  BannerValues values;
  {
    // Each lock is held only while copying, never across the slow calls below.
    std::lock_guard lock(shared.config_mutex);
    values.name = shared.config.name;
    values.port = shared.config.port;
  }
  {
    std::lock_guard lock(shared.pairing_mutex);
    values.pin = shared.pairing.pin();
  }
  values.host = netiface::lan_ip();
  values.dry_run = shared.dry_run;
  values.input_path = input::chosen_within(std::chrono::milliseconds(1500));
  // One write per piece, flushed, so the banner reaches a redirected stdout at once.
  for (const auto& piece : pairing_banner_pieces(values)) {
    std::fwrite(piece.data(), 1, piece.size(), stdout);
    std::fflush(stdout);
  }
}

}  // namespace kestrova::server
