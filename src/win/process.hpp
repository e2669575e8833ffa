#pragma once
// Starting a program directly with CreateProcessW and waiting for it. The
// command line is built by the caller from fixed parts (src/command_line),
// so no outside text is ever read by a shell on the way.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrova::win::process {

struct Options {
  // Where the child starts; the parent's folder when absent.
  std::optional<std::filesystem::path> working_dir;
  // Standard input and output on the NUL device and standard error captured;
  // otherwise the child gets the parent's standard handles.
  bool capture_error_output = false;
};

struct Outcome {
  std::uint32_t exit_code = 0;
  std::string error_output;  // raw bytes, at most kMaxErrorOutput kept
};

inline constexpr std::size_t kMaxErrorOutput = 64 * 1024;

// Throws the system's error text when the program cannot be started.
Outcome run_and_wait(const std::string& command_line, const Options& options);

}  // namespace kestrova::win::process
