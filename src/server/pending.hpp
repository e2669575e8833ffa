#pragma once
// Interfaces that other modules provide, declared here until those modules
// join the tree (approval prompt, pairing page, network interfaces). The
// matching temporary bodies are in pending.cpp.

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "server/shared.hpp"

namespace kestrova::pairing_page {
boost::asio::awaitable<void> serve(server::SharedPtr shared);
}  // namespace kestrova::pairing_page

namespace kestrova::netiface {
std::optional<std::string> primary_mac();
std::string lan_ip();
}  // namespace kestrova::netiface
