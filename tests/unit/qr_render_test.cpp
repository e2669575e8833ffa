/*
 * Tests the text forms built from a QR symbol: the pairing URL with its percent-encoded name, the
 * terminal drawing that packs two module rows into each line of block characters, the SVG for the
 * pairing page, and the startup banner that embeds the terminal drawing. Most expected values are
 * built with the same public helpers (encode, terminal_qr, pairing_url), so these tests pin down
 * layout and composition rather than the module pattern. split_lines and repeat build the expected
 * text line by line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "banner.hpp"
#include "pairing_page/qr_svg.hpp"
#include "qr.hpp"
#include "qr/symbol.hpp"

namespace kestrova {
namespace {

// Only the name is percent-encoded, byte by byte with uppercase hex (é becomes %C3%A9, a space
// %20). The characters ~ _ . - pass through. An empty name still leaves "name=" in place. Host,
// port and pin are inserted as given.
TEST(PairingUrl, EncodesTheNameAndInsertsTheRest) {
  struct Case {
    const char* host;
    unsigned port;
    const char* name;
    const char* pin;
    const char* url;
  };
  const Case cases[] = {
      {"192.168.1.5", 1978, "Ann's PC", "0427",
       "palavine://pair?v=1&host=192.168.1.5&port=1978&name=Ann%27s%20PC&pin=0427"},
      {"127.0.0.1", 2000, "Caf\xC3\xA9", "9999", "palavine://pair?v=1&host=127.0.0.1&port=2000&name=Caf%C3%A9&pin=9999"},
      {"10.0.0.2", 1978, "a~b_c.d-e", "1234", "palavine://pair?v=1&host=10.0.0.2&port=1978&name=a~b_c.d-e&pin=1234"},
      {"10.0.0.2", 1978, "", "1234", "palavine://pair?v=1&host=10.0.0.2&port=1978&name=&pin=1234"},
      {"10.0.0.2", 65535, "x&y=z?/#+%", "1234",
       "palavine://pair?v=1&host=10.0.0.2&port=65535&name=x%26y%3Dz%3F%2F%23%2B%25&pin=1234"},
  };
  for (const auto& c : cases) EXPECT_EQ(qr::pairing_url(c.host, c.port, c.name, c.pin), c.url);
  // Every byte outside the kept set becomes two uppercase hex digits, including 0x7F and the high
  // byte 0xFF.
  EXPECT_EQ(qr::url_encode(std::string("\x01\x7F\xFF", 3)), "%01%7F%FF");
}

// Always pushes the part after the last '\n', so an empty text gives one empty line and a text
// ending in '\n' gives a trailing empty string. terminal_qr has no final line feed, so its last
// row is kept.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

// Returns an empty string when n is zero or negative.
std::string repeat(const char* glyph, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += glyph;
  return out;
}

// A version-1 code: 29 module rows (21 + quiet zone) in 15 lines of 29
// cells; the quiet zone rows draw as full and upper-half blocks.
TEST(TerminalQr, VersionOneLayout) {
  const std::string drawing = qr::terminal_qr("1978");
  ASSERT_EQ(qr::encode("1978").version(), 1);
  // There is no trailing line feed; the banner adds its own after each line.
  EXPECT_FALSE(drawing.ends_with("\n"));
  const auto lines = split_lines(drawing);
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[0], repeat("\u2588", 29));
  EXPECT_EQ(lines[1], repeat("\u2588", 29));
  EXPECT_EQ(lines[14], repeat("\u2580", 29));
  // Line 2 holds rows 4 and 5: the top edge of the finder (dark, dark below)
  // and the quiet zone beside it: full blocks, then spaces, then a lower
  // half block where the finder's ring turns light under a dark row.
  EXPECT_TRUE(lines[2].starts_with(repeat("\u2588", 4) + repeat(" ", 1) + repeat("\u2584", 5) + " "));
}

// The side is 261, which is 29 modules at 9 px each. Each dark module, in row-major order, becomes
// one closed square subpath inside a single path element, on top of a white background rectangle.
TEST(QrSvg, ExactTextOfAVersionOneCode) {
  const std::string text = "1978";
  const qr::Symbol symbol = qr::encode(text);
  ASSERT_EQ(symbol.size(), 21);
  std::string expected =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"261\" height=\"261\" "
      "viewBox=\"0 0 261 261\" shape-rendering=\"crispEdges\">"
      "<rect x=\"0\" y=\"0\" width=\"261\" height=\"261\" fill=\"#ffffff\"/>"
      "<path fill=\"#171514\" d=\"";
  for (int y = 0; y < 21; ++y) {
    for (int x = 0; x < 21; ++x) {
      if (!symbol.dark(x, y)) continue;
      // The four quiet modules at 9 px give the 36 px offset: column 0 starts at 36 and column 20
      // at 216.
      const std::string px = std::to_string(36 + 9 * x);
      const std::string py = std::to_string(36 + 9 * y);
      expected += "M" + px + " " + py + "h9v9H" + px + "V" + py;
    }
  }
  expected += "\"/></svg>";
  const std::string svg = pairing_page::qr_svg(text);
  EXPECT_EQ(svg, expected);
  EXPECT_TRUE(svg.find("d=\"M36 36h9v9H36V36M45 36h9v9H45V36") != std::string::npos);  // the finder's top edge
  // qr_svg_for must produce exactly the same text for the same input.
  EXPECT_EQ(pairing_page::qr_svg_for(text), svg);
}

// The scale is the smallest whole number of pixels per module that makes the side at least 260.
// For 29 modules, 8 px gives 232, too small, so 9 px gives 261. For 185 modules, 2 px gives 370.
TEST(QrSvg, SideIsAtLeast260) {
  struct Case {
    std::size_t length;
    int side;
  };
  // 14 bytes: version 1, 29 x 9; 15: version 2, 33 x 8 = 264; 2331: version
  // 40, 185 x 2 = 370.
  for (const Case& c : {Case{14, 261}, Case{15, 264}, Case{2331, 370}}) {
    const std::string svg = pairing_page::qr_svg(std::string(c.length, 'k'));
    const std::string size = std::to_string(c.side);
    EXPECT_TRUE(svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + size +
                                "\" height=\"" + size + "\""))
        << c.length;
  }
}

TEST(Banner, WholeText) {
  // The fifth value turns on the dry-run note and the sixth names the input method; nullopt means
  // permission is still pending.
  server::BannerValues values{"Study PC", 1978, "0427", "192.168.1.5", false, "SendInput"};
  const std::string qr = qr::terminal_qr(qr::pairing_url("192.168.1.5", 1978, "Study PC", "0427"));
  std::string expected =
      "\n"
      "  Kestrova \u00B7 server v0.1.0\n"
      "  Study PC, ws://192.168.1.5:1978\n"
      "\n"
      "  Input goes through:  SendInput\n"
      "\n"
      "  Pairing PIN:  0427\n"
      "  Pairing page: http://127.0.0.1:1979/\n"
      "\n";
  // Each drawing line is indented by two spaces and ended with a line feed, and one blank line
  // closes the banner.
  for (const auto& line : split_lines(qr)) expected += "  " + line + "\n";
  expected += "\n";
  EXPECT_EQ(server::pairing_banner_text(values), expected);

  const auto pieces = server::pairing_banner_pieces(values);
  // Nine pieces come before the code (indices 0 to 8), then one piece per drawing line, then the
  // closing blank line, which makes 10 plus the line count.
  EXPECT_EQ(pieces.size(), 10 + split_lines(qr).size());
  EXPECT_EQ(pieces[2], "  Study PC, ws://192.168.1.5:1978\n");
}

TEST(Banner, DryRunWaitingInputAndNoLanAddress) {
  server::BannerValues values{"Ann's PC", 2000, "9999", "127.0.0.1", true, std::nullopt};
  const auto pieces = server::pairing_banner_pieces(values);
  EXPECT_EQ(pieces[2], "  Ann's PC, ws://127.0.0.1:2000  [dry-run: input is counted, not injected]\n");
  EXPECT_EQ(pieces[4], "  Input:  still asking this desktop for permission, look for a dialog\n");
  EXPECT_EQ(pieces[6], "  Pairing PIN:  9999\n");
  // The pairing page port is the server port plus one: 1978 gives 1979 and 2000 gives 2001.
  EXPECT_EQ(pieces[7], "  Pairing page: http://127.0.0.1:2001/\n");
  // The code on the banner carries the loopback host.
  const std::string expected_first_qr_line =
      "  " + split_lines(qr::terminal_qr("palavine://pair?v=1&host=127.0.0.1&port=2000&name=Ann%27s%20PC&pin=9999"))[0] +
      "\n";
  EXPECT_EQ(pieces[9], expected_first_qr_line);
}

}  // namespace
}  // namespace kestrova
