#include "input/backend.hpp"
#include "win/windows_injector.hpp"

namespace kestrova::input {
NativeBackend make_native_backend() { return {std::make_unique<win::input::WindowsInjector>(), "SendInput"}; }
}  // namespace kestrova::input
