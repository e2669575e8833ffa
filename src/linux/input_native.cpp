/*
 * Supplies a Refusing native backend: the first text is thrown for each command, and the second is
 * logged as the chosen input.
 */
#include "input/backend.hpp"

namespace kestrova::input {
NativeBackend make_native_backend() {
  return {std::make_unique<Refusing>("input injection is not available on Linux yet (start with --dry-run to count events instead)"),
          "nothing, this build cannot inject input on Linux yet; every command is refused (start with --dry-run to count events instead)"};
}
}  // namespace kestrova::input
