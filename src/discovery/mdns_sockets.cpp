/*
 * Owns the responder's mDNS sockets: an IPv4 socket that must open, and an IPv6 socket whose
 * failure only turns IPv6 off. join picks the interfaces that carry advertised addresses and fills
 * v4_interfaces_ and v6_interfaces_. send_multicast then walks those lists and sends one copy per
 * joined interface. Receiving re-arms itself after each datagram, so one start_receiving call
 * keeps both sockets listening until close() aborts their pending reads.
 */
#include "discovery/mdns_sockets.hpp"

#include <algorithm>
#include <set>
#include <string>

#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include "discovery/platform.hpp"
#include "discovery/service.hpp"
#include "log.hpp"

namespace kestrova::discovery {
namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;

const log::Logger& logger() {
  static const log::Logger lg{"kestrova_server::discovery"};
  return lg;
}

const asio::ip::address_v4 kGroupV4 = asio::ip::make_address_v4("224.0.0.251");
const asio::ip::address_v6 kGroupV6 = asio::ip::make_address_v6("ff02::fb");

// Any failure while opening, binding or setting options is caught, so the caller just gets no IPv6
// socket. v6_only keeps IPv4 traffic off this socket, since the separate IPv4 socket takes it on
// the same port.
std::optional<udp::socket> open_v6(asio::io_context& io) {
  try {
    udp::socket s(io);
    s.open(udp::v6());
    s.set_option(asio::ip::v6_only(true));
    platform::allow_port_sharing(s);
    s.bind(udp::endpoint(asio::ip::address_v6::any(), kMdnsPort));
    s.set_option(asio::ip::multicast::hops(255));
    return s;
  } catch (const std::exception& e) {
    logger().debug("mDNS over IPv6 is off: {}", e.what());
    return std::nullopt;
  }
}

}  // namespace

MdnsSockets::MdnsSockets(asio::io_context& io) : v4_(io) {
  v4_.open(udp::v4());
  platform::allow_port_sharing(v4_);
  v4_.bind(udp::endpoint(asio::ip::address_v4::any(), kMdnsPort));
  v4_.set_option(asio::ip::multicast::hops(255));
  // Other responders on this machine must hear us, and we them.
  v4_.set_option(asio::ip::multicast::enable_loopback(true));
  v6_ = open_v6(io);
}

void MdnsSockets::start_receiving(PacketHandler handler) {
  handler_ = std::move(handler);
  receive(v4_, buffer4_, from4_);
  if (v6_) receive(*v6_, buffer6_, from6_);
}

void MdnsSockets::receive(udp::socket& socket, Buffer& buffer, Endpoint& from) {
  // The lambda holds references to members, so this object must outlive the pending read. An
  // aborted read or a closed socket ends the loop without re-arming; any other error, and any
  // oversized datagram that is dropped, still re-arms it.
  socket.async_receive_from(asio::buffer(buffer), from, [this, &socket, &buffer, &from](auto ec, std::size_t n) {
    if (ec == asio::error::operation_aborted || !socket.is_open()) return;
    // A full buffer means the datagram was larger than any mDNS packet may be.
    if (!ec && n <= dns::kMaxPacket) handler_(std::span(buffer.data(), n), from);
    receive(socket, buffer, from);
  });
}

bool MdnsSockets::join(const std::vector<netiface::InterfaceAddress>& interfaces,
                       const std::vector<asio::ip::address>& addresses, bool apple_p2p) {
  // Names of the interfaces that carry an advertised address. The IPv6 pass below joins only on
  // these names, so an interface whose only advertised addresses are IPv6 is joined only when
  // apple_p2p lets it in here.
  std::set<std::string> names;
  for (const auto& entry : interfaces) {
    if (!entry.up || std::find(addresses.begin(), addresses.end(), entry.address) == addresses.end()) continue;
    if (entry.address.is_v6() && !apple_p2p) continue;
    names.insert(entry.name);
    if (!entry.address.is_v4()) continue;
    boost::system::error_code ec;
    v4_.set_option(asio::ip::multicast::join_group(kGroupV4, entry.address.to_v4()), ec);
    // address_in_use means the group is already joined through that address, so it counts as
    // success. Both interface lists are only appended to by join.
    if (ec && ec != asio::error::address_in_use) {
      logger().debug("cannot join the mDNS group on {} ({}): {}", entry.name, entry.address.to_string(), ec.message());
      continue;
    }
    v4_interfaces_.push_back(entry.address.to_v4());
  }
  if (v6_) {
    std::set<unsigned long> scopes;
    for (const auto& entry : interfaces) {
      if (!entry.up || !entry.address.is_v6() || !names.contains(entry.name)) continue;
      const auto link_local = entry.address.to_v6();
      // One join per scope id: the set skips a second link-local address on the same interface,
      // and a zero scope names no interface.
      if (!link_local.is_link_local() || link_local.scope_id() == 0 || !scopes.insert(link_local.scope_id()).second) {
        continue;
      }
      boost::system::error_code ec;
      v6_->set_option(asio::ip::multicast::join_group(kGroupV6, link_local.scope_id()), ec);
      if (ec && ec != asio::error::address_in_use) continue;
      v6_interfaces_.push_back(link_local.scope_id());
    }
  }
  return !v4_interfaces_.empty() || !v6_interfaces_.empty();
}

void MdnsSockets::send_on(udp::socket& socket, std::span<const std::uint8_t> packet, const Endpoint& to) {
  // An empty packet is what a failed serialisation yields, so it is skipped. Send errors are only
  // logged, never thrown.
  if (packet.empty() || !socket.is_open()) return;
  boost::system::error_code ec;
  socket.send_to(asio::buffer(packet.data(), packet.size()), to, 0, ec);
  if (ec) logger().debug("mDNS send to {} failed: {}", to.address().to_string(), ec.message());
}

void MdnsSockets::send_multicast(std::span<const std::uint8_t> packet) {
  // Errors from choosing the outbound interface are ignored, and the send is still tried. The IPv6
  // group also needs the scope id, because a link-local group has no interface without one.
  boost::system::error_code ec;
  for (const auto& address : v4_interfaces_) {
    v4_.set_option(asio::ip::multicast::outbound_interface(address), ec);
    send_on(v4_, packet, udp::endpoint(kGroupV4, kMdnsPort));
  }
  for (auto scope : v6_interfaces_) {
    v6_->set_option(asio::ip::multicast::outbound_interface(static_cast<unsigned>(scope)), ec);
    auto group = kGroupV6;
    group.scope_id(scope);
    send_on(*v6_, packet, udp::endpoint(group, kMdnsPort));
  }
}

// An IPv6 querier gets nothing when the IPv6 socket could not be opened.
void MdnsSockets::send_to(std::span<const std::uint8_t> packet, const Endpoint& to) {
  if (to.address().is_v4()) {
    send_on(v4_, packet, to);
  } else if (v6_) {
    send_on(*v6_, packet, to);
  }
}

void MdnsSockets::close() {
  boost::system::error_code ec;
  v4_.close(ec);
  if (v6_) v6_->close(ec);
}

// Only IPv4 addresses qualify, so automatic choice never advertises IPv6.
std::vector<asio::ip::address> automatic_addresses(const std::vector<netiface::InterfaceAddress>& interfaces) {
  std::vector<asio::ip::address> chosen;
  for (const auto& entry : interfaces) {
    if (entry.up && entry.address.is_v4() && netiface::is_usable(entry.address.to_v4())) chosen.push_back(entry.address);
  }
  return chosen;
}

}  // namespace kestrova::discovery
