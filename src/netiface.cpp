/*
 * Works out which of this computer's IPv4 addresses a phone on the LAN can reach. It lists the
 * interfaces through `enumerate_interfaces`, drops unusable and virtual ones with the pure rules,
 * and puts the routed primary address first. From that selection it derives one display address,
 * an AWDL link-local IPv6 address and the primary MAC. Each public call lists the interfaces
 * again. A failed listing counts as an empty list rather than an error. The only shared state is
 * the last logged reachable text, guarded by a mutex.
 */
#include "netiface.hpp"

#include <algorithm>
#include <array>
#include <mutex>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "error.hpp"
#include "log.hpp"

namespace kestrova::netiface {
namespace {

// A function-local static builds the logger once, on first use, and C++ makes that initialisation
// thread-safe.
const log::Logger& logger() {
  static const log::Logger lg{"kestrova_server::netiface"};
  return lg;
}

// Only ASCII letters change; bytes of multi-byte UTF-8 characters pass through untouched.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Tested with starts_with against the lower-cased name, so "Docker0" becomes "docker0" and matches
// "docker".
constexpr std::array<std::string_view, 17> kVirtualPrefixes{
    "docker", "br-", "veth", "virbr", "vmnet", "vboxnet", "utun", "tun", "tap",
    "wg", "zt", "lxcbr", "cni", "flannel", "kube", "hassio", "podman"};

// Tested anywhere in the lower-cased name, so "Ethernet 2 (VirtualBox Host-Only)" matches
// "virtualbox".
constexpr std::array<std::string_view, 11> kVirtualFragments{
    "vethernet", "hyper-v", "wsl", "virtualbox", "vmware", "loopback",
    "bluetooth", "teredo", "isatap", "tailscale", "zerotier"};

// Any address outside the local networks serves: the connect only asks the
// routing table which local address would be used; nothing is sent.
constexpr const char* kRouteProbeAddress = "1.1.1.1";
// The port is needed only to form an endpoint; a UDP connect sends no packet.
constexpr unsigned short kRouteProbePort = 80;

// The last "reachable addresses" text that was logged, so that the frequent
// callers (banner, pairing page, the advertisement's periodic check) only log
// when the set changes.
std::mutex g_last_mutex;
// Empty until the first log, so the first call always logs, even when the text is "none".
std::optional<std::string> g_last_reachable;

// The comparison and the assignment share one lock, so two concurrent callers with the same new
// text log it once.
void log_if_changed(const std::string& reachable) {
  std::lock_guard lock(g_last_mutex);
  if (g_last_reachable == reachable) return;
  g_last_reachable = reachable;
  logger().info("reachable addresses: {}", reachable);
}

// Catches every exception, not only Error. The caller then sees no interfaces, and
// select_addresses can still fall back to the primary address.
std::vector<InterfaceAddress> enumerate_or_empty() {
  try {
    return enumerate_interfaces();
  } catch (...) {
    logger().warn("could not enumerate network interfaces: {}", current_error().full());
    return {};
  }
}

}  // namespace

bool is_usable(const Ipv4& address) {
  return !address.is_unspecified() && address != Ipv4::broadcast() && !address.is_loopback() &&
         (address.to_uint() & 0xFFFF0000u) != 0xA9FE0000u;
}

bool is_virtual_interface(std::string_view name) {
  const std::string lower = ascii_lower(name);
  const std::string_view view(lower);
  for (auto prefix : kVirtualPrefixes) {
    if (view.starts_with(prefix)) return true;
  }
  for (auto fragment : kVirtualFragments) {
    if (view.find(fragment) != std::string_view::npos) return true;
  }
  return false;
}

bool is_apple_p2p(std::string_view name) { return name.size() > 3 && name.starts_with("awdl"); }

// Non-IPv4 and unusable addresses are dropped without a trace; only virtual ones are recorded in
// `ignored`. Candidates point into `interfaces`, which outlives them within this call.
Selection select_addresses(const std::vector<InterfaceAddress>& interfaces, const std::optional<Ipv4>& primary) {
  struct Candidate {
    const std::string* name;
    Ipv4 address;
  };
  std::vector<Candidate> candidates;
  Selection result;
  for (const auto& entry : interfaces) {
    if (!entry.address.is_v4() || !is_usable(entry.address.to_v4())) continue;
    const Ipv4 v4 = entry.address.to_v4();
    if (is_virtual_interface(entry.name)) {
      result.ignored.push_back(fmt::format("{} ({}), virtual", entry.name, v4.to_string()));
    } else {
      candidates.push_back({&entry.name, v4});
    }
  }
  if (primary) {
    std::stable_partition(candidates.begin(), candidates.end(),
                          [&](const Candidate& c) { return c.address == *primary; });
  }
  std::vector<std::string> described;
  for (const auto& c : candidates) {
    described.push_back(fmt::format("{} ({})", c.address.to_string(), *c.name));
    result.addresses.push_back(c.address);
  }
  // Built before the fallback below, so `reachable` reads "none" even when the primary address is
  // offered alone.
  result.reachable = described.empty() ? "none" : fmt::format("{}", fmt::join(described, ", "));
  if (result.addresses.empty() && primary) {
    // The primary is used even if its interface was classed virtual or is absent from the list.
    result.addresses.push_back(*primary);
    result.fell_back_to_primary = true;
  }
  return result;
}

std::optional<Ipv6> find_awdl_link_local(const std::vector<InterfaceAddress>& interfaces) {
  for (const auto& entry : interfaces) {
    if (!is_apple_p2p(entry.name) || !entry.up || !entry.address.is_v6()) continue;
    if (entry.address.to_v6().is_link_local()) return entry.address.to_v6();
  }
  return std::nullopt;
}

// Stops at the first entry carrying the address that has a MAC. An all-zero MAC there gives
// nothing, without looking at later entries.
std::optional<MacAddress> mac_of(const std::vector<InterfaceAddress>& interfaces, const Ipv4& address) {
  for (const auto& entry : interfaces) {
    if (!entry.address.is_v4() || entry.address.to_v4() != address || !entry.mac) continue;
    const MacAddress& mac = *entry.mac;
    if (std::all_of(mac.begin(), mac.end(), [](std::uint8_t b) { return b == 0; })) return std::nullopt;
    return mac;
  }
  return std::nullopt;
}

std::string format_mac(const MacAddress& mac) {
  return fmt::format("{:02X}:{:02X}:{:02X}:{:02X}:{:02X}:{:02X}", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

std::optional<Ipv4> primary_address() {
  try {
    boost::asio::io_context io;
    boost::asio::ip::udp::socket socket(io);
    boost::system::error_code ec;
    socket.open(boost::asio::ip::udp::v4(), ec);
    if (ec) return std::nullopt;
    socket.bind({boost::asio::ip::address_v4::any(), 0}, ec);
    if (ec) return std::nullopt;
    socket.connect({boost::asio::ip::make_address_v4(kRouteProbeAddress), kRouteProbePort}, ec);
    if (ec) return std::nullopt;
    const auto local = socket.local_endpoint(ec);
    if (ec || !local.address().is_v4() || !is_usable(local.address().to_v4())) return std::nullopt;
    return local.address().to_v4();
  } catch (...) {
    return std::nullopt;
  }
}

std::vector<Ipv4> lan_addresses() {
  // Read before listing the interfaces so the selection can put it first.
  const auto primary = primary_address();
  const auto interfaces = enumerate_or_empty();
  Selection selection = select_addresses(interfaces, primary);
  if (!selection.ignored.empty()) {
    logger().debug("ignoring addresses a phone cannot reach: {}", fmt::join(selection.ignored, ", "));
  }
  log_if_changed(selection.reachable);
  if (selection.fell_back_to_primary) {
    // `primary` is present here, because the fallback flag is only set when it is.
    logger().warn("no ordinary interface found; falling back to {}", primary->to_string());
  }
  return std::move(selection.addresses);
}

std::string lan_ip() {
  const auto addresses = lan_addresses();
  // The loopback text stands in when nothing can be offered.
  return addresses.empty() ? std::string("127.0.0.1") : addresses.front().to_string();
}

std::optional<Ipv6> awdl_link_local() { return find_awdl_link_local(enumerate_or_empty()); }

std::optional<std::string> primary_mac() {
  auto address = primary_address();
  if (!address) {
    // Without a primary address no fallback can happen, so this is the first non-virtual usable
    // address. This call also lists the interfaces and logs, and mac_of below lists them again.
    const auto offered = lan_addresses();
    if (offered.empty()) return std::nullopt;
    address = offered.front();
  }
  const auto mac = mac_of(enumerate_or_empty(), *address);
  if (!mac) return std::nullopt;
  return format_mac(*mac);
}

}  // namespace kestrova::netiface
