// Pure rules of the server: who may connect, which upgrades are refused, how
// pointer records are read, what the welcome advertises, clipboard wire form.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "error.hpp"
#include "server/clip_wire.hpp"
#include "server/peer_allowed.hpp"
#include "server/pointer_records.hpp"
#include "server/welcome.hpp"

namespace kestrova::server {
namespace {

// Allowed are private IPv4 (10/8, 172.16/12, 192.168/16), link-local 169.254/16 and loopback. For
// IPv6, fe80::/10 (up to febf), fc00::/7 and ::1 are allowed, and IPv4-mapped addresses go by
// their IPv4 part. Refused are 100.64/10, public, unspecified and multicast addresses, fec0:: and
// IPv4-compatible ::a.b.c.d.
TEST(PeerAllowed, LocalNetworksOnly) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"192.168.1.20", true},  {"10.1.2.3", true},      {"172.31.0.9", true},      {"172.16.0.1", true},
      {"169.254.3.4", true},   {"127.0.0.1", true},     {"fe80::1", true},         {"febf::1", true},
      {"fd12::5", true},       {"fc00::1", true},       {"::1", true},             {"::ffff:192.168.0.7", true},
      {"172.32.0.1", false},   {"172.15.255.255", false}, {"100.64.1.1", false},   {"8.8.8.8", false},
      {"0.0.0.0", false},      {"2001:db8::1", false},  {"::ffff:8.8.8.8", false}, {"::", false},
      {"ff02::1", false},      {"fec0::1", false},      {"::192.168.0.7", false},  {"224.0.0.251", false},
  };
  for (const auto& [text, allowed] : cases) {
    EXPECT_EQ(peer_allowed(boost::asio::ip::make_address(text)), allowed) << text;
  }
}

// A missing Origin is accepted. Otherwise the origin's host must equal the Host header's host as a
// whole, ignoring case and both ports, so a longer name that starts with the same address fails.
// The literal "null" and an empty Host are refused.
TEST(OriginAllowed, SameHostOnlyIgnoringCaseAndPorts) {
  struct Case {
    std::optional<std::string_view> origin;
    std::string_view host;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "192.168.1.5:1978", true},
      {"http://192.168.1.5", "192.168.1.5:1978", true},
      {"https://LocalHost:8443", "localhost:1978", true},
      {"http://[::1]:9", "[::1]:1978", true},
      {"http://evil.example", "127.0.0.1:1978", false},
      {"http://127.0.0.1.evil.example", "127.0.0.1:1978", false},
      {"null", "127.0.0.1:1978", false},
      {"http://127.0.0.1", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(origin_allowed(c.origin, c.host), c.allowed) << c.origin.value_or("(none)") << " vs " << c.host;
  }
}

TEST(PointerRecords, TwelveBytesGiveAMoveAndAScroll) {
  // Records are five bytes each: a kind byte, then dx and dy as little-endian signed 16-bit
  // values. Here 01 0a00 fbff is a move of (10, -5) and 02 0000 0300 is a scroll of (0, 3). The
  // trailing two bytes do not make a full record and yield nothing.
  const std::string frame("\x01\x0a\x00\xfb\xff\x02\x00\x00\x03\x00\x01\x02", 12);
  std::vector<input::InputCmd> seen;
  for_each_pointer_record(frame, [&](input::InputCmd c) { seen.push_back(std::move(c)); });
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(input::debug_form(seen[0]), "MoveRel { dx: 10, dy: -5 }");
  EXPECT_EQ(input::debug_form(seen[1]), "Scroll { dx: 0, dy: 3 }");
}

TEST(PointerRecords, UnknownKindIsSkippedWithoutDisturbingTheNext) {
  // Kind 7 is unknown but still consumes its five bytes. The next record then reads 0x8000 as
  // -32768 and 0x7fff as 32767, the two ends of the range.
  const std::string frame("\x07\x01\x00\x01\x00\x01\x00\x80\xff\x7f", 10);
  std::vector<std::string> seen;
  for_each_pointer_record(frame, [&](const input::InputCmd& c) { seen.push_back(input::debug_form(c)); });
  EXPECT_EQ(seen, std::vector<std::string>{"MoveRel { dx: -32768, dy: 32767 }"});
}

TEST(WelcomeCaps, OrderAndOptionalEntries) {
  // Seven entries are always present in this order. The first flag appends "screen" and "screen2",
  // the second appends "macro_shell", and their order is fixed.
  const std::vector<std::string> base{"input", "media", "power", "focus", "macros", "apps", "clipboard"};
  EXPECT_EQ(welcome_caps(false, false), base);
  auto all = base;
  all.insert(all.end(), {"screen", "screen2", "macro_shell"});
  EXPECT_EQ(welcome_caps(true, true), all);
  auto shell = base;
  shell.emplace_back("macro_shell");
  EXPECT_EQ(welcome_caps(false, true), shell);
}

TEST(ClipWire, LenientBase64) {
  // The PNG signature with a line feed after the eighth character.
  EXPECT_EQ(decode_base64("iVBORw0K\nGgo="), (std::vector<std::uint8_t>{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}));
  try {
    decode_base64("ab-c");
    FAIL() << "accepted '-'";
  } catch (const Error& e) {
    EXPECT_EQ(e.full(), "invalid base64");
  }
  const std::vector<std::uint8_t> bytes{0, 1, 2, 250, 251};
  // The encoder uses the standard alphabet with padding: 00 01 02 encodes to "AEC" preceded by
  // "A", giving "AAEC", and fa fb encodes to "+vs=".
  EXPECT_EQ(encode_base64(bytes), "AAEC+vs=");
  EXPECT_EQ(decode_base64(encode_base64(bytes)), bytes);
}

TEST(ClipWire, MessageCarriesTextImageAndConcealed) {
  clipboard::Clip clip;
  clip.text = "hi";
  clip.png = std::vector<std::uint8_t>{1, 2, 3};
  clip.concealed = true;
  const auto msg = clipboard_msg(clip);
  EXPECT_EQ(msg.text, "hi");
  EXPECT_EQ(msg.png_base64, "AQID");
  EXPECT_TRUE(msg.concealed);
  // A clip without PNG data produces no png_base64 field at all, not an empty string.
  EXPECT_FALSE(clipboard_msg({}).png_base64.has_value());
}

}  // namespace
}  // namespace kestrova::server
