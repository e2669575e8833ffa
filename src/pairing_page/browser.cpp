/*
 * Builds the command line that opens the pairing page, accepting only the characters the page's
 * own address uses.
 */
#include "pairing_page/browser.hpp"

#include "error.hpp"

namespace kestrova::pairing_page {

std::string start_command_line(std::string_view page_url) {
  for (char c : page_url) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
                       c == '/' || c == '.' || c == '-';
    if (!plain) throw Error("opening the browser", Error("the page address has a character cmd would interpret"));
  }
  return "cmd /C start \"\" " + std::string(page_url);
}

}  // namespace kestrova::pairing_page
