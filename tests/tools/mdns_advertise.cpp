// Advertises a server over mDNS the way a serving process does, without the
// rest of the server: for the end-to-end tests of the responder.
// Usage: mdns_advertise NAME PORT SERVER_ID
// Stops on SIGINT/SIGTERM after sending its goodbyes.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "config.hpp"
#include "discovery/advert.hpp"
#include "error.hpp"
#include "log.hpp"
#include "stop_signals.hpp"

int main(int argc, char** argv) {
  using namespace kestrova;
  if (argc != 4) {
    std::fprintf(stderr, "usage: mdns_advertise NAME PORT SERVER_ID\n");
    return 2;
  }
  log::init(std::nullopt);
  config::Config config;
  config.name = argv[1];
  config.port = static_cast<std::uint16_t>(std::stoi(argv[2]));
  config.server_id = argv[3];
  try {
    on_stop_request([] { discovery::shutdown_all(); });
    discovery::advertise(config);
  } catch (const Error& e) {
    std::fprintf(stderr, "%s\n", e.report().c_str());
    log::flush();
    return 1;
  }
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
