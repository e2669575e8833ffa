#include "input/backend.hpp"

namespace kestrova::input {
NativeBackend make_native_backend() {
  return {std::make_unique<Refusing>("input injection is not available in this build"),
          "nothing, the Windows input backend is not built yet; every command is refused"};
}
}  // namespace kestrova::input
