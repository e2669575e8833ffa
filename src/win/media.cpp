#include "win/media.hpp"

#include <algorithm>

#include "command_line.hpp"
#include "error.hpp"
#include "input/win_records.hpp"
#include "win/input.hpp"
#include "win/process.hpp"

namespace kestrova::win::media {
namespace {

void press(std::uint16_t vk) { input::submit(input::key_tap(vk)); }

}  // namespace

void media(std::string_view act) { press(actions::media_vk(act)); }

void mute_toggle() { press(actions::kVkVolumeMute); }

void volume_step(bool up, int count) {
  const int presses = std::min(count, actions::kMaxVolumePresses);
  for (int i = 0; i < presses; ++i) press(up ? actions::kVkVolumeUp : actions::kVkVolumeDown);
}

void power(std::string_view act) { actions::power_with(act, run); }

void run(const actions::ProgramCall& call) {
  const auto outcome = process::run_and_wait(command_line::for_program(call), {});
  if (outcome.exit_code != 0) throw Error(actions::exited_with(call.program, outcome.exit_code));
}

}  // namespace kestrova::win::media
