#include "server/banner.hpp"

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "input/backend.hpp"
#include "server/pending.hpp"
#include "server/shared.hpp"

namespace kestrova::server {
namespace {
void put(const std::string& piece) {
  std::fwrite(piece.data(), 1, piece.size(), stdout);
  std::fflush(stdout);
}
}  // namespace

void print_pairing_banner(Shared& shared) {
  std::string name;
  std::uint16_t port;
  {
    std::lock_guard lock(shared.config_mutex);
    name = shared.config.name;
    port = shared.config.port;
  }
  std::string pin;
  {
    std::lock_guard lock(shared.pairing_mutex);
    pin = shared.pairing.pin();
  }
  const std::string host = netiface::lan_ip();
  put("\n");
  put("  Kestrova \u00b7 server v0.1.0\n");
  put(fmt::format("  {}, ws://{}:{}{}\n", name, host, port,
                  shared.dry_run ? "  [dry-run: input is counted, not injected]" : ""));
  put("\n");
  if (auto chosen = input::chosen_within(std::chrono::milliseconds(1500))) {
    put(fmt::format("  Input goes through:  {}\n", *chosen));
  } else {
    put("  Input:  still asking this desktop for permission, look for a dialog\n");
  }
  put("\n");
  put(fmt::format("  Pairing PIN:  {}\n", pin));
  put(fmt::format("  Pairing page: http://127.0.0.1:{}/\n", port + 1));
  put("\n");
  put("\n");
}

}  // namespace kestrova::server
