#pragma once
// Names that come from the phone appear in error texts in a quoted form, so
// that an empty name, trailing spaces or control characters stay visible.

#include <string>
#include <string_view>

namespace kestrova {

// The text in double quotes; quotes and backslashes are escaped with a
// backslash, tab, line feed, carriage return and NUL as \t \n \r \0, other
// control characters as \u{hex}. Malformed UTF-8 reads as U+FFFD.
std::string debug_quoted(std::string_view text);

}  // namespace kestrova
