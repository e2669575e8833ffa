/*
 * Lists the capabilities the welcome advertises: seven always, screen and screen2 only with screen
 * capture, macro_shell only when allowed.
 */
#include "server/welcome.hpp"

namespace kestrova::server {

std::vector<std::string> welcome_caps(bool screen, bool macro_shell) {
  std::vector<std::string> caps{"input", "media", "power", "focus", "macros", "apps", "clipboard"};
  if (screen) {
    caps.emplace_back("screen");
    caps.emplace_back("screen2");
  }
  if (macro_shell) caps.emplace_back("macro_shell");
  return caps;
}

}  // namespace kestrova::server
