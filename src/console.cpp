/*
 * Writes text byte for byte to standard output or standard error, flushing right after each write.
 */
#include "console.hpp"

#include <cstdio>

namespace kestrova::console {

void out(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void err(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace kestrova::console
