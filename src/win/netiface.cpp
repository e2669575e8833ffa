#include "netiface.hpp"

#include "win/windows.hpp"
// The IP helper API needs winsock2/windows.h in place first.
#include <iphlpapi.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "error.hpp"
#include "win/text.hpp"

namespace kestrova::netiface {
namespace {

// The adapter list can grow between the size query and the call; a few
// attempts with the size the system asks for settle it.
std::unique_ptr<unsigned char[]> adapter_list() {
  constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 16 * 1024;
  for (int attempt = 0; attempt < 4; ++attempt) {
    auto buffer = std::make_unique<unsigned char[]>(size);
    const ULONG rc = GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr,
                                          reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()), &size);
    if (rc == NO_ERROR) return buffer;
    if (rc == ERROR_NO_DATA) return nullptr;
    if (rc != ERROR_BUFFER_OVERFLOW) throw Error("GetAdaptersAddresses: " + win::error_text(rc));
  }
  throw Error("GetAdaptersAddresses: " + win::error_text(ERROR_BUFFER_OVERFLOW));
}

std::optional<boost::asio::ip::address> to_address(const SOCKET_ADDRESS& socket_address) {
  const sockaddr* sa = socket_address.lpSockaddr;
  if (sa == nullptr) return std::nullopt;
  if (sa->sa_family == AF_INET) {
    const auto* sin = reinterpret_cast<const sockaddr_in*>(sa);
    return Ipv4(ntohl(sin->sin_addr.s_addr));
  }
  if (sa->sa_family == AF_INET6) {
    const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(sa);
    Ipv6::bytes_type bytes{};
    std::memcpy(bytes.data(), &sin6->sin6_addr, bytes.size());
    return Ipv6(bytes, sin6->sin6_scope_id);
  }
  return std::nullopt;
}

}  // namespace

std::vector<InterfaceAddress> enumerate_interfaces() {
  const auto buffer = adapter_list();
  std::vector<InterfaceAddress> out;
  if (!buffer) return out;
  for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get()); adapter != nullptr;
       adapter = adapter->Next) {
    // The friendly name ("Ethernet", "vEthernet (WSL)") is what users see and
    // what the virtual-interface rules are written against.
    const std::string name = adapter->FriendlyName ? win::to_utf8(adapter->FriendlyName) : std::string();
    std::optional<MacAddress> mac;
    if (adapter->PhysicalAddressLength == 6) {
      MacAddress bytes{};
      std::copy_n(adapter->PhysicalAddress, 6, bytes.begin());
      mac = bytes;
    }
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
      auto address = to_address(unicast->Address);
      if (!address) continue;
      out.push_back({name, adapter->OperStatus == IfOperStatusUp, *address, mac});
    }
  }
  return out;
}

}  // namespace kestrova::netiface
