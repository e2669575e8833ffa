#include "pairing_page/rebind.hpp"

namespace kestrova::pairing_page {

// On Linux SO_REUSEADDR only skips TIME_WAIT; a second live listener is still refused.
void allow_quick_rebind(boost::asio::ip::tcp::acceptor& acceptor) {
  acceptor.set_option(boost::asio::socket_base::reuse_address(true));
}

}  // namespace kestrova::pairing_page
