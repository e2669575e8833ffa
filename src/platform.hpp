#pragma once
// Facts about the system this build runs on.

#include <string_view>

namespace kestrova::platform {
// The operating system's word in `welcome`: "linux" or "windows".
std::string_view os_name();
}  // namespace kestrova::platform
