#pragma once
// The page closes each connection itself, so its port collects TIME_WAIT
// entries; a restarted server must still be able to listen on it. Where the
// system's address-reuse option also lets a second listener take over a busy
// port (Windows), it is not set.

#include <boost/asio/ip/tcp.hpp>

namespace kestrova::pairing_page {

void allow_quick_rebind(boost::asio::ip::tcp::acceptor& acceptor);

}  // namespace kestrova::pairing_page
