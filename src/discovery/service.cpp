#include "discovery/service.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "error.hpp"

namespace kestrova::discovery {
namespace {

using dns::Name;
using dns::Record;

const Name& services_enumeration() {
  static const Name name = Name::parse_dotted("_services._dns-sd._udp.local.");
  return name;
}

Record make_record(Name name, std::uint16_t rtype, bool unique, std::uint32_t ttl, dns::Rdata data) {
  Record r;
  r.name = std::move(name);
  r.rtype = rtype;
  r.cache_flush = unique;
  r.ttl = ttl;
  r.data = std::move(data);
  return r;
}

bool matches(const dns::Question& q, const Record& r) {
  return (q.qclass == dns::kClassIn || q.qclass == dns::kClassAny) &&
         (q.qtype == dns::type::ANY || q.qtype == r.rtype) && q.name == r.name;
}

// The querier already holds this record with at least half its lifetime left.
bool known_to_querier(const dns::Message& query, const Record& r) {
  return std::any_of(query.answers.begin(), query.answers.end(),
                     [&](const Record& known) { return known.same_data(r) && known.ttl >= r.ttl / 2; });
}

bool contains(const std::vector<Record>& list, const Record& r) {
  return std::any_of(list.begin(), list.end(), [&](const Record& x) { return x.same_data(r); });
}

void add_records_named(const std::vector<Record>& records, const Name& name, std::initializer_list<std::uint16_t> types,
                       const dns::Message& reply, std::vector<Record>& additionals) {
  for (const auto& r : records) {
    if (!(r.name == name) || std::find(types.begin(), types.end(), r.rtype) == types.end()) continue;
    if (contains(reply.answers, r) || contains(additionals, r)) continue;
    additionals.push_back(r);
  }
}

// The usual companions of an answer (RFC 6763 section 12): a service PTR
// brings the SRV, TXT and addresses; an SRV brings the addresses.
std::vector<Record> additional_records(const dns::Message& reply, const std::vector<Record>& records) {
  std::vector<Record> additionals;
  for (const auto& answer : reply.answers) {
    if (const auto* target = std::get_if<Name>(&answer.data); target && answer.rtype == dns::type::PTR) {
      add_records_named(records, *target, {dns::type::SRV, dns::type::TXT}, reply, additionals);
    }
  }
  for (std::size_t i = 0; i < reply.answers.size() + additionals.size(); ++i) {
    const Record& r = i < reply.answers.size() ? reply.answers[i] : additionals[i - reply.answers.size()];
    if (const auto* srv = std::get_if<dns::Srv>(&r.data)) {
      const Name target = srv->target;  // `additionals` may grow below
      add_records_named(records, target, {dns::type::A, dns::type::AAAA}, reply, additionals);
    }
  }
  return additionals;
}

}  // namespace

ServiceInfo make_service_info(std::string_view service_type, std::string instance, std::string_view host,
                              std::vector<boost::asio::ip::address> addresses, std::uint16_t port,
                              TxtProperties txt) {
  ServiceInfo info;
  info.service_type = Name::parse_dotted(service_type);
  info.instance = std::move(instance);
  info.host = Name::parse_dotted(host);
  info.auto_addresses = addresses.empty();
  info.addresses = std::move(addresses);
  info.port = port;
  info.txt = std::move(txt);
  if (info.instance.empty()) throw Error("the instance name is empty");
  if (info.host.labels.empty()) throw Error("the host name is empty");
  // Writing the records once checks every name, label and TXT entry.
  dns::Message probe;
  probe.answers = service_records(info, info.addresses);
  (void)dns::serialize(probe);
  return info;
}

std::vector<Record> service_records(const ServiceInfo& info, const std::vector<boost::asio::ip::address>& addresses) {
  const Name instance = info.instance_name();
  std::vector<Record> out;
  out.push_back(make_record(services_enumeration(), dns::type::PTR, false, kOtherRecordTtl, info.service_type));
  out.push_back(make_record(info.service_type, dns::type::PTR, false, kOtherRecordTtl, instance));
  out.push_back(make_record(instance, dns::type::SRV, true, kHostRecordTtl, dns::Srv{0, 0, info.port, info.host}));
  out.push_back(make_record(instance, dns::type::TXT, true, kOtherRecordTtl, dns::txt_rdata(info.txt)));
  for (const auto& address : addresses) {
    if (address.is_v4()) {
      const auto bytes = address.to_v4().to_bytes();
      out.push_back(make_record(info.host, dns::type::A, true, kHostRecordTtl,
                                std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
    } else {
      const auto bytes = address.to_v6().to_bytes();
      out.push_back(make_record(info.host, dns::type::AAAA, true, kHostRecordTtl,
                                std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
    }
  }
  return out;
}

std::vector<Record> probe_records(const std::vector<Record>& records, const Name& instance) {
  std::vector<Record> out;
  for (const auto& r : records) {
    if (r.name == instance) out.push_back(r);
  }
  return out;
}

std::optional<Reply> answer_query(const dns::Message& query, const std::vector<Record>& records, bool legacy_unicast) {
  if (query.is_response() || query.questions.empty()) return std::nullopt;
  Reply reply;
  reply.message.flags = dns::kFlagResponse | dns::kFlagAuthoritative;
  bool every_question_unicast = true;
  for (const auto& q : query.questions) {
    every_question_unicast = every_question_unicast && q.unicast_response;
    for (const auto& r : records) {
      if (!matches(q, r) || contains(reply.message.answers, r)) continue;
      if (!legacy_unicast && known_to_querier(query, r)) continue;
      reply.message.answers.push_back(r);
    }
  }
  if (reply.message.answers.empty()) return std::nullopt;
  reply.message.additionals = additional_records(reply.message, records);
  // A probe (a query proposing records) is answered by multicast even when it
  // asks for unicast: other responders sharing the prober's port would never
  // see a unicast defence, and the prober itself may be one of several.
  reply.unicast = legacy_unicast || (every_question_unicast && query.authorities.empty());
  reply.has_shared = std::any_of(reply.message.answers.begin(), reply.message.answers.end(),
                                 [](const Record& r) { return !r.cache_flush; });
  if (legacy_unicast) {
    reply.message.id = query.id;
    reply.message.questions = query.questions;
    for (auto& q : reply.message.questions) q.unicast_response = false;
    for (auto* section : {&reply.message.answers, &reply.message.additionals}) {
      for (auto& r : *section) {
        r.cache_flush = false;
        r.ttl = std::min(r.ttl, kLegacyUnicastTtl);
      }
    }
  }
  return reply;
}

bool conflicts_with(const dns::Message& packet, const std::vector<Record>& ours_unique) {
  if (!packet.is_response()) return false;
  for (const auto* section : {&packet.answers, &packet.additionals}) {
    for (const auto& theirs : *section) {
      if (theirs.ttl == 0) continue;  // a goodbye claims nothing
      for (const auto& ours : ours_unique) {
        if (theirs.rtype == ours.rtype && theirs.rclass == ours.rclass && theirs.name == ours.name &&
            !contains(ours_unique, theirs)) {
          return true;
        }
      }
    }
  }
  return false;
}

ProbeOutcome compare_probe(const dns::Message& probe, const Name& instance, const std::vector<Record>& ours_proposed) {
  if (probe.is_response()) return ProbeOutcome::no_contest;
  std::vector<Record> theirs;
  for (const auto& r : probe.authorities) {
    if (r.name == instance) theirs.push_back(r);
  }
  if (theirs.empty()) return ProbeOutcome::no_contest;
  // Compare as sorted lists of (class, type, data) — RFC 6762 section 8.2.
  using Key = std::tuple<std::uint16_t, std::uint16_t, std::vector<std::uint8_t>>;
  auto keys = [](const std::vector<Record>& list) {
    std::vector<Key> out;
    for (const auto& r : list) out.emplace_back(r.rclass, r.rtype, r.rdata_bytes());
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto a = keys(ours_proposed);
  const auto b = keys(theirs);
  if (a == b) return ProbeOutcome::no_contest;
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end()) ? ProbeOutcome::we_lose
                                                                              : ProbeOutcome::we_win;
}

namespace {

// Shortens `base` so that base + suffix fits one DNS label, cutting only
// between UTF-8 characters.
std::string fit_label(std::string_view base, const std::string& suffix) {
  if (base.size() + suffix.size() > dns::kMaxLabel) {
    std::size_t keep = dns::kMaxLabel - suffix.size();
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
    base = base.substr(0, keep);
  }
  return std::string(base) + suffix;
}

}  // namespace

std::string next_instance_name(std::string_view name) {
  // A trailing " (N)" is our own earlier rename: count on from it.
  if (name.ends_with(')')) {
    const auto open = name.rfind(" (");
    if (open != std::string_view::npos) {
      const auto digits = name.substr(open + 2, name.size() - open - 3);
      unsigned n = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
      if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty() && n >= 2) {
        return fit_label(name.substr(0, open), fmt::format(" ({})", n + 1));
      }
    }
  }
  return fit_label(name, " (2)");
}

}  // namespace kestrova::discovery
