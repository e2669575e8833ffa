/*
 * DryRun tallies commands by which alternative InputCmd holds and injects nothing, logging the
 * tallies every hundredth command; Refusing throws its stored reason for each command.
 */
#include <fmt/format.h>

#include "input/backend.hpp"
#include "log.hpp"

namespace kestrova::input {
namespace {
const log::Logger lg{"kestrova_server::input"};
}

void DryRun::exec(const InputCmd& command) {
  // Indices 0 and 1 count as moves, 3 and 4 as clicks, and any index above 4 as a key.
  switch (command.index()) {
    case 0:
    case 1: ++moves; break;
    case 2: ++scrolls; break;
    case 3:
    case 4: ++clicks; break;
    default: ++keys; break;
  }
  if ((moves + scrolls + clicks + keys) % 100 == 0) {
    const std::string text = *counters();
    lg.info({{"counters", text}}, "dry-run");
  }
}

std::optional<std::string> DryRun::counters() const {
  return fmt::format("moves={} scrolls={} clicks={} keys={}", moves, scrolls, clicks, keys);
}

void Refusing::exec(const InputCmd&) { throw Error(reason_); }

}  // namespace kestrova::input
