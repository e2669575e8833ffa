#include <pthread.h>
#include <sys/socket.h>

#include <string>

#include <boost/asio/socket_base.hpp>

#include "discovery/platform.hpp"

namespace kestrova::discovery::platform {

std::string_view os_name() { return "linux"; }

void allow_port_sharing(boost::asio::ip::udp::socket& socket) {
  socket.set_option(boost::asio::socket_base::reuse_address(true));
  // Avahi and most responders also set SO_REUSEPORT; Linux lets two sockets
  // share a port only when both ask for the same kind of sharing.
  socket.set_option(boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>(true));
}

void name_this_thread(std::string_view name) {
  // The kernel keeps 15 bytes of a thread's name.
  const std::string shortened(name.substr(0, 15));
  pthread_setname_np(pthread_self(), shortened.c_str());
}

}  // namespace kestrova::discovery::platform
