/*
 * Runs one mDNS responder on its own thread, driven by its own io_context. Public calls post work
 * to that thread with run_on_thread and wait for it, under stop_mutex so they cannot race
 * shutdown. Registering a service joins the interfaces, builds the records, probes three times and
 * announces twice, and then answers queries. Conflicting responses or lost simultaneous-probe
 * tie-breaks lead to re-probing or renaming. Shutdown sends a TTL-0 goodbye and stops the thread,
 * and a process-wide registry lets shutdown_all do this for every live responder.
 */
#include "discovery/responder.hpp"

#include <algorithm>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "discovery/mdns_sockets.hpp"
#include "discovery/platform.hpp"
#include "error.hpp"
#include "log.hpp"
#include "netiface.hpp"

namespace kestrova::discovery {
namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;
using std::chrono::milliseconds;

const log::Logger& logger() {
  static const log::Logger lg{"kestrova_server::discovery"};
  return lg;
}

// RFC 6762 section 8: three probes 250 ms apart after a random wait of up
// to 250 ms, then two announcements one second apart.
constexpr int kProbes = 3;
constexpr milliseconds kProbeInterval{250};
constexpr int kAnnouncements = 2;
constexpr milliseconds kAnnounceInterval{1000};
// After losing a simultaneous-probe tie-break, probing starts over only after this wait.
constexpr milliseconds kLostTieBreakWait{1000};

// Every live responder, so that a process on its way out can say goodbye for all.
std::mutex g_registry_mutex;
// Weak pointers, so the registry never keeps an Impl alive; create prunes expired entries.
// g_refuse_new is set by shutdown_all and is never cleared.
std::vector<std::weak_ptr<Responder::Impl>> g_registry;
bool g_refuse_new = false;

}  // namespace

struct Responder::Impl {
  enum class Phase { idle, probing, announcing, announced };

  asio::io_context io;
  // Keeps io.run from returning while no handler is pending; finish resets it.
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::optional<MdnsSockets> sockets;
  std::thread thread;

  // Held for the whole of each public call, including the wait in run_on_thread, so a concurrent
  // shutdown waits until that call's work has run.
  std::mutex stop_mutex;  // serialises the public calls against shutdown
  bool stopped = false;
  bool include_apple_p2p = false;

  mutable std::mutex instance_mutex;
  std::string instance_in_use;

  // Everything below belongs to the responder's thread.
  std::optional<ServiceInfo> service;
  std::vector<dns::Record> records;
  std::vector<dns::Record> proposed;  // the instance's own (unique) records
  // Set at each announcement and cleared when the old pointer is withdrawn; finish sends a goodbye
  // only while it is set.
  std::optional<dns::Name> announced_name;  // the instance name we announced, if any
  Phase phase = Phase::idle;
  int sent_in_phase = 0;
  // The only timer for probes and announcements. Re-arming it with expires_after cancels the
  // pending wait, so at most one step is ever scheduled.
  asio::steady_timer phase_timer{io};
  std::minstd_rand rng{std::random_device{}()};

  // A handler that throws is logged and io.run is entered again, so the thread ends only when
  // finish stops the context.
  void run() {
    platform::name_this_thread("mdns-responder");
    sockets->start_receiving([this](auto packet, const auto& from) { on_packet(packet, from); });
    for (;;) {
      try {
        io.run();
        return;
      } catch (...) {
        logger().error("mDNS responder: {}", current_error().full());
      }
    }
  }

  // If no interface can be joined, service is reset so that a later registration can try again. An
  // enumeration failure leaves the interface list empty, and join then has nothing new to join.
  // The first probe waits a random 0 to 250 ms.
  void start_service(const ServiceInfo& info) {
    if (service) throw Error("a service is already registered");
    service = info;
    {
      std::lock_guard lock(instance_mutex);
      instance_in_use = info.instance;
    }
    std::vector<netiface::InterfaceAddress> interfaces;
    try {
      interfaces = netiface::enumerate_interfaces();
    } catch (...) {
      logger().warn("could not enumerate network interfaces: {}", current_error().full());
    }
    const auto addresses = service->auto_addresses ? automatic_addresses(interfaces) : service->addresses;
    if (!sockets->join(interfaces, addresses, include_apple_p2p)) {
      service.reset();
      throw Error("no network interface carries the advertised addresses");
    }
    records = service_records(*service, addresses);
    start_probing(milliseconds(std::uniform_int_distribution<int>(0, 250)(rng)));
  }

  // --- probing and announcing -----------------------------------------------

  void set_instance(std::string name) {
    // The addresses are recovered from the current A and AAAA records, because the chosen address
    // list is not kept anywhere else.
    service->instance = std::move(name);
    records = service_records(*service, addresses_in(records));
    std::lock_guard lock(instance_mutex);
    instance_in_use = service->instance;
  }

  // Only A data of exactly 4 bytes and AAAA data of exactly 16 bytes are read back; anything else
  // is skipped.
  static std::vector<asio::ip::address> addresses_in(const std::vector<dns::Record>& list) {
    std::vector<asio::ip::address> out;
    for (const auto& r : list) {
      const auto* raw = std::get_if<std::vector<std::uint8_t>>(&r.data);
      if (r.rtype == dns::type::A && raw && raw->size() == 4) {
        asio::ip::address_v4::bytes_type b{};
        std::copy(raw->begin(), raw->end(), b.begin());
        out.emplace_back(asio::ip::address_v4(b));
      } else if (r.rtype == dns::type::AAAA && raw && raw->size() == 16) {
        asio::ip::address_v6::bytes_type b{};
        std::copy(raw->begin(), raw->end(), b.begin());
        out.emplace_back(asio::ip::address_v6(b));
      }
    }
    return out;
  }

  void start_probing(milliseconds first_delay) {
    phase = Phase::probing;
    sent_in_phase = 0;
    proposed = probe_records(records, service->instance_name());
    after(first_delay, [this] { step(); });
  }

  // fn runs only if the wait was not cancelled or replaced by a newer one.
  void after(milliseconds delay, std::function<void()> fn) {
    phase_timer.expires_after(delay);
    phase_timer.async_wait([fn = std::move(fn)](auto ec) {
      if (!ec) fn();
    });
  }

  // Timeline from the first step at time t: probes at t, t+250 and t+500 ms. The fourth step finds
  // three probes sent and falls through to the first announcement at t+750. The second
  // announcement follows at t+1750, after which the phase is announced.
  void step() {
    if (phase == Phase::probing) {
      if (sent_in_phase < kProbes) {
        send_probe();
        ++sent_in_phase;
        after(kProbeInterval, [this] { step(); });
        return;
      }
      phase = Phase::announcing;
      sent_in_phase = 0;
      logger().debug("mDNS name {} is ours", service->instance_name().to_string());
    }
    if (phase == Phase::announcing) {
      send_multicast(records_message(records, std::nullopt));
      announced_name = service->instance_name();
      if (++sent_in_phase < kAnnouncements) {
        after(kAnnounceInterval, [this] { step(); });
      } else {
        phase = Phase::announced;
      }
    }
  }

  // The question asks for ANY type for the instance name, with a unicast reply wanted. The
  // proposed records go in the authority section, where compare_probe on other hosts looks for
  // them.
  void send_probe() {
    dns::Message probe;
    dns::Question q;
    q.name = service->instance_name();
    q.qtype = dns::type::ANY;
    q.unicast_response = true;
    probe.questions.push_back(std::move(q));
    probe.authorities = proposed;
    send_multicast(probe);
  }

  // With ttl set, every answer carries it; 0 is used for goodbyes and withdrawals.
  static dns::Message records_message(const std::vector<dns::Record>& list, std::optional<std::uint32_t> ttl) {
    dns::Message m;
    m.flags = dns::kFlagResponse | dns::kFlagAuthoritative;
    m.answers = list;
    if (ttl) {
      for (auto& r : m.answers) r.ttl = *ttl;
    }
    return m;
  }

  // A conflict while probing or announcing gives the name up and probes a new one at once. A
  // conflict once announced re-probes the same name, and a later conflict during that probing
  // renames.
  void on_conflict() {
    if (phase == Phase::announced) {
      // Someone disputes a name we hold: check again before giving it up.
      start_probing(milliseconds(0));
      return;
    }
    const std::string taken = service->instance;
    withdraw_announced_pointer();
    set_instance(next_instance_name(taken));
    logger().info("the mDNS name \"{}\" is taken; advertising as \"{}\"", taken, service->instance);
    start_probing(milliseconds(0));
  }

  // Browsers that saw us under a name we now give up should forget the
  // pointer to it. Only our shared PTR is withdrawn: the name's own records
  // belong to whoever won it.
  void withdraw_announced_pointer() {
    if (!announced_name) return;
    std::vector<dns::Record> withdrawn;
    for (const auto& r : records) {
      const auto* target = std::get_if<dns::Name>(&r.data);
      if (r.rtype == dns::type::PTR && target && *target == *announced_name) withdrawn.push_back(r);
    }
    announced_name.reset();
    if (!withdrawn.empty()) send_multicast(records_message(withdrawn, 0));
  }

  // --- packets --------------------------------------------------------------

  void on_packet(std::span<const std::uint8_t> bytes, const udp::endpoint& from) {
    // Nothing is answered before a service is registered, and unparsable packets are dropped
    // silently.
    if (!service) return;
    const auto message = dns::parse(bytes);
    if (!message) return;
    if (message->is_response()) {
      // Responses from any other port are not multicast DNS (RFC 6762 section 6).
      if (from.port() == kMdnsPort && conflicts_with(*message, proposed)) on_conflict();
      return;
    }
    // While probing, queries are never answered; they are only checked for a competing probe.
    // Losing that tie-break cancels the pending step and restarts probing after the wait.
    if (phase == Phase::probing) {
      if (compare_probe(*message, service->instance_name(), proposed) == ProbeOutcome::we_lose) {
        phase_timer.cancel();
        start_probing(kLostTieBreakWait);
      }
      return;
    }
    const bool legacy = from.port() != kMdnsPort;
    auto reply = answer_query(*message, records, legacy);
    if (!reply) return;
    if (reply->unicast) {
      sockets->send_to(dns_bytes(reply->message), from);
    } else if (reply->has_shared) {
      // Shared answers wait 20-120 ms so that several responders' answers spread out.
      auto timer = std::make_shared<asio::steady_timer>(io, milliseconds(std::uniform_int_distribution<int>(20, 120)(rng)));
      // The timer keeps itself alive through its own capture. The phase check drops replies whose
      // delay ends after finish has run.
      timer->async_wait([this, timer, m = std::move(reply->message)](auto ec) {
        if (!ec && phase != Phase::idle) send_multicast(m);
      });
    } else {
      send_multicast(reply->message);
    }
  }

  // On failure the result is empty, which send_on then skips.
  static std::vector<std::uint8_t> dns_bytes(const dns::Message& m) {
    try {
      return dns::serialize(m);
    } catch (...) {
      logger().warn("cannot write an mDNS packet: {}", current_error().full());
      return {};
    }
  }

  void send_multicast(const dns::Message& m) { sockets->send_multicast(dns_bytes(m)); }

  // On the responder's thread: the goodbye, then the end.
  void finish() {
    // Also while re-probing a name we had announced: browsers still hold it.
    if (announced_name) send_multicast(records_message(records, 0));
    phase = Phase::idle;
    phase_timer.cancel();
    sockets->close();
    work.reset();
    io.stop();
  }

  // Runs `fn` on the responder's thread and waits for it (never on the
  // network: these are socket options and local state).
  template <class Fn>
  void run_on_thread(Fn fn) {
    std::promise<void> done;
    auto result = done.get_future();
    // The lambda captures by reference, which is sound only because result.get() waits for it.
    // Exceptions from fn reach the caller. It must not be called from the responder's thread,
    // which would wait on itself.
    asio::post(io, [&] {
      try {
        fn();
        done.set_value();
      } catch (...) {
        done.set_exception(std::current_exception());
      }
    });
    result.get();
  }

  void shutdown() {
    std::lock_guard lock(stop_mutex);
    // Repeated calls return at once. If create failed before the thread started, there is nothing
    // to finish or join.
    if (stopped) return;
    stopped = true;
    if (thread.joinable()) {
      run_on_thread([this] { finish(); });
      thread.join();
    }
  }
};

Responder::Responder(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Responder::~Responder() { impl_->shutdown(); }

// The Impl is registered before its sockets open; if opening throws, the Impl is destroyed and its
// registry entry expires.
std::shared_ptr<Responder> Responder::create() {
  auto impl = std::make_shared<Impl>();
  {
    std::lock_guard lock(g_registry_mutex);
    if (g_refuse_new) throw Error("the process is shutting down");
    std::erase_if(g_registry, [](const auto& weak) { return weak.expired(); });
    g_registry.push_back(impl);
  }
  try {
    impl->sockets.emplace(impl->io);
  } catch (const boost::system::system_error& e) {
    throw Error(fmt::format("mDNS socket on port {}: {}", kMdnsPort, e.code().message()));
  }
  // The thread gets a raw pointer. That is sound because every path that destroys the Responder
  // first joins the thread through shutdown.
  impl->thread = std::thread([raw = impl.get()] { raw->run(); });
  return std::shared_ptr<Responder>(new Responder(std::move(impl)));
}

// This affects only joins made afterwards, so it must come before register_service.
void Responder::include_apple_p2p() {
  std::lock_guard lock(impl_->stop_mutex);
  if (impl_->stopped) throw Error("the mDNS responder is shut down");
  impl_->run_on_thread([this] { impl_->include_apple_p2p = true; });
}

void Responder::register_service(const ServiceInfo& info) {
  std::lock_guard lock(impl_->stop_mutex);
  if (impl_->stopped) throw Error("the mDNS responder is shut down");
  impl_->run_on_thread([this, &info] { impl_->start_service(info); });
}

void Responder::shutdown() { impl_->shutdown(); }

// Readable from any thread and reflects renames made after conflicts.
std::string Responder::instance() const {
  std::lock_guard lock(impl_->instance_mutex);
  return impl_->instance_in_use;
}

// The weak pointers are locked into shared ones so that each Impl stays alive during its shutdown,
// which runs outside the registry lock.
void Responder::shutdown_all() {
  std::vector<std::shared_ptr<Impl>> live;
  {
    std::lock_guard lock(g_registry_mutex);
    g_refuse_new = true;
    for (const auto& weak : g_registry) {
      if (auto impl = weak.lock()) live.push_back(std::move(impl));
    }
  }
  for (const auto& impl : live) impl->shutdown();
}

}  // namespace kestrova::discovery
