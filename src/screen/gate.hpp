#pragma once
// Whether this build offers the screen view to phones, and why not.

#include <string_view>

namespace kestrova::screen {
bool capture_advertised();
// The reason given to a phone that asks to watch the screen when it is not offered.
std::string_view unavailable_reason();
}  // namespace kestrova::screen
