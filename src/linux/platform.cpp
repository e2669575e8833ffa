#include "platform.hpp"

namespace kestrova::platform {
std::string_view os_name() { return "linux"; }
}  // namespace kestrova::platform
