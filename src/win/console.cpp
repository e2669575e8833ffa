/*
 * Windows console set-up: standard output and error switch to binary mode, and the arguments are
 * re-read as wide text and converted to UTF-8.
 */
#include "console.hpp"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "win/text.hpp"
#include "win/windows.hpp"
#include <shellapi.h>

namespace kestrova::console {

void prepare() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

std::vector<std::string> arguments(int, char**) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  // Index 0 is the program name.
  for (int i = 1; i < count; ++i) out.push_back(win::to_utf8(wide[i]));
  LocalFree(wide);
  return out;
}

}  // namespace kestrova::console
