#pragma once
// Our own multicast DNS responder (RFC 6762) publishing DNS-SD services
// (RFC 6763) on plain UDP sockets. It listens on 224.0.0.251:5353 (and
// [ff02::fb]:5353 where IPv6 is up), sharing the port with any other responder
// on the machine; it probes for the instance name before claiming it,
// announces, answers queries (unicast when asked, with known-answer
// suppression), renames the instance when someone else owns the name, and
// says goodbye when shut down.
//
// All network work happens on the responder's own thread; the calls below only
// hand work to it and return without waiting on the network.

#include <memory>
#include <string>

#include "discovery/service.hpp"

namespace kestrova::discovery {

class Responder {
 public:
  // Opens the sockets and starts the responder's thread. Throws Error.
  static std::shared_ptr<Responder> create();

  ~Responder();
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  // Also answer on Apple peer-to-peer (awdl) interfaces. Throws Error when
  // the responder cannot (it is already shut down).
  void include_apple_p2p();

  // Publishes the service: joins the multicast groups on the interfaces that
  // carry its addresses, then probes and announces in the background. Throws
  // Error when the responder is shut down, already publishes a service, or
  // cannot listen on any interface.
  void register_service(const ServiceInfo& info);

  // Says goodbye for everything announced, closes the sockets and stops the
  // thread. Safe to call more than once and from any thread but the
  // responder's own.
  void shutdown();

  // The instance name in use (it changes after a conflict).
  std::string instance() const;

  // Shuts down every responder of this process and refuses to create new
  // ones, so that a process on its way out says goodbye exactly once.
  static void shutdown_all();

  struct Impl;

 private:
  explicit Responder(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace kestrova::discovery
