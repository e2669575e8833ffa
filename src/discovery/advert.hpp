#pragma once
// What this server publishes over mDNS and how it keeps publishing it: the
// service "_palavine._tcp.local." under the configured name, with the TXT
// properties a phone reads before connecting, kept in step with the
// computer's addresses by the "mdns-address-watch" thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config.hpp"
#include "discovery/address_watch.hpp"
#include "discovery/responder.hpp"
#include "discovery/service.hpp"

namespace kestrova::discovery {

inline constexpr std::string_view kServiceType = "_palavine._tcp.local.";
inline constexpr std::string_view kProtocolVersion = "1";
inline constexpr std::string_view kServerVersion = "0.1.0";
inline constexpr std::uint16_t kDefaultPort = 1978;
inline constexpr std::string_view kFallbackHost = "palavine";

struct Advert {
  std::string instance;  // the configured name, with " (port N)" off the default port
  std::string host;      // "{host}.local."
  std::string id;        // the server id
  std::string os;        // "linux" or "windows"
  std::string version;
  std::uint16_t port = kDefaultPort;

  // Pure: from the configured name, port and id, and the computer's host name.
  static Advert make(std::string_view name, std::uint16_t port, std::string id, const std::optional<std::string>& host_name);
  static Advert from_config(const config::Config& config);

  // "proto", "os", "ver", "id", in this order.
  TxtProperties txt() const;

  // The service description for these addresses (automatic selection when
  // there are none). Throws "building service info".
  ServiceInfo info(const Addresses& addresses) const;
};

// "Study PC" on the default port, "Study PC (port 2000)" otherwise.
std::string instance_name(std::string_view name, std::uint16_t port);
// The record's host: trailing ".local" removed, then ".local." appended.
std::string record_host_name(const std::optional<std::string>& host_name);

// The addresses in their usual text form, joined by ", ".
std::string describe(const Addresses& addresses);

// The LAN IPv4 addresses, then the Apple peer-to-peer link-local address if any.
Addresses reachable_addresses();

// A new responder, asked to include Apple peer-to-peer interfaces. Throws
// "starting mDNS daemon".
std::shared_ptr<Responder> fresh_daemon();

// Publishes the service and starts the address watcher. Throws on failure;
// start-up ends the process then.
void advertise(const config::Config& config);

// Sends the goodbyes of every responder of this process and stops the
// watcher from building new ones; returns when the goodbyes are sent.
void shutdown_all();

}  // namespace kestrova::discovery
