#pragma once
// What the phone learns about this computer when it is let in.

#include <string>
#include <vector>

namespace kestrova::server {

inline constexpr const char* kVersion = "0.1.0";

std::vector<std::string> welcome_caps(bool screen, bool macro_shell);

}  // namespace kestrova::server
