/*
 * Lists each IPv4 and IPv6 address that getifaddrs reports, one entry per address. Each entry
 * carries the interface name, its up flag and, when the interface has a six-byte link-layer
 * address, that MAC. A first pass over the list collects the MACs, and a second builds the
 * entries.
 */
#include "netiface.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <system_error>

#include "error.hpp"

namespace kestrova::netiface {
namespace {

struct IfaddrsDeleter {
  // Lets a unique_ptr free the getifaddrs list on every return path, exceptions included.
  void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

// The link-layer entries come separately from the IP ones; gather each
// interface's hardware address first so every IP entry can carry it.
std::map<std::string, MacAddress> hardware_addresses(const ifaddrs* list) {
  std::map<std::string, MacAddress> macs;
  for (auto* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_PACKET) continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
    // Only six-byte hardware addresses fit MacAddress; others are skipped.
    if (link->sll_halen != 6) continue;
    MacAddress mac{};
    std::copy_n(link->sll_addr, 6, mac.begin());
    // If a name repeats, emplace keeps the first address seen for it.
    macs.emplace(it->ifa_name, mac);
  }
  return macs;
}

}  // namespace

std::vector<InterfaceAddress> enumerate_interfaces() {
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) {
    throw Error(fmt::format("getifaddrs: {}", std::error_code(errno, std::system_category()).message()));
  }
  std::unique_ptr<ifaddrs, IfaddrsDeleter> list(raw);
  const auto macs = hardware_addresses(list.get());

  std::vector<InterfaceAddress> out;
  for (auto* it = list.get(); it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr) continue;
    InterfaceAddress entry;
    entry.name = it->ifa_name;
    entry.up = (it->ifa_flags & IFF_UP) != 0;
    if (it->ifa_addr->sa_family == AF_INET) {
      const auto* sin = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
      // ntohl turns the network-order address into the host-order integer Ipv4 takes.
      entry.address = Ipv4(ntohl(sin->sin_addr.s_addr));
    } else if (it->ifa_addr->sa_family == AF_INET6) {
      const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr);
      Ipv6::bytes_type bytes{};
      std::memcpy(bytes.data(), sin6->sin6_addr.s6_addr, bytes.size());
      // The scope id is kept, so a link-local address stays tied to its interface.
      entry.address = Ipv6(bytes, sin6->sin6_scope_id);
    } else {
      // Link-layer and other families yield no entry.
      continue;
    }
    // An interface with no matching link-layer entry keeps the default mac.
    if (auto mac = macs.find(entry.name); mac != macs.end()) entry.mac = mac->second;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace kestrova::netiface
