#pragma once
// The responder's two UDP sockets on port 5353 (IPv4, and IPv6 where the
// system has it), shared with any other responder on the machine, joined to
// the mDNS groups on the interfaces that carry the advertised addresses.
// Used only from the responder's own thread.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "discovery/dns_message.hpp"
#include "netiface.hpp"

namespace kestrova::discovery {

class MdnsSockets {
 public:
  using Endpoint = boost::asio::ip::udp::endpoint;
  using PacketHandler = std::function<void(std::span<const std::uint8_t> packet, const Endpoint& from)>;

  // Opens and binds the sockets; throws boost::system::system_error when the
  // IPv4 one cannot be had (IPv6 is optional).
  explicit MdnsSockets(boost::asio::io_context& io);

  // Hands every datagram of a plausible size to `handler` until close().
  void start_receiving(PacketHandler handler);

  // Joins the groups on every up interface that carries one of `addresses`
  // (IPv6 only on those interfaces, through their link-local address; an
  // advertised IPv6 address itself only with `apple_p2p`). Returns whether
  // at least one interface was joined.
  bool join(const std::vector<netiface::InterfaceAddress>& interfaces,
            const std::vector<boost::asio::ip::address>& addresses, bool apple_p2p);

  // To the group on every joined interface.
  void send_multicast(std::span<const std::uint8_t> packet);
  // To one querier, from the socket of its address family.
  void send_to(std::span<const std::uint8_t> packet, const Endpoint& to);

  void close();

 private:
  using Buffer = std::array<std::uint8_t, dns::kMaxPacket + 1>;
  void receive(boost::asio::ip::udp::socket& socket, Buffer& buffer, Endpoint& from);
  void send_on(boost::asio::ip::udp::socket& socket, std::span<const std::uint8_t> packet, const Endpoint& to);

  boost::asio::ip::udp::socket v4_;
  std::optional<boost::asio::ip::udp::socket> v6_;
  std::vector<boost::asio::ip::address_v4> v4_interfaces_;
  std::vector<unsigned long> v6_interfaces_;
  PacketHandler handler_;
  Buffer buffer4_{};
  Buffer buffer6_{};
  Endpoint from4_, from6_;
};

// The responder's own choice of addresses: every usable IPv4 address of an up interface.
std::vector<boost::asio::ip::address> automatic_addresses(const std::vector<netiface::InterfaceAddress>& interfaces);

}  // namespace kestrova::discovery
