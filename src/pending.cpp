// Temporary stand-ins while the modules they name are being merged.
#include "error.hpp"
#include "pairing_page/client.hpp"

namespace kestrova {
void pairing_page::open_in_browser(std::uint16_t) { throw Error("not yet"); }
pairing_page::ForgetOutcome pairing_page::forget_via_running_server(std::uint16_t, std::string_view) {
  return ForgetOutcome::NotRunning;
}
}  // namespace kestrova
