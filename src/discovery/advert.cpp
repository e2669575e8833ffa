/*
 * Publishes this server over mDNS and keeps the publication current. advertise() starts a
 * responder and registers the Advert built from the configuration. It then hands the responder,
 * the advert and the registered addresses to a detached watcher thread, which wakes every check
 * interval and, through AddressWatch, shuts the old responder down, pauses, and registers on a
 * fresh one. shutdown_all() raises a process-wide flag so the watcher stops rebuilding, then has
 * every responder send its goodbyes.
 */
#include "discovery/advert.hpp"

#include <atomic>
#include <thread>

#include <fmt/format.h>

#include "discovery/platform.hpp"
#include "error.hpp"
#include "log.hpp"
#include "netiface.hpp"
#include "paths.hpp"

namespace kestrova::discovery {
namespace {

const log::Logger& logger() {
  static const log::Logger lg{"kestrova_server::discovery"};
  return lg;
}

// Responders need a moment to let go of their sockets between a shutdown and
// the next start.
constexpr std::chrono::milliseconds kRebuildGap{250};

// Set once the process is on its way out: the watcher stops rebuilding.
std::atomic<bool> g_stopping{false};

// Runs forever on a detached thread; its shared_ptr keeps the current responder alive after
// advertise() has returned.
void watch_addresses(std::shared_ptr<Responder> responder, Advert advert, Addresses registered) {
  platform::name_this_thread("mdns-address-watch");
  AddressWatch::Hooks hooks;
  hooks.addresses = reachable_addresses;
  hooks.now = [] { return WatchClock::now(); };
  // The responder is captured by reference, so a successful rebuild swaps the new responder into
  // this thread's pointer, ready to be shut down at the next rebuild.
  hooks.rebuild = [&responder, &advert](const Addresses& addresses) {
    // Built first, so if it throws, the old responder has not been touched.
    const ServiceInfo info = advert.info(addresses);
    try {
      responder->shutdown();
    } catch (...) {
      // The old responder is going away whatever it says.
    }
    std::this_thread::sleep_for(kRebuildGap);
    auto fresh = fresh_daemon();
    with_context("registering on the fresh daemon", [&] { fresh->register_service(info); });
    // Reached only when registration succeeded; if it throws, the fresh responder is dropped,
    // `responder` still holds the old one, and AddressWatch keeps its old state.
    responder = std::move(fresh);
  };
  AddressWatch watch(std::move(hooks), std::move(registered));
  for (;;) {
    std::this_thread::sleep_for(kAddressCheckInterval);
    // The flag is read before each check, so after shutdown_all() the loop goes on sleeping but
    // starts no rebuild; the reason check() returns is not used.
    if (!g_stopping) watch.check();
  }
}

}  // namespace

std::string instance_name(std::string_view name, std::uint16_t port) {
  if (port == kDefaultPort) return std::string(name);
  return fmt::format("{} (port {})", name, port);
}

std::string record_host_name(const std::optional<std::string>& host_name) {
  std::string_view host = host_name ? std::string_view(*host_name) : std::string_view();
  while (host.ends_with(".local")) host.remove_suffix(6);
  if (host.empty()) host = kFallbackHost;
  return fmt::format("{}.local.", host);
}

Advert Advert::make(std::string_view name, std::uint16_t port, std::string id, const std::optional<std::string>& host_name) {
  Advert a;
  a.instance = instance_name(name, port);
  a.host = record_host_name(host_name);
  a.id = std::move(id);
  a.os = std::string(platform::os_name());
  a.version = std::string(kServerVersion);
  a.port = port;
  return a;
}

Advert Advert::from_config(const config::Config& config) {
  return make(config.name, config.port, config.server_id, paths::host_name());
}

TxtProperties Advert::txt() const {
  return {{"proto", std::string(kProtocolVersion)}, {"os", os}, {"ver", version}, {"id", id}};
}

ServiceInfo Advert::info(const Addresses& addresses) const {
  // The warning is only logged; the empty list is still passed on to make_service_info.
  if (addresses.empty()) logger().warn("no reachable address to advertise; falling back to auto-detection");
  return with_context("building service info",
                      [&] { return make_service_info(kServiceType, instance, host, addresses, port, txt()); });
}

std::string describe(const Addresses& addresses) {
  std::string out;
  for (const auto& address : addresses) {
    if (!out.empty()) out += ", ";
    out += address.to_string();
  }
  return out;
}

Addresses reachable_addresses() {
  Addresses out;
  for (const auto& v4 : netiface::lan_addresses()) out.emplace_back(v4);
  if (auto awdl = netiface::awdl_link_local()) out.emplace_back(*awdl);
  return out;
}

std::shared_ptr<Responder> fresh_daemon() {
  auto daemon = with_context("starting mDNS daemon", [] { return Responder::create(); });
  try {
    // A failure here costs only the answers over awdl0; the responder is still returned and used.
    daemon->include_apple_p2p();
  } catch (...) {
    logger().warn("mDNS will not answer over AWDL (awdl0): {}", current_error().full());
  }
  return daemon;
}

void advertise(const config::Config& config) {
  auto daemon = fresh_daemon();
  Advert advert = Advert::from_config(config);
  Addresses addresses = reachable_addresses();
  const ServiceInfo info = advert.info(addresses);
  with_context("registering mDNS service", [&] { daemon->register_service(info); });
  logger().info({{"name", advert.instance}, {"port", std::to_string(advert.port)}, {"addresses", describe(addresses)}},
                "advertising on mDNS ({})", kServiceType);
  try {
    // The thread holds its own copy of the shared pointer, so the responder outlives this
    // function.
    std::thread(watch_addresses, daemon, std::move(advert), std::move(addresses)).detach();
  } catch (const std::exception& e) {
    // Without its watcher the responder would die with this function's
    // reference; it stays registered for the life of the process instead.
    static std::shared_ptr<Responder> unwatched;
    unwatched = daemon;
    logger().warn("address watcher not started ({}); a network change will silence mDNS", e.what());
  }
}

void shutdown_all() {
  // Set before the responders shut down, so a watcher check that starts afterwards builds no fresh
  // responder.
  g_stopping = true;
  Responder::shutdown_all();
}

}  // namespace kestrova::discovery
