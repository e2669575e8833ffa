#pragma once
// The server task: IPv4 and IPv6 listeners on the configured port, admission
// of local-network peers, one connection task per phone.

#include <cstdint>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "server/shared.hpp"

namespace kestrova::server {

inline constexpr int kBacklog = 128;

// Serves until accepting fails or the IPv4 port cannot be bound; throws that error.
boost::asio::awaitable<void> run(SharedPtr shared);

// The IPv6-only listener on [::] (no address reuse), or an Error naming the step.
boost::asio::ip::tcp::acceptor listen_v6(const boost::asio::any_io_executor& ex, std::uint16_t port);
boost::asio::ip::tcp::acceptor listen_v4(const boost::asio::any_io_executor& ex, std::uint16_t port);

}  // namespace kestrova::server
