#pragma once
// UTF-8 is the program's text everywhere; UTF-16 exists only at the Win32 call.

#include <string>
#include <string_view>

#include "error.hpp"

namespace kestrova::win {

std::wstring to_wide(std::string_view utf8);
// Invalid UTF-16 (lone surrogates) becomes U+FFFD.
std::string to_utf8(std::wstring_view utf16);

// The system's text for an error code, without the trailing line break.
std::string error_text(unsigned long code);
// "{call}: {system text of GetLastError()}", the shape of every failed Win32 call.
Error last_error(std::string_view call);

}  // namespace kestrova::win
