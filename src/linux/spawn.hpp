#pragma once
// Starting a helper program directly, without a shell: the arguments reach it
// exactly as given, so text inside them can never become a command.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::linux_process {

// The first executable called `name` in the folders of PATH.
std::optional<std::filesystem::path> find_in_path(const std::string& name);

// Runs `program` with `args` (argv[0] is the program's path), its standard
// streams on /dev/null, and waits for it. Returns the exit status, or -1 when
// it was ended by a signal. Throws kestrova::Error when it cannot be started.
int run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace kestrova::linux_process
