/*
 * Converts outside text for the page's HTML, its script strings and URL-encoded forms, and reads
 * form fields back. JavaScript escaping walks code points; the others work on bytes.
 */
#include "pairing_page/escape.hpp"

#include <fmt/format.h>

#include "utf8.hpp"

namespace kestrova::pairing_page {
namespace {

// Takes char32_t so it serves both decoded code points and bytes widened from unsigned char.
bool is_ascii_alnum(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9'); }

// Returns -1 for any non-hex character, which callers test with >= 0.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Works byte by byte; UTF-8 multi-byte sequences pass unchanged because none of their bytes
  // equal these ASCII characters.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string js_string_body(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = utf8::next(text, pos);
    if (is_ascii_alnum(c) || c == U' ') {
      out += static_cast<char>(c);
    } else if (c <= 0xFFFF) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    } else {
      const char32_t v = c - 0x10000;
      out += fmt::format("\\u{:04x}\\u{:04x}", static_cast<unsigned>(0xD800 + (v >> 10)),
                         static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
    }
  }
  return out;
}

std::string url_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The unsigned cast keeps bytes of 0x80 and above at two hex digits, so "é" (C3 A9) becomes
    // "%C3%A9".
    const auto byte = static_cast<unsigned char>(c);
    if (is_ascii_alnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += fmt::format("%{:02X}", byte);
    }
  }
  return out;
}

std::string form_decode(std::string_view value) {
  std::string bytes;
  bytes.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < value.size() && hex_value(value[i + 1]) >= 0 && hex_value(value[i + 2]) >= 0) {
      // "%2B" decodes to "+", while a literal "+" became a space above. Decoded bytes may form
      // invalid UTF-8, which the final sanitizing replaces.
      bytes += static_cast<char>(hex_value(value[i + 1]) * 16 + hex_value(value[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  return utf8::sanitized(bytes);
}

// Splits on "&" and compares the text before "=" exactly (case kept, not decoded). A bare "id"
// piece yields an empty string. For example, "a=1&id=x%20y" with name "id" gives "x y".
std::optional<std::string> form_field(std::string_view body, std::string_view name) {
  while (true) {
    const auto amp = body.find('&');
    const std::string_view piece = body.substr(0, amp);
    const auto eq = piece.find('=');
    if (piece.substr(0, eq) == name)
      return eq == std::string_view::npos ? std::string() : form_decode(piece.substr(eq + 1));
    if (amp == std::string_view::npos) return std::nullopt;
    body.remove_prefix(amp + 1);
  }
}

}  // namespace kestrova::pairing_page
