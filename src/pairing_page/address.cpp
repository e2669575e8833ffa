/*
 * Maps the phones' server port to the pairing page's port, one above it, and builds the page's
 * loopback URL from it.
 */
#include "pairing_page/address.hpp"

#include <fmt/format.h>

#include "error.hpp"

namespace kestrova::pairing_page {

std::optional<std::uint16_t> page_port(std::uint16_t server_port) {
  if (server_port == 65535) return std::nullopt;
  // For example, 8080 gives 8081.
  return static_cast<std::uint16_t>(server_port + 1);
}

std::string url(std::uint16_t server_port) {
  const auto port = page_port(server_port);
  if (!port) throw Error(fmt::format("the server port {} leaves no port for the pairing page", server_port));
  return fmt::format("http://127.0.0.1:{}/", *port);
}

}  // namespace kestrova::pairing_page
