#pragma once
// Which peers may talk to the server at all: only addresses of local networks.

#include <optional>
#include <string_view>

#include <boost/asio/ip/address.hpp>

namespace kestrova::server {

bool peer_allowed(const boost::asio::ip::address& address);

// A browser lets any web page open a WebSocket to this computer. An upgrade
// that carries an Origin whose host differs from the request's Host is
// therefore refused; requests without Origin (the phone app) pass.
bool origin_allowed(std::optional<std::string_view> origin, std::string_view host);

// "a.b.c.d:port" or "[v6]:port", as peers appear in log fields.
std::string peer_text(const boost::asio::ip::address& address, unsigned short port);

}  // namespace kestrova::server
