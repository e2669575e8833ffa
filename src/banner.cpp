/*
 * Builds the start-up banner as a list of text pieces: a header with the name, address and dry-run
 * note, the input path or a hint to look for a permission dialog, the PIN, the local pairing page,
 * and the pairing URL drawn as a terminal QR code. pairing_banner_text concatenates the same
 * pieces into one string.
 */
#include "banner.hpp"

#include <string_view>

#include <fmt/format.h>

#include "qr.hpp"

namespace kestrova::server {
namespace {

// The QR code's lines, or none when the URL cannot be encoded (the banner is
// still worth printing without it).
std::vector<std::string> qr_lines(const std::string& url) {
  std::string drawing;
  try {
    drawing = qr::terminal_qr(url);
  } catch (...) {
    return {};
  }
  std::vector<std::string> lines;
  std::string_view rest = drawing;
  // Splits the drawing on '\n' and strips a trailing '\r' from each line, so a CRLF drawing yields
  // the same lines; a final newline adds no empty line because the loop stops once nothing
  // remains.
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return lines;
}

}  // namespace

std::vector<std::string> pairing_banner_pieces(const BannerValues& v) {
  const std::string url = qr::pairing_url(v.host, v.port, v.name, v.pin);
  std::vector<std::string> pieces;
  pieces.emplace_back("\n");
  pieces.emplace_back("  Kestrova \u00B7 server v0.1.0\n");
  pieces.push_back(fmt::format("  {}, ws://{}:{}{}\n", v.name, v.host, v.port,
                               v.dry_run ? "  [dry-run: input is counted, not injected]" : ""));
  pieces.emplace_back("\n");
  pieces.push_back(v.input_path ? fmt::format("  Input goes through:  {}\n", *v.input_path)
                                : std::string("  Input:  still asking this desktop for permission, look for a dialog\n"));
  pieces.emplace_back("\n");
  pieces.push_back(fmt::format("  Pairing PIN:  {}\n", v.pin));
  // The pairing page is shown one port above the WebSocket port, e.g. 1978 gives 1979.
  pieces.push_back(fmt::format("  Pairing page: http://127.0.0.1:{}/\n", static_cast<unsigned>(v.port) + 1));
  pieces.emplace_back("\n");
  // Each QR line gets the same two-space indent as the text above; an empty list simply leaves the
  // banner without a code.
  for (const auto& line : qr_lines(url)) pieces.push_back(fmt::format("  {}\n", line));
  pieces.emplace_back("\n");
  return pieces;
}

std::string pairing_banner_text(const BannerValues& values) {
  std::string text;
  for (const auto& piece : pairing_banner_pieces(values)) text += piece;
  return text;
}

}  // namespace kestrova::server
