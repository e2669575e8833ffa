#pragma once
// Opening the pairing page in the user's default browser.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova::pairing_page {

// Opens url(server_port) and waits for the opener program to finish. Throws
// kestrova::Error ("opening the browser", or "opening the browser failed
// with exit code: N").
void open_in_browser(std::uint16_t server_port);

// The Windows command line that opens `page_url` through the command
// interpreter's "start": cmd /C start "" URL. The empty argument is the window
// title that "start" takes from its first quoted argument. The URL is one we
// made ourselves; anything in it that cmd would treat specially is refused
// rather than quoted.
std::string start_command_line(std::string_view page_url);

}  // namespace kestrova::pairing_page
