/*
 * Exercises the mDNS responder logic on one fixed service description: building its record set,
 * answering queries from it, spotting conflicts, settling simultaneous probes, renaming after a
 * loss and refusing descriptions DNS cannot carry. Each test builds records with service_records
 * from study(). It then feeds hand-made dns::Message queries, responses or probes to answer_query,
 * conflicts_with or compare_probe. The helpers find and types read records by type so assertions
 * can compare whole orderings.
 */
#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

#include "discovery/service.hpp"
#include "error.hpp"

namespace kestrova::discovery {
namespace {

using boost::asio::ip::make_address;
using dns::Name;

// One IPv4 and one IPv6 address give the record set both an A and an AAAA record; port 1978 and
// the two TXT pairs give SRV and TXT content that later tests alter to create conflicting data.
ServiceInfo study() {
  return make_service_info("_palavine._tcp.local.", "Study PC", "study.local.",
                           {make_address("192.168.1.20"), make_address("fe80::1")}, 1978,
                           {{"proto", "1"}, {"id", "abc"}});
}

// Builds a single-question query with id 77. Multicast replies must zero the id, while the
// one-shot test checks that it is echoed back. The last argument sets the question's
// unicast-response bit.
dns::Message query(std::string_view name, std::uint16_t qtype, bool unicast = false) {
  dns::Message q;
  q.id = 77;
  q.questions.push_back({Name::parse_dotted(name), qtype, dns::kClassIn, unicast});
  return q;
}

// Returns the first record of the wanted type and throws Error when there is none, so a missing
// record fails the test instead of indexing past the list.
const dns::Record& find(const std::vector<dns::Record>& list, std::uint16_t rtype) {
  for (const auto& r : list) {
    if (r.rtype == rtype) return r;
  }
  throw Error("no such record");
}

// Keeps the records' order, so a comparison checks both which records were produced and their
// sequence.
std::vector<std::uint16_t> types(const std::vector<dns::Record>& list) {
  std::vector<std::uint16_t> out;
  for (const auto& r : list) out.push_back(r.rtype);
  return out;
}

TEST(MdnsService, RecordsCarryTheirLifetimesAndFlushBits) {
  const auto info = study();
  const auto records = service_records(info, info.addresses);
  using namespace dns::type;
  // Expected order: service-enumeration PTR, instance PTR, SRV, TXT, then one address record per
  // address in the order given to study().
  EXPECT_EQ(types(records), (std::vector<std::uint16_t>{PTR, PTR, SRV, TXT, A, AAAA}));
  EXPECT_EQ(records[0].name.to_string(), "_services._dns-sd._udp.local.");
  EXPECT_EQ(std::get<Name>(records[1].data).to_string(), "Study PC._palavine._tcp.local.");
  for (const auto& r : records) {
    // SRV, A and AAAA are bound to the host and get kHostRecordTtl; PTR and TXT get
    // kOtherRecordTtl. Only the two PTR records are shared, so they alone lack the cache-flush
    // bit.
    const bool host_bound = r.rtype == SRV || r.rtype == A || r.rtype == AAAA;
    EXPECT_EQ(r.ttl, host_bound ? kHostRecordTtl : kOtherRecordTtl) << r.rtype;
    EXPECT_EQ(r.cache_flush, r.rtype != PTR) << r.rtype;
  }
}

TEST(MdnsService, ABrowseIsAnsweredWithEverythingNeededToConnect) {
  const auto info = study();
  const auto records = service_records(info, info.addresses);
  // A browse is a PTR question on the service type; false marks an ordinary mDNS query rather than
  // a one-shot resolver.
  const auto reply = answer_query(query("_palavine._tcp.local.", dns::type::PTR), records, false);
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->unicast);
  EXPECT_TRUE(reply->has_shared);
  // A multicast reply carries id 0 and no question section, and everything needed to connect rides
  // in the additional section rather than in the answers.
  EXPECT_EQ(reply->message.id, 0);
  EXPECT_TRUE(reply->message.questions.empty());
  EXPECT_EQ(types(reply->message.answers), (std::vector<std::uint16_t>{dns::type::PTR}));
  EXPECT_EQ(types(reply->message.additionals),
            (std::vector<std::uint16_t>{dns::type::SRV, dns::type::TXT, dns::type::A, dns::type::AAAA}));
  // The writer accepts what the responder builds.
  EXPECT_TRUE(dns::parse(dns::serialize(reply->message)));
}

TEST(MdnsService, AnswersOnlyWhatIsAskedAndNotYetKnown) {
  const auto info = study();
  const auto records = service_records(info, info.addresses);
  // A name we do not own, or a type we hold nothing for under our host name, yields no reply at
  // all (an empty optional).
  EXPECT_FALSE(answer_query(query("other.local.", dns::type::A), records, false));
  EXPECT_FALSE(answer_query(query("study.local.", dns::type::TXT), records, false));

  // Names compare without regard to ASCII case, so the upper-case host name still matches.
  auto a = answer_query(query("STUDY.local.", dns::type::A), records, false);
  ASSERT_TRUE(a);
  EXPECT_EQ(types(a->message.answers), (std::vector<std::uint16_t>{dns::type::A}));
  // The A record is unique, so has_shared stays false; only PTR answers set it.
  EXPECT_FALSE(a->has_shared);

  // Known-answer suppression: a fresh copy in the query silences the answer,
  // one past half its lifetime does not.
  auto browse = query("_palavine._tcp.local.", dns::type::PTR);
  dns::Record known = records[1];
  // Worked boundary: with kOtherRecordTtl written as T, a known answer holding T/2 suppresses
  // ours, while T/2 - 1 no longer does, so exactly half still counts as fresh.
  known.ttl = kOtherRecordTtl / 2;
  browse.answers = {known};
  EXPECT_FALSE(answer_query(browse, records, false));
  browse.answers[0].ttl = kOtherRecordTtl / 2 - 1;
  EXPECT_TRUE(answer_query(browse, records, false));

  auto response = query("study.local.", dns::type::A);
  // A packet with the response flag is not a query and is never answered.
  response.flags = dns::kFlagResponse;
  EXPECT_FALSE(answer_query(response, records, false));
}

TEST(MdnsService, UnicastIsUsedWhenAskedExceptToDefendAgainstAProbe) {
  const auto info = study();
  const auto records = service_records(info, info.addresses);
  // An ANY question on the instance name matches SRV and TXT under that name; the unicast bit is
  // honoured here.
  auto qu = query("Study PC._palavine._tcp.local.", dns::type::ANY, true);
  const auto direct = answer_query(qu, records, false);
  ASSERT_TRUE(direct);
  EXPECT_TRUE(direct->unicast);
  EXPECT_EQ(types(direct->message.answers), (std::vector<std::uint16_t>{dns::type::SRV, dns::type::TXT}));

  // An authority section with differing SRV data turns the query into a probe for our name, and
  // the defence then goes out by multicast despite the unicast bit.
  qu.authorities = {find(records, dns::type::SRV)};
  qu.authorities[0].data = dns::Srv{0, 0, 9999, Name::parse_dotted("other.local.")};
  const auto defence = answer_query(qu, records, false);
  ASSERT_TRUE(defence);
  EXPECT_FALSE(defence->unicast);
}

TEST(MdnsService, OneShotQueriesGetAPlainDnsReply) {
  const auto info = study();
  const auto records = service_records(info, info.addresses);
  auto q = query("_palavine._tcp.local.", dns::type::PTR);
  // With one_shot true the reply is unicast, echoes id and question, caps every TTL at
  // kLegacyUnicastTtl and clears cache-flush.
  q.answers = {records[1]};  // known answers do not apply to a one-shot resolver
  const auto reply = answer_query(q, records, true);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->unicast);
  EXPECT_EQ(reply->message.id, 77);
  ASSERT_EQ(reply->message.questions.size(), 1u);
  EXPECT_EQ(reply->message.questions[0].name.to_string(), "_palavine._tcp.local.");
  for (const auto* section : {&reply->message.answers, &reply->message.additionals}) {
    for (const auto& r : *section) {
      EXPECT_LE(r.ttl, kLegacyUnicastTtl);
      EXPECT_FALSE(r.cache_flush);
    }
  }
}

TEST(MdnsService, ConflictsAreDifferentDataUnderOurUniqueNames) {
  const auto info = study();
  const auto records = service_records(info, info.addresses);
  // probe_records keeps only the records under the unique instance name, here two; ours[0] is the
  // SRV, as the std::get<dns::Srv> edits below rely on.
  const auto ours = probe_records(records, info.instance_name());
  ASSERT_EQ(ours.size(), 2u);

  dns::Message theirs;
  theirs.flags = dns::kFlagResponse;
  theirs.answers = {ours[0]};
  // Identical data under our name is our own announcement coming back, not a rival claim.
  EXPECT_FALSE(conflicts_with(theirs, ours)) << "our own announcement";
  std::get<dns::Srv>(theirs.answers[0].data).port = 2000;
  EXPECT_TRUE(conflicts_with(theirs, ours));
  // TTL 0 marks a goodbye, so even different data then claims nothing.
  theirs.answers[0].ttl = 0;
  EXPECT_FALSE(conflicts_with(theirs, ours)) << "a goodbye claims nothing";
  theirs.answers[0].ttl = 120;
  // Different data under a name we do not hold is not ours to defend.
  theirs.answers[0].name = Name::parse_dotted("Other._palavine._tcp.local.");
  EXPECT_FALSE(conflicts_with(theirs, ours));
}

TEST(MdnsService, SimultaneousProbesAreSettledByTheirData) {
  const auto info = study();
  const auto ours = probe_records(service_records(info, info.addresses), info.instance_name());
  dns::Message probe = query("Study PC._palavine._tcp.local.", dns::type::ANY, true);
  probe.authorities = ours;
  // Authorities equal to ours give no_contest. Port 1979 makes their data compare greater than our
  // 1978, so we lose; 1977 compares lower, so we win.
  EXPECT_EQ(compare_probe(probe, info.instance_name(), ours), ProbeOutcome::no_contest);
  std::get<dns::Srv>(probe.authorities[0].data).port = 1979;  // later data than ours
  EXPECT_EQ(compare_probe(probe, info.instance_name(), ours), ProbeOutcome::we_lose);
  std::get<dns::Srv>(probe.authorities[0].data).port = 1977;
  EXPECT_EQ(compare_probe(probe, info.instance_name(), ours), ProbeOutcome::we_win);
}

TEST(MdnsService, RenamingCountsOn) {
  // A trailing " (n)" with a number of 2 or more is counted up; anything else, including "(1)",
  // empty parentheses or text inside, gets " (2)" appended.
  const std::pair<const char*, const char*> cases[] = {
      {"Study PC", "Study PC (2)"},
      {"Study PC (2)", "Study PC (3)"},
      {"Study PC (9)", "Study PC (10)"},
      {"Study PC (port 2000)", "Study PC (port 2000) (2)"},
      {"Odd (1)", "Odd (1) (2)"},
      {"Empty ()", "Empty () (2)"},
  };
  for (const auto& [from, to] : cases) EXPECT_EQ(next_instance_name(from), to) << from;

  // The new name still fits one label, cut between characters ("é" is 2 bytes).
  std::string long_name = std::string(58, 'x') + "\xC3\xA9\xC3\xA9";
  // Worked: 58 bytes plus two 2-byte characters plus " (2)" would be 66 bytes, and keeping one
  // character still gives 64, above the 63-byte label limit, so both are dropped for 62.
  EXPECT_EQ(next_instance_name(long_name), std::string(58, 'x') + " (2)");
  // 59 bytes plus " (10)" would be 64, so one byte of the base goes, leaving exactly 63.
  EXPECT_EQ(next_instance_name(std::string(59, 'y') + " (9)"), std::string(58, 'y') + " (10)");
}

TEST(MdnsService, DescriptionsThatDnsCannotCarryAreRefused) {
  // A 64-byte instance name exceeds one DNS label, and a TXT entry of "id=" plus 300 bytes exceeds
  // one TXT string, so both throw Error.
  EXPECT_THROW(make_service_info("_palavine._tcp.local.", std::string(64, 'x'), "h.local.", {}, 1, {}), Error);
  EXPECT_THROW(make_service_info("_palavine._tcp.local.", "x", "h.local.", {}, 1, {{"id", std::string(300, 'v')}}),
               Error);
  const auto automatic = make_service_info("_palavine._tcp.local.", "x", "h.local.", {}, 1, {});
  // An empty address list is accepted and marks the description with auto_addresses.
  EXPECT_TRUE(automatic.auto_addresses);
}

}  // namespace
}  // namespace kestrova::discovery
