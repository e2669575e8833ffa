#pragma once
// Which of this computer's addresses a phone on the LAN can actually reach.
// Virtual switches, containers, VPN tunnels and loopback are left out; the
// address the system routes to the internet comes first.
//
// The enumeration of interfaces is the only platform-specific piece
// (`enumerate_interfaces`); every rule that picks addresses is a pure function
// over its plain list, so the rules are testable with a table of interfaces.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>

namespace kestrova::netiface {

using Ipv4 = boost::asio::ip::address_v4;
using Ipv6 = boost::asio::ip::address_v6;
using MacAddress = std::array<std::uint8_t, 6>;

// One address of one interface, as the system lists it.
struct InterfaceAddress {
  std::string name;                   // the name the system shows (UTF-8)
  bool up = false;                    // the interface is up/operational
  boost::asio::ip::address address;
  std::optional<MacAddress> mac;      // the interface's hardware address, if it has one
};

// Platform capability: every address of every interface, in the system's
// order. Throws `Error` when the system refuses to list them.
std::vector<InterfaceAddress> enumerate_interfaces();

// --- pure rules ---------------------------------------------------------------

// An IPv4 address worth offering: not 0.0.0.0, not broadcast, not loopback,
// not link-local (169.254/16).
bool is_usable(const Ipv4& address);

// The interface belongs to a virtual switch, container network, tunnel,
// loopback or similar (compared in ASCII lower case).
bool is_virtual_interface(std::string_view name);

// An Apple peer-to-peer (AWDL) interface: longer than 3 bytes, starts "awdl".
bool is_apple_p2p(std::string_view name);

// The outcome of applying the selection rules to one enumeration.
struct Selection {
  std::vector<Ipv4> addresses;       // what to offer, in order
  std::vector<std::string> ignored;  // "{name} ({address}), virtual"
  std::string reachable;             // "{address} ({name}), ..." or "none"
  bool fell_back_to_primary = false; // no ordinary interface: the primary alone
};

// The selection rules: usable IPv4 addresses of non-virtual interfaces, those
// equal to `primary` first (otherwise in the enumerator's order); with none
// left, the primary address alone.
Selection select_addresses(const std::vector<InterfaceAddress>& interfaces, const std::optional<Ipv4>& primary);

// The first up AWDL interface address in fe80::/10.
std::optional<Ipv6> find_awdl_link_local(const std::vector<InterfaceAddress>& interfaces);

// The hardware address of the interface that carries `address`, when that
// interface has a non-zero one.
std::optional<MacAddress> mac_of(const std::vector<InterfaceAddress>& interfaces, const Ipv4& address);

// "AA:BB:CC:DD:EE:FF".
std::string format_mac(const MacAddress& mac);

// --- the system ---------------------------------------------------------------

// The local IPv4 address the system would use to reach the internet (a UDP
// connect that sends nothing), when it is usable.
std::optional<Ipv4> primary_address();

// The addresses to offer right now (possibly empty). Never fails; logs the
// reachable set whenever it changes.
std::vector<Ipv4> lan_addresses();

// The first address of `lan_addresses` in dotted decimal, or "127.0.0.1".
std::string lan_ip();

// The IPv6 link-local address of an Apple peer-to-peer interface, if any.
std::optional<Ipv6> awdl_link_local();

// The MAC address of the primary interface: the one carrying the primary
// address, or, without one, the first offered address; upper-case
// "AA:BB:CC:DD:EE:FF", or nothing when it cannot be determined.
std::optional<std::string> primary_mac();

}  // namespace kestrova::netiface
