// Media names, the volume stepping model, power programs and the command
// lines that start them.

#include <gtest/gtest.h>

#include "action_plans.hpp"
#include "command_line.hpp"
#include "error.hpp"

namespace kestrova::actions {
namespace {

TEST(VolumeSteps, StepsFromTheAssumedLevel) {
  struct Case { std::int64_t level; VolumeSteps expected; };
  const Case cases[] = {
      {100, {true, 25, 100}}, {0, {false, 25, 0}}, {-5, {false, 25, 0}}, {51, {true, 0, 51}},
      {53, {true, 1, 53}},    {49, {false, 0, 49}}, {50, {false, 0, 50}}, {56, {true, 3, 56}},
      {44, {false, 3, 44}},   {1000, {true, 25, 100}},
  };
  for (const auto& c : cases) EXPECT_EQ(volume_steps(c.level), c.expected) << c.level;
}

TEST(VolumeSteps, TargetsOfTheVolumeActions) {
  EXPECT_EQ(volume_target("vol_up", std::nullopt), 56);
  EXPECT_EQ(volume_target("vol_down", 3), 44);
  EXPECT_EQ(volume_target("vol_set", std::nullopt), 50);
  EXPECT_EQ(volume_target("vol_set", 130), 100);
  EXPECT_EQ(volume_target("vol_set", -5), 0);
  EXPECT_EQ(volume_target("mute", 10), std::nullopt);
  EXPECT_EQ(volume_target("Vol_up", std::nullopt), std::nullopt);
}

TEST(MediaKeys, NamesAreExact) {
  EXPECT_EQ(media_vk("play_pause"), 0xB3);
  EXPECT_EQ(media_vk("next"), 0xB0);
  EXPECT_EQ(media_vk("prev"), 0xB1);
  try {
    media_vk("Play_Pause");
    FAIL() << "accepted a name in the wrong case";
  } catch (const Error& e) {
    EXPECT_EQ(e.full(), "unknown media action: \"Play_Pause\"");
  }
}

TEST(PowerActions, StartTheirProgramWithFixedArguments) {
  const std::pair<const char*, ProgramCall> cases[] = {
      {"sleep", {"rundll32.exe", {"powrprof.dll,SetSuspendState", "0,1,0"}}},
      {"lock", {"rundll32.exe", {"user32.dll,LockWorkStation"}}},
      {"logoff", {"shutdown.exe", {"/l"}}},
      {"restart", {"shutdown.exe", {"/r", "/t", "0"}}},
      {"shutdown", {"shutdown.exe", {"/s", "/t", "0"}}},
  };
  for (const auto& [act, expected] : cases) {
    std::vector<ProgramCall> started;
    power_with(act, [&](const ProgramCall& call) { started.push_back(call); });
    ASSERT_EQ(started.size(), 1u) << act;
    EXPECT_EQ(started[0], expected) << act;
  }
}

TEST(PowerActions, UnknownNameStartsNothing) {
  bool started = false;
  try {
    power_with("reboot now", [&](const ProgramCall&) { started = true; });
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.full(), "unknown power action: \"reboot now\"");
  }
  EXPECT_FALSE(started);
}

TEST(PowerActions, ExitCodes) {
  EXPECT_EQ(exited_with("shutdown.exe", 1), "shutdown.exe exited with exit code: 1");
  EXPECT_EQ(exited_with("rundll32.exe", 0xC0000005u), "rundll32.exe exited with exit code: 0xc0000005");
  EXPECT_EQ(exit_code_text(0x7FFFFFFFu), "exit code: 2147483647");
}

TEST(CommandLine, EachArgumentStaysOneArgument) {
  const std::pair<const char*, const char*> cases[] = {
      {"/r", "/r"},
      {"powrprof.dll,SetSuspendState", "powrprof.dll,SetSuspendState"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir\\", "C:\\dir\\"},
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
  };
  for (const auto& [arg, expected] : cases) EXPECT_EQ(command_line::quote_argument(arg), expected) << arg;
  EXPECT_EQ(command_line::for_program({"shutdown.exe", {"/r", "/t", "0"}}), "shutdown.exe /r /t 0");
  EXPECT_EQ(command_line::for_interpreter("echo a & echo \"b\""), "cmd /C \"echo a & echo \"b\"\"");
}

}  // namespace
}  // namespace kestrova::actions
