/*
 * Gives the pairing page a task that finishes at once, reports no primary MAC address, and reports
 * the loopback address as the LAN address.
 */
#include "server/pending.hpp"

#include "error.hpp"

namespace kestrova::pairing_page {
boost::asio::awaitable<void> serve(server::SharedPtr) { co_return; }
}  // namespace kestrova::pairing_page

namespace kestrova::netiface {
std::optional<std::string> primary_mac() { return std::nullopt; }
std::string lan_ip() { return "127.0.0.1"; }
}  // namespace kestrova::netiface
