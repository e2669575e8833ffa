#pragma once
// The process's console side: the arguments as UTF-8, and byte-exact output.

#include <string>
#include <string_view>
#include <vector>

namespace kestrova::console {

// Puts standard output and standard error into binary mode where the C
// runtime would otherwise widen "\n" to "\r\n" (Windows).
void prepare();

// The command-line arguments after the program name, as UTF-8 (on Windows they
// are read in UTF-16 from the system, since argv is in the ANSI code page).
std::vector<std::string> arguments(int argc, char** argv);

// Writes the text as is and flushes, so texts and log lines keep their order.
void out(std::string_view text);
void err(std::string_view text);

}  // namespace kestrova::console
