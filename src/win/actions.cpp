#include "actions.hpp"

#include "action_plans.hpp"
#include "error.hpp"
#include "focus.hpp"
#include "win/media.hpp"

namespace kestrova::actions {

void media(std::string_view act) { win::media::media(act); }
void mute_toggle() { win::media::mute_toggle(); }

// The output volume is never read: every change is made as if it stood at
// the assumed level, and that is what is reported.
std::int64_t volume_get() { return kAssumedVolume; }

void volume_set(std::int64_t level) {
  const VolumeSteps steps = volume_steps(level);
  win::media::volume_step(steps.up, steps.presses);
}

void power(std::string_view act) { win::media::power(act); }

std::vector<protocol::AppInfo> running_apps() { return focus::running_apps(); }

}  // namespace kestrova::actions
