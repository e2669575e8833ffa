/*
 * Produces the text or status of the command line's one-shot jobs; only forget can change the
 * configuration it is given, and only when no running server answered.
 */
#include "jobs.hpp"

#include <fmt/format.h>

#include "pairing_page/client.hpp"
#include "pairing_page/qr_svg.hpp"

namespace kestrova::jobs {

std::string check_text() {
  return "No permission checks needed on this OS (injection backend not implemented yet).\n";
}

std::string qr_svg(std::string_view text) { return pairing_page::qr_svg(text); }

std::string device_list(const config::Config& cfg) {
  if (cfg.trusted.empty()) return "No phone is paired with this computer.\n";
  std::string out = fmt::format("Paired with {}:\n", cfg.name);
  // Each phone becomes one indented line with its name followed by its device id in parentheses.
  for (const auto& device : cfg.trusted) out += fmt::format("  {}   ({})\n", device.name, device.device_id);
  out += "\nUnpair one with:  kestrova-server --forget \"<name>\"\n";
  return out;
}

std::string forget(config::Config& cfg, std::string_view key) {
  // The running server is asked first so that a connected phone drops at once;
  // the configured port is where that server listens, whatever --port says.
  switch (pairing_page::forget_via_running_server(cfg.port, key)) {
    // An answer from the running server is final: the configuration passed in is left untouched.
    case pairing_page::ForgetOutcome::Forgotten:
      return fmt::format("Unpaired {}. It has been disconnected.\n", key);
    case pairing_page::ForgetOutcome::NotFound:
      return fmt::format("No phone called {} is paired. Try --devices.\n", key);
    case pairing_page::ForgetOutcome::NotRunning:
      break;
  }
  // The reply names the removed device by its stored name rather than by the key typed.
  if (auto removed = cfg.forget_device(key)) return fmt::format("Unpaired {}.\n", removed->name);
  return fmt::format("No phone called {} is paired. Try --devices.\n", key);
}

int open_pairing_page(std::uint16_t port) {
  pairing_page::open_in_browser(port);
  // Always 0; a failure inside open_in_browser leaves as an exception.
  return 0;
}

}  // namespace kestrova::jobs
