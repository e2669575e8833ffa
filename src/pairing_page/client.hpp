#pragma once
// The command line's way to unpair a phone while the server runs: ask the
// running server's pairing page, so that it also ends the phone's live
// sessions at once instead of leaving them connected until they reconnect.

#include <cstdint>
#include <string_view>

#include "pairing_page/browser.hpp"  // open_in_browser, the command line's other use of the page

namespace kestrova::pairing_page {

enum class ForgetOutcome {
  NotFound = 0,    // the server answered, but did not unpair anything
  Forgotten = 1,   // the server unpaired the phone
  NotRunning = 2,  // nothing listens on the page port
};

// Posts the key (a device id or name) to the page's /forget, waiting at most
// 5 s for the answer. Throws kestrova::Error "asking the running server to
// unpair" when the request cannot be sent.
ForgetOutcome forget_via_running_server(std::uint16_t server_port, std::string_view key);

}  // namespace kestrova::pairing_page
