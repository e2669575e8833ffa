// The real address selection (enumerator, routing probe and rules together)
// inside a private network namespace whose interfaces the test builds itself.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "log.hpp"
#include "netiface.hpp"

namespace kestrova::netiface {
namespace {

void sh(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

std::string texts(const std::vector<Ipv4>& addresses) {
  std::string out;
  for (const auto& a : addresses) out += (out.empty() ? "" : " ") + a.to_string();
  return out;
}

// Runs only as the child started below, inside the namespace.
TEST(NetifaceNamespace, DISABLED_Child) {
  // An ordinary interface holding the default route, another ordinary one
  // listed before it, and the virtual peers of both.
  log::init(std::nullopt);  // records go to standard output, which the parent reads
  sh("ip link set lo up");
  sh("ip link add eth7 type veth peer name veth7");
  sh("ip link add wlan3 address 02:aa:bb:cc:dd:ee type veth peer name vethw");
  sh("ip link add docker0 type veth peer name br-peer");
  sh("ip link add awdl0 type veth peer name vethawdl");
  for (const char* link : {"eth7", "veth7", "wlan3", "vethw", "docker0", "br-peer", "awdl0", "vethawdl"}) {
    sh(std::string("ip link set ") + link + " up");
  }
  sh("ip addr add 10.77.0.2/24 dev eth7 && ip addr add 10.77.0.1/24 dev veth7");
  sh("ip addr add 192.168.60.5/24 dev wlan3 && ip addr add 172.17.0.1/16 dev docker0");
  sh("ip addr add 169.254.3.3/16 dev eth7");
  sh("ip -6 addr add fe80::1234/64 dev awdl0 nodad");
  sh("ip route add default via 192.168.60.1 dev wlan3");

  EXPECT_EQ(primary_address(), boost::asio::ip::make_address_v4("192.168.60.5"));
  EXPECT_EQ(texts(lan_addresses()), "192.168.60.5 10.77.0.2");
  EXPECT_EQ(lan_ip(), "192.168.60.5");
  EXPECT_EQ(primary_mac(), "02:AA:BB:CC:DD:EE");
  const auto awdl = awdl_link_local();
  ASSERT_TRUE(awdl);
  EXPECT_EQ(awdl->to_bytes(), boost::asio::ip::make_address_v6("fe80::1234").to_bytes());

  // Only the container bridge is left, and it carries the default route:
  // its address is offered as the last resort.
  sh("ip link del eth7 && ip link del wlan3");
  sh("ip route add default dev docker0");
  EXPECT_EQ(texts(lan_addresses()), "172.17.0.1");

  // No route and nothing ordinary: nothing to offer.
  sh("ip route del default");
  EXPECT_EQ(texts(lan_addresses()), "");
  EXPECT_EQ(lan_ip(), "127.0.0.1");
}

TEST(NetifaceNamespace, SelectsFromTheRealInterfaces) {
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string command = std::string("NO_COLOR=1 KESTROVA_LOG=debug unshare -rn ") + self +
                              " --gtest_also_run_disabled_tests --gtest_filter=NetifaceNamespace.DISABLED_Child 2>&1";
  FILE* child = ::popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  std::string report;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, child)) > 0;) report.append(buffer, n);
  EXPECT_EQ(::pclose(child), 0) << report;

  const auto count = [&](const std::string& needle) {
    int n = 0;
    for (auto at = report.find(needle); at != std::string::npos; at = report.find(needle, at + 1)) ++n;
    return n;
  };
  // Two calls over the same interfaces log the reachable set once; so do
  // the two calls that find nothing.
  EXPECT_EQ(count("reachable addresses: 192.168.60.5 (wlan3), 10.77.0.2 (eth7)"), 1) << report;
  EXPECT_EQ(count("reachable addresses: none"), 1) << report;
  EXPECT_GE(count("ignoring addresses a phone cannot reach: "), 1) << report;
  EXPECT_GE(count("docker0 (172.17.0.1), virtual"), 1) << report;
  EXPECT_EQ(count("169.254.3.3"), 0) << report;
  EXPECT_EQ(count("no ordinary interface found; falling back to 172.17.0.1"), 1) << report;
}

}  // namespace
}  // namespace kestrova::netiface
