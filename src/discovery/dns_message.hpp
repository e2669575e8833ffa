#pragma once
// DNS messages as multicast DNS uses them, read from and written to bytes.
// Reading never trusts the packet: every length, count and compression pointer
// is checked, and anything that does not add up makes the whole packet
// unreadable (nothing is half-read). Writing compresses names.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrova::discovery::dns {

// mDNS packets may be up to 9000 bytes (jumbo frames); anything larger is not ours.
inline constexpr std::size_t kMaxPacket = 9000;
inline constexpr std::size_t kMaxLabel = 63;
inline constexpr std::size_t kMaxName = 255;  // in wire form, length bytes included

namespace type {
inline constexpr std::uint16_t A = 1;
inline constexpr std::uint16_t PTR = 12;
inline constexpr std::uint16_t TXT = 16;
inline constexpr std::uint16_t AAAA = 28;
inline constexpr std::uint16_t SRV = 33;
inline constexpr std::uint16_t NSEC = 47;
inline constexpr std::uint16_t ANY = 255;
}  // namespace type

inline constexpr std::uint16_t kClassIn = 1;
inline constexpr std::uint16_t kClassAny = 255;
// The top bit of the class: "unicast response wanted" in a question, "cache
// flush" (this is the whole set) in a record.
inline constexpr std::uint16_t kTopBit = 0x8000;

inline constexpr std::uint16_t kFlagResponse = 0x8000;
inline constexpr std::uint16_t kFlagAuthoritative = 0x0400;
inline constexpr std::uint16_t kFlagTruncated = 0x0200;

// A domain name as its labels. Labels may hold any byte, dots included (an
// instance name such as "Dr. Who's PC" is one label). Comparison ignores ASCII case.
struct Name {
  std::vector<std::string> labels;

  // Splits a dotted name ("_palavine._tcp.local.") into labels; no escapes.
  static Name parse_dotted(std::string_view dotted);
  // The presentation form, with dots and backslashes inside labels escaped.
  std::string to_string() const;
  // The length on the wire without compression.
  std::size_t wire_length() const;

  bool operator==(const Name& other) const;  // ASCII case-insensitive
  // Prepends one label: Name{"x"} + service type.
  Name with_prefix(std::string label) const;
};

struct Srv {
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  std::uint16_t port = 0;
  Name target;
  bool operator==(const Srv&) const = default;
};

// Record data: PTR holds a Name, SRV an Srv; everything else (A, AAAA, TXT,
// NSEC, unknown types) is kept as its raw bytes.
using Rdata = std::variant<std::vector<std::uint8_t>, Name, Srv>;

struct Question {
  Name name;
  std::uint16_t qtype = 0;
  std::uint16_t qclass = kClassIn;  // without the top bit
  bool unicast_response = false;
};

struct Record {
  Name name;
  std::uint16_t rtype = 0;
  std::uint16_t rclass = kClassIn;  // without the top bit
  bool cache_flush = false;
  std::uint32_t ttl = 0;
  Rdata data;

  // Same name, type, class and data (TTL and cache-flush bit aside).
  bool same_data(const Record& other) const;
  // The data in canonical wire form (names uncompressed, case kept).
  std::vector<std::uint8_t> rdata_bytes() const;
};

struct Message {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  std::vector<Question> questions;
  std::vector<Record> answers;
  std::vector<Record> authorities;
  std::vector<Record> additionals;

  bool is_response() const { return (flags & kFlagResponse) != 0; }
};

// Reads one packet; nothing when it is malformed in any way.
std::optional<Message> parse(std::span<const std::uint8_t> packet);

// Writes one packet with compressed names. Throws Error when a name or field
// does not fit the format (a label over 63 bytes, a name over 255).
std::vector<std::uint8_t> serialize(const Message& message);

// Record data builders.
std::vector<std::uint8_t> txt_rdata(const std::vector<std::pair<std::string, std::string>>& properties);

}  // namespace kestrova::discovery::dns
