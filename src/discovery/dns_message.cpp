/*
 * Encodes and decodes DNS messages in wire form. parse() reads the header counts, then each
 * question and record through a bounds-checked Reader, and returns nullopt for any malformed
 * packet. serialize() writes through a Writer that replaces repeated name suffixes with pointers
 * to earlier ones. Names compare without regard to ASCII case, and Record::same_data compares
 * records by their case-folded, uncompressed data bytes. txt_rdata() builds the data of a TXT
 * record from key/value pairs.
 */
#include "discovery/dns_message.hpp"

#include <map>

#include <fmt/format.h>

#include "error.hpp"

namespace kestrova::discovery::dns {
namespace {

// Only ASCII A to Z fold; every other byte, non-ASCII included, is left unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Reads a packet front to back. Every accessor checks the remaining length
// and reports failure instead of reading past the end.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> packet) : p_(packet) {}

  bool u16(std::uint16_t& out) {
    // Written as a subtraction so it cannot overflow; pos_ never goes past the packet's size.
    if (p_.size() - pos_ < 2) return false;
    // Big-endian: the bytes 0x01 0xBB give 443.
    out = static_cast<std::uint16_t>((p_[pos_] << 8) | p_[pos_ + 1]);
    pos_ += 2;
    return true;
  }
  bool u32(std::uint32_t& out) {
    std::uint16_t hi = 0, lo = 0;
    if (!u16(hi) || !u16(lo)) return false;
    out = (static_cast<std::uint32_t>(hi) << 16) | lo;
    return true;
  }

  // A possibly compressed name. Every compression pointer must point before
  // everything read so far for this name, so the targets strictly decrease:
  // loops and forward references are impossible by construction.
  bool name(Name& out) { return name_at(pos_, out, pos_); }

  // A name starting at `at`; `end` receives where the name ends in the stream
  // (after its first pointer, if it has one).
  bool name_at(std::size_t at, Name& out, std::size_t& end) const {
    out.labels.clear();
    // The first pointer must target an offset before the place where this name began.
    std::size_t lowest = at;
    // Counts the encoded length, the final zero byte included, across labels reached through
    // pointers too, so the kMaxName limit covers the name as it is expanded.
    std::size_t wire = 1;
    bool jumped = false;
    while (true) {
      if (at >= p_.size()) return false;
      const std::uint8_t len = p_[at];
      // The top two bits set mark a pointer whose 14-bit offset is the low six bits of this byte
      // followed by the next byte: 0xC0 0x0C points to offset 12.
      if ((len & 0xC0) == 0xC0) {
        if (at + 1 >= p_.size()) return false;
        const std::size_t target = (static_cast<std::size_t>(len & 0x3F) << 8) | p_[at + 1];
        if (target >= lowest) return false;
        // Only the first pointer fixes where the name ends in the stream; later jumps go through
        // earlier data.
        if (!jumped) end = at + 2;
        jumped = true;
        lowest = target;
        at = target;
        continue;
      }
      if ((len & 0xC0) != 0) return false;  // the 0x40 and 0x80 label types are reserved
      if (len == 0) {
        if (!jumped) end = at + 1;
        return true;
      }
      // The whole label must lie inside the packet; `at` is already below the size, so the
      // subtraction cannot wrap.
      if (p_.size() - at - 1 < len) return false;
      wire += 1 + static_cast<std::size_t>(len);
      if (wire > kMaxName) return false;
      // Label bytes are kept as they are, dots and case included; to_string escapes them only for
      // display.
      out.labels.emplace_back(reinterpret_cast<const char*>(p_.data() + at + 1), len);
      at += 1 + static_cast<std::size_t>(len);
    }
  }

  bool question(Question& q) {
    std::uint16_t cls = 0;
    if (!name(q.name) || !u16(q.qtype) || !u16(cls)) return false;
    // The class's top bit is the mDNS unicast-response flag, so 0x8001 reads as class 1 with a
    // unicast reply asked for.
    q.unicast_response = (cls & kTopBit) != 0;
    q.qclass = cls & static_cast<std::uint16_t>(~kTopBit);
    return true;
  }

  bool record(Record& r) {
    std::uint16_t cls = 0, rdlength = 0;
    if (!name(r.name) || !u16(r.rtype) || !u16(cls) || !u32(r.ttl) || !u16(rdlength)) return false;
    // In a record the same bit is the cache-flush flag.
    r.cache_flush = (cls & kTopBit) != 0;
    r.rclass = cls & static_cast<std::uint16_t>(~kTopBit);
    // The data must fit in what is left; pos_ then skips it all, so the typed decoding below reads
    // from absolute offsets.
    if (p_.size() - pos_ < rdlength) return false;
    const std::size_t start = pos_;
    const std::size_t stop = pos_ + rdlength;
    pos_ = stop;
    switch (r.rtype) {
      case type::PTR: {
        Name target;
        std::size_t end = 0;
        // The embedded name may point back into earlier packet data, but its encoding in the
        // stream must fill the record data exactly.
        if (!name_at(start, target, end) || end != stop) return false;
        r.data = std::move(target);
        return true;
      }
      case type::SRV: {
        // Priority, weight and port take six bytes, and the target name takes at least one.
        if (rdlength < 7) return false;
        Srv srv;
        auto at16 = [&](std::size_t i) { return static_cast<std::uint16_t>((p_[i] << 8) | p_[i + 1]); };
        srv.priority = at16(start);
        srv.weight = at16(start + 2);
        srv.port = at16(start + 4);
        std::size_t end = 0;
        if (!name_at(start + 6, srv.target, end) || end != stop) return false;
        r.data = std::move(srv);
        return true;
      }
      // Addresses keep their raw bytes, but only once the length matches the type; these and every
      // other type are copied below as plain bytes.
      case type::A:
        if (rdlength != 4) return false;
        break;
      case type::AAAA:
        if (rdlength != 16) return false;
        break;
      default:
        break;
    }
    r.data = std::vector<std::uint8_t>(p_.begin() + static_cast<std::ptrdiff_t>(start),
                                       p_.begin() + static_cast<std::ptrdiff_t>(stop));
    return true;
  }

 private:
  std::span<const std::uint8_t> p_;
  std::size_t pos_ = 0;
};

// Runs before any name is written; an empty label would be written as a zero byte and so end the
// name early.
void check_name(const Name& name) {
  for (const auto& label : name.labels) {
    if (label.empty()) throw Error(fmt::format("empty label in {}", name.to_string()));
    if (label.size() > kMaxLabel) throw Error(fmt::format("label longer than 63 bytes: {}", label));
  }
  if (name.wire_length() > kMaxName) throw Error(fmt::format("name longer than 255 bytes: {}", name.to_string()));
}

// Writes a packet, remembering where each name suffix was written so later
// names can point back to it.
class Writer {
 public:
  void u16(std::uint16_t v) {
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
    out_.push_back(static_cast<std::uint8_t>(v & 0xFF));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v >> 16));
    u16(static_cast<std::uint16_t>(v & 0xFFFF));
  }
  void bytes(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }

  // With compress false, every label is written in full and no offsets are recorded.
  void name(const Name& n, bool compress = true) {
    check_name(n);
    for (std::size_t i = 0; i < n.labels.size(); ++i) {
      // The key is the case-folded suffix from label i onward, so "Foo.local" and "foo.local"
      // share one entry.
      const std::string key = suffix_key(n, i);
      if (compress) {
        if (auto found = offsets_.find(key); found != offsets_.end()) {
          // A match ends the name with a pointer, so no zero byte follows; only offsets below
          // 0x3FFF are stored, so each one fits the pointer's 14 bits.
          u16(static_cast<std::uint16_t>(0xC000 | found->second));
          return;
        }
        if (out_.size() < 0x3FFF) offsets_.emplace(key, out_.size());
      }
      out_.push_back(static_cast<std::uint8_t>(n.labels[i].size()));
      out_.insert(out_.end(), n.labels[i].begin(), n.labels[i].end());
    }
    out_.push_back(0);
  }

  void record(const Record& r) {
    name(r.name);
    u16(r.rtype);
    u16(static_cast<std::uint16_t>(r.rclass | (r.cache_flush ? kTopBit : 0)));
    u32(r.ttl);
    // The data length is known only once the data is written, so a zero placeholder is patched
    // afterwards.
    const std::size_t length_at = out_.size();
    u16(0);
    if (const auto* target = std::get_if<Name>(&r.data)) {
      // Names in PTR and SRV data are compressed as well, against everything written earlier in
      // the packet.
      name(*target);
    } else if (const auto* srv = std::get_if<Srv>(&r.data)) {
      u16(srv->priority);
      u16(srv->weight);
      u16(srv->port);
      name(srv->target);
    } else {
      bytes(std::get<std::vector<std::uint8_t>>(r.data));
    }
    // The two bytes of the placeholder are not part of the data.
    const std::size_t length = out_.size() - length_at - 2;
    if (length > 0xFFFF) throw Error("record data longer than 65535 bytes");
    out_[length_at] = static_cast<std::uint8_t>(length >> 8);
    out_[length_at + 1] = static_cast<std::uint8_t>(length & 0xFF);
  }

  std::vector<std::uint8_t> take() { return std::move(out_); }

 private:
  // Each label carries its length byte, so "a.bc" and "ab.c" get different keys.
  static std::string suffix_key(const Name& n, std::size_t from) {
    std::string key;
    for (std::size_t i = from; i < n.labels.size(); ++i) {
      key.push_back(static_cast<char>(n.labels[i].size()));
      for (char c : n.labels[i]) key.push_back(ascii_lower(c));
    }
    return key;
  }

  std::vector<std::uint8_t> out_;
  std::map<std::string, std::size_t> offsets_;
};

}  // namespace

// There are no escapes: a trailing dot adds no label, so "local." and "local" both give one label,
// while "a..b" gives an empty middle label, which check_name refuses when it is written.
Name Name::parse_dotted(std::string_view dotted) {
  Name n;
  while (!dotted.empty()) {
    const auto dot = dotted.find('.');
    n.labels.emplace_back(dotted.substr(0, dot));
    if (dot == std::string_view::npos) break;
    dotted.remove_prefix(dot + 1);
  }
  return n;
}

// Dots and backslashes inside a label get a backslash before them, and each label ends with a dot;
// a name with no labels prints as ".".
std::string Name::to_string() const {
  std::string out;
  for (const auto& label : labels) {
    for (char c : label) {
      if (c == '.' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
    out.push_back('.');
  }
  return out.empty() ? "." : out;
}

// One length byte per label plus the final zero: "host.local" is 1+4+1+5+1 = 12.
std::size_t Name::wire_length() const {
  std::size_t total = 1;
  for (const auto& label : labels) total += 1 + label.size();
  return total;
}

bool Name::operator==(const Name& other) const {
  if (labels.size() != other.labels.size()) return false;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (!equal_ignoring_case(labels[i], other.labels[i])) return false;
  }
  return true;
}

Name Name::with_prefix(std::string label) const {
  Name n;
  n.labels.reserve(labels.size() + 1);
  n.labels.push_back(std::move(label));
  n.labels.insert(n.labels.end(), labels.begin(), labels.end());
  return n;
}

// The owner name compares through operator==, without regard to case; the TTL and the cache-flush
// bit play no part.
bool Record::same_data(const Record& other) const {
  return rtype == other.rtype && rclass == other.rclass && name == other.name &&
         rdata_bytes() == other.rdata_bytes();
}

// Written uncompressed, so the bytes do not depend on where the record sits in a packet.
std::vector<std::uint8_t> Record::rdata_bytes() const {
  // Names inside the data compare without regard to case, like the owner name.
  auto lowered = [](const Name& n) {
    Name low = n;
    for (auto& label : low.labels) {
      for (char& c : label) c = ascii_lower(c);
    }
    return low;
  };
  Writer w;
  if (const auto* target = std::get_if<Name>(&data)) {
    w.name(lowered(*target), false);
  } else if (const auto* srv = std::get_if<Srv>(&data)) {
    w.u16(srv->priority);
    w.u16(srv->weight);
    w.u16(srv->port);
    w.name(lowered(srv->target), false);
  } else {
    w.bytes(std::get<std::vector<std::uint8_t>>(data));
  }
  return w.take();
}

std::optional<Message> parse(std::span<const std::uint8_t> packet) {
  if (packet.size() > kMaxPacket) return std::nullopt;
  Reader r(packet);
  Message m;
  // Question, answer, authority and additional counts, in header order.
  std::uint16_t counts[4] = {};
  if (!r.u16(m.id) || !r.u16(m.flags)) return std::nullopt;
  for (auto& count : counts) {
    if (!r.u16(count)) return std::nullopt;
  }
  // The counts come from the packet, so a large claimed count over truncated data ends at the
  // first failed read, and a failed allocation also ends in nullopt.
  try {
    for (std::uint16_t i = 0; i < counts[0]; ++i) {
      if (!r.question(m.questions.emplace_back())) return std::nullopt;
    }
    std::vector<Record>* sections[3] = {&m.answers, &m.authorities, &m.additionals};
    for (int s = 0; s < 3; ++s) {
      for (std::uint16_t i = 0; i < counts[s + 1]; ++i) {
        if (!r.record(sections[s]->emplace_back())) return std::nullopt;
      }
    }
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  return m;
}

std::vector<std::uint8_t> serialize(const Message& message) {
  auto count = [](std::size_t n) {
    // Each count field has 16 bits, so a larger section cannot be encoded.
    if (n > 0xFFFF) throw Error("too many entries for one packet");
    return static_cast<std::uint16_t>(n);
  };
  Writer w;
  w.u16(message.id);
  w.u16(message.flags);
  w.u16(count(message.questions.size()));
  w.u16(count(message.answers.size()));
  w.u16(count(message.authorities.size()));
  w.u16(count(message.additionals.size()));
  for (const auto& q : message.questions) {
    w.name(q.name);
    w.u16(q.qtype);
    w.u16(static_cast<std::uint16_t>(q.qclass | (q.unicast_response ? kTopBit : 0)));
  }
  // Records share the Writer that wrote the questions, so their names compress against question
  // names too.
  for (const auto* section : {&message.answers, &message.authorities, &message.additionals}) {
    for (const auto& rec : *section) w.record(rec);
  }
  return w.take();
}

std::vector<std::uint8_t> txt_rdata(const std::vector<std::pair<std::string, std::string>>& properties) {
  std::vector<std::uint8_t> out;
  for (const auto& [key, value] : properties) {
    // An empty key, or a key holding '=', would make the key=value entry ambiguous.
    if (key.empty() || key.find('=') != std::string::npos) throw Error(fmt::format("bad TXT key: \"{}\"", key));
    const std::string entry = key + "=" + value;
    // Each entry has a single length byte in front of it, hence the 255 limit; "id=" followed by a
    // 36-character UUID takes 39 bytes.
    if (entry.size() > 255) throw Error(fmt::format("TXT entry longer than 255 bytes: {}", key));
    out.push_back(static_cast<std::uint8_t>(entry.size()));
    out.insert(out.end(), entry.begin(), entry.end());
  }
  // An empty TXT record still holds one empty string.
  if (out.empty()) out.push_back(0);
  return out;
}

}  // namespace kestrova::discovery::dns
