#include "win/windows.hpp"

#include <boost/asio/socket_base.hpp>

#include "discovery/platform.hpp"
#include "win/text.hpp"

namespace kestrova::discovery::platform {

std::string_view os_name() { return "windows"; }

void allow_port_sharing(boost::asio::ip::udp::socket& socket) {
  // On Windows SO_REUSEADDR alone lets several sockets bind the mDNS port.
  socket.set_option(boost::asio::socket_base::reuse_address(true));
}

void name_this_thread(std::string_view name) {
  SetThreadDescription(GetCurrentThread(), win::to_wide(name).c_str());
}

}  // namespace kestrova::discovery::platform
