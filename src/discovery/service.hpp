#pragma once
// One advertised DNS-SD service as records, and the pure decisions the
// responder makes about them: which records answer a query (with known-answer
// suppression and the usual additional records), whether a packet from
// another host conflicts with our unique records, who wins a simultaneous
// probe, and the next name to try after a conflict.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "discovery/dns_message.hpp"

namespace kestrova::discovery {

using TxtProperties = std::vector<std::pair<std::string, std::string>>;

// Records naming this host (SRV, A, AAAA) live 120 s, the rest 75 minutes.
inline constexpr std::uint32_t kHostRecordTtl = 120;
inline constexpr std::uint32_t kOtherRecordTtl = 4500;
// Replies to a one-shot (legacy unicast) querier carry at most 10 s.
inline constexpr std::uint32_t kLegacyUnicastTtl = 10;
inline constexpr std::uint16_t kMdnsPort = 5353;

// A service description, ready to be registered.
struct ServiceInfo {
  dns::Name service_type;  // "_palavine._tcp.local."
  std::string instance;    // one label, such as "Study PC"
  dns::Name host;          // "study.local."
  std::vector<boost::asio::ip::address> addresses;
  bool auto_addresses = false;  // the responder picks the addresses itself
  std::uint16_t port = 0;
  TxtProperties txt;

  dns::Name instance_name() const { return service_type.with_prefix(instance); }
};

// Checks and assembles a description; throws Error when a part cannot be
// expressed in DNS (an instance over 63 bytes, an over-long TXT entry, ...).
// With no addresses, automatic address selection is switched on.
ServiceInfo make_service_info(std::string_view service_type, std::string instance, std::string_view host,
                              std::vector<boost::asio::ip::address> addresses, std::uint16_t port,
                              TxtProperties txt);

// The full record set: the service enumeration PTR, the service PTR, SRV,
// TXT and one A/AAAA per address in `addresses`.
std::vector<dns::Record> service_records(const ServiceInfo& info,
                                         const std::vector<boost::asio::ip::address>& addresses);

// The records a probe for the instance name proposes (SRV and TXT).
std::vector<dns::Record> probe_records(const std::vector<dns::Record>& records, const dns::Name& instance);

struct Reply {
  dns::Message message;
  bool unicast = false;      // send to the querier's address instead of the group
  bool has_shared = false;   // holds shared records: delay a multicast reply a little
};

// What to answer to `query` from our `records`; nothing when we have nothing
// to say. Questions that all ask for unicast get a unicast reply, except a
// probe's, which is defended by multicast. `legacy_unicast` is set when the
// query came from a port other than 5353 (a one-shot resolver): then the reply
// is unicast, echoes the id and the questions, caps TTLs and carries no
// cache-flush bits.
std::optional<Reply> answer_query(const dns::Message& query, const std::vector<dns::Record>& records,
                                  bool legacy_unicast);

// True when `packet`, a response from someone, holds a record with the name,
// type and class of one of our unique records but different data.
bool conflicts_with(const dns::Message& packet, const std::vector<dns::Record>& ours_unique);

enum class ProbeOutcome { no_contest, we_win, we_lose };
// Simultaneous probe tie-break: the authority records of a probe for our
// instance name compared with ours; the lexicographically later set wins.
ProbeOutcome compare_probe(const dns::Message& probe, const dns::Name& instance,
                           const std::vector<dns::Record>& ours_proposed);

// "Study PC" -> "Study PC (2)" -> "Study PC (3)".
std::string next_instance_name(std::string_view name);

}  // namespace kestrova::discovery
