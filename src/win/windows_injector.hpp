#pragma once
// The injector's backend for real input on Windows. Stateless: each command
// maps onto the SendInput operations of win/input.

#include "input/backend.hpp"

namespace kestrova::win::input {

class WindowsInjector final : public kestrova::input::Backend {
 public:
  void exec(const kestrova::input::InputCmd& command) override;
};

}  // namespace kestrova::win::input
