#include "screen/gate.hpp"

namespace kestrova::screen {
bool capture_advertised() { return false; }
std::string_view unavailable_reason() { return "screen view is not available on this platform"; }
}  // namespace kestrova::screen
