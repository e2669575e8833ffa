#include "win/windows_injector.hpp"

#include "win/input.hpp"

namespace kestrova::win::input {

namespace cmd = kestrova::input::cmd;

void WindowsInjector::exec(const kestrova::input::InputCmd& command) {
  std::visit(
      [](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, cmd::MoveRel>) {
          move_relative(c.dx, c.dy);
        } else if constexpr (std::is_same_v<T, cmd::MoveAbs>) {
          move_absolute(c.x, c.y);
        } else if constexpr (std::is_same_v<T, cmd::Scroll>) {
          scroll(c.dx, c.dy);
        } else if constexpr (std::is_same_v<T, cmd::Click>) {
          click(c.btn);
        } else if constexpr (std::is_same_v<T, cmd::ButtonDir>) {
          button(c.btn, c.dir == protocol::Dir::Down);
        } else if constexpr (std::is_same_v<T, cmd::Text>) {
          text(c.text);
        } else {
          combo(c.mods, c.key);
        }
      },
      command);
}

}  // namespace kestrova::win::input
