/*
 * Checks the address-selection rules in isolation: which IPv4 addresses are usable, which
 * interface names count as virtual or Apple peer-to-peer, and how select_addresses orders and
 * reports candidates. It also checks finding a MAC by the address an interface carries. Interface
 * lists are built by hand with iface(), so these rules are tested apart from the machine's own
 * network. Only the last two tests call the real enumerator, lan_addresses and lan_ip.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netiface.hpp"

namespace kestrova::netiface {
namespace {

using boost::asio::ip::make_address;
using boost::asio::ip::make_address_v4;

// Every entry starts without a MAC and up by default, so a down interface must be asked for.
InterfaceAddress iface(std::string name, const char* address, bool up = true) {
  return {std::move(name), up, make_address(address), std::nullopt};
}

std::vector<std::string> texts(const std::vector<Ipv4>& addresses) {
  std::vector<std::string> out;
  for (const auto& a : addresses) out.push_back(a.to_string());
  return out;
}

TEST(Netiface, UsableAddresses) {
  struct Case { const char* address; bool usable; };
  for (const Case& c : {Case{"192.168.1.20", true}, Case{"10.0.0.1", true}, Case{"0.0.0.0", false},
                        Case{"255.255.255.255", false}, Case{"127.0.0.1", false}, Case{"127.200.1.1", false},
                        Case{"169.254.10.3", false}, Case{"169.253.255.255", true}, Case{"169.255.0.1", true}}) {
    EXPECT_EQ(is_usable(make_address_v4(c.address)), c.usable) << c.address;
  }
}

TEST(Netiface, VirtualInterfaceNames) {
  struct Case { const char* name; bool is_virtual; };
  // Matching ignores case ("Docker0", "PODMAN1") and finds markers inside longer names
  // ("my-tailscale-link", "vEthernet (WSL)"), while "eth0", "enp3s0" and "Wi-Fi" stay ordinary.
  for (const Case& c : {Case{"Docker0", true}, Case{"VMware Network Adapter VMnet8", true}, Case{"Wi-Fi", false},
                        Case{"tunnel-office", true}, Case{"Ethernet 2", false}, Case{"vEthernet (WSL)", true},
                        Case{"Loopback Pseudo-Interface 1", true}, Case{"br-3f2a", true}, Case{"wlan0", false},
                        Case{"eth0", false}, Case{"wg0", true}, Case{"Bluetooth Network Connection", true},
                        Case{"my-tailscale-link", true}, Case{"enp3s0", false}, Case{"PODMAN1", true}}) {
    EXPECT_EQ(is_virtual_interface(c.name), c.is_virtual) << c.name;
  }
}

TEST(Netiface, ApplePeerToPeerNames) {
  // The "awdl" prefix is needed in full and compared with case.
  EXPECT_TRUE(is_apple_p2p("awdl0"));
  EXPECT_TRUE(is_apple_p2p("awdl"));
  EXPECT_FALSE(is_apple_p2p("awd"));
  EXPECT_FALSE(is_apple_p2p("AWDL0"));
  EXPECT_FALSE(is_apple_p2p("llw0"));
}

TEST(Netiface, SelectionTable) {
  struct Case {
    const char* title;
    std::vector<InterfaceAddress> interfaces;
    std::optional<Ipv4> primary;
    std::vector<std::string> expected;
    std::vector<std::string> ignored;
    std::string reachable;
    bool fell_back;
  };
  // Addresses that are IPv6 or fail is_usable are dropped before the virtual check and never reach
  // ignored, which is why the loopback adapter is absent there despite its virtual name. With no
  // ordinary candidate left, the primary address is offered alone with fell_back true and
  // reachable "none".
  const std::vector<Case> cases = {
      {"virtual and loopback are left out",
       {iface("Ethernet", "192.168.1.20"), iface("vEthernet (WSL)", "172.20.0.1"),
        iface("Loopback Pseudo-Interface 1", "127.0.0.1")},
       std::nullopt, {"192.168.1.20"}, {"vEthernet (WSL) (172.20.0.1), virtual"}, "192.168.1.20 (Ethernet)", false},
      {"link-local and IPv6 are skipped silently",
       {iface("eth0", "169.254.10.3"), iface("eth0", "fe80::1"), iface("eth0", "2001:db8::5")},
       std::nullopt, {}, {}, "none", false},
      {"the primary address comes first, the rest keep their order",
       {iface("eth0", "10.0.0.5"), iface("eth1", "10.0.1.5"), iface("wlan0", "192.168.1.7"), iface("eth2", "10.0.2.5")},
       make_address_v4("192.168.1.7"), {"192.168.1.7", "10.0.0.5", "10.0.1.5", "10.0.2.5"}, {},
       "192.168.1.7 (wlan0), 10.0.0.5 (eth0), 10.0.1.5 (eth1), 10.0.2.5 (eth2)", false},
      {"a primary address on no candidate changes nothing",
       {iface("eth0", "10.0.0.5"), iface("eth1", "10.0.1.5")},
       make_address_v4("172.16.0.9"), {"10.0.0.5", "10.0.1.5"}, {}, "10.0.0.5 (eth0), 10.0.1.5 (eth1)", false},
      {"only virtual interfaces: the primary alone",
       {iface("docker0", "172.17.0.1"), iface("tun0", "10.8.0.2")},
       make_address_v4("10.8.0.2"), {"10.8.0.2"},
       {"docker0 (172.17.0.1), virtual", "tun0 (10.8.0.2), virtual"}, "none", true},
      {"nothing at all",
       {iface("lo", "127.0.0.1")}, std::nullopt, {}, {}, "none", false},
  };
  for (const auto& c : cases) {
    // Each case checks all four outputs: ordered addresses, "name (address), reason" entries, the
    // reachable summary and the fallback flag.
    const Selection s = select_addresses(c.interfaces, c.primary);
    EXPECT_EQ(texts(s.addresses), c.expected) << c.title;
    EXPECT_EQ(s.ignored, c.ignored) << c.title;
    EXPECT_EQ(s.reachable, c.reachable) << c.title;
    EXPECT_EQ(s.fell_back_to_primary, c.fell_back) << c.title;
  }
}

TEST(Netiface, AwdlLinkLocal) {
  const std::vector<InterfaceAddress> interfaces = {
      iface("awdl0", "fe80::10", /*up=*/false), iface("awdl1", "2001:db8::1"), iface("awd0", "fe80::11"),
      iface("en0", "fe80::12"), iface("awdl1", "169.254.0.3"), iface("awdl1", "fe80::13"), iface("awdl2", "fe80::14")};
  const auto found = find_awdl_link_local(interfaces);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->to_string(), "fe80::13");
  EXPECT_FALSE(find_awdl_link_local({iface("en0", "fe80::1")}));
}

TEST(Netiface, MacOfTheInterfaceCarryingTheAddress) {
  std::vector<InterfaceAddress> interfaces = {iface("lo", "127.0.0.1"), iface("eth0", "10.0.0.5"),
                                              iface("wlan0", "192.168.1.7")};
  interfaces[0].mac = MacAddress{0, 0, 0, 0, 0, 0};
  interfaces[1].mac = MacAddress{0x02, 0x42, 0xac, 0x11, 0x00, 0x02};
  interfaces[2].mac = MacAddress{0xa4, 0x5e, 0x60, 0xd1, 0x0f, 0xee};
  // mac_of finds the interface carrying exactly this IPv4 address; format_mac writes upper-case
  // hex pairs joined by colons.
  EXPECT_EQ(format_mac(*mac_of(interfaces, make_address_v4("192.168.1.7"))), "A4:5E:60:D1:0F:EE");
  EXPECT_FALSE(mac_of(interfaces, make_address_v4("127.0.0.1")));  // all-zero is no address
  // No interface carries this address, so there is no MAC.
  EXPECT_FALSE(mac_of(interfaces, make_address_v4("10.9.9.9")));
}

// The real enumerator on this machine: loopback is always there and up.
TEST(Netiface, EnumeratorListsLoopback) {
  // Relies on the host having an up IPv4 loopback interface.
  const auto interfaces = enumerate_interfaces();
  const bool has_loopback = std::any_of(interfaces.begin(), interfaces.end(), [](const InterfaceAddress& e) {
    return e.up && e.address.is_v4() && e.address.to_v4().is_loopback();
  });
  EXPECT_TRUE(has_loopback);
}

TEST(Netiface, LanIpIsADialableIpv4Text) {
  const std::string ip = lan_ip();
  // make_address_v4 throws when lan_ip's text is not a dotted IPv4 address, failing the test.
  const auto parsed = make_address_v4(ip);
  const auto offered = lan_addresses();
  EXPECT_EQ(ip, offered.empty() ? "127.0.0.1" : offered.front().to_string());
  if (!offered.empty()) {
    EXPECT_TRUE(is_usable(parsed));
  }
}

}  // namespace
}  // namespace kestrova::netiface
