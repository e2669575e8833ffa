// Our QR codes, in both renderings, read back by an independent decoder
// (zbarimg) and compared in size with an independent encoder (qrencode).

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "banner.hpp"
#include "error.hpp"
#include "pairing_page/qr_svg.hpp"
#include "qr.hpp"
#include "qr/symbol.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// A picture as rows of dark (true) and light (false) pixels.
using Picture = std::vector<std::vector<bool>>;

class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() / ("qr-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path file(const std::string& name) const { return path_ / name; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

std::string run(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw Error("popen failed: " + command);
  std::string out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = ::pclose(pipe);
  if (status != 0) throw Error("`" + command + "` exited with status " + std::to_string(status) + ": " + out);
  return out;
}

// Writes the picture as a binary PGM, each pixel scaled up, and lets
// zbarimg read it; returns the decoded text exactly (zbarimg adds one "\n").
std::string decode(const Picture& picture, int scale) {
  TempDir dir;
  const fs::path image = dir.file("code.pgm");
  {
    std::ofstream out(image, std::ios::binary);
    const auto height = picture.size() * static_cast<std::size_t>(scale);
    const auto width = picture.front().size() * static_cast<std::size_t>(scale);
    out << "P5\n" << width << " " << height << "\n255\n";
    for (const auto& row : picture) {
      std::string line;
      for (bool dark : row) line.append(static_cast<std::size_t>(scale), dark ? '\0' : '\xFF');
      for (int i = 0; i < scale; ++i) out << line;
    }
  }
  std::string text = run("zbarimg -q --raw --nodbus " + image.string());
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The console drawing turned back into module rows: a filled half is a
// light module.
Picture picture_from_terminal(const std::string& drawing) {
  Picture rows;
  std::istringstream lines(drawing);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<bool> upper;
    std::vector<bool> lower;
    for (std::size_t i = 0; i < line.size();) {
      if (line[i] == ' ') {
        upper.push_back(true);
        lower.push_back(true);
        ++i;
        continue;
      }
      const std::string glyph = line.substr(i, 3);
      i += 3;
      if (glyph == "\u2588") {
        upper.push_back(false);
        lower.push_back(false);
      } else if (glyph == "\u2580") {
        upper.push_back(false);
        lower.push_back(true);
      } else if (glyph == "\u2584") {
        upper.push_back(true);
        lower.push_back(false);
      } else {
        ADD_FAILURE() << "unexpected glyph in the console drawing";
        return {};
      }
    }
    rows.push_back(upper);
    rows.push_back(lower);
  }
  rows.pop_back();  // the last line's lower halves are not a module row
  return rows;
}

// Reads a decimal number at `pos` and moves past it.
int read_number(const std::string& text, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
  if (pos == start) throw Error("expected a number at " + std::to_string(start));
  return std::stoi(text.substr(start, pos - start));
}

void expect_char(const std::string& text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) throw Error(std::string("expected '") + c + "' at " + std::to_string(pos));
  ++pos;
}

// Paints the SVG: a white square with the path's unit squares in dark. The
// text must be exactly the header, the path and the end tag, and every path
// command must have the shape "M{x} {y}h{u}v{u}H{x}V{y}".
Picture picture_from_svg(const std::string& svg, int* unit_out = nullptr) {
  const std::string lead = "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"";
  if (!svg.starts_with(lead)) throw Error("unexpected start: " + svg.substr(0, 100));
  std::size_t pos = lead.size();
  const int side = read_number(svg, pos);
  const std::string header = fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"{0}\" height=\"{0}\" "
      "viewBox=\"0 0 {0} {0}\" shape-rendering=\"crispEdges\">"
      "<rect x=\"0\" y=\"0\" width=\"{0}\" height=\"{0}\" fill=\"#ffffff\"/>"
      "<path fill=\"#171514\" d=\"",
      side);
  const std::string tail = "\"/></svg>";
  if (!svg.starts_with(header) || !svg.ends_with(tail)) throw Error("unexpected header or end: " + svg.substr(0, 300));
  const std::string path = svg.substr(header.size(), svg.size() - header.size() - tail.size());

  Picture picture(static_cast<std::size_t>(side), std::vector<bool>(static_cast<std::size_t>(side), false));
  int unit = 0;
  for (pos = 0; pos < path.size();) {
    expect_char(path, pos, 'M');
    const int x = read_number(path, pos);
    expect_char(path, pos, ' ');
    const int y = read_number(path, pos);
    expect_char(path, pos, 'h');
    unit = read_number(path, pos);
    expect_char(path, pos, 'v');
    EXPECT_EQ(read_number(path, pos), unit);
    expect_char(path, pos, 'H');
    EXPECT_EQ(read_number(path, pos), x);
    expect_char(path, pos, 'V');
    EXPECT_EQ(read_number(path, pos), y);
    for (int dy = 0; dy < unit; ++dy) {
      for (int dx = 0; dx < unit; ++dx) {
        picture.at(static_cast<std::size_t>(y + dy)).at(static_cast<std::size_t>(x + dx)) = true;
      }
    }
  }
  if (unit_out != nullptr) *unit_out = unit;
  return picture;
}

// The number of modules per side that qrencode picks at level M.
int qrencode_modules(const std::string& text) {
  TempDir dir;
  const fs::path input = dir.file("text");
  std::ofstream(input, std::ios::binary) << text;
  const std::string drawing = run("qrencode -l M -m 0 -t ASCII -r " + input.string() + " -o -");
  int rows = 0;
  for (char c : drawing) rows += c == '\n';
  return rows;
}

std::string digits(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>('0' + (i * 7 + 3) % 10));
  return out;
}

std::vector<std::string> sample_texts() {
  return {
      "1",
      digits(34),  // the most digits in version 1
      digits(35),
      "HELLO WORLD $%*+-./:",
      "hello, world",
      std::string(14, 'k'),  // the most bytes in version 1
      std::string(15, 'k'),
      "Caf\xC3\xA9 \xE2\x80\x93 \xE6\x9D\xB1\xE4\xBA\xAC \xE2\x9C\x93",
      "abc12345678901234def ABCDEF0123456789012 xyz",
      qr::pairing_url("192.168.1.5", 1978, "Ann's PC", "4821"),
      qr::pairing_url("10.20.30.40", 65535, "Caf\xC3\xA9 \xE2\x80\x94 Study", "0007"),
      std::string(122, 'k'),  // the most bytes in version 6 (no version information yet)
      std::string(123, 'k'),  // version 7: version information appears
      "https://example.com/" + std::string(213 - 20, 'p'),  // the edge of version 10
      digits(1000) + "MIXED:" + std::string(200, 'z'),
  };
}

TEST(QrDecode, ConsoleDrawingScansBackToTheText) {
  for (const auto& text : sample_texts()) {
    const Picture picture = picture_from_terminal(qr::terminal_qr(text));
    ASSERT_FALSE(picture.empty());
    const std::size_t modules = static_cast<std::size_t>(qr::encode(text).size()) + 8;
    EXPECT_EQ(picture.size(), modules);
    EXPECT_EQ(picture.front().size(), modules);
    EXPECT_EQ(decode(picture, 4), text) << text.substr(0, 80);
  }
}

TEST(QrDecode, SvgScansBackToTheText) {
  for (const auto& text : sample_texts()) {
    int unit = 0;
    const Picture picture = picture_from_svg(pairing_page::qr_svg(text), &unit);
    ASSERT_FALSE(picture.empty());
    const int modules = qr::encode(text).size() + 8;
    EXPECT_EQ(unit, std::max(1, (260 + modules - 1) / modules));
    EXPECT_EQ(static_cast<int>(picture.size()), modules * unit);
    EXPECT_EQ(decode(picture, unit >= 3 ? 1 : 2), text) << text.substr(0, 80);
  }
}

TEST(QrDecode, LargestVersionScansBack) {
  const std::string text = std::string(2200, 'q') + digits(250);
  const qr::Symbol symbol = qr::encode(text);
  EXPECT_EQ(symbol.version(), 40);
  EXPECT_EQ(decode(picture_from_terminal(qr::terminal_qr(text)), 3), text);
}

TEST(QrDecode, NeverALargerVersionThanQrencode) {
  std::vector<std::string> texts = sample_texts();
  for (std::size_t n : {40u, 41u, 77u, 78u, 154u, 155u, 213u, 214u, 910u, 911u}) texts.push_back(std::string(n, 'a'));
  for (std::size_t n : {63u, 64u, 101u, 102u, 202u, 203u, 652u, 653u}) texts.push_back(digits(n));
  for (const auto& text : texts) {
    EXPECT_LE(qr::encode(text).size(), qrencode_modules(text)) << text.substr(0, 80);
  }
}

TEST(QrDecode, TooLongTextFailsCleanly) {
  const std::string text(5000, 'x');
  EXPECT_THROW(qr::terminal_qr(text), Error);
  EXPECT_EQ(pairing_page::qr_svg(text), "<p>could not build the code</p>");
  EXPECT_EQ(pairing_page::qr_svg_for(text), "<p>could not build the code</p>");
  // The banner goes on without the code: the blank line after the pairing
  // page's address is followed directly by the closing blank line.
  server::BannerValues values{std::string(5000, 'n'), 1978, "1234", "192.168.1.5", false, "SendInput"};
  const std::string banner = server::pairing_banner_text(values);
  EXPECT_TRUE(banner.ends_with("  Pairing page: http://127.0.0.1:1979/\n\n\n")) << banner.substr(banner.size() - 80);
}

}  // namespace
}  // namespace kestrova
