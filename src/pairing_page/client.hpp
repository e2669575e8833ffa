#pragma once
// The command line's side of the pairing page: opening it in the browser and
// asking a running server to forget a phone.

#include <cstdint>
#include <string_view>

namespace kestrova::pairing_page {

enum class ForgetOutcome { Forgotten, NotFound, NotRunning };

// Opens http://127.0.0.1:{port + 1}/ in the default browser. Throws on failure.
void open_in_browser(std::uint16_t port);

// Asks the server on `port` to unpair the phone named or identified by `key`.
ForgetOutcome forget_via_running_server(std::uint16_t port, std::string_view key);

}  // namespace kestrova::pairing_page
