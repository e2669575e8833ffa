#pragma once
// What the media, volume and power actions do, as data: which key a media
// name presses, how many volume presses reach a level, which program with
// which fixed arguments a power name starts. Pure, so it is tested on every
// platform; the platform layer only carries the plan out.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::actions {

inline constexpr std::uint16_t kVkVolumeMute = 0xAD;
inline constexpr std::uint16_t kVkVolumeDown = 0xAE;
inline constexpr std::uint16_t kVkVolumeUp = 0xAF;

// The level the system assumes the output volume stands at; it is never read.
inline constexpr std::int64_t kAssumedVolume = 50;
// More presses than this are never sent in one step.
inline constexpr int kMaxVolumePresses = 50;

// "play_pause", "next", "prev"; otherwise "unknown media action: {}".
std::uint16_t media_vk(std::string_view act);

// The level a volume action aims at: "vol_up" 56, "vol_down" 44, "vol_set"
// its value clamped to 0..100 (50 without one); nothing for other names.
std::optional<std::int64_t> volume_target(std::string_view act, std::optional<std::int64_t> value);

// How to step from the assumed level to `level`: each press moves 2 points.
struct VolumeSteps {
  bool up = false;
  int presses = 0;
  std::int64_t target = kAssumedVolume;
  bool operator==(const VolumeSteps&) const = default;
};
VolumeSteps volume_steps(std::int64_t level);

// A program started directly (never through a shell) with fixed arguments.
struct ProgramCall {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const ProgramCall&) const = default;
};
// "sleep", "lock", "logoff", "restart", "shutdown"; otherwise
// "unknown power action: {}".
ProgramCall power_call(std::string_view act);

// Starts a program, waits for it and throws unless it exited with 0.
using ProgramRunner = std::function<void(const ProgramCall&)>;
// Looks the action up and hands its program to `run`; the seam through which
// tests see exactly what would be started.
void power_with(std::string_view act, const ProgramRunner& run);

// "exit code: 1", or "exit code: 0xc0000005" when the top bit is set.
std::string exit_code_text(std::uint32_t code);
// "{program} exited with {exit_code_text}".
std::string exited_with(std::string_view program, std::uint32_t code);

}  // namespace kestrova::actions
