/*
 * Turns action names into fixed plans: a key code for each media name, a target level and a press
 * count for volume, and a program with arguments for each power name; unknown media or power names
 * throw Error with the name quoted. Volume starts from kAssumedVolume rather than a level read
 * from the system, so volume_target picks a level and volume_steps turns it into presses.
 * power_with hands the plan to a runner the caller supplies.
 */
#include "action_plans.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "error.hpp"
#include "quoted.hpp"

namespace kestrova::actions {

std::uint16_t media_vk(std::string_view act) {
  if (act == "play_pause") return 0xB3;
  if (act == "next") return 0xB0;
  if (act == "prev") return 0xB1;
  throw Error("unknown media action: " + debug_quoted(act));
}

std::optional<std::int64_t> volume_target(std::string_view act, std::optional<std::int64_t> value) {
  if (act == "vol_up") return 56;
  if (act == "vol_down") return 44;
  // Without a value, vol_set aims at the assumed level, which volume_steps turns into zero
  // presses.
  if (act == "vol_set") return value ? std::clamp<std::int64_t>(*value, 0, 100) : kAssumedVolume;
  return std::nullopt;
}

VolumeSteps volume_steps(std::int64_t level) {
  const std::int64_t target = std::clamp<std::int64_t>(level, 0, 100);
  const std::int64_t distance = target >= kAssumedVolume ? target - kAssumedVolume : kAssumedVolume - target;
  // Each press moves 2 points and an odd remainder is dropped: 56 gives distance 6 and 3 presses
  // up, and 51 gives 0 presses.
  const int presses = static_cast<int>(std::min<std::int64_t>(distance / 2, kMaxVolumePresses));
  // up is false when the target equals the assumed level, where presses is 0.
  return {target > kAssumedVolume, presses, target};
}

ProgramCall power_call(std::string_view act) {
  if (act == "sleep") return {"rundll32.exe", {"powrprof.dll,SetSuspendState", "0,1,0"}};
  if (act == "lock") return {"rundll32.exe", {"user32.dll,LockWorkStation"}};
  if (act == "logoff") return {"shutdown.exe", {"/l"}};
  if (act == "restart") return {"shutdown.exe", {"/r", "/t", "0"}};
  if (act == "shutdown") return {"shutdown.exe", {"/s", "/t", "0"}};
  throw Error("unknown power action: " + debug_quoted(act));
}

void power_with(std::string_view act, const ProgramRunner& run) { run(power_call(act)); }

std::string exit_code_text(std::uint32_t code) {
  // Codes with the top bit set print in hex, such as 0x80000001, and all others print in decimal,
  // such as 1.
  if (code & 0x8000'0000u) return fmt::format("exit code: {:#x}", code);
  return fmt::format("exit code: {}", code);
}

std::string exited_with(std::string_view program, std::uint32_t code) {
  return fmt::format("{} exited with {}", program, exit_code_text(code));
}

}  // namespace kestrova::actions
