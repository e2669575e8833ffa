#pragma once
// Turning outside text (phone names, the computer's name, device ids) into
// text that is safe in the page's HTML, inside its inline script, and in a
// URL-encoded form — and reading a form field back out.

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::pairing_page {

// & < > " ' as entities (ampersands first, so no entity is escaped twice).
std::string html_escape(std::string_view text);

// The body of a single-quoted JavaScript string: every character other than
// an ASCII letter, digit or space as a \uXXXX escape (surrogate pairs beyond
// U+FFFF), so no quote, backslash or line break can end the string.
std::string js_string_body(std::string_view text);

// Letters, digits and - . _ ~ stay; every other byte becomes %XX (upper-case hex).
std::string url_encode(std::string_view text);

// Decodes one value of an application/x-www-form-urlencoded body: "+" is a
// space, "%XY" the byte XY, a "%" without two hex digits stays as it is.
// Invalid UTF-8 in the result is replaced.
std::string form_decode(std::string_view value);

// The decoded value of the first `name=...` piece of a form body, or nothing
// when no piece is named so.
std::optional<std::string> form_field(std::string_view body, std::string_view name);

}  // namespace kestrova::pairing_page
