/*
 * Checks the DNS message codec in three ways: serialize is compared byte for byte with hand-built
 * packets, serialize and parse are run as a round trip to confirm name compression, and every
 * packet in a table of malformed ones must make parse return an empty result. Packets are
 * assembled from small builders (a 12-byte header, length-prefixed labels, record tails) joined
 * with cat, so any offset a compression pointer names is counted from the start of the packet.
 * Name equality, escaping of a dot inside a label, and the length limits that serialize enforces
 * are checked separately.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "discovery/dns_message.hpp"
#include "error.hpp"

namespace kestrova::discovery::dns {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds the fixed 12-byte header. The ID is zero, the flags go big-endian into bytes 2 and 3, and
// the question and answer counts follow. Only the low byte of each count is written, so counts
// above 255 cannot be built here; the authority and additional counts stay zero.
Bytes header(std::uint16_t qd, std::uint16_t an, std::uint16_t flags = 0) {
  return {0, 0, static_cast<std::uint8_t>(flags >> 8), static_cast<std::uint8_t>(flags & 0xFF),
          0, static_cast<std::uint8_t>(qd), 0, static_cast<std::uint8_t>(an), 0, 0, 0, 0};
}

// Joins the parts in the order given, so the packet layout reads left to right exactly as the
// bytes go out.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The name "local." in wire form: the length byte 5, the five letters, then the zero-length root
// label.
const Bytes kLocal = {5, 'l', 'o', 'c', 'a', 'l', 0};
// Question fields that follow a name: type 12 (PTR) and class 1 (IN), each a big-endian 16-bit
// value, with the class's high bit clear.
const Bytes kPtrQuestionTail = {0, 12, 0, 1};

TEST(DnsMessage, WritesAQueryByteForByte) {
  Message m;
  // The trailing true appears as the 0x80 high bit of the class field in the expected bytes.
  m.questions.push_back({Name::parse_dotted("_p._tcp.local."), type::PTR, kClassIn, true});
  // No suffix repeats within a single name, so nothing is compressed and every label is written
  // out in full.
  const Bytes expected = cat({header(1, 0), {2, '_', 'p', 4, '_', 't', 'c', 'p'}, kLocal, {0, 12, 0x80, 1}});
  EXPECT_EQ(serialize(m), expected);
}

TEST(DnsMessage, CompressesRepeatedSuffixesAndReadsThemBack) {
  const Name service = Name::parse_dotted("_palavine._tcp.local.");
  // with_prefix adds one label; the dot, space and apostrophe stay inside it rather than splitting
  // it.
  const Name instance = service.with_prefix("Dr. Who's PC");  // a dot inside one label
  Message m;
  m.flags = kFlagResponse | kFlagAuthoritative;
  Record ptr;
  ptr.name = service;
  ptr.rtype = type::PTR;
  ptr.ttl = 4500;
  ptr.data = instance;
  Record srv;
  srv.name = instance;
  srv.rtype = type::SRV;
  srv.cache_flush = true;
  srv.ttl = 120;
  srv.data = Srv{0, 0, 1978, Name::parse_dotted("study.local.")};
  Record txt;
  txt.name = instance;
  txt.rtype = type::TXT;
  txt.ttl = 4500;
  txt.data = txt_rdata({{"proto", "1"}, {"os", "linux"}});
  m.answers = {ptr, srv};
  m.additionals = {txt};

  const Bytes wire = serialize(m);
  // Every repeated name is a 2-byte pointer: 114 bytes instead of 205.
  EXPECT_EQ(wire.size(), 114u);
  const auto back = parse(wire);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->flags, m.flags);
  ASSERT_EQ(back->answers.size(), 2u);
  ASSERT_EQ(back->additionals.size(), 1u);
  EXPECT_TRUE(back->answers[0].same_data(ptr));
  // The decoded PTR target still holds the dotted text as a single first label, so neither side
  // treated the dot as a separator.
  EXPECT_EQ(std::get<Name>(back->answers[0].data).labels.front(), "Dr. Who's PC");
  EXPECT_TRUE(back->answers[1].same_data(srv));
  EXPECT_TRUE(back->answers[1].cache_flush);
  EXPECT_EQ(back->answers[1].ttl, 120u);
  EXPECT_TRUE(back->additionals[0].same_data(txt));
  // TXT rdata is length-prefixed "key=value" strings in the given order: 7 for "proto=1", then 8
  // for "os=linux".
  EXPECT_EQ(std::get<Bytes>(back->additionals[0].data), cat({{7}, {'p', 'r', 'o', 't', 'o', '=', '1'}, {8},
                                                             {'o', 's', '=', 'l', 'i', 'n', 'u', 'x'}}));
}

TEST(DnsMessage, NamesCompareWithoutRegardToAsciiCase) {
  // Equality ignores ASCII case, and the trailing root dot may be left off when parsing.
  EXPECT_EQ(Name::parse_dotted("Study.LOCAL."), Name::parse_dotted("study.local"));
  EXPECT_FALSE(Name::parse_dotted("study.local.") == Name::parse_dotted("studz.local."));
  // A dot inside a label is printed with a backslash before it, so the single label "x.y" shows as
  // x\.y.
  EXPECT_EQ(Name::parse_dotted("a.local.").with_prefix("x.y").to_string(), "x\\.y.a.local.");
}

TEST(DnsMessage, RefusesToWriteWhatDnsCannotHold) {
  Message m;
  // A 64-byte label is one byte over the DNS label maximum of 63.
  m.questions.push_back({Name::parse_dotted("local.").with_prefix(std::string(64, 'a')), type::A, kClassIn, false});
  EXPECT_THROW(serialize(m), Error);
  Name long_name;
  // Each label is legal, but five of them take 5 × 61 + 1 = 306 bytes, over the 255-byte name
  // limit.
  for (int i = 0; i < 5; ++i) long_name.labels.push_back(std::string(60, 'b'));
  m.questions.front().name = long_name;
  EXPECT_THROW(serialize(m), Error);
  // "k=" plus 254 bytes of value is 256 bytes, more than a single length byte can prefix.
  EXPECT_THROW(txt_rdata({{"k", std::string(254, 'v')}}), Error);
  // An empty property list still yields one zero-length string, which is a single 0 byte.
  EXPECT_EQ(txt_rdata({}), Bytes{0});
}

// One table row: the text printed when the case fails, and the raw packet handed to parse.
struct Malformed {
  const char* what;
  Bytes packet;
};

// Names each case of the table by what is wrong with its packet.
void PrintTo(const Malformed& m, std::ostream* os) { *os << m.what; }

class DnsMalformedPacket : public ::testing::TestWithParam<Malformed> {};

// parse must refuse the whole packet rather than return part of a message.
TEST_P(DnsMalformedPacket, IsRejectedWhole) { EXPECT_FALSE(parse(GetParam().packet)) << GetParam().what; }

// Appends a record body to the owner name: type 1 (A), class 1, TTL 120, then the declared
// rdlength, which may disagree on purpose with the rdata appended after it.
Bytes a_record(Bytes name, std::uint16_t rdlength, Bytes rdata) {
  return cat({std::move(name), {0, 1, 0, 1, 0, 0, 0, 120, static_cast<std::uint8_t>(rdlength >> 8),
                                static_cast<std::uint8_t>(rdlength & 0xFF)}, std::move(rdata)});
}

// Builds count labels of "abc" and then the root byte, 4 × count + 1 bytes; 64 labels give 257
// bytes, two past the name limit.
Bytes many_labels(int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) out.insert(out.end(), {3, 'a', 'b', 'c'});
  out.push_back(0);
  return out;
}

// The first name starts at offset 12, right after the header, so {0xC0, 12} points at itself. In
// "pointer forward" the 2-byte pointer and 4-byte tail end at 18, where "local." begins, after the
// pointer. In the mutual case "a" sits at 12 and points to 22, which is the pointer inside the
// second name, and that one points back to 12. A first byte of 0x45 has 01 in its top two bits,
// the reserved label type.
INSTANTIATE_TEST_SUITE_P(
    Table, DnsMalformedPacket,
    ::testing::Values(
        Malformed{"header cut short", Bytes{0, 0, 0, 0, 0}},
        Malformed{"a question promised but absent", header(1, 0)},
        Malformed{"two answers promised, one present", cat({header(0, 2), a_record(kLocal, 4, {1, 2, 3, 4})})},
        Malformed{"pointer to itself", cat({header(1, 0), {0xC0, 12}, kPtrQuestionTail})},
        Malformed{"pointer past the end", cat({header(1, 0), {0xC0, 0xFF}, kPtrQuestionTail})},
        Malformed{"pointer forward", cat({header(2, 0), {0xC0, 18}, kPtrQuestionTail, kLocal, kPtrQuestionTail})},
        Malformed{"two names pointing at each other",
                  cat({header(2, 0), {1, 'a', 0xC0, 22}, kPtrQuestionTail, {1, 'b', 0xC0, 12}, kPtrQuestionTail})},
        Malformed{"pointer cut in half", cat({header(1, 0), {0xC0}})},
        Malformed{"label running past the end", cat({header(1, 0), {9, 'l', 'o', 'c'}})},
        Malformed{"reserved label type", cat({header(1, 0), {0x45, 'l', 'o', 'c', 'a', 'l', 0}, kPtrQuestionTail})},
        Malformed{"name over 255 bytes", cat({header(1, 0), many_labels(64), kPtrQuestionTail})},
        Malformed{"record data past the end", cat({header(0, 1), a_record(kLocal, 40, {1, 2, 3, 4})})},
        Malformed{"A record of 3 bytes", cat({header(0, 1), a_record(kLocal, 3, {1, 2, 3})})},
        Malformed{"PTR data longer than its name",
                  cat({header(0, 1), kLocal, {0, 12, 0, 1, 0, 0, 0, 1, 0, 9}, kLocal, {0, 0}})},
        Malformed{"SRV too short for its fixed fields", cat({header(0, 1), kLocal, {0, 33, 0, 1, 0, 0, 0, 1, 0, 3, 0, 0, 0}})},
        Malformed{"larger than any mDNS packet", cat({header(0, 0), Bytes(kMaxPacket, 0)})}));

// Backward pointers are accepted, including a chain of two, and a byte left over after the last
// promised question is ignored rather than rejected.
TEST(DnsMessage, AcceptsABackwardPointerChainAndTrailingBytes) {
  // "b.a.local." written as "b" + pointer to "a" + pointer to "local".
  const Bytes packet = cat({header(3, 0), kLocal, kPtrQuestionTail,          // 12: local.
                            {1, 'a', 0xC0, 12}, kPtrQuestionTail,            // 23: a.local.
                            {1, 'b', 0xC0, 23}, kPtrQuestionTail, {0xEE}});  // b.a.local., then junk
  const auto m = parse(packet);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->questions.size(), 3u);
  // The chain from b through a to local resolves to the full dotted name.
  EXPECT_EQ(m->questions[2].name.to_string(), "b.a.local.");
}

}  // namespace
}  // namespace kestrova::discovery::dns
