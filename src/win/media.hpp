#pragma once
// Media keys, volume presses and power programs on Windows. Every call
// blocks (key presses, or waiting for a program), so callers run it on the
// blocking pool.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "action_plans.hpp"

namespace kestrova::win::media {

// "play_pause", "next", "prev"; otherwise "unknown media action: {}".
void media(std::string_view act);
void mute_toggle();
// Presses volume up or down min(count, 50) times, one SendInput per press;
// stops at the first press the system does not fully take.
void volume_step(bool up, int count);
// Starts the action's program and waits for it; "{} exited with {}" on a
// non-zero exit code.
void power(std::string_view act);
// Starts a program by its bare name with fixed arguments (no shell, the
// parent's standard handles), waits, and fails unless it exited with 0.
void run(const actions::ProgramCall& call);

}  // namespace kestrova::win::media
