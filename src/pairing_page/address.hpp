#pragma once
// Where the pairing page lives: on loopback, one port above the phones' port.

#include <cstdint>
#include <optional>
#include <string>

namespace kestrova::pairing_page {

// The server port plus one; nothing for 65535, whose successor would be
// port 0 ("any port"), an address nobody could find.
std::optional<std::uint16_t> page_port(std::uint16_t server_port);

// "http://127.0.0.1:{page port}/". Throws kestrova::Error when there is no page port.
std::string url(std::uint16_t server_port);

}  // namespace kestrova::pairing_page
