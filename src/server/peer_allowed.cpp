/*
 * Decides who is admitted: loopback, link-local and private addresses in IPv4 and IPv6 (including
 * IPv4-mapped IPv6) as peers, and an upgrade whose Origin host matches its Host ignoring case and
 * port. It also formats a peer address and port as the bracketed text used in logs.
 */
#include "server/peer_allowed.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include <fmt/format.h>

namespace kestrova::server {
namespace {

bool v4_allowed(const boost::asio::ip::address_v4::bytes_type& b) {
  return b[0] == 10 || b[0] == 127 || (b[0] == 169 && b[1] == 254) || (b[0] == 172 && b[1] >= 16 && b[1] <= 31) ||
         (b[0] == 192 && b[1] == 168);
}

// The host part of "host", "host:port", "[v6]" or "[v6]:port".
std::string_view host_part(std::string_view authority) {
  // A bracket with no closing one is returned whole, so it matches only an identical host.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    return close == std::string_view::npos ? authority : authority.substr(0, close + 1);
  }
  return authority.substr(0, authority.find(':'));
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

bool peer_allowed(const boost::asio::ip::address& address) {
  if (address.is_v4()) return v4_allowed(address.to_v4().to_bytes());
  const auto b = address.to_v6().to_bytes();
  if (address.to_v6().is_loopback()) return true;
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return true;  // fe80::/10
  if (b[0] == 0xfc || b[0] == 0xfd) return true;           // fc00::/7
  // An address of the form ::ffff:a.b.c.d carries IPv4 in its last four bytes, which the IPv4 rule
  // then judges.
  const bool mapped = std::all_of(b.begin(), b.begin() + 10, [](unsigned char x) { return x == 0; }) &&
                      b[10] == 0xff && b[11] == 0xff;
  if (mapped) return v4_allowed({b[12], b[13], b[14], b[15]});
  return false;
}

bool origin_allowed(std::optional<std::string_view> origin, std::string_view host) {
  if (!origin) return true;
  std::string_view rest = *origin;
  if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
  rest = rest.substr(0, rest.find('/'));
  return equal_ignoring_case(host_part(rest), host_part(host));
}

std::string peer_text(const boost::asio::ip::address& address, unsigned short port) {
  if (address.is_v6()) return fmt::format("[{}]:{}", address.to_string(), port);
  return fmt::format("{}:{}", address.to_string(), port);
}

}  // namespace kestrova::server
