#pragma once
// The few things the responder and the advertisement need from the platform.

#include <string_view>

#include <boost/asio/ip/udp.hpp>

namespace kestrova::discovery::platform {

// The operating system word of the TXT record ("linux", "windows").
std::string_view os_name();

// Lets this socket share its port with other mDNS responders on the machine
// (Avahi, the system's own); must be called before bind.
void allow_port_sharing(boost::asio::ip::udp::socket& socket);

// Names the calling thread for debuggers and process listings.
void name_this_thread(std::string_view name);

}  // namespace kestrova::discovery::platform
